// Effect records compiled into the effects module: every flight controller,
// fly effect, super particle hit and custom kind arrives in its list with the
// numbers its record holds, the test gun's fly block launches a projectile
// with its trail, and a super particle hit fires the weapon its text names.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "database/database_fixture.h"
#include "qor/database/vehicles_file.h"
#include "qor/effect/effect_fly_test.h"
#include "qor/effect/effect_test.h"
#include "qor/kernel/console_test.h"
#include "qor/vehicle/vobject.h"
#include "support/case_name.h"
#include "support/temp_folder.h"

namespace dbtest {
namespace {

using namespace qordb;

// Compiles effect blocks from vehicle databases and checks what reaches the effects module. The
// first test uses the program folder's database; the others build one from the kKinds table plus a
// hand-made "Burst" and "Shot" pair, write it to a scratch folder and restart the database over
// it. Compiling a block defines its effects, and playing the block afterwards creates flights and
// trail instances, so each test compiles before it plays or queries. All plays share this position
// and these axes: forward is +Z and up is +Y.
const float kAt[3] = {0, 10, 0}, kForward[3] = {0, 0, 1}, kUp[3] = {0, 1, 0};

// ---------------------------------------------------------------- the test database's gun

TEST_F(DatabaseTest, TheGunsFlyBlockLaunchesAShellThatCarriesItsTrail) {
  ASSERT_EQ(qorDatabase_CompileEffectBlock("GunFly", QORDATABASE_TFLYBLOCK), S_OK);
  ASSERT_EQ(qorEffect_PlayTFlyBlock("GunFly", kAt, kForward, kUp, nullptr, nullptr), S_OK);

  QorEffectTestFlight flights[4];
  ASSERT_EQ(qorEffectFlyTest_Flights("GunCtrl", flights, 4), 1);
  // The shell leaves along kForward, whose only nonzero component is Z.
  EXPECT_FLOAT_EQ(flights[0].direction[2], 1.0f);
  EXPECT_FLOAT_EQ(qorEffectTest_ControllerSpeed("GunCtrl", 0), 200.0f);  // no acceleration time
  QorEffectTestFlyInstance trail[4];
  ASSERT_EQ(qorEffectFlyTest_Instances("GunTrail", trail, 4), 1);
  EXPECT_TRUE(trail[0].alive);
  // The mask drops the top byte, so the trail must be white but may have faded by any amount.
  EXPECT_EQ(trail[0].colour & 0x00FFFFFFu, 0x00FFFFFFu);
}

// ---------------------------------------------------------------- every kind from a database of its own

// One effect record: its kind, key, text, the words that make it meaningful
// and, for the custom kinds, its parameter lines.
struct KindCase {
  // Becomes part of the test's name through NameFromWhat, so it has to differ from row to row.
  const char* what;
  EffectRecordClass kind;
  // Names both the effect and the block that holds it. It must be unique in the table and differ
  // from "Burst", "Shot", "ShotCtl" and "ShotTrl", which SetUp adds.
  const char* key;
  int32_t list;  // the list the effect arrives in; -1: none (the kind creates nothing)
  uint32_t capacity;  // the pool it gets (0: none)
  // Null leaves the record as MakeEffect built it.
  void (*fill)(EffectRecord& r);
  // Lines of the form Name=value, each ended by CR LF, stored as the effect's first blob; null
  // adds none.
  const char* lines;
};

// Expected of every effect that is found. No fill function sets it; the custom fly row spells it
// out in its lines as Flags=1.
constexpr uint32_t kFlags = 1;  // additive

using K = EffectRecordClass;
// The table drives two things: SetUp turns every row into an effect and a block, and the
// parameterised test runs once per row. A new row therefore enters the database of all the tests
// on this fixture.
const KindCase kKinds[] = {
    {"super particle hit", K::SuperPSHit, "SuperHit", QOREFFECTTEST_SUPER, 0,
     [](EffectRecord& r) {
       using R = SuperPSHitRecord;
       r.Set(R::normalOffset, 0.5f), r.Set(R::startRadius, 1), r.Set(R::polarAngle, 30);
       r.Set(R::polarSpread, 10), r.Set(R::count, 3);
     },
     nullptr},
    {"custom hit", K::CustomHit, "CustHit", -1, 0, nullptr, "Class=Nothing\r\n"},
    {"super particle hit 2", K::SuperPS2Hit, "Super2", QOREFFECTTEST_SUPER, 0,
     [](EffectRecord& r) {
       r.SetText(SuperPS2HitRecord::model, "models\\nothing.qorModel");
       // The mode starts at bit 4 of the options word, so mode 1 is stored as 16.
       r.Set(SuperPS2HitRecord::options, 1u << 4);  // mode 1
     },
     nullptr},
    {"constant controller", K::ConstTFlyControl, "ConstCtl", QOREFFECTTEST_CONTROLLER, 100,
     [](EffectRecord& r) {
       using R = ConstTFlyControlRecord;
       r.Set(R::speed, 150), r.Set(R::spin, 1), r.Set(R::radius, 0.5f), r.Set(R::accelMs, 1000);
     },
     nullptr},
    {"noise controller", K::NoiseTFlyControl, "NoiseCtl", QOREFFECTTEST_CONTROLLER, 100,
     [](EffectRecord& r) {
       using R = NoiseTFlyControlRecord;
       r.Set(R::speed, 150), r.Set(R::deviation, 2), r.Set(R::spin, 1), r.Set(R::radius, 0.5f);
       r.Set(R::accelMs, 1000), r.Set(R::intervalMs, 50);
     },
     nullptr},
    {"mortar controller", K::MortarTFlyControl, "MortCtl", QOREFFECTTEST_CONTROLLER, 100,
     [](EffectRecord& r) {
       using R = MortarTFlyControlRecord;
       r.Set(R::speed, 150), r.Set(R::elevationDegrees, 30), r.Set(R::gravity, 9.8f);
       r.Set(R::bounceDamping, 0.5f), r.Set(R::radius, 0.5f);
     },
     nullptr},
    {"custom controller", K::CustomTFlyController, "CustCtl", -1, 0, nullptr, "Class=Straight\r\n"},
    {"flare", K::FlareFly, "FlareFly", QOREFFECTTEST_FLY, 100,
     [](EffectRecord& r) { r.Set(FlareFlyRecord::spinFactor, 1), r.Set(FlareFlyRecord::viewExponent, 0); },
     nullptr},
    {"particle trail", K::PSFly, "PSFly", QOREFFECTTEST_FLY, 1000,
     [](EffectRecord& r) {
       using R = PSFlyRecord;
       // Has to come before the Set calls: the numbers share the text's bytes, and clearing the
       // text after them could wipe them.
       r.SetText(EffectRecordFields::text, nullptr);  // numbers in its place
       r.Set(R::particleSpeed, 10), r.Set(R::spriteRow, 1), r.Set(R::spriteColumn, 1);
       r.Set(R::middleColour, 0x80FFFFFFu), r.Set(R::endColour, 0x00FFFFFFu);
       r.Set(R::elevation, 90), r.Set(R::elevationSpread, 10), r.Set(R::spinSpeed, 30), r.Set(R::growth, 1);
       // The 500 trail particles are not the capacity the row checks, which is 1000.
       r.Set(R::emitIntervalMs, 20), r.Set(R::trailPoolSize, 500), r.Set(R::fadeInMs, 50);
       r.Set(R::fadeOutMs, 100);
     },
     nullptr},
    {"volume", K::VolumeFly, "VolFly", QOREFFECTTEST_FLY, 100,
     [](EffectRecord& r) { r.Set(VolumeFlyRecord::lengthSize, 8); }, nullptr},
    {"spec", K::SpecFly, "SpecFly", QOREFFECTTEST_FLY, 100,
     [](EffectRecord& r) { r.Set(SpecFlyRecord::frontLength, 4), r.Set(SpecFlyRecord::backLength, 2); }, nullptr},
    {"tail", K::TailFly, "TailFly", QOREFFECTTEST_FLY, 100,
     [](EffectRecord& r) {
       using R = TailFlyRecord;
       r.Set(R::sampleDistance, 1), r.Set(R::repeatLength, 4), r.Set(R::scrollSpeed, 0);
       r.Set(R::pointCount, 16), r.Set(R::middleKeyPercent, 50), r.Set(R::middleColour, ~0u);
       r.Set(R::endColour, 0);
     },
     nullptr},
    {"light", K::LightFly, "LightFly", QOREFFECTTEST_FLY, 100, nullptr, nullptr},
    {"trace", K::TraceFly, "TraceFly", QOREFFECTTEST_FLY, 100, nullptr, nullptr},
    {"model", K::ModelFly, "ModelFly", QOREFFECTTEST_FLY, 100,
     [](EffectRecord& r) { r.Set(ModelFlyRecord::growTimeMs, 100); }, nullptr},
    {"tail segment", K::TailSegFly, "SegFly", QOREFFECTTEST_FLY, 100,
     [](EffectRecord& r) {
       using R = TailSegFlyRecord;
       r.Set(R::textureLength, 4), r.Set(R::length, 6), r.Set(R::width, 1), r.Set(R::backSharePercent, 30);
     },
     nullptr},
    {"custom fly", K::CustomFly, "CustFly", QOREFFECTTEST_FLY, 100, nullptr,
     "Class=Model2FlyEffect\r\nModel=models\\nothing.qorModel\r\nFlags=1\r\n"},
    {"tumbling model", K::Model2Fly, "Mod2Fly", QOREFFECTTEST_FLY, 100,
     [](EffectRecord& r) {
       using R = Model2FlyRecord;
       // Bits 0 and 1 together, one switch each.
       r.Set(R::switches, 3);  // prelit, random
       r.Set(R::angularVelocity, 90), r.Set(R::angularVariancePercent, 10);
     },
     nullptr},
    {"custom fire", K::CustomFire, "CustFire", -1, 0, nullptr, "Class=Muzzle\r\n"},
    {"custom user", K::CustomUser, "CustUser", -1, 0, nullptr, "Class=Glow\r\n"},
};

// Kinds are numbered in groups, and each constant is the first kind of the next group, so the
// tests must stay in ascending order. A fire kind fails the first two comparisons and passes the
// third. Controllers and fly effects both fall in the second range, since a fly block holds both.
uint32_t BlockKindOf(EffectRecordClass kind) {
  return uint32_t(kind) < kControllerKinds ? QORDATABASE_HITBLOCK
         : uint32_t(kind) < kFireKinds     ? QORDATABASE_TFLYBLOCK
         : uint32_t(kind) < kUserKinds     ? QORDATABASE_FIREBLOCK
                                           : QORDATABASE_USERBLOCK;
}

// Gives every record the same colour, so the rows differ just in kind, key, text and what their
// fill function sets.
EffectSpec MakeEffect(EffectRecordClass kind, const char* key, const char* text) {
  return MakeEffectSpec(kind, key, text, 0xFF8040C0u);
}

// The database is a file of its own: one block per case holding the case's
// record, and a hit block "Burst" whose super particle hit fires the weapon
// "Shooter" with fly block "Shot".
class DatabaseEffectKinds : public DatabaseTest {
 protected:
  // The base class has already started the database over the program folder, so this builds the
  // new file first and then restarts the database on it.
  void SetUp() override {
    DatabaseTest::SetUp();
    FileSpec spec;
    for (const KindCase& c : kKinds) {
      EffectSpec e = MakeEffect(c.kind, c.key, "cube.bmp");
      // Runs on the finished default record, so a row's values win, and before the effect is
      // copied into spec.
      if (c.fill) c.fill(e.record);
      // The terminating zero is left out; the blob ends with the last CR LF.
      if (c.lines) e.blob1.assign(c.lines, c.lines + std::strlen(c.lines));
      spec.effects.push_back(e);
      // The block lists its effect by key. Sharing that key lets a test compile the block and look
      // up the effect with one name.
      spec.blocks.push_back(MakeBlockRecord(QORDATABASE_BLOCKKIND(BlockKindOf(c.kind)), c.key, {c.key}));
    }
    // For a super particle hit the text is a weapon's name, not a bitmap.
    EffectSpec burst = MakeEffect(K::SuperPSHit, "Burst", "Shooter");
    burst.record.Set(SuperPSHitRecord::count, 3);  // launches
    burst.record.Set(SuperPSHitRecord::polarSpread, 20.0f);
    EffectSpec control = MakeEffect(K::ConstTFlyControl, "ShotCtl", nullptr);
    control.record.Set(ConstTFlyControlRecord::speed, 100.0f);
    // No acceleration time, so shots have full speed from the start.
    control.record.Set(ConstTFlyControlRecord::accelMs, 0);
    spec.effects.insert(spec.effects.end(), {burst, control, MakeEffect(K::FlareFly, "ShotTrl", "cube.bmp")});
    spec.blocks.push_back(MakeBlockRecord(QORDATABASE_HITBLOCK, "Burst", {"Burst"}));
    spec.blocks.push_back(MakeBlockRecord(QORDATABASE_TFLYBLOCK, "Shot", {"ShotCtl", "ShotTrl"}));

    scratch_ = qortest::MakeTempFolder("qordbfx_");
    ASSERT_FALSE(scratch_.empty());
    std::filesystem::create_directories(scratch_ / "BASE");
    std::vector<uint8_t> bytes = BuildFile(spec);
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before Initialize reads it.
    std::ofstream(scratch_ / "BASE" / "vehicles.qorVehicles", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::string folder = scratch_.string() + "/";
    // The closing slash was appended first so that it is converted as well.
    for (char& c : folder)
      if (c == '/') c = '\\';
    // Needed because Initialize on a running database returns S_OK without reading again, which
    // would leave the program folder's index in place.
    qorDatabase_Finalize();
    qorDatabaseTest_SetProgramFolder(folder.c_str());
    ASSERT_EQ(qorDatabase_Initialize(), S_OK);
  }
  void TearDown() override {
    // Stops the database before its file is deleted. The error code below keeps a failed removal
    // from throwing.
    DatabaseTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(scratch_, ec);
  }
  std::filesystem::path scratch_;
};

class EachEffectKind : public DatabaseEffectKinds, public ::testing::WithParamInterface<KindCase> {};

TEST_P(EachEffectKind, ArrivesInItsListWithItsPoolAndFlags) {
  const KindCase& c = GetParam();
  ASSERT_EQ(qorDatabase_CompileEffectBlock(c.key, int32_t(BlockKindOf(c.kind))), S_OK);
  // The block holds one effect, so one event is expected. Matching compares prefixes: "effect 260"
  // finds "effect 260 EmpWave".
  EXPECT_TRUE(Matching("effect " + std::to_string(uint32_t(c.kind))).size() == 1);
  std::string console(1 << 16, '\0');
  console.resize(qorConsoleTest_CopyText(console.data(), console.size()));
  // Matters most for rows with list -1, whose lookups below fail by design and could not reveal a
  // rejected kind.
  EXPECT_EQ(console.find("has unable type"), std::string::npos) << console;
  QorEffectTestEffect effect{};
  // Walks every list, so an effect that also landed in a wrong one is caught; with list -1 all
  // lookups must fail.
  for (int32_t list = QOREFFECTTEST_COLOUR; list <= QOREFFECTTEST_USER; ++list) {
    SCOPED_TRACE(list);
    if (list != c.list) {
      EXPECT_EQ(qorEffectTest_GetEffect(list, c.key, &effect), E_FAIL);
      continue;
    }
    ASSERT_EQ(qorEffectTest_GetEffect(list, c.key, &effect), S_OK);
    EXPECT_EQ(effect.flags, kFlags);
    EXPECT_EQ(effect.capacity, c.capacity);
  }
}

INSTANTIATE_TEST_SUITE_P(Database, EachEffectKind, ::testing::ValuesIn(kKinds), qortest::NameFromWhat());

// The controllers take their speed and acceleration time from the record:
// full speed after the acceleration time (mortars: 100 ms), less before it.
TEST_F(DatabaseEffectKinds, ControllersFlyAtTheirRecordsSpeedAfterTheirAccelerationTime) {
  struct Expect {
    const char* key;
    uint32_t accelMs;
  } expect[] = {{"ConstCtl", 1000}, {"NoiseCtl", 1000}, {"MortCtl", 100}};
  for (const Expect& e : expect) {
    SCOPED_TRACE(e.key);
    ASSERT_EQ(qorDatabase_CompileEffectBlock(e.key, QORDATABASE_TFLYBLOCK), S_OK);
    EXPECT_FLOAT_EQ(qorEffectTest_ControllerSpeed(e.key, e.accelMs), 150.0f);
    // Halfway means 500 ms for the first two controllers and 50 ms for the mortar.
    EXPECT_LT(qorEffectTest_ControllerSpeed(e.key, e.accelMs / 2), 150.0f);
  }
}

// The particle trail record (numbers in its text field) makes a trail of its
// own; the flare beside it has none.
TEST_F(DatabaseEffectKinds, TheParticleTrailRecordMakesATrailAndTheFlareNone) {
  ASSERT_EQ(qorDatabase_CompileEffectBlock("PSFly", QORDATABASE_TFLYBLOCK), S_OK);
  ASSERT_EQ(qorDatabase_CompileEffectBlock("Shot", QORDATABASE_TFLYBLOCK), S_OK);
  // A null buffer asks for the count alone. 0 means the trail exists but is empty, as nothing was
  // played; -1 means there is no trail.
  EXPECT_EQ(qorEffectFlyTest_TrailParticles("PSFly", nullptr, 0), 0);
  EXPECT_EQ(qorEffectFlyTest_TrailParticles("ShotTrl", nullptr, 0), -1) << "a flare has no trail";
}

TEST_F(DatabaseEffectKinds, ASuperParticleHitFiresTheWeaponItsTextNamesOncePerLaunch) {
  // The weapon is defined by hand, because the scratch database holds effects and blocks but no
  // objects. Its name must equal the text of "Burst".
  ASSERT_EQ(qorVObject_BeginVObject(QORVOBJECT_WEAPON, "Shooter"), S_OK);
  ASSERT_EQ(qorVObject_FlyEffectBlock(0, "Shot"), S_OK);
  ASSERT_EQ(qorVObject_EndVObject(), S_OK);
  ASSERT_EQ(qorDatabase_CompileEffectBlock("Shot", QORDATABASE_TFLYBLOCK), S_OK);
  ASSERT_EQ(qorDatabase_CompileEffectBlock("Burst", QORDATABASE_HITBLOCK), S_OK);
  // Nothing flies yet, so the flights counted below come from the hit alone.
  EXPECT_EQ(qorEffectFlyTest_Flights("ShotCtl", nullptr, 0), 0);

  ASSERT_EQ(qorEffect_PlayHitBlock("Burst", kAt, kForward, kUp), S_OK);
  QorEffectTestFlight flights[8];
  // Three matches the count set in the "Burst" record. The check below allows one degree beyond
  // the 20 degree spread: cos 21 is about 0.934, compared with Y because the hit was played with
  // +Y as up.
  ASSERT_EQ(qorEffectFlyTest_Flights("ShotCtl", flights, 8), 3);
  // Launched within 20 degrees of the hit's normal.
  for (int i = 0; i < 3; ++i) EXPECT_GT(flights[i].direction[1], std::cos(21.0f * 3.14159265f / 180.0f)) << i;
  EXPECT_EQ(qorEffectFlyTest_Instances("ShotTrl", nullptr, 0), 3);

  // A second compile of the block changes nothing; the hit still fires.
  ASSERT_EQ(qorDatabase_CompileEffectBlock("Burst", QORDATABASE_HITBLOCK), S_OK);
  ASSERT_EQ(qorEffect_PlayHitBlock("Burst", kAt, kForward, kUp), S_OK);
  // The first three flights are still there and the second hit adds three. Had the repeated
  // compile doubled the block's effect, the total would be 9.
  EXPECT_EQ(qorEffectFlyTest_Flights("ShotCtl", flights, 8), 6);
}

}  // namespace
}  // namespace dbtest
