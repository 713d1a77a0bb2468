#pragma once
// What the render path keeps for each terrain it draws, beside the terrain's
// records: its textures (the texture cells' among them) and state blocks, the water's texture transform, the
// visibility update's work arrays and visible cells, and per cell and per road
// what drawing them made on the device. Made at a terrain's first use by the
// render path and dropped by its teardown (ForgetDrawing) after the releases
// (ReleaseRenderTextures, ReleaseRoadTextures, FreeRenderWork), before its
// records go. The frame's culling, which the objects read too, is in
// module/frame_culling.h.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "qor/platform/d3dtypes.h"
#include "records/records_internal.h"

namespace qorterrain {

// A cell fragment's device vertex buffers (CreateVertexBuffers; ReleaseFragmentBuffers).
struct FragmentDrawing {
  int buffersBuilt = 0;
  void* groundBuffer = nullptr;
  void* waterBuffer = nullptr;
};

// A cell's state in the frame (fogged: set as its ground is drawn) and its
// fragment's buffers.
struct CellDrawing {
  int fogged = 0;
  FragmentDrawing fragment;
};

// A road's textures of its two slots (CreateRoadTextures; ReleaseRoadTextures).
struct RoadDrawing {
  void* slotTextures[2] = {};
  int texturesCreated = 0;
};

struct TerrainDrawing {
  TerrainDrawing();
  void* textures[7] = {};     // by TerrainTextureSlot (ReleaseRenderTextures)
  // One per texture cell, made from its bitmap (BuildCellTextures;
  // DestroyCellTextures); null while none is made.
  void** cellTextures = nullptr;
  void* stateBlocks[5] = {};  // by TerrainStateBlock (DeleteStateBlocks)
  float waterOffsets[4] = {};
  D3DMATRIX waterMatrices[2];
  // Work arrays of the visibility update (terrain_render.cpp; FreeRenderWork).
  float* cullRadii = nullptr;
  uint32_t* cullResults = nullptr;
  TerrainCell** visibleCells = nullptr;
  int32_t visibleCount = 0, workCapacity = 0;

  // The record of t's cell, by its index in t's cells (the cells a terrain
  // is read or built with stay its cells).
  CellDrawing& Cell(const Terrain* t, const TerrainCell* cell);
  // Every cell's record made so far, in the cells' order.
  std::vector<CellDrawing>& Cells() { return cells_; }
  RoadDrawing& Road(const TerrainRoad* road) { return roads_[road]; }
  // The road's record; null when drawing it made none.
  RoadDrawing* FoundRoad(const TerrainRoad* road);
  // Whether no texture cell's, fragment's or road's device objects are held.
  bool Released() const;

 private:
  std::vector<CellDrawing> cells_;
  std::unordered_map<const TerrainRoad*, RoadDrawing> roads_;
};

// The render path's record of t, made at first use.
TerrainDrawing& Drawing(const Terrain* t);
// Drops t's record (its teardown, after the releases).
void ForgetDrawing(const Terrain* t);

}  // namespace qorterrain
