#pragma once
// The frame's culling of a terrain: the camera's cell, its PVS and which
// cells the view volume holds. Only the render path's visibility update
// writes it (render/, through WriteCulling below), once a frame before the
// terrain's cells are drawn; the objects' culling (objects/), which the frame
// draws after the terrain's cells, and the exports read it. It lives here,
// below both, as the module keeps what more than one part reads.
#include <cstdint>
#include <vector>

#include "records/records_internal.h"

namespace qorterrain {

struct FrameCulling {
  // The cell the camera was in when its PVS was last taken; null until the
  // first frame, after the work arrays went, or when the next frame is to
  // take the PVS again.
  TerrainCell* cameraCell = nullptr;
  // The camera cell's PVS (the cell's own list) as far as the frame's work
  // arrays hold it, with the cells' centres.
  TerrainCell** pvs = nullptr;
  Vec3* pvsCentres = nullptr;
  int32_t pvsCount = 0;
  // Whether the view volume holds each cell, by its index in the terrain's
  // cells (set for the cells of the PVS; 0 for a cell no frame culled).
  std::vector<int> frustumVisible;

  // The flag of t's cell; 0 for a cell not of t's cells.
  int InFrustum(const Terrain* t, const TerrainCell* cell) const;
  // Sets the flag of t's cell (nothing for a cell not of t's cells).
  void SetInFrustum(const Terrain* t, const TerrainCell* cell, int visible);
};

// The terrain's culling as its last frame left it: a record with no camera
// cell and no cell in view before its first frame.
const FrameCulling& Culling(const Terrain* t);
// The record to write, made at first use: the render path's only (and the
// test hooks'), as tests/terrain/terrain_layers.cmake checks.
FrameCulling& WriteCulling(const Terrain* t);
// Drops the terrain's record (its teardown).
void ForgetCulling(const Terrain* t);

}  // namespace qorterrain
