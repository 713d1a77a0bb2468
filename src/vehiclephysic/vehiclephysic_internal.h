#pragma once
// Module state and shared helpers of the vehicle physics library.
#include <cstdint>

#include "qor/utils/degrees.h"
#include "qor/vehiclephysic/vehiclephysic.h"

namespace qorvphysic {

constexpr float kGravity = 9.81f;         // m/s^2
constexpr float kPitchTorque = 15000.0f;  // the pitch input's torque at full input

// Module-wide settings, tuned through "VPhysic".
struct Settings {
  float slideLimit = 7;       // degrees
  float linearDamping = 1;
  float angularDamping = 1;
  float groundDamping = 300;  // N per m/s
  float deCrashSpeed = 1;     // m/s
  float minHeight = 0.5f;     // m
  float forceFactor = 1500;
  float speedLimit = -1;      // fraction of the maximum cruise speed; <= 0: autothrottle off
  float predictFactor = 1.5f; // s
  int32_t loopNum = 1;
  int32_t wander = 1;
  int32_t debugInfo = 0;
};

// Performance figures of one drive channel (recomputed before printing).
struct Figures {
  float accelTime = 0, brakeTime = 0, maxSpeed = 0, maxAngle = 0;
};

struct ModuleState {
  Settings settings;
  Figures cruise, strafe;
  float markerAngle = 0;
  uint32_t consolePath = 0;  // the path of "bhvPathFollow"
  VehiclePhysicControlCallback control = nullptr;  // before each control step
};

ModuleState& State();

// Reads a parameter block field by field: a null block or one shorter than
// 1024 bytes gives every default.
void ReadParams(const void* block, uint32_t size, PhysicParams* params);
void DefaultParams(PhysicParams* params);

// The record of an instance; null when it has none.
VehicleInstPhysicData* RecordOf(VehicleInstance instance);

Figures ComputeFigures(const DriveChannel& channel, float mass);

// The six inputs to 0, also on the vehicle's controls (cruise, strafe, pitch,
// roll, altitude, yaw, in that order).
void ZeroInputs(VehicleInstPhysicData* record);

// Steering behaviours (vehiclephysic_behaviour.cpp).
// The dispatch before each step: nothing while no behaviour is current; ends
// the current one when no flag runs; otherwise runs the running behaviours.
void RunBehaviours(VehicleInstPhysicData* record, float dt);
// id 0: every attack ceases fire and ends, then every flag and input is cleared.
void StopBehaviours(VehicleInstPhysicData* record);
void FreeAllPaths();


// The integration step with terrain contact (vehiclephysic_step.cpp) for one
// call of dt seconds: SubstepCount(dt) equal substeps, run in control steps
// of at most kControlSubsteps substeps (a frame of at most that many
// substeps is one control step), control(record, stepped, seconds, context)
// run before each with the seconds already stepped and the control step's
// own. What the call holds fixed (the type's mass, the box, the inertia, the
// spring rates, the starting rotation and position) is read once, after the
// first control step's behaviours, and held to the call's end; the axes and
// position are written back after each control step.
typedef void (*ControlStep)(VehicleInstPhysicData* record, float stepped, float seconds, void* context);
void IntegrateCall(VehicleInstPhysicData* record, float dt, ControlStep control, void* context);
// Substeps of at most 0.01 s for a frame time: the ceiling of dt / 0.01f
// (0.01 in single precision, the quotient in double), 0 for none, 101 for
// 1 s, 6 for 0.05f.
int SubstepCount(float dt);
// The most substeps the behaviours' demands hold over: a frame of more runs
// them again every so many substeps (qorVehiclePhysic_Update). A frame is one
// control step while SubstepCount gives at most 5: below 0.05 s (any float up
// to 0.049999997 s, the float below 0.05f); 0.05f itself (0.050000001 s) is 6
// substeps, run as 5 and 1. A demand made once for a long frame steers by
// where the vehicle stood at its start: path following, whose target is the
// point before the one nearest to where the vehicle will be in 1.5 s, aims to
// reach it within the frame and so brakes where the frame is long beside
// those 1.5 s, and a speed limit is reached only at the frame's end, past it
// all the frame.
constexpr int kControlSubsteps = 5;
// The shared last ground heights of the contact corners back to 0.
void ResetCornerHeights();

// The overlay's name of a behaviour id ("NONE" for those it does not name).
const char* BehaviourName(int32_t id);

// The door to the world.
void SetDoor(const qorVehiclePhysicDoor* door);
HRESULT DoorWorldGetCurrentVehicle(VehicleInstance* vehicle);

// The console group (vehiclephysic_console.cpp).
void RegisterConsole();
void UnregisterConsole();

}  // namespace qorvphysic
