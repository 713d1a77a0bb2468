// terraingen with a road: --road open and --road closed each write terrain
// data whose road reads back (one road, with its mesh, the ground query
// answering road on its centre line); a bad road argument is refused.
#include <cstdlib>

#include "terrain/builder/builder_fixture.h"

namespace terraintest {
namespace {

class TerrainGenRoad : public TerrainTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TerrainGenRoad, WritesTheRoad) {
  const std::string file = std::string(GetParam()) + ".qorTerrain";
  std::string command = std::string(QOR_TERRAINGEN) + " --seed 9 --samples 65 --size 256 --cells 4 --quiet --road " +
                        GetParam() + " " + Path(file) + " 2> /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  TerrainHandle t = ReadTerrain(ReadBytesOf(Path(file)), nullptr, "back.qorTerrain");
  ASSERT_NE(t, nullptr) << qorTerrain_LastReadError();
  ASSERT_EQ(qorTerrain_SelectTerrain(t), S_OK);
  D3DVECTOR* centre = nullptr;
  int count = 0, orientation = -1;
  ASSERT_EQ(qorTerrain_GetRoadCurve3D(0, &centre, &count, &orientation), S_OK);
  EXPECT_EQ(qorTerrain_GetRoadCurve3D(1, &centre, &count, &orientation), E_FAIL);
  ASSERT_EQ(qorTerrain_GetRoadCurve3D(0, &centre, &count, &orientation), S_OK);
  ASSERT_GT(count, 50);
  // Away from the ends of the open road (its mesh ends at its last cut).
  int road = 0, tested = 0;
  for (int i = count / 10; i < count - count / 10; i += 3) {
    D3DVECTOR point, normal;
    int surface = 0;
    ASSERT_EQ(qorTerrain_Pick(centre[i].x, centre[i].z, &point, &normal, &surface), S_OK);
    if (surface == 3) continue;
    ++tested, road += surface == 2;
  }
  ASSERT_GT(tested, 10);
  EXPECT_GE(road, tested * 95 / 100);
}

INSTANTIATE_TEST_SUITE_P(Roads, TerrainGenRoad, ::testing::Values("open", "closed"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

TEST(TerrainGenRoadArguments, RefusesAnUnknownRoad) {
  for (const char* args : {"--road x.qorTerrain", "--road straight x.qorTerrain"}) {
    std::string command = std::string(QOR_TERRAINGEN) + " " + args + " > /dev/null 2>&1";
    EXPECT_NE(std::system(command.c_str()), 0) << args;
  }
}

}  // namespace
}  // namespace terraintest
