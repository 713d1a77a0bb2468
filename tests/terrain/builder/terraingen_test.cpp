// The terrain tool: terraingen writes terrain data that the library reads
// back; with --light its texture cells carry the baked light (they differ
// from the unlit cells, and sunlit and shaded texels of one ground colour
// differ) and its water is lit through the terrain shader.
#include <cstdlib>
#include <filesystem>
#include <set>

#include "terrain/builder/builder_fixture.h"

namespace terraintest {
namespace {

class TerrainGen : public TerrainTest {
 protected:
  std::vector<uint8_t> Generate(const std::string& file, bool light) {
    std::string command = std::string(QOR_TERRAINGEN) + " --seed 9 --samples 65 --size 256 --cells 4 --quiet " +
                          (light ? "--light " : "") + Path(file);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadBytesOf(Path(file));
  }
};

TEST_F(TerrainGen, WritesTerrainDataWithBakedLight) {
  std::vector<uint8_t> plain = Generate("plain.qorTerrain", false);
  std::vector<uint8_t> lit = Generate("lit.qorTerrain", true);
  ASSERT_GT(plain.size(), size_t(kHeaderSize));
  ASSERT_EQ(plain.size(), lit.size()) << "the same terrain, only its colours differ";
  TerrainHeader h;
  DecodeRecord(h, plain.data());
  ASSERT_EQ(h.texCellCount, 16);
  EXPECT_EQ(h.waterSubdivision, 1u) << "the frame draws the water only with its subdivision flag set";
  const size_t bitmapBytes = size_t(h.texCellCount) * size_t(h.texCellWidth) * size_t(h.texCellHeight) * 3;
  std::vector<uint8_t> a(plain.begin() + kHeaderSize, plain.begin() + kHeaderSize + long(bitmapBytes));
  std::vector<uint8_t> b(lit.begin() + kHeaderSize, lit.begin() + kHeaderSize + long(bitmapBytes));
  EXPECT_NE(a, b);
  // Unlit cells hold three ground colours; lit ones many shades of them.
  std::set<uint32_t> plainColours, litColours;
  for (size_t i = 0; i < bitmapBytes; i += 3) {
    plainColours.insert(uint32_t(a[i]) | uint32_t(a[i + 1]) << 8 | uint32_t(a[i + 2]) << 16);
    litColours.insert(uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16);
  }
  EXPECT_LE(plainColours.size(), 3u);
  EXPECT_GT(litColours.size(), 50u);
  for (const std::vector<uint8_t>* bytes : {&plain, &lit}) {
    TerrainHandle t = ReadTerrain(*bytes, nullptr, bytes == &lit ? "litback.qorTerrain" : "plainback.qorTerrain");
    ASSERT_NE(t, nullptr) << qorTerrain_LastReadError();
  }
}

TEST_F(TerrainGen, RefusesBadArguments) {
  for (const char* args : {"", "--samples 2 x.qorTerrain", "--cells 0 x.qorTerrain", "--size 9999 --cells 1 x.qorTerrain",
                           "--bogus x.qorTerrain"}) {
    std::string command = std::string(QOR_TERRAINGEN) + " " + args + " > /dev/null 2>&1";
    EXPECT_NE(std::system(command.c_str()), 0) << args;
  }
}

// A save that fails (here a file size limit far below the terrain's size)
// leaves the file there before as it was, and no temporary file.
TEST_F(TerrainGen, AFailedSaveLeavesTheOldFileIntact) {
  const std::vector<uint8_t> old(40000, 0x5A);
  WriteBytes(Path("kept.qorTerrain"), old);
  const std::string command = "ulimit -f 16 && " + std::string(QOR_TERRAINGEN) +
                              " --seed 4 --samples 33 --size 128 --cells 2 --quiet " + Path("kept.qorTerrain") +
                              " 2> " + Path("errors.txt");
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadBytesOf(Path("kept.qorTerrain")), old);
  const std::vector<uint8_t> errors = ReadBytesOf(Path("errors.txt"));
  const std::string said(errors.begin(), errors.end());
  EXPECT_NE(said.find("terraingen: cannot write " + Path("kept.qorTerrain") + ": File too large"), std::string::npos)
      << said;
  for (const auto& entry : std::filesystem::directory_iterator(Path("")))
    EXPECT_TRUE(entry.path().filename() == "kept.qorTerrain" || entry.path().filename() == "errors.txt")
        << entry.path();
}

}  // namespace
}  // namespace terraintest
