// The ground past an open road's end, on terrains made as terraingen makes
// them: walking the drawn surface along lanes parallel to the road's last
// segment, across the road's width and beside it, from before each end on
// land to well past it, the height changes between points 0.05 apart no more
// than the natural ground does on the same lanes a few road widths aside (or
// than a gentle 0.1): the ground meets the road's end without a wall and
// rises to its own height beyond it.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "builder_fixture.h"
#include "drawn_triangles.h"
#include "qor/terrain/builder_roads_test.h"
#include "support/case_name.h"
#include "terraingen/road_shape.h"

namespace terraintest {
namespace {

struct EndCase {
  const char* what;
  uint32_t seed;
  int samples;
};

// terraingen's defaults (1,024 units, 8 cells) with an open road; seed 2 at
// 257 samples has steep natural ground beside its end.
const EndCase kEndCases[] = {
    {"seed 1, 513 samples", 1, 513}, {"seed 2, 513 samples", 2, 513}, {"seed 7, 513 samples", 7, 513},
    {"seed 2, 257 samples", 2, 257}, {"seed 3, 513 samples", 3, 513}, {"seed 3, 1025 samples", 3, 1025},
};

constexpr float kSize = 1024.0f;
constexpr int kCells = 8;
constexpr float kStep = 0.05f;    // between the points of a lane
constexpr float kBefore = 10.0f;  // lanes start this far before the end
constexpr float kPast = 20.0f;    // and end this far past it
constexpr float kGentle = 0.1f;   // a change per step that is never a wall
constexpr float kAside = 6.0f;    // the natural ground's lanes, in road widths aside

class RoadEnds : public BuildTest, public ::testing::WithParamInterface<EndCase> {
 protected:
  // Describes and builds the terrain as terraingen does, with water drawn.
  void BuildLikeTerraingen(const EndCase& k) {
    spec_ = TerraingenSpec(k.seed, k.samples, kSize, kCells);
    DescribeAsTerraingen(spec_);
    if (HasFatalFailure()) return;
    const std::vector<POINT> points = terraingen::RoadControlPoints(k.samples, false);
    ASSERT_EQ(qorTerrain_BeginRoad("road"), S_OK);
    ASSERT_EQ(qorTerrain_RoadSpline(int(points.size()), points.data(), 0), S_OK);
    ASSERT_EQ(qorTerrain_RoadWidth(terraingen::RoadWidth(kSize)), S_OK);
    ASSERT_EQ(qorTerrain_RoadTexture("road.dds", 1.0f, 16.0f, 0), S_OK);
    ASSERT_EQ(qorTerrain_EndRoad(), S_OK);
    ASSERT_NE(End(), nullptr);
    // What is drawn: the ground of every cell (above and below the water) and the road.
    for (int r = 0; r < kCells; ++r)
      for (int c = 0; c < kCells; ++c) {
        std::vector<Tri> water;
        GatherCellTriangles(r, c, &drawn_, &water);
        if (HasFatalFailure()) return;
      }
    road_ = qorTerrainBuildTestRoad{};
    ASSERT_EQ(qorTerrainBuildTest_Road(0, &road_), S_OK);
    for (int i = 0; i < road_.triangleCount; ++i) {
      Tri t;
      for (int j = 0; j < 3; ++j) std::copy_n(road_.vertices + 3 * road_.indices[3 * i + j], 3, t.p[j]);
      drawn_.push_back(t);
    }
  }

  // The steepest change of the drawn height between successive points 0.05
  // apart along the lane from (x, z) in the unit direction (dx, dz), `length`
  // long; *at is where it starts. Upright triangles hold no point: a wall
  // shows as a jump between two points.
  float Steepest(const TriIndex& index, float x, float z, float dx, float dz, float length, float* at) const {
    float worst = 0, last = 0;
    bool have = false;
    const int n = int(std::lround(length / kStep));
    for (int i = 0; i <= n; ++i) {
      const float px = x + dx * kStep * float(i), pz = z + dz * kStep * float(i);
      float y = -1e9f;
      index.Holding(px, pz, 0.0f, [&](uint32_t, float h) { y = std::max(y, h); });
      if (y < -1e8f) {
        have = false;  // off the terrain
        continue;
      }
      if (have && std::fabs(y - last) > worst) worst = std::fabs(y - last), *at = float(i) * kStep;
      last = y, have = true;
    }
    return worst;
  }

  BuildSpec spec_;
  std::vector<Tri> drawn_;
  qorTerrainBuildTestRoad road_{};
};

TEST_P(RoadEnds, GroundPastAnOpenEndRisesWithoutAWall) {
  BuildLikeTerraingen(GetParam());
  if (HasFatalFailure()) return;
  ASSERT_GE(road_.centreCount, 2);
  ASSERT_GT(road_.triangleCount, 100);
  const TriIndex index(drawn_, kSize / 2, 4.0f);
  const float half = terraingen::RoadWidth(kSize) / 2;
  int endsOnLand = 0;
  for (const bool last : {false, true}) {
    const int n = road_.centreCount;
    const float* e = road_.centre + 3 * (last ? n - 1 : 0);
    const float* before = road_.centre + 3 * (last ? n - 2 : 1);
    if (FieldHeight(spec_, e[0], e[2]) <= 0.5f) continue;  // an end in the sea
    ++endsOnLand;
    // Out of the road along its last segment, and across it.
    float dx = e[0] - before[0], dz = e[2] - before[2];
    const float len = std::hypot(dx, dz);
    ASSERT_GT(len, 0.0f);
    dx /= len, dz /= len;
    const float ax = -dz, az = dx;
    auto steepest = [&](float across, float* at) {
      const float x = e[0] - dx * kBefore + ax * across, z = e[2] - dz * kBefore + az * across;
      return Steepest(index, x, z, dx, dz, kBefore + kPast, at);
    };
    // The natural ground: the same lanes, a few road widths to either side.
    float natural = 0, unused = 0;
    for (int lane = -6; lane <= 6; ++lane)
      for (const float side : {-1.0f, 1.0f})
        natural = std::max(natural, steepest(half * float(lane) / 4.0f + side * kAside * 2.0f * half, &unused));
    const float allowed = std::max(kGentle, 1.5f * natural);
    for (int lane = -6; lane <= 6; ++lane) {
      const float across = half * float(lane) / 4.0f;
      float at = 0;
      const float step = steepest(across, &at);
      EXPECT_LE(step, allowed) << "a change of " << step << " per " << kStep << " at the " << (last ? "last" : "first")
                               << " end (" << e[0] << ", " << e[2] << "), lane " << across << " across, "
                               << at - kBefore << " past the end; natural ground " << natural;
    }
  }
  EXPECT_GT(endsOnLand, 0);
}

INSTANTIATE_TEST_SUITE_P(Terrains, RoadEnds, ::testing::ValuesIn(kEndCases), qortest::NameFromWhat());

}  // namespace
}  // namespace terraintest
