#pragma once
// The terrain library's module state (one set per process) and the builder's
// services that the run time calls.
#include <array>
#include <cstdint>
#include <memory>

#include "qor/platform/d3dtypes.h"
#include "qor/terrain/terrain.h"
#include "records/records_internal.h"

namespace qorterrain {

namespace builder {
class RoadBuilder;
struct BuildContext;
struct BuildNode;
struct FragmentScratch;

// Test switches of the builder: set by the test hooks of a test build
// (builder_test_hooks.cpp, road_test_hooks.cpp), forgotten as the module
// starts, and taken into each build's context as the build starts
// (qorTerrain_EndTerrain). A shipped build never sets them.
struct TestSwitches {
  // Called in place of the builder's road test of a node while set.
  int (*roadTest)(BuildContext& c, BuildNode* node, int markOnly) = nullptr;
  // Plain walks in place of the hashed vertex lookups while set (both or neither).
  uint16_t (*gridLookup)(FragmentScratch& s, uint16_t packed) = nullptr;
  uint16_t (*freeLookup)(FragmentScratch& s, const Vec3& position) = nullptr;
  // Plain walks in place of the roads' indexed side-vertex and station lookups.
  bool plainRoadLookups = false;
};
}  // namespace builder

// ---- module state (terrain_api.cpp) -----------------------------------------------------
// Vertices a ground decal (a shadow or a light spot) holds at most.
constexpr uint32_t kDecalCapacity = 900;
// The volume fog's integral table, [camera row][vertex column].
using VolumeFogTable = std::array<std::array<float, 256>, 256>;

struct ModuleState {
  int initialized = 0;
  int buildOpen = 0;
  Terrain* current = nullptr;
  // The cell the running query or build step works in. Kept as the module's
  // record; nothing here reads it (the queries pass their cell along).
  TerrainCell* currentCell = nullptr;
  builder::RoadBuilder* openRoad = nullptr;  // the road being defined (qorTerrain_BeginRoad)
  int type1Open = 0;
  TerrainModelObject* openModelObject = nullptr;
  uint32_t buildStartTick = 0;
  char terrainName[256] = {};
  // heightFieldThird: the third size argument of qorTerrain_HeightFieldBitmap, kept; nothing here reads it.
  int heightFieldWidth = 0, heightFieldHeight = 0, heightFieldThird = 0, heightFieldBits = 0;
  const uint16_t* heightFieldData = nullptr;
  int heightFieldSet = 0;
  int computeShading = 0;
  int pvsDbEnabled = 0;
  float pvsDbStep = 20.0f;
  int pvsDbRoadCellsOnly = 1;
  float pvsDbTargetStep = 25.0f, pvsDbEyeHeight = 3.0f;
  float trackDensity = 10.0f;
  float tolerances[3] = {};
  qorTerrainLogCallback logCallback = nullptr;
  qorTerrainProgressCallback progressCallback = nullptr;
  // Console settings.
  int alphaFog = 1, volumeFog = 0, uwEffects = 1, reflections = 1, vertexBuffers = 1, fragments = 0;
  int trackVisibility = 1, mainTexture = 1, detailTexture = 1, showStatistic = 0, trackVisibilityExt = 1;
  float trackTolerance = 0.0f;
  int fullProj = 0, pvsDatabase = 1;
  float specialLodBias = 1.0f;
  int specialVisTest = 1, specialTexture = 1;
  float modelLodBias = 1.0f;
  int renderTObjects = 1;
  int forceWireframe = 0, forceInvisible = 0, trackingNeeded = 1;
  D3DVECTOR cameraPosition = {0, -1000, 0};
  D3DVECTOR cameraDirection = {0, 0, 1};
  D3DMATRIX view, inverseView, culling;
  D3DVECTOR trackedPosition = {0, 0, 0}, trackedDirection = {0, 0, 0};
  float trackingAngle = 0.9961947f;  // cos 5 degrees
  uint32_t frameStart = 0, frameTimeMs = 0;
  float frameTime = 0;
  float fogStart = 0, fogScale = 0;
  float volumeFogParam1 = 0, volumeFogParam2 = 0;
  // Track table selection of the current terrain (SelectTrackTableParameters).
  // Kept as the module's record; the track walks read the terrain's own header.
  float trackScaleX = 0, trackScaleZ = 0;
  int trackLastColumn = 0, trackLastRow = 0;
  // Statistics.
  int roadRefError = 0, trackError = 0, pvsDbUsed = 0;
  uint32_t statSum = 0, statCount = 0, statWindowStart = 0;
  float statAverage = 0;
  int statAverageValid = 0;  // set once an average was taken; nothing here reads it
  uint32_t verticesDrawn = 0, facesDrawn = 0;
  int cellsDrawn = 0;
  float culledPercent = 0;
  // What the parts keep from one call to the next while the module runs;
  // qorTerrain_Initialize starts it afresh (run = RunState{}).
  struct RunState {
    // Object drawing (terrain_render.cpp, terrain_object_draw.cpp): the
    // terrain whose blocks the object passes apply (set around each object
    // pass), and the half-second refresh of the objects' visibility.
    Terrain* objectsTerrain = nullptr;
    int objectRefresh = 0;
    uint32_t objectRefreshStamp = 0;
    // The decal last picked (terrain_render_parts.cpp): the vertices the
    // pick filled (format 0x142), how many, and their colour.
    std::array<QORWORLDVERTEX, kDecalCapacity> decal{};
    uint32_t decalCount = 0, decalColour = 0;
    // The volume fog table (terrain_render_parts.cpp), made from the volume
    // fog setting at its first use after the module starts or a terrain is
    // selected; null until then.
    std::unique_ptr<VolumeFogTable> fogTable;
    // The underwater noise (terrain_render_parts.cpp).
    float noiseClock = 0, noiseMax = 1.0f, noiseMin = -1.0f;
    uint32_t noiseLast = 0;
    // The model object being defined (terrain_object_model.cpp).
    uint32_t flatColour = 0xFFFFFFFFu;
    bool openPlaced = false;
    // The progress bar's step count (terrain_builder_services.cpp).
    int progressSteps = 10000;
    // The next making of a drawn-surface index fails as if memory ran out
    // (set by a test hook; terrain_surface.cpp).
    bool failNextSurface = false;
    builder::TestSwitches builderTests;
    // The terrain the last successful read made current, and the terrain
    // current before that read (terrain_api.cpp). Closing the terrain just
    // read while it is still current takes the read back: the terrain current
    // before it is current again, as after a read that failed. Forgotten when
    // another terrain is made current; beforeRead is forgotten when it closes.
    Terrain* justRead = nullptr;
    Terrain* beforeRead = nullptr;
  } run;
};
ModuleState& State();
// The terrain that the queries work on; null when none.
inline Terrain* Current() { return State().current; }

// ---- shared by the export files (terrain_api.cpp) --------------------------------------------
// True while the module is started (qorTerrain_Initialize to qorTerrain_Finalize).
bool Initialized();
// The terrain of the open definition (qorTerrain_BeginTerrain); null when none is open.
Terrain* Building();
// text copied into a field of size bytes: cut to size - 1 characters, the rest zero.
void CopyName(char* out, size_t size, const char* text);
// A copy of name with the base folder stripped (lower case), cut to the field as CopyName.
void CopyStripped(char* out, size_t size, const char* name);

// ---- a terrain's teardown (src/terrain/terrain_teardown.cpp) -----------------------------------
// What the render path made for the terrain (textures, state blocks, vertex
// buffers, the road textures) and the device copies of its type-1 models; the
// next frame makes them again.
void ReleaseTerrainTextures(Terrain* t);
// Closes a terrain: the parts release what they made for it (the device's
// part, the frame's work arrays, the drawn surface's index), then its records
// go. Null is passed by.
void DeleteTerrain(Terrain* t);

// ---- builder services the run time calls (terrain_builder_services.cpp) ---------------------
void ProgressStage(const char* title);
void ProgressSetSteps(int steps);
void ProgressStep(int step);
void HeightFieldRange(float x0, float z0, float x1, float z1, float* lowest, float* highest);
void ShowCurveIntersectionFailure(const D3DVECTOR* start, const D3DVECTOR* end);

// ---- the builder's own (builder_api.cpp, road_debug.cpp) -------------------------------------
namespace builder {
// The road debug viewport's report of a curve query that could not be classified (road_debug.cpp).
void RoadCurveFailure(const D3DVECTOR* start, const D3DVECTOR* end);
// Called as the module starts (qorTerrain_Initialize): forgets what the last
// build left, and a test's road test (builder_api.cpp).
void StartBuilder();
// Called as the module ends (qorTerrain_Finalize): a definition that was never
// ended has no owner and goes with the module, and so does a road still open
// in it (builder_api.cpp).
void AbandonDefinition();
}  // namespace builder

}  // namespace qorterrain
