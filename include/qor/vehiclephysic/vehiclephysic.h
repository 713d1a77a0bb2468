#pragma once
// The vehicle physics library qorVehiclePhysic: the physical parameter block of
// a vehicle type (PhysicParams), the per-type and per-instance physics records,
// the queue of external forces, the integration step with terrain contact, the
// steering behaviours, the debug overlay, the module's settings and the
// "VPhysic" tuning console.
//
// The step: a vehicle is its model's box floating on the ground (the world's
// surface callback, asked six times a substep) on a vertical spring, aligned
// to the ground by two angular springs, driven by its cruise and strafe
// channels and its yaw, pitch and roll inputs; it slides down slopes steeper
// than the slide limit, skids into a strafe crash on a lateral jolt, takes the
// forces queued since the last step in its first substep and never sinks below
// the minimum height. A frame is cut into substeps of at most 0.01 s (1 s
// gives 101). The same inputs and frame times give bit-identical positions.
//
// Behaviours (QORVEHICLE_BEHAVIOUR) run before each step in the order rotate,
// velocity, arrival, seek, path following, autothrottle, the three attacks;
// a later one overwrites the demands of an earlier one. Their cruise, strafe,
// yaw and pitch demands (each -1..1) replace the instance's inputs and go to
// the vehicle's control exports too; the attacks also aim and fire the
// vehicle's weapons. While a behaviour is current, manual actions are refused.
//
// The vehicle library drives this one: it starts and stops it, creates and
// deletes the records, feeds controls and forces and calls the update once per
// instance and frame. It reaches this library only through the table that
// qorVehiclePhysic_FillVehicleDoor fills (see qorVehicleDoor); this library
// calls the vehicle library directly, and the world through its own door.
//
// Units: metres, seconds, kilograms, radians; the console reports km/h
// (m/s x 3.6) and degrees. Results are 0 on success and E_FAIL (0x80004005)
// for a refusal. The module keeps no initialised flag: nothing is refused
// before qorVehiclePhysic_Initialize or after qorVehiclePhysic_Finalize.
#include <cstddef>
#include <cstdint>

#include "qor/export.h"
#include "qor/platform/types.h"
#include "qor/vehicle/vehicle.h"

#define QORVEHICLEPHYSIC_API QOR_EXPORT

// ---------------------------------------------------------------- parameter block

// The 1024-byte block stored with a vehicle type (little-endian IEEE floats at
// fixed offsets, then zeros). Offset 64 holds the roll spring (about the
// forward axis, "Angular Z") and 68 the pitch spring ("Angular X").
struct PhysicParams {
  float mass;             // 0   kg                          default 1000
  float cruiseForce;      // 4   N                           10000
  float cruiseAccelDamp;  // 8   N per m/s                   200
  float cruiseBrakeDamp;  // 12                              400
  float cruiseCrashDamp;  // 16                              100
  float strafeForce;      // 20  N                           3000
  float strafeAccelDamp;  // 24                              400
  float strafeBrakeDamp;  // 28                              3000
  float strafeCrashDamp;  // 32                              300
  float yawAccel;         // 36  rad/s^2 per unit input      1.5
  float yawDamp;          // 40  1/s                         1.5
  float yawStabilizer;    // 44                              0.003 (bits 0x3B449BA6)
  float clearance;        // 48  m                           1
  float lockHeight;       // 52  m                           1
  float normHeight;       // 56  m                           2
  float elasticLinear;    // 60  N/m                         70000
  float elasticAngularZ;  // 64  roll spring                 20000
  float elasticAngularX;  // 68  pitch spring                80000
  float crashAccel;       // 72  m/s^2                       30
  float bendFactor;       // 76                              1000
  float curveAccel;       // 80  m/s^2                       10
  uint8_t reserved[940];  // 84..1023, zero
};
#define QORVEHICLEPHYSIC_PARAMS_SIZE 1024u
#define QORVEHICLEPHYSIC_PARAMS_USED 84u
static_assert(sizeof(PhysicParams) == QORVEHICLEPHYSIC_PARAMS_SIZE);
static_assert(offsetof(PhysicParams, yawStabilizer) == 44);
static_assert(offsetof(PhysicParams, elasticAngularZ) == 64);
static_assert(offsetof(PhysicParams, elasticAngularX) == 68);
static_assert(offsetof(PhysicParams, curveAccel) == 80);
static_assert(offsetof(PhysicParams, reserved) == QORVEHICLEPHYSIC_PARAMS_USED);

// ---------------------------------------------------------------- records

// One translational drive axis.
struct DriveChannel {
  float force = 1, accelDamp = 1, brakeDamp = 1, crashDamp = 1, input = 0;
  // Acceleration at speed v with inverse mass w and crash state c.
  float Acceleration(float v, float w, int c) const {
    if (input != 0) return w * input * force - w * v * accelDamp;
    return -w * v * (c ? crashDamp : brakeDamp);
  }
};
static_assert(sizeof(DriveChannel) == 20);

// The per-type record, made from a PhysicParams block.
class QORVEHICLEPHYSIC_API VehiclePhysicData {
 public:
  virtual ~VehiclePhysicData();
  DriveChannel cruise, strafe;
  float mass = 0;
  float yawAccel = 0, yawDamp = 0, yawStabilizer = 0;
  float clearance = 0, lockHeight = 0, normHeight = 0;
  float elasticLinear = 0, elasticAngularZ = 0, elasticAngularX = 0;
  float crashAccel = 0, bendFactor = 0, curveAccel = 0;
};

#define QORVEHICLEPHYSIC_MAX_FORCES 16
#define QORVEHICLEPHYSIC_BEHAVIOURS 32
#define QORVEHICLEPHYSIC_BEHAVIOUR_BLOCK 256u

struct QueuedForce {
  float point[3];      // world position where the force acts
  float direction[3];  // world vector
  float value;         // strength (its absolute value is used)
};

// The per-instance record: motion state, inputs, the force queue and the
// steering behaviours. The vehicle AI reads behaviourRunning and sets
// pathIndex, aheadIndex and lapsLeft before it starts path following.
class QORVEHICLEPHYSIC_API VehicleInstPhysicData {
 public:
  virtual ~VehicleInstPhysicData();
  VehicleType vehicleType = nullptr;
  VehicleInstance vehicleInstance = nullptr;
  float mass = 0;
  float inertia[3] = {5000, 5000, 5000};  // lateral, up, forward
  DriveChannel cruise, strafe;
  float velocity[3] = {0, 0, 0};          // world, m/s
  float previousVelocity[3] = {0, 0, 0};
  float angularVelocity[3] = {0, 0, 0};   // local: x pitch, y yaw, z roll, rad/s
  float groundNormal[3] = {0, 1, 0};
  float altitudeInput = 0, yawInput = 0, rollInput = 0, pitchInput = 0;
  float height = 0;
  int32_t crashed = 0;
  int32_t pathIndex = 0, aheadIndex = 0;
  float wanderOffset = 0;  // m, -2..2
  int32_t lapsLeft = 0;    // the LoopNum setting at construction
  QueuedForce forces[QORVEHICLEPHYSIC_MAX_FORCES] = {};
  int32_t forceCount = 0;
  int32_t currentBehaviour = 0;
  int32_t behaviourRunning[QORVEHICLEPHYSIC_BEHAVIOURS] = {};
  uint8_t behaviourParams[QORVEHICLEPHYSIC_BEHAVIOURS][QORVEHICLEPHYSIC_BEHAVIOUR_BLOCK] = {};
};

// ---------------------------------------------------------------- steering behaviours

enum QORVEHICLE_BEHAVIOUR : int32_t {
  QORVEHICLE_BHV_NONE = 0,
  QORVEHICLE_BHV_SEEK = 1,
  QORVEHICLE_BHV_ROTATE = 2,
  QORVEHICLE_BHV_VELOCITY = 3,
  QORVEHICLE_BHV_AUTOTHROTTLE = 4,
  QORVEHICLE_BHV_ATTACK_ROTATE = 5,
  QORVEHICLE_BHV_ATTACK_SEEK = 6,
  QORVEHICLE_BHV_ATTACK_FLEE = 7,
  QORVEHICLE_BHV_ARRIVAL = 10,
  QORVEHICLE_BHV_PATH_FOLLOWING = 11,
};

// Parameter blocks, passed as raw bytes with their size. All fields are 32
// bits wide on every platform: no pointer is stored in a block. A path is a
// handle from qorVehiclePhysic_CreatePath, a target vehicle a handle from
// qorVehicle_GetInstanceId (a vehicle destroyed since reads as no target).
// Fields marked "written" belong to the behaviour; callers pass 0 there.
struct SeekParams {           // 24 bytes
  float target[3];            // 0  world point to reach
  float radius;               // 12 done below this horizontal distance
  float lastDistance;         // 16 written
  int32_t approached;         // 20 written
};
struct RotateParams {         // 12
  float direction[3];         // 0  direction to face
};
struct VelocityParams {       // 12
  float targetVelocity[3];    // 0  m/s
};
struct ArrivalParams {        // 20
  float target[3];            // 0
  float radius;               // 12
  float stopSpeed;            // 16
};
// Autothrottle caps the cruise demand of the behaviours before it (path
// following) at the speed given, braking down to it when the vehicle is
// faster: a positive speed in the block is this vehicle's own limit in m/s;
// none (0, the cleared block) takes the SpeedLimit setting's share of the
// vehicle's top speed (its cruise force over its cruise damping), and ends
// the behaviour while that setting is 0 or less.
struct AutothrottleParams {   // 4
  float speed;                // 0  m/s; 0 or less: the SpeedLimit setting
};
struct PathFollowingParams {  // 12
  uint32_t pointCount;        // 0  points of the path used (at most the path's own count)
  uint32_t path;              // 4  path handle (qorVehiclePhysic_CreatePath)
  int32_t aheadIndex;         // 8  written
};
struct AttackRotateParams {   // 20
  uint32_t targetVehicle;     // 0  instance handle (qorVehicle_GetInstanceId); 0 ends the behaviour
  int32_t weaponClass;        // 4  QORVEHICLE_WEAPONCLASS
  int32_t fireMode;           // 8  QORVEHICLE_FIREMODE
  float fireTime;             // 12 seconds of firing left
  int32_t firing;             // 16 written
};
struct AttackSeekParams {     // 32
  uint32_t targetVehicle;     // 0..12 as AttackRotateParams
  int32_t weaponClass;
  int32_t fireMode;
  float fireTime;
  float fireDistance;         // 16
  float lastDistance;         // 20 written
  int32_t firing;             // 24 written
  int32_t approached;         // 28 written
};
struct AttackFleeParams {     // 20
  uint32_t targetVehicle;     // 0..8 as AttackRotateParams
  int32_t weaponClass;
  int32_t fireMode;
  float escapeDistance;       // 12
  int32_t firing;             // 16 written
};
static_assert(sizeof(SeekParams) == 24 && sizeof(RotateParams) == 12 && sizeof(VelocityParams) == 12);
static_assert(sizeof(ArrivalParams) == 20 && sizeof(PathFollowingParams) == 12 && sizeof(AutothrottleParams) == 4);
static_assert(sizeof(AttackRotateParams) == 20 && sizeof(AttackSeekParams) == 32 && sizeof(AttackFleeParams) == 20);
static_assert(offsetof(PathFollowingParams, path) == 4 && offsetof(AttackSeekParams, fireDistance) == 16);
static_assert(offsetof(AttackFleeParams, escapeDistance) == 12);

// ---------------------------------------------------------------- the door

// Entry points of modules that link this library (the world).
// An entry left null answers as a missing module.
struct qorVehiclePhysicDoor {
  // The vehicle the world's camera follows; E_FAIL when there is none.
  HRESULT (*worldGetCurrentVehicle)(VehicleInstance* vehicle);
};
// Copies the table (null: every entry missing). Always 0.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_ConnectModules(const qorVehiclePhysicDoor* door);
// Writes this library's entries of the vehicle library's door (the physic*
// members); the others are left as they are. E_FAIL for null.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_FillVehicleDoor(qorVehicleDoor* door);

// ---------------------------------------------------------------- module

// Resets the settings to their defaults and registers "VPhysic" (31 commands). 0.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_Initialize();
// Unregisters every "VPhysic" command and frees the paths. 0.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_Finalize();
// The LoopNum setting (laps of path following).
QORVEHICLEPHYSIC_API int32_t qorVehiclePhysic_GetLoopNum();
// The IsWonder setting: not 0 while path following wanders up to 2 m to
// either side of its path.
QORVEHICLEPHYSIC_API int32_t qorVehiclePhysic_GetWander();
// Set the two as "VPhysic:LoopNum n" and "VPhysic:IsWonder n" do, without the
// console's report (a program putting back what it changed). Always 0.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_SetLoopNum(int32_t laps);
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_SetWander(int32_t wander);
// Writes the 21 defaults into the first 84 bytes of a block (the rest is left
// as it is). E_FAIL for a null block or a size under 84.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_DefaultParams(void* block, uint32_t size);

// ---------------------------------------------------------------- records

// Builds the type record from the block (the type handle is not read): a block
// shorter than 1024 bytes, or null, gives every default. E_FAIL for a null out.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_CreateVehicle(VehicleType type, const void* block, uint32_t size,
                                                            VehiclePhysicData** record);
// Null accepted. 0.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_DestroyVehicle(VehiclePhysicData* record);
// E_FAIL when the type has no record (or out is null); else a new instance
// record bound to both handles, with the type's channels and LoopNum laps.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_CreateInstance(VehicleType type, VehicleInstance instance,
                                                             VehicleInstPhysicData** record);
// Null accepted. 0.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_DestroyInstance(VehicleInstPhysicData* record);
// Nothing; 0.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_OnVehicleDestruction(VehicleInstance instance);
// Velocity to zero when the instance has a record. 0.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_ResetInstance(VehicleInstance instance);

// ---------------------------------------------------------------- controls and forces

// E_FAIL without a record or while a behaviour is current; else actions 1..6
// set the cruise, strafe, yaw, pitch, roll, altitude input; others store nothing.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_Action(VehicleInstance instance, int32_t action, float value,
                                                     void* pointer);
// Queues a force (point and direction: 3 floats, world); a 17th before the next
// step is dropped. An instance without a record is left alone. 0.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_Force(VehicleInstance instance, const float* point,
                                                    const float* direction, float value);
// E_FAIL without a record, for an id of 32 or more, a size above 256 or a
// non-zero size with a null block. id 0 stops every behaviour and zeroes the
// inputs (also on the vehicle's controls); another id starts that behaviour
// with a cleared block holding the first size bytes given.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_Behaviour(VehicleInstance instance, int32_t id, const void* params,
                                                        uint32_t size);

// ---------------------------------------------------------------- paths

// A copy of count points (3 floats each) under a new handle (never 0, never
// reused). E_FAIL for no points or a null out.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_CreatePath(const float* points, uint32_t count, uint32_t* path);
// 0 for an unknown handle as well.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_FreePath(uint32_t path);
// The points of a live path (valid until it is freed); E_FAIL for an unknown one.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_GetPath(uint32_t path, const float** points, uint32_t* count);

// ---------------------------------------------------------------- frame

// With a record: behaviours, the integration step, the marker angle (+0.25 dt).
// seconds: the frame time (0 or less, or not finite: no substep, no behaviour
// runs). A type of mass 0 or less is not moved. 0 in every case. A frame of
// more than five substeps is stepped in control steps of at most five, the
// behaviours run before each.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_Update(VehicleInstance instance, float seconds);
// Called before each control step's behaviours with the instance, the seconds
// of its frame already stepped (0 at the first) and the frame's whole time, so
// that a caller sets its behaviours' demands (an autothrottle's limit) from
// where the vehicles stand at every control step rather than once a frame.
typedef void (*VehiclePhysicControlCallback)(VehicleInstance instance, float stepped, float seconds);
// The control callback (null: none); the module's start and end clear it. 0.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_SetControlCallback(VehiclePhysicControlCallback callback);
// Nothing; 0.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_UpdateCollisions(float seconds);
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_OpenTerrain();
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_CloseTerrain();
// While "DebugInfo" is not 0: markers on road 0 where path following stands
// (red) and steers (green), and a column of text about the world's current
// vehicle (height, speed, slope, position, lap, behaviour, strafe crash). 0.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_Render();
// While "DebugInfo" is not 0: a spinning diamond at the target of a running
// seek and arrival of the instance. 0.
QORVEHICLEPHYSIC_API HRESULT qorVehiclePhysic_DebugRender(VehicleInstance instance);
