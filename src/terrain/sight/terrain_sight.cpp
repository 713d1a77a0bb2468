// Coarse lines of sight over the cells' lowest heights and track tables.
#include "sight_internal.h"

#include <cmath>

#include "module/module_internal.h"
#include "qor/platform/assert.h"
#include "query/query_internal.h"
#include "records/records_internal.h"

namespace qorterrain {

namespace {

// The common cell walk of the two lines of sight: blocked in a cell that the
// line enters less than the track tolerance above the cell's lowest ground,
// or (with the track extension) where the cell's track squares block it.
// Towards a target cell the walk gathers the water on the way and ends on
// reaching the target.
int WalkSight(Terrain* t, Vec3 a, const Vec3& b, TerrainCell* target) {
  ModuleState& st = State();
  return WalkCells(t, a, b, 1, [&](const WalkStep& step) {
    TerrainCell* cell = step.cell;
    if (target) {
      QOR_ASSERT(step.steps < 1000);
      target->waterOnLine |= cell->fragment ? cell->fragment->h.waterVertexCount : 0;
      if (cell == target) return 1;
    }
    if (step.from.y - cell->h.minY < st.trackTolerance) return 0;
    if (st.trackVisibilityExt && !(step.from.y >= cell->h.maxY && b.y >= cell->h.maxY) &&
        TrackSegmentBlocked(t, cell, step.from, step.end))
      return 0;
    if (!target && cell->Contains(b.x, b.z)) return 1;
    return kWalkOn;
  });
}

}  // namespace

int LineOfSight(Terrain* t, Vec3 a, const Vec3& b) { return WalkSight(t, a, b, nullptr); }

int TrackLineOfSight(Terrain* t, Vec3 a, const Vec3& b, TerrainCell* target) {
  target->waterOnLine = 0;
  return WalkSight(t, a, b, target);
}

int CellVisibleFrom(Terrain* t, const Vec3& p, TerrainCell* cell) {
  if (cell->Contains(p.x, p.z)) return 1;
  const CellHeader& h = cell->h;
  const Vec3 targets[4] = {{h.minX + 10, h.maxY, h.minZ + 10},
                           {h.maxX - 10, h.maxY, h.minZ + 10},
                           {h.minX + 10, h.maxY, h.maxZ - 10},
                           {h.maxX - 10, h.maxY, h.maxZ - 10}};
  for (const Vec3& target : targets)
    if (TrackLineOfSight(t, p, target, cell)) return 1;
  return 0;
}

int TrackSegmentBlocked(Terrain* t, TerrainCell* cell, const Vec3& a, const Vec3& b) {
  if (!HasTrackTable(t, cell)) return 0;  // no squares: nothing to block
  // Every height the walk tests lies between the two ends' heights (the
  // margin covers rounding), so a segment above the highest square passes.
  const float margin = 1e-5f * (1.0f + std::fabs(a.y) + std::fabs(b.y));
  if (std::fmin(a.y, b.y) - margin >= cell->trackTop) return 0;
  const TerrainHeader& h = t->h;
  const int lastI = h.trackColumns - 1, lastJ = h.trackRows - 1;
  int i0 = ClampIndex((a.x - cell->h.minX) * h.trackScaleX, lastI);
  int j0 = ClampIndex((a.z - cell->h.minZ) * h.trackScaleZ, lastJ);
  int i1 = ClampIndex((b.x - cell->h.minX) * h.trackScaleX, lastI);
  int j1 = ClampIndex((b.z - cell->h.minZ) * h.trackScaleZ, lastJ);
  int di = std::abs(i1 - i0), dj = std::abs(j1 - j0);
  int si = i1 >= i0 ? 1 : -1, sj = j1 >= j0 ? 1 : -1;
  float dy = b.y - a.y;
  int i = i0, j = j0;
  if (2 * di <= 2 * dj) {
    int n = dj;
    if (n == 0) return 0;
    int e = 2 * di - dj;
    for (int k = 0; k < n; ++k) {
      float y = a.y + k * (dy / n);
      if (y < cell->trackTable[j * h.trackColumns + i]) return 1;
      if (e >= 0) i += si, e -= 2 * dj;
      j += sj, e += 2 * di;
    }
  } else {
    int n = di;
    int e = 2 * dj - di;
    for (int k = 0; k < n; ++k) {
      float y = a.y + k * (dy / n);
      if (y < cell->trackTable[j * h.trackColumns + i]) return 1;
      if (e >= 0) j += sj, e -= 2 * di;
      i += si, e += 2 * dj;
    }
  }
  return 0;
}

}  // namespace qorterrain
