#pragma once
// The terrain library's module state (one set per process): what more than
// one part reads, and the builder's services that the run time calls. A
// terrain's teardown is the library's top folder's (terrain_teardown.h).
#include <cstdint>

#include "qor/platform/d3dtypes.h"
#include "qor/terrain/terrain.h"
#include "records/records_internal.h"

namespace qorterrain {

// ---- module state (module_state.cpp) ----------------------------------------------------
// What more than one part reads: the module's life, the current terrain,
// the definition's height field (the track tables read it as they are made),
// the callbacks, the camera and the shared settings. Each part keeps its own
// beside it: the render path's in render/render_internal.h (Render()), the
// terrain objects' in objects/objects_internal.h (Objects()), the builder's in
// builder/builder_internal.h (builder::Definition()), the queries' records in
// query/query_internal.h (QueryRecords()). The frame's culling of a terrain,
// which the render path writes and the objects read, is in frame_culling.h.
struct ModuleState {
  int initialized = 0;
  int buildOpen = 0;
  Terrain* current = nullptr;
  // The cell the running query or build step works in. Kept as the module's
  // record; nothing here reads it (the queries pass their cell along).
  TerrainCell* currentCell = nullptr;
  int heightFieldWidth = 0, heightFieldHeight = 0;
  const uint16_t* heightFieldData = nullptr;
  int heightFieldSet = 0;
  qorTerrainLogCallback logCallback = nullptr;
  qorTerrainProgressCallback progressCallback = nullptr;
  // Console settings the queries and the lines of sight read.
  int trackVisibilityExt = 1;
  float trackTolerance = 0.0f;
  int fullProj = 0, pvsDatabase = 1;
  // The camera, set by either form of qorTerrain_LoadViewMatrix (the culling
  // matrix again when the camera leaves its tracked place or a terrain is made
  // current), and the start of the frame, set by qorTerrain_Render: the objects
  // and the render path read them.
  D3DVECTOR cameraPosition = {0, -1000, 0};
  D3DVECTOR cameraDirection = {0, 0, 1};
  D3DMATRIX view, inverseView, culling;
  D3DVECTOR trackedPosition = {0, 0, 0}, trackedDirection = {0, 0, 0};
  float trackingAngle = 0.9961947f;  // cos 5 degrees
  uint32_t frameStart = 0;
  // Track table selection of the current terrain (SelectTrackTableParameters).
  // Kept as the module's record; the track walks read the terrain's own header.
  float trackScaleX = 0, trackScaleZ = 0;
  int trackLastColumn = 0, trackLastRow = 0;
  int roadRefError = 0;
  // What the module keeps from one call to the next while it runs;
  // qorTerrain_Initialize starts it afresh (run = RunState{}), and the parts' own with it.
  struct RunState {
    // The progress bar's step count (terrain_builder_services.cpp).
    int progressSteps = 10000;
    // The next making of a drawn-surface index fails as if memory ran out
    // (set by a test hook; terrain_surface.cpp).
    bool failNextSurface = false;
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

// ---- shared by the export files (module_state.cpp) -------------------------------------------
// True while the module is started (qorTerrain_Initialize to qorTerrain_Finalize).
bool Initialized();
// The terrain of the open definition (qorTerrain_BeginTerrain); null when none is open.
Terrain* Building();
// text copied into a field of size bytes: cut to size - 1 characters, the rest zero.
void CopyName(char* out, size_t size, const char* text);
// A copy of name with the base folder stripped (lower case), cut to the field as CopyName.
void CopyStripped(char* out, size_t size, const char* name);

// ---- builder services the run time calls (terrain_builder_services.cpp) ---------------------
void ProgressStage(const char* title);
void ProgressSetSteps(int steps);
void ProgressStep(int step);
void HeightFieldRange(float x0, float z0, float x1, float z1, float* lowest, float* highest);

}  // namespace qorterrain
