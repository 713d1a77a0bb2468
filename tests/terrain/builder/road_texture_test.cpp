// The road's textures as the cells draw them, on roads built as terraingen and
// demoworld build theirs (open and closed, with both texture layers). The
// reference is the road pieces a draw sends and the road's published centre
// line: a drawn vertex's station is where its nearest centre point lies along
// the line (0..1000, as the builder measures it), and a triangle's station
// range is taken as the builder takes it (wrapped across the start of a closed
// road). In both layers no drawn triangle's along-road coordinate may span
// more than its station range covers, over the layer's repeat length: a
// triangle whose texture runs back over the whole road squeezes it into rows of
// stripes. A closed road's seam, where the last vertices of both sides join the
// first ones, is drawn with the textures running on and meeting themselves:
// the first vertices drawn there with the coordinates the road ends with lie
// a whole number of repeats from those it starts with (an even number in the
// detail layer, drawn mirrored), and the vertices drawn at one place there are
// lit alike.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "builder_fixture.h"
#include "demo_terrain.h"
#include "drawn_triangles.h"
#include "qor/terrain/builder_roads_test.h"
#include "support/case_name.h"
#include "terraingen/road_shape.h"

namespace terraintest {
namespace {

// The tools' road layers: the road texture repeats every 16 units along the
// road, the detail layer every 4 (on a closed road, as near to that as the
// loop holds a whole number of repeats); the detail layer is drawn mirrored.
constexpr float kRepeat[2] = {16.0f, 4.0f};
constexpr bool kMirrored[2] = {false, true};
// How near a coordinate difference across the seam must come to a whole
// number of repeats.
constexpr double kWhole = 1e-3;
// What a drawn triangle's coordinate may run over its station range: a tenth
// of a unit along the road (the stations the test measures and those the
// builder measured differ by rounding).
constexpr float kSlack = 0.1f;
// Segments of the centre line this much farther than the nearest are as near.
constexpr double kTie = 1e-3;

struct TextureCase {
  const char* what;
  bool demo;  // the demo world's ground and ring road, else terraingen's
  uint32_t seed;
  int samples;
  float size;
  int cells;
  bool closed;
};

const TextureCase kCases[] = {
    {"terraingen open road, seed 1", false, 1, 257, 1024.0f, 8, false},
    {"terraingen open road into the sea, seed 5", false, 5, 257, 1024.0f, 8, false},
    {"terraingen closed road, seed 1", false, 1, 257, 1024.0f, 8, true},
    {"terraingen closed road into the sea, seed 9", false, 9, 513, 512.0f, 4, true},
    {"the demo world's ring road", true, 0, kDemoSamples, kDemoSize, kDemoCells, true},
};

void PrintTo(const TextureCase& k, std::ostream* os) { *os << k.what; }

// A drawn road vertex: position, colour and the along-road coordinates of both layers.
struct DrawnVertex {
  float p[3];
  uint32_t diffuse;
  float along[2];
};

// A lighting door that paints each vertex with a colour made from its normal's
// bits: vertices drawn with one normal have one colour, others (almost
// surely) not.
HRESULT NormalColours(DWORD count, DWORD, DWORD, DWORD, const float*, DWORD, const float* normals, DWORD normalStride,
                      DWORD* colours, DWORD colourStride, int) {
  for (DWORD i = 0; i < count; ++i) {
    const uint8_t* n = reinterpret_cast<const uint8_t*>(normals) + size_t(i) * normalStride;
    uint32_t hash = 2166136261u;
    for (int b = 0; b < 12; ++b) hash = (hash ^ n[b]) * 16777619u;
    *reinterpret_cast<DWORD*>(reinterpret_cast<uint8_t*>(colours) + size_t(i) * colourStride) =
        0xFF000000u | (hash & 0xFFFFFFu);
  }
  return S_OK;
}

class RoadTexture : public BuildTest, public ::testing::WithParamInterface<TextureCase> {
 protected:
  void SetUp() override {
    BuildTest::SetUp();
    qorTerrainDoor door{};
    door.litVertices = NormalColours;
    qorTerrain_ConnectModules(&door);
  }
  void TearDown() override {
    qorTerrain_ConnectModules(nullptr);
    BuildTest::TearDown();
  }

  // Describes and builds the case's terrain as its tool does, lit through the door.
  void BuildLikeItsTool(const TextureCase& k) {
    if (k.demo) {
      field_ = DemoSamples(k.samples, k.size);
      building_ = true;
      DescribeDemoGround(field_, k.samples, k.size, k.cells);
      if (HasFatalFailure()) return;
      AddRoad("ring", DemoRing(k.samples, k.size), true, 8.0f);
    } else {
      DescribeAsTerraingen(TerraingenSpec(k.seed, k.samples, k.size, k.cells));
      if (HasFatalFailure()) return;
      AddRoad("road", terraingen::RoadControlPoints(k.samples, k.closed), k.closed, terraingen::RoadWidth(k.size));
    }
    if (HasFatalFailure()) return;
    ASSERT_EQ(qorTerrain_ComputeShading(1), S_OK);
    ASSERT_NE(End(), nullptr);
  }

  static void AddRoad(const char* name, const std::vector<POINT>& points, bool closed, float width) {
    ASSERT_EQ(qorTerrain_BeginRoad(name), S_OK);
    ASSERT_EQ(qorTerrain_RoadSpline(int(points.size()), points.data(), closed ? 1 : 0), S_OK);
    ASSERT_EQ(qorTerrain_RoadWidth(width), S_OK);
    ASSERT_EQ(qorTerrain_RoadTexture("road.dds", 1.0f, kRepeat[0], kMirrored[0] ? 1 : 0), S_OK);
    ASSERT_EQ(qorTerrain_RoadDetail("base\\detail.dds", 4.0f, kRepeat[1], kMirrored[1] ? 1 : 0), S_OK);
    ASSERT_EQ(qorTerrain_RoadColor(0x807060), S_OK);
    ASSERT_EQ(qorTerrain_EndRoad(), S_OK);
  }

  // The road pieces of every cell as a draw sends them: three vertices a triangle.
  void GatherRoad(int cells) {
    drawn_.clear();
    std::set<const void*> pieces;
    for (int index = 0; index < cells * cells; ++index) {
      ForEachDrawnRoadCorner(index, &pieces, [this](const float* f) {
        DrawnVertex d;
        std::copy(f, f + 3, d.p);
        std::memcpy(&d.diffuse, f + 3, 4);
        d.along[0] = f[6], d.along[1] = f[8];
        drawn_.push_back(d);
      });
      if (HasFatalFailure()) return;
    }
  }

  // The road's published centre line (closed: back to its first point) and its length.
  void ReadCentre(bool closed) {
    qorTerrainBuildTestRoad r{};
    ASSERT_EQ(qorTerrainBuildTest_Road(0, &r), S_OK);
    ASSERT_GT(r.centreCount, 2);
    centre_.clear();
    for (int i = 0; i < r.centreCount; ++i) centre_.push_back({r.centre[3 * i], r.centre[3 * i + 2]});
    if (closed) centre_.push_back(centre_.front());
    along_.assign(1, 0.0);
    for (size_t i = 1; i < centre_.size(); ++i)
      along_.push_back(along_.back() + std::hypot(centre_[i].x - centre_[i - 1].x, centre_[i].z - centre_[i - 1].z));
    length_ = along_.back();
    ASSERT_GT(length_, 0);
  }

  // The station of (x, z): how far along the centre line its nearest point
  // lies, x 1000 / the line's length. Inside a bend a point can be as near to
  // two segments, whose nearest points lie apart along the line: the station
  // is then the range between them (low, high; on a closed road taken across
  // its start when they lie on both sides of it).
  std::pair<double, double> Station(float x, float z) const {
    std::vector<std::pair<double, double>> feet;  // distance, station
    double best = 1e30;
    for (size_t i = 0; i + 1 < centre_.size(); ++i) {
      const double ax = centre_[i].x, az = centre_[i].z, dx = centre_[i + 1].x - ax, dz = centre_[i + 1].z - az;
      const double len2 = dx * dx + dz * dz;
      double t = len2 > 0 ? ((x - ax) * dx + (z - az) * dz) / len2 : 0;
      t = std::clamp(t, 0.0, 1.0);
      const double d = std::hypot(x - (ax + t * dx), z - (az + t * dz));
      feet.push_back({d, (along_[i] + t * std::sqrt(len2)) * 1000.0 / length_});
      best = std::min(best, d);
    }
    std::vector<double> near;
    for (const auto& [d, station] : feet)
      if (d <= best + kTie) near.push_back(station);
    double lo = *std::min_element(near.begin(), near.end()), hi = *std::max_element(near.begin(), near.end());
    if (hi - lo > 500) {
      for (double& v : near)
        if (v < 500) v += 1000;
      lo = *std::min_element(near.begin(), near.end()), hi = *std::max_element(near.begin(), near.end());
    }
    return {lo, hi};
  }

  struct Point {
    float x, z;
  };
  std::vector<DrawnVertex> drawn_;
  std::vector<Point> centre_;
  std::vector<double> along_;
  double length_ = 0;
};

TEST_P(RoadTexture, NoDrawnTriangleRunsTheTexturesFartherThanItsStations) {
  const TextureCase& k = GetParam();
  BuildLikeItsTool(k);
  if (HasFatalFailure()) return;
  GatherRoad(k.cells);
  if (HasFatalFailure()) return;
  ReadCentre(k.closed);
  if (HasFatalFailure()) return;
  ASSERT_GT(drawn_.size(), 3u * 100u);
  // A closed road may shorten a layer's repeat length so that its loop holds
  // a whole number of repeats (even when mirrored), but not below the next
  // whole number up.
  double repeat[2] = {kRepeat[0], kRepeat[1]};
  if (k.closed)
    for (int layer = 0; layer < 2; ++layer) {
      const double per = kMirrored[layer] ? 2.0 : 1.0;
      repeat[layer] = length_ / (per * std::ceil(length_ / (per * kRepeat[layer])));
    }

  std::vector<std::pair<double, double>> station(drawn_.size());
  for (size_t i = 0; i < drawn_.size(); ++i) station[i] = Station(drawn_[i].p[0], drawn_[i].p[2]);
  int wrapped = 0, over[2] = {0, 0};
  double worst[2] = {0, 0};
  std::string first[2];
  for (size_t t = 0; t + 2 < drawn_.size(); t += 3) {
    std::pair<double, double> s[3] = {station[t], station[t + 1], station[t + 2]};
    auto range = [&s](double* lo, double* hi) {
      *lo = std::min({s[0].first, s[1].first, s[2].first}), *hi = std::max({s[0].second, s[1].second, s[2].second});
    };
    double lo, hi;
    range(&lo, &hi);
    if (hi - lo > 500) {
      ++wrapped;
      for (auto& v : s)
        if (v.first < 500) v.first += 1000, v.second += 1000;
      range(&lo, &hi);
    }
    for (int layer = 0; layer < 2; ++layer) {
      const float a = drawn_[t].along[layer], b = drawn_[t + 1].along[layer], c = drawn_[t + 2].along[layer];
      const double span = std::max({a, b, c}) - std::min({a, b, c});
      const double allowed = ((hi - lo) * length_ / 1000.0 + kSlack) / repeat[layer];
      if (span <= allowed) continue;
      ++over[layer];
      worst[layer] = std::max(worst[layer], span - allowed);
      if (first[layer].empty())
        first[layer] = "a triangle at (" + std::to_string(drawn_[t].p[0]) + ", " + std::to_string(drawn_[t].p[2]) +
                       ") spans " + std::to_string(span) + " repeats where its stations " + std::to_string(lo) +
                       ".." + std::to_string(hi) + " give " + std::to_string(allowed);
    }
  }
  EXPECT_EQ(over[0], 0) << "road texture: " << over[0] << " triangles, up to " << worst[0] << " repeats over; "
                        << first[0];
  EXPECT_EQ(over[1], 0) << "detail layer: " << over[1] << " triangles, up to " << worst[1] << " repeats over; "
                        << first[1];
  // A closed road's seam is drawn: triangles across its start are judged. An
  // open road's closing pair, from its last vertices back to its first, faces
  // down on these roads and is left out, counted as two road errors.
  if (k.closed) {
    EXPECT_GE(wrapped, 2) << "triangles across the start of the closed road";
    EXPECT_TRUE(Logged("    roads created successfull"));
  } else {
    EXPECT_TRUE(Logged("    ROAD ERRORS: 2"));
  }

  // At the seam (within 10 units of the start along the road) every place
  // drawn with more than one vertex has one colour: one normal. On a closed
  // road the first vertices of both sides are drawn twice there, with the
  // coordinates the road starts with and with those it ends with, which lie a
  // whole number of repeats apart in both layers (an even number where the
  // layer is mirrored): the texture meets itself across the seam.
  struct Place {
    std::set<uint32_t> colours;
    std::set<float> along[2];
  };
  std::map<std::tuple<float, float, float>, Place> seam;
  const double window = 10.0 * 1000.0 / length_;
  for (size_t i = 0; i < drawn_.size(); ++i)
    if (station[i].first < window || station[i].second > 1000.0 - window) {
      Place& place = seam[{drawn_[i].p[0], drawn_[i].p[1], drawn_[i].p[2]}];
      place.colours.insert(drawn_[i].diffuse);
      for (int layer = 0; layer < 2; ++layer) place.along[layer].insert(drawn_[i].along[layer]);
    }
  int twoColours = 0, twice = 0;
  for (const auto& [at, place] : seam) {
    twoColours += place.colours.size() > 1;
    if (place.along[0].size() < 2) continue;
    ++twice;
    for (int layer = 0; layer < 2; ++layer) {
      const std::set<float>& along = place.along[layer];
      ASSERT_EQ(along.size(), 2u) << "layer " << layer << " at (" << std::get<0>(at) << ", " << std::get<2>(at)
                                  << "): the seam's coordinates";
      const double per = kMirrored[layer] ? 2.0 : 1.0, apart = double(*along.rbegin()) - double(*along.begin());
      EXPECT_NEAR(apart, per * std::round(apart / per), kWhole)
          << (layer == 0 ? "road texture" : "detail layer") << " at (" << std::get<0>(at) << ", " << std::get<2>(at)
          << "): the seam's coordinates " << *along.begin() << " and " << *along.rbegin() << " lie " << apart
          << " repeats apart, not a whole number" << (kMirrored[layer] ? " of mirrored pairs" : "");
    }
  }
  EXPECT_EQ(twoColours, 0) << "places at the seam lit with more than one normal";
  if (k.closed) {
    EXPECT_EQ(twice, 2) << "places at the seam drawn with both ends' coordinates";
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, RoadTexture, ::testing::ValuesIn(kCases), qortest::NameFromWhat());

}  // namespace
}  // namespace terraintest
