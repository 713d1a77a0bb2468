// Steering behaviours driving a vehicle on the analytic ground: seek and the
// dispatch's end, path following with laps on closed and degenerate paths,
// autothrottle, the start call's refusals and bit-identical runs.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qor/vehicle/vehicle_test.h"
#include "support/case_name.h"
#include "vehiclephysic/vehiclephysic_ground.h"

namespace vphysictest {
namespace {

constexpr float kPi = 3.14159265f;

// count points on a circle of radius around the origin, anticlockwise seen
// from above, at the plane's height.
std::vector<float> Circle(int count, float radius) {
  std::vector<float> points;
  for (int i = 0; i < count; ++i) {
    const float a = 2 * kPi * float(i) / float(count);
    const float x = radius * std::cos(a), z = radius * std::sin(a);
    points.insert(points.end(), {x, g_ground.Height(z), z});
  }
  return points;
}

class BehaviourTest : public GroundTest {
 protected:
  // Starts path following on a path of points with laps to drive.
  uint32_t Follow(VehicleInstance v, const std::vector<float>& points, int laps) {
    uint32_t path = 0;
    EXPECT_EQ(qorVehiclePhysic_CreatePath(points.data(), uint32_t(points.size() / 3), &path), S_OK);
    VehicleInstPhysicData* r = Record(v);
    r->pathIndex = r->aheadIndex = 0;
    r->lapsLeft = laps;
    const PathFollowingParams block{uint32_t(points.size() / 3), path, 0};
    EXPECT_EQ(qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_PATH_FOLLOWING, &block, sizeof(block)), S_OK);
    return path;
  }
  // Updates until the behaviour's flag drops; the number of updates, or -1.
  static int RunUntilDone(VehicleInstance v, int32_t id, float dt, int most) {
    VehicleInstPhysicData* r = Record(v);
    for (int i = 0; i < most; ++i) {
      qorVehiclePhysic_Update(v, dt);
      if (!r->behaviourRunning[id]) return i + 1;
    }
    return -1;
  }
};

TEST_F(BehaviourTest, SeekWithinItsRadiusEndsThenTheDispatchClearsInputs) {
  Run("VPhysic:DebugInfo 1");  // the end beeps, and a headless run goes on
  VehicleInstance v = Place("v");
  VehicleInstPhysicData* r = Record(v);
  float p[3];
  Position(v, p);
  const SeekParams seek{{p[0] + 0.5f, p[1], p[2]}, 1.0f, 0, 0};
  ASSERT_EQ(qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_SEEK, &seek, sizeof(seek)), S_OK);
  r->yawInput = 0.7f;
  qorVehiclePhysic_Update(v, 0.02f);
  EXPECT_EQ(r->behaviourRunning[QORVEHICLE_BHV_SEEK], 0);
  EXPECT_EQ(r->currentBehaviour, QORVEHICLE_BHV_SEEK) << "kept until the next dispatch";
  EXPECT_EQ(qorVehiclePhysic_Action(v, QORVEHICLE_ACTION_CRUISE, 1.0f, nullptr), E_FAIL);
  qorVehiclePhysic_Update(v, 0.02f);
  EXPECT_EQ(r->currentBehaviour, 0);
  for (float input : {r->cruise.input, r->strafe.input, r->yawInput, r->pitchInput, r->rollInput, r->altitudeInput})
    EXPECT_EQ(input, 0.0f);
  EXPECT_EQ(qorVehiclePhysic_Action(v, QORVEHICLE_ACTION_CRUISE, 1.0f, nullptr), S_OK);
}

// Seek drives to a point behind the vehicle's right; its demands stay in
// [-1, 1] and reach the vehicle's controls too.
TEST_F(BehaviourTest, SeekReachesAPointAndDrivesTheControls) {
  VehicleInstance v = Place("v");
  VehicleInstPhysicData* r = Record(v);
  const SeekParams seek{{25, g_ground.Height(-20), -20}, 2.0f, 0, 0};
  ASSERT_EQ(qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_SEEK, &seek, sizeof(seek)), S_OK);
  bool sawCruise = false;
  int updates = 0;
  for (; updates < 3000 && r->behaviourRunning[QORVEHICLE_BHV_SEEK]; ++updates) {
    qorVehiclePhysic_Update(v, 0.02f);
    for (float d : {r->cruise.input, r->yawInput, r->pitchInput}) ASSERT_LE(std::fabs(d), 1.0f);
    EXPECT_EQ(r->strafe.input, 0.0f);
    QorVehicleTestInstance t{};
    ASSERT_EQ(qorVehicleTest_GetInstance(v, &t), S_OK);
    EXPECT_EQ(t.cruiseSign, r->cruise.input > 0 ? 1 : r->cruise.input < 0 ? -1 : 0);
    sawCruise = sawCruise || r->cruise.input != 0;
  }
  EXPECT_TRUE(sawCruise);
  ASSERT_LT(updates, 3000) << "seek never arrived";
  float p[3];
  Position(v, p);
  EXPECT_LT(std::hypot(p[0] - 25.0f, p[2] + 20.0f), 2.0f);
}

TEST_F(BehaviourTest, PathFollowingEndsWhenTheLastLapWrapsNearThePath) {
  for (int laps : {1, 2}) {
    const std::string name = "v" + std::to_string(laps);
    VehicleInstance v = Place(name.c_str(), 30, 0);  // on point 0, facing along the circle
    VehicleInstPhysicData* r = Record(v);
    const std::vector<float> circle = Circle(120, 30);
    const uint32_t path = Follow(v, circle, laps);
    int farthest = 0, updates = 0;
    for (; updates < 20000 && r->behaviourRunning[QORVEHICLE_BHV_PATH_FOLLOWING]; ++updates) {
      const int32_t before = r->pathIndex;
      qorVehiclePhysic_Update(v, 0.02f);
      if (r->pathIndex > farthest) farthest = r->pathIndex;
      if (!r->behaviourRunning[QORVEHICLE_BHV_PATH_FOLLOWING]) {
        // It ended at the wrap from the end of the path to its start.
        EXPECT_GT(before, 100);
        float p[3];
        Position(v, p);
        EXPECT_LT(std::hypot(p[0] - 30.0f, p[2]), 12.0f) << "near point 0";
      }
    }
    ASSERT_LT(updates, 20000) << laps << " laps never ended";
    EXPECT_GT(farthest, 100) << "went round";
    EXPECT_EQ(r->lapsLeft, 0);
    // Two laps take about twice as long as one.
    static int oneLap = 0;
    if (laps == 1) oneLap = updates;
    else EXPECT_GT(updates, oneLap * 3 / 2);
    qorVehiclePhysic_FreePath(path);
    qorVehicle_DestroyInstance(v);
  }
}

// Short and degenerate paths never read past their points (the sanitizer run
// checks); a path without two distinct points, an empty one and a freed one
// end the behaviour.
TEST_F(BehaviourTest, ShortEmptyFreedAndPointLikePaths) {
  struct Case {
    const char* what;
    std::vector<float> points;
    bool ends;
  };
  const float y = g_ground.Height(0);
  const std::vector<Case> cases = {
      {"three points", {0, y, 10, 10, y, 10, 10, y, 0}, false},
      {"one point", {5, y, 5}, true},
      {"all on one spot", {5, y, 5, 5, y, 5, 5.00001f, y, 5}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    VehicleInstance v = Place(("v" + std::to_string(n++)).c_str());
    Record(v)->pathIndex = 7;  // left over from a longer path
    Follow(v, c.points, 3);
    const int done = RunUntilDone(v, QORVEHICLE_BHV_PATH_FOLLOWING, 0.02f, 500);
    if (c.ends)
      EXPECT_EQ(done, 1) << c.what;
    else
      EXPECT_NE(done, 1) << c.what;
    qorVehicle_DestroyInstance(v);
  }
  // A path freed while it is followed (as road 0's copy when its pilot goes).
  VehicleInstance v = Place("freed");
  const uint32_t path = Follow(v, Circle(60, 20), 1);
  qorVehiclePhysic_Update(v, 0.02f);
  ASSERT_EQ(Record(v)->behaviourRunning[QORVEHICLE_BHV_PATH_FOLLOWING], 1);
  qorVehiclePhysic_FreePath(path);
  EXPECT_EQ(RunUntilDone(v, QORVEHICLE_BHV_PATH_FOLLOWING, 0.02f, 5), 1);
  // A count above the path's own reads only the path's points.
  VehicleInstance w = Place("over");
  uint32_t small = 0;
  const std::vector<float> two = {0, y, 0, 10, y, 0};
  ASSERT_EQ(qorVehiclePhysic_CreatePath(two.data(), 2, &small), S_OK);
  const PathFollowingParams block{1000, small, 0};
  ASSERT_EQ(qorVehiclePhysic_Behaviour(w, QORVEHICLE_BHV_PATH_FOLLOWING, &block, sizeof(block)), S_OK);
  qorVehiclePhysic_Update(w, 0.02f);
  EXPECT_LT(Record(w)->aheadIndex, 2);
}

TEST_F(BehaviourTest, AutothrottleOnlyLowersPathFollowingsCruise) {
  VehicleInstance v = Place("v", 30, 0);
  VehicleInstPhysicData* r = Record(v);
  Run("VPhysic:SpeedLim 0.05");  // 0.05 of 50 m/s
  Follow(v, Circle(120, 30), 5);
  const uint8_t none[1] = {0};
  ASSERT_EQ(qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_AUTOTHROTTLE, none, 1), S_OK);
  float fastest = 0;
  for (int i = 0; i < 1500; ++i) {
    qorVehiclePhysic_Update(v, 0.02f);
    fastest = std::max(fastest, std::hypot(r->velocity[0], r->velocity[2]));
  }
  EXPECT_LT(fastest, 0.05f * 50.0f * 1.2f);
  EXPECT_GT(fastest, 0.05f * 50.0f * 0.5f);
  // Off (the default -1): autothrottle ends at its first run.
  Run("VPhysic:SpeedLim -1");
  ASSERT_EQ(qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_AUTOTHROTTLE, none, 1), S_OK);
  EXPECT_EQ(RunUntilDone(v, QORVEHICLE_BHV_AUTOTHROTTLE, 0.02f, 3), 1);
}

// A vehicle's own limit in the block holds it at that speed whatever the frame
// time, up to frames of a second (the SpeedLimit setting left off), and brakes
// it down to a lower one faster than the drive's damping alone would.
TEST_F(BehaviourTest, AutothrottleHoldsAVehiclesOwnLimitAndBrakesDownToIt) {
  // A straight road along +z, which the path following drives flat out.
  std::vector<float> road;
  for (int i = 0; i < 400; ++i) road.insert(road.end(), {0, g_ground.Height(float(i) * 2), float(i) * 2});
  for (const float dt : {0.02f, 0.1f, 0.3f, 0.6f, 1.0f}) {
    VehicleInstance v = Place(("frames of " + std::to_string(dt) + " s").c_str());
    VehicleInstPhysicData* r = Record(v);
    Follow(v, road, 1);
    const AutothrottleParams fast{12.0f};
    ASSERT_EQ(qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_AUTOTHROTTLE, &fast, sizeof fast), S_OK);
    auto speed = [r] { return std::hypot(r->velocity[0], r->velocity[2]); };
    for (float t = 0; t < 8; t += dt) qorVehiclePhysic_Update(v, dt);
    ASSERT_TRUE(r->behaviourRunning[QORVEHICLE_BHV_AUTOTHROTTLE]) << "dt " << dt;
    float least = 1e9f, most = 0;
    for (float t = 0; t < 4; t += dt) {
      qorVehiclePhysic_Update(v, dt);
      least = std::min(least, speed()), most = std::max(most, speed());
    }
    EXPECT_GT(least, 12.0f * 0.96f) << "dt " << dt << ": held at the limit, not below it";
    EXPECT_LT(most, 12.0f * 1.05f) << "dt " << dt;
    // Down to 4 m/s: braking (a reverse demand), where the drive's damping
    // alone (cruise input 0 at 400 N per m/s on 1,000 kg) takes over a second
    // and a half from 12 to 6.
    const AutothrottleParams slow{4.0f};
    ASSERT_EQ(qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_AUTOTHROTTLE, &slow, sizeof slow), S_OK);
    qorVehiclePhysic_Update(v, dt);
    // A frame shorter than the braking takes ends still braking; a longer one
    // ends at the lower limit.
    if (speed() > 4.4f) EXPECT_LT(r->cruise.input, 0.0f) << "dt " << dt << ": it brakes";
    else EXPECT_NEAR(speed(), 4.0f, 0.4f) << "dt " << dt << ": braked within the frame";
    float t = dt;
    while (speed() > 6.0f && t < 5) qorVehiclePhysic_Update(v, dt), t += dt;
    EXPECT_LE(t, 1.0f) << "dt " << dt;
    for (float u = 0; u < 4; u += dt) qorVehiclePhysic_Update(v, dt);
    EXPECT_NEAR(speed(), 4.0f, 0.4f) << "dt " << dt;
  }
}

// A follower set down on a point of a closed path, standing, with its own
// speed limit: on frames of any length up to a second (the longest the
// vehicle module steps) it drives off and round the path at that speed, close
// to the path. Frames alternating with a long one steer as well.
struct FollowFrames {
  const char* what;
  std::vector<float> frames;  // seconds, repeated
};

class PathOnAnyFrames : public BehaviourTest, public ::testing::WithParamInterface<FollowFrames> {};

TEST_P(PathOnAnyFrames, AFollowerStandingOnAPointDrivesRoundThePathAtItsLimit) {
  constexpr float kRadius = 30, kLimit = 10;
  VehicleInstance v = Place("v", kRadius, 0);  // on point 0, facing along the circle
  VehicleInstPhysicData* r = Record(v);
  Follow(v, Circle(120, kRadius), 100);
  const AutothrottleParams limit{kLimit};
  ASSERT_EQ(qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_AUTOTHROTTLE, &limit, sizeof limit), S_OK);
  const std::vector<float>& frames = GetParam().frames;
  float t = 0, angle = 0, offMost = 0, slowest = 1e9f, fastest = 0;
  float p[3];
  Position(v, p);
  for (size_t i = 0; t < 40; ++i) {
    const float before = std::atan2(p[2], p[0]);
    const float dt = frames[i % frames.size()];
    qorVehiclePhysic_Update(v, dt);
    t += dt;
    Position(v, p);
    // The angle it went round, anticlockwise seen from above.
    float turn = std::atan2(p[2], p[0]) - before;
    if (turn > kPi) turn -= 2 * kPi;
    if (turn < -kPi) turn += 2 * kPi;
    angle += turn;
    if (t < 5) continue;  // under way
    offMost = std::max(offMost, std::fabs(std::hypot(p[0], p[2]) - kRadius));
    const float speed = std::hypot(r->velocity[0], r->velocity[2]);
    slowest = std::min(slowest, speed), fastest = std::max(fastest, speed);
  }
  ASSERT_TRUE(r->behaviourRunning[QORVEHICLE_BHV_PATH_FOLLOWING]);
  // 40 s at 10 m/s is 400 m, some 2.1 times round: at least 350 m of it.
  EXPECT_GT(angle * kRadius, 350.0f) << "it drives round the path";
  EXPECT_LT(angle * kRadius, 410.0f);
  EXPECT_LT(offMost, 2.0f) << "it keeps to the path";
  EXPECT_GT(slowest, kLimit * 0.9f) << "held at its limit once under way";
  EXPECT_LT(fastest, kLimit * 1.1f);
}

INSTANTIATE_TEST_SUITE_P(
    Behaviour, PathOnAnyFrames,
    ::testing::Values(FollowFrames{"frames of 20 ms", {0.02f}}, FollowFrames{"frames of 100 ms", {0.1f}},
                      FollowFrames{"frames of 300 ms", {0.3f}}, FollowFrames{"frames of 600 ms", {0.6f}},
                      FollowFrames{"frames of 900 ms", {0.9f}}, FollowFrames{"frames of a second", {1.0f}},
                      FollowFrames{"frames of 150 ms and one of a second", {0.15f, 0.12f, 0.18f, 1.0f, 0.15f}}),
    qortest::NameFromWhat());

// The start call copies a caller's block into the record's fixed block: ids
// outside the table and sizes above the block are refused.
TEST_F(BehaviourTest, StartRefusesIdsAndSizesOutsideTheRecord) {
  VehicleInstance v = Place("v");
  std::vector<uint8_t> big(1024, 0xAB);
  struct Case {
    int32_t id;
    uint32_t size;
    HRESULT expected;
  };
  for (const Case& c : {Case{-1, 12, E_FAIL}, Case{32, 12, E_FAIL}, Case{-2147483647 - 1, 4, E_FAIL},
                        Case{QORVEHICLE_BHV_ROTATE, 257, E_FAIL}, Case{QORVEHICLE_BHV_ROTATE, 1024, E_FAIL},
                        Case{31, 256, S_OK}})
    EXPECT_EQ(qorVehiclePhysic_Behaviour(v, c.id, big.data(), c.size), c.expected) << c.id << " " << c.size;
  EXPECT_EQ(Record(v)->behaviourParams[31][255], 0xAB);
}

// The same scenario run twice gives bit-identical positions, and they match
// the stored trajectory.
std::vector<uint32_t> Trajectory(VehicleInstance v) {
  std::vector<uint32_t> bits;
  const float frames[] = {0.016f, 0.033f, 0.1f, 0.0167f, 0.25f};
  for (int i = 0; i < 400; ++i) {
    qorVehiclePhysic_Update(v, frames[i % 5]);
    if (i % 50 == 49) {
      float p[3];
      qorVehicle_GetInstanceCoords(v, nullptr, nullptr, nullptr, p);
      for (float c : p) bits.push_back(std::bit_cast<uint32_t>(c));
    }
  }
  return bits;
}

TEST_F(BehaviourTest, RunsAreBitIdenticalAndMatchTheStoredTrajectory) {
  g_ground.slopeDegrees = 3;
  std::vector<uint32_t> runs[2];
  for (int run = 0; run < 2; ++run) {
    qorVehiclePhysicTest_SeedRandom(7);
    VehicleInstance v = Place(run ? "b" : "a", 30, 0);
    Follow(v, Circle(90, 30), 3);
    float at[3] = {30, 20, 1}, dir[3] = {-1, 0, 0};
    qorVehiclePhysic_Force(v, at, dir, 0.4f);
    runs[run] = Trajectory(v);
    qorVehicle_DestroyInstance(v);
  }
  EXPECT_EQ(runs[0], runs[1]);
  // x, y, z every 50 frames, as float bits (printed with QOR_PRINT_TRAJECTORY=1).
  static const uint32_t kGolden[] = {
      0x3E253358u, 0x41471FE7u, 0x41EFD868u, 0xC20ED470u, 0x412C0A59u, 0xC08343F2u, 0x419CC1A3u, 0x41192F1Bu,
      0xC1BF18B1u, 0x41C854B6u, 0x4144BE70u, 0x41E331A2u, 0xC1EC5E5Eu, 0x4139388Fu, 0x413AB9DDu, 0xBFDED7F3u,
      0x411541A9u, 0xC1F26A55u, 0x4200DB9Fu, 0x413A9D0Bu, 0x418AF596u, 0xC1770551u, 0x41498BC9u, 0x41F7E5D7u,
  };
  if (std::getenv("QOR_PRINT_TRAJECTORY")) {
    for (uint32_t b : runs[0]) std::printf("0x%08Xu, ", b);
    std::printf("\n");
  }
  ASSERT_EQ(runs[0].size(), 24u);
  EXPECT_EQ(std::vector<uint32_t>(runs[0].begin(), runs[0].end()),
            std::vector<uint32_t>(std::begin(kGolden), std::end(kGolden)));
}

// The physics finalised and started again (as the vehicle module does when a
// program closes its world and opens another) follows a path as it did the
// first time: path following's wander draws the same numbers, so the offset it
// aims at and the positions it reaches are the same, bit for bit.
TEST_F(BehaviourTest, AFollowerAfterARestartWandersAsTheFirstOneDid) {
  std::vector<uint32_t> runs[2];
  std::vector<float> wander[2];
  for (int run = 0; run < 2; ++run) {
    if (run) {
      // What a second start of the program in this process does; no seeding here.
      qorVehicle_Finalize();
      ASSERT_EQ(qorVehicle_Initialize(), S_OK);
      ASSERT_EQ(qorVehicle_SetSurfaceCallback(PlaneSurface), S_OK);
      Define("Box");
    }
    VehicleInstance v = Place("v", 30, 0);
    Follow(v, Circle(90, 30), 3);
    VehicleInstPhysicData* r = Record(v);
    for (int i = 0; i < 200; ++i) {
      qorVehiclePhysic_Update(v, 0.02f);
      wander[run].push_back(r->wanderOffset);
      float p[3];
      Position(v, p);
      for (float c : p) runs[run].push_back(std::bit_cast<uint32_t>(c));
    }
    qorVehicle_DestroyInstance(v);
  }
  // The wander moved at all, so the comparison below means something.
  EXPECT_GT(*std::max_element(wander[0].begin(), wander[0].end()) -
                *std::min_element(wander[0].begin(), wander[0].end()),
            0.1f);
  EXPECT_EQ(wander[0], wander[1]);
  EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
}  // namespace vphysictest
