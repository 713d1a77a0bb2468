// The road builder: open and closed roads built into noise terrains, the
// surfaces the queries give on and beside them, the height blending, a second
// road, the spline limits, bad input, an unclassifiable curve query on a
// headless build, the data round trip and the debug viewport's zoom and pan.
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "builder_fixture.h"
#include "qor/platform/debug_viewport.h"
#include "qor/platform/system_test.h"
#include "qor/terrain/builder_roads_test.h"
#include "support/case_name.h"
#include "terraingen/road_shape.h"

namespace terraintest {
namespace {

struct Nearest {
  float distance;
  float x, z;
};

// The nearest point of a polyline (3 floats a point) to (x, z), horizontally.
Nearest NearestOn(const float* p, int count, float x, float z) {
  Nearest best{1e30f, 0, 0};
  for (int i = 0; i + 1 < count; ++i) {
    float ax = p[3 * i], az = p[3 * i + 2], bx = p[3 * i + 3], bz = p[3 * i + 5];
    float dx = bx - ax, dz = bz - az, len2 = dx * dx + dz * dz;
    float t = len2 > 0 ? ((x - ax) * dx + (z - az) * dz) / len2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    float qx = ax + t * dx, qz = az + t * dz, d = std::hypot(x - qx, z - qz);
    if (d < best.distance) best = {d, qx, qz};
  }
  return best;
}

// Sets an environment variable (null: removes it) for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) had_ = true, old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedVariable() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// Makes a folder current for one scope.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::string& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCurrentFolder() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

class RoadBuildTest : public BuildTest {
 protected:
  // The picture file a headless curve failure named in the log ("" when none).
  std::string PictureOfTheLog() const {
    for (const std::string& l : log)
      if (l.rfind("qorTerrain: road curve query failed for the segment", 0) == 0 && l.find("plan view in ") != l.npos)
        return l.substr(l.find("plan view in ") + 13);
    return "";
  }

  // Adds the sample road (open or closed) to the definition being described.
  void AddRoad(const char* name, bool closed, float width, int samples) {
    const std::vector<POINT> points = terraingen::RoadControlPoints(samples, closed);
    ASSERT_EQ(qorTerrain_BeginRoad(name), S_OK);
    ASSERT_EQ(qorTerrain_RoadSpline(int(points.size()), points.data(), closed), S_OK);
    ASSERT_EQ(qorTerrain_RoadWidth(width), S_OK);
    ASSERT_EQ(qorTerrain_RoadTexture("road.dds", 1.0f, 16.0f, 0), S_OK);
    ASSERT_EQ(qorTerrain_RoadDetail("detail.dds", 4.0f, 4.0f, 1), S_OK);
    ASSERT_EQ(qorTerrain_RoadColor(0x00806040), S_OK);
    ASSERT_EQ(qorTerrain_EndRoad(), S_OK);
  }

  qorTerrainBuildTestRoad Road(int index) {
    qorTerrainBuildTestRoad r{};
    EXPECT_EQ(qorTerrainBuildTest_Road(index, &r), S_OK);
    return r;
  }

  // Calls f(position) for every fragment position of every cell.
  template <class F>
  void ForEachPosition(const BuildSpec& s, F f) {
    for (int r = 0; r < s.cells; ++r)
      for (int c = 0; c < s.cells; ++c) {
        qorTerrainBuildTestCell cell{};
        ASSERT_EQ(qorTerrainBuildTest_Cell(r, c, &cell), S_OK);
        for (int i = 0; i < cell.positionCount; ++i) f(cell.positions + 3 * i);
      }
  }

  // Triangles of the pieces of road index over every cell.
  int PieceTriangles(const BuildSpec& s, int index, int* sideRefs = nullptr) {
    int total = 0, sides = 0;
    for (int r = 0; r < s.cells; ++r)
      for (int c = 0; c < s.cells; ++c) {
        int refs = 0, side = 0, pieces = 0, tris = 0;
        EXPECT_EQ(qorTerrainBuildTest_CellRoads(r, c, index, &refs, &side, &pieces, &tris), S_OK);
        total += tris, sides += side;
      }
    if (sideRefs) *sideRefs = sides;
    return total;
  }
};

struct RoadCase {
  const char* name;
  bool closed;
  const char* result;  // the result line of "Creating roads..."
};

// The closing pair joins the ends of the sides: on a closed road it closes the
// gap at the start, on an open road it would span the whole road upside down,
// so both of its triangles face down there and are counted as errors.
const RoadCase kRoads[] = {{"Open", false, "    ROAD ERRORS: 2"}, {"Closed", true, "    roads created successfull"}};

class RoadKinds : public RoadBuildTest, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(RoadKinds, BuildsARoadTheQueriesAnswer) {
  const RoadCase& k = GetParam();
  BuildSpec s;
  const float width = 16.0f;
  Describe(s);
  AddRoad("road", k.closed, width, s.samples);
  TerrainHandle t = End();
  ASSERT_NE(t, nullptr);
  for (const char* line : {"qorTerrain: Creating Outlines...", "qorTerrain: Correcting...",
                           "qorTerrain: Creating Quads...", "qorTerrain: Finishing sides...",
                           "qorTerrain: Creating roads...", "qorTerrain: Linking triangles..."})
    EXPECT_TRUE(Logged(line)) << line;
  EXPECT_TRUE(Logged(k.result));

  qorTerrainBuildTestRoad road = Road(0);
  EXPECT_EQ(road.colour, 0xFF806040u);
  ASSERT_GT(road.triangleCount, 100);
  // Every road triangle faces up and names vertices the road has.
  for (int i = 0; i < road.triangleCount; ++i) {
    EXPECT_GT(road.normals[3 * i + 1], 0.0f) << "triangle " << i;
    for (int c = 0; c < 3; ++c) ASSERT_LT(road.indices[3 * i + c], road.vertexCount);
  }
  // The pieces hold every triangle of the road.
  int sideRefs = 0;
  EXPECT_EQ(PieceTriangles(s, 0, &sideRefs), road.triangleCount);
  EXPECT_GT(sideRefs, 0);

  // On the centre line the ground is the road; a road width beyond its edge it is ground (or water).
  int onRoad = 0, onTested = 0, besideGround = 0, besideTested = 0;
  for (int i = 2; i + 2 < road.centreCount; i += 7) {
    const float* p = road.centre + 3 * i;
    D3DVECTOR point, normal;
    int surface = 0;
    ASSERT_EQ(qorTerrain_Pick(p[0], p[2], &point, &normal, &surface), S_OK);
    if (surface != 3) ++onTested, onRoad += surface == 2;
    // Beside: across the direction of travel, 1.5 widths from the centre.
    const float* q = road.centre + 3 * (i + 1);
    float dx = q[0] - p[0], dz = q[2] - p[2], len = std::hypot(dx, dz);
    float bx = p[0] + dz / len * 1.5f * width, bz = p[2] - dx / len * 1.5f * width;
    if (std::fabs(bx) > s.size / 2 - 1 || std::fabs(bz) > s.size / 2 - 1) continue;
    if (NearestOn(road.centre, road.centreCount, bx, bz).distance < 1.2f * width) continue;
    ASSERT_EQ(qorTerrain_Pick(bx, bz, &point, &normal, &surface), S_OK);
    if (surface != 3) ++besideTested, besideGround += surface == 1;
  }
  ASSERT_GT(onTested, 20);
  EXPECT_GE(onRoad, onTested * 95 / 100) << onRoad << " of " << onTested;
  ASSERT_GT(besideTested, 20);
  EXPECT_EQ(besideGround, besideTested);

  // The data round-trips byte for byte.
  std::vector<uint8_t> first = Written(t, "first.qorTerrain");
  TerrainHandle back = ReadTerrain(first);
  ASSERT_NE(back, nullptr) << qorTerrain_LastReadError();
  EXPECT_EQ(Written(back, "second.qorTerrain"), first);
}

INSTANTIATE_TEST_SUITE_P(Roads, RoadKinds, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<RoadCase>& i) { return std::string(i.param.name); });

// The line across an open road where its mesh ends: of the drawn road's
// boundary edges (an edge of one triangle only, by position) that span most
// of its width, the one nearest to the end of the centre line; with the unit
// direction out of the road.
struct EndLine {
  float a[3], b[3];  // x, z, height
  float outX, outZ;
  float end[2];  // the centre line's end point
};

std::vector<EndLine> OpenEndLines(const qorTerrainBuildTestRoad& road, float width) {
  std::map<std::pair<std::array<float, 3>, std::array<float, 3>>, int> edges;
  auto at = [&](int i) {
    return std::array<float, 3>{road.vertices[3 * i], road.vertices[3 * i + 2], road.vertices[3 * i + 1]};
  };
  for (int t = 0; t < road.triangleCount; ++t)
    for (int k = 0; k < 3; ++k) {
      auto u = at(road.indices[3 * t + k]), v = at(road.indices[3 * t + (k + 1) % 3]);
      if (v < u) std::swap(u, v);
      ++edges[{u, v}];
    }
  std::vector<EndLine> out;
  const int n = road.centreCount;
  for (const int i : {0, n - 1}) {
    const float *e = road.centre + 3 * i, *before = road.centre + 3 * (i == 0 ? 1 : n - 2);
    EndLine best{};
    float nearest = 1e30f;
    for (const auto& [edge, uses] : edges) {
      if (uses != 1 || std::hypot(edge.second[0] - edge.first[0], edge.second[1] - edge.first[1]) < 0.75f * width)
        continue;
      const float mx = (edge.first[0] + edge.second[0]) / 2, mz = (edge.first[1] + edge.second[1]) / 2;
      const float d = std::hypot(mx - e[0], mz - e[2]);
      if (d < nearest)
        nearest = d, best = {{edge.first[0], edge.first[1], edge.first[2]},
                             {edge.second[0], edge.second[1], edge.second[2]}, 0, 0, {e[0], e[2]}};
    }
    // Across the line, on the side the centre line leaves by.
    float ox = best.b[1] - best.a[1], oz = best.a[0] - best.b[0];
    const float len = std::hypot(ox, oz);
    if (ox * (e[0] - before[0]) + oz * (e[2] - before[2]) < 0) ox = -ox, oz = -oz;
    best.outX = ox / len, best.outZ = oz / len;
    out.push_back(best);
  }
  return out;
}

// The distance from (x, z) to the end line, and the road's height at the
// line's point nearest to it (straight between the line's corners).
float EndLineDistance(const EndLine& l, float x, float z, float* height) {
  const float dx = l.b[0] - l.a[0], dz = l.b[1] - l.a[1], len2 = dx * dx + dz * dz;
  float t = len2 > 0 ? ((x - l.a[0]) * dx + (z - l.a[1]) * dz) / len2 : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  *height = l.a[2] + t * (l.b[2] - l.a[2]);
  return std::hypot(x - l.a[0] - t * dx, z - l.a[1] - t * dz);
}

// Grid vertices between the road's edge and a half width beyond it move
// towards the height under the nearest centre point by the square of
// 1 - distance beyond the edge / half width; farther ones keep the field's
// height. Past an open end (beyond the line where the road's mesh ends, near
// the end) the distance is taken from that line and the height is the road's
// on that line: no grid vertex there keeps the field's height as if a road
// lay over it, and the ground comes down to the road's end without a step.
TEST_F(RoadBuildTest, HeightsBlendBesideTheRoad) {
  BuildSpec s;
  s.maxEdge = 16.0f;
  const float width = 16.0f, half = width / 2;
  Describe(s);
  AddRoad("road", false, width, s.samples);
  ASSERT_NE(End(), nullptr);
  qorTerrainBuildTestRoad road = Road(0);
  const std::vector<EndLine> ends = OpenEndLines(road, width);
  int blended = 0, kept = 0, pastEnds = 0;
  // Grid vertices lie on the lattice of 255 steps a cell; other positions are
  // water crossings, road side points, or points on the plane of a leaf that
  // the end of the open road cuts.
  auto onLattice = [&](float v) {
    const double g = (double(v) + s.size / 2) * s.cells * 255.0 / s.size;
    return std::fabs(g - std::round(g)) < 1e-3;
  };
  ForEachPosition(s, [&](const float* p) {
    Nearest n = NearestOn(road.centre, road.centreCount, p[0], p[2]);
    float e = n.distance - half, target = FieldHeight(s, n.x, n.z);
    bool past = false;
    for (const EndLine& l : ends)
      if ((p[0] - l.a[0]) * l.outX + (p[2] - l.a[1]) * l.outZ > 0 &&
          std::hypot(p[0] - l.end[0], p[2] - l.end[1]) < 3 * half) {
        e = EndLineDistance(l, p[0], p[2], &target), past = true;
      }
    const float field = FieldHeight(s, p[0], p[2]);
    if (p[1] == 0.0f) return;  // a water crossing
    if (!onLattice(p[0]) || !onLattice(p[2])) return;
    if (e > 0.05f * half && e < 0.95f * half) {
      const float w = 1.0f - e / half;
      const float expect = field + w * w * (target - field);
      if (std::fabs(p[1] - field) < 1e-4f && std::fabs(expect - field) < 1e-4f) return;
      EXPECT_NEAR(p[1], expect, 0.02f) << "at " << p[0] << ", " << p[2] << (past ? ", past an end" : "");
      ++blended, pastEnds += past;
    } else if (e > 1.5f * half) {
      EXPECT_FLOAT_EQ(p[1], field);
      ++kept;
    }
  });
  EXPECT_GT(blended, 20);
  EXPECT_GT(pastEnds, 4);
  EXPECT_GT(kept, 1000);
}

// Only the first road of the list cuts the terrain: the second gets side
// curves but no mesh and no pieces, and still blends the heights near it.
TEST_F(RoadBuildTest, ASecondRoadCutsNothingButBlends) {
  BuildSpec s;
  s.maxEdge = 16.0f;
  Describe(s);
  AddRoad("first", false, 16.0f, s.samples);
  AddRoad("second", true, 16.0f, s.samples);
  ASSERT_NE(End(), nullptr);
  qorTerrainBuildTestRoad first = Road(0), second = Road(1);
  EXPECT_STREQ(second.name, "second");
  EXPECT_GT(first.triangleCount, 0);
  EXPECT_EQ(second.vertexCount, 0);
  EXPECT_EQ(second.triangleCount, 0);
  EXPECT_GT(second.leftCount, 1);
  EXPECT_GT(second.rightCount, 1);
  EXPECT_EQ(PieceTriangles(s, 1), 0);
  // A vertex a quarter width beyond the second road's edge (and far from the first) is blended.
  int blended = 0;
  ForEachPosition(s, [&](const float* p) {
    Nearest n = NearestOn(second.centre, second.centreCount, p[0], p[2]);
    if (NearestOn(first.centre, first.centreCount, p[0], p[2]).distance < 40.0f) return;
    const float e = n.distance - 8.0f;
    if (e < 1.0f || e > 7.0f || p[1] == 0.0f) return;
    const float field = FieldHeight(s, p[0], p[2]), target = FieldHeight(s, n.x, n.z);
    if (std::fabs(target - field) < 0.5f) return;
    const float w = 1.0f - e / 8.0f;
    EXPECT_NEAR(p[1], field + w * w * (target - field), 0.02f);
    ++blended;
  });
  EXPECT_GT(blended, 5);
}

TEST_F(RoadBuildTest, SplineLimits) {
  BuildSpec s;
  Describe(s);
  ASSERT_EQ(qorTerrain_BeginRoad("limits"), S_OK);
  // 1,024 control points are held; the 1,025th is refused.
  // Rows of 30 points 6 samples apart, walked back and forth.
  std::vector<POINT> many;
  for (int i = 0; i < 1025; ++i) {
    const int row = i / 30, k = i % 30;
    many.push_back({LONG(10 + 8 * (row % 2 ? 29 - k : k)), LONG(10 + 6 * row)});
  }
  EXPECT_EQ(qorTerrain_RoadSpline(1025, many.data(), 0), E_FAIL);
  EXPECT_EQ(qorTerrainBuildTest_OpenRoadCentreCount(), 0);
  EXPECT_TRUE(Logged("qorTerrain: road \"limits\": a spline holds at most 1024 control points"));
  many.resize(1024);
  EXPECT_EQ(qorTerrain_RoadSpline(1024, many.data(), 0), S_OK);
  EXPECT_GT(qorTerrainBuildTest_OpenRoadCentreCount(), 1024);
}

TEST_F(RoadBuildTest, CentreLineIsCutOffAt20480Points) {
  BuildSpec s;
  s.size = 100000.0f;
  s.cells = 512;
  field_ = terraingen::NoiseField(s.seed, s.samples);
  ASSERT_EQ(qorTerrain_BeginTerrain("huge"), S_OK);
  building_ = true;
  ASSERT_EQ(qorTerrain_HeightFieldSize(s.size, s.size, s.minHeight, s.maxHeight), S_OK);
  ASSERT_EQ(qorTerrain_HeightFieldBitmap(s.samples, s.samples, 0, 16, field_.data()), S_OK);
  ASSERT_EQ(qorTerrain_BeginRoad("long"), S_OK);
  const POINT line[2] = {{0, 128}, {256, 128}};
  ASSERT_EQ(qorTerrain_RoadSpline(2, line, 0), S_OK);
  EXPECT_EQ(qorTerrainBuildTest_OpenRoadCentreCount(), kQorRoadMaxCentrePoints);
  EXPECT_TRUE(Logged("qorTerrain: road \"long\": the centre line is cut off at 20480 points"));
  EXPECT_EQ(qorTerrain_EndRoad(), E_FAIL);  // no width: left out
}

struct BadRoad {
  const char* name;
  std::vector<POINT> points;
  float width;
  const char* message;  // start of the log line
};

class RoadBadInput : public RoadBuildTest, public ::testing::WithParamInterface<BadRoad> {};

// A bad road is refused with a message, left out, and the build completes without it.
TEST_P(RoadBadInput, RefusedWithAMessageAndTheBuildCompletes) {
  const BadRoad& b = GetParam();
  BuildSpec s;
  Describe(s);
  ASSERT_EQ(qorTerrain_BeginRoad("bad"), S_OK);
  HRESULT spline = qorTerrain_RoadSpline(int(b.points.size()), b.points.data(), 0);
  HRESULT width = qorTerrain_RoadWidth(b.width);
  EXPECT_TRUE(FAILED(spline) || FAILED(width));
  EXPECT_EQ(qorTerrain_EndRoad(), E_FAIL);
  bool found = false;
  for (const std::string& l : log) found = found || l.rfind(b.message, 0) == 0;
  EXPECT_TRUE(found) << b.message;
  TerrainHandle t = End();
  ASSERT_NE(t, nullptr);
  qorTerrainBuildTestRoad r{};
  EXPECT_EQ(qorTerrainBuildTest_Road(0, &r), E_FAIL);
  EXPECT_FALSE(Logged("qorTerrain: Creating roads..."));
}

INSTANTIATE_TEST_SUITE_P(
    Roads, RoadBadInput,
    ::testing::Values(
        BadRoad{"OutsideTheTerrain", {{10, 10}, {300, 20}}, 10.0f, "qorTerrain: road \"bad\": control point 2"},
        BadRoad{"ZeroWidth", {{10, 10}, {200, 20}}, 0.0f, "qorTerrain: road \"bad\": width 0 refused"},
        BadRoad{"NegativeWidth", {{10, 10}, {200, 20}}, -4.0f, "qorTerrain: road \"bad\": width -4 refused"},
        BadRoad{"OnePoint", {{10, 10}}, 10.0f, "qorTerrain: road \"bad\": a spline needs at least 2"},
        BadRoad{"SelfCrossing", {{20, 20}, {220, 220}, {220, 20}, {20, 220}}, 10.0f,
                "qorTerrain: road \"bad\": the centre line crosses itself"}),
    [](const ::testing::TestParamInfo<BadRoad>& i) { return std::string(i.param.name); });

// An unclassifiable curve query on a headless build logs the segment and the
// picture's file, writes a plan view with the segment in yellow and returns at once.
TEST_F(RoadBuildTest, UnclassifiableSegmentLeavesPictureAndLogLine) {
  const std::string dir = Path("debug");
  std::filesystem::create_directories(dir);
  setenv("QOR_DEBUG_DIR", dir.c_str(), 1);
  BuildSpec s;
  Describe(s);
  AddRoad("road", true, 16.0f, s.samples);
  const int before = qorAssertCount();
  ASSERT_EQ(qorTerrainBuildTest_InjectCurveFailures(1), S_OK);
  ASSERT_NE(End(), nullptr);
  unsetenv("QOR_DEBUG_DIR");
  EXPECT_GT(qorAssertCount(), before);
  std::string line;
  for (const std::string& l : log)
    if (l.rfind("qorTerrain: road curve query failed for the segment", 0) == 0) line = l;
  ASSERT_FALSE(line.empty());
  const size_t at = line.find("plan view in ");
  ASSERT_NE(at, std::string::npos);
  const std::string png = line.substr(at + 13);
  ASSERT_TRUE(std::filesystem::exists(png)) << png;
  EXPECT_GT(std::filesystem::file_size(png), 100u);
  // The canvas still holds the picture: yellow segment, black curves, red point marks.
  int yellow = 0, black = 0, red = 0;
  for (int y = 0; y < qorDebugCanvas_Height(); ++y)
    for (int x = 0; x < qorDebugCanvas_Width(); ++x) {
      uint32_t p = qorDebugCanvas_Pixel(x, y);
      yellow += p == 0xFFFF00, black += p == 0x000000, red += p == 0xFF0000;
    }
  EXPECT_GT(yellow, 0);
  EXPECT_GT(black + red, 1000);
  EXPECT_TRUE(Logged("    roads created successfull"));
}

// Outside a build no road is set: the picture holds the segment alone.
TEST_F(RoadBuildTest, ViewportWithoutARoadDrawsOnlyTheSegment) {
  ScopedVariable debugFolder("QOR_DEBUG_DIR", Path("").c_str());
  BuildSpec s;
  Describe(s);
  ASSERT_EQ(qorTerrainBuildTest_CurveFailure(-200, -200, 200, 200), S_OK);
  int yellow = 0, other = 0;
  for (int y = 0; y < qorDebugCanvas_Height(); ++y)
    for (int x = 0; x < qorDebugCanvas_Width(); ++x) {
      uint32_t p = qorDebugCanvas_Pixel(x, y);
      yellow += p == 0xFFFF00, other += p != 0xFFFF00 && p != 0xFFFFFF;
    }
  EXPECT_GT(yellow, 100);
  EXPECT_EQ(other, 0);
}

// The folder of a headless picture: QOR_DEBUG_DIR when it is set and not
// empty, else the temporary folder (TMPDIR); never the current folder.
struct PictureFolderCase {
  std::string what;
  const char* debugFolder;  // QOR_DEBUG_DIR: a folder of the test, "" or null (unset)
  const char* expected;     // the folder of the test the picture goes to
};
void PrintTo(const PictureFolderCase& c, std::ostream* os) { *os << c.what; }

class PictureFolder : public RoadBuildTest, public ::testing::WithParamInterface<PictureFolderCase> {};

TEST_P(PictureFolder, IsTheDebugOrTheTemporaryFolderNeverTheCurrentOne) {
  const PictureFolderCase& c = GetParam();
  for (const char* folder : {"debug", "temporary", "current"}) std::filesystem::create_directories(Path(folder));
  const std::string debugFolder = c.debugFolder && *c.debugFolder ? Path(c.debugFolder) : "";
  ScopedVariable debug("QOR_DEBUG_DIR", c.debugFolder ? debugFolder.c_str() : nullptr);
  ScopedVariable temporary("TMPDIR", Path("temporary").c_str());
  ScopedCurrentFolder current(Path("current"));
  BuildSpec s;
  Describe(s);
  ASSERT_EQ(qorTerrainBuildTest_CurveFailure(-200, -200, 200, 200), S_OK);
  const std::string picture = PictureOfTheLog();
  ASSERT_FALSE(picture.empty());
  EXPECT_EQ(std::filesystem::path(picture).parent_path(), std::filesystem::path(Path(c.expected)));
  EXPECT_TRUE(std::filesystem::exists(picture)) << picture;
  EXPECT_TRUE(std::filesystem::is_empty(Path("current")));
}

INSTANTIATE_TEST_SUITE_P(Roads, PictureFolder,
                         ::testing::Values(PictureFolderCase{"QOR_DEBUG_DIR first", "debug", "debug"},
                                           PictureFolderCase{"the temporary folder without QOR_DEBUG_DIR", nullptr,
                                                             "temporary"},
                                           PictureFolderCase{"an empty QOR_DEBUG_DIR counts as unset", "",
                                                             "temporary"}),
                         qortest::NameFromWhat());

// The indexed search of road triangles by station gives what a walk over all of them gives.
TEST_F(RoadBuildTest, SideLinkIndexMatchesThePlainWalk) {
  BuildSpec s;
  Describe(s);
  AddRoad("road", true, 16.0f, s.samples);
  ASSERT_NE(End(), nullptr);
  EXPECT_EQ(qorTerrainBuildTest_CompareSideLinks(0, 2000), 0);
}

// ---- the debug viewport's view ---------------------------------------------------------------

class DebugViewportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CreateDebugViewport(400, 300), S_OK); }
  void TearDown() override { DestroyDebugViewport(); }
};

TEST_F(DebugViewportTest, ZoomStackHoldsThirtyTwoLevels) {
  for (int i = 0; i < 31; ++i) qorDebugViewport_ZoomToBand(10, 10, 390, 290);
  EXPECT_EQ(qorSystemTest_DebugViewportLevel(), 31);
  DebugViewRect before = qorSystemTest_DebugViewportRect();
  qorDebugViewport_ZoomToBand(0, 0, 200, 150);
  EXPECT_EQ(qorSystemTest_DebugViewportLevel(), 31);
  EXPECT_LT(qorSystemTest_DebugViewportRect().xMax - qorSystemTest_DebugViewportRect().xMin, before.xMax - before.xMin);
}

TEST_F(DebugViewportTest, BandBecomesASquareOfTheMeanExtent) {
  qorDebugViewport_ZoomToBand(100, 100, 200, 150);  // 0.25 wide, 1/6 high
  DebugViewRect r = qorSystemTest_DebugViewportRect();
  const float mean = 0.5f * (0.25f + 50.0f / 300.0f);
  EXPECT_NEAR(r.xMax - r.xMin, mean, 1e-5f);
  EXPECT_NEAR(r.yMax - r.yMin, mean, 1e-5f);
  EXPECT_NEAR(0.5f * (r.xMin + r.xMax), 0.375f, 1e-5f);
}

TEST_F(DebugViewportTest, ClickWithoutMovingAndRightClickAtTheTopChangeNothing) {
  qorDebugViewport_ZoomToBand(50, 50, 50, 50);
  EXPECT_EQ(qorSystemTest_DebugViewportLevel(), 0);
  qorDebugViewport_Back();
  EXPECT_EQ(qorSystemTest_DebugViewportLevel(), 0);
  qorDebugViewport_ZoomToBand(0, 0, 200, 150);
  qorDebugViewport_Back();
  EXPECT_EQ(qorSystemTest_DebugViewportLevel(), 0);
  EXPECT_EQ(qorSystemTest_DebugViewportRect().xMax, 1.0f);
}

TEST_F(DebugViewportTest, PanningStaysInsideTheTerrain) {
  qorDebugViewport_ZoomToBand(100, 75, 300, 225);
  DebugViewRect r = qorSystemTest_DebugViewportRect();
  qorDebugViewport_Pan(200, 150, 300, 150);  // dragged right: the picture moves right, the view left
  EXPECT_LT(qorSystemTest_DebugViewportRect().xMin, r.xMin);
  for (int i = 0; i < 100; ++i) qorDebugViewport_Pan(0, 0, 1000, 1000);
  EXPECT_GE(qorSystemTest_DebugViewportRect().xMin, 0.0f);
  EXPECT_GE(qorSystemTest_DebugViewportRect().yMin, 0.0f);
}

TEST_F(DebugViewportTest, PixelsOutsideTheViewAreClamped) {
  EXPECT_EQ(DebugViewToPixelX(0.5f), 200);
  EXPECT_EQ(DebugViewToPixelX(-0.5f), -100);   // 200 pixels left of the view
  EXPECT_EQ(DebugViewToPixelX(1.5f), 500);     // width + 100
  EXPECT_EQ(DebugViewToPixelY(2.0f), 400);
}

}  // namespace
}  // namespace terraintest
