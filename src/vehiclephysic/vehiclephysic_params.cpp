// The physical parameter block: its defaults, its field-by-field reader, and the
// per-type and per-instance physics records built from it.
#include <bit>
#include <cstring>

#include "qor/vehicle/vehicle.h"
#include "vehiclephysic_internal.h"

namespace qorvphysic {

namespace {

// 0.003, the yaw stabilizer's default, as the block stores it.
constexpr uint32_t kYawStabilizerBits = 0x3B449BA6u;
// Ties the bit pattern to the decimal value at compile time, so changing one without the other
// stops the build.
static_assert(std::bit_cast<uint32_t>(0.003f) == kYawStabilizerBits);

// One float of the block: its offset and its member.
struct Field {
  // Counted in bytes from the start of the block.
  uint32_t offset;
  float PhysicParams::*member;
  float byDefault;
};
// This table drives the defaults, the reader and the writer alike, so a new parameter needs a row
// here and is then handled by all three. Rows must follow each other without gaps, four bytes
// apart.
constexpr Field kFields[] = {
    {0, &PhysicParams::mass, 1000},
    {4, &PhysicParams::cruiseForce, 10000},
    {8, &PhysicParams::cruiseAccelDamp, 200},
    {12, &PhysicParams::cruiseBrakeDamp, 400},
    {16, &PhysicParams::cruiseCrashDamp, 100},
    {20, &PhysicParams::strafeForce, 3000},
    {24, &PhysicParams::strafeAccelDamp, 400},
    {28, &PhysicParams::strafeBrakeDamp, 3000},
    {32, &PhysicParams::strafeCrashDamp, 300},
    {36, &PhysicParams::yawAccel, 1.5f},
    {40, &PhysicParams::yawDamp, 1.5f},
    {44, &PhysicParams::yawStabilizer, std::bit_cast<float>(kYawStabilizerBits)},
    {48, &PhysicParams::clearance, 1},
    {52, &PhysicParams::lockHeight, 1},
    {56, &PhysicParams::normHeight, 2},
    {60, &PhysicParams::elasticLinear, 70000},
    {64, &PhysicParams::elasticAngularZ, 20000},
    {68, &PhysicParams::elasticAngularX, 80000},
    {72, &PhysicParams::crashAccel, 30},
    {76, &PhysicParams::bendFactor, 1000},
    {80, &PhysicParams::curveAccel, 10},
};
// The table has 21 rows of 4 bytes, so the used part of the block must be 84 bytes. Adding a row
// means raising that constant too.
static_assert(sizeof(kFields) / sizeof(kFields[0]) * 4 == QORVEHICLEPHYSIC_PARAMS_USED);

// The table's offsets are the record's own.
constexpr bool OffsetsMatch() {
  // Row i must sit at byte 4 * i: clearance is row 12 and has offset 48. A row inserted in the
  // middle without renumbering those after it fails the build.
  for (uint32_t i = 0; i < sizeof(kFields) / sizeof(kFields[0]); ++i)
    if (kFields[i].offset != i * 4) return false;
  return true;
}
static_assert(OffsetsMatch());
// The struct's layout is held to the block's as well, though the reader and writer below go
// through member pointers and do not depend on it.
static_assert(offsetof(PhysicParams, mass) == 0 && offsetof(PhysicParams, cruiseForce) == 4 &&
              offsetof(PhysicParams, cruiseAccelDamp) == 8 && offsetof(PhysicParams, cruiseBrakeDamp) == 12 &&
              offsetof(PhysicParams, cruiseCrashDamp) == 16 && offsetof(PhysicParams, strafeForce) == 20 &&
              offsetof(PhysicParams, strafeAccelDamp) == 24 && offsetof(PhysicParams, strafeBrakeDamp) == 28 &&
              offsetof(PhysicParams, strafeCrashDamp) == 32 && offsetof(PhysicParams, yawAccel) == 36 &&
              offsetof(PhysicParams, yawDamp) == 40 && offsetof(PhysicParams, clearance) == 48 &&
              offsetof(PhysicParams, lockHeight) == 52 && offsetof(PhysicParams, normHeight) == 56 &&
              offsetof(PhysicParams, elasticLinear) == 60 && offsetof(PhysicParams, crashAccel) == 72 &&
              offsetof(PhysicParams, bendFactor) == 76);

// A little-endian IEEE float at an offset of the block.
float FloatAt(const uint8_t* bytes, uint32_t offset) {
  // Built byte by byte, so the block needs no alignment and the host's byte order does not matter.
  // The bytes 00 00 7A 44 give 0x447A0000, which is 1000. Each byte is widened to unsigned before
  // its shift, which keeps the top one out of a sign bit.
  const uint32_t bits = uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
                        uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
  return std::bit_cast<float>(bits);
}

// The inverse of FloatAt, lowest byte first: 1.5 is 0x3FC00000 and is stored as 00 00 C0 3F.
void PutFloat(uint8_t* bytes, uint32_t offset, float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  for (uint32_t i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(bits >> (8 * i));
}

DriveChannel Channel(float force, float accelDamp, float brakeDamp, float crashDamp) {
  DriveChannel channel;
  channel.force = force;
  channel.accelDamp = accelDamp;
  channel.brakeDamp = brakeDamp;
  channel.crashDamp = crashDamp;
  channel.input = 0;
  return channel;
}

}  // namespace

// The record is cleared first, so anything in it that has no row in the table is 0 and not left
// unset.
void DefaultParams(PhysicParams* params) {
  std::memset(params, 0, sizeof(*params));
  for (const Field& field : kFields) params->*field.member = field.byDefault;
}

// Defaults go in first, so the early return leaves a complete record. A block is taken whole or
// not at all: one that is too short gives no values, even for the fields it does hold.
void ReadParams(const void* block, uint32_t size, PhysicParams* params) {
  DefaultParams(params);
  if (!block || size < QORVEHICLEPHYSIC_PARAMS_SIZE) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(block);
  for (const Field& field : kFields) params->*field.member = FloatAt(bytes, field.offset);
}

// A null instance, a failed lookup and a lookup that finds nothing all come back as null, so
// callers need just one test.
VehicleInstPhysicData* RecordOf(VehicleInstance instance) {
  VehicleInstPhysicData* record = nullptr;
  if (!instance || FAILED(qorVehicle_GetVehicleInstPhysicData(instance, &record))) return nullptr;
  return record;
}

}  // namespace qorvphysic

using namespace qorvphysic;

VehiclePhysicData::~VehiclePhysicData() = default;
VehicleInstPhysicData::~VehicleInstPhysicData() = default;

// Needs room only for the used 84 bytes and leaves the rest of the block untouched. ReadParams
// asks for the full size, so a block meant to be read back must be that large.
HRESULT qorVehiclePhysic_DefaultParams(void* block, uint32_t size) {
  if (!block || size < QORVEHICLEPHYSIC_PARAMS_USED) return E_FAIL;
  PhysicParams defaults;
  DefaultParams(&defaults);
  uint8_t* bytes = static_cast<uint8_t*>(block);
  for (const Field& field : kFields) PutFloat(bytes, field.offset, defaults.*field.member);
  return S_OK;
}

// The caller owns the new record and gives it back through qorVehiclePhysic_DestroyVehicle. A
// missing or short block is no failure here, as the type then gets the default parameters.
HRESULT qorVehiclePhysic_CreateVehicle(VehicleType, const void* block, uint32_t size, VehiclePhysicData** record) {
  if (!record) return E_FAIL;
  PhysicParams p;
  ReadParams(block, size, &p);
  VehiclePhysicData* data = new VehiclePhysicData;
  data->cruise = Channel(p.cruiseForce, p.cruiseAccelDamp, p.cruiseBrakeDamp, p.cruiseCrashDamp);
  data->strafe = Channel(p.strafeForce, p.strafeAccelDamp, p.strafeBrakeDamp, p.strafeCrashDamp);
  data->mass = p.mass;
  data->yawAccel = p.yawAccel;
  data->yawDamp = p.yawDamp;
  data->yawStabilizer = p.yawStabilizer;
  data->clearance = p.clearance;
  data->lockHeight = p.lockHeight;
  data->normHeight = p.normHeight;
  data->elasticLinear = p.elasticLinear;
  data->elasticAngularZ = p.elasticAngularZ;
  data->elasticAngularX = p.elasticAngularX;
  data->crashAccel = p.crashAccel;
  data->bendFactor = p.bendFactor;
  data->curveAccel = p.curveAccel;
  *record = data;
  return S_OK;
}

HRESULT qorVehiclePhysic_DestroyVehicle(VehiclePhysicData* record) {
  delete record;
  return S_OK;
}

// The type's physics record must exist before any instance of it, since the drive channels are
// copied from there. On failure the output pointer is left unwritten.
HRESULT qorVehiclePhysic_CreateInstance(VehicleType type, VehicleInstance instance, VehicleInstPhysicData** record) {
  VehiclePhysicData* data = nullptr;
  if (!record || !type || FAILED(qorVehicle_GetVehiclePhysicData(type, &data)) || !data) return E_FAIL;
  VehicleInstPhysicData* inst = new VehicleInstPhysicData;
  inst->vehicleType = type;
  inst->vehicleInstance = instance;
  // Copies, not references: each instance needs its own input in the channel, and a later change
  // to the type's channels does not reach it.
  inst->cruise = data->cruise;
  inst->strafe = data->strafe;
  // Taken once at creation, so a later qorVehiclePhysic_SetLoopNum does not alter this count by
  // itself.
  inst->lapsLeft = State().settings.loopNum;
  *record = inst;
  return S_OK;
}

// Frees the instance's record alone; the type's record stays for its other instances. Null is
// accepted, as delete ignores it.
HRESULT qorVehiclePhysic_DestroyInstance(VehicleInstPhysicData* record) {
  delete record;
  return S_OK;
}
