// What the built surfaces cover, on terrains made as terraingen makes them
// (noise with water, one road): the ground triangles (above and below the
// water, without the reflection copy) and the road's triangles together cover
// the terrain's rectangle once, by their summed areas and by sampling points;
// the water surface covers exactly the points whose ground or road lies below
// the water plane, and the reflection lies below it; a second road changes
// none of it.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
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
    DescribeAsTerraingen(TerraingenSpec(k.seed, k.samples, k.size, k.cells));
    if (HasFatalFailure()) return;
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
        GatherCellTriangles(r, c, &ground, &water);
        if (HasFatalFailure()) return;
        // The reflection mirrors what stands above the water: it lies at or below the plane.
        qorTerrainBuildTestCell cell{};
        ASSERT_EQ(qorTerrainBuildTest_Cell(r, c, &cell), S_OK);
        for (int i = cell.aboveIndexCount - cell.reflectionIndexCount; i < cell.aboveIndexCount; ++i) {
          const int v = cell.aboveIndices[i];
          ASSERT_TRUE(v >= 0 && v < cell.vertexCount);
          if (cell.vertices[9 * v + 1] > 1e-4f) ++reflectedAbove;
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

// Where drawn ground and drawn road meet, they meet at one height: a vertex of
// either that lies on an edge of the other (within a thousandth in x, z) has
// that edge's height there. A step there is a crack or a wall on screen, and
// the ground a vehicle finds beside the road is not the ground it sees. The
// same holds where drawn ground meets drawn ground: a ground vertex within a
// thousandth of another ground triangle's edge (a corner of one piece inside
// another's edge, or two corners a hair apart) has that edge's height there,
// give or take what steep ground rises over that hair.
class RoadSeams : public RoadCoverage {
 protected:
  // Edges of the triangles, bucketed by their x, z box.
  struct EdgeIndex {
    EdgeIndex(const std::vector<Tri>& tris, float half, float bucket) : half_(half), bucket_(bucket) {
      n_ = int(std::ceil(2 * half / bucket));
      cells_.resize(size_t(n_) * size_t(n_));
      for (const Tri& t : tris) {
        const float slope = Slope(t);
        for (int e = 0; e < 3; ++e) {
          const float* a = t.p[e];
          const float* b = t.p[(e + 1) % 3];
          const float pad = 0.01f;
          const int c0 = Bin(std::min(a[0], b[0]) - pad), c1 = Bin(std::max(a[0], b[0]) + pad);
          const int r0 = Bin(std::min(a[2], b[2]) - pad), r1 = Bin(std::max(a[2], b[2]) + pad);
          const uint32_t id = uint32_t(edges_.size());
          edges_.push_back({{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, uint32_t(&t - tris.data()), slope});
          for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) cells_[size_t(r) * size_t(n_) + size_t(c)].push_back(id);
        }
      }
    }
    // How much a triangle's height changes per unit in x, z at most (its
    // gradient), 1e9 for a vertical one.
    static float Slope(const Tri& t) {
      const double ux = double(t.p[1][0]) - t.p[0][0], uy = double(t.p[1][1]) - t.p[0][1], uz = double(t.p[1][2]) - t.p[0][2];
      const double vx = double(t.p[2][0]) - t.p[0][0], vy = double(t.p[2][1]) - t.p[0][1], vz = double(t.p[2][2]) - t.p[0][2];
      const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
      return std::fabs(ny) > 0 ? float(std::sqrt(nx * nx + nz * nz) / std::fabs(ny)) : 1e9f;
    }
    // The largest height difference between p and the edges passing within
    // tol of it in x, z, leaving out the edges of the triangles in `own` (the
    // triangles p is a corner of), less what ground as steep as the steeper
    // of the edge's triangle and `ownSlope` (at most `steepest`) rises over
    // the distance between them; negative when none passes.
    float Step(const float p[3], float tol, const std::vector<uint32_t>& own, float ownSlope, float steepest) const {
      float worst = -1;
      for (uint32_t id : cells_[size_t(Bin(p[2])) * size_t(n_) + size_t(Bin(p[0]))]) {
        const Edge& e = edges_[id];
        if (std::find(own.begin(), own.end(), e.tri) != own.end()) continue;
        const double dx = double(e.b[0]) - e.a[0], dz = double(e.b[2]) - e.a[2], len2 = dx * dx + dz * dz;
        if (!(len2 > 0)) continue;
        const double t = ((p[0] - e.a[0]) * dx + (p[2] - e.a[2]) * dz) / len2;
        if (t < 0 || t > 1) continue;
        const double ex = e.a[0] + t * dx - p[0], ez = e.a[2] + t * dz - p[2];
        if (ex * ex + ez * ez > double(tol) * tol) continue;
        const double y = e.a[1] + t * (double(e.b[1]) - e.a[1]);
        const double rise = std::sqrt(ex * ex + ez * ez) * std::min(steepest, std::max(ownSlope, e.slope));
        worst = std::max(worst, float(std::fabs(y - p[1]) - rise));
      }
      return worst;
    }

   private:
    struct Edge {
      float a[3], b[3];
      uint32_t tri;  // the triangle it bounds
      float slope;   // that triangle's
    };
    int Bin(float v) const {
      int b = int((v + half_) / bucket_);
      return b < 0 ? 0 : b >= n_ ? n_ - 1 : b;
    }
    float half_, bucket_;
    int n_;
    std::vector<Edge> edges_;
    std::vector<std::vector<uint32_t>> cells_;
  };

  // Counts the vertices of `from` (each position once) lying on an edge of
  // `onto` off its height by more than 0.002; the first few are described in
  // *where. When `from` is the list `onto` was made of, a vertex is not
  // judged by the edges of the triangles it is a corner of, and beside an
  // edge (not on it) it may differ by what ground as steep as its own
  // triangles or the edge's, up to a slope of 10, rises over that distance.
  static int Steps(const std::vector<Tri>& from, const EdgeIndex& onto, bool same, float* largest, std::string* where) {
    // Each position with the triangles it is a corner of.
    std::vector<std::pair<std::array<float, 3>, uint32_t>> corners;
    for (size_t k = 0; k < from.size(); ++k)
      for (const float* p : from[k].p) corners.push_back({{p[0], p[1], p[2]}, uint32_t(k)});
    std::sort(corners.begin(), corners.end());
    int steps = 0;
    std::vector<uint32_t> own;
    for (size_t i = 0; i < corners.size();) {
      size_t j = i;
      own.clear();
      float ownSlope = 0;
      for (; j < corners.size() && corners[j].first == corners[i].first; ++j)
        if (same) {
          own.push_back(corners[j].second);
          ownSlope = std::max(ownSlope, EdgeIndex::Slope(from[corners[j].second]));
        }
      const float* p = corners[i].first.data();
      i = j;
      const float step = onto.Step(p, 1e-3f, own, ownSlope, same ? 10.0f : 0.0f);
      if (step <= 2e-3f) continue;
      ++steps;
      *largest = std::max(*largest, step);
      if (steps <= 3)
        *where += " (" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ") off by " +
                  std::to_string(step) + ";";
    }
    return steps;
  }
};

// terraingen's terrains with an open road (one of them ending in the sea at
// both ends, one with its road's ends on land at 257 samples), and a closed
// road for comparison.
const CoverageCase kSeamCases[] = {
    {"open road, seed 1, 513 samples", 1, 513, 1024.0f, 8, false, false},
    {"open road, seed 2, 257 samples", 2, 257, 1024.0f, 8, false, false},
    {"open road, seed 3, 513 samples", 3, 513, 1024.0f, 8, false, false},
    {"open road into the sea, seed 5, 257 samples", 5, 257, 1024.0f, 8, false, false},
    {"open road into the sea, seed 9, 513 samples", 9, 513, 512.0f, 4, false, false},
    {"closed road, seed 1, 257 samples", 1, 257, 1024.0f, 8, true, false},
};

TEST_P(RoadSeams, GroundAndRoadMeetWithoutAStep) {
  const CoverageCase& k = GetParam();
  DescribeLikeTerraingen(k);
  if (HasFatalFailure()) return;
  ASSERT_NE(End(), nullptr);
  Gather(k.cells);
  if (HasFatalFailure()) return;
  ASSERT_GT(road.size(), 100u);
  const float half = k.size / 2;
  const EdgeIndex groundEdges(ground, half, 4.0f), roadEdges(road, half, 4.0f);
  // The road's own vertices lie on its edges: only ground edges judge them, and the other way round.
  float largest = 0;
  std::string where;
  const int groundSteps = Steps(ground, roadEdges, false, &largest, &where);
  EXPECT_EQ(groundSteps, 0) << "ground vertices off the road's edges, up to " << largest << ":" << where;
  largest = 0, where.clear();
  const int roadSteps = Steps(road, groundEdges, false, &largest, &where);
  EXPECT_EQ(roadSteps, 0) << "road vertices off the ground's edges, up to " << largest << ":" << where;
  largest = 0, where.clear();
  const int groundGroundSteps = Steps(ground, groundEdges, true, &largest, &where);
  EXPECT_EQ(groundGroundSteps, 0) << "ground vertices off other ground triangles' edges, by up to " << largest
                                  << " more than the slope there allows:" << where;
}

INSTANTIATE_TEST_SUITE_P(Terrains, RoadSeams, ::testing::ValuesIn(kSeamCases), qortest::NameFromWhat());

}  // namespace
}  // namespace terraintest
