// The integration step on an analytic ground: substeps, rest, slope sliding,
// the strafe crash, queued forces, the minimum height and the guards for a
// missing ground, a type without mass and a box without height.
#include <cmath>
#include <cstring>
#include <vector>

#include "model/model_file_writer.h"
#include "model/model_test_util.h"
#include "qor/kernel/api3d.h"
#include "support/case_name.h"
#include "vehiclephysic/vehiclephysic_ground.h"

namespace vphysictest {
namespace {

struct SubstepCase {
  const char* what;
  float dt;
  int substeps;
};
const SubstepCase kSubsteps[] = {
    {"25 ms", 0.025f, 3}, {"10 ms", 0.01f, 1}, {"20 ms", 0.02f, 2}, {"one second", 1.0f, 101}, {"zero", 0.0f, 0},
};

class SubstepTest : public GroundTest, public ::testing::WithParamInterface<SubstepCase> {};

// Six ground queries a substep: four corners, the centre, the minimum height.
TEST_P(SubstepTest, CountsSubstepsByGroundQueries) {
  VehicleInstance v = Place("v");
  g_ground.queries = 0;
  Step(v, GetParam().dt);
  EXPECT_EQ(g_ground.queries, 6 * GetParam().substeps);
}
INSTANTIATE_TEST_SUITE_P(Step, SubstepTest, ::testing::ValuesIn(kSubsteps), qortest::NameFromWhat());

// A frame of at most five substeps is one control step; a longer one is run
// in control steps of five substeps (the last the rest), the control callback
// and the behaviours before each. The edge lies between the float just below
// 0.05 (five substeps) and 0.05f itself (six: 0.05f is a little over 0.05).
struct ControlCase {
  const char* what;
  float dt;
  int substeps, controlSteps;
};
const ControlCase kControlCases[] = {
    {"10 ms", 0.01f, 1, 1},
    {"49 ms", 0.049f, 5, 1},
    {"the float just below 0.05", std::nextafter(0.05f, 0.0f), 5, 1},
    {"0.05f", 0.05f, 6, 2},
    {"the float just above 0.05f", std::nextafter(0.05f, 1.0f), 6, 2},
    {"60 ms", 0.06f, 6, 2},
    {"100 ms", 0.1f, 11, 3},
    {"one second", 1.0f, 101, 21},
    {"zero", 0.0f, 0, 1},
};

struct ControlCall {
  VehicleInstance instance;
  float stepped, seconds;
  int queriesBefore;
};
std::vector<ControlCall> g_controlCalls;

class ControlStepTest : public GroundTest, public ::testing::WithParamInterface<ControlCase> {
 protected:
  void TearDown() override {
    qorVehiclePhysic_SetControlCallback(nullptr);
    GroundTest::TearDown();
  }
};

TEST_P(ControlStepTest, AFrameOfMoreThanFiveSubstepsIsSteeredEveryFive) {
  const ControlCase& c = GetParam();
  VehicleInstance v = Place("v");
  g_controlCalls.clear();
  ASSERT_EQ(qorVehiclePhysic_SetControlCallback([](VehicleInstance instance, float stepped, float seconds) {
              g_controlCalls.push_back(ControlCall{instance, stepped, seconds, g_ground.queries});
            }),
            S_OK);
  g_ground.queries = 0;
  ASSERT_EQ(qorVehiclePhysic_Update(v, c.dt), S_OK);
  EXPECT_EQ(g_ground.queries, 6 * c.substeps);
  ASSERT_EQ(int(g_controlCalls.size()), c.controlSteps);
  const double h = c.substeps > 0 ? double(c.dt) / c.substeps : 0.0;
  for (int k = 0; k < c.controlSteps; ++k) {
    SCOPED_TRACE(k);
    const ControlCall& call = g_controlCalls[size_t(k)];
    EXPECT_EQ(call.instance, v);
    EXPECT_EQ(call.seconds, c.dt) << "the whole frame";
    EXPECT_NEAR(call.stepped, 5 * k * h, 1e-6) << "five substeps a control step before it";
    EXPECT_EQ(call.queriesBefore, 6 * 5 * k) << "called between the control steps' substeps";
  }
}
INSTANTIATE_TEST_SUITE_P(Step, ControlStepTest, ::testing::ValuesIn(kControlCases), qortest::NameFromWhat());

// What a call reads once (the type's mass into the record) it holds over all
// its control steps: a mass set between two of them (as "VPhysic:Mass" sets
// it) lasts to the next call.
TEST_F(ControlStepTest, ACallReadsTheMassOnceForAllItsControlSteps) {
  VehicleInstance v = Place("v");
  VehicleInstPhysicData* r = Record(v);
  ASSERT_EQ(qorVehiclePhysic_SetControlCallback([](VehicleInstance instance, float stepped, float) {
              VehicleInstPhysicData* record = nullptr;
              if (stepped > 0 && SUCCEEDED(qorVehicle_GetVehicleInstPhysicData(instance, &record)) && record)
                record->mass = 1234;
            }),
            S_OK);
  ASSERT_EQ(qorVehiclePhysic_Update(v, 0.2f), S_OK);
  EXPECT_EQ(r->mass, 1234.0f) << "read at the call's start only";
  ASSERT_EQ(qorVehiclePhysic_SetControlCallback(nullptr), S_OK);
  ASSERT_EQ(qorVehiclePhysic_Update(v, 0.2f), S_OK);
  EXPECT_NE(r->mass, 1234.0f) << "the next call reads the type's mass again";
}

// A jolted vehicle sliding down a slope; a setting changed from the console;
// then the vehicle module (and physics with it) stops and starts again in the
// same process: the same run ends at the same place with the same speed, under
// the default settings again.
TEST_F(GroundTest, AfterARestartTheSameRunEndsTheSame) {
  auto run = [&](float* out) {
    g_ground.slopeDegrees = 10;
    VehicleInstance v = Place("v", 1, 2);
    Record(v)->velocity[0] = 4.0f;
    Step(v, 0.02f, 150);
    Position(v, out);
    std::memcpy(out + 3, Record(v)->velocity, 3 * sizeof(float));
    g_current = v;
    qorConsole_ExecuteString("VPhysic:GroundDamp 0");
    qorConsole_ExecuteString("VPhysic:Mass 50");
  };
  float first[6], second[6];
  ASSERT_NO_FATAL_FAILURE(run(first));
  TearDown();
  SetUp();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(run(second));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(first[i], second[i]) << i;
  EXPECT_LT(first[2], 2.0f - 0.1f) << "slid downhill";
}

TEST_F(GroundTest, RestsAtRideHeightOnFlatGround) {
  VehicleInstance v = Place("v");
  float start[3], end[3];
  Position(v, start);
  Step(v, 0.01f, 1000);  // 10 s
  Position(v, end);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(end[i], start[i], 1e-4f) << i;
  EXPECT_NEAR(Record(v)->height, 1.0f, 1e-4f);
}

TEST_F(GroundTest, SlidesDownTenDegreesButNotFive) {
  for (float slope : {5.0f, 10.0f}) {
    g_ground.slopeDegrees = slope;
    const std::string name = "v" + std::to_string(int(slope));
    VehicleInstance v = Place(name.c_str());
    float start[3], end[3];
    Position(v, start);
    Step(v, 0.02f, 500);  // 10 s
    Position(v, end);
    if (slope > 7) {
      EXPECT_LT(end[2] - start[2], -2.0f) << "downhill is -z";
    } else {
      EXPECT_NEAR(end[2], start[2], 1e-3f);
      EXPECT_NEAR(end[0], start[0], 1e-3f);
    }
    qorVehicle_DestroyInstance(v);
  }
}

TEST_F(GroundTest, LateralJoltCrashesUntilTheSkidSlows) {
  g_ground.flags = QORTERRAIN_SURFACE_ROAD;  // no ground damping: the channel alone brakes
  VehicleInstance v = Place("v");
  VehicleInstPhysicData* r = Record(v);
  r->velocity[0] = 5.0f;  // sideways, from rest: 500 m/s^2 in one substep
  Step(v, 0.01f);
  ASSERT_EQ(r->crashed, 1);
  // While crashed the strafe channel brakes with its crash damping (300 N per
  // m/s on 1000 kg), ten times softer than its brake damping.
  const float before = Lateral(r, v);
  Step(v, 0.01f);
  const float after = Lateral(r, v);
  EXPECT_NEAR((after - before) / (0.01f * before), -0.3f, 0.02f);
  EXPECT_EQ(r->crashed, 1);
  int steps = 0;
  while (std::fabs(Lateral(r, v)) >= 1.0f && steps < 5000) Step(v, 0.01f), ++steps;
  EXPECT_EQ(r->crashed, 1) << "still crashed at the step that slowed below 1 m/s";
  Step(v, 0.01f);
  EXPECT_EQ(r->crashed, 0);
}

TEST_F(GroundTest, QueuedForceActsInTheNextFirstSubstepOnly) {
  g_ground.flags = QORTERRAIN_SURFACE_ROAD;
  VehicleInstance v = Place("v");
  VehicleInstPhysicData* r = Record(v);
  float at[3];
  Position(v, at);
  const float forward[3] = {0, 0, 1};
  ASSERT_EQ(qorVehiclePhysic_Force(v, at, forward, -1.0f), S_OK);  // the value's size counts
  ASSERT_EQ(r->forceCount, 1);
  // 1500 x 1 / 0.01 on 1000 kg: 150 m/s^2 for the first of three substeps.
  Step(v, 0.03f);
  EXPECT_EQ(r->forceCount, 0);
  EXPECT_NEAR(r->velocity[2], 150.0f * 0.01f, 0.02f);
  const float v1 = r->velocity[2];
  Step(v, 0.01f);
  EXPECT_NEAR(r->velocity[2], v1 * (1.0f - 0.01f * 0.4f), 1e-4f) << "only the brake damping acts";
  // A force at the centre turns nothing.
  EXPECT_FLOAT_EQ(r->angularVelocity[1], 0.0f);
}

TEST_F(GroundTest, MinimumHeightLiftsAndReflects) {
  VehicleInstance v = Place("v", 0, 0, 0.3f);
  VehicleInstPhysicData* r = Record(v);
  r->velocity[1] = -40.0f;
  Step(v, 0.01f);
  float p[3];
  Position(v, p);
  EXPECT_FLOAT_EQ(p[1], g_ground.base + 0.5f);
  EXPECT_GT(r->velocity[1], 0.0f) << "reflected about the ground normal";
}

// Guards: no ground under the vehicle, a type without mass, a type without a
// model box (zero height). Positions stay finite.
TEST_F(GroundTest, MissingGroundMasslessTypeAndFlatBoxStayFinite) {
  VehicleInstance v = Place("v");
  g_ground.missing = true;  // beyond the terrain's edge
  VehicleInstPhysicData* r = Record(v);
  r->velocity[1] = -3.0f;
  Step(v, 0.1f, 20);
  float p[3];
  Position(v, p);
  for (float c : p) EXPECT_TRUE(std::isfinite(c));
  EXPECT_EQ(r->inertia[0], 5000.0f) << "a box without height keeps its inertia";

  g_ground.missing = false;
  std::vector<uint8_t> block(1024, 0);  // mass 0
  qorVehiclePhysic_DefaultParams(block.data(), uint32_t(block.size()));
  const float zero = 0;
  std::memcpy(block.data(), &zero, 4);
  Define("Massless", block.data(), uint32_t(block.size()));
  VehicleInstance m = Create("Massless", "m");
  ASSERT_EQ(qorVehicle_SetPosition(m, 3, 20, 4), S_OK);
  Step(m, 0.1f, 5);
  Position(m, p);
  EXPECT_EQ(p[0], 3.0f);
  EXPECT_EQ(p[1], 20.0f);
  EXPECT_EQ(p[2], 4.0f);
}

}  // namespace
}  // namespace vphysictest

namespace vphysictest {
namespace {

// A type with a hull: a box 2 wide, 1 high, 4 long around its centre.
class HullTest : public GroundTest {
 protected:
  void SetUp() override {
    GroundTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    modeltest::Model m;
    modeltest::Material plain;
    plain.name = "plain";
    m.materials.push_back(plain);
    m.renderables.push_back(modeltest::MeshOf("Body", {modeltest::Box(-1, -0.5f, -2, 1, 0.5f, 2, 0)}));
    modeltest::WriteFile(folder_.Path("box.qorModel"), modeltest::WriteModel(m).b);
    std::string path = folder_.Path("");
    for (char& c : path)
      if (c == '/') c = '\\';
    ASSERT_EQ(qor3DAPI_AddTexturePath((path + "\\").c_str()), S_OK);
    ASSERT_EQ(qorVehicle_BeginVehicle("Hulled"), S_OK);
    ASSERT_EQ(qorVehicle_Hull("box"), S_OK);
    ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  }
  void TearDown() override {
    GroundTest::TearDown();
    qor3DAPI_Finalize();
  }
  modeltest::ScratchFolder folder_;
};

// Inertia of the box from its halves above and below the centre, and the
// ride height: the box's depth below the centre plus the clearance.
TEST_F(HullTest, BoxGivesInertiaAndRideHeight) {
  VehicleInstance v = nullptr;
  ASSERT_EQ(qorVehicle_CreateInstance("Hulled", "v", &v), S_OK);
  qorVehicle_SetDirection(v, 0, 0, 1);
  qorVehicle_SetPosition(v, 0, g_ground.base + 1.5f, 0);
  float start[3], end[3];
  Position(v, start);
  Step(v, 0.01f, 1000);
  Position(v, end);
  const VehicleInstPhysicData* r = Record(v);
  EXPECT_NEAR(r->inertia[0], 17000.0f / 12.0f, 0.01f);
  EXPECT_NEAR(r->inertia[1], 20000.0f / 12.0f, 0.01f);
  EXPECT_NEAR(r->inertia[2], 5000.0f / 12.0f, 0.01f);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(end[i], start[i], 1e-4f) << i;
}

}  // namespace
}  // namespace vphysictest
