// The "World" console group: the player's controls (for key binds), weapons,
// vehicles, the chase camera's parameters, views and behaviour tests. Every
// command acts only while the simulation runs, but for the release of a held
// key, which acts whenever it comes.
#include <cstdlib>
#include <strings.h>

#include "qor/kernel/camera.h"
#include "qor/kernel/console.h"
#include "qor/platform/system.h"
#include "qor/terrain/terrain.h"
#include "qor/utils/degrees.h"
#include "qor/utils/random.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "world_internal.h"

namespace qorworld {

namespace {

constexpr const char* kGroup = "World";
// The urgent messages of the weapon commands carry this colour escape.
#define WORLD_WARNING "~\x01\x01\xFF\xFF"

// The handlers do arithmetic on these ids, so their order and spacing matter. The load, select and
// fire mode bases lie 4 apart, one id for each of primary, secondary, mortar and special, and the
// fire and held keys must stay consecutive.
enum : uint32_t {
  kLoadPrimary = 9000, kSelectPrimary = 9004, kPrimaryFireMode = 9008,
  kCreateVehicle = 9012, kDestroyVehicle = 9013, kSelectVehicle = 9014,
  kIcReport = 6004, kIcPos = 6005, kIcAcc = 6006, kIcVisc = 6007, kIcTQ = 6008,
  kCruiseForward = 7001, kCruiseBackward, kStrafeLeft, kStrafeRight, kFlyUp, kFlyDown, kRotateLeft, kRotateRight,
  kLookUp, kLookDown, kBankLeft, kBankRight, kToggleCamera, kFirePrimary, kFireSecondary, kFireMortar, kAim,
  kClosestTarget, kNextTarget,
  kToggleInvisible = 8001, kToggleWireframe, kToggleFreeCamera, kTestCamera, kFOV,
  kBhvNone = 10000, kBhvSeek, kBhvArrival, kBhvPathFollowing,
};

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// Text that is not a number gives 0, as a missing argument does.
float ArgFloat(const char* text) { return text ? float(std::atof(text)) : 0.0f; }
// An empty argument counts as not given.
bool Given(int argc, const char** argv, int i) { return argc > i && argv && argv[i] && argv[i][0]; }

// A random terrain point within +-50 of the origin.
D3DVECTOR RandomPoint() {
  const float x = -50.0f + RandomUpTo(100.0f), z = -50.0f + RandomUpTo(100.0f);
  D3DVECTOR point{x, 0, z}, normal{};
  qorTerrain_Pick(x, z, &point, &normal, nullptr);
  return point;
}

// ---- weapons

void Weapons(uint32_t id, int argc, const char** argv) {
  WorldState& s = State();
  // The id holds both the action and the weapon class: 9010 is a fire mode command for class 9010
  // - 9008 = 2, the mortar.
  if (id >= kPrimaryFireMode && id < kPrimaryFireMode + 4) {
    if (!Given(argc, argv, 0)) return;
    const int mode = std::atoi(argv[0]);
    if (mode != 1 && mode != 2) {
      qorConsole_UrgentPrint(WORLD_WARNING "Invalid fire mode\n");
      return;
    }
    // Without a current vehicle nothing is selected, and nothing says so.
    if (FAILED(qorVehicle_SetFireMode(s.currentVehicle, int32_t(id - kPrimaryFireMode), mode))) return;
    qorConsole_Print("Fire mode selected");
    return;
  }
  // Loading and selecting both need a current vehicle and a first argument. Without them the
  // command ends silently.
  if (!s.currentVehicle || argc < 1 || !argv || !argv[0]) return;
  if (id < kSelectPrimary) {
    const int32_t weaponClass = int32_t(id - kLoadPrimary);
    // A missing slot is passed as 65535, the largest 16-bit value. A typed -1 wraps to the same
    // number.
    const uint16_t slot = Given(argc, argv, 1) ? uint16_t(std::atoi(argv[1])) : uint16_t(65535);
    const char* weapon = strcasecmp(argv[0], "<none>") == 0 ? nullptr : argv[0];
    if (FAILED(qorVehicle_LoadWeapon(s.currentVehicle, weaponClass, slot, weapon))) {
      qorConsole_UrgentPrint(WORLD_WARNING "Invalid weapon\n");
      return;
    }
    qorConsole_Print("Weapon loaded");
    return;
  }
  // What is left are the ids from 9004 on: 9005 selects for class 1, the secondary weapon.
  const int32_t weaponClass = int32_t(id - kSelectPrimary);
  if (FAILED(qorVehicle_SelectWeapon(s.currentVehicle, weaponClass, uint16_t(std::atoi(argv[0]))))) {
    qorConsole_UrgentPrint(WORLD_WARNING "Invalid index\n");
    return;
  }
  qorConsole_Print("Weapon selected");
}

// Translates a word into a damage value by a case-blind search of the table: "Heavy" sets 75.
void Damage(uint32_t, int argc, const char** argv) {
  WorldState& s = State();
  if (!s.currentVehicle || argc < 1 || !argv || !argv[0]) return;
  static const struct {
    const char* word;
    float value;
  } kLevels[] = {{"none", 0}, {"light", 15}, {"medium", 45}, {"heavy", 75}, {"critical", 95}};
  float value = 0;
  bool known = false;
  for (const auto& level : kLevels)
    if (strcasecmp(argv[0], level.word) == 0) value = level.value, known = true;
  if (!known) qorConsole_UrgentPrint("\n\tnone/light/medium/heavy/critical");
  qorVehicle_SetDamage(s.currentVehicle, value);
}

// ---- vehicles and the chase camera's parameters

void Report() {
  // "plan" is the offset along the target's heading and "vert" the height. The sideways offset is
  // left out, as icPos sets it to 0.
  const WorldState& s = State();
  qorConsole_Print("\nIntelligent Camera Params:");
  qorConsole_Print("\n\tPosition     : plan=%5.2f vert=%5.2f", double(s.chase.offset.z), double(s.chase.offset.y));
  qorConsole_Print("\n\tAcceleration : plan=%5.2f vert=%5.2f", double(s.params.accelPlan),
                   double(s.params.accelVertical));
  qorConsole_Print("\n\tViscosity    : plan=%5.2f vert=%5.2f", double(s.params.viscosityPlan),
                   double(s.params.viscosityVertical));
}

void Vehicles(uint32_t id, int argc, const char** argv) {
  WorldState& s = State();
  // Gives an empty string for a missing argument, so the calls and the "%s" below don't receive a
  // null pointer.
  auto arg = [&](int i) { return argc > i && argv && argv[i] ? argv[i] : ""; };
  switch (id) {
    case kCreateVehicle: {
      VehicleInstance vehicle = nullptr;
      // The second console argument is passed first and the first one second.
      if (FAILED(qorVehicle_CreateInstance(arg(1), arg(0), &vehicle)) || !vehicle) {
        qorConsole_Print("Instance creation failure");
        return;
      }
      const D3DVECTOR p = RandomPoint();
      // The vehicle starts 5 units above the picked terrain point, not in the ground.
      qorVehicle_SetPosition(vehicle, p.x, p.y + 5.0f, p.z);
      qorVehicle_EnableRender(vehicle, 1);
      return;
    }
    case kDestroyVehicle:
    case kSelectVehicle: {
      VehicleInstance vehicle = nullptr;
      if (FAILED(qorVehicle_FindInstance(arg(0), &vehicle)) || !vehicle) {
        qorConsole_Print("Instance not found: %s", arg(0));
        return;
      }
      if (id == kSelectVehicle) {
        qorWorld_SetCurrentVehicle(vehicle);
        return;
      }
      if (vehicle == s.currentVehicle) {
        // The state lets go of the vehicle before the instance is destroyed, so that no later
        // command or key uses a dead handle. With both camera flags set, the free camera takes
        // precedence in qorWorld_GetCameraMode and the movement keys fly it.
        s.currentVehicle = nullptr;
        s.freeCamera = s.chaseCamera = true;
      }
      qorVehicle_DestroyInstance(vehicle);
      return;
    }
    case kIcReport: Report(); return;
    case kIcPos:
      // The first argument is the distance along the heading, negative for behind the target, and
      // the second the height: "-20 0" gives the offset (0, 1, -20), as the height is held to 1 at
      // least.
      s.chase.offset = {0, Clamp(ArgFloat(arg(1)), 1, 1000), ArgFloat(arg(0))};
      qorConsole_ExecuteCommand("world:icreport");
      return;
    case kIcAcc:
      s.params.accelPlan = Clamp(ArgFloat(arg(0)), 0, 1000);
      s.params.accelVertical = Clamp(ArgFloat(arg(1)), 0, 1000);
      qorConsole_ExecuteCommand("world:icreport");
      return;
    case kIcVisc:
      // The camera loses this share of its velocity in each step. At 1 nothing carries over, and a
      // value above 1 would reverse the motion, hence the range.
      s.params.viscosityPlan = Clamp(ArgFloat(arg(0)), 0, 1);
      s.params.viscosityVertical = Clamp(ArgFloat(arg(1)), 0, 1);
      qorConsole_ExecuteCommand("world:icreport");
      return;
    // The lower limit keeps the quantum above zero, where the chase camera would stop moving, and
    // bounds the work: a 0.1 s frame takes about 100 steps at most.
    case kIcTQ: s.params.quantum = Clamp(ArgFloat(arg(0)), 0.001f, 1); return;
    default: return;
  }
}

// ---- keys

void StopVehicle(VehicleInstance v) {
  // Sets every control to zero and drops the aim, as if all the driving keys had been released.
  qorVehicle_Cruise(v, 0), qorVehicle_Strafe(v, 0), qorVehicle_Alt(v, 0);
  qorVehicle_Yaw(v, 0), qorVehicle_Pitch(v, 0), qorVehicle_Roll(v, 0);
  qorVehicle_Aim(v, 0, nullptr);
}

void Keys(uint32_t id, int pressed, const char**) {
  WorldState& s = State();
  // The keys drive the current vehicle unless the free camera is on, and then only with Ctrl.
  // Without a vehicle they go to the free camera.
  const int driving = s.currentVehicle && (!s.freeCamera || GetAsyncKeyState(VK_CONTROL) != 0) ? 1 : 0;
  // When control passes from the vehicle to the free camera, later releases no longer reach the
  // vehicle. It is stopped here, or it would keep running on its last input.
  if (s.driving && !driving && s.currentVehicle) StopVehicle(s.currentVehicle);
  s.driving = driving;
  // A release sends 0 through the same branch as the press, so it also clears the free camera's
  // speed.
  const float on = pressed ? 1.0f : 0.0f;
  VehicleInstance v = s.currentVehicle;
  FreeCamera& f = s.free;
  switch (id) {
    // The casts to void give both branches one type, as the conditional operator needs. The free
    // camera's speeds are 40 units a second before its speedFactor.
    case kCruiseForward: driving ? (void)qorVehicle_Cruise(v, on) : (void)(f.forwardSpeed = 40 * on); break;
    case kCruiseBackward: driving ? (void)qorVehicle_Cruise(v, -on) : (void)(f.forwardSpeed = -40 * on); break;
    case kStrafeLeft: driving ? (void)qorVehicle_Strafe(v, -on) : (void)(f.strafeSpeed = -40 * on); break;
    case kStrafeRight: driving ? (void)qorVehicle_Strafe(v, on) : (void)(f.strafeSpeed = 40 * on); break;
    case kFlyUp: driving ? (void)qorVehicle_Alt(v, on) : (void)(f.verticalSpeed = 40 * on); break;
    case kFlyDown: driving ? (void)qorVehicle_Alt(v, -on) : (void)(f.verticalSpeed = -40 * on); break;
    // The free camera turns by pi radians, half a turn, a second before its speedFactor.
    case kRotateLeft: driving ? (void)qorVehicle_Yaw(v, -on) : (void)(f.yawRate = -kPi * on); break;
    case kRotateRight: driving ? (void)qorVehicle_Yaw(v, on) : (void)(f.yawRate = kPi * on); break;
    case kLookUp: driving ? (void)qorVehicle_Pitch(v, -on) : (void)(f.pitchRate = -kPi * on); break;
    case kLookDown: driving ? (void)qorVehicle_Pitch(v, on) : (void)(f.pitchRate = kPi * on); break;
    // Banking exists only for the vehicle. The free camera has no roll rate to set.
    case kBankLeft: if (driving) qorVehicle_Roll(v, -on); break;
    case kBankRight: if (driving) qorVehicle_Roll(v, on); break;
    case kToggleCamera:
      // Switches between chase and eyepoint only, so it is ignored while the free camera flies.
      if (s.freeCamera) break;
      s.chaseCamera = !s.chaseCamera;
      ShowCurrentVehicle();
      break;
    case kFirePrimary:
    case kFireSecondary:
    case kFireMortar:
      // Primary, secondary and mortar become 0, 1 and 2. This tests for a vehicle and not for
      // driving, so the weapons also answer while the free camera is flown without Ctrl.
      if (v) qorVehicle_FireWeapon(v, int32_t(id - kFirePrimary), pressed);
      break;
    case kAim: {
      VehicleInstance target = nullptr;
      // Aiming needs a current target. The press passes 1 and the release 0 for it.
      if (v && SUCCEEDED(qorVehicle_GetCurrentTarget(v, &target)) && target) qorVehicle_Aim(v, on, target);
      break;
    }
    case kClosestTarget: if (v) qorVehicle_SetClosestTarget(v); break;
    case kNextTarget: if (v) qorVehicle_SetNextTarget(v); break;
    default: break;
  }
}

// ---- views

void Views(uint32_t id, int argc, const char** argv) {
  WorldState& s = State();
  switch (id) {
    case kToggleInvisible: s.invisible = !s.invisible, qorTerrain_ForceInvisible(s.invisible ? 1 : 0); return;
    case kToggleWireframe: s.wireframe = !s.wireframe, qorTerrain_ForceWireframe(s.wireframe ? 1 : 0); return;
    case kToggleFreeCamera:
      if (!s.currentVehicle) return;
      // chaseCamera is left alone, so switching the free camera off returns to the chase or
      // eyepoint view used before. qorWorld_SetCameraMode clears it instead.
      s.freeCamera = !s.freeCamera;
      if (s.freeCamera) {
        D3DXMATRIX view;
        // The free camera starts from the chase camera's view, even when the eyepoint was in use.
        s.chase.ViewMatrix(&view);
        s.free.TakeOver(view);
      }
      ShowCurrentVehicle();
      return;
    // Without an argument the test camera goes back to 0.
    case kTestCamera: s.testCamera = Given(argc, argv, 0) ? std::atoi(argv[0]) : 0; return;
    case kFOV: {
      // The field of view belongs to the slot's settings, so without a slot there is nothing to
      // show or change.
      if (!s.slot) return;
      WorldSettings& st = s.slot->settings;
      if (Given(argc, argv, 0)) {
        st.fieldOfView = ArgFloat(argv[0]);
        // The new angle is stored and then applied with the slot's own near and far planes, which
        // stay as they are. Without an argument the current value is only printed.
        qorKernel_SetProjection(st.fieldOfView, st.nearPlane, st.farPlane);
      } else {
        qorConsole_Print("\nCurrent FOV = %.2f", double(st.fieldOfView));
      }
      return;
    }
    default: return;
  }
}

// ---- behaviours

void Behaviours(uint32_t id, int, const char**) {
  WorldState& s = State();
  if (!s.currentVehicle) return;
  switch (id) {
    // Behaviour 0 takes no parameters, so the block is null with size 0.
    case kBhvNone: qorVehiclePhysic_Behaviour(s.currentVehicle, 0, nullptr, 0); return;
    case kBhvSeek:
    case kBhvArrival: {
      const D3DVECTOR p = RandomPoint();
      // The goal lies 1 unit above a random terrain point.
      float block[6] = {p.x, p.y + 1.0f, p.z, 0, 0, 0};
      // Both behaviours read the same block but differ in length: seek passes all 6 floats (24
      // bytes), arrival the first 5 (20 bytes).
      if (id == kBhvSeek) qorVehiclePhysic_Behaviour(s.currentVehicle, 1, block, 24);
      else qorVehiclePhysic_Behaviour(s.currentVehicle, 10, block, 20);
      return;
    }
    default: return;  // path following is registered and does nothing
  }
}

// Every command runs only while the simulation does.
template <void (*Handler)(uint32_t, int, const char**)>
void WhileRunning(uint32_t id, int argc, const char** argv) {
  // The handler is a template argument, so each use is a plain function with the signature the
  // console takes and needs no stored state.
  if (State().simulation == QORWORLD_RUNNING) Handler(id, argc, argv);
}

// The key commands that are held (state commands: 1 on press, 0 on release).
bool IsHeldKey(uint32_t id) {
  // Covers 7001 to 7012 and 7014 to 7017. ToggleCamera (7013) lies between and is left out, as are
  // the two target commands after Aim. A new held key must fall within these ranges.
  return (id >= kCruiseForward && id <= kBankRight) || (id >= kFirePrimary && id <= kAim);
}

// A key command's press acts only while the simulation runs; its release acts
// whenever it comes, so that a key let go while the world is paused or
// stopped leaves nothing firing, driving or flying once it runs again.
void KeysWhileRunningReleasedAlways(uint32_t id, int pressed, const char** argv) {
  // The test for a held key keeps ToggleCamera and the target commands from acting in a stopped
  // world just because their second argument is 0.
  if (State().simulation == QORWORLD_RUNNING || (IsHeldKey(id) && !pressed)) Keys(id, pressed, argv);
}

// The command tables, one a handler, in registration order. Damage takes an
// automatic id; the key and fire commands are state commands.
const QorConsoleCommand kWeaponCommands[] = {
    {"LoadPrimary", kLoadPrimary, 2, 2},          {"LoadSecondary", kLoadPrimary + 1, 2, 2},
    {"LoadMortar", kLoadPrimary + 2, 2, 2},       {"LoadSpecial", kLoadPrimary + 3, 2, 2},
    {"SelectPrimary", kSelectPrimary, 1},         {"SelectSecondary", kSelectPrimary + 1, 1},
    {"SelectMortar", kSelectPrimary + 2, 1},      {"SelectSpecial", kSelectPrimary + 3, 1},
    {"PrimaryFireMode", kPrimaryFireMode, 1},     {"SecondaryFireMode", kPrimaryFireMode + 1, 1},
    {"MortarFireMode", kPrimaryFireMode + 2, 1},  {"SpecialFireMode", kPrimaryFireMode + 3, 1},
};
const QorConsoleCommand kDamageCommands[] = {{"Damage", 0, 1}};
const QorConsoleCommand kVehicleCommands[] = {
    {"CreateVehicle", kCreateVehicle, 2}, {"DestroyVehicle", kDestroyVehicle, 1}, {"SelectVehicle", kSelectVehicle, 1},
    {"icReport", kIcReport, 0},           {"icPos", kIcPos, 2},                   {"icAcc", kIcAcc, 2},
    {"icVisc", kIcVisc, 2},               {"icTQ", kIcTQ, 1},
};
// The rows that end in 1 are the state commands, and they are the same ones IsHeldKey accepts. The
// two must change together, or a release could be dropped while the world is stopped.
const QorConsoleCommand kKeyCommands[] = {
    {"CruiseForward", kCruiseForward, 0, 0, 1}, {"CruiseBackward", kCruiseBackward, 0, 0, 1},
    {"StrafeLeft", kStrafeLeft, 0, 0, 1},       {"StrafeRight", kStrafeRight, 0, 0, 1},
    {"FlyUp", kFlyUp, 0, 0, 1},                 {"FlyDown", kFlyDown, 0, 0, 1},
    {"RotateLeft", kRotateLeft, 0, 0, 1},       {"RotateRight", kRotateRight, 0, 0, 1},
    {"LookUp", kLookUp, 0, 0, 1},               {"LookDown", kLookDown, 0, 0, 1},
    {"BankLeft", kBankLeft, 0, 0, 1},           {"BankRight", kBankRight, 0, 0, 1},
    {"ToggleCamera", kToggleCamera, 0},
    {"FirePrimary", kFirePrimary, 0, 0, 1},     {"FireSecondary", kFireSecondary, 0, 0, 1},
    {"FireMortar", kFireMortar, 0, 0, 1},       {"Aim", kAim, 0, 0, 1},
    {"ClosestTarget", kClosestTarget, 0},       {"NextTarget", kNextTarget, 0},
};
const QorConsoleCommand kViewCommands[] = {
    {"ToggleInvisible", kToggleInvisible, 0}, {"ToggleWireframe", kToggleWireframe, 0},
    {"ToggleFreeCamera", kToggleFreeCamera, 0}, {"TestCamera", kTestCamera, 1}, {"FOV", kFOV, 1, 1},
};
const QorConsoleCommand kBehaviourCommands[] = {
    {"bhvNone", kBhvNone, 0}, {"bhvSeek", kBhvSeek, 0}, {"bhvArrival", kBhvArrival, 0},
    {"bhvPathFollowing", kBhvPathFollowing, 0},
};

}  // namespace

// Returns true only if every table was registered. Each call stands before "&& all", so a failed
// table does not keep the later ones from being registered.
bool RegisterCommands() {
  bool all = qorConsole_RegisterCommands(kGroup, kWeaponCommands, WhileRunning<Weapons>);
  all = qorConsole_RegisterCommands(kGroup, kDamageCommands, WhileRunning<Damage>) && all;
  all = qorConsole_RegisterCommands(kGroup, kVehicleCommands, WhileRunning<Vehicles>) && all;
  all = qorConsole_RegisterCommands(kGroup, kKeyCommands, KeysWhileRunningReleasedAlways) && all;
  all = qorConsole_RegisterCommands(kGroup, kViewCommands, WhileRunning<Views>) && all;
  all = qorConsole_RegisterCommands(kGroup, kBehaviourCommands, WhileRunning<Behaviours>) && all;
  return all;
}

}  // namespace qorworld
