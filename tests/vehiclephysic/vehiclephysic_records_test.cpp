// The physics parameter block, the records built from it, the force queue,
// controls and behaviour bookkeeping.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "support/case_name.h"
#include "vehiclephysic/vehiclephysic_fixture.h"

namespace vphysictest {
namespace {

// Checks the physics module's bookkeeping from the parameter block up to stored behaviours. Byte
// helpers build blocks with a recognisable float at each offset, and the records made from them
// are flattened back into the same order, so one vector comparison covers a whole record. The
// later tests work on the live record of an instance: they call the public functions and then
// read, or deliberately overwrite, the record's fields. They rely on the fixture having connected
// the doors and started the vehicle module, because type and instance records are created through
// it.
struct FieldDefault {
  uint32_t offset;
  float value;
};
// The 21 floats of the block with their defaults, by offset.
const FieldDefault kDefaults[] = {{0, 1000},  {4, 10000},  {8, 200},     {12, 400},    {16, 100},   {20, 3000},
                                  {24, 400},  {28, 3000},  {32, 300},    {36, 1.5f},   {40, 1.5f},  {44, 0.003f},
                                  {48, 1},    {52, 1},     {56, 2},      {60, 70000},  {64, 20000}, {68, 80000},
                                  {72, 30},   {76, 1000},  {80, 10}};

// Reads by byte offset instead of by member name, so the struct's layout is tested along with its
// values. The offset must leave four bytes inside PhysicParams.
float FieldAt(const PhysicParams& p, uint32_t offset) {
  float f;
  std::memcpy(&f, reinterpret_cast<const uint8_t*>(&p) + offset, 4);
  return f;
}

// Stores the least significant byte first whatever the host's order: 1.0f has the bits 0x3F800000
// and is written as 00 00 80 3F. The block is not grown, so offset + 3 must already lie inside it.
void PutFloat(std::vector<uint8_t>& block, uint32_t offset, float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) block[offset + uint32_t(i)] = uint8_t(bits >> (8 * i));
}

// The record's fields in block order.
std::vector<float> Fields(const VehiclePhysicData& d) {
  // Entry i must be the field read from offset i * 4, since the callers compare this list with
  // kDefaults and with the 100 + i pattern. Note the Z spring before the X spring: entry 16 is
  // offset 64 and entry 17 is offset 68.
  return {d.mass,          d.cruise.force,    d.cruise.accelDamp, d.cruise.brakeDamp, d.cruise.crashDamp,
          d.strafe.force,  d.strafe.accelDamp, d.strafe.brakeDamp, d.strafe.crashDamp, d.yawAccel,
          d.yawDamp,       d.yawStabilizer,   d.clearance,        d.lockHeight,       d.normHeight,
          d.elasticLinear, d.elasticAngularZ, d.elasticAngularX,  d.crashAccel,       d.bendFactor,
          d.curveAccel};
}

// Lets floats be compared as integers. A NaN is unequal even to itself, and 0 equals -0, so a
// float comparison could reject a correct copy or accept a changed sign bit.
std::vector<uint32_t> Bits(const std::vector<float>& values) {
  std::vector<uint32_t> bits;
  for (float f : values) bits.push_back(std::bit_cast<uint32_t>(f));
  return bits;
}

// Depends on kDefaults being listed by rising offset without gaps, which makes index i stand for
// offset i * 4, as in Fields.
std::vector<float> DefaultValues() {
  std::vector<float> v;
  for (const FieldDefault& f : kDefaults) v.push_back(f.value);
  return v;
}

// A block whose field i holds 100 + i (and 64, 68 distinct).
std::vector<uint8_t> DistinctBlock(size_t size = 1024) {
  // The 21 floats take 84 bytes, so size must be at least that; the rest stays zero. Offset 64,
  // for example, holds 116 because it is float number 16.
  std::vector<uint8_t> block(size, 0);
  for (uint32_t i = 0; i < 21; ++i) PutFloat(block, i * 4, 100.0f + float(i));
  return block;
}

using VPhysicParams = VPhysicTest;

// Covers both sources of defaults: the reader given no block, and the writer that fills a caller's
// buffer.
TEST_F(VPhysicParams, TheDefaultsAreExactAndTheStabilizerHasItsBitPattern) {
  PhysicParams p;
  qorVehiclePhysicTest_ReadParams(nullptr, 0, &p);
  for (const FieldDefault& f : kDefaults) EXPECT_EQ(FieldAt(p, f.offset), f.value) << f.offset;
  // Pins the exact bits, which the byte check on the written block below relies on.
  EXPECT_EQ(std::bit_cast<uint32_t>(p.yawStabilizer), 0x3B449BA6u);
  for (uint8_t b : p.reserved) ASSERT_EQ(b, 0);

  // The writer fills the first 84 bytes, little-endian, and nothing behind them.
  std::vector<uint8_t> block(1024, 0xEE);
  // The 0xEE filling makes an untouched byte recognisable, so bytes 84 and 1023 show that the
  // writer stopped after the last float.
  ASSERT_EQ(qorVehiclePhysic_DefaultParams(block.data(), 1024), S_OK);
  // Offset 44 is the yaw stabilizer; 0x3B449BA6 with its lowest byte first reads A6 9B 44 3B.
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 44, block.begin() + 48), (std::vector<uint8_t>{0xA6, 0x9B, 0x44, 0x3B}));
  EXPECT_EQ(block[84], 0xEE);
  EXPECT_EQ(block[1023], 0xEE);
  // One byte less than the 84 that are written is refused, as is a null buffer.
  EXPECT_EQ(qorVehiclePhysic_DefaultParams(block.data(), 83), E_FAIL);
  EXPECT_EQ(qorVehiclePhysic_DefaultParams(nullptr, 1024), E_FAIL);
}

// The label becomes part of the generated test's name, so it may hold only letters and digits and
// must differ between cases.
struct BlockCase {
  size_t size;
  bool used;
  const char* label;
};

class VPhysicBlocks : public VPhysicTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(VPhysicBlocks, ABlockOfAtLeast1024BytesIsUsedAnythingShorterGivesTheDefaults) {
  // The block's bytes always hold the distinct floats; only the size told differs.
  const std::vector<uint8_t> block = DistinctBlock(std::max<size_t>(GetParam().size, 1024));
  VehiclePhysicData* record = nullptr;
  // The record is created directly, without a vehicle type, so it belongs to this test and has to
  // be destroyed here.
  ASSERT_EQ(qorVehiclePhysic_CreateVehicle(nullptr, block.data(), uint32_t(GetParam().size), &record), S_OK);
  ASSERT_NE(record, nullptr);
  std::vector<float> expected;
  for (uint32_t i = 0; i < 21; ++i) expected.push_back(100.0f + float(i));
  EXPECT_EQ(Fields(*record), GetParam().used ? expected : DefaultValues());
  EXPECT_EQ(record->cruise.input, 0);
  EXPECT_EQ(record->strafe.input, 0);
  qorVehiclePhysic_DestroyVehicle(record);
}

// 84 bytes would hold all 21 floats and still count as too short; 1023 and 1024 sit on either side
// of the limit.
INSTANTIATE_TEST_SUITE_P(Sizes, VPhysicBlocks,
                         ::testing::Values(BlockCase{0, false, "Empty"}, BlockCase{84, false, "UsedPartOnly"},
                                           BlockCase{1023, false, "OneShort"}, BlockCase{1024, true, "Exact"},
                                           BlockCase{4096, true, "Longer"}),
                         [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.label); });

// The two springs lie in the order Z, X, so a reader that assumes X first would swap them. Two
// values far from the 100 + i pattern make such a swap visible.
TEST_F(VPhysicParams, Offset64IsTheRollSpringAnd68ThePitchSpring) {
  std::vector<uint8_t> block = DistinctBlock();
  PutFloat(block, 64, 1111);
  PutFloat(block, 68, 2222);
  VehicleType type = Define("Crossed", block.data(), 1024);
  EXPECT_EQ(TypeRecord(type)->elasticAngularZ, 1111);
  EXPECT_EQ(TypeRecord(type)->elasticAngularX, 2222);
  EXPECT_EQ(TypeRecord(Define("Plain"))->elasticAngularX, 80000);  // no block: defaults
}

// The reader under damage: cut blocks, flipped bits, any size. A block of
// 1024 bytes or more gives exactly its 21 floats (whatever their bits), any
// shorter one the defaults, and nothing reads beyond what was given.
TEST_F(VPhysicParams, MutatedBlocksReadExactlyTheirBytesOrTheDefaults) {
  // The fixed seed makes every run produce the same blocks, so a failing round number can be
  // reproduced.
  uint32_t state = 12345;
  auto next = [&state] {
    // A linear congruential generator that relies on unsigned wrap-around. The low bits of such a
    // generator repeat after short periods, hence the shift by 8 before the value is used.
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  // 1200 bytes cover the largest size drawn below, 1024 + 175 = 1199.
  const std::vector<uint8_t> base = DistinctBlock(1200);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = base;
    const uint32_t kind = next() % 3;
    size_t size = 1024;
    // Sizes run from 0 to 1199, so some of these rounds still reach 1024 and must give the block's
    // own floats.
    if (kind == 0) size = next() % 1200;                                   // truncation
    // Up to 15 single-bit flips over the first 1024 bytes. Those behind byte 83 must leave the
    // record unchanged, while those before it may turn a float into a NaN or an infinity.
    if (kind == 1)
      for (uint32_t n = next() % 16; n > 0; --n) bytes[next() % 1024] ^= uint8_t(1u << (next() % 8));  // flips
    if (kind == 2) size = 1024 + next() % 176;                             // longer blocks
    // Exactly the bytes given, so that a read past them is caught by the sanitizers.
    std::vector<uint8_t> given(bytes.begin(), bytes.begin() + long(size));
    VehiclePhysicData* record = nullptr;
    // An empty vector's data() may or may not be null, so size 0 is passed with an explicit null.
    ASSERT_EQ(qorVehiclePhysic_CreateVehicle(nullptr, given.empty() ? nullptr : given.data(), uint32_t(size), &record),
              S_OK);
    std::vector<float> expected = DefaultValues();
    // The expectation comes from the mutated bytes, not from base, because flipped floats must
    // arrive unaltered, with no range check or clamping.
    if (size >= 1024)
      for (uint32_t i = 0; i < 21; ++i) std::memcpy(&expected[i], &bytes[i * 4], 4);
    ASSERT_EQ(Bits(Fields(*record)), Bits(expected)) << "round " << round << " size " << size;
    qorVehiclePhysic_DestroyVehicle(record);
  }
}

// ---------------------------------------------------------------- records

using VPhysicRecords = VPhysicTest;

// Forces are copied from the type (101 and 108 are floats 1 and 8 of the block), but mass starts
// at 0 and inertia at 5000 although the block's mass is 100.
TEST_F(VPhysicRecords, AnInstanceRecordStartsFromItsTypeAndTheLoopSetting) {
  std::vector<uint8_t> block = DistinctBlock();
  VehicleType type = Define("Tank", block.data(), 1024);
  // Has to run before Create, since the lap count is taken from the setting when the record is
  // made.
  Run("VPhysic:LoopNum 3");
  VehicleInstance v = Create("Tank", "t");
  VehicleInstPhysicData* r = Record(v);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->vehicleType, type);
  EXPECT_EQ(r->vehicleInstance, v);
  EXPECT_EQ(r->lapsLeft, 3);
  EXPECT_EQ(r->mass, 0);
  EXPECT_EQ(std::vector<float>(r->groundNormal, r->groundNormal + 3), (std::vector<float>{0, 1, 0}));
  EXPECT_EQ(std::vector<float>(r->inertia, r->inertia + 3), (std::vector<float>{5000, 5000, 5000}));
  EXPECT_EQ(r->cruise.force, 101);
  EXPECT_EQ(r->strafe.crashDamp, 108);
  EXPECT_EQ(r->forceCount, 0);
  EXPECT_EQ(r->currentBehaviour, 0);
  Run("VPhysic:LoopNum 1");
  EXPECT_EQ(Record(Create("Tank", "u"))->lapsLeft, 1);
  EXPECT_EQ(qorVehiclePhysic_GetLoopNum(), 1);
}

// A missing type or output pointer is an error and leaves the caller's variable alone, whereas
// destroying a null record succeeds, so cleanup code needs no check of its own.
TEST_F(VPhysicRecords, CreatingAnInstanceRecordNeedsTheTypeRecord) {
  VehicleInstPhysicData* record = nullptr;
  EXPECT_EQ(qorVehiclePhysic_CreateInstance(nullptr, nullptr, &record), E_FAIL);
  VehicleType type = Define("Tank");
  EXPECT_EQ(qorVehiclePhysic_CreateInstance(type, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(qorVehiclePhysic_DestroyInstance(nullptr), S_OK);
  EXPECT_EQ(qorVehiclePhysic_DestroyVehicle(nullptr), S_OK);
  EXPECT_EQ(qorVehiclePhysic_CreateVehicle(type, nullptr, 0, nullptr), E_FAIL);
}

// The queue holds 16 forces and no update runs in between to use them. The call with i = 16 still
// returns S_OK, so a caller can't tell that its force was dropped; the last one kept is i = 15
// with value 30.
TEST_F(VPhysicRecords, TheSeventeenthForceBeforeAStepIsDropped) {
  Define("Tank");
  VehicleInstance v = Create("Tank", "t");
  for (int i = 0; i < 17; ++i) {
    const float point[3] = {float(i), 0, 0}, dir[3] = {0, 0, 1};
    ASSERT_EQ(qorVehiclePhysic_Force(v, point, dir, float(i) * 2), S_OK);
  }
  VehicleInstPhysicData* r = Record(v);
  EXPECT_EQ(r->forceCount, 16);
  EXPECT_EQ(r->forces[15].point[0], 15);
  EXPECT_EQ(r->forces[15].value, 30);
  const float p[3] = {0, 0, 0};
  EXPECT_EQ(qorVehiclePhysic_Force(nullptr, p, p, 1), S_OK);  // no record: left alone
}

TEST_F(VPhysicRecords, ActionsAreRefusedWhileABehaviourIsCurrentAndAimStoresNothing) {
  Define("Tank");
  VehicleInstance v = Create("Tank", "t");
  VehicleInstPhysicData* r = Record(v);
  ASSERT_EQ(qorVehiclePhysic_Action(v, QORVEHICLE_ACTION_CRUISE, 0.5f, nullptr), S_OK);
  ASSERT_EQ(qorVehiclePhysic_Action(v, QORVEHICLE_ACTION_ROLL, -0.25f, nullptr), S_OK);
  EXPECT_EQ(r->cruise.input, 0.5f);
  EXPECT_EQ(r->rollInput, -0.25f);
  // Aim is accepted, yet the value 7 must not turn up in any of the six inputs compared next.
  EXPECT_EQ(qorVehiclePhysic_Action(v, QORVEHICLE_ACTION_AIM, 7, nullptr), S_OK);
  const std::vector<float> inputs = {r->cruise.input, r->strafe.input, r->yawInput,
                                     r->pitchInput,   r->rollInput,    r->altitudeInput};
  EXPECT_EQ(inputs, (std::vector<float>{0.5f, 0, 0, 0, -0.25f, 0}));
  const RotateParams rotate{{0, 0, 1}};
  // Starting a behaviour leaves the inputs as they were: cruise is still 0.5 afterwards, and the
  // refused action doesn't change it either.
  ASSERT_EQ(qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_ROTATE, &rotate, sizeof(rotate)), S_OK);
  EXPECT_EQ(qorVehiclePhysic_Action(v, QORVEHICLE_ACTION_CRUISE, 1, nullptr), E_FAIL);
  EXPECT_EQ(r->cruise.input, 0.5f);
  EXPECT_EQ(qorVehiclePhysic_Action(nullptr, QORVEHICLE_ACTION_CRUISE, 1, nullptr), E_FAIL);
}

// Setting the position through the vehicle module reaches the physics record and clears the
// velocity only.
TEST_F(VPhysicRecords, SetPositionStopsTheVehicleButKeepsItsTurning) {
  Define("Tank");
  VehicleInstance v = Create("Tank", "t");
  VehicleInstPhysicData* r = Record(v);
  r->velocity[0] = 3;
  r->angularVelocity[1] = 2;
  ASSERT_EQ(qorVehicle_SetPosition(v, 1, 2, 3), S_OK);
  EXPECT_EQ(r->velocity[0], 0);
  EXPECT_EQ(r->angularVelocity[1], 2);
  EXPECT_EQ(qorVehiclePhysic_ResetInstance(nullptr), S_OK);
}

// ---------------------------------------------------------------- behaviours

using VPhysicBehaviours = VPhysicTest;

TEST_F(VPhysicBehaviours, StartingCopiesTheBlockIntoAClearedOneAndStoppingZeroesTheInputs) {
  Define("Tank");
  VehicleInstance v = Create("Tank", "t");
  VehicleInstPhysicData* r = Record(v);
  // Dirties the slot of behaviour 1, the seek, so that the zeros found behind the copied
  // parameters prove the slot was cleared first.
  std::memset(r->behaviourParams[1], 0x5A, 256);
  const SeekParams seek{{1, 2, 3}, 4, 0, 0};
  // Must come before the behaviour starts, because actions are refused while one is current. It
  // leaves a yaw input for the stop to clear.
  ASSERT_EQ(qorVehiclePhysic_Action(v, QORVEHICLE_ACTION_YAW, 1, nullptr), S_OK);
  ASSERT_EQ(qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_SEEK, &seek, sizeof(seek)), S_OK);
  EXPECT_EQ(r->currentBehaviour, 1);
  EXPECT_EQ(r->behaviourRunning[1], 1);
  EXPECT_EQ(std::memcmp(r->behaviourParams[1], &seek, sizeof(seek)), 0);
  EXPECT_EQ(r->behaviourParams[1][sizeof(seek)], 0);
  EXPECT_EQ(r->behaviourParams[1][255], 0);
  ASSERT_EQ(qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_NONE, nullptr, 0), S_OK);
  EXPECT_EQ(r->currentBehaviour, 0);
  EXPECT_EQ(r->behaviourRunning[1], 0);
  EXPECT_EQ(r->yawInput, 0);
}

// Ids 32 and -1 and a size of 257 lie just outside the limits, and 256 bytes is the largest block
// accepted. A refused call must leave no running flag and no current behaviour behind.
TEST_F(VPhysicBehaviours, OutOfRangeIdsAndBlocksAreRefused) {
  Define("Tank");
  VehicleInstance v = Create("Tank", "t");
  VehicleInstPhysicData* r = Record(v);
  std::vector<uint8_t> big(257, 1);
  EXPECT_EQ(qorVehiclePhysic_Behaviour(v, 32, big.data(), 4), E_FAIL);
  EXPECT_EQ(qorVehiclePhysic_Behaviour(v, -1, big.data(), 4), E_FAIL);
  EXPECT_EQ(qorVehiclePhysic_Behaviour(v, 1, big.data(), 257), E_FAIL);
  EXPECT_EQ(qorVehiclePhysic_Behaviour(v, 1, nullptr, 4), E_FAIL);
  EXPECT_EQ(qorVehiclePhysic_Behaviour(nullptr, 1, big.data(), 4), E_FAIL);
  EXPECT_EQ(r->currentBehaviour, 0);
  for (int32_t flag : r->behaviourRunning) EXPECT_EQ(flag, 0);
  EXPECT_EQ(qorVehiclePhysic_Behaviour(v, 1, big.data(), 256), S_OK);
}

TEST_F(VPhysicBehaviours, ACurrentBehaviourWhoseFlagWasClearedEndsAtTheNextUpdate) {
  Define("Tank");
  VehicleInstance v = Create("Tank", "t");
  VehicleInstPhysicData* r = Record(v);
  const VelocityParams velocity{{0, 0, 5}};
  ASSERT_EQ(qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_VELOCITY, &velocity, sizeof(velocity)), S_OK);
  // Written straight into the record, since an action would be refused while the behaviour is
  // current.
  r->cruise.input = 1;  // a demand the behaviour left
  ASSERT_EQ(qorVehiclePhysic_Update(v, 0.1f), S_OK);
  EXPECT_EQ(r->currentBehaviour, QORVEHICLE_BHV_VELOCITY);  // still running
  // Clearing only the flag leaves currentBehaviour set; the next update notices the mismatch, ends
  // the behaviour and zeroes the inputs.
  r->behaviourRunning[QORVEHICLE_BHV_VELOCITY] = 0;
  ASSERT_EQ(qorVehiclePhysic_Update(v, 0.1f), S_OK);
  EXPECT_EQ(r->currentBehaviour, 0);
  EXPECT_EQ(r->cruise.input, 0);
  // Two updates of 0.1 s give 0.25 * 0.2 = 0.05, so the marker turns on in the update that ends
  // the behaviour too.
  EXPECT_NEAR(Settings().markerAngle, 0.05f, 1e-6);  // 0.25 dt a step
  EXPECT_EQ(qorVehiclePhysic_Update(nullptr, 1), S_OK);
}

// The block stores an id rather than a pointer, so a target destroyed during the attack resolves
// to null instead of dangling.
TEST_F(VPhysicBehaviours, AttackBlocksNameTheirTargetByHandleAndADestroyedTargetIsNone) {
  Define("Tank");
  VehicleInstance hunter = Create("Tank", "hunter");
  VehicleInstance prey = Create("Tank", "prey");
  const AttackRotateParams attack{qorVehicle_GetInstanceId(prey), QORVEHICLE_WEAPON_PRIMARY, 1, 2.0f, 0};
  ASSERT_EQ(qorVehiclePhysic_Behaviour(hunter, QORVEHICLE_BHV_ATTACK_ROTATE, &attack, sizeof(attack)), S_OK);
  AttackRotateParams stored{};
  // The parameters are kept as raw bytes, so they are copied out. The copy doesn't follow the
  // record, which is why it is taken again after the stop.
  std::memcpy(&stored, Record(hunter)->behaviourParams[QORVEHICLE_BHV_ATTACK_ROTATE], sizeof(stored));
  EXPECT_EQ(qorVehicle_InstanceFromId(stored.targetVehicle), prey);
  ASSERT_EQ(qorVehicle_DestroyInstance(prey), S_OK);
  EXPECT_EQ(qorVehicle_InstanceFromId(stored.targetVehicle), nullptr);
  // Stopping all clears the attack's target first.
  ASSERT_EQ(qorVehiclePhysic_Behaviour(hunter, QORVEHICLE_BHV_NONE, nullptr, 0), S_OK);
  std::memcpy(&stored, Record(hunter)->behaviourParams[QORVEHICLE_BHV_ATTACK_ROTATE], sizeof(stored));
  EXPECT_EQ(stored.targetVehicle, 0u);
}

TEST_F(VPhysicBehaviours, PathsAreCopiesUnderHandlesThatAreNeverReused) {
  float points[6] = {0, 0, 0, 10, 0, 0};
  uint32_t a = 0, b = 0;
  ASSERT_EQ(qorVehiclePhysic_CreatePath(points, 2, &a), S_OK);
  // Changes the caller's array after the path was made; the stored path must still hold 10 there.
  points[3] = 99;
  const float* got = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(qorVehiclePhysic_GetPath(a, &got, &count), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(got[3], 10);
  ASSERT_EQ(qorVehiclePhysic_FreePath(a), S_OK);
  EXPECT_EQ(qorVehiclePhysic_GetPath(a, &got, &count), E_FAIL);
  ASSERT_EQ(qorVehiclePhysic_CreatePath(points, 2, &b), S_OK);
  // The first path is already freed here, so an allocator that recycled handles would return the
  // same one, and a behaviour still holding the old handle would follow the wrong path.
  EXPECT_NE(a, b);
  EXPECT_NE(b, 0u);
  EXPECT_EQ(qorVehiclePhysic_CreatePath(points, 0, &b), E_FAIL);
  EXPECT_EQ(qorVehiclePhysic_CreatePath(nullptr, 2, &b), E_FAIL);
  // Freeing an unknown handle counts as success, unlike looking one up.
  EXPECT_EQ(qorVehiclePhysic_FreePath(12345), S_OK);
}

// The module finalised (with the vehicle module) and started again hands out
// the path handles its first start did.
TEST_F(VPhysicBehaviours, AStartAfterFinalizeHandsOutThePathHandlesOfTheFirstStart) {
  // Handles are unique only within one start, so a handle kept across Finalize could name a
  // different path afterwards.
  const float points[6] = {0, 0, 0, 10, 0, 0};
  auto handles = [&] {
    std::vector<uint32_t> made(3);
    for (uint32_t& h : made) EXPECT_EQ(qorVehiclePhysic_CreatePath(points, 2, &h), S_OK);
    return made;
  };
  // This start's first paths, after a Finalize that found paths to free.
  ASSERT_EQ(qorVehicle_Finalize(), S_OK);
  ASSERT_EQ(qorVehicle_Initialize(), S_OK);
  const std::vector<uint32_t> first = handles();
  // The three paths are deliberately not freed, so Finalize has to drop them and reset the counter
  // for the next start to begin at 1 again.
  ASSERT_EQ(qorVehicle_Finalize(), S_OK);
  ASSERT_EQ(qorVehicle_Initialize(), S_OK);
  EXPECT_EQ(handles(), first);
  EXPECT_EQ(first, (std::vector<uint32_t>{1, 2, 3})) << "a start hands out 1, 2, 3";
}

}  // namespace
}  // namespace vphysictest
