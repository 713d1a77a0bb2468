// Parts of the builder on their own: the spline builder, the PVS database
// stage, progress without a callback, the water optimisation's log line and
// the lighting of the water surface through the terrain shader's door.
#include <cmath>

#include "terrain/builder/builder_fixture.h"

namespace terraintest {
namespace {

// ---- splines ---------------------------------------------------------------------------------------

std::vector<float> Spline(const std::vector<float>& points, int closed, float spacing, int filter) {
  // The export is called twice. The first pass has no buffer and a capacity of 0 and only reports
  // the count; the second fills a vector sized from it, four floats per point.
  int emitted = 0;
  EXPECT_EQ(qorTerrainBuildTest_Spline(points.data(), int(points.size() / 3), closed, spacing, filter, nullptr, 0,
                                       &emitted),
            S_OK);
  std::vector<float> out(size_t(emitted) * 4);
  EXPECT_EQ(qorTerrainBuildTest_Spline(points.data(), int(points.size() / 3), closed, spacing, filter, out.data(),
                                       emitted, &emitted),
            S_OK);
  return out;
}

TEST(TerrainSpline, CollinearPointsGiveAStraightLine) {
  // Each 10-unit segment's length estimate falls just short of 10: three steps of 2.5 fit.
  std::vector<float> out = Spline({0, 0, 0, 10, 0, 0, 20, 0, 0}, 0, 2.5f, 1);
  // Three steps per segment make 4 points with both ends, so two segments make 8. The filter drops
  // the repeated middle point, which leaves 7 points of 4 floats.
  ASSERT_EQ(out.size(), 4u * 7);
  // Starts below the first x of 0, so the strict comparison in the loop also holds for the first
  // point.
  float lastX = -1;
  for (size_t i = 0; i < out.size(); i += 4) {
    EXPECT_NEAR(out[i + 2], 0.0f, 1e-4f);
    EXPECT_NEAR(out[i + 3], 0.0f, 1e-4f);
    EXPECT_GT(out[i + 1], lastX) << "points advance along the line";
    lastX = out[i + 1];
  }
  EXPECT_NEAR(out[1], 0.0f, 1e-4f);
  // With 28 floats this is index 25, the second float of the seventh point: the x of the line's
  // far end.
  EXPECT_NEAR(out[out.size() - 3], 20.0f, 1e-3f);
}

TEST(TerrainSpline, FilterEmitsTheSharedEndPointOnce) {
  std::vector<float> unfiltered = Spline({0, 0, 0, 10, 0, 0, 20, 0, 0}, 0, 2.5f, 0);
  std::vector<float> filtered = Spline({0, 0, 0, 10, 0, 0, 20, 0, 0}, 0, 2.5f, 1);
  // The sizes count floats, so a difference of 4 is one point: 32 floats without the filter, 28
  // with it.
  EXPECT_EQ(unfiltered.size(), filtered.size() + 4);
}

TEST(TerrainSpline, ShortSegmentStillGivesBothEnds) {
  std::vector<float> out = Spline({0, 0, 0, 1, 0, 0}, 0, 2.5f, 0);
  // A segment of 1 unit is shorter than the spacing of 2.5, so no inner point fits. Start and end
  // must still come out: two points, 8 floats.
  ASSERT_EQ(out.size(), 8u);
  EXPECT_NEAR(out[1], 0.0f, 1e-5f);
  EXPECT_NEAR(out[5], 1.0f, 1e-5f);
}

TEST(TerrainSpline, CallsOutOfOrderAndTooManyPointsFail) {
  // The first argument selects the call: 1 begins the spline, 2 adds a point, 4 ends it. These two
  // refusals have to be checked before the calls below open one.
  EXPECT_EQ(qorTerrainBuildTest_SplineCall(2, 0, 0, 0), E_FAIL) << "a point before the begin";
  EXPECT_EQ(qorTerrainBuildTest_SplineCall(4, 0, 0, 0), E_FAIL) << "an end before the begin";
  ASSERT_EQ(qorTerrainBuildTest_SplineCall(0, 0, 0, 0), S_OK);
  ASSERT_EQ(qorTerrainBuildTest_SplineCall(1, 0, 0, 0), S_OK);
  EXPECT_EQ(qorTerrainBuildTest_SplineCall(1, 0, 0, 0), E_FAIL) << "begun twice";
  // 1,024 points is the most a spline takes. The assertion stops at the first one refused, so the
  // next check really tests the point after the limit.
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(qorTerrainBuildTest_SplineCall(2, float(i), 0, 0), S_OK);
  EXPECT_EQ(qorTerrainBuildTest_SplineCall(2, 0, 0, 0), E_FAIL) << "the 1,025th point";
  // The refused point leaves the spline usable: it can still be ended with the points it holds.
  EXPECT_EQ(qorTerrainBuildTest_SplineCall(4, 0, 0, 0), S_OK);
}

// ---- stages ----------------------------------------------------------------------------------------

// Builds a terrain of samples² heights over size units in cells × cells with
// the PVS database on (sample step, target step), and reads back the cell at
// (row, column).
class PVSDatabaseBuild : public BuildTest {
 protected:
  // The database is enabled between Describe and End because its setter fails when no definition
  // is open. Cells are read back only after the build has succeeded.
  qorTerrainBuildTestCell BuildCell(int samples, float size, int cells, float step, float targetStep,
                                    int roadCellsOnly, int row, int column) {
    BuildSpec s;
    s.samples = samples, s.size = size, s.cells = cells, s.texCells = 0;
    Describe(s);
    EXPECT_EQ(qorTerrain_EnablePVSDatabase(1, step, roadCellsOnly, targetStep, 3.0f), S_OK);
    EXPECT_NE(End(), nullptr);
    qorTerrainBuildTestCell c{};
    EXPECT_EQ(qorTerrainBuildTest_Cell(row, column, &c), S_OK);
    return c;
  }
};

TEST_F(PVSDatabaseBuild, RowsComeFromTheXExtent) {
  qorTerrainBuildTestCell c = BuildCell(65, 200, 2, 20.0f, 25.0f, 0, 1, 1);
  // Each cell is 200 / 2 = 100 units wide, and a sample step of 20 gives 100 / 20 = 5 rows.
  EXPECT_EQ(c.pvsDbRows, 5);
  EXPECT_EQ(c.pvsDbColumns, 5);
  bool stage = false;
  for (const ProgressCall& p : progress) stage |= p.title == "qorTerrain: Creating PVS database...";
  EXPECT_TRUE(stage);
  // Every sample sees at least its own cell.
  D3DVECTOR eye{c.minX + 1, 0, c.minZ + 1};
  // Starts at -1 so that the 0 expected below can only have been written by the query.
  int index = -1;
  ASSERT_EQ(qorTerrainTest_PVSDatabaseEntry(&eye, 1, 1, &index), S_OK);
  EXPECT_EQ(index, 0);
}

TEST_F(PVSDatabaseBuild, RoadCellsOnlyGivesNoDatabaseWithoutRoads) {
  EXPECT_EQ(BuildCell(33, 200, 2, 20.0f, 25.0f, 1, 0, 0).pvsDbRows, 0);
}

TEST_F(PVSDatabaseBuild, LongPVSListsGetNoDatabase) {
  // 24 x 24 cells of 10 units with a 600-unit view: every cell sees over 255 cells.
  qorTerrainBuildTestCell c = BuildCell(65, 240, 24, 5.0f, 5.0f, 0, 12, 12);
  // Guards the premise: with a shorter list the missing database would prove nothing about the
  // length limit.
  ASSERT_GT(c.pvsCount, 255);
  EXPECT_EQ(c.pvsDbRows, 0);
  bool named = false;
  for (const std::string& l : log) named |= l.find("no PVS database") != std::string::npos;
  EXPECT_TRUE(named);
}

TEST_F(BuildTest, ProgressWithoutCallbackStillLogsStages) {
  // Removes the callback before the build. The recorded progress must then stay empty while the
  // stage texts still reach the log.
  qorTerrain_SetProgressCallback(nullptr);
  BuildSpec s;
  s.samples = 17, s.size = 128, s.cells = 2;
  ASSERT_NE(Build(s), nullptr);
  EXPECT_TRUE(progress.empty());
  EXPECT_TRUE(Logged("qorTerrain: Tesselating cells..."));
}

TEST_F(BuildTest, DryTerrainOptimisesInNoLoop) {
  BuildSpec s;
  // Heights from 5 to 20 keep the whole field above the water plane at y = 0, so there is no water
  // surface to merge.
  s.samples = 17, s.size = 128, s.cells = 2, s.minHeight = 5, s.maxHeight = 20;
  ASSERT_NE(Build(s), nullptr);
  EXPECT_TRUE(Logged("    optimization done in 0 loops"));
}

TEST_F(BuildTest, SubmergedCellMergesItsWater) {
  // One 32-unit cell under water cut into 4-unit leaves by the edge limit
  // alone: a few dozen merges, one per pass.
  BuildSpec s;
  // An error tolerance of 100 is far above the 15-unit height range, so height error cannot ask
  // for a split and the edge limit of 4 decides.
  s.samples = 17, s.size = 32, s.cells = 1, s.minHeight = -20, s.maxHeight = -5, s.maxEdge = 4, s.maxError = 100;
  s.texCells = 0;
  ASSERT_NE(Build(s), nullptr);
  int loops = -1;
  // A line that does not match leaves loops as it was, so -1 survives if the result line is
  // missing.
  for (const std::string& l : log) std::sscanf(l.c_str(), "    optimization done in %d loops", &loops);
  EXPECT_GT(loops, 0);
  // Staying under 500 shows that the merging ran to its end and was not stopped by the loop limit.
  EXPECT_LT(loops, 500);
  // The merged surface takes fewer water triangles than the leaves under it.
  qorTerrainBuildTestCell c;
  ASSERT_EQ(qorTerrainBuildTest_Cell(0, 0, &c), S_OK);
  EXPECT_GT(c.waterIndexCount, 0);
  EXPECT_LT(c.waterIndexCount, c.belowIndexCount);
}

TEST_F(BuildTest, ManyMergesRunOutOfLoops) {
  BuildSpec s;
  s.samples = 33, s.size = 256, s.cells = 2, s.minHeight = -20, s.maxHeight = -5, s.maxEdge = 4, s.texCells = 0;
  ASSERT_NE(Build(s), nullptr);
  // Edges of at most 4 units over 256 units of water leave far more merges than the loop limit
  // allows, so the optimiser gives up and says so.
  EXPECT_TRUE(Logged("    insufficient loops !"));
}

TEST_F(BuildTest, ReflectionAddsMirroredVertices) {
  BuildSpec s;
  s.samples = 65, s.size = 256, s.cells = 2, s.reflection = 1;
  ASSERT_NE(Build(s), nullptr);
  int mirrored = 0;
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 2; ++k) {
      qorTerrainBuildTestCell c;
      ASSERT_EQ(qorTerrainBuildTest_Cell(r, k, &c), S_OK);
      mirrored += c.reflectionVertexCount;
      EXPECT_EQ(c.reflectionIndexCount % 3, 0);
      // Reflected vertices sit after the original above-water ones, mirrored at y = 0.
      for (int i = c.aboveVertexCount - c.reflectionVertexCount; i < c.aboveVertexCount; ++i)
        EXPECT_LE(c.vertices[9 * i + 1], 0.0f);
      // The above-water count includes the mirrored vertices, so one bound covers both groups.
      for (int i = 0; i < c.aboveIndexCount; ++i) ASSERT_LT(c.aboveIndices[i], c.aboveVertexCount);
    }
  // A build that mirrored nothing would pass the checks in the loop, so the total must be above
  // zero.
  EXPECT_GT(mirrored, 0);
}

// Counts the calls to CountingLit. The test sets it to zero before its build, since the value
// outlives a single test.
int g_litCalls = 0;
HRESULT CountingLit(DWORD count, DWORD, DWORD, DWORD, const float*, DWORD stride, const float* normals, DWORD,
                    DWORD* colours, DWORD colourStride, int) {
  ++g_litCalls;
  // Water vertices are 7 floats, 28 bytes. Colours are written in place with the same stride, so
  // only the colour of each vertex changes.
  EXPECT_EQ(stride, 28u);
  EXPECT_EQ(colourStride, 28u);
  EXPECT_EQ(normals[1], 1.0f);
  for (DWORD i = 0; i < count; ++i)
    *reinterpret_cast<DWORD*>(reinterpret_cast<uint8_t*>(colours) + i * colourStride) = 0xFF123456u;
  return S_OK;
}

TEST_F(BuildTest, ComputeShadingLightsTheWaterThroughTheDoor) {
  qorTerrainDoor door{};
  door.litVertices = CountingLit;
  qorTerrain_ConnectModules(&door);
  g_litCalls = 0;
  BuildSpec s;
  s.samples = 33, s.size = 128, s.cells = 2;
  Describe(s);
  ASSERT_EQ(qorTerrain_ComputeShading(1), S_OK);
  ASSERT_NE(End(), nullptr);
  qorTerrain_ConnectModules(nullptr);
  EXPECT_GT(g_litCalls, 0);
  qorTerrainBuildTestCell c;
  int lit = 0;
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(qorTerrainBuildTest_Cell(r, k, &c), S_OK);
      for (int i = 0; i < c.waterVertexCount; ++i, ++lit) {
        uint32_t diffuse;
        // The colour sits in the fourth float of the vertex. Copying its bytes reads the bits as
        // they are, with no conversion from float.
        std::memcpy(&diffuse, &c.waterVertices[7 * i + 3], 4);
        EXPECT_EQ(diffuse, 0xFF123456u);
      }
    }
  EXPECT_GT(lit, 0);
}

}  // namespace
}  // namespace terraintest
