// The sample mission's state and the doors between its files: the racers
// and their path (mission_racers.cpp), their pace along the road
// (mission_pace.cpp), the physics settings it changes (mission_settings.cpp),
// the fight's falls and returns (mission_fight.cpp), the frame hook
// (mission_frame.cpp) and the run's end (mission_end.cpp); sample_mission.cpp
// loads, ticks and unloads it.
#pragma once

#include <cstdint>
#include <vector>

#include "qor/kernel/kernel.h"
#include "qor/platform/system.h"
#include "qor/vehicle/vehicle.h"

namespace samplemission {

constexpr const char* kType = "racer";
constexpr const char* kWeapon = "TestMortar";  // a weapon of the vehicle database
constexpr const char* kNames[2] = {"racer1", "racer2"};
// How long a destroyed racer stays away, ms of the world's time: its
// destruction plays out before it returns.
constexpr DWORD kAwayMs = 1500;

// A destroyed racer waiting to be put back on the road.
struct Fallen {
  bool pending = false;
  int32_t view = 0;     // it was the current vehicle, in this camera mode (0: it was not)
  uint64_t due = 0;     // the world's time (Mission::worldMs) at which it returns
};

// A physics setting the mission changed: its value before the first change.
struct ChangedSetting {
  bool changed = false;
  int32_t before = 0;
};

struct Mission {
  uint32_t ticks = 0;
  // The world's time since the mission was loaded, ms: the sum of the time
  // each of its frames stepped (qorWorld_GetFrameTime), which a pause does not
  // add to. The mission's timers count in it.
  uint64_t worldMs = 0;
  DWORD firstTickTime = 0;  // the system clock at the first tick, for the frame rate
  uint32_t endAfter = 0;    // 0: never
  int32_t laps = 0;         // the racers' laps; 0: as the physics has them
  bool placed = false;
  uint32_t racers[2] = {};  // the ids of the racers it placed (0: none)
  uint32_t path = 0;        // the path the racers follow (the road's points, or a circle)
  std::vector<float> along; // each path point's distance along the path from its first, and the whole round
  std::vector<float> bendPace;  // the most a racer back from a fall drives at each path point (its bend)
  // The speed path following held racer1 to at each path point, below the
  // race's pace, the last time it drove there at that pace (kChaseTop: not
  // held), and racer1's pace and speed at its last control step.
  std::vector<float> heldPace;
  float leadPace = 0, leadSpeed = 0;
  // The physics settings it changed (LoopNum, IsWonder) as they were before,
  // put back when it is unloaded.
  ChangedSetting loopNum, wander;
  char snapshot[260] = {};  // picture of the last frame ("" : none)
  RenderRoutine frameRoutine = nullptr;  // the world's frame, which the mission's frame hook wraps
  // The current vehicle at the last tick (its id, 0: none) and the camera's
  // mode then: a destruction that the world takes the vehicle from the
  // cameras first (World:DestroyVehicle) finds them here.
  uint32_t current = 0;
  int32_t view = 0;
  Fallen fallen[2];
  // Back from a fall, until the chase has closed up again: racer2 catching up
  // faster than the race's pace, racer1 eased off ahead of it.
  bool returned[2] = {};
  // Which racers the physics has stepped in the frame under way: it steps one
  // racer's whole frame, then the other's, each in control steps from its
  // frame's start (stepped 0).
  bool stepped[2] = {};
};
// The mission's state, made on first use and made anew as the library loads.
Mission& State();

// racer1's pace, units a second (mission_pace.cpp).
constexpr float kLeadSpeed = 18.0f;

// mission_racers.cpp: the race type, the road as a path, the racers placed on it.
std::vector<float> RoadPoints(bool* road);
VehicleInstance CreateRacer(const char* name, const std::vector<float>& points, uint32_t at);
uint32_t StartPoint(int i, uint32_t count);
void PlaceRacers();

// mission_pace.cpp: the racers sent along the path and their pace on it.
uint32_t PathCount();
void StartRacer(VehicleInstance v, uint32_t at, uint32_t count, float speed);
float AheadAlong(float a, float b, float length);
float LeadPace(float gap);
void MeasureBends(const std::vector<float>& points);
float BendPace(int32_t index, float along);
void PaceControl(VehicleInstance v, float stepped, float seconds);
void StartPaceControl();
void StopPaceControl();

// mission_settings.cpp: the physics settings it changes, and puts back.
void SetLaps();
void SetWander();
void PutBackSettings();
void Laps(uint32_t, int argc, const char** argv);

// mission_fight.cpp: the destruction hooks and the fallen racers' return.
void StartVehicleDestruction(uint32_t, int argc, const char** argv);
void EndVehicleDestruction(uint32_t, int, const char**);
void ReturnFallen();

// mission_frame.cpp: the frame hook over the world's frame.
void MissionFrame(int paused);
void WrapFrame();

// mission_end.cpp: the run's end after a given number of ticks.
void LastFrame();
void EndAfter(uint32_t, int argc, const char** argv);
void Snapshot(uint32_t, int argc, const char** argv);

}  // namespace samplemission
