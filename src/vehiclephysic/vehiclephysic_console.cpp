// The "VPhysic" console group: module settings, the parameters and performance
// figures of the world's current vehicle, and test behaviours on it.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "qor/kernel/console.h"
#include "qor/platform/d3dtypes.h"
#include "qor/terrain/terrain.h"
#include "qor/utils/random.h"
#include "qor/utils/vec3.h"
#include "vehiclephysic_internal.h"

namespace qorvphysic {

namespace {

const char* const kGroup = "VPhysic";

// The handler recognises behaviour commands by the range from kBhvNone to kBhvAutothrot. An id for
// a new behaviour command must lie inside it, or BehaviourCommand is not called.
enum Command : uint32_t {
  kSayHello = 6001,
  kSlideLim = 6004,
  kLinDamp = 6005,
  kAngDamp = 6006,
  kMass = 6007,
  kCForce = 6008,
  kCDampInc = 6009,
  kCDampDec = 6010,
  kSForce = 6011,
  kSDampInc = 6012,
  kSDampDec = 6013,
  kSDampCrash = 6014,
  kGroundDamp = 6015,
  kDeCrashSpeed = 6017,
  kMinHeight = 6019,
  kClearance = 6022,
  kPrimary = 6023,
  kSecondary = 6024,
  kForceFactor = 6026,
  kSpeedLim = 6028,
  kPredictFactor = 6029,
  kBhvNone = 6030,
  kBhvSeek = 6031,
  kBhvArrival = 6032,
  kBhvPathFollow = 6033,
  kBhvRotate = 6034,
  kBhvVelocity = 6035,
  kBhvAutothrot = 6036,
  kLoopNum = 6050,
  kDebugInfo = 6051,
  kIsWonder = 6052,
};

// In registration order.
const QorConsoleCommand kCommands[] = {
    {"SayHello", kSayHello, 0, 0},         {"SlideLim", kSlideLim, 1, 1},
    {"LinDamp", kLinDamp, 1, 1},           {"AngDamp", kAngDamp, 1, 1},
    {"Mass", kMass, 1, 1},                 {"CForce", kCForce, 1, 1},
    {"CDampInc", kCDampInc, 1, 1},         {"CDampDec", kCDampDec, 1, 1},
    {"SForce", kSForce, 1, 1},             {"SDampInc", kSDampInc, 1, 1},
    {"SDampDec", kSDampDec, 1, 1},         {"SDampCrash", kSDampCrash, 1, 1},
    {"GroundDamp", kGroundDamp, 1, 1},     {"DeCrashSpeed", kDeCrashSpeed, 1, 1},
    {"Clearance", kClearance, 1, 1},       {"MinHeight", kMinHeight, 1, 1},
    {"Primary", kPrimary, 0, 0},           {"Secondary", kSecondary, 0, 0},
    {"ForceFactor", kForceFactor, 1, 1},   {"SpeedLim", kSpeedLim, 1, 1},
    {"LoopNum", kLoopNum, 1, 1},           {"IsWonder", kIsWonder, 1, 1},
    {"bhvNone", kBhvNone, 0, 1},           {"bhvSeek", kBhvSeek, 1, 1},
    {"bhvArrival", kBhvArrival, 0, 1},     {"bhvPathFollow", kBhvPathFollow, 0, 1},
    {"bhvRotate", kBhvRotate, 3, 1},       {"bhvVelocity", kBhvVelocity, 3, 1},
    {"bhvAutothrot", kBhvAutothrot, 0, 1}, {"PredictFactor", kPredictFactor, 1, 1},
    {"DebugInfo", kDebugInfo, 1, 1},
};
// Adding or removing a command means changing this number too.
static_assert(sizeof(kCommands) / sizeof(kCommands[0]) == 31);

// A float setting and the line that reports it.
struct FloatSetting {
  uint32_t id;
  float Settings::*value;
  // A print format that must take exactly one floating-point value.
  const char* report;
};
// SettingCommand searches this table by id, so a new float setting needs a row here, an id and an
// entry in kCommands, but no code of its own.
const FloatSetting kFloatSettings[] = {
    {kSlideLim, &Settings::slideLimit, "\nSlide limit = %.2f grad\n\n"},
    {kLinDamp, &Settings::linearDamping, "Linear Damping = %.2f \n\n"},
    {kAngDamp, &Settings::angularDamping, "Angular Damping = %.2f \n\n"},
    {kGroundDamp, &Settings::groundDamping, "\nGround Damping = %.2f \n\n"},
    {kDeCrashSpeed, &Settings::deCrashSpeed, "\nDeCrash Speed = %.2f m/s \n\n"},
    {kMinHeight, &Settings::minHeight, "\nnMin Height = %.2f m \n\n"},
    {kForceFactor, &Settings::forceFactor, "\nnForce Factor = %.2f\n\n"},
    {kSpeedLim, &Settings::speedLimit, "\nSpeed Limit = %.2f \n\n"},
    {kPredictFactor, &Settings::predictFactor, "\nPredict factor = %.2f \n\n"},
};

// The vehicle commands: the record field they tune, their line, and the
// channel whose figures follow.
struct VehicleSetting {
  uint32_t id;
  const char* report;
  // True prints the cruise figures after the value, false the strafe figures. Mass affects both
  // channels but shows cruise.
  bool cruise;
};
const VehicleSetting kVehicleSettings[] = {
    {kMass, "\nMass       = %.2f kg \n", true},          {kCForce, "\nCru.Force  = %.2f N \n", true},
    {kCDampInc, "\nCr.DampInc = %.2f \n", true},         {kCDampDec, "\nCr.DampDec = %.2f \n", true},
    {kSForce, "\nSt.Force  = %.2f N \n", false},         {kSDampInc, "\nSt.DampInc = %.2f \n", false},
    {kSDampDec, "\nSt.DampDec = %.2f \n", false},        {kSDampCrash, "\nSt.DampCrash = %.2f \n", false},
};

// Returns a pointer into the record, so the caller can both store and report through it. The
// default case serves kSDampCrash: a new row in kVehicleSettings without its own case here would
// change the strafe crash damping.
float* VehicleField(VehicleInstPhysicData* record, uint32_t id) {
  switch (id) {
    case kMass: return &record->mass;
    case kCForce: return &record->cruise.force;
    case kCDampInc: return &record->cruise.accelDamp;
    case kCDampDec: return &record->cruise.brakeDamp;
    case kSForce: return &record->strafe.force;
    case kSDampInc: return &record->strafe.accelDamp;
    case kSDampDec: return &record->strafe.brakeDamp;
    default: return &record->strafe.crashDamp;
  }
}

// A word that is no number reads 0; a finite number beyond a float's range
// becomes the largest float of its sign.
float FloatArgument(const char* text) {
  const double value = std::strtod(text, nullptr);
  // The input 1e40 fits a double but not a float, and becomes FLT_MAX. Infinity is not finite, so
  // it passes through unchanged.
  if (std::isfinite(value) && std::fabs(value) > FLT_MAX) return value < 0 ? -FLT_MAX : FLT_MAX;
  return float(value);
}
int32_t IntArgument(const char* text) {
  long value = std::strtol(text, nullptr, 10);
  // Where long is wider than 32 bits, 3000000000 becomes 2147483647 instead of wrapping to a
  // negative number.
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

// a + (b - a) x rand / 32767 with the library's own generator.
float RandomBetween(float a, float b) { return a + (b - a) * float(qorRand()) / float(QOR_RAND_MAX); }

// The normal and the flags are asked for but dropped. The height starts at 0.
float GroundHeight(float x, float z) {
  float height = 0, normal[3] = {0, 1, 0};
  uint32_t flags = 0;
  qorVehicle_Surface(x, z, &height, normal, &flags);
  return height;
}

void PrintFigures(const char* prefix, const Figures& f) {
  qorConsole_Print("%sTime accel = %.2f sec\n", prefix, f.accelTime);
  qorConsole_Print("%sTime break = %.2f sec\n", prefix, f.brakeTime);
  // Speeds are held in metres per second, so 20 is printed as 72 km/h.
  qorConsole_Print("%sMax Speed  = %.2f km/h\n", prefix, f.maxSpeed * 3.6f);
  qorConsole_Print("%sMax Angle  = %.2f grad \n\n", prefix, f.maxAngle);
}

// Both channels are computed because mass enters both. The results go to the module state, which
// holds one set of figures, not one for each vehicle.
void Recompute(VehicleInstPhysicData* record) {
  State().cruise = ComputeFigures(record->cruise, record->mass);
  State().strafe = ComputeFigures(record->strafe, record->mass);
}

// Starts road 0 as a path on the vehicle (the path handle is the console's own
// and is replaced by the next "bhvPathFollow").
void StartPathFollowing(VehicleInstance vehicle, VehicleInstPhysicData* record) {
  D3DVECTOR* points = nullptr;
  int count = 0, orientation = 0;
  // Without a usable road the command returns before touching the old path, so a path already
  // being followed goes on.
  if (FAILED(qorTerrain_GetRoadCurve3D(0, &points, &count, &orientation)) || !points || count <= 0) return;
  ModuleState& st = State();
  // The old handle is freed and cleared before the new path is made, so a failed creation leaves
  // no stale handle behind.
  qorVehiclePhysic_FreePath(st.consolePath);
  st.consolePath = 0;
  PathFollowingParams block{};
  // Each point is read as three consecutive floats starting at x. The path keeps its own copy, so
  // it does not depend on the terrain's array afterwards.
  if (FAILED(qorVehiclePhysic_CreatePath(&points[0].x, uint32_t(count), &block.path))) return;
  st.consolePath = block.path;
  block.pointCount = uint32_t(count);
  // Path following reads its position and laps from the record. They are set before the start so
  // that it begins at the first point. With a loop number of 2, the first finished lap leaves 1
  // and the second ends the behaviour.
  record->pathIndex = 0;
  record->aheadIndex = 0;
  record->lapsLeft = st.settings.loopNum;
  qorVehiclePhysic_Behaviour(vehicle, QORVEHICLE_BHV_PATH_FOLLOWING, &block, sizeof(block));
}

// The behaviour commands; false when the command ends without a word.
bool BehaviourCommand(uint32_t id, int argc, const char** argv, VehicleInstance vehicle,
                      VehicleInstPhysicData* record) {
  switch (id) {
    case kBhvNone:
      qorVehiclePhysic_Behaviour(vehicle, QORVEHICLE_BHV_NONE, nullptr, 0);
      return true;
    case kBhvSeek: {
      if (argc < 1) return false;
      const float r = FloatArgument(argv[0]);
      // With an argument of 50, x and z each fall between -50 and 50, around the world origin and
      // not around the vehicle. A negative argument gives the same range.
      const float x = RandomBetween(-r, r);
      const float z = RandomBetween(-r, r);
      SeekParams block{{x, GroundHeight(x, z) + 1.0f, z}, 1.0f, 0, 0};
      qorVehiclePhysic_Behaviour(vehicle, QORVEHICLE_BHV_SEEK, &block, sizeof(block));
      return true;
    }
    case kBhvArrival: {
      const float x = RandomBetween(-50, 50);
      const float z = RandomBetween(-50, 50);
      // Arrival ends when the vehicle is both near enough and slow enough, whereas seek ends on
      // distance alone.
      ArrivalParams block{{x, GroundHeight(x, z) + 1.0f, z}, 1.0f, 0.5f};
      qorVehiclePhysic_Behaviour(vehicle, QORVEHICLE_BHV_ARRIVAL, &block, sizeof(block));
      return true;
    }
    case kBhvPathFollow:
      // Without a current vehicle nothing is touched; the line below says so.
      if (record) StartPathFollowing(vehicle, record);
      return true;
    case kBhvRotate: {
      // Checked before the arguments are read. Returning false makes the handler stop without
      // printing.
      if (argc < 3) return false;
      float v[3] = {FloatArgument(argv[0]), FloatArgument(argv[1]), FloatArgument(argv[2])};
      // Rotate takes the arcsine of a cross product with this direction, which gives the angle
      // only for a unit vector. The input 0 0 2 becomes 0 0 1.
      qorutils::NormalizeByDivision(v);
      RotateParams block{{v[0], v[1], v[2]}};
      qorVehiclePhysic_Behaviour(vehicle, QORVEHICLE_BHV_ROTATE, &block, sizeof(block));
      return true;
    }
    case kBhvVelocity: {
      if (argc < 3) return false;
      // Not normalized, because the length is the speed asked for.
      VelocityParams block{{FloatArgument(argv[0]), FloatArgument(argv[1]), FloatArgument(argv[2])}};
      qorVehiclePhysic_Behaviour(vehicle, QORVEHICLE_BHV_VELOCITY, &block, sizeof(block));
      return true;
    }
    case kBhvAutothrot: {
      // The start clears the whole parameter block before copying, so this single zero byte leaves
      // the vehicle's own limit at 0. Autothrottle then uses the module's speed limit, and ends
      // itself if that is not above 0.
      const uint8_t block[1] = {0};
      qorVehiclePhysic_Behaviour(vehicle, QORVEHICLE_BHV_AUTOTHROTTLE, block, sizeof(block));
      return true;
    }
    default:
      return true;
  }
}

// Module settings: store a given argument, then report the value.
void SettingCommand(uint32_t id, int argc, const char** argv) {
  // Called for every command of the group. An id that is no setting matches nothing here and has
  // no effect.
  Settings& s = State().settings;
  const char* arg = argc >= 1 ? argv[0] : nullptr;
  for (const FloatSetting& setting : kFloatSettings)
    if (setting.id == id) {
      if (arg) s.*setting.value = FloatArgument(arg);
      // Prints the stored value, not the typed word, so an argument that is no number shows as
      // 0.00.
      qorConsole_Print(setting.report, double(s.*setting.value));
      return;
    }
  if (id == kLoopNum) {
    if (arg) s.loopNum = IntArgument(arg);
    qorConsole_Print("\nLoop Number = %d \n\n", s.loopNum);
  } else if (id == kIsWonder) {
    // Path following wanders only when this is above 0, so 0 and negative values both switch it
    // off. This setting and the debug level are stored without a report.
    if (arg) s.wander = IntArgument(arg);
  } else if (id == kDebugInfo) {
    if (arg) s.debugInfo = IntArgument(arg);
  }
}

void VehicleCommand(uint32_t id, int argc, const char** argv, VehicleInstPhysicData* record) {
  for (const VehicleSetting& setting : kVehicleSettings)
    if (setting.id == id) {
      // Points into the live record, so a stored argument changes the vehicle itself. Without an
      // argument the command only reports.
      float* field = VehicleField(record, id);
      if (argc >= 1) *field = FloatArgument(argv[0]);
      // Must follow the store, so that the figures printed below reflect the new value.
      Recompute(record);
      qorConsole_Print(setting.report, double(*field));
      qorConsole_Print("--------------------------\n");
      PrintFigures("", setting.cruise ? State().cruise : State().strafe);
      return;
    }
  // Lists the record's fields as they stand, including the inertia and the cruise crash damping,
  // which have no command to change them.
  if (id == kPrimary) {
    qorConsole_Print("\nMass         = %.2f kg\n", double(record->mass));
    qorConsole_Print("Inert X      = %.2f\n", double(record->inertia[0]));
    qorConsole_Print("Inert Y      = %.2f\n", double(record->inertia[1]));
    qorConsole_Print("Inert Z      = %.2f\n\n", double(record->inertia[2]));
    qorConsole_Print("Cr.Force     = %.2f\n", double(record->cruise.force));
    qorConsole_Print("Cr.AccelDamp = %.2f\n", double(record->cruise.accelDamp));
    qorConsole_Print("Cr.BreakDamp = %.2f\n", double(record->cruise.brakeDamp));
    qorConsole_Print("Cr.CrashDamp = %.2f\n", double(record->cruise.crashDamp));
    qorConsole_Print("St.Force     = %.2f\n", double(record->strafe.force));
    qorConsole_Print("St.AccelDamp = %.2f\n", double(record->strafe.accelDamp));
    qorConsole_Print("St.BreakDamp = %.2f\n", double(record->strafe.brakeDamp));
    qorConsole_Print("St.CrashDamp = %.2f\n\n", double(record->strafe.crashDamp));
  } else if (id == kSecondary) {
    // The stored figures may come from another vehicle or from older parameters, so they are
    // computed afresh before printing.
    Recompute(record);
    PrintFigures("Cr.", State().cruise);
    PrintFigures("St.", State().strafe);
  }
}

void VPhysicConsoleHandler(uint32_t id, int argc, const char** argv) {
  // With no argument array the count is forced to 0, which keeps the later tests from reading
  // argv[0].
  if (!argv) argc = 0;
  VehicleInstance vehicle = nullptr;
  // A failed call may have left something in the variable, so it is reset to null.
  if (FAILED(DoorWorldGetCurrentVehicle(&vehicle))) vehicle = nullptr;
  VehicleInstPhysicData* record = RecordOf(vehicle);

  // Settings come before the record test because they need no vehicle. With no record, a setting
  // is still stored and reported, and the line about missing parameters follows.
  SettingCommand(id, argc, argv);
  if (id == kSayHello) qorConsole_Print("\nHello from vehicle's physic module ! ;-)\n\n");
  // After a behaviour command that returns true, control goes on to the record test, which prints
  // the notice when there is no vehicle. VehicleCommand has no entry for these ids.
  if (id >= kBhvNone && id <= kBhvAutothrot && !BehaviourCommand(id, argc, argv, vehicle, record)) return;
  if (!record) {
    qorConsole_Print("Vehicle's parameters are not available \n");
    return;
  }
  VehicleCommand(id, argc, argv, record);
}

}  // namespace

// Derives the figures from force, damping and mass. For force 4000, acceleration damping 200,
// brake damping 500 and mass 1000, the top speed is 20. Half of that is 10, where the net force is
// 2000, so the acceleration time is 10 x 1000 / 2000 = 5 s. The brake time is 2000 x 1000 /
// 1000000 = 2 s.
Figures ComputeFigures(const DriveChannel& c, float mass) {
  Figures f;
  // The speed at which damping cancels the drive force. The acceleration damping must not be 0,
  // since the times below build on this quotient.
  f.maxSpeed = c.force / c.accelDamp;
  const float half = 0.5f * f.maxSpeed;
  f.accelTime = half * mass / (c.force - half * c.accelDamp);
  f.brakeTime = (c.force - half * c.accelDamp) * mass / (0.5f * c.accelDamp * c.brakeDamp * f.maxSpeed);
  // The steepest slope on which the force still balances the weight. A force above the weight
  // would leave the range of asin, so the ratio stops at 1, which gives 90 degrees.
  f.maxAngle = std::asin(std::min(1.0f, c.force / (kGravity * mass))) * kDegreesPerRadian;
  return f;
}

void RegisterConsole() {
  qorConsole_RegisterCommands(kGroup, kCommands, VPhysicConsoleHandler);
}

// Uses the same group name as the registration, so the two must change together.
void UnregisterConsole() { qorConsole_UnregisterCommand(kGroup); }

}  // namespace qorvphysic
