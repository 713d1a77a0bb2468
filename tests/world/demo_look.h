// What the demo's tests see of its racers each frame (which are there, racing,
// damaged, where; the current vehicle and the camera), and the test's own
// clock with the shell's pause. Shared by the demo's fight and chase tests.
#pragma once

#include <cmath>
#include <cstdint>

#include "qor/kernel/console.h"
#include "qor/platform/system_test.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "qor/world/world.h"

namespace demolook {

inline constexpr const char* kNames[2] = {"racer1", "racer2"};  // racer2 is chased and fires

// What one frame left of each racer.
struct Racer {
  bool there = false;
  bool racing = false;  // following the road
  float damage = 0;
  float at[3] = {};
};
struct Seen {
  Racer racer[2];
  bool chased = false;   // racer2 is the current vehicle
  int32_t camera = 0;    // the camera mode
  float eye[3] = {};     // where the camera is
};

inline Seen Look() {
  Seen s;
  for (int i = 0; i < 2; ++i) {
    Racer& r = s.racer[i];
    VehicleInstance v = nullptr;
    VehicleInstPhysicData* record = nullptr;
    r.there = SUCCEEDED(qorVehicle_FindInstance(kNames[i], &v)) && v;
    if (!r.there) continue;
    qorVehicle_GetDamage(v, &r.damage);
    qorVehicle_GetInstanceCoords(v, nullptr, nullptr, nullptr, r.at);
    r.racing = SUCCEEDED(qorVehicle_GetVehicleInstPhysicData(v, &record)) && record &&
               record->behaviourRunning[QORVEHICLE_BHV_PATH_FOLLOWING];
    VehicleInstance current = nullptr;
    if (i == 1) s.chased = SUCCEEDED(qorWorld_GetCurrentVehicle(&current)) && current == v;
  }
  qorWorld_GetCameraMode(&s.camera);
  D3DMATRIX view{};
  if (SUCCEEDED(qorWorld_GetViewMatrix(&view))) {
    // The eye of a view matrix: minus its translation row through its rotation.
    const float t[3] = {view._41, view._42, view._43};
    for (int k = 0; k < 3; ++k) {
      const float* row = k == 0 ? &view._11 : k == 1 ? &view._21 : &view._31;
      s.eye[k] = -(t[0] * row[0] + t[1] * row[1] + t[2] * row[2]);
    }
  }
  return s;
}


inline float Apart(const float* a, const float* b) { return std::hypot(a[0] - b[0], a[2] - b[2]); }

// The clock the stalled runs give the engine: it moves as each frame says.
inline DWORD g_now = 0;
inline DWORD Now() { return g_now; }

// Hands the engine's clock to the test: from here on it reads g_now, which
// starts at the real clock's reading.
inline void TakeOverTheClock() {
  g_now = GetTickCount();
  qorSystemTest_SetTickSource(Now);
}

// Before frame i of a run on the test's clock paused from frame pause to
// frame resume: the shell's pause and resume, and the clock, 20 ms a frame and
// pausedMs spread over the paused frames.
inline void PauseBetween(int i, int pause, int resume, DWORD pausedMs) {
  if (i == 0) TakeOverTheClock();
  if (i == pause) qorConsole_ExecuteString("Shell:PauseWorld");
  if (i == resume) qorConsole_ExecuteString("Shell:ResumeWorld");
  g_now += i > pause && i <= resume ? pausedMs / DWORD(resume - pause) : 20;
}

}  // namespace demolook
