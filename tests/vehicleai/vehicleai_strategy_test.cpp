// The strategies running over time: a race along road 0 of a terrain for its
// laps, and a melee of three pilots.
#include <cmath>
#include <filesystem>
#include <vector>

#include "qor/platform/fileio.h"
#include "support/temp_folder.h"
#include "terrain/terrain_maker.h"
#include "vehicleai/vehicleai_fixture.h"

namespace vaitest {
namespace {

constexpr float kPi = 3.14159265f;

// A terrain whose road 0 is a closed circle of radius 40 around the middle,
// at the plane's height (the maker's plane lies at 10, as the fixture's ground).
class RaceTest : public AITest {
 protected:
  void SetUp() override {
    AITest::SetUp();
    ASSERT_EQ(qorTerrain_Initialize(), S_OK);
    terraintest::MakerOptions options;
    options.field = terraintest::Field::kPlane;
    options.objects = false;
    for (int i = 0; i < 100; ++i) {
      const float a = 2 * kPi * float(i) / 100.0f;
      options.roadCentre.push_back({40 * std::cos(a), 10.0f, 40 * std::sin(a)});
    }
    terraintest::Maker maker(options);
    maker.Build();
    folder_ = qortest::MakeTempFolder("qorvai_");
    ASSERT_FALSE(folder_.empty());
    file_ = folder_ + "/race.qorTerrain";
    ASSERT_TRUE(maker.WriteFile(file_.c_str()));
    HANDLE h = qorCreateFile(file_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(qorTerrain_Read(h, &terrain_), S_OK);
    qorCloseHandle(h);
    ASSERT_EQ(qorTerrain_SelectTerrain(terrain_), S_OK);
  }
  void TearDown() override {
    if (terrain_) qorTerrain_CloseHandle(terrain_);
    qorTerrain_Finalize();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    AITest::TearDown();
  }
  TerrainHandle terrain_ = nullptr;
  std::string folder_, file_;
};

TEST_F(RaceTest, RacePilotsSeekTheRoadFollowItForTheirLapsAndTurnQuiet) {
  Run("VPhysic:LoopNum 2");
  VehicleInstance v = Vehicle("racer", 0, 0, 1, 0);
  PilotInst p = Pilot("p", v);
  Run("AI:RaceAll");
  Frame();
  EXPECT_EQ(Inspect(p).subState, 1);
  EXPECT_EQ(Record(v)->behaviourRunning[QORVEHICLE_BHV_SEEK], 1);
  // The road's own points go with the terrain: the pilot follows its copy.
  int frames = 0, farthest = 0;
  for (; frames < 30000 && Inspect(p).subState != 2; ++frames) Frame();
  ASSERT_EQ(Inspect(p).subState, 2) << "never reached the road's start";
  ASSERT_NE(Inspect(p).path, 0u);
  EXPECT_EQ(Record(v)->lapsLeft, 2);
  bool sawLap2 = false;
  for (; frames < 60000 && Inspect(p).strategy == QORVEHICLEAI_RACE; ++frames) {
    Frame();
    farthest = std::max(farthest, int(Record(v)->pathIndex));
    sawLap2 = sawLap2 || Record(v)->lapsLeft == 1;
    float at[3];
    qorVehicle_GetInstanceCoords(v, nullptr, nullptr, nullptr, at);
    ASSERT_LT(std::fabs(std::hypot(at[0], at[2]) - 40.0f), 12.0f) << "left the road at frame " << frames;
  }
  EXPECT_EQ(Inspect(p).strategy, QORVEHICLEAI_QUIET);
  EXPECT_EQ(Inspect(p).subState, 0);
  EXPECT_TRUE(sawLap2);
  EXPECT_GT(farthest, 90);
  EXPECT_EQ(Record(v)->lapsLeft, 0);
}

TEST_F(RaceTest, ClosingTheTerrainLeavesNothingDangling) {
  VehicleInstance v = Vehicle("racer", 40, 0, 0, 1);
  PilotInst p = Pilot("p", v);
  qorVehicleAI_SetAllStrategy(QORVEHICLEAI_RACE);
  for (int i = 0; i < 5 && Inspect(p).subState != 2; ++i) Frame();
  ASSERT_EQ(Inspect(p).subState, 2);
  ASSERT_EQ(qorTerrain_CloseHandle(terrain_), S_OK);
  terrain_ = nullptr;
  for (int i = 0; i < 200; ++i) Frame();  // the sanitizer run checks every read
  EXPECT_EQ(Record(v)->behaviourRunning[QORVEHICLE_BHV_PATH_FOLLOWING], 1) << "its copy is still there";
}

TEST_F(AITest, RaceWaitsForARoad) {
  VehicleInstance v = Vehicle("racer", 0, 0);
  PilotInst p = Pilot("p", v);
  qorVehicleAI_SetAllStrategy(QORVEHICLEAI_RACE);
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(Inspect(p).subState, 0);
  EXPECT_EQ(Record(v)->currentBehaviour, 0);
}

// Alone (the only other vehicle has no pilot), a melee pilot seeks the middle
// and fails its search, over and over.
TEST_F(AITest, LoneMeleePilotAlternatesBetweenSeekAndSearch) {
  VehicleInstance v = Vehicle("alone", 0, 20, 0, -1);
  Vehicle("unpiloted", 0, -10);
  PilotInst p = Pilot("p", v);
  qorVehicleAI_SetAllStrategy(QORVEHICLEAI_MELEE);
  int restarts = 0;
  int32_t last = 0;
  for (int frame = 0; frame < 3000; ++frame) {
    Frame();
    const int32_t now = Inspect(p).subState;
    ASSERT_TRUE(now == 0 || now == 1) << "frame " << frame;
    restarts += last == 1 && now == 0;
    last = now;
  }
  EXPECT_GT(restarts, 10);
}

// Three melee pilots for ten seconds; then the pilots, physics and vehicles
// stop and start again in the same process (the physics' random generator seeded
// as before): the same melee ends with the same vehicles at the same places.
TEST_F(AITest, AfterARestartTheSameMeleeEndsTheSame) {
  auto melee = [&](std::vector<float>* out) {
    VehicleInstance v[3] = {Vehicle("a", -20, -10, 1, 0), Vehicle("b", 20, 0, -1, 0), Vehicle("c", 0, 25, 0, -1)};
    PilotInst p[3] = {Pilot("pa", v[0]), Pilot("pb", v[1]), Pilot("pc", v[2])};
    Run("AI:MeleeAll");
    for (int frame = 0; frame < 500; ++frame) Frame();
    for (int i = 0; i < 3; ++i) {
      float at[3];
      qorVehicle_GetInstanceCoords(v[i], nullptr, nullptr, nullptr, at);
      out->insert(out->end(), at, at + 3);
      out->push_back(float(Inspect(p[i]).subState));
    }
  };
  std::vector<float> first, second;
  ASSERT_NO_FATAL_FAILURE(melee(&first));
  TearDown();
  SetUp();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(melee(&second));
  EXPECT_EQ(first, second);
  EXPECT_NE(first[0], -20.0f) << "the first vehicle moved";
}

TEST_F(AITest, MeleeOfThreeRunsAMinuteWithoutNaN) {
  VehicleInstance v[3] = {Vehicle("a", -20, -10, 1, 0), Vehicle("b", 20, 0, -1, 0), Vehicle("c", 0, 25, 0, -1)};
  PilotInst p[3] = {Pilot("pa", v[0]), Pilot("pb", v[1]), Pilot("pc", v[2])};
  Run("AI:MeleeAll");
  bool attacked = false, fled = false;
  for (int frame = 0; frame < 3000; ++frame) {  // 60 s of 20 ms frames
    Frame();
    for (int i = 0; i < 3; ++i) {
      float at[3];
      qorVehicle_GetInstanceCoords(v[i], nullptr, nullptr, nullptr, at);
      const VehicleInstPhysicData* r = Record(v[i]);
      for (float c : {at[0], at[1], at[2], r->velocity[0], r->velocity[1], r->velocity[2], r->angularVelocity[1]})
        ASSERT_TRUE(std::isfinite(c)) << "vehicle " << i << " frame " << frame;
      attacked = attacked || Inspect(p[i]).subState == 4;
      fled = fled || Inspect(p[i]).subState == 3;
    }
  }
  EXPECT_TRUE(attacked);
  EXPECT_TRUE(fled);
}

}  // namespace
}  // namespace vaitest
