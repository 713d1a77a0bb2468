// Test hooks of the terrain builder (include/qor/terrain/builder_test.h).
#include <cmath>
#include <vector>

#include "builder_internal.h"
#include "module/module_internal.h"
#include "qor/terrain/builder_test.h"
#include "records/records_internal.h"

using namespace qorterrain;
using namespace qorterrain::builder;

namespace {

// Null without a current terrain or its cells, or for a row and column outside it; the hooks turn
// that into E_FAIL.
TerrainCell* CellOf(int row, int column) {
  Terrain* t = Current();
  if (!t || !t->cells || !t->IsValidCell(row, column)) return nullptr;
  return t->GetCell(row, column);
}

// Writes nine floats a leaf, left subtree before right: corner 1 of leaf 2 starts at corners[21].
// flags may be null.
void Leaves(TerrainCell* cell, const TriangleNode* n, float* corners, unsigned short* flags, int capacity,
            int* count) {
  if (n->Split()) {
    Leaves(cell, n->Left(), corners, flags, capacity, count);
    Leaves(cell, n->Right(), corners, flags, capacity, count);
    return;
  }
  if (*count < capacity) {
    for (int k = 0; k < 3; ++k) {
      const Vec3& p = cell->Vertex(n->r.corners[k]);
      corners[9 * *count + 3 * k] = p.x, corners[9 * *count + 3 * k + 1] = p.y;
      corners[9 * *count + 3 * k + 2] = p.z;
    }
    if (flags) flags[*count] = n->r.flags1;
  }
  // Counts on past the capacity, so a caller learns the room it needs: 6 leaves at capacity 4
  // store 4 and report 6.
  ++*count;
}

// Searches of the scratch from its start (free vertices from the first free index on).
uint16_t PlainGrid(FragmentScratch& s, uint16_t packed) {
  const std::vector<uint16_t>& p = s.packed;
  // While firstFree is 0 the whole list is searched. Later the search must stop there, since free
  // vertices carry packed 0 and would match the grid corner with that value.
  const uint32_t end = s.firstFree ? s.firstFree : uint32_t(p.size());
  for (uint32_t i = 0; i < end && i < p.size(); ++i)
    if (p[i] == packed) return uint16_t(i);
  return s.Append({0, 0, 0}, packed);
}
uint16_t PlainFree(FragmentScratch& s, const Vec3& v) {
  const std::vector<Vec3>& p = s.positions;
  // The lowest matching index wins. Points 0.00005 apart on every axis are one vertex; 0.0002
  // apart on y alone makes a new one.
  for (uint32_t i = s.firstFree; i < p.size(); ++i)
    if (std::fabs(p[i].x - v.x) <= 0.0001f && std::fabs(p[i].y - v.y) <= 0.0001f && std::fabs(p[i].z - v.z) <= 0.0001f)
      return uint16_t(i);
  return s.Append(v, 0);
}
// Test hook state: the points the recording spline callback received (cleared as it is set).

std::vector<float> g_recorded;
int RecordPoint(int segment, float x, float y, float z) {
  // Four floats a point, segment first; the readers divide the size by 4 on the strength of this.
  g_recorded.insert(g_recorded.end(), {float(segment), x, y, z});
  return 1;
}

}  // namespace

HRESULT qorTerrainBuildTest_Cell(int row, int column, qorTerrainBuildTestCell* out) {
  TerrainCell* cell = CellOf(row, column);
  // Checked before anything is written, so a failed call leaves out as it was.
  if (!cell || !out || !cell->fragment) return E_FAIL;
  const CellFragment* f = cell->fragment;
  *out = {};
  out->row = cell->h.row, out->column = cell->h.column;
  out->minX = cell->h.minX, out->minZ = cell->h.minZ, out->maxX = cell->h.maxX, out->maxZ = cell->h.maxZ;
  out->minY = cell->h.minY, out->maxY = cell->h.maxY;
  out->positionCount = f->h.positionCount;
  // The array pointers lead into the cell's own fragment, not to copies, so they must not be used
  // once that fragment is gone.
  out->positions = reinterpret_cast<const float*>(f->positions);
  out->vertexCount = f->h.vertexCount, out->aboveVertexCount = f->h.drawVertexCount;
  out->belowVertexCount = f->h.secondVertexCount, out->reflectionVertexCount = f->h.reflectionVertexCount;
  out->vertices = reinterpret_cast<const float*>(f->vertices);
  out->aboveIndexCount = f->h.groundIndexCount, out->belowIndexCount = f->h.secondIndexCount;
  out->reflectionIndexCount = f->h.reflectionIndexCount;
  out->waterVertexCount = f->h.waterVertexCount, out->waterIndexCount = f->h.waterIndexCount;
  out->aboveIndices = f->groundIndices, out->belowIndices = f->secondIndices, out->waterIndices = f->waterIndices;
  out->waterVertices = reinterpret_cast<const float*>(f->waterVertices);
  out->pvsCount = cell->h.pvsCount, out->pvsDbRows = cell->h.pvsDbRows, out->pvsDbColumns = cell->h.pvsDbColumns;
  out->instanceListCount = cell->h.instanceListCount, out->type1ModelCount = cell->h.type1ModelCount;
  return S_OK;
}

HRESULT qorTerrainBuildTest_Leaves(int row, int column, float* corners, unsigned short* waterFlags, int capacity,
                                   int* count) {
  TerrainCell* cell = CellOf(row, column);
  // The leaves read their corners from the fragment positions, so these must be present;
  // waterFlags alone may be null.
  if (!cell || !cell->fragment || !cell->fragment->positions || !corners || !count) return E_FAIL;
  *count = 0;
  Leaves(cell, cell->root0, corners, waterFlags, capacity, count);
  Leaves(cell, cell->root1, corners, waterFlags, capacity, count);
  return S_OK;
}

float qorTerrainBuildTest_HeightFieldSample(float x, float z) { return HeightFieldSample(x, z); }

HRESULT qorTerrainBuildTest_FormatTime(DWORD ms, char* out, int size) {
  // A negative size must be refused here, as the cast to size_t below would make it huge.
  if (!out || size < 1) return E_FAIL;
  FormatBuildTime(ms, out, size_t(size));
  return S_OK;
}

// emitted receives the full number of points, while out, which may be null, takes at most capacity
// of them at four floats each. The callback and the spacing stay set afterwards.
HRESULT qorTerrainBuildTest_Spline(const float* points, int count, int closed, float spacing, int filter,
                                   float* out, int capacity, int* emitted) {
  if (!points || count < 0 || !emitted) return E_FAIL;
  g_recorded.clear();
  Spline_SetVertexCallback(RecordPoint);
  Spline_SetParameter(spacing);
  // Fails when a spline begun through qorTerrainBuildTest_SplineCall is still open.
  if (FAILED(Spline_Begin())) return E_FAIL;
  // Results are not looked at: points past the builder's 1024 are refused and the spline runs
  // through those before them.
  for (int i = 0; i < count; ++i) Spline_AddPoint(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
  Spline_SetClosed(closed);
  Spline_SetEmitMode(filter);
  Spline_End();
  *emitted = int(g_recorded.size() / 4);
  for (int i = 0; out && i < *emitted && i < capacity; ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = g_recorded[size_t(4 * i + k)];
  return S_OK;
}

// One builder call at a time with its own result, so that a test can make them in any order, such
// as adding a point before the begin. x doubles as the closed flag; an unknown call gives E_FAIL.
HRESULT qorTerrainBuildTest_SplineCall(int call, float x, float y, float z) {
  switch (call) {
    case 0: g_recorded.clear(); return Spline_SetVertexCallback(RecordPoint);
    case 1: return Spline_Begin();
    case 2: return Spline_AddPoint(x, y, z);
    case 3: return Spline_SetClosed(int(x));
    case 4: return Spline_End();
  }
  return E_FAIL;
}

HRESULT qorTerrainBuildTest_LastBuildCounts(unsigned long long* out) {
  if (!out) return E_FAIL;
  // out needs room for five values, in the order LastBuildCounts gives them.
  for (int i = 0; i < 5; ++i) out[i] = LastBuildCounts()[i];
  return S_OK;
}

HRESULT qorTerrainBuildTest_PlainVertexSearch(int on) {
  // Both lookups are switched together. A build copies the switches as it starts, so a change
  // counts from the next build on.
  TestSwitches& tests = builder::Definition().run.builderTests;
  tests.gridLookup = on ? PlainGrid : nullptr;
  tests.freeLookup = on ? PlainFree : nullptr;
  return S_OK;
}
