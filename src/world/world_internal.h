#pragma once
// The world library's records and module state, shared by its parts: the
// stored blocks of a world record, the two cameras and the simulation state.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qor/kernel/kernel.h"
#include "qor/platform/d3dxmath.h"
#include "qor/utils/byte_coder.h"
#include "qor/utils/frame_clock.h"
#include "qor/world/world.h"

namespace qorworld {

// The header block, field by field as stored.
struct WorldHeader {
  int32_t listed;
  int32_t infoValue;
  char name[QORWORLD_NAME_SIZE];
  char info1[QORWORLD_INFO_SIZE];
  char info2[QORWORLD_INFO_SIZE];
  char info3[QORWORLD_INFO_SIZE];
  char info4[QORWORLD_INFO4_SIZE];
};
template <class IO>
constexpr void Fields(IO& io, WorldHeader& h) {
  io.i32(h.listed), io.i32(h.infoValue);
  io.bytes(h.name, sizeof h.name);
  io.bytes(h.info1, sizeof h.info1), io.bytes(h.info2, sizeof h.info2), io.bytes(h.info3, sizeof h.info3);
  io.bytes(h.info4, sizeof h.info4);
}
static_assert(qorutils::RecordSize<WorldHeader>() == QORWORLD_HEADER_SIZE);

// The settings block, field by field as stored (zeros where nothing is kept).
struct WorldSettings {
  int32_t settingsFlag;
  float fieldOfView;  // degrees
  float nearPlane;
  float farPlane;
  int32_t skyDomeEnabled;
  char missionName[QORWORLD_FILENAME_SIZE];
  char scriptName[QORWORLD_FILENAME_SIZE];
};
template <class IO>
constexpr void Fields(IO& io, WorldSettings& s) {
  io.i32(s.settingsFlag), io.f32(s.fieldOfView), io.f32(s.nearPlane), io.f32(s.farPlane);
  io.zeros(16);
  io.i32(s.skyDomeEnabled);
  io.bytes(s.missionName, sizeof s.missionName), io.bytes(s.scriptName, sizeof s.scriptName);
  io.zeros(476);
}
static_assert(qorutils::RecordSize<WorldSettings>() == QORWORLD_SETTINGS_SIZE);

// Every text of the blocks ends within its field (a read forces it).
void TerminateTexts(WorldHeader* header, WorldSettings* settings);

struct World {
  WorldHeader header{};
  WorldSettings settings{};
  void* terrain = nullptr;  // Terrain of the terrain library, owned
  void* skyDome = nullptr;  // a sky dome handle (qorSkyDome_CreateHandle, qorSkyDome_Read), owned
};
// A new record: blocks zero, the settings flag 1, no handles.
World* NewWorld();

// Finds relative ("__worlds\\<name>") along the texture search path
// (world_find.cpp): true with *found the regular file's path; false with *why
// saying what is missing or what the name is instead of a file (a folder, a
// FIFO, a device, a socket, a loop of symbolic links), paths written with "/".
bool FindWorldFile(const char* relative, std::string* found, std::string* why);
// The file name as the file layer finds it: true with *path the regular
// file's path; false with *why saying it is missing or what it is instead.
bool CheckFile(const char* name, std::string* path, std::string* why);

// The free camera flown by the keyboard.
struct FreeCamera {
  D3DXVECTOR3 right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};
  D3DXVECTOR3 position{0, 0, 0};
  float forwardSpeed = 0, strafeSpeed = 0, verticalSpeed = 0, yawRate = 0, pitchRate = 0;
  float speedFactor = 0;

  void Place(const D3DXVECTOR3& p, const D3DXVECTOR3* direction);
  void TurnToward(const D3DXVECTOR3& target);
  void Advance(float seconds);
  void ViewMatrix(D3DXMATRIX* view) const;
  void TakeOver(const D3DXMATRIX& view);
};

// The chase camera: a damped spring behind the target.
struct ChaseCamera {
  D3DXVECTOR3 position{0, 0, 0}, velocity{0, 0, 0}, lookAt{0, 0, 0};
  D3DXVECTOR3 offset{20, 10, 20};  // side, vertical, plan
  D3DXVECTOR3 targetPosition{0, 0, 0}, targetForward{0, 0, 1}, up{0, 1, 0}, side{-1, 0, 0};

  void Target(const D3DXVECTOR3& p, const D3DXVECTOR3& direction);
  // Returns the substeps taken.
  int Advance(float seconds);
  void ViewMatrix(D3DXMATRIX* view) const;
};

// Chase parameters (the console changes them).
struct ChaseParams {
  float accelPlan = 75, accelVertical = 75;
  float viscosityPlan = 0.1f, viscosityVertical = 0.1f;
  float quantum = 0.005f;  // seconds
};

// The world's rule for a frame (the first step of its frame routine): its
// length, clamped to 1,000 ms.
constexpr qorutils::FrameRule kWorldFrames = qorutils::FrameRule::ClampedTo(1000);

struct WorldState {
  bool initialized = false;
  bool building = false;
  HINSTANCE instance = nullptr;
  World* slot = nullptr;  // the record under construction, else the selected world

  int simulation = QORWORLD_STOPPED;
  int textureQuality = 1;
  bool routinesSaved = false;
  KeyRoutine savedKeyDown = nullptr, savedKeyUp = nullptr;
  RenderRoutine savedRender = nullptr;
  // The frame routine in the kernel's slot when the simulation was paused: the
  // world's own, or one that wraps it (a mission's), put back on resuming.
  RenderRoutine pausedRender = nullptr;

  // The world's frame clock: a frame steps its length up to a second, and a
  // longer one (a slow frame, a stall of the whole process) a second.
  qorutils::FrameClock clock{kWorldFrames};
  // The world was started, resumed or loaded since its last frame: the next
  // frame restarts the clocks (RestartClocks) before it steps.
  bool restartClocks = false;

  VehicleInstance currentVehicle = nullptr;
  bool freeCamera = false, chaseCamera = true;
  int testCamera = 0;
  bool wireframe = false, invisible = false;
  int driving = 0;

  FreeCamera free;
  ChaseCamera chase;
  ChaseParams params;
  D3DXMATRIX lastView;  // the drawing view of the last frame

  qorWorldDoor door{};
};
WorldState& State();
// The state of runs as at load: the simulation stopped, no current vehicle,
// the cameras, their switches and parameters, the display switches and the
// frame clock. The record under construction, the door and the instance stay.
void ResetRunState();
// The one path by which the clocks restart where the world did not run (a
// start, a resume, a load): the next frame steps the world's frame before it
// (none after a new start), and the vehicles', the vehicle objects', the
// effects', the terrain's (its water and underwater effects with it), the sky
// dome's and the models' animation clocks count from the same reading. The
// GUI's, whose frames stop while the world runs, is restarted at once through
// the door: its next frame steps its frame before.
void RestartClocks();

// The "World" console group; false when the console refused it.
bool RegisterCommands();
// Enables the current vehicle's drawing exactly when the chase or free camera is on.
void ShowCurrentVehicle();

}  // namespace qorworld
