// What the built surfaces cover, on terrains made as terraingen makes them
// (noise with water, one road): the ground triangles (above and below the
// water, without the reflection copy) and the road's triangles together cover
// the terrain's rectangle once, by their summed areas and by sampling points;
// the water surface covers exactly the points whose ground or road lies below
// the water plane, and the reflection lies below it; a second road changes
// none of it.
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

struct CoverageCase {
  const char* what;
  uint32_t seed;
  int samples;
  float size;
  int cells;
  bool closed;
  bool second;  // a second road follows the first
};

// The terrains: terraingen's defaults with an open road, the seed-9
// terrain with its road entering the sea, and both kinds with a second road.
const CoverageCase kCases[] = {
    {"open road, 513 samples", 1, 513, 1024.0f, 8, false, false},
    {"closed road, 513 samples", 1, 513, 1024.0f, 8, true, false},
    {"closed road into the sea", 9, 513, 512.0f, 4, true, false},
    {"open road into the sea", 9, 513, 512.0f, 4, false, false},
    {"open road with a second road", 1, 257, 1024.0f, 8, false, true},
    {"closed road with a second road", 9, 257, 512.0f, 4, true, true},
};

class RoadCoverage : public BuildTest, public ::testing::WithParamInterface<CoverageCase> {
 protected:
  // Describes the terrain as terraingen does, with water drawn.
  void DescribeLikeTerraingen(const CoverageCase& k) {
    BuildSpec s;
    s.seed = k.seed, s.samples = k.samples, s.size = k.size, s.cells = k.cells;
    s.maxEdge = k.size / float(k.cells) / 4.0f, s.maxError = 1.0f;
    s.reflection = 1;
    Describe(s);
    ASSERT_EQ(qorTerrain_EnableWaterSubdivision(1), S_OK);
    AddRoad("road", k.closed, k.size, k.samples);
    if (k.second) AddRoad("second", !k.closed, k.size, k.samples);
  }
  void AddRoad(const char* name, bool closed, float size, int samples) {
    const std::vector<POINT> points = terraingen::RoadControlPoints(samples, closed);
    ASSERT_EQ(qorTerrain_BeginRoad(name), S_OK);
    ASSERT_EQ(qorTerrain_RoadSpline(int(points.size()), points.data(), closed ? 1 : 0), S_OK);
    ASSERT_EQ(qorTerrain_RoadWidth(terraingen::RoadWidth(size)), S_OK);
    ASSERT_EQ(qorTerrain_RoadTexture("road.dds", 1.0f, 16.0f, 0), S_OK);
    ASSERT_EQ(qorTerrain_EndRoad(), S_OK);
  }

  // Ground triangles of every cell (reflection copy left out), water
  // triangles, and the triangles of road 0.
  void Gather(int cells) {
    ground.clear(), water.clear(), road.clear();
    reflectedAbove = 0;
    for (int r = 0; r < cells; ++r)
      for (int c = 0; c < cells; ++c) {
        qorTerrainBuildTestCell cell{};
        ASSERT_EQ(qorTerrainBuildTest_Cell(r, c, &cell), S_OK);
        auto vertex = [&](int i, float* out) {
          ASSERT_LT(i, cell.vertexCount);
          std::copy(cell.vertices + 9 * i, cell.vertices + 9 * i + 3, out);
        };
        const int above = cell.aboveIndexCount - cell.reflectionIndexCount;
        for (int i = 0; i + 2 < above; i += 3) {
          Tri t;
          for (int k = 0; k < 3; ++k) vertex(cell.aboveIndices[i + k], t.p[k]);
          ground.push_back(t);
        }
        // The reflection mirrors what stands above the water: it lies at or below the plane.
        for (int i = above; i < cell.aboveIndexCount; ++i) {
          float p[3];
          vertex(cell.aboveIndices[i], p);
          if (p[1] > 1e-4f) ++reflectedAbove;
        }
        for (int i = 0; i + 2 < cell.belowIndexCount; i += 3) {
          Tri t;
          for (int k = 0; k < 3; ++k) vertex(cell.aboveVertexCount + cell.belowIndices[i + k], t.p[k]);
          ground.push_back(t);
        }
        for (int i = 0; i + 2 < cell.waterIndexCount; i += 3) {
          Tri t;
          for (int k = 0; k < 3; ++k) {
            ASSERT_LT(cell.waterIndices[i + k], cell.waterVertexCount);
            std::copy(cell.waterVertices + 7 * cell.waterIndices[i + k], cell.waterVertices + 7 * cell.waterIndices[i + k] + 3,
                      t.p[k]);
          }
          water.push_back(t);
        }
      }
    qorTerrainBuildTestRoad r{};
    ASSERT_EQ(qorTerrainBuildTest_Road(0, &r), S_OK);
    for (int i = 0; i < r.triangleCount; ++i) {
      Tri t;
      for (int k = 0; k < 3; ++k) std::copy(r.vertices + 3 * r.indices[3 * i + k], r.vertices + 3 * r.indices[3 * i + k] + 3, t.p[k]);
      road.push_back(t);
    }
  }

  std::vector<Tri> ground, water, road;
  int reflectedAbove = 0;  // reflected vertices above the water plane
};

TEST_P(RoadCoverage, GroundAndRoadCoverTheRectangleOnceAndWaterWhatLiesBelow) {
  const CoverageCase& k = GetParam();
  qorAssertResetCount();
  DescribeLikeTerraingen(k);
  if (HasFatalFailure()) return;
  ASSERT_NE(End(), nullptr);
  EXPECT_EQ(qorAssertCount(), 0u) << "the build raises no assertion";
  Gather(k.cells);
  if (HasFatalFailure()) return;
  ASSERT_GT(road.size(), 100u);
  ASSERT_GT(water.size(), 10u);
  EXPECT_EQ(reflectedAbove, 0) << "reflected vertices above the water";

  double area = 0;
  for (const Tri& t : ground) area += Area(t);
  for (const Tri& t : road) area += Area(t);
  const double rectangle = double(k.size) * double(k.size);
  EXPECT_NEAR(area, rectangle, rectangle * 1e-6) << "ground and road";

  const float half = k.size / 2;
  TriIndex groundIndex(ground, half, 8.0f), roadIndex(road, half, 8.0f), waterIndex(water, half, 8.0f);
  // Sampling: a lattice of points offset from every grid line of the field.
  const float step = k.size / 1024.0f, eps = 1e-3f;
  int judged = 0, uncovered = 0, doubled = 0, waterWrong = 0, waterMissing = 0;
  std::string firstBad;
  for (float z = -half + 0.37f * step; z < half; z += step)
    for (float x = -half + 0.61f * step; x < half; x += step) {
      int covers = 0, waters = 0;
      float height = 0;
      auto take = [&](uint32_t, float y) { ++covers, height = y; };
      bool clear = groundIndex.Holding(x, z, eps, take);
      clear = roadIndex.Holding(x, z, eps, take) && clear;
      clear = waterIndex.Holding(x, z, eps, [&](uint32_t, float) { ++waters; }) && clear;
      if (!clear) continue;
      ++judged;
      if (covers == 0) ++uncovered;
      if (covers > 1) ++doubled;
      if (covers == 1 && waters > 1) ++waterWrong;
      // The water covers exactly the points whose surface lies below it (a
      // surface within a hair of the plane may go either way).
      if (covers == 1 && std::fabs(height) > 1e-3f) {
        const bool below = height < 0;
        if (below && waters == 0) ++waterMissing;
        if (!below && waters > 0) ++waterWrong;
        if (firstBad.empty() && below != (waters == 1))
          firstBad = "(" + std::to_string(x) + ", " + std::to_string(z) + ") at " + std::to_string(height);
      }
      if (firstBad.empty() && covers != 1)
        firstBad = "(" + std::to_string(x) + ", " + std::to_string(z) + ") " + std::to_string(covers) + " covers";
    }
  EXPECT_GT(judged, 1000000 * 9 / 10);
  EXPECT_EQ(uncovered, 0) << firstBad;
  EXPECT_EQ(doubled, 0) << firstBad;
  EXPECT_EQ(waterMissing, 0) << firstBad;
  EXPECT_EQ(waterWrong, 0) << firstBad;
}

INSTANTIATE_TEST_SUITE_P(Terrains, RoadCoverage, ::testing::ValuesIn(kCases), qortest::NameFromWhat());

}  // namespace
}  // namespace terraintest
