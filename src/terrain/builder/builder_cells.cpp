// The cell stages of a build: the cell grid with its neighbour links, the
// tessellation, the buffers of every cell (fragments, water merging, water
// surface, reflection), the normals with the hand-over of the trees to the
// terrain, and the PVS database.
#include <cmath>
#include <cstring>

#include "builder_internal.h"
#include "module/module_internal.h"
#include "qor/platform/assert.h"
#include "qor/utils/degrees.h"
#include "query/query_internal.h"
#include "records/records_internal.h"
#include "sight/sight_internal.h"

namespace qorterrain::builder {

namespace {

// Builds the terrain's cells and takes them stage by stage to finished geometry. CreateCells has
// to run first: it makes the two root triangles of each cell and links them to their neighbours.
// TessellateCells splits those trees, CreateBuffers turns their leaves into fragments, water and
// roads, and ComputeNormals reads the fragment positions and copies the trees into the cells.
// CreatePVSDatabase samples which listed cells can be seen from points inside a cell. The stages
// share the BuildContext, where c.cells[i] is the working data of t->cells[i], and a stage that
// returns E_FAIL leaves the cells after the failing one undone.
void SetBox(TerrainCell* cell, float lowest, float highest) {
  CellHeader& h = cell->h;
  h.minY = lowest, h.maxY = highest;
  const float xs[2] = {h.minX, h.maxX}, ys[2] = {lowest, highest}, zs[2] = {h.minZ, h.maxZ};
  // Bit 0 of k picks x, bit 1 picks z and bit 2 picks y, so corner 5 is (maxX, highest, minZ).
  for (int k = 0; k < 8; ++k) {
    h.corners[3 * k] = xs[k & 1];
    h.corners[3 * k + 1] = ys[(k >> 2) & 1];
    h.corners[3 * k + 2] = zs[(k >> 1) & 1];
  }
  // Corners 0 and 7, at offsets 0 and 21, are the all-lowest and all-highest ones, so their
  // midpoint is the centre of the box.
  h.centre[0] = 0.5f * (h.corners[0] + h.corners[21]);
  h.centre[1] = 0.5f * (h.corners[1] + h.corners[22]);
  h.centre[2] = 0.5f * (h.corners[2] + h.corners[23]);
}

// Visits left before right. f is copied into each call, so a callback that counts has to reach its
// counter through a reference capture, as ComputeNormals does with c.leaves.
template <class F>
void ForEachLeaf(BuildNode* n, F f) {
  if (n->IsSplit()) {
    ForEachLeaf(n->left, f);
    ForEachLeaf(n->right, f);
  } else {
    f(n);
  }
}

}  // namespace

// Works in two passes because a root links to the cell in the next row and the next column, whose
// roots do not exist yet while the first pass runs.
HRESULT CreateCells(BuildContext& c) {
  Terrain* t = c.t;
  TerrainHeader& h = t->h;
  ModuleState& st = State();
  const int count = h.cellCount;
  t->cells = new TerrainCell[size_t(count)];
  t->cellsHeld = count;
  c.cells.assign(size_t(count), CellWork{});
  h.cellSizeX = h.worldSizeX / float(h.cellsX), h.cellSizeZ = h.worldSizeZ / float(h.cellsZ);
  // Half the diagonal of a cell, the radius of the circle around its square: 30 by 40 gives 25.
  h.cellRadius = 0.5f * std::sqrt(h.cellSizeX * h.cellSizeX + h.cellSizeZ * h.cellSizeZ);
  if (h.fogEnabled) h.cellFogDistance = h.fogStart - h.cellRadius;
  // Rounded up so that a partly covered cell still counts: a view range of 1000 over cells of 300
  // gives 4.
  h.pvsRangeZ = int32_t(std::ceil(h.viewRange / h.cellSizeZ));
  h.pvsRangeX = int32_t(std::ceil(h.viewRange / h.cellSizeX));
  h.halfX = 0.5f * h.worldSizeX, h.halfZ = 0.5f * h.worldSizeZ;

  ProgressStage("qorTerrain: Creating Cells...");
  ProgressSetSteps(count);
  int perTexX = 1, perTexZ = 1;
  if (h.texCellCount > 0) {
    perTexX = h.cellsX / h.texCellsX, perTexZ = h.cellsZ / h.texCellsZ;  // checked above 0 before the stages
    h.texCellSizeX = h.worldSizeX / float(h.texCellsX), h.texCellSizeZ = h.worldSizeZ / float(h.texCellsZ);
  }
  for (int r = 0; r < h.cellsZ; ++r)
    for (int k = 0; k < h.cellsX; ++k) {
      // Row-major numbering; the neighbour links below rely on it, with plus or minus cellsX for a
      // row and plus or minus 1 for a column.
      const int i = r * h.cellsX + k;
      TerrainCell* cell = &t->cells[i];
      st.currentCell = cell;
      cell->SetGridPosition(r, k);
      // The world is centred on the origin: with 1000 across 10 columns, column 0 runs from -500
      // to -400.
      cell->h.minX = float(k) * h.cellSizeX - h.halfX, cell->h.maxX = cell->h.minX + h.cellSizeX;
      cell->h.minZ = float(r) * h.cellSizeZ - h.halfZ, cell->h.maxZ = cell->h.minZ + h.cellSizeZ;
      if (h.texCellCount > 0) {
        // Whole division groups the cells: 16 columns over 4 texture columns give 4 per texture
        // cell, so column 13 falls in texture column 3.
        cell->h.texRow = r / perTexZ, cell->h.texColumn = k / perTexX;
        cell->h.texIndex = h.texCellsX * cell->h.texRow + cell->h.texColumn;
        QOR_ASSERT(cell->h.texIndex < h.texCellCount);
      }
      cell->fragment = new CellFragment;
      // The two roots split the cell square along its diagonal.
      CellWork& w = c.cells[size_t(i)];
      for (int k2 = 0; k2 < 2; ++k2) {
        BuildNode* root = c.pool.New();
        root->cell = i;
        // Set on both sides of each root, because the two short sides of a root lie on the edges
        // of the cell square.
        root->flags1 = kFlags1BorderLeft | kFlags1BorderRight;
        w.root[k2] = root;
      }
      // Both roots hold the diagonal from 0xFF00 to 0x00FF, in opposite order, and differ in their
      // first corner. That shared edge is why each becomes the base of the other below.
      w.root[0]->pc[0] = 0xFFFF, w.root[0]->pc[1] = 0xFF00, w.root[0]->pc[2] = 0x00FF;
      w.root[1]->pc[0] = 0x0000, w.root[1]->pc[1] = 0x00FF, w.root[1]->pc[2] = 0xFF00;
      ProgressStep(i + 1);
    }
  ProgressStage(nullptr);

  ProgressStage("qorTerrain: Initializing neighbours...");
  ProgressSetSteps(count);
  for (int r = 0; r < h.cellsZ; ++r)
    for (int k = 0; k < h.cellsX; ++k) {
      const int i = r * h.cellsX + k;
      CellWork& w = c.cells[size_t(i)];
      // Links are mutual: root 0 of a cell points to root 1 of the next row, whose leftN points
      // back to it, and likewise along the columns with rightN. At the edge of the world the link
      // is null.
      w.root[0]->leftN = r + 1 < h.cellsZ ? c.cells[size_t(i + h.cellsX)].root[1] : nullptr;
      w.root[0]->rightN = k + 1 < h.cellsX ? c.cells[size_t(i + 1)].root[1] : nullptr;
      w.root[0]->base = w.root[1];
      w.root[1]->leftN = r > 0 ? c.cells[size_t(i - h.cellsX)].root[0] : nullptr;
      w.root[1]->rightN = k > 0 ? c.cells[size_t(i - 1)].root[0] : nullptr;
      w.root[1]->base = w.root[0];
      ProgressStep(i + 1);
    }
  ProgressStage(nullptr);
  st.currentCell = nullptr;
  return S_OK;
}

namespace {
// One stage over every cell in row order: the stage text, one step per cell,
// the cell current while fn runs on it, and the closing empty text.
template <class F>
void CellStage(BuildContext& c, const char* title, F fn) {
  Terrain* t = c.t;
  const int count = t->h.cellCount;
  ProgressStage(title);
  ProgressSetSteps(count);
  for (int i = 0; i < count; ++i) {
    State().currentCell = &t->cells[i];
    fn(i, c.cells[size_t(i)]);
    ProgressStep(i + 1);
  }
  ProgressStage(nullptr);
  State().currentCell = nullptr;
}
}  // namespace

// Each pass covers every cell before the next one starts, so verifying sees all trees after
// tessellation and packing sees them after verifying.
HRESULT TessellateCells(BuildContext& c) {
  CellStage(c, "qorTerrain: Tesselating cells...", [&c](int, CellWork& w) {
    for (BuildNode* root : w.root) Tessellate(c, root);
  });
  CellStage(c, "qorTerrain: Verifying road tested...", [&c](int, CellWork& w) {
    for (BuildNode* root : w.root) VerifyRoadTested(c, root);
  });
  CellStage(c, "qorTerrain: Packing road structures...", [&c](int i, CellWork&) {
    if (c.t->roads) PackCellRoads(c, i);
  });
  return S_OK;
}

// The order matters: road sides are finished before any fragment is emitted, fragments exist
// before the water surface and reflection read them, and the water merge is done before BuildWater
// collects its nodes. Returns E_FAIL as soon as one cell's fragment is refused.
HRESULT CreateBuffers(BuildContext& c) {
  Terrain* t = c.t;
  const int count = t->h.cellCount;
  ModuleState& st = State();
  const int roads = t->RoadCount();
  int stitchErrors = 0;  // downward triangles the stitching left out; the road stage reports them
  if (roads > 0) {
    ProgressStage("qorTerrain: Finishing sides...");
    ProgressSetSteps(roads);
    for (int i = 0; i < roads; ++i) ProgressStep(i + 1);
    stitchErrors = FinishRoadSides(c);
  }
  ProgressStage("qorTerrain: Creating cells buffers...");
  ProgressSetSteps(count);
  for (int i = 0; i < count; ++i) {
    TerrainCell* cell = &t->cells[i];
    st.currentCell = cell;
    CellWork& w = c.cells[size_t(i)];
    float lowest = 0, highest = 0, average = 0;
    if (!w.root[0] || !w.root[1]) {
      QOR_ASSERT(!"a cell without its root triangles");
    } else if (BuildFragment(c, i, &lowest, &highest, &average)) {
      for (BuildNode* root : w.root) CollectCorners(root);
      // With no vertices BuildFragment returns 10000 as lowest, -10000 as highest and 0 as
      // average, so the inverted range becomes a flat box at height 0.
      if (highest < lowest) lowest = highest = average;  // a cell that emitted nothing
      SetBox(cell, lowest, highest);
    } else {
      // Refused: the build gives no terrain; the stages stop here.
      c.scratch.Release();
      ProgressStage(nullptr);
      st.currentCell = nullptr;
      return E_FAIL;
    }
    ProgressStep(i + 1);
  }
  c.scratch.Release();

  ProgressStage("qorTerrain: Optimizing water surface...");
  ProgressSetSteps(500);
  long loops = 0;
  bool done = false;
  WaterMerge merge(*t, c.cells);
  // Each call of Next that returns true counts as one loop, and the first false ends the search.
  // That false has to come within the 500 calls, so 499 loops are the most that can be reported as
  // done.
  for (int pass = 0; pass < 500 && !done; ++pass) {
    if (merge.Next()) ++loops; else done = true;
    ProgressStep(pass + 1);
  }
  if (done) LogFormat("    optimization done in %ld loops", loops); else LogMessage("    insufficient loops !");

  ProgressStage("qorTerrain: Creating water surface...");
  ProgressSetSteps(count);
  for (int i = 0; i < count; ++i) {
    st.currentCell = &t->cells[i];
    BuildWater(c, i);
    ProgressStep(i + 1);
  }
  if (t->h.reflectionEnabled) {
    ProgressStage("qorTerrain: Creating reflection...");
    // Both values are set before BuildReflection because its node collection receives c. A far
    // plane of 1000 gives a step of 0.05 and 62 steps in half a turn; a far plane of 0 gives no
    // steps.
    c.reflectionStep = t->h.farPlane > 0 ? 50.0f / t->h.farPlane : 0.0f;
    c.reflectionSteps = c.reflectionStep > 0 ? int(kPi / c.reflectionStep) : 0;
    for (int i = 0; i < count; ++i) {
      st.currentCell = &t->cells[i];
      BuildReflection(c, i);
      ProgressStep(i + 1);
    }
  }
  if (roads > 0) {
    ProgressStage("qorTerrain: Creating roads...");
    ProgressSetSteps(roads);
    CreateRoadPieces(c);  // counts no road errors of its own
    for (int i = 0; i < roads; ++i) ProgressStep(i + 1);
    if (stitchErrors)
      LogFormat("    ROAD ERRORS: %d", stitchErrors);
    else
      LogMessage("    roads created successfull");
    ProgressStage(nullptr);
    ProgressStage("qorTerrain: Linking triangles...");
    ProgressSetSteps(count);
    for (int i = 0; i < count; ++i) {
      for (BuildNode* root : c.cells[size_t(i)].root)
        ForEachLeaf(root, [&c](BuildNode* leaf) {
          if (leaf->flags2 & kFlags2Road) LinkRoadSides(c, leaf);
        });
      ProgressStep(i + 1);
    }
    ProgressStage(nullptr);
  }
  st.currentCell = nullptr;
  return S_OK;
}

// Needs the positions written by CreateBuffers. A cell without positions is passed over and gets
// no exported tree.
HRESULT ComputeNormals(BuildContext& c) {
  Terrain* t = c.t;
  const int count = t->h.cellCount;
  ProgressStage("qorTerrain: Computing normals...");
  ProgressSetSteps(count);
  for (int i = 0; i < count; ++i) {
    TerrainCell* cell = &t->cells[i];
    State().currentCell = cell;
    CellWork& w = c.cells[size_t(i)];
    const Vec3* positions = cell->fragment ? cell->fragment->positions : nullptr;
    if (positions) {
      for (BuildNode* root : w.root) NodeNormals(c, root, positions);
      for (BuildNode* root : w.root) ForEachLeaf(root, [&c](BuildNode*) { ++c.leaves; });
      // Both trees in one array: root0's, then root1's.
      const uint32_t count0 = CountNodes(w.root[0]);
      // One allocation holds both trees, so root1 is a pointer into the middle of it: counts of 7
      // and 5 give 12 nodes with root1 at index 7. If it fails, both roots are cleared so that
      // neither points at old nodes.
      TriangleNode* nodes = cell->nodes.Reset(count0 + CountNodes(w.root[1]));
      if (!nodes) {
        cell->root0 = cell->root1 = nullptr;
        ProgressStage(nullptr);
        State().currentCell = nullptr;
        return E_FAIL;
      }
      cell->root0 = nodes, cell->root1 = nodes + count0;
      ExportTree(w.root[0], cell->root0, cell->h.row, cell->h.column);
      ExportTree(w.root[1], cell->root1, cell->h.row, cell->h.column);
      if (t->roads) ExportCellRoads(c, i);
    }
    ProgressStep(i + 1);
  }
  ProgressStage(nullptr);
  State().currentCell = nullptr;
  return S_OK;
}

namespace {

Vec3 GroundAt(Terrain* t, float x, float z) {
  Vec3 p, n;
  GetGroundPoint(t, x, z, &p, &n, nullptr);
  return p;
}

// Tests one eye point against a grid of ground points in the target and stops at the first clear
// line. A square cell of 100 with a step of 25 gives 4 by 4 points, at 12.5, 37.5 and so on from
// its edge. A step wider than the cell gives no points and the answer false.
bool CellSeesCell(Terrain* t, TerrainCell* target, float x, float z, float targetStep, float eyeHeight) {
  const float width = target->h.maxX - target->h.minX, depth = target->h.maxZ - target->h.minZ;
  const int rows = int(width / targetStep), columns = int(depth / targetStep);
  if (rows < 1 || columns < 1) return false;
  Vec3 eye = GroundAt(t, x, z);
  eye.y += eyeHeight;
  for (int a = 0; a < rows; ++a)
    for (int b = 0; b < columns; ++b) {
      float tx = (float(b) + 0.5f) * width / float(columns) + target->h.minX;
      float tz = (float(a) + 0.5f) * depth / float(rows) + target->h.minZ;
      if (TrackLineOfSight(t, eye, GroundAt(t, tx, tz), target)) return true;
    }
  return false;
}

// Cost is eye points times listed cells times target points: 4 by 4 eyes, 39 other cells and 4 by
// 4 targets take up to 9984 sight lines.
void BuildPVS(Terrain* t, TerrainCell* cell, float step, int roadCellsOnly, float targetStep, float eyeHeight) {
  if (roadCellsOnly && cell->h.roadRefCount == 0) return;
  // Entries store positions in cell->pvs as single bytes, so the list is held to 255 cells,
  // positions 0 to 254.
  if (cell->h.pvsCount > 255) {
    LogFormat("    cell %d, %d: PVS list of %d cells, no PVS database", cell->h.row, cell->h.column, cell->h.pvsCount);
    return;
  }
  const float width = cell->h.maxX - cell->h.minX, depth = cell->h.maxZ - cell->h.minZ;
  // Written as a negated comparison so that a NaN step is turned away along with 0 and negative
  // ones.
  if (!(step > 0) || !(targetStep > 0)) return;
  const int rows = int(width / step), columns = int(depth / step);
  if (rows < 1 || columns < 1) return;
  PvsDbEntry* entries = NewArray<PvsDbEntry>(uint64_t(rows) * uint64_t(columns));
  if (!entries) return;
  cell->pvsDatabase = entries;
  cell->pvsDbHeld = rows * columns;
  cell->h.pvsDbRows = rows, cell->h.pvsDbColumns = columns, cell->h.pvsDbEyeLimit = eyeHeight;
  std::vector<uint8_t> seen;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) {
      float x = (float(j) + 0.5f) * width / float(columns) + cell->h.minX;
      float z = (float(i) + 0.5f) * depth / float(rows) + cell->h.minZ;
      seen.clear();
      for (int k = 0; k < cell->h.pvsCount; ++k) {
        TerrainCell* other = cell->pvs[k];
        // The cell itself counts as seen without a sight test. The byte kept is the position in
        // cell->pvs, so the entries stay valid only while that list keeps its order.
        if (other == cell || CellSeesCell(t, other, x, z, targetStep, eyeHeight)) seen.push_back(uint8_t(k));
      }
      PvsDbEntry& e = entries[i * columns + j];
      e.length = uint32_t(seen.size());
      if (!seen.empty()) {
        e.bytes = NewArray<uint8_t>(seen.size());
        // When the bytes cannot be allocated the length drops to 0, so an entry does not announce
        // bytes it lacks.
        if (e.bytes) std::memcpy(e.bytes, seen.data(), seen.size()); else e.length = 0;
      }
    }
}

}  // namespace

void CreatePVSDatabase(BuildContext& c) {
  const DefinitionState& def = Definition();
  Terrain* t = c.t;
  // Runs once, ahead of the first sight line that BuildPVS traces.
  SelectTrackTableParameters(t);
  CellStage(c, "qorTerrain: Creating PVS database...", [t, &def](int i, CellWork&) {
    BuildPVS(t, &t->cells[i], def.pvsDbStep, def.pvsDbRoadCellsOnly, def.pvsDbTargetStep, def.pvsDbEyeHeight);
  });
}

}  // namespace qorterrain::builder
