// Vehicles driving off an open road's end on a terraingen terrain: the
// physics step on the fixed frame time, the ground answered by the terrain's
// pick as a running world answers it. In lanes across the road's width, slow
// and fast, every vehicle leaves the road and goes on over the ground past
// the end, without tilting far beyond the ground's own slope or leaping up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "qor/platform/fileio.h"
#include "qor/terrain/terrain.h"
#include "qor/utils/degrees.h"
#include "support/case_name.h"
#include "support/temp_folder.h"
#include "terraingen/road_shape.h"
#include "vehiclephysic/vehiclephysic_fixture.h"

namespace vphysictest {
namespace {

constexpr float kFrame = 0.02f;      // the fixed frame time
constexpr float kRideHeight = 1.0f;  // the box type's clearance
constexpr float kBefore = 10.0f;     // vehicles start this far before the end
constexpr float kPast = 20.0f;       // and must get this far past it
constexpr float kTopSpeed = 50.0f;   // cruise input 1 at the default force and damping

void TerrainSurface(float x, float z, float* height, float* normal, uint32_t* flags) {
  D3DVECTOR point{}, n{0, 1, 0};
  int surface = 0;
  if (FAILED(qorTerrain_Pick(x, z, &point, &n, &surface))) return;
  *height = point.y;
  normal[0] = n.x, normal[1] = n.y, normal[2] = n.z;
  *flags = uint32_t(surface);
}

struct DriveCase {
  const char* what;
  float speed;
};
const DriveCase kSpeeds[] = {{"about 4 units a second", 4.0f}, {"about 12 units a second", 12.0f}};

class RoadEndDrive : public VPhysicTest, public ::testing::WithParamInterface<DriveCase> {
 protected:
  void SetUp() override {
    VPhysicTest::SetUp();
    if (HasFatalFailure()) return;
    folder_ = qortest::MakeTempFolder("qorroadend_");
    ASSERT_FALSE(folder_.empty());
    ASSERT_EQ(qorTerrain_Initialize(), S_OK);
    ASSERT_EQ(qorVehicle_SetSurfaceCallback(TerrainSurface), S_OK);
    type_ = Define("Box");
    qorVehiclePhysicTest_SeedRandom(1);
  }
  void TearDown() override {
    if (terrain_) qorTerrain_CloseHandle(terrain_);
    qorTerrain_Finalize();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    VPhysicTest::TearDown();
  }

  // The terrain of terraingen's defaults with an open road, selected.
  void OpenTerrain(int seed, int samples) {
    const std::string path = folder_ + "/road.qorTerrain";
    const std::string command = std::string(QOR_TERRAINGEN) + " --seed " + std::to_string(seed) + " --samples " +
                                std::to_string(samples) + " --road open --quiet '" + path + "' 2> /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    HANDLE h = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const HRESULT read = qorTerrain_Read(h, &terrain_);
    qorCloseHandle(h);
    ASSERT_EQ(read, S_OK) << qorTerrain_LastReadError();
    ASSERT_EQ(qorTerrain_SelectTerrain(terrain_), S_OK);
  }

  static float Ground(float x, float z) {
    D3DVECTOR point{}, normal{};
    int surface = 0;
    EXPECT_EQ(qorTerrain_Pick(x, z, &point, &normal, &surface), S_OK);
    return point.y;
  }
  // The ground's own slope (degrees) around (x, z): the plane through its
  // heights two units to either side, as wide as the vehicle.
  static float Slope(float x, float z) {
    const float gx = (Ground(x + 2, z) - Ground(x - 2, z)) / 4, gz = (Ground(x, z + 2) - Ground(x, z - 2)) / 4;
    return std::atan(std::hypot(gx, gz)) * kDegreesPerRadian;
  }

  std::string folder_;
  TerrainHandle terrain_ = nullptr;
  VehicleType type_ = nullptr;
};

TEST_P(RoadEndDrive, VehiclesDriveOffAnOpenEnd) {
  // The terrain: its road's east end lies on a slope.
  OpenTerrain(1, 513);
  if (HasFatalFailure()) return;
  D3DVECTOR* centre = nullptr;
  int count = 0, orientation = 0;
  ASSERT_EQ(qorTerrain_GetRoadCurve3D(0, &centre, &count, &orientation), S_OK);
  ASSERT_GE(count, 2);
  const float speed = GetParam().speed, half = terraingen::RoadWidth(1024.0f) / 2;
  int ends = 0;
  for (const bool last : {false, true}) {
    const D3DVECTOR& e = centre[last ? count - 1 : 0];
    const D3DVECTOR& before = centre[last ? count - 2 : 1];
    D3DVECTOR point{}, normal{};
    int surface = 0;
    ASSERT_EQ(qorTerrain_Pick(e.x, e.z, &point, &normal, &surface), S_OK);
    if (surface == 3) continue;  // an end in the sea
    ++ends;
    float dx = e.x - before.x, dz = e.z - before.z;
    const float len = std::hypot(dx, dz);
    ASSERT_GT(len, 0.0f);
    dx /= len, dz /= len;
    for (const float lane : {-0.86f, -0.78f, -0.4f, 0.0f, 0.4f, 0.78f, 0.86f}) {
      const float across = lane * half;
      const float x0 = e.x - dx * kBefore - dz * across, z0 = e.z - dz * kBefore + dx * across;
      VehicleInstance v = Create("Box", "driver");
      ASSERT_NE(v, nullptr);
      ASSERT_EQ(qorVehicle_SetDirection(v, dx, 0, dz), S_OK);
      ASSERT_EQ(qorVehicle_SetPosition(v, x0, Ground(x0, z0) + kRideHeight, z0), S_OK);
      VehicleInstPhysicData* r = Record(v);
      ASSERT_NE(r, nullptr);
      r->velocity[0] = dx * speed, r->velocity[1] = 0, r->velocity[2] = dz * speed;
      ASSERT_EQ(qorVehiclePhysic_Action(v, QORVEHICLE_ACTION_CRUISE, speed / kTopSpeed, nullptr), S_OK);
      const std::string where = std::string(last ? "last" : "first") + " end, lane " + std::to_string(across);
      float p[3], up[3];
      qorVehicle_GetInstanceCoords(v, nullptr, up, nullptr, p);
      float past = -kBefore, worstTilt = 0, worstJump = 0;
      const int frames = int(std::ceil(3.0f * (kBefore + kPast) / speed / kFrame));
      for (int f = 0; f < frames && past < kPast; ++f) {
        const float y = p[1];
        qorVehiclePhysic_Update(v, kFrame);
        qorVehicle_GetInstanceCoords(v, nullptr, up, nullptr, p);
        past = (p[0] - e.x) * dx + (p[2] - e.z) * dz;
        const float tilt =
            std::acos(std::clamp(up[1] / std::hypot(up[0], up[1], up[2]), -1.0f, 1.0f)) * kDegreesPerRadian;
        worstTilt = std::max(worstTilt, tilt - Slope(p[0], p[2]));
        worstJump = std::max(worstJump, p[1] - y);
      }
      EXPECT_GE(past, kPast) << where << ": the vehicle stopped " << past << " past the end";
      EXPECT_LE(worstTilt, 20.0f) << where << ": tilted beyond the ground's slope by " << worstTilt << " degrees";
      EXPECT_LE(worstJump, kRideHeight) << where << ": rose " << worstJump << " in one frame";
      EXPECT_EQ(qorVehicle_DestroyInstance(v), S_OK);
    }
  }
  EXPECT_GT(ends, 0);
}

INSTANTIATE_TEST_SUITE_P(Speeds, RoadEndDrive, ::testing::ValuesIn(kSpeeds), qortest::NameFromWhat());

}  // namespace
}  // namespace vphysictest
