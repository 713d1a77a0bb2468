// The terrain frame: textures and state blocks on first use, the visible set
// of cells, the cell passes (sky dome, ground with roads, type-1 models,
// water, luminaries) and the terrain-object passes; the drawing exports.
#include "render_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "module/frame_culling.h"
#include "module/module_internal.h"
#include "module/terrain_device.h"
#include "module/terrain_door.h"
#include "objects/terrain_object_draw.h"
#include "qor/kernel/kernel.h"
#include "qor/model/model.h"
#include "qor/platform/system.h"
#include "records/records_internal.h"
#include "sight/sight_internal.h"
#include "terrain_drawing.h"

namespace qorterrain {

// One state object for the whole program, built on the first call. Switches, counters and clocks
// live here and are shared by the terrains, while textures, state blocks and cell lists belong to
// one terrain and are reached through Drawing(t).
RenderState& Render() {
  static RenderState state;
  return state;
}

namespace {

// Bits 12 to 24 of a culling result. UpdateVisibleSet keeps a cell when none of them is set, so a
// result of 0x00000FFF still counts as visible and 0x00001000 does not.
constexpr uint32_t kOutsideBits = 0x01FFF000u;  // the sphere lies wholly outside a plane

// The slots are pointer-sized but hold a DWORD handle, hence the cast through uintptr_t. A slot
// whose recording failed yields 0.
DWORD BlockHandle(const Terrain* t, int block) {
  return DWORD(reinterpret_cast<uintptr_t>(Drawing(t).stateBlocks[block]));
}

float Distance(const D3DVECTOR& a, const float* b) { return qorutils::Distance(a, D3DVECTOR{b[0], b[1], b[2]}); }

// One stage's filters and coordinate source.
void StageSampling(uint32_t stage, uint32_t mipFilter, uint32_t coordinates, uint32_t transform) {
  DevSetStageState(stage, D3DTSS_MINFILTER, D3DTFN_LINEAR);
  DevSetStageState(stage, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
  DevSetStageState(stage, D3DTSS_MIPFILTER, mipFilter);
  // Takes either the number of a vertex coordinate set or a D3DTSS_TCI flag, which makes the
  // device generate the coordinates itself; FogStage1 relies on the latter.
  DevSetStageState(stage, D3DTSS_TEXCOORDINDEX, coordinates);
  DevSetStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, transform);
}

// Colour and alpha get the same arguments and operation, so passing D3DTOP_DISABLE switches the
// stage off for both.
void StageOps(uint32_t stage, uint32_t arg1, uint32_t arg2, uint32_t op) {
  DevSetStageState(stage, D3DTSS_COLORARG1, arg1);
  DevSetStageState(stage, D3DTSS_COLORARG2, arg2);
  DevSetStageState(stage, D3DTSS_COLOROP, op);
  DevSetStageState(stage, D3DTSS_ALPHAARG1, arg1);
  DevSetStageState(stage, D3DTSS_ALPHAARG2, arg2);
  DevSetStageState(stage, D3DTSS_ALPHAOP, op);
}

void StageAddress(uint32_t stage, uint32_t u, uint32_t v) {
  // D3DTSS_ADDRESS sets both axes at once, so it has to come before the separate U and V modes.
  // Set last, it would replace the CLAMP that FogStage1 asks for on V with the MIRROR of U.
  DevSetStageState(stage, D3DTSS_ADDRESS, u);
  DevSetStageState(stage, D3DTSS_ADDRESSU, u);
  DevSetStageState(stage, D3DTSS_ADDRESSV, v);
}

// Stage 0 of the base, detail and fog blocks (address differs).
void GroundStage0(uint32_t address) {
  // No texture is set here. A block recorded with this alone leaves the cell texture to
  // DrawCellGround, which binds it after applying the block.
  StageOps(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE);
  StageAddress(0, address, address);
  StageSampling(0, D3DTFP_POINT, 0, D3DTTFF_DISABLE);
}

// Stage 1 of the fog blocks: the ramp looked up by camera-space position.
void FogStage1(const Terrain* t, TextureHandle ramp) {
  StageOps(1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_MODULATE);
  StageAddress(1, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP);
  // The generated coordinates are the camera-space x, y and z of the vertex, and COUNT3 sends them
  // through the stage's texture matrix, so the ground vertices need no fog coordinates of their
  // own.
  StageSampling(1, D3DTFP_LINEAR, D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_COUNT3);
  qor3DAPI_SetTexture(1, ramp);
  D3DMATRIX m;
  // The matrix is read while the block is being recorded. A later change to the stored fog matrix
  // needs CreateStateBlocks to run again before it shows.
  FogTextureMatrix(t, &m);
  DevSetTransform(D3DTRANSFORMSTATE_TEXTURE1, &m);
}

void WaterStage0(const Terrain* t) {
  StageOps(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE);
  StageAddress(0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
  // COUNT2 puts the coordinates through the stage matrix, which DrawCellWater loads with the
  // scroll offsets. The WRAP mode above lets them run past 1 without a seam.
  StageSampling(0, D3DTFP_LINEAR, 0, D3DTTFF_COUNT2);
  qor3DAPI_SetTexture(0, Drawing(t).textures[kTexWater]);
}

// Between Begin and End the device collects the recorder's calls instead of acting on them. Either
// failure gives 0, which DeleteStateBlocks later treats as an empty slot.
DWORD Record(void (*record)(const Terrain*), const Terrain* t) {
  DWORD handle = 0;
  if (FAILED(qor3DAPI_BeginStateBlock())) return 0;
  record(t);
  if (FAILED(qor3DAPI_EndStateBlock(&handle))) return 0;
  return handle;
}

// Empties both texture slots and disables stage 1. The passes return to this block between steps
// so that one step's textures and stage operations do not leak into the next; a texture therefore
// has to be bound after it.
void RecordBase(const Terrain*) {
  GroundStage0(D3DTADDRESS_WRAP);
  qor3DAPI_SetTexture(0, nullptr);
  StageOps(1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_DISABLE);
  StageAddress(1, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
  StageSampling(1, D3DTFP_POINT, 0, D3DTTFF_DISABLE);
  qor3DAPI_SetTexture(1, nullptr);
}

void RecordDetail(const Terrain* t) {
  GroundStage0(D3DTADDRESS_CLAMP);
  StageOps(1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_MODULATE);
  StageAddress(1, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
  // The detail texture reads the second coordinate set of the ground vertices, so it can repeat at
  // its own scale over the cell texture of stage 0.
  StageSampling(1, D3DTFP_LINEAR, 1, D3DTTFF_DISABLE);
  qor3DAPI_SetTexture(1, Drawing(t).textures[kTexDetail]);
  D3DMATRIX m;
  FogTextureMatrix(t, &m);
  DevSetTransform(D3DTRANSFORMSTATE_TEXTURE1, &m);
}

void RecordFog(const Terrain* t) {
  GroundStage0(D3DTADDRESS_CLAMP);
  // The ramp is left empty because one block serves both ramps; ApplyFogBlock binds the colour or
  // the white one afterwards.
  FogStage1(t, nullptr);
}

void RecordWater(const Terrain* t) {
  WaterStage0(t);
  StageOps(1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_MODULATE);
  StageAddress(1, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
  // Both stages read coordinate set 0 and the same texture but have separate matrices, so two
  // copies of the image slide across each other and multiply.
  StageSampling(1, D3DTFP_LINEAR, 0, D3DTTFF_COUNT2);
  qor3DAPI_SetTexture(1, Drawing(t).textures[kTexWater]);
}

// Stage 1 carries the white ramp in place of the second water layer. The ramp's handle goes into
// the block, so BuildFogRamp has to run before recording.
void RecordWaterFog(const Terrain* t) {
  WaterStage0(t);
  FogStage1(t, Drawing(t).textures[kTexFogWhite]);
}

// ---- cell passes --------------------------------------------------------------------------

void DrawCellGround(Terrain* t, TerrainCell* cell) {
  RenderState& rs = Render();
  ModuleState& st = State();
  TerrainDrawing& drawing = Drawing(t);
  CellDrawing& cd = drawing.Cell(t, cell);
  cd.fogged = 0;
  // Fog is decided for the cell as a whole by the distance to its centre. With a fog distance of
  // 300, a cell at 300 is fogged and one at 299 gets the detail or base look.
  if (rs.alphaFog && Distance(st.cameraPosition, cell->h.centre) >= t->h.cellFogDistance) cd.fogged = 1;
  if (cd.fogged) {
    ApplyFogBlock(t, false);
  } else if (rs.detailTexture) {
    qor3DAPI_ApplyStateBlock(BlockHandle(t, kBlockDetail));
  } else {
    ApplyBaseBlock(t);
    // The base block wraps, and linear filtering would then mix texels from the opposite edge into
    // the cell's border. The detail and fog blocks already clamp.
    DevSetStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
  }
  // The texture is bound after the block because the base block empties stage 0. An index outside
  // the table, as -1 would be, leaves the stage without a texture of this cell.
  if (cell->h.texIndex >= 0 && cell->h.texIndex < t->h.texCellCount && drawing.cellTextures && !rs.forceWireframe &&
      rs.mainTexture)
    qor3DAPI_SetTexture(0, drawing.cellTextures[cell->h.texIndex]);
  // The reflection part is asked for only when the switch is on and the cell is marked as having
  // water on its line.
  if (cell->fragment) DrawFragmentGround(cell->fragment, cd.fragment, rs.reflections && cell->waterOnLine);
  ApplyBaseBlock(t);
  // Roads take the white ramp: multiplying by white keeps their colour, so the distance changes
  // just their alpha.
  if (cd.fogged) ApplyFogBlock(t, true);
  for (ListNode* n = cell->roadPieces; n; n = n->next) DrawRoadPiece(drawing, static_cast<RoadPiece*>(n));
  // Ends the cell in the base state, so a fogged or detailed cell does not affect the next one
  // drawn.
  ApplyBaseBlock(t);
}

void DrawCellType1Models(Terrain* t, TerrainCell* cell) {
  if (!cell->type1Models) return;
  ModuleState& st = State();
  bool fogged = Render().alphaFog && Distance(st.cameraPosition, cell->h.centre) > t->h.cellFogDistance;
  DevSetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
  // Set anew for each cell that has models, without relying on what the models of the cell before
  // left in the stages.
  StageOps(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE);
  StageOps(1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_DISABLE);
  if (fogged) {
    // Stage 1 is about to hold the fog ramp, so the models are held to one stage here. The limit
    // goes back to 8 below, or later model drawing would keep it.
    qorModel_SetMaxStages(1);
    ApplyFogBlock(t, true);
  }
  for (ListNode* n = cell->type1Models; n; n = n->next)
    if (n->value) qorModel_RenderModel(static_cast<ModelData*>(n->value), 0xFFFFFFFFu, 0);
  if (fogged) {
    qorModel_SetMaxStages(8);
    ApplyBaseBlock(t);
  }
}

void DrawCellWater(Terrain* t, TerrainCell* cell) {
  if (!cell->fragment || cell->fragment->h.waterVertexCount <= 0) return;
  qor3DAPI_ApplyStateBlock(BlockHandle(t, kBlockWater));
  TerrainDrawing& drawing = Drawing(t);
  // The recorded water block holds no matrices, so the current scroll is loaded separately. One
  // pair serves all water cells, which keeps the pattern continuous across cell borders.
  DevSetTransform(D3DTRANSFORMSTATE_TEXTURE0, &drawing.waterMatrices[0]);
  DevSetTransform(D3DTRANSFORMSTATE_TEXTURE1, &drawing.waterMatrices[1]);
  DrawFragmentWater(cell->fragment, drawing.Cell(t, cell).fragment);
}

bool AllocateWork(Terrain* t) {
  TerrainDrawing& d = Drawing(t);
  // The arrays are made once and kept. After a failure FreeRenderWork leaves this pointer null, so
  // a later call tries again.
  if (d.visibleCells) return true;
  // The view ranges are read from the file: a range wider than the grid adds
  // nothing (the window is clamped to it), and within it the product stays
  // below 4 x the cell count, itself an int.
  const int64_t rangeX = std::clamp<int64_t>(t->h.pvsRangeX, 0, t->h.cellsX);
  const int64_t rangeZ = std::clamp<int64_t>(t->h.pvsRangeZ, 0, t->h.cellsZ);
  // Ranges of 3 and 2 give 4 x 3 x 2 = 24 entries; on a grid of 400 cells the test below raises
  // that to 400.
  int64_t capacity = 4 * rangeX * rangeZ;
  // The longest list a cell can hold is the whole grid.
  if (capacity < t->h.cellCount) capacity = t->h.cellCount;
  // An empty grid gives 0 and is refused; the upper bound keeps the capacity within the int32_t it
  // is stored in.
  if (capacity <= 0 || capacity > 0x7FFFFFFF) return false;
  d.cullRadii = NewArray<float>(uint64_t(capacity));
  d.cullResults = NewArray<uint32_t>(uint64_t(capacity));
  d.visibleCells = NewArray<TerrainCell*>(uint64_t(capacity));
  if (!d.cullRadii || !d.cullResults || !d.visibleCells) {
    FreeRenderWork(t);
    return false;
  }
  d.workCapacity = int32_t(capacity);
  // The cells share one bounding radius, copied once at allocation. A change of cellRadius reaches
  // culling only after FreeRenderWork has dropped the arrays.
  for (int32_t i = 0; i < d.workCapacity; ++i) d.cullRadii[i] = t->h.cellRadius;
  return true;
}

}  // namespace

// The stored matrix as it stands: u = x / far (mirrored, the sideways offset)
// and v = -z / far, the distance ahead of a camera that looks along -z, as the
// world's right-handed cameras do. Points behind the camera clamp to v = 0.
void FogTextureMatrix(const Terrain* t, D3DMATRIX* m) { std::memcpy(m, t->h.fogMatrix, sizeof(*m)); }

void DeleteStateBlocks(Terrain* t) {
  for (void*& block : Drawing(t).stateBlocks) {
    DWORD handle = DWORD(reinterpret_cast<uintptr_t>(block));
    // Without a device the handle cannot be deleted, but the slot is still cleared, so a stale
    // handle is not applied to a device created later.
    if (handle && DevPresent()) qor3DAPI_DeleteStateBlock(handle);
    block = nullptr;
  }
}

void ApplyBaseBlock(Terrain* t) { qor3DAPI_ApplyStateBlock(BlockHandle(t, kBlockBase)); }

void ApplyFogBlock(Terrain* t, bool white) {
  // The block carries an empty stage 1 texture, so it must be applied before the ramp is bound;
  // the other way round the ramp would be lost.
  qor3DAPI_ApplyStateBlock(BlockHandle(t, kBlockFog));
  qor3DAPI_SetTexture(1, Drawing(t).textures[white ? kTexFogWhite : kTexFogColour]);
}

// Call this after the textures exist: the detail, water and water-fog recorders copy texture
// handles into their blocks, and a texture made later would not appear in them.
void CreateStateBlocks(Terrain* t) {
  DeleteStateBlocks(t);
  if (!DevPresent()) return;
  // The position in this array is the block's index, so the order has to match the kBlock
  // constants used with BlockHandle.
  void (*recorders[kBlockCount])(const Terrain*) = {RecordBase, RecordDetail, RecordFog, RecordWater,
                                                    RecordWaterFog};
  for (int i = 0; i < kBlockCount; ++i)
    Drawing(t).stateBlocks[i] = reinterpret_cast<void*>(uintptr_t(Record(recorders[i], t)));
}

void FreeRenderWork(Terrain* t) {
  TerrainDrawing& d = Drawing(t);
  FreeArrayPtr(d.cullRadii);
  FreeArrayPtr(d.cullResults);
  FreeArrayPtr(d.visibleCells);
  d.visibleCount = d.workCapacity = 0;
  FrameCulling& c = WriteCulling(t);
  // The list pointers are borrowed from the cell and are dropped, not freed. A null camera cell
  // makes the next UpdateVisibleSet allocate the arrays and take a list again.
  c.cameraCell = nullptr;
  c.pvs = nullptr;
  c.pvsCentres = nullptr;
  c.pvsCount = 0;
}

// Forgetting the cell makes the next UpdateVisibleSet treat the camera as having changed cells, so
// it rereads the cell's list and counts even if the camera stood still. The work arrays stay.
void RetakeCameraPvs(Terrain* t) { WriteCulling(t).cameraCell = nullptr; }

// Takes the potentially visible list of the camera's cell, culls its spheres against the frustum,
// then narrows it by the database entry or by sight tests and stores the survivors in visibleCells
// for RenderCells.
void UpdateVisibleSet(Terrain* t) {
  RenderState& rs = Render();
  ModuleState& st = State();
  if (!t->cells || t->cellsHeld != t->h.cellCount) return;
  TerrainDrawing& d = Drawing(t);
  FrameCulling& culling = WriteCulling(t);
  const D3DVECTOR& eye = st.cameraPosition;
  TerrainCell* cell = t->CellAtPosition(eye.x, eye.z);
  Vec3 p{eye.x, eye.y, eye.z};
  // The result is kept for the statistics text and does not stop the update.
  rs.trackError = TrackTest(t, cell, p) ? 0 : 1;
  if (cell != culling.cameraCell) {
    // Cells that drop out of the list are not culled again below, so their frustum flags have to
    // be cleared while the old list is still at hand.
    for (int32_t i = 0; i < culling.pvsCount; ++i)
      if (culling.pvs[i]) culling.SetInFrustum(t, culling.pvs[i], 0);
    if (!AllocateWork(t)) return;
    culling.cameraCell = cell;
    culling.pvs = cell->pvs;
    culling.pvsCentres = cell->pvsCentres;
    culling.pvsCount = cell->pvs && cell->pvsCentres ? cell->h.pvsCount : 0;
    // The cull results have workCapacity entries, so a longer list from the file is cut to fit.
    if (culling.pvsCount > d.workCapacity) culling.pvsCount = d.workCapacity;
  }
  if (!d.visibleCells) return;
  int32_t positions = culling.pvsCount;
  const uint8_t* list = nullptr;
  rs.pvsDbUsed = 0;
  if (st.pvsDatabase) {
    if (PvsDbEntry* e = PVSDatabaseEntry(t, cell, p)) {
      list = e->bytes;
      // An entry without bytes means zero positions, which draws no cells; it does not fall back
      // to the whole list.
      positions = list ? int32_t(e->length) : 0;
      rs.pvsDbUsed = 1;
    }
  }
  static_assert(sizeof(Vec3) == sizeof(D3DVECTOR));
  if (culling.pvsCount > 0) {
    DevCullSpheres(&st.culling, reinterpret_cast<D3DVECTOR*>(culling.pvsCentres), d.cullRadii,
                   uint32_t(culling.pvsCount), d.cullResults);
    // The flag is written for the whole list, whatever the database entry picks out of it later.
    for (int32_t i = 0; i < culling.pvsCount; ++i)
      if (culling.pvs[i]) culling.SetInFrustum(t, culling.pvs[i], (d.cullResults[i] & kOutsideBits) == 0);
  }
  d.visibleCount = 0;
  for (int32_t k = 0; k < positions && d.visibleCount < d.workCapacity; ++k) {
    // Database bytes are positions in the camera cell's list, not cell numbers, and so reach at
    // most 255. One beyond the current list is skipped.
    int32_t index = list ? int32_t(list[k]) : k;
    if (index >= culling.pvsCount) continue;
    TerrainCell* c = culling.pvs[index];
    if (!c) continue;
    if (!rs.forceInvisible) {
      if (!culling.InFrustum(t, c)) continue;
      // The sight test runs after the frustum test, so it is spent only on cells in view. A
      // database list replaces it.
      if (!list && rs.trackVisibility && !CellVisibleFrom(t, p, c)) continue;
    }
    d.visibleCells[d.visibleCount++] = c;
  }
  rs.cellsDrawn = d.visibleCount;
  // With 200 candidates and 50 kept this gives (1 - 0.25) x 100 = 75 percent culled; an empty list
  // reads as 0 instead of dividing by zero.
  rs.culledPercent =
      culling.pvsCount > 0 ? (1.0f - float(d.visibleCount) / float(culling.pvsCount)) * 100.0f : 0.0f;
}

void RenderFrame(Terrain* t) {
  RenderState& rs = Render();
  // qorTerrain_Render clears the flag after the frame. Unless it is set again, the next frame
  // draws the same cells as the last.
  if (rs.trackingNeeded) UpdateVisibleSet(t);
  rs.verticesDrawn = rs.facesDrawn = 0;
  // Without a device the visible set is kept up to date and nothing is drawn.
  if (!DevPresent()) return;
  if (t->texCellBitmaps && t->bitmapsHeld > 0 && !t->h.cellTexturesCreated) BuildCellTextures(t);
  if (!t->h.texturesCreated) {
    void** textures = Drawing(t).textures;
    if (t->h.detailTextureSet == 1) CreateDetailTexture(t);
    if (t->h.specialsTextureName[0])
      qor3DAPI_CreateTexture(t->h.specialsTextureName, &textures[kTexSprite], 1, D3DX_SF_DXT3, 1);
    if (t->h.flaresTextureName[0])
      qor3DAPI_CreateTexture(t->h.flaresTextureName, &textures[kTexFlare], 1, D3DX_SF_X8R8G8B8, 1);
    if (t->h.bubblesEnabled) CreateBubbleTexture(t);
    if (t->h.fogEnabled) {
      // The coloured ramp is slightly darker than the fog colour: a component of 255 becomes
      // 240.975 and is cut to 240.
      textures[kTexFogColour] = BuildFogRamp(t, int(t->h.fogColor[0] * 0.945f), int(t->h.fogColor[1] * 0.945f),
                                             int(t->h.fogColor[2] * 0.945f));
      textures[kTexFogWhite] = BuildFogRamp(t, 255, 255, 255);
    }
    if (t->h.waterSubdivision) CreateWaterTexture(t);
    // Comes last because the blocks record the texture handles made above.
    CreateStateBlocks(t);
    // Set even if a texture failed to load, so a failure is not retried on each frame;
    // ReleaseRenderTextures clears it.
    t->h.texturesCreated = 1;
  }
  RenderCells(t);
}

void RenderCells(Terrain* t) {
  RenderState& rs = Render();
  ModuleState& st = State();
  if (t->h.skyDomeEnabled) DoorSkyDomeRender();
  // Ground, roads, merged models and water carry their light in their vertex
  // colours; the sky dome leaves the device's lighting on.
  DevSetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
  qor3DAPI_SetAlphaBlendEnabled(1);
  TerrainDrawing& d = Drawing(t);
  ApplyBaseBlock(t);
  // Each pass runs over the whole visible set before the next begins, so the blended models and
  // water of one cell are drawn after the ground of its neighbours.
  for (int32_t i = 0; i < d.visibleCount; ++i) DrawCellGround(t, d.visibleCells[i]);
  ApplyBaseBlock(t);
  for (int32_t i = 0; i < d.visibleCount; ++i) DrawCellType1Models(t, d.visibleCells[i]);
  ApplyBaseBlock(t);
  if (t->h.waterSubdivision) {
    // A frame time of 100 seconds or more counts as none, so the water holds its place instead of
    // jumping.
    float seconds = rs.frameTime >= 100.0f ? 0.0f : rs.frameTime;
    for (int k = 0; k < 4; ++k) {
      float o = d.waterOffsets[k] + seconds * t->h.waterScroll[k];
      // Whole turns are invisible on a wrapped texture, so the fraction alone is kept: 0.98 + 0.04
      // = 1.02 becomes 0.02. A value that is not finite restarts at 0, since it would otherwise
      // spoil the later sums too.
      d.waterOffsets[k] = std::isfinite(o) ? o - std::trunc(o) : 0.0f;
    }
    D3DMATRIX* water = d.waterMatrices;
    const float* offsets = d.waterOffsets;
    // With two-component coordinates the third matrix row is the translation, so these entries
    // shift u and v.
    water[0]._31 = offsets[0], water[0]._32 = offsets[1];
    water[1]._31 = offsets[2], water[1]._32 = offsets[3];
    for (int32_t i = 0; i < d.visibleCount; ++i) DrawCellWater(t, d.visibleCells[i]);
    ApplyBaseBlock(t);
  }
  // Underwater effects of a camera below the surface.
  if (rs.uwEffects && st.cameraPosition.y < 0.0f) {
    if (t->h.planktonEnabled) RenderPlankton(t);
    if (t->h.bubblesEnabled) RenderBubbles(t);
    ApplyBaseBlock(t);
  }
  if (t->h.skyDomeEnabled) DoorSkyDomeRenderLuminaries();
}

// ---- terrain objects ------------------------------------------------------------------------

namespace {
// The object passes take plain functions without arguments, so these find their terrain in
// objectsTerrain, which RenderObjects sets only around the passes.
void ObjectBaseBlock() { ApplyBaseBlock(Render().run.objectsTerrain); }
void ObjectFogWhite() { ApplyFogBlock(Render().run.objectsTerrain, true); }
}  // namespace

void RenderObjects(Terrain* t) {
  RenderState& rs = Render();
  ModuleState& st = State();
  if (!t->objects || !DevPresent()) return;
  UpdateObjectRefresh(st.frameStart);
  // The chains are emptied before the visible lists are registered, or objects chained for the
  // previous frame would be drawn again.
  ClearRenderChains(t->objects);
  RegisterVisibleObjectLists(t);
  rs.run.objectsTerrain = t;
  const TerrainDrawing& d = Drawing(t);
  RenderObjectPasses(t->objects, ObjectPassBlocks{ObjectBaseBlock, ObjectFogWhite}, d.textures[kTexSprite],
                     d.textures[kTexFlare]);
  rs.run.objectsTerrain = nullptr;
}

}  // namespace qorterrain

// ---- exports ------------------------------------------------------------------------------------

using namespace qorterrain;

namespace {
Terrain* Drawable() {
  ModuleState& st = State();
  return st.initialized ? st.current : nullptr;
}

void DrawStatistics() {
  RenderState& rs = Render();
  ModuleState& st = State();
  uint32_t now = GetTickCount();
  // Unsigned subtraction gives the right span when the tick counter wraps: 0x00000010 - 0xFFFFFFF0
  // = 32 ms.
  rs.statSum += now - rs.run.clock.lastTick;
  ++rs.statCount;
  if (now - rs.statWindowStart > 2000) {
    // The average is renewed once the window exceeds two seconds and stays on screen meanwhile;
    // 600 ms over 120 frames shows as 5.00.
    rs.statAverage = rs.statCount ? float(rs.statSum) / float(rs.statCount) : 0.0f;
    rs.statSum = rs.statCount = 0;
    rs.statWindowStart = now;
  }
  Terrain* t = st.current;
  const TerrainCell* cameraCell = t ? Culling(t).cameraCell : nullptr;
  int row = cameraCell ? cameraCell->h.row : 0, column = cameraCell ? cameraCell->h.column : 0;
  char text[512];
  std::snprintf(text, sizeof(text),
                "qorTerrain:\t\t\t\t\t\t  \n    Vert:\t%ld\t\t\t\t\t\t  \n    Faces:\t%ld\t\t\t\t\t\t  \n    "
                "Cells:\t%d\t\t\t\t\t\t  \n    PVS:\t%.2f%%\t\t\t\t\t\t  \n    Time:\t%.2f\t\t\t\t\t\t  \n    "
                "Cell:\t(%d,%d)\t\t\t\t\t\t  \n    %s\t\t\t\t\t\t  \n\t%s\t\t\t\t\t\t  \n    %s\t\t\t\t\t\t  \n\t%s",
                long(rs.verticesDrawn), long(rs.facesDrawn), rs.cellsDrawn, double(rs.culledPercent),
                double(rs.statAverage), row, column, rs.trackingNeeded ? "Tracking..." : "",
                rs.trackError ? "Track Error !" : "", st.roadRefError ? "RoadRef Error !" : "",
                rs.pvsDbUsed ? "PVS Database" : "");
  qorKernel_DrawDebugText(0, 0, 0xFFFFFFFFu, text);
  // Cleared once shown, so one error is reported in one frame's text. The track error stays until
  // the visible set is next updated.
  st.roadRefError = 0;
}
}  // namespace

HRESULT qorTerrain_Render() {
  RenderState& rs = Render();
  Terrain* t = Drawable();
  if (!t) return E_FAIL;
  ModuleState& st = State();
  // The clock steps first because the water scroll and the frame stamp below use its result.
  rs.run.clock.Step(GetTickCount());
  rs.frameTimeMs = rs.run.clock.ms;
  rs.frameTime = rs.run.clock.seconds;
  // The frame's stamp, which the terrain objects' animation and refresh
  // count by, moves with the clock: a time the clock did not step (a pause)
  // is no time to them either.
  st.frameStart += rs.frameTimeMs;
  DevSetRenderState(D3DRENDERSTATE_FILLMODE, rs.forceWireframe > 0 ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
  if (t->cells && t->cellsHeld == t->h.cellCount) RenderFrame(t);
  if (rs.showStatistic) DrawStatistics();
  // Cleared after the statistics, which print the flag, and after RenderFrame, which acts on it.
  rs.trackingNeeded = 0;
  return S_OK;
}

HRESULT qorTerrain_RestartClock(DWORD lastTick) {
  RenderState& rs = Render();
  // The clocks and the underwater effects restart from the same tick, so the time before it counts
  // for none of them.
  rs.run.clock.Restart(lastTick);
  rs.run.noiseClock.Restart(lastTick);
  RestartUnderwaterEffects(lastTick);
  return S_OK;
}

HRESULT qorTerrain_RenderTObjects() {
  Terrain* t = Drawable();
  if (!t) return E_FAIL;
  if (Render().renderTObjects) RenderObjects(t);
  return S_OK;
}

HRESULT qorTerrain_RenderShadow(const D3DVECTOR* position, const D3DVECTOR* direction, const D3DVECTOR* light,
                                float size, DWORD colour) {
  Terrain* t = Drawable();
  if (!t || !position || !direction || !light) return E_FAIL;
  // An incompletely loaded grid is an error here, whereas qorTerrain_Render skips the drawing and
  // succeeds.
  if (!t->cells || t->cellsHeld != t->h.cellCount) return E_FAIL;
  // The decal lies on ground already in the depth buffer, so it is drawn without writing depth.
  // Switching the write here, outside RenderShadow, restores it whichever way that function
  // returns.
  DevSetRenderState(D3DRENDERSTATE_ZWRITEENABLE, 0);
  RenderShadow(t, *position, *direction, *light, size, colour);
  DevSetRenderState(D3DRENDERSTATE_ZWRITEENABLE, 1);
  return S_OK;
}

HRESULT qorTerrain_RenderProjection(const D3DVECTOR* centre, const D3DVECTOR* direction, float size, DWORD colour,
                                    int fade) {
  Terrain* t = Drawable();
  // The direction is not checked because null is allowed: the projection is then laid along the
  // world axes.
  if (!t || !centre) return E_FAIL;
  if (!t->cells || t->cellsHeld != t->h.cellCount) return E_FAIL;
  DevSetRenderState(D3DRENDERSTATE_ZWRITEENABLE, 0);
  RenderProjection(t, *centre, direction, size, colour, fade);
  DevSetRenderState(D3DRENDERSTATE_ZWRITEENABLE, 1);
  return S_OK;
}
