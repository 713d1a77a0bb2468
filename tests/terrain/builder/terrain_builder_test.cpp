// The terrain builder: the definition bracket and its edge cases, a seeded
// noise terrain built headless (stages, cracks, indices, the water cut, the
// round trip of its data, ground heights), the refusals the builder adds, and
// object placement on a built terrain.
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "support/case_name.h"
#include "terrain/builder/builder_fixture.h"

namespace terraintest {
namespace {

using Point = std::tuple<float, float, float>;
using Edge = std::pair<Point, Point>;

// Orders the two ends so that an edge gets the same key whichever way a leaf walks it: (0,0,0) to
// (4,0,0) and its reverse give one pair. The comparison is exact, so neighbouring leaves must
// produce equal coordinates, not merely close ones.
Edge MakeEdge(const float* a, const float* b) {
  Point p{a[0], a[1], a[2]}, q{b[0], b[1], b[2]};
  return p < q ? Edge{p, q} : Edge{q, p};
}

// Asks for the count with a capacity of 0, sizes the vectors and calls again to fill them. A leaf
// takes nine floats, three corners of x, y and z, and one flags word, which is handed back only if
// the caller passes a vector for it.
std::vector<float> LeavesOf(int row, int column, std::vector<uint16_t>* flags = nullptr) {
  int count = 0;
  std::vector<float> corners(9);
  std::vector<uint16_t> f(1);
  EXPECT_EQ(qorTerrainBuildTest_Leaves(row, column, corners.data(), f.data(), 0, &count), S_OK);
  corners.resize(size_t(count) * 9);
  f.resize(size_t(count));
  EXPECT_EQ(qorTerrainBuildTest_Leaves(row, column, corners.data(), f.data(), count, &count), S_OK);
  if (flags) *flags = f;
  return corners;
}

// Half the cross product of two sides in the x-z plane; heights are ignored. Corners (0,0), (4,0)
// and (0,4) give 0.5 * |4 * 4 - 0 * 0| = 8. A leaf whose corners fall on one line in plan gives 0,
// however steep it is.
float Area2D(const float* c) {
  return 0.5f * std::fabs((c[3] - c[0]) * (c[8] - c[2]) - (c[6] - c[0]) * (c[5] - c[2]));
}

// ---- the definition bracket ------------------------------------------------------------------

TEST_F(BuildTest, BeginTwiceFailsAndEndWithoutBeginFails) {
  TerrainHandle t = nullptr;
  EXPECT_EQ(qorTerrain_EndTerrain(&t), E_FAIL);
  ASSERT_EQ(qorTerrain_BeginTerrain("a"), S_OK);
  // This flag is the fixture's note that a definition is open. Tests that call the begin or end
  // export directly have to keep it in step themselves.
  building_ = true;
  EXPECT_EQ(qorTerrain_BeginTerrain("b"), E_FAIL);
}

TEST_F(BuildTest, EightBitFieldIsRefusedAndLeavesTheFieldUnset) {
  ASSERT_EQ(qorTerrain_BeginTerrain("eight"), S_OK);
  building_ = true;
  std::vector<uint8_t> bytes(17 * 17, 3);
  ASSERT_EQ(qorTerrain_HeightFieldSize(128, 128, 0, 10), S_OK);
  ASSERT_EQ(qorTerrain_Cells(2, 2), S_OK);
  // The fourth argument is the bits per sample; 8 is refused even though the buffer is large
  // enough for 17 x 17 bytes.
  EXPECT_EQ(qorTerrain_HeightFieldBitmap(17, 17, 0, 8, bytes.data()), E_FAIL);
  TerrainHandle t = nullptr;
  // The size and the cells are set, so the end can only fail for want of a field: the refused
  // bitmap left nothing behind.
  EXPECT_EQ(qorTerrain_EndTerrain(&t), E_FAIL);
  EXPECT_EQ(t, nullptr);
  EXPECT_NE(qorTerrainTest_Current(), nullptr) << "the definition stays open";
  std::vector<uint16_t> wide(17 * 17, 1000);
  // The same open definition accepts 16-bit samples and then builds, so an earlier refusal costs
  // the caller nothing but the retry.
  ASSERT_EQ(qorTerrain_HeightFieldBitmap(17, 17, 0, 16, wide.data()), S_OK);
  EXPECT_NE(End(), nullptr);
}

TEST_F(BuildTest, CompletionMessageShowsTheElapsedTime) {
  // Static, so that the tick source below can read it without capturing anything.
  static DWORD now = 1000;
  qorSystemTest_SetTickSource([] { return now; });
  BuildSpec s;
  s.samples = 17, s.size = 128, s.cells = 2;
  now = 1000;
  Describe(s);
  // 3,723,004 ms is 3,600,000 + 120,000 + 3,000 + 4: one hour, two minutes, three seconds and 4
  // ms, the last printed with four digits. The clock moves after Describe and before End, so the
  // time shown must count from the definition, not from the end call.
  now = 1000 + 3723004;
  ASSERT_NE(End(), nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "qorTerrain: Complete|Time: 01h:02m:03s:0004ms");
  // The mask keeps only the icon bits, so the buttons or other flags of the box do not matter
  // here.
  EXPECT_EQ(boxType & MB_ICONMASK, MB_ICONINFORMATION);
  char text[64];
  ASSERT_EQ(qorTerrainBuildTest_FormatTime(0, text, sizeof(text)), S_OK);
  EXPECT_STREQ(text, "Time: 00h:00m:00s:0000ms");
}

TEST_F(BuildTest, NoCurrentTerrainAfterTheEnd) {
  BuildSpec s;
  s.samples = 17, s.size = 128, s.cells = 2;
  Describe(s);
  TerrainHandle t = nullptr;
  ASSERT_EQ(qorTerrain_EndTerrain(&t), S_OK);
  building_ = false;
  ASSERT_NE(t, nullptr);
  open_.push_back(t);
  // Ending a definition does not select the finished terrain. The light is therefore refused
  // first, and the same call succeeds once the handle has been selected.
  EXPECT_EQ(qorTerrainTest_Current(), nullptr);
  D3DMATRIX m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(qorTerrain_CreateOmniLightSource("lamp", 0xFFFFFF, 0, 20, 0, 0, 1, 2, 0, 0, 1, &m, nullptr), E_FAIL);
  ASSERT_EQ(qorTerrain_SelectTerrain(t), S_OK);
  EXPECT_EQ(qorTerrain_CreateOmniLightSource("lamp", 0xFFFFFF, 0, 20, 0, 0, 1, 2, 0, 0, 1, &m, nullptr), S_OK);
}

// Objects stand on built cells: while a build is open every object export
// refuses and places nothing (the caller's matrix untouched); once the built
// terrain is selected the same call places the instance on the ground, lists
// it in the cell under it and hands the raised height back.
struct PlaceCase {
  const char* what;
  // Makes the object export's call with one matrix, which is both input and output: a successful
  // placement writes the raised height into it.
  HRESULT (*place)(D3DMATRIX* m);
};

const PlaceCase kPlaceCases[] = {
    {"specials", [](D3DMATRIX* m) {
       return qorTerrain_CreateSpecials("obj", 0, 0, 1, 1, 0, 0, 1.0f, 2.0f, 0xFFFFFF, 0.0f, 0.0f, 1, m, nullptr);
     }},
    {"omni light", [](D3DMATRIX* m) {
       return qorTerrain_CreateOmniLightSource("obj", 0xFFFFFF, 0, 20, 0, 0, 1, 2, 0, 0, 1, m, nullptr);
     }},
    {"spot light", [](D3DMATRIX* m) {
       return qorTerrain_CreateSpotLightSource("obj", 0xFFFFFFFF, 0, 50, 10, 20, 0, 0, 0, 0.5f, 2.0f, 10.0f, 4, 1, 200,
                                               0, "", 1, m, nullptr);
     }},
    {"user object", [](D3DMATRIX* m) { return qorTerrain_CreateUsers("obj", "marker", "data", 1, m, nullptr); }},
    {"model object", [](D3DMATRIX* m) {
       // During a build the object cannot even be begun, so the case reports that refusal without
       // going on to the instances.
       if (FAILED(qorTerrain_BeginModelObject("obj"))) return E_FAIL;
       const HRESULT placed = qorTerrain_ModelObjectInstances(1, m, nullptr, nullptr, nullptr);
       // Ends the object before the result is returned, so a failed placement does not leave it
       // open for the next case.
       qorTerrain_EndModelObject();
       return placed;
     }},
};

class PlacingDuringABuild : public BuildTest, public ::testing::WithParamInterface<PlaceCase> {
 protected:
  // Adds up the instance lists of the cells and notes the position of the last cell that has one.
  // Row and column stay untouched when there is none, so they name a definite cell only when the
  // total is 1.
  int InstanceLists(const BuildSpec& s, int* row, int* column) {
    int lists = 0;
    for (int r = 0; r < s.cells; ++r)
      for (int c = 0; c < s.cells; ++c) {
        qorTerrainBuildTestCell cell{};
        EXPECT_EQ(qorTerrainBuildTest_Cell(r, c, &cell), S_OK);
        if (cell.instanceListCount > 0) *row = r, *column = c;
        lists += cell.instanceListCount;
      }
    return lists;
  }
};

TEST_P(PlacingDuringABuild, IsRefusedAndPlacesOnceTheCellsAreBuilt) {
  BuildSpec s;
  s.samples = 33, s.size = 256, s.cells = 2, s.texCells = 0;
  s.minHeight = 5.0f, s.maxHeight = 40.0f;  // dry ground: its height is the field's
  Describe(s);
  // The translation is in the last row: x = 40, y = 1.5, z = -50. The 1.5 is the height above the
  // ground that placement has to add to.
  D3DMATRIX m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 40, 1.5f, -50, 1};
  EXPECT_EQ(GetParam().place(&m), E_FAIL);
  EXPECT_FLOAT_EQ(m._42, 1.5f);
  ASSERT_NE(End(), nullptr);
  // The refused call must not have left a name registered either, since the same name is used
  // again below.
  EXPECT_EQ(qorTerrainTest_FindObject("obj"), nullptr);
  int row = -1, column = -1;
  EXPECT_EQ(InstanceLists(s, &row, &column), 0);

  D3DVECTOR ground, normal;
  // Reads the ground before placing, to have an independent height to compare with the one written
  // into the matrix.
  ASSERT_EQ(qorTerrain_Pick(40, -50, &ground, &normal, nullptr), S_OK);
  // Ground well away from zero makes the raise visible: on ground at height 0 an untouched matrix
  // would pass too.
  ASSERT_GT(ground.y, 5.0f);
  ASSERT_EQ(GetParam().place(&m), S_OK);
  EXPECT_FLOAT_EQ(m._42, 1.5f + ground.y);
  EXPECT_FLOAT_EQ(m._41, 40.0f);
  EXPECT_FLOAT_EQ(m._43, -50.0f);
  EXPECT_NE(qorTerrainTest_FindObject("obj"), nullptr);
  EXPECT_EQ(InstanceLists(s, &row, &column), 1);
  EXPECT_EQ(row, 0);     // z = -50: the first row
  EXPECT_EQ(column, 1);  // x = 40: the second column
}

INSTANTIATE_TEST_SUITE_P(Objects, PlacingDuringABuild, ::testing::ValuesIn(kPlaceCases), qortest::NameFromWhat());

TEST_F(BuildTest, TolerancesAndSettingsPersistAcrossBuilds) {
  BuildSpec s;
  s.samples = 17, s.size = 128, s.cells = 2;
  ASSERT_NE(Build(s), nullptr);
  // LeavesOf takes no terrain handle, so the first size has to be taken before the second build.
  size_t leavesFirst = LeavesOf(0, 0).size();
  // A second definition without tolerances builds with the same ones.
  std::vector<uint16_t> field = field_;
  ASSERT_EQ(qorTerrain_BeginTerrain("second"), S_OK);
  building_ = true;
  ASSERT_EQ(qorTerrain_HeightFieldSize(128, 128, s.minHeight, s.maxHeight), S_OK);
  ASSERT_EQ(qorTerrain_HeightFieldBitmap(17, 17, 0, 16, field.data()), S_OK);
  ASSERT_EQ(qorTerrain_Cells(2, 2), S_OK);
  // The description is now complete except for the tolerances, which are left out on purpose: an
  // equal leaf count then depends on the values kept from the first build.
  ASSERT_EQ(qorTerrain_Frustrum(60.0f, 1.0f, 600.0f, 20.0f), S_OK);
  ASSERT_NE(End(), nullptr);
  EXPECT_EQ(LeavesOf(0, 0).size(), leavesFirst);
}

// ---- the seeded noise terrain ------------------------------------------------------------------

class NoiseBuild : public BuildTest {
 protected:
  // The base set-up has to run before anything is built. A failed assertion here keeps the test
  // body from running, so the tests can rely on a built terrain.
  void SetUp() override {
    BuildTest::SetUp();
    terrain_ = Build(spec_);
    ASSERT_NE(terrain_, nullptr);
  }
  // The spec the terrain was built from. Tests take cell counts, size and tolerances from it, so
  // one that needs a variation changes a copy.
  BuildSpec spec_;
  TerrainHandle terrain_ = nullptr;
};

TEST_F(NoiseBuild, ReportsEveryStageAndEachReachesOne) {
  const std::vector<std::string> stages = {
      "qorTerrain: Creating Cells...",         "qorTerrain: Initializing neighbours...",
      "qorTerrain: Tesselating cells...",      "qorTerrain: Verifying road tested...",
      "qorTerrain: Packing road structures...", "qorTerrain: Creating cells buffers...",
      "qorTerrain: Optimizing water surface...", "qorTerrain: Creating water surface...",
      "qorTerrain: Computing normals...",      "qorTerrain: Creating PVSs..."};
  std::vector<std::string> seen;
  std::map<std::string, float> highest;
  std::string stage;
  // A titled call opens a stage and must start at 0. Calls titled <null> report the fraction of
  // the stage opened last, and calls with an empty title are passed over.
  for (const ProgressCall& p : progress) {
    if (p.title == "<null>") {
      EXPECT_GE(p.fraction, 0.0f);
      EXPECT_LE(p.fraction, 1.0f);
      highest[stage] = std::max(highest[stage], p.fraction);
    } else if (!p.title.empty()) {
      stage = p.title;
      seen.push_back(p.title);
      EXPECT_EQ(p.fraction, 0.0f);
    }
  }
  // Comparing the whole lists checks the order as well, and catches a stage that is missing,
  // repeated or unexpected.
  EXPECT_EQ(seen, stages);
  for (const std::string& name : stages) {
    // Only the water optimisation is excused from reaching 1: on this terrain it stops at its loop
    // limit, as the log line checked below shows.
    if (name != "qorTerrain: Optimizing water surface...") {
      EXPECT_EQ(highest[name], 1.0f) << name;
    }
  }
  // The log holds the stage texts and the water optimisation's result line.
  EXPECT_TRUE(Logged("qorTerrain: Creating Cells..."));
  // A shore this size merges more than 500 times, one merge per pass.
  EXPECT_TRUE(Logged("    insufficient loops !"));
  EXPECT_FALSE(Logged("    roads created successfull")) << "no road lines without roads";
}

TEST_F(NoiseBuild, LeafEdgesMatchAcrossTrianglesAndCells) {
  // Counts how many leaves use each edge: two inside the terrain, one on its outline. If one leaf
  // has a long edge where its neighbours have two halves, the three edges are counted once each
  // and show up as three cracks.
  std::map<Edge, int> edges;
  // The terrain is centred on the origin, so its outline lies at plus and minus this value in x
  // and z.
  const float half = spec_.size / 2;
  size_t leaves = 0;
  for (int r = 0; r < spec_.cells; ++r)
    for (int k = 0; k < spec_.cells; ++k) {
      std::vector<float> c = LeavesOf(r, k);
      leaves += c.size() / 9;
      for (size_t i = 0; i < c.size(); i += 9) {
        EXPECT_GT(Area2D(&c[i]), 0.0f);
        ++edges[MakeEdge(&c[i], &c[i + 3])];
        ++edges[MakeEdge(&c[i + 3], &c[i + 6])];
        ++edges[MakeEdge(&c[i + 6], &c[i])];
      }
    }
  // Two triangles per cell is the least that covers a square. More than that shows the
  // tessellation really split something, so the edge check has work to do.
  EXPECT_GT(leaves, size_t(2 * spec_.cells * spec_.cells));
  int border = 0, cracks = 0;
  for (const auto& [e, n] : edges) {
    auto onBorder = [half](const Point& p) {
      return std::fabs(std::fabs(std::get<0>(p)) - half) < 1e-3f || std::fabs(std::fabs(std::get<2>(p)) - half) < 1e-3f;
    };
    // Both ends on the outline is not enough: an edge cutting across a corner of the terrain joins
    // two sides and is still interior. It must also keep the same x or the same z.
    bool outer = onBorder(e.first) && onBorder(e.second) &&
                 (std::get<0>(e.first) == std::get<0>(e.second) || std::get<2>(e.first) == std::get<2>(e.second));
    if (outer) {
      ++border;
      EXPECT_EQ(n, 1);
    } else if (n != 2) {
      ++cracks;
    }
  }
  // The outline has 4 * cells cell sides. More edges than that means some border sides were split
  // as well.
  EXPECT_GT(border, 4 * spec_.cells);
  EXPECT_EQ(cracks, 0) << "interior leaf edges without their neighbour's";
}

TEST_F(NoiseBuild, IndicesStayBelowTheirVertexCounts) {
  for (int r = 0; r < spec_.cells; ++r)
    for (int k = 0; k < spec_.cells; ++k) {
      qorTerrainBuildTestCell c;
      ASSERT_EQ(qorTerrainBuildTest_Cell(r, k, &c), S_OK);
      ASSERT_GT(c.vertexCount, 0);
      // Above-water vertices come first in the array and the below-water ones follow. Each group
      // has its own indices counted from 0, which is why each is held to its own count below.
      EXPECT_EQ(c.vertexCount, c.aboveVertexCount + c.belowVertexCount);
      for (int i = 0; i < c.aboveIndexCount; ++i) ASSERT_LT(c.aboveIndices[i], c.aboveVertexCount);
      for (int i = 0; i < c.belowIndexCount; ++i) ASSERT_LT(c.belowIndices[i], c.belowVertexCount);
      for (int i = 0; i < c.waterIndexCount; ++i) ASSERT_LT(c.waterIndices[i], c.waterVertexCount);
      EXPECT_EQ(c.aboveIndexCount % 3, 0);
      EXPECT_EQ(c.belowIndexCount % 3, 0);
      EXPECT_LE(c.minY, c.maxY);
    }
}

TEST_F(NoiseBuild, WaterIsCutAtTheWaterPlane) {
  int crossingCells = 0, dryCells = 0;
  for (int r = 0; r < spec_.cells; ++r)
    for (int k = 0; k < spec_.cells; ++k) {
      qorTerrainBuildTestCell c;
      ASSERT_EQ(qorTerrainBuildTest_Cell(r, k, &c), S_OK);
      auto y = [&](const float* vertex) { return vertex[1]; };
      // Above-water triangles lie above the plane, below-water ones at or under it.
      for (int i = 0; i < c.aboveIndexCount; i += 3) {
        // The sum of the three heights has the sign of the centroid's height, so no division is
        // needed. It rules out triangles lying flat in the plane, which the corner check alone
        // would let through.
        float cy = 0;
        for (int j = 0; j < 3; ++j) cy += y(c.vertices + 9 * c.aboveIndices[i + j]);
        EXPECT_GT(cy, 0.0f);
        for (int j = 0; j < 3; ++j) EXPECT_GE(y(c.vertices + 9 * c.aboveIndices[i + j]), 0.0f);
      }
      // Below-water indices are relative to this point, 9 floats per vertex past the above-water
      // group.
      const float* below = c.vertices + 9 * c.aboveVertexCount;
      for (int i = 0; i < c.belowIndexCount; ++i) EXPECT_LE(y(below + 9 * c.belowIndices[i]), 0.0f);
      for (int i = 0; i < c.waterVertexCount; ++i) EXPECT_EQ(c.waterVertices[7 * i + 1], 0.0f);
      if (c.belowIndexCount > 0 && c.aboveIndexCount > 0) ++crossingCells;
      // A cell with no below-water triangles must carry no leftovers: neither below-water vertices
      // nor a water surface.
      if (c.belowIndexCount == 0) {
        ++dryCells;
        EXPECT_EQ(c.belowVertexCount, 0);
        EXPECT_EQ(c.waterVertexCount, 0);
      } else {
        EXPECT_GT(c.waterIndexCount, 0);
      }
    }
  // This check and the next make sure the seed produced both kinds of cell; otherwise the
  // conditions above could pass without being tried.
  EXPECT_GT(crossingCells, 0) << "the seed gives a shore";
  EXPECT_GT(dryCells, 0);
}

TEST_F(NoiseBuild, WriteReadWriteIsByteIdentical) {
  std::vector<uint8_t> first = Written(terrain_, "first.qorTerrain");
  // A lower bound on the size, so that two empty or cut-off files cannot count as a match.
  ASSERT_GT(first.size(), size_t(10240));
  TerrainHandle back = ReadTerrain(first, nullptr, "back.qorTerrain");
  ASSERT_NE(back, nullptr) << qorTerrain_LastReadError();
  // Equal bytes after a read and a second write mean the reader kept what the writer stores, in
  // the same order.
  EXPECT_EQ(Written(back, "second.qorTerrain"), first);
}

TEST_F(NoiseBuild, HashedVertexLookupsGiveThePlainSearchResult) {
  // The same definition built with a search of the scratch from its start
  // writes the very same bytes: same vertices, same numbering, same order.
  std::vector<uint8_t> hashed = Written(terrain_, "hashed.qorTerrain");
  ASSERT_EQ(qorTerrainBuildTest_PlainVertexSearch(1), S_OK);
  TerrainHandle plain = Build(spec_);
  // Switched back before the handle is checked: a failed assertion leaves the test at once and
  // would otherwise keep the plain search on for later builds.
  qorTerrainBuildTest_PlainVertexSearch(0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Written(plain, "plain.qorTerrain"), hashed);
}

TEST_F(NoiseBuild, GroundHeightsAgreeWithTheField) {
  // Every leaf corner is a field sample: the ground query gives it back (the
  // water plane where it lies below). At the centroids of the leaves the
  // query follows the leaf's plane, and the plane follows the field within the
  // error tolerance; leaves split only to keep a neighbour's split crack-free
  // are not judged again, so some exceed it, none by much.
  int corners = 0, centroids = 0, within = 0;
  float worst = 0;
  for (int r = 0; r < spec_.cells; ++r)
    for (int k = 0; k < spec_.cells; ++k) {
      std::vector<float> c = LeavesOf(r, k);
      for (size_t i = 0; i < c.size(); i += 9) {
        const float* p = &c[i];
        D3DVECTOR point, normal;
        for (int j = 0; j < 9; j += 3) {
          ASSERT_EQ(qorTerrain_Pick(p[j], p[j + 2], &point, &normal, nullptr), S_OK);
          // The query returns the water plane where the ground is lower, so the expected height is
          // cut off at 0: a sample of -3 is expected as 0.
          ASSERT_NEAR(point.y, std::fmax(FieldHeight(spec_, p[j], p[j + 2]), 0.0f), 1e-3f);
          ++corners;
        }
        float cx = (p[0] + p[3] + p[6]) / 3, cy = (p[1] + p[4] + p[7]) / 3, cz = (p[2] + p[5] + p[8]) / 3;
        float edge = std::hypot(p[3] - p[0], p[5] - p[2]);
        // Leaves with a first edge of 2 units or less are left out, and so are those with a corner
        // at or under the water, where the query could return the water plane and not the leaf.
        if (edge <= 2.0f || std::fmin(p[1], std::fmin(p[4], p[7])) <= 0) continue;
        ASSERT_EQ(qorTerrain_Pick(cx, cz, &point, &normal, nullptr), S_OK);
        EXPECT_NEAR(point.y, cy, 1e-3f) << cx << ", " << cz;
        float error = std::fabs(point.y - FieldHeight(spec_, cx, cz));
        worst = std::fmax(worst, error);
        // Adds 1 when the error is inside the tolerance; the count is weighed against the number
        // of centroids after the loops.
        within += error <= spec_.maxError;
        ++centroids;
      }
    }
  // Three corners are counted per leaf, so this asks for more than 1,000 leaves.
  EXPECT_GT(corners, 3000);
  ASSERT_GT(centroids, 100);
  // Nine in ten have to meet the tolerance: of 200 centroids at least 180. The rest are bounded by
  // the worst error, at three times the tolerance.
  EXPECT_GE(double(within), 0.9 * centroids);
  EXPECT_LE(worst, 3 * spec_.maxError);
}

TEST_F(NoiseBuild, BuildRaisesNoAssertion) {
  // A second build of the same field, counted from its start.
  qorAssertResetCount();
  BuildSpec s = spec_;
  // Reflection is on for this build, so the code that mirrors vertices is covered by the assertion
  // count as well.
  s.reflection = 1;
  ASSERT_NE(Build(s), nullptr);
  EXPECT_EQ(qorAssertCount(), 0u);
}

TEST_F(NoiseBuild, ObjectsOutsideGoToTheNearestEdgeCellOnTheGround) {
  const float half = spec_.size / 2;
  // The first instance lies 50 units beyond the high-x side and 10 units inside the low-z side;
  // the second is well inside the terrain.
  D3DMATRIX m[2] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, half + 50, 2, -half + 10, 1},
                    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 3, 20, 1}};
  D3DVECTOR edge, inside, normal;
  // The ground is also picked for the point outside, and that height is what the placed instance
  // is compared with. Both picks come before the placement rewrites the matrices.
  ASSERT_EQ(qorTerrain_Pick(m[0]._41, m[0]._43, &edge, &normal, nullptr), S_OK);
  ASSERT_EQ(qorTerrain_Pick(m[1]._41, m[1]._43, &inside, &normal, nullptr), S_OK);
  ASSERT_EQ(qorTerrain_CreateUsers("posts", "marker", nullptr, 2, m, nullptr), S_OK);
  // The instances stand on the ground: element 13 raised by the ground height.
  static std::vector<D3DVECTOR> positions;
  // The vector is static because the enumeration callbacks capture nothing. It is emptied so that
  // a repeated run does not count the positions of the one before.
  positions.clear();
  ASSERT_EQ(qorTerrain_EnumerateUserObjects("marker", [](const char*, TerrainUserObject object) {
              qorTerrain_EnumerateUserInstances(object, [](TerrainObjectInstance instance) {
                D3DVECTOR p;
                qorTerrain_GetUserInstancePosition(instance, &p);
                positions.push_back(p);
                return 1;
              });
              return 1;
            }),
            S_OK);
  ASSERT_EQ(positions.size(), 2u);
  // The instance's own height plus the ground's: 2 above the ground for the first, 3 for the
  // second.
  EXPECT_FLOAT_EQ(positions[0].y, 2 + edge.y);
  EXPECT_FLOAT_EQ(positions[1].y, 3 + inside.y);
  // The caller's matrices come back with the same heights; x and z stay.
  EXPECT_FLOAT_EQ(m[0]._42, 2 + edge.y);
  EXPECT_FLOAT_EQ(m[1]._42, 3 + inside.y);
  EXPECT_FLOAT_EQ(m[0]._41, half + 50);
  EXPECT_FLOAT_EQ(m[1]._43, 20);
  qorTerrainBuildTestCell c;
  // z = -half + 10 falls in row 0, and an x beyond the high side is drawn back to the last column.
  ASSERT_EQ(qorTerrainBuildTest_Cell(0, spec_.cells - 1, &c), S_OK);
  EXPECT_EQ(c.instanceListCount, 1) << "the instance east of the terrain joins the edge cell";
}

// ---- refusals the builder adds ----------------------------------------------------------------

TEST_F(BuildTest, CellsWiderThan255UnitsAreRefused) {
  BuildSpec s;
  // 600 units over 2 cells makes them 300 units wide, above the limit of 255.
  s.samples = 17, s.size = 600, s.cells = 2;
  Describe(s);
  EXPECT_EQ(End(E_FAIL), nullptr);
  // Unlike a missing field or size, this refusal closes the definition: nothing is left open to
  // correct and end again.
  EXPECT_EQ(qorTerrainTest_Current(), nullptr);
  bool named = false;
  for (const std::string& l : log) named |= l.find("wider than 255 units") != std::string::npos;
  EXPECT_TRUE(named);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(BuildTest, TextureCellsFinerThanCellsAreRefused) {
  BuildSpec s;
  s.samples = 17, s.size = 128, s.cells = 2, s.texCells = 4;
  Describe(s);
  // Starts as a non-null value, so the null expected below must have been written by the failing
  // call.
  TerrainHandle t = reinterpret_cast<TerrainHandle>(1);
  EXPECT_EQ(qorTerrain_EndTerrain(&t), E_FAIL);
  building_ = false;
  EXPECT_EQ(t, nullptr);
}

TEST_F(BuildTest, FragmentOverSixtyFiveThousandVerticesIsRefused) {
  // One 255-unit cell split down to unit edges needs 256 x 256 grid vertices.
  BuildSpec s;
  // Edges of 0.5 can never be met by unit steps, so the split goes as deep as it can. 256 x 256 is
  // 65,536 vertices, one more than a fragment may hold.
  s.samples = 33, s.size = 255, s.cells = 1, s.maxEdge = 0.5f, s.texCells = 0;
  Describe(s);
  EXPECT_EQ(End(E_FAIL), nullptr);
  bool named = false;
  for (const std::string& l : log) named |= l.find("65,535 vertices") != std::string::npos;
  EXPECT_TRUE(named);
}

TEST_F(BuildTest, DeepSplitsNeverMakeZeroAreaLeaves) {
  // A small cell split as deep as it goes: truncated midpoints would land on corners.
  BuildSpec s;
  // The cells are 10 units wide, and an edge limit of 0 is never satisfied, so only the builder's
  // own stop ends the splitting.
  s.samples = 17, s.size = 20, s.cells = 2, s.maxEdge = 0.0f, s.texCells = 0;
  ASSERT_NE(Build(s), nullptr);
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 2; ++k) {
      std::vector<float> c = LeavesOf(r, k);
      ASSERT_FALSE(c.empty());
      for (size_t i = 0; i < c.size(); i += 9) ASSERT_GT(Area2D(&c[i]), 0.0f);
    }
}

TEST_F(BuildTest, ZeroRepeatsGiveZeroCoordinates) {
  BuildSpec s;
  // A repeat of 0 gives no tile size to divide by. The coordinates must come out as exactly 0, and
  // a NaN or an infinity would fail these comparisons.
  s.samples = 33, s.size = 256, s.cells = 2, s.detailRepeat = 0, s.waterRepeat = 0;
  ASSERT_NE(Build(s), nullptr);
  int waterSeen = 0;
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 2; ++k) {
      qorTerrainBuildTestCell c;
      ASSERT_EQ(qorTerrainBuildTest_Cell(r, k, &c), S_OK);
      for (int i = 0; i < c.vertexCount; ++i) {
        EXPECT_EQ(c.vertices[9 * i + 7], 0.0f);
        EXPECT_EQ(c.vertices[9 * i + 8], 0.0f);
      }
      for (int i = 0; i < c.waterVertexCount; ++i, ++waterSeen) {
        EXPECT_EQ(c.waterVertices[7 * i + 5], 0.0f);
        EXPECT_EQ(c.waterVertices[7 * i + 6], 0.0f);
      }
    }
  // Makes sure there was a water surface, since the inner loop passes unnoticed when no cell has
  // any.
  EXPECT_GT(waterSeen, 0);
}

TEST_F(BuildTest, DetailCoordinatesSpanTheCellInTiles) {
  // Cell width 100 with detail repeat 8: tiles of 8 units, tu2 from 0 to 12.5.
  BuildSpec s;
  s.samples = 33, s.size = 200, s.cells = 2, s.detailRepeat = 8;
  ASSERT_NE(Build(s), nullptr);
  qorTerrainBuildTestCell c;
  ASSERT_EQ(qorTerrainBuildTest_Cell(0, 0, &c), S_OK);
  // Starts outside any coordinate to be expected, so the first vertex replaces both limits.
  float lo = 1e9f, hi = -1e9f;
  for (int i = 0; i < c.vertexCount; ++i) lo = std::fmin(lo, c.vertices[9 * i + 7]), hi = std::fmax(hi, c.vertices[9 * i + 7]);
  EXPECT_FLOAT_EQ(lo, 0.0f);
  // 100 / 8 = 12.5. The coordinate runs on across the cell without wrapping at 1, and the last
  // tile is cut in half.
  EXPECT_FLOAT_EQ(hi, 12.5f);
}

TEST_F(BuildTest, HeightSamplingTakesTheLowerSampleAndClampsOutside) {
  BuildSpec s;
  // 257 samples over 1,000 units lie 1000 / 256 = 3.90625 units apart. The definition is left
  // open, and the samples are read from it without a build.
  s.samples = 257, s.size = 1000, s.cells = 4;
  Describe(s);
  auto sample = [&](int column, int row) {
    // Maps a 16-bit sample linearly to a height: 0 gives the lowest height and 65535 the highest.
    return field_[size_t(row) * 257 + size_t(column)] * (s.maxHeight - s.minHeight) / 65535.0f + s.minHeight;
  };
  EXPECT_FLOAT_EQ(qorTerrainBuildTest_HeightFieldSample(0, 0), sample(128, 128));
  // (499 + 500) / 3.90625 is about 255.7, which goes down to column 255; rounding would give 256.
  // z = 0 falls exactly on row 128.
  EXPECT_FLOAT_EQ(qorTerrainBuildTest_HeightFieldSample(499, 0), sample(255, 128));
  // Far outside, x is held at the last column, 256, and z at the first row, 0.
  EXPECT_FLOAT_EQ(qorTerrainBuildTest_HeightFieldSample(5000, -5000), sample(256, 0));
}

// ---- bad input ---------------------------------------------------------------------------------

struct BadCall {
  // Used as the suffix of the test's name, so it must be unique in the table and made of letters
  // and digits only.
  const char* name;
  HRESULT (*call)();
};

class BuildBadInput : public BuildTest, public ::testing::WithParamInterface<BadCall> {};

const float kNaN = std::nanf(""), kInf = INFINITY;
const uint16_t kSamples[4] = {1, 2, 3, 4};

// The lambdas capture nothing, so they convert to plain function pointers; that is why the values
// they use are constants outside them. The last entry ends the terrain with no place for the
// handle, which must be refused without closing the definition.
const BadCall kBadInside[] = {
    {"NegativeSize", [] { return qorTerrain_HeightFieldSize(-10, 100, 0, 10); }},
    {"ZeroSize", [] { return qorTerrain_HeightFieldSize(100, 0, 0, 10); }},
    {"NaNSize", [] { return qorTerrain_HeightFieldSize(kNaN, 100, 0, 10); }},
    {"InfiniteHeight", [] { return qorTerrain_HeightFieldSize(100, 100, 0, kInf); }},
    {"HeightsReversed", [] { return qorTerrain_HeightFieldSize(100, 100, 10, 0); }},
    {"NullSamples", [] { return qorTerrain_HeightFieldBitmap(2, 2, 0, 16, nullptr); }},
    {"NegativeWidth", [] { return qorTerrain_HeightFieldBitmap(-2, 2, 0, 16, kSamples); }},
    {"ZeroHeight", [] { return qorTerrain_HeightFieldBitmap(2, 0, 0, 16, kSamples); }},
    {"ZeroCells", [] { return qorTerrain_Cells(0, 2); }},
    {"NegativeCells", [] { return qorTerrain_Cells(2, -1); }},
    {"NaNTolerance", [] { return qorTerrain_Tolerance(0, kNaN, 1); }},
    {"NegativeTolerance", [] { return qorTerrain_Tolerance(0, 10, -1); }},
    {"NaNFrustum", [] { return qorTerrain_Frustrum(kNaN, 1, 100, 0); }},
    {"InfiniteFar", [] { return qorTerrain_Frustrum(60, 1, kInf, 0); }},
    {"NegativeTextureCells", [] { return qorTerrain_TextureCells(-1, 2, 4, 4, 0, nullptr); }},
    {"NullBitmaps", [] { return qorTerrain_TextureCells(2, 2, 4, 4, 0, nullptr); }},
    {"NaNDetailRepeat", [] { return qorTerrain_DetailTexture("d.dds", kNaN, 1); }},
    {"InfiniteWaterRepeat", [] { return qorTerrain_SetupWater(0, "w.dds", kInf, 0, 0, 0, 0, 0); }},
    {"Type1WhileBuilding", [] { return qorTerrain_BeginType1Model("m"); }},
    {"NullOut", [] { return qorTerrain_EndTerrain(nullptr); }},
};

// Inside an open definition with a complete description: the call fails and
// the definition still builds.
TEST_P(BuildBadInput, FailsCleanlyInsideADefinition) {
  BuildSpec s;
  s.samples = 17, s.size = 128, s.cells = 2, s.texCells = 0;
  Describe(s);
  // The bad call comes after a complete description, so a setter that stored part of its input
  // before refusing would overwrite good values. The build that follows has to succeed all the
  // same.
  EXPECT_EQ(GetParam().call(), E_FAIL);
  EXPECT_NE(End(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Calls, BuildBadInput, ::testing::ValuesIn(kBadInside),
                         [](const ::testing::TestParamInfo<BadCall>& i) { return std::string(i.param.name); });

TEST_F(BuildTest, SettersOutOfOrderFail) {
  // With no definition open the calls run in the order written, and none may open one by accident:
  // the end call below must fail as well.
  const HRESULT results[] = {
      qorTerrain_HeightFieldSize(100, 100, 0, 10),
      qorTerrain_HeightFieldBitmap(2, 2, 0, 16, kSamples),
      qorTerrain_Cells(2, 2),
      qorTerrain_Tolerance(0, 10, 1),
      qorTerrain_Frustrum(60, 1, 100, 0),
      qorTerrain_DetailTexture("d.dds", 8, 1),
      qorTerrain_EnableReflection(1),
      qorTerrain_ComputeShading(1),
      qorTerrain_EnablePVSDatabase(1, 20, 1, 25, 3),
      qorTerrain_AddType1Clone(nullptr),
      qorTerrain_EndType1Model(0),
  };
  for (HRESULT hr : results) EXPECT_EQ(hr, E_FAIL);
  TerrainHandle t = nullptr;
  EXPECT_EQ(qorTerrain_EndTerrain(&t), E_FAIL);
  // The exception among the setters: it is accepted even though no definition is open.
  EXPECT_EQ(qorTerrain_SetupTrackDensity(12), S_OK) << "checks nothing";
}

// A module finalised with a road open in its definition starts again with
// none: the next definition opens its own road, and ending a road it never
// began fails instead of adding the old one.
TEST_F(BuildTest, AnOpenRoadGoesWithTheModuleLikeAnOpenDefinition) {
  ASSERT_EQ(qorTerrain_BeginTerrain("old"), S_OK);
  ASSERT_EQ(qorTerrain_HeightFieldSize(64, 64, -5, 5), S_OK);
  ASSERT_EQ(qorTerrain_HeightFieldBitmap(2, 2, 0, 16, kSamples), S_OK);
  ASSERT_EQ(qorTerrain_BeginRoad("old road"), S_OK);
  // Finalising succeeds with both a definition and a road still open, and no end call is made for
  // either.
  ASSERT_EQ(qorTerrain_Finalize(), S_OK);
  ASSERT_EQ(qorTerrain_Initialize(), S_OK);
  ASSERT_EQ(qorTerrain_BeginTerrain("new"), S_OK);
  // Set only for the second definition; the first one went with the module.
  building_ = true;
  // These two checks must come before the new road is begun, because afterwards a road would be
  // open and both calls could succeed.
  EXPECT_EQ(qorTerrain_RoadColor(0x808080), E_FAIL) << "no road is open";
  EXPECT_EQ(qorTerrain_EndRoad(), E_FAIL) << "no road is open";
  EXPECT_EQ(qorTerrain_BeginRoad("new road"), S_OK);
}

TEST_F(BuildTest, MissingDescriptionKeepsTheDefinitionOpen) {
  ASSERT_EQ(qorTerrain_BeginTerrain("bare"), S_OK);
  building_ = true;
  TerrainHandle t = nullptr;
  EXPECT_EQ(qorTerrain_EndTerrain(&t), E_FAIL);  // no size, no field
  // A setter works only inside a definition, so its success shows that the failed end left this
  // one open.
  EXPECT_EQ(qorTerrain_HeightFieldSize(64, 64, -5, 5), S_OK) << "still building";
}

}  // namespace
}  // namespace terraintest
