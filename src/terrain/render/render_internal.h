#pragma once
// The terrain's render path: the frame of the selected terrain (visibility
// update, ground, type-1 models, water, sky dome), the terrain-object passes,
// the terrain's textures and state blocks, fragment and road drawing, ground
// decals (shadows and light spots), vertex-colour callbacks, the debug path
// and the underwater effects.
#include <array>
#include <cstdint>
#include <memory>

#include "qor/platform/d3dtypes.h"
#include "qor/utils/frame_clock.h"
#include "records/records_internal.h"
#include "terrain_drawing.h"

namespace qorterrain {

// ---- the render path's state (terrain_render.cpp) ------------------------------------------------
// Vertices a ground decal (a shadow or a light spot) holds at most.
constexpr uint32_t kDecalCapacity = 900;
// The volume fog's integral table, [camera row][vertex column].
using VolumeFogTable = std::array<std::array<float, 256>, 256>;

// The water's noise counts from its own last reading: a gap up to a second
// is stepped, a longer one starts the noise's time at 0.
constexpr qorutils::FrameRule kWaterNoiseFrames = qorutils::FrameRule::NothingOver(1000);
// The underwater effects step once more than 50 ms passed since their last
// step, by the whole time since it.
constexpr qorutils::FrameRule kUnderwaterFrames = qorutils::FrameRule::Whole().SkippingUnder(51);

// The render path's console settings, the frame's fog and time, its
// statistics, and what it keeps from one frame to the next.
struct RenderState {
  int alphaFog = 1, volumeFog = 0, uwEffects = 1, reflections = 1, vertexBuffers = 1, fragments = 0;
  int trackVisibility = 1, mainTexture = 1, detailTexture = 1, showStatistic = 0;
  int renderTObjects = 1;
  int forceWireframe = 0, forceInvisible = 0, trackingNeeded = 1;
  uint32_t frameTimeMs = 0;
  float frameTime = 0;
  float fogStart = 0, fogScale = 0;
  float volumeFogParam1 = 0, volumeFogParam2 = 0;
  // Statistics.
  int trackError = 0, pvsDbUsed = 0;
  uint32_t statSum = 0, statCount = 0, statWindowStart = 0;
  float statAverage = 0;
  uint32_t verticesDrawn = 0, facesDrawn = 0;
  int cellsDrawn = 0;
  float culledPercent = 0;
  // qorTerrain_Initialize starts it afresh with the module's.
  struct RunState {
    // The frame clock of qorTerrain_Render: every frame stepped whole (the
    // water takes 100 seconds or more as nothing); the world's start, resume
    // and load restart it (qorTerrain_RestartClock), with the water's noise
    // and the underwater effects.
    qorutils::FrameClock clock{qorutils::FrameRule::Whole()};
    // The terrain whose blocks the object passes apply (set around each object pass).
    Terrain* objectsTerrain = nullptr;
    // The decal last picked (terrain_render_parts.cpp): the vertices the
    // pick filled (format QORFVF_WORLDVERTEX), how many, and their colour.
    std::array<QORWORLDVERTEX, kDecalCapacity> decal{};
    uint32_t decalCount = 0, decalColour = 0;
    // The volume fog table (terrain_render_parts.cpp), made from the volume
    // fog setting at its first use after the module starts or a terrain is
    // selected; null until then.
    std::unique_ptr<VolumeFogTable> fogTable;
    // The water's noise (terrain_render_parts.cpp): its clock, the time its
    // phase runs by, and the range of the values it gave so far.
    qorutils::FrameClock noiseClock{kWaterNoiseFrames};
    float noiseTime = 0, noiseMax = 1.0f, noiseMin = -1.0f;
  } run;
};
RenderState& Render();

// Slots of TerrainDrawing::textures (terrain_drawing.h).
enum TerrainTextureSlot {
  kTexDetail = 0,
  kTexSprite,
  kTexFlare,
  kTexBubble,
  kTexFogColour,
  kTexFogWhite,
  kTexWater,
};
// Slots of TerrainDrawing::stateBlocks (terrain_drawing.h; recorded in this order).
enum TerrainStateBlock { kBlockBase = 0, kBlockDetail, kBlockFog, kBlockWater, kBlockWaterFog, kBlockCount };

// Ground vertices are always 36 bytes (position, diffuse, specular, two
// coordinate pairs) and drawn with this format, as the detail stage reads
// coordinate set 1; the water format. Decals are QORFVF_WORLDVERTEX.
constexpr uint32_t kGroundFvf = 0x2C2;
constexpr uint32_t kWaterFvf = 0x1C2;

// ---- frame (terrain_render.cpp) ------------------------------------------------------------
void RenderFrame(Terrain* t);
void RenderCells(Terrain* t);
void RenderObjects(Terrain* t);
void UpdateVisibleSet(Terrain* t);
void CreateStateBlocks(Terrain* t);
// Deletes the recorded blocks (on the device they were recorded on).
void DeleteStateBlocks(Terrain* t);
void ApplyBaseBlock(Terrain* t);
void ApplyFogBlock(Terrain* t, bool white);
// The fog lookup's texture matrix (camera-space position to ramp coordinates).
void FogTextureMatrix(const Terrain* t, D3DMATRIX* m);
// Frees the frame's work arrays (culling, visible cells) and forgets the camera's cell.
void FreeRenderWork(Terrain* t);
// The next visibility update takes the camera cell's PVS again (a setting
// that changes which cells it holds changed).
void RetakeCameraPvs(Terrain* t);

// ---- textures and parts (terrain_render_parts.cpp) -------------------------------------------
void BuildCellTextures(Terrain* t);
void DestroyCellTextures(Terrain* t);
void CreateDetailTexture(Terrain* t);
// The ramp's texel (column x, row y) for fog start fraction f0 and colour (r, g, b).
uint32_t FogRampTexel(int x, int y, float f0, int r, int g, int b);
void* BuildFogRamp(Terrain* t, int r, int g, int b);
void CreateBubbleTexture(Terrain* t);
void CreateWaterTexture(Terrain* t);
// A fragment's drawing: its buffers in its cell's record (TerrainDrawing::Cell).
void CreateVertexBuffers(const CellFragment* f, FragmentDrawing& d);
void DrawFragmentGround(const CellFragment* f, FragmentDrawing& d, bool reflection);
void DrawFragmentWater(const CellFragment* f, FragmentDrawing& d);
// The second list (the ground under the water, its vertices after the drawn
// ones), as the ground is drawn; no pass of the frame calls it.
void DrawFragmentSecond(const CellFragment* f, FragmentDrawing& d);
void ReleaseFragmentBuffers(FragmentDrawing& d);
// A road's drawing: its slots' textures in the terrain's record (TerrainDrawing::Road).
void DrawRoadPiece(TerrainDrawing& drawing, const RoadPiece* piece);
void CreateRoadTextures(const TerrainRoad* road, RoadDrawing& d);
void ReleaseRoadTextures(const Terrain* t, const TerrainRoad* road);
// Everything the render path made for the terrain; the next frame makes it again.
void ReleaseRenderTextures(Terrain* t);
void RenderShadow(Terrain* t, const D3DVECTOR& position, const D3DVECTOR& direction, const D3DVECTOR& light,
                  float size, uint32_t colour);
void RenderProjection(Terrain* t, const D3DVECTOR& centre, const D3DVECTOR* direction, float size, uint32_t colour,
                      int fade);
// The decal buffer's coordinates and colour (radius above 0).
void ProjectDecalUV(const Vec3& centre, const D3DVECTOR* direction, float radius);
// The decal buffer (24-byte vertices) and its count.
const void* DecalVertices(uint32_t* count);
void BuildVolumeFogTable();
void ResetVolumeFogTable();
void VolumeFogVertexColours(Terrain* t, void* vertices, uint32_t count, uint32_t stride);
void WaterNoiseVertexColours(void* vertices, uint32_t count, uint32_t stride);
void DrawDebugPath(int count, const D3DVECTOR* points, uint32_t colour);

// ---- underwater effects (terrain_underwater.cpp) -----------------------------------------------
void RenderPlankton(Terrain* t);
void RenderBubbles(Terrain* t);
// A terrain was selected: plankton colours are applied again.
void ResetUnderwaterColours();
// Drops the plankton and bubbles (as the module starts): the next frame under
// the water makes them afresh.
void ResetUnderwaterEffects();
// The underwater effects made so far count their next step from the tick `from`.
void RestartUnderwaterEffects(uint32_t from);
// The plankton's and the bubbles' clocks; null before the effect's first frame.
void UnderwaterClocks(const qorutils::FrameClock** plankton, const qorutils::FrameClock** bubbles);
// Positions tried for one emitter before it is left inactive.
constexpr int kEmitterTries = 64;

}  // namespace qorterrain
