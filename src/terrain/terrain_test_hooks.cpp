// Test hooks (include/qor/terrain/terrain_test.h).
#include <cmath>
#include <initializer_list>

#include "module/frame_culling.h"
#include "module/module_internal.h"
#include "module/terrain_door.h"
#include "qor/terrain/terrain_test.h"
#include "query/query_internal.h"
#include "query/terrain_surface.h"
#include "records/records_internal.h"
#include "render/render_internal.h"
#include "sight/sight_internal.h"

using namespace qorterrain;

namespace {

// Drives single terrain queries on the current terrain and works out reference answers by walking
// the triangles themselves. Hooks that touch cells take the terrain from Cur, which gives null for
// one without a cell array, and report E_FAIL for that or for a missing required argument. The
// leaf height and the two brute-force intersections share ForEachLeaf and go by the leaves'
// corners and normals. Several hooks change the terrain (track density, fog distance, painted
// texels, visibility marks) and do not put it back, so the order of calls matters to a test.
Vec3 V(const D3DVECTOR& v) { return {v.x, v.y, v.z}; }

// Goes depth first, left child before right, and calls f on each unsplit node with its three
// corners looked up in the cell. A root that was never split is itself a leaf. A return inside f
// ends that leaf only, not the walk.
template <class F>
void ForEachLeaf(TerrainCell* cell, const TriangleNode* node, F f) {
  if (node->Split()) {
    ForEachLeaf(cell, node->Left(), f);
    ForEachLeaf(cell, node->Right(), f);
    return;
  }
  f(node, cell->Vertex(node->r.corners[0]), cell->Vertex(node->r.corners[1]), cell->Vertex(node->r.corners[2]));
}

// The null for a terrain without cells lets callers index cells or look one up after a single
// check.
Terrain* Cur() {
  Terrain* t = Current();
  return t && t->cells ? t : nullptr;
}

}  // namespace

TerrainHandle qorTerrainTest_Current() { return Current(); }

HRESULT qorTerrainTest_EncodeHeader(TerrainHandle terrain, void* out) {
  // No length comes with out, so the caller must give room for the whole encoded header.
  if (!terrain || !out) return E_FAIL;
  EncodeRecord(static_cast<Terrain*>(terrain)->h, static_cast<uint8_t*>(out));
  return S_OK;
}

HRESULT qorTerrainTest_LeafHeight(float x, float z, float* height) {
  Terrain* t = Cur();
  if (!t) return E_FAIL;
  TerrainCell* cell = t->CellAtPosition(x, z);
  // The leaf that holds the point most deeply (largest smallest barycentric weight).
  float best = -1e30f;
  for (TriangleNode* root : {cell->root0, cell->root1})
    ForEachLeaf(cell, root, [&](const TriangleNode* n, const Vec3& a, const Vec3& b, const Vec3& c) {
      float den = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
      // A leaf with no area in plan has no barycentric weights; going on would divide by zero.
      if (den == 0) return;
      float l1 = ((b.z - c.z) * (x - c.x) + (c.x - b.x) * (z - c.z)) / den;
      float l2 = ((c.z - a.z) * (x - c.x) + (a.x - c.x) * (z - c.z)) / den;
      // The smallest of the three weights is positive inside the triangle and negative outside.
      // Weights 0.5 and 0.3 leave 0.2, so the score is 0.2; weights 0.9 and 0.4 leave -0.3, so the
      // point lies outside.
      float score = std::fmin(l1, std::fmin(l2, 1 - l1 - l2));
      // On equal scores the first leaf visited stays, as for a point on an edge that two leaves
      // share.
      if (score <= best) return;
      best = score;
      *height = (n->r.normal[0] * (a.x - x) + n->r.normal[1] * a.y + n->r.normal[2] * (a.z - z)) / n->r.normal[1];
    });
  // The small negative margin accepts a point that rounding puts just outside its leaf. The height
  // may have been written even when this returns E_FAIL, so it counts only on S_OK.
  return best > -0.01f ? S_OK : E_FAIL;
}

HRESULT qorTerrainTest_BruteIntersection(const D3DVECTOR* start, const D3DVECTOR* end, float radius, int* hit,
                                         D3DVECTOR* point) {
  Terrain* t = Cur();
  if (!t || !start || !end || !hit || !point) return E_FAIL;
  Vec3 s = V(*start), d = {end->x - start->x, end->y - start->y, end->z - start->z};
  // Fractions along the segment run from 0 to 1, so 2 stands for no hit yet.
  float best = 2.0f;
  for (int32_t i = 0; i < t->cellsHeld; ++i) {
    TerrainCell* cell = &t->cells[i];
    for (TriangleNode* root : {cell->root0, cell->root1})
      ForEachLeaf(cell, root, [&](const TriangleNode* n, const Vec3& a, const Vec3& b, const Vec3& c) {
        Vec3 nn{n->r.normal[0], n->r.normal[1], n->r.normal[2]};
        float den = d.x * nn.x + d.y * nn.y + d.z * nn.z;
        // A segment almost parallel to the leaf's plane is passed over, which keeps the division
        // below from blowing up.
        if (std::fabs(den) < 0.0001f) return;
        // The plane is raised by radius straight up, not along the normal. For flat ground at
        // height 10, radius 2 and a segment from height 20 to 0, this is (10 + 2 - 20) / -20 =
        // 0.4, and the hit point is at height 12.
        float k = ((a.x - s.x) * nn.x + (a.y + radius - s.y) * nn.y + (a.z - s.z) * nn.z) / den;
        // Dropping crossings no nearer than the best first saves the triangle test, and keeps the
        // earlier leaf on a tie.
        if (k < 0 || k > 1 || k >= best) return;
        float hx = s.x + k * d.x, hz = s.z + k * d.z;
        if (PointInTriangle2D(hx, hz, a, b, c)) best = k;
      });
  }
  *hit = best <= 1.0f;
  // On a miss the point is left as the caller had it, and the call still returns S_OK.
  if (*hit) *point = {s.x + best * d.x, s.y + best * d.y, s.z + best * d.z};
  return S_OK;
}

// The surface comes back as 1 for ground, 3 for water and 0 for no hit. The water plane is at
// height 0 and is not raised by radius, as the ground is.
HRESULT qorTerrainTest_BruteSurfaceIntersection(const D3DVECTOR* start, const D3DVECTOR* end, float radius,
                                                int* hit, D3DVECTOR* point, int* surface) {
  Terrain* t = Cur();
  if (!t || !start || !end || !hit || !point || !surface) return E_FAIL;
  const double sx = start->x, sy = start->y, sz = start->z;
  const double dx = double(end->x) - sx, dy = double(end->y) - sy, dz = double(end->z) - sz;
  // The crossing of the water plane by a segment going down, the same for every
  // leaf; one starting a hair under the water (0.0001 of its length) meets it.
  double w = 2.0;
  // From height 6 down to -2 the plane is crossed at 6 / 8 = 0.75 of the segment. A segment that
  // ends at or above 0, or does not descend, keeps 2 and meets no water.
  if (end->y < 0 && sy > end->y) w = sy / (sy - end->y);
  if (w < -0.0001) w = 2.0;
  double best = 2.0;
  int bestSurface = 0;
  const double loX = std::fmin(sx, sx + dx), hiX = std::fmax(sx, sx + dx), loZ = std::fmin(sz, sz + dz),
               hiZ = std::fmax(sz, sz + dz);
  for (int32_t i = 0; i < t->cellsHeld; ++i) {
    TerrainCell* cell = &t->cells[i];
    // A cell or leaf whose rectangle (a unit wider) the segment's box misses holds no hit.
    if (cell->h.minX - 1 > hiX || cell->h.maxX + 1 < loX || cell->h.minZ - 1 > hiZ || cell->h.maxZ + 1 < loZ) continue;
    for (TriangleNode* root : {cell->root0, cell->root1})
      ForEachLeaf(cell, root, [&](const TriangleNode* n, const Vec3& a, const Vec3& b, const Vec3& c) {
        // The same for a leaf whose box (a unit wider) the segment's box misses.
        if (std::fmin(a.x, std::fmin(b.x, c.x)) - 1 > hiX || std::fmax(a.x, std::fmax(b.x, c.x)) + 1 < loX ||
            std::fmin(a.z, std::fmin(b.z, c.z)) - 1 > hiZ || std::fmax(a.z, std::fmax(b.z, c.z)) + 1 < loZ)
          return;
        // The water counts only in the leaf under its crossing point, so it needs a leaf there to
        // be hit at all.
        bool water = w <= 1.0 && PointInTriangle2D(float(sx + w * dx), float(sz + w * dz), a, b, c);
        double k = 2.0;
        int code = 0;
        const double nx = n->r.normal[0], ny = n->r.normal[1], nz = n->r.normal[2];
        double den = dx * nx + dy * ny + dz * nz;
        // Only an exactly parallel segment is skipped here, whereas the plain intersection above
        // also drops nearly parallel ones.
        if (den != 0) {
          double p = ((a.x - sx) * nx + (a.y + radius - sy) * ny + (a.z - sz) * nz) / den;
          if (p >= 0 && p <= 1 && PointInTriangle2D(float(sx + p * dx), float(sz + p * dz), a, b, c))
            k = p, code = 1;
        }
        // Water wins in a leaf when the ground was missed or its crossing lies below height 0.
        // From height 6 to -2, ground at 0.9 is at -1.2, so water at 0.75 replaces it; ground at
        // 0.5 is at height 2 and stands.
        if (water && (!code || sy + k * dy < 0)) k = w, code = 3;
        if (code && k < best) best = k, bestSurface = code;
      });
  }
  *hit = best <= 1.0;
  *surface = *hit ? bestSurface : 0;
  if (*hit) *point = {float(sx + best * dx), float(sy + best * dy), float(sz + best * dz)};
  return S_OK;
}

int qorTerrainTest_HasDrawnIndex(TerrainHandle terrain) {
  // A null handle gives -1, apart from the 0 of a terrain without an index.
  return terrain ? (HasDrawnSurface(static_cast<Terrain*>(terrain)) ? 1 : 0) : -1;
}

void qorTerrainTest_FailNextIndexAllocation() { State().run.failNextSurface = true; }

int qorTerrainTest_RoadRefError(int reset) {
  // The value is read before the reset, so a call with a non-zero argument returns what had been
  // recorded and then clears it.
  int v = State().roadRefError;
  if (reset) State().roadRefError = 0;
  return v;
}

HRESULT qorTerrainTest_TrackTest(const D3DVECTOR* p, int* result, float* squareHeight) {
  Terrain* t = Cur();
  if (!t || !p || !result) return E_FAIL;
  TerrainCell* cell = t->CellAtPosition(p->x, p->z);
  *result = TrackTest(t, cell, V(*p));
  // Without a track table the height is left unwritten though the call succeeds.
  if (squareHeight && cell->trackTable) {
    // Scales the offset from the cell's corner to a square and cuts off the fraction: an offset of
    // 7 at scale 0.5 gives column 3. The clamps below keep a point on the far edge in the last
    // square. The table is stored row by row, so with 8 columns, row 2 and column 3 are entry 19.
    int i = int((p->x - cell->h.minX) * t->h.trackScaleX), j = int((p->z - cell->h.minZ) * t->h.trackScaleZ);
    i = i < 0 ? 0 : i >= t->h.trackColumns ? t->h.trackColumns - 1 : i;
    j = j < 0 ? 0 : j >= t->h.trackRows ? t->h.trackRows - 1 : j;
    *squareHeight = cell->trackTable[j * t->h.trackColumns + i];
  }
  return S_OK;
}

HRESULT qorTerrainTest_TrackLineOfSight(const D3DVECTOR* from, const D3DVECTOR* to, int row, int column,
                                        int* visible, int* waterOnLine) {
  Terrain* t = Cur();
  if (!t || !from || !to || !visible || !t->IsValidCell(row, column)) return E_FAIL;
  TerrainCell* target = t->GetCell(row, column);
  *visible = TrackLineOfSight(t, V(*from), V(*to), target);
  // Read after the line test, so that it shows what the target cell holds once the test has run.
  if (waterOnLine) *waterOnLine = target->waterOnLine;
  return S_OK;
}

HRESULT qorTerrainTest_CellVisibleFrom(const D3DVECTOR* p, int row, int column, int* visible) {
  Terrain* t = Cur();
  if (!t || !p || !visible || !t->IsValidCell(row, column)) return E_FAIL;
  *visible = CellVisibleFrom(t, V(*p), t->GetCell(row, column));
  return S_OK;
}

HRESULT qorTerrainTest_PVSDatabaseEntry(const D3DVECTOR* eye, int row, int column, int* index) {
  Terrain* t = Cur();
  if (!t || !eye || !index || !t->IsValidCell(row, column)) return E_FAIL;
  TerrainCell* cell = t->GetCell(row, column);
  // The entry lies in the cell's own database, so the pointer difference is its index; -1 tells
  // that there is none.
  PvsDbEntry* e = PVSDatabaseEntry(t, cell, V(*eye));
  *index = e ? int(e - cell->pvsDatabase) : -1;
  return S_OK;
}

HRESULT qorTerrainTest_CreatePVSs() {
  Terrain* t = Cur();
  if (!t) return E_FAIL;
  CreatePVSs(t);
  return S_OK;
}

HRESULT qorTerrainTest_PVSList(int row, int column, int* rowsColumns, int capacity, int* count) {
  Terrain* t = Cur();
  if (!t || !count || !t->IsValidCell(row, column)) return E_FAIL;
  TerrainCell* cell = t->GetCell(row, column);
  *count = cell->h.pvsCount;
  // The count is the full length even when capacity is smaller, so a first call with capacity 0
  // can size the array. Each listed cell takes two ints, row then column.
  for (int i = 0; i < cell->h.pvsCount && i < capacity; ++i)
    rowsColumns[2 * i] = cell->pvs[i]->h.row, rowsColumns[2 * i + 1] = cell->pvs[i]->h.column;
  return S_OK;
}

HRESULT qorTerrainTest_PVSDatabaseList(int row, int column, int entry, int* rowsColumns, int capacity, int* count) {
  Terrain* t = Cur();
  if (!t || !count || !t->IsValidCell(row, column)) return E_FAIL;
  TerrainCell* cell = t->GetCell(row, column);
  // Entries are numbered across the whole database, so with 4 rows and 5 columns the last valid
  // one is 19.
  if (!cell->pvsDatabase || entry < 0 || entry >= cell->h.pvsDbRows * cell->h.pvsDbColumns) return E_FAIL;
  const PvsDbEntry& e = cell->pvsDatabase[entry];
  *count = int(e.length);
  for (int i = 0; i < int(e.length) && i < capacity; ++i) {
    // An entry's bytes are positions in the cell's own PVS list, not cell numbers. One past the
    // list's end fails the call, with the count and the earlier pairs already written.
    if (e.bytes[i] >= cell->h.pvsCount) return E_FAIL;
    const TerrainCell* listed = cell->pvs[e.bytes[i]];
    rowsColumns[2 * i] = listed->h.row, rowsColumns[2 * i + 1] = listed->h.column;
  }
  return S_OK;
}

HRESULT qorTerrainTest_SetTrackDensity(float density, int* columns, int* rows) {
  Terrain* t = Cur();
  if (!t) return E_FAIL;
  HRESULT hr = t->SetTrackDensity(density);
  // The dimensions are reported whatever the result, so after a failure they show what the terrain
  // holds then.
  if (columns) *columns = t->h.trackColumns;
  if (rows) *rows = t->h.trackRows;
  return hr;
}

int qorTerrainTest_FactoryMakes(int type) {
  TerrainObject* o = CreateTerrainObject(type, "probe");
  bool made = o != nullptr;
  // The probe is deleted at once, and deleting null does nothing when the factory made none.
  delete o;
  return made;
}

DWORD qorTerrainTest_BlockBytes() { return LibraryBytesHeld(); }

HRESULT qorTerrainTest_SetFrustumVisible(int row, int column, int visible) {
  Terrain* t = Cur();
  if (!t || !t->IsValidCell(row, column)) return E_FAIL;
  WriteCulling(t).SetInFrustum(t, t->GetCell(row, column), visible);
  return S_OK;
}

HRESULT qorTerrainTest_CellCentre(int index, D3DVECTOR* centre) {
  Terrain* t = Cur();
  if (!t || !centre || index < 0 || index >= t->cellsHeld) return E_FAIL;
  const float* c = t->cells[index].h.centre;
  *centre = {c[0], c[1], c[2]};
  return S_OK;
}

HRESULT qorTerrainTest_SetCellFogDistance(float distance) {
  Terrain* t = Cur();
  if (!t) return E_FAIL;
  t->h.cellFogDistance = distance;
  return S_OK;
}

HRESULT qorTerrainTest_PaintPlain(int red, int green, int blue, DWORD diffuse) {
  Terrain* t = Cur();
  if (!t) return E_FAIL;
  const int texels = t->h.texCellWidth * t->h.texCellHeight;
  // Both limits apply: the bitmaps held and the header's count, whichever is smaller. This writes
  // the memory copies only; nothing here refreshes textures already made from them.
  for (int i = 0; t->texCellBitmaps && i < t->bitmapsHeld && i < t->h.texCellCount; ++i)
    for (int p = 0; t->texCellBitmaps[i] && p < texels; ++p) {  // blue, green, red bytes
      // Texels are packed three bytes each with no padding between rows, so one running index
      // covers the bitmap.
      uint8_t* texel = t->texCellBitmaps[i] + 3 * p;
      texel[0] = uint8_t(blue), texel[1] = uint8_t(green), texel[2] = uint8_t(red);
    }
  for (int c = 0; c < t->cellsHeld; ++c) {
    CellFragment* fragment = t->cells[c].fragment;
    for (int v = 0; fragment && v < fragment->h.vertexCount; ++v) fragment->vertices[v].diffuse = diffuse;
  }
  return S_OK;
}

void* qorTerrainTest_FindObject(const char* name) {
  // Taken from Current rather than Cur, so objects can be found in a terrain that has no cells.
  Terrain* t = Current();
  return t ? t->FindObject(name) : nullptr;
}

HRESULT qorTerrainTest_DrawAllObjects(int pass) {
  Terrain* t = Cur();
  if (!t) return E_FAIL;
  for (int32_t i = 0; i < t->cellsHeld; ++i)
    for (CellInstanceList* list = t->cells[i].instanceLists; list; list = list->Next()) {
      // Every list and instance is marked visible by hand, so the draw does not depend on an
      // earlier frame's culling.
      list->cellVisible = 1;
      for (ListNode* n = list->instances; n; n = n->next) {
        ObjectInstance* instance = static_cast<ObjectInstance*>(n->value);
        instance->inView = instance->visible = 1;
      }
      list->Register();
    }
  // Drawing starts only after all cells have registered their lists, since one object may have
  // instances in several cells. Each object's chain is cleared after its pass, before the next
  // object draws.
  for (TerrainObject* o = t->objects; o; o = o->Next()) {
    o->DrawPass(pass);
    o->ClearRenderChain();
  }
  return S_OK;
}

HRESULT qorTerrainTest_CallSkyDome() { return DoorSkyDomeRender(); }
HRESULT qorTerrainTest_CallSkyDomeLuminaries() { return DoorSkyDomeRenderLuminaries(); }
HRESULT qorTerrainTest_CallLitVertices(DWORD count, DWORD ambient, DWORD diffuse, DWORD emissive,
                                       const float* positions, DWORD positionStride, const float* normals,
                                       DWORD normalStride, DWORD* colours, DWORD colourStride, int twoSided) {
  return DoorLitVertices(count, ambient, diffuse, emissive, positions, positionStride, normals, normalStride,
                         colours, colourStride, twoSided);
}

int qorTerrainTest_TrackingNeeded(int reset) {
  RenderState& rs = Render();
  // Read before the clear; with reset 0 the value stays for the next call.
  int v = rs.trackingNeeded;
  if (reset) rs.trackingNeeded = 0;
  return v;
}
