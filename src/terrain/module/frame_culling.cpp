// The frames' culling records (frame_culling.h), one per terrain that was
// drawn, kept beside the terrains' records until their teardown.
#include "frame_culling.h"

#include <functional>
#include <unordered_map>

namespace qorterrain {

namespace {

// Node-based: a record stays where it is while others are made or dropped.
std::unordered_map<const Terrain*, FrameCulling>& Records() {
  static std::unordered_map<const Terrain*, FrameCulling> records;
  return records;
}

// The cell's index in t's cells; -1 when it is none of them.
int64_t CellIndex(const Terrain* t, const TerrainCell* cell) {
  if (!t || !t->cells || !cell) return -1;
  const std::less<const TerrainCell*> before;
  if (before(cell, t->cells) || !before(cell, t->cells + t->cellsHeld)) return -1;
  return cell - t->cells;
}

}  // namespace

int FrameCulling::InFrustum(const Terrain* t, const TerrainCell* cell) const {
  const int64_t i = CellIndex(t, cell);
  return i >= 0 && size_t(i) < frustumVisible.size() ? frustumVisible[size_t(i)] : 0;
}

void FrameCulling::SetInFrustum(const Terrain* t, const TerrainCell* cell, int visible) {
  const int64_t i = CellIndex(t, cell);
  if (i < 0) return;
  if (frustumVisible.size() != size_t(t->cellsHeld)) frustumVisible.assign(size_t(t->cellsHeld), 0);
  frustumVisible[size_t(i)] = visible;
}

const FrameCulling& Culling(const Terrain* t) {
  static const FrameCulling none;
  auto found = Records().find(t);
  return found != Records().end() ? found->second : none;
}

FrameCulling& WriteCulling(const Terrain* t) { return Records()[t]; }

void ForgetCulling(const Terrain* t) { Records().erase(t); }

}  // namespace qorterrain
