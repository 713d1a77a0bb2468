// The render path's records of the terrains it draws (terrain_drawing.h),
// kept beside the terrains' records until their teardown.
#include "terrain_drawing.h"

#include <memory>

#include "qor/platform/assert.h"
#include "qor/platform/d3dxmath.h"

namespace qorterrain {

namespace {

// Keyed by the terrain's address, so a record must be dropped before its terrain is freed;
// otherwise a later terrain at the same address would find it.
std::unordered_map<const Terrain*, std::unique_ptr<TerrainDrawing>>& Drawings() {
  static std::unordered_map<const Terrain*, std::unique_ptr<TerrainDrawing>> drawings;
  return drawings;
}

}  // namespace

TerrainDrawing::TerrainDrawing() {
  for (D3DMATRIX& m : waterMatrices) {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m = identity;
  }
}

CellDrawing& TerrainDrawing::Cell(const Terrain* t, const TerrainCell* cell) {
  // Resizing may move the records, so a reference returned earlier does not outlast a change of
  // cellsHeld.
  if (cells_.size() != size_t(t->cellsHeld)) cells_.resize(size_t(t->cellsHeld));
  // The index comes from pointer subtraction, so cell must be an element of t's own array and not
  // a copy.
  const ptrdiff_t index = cell - t->cells;
  QOR_ASSERT(index >= 0 && index < t->cellsHeld);
  return cells_[size_t(index)];
}

RoadDrawing* TerrainDrawing::FoundRoad(const TerrainRoad* road) {
  auto found = roads_.find(road);
  return found != roads_.end() ? &found->second : nullptr;
}

// Looks at cell textures, fragment buffers and road textures only; the textures and stateBlocks
// arrays are not checked.
bool TerrainDrawing::Released() const {
  if (cellTextures) return false;
  for (const CellDrawing& c : cells_)
    if (c.fragment.groundBuffer || c.fragment.waterBuffer) return false;
  for (const auto& road : roads_)
    if (road.second.texturesCreated) return false;
  return true;
}

TerrainDrawing& Drawing(const Terrain* t) {
  // Indexing the map inserts an empty pointer for a new terrain, which the next line fills.
  std::unique_ptr<TerrainDrawing>& drawing = Drawings()[t];
  if (!drawing) drawing = std::make_unique<TerrainDrawing>();
  return *drawing;
}

void ForgetDrawing(const Terrain* t) {
  // Uses find so that a terrain that was never drawn gets no record made just to be dropped.
  auto found = Drawings().find(t);
  if (found == Drawings().end()) return;
  // What drawing the terrain made on the device was released first.
  QOR_ASSERT(found->second->Released());
  Drawings().erase(found);
}

}  // namespace qorterrain
