// The terrain records: construction with their defaults, destruction of all
// they own, and the small lookups every other part uses.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "qor/model/model.h"
#include "qor/platform/assert.h"
#include "qor/utils/degrees.h"
#include "records_internal.h"

namespace qorterrain {

namespace {
constexpr uint16_t kRootEdgeFlags = 0x20 | 0x40;

// Pre-order search of a tree for the first node whose word equals i.
TriangleNode* FindLinked(TriangleNode* node, uint16_t i, bool road) {
  // Iterative with a small stack: trees are bounded in depth by the reader.
  TriangleNode* stack[2 * kMaxTreeDepth + 4];
  int top = 0;
  if (node) stack[top++] = node;
  while (top) {
    TriangleNode* n = stack[--top];
    if ((road ? n->r.roadRef : n->r.sideRef) == i) return n;
    // Right is pushed before Left so that Left is popped next, which keeps the search pre-order.
    // When several nodes carry the same word, the one earliest in that order is returned.
    if (n->Split() && top < int(sizeof(stack) / sizeof(stack[0]))) stack[top++] = n->Right();
    if (n->Split() && top < int(sizeof(stack) / sizeof(stack[0]))) stack[top++] = n->Left();
  }
  return nullptr;
}
}  // namespace

// ---- fragments, roads, road records ----------------------------------------------------

CellFragment::~CellFragment() {
  FreeArrayPtr(vertices);
  FreeArrayPtr(waterVertices);
  FreeArrayPtr(groundIndices);
  FreeArrayPtr(secondIndices);
  FreeArrayPtr(waterIndices);
  FreeArrayPtr(positions);
}

TerrainRoad::~TerrainRoad() {
  FreeArrayPtr(vertices);
  FreeArrayPtr(normals);
  FreeArrayPtr(indices);
  FreeArrayPtr(centre);
  FreeArrayPtr(leftSide);
  FreeArrayPtr(rightSide);
}

RoadReference::~RoadReference() {
  FreeArrayPtr(rim);
  FreeArrayPtr(normals);
}

RoadSideReference::~RoadSideReference() { FreeArrayPtr(triangles); }

RoadPiece::~RoadPiece() {
  FreeArrayPtr(vertices);
  FreeArrayPtr(indices);
}

// ---- tree nodes ----------------------------------------------------------------------------

TriangleNode* TreeNodes::Reset(uint32_t count) {
  // The old nodes are released first, so pointers into them are dead after this call, even when it
  // returns null. calloc gives zeroed nodes, and the constructor of TerrainCell relies on that by
  // setting only the flags it needs.
  Release();
  if (count == 0) return nullptr;
  nodes_ = static_cast<TriangleNode*>(std::calloc(count, sizeof(TriangleNode)));
  if (!nodes_) return nullptr;
  count_ = capacity_ = count;
  return nodes_;
}

// Makes room without changing count_. realloc may move the array, so any pointer into it (a cell's
// root0 and root1 among them) must be taken again afterwards. The added nodes are not cleared. On
// failure the old array and its capacity stay as they were.
bool TreeNodes::Reserve(uint64_t count) {
  if (count <= capacity_) return true;
  // Keeps the size in bytes within 32 bits, which also makes the narrowing of count below
  // lossless.
  if (count > 0xFFFFFFFFu / sizeof(TriangleNode)) return false;
  void* grown = std::realloc(nodes_, size_t(count) * sizeof(TriangleNode));
  if (!grown) return false;
  nodes_ = static_cast<TriangleNode*>(grown);
  capacity_ = uint32_t(count);
  return true;
}

void TreeNodes::Fit() {
  // Slack under 256 nodes is not worth a reallocation: 1000 nodes in room for 1200 stay put, while
  // in room for 1300 they are cut to 1000. The array may move here too, and if realloc fails the
  // larger one is simply kept.
  if (count_ == 0 || capacity_ - count_ < 256) return;
  if (void* fitted = std::realloc(nodes_, size_t(count_) * sizeof(TriangleNode))) {
    nodes_ = static_cast<TriangleNode*>(fitted);
    capacity_ = count_;
  }
}

void TreeNodes::Release() {
  std::free(nodes_);
  nodes_ = nullptr;
  count_ = capacity_ = 0;
}

// ---- cells -------------------------------------------------------------------------------

TerrainCell::TerrainCell() {
  h.texIndex = -1;
  // Both roots live side by side at the front of one node array, so they are freed with it and
  // root1 is always derived from root0.
  root0 = nodes.Reset(2);
  root1 = root0 ? root0 + 1 : nullptr;
  QOR_ASSERT(root0 != nullptr);
  if (root0) root0->r.flags1 = root1->r.flags1 = kRootEdgeFlags;
}

TerrainCell::~TerrainCell() {
  DeleteInstanceLists();
  delete fragment;
  FreeArrayPtr(pvs);
  FreeArrayPtr(pvsCentres);
  // The model handles are closed while the nodes can still be walked; the list itself goes
  // afterwards.
  for (ListNode* n = type1Models; n; n = n->next)
    if (n->value) qorModel_CloseHandle(static_cast<ModelData*>(n->value));
  delete type1Models;
  FreeArrayPtr(trackTable);
  if (pvsDatabase) {
    // Each entry owns its bytes, so those go before the array that holds the pointers to them.
    for (int32_t i = 0; i < pvsDbHeld; ++i) FreeArrayPtr(pvsDatabase[i].bytes);
    FreeArrayPtr(pvsDatabase);
  }
  if (roadRefs) {
    for (int32_t i = 0; i < roadRefsHeld; ++i) delete roadRefs[i];
    FreeArrayPtr(roadRefs);
  }
  if (sideRefs) {
    for (int32_t i = 0; i < sideRefsHeld; ++i) delete sideRefs[i];
    FreeArrayPtr(sideRefs);
  }
  delete roadPieces;
}

void TerrainCell::DeleteInstanceLists() {
  delete instanceLists;  // each list detaches itself from its instances
  instanceLists = nullptr;
}

TriangleNode* TerrainCell::RootAt(float x, float z) const {
  // Adds the position's fractions along the two sides of the cell; the line where they sum to 1 is
  // the diagonal between the two roots. In a cell from 0 to 100 on both axes, (70, 50) gives 1.2
  // and root0, while (20, 30) gives 0.5 and root1. A point on the diagonal belongs to root0. A
  // side of no width adds 0 instead of dividing by zero.
  float cx = h.maxX - h.minX, cz = h.maxZ - h.minZ;
  float s = (cx > 0 ? (x - h.minX) / cx : 0) + (cz > 0 ? (z - h.minZ) / cz : 0);
  return s >= 1.0f ? root0 : root1;
}

TriangleNode* TerrainCell::FindRoadLeaf(uint16_t i) const {
  // root0's tree is searched in full before root1's, so a match there wins.
  TriangleNode* n = FindLinked(root0, i, true);
  return n ? n : FindLinked(root1, i, true);
}

TriangleNode* TerrainCell::FindSideLeaf(uint16_t i) const {
  TriangleNode* n = FindLinked(root0, i, false);
  return n ? n : FindLinked(root1, i, false);
}

void TerrainCell::SetGridPosition(int row, int column) {
  h.row = row, h.column = column;
  // Only the two roots receive the position; the nodes below them are left as they are.
  for (TriangleNode* r : {root0, root1})
    if (r) r->r.row = uint8_t(row), r->r.column = uint8_t(column);
}

// ---- terrain objects ----------------------------------------------------------------------

TerrainObject* CreateTerrainObject(int32_t type, const char* name) {
  // The caller takes ownership of the new object and must be ready for null.
  switch (type) {
    case kObjectPlain: return new TerrainObject(name);
    case kObjectSpecials: return new Specials(name);
    case kObjectOmniLight: return new OmniLight(name);
    case kObjectSpotLight: return new SpotLight(name);
    case kObjectUser: return new UserObject(name);
    case kObjectModel: return new TerrainModelObject(name);
    default: return nullptr;  // 2 is only a base; anything else is unknown
  }
}

// ---- terrain -------------------------------------------------------------------------------

Terrain::Terrain() {
  h.cellsX = h.cellsZ = h.cellCount = 1;
  h.vertexFormat = kFvfOneTexture;
  h.specialsColumns = h.specialsRows = 1;
  h.flaresColumns = h.flaresRows = 1;
  h.texCellsQuality = 1;
  h.detailFading = 0, h.detailFadeLevel = 255, h.detailFadeValue = 0.5f;
  h.fogStartFraction = 0.75f;
  // With fog over the last 25 percent of 500, this puts fogStart at 375 and sets the fraction to
  // the same 0.75 again.
  SetFrustum(45.0f, 0.5f, 500.0f, 25.0f);
}

Terrain::~Terrain() {
  // What the parts made for the terrain (the render path's drawing, the
  // frame's culling, the drawn surface's index) they dropped before (DeleteTerrain).
  delete roads;
  roads = nullptr;
  // Objects go before the cells that list their instances: each instance leaves
  // its lists (the first node of each, as lists keep placement order), and the
  // cells then delete lists that hold nothing.
  delete objects;
  objects = nullptr;
  delete[] cells;
  cells = nullptr;
  if (texCellBitmaps) {
    // The bitmaps are freed one by one before the table that points to them.
    for (int32_t i = 0; i < bitmapsHeld; ++i) FreeArrayPtr(texCellBitmaps[i]);
    FreeArrayPtr(texCellBitmaps);
  }
}

void Terrain::SetFrustum(float fov, float nearPlane, float farPlane, float fogPercent) {
  h.fov = fov, h.nearPlane = nearPlane, h.farPlane = farPlane;
  // The distance to the far plane along the edge of the view, longer than along its middle: 45
  // degrees and 500 give 500 / cos(22.5 degrees), about 541.
  h.viewRange = farPlane / std::cos(fov * kDegreesToRadians * 0.5f);
  // Cleared before the test, so that turning fog off leaves a zero matrix. In that case fogStart
  // and fogStartFraction keep their earlier values.
  std::memset(h.fogMatrix, 0, sizeof(h.fogMatrix));
  h.fogEnabled = fogPercent > 0 ? 1 : 0;
  if (h.fogEnabled) {
    h.fogStartFraction = 1.0f - fogPercent / 100.0f;
    h.fogStart = farPlane * h.fogStartFraction;
    // Entries are indexed as row * 4 + column: x scaled by the far distance goes to the first
    // coordinate, and z, scaled and negated, to the second.
    h.fogMatrix[0 * 4 + 0] = 1.0f / farPlane;
    h.fogMatrix[2 * 4 + 1] = -1.0f / farPlane;
    h.fogMatrix[3 * 4 + 3] = 1.0f;
  }
}

HRESULT Terrain::SetCellCounts(int x, int z) {
  if (x < 1 || z < 1) {
    QOR_ASSERT(x >= 1 && z >= 1);
    return E_FAIL;
  }
  // The product is taken in 64 bits, since 65536 by 65536 would overflow an int. A refused call
  // leaves the old counts in place.
  if (int64_t(x) * z > 0x7FFFFFFF) return E_FAIL;
  h.cellsX = x, h.cellsZ = z, h.cellCount = x * z;
  return S_OK;
}

// Fits a whole number of squares into the cell, so the cell sizes must be set before. With a cell
// of 100 and a density of 3, 33.3 columns become 33, and the square grows to about 3.03 so that 33
// of them fill the cell exactly.
HRESULT Terrain::SetTrackDensity(float density) {
  // A density larger than a cell (or not positive) gives no track square: refused.
  if (!(density > 0) || !Finite(density)) return E_FAIL;
  float columns = h.cellSizeX / density, rows = h.cellSizeZ / density;
  // Written as negated comparisons so that NaN is refused as well. Requiring at least 1 also keeps
  // the divisions below away from zero, and nothing is stored until both axes pass.
  if (!(columns >= 1.0f) || !(rows >= 1.0f) || columns > 65536.0f || rows > 65536.0f) return E_FAIL;
  h.trackDensity = density;
  h.trackColumns = int32_t(columns);
  h.trackRows = int32_t(rows);
  h.trackScaleX = h.trackColumns / h.cellSizeX;
  h.trackScaleZ = h.trackRows / h.cellSizeZ;
  h.trackSquareX = h.cellSizeX / h.trackColumns;
  h.trackSquareZ = h.cellSizeZ / h.trackRows;
  return S_OK;
}

TerrainCell* Terrain::CellAtPosition(float x, float z) {
  int row = RowAt(z), column = ColumnAt(x);
  // A position that is not finite has no meaningful row or column, so it takes cell (0, 0). Others
  // outside the grid are clamped to its edge: with 8 columns, column 9 becomes 7 and -1 becomes 0.
  if (!Finite(x) || !Finite(z)) row = column = 0;
  row = row < 0 ? 0 : row >= h.cellsZ ? h.cellsZ - 1 : row;
  column = column < 0 ? 0 : column >= h.cellsX ? h.cellsX - 1 : column;
  return GetCell(row, column);
}

TerrainObject* Terrain::FindObject(const char* name) {
  return objects ? static_cast<TerrainObject*>(objects->Find(name, kNameSize)) : nullptr;
}

TerrainRoad* Terrain::FindRoad(const char* name) {
  return roads ? static_cast<TerrainRoad*>(roads->Find(name, kNameSize)) : nullptr;
}

int Terrain::RoadCount() const { return roads ? int(roads->Count()) : 0; }

TerrainRoad* Terrain::RoadAt(int index) {
  // A negative index is stopped here, before the conversion to unsigned would turn it into a huge
  // one.
  if (!roads || index < 0) return nullptr;
  return static_cast<TerrainRoad*>(roads->Nth(unsigned(index)));
}

void Terrain::SpecialsTextureRect(int column, int row, float* rect) const {
  GridCellRect(column, row, h.specialsColumns, h.specialsRows, rect);
}

void Terrain::FlaresTextureRect(int column, int row, float* rect) const {
  GridCellRect(column, row, h.flaresColumns, h.flaresRows, rect);
}

void GridCellRect(int column, int row, int columns, int rows, float* rect) {
  // Counts below 1 are taken as 1 to avoid dividing by zero. The rectangle is left, top, right,
  // bottom in fractions of the texture: column 1, row 1 of a 4 by 2 grid gives 0.25, 0.5, 0.5, 1.
  // The column and row themselves are not clamped.
  if (columns < 1) columns = 1;
  if (rows < 1) rows = 1;
  float w = 1.0f / float(columns), h = 1.0f / float(rows);
  rect[0] = column * w, rect[1] = row * h, rect[2] = rect[0] + w, rect[3] = rect[1] + h;
}

}  // namespace qorterrain
