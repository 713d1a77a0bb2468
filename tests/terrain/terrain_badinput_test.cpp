// Damaged terrain data: every truncated prefix of the golden file, a table of
// damaged counts and a seeded mutation loop are refused with E_FAIL and a
// reason (or read into a terrain the queries can use), never a crash, overrun
// or leak; terrains read before stay usable and nothing is left current.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "terrain/terrain_test_util.h"

using namespace terraintest;

namespace {

// Overwrites four bytes in place, low byte first, so 0x10000 lands as 00 00 01 00. The stream
// keeps its length, so the marked offsets stay valid. The index is unchecked: at + 4 must not pass
// the end of b.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// For fields two bytes wide, such as the corner and vertex indices; a Put32 there would also
// overwrite the neighbouring value and blur which damage is being tested.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }

// One row of the table. The name doubles as the test's name, so it must be unique and hold only
// letters, digits and underscores.
struct Damage {
  const char* name;
  // Runs on a Maker that has already been built, because the offsets it looks up exist only after
  // Build.
  std::function<void(Maker&)> apply;
};

// Needs a Maker called m in scope. The map's at() throws for an unknown name, so a renamed mark
// fails the test, where operator[] would quietly give offset 0 and damage the header.
#define AT(name) m.at.at(name)

// The values fit the maker's default options: a 2 x 2 grid holds 4 cells, so a count of 5 is too
// many, and the road has triangles 0 and 1, so 2 is the first bad index. Some rows keep the counts
// consistent to get past simple checks: in HugeGrid, 0x10000 x 0x10000 wraps to 0 in 32 bits and
// equals the stored count of 0. Offsets that step back from a mark reach the field written just
// before it: 256 bytes back is the start of an object name, 32 back the start of a marker.
std::vector<Damage> Damages() {
  return {
      {"CellCountBeyondGrid", [](Maker& m) { Put32(m.bytes, AT("cellCount"), 5); }},
      {"CellsXZero", [](Maker& m) { Put32(m.bytes, AT("cellsX"), 0); Put32(m.bytes, AT("cellCount"), 0); }},
      {"HugeGrid", [](Maker& m) { Put32(m.bytes, AT("cellsX"), 0x10000); Put32(m.bytes, AT("cellsZ"), 0x10000); Put32(m.bytes, AT("cellCount"), 0); }},
      {"GridPastTheData", [](Maker& m) { Put32(m.bytes, AT("cellsX"), 1000); Put32(m.bytes, AT("cellCount"), 2000); }},
      {"ZeroCellSize", [](Maker& m) { Put32(m.bytes, AT("cellSizeX"), 0); }},
      {"TextureCellsOverflow", [](Maker& m) { Put32(m.bytes, AT("texCellWidth"), 0x40000000); Put32(m.bytes, AT("texCellHeight"), 0x40000000); }},
      {"TextureCellsNegative", [](Maker& m) { Put32(m.bytes, AT("texCellCount"), 0xFFFFFFFFu); }},
      {"ObjectsPastTheData", [](Maker& m) { Put32(m.bytes, AT("objectCount"), 0x7FFFFFFF); }},
      {"InstancesPastTheData", [](Maker& m) { Put32(m.bytes, AT("stones.instanceCount"), 0x10000000); }},
      {"UserDataPastTheData", [](Maker& m) { Put32(m.bytes, AT("signs.dataLength"), 0xFFFFFFF0u); }},
      {"RoadsPastTheData", [](Maker& m) { Put32(m.bytes, AT("roadCount"), 0x01000000); }},
      {"RoadVerticesNegative", [](Maker& m) { Put32(m.bytes, AT("road.block") + 4, 0x80000000u); }},
      {"RoadTrianglesPastTheData", [](Maker& m) { Put32(m.bytes, AT("road.block") + 8, 0x20000000); }},
      {"TrackTableOneSided", [](Maker& m) { Put32(m.bytes, AT("trackRows"), 0); }},
      {"TrackTableHuge", [](Maker& m) { Put32(m.bytes, AT("trackRows"), 60000); Put32(m.bytes, AT("trackColumns"), 60000); }},
      {"TextureIndexBeyondCells", [](Maker& m) { Put32(m.bytes, AT("cell0_0.texIndex"), 7); }},
      {"PvsCountBeyondCells", [](Maker& m) { Put32(m.bytes, AT("cell0_0.pvsCount"), 99); }},
      {"PvsEntryOutsideGrid", [](Maker& m) { Put32(m.bytes, AT("cell0_0.pvsList"), 9); }},
      {"VerticesPastTheData", [](Maker& m) { Put32(m.bytes, AT("cell0_0.vertexCount"), 0x08000000); }},
      {"WaterVerticesNegative", [](Maker& m) { Put32(m.bytes, AT("cell0_1.waterVertexCount"), 0xFFFFFFFEu); }},
      {"ReflectionVerticesNegative", [](Maker& m) { Put32(m.bytes, AT("cell0_0.fragment") + 12, 0x80000000u); }},
      {"ReflectionVerticesBeyondDrawn", [](Maker& m) { Put32(m.bytes, AT("cell0_0.fragment") + 12, 0x7FFFFFFF); }},
      {"ReflectionIndicesNegative", [](Maker& m) { Put32(m.bytes, AT("cell0_0.fragment") + 28, 0x80000000u); }},
      {"ReflectionIndicesBeyondList", [](Maker& m) { Put32(m.bytes, AT("cell0_0.fragment") + 28, 0x7FFFFFFF); }},
      {"DrawnVerticesBeyondStored", [](Maker& m) { Put32(m.bytes, AT("cell0_0.fragment") + 4, 0x7FFFFFFF); }},
      {"DrawnVerticesNegative", [](Maker& m) { Put32(m.bytes, AT("cell0_0.fragment") + 4, 0xFFFFFFFFu); }},
      {"SecondVerticesPastStored", [](Maker& m) { Put32(m.bytes, AT("cell0_0.fragment") + 8, 1); }},
      {"PositionsBeyondIndexing", [](Maker& m) { Put32(m.bytes, AT("cell0_0.positionCount"), 70000); }},
      {"GroundIndexBeyondVertices", [](Maker& m) { Put16(m.bytes, AT("cell0_0.groundIndices"), 60000); }},
      {"CornerBeyondPositions", [](Maker& m) { Put16(m.bytes, AT("cell0_0.root0") + 12, 500); }},
      {"TreeDeeperThanData", [](Maker& m) {
         // Every node of the first root claims children: the tree runs past the data.
         size_t root = AT("cell0_0.root0");
         // The default depth of 4 gives 2^5 - 1 = 31 nodes, stored in pre-order at 44 bytes each.
         // With the leaves claiming children too, each record is taken as the left child of the
         // one before it, and the descent carries on into the second root's records.
         for (size_t k = 0; k < 31; ++k) Put32(m.bytes, root + k * 44 + 20, 1);
       }},
      {"RoadRefBeyondCount", [](Maker& m) { Put32(m.bytes, AT("cell0_0.roadRefCount"), 0); }},
      {"SideRefBeyondCount", [](Maker& m) { Put32(m.bytes, AT("cell0_0.sideRefCount"), 1); }},
      {"RoadRefsPastTheData", [](Maker& m) { Put32(m.bytes, AT("cell0_0.roadRefCount"), 60000); }},
      {"EmptyRim", [](Maker& m) { Put32(m.bytes, AT("cell0_0.rimCount"), 0); }},
      {"RimPastTheData", [](Maker& m) { Put32(m.bytes, AT("cell0_0.rimCount"), 0xFFFFFFFFu); }},
      {"RimCornerBeyondPositions", [](Maker& m) { Put16(m.bytes, AT("cell0_0.rim"), 999); }},
      {"RoadRefOfNoLeaf", [](Maker& m) { Put16(m.bytes, AT("cell0_0.rimCount") + 4, 9); }},
      {"SideTriangleBeyondRoad", [](Maker& m) { Put16(m.bytes, AT("cell0_0.side0.triangle"), 2); }},
      {"PiecesPastTheData", [](Maker& m) { Put32(m.bytes, AT("cell0_0.pieceCount"), 0x7FFFFFFF); }},
      {"PieceIndexBeyondVertices", [](Maker& m) { Put16(m.bytes, AT("cell0_0.pieceIndices"), 3); }},
      {"PvsDatabaseOneSided", [](Maker& m) { Put32(m.bytes, AT("cell0_0.pvsDbRows"), 0); }},
      {"PvsDatabaseHuge", [](Maker& m) { Put32(m.bytes, AT("cell0_0.pvsDbRows"), 0x10000); Put32(m.bytes, AT("cell0_0.pvsDbRows") + 4, 0x10000); }},
      {"PvsDatabaseEntryPastTheData", [](Maker& m) { Put32(m.bytes, AT("cell0_0.pvsDbLength"), 0xFFFFFFFFu); }},
      {"PvsDatabasePositionBeyondList", [](Maker& m) { m.bytes[AT("cell0_0.pvsDbLength") + 4] = 200; }},
      {"InstanceListCountPastTheData", [](Maker& m) { Put32(m.bytes, AT("cell0_0.instanceListCount"), 0x01000000); }},
      {"InstanceIndexBeyondObject", [](Maker& m) { Put32(m.bytes, AT("cell0_0.list0.count") + 4, 2); }},
      {"InstanceListOfUnknownObject", [](Maker& m) { m.bytes[AT("cell0_0.list0.count") - 256] = 'X'; }},
      {"WrongMarker", [](Maker& m) { m.bytes[AT("cell0_0.pvsDbRows") - 32] = 'p'; }},
      {"UnknownObjectType", [](Maker& m) { Put32(m.bytes, AT("header") + kHeaderSize + 12, 2); }},
  };
}

class TerrainFileBadInput : public TerrainTest {
 protected:
  // A terrain read before the damaged one; it must stay usable.
  void ReadKeeper() {
    MakerOptions o;
    // A plane is 10 high everywhere, while the default slope gives 20.5 at (3, 4), so the pick in
    // ExpectKeeperUsable also tells the keeper from a damaged default terrain.
    o.field = Field::kPlane;
    Maker maker(o);
    maker.Build();
    keeper_ = ReadTerrain(maker.bytes, nullptr, "keeper.qorTerrain");
    ASSERT_NE(keeper_, nullptr);
  }
  void ExpectKeeperUsable() {
    // Pick takes no handle and answers for the selected terrain, so the keeper is selected first;
    // a mutant may have been current until now.
    ASSERT_EQ(qorTerrain_SelectTerrain(keeper_), S_OK);
    D3DVECTOR p, n;
    int surface = 0;
    ASSERT_EQ(qorTerrain_Pick(3, 4, &p, &n, &surface), S_OK);
    // The point (3, 4) lies in cell (1, 1). The keeper's road leaves, raised by 0.5, are all in
    // cell (0, 0), so the plain ground height is expected.
    EXPECT_NEAR(p.y, 10.0f, 1e-4f);
  }
  // Call ReadKeeper first: the last check compares the current terrain with keeper_.
  void ExpectRefused(const std::vector<uint8_t>& bytes, const std::string& what) {
    // Starts as success, so a read that returns no terrain but leaves the result unset fails the
    // E_FAIL check.
    HRESULT hr = S_OK;
    EXPECT_EQ(ReadTerrain(bytes, &hr, "bad.qorTerrain"), nullptr) << what;
    EXPECT_EQ(hr, E_FAIL) << what;
    EXPECT_STRNE(qorTerrain_LastReadError(), "") << what;
    EXPECT_EQ(qorTerrainTest_Current(), keeper_) << what << ": the terrain current before the read stays current";
  }
  TerrainHandle keeper_ = nullptr;
};

// The parameter interface is added by itself because the fixture already brings in the test base
// class; TestWithParam would bring in a second one.
class TerrainDamagedCountsBadInput : public TerrainFileBadInput, public ::testing::WithParamInterface<Damage> {};

TEST_P(TerrainDamagedCountsBadInput, RefusedWithReason) {
  ReadKeeper();
  Maker maker;
  maker.Build();
  // Must follow Build, which clears both the bytes and the offsets before assembling them.
  GetParam().apply(maker);
  ExpectRefused(maker.bytes, GetParam().name);
  ExpectKeeperUsable();
}

INSTANTIATE_TEST_SUITE_P(Counts, TerrainDamagedCountsBadInput, ::testing::ValuesIn(Damages()),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// Every prefix of the golden file shorter than the whole is refused.
TEST_F(TerrainFileBadInput, EveryTruncatedPrefixRefused) {
  ReadKeeper();
  std::vector<uint8_t> golden = ReadBytesOf(QOR_TERRAIN_DATA_DIR "/golden.qorTerrain");
  // With no bytes the loop below would run zero times and the test would pass without reading
  // anything.
  ASSERT_FALSE(golden.empty());
  const std::string path = Path("prefix.qorTerrain");
  WriteBytes(path, golden);
  for (size_t length = 0; length < golden.size(); ++length) {
    ASSERT_EQ(truncate(path.c_str(), off_t(length)), 0);
    HANDLE h = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    TerrainHandle t = nullptr;
    HRESULT hr = qorTerrain_Read(h, &t);
    // Closed before the assertions, since a failing ASSERT leaves the test body at once and would
    // skip the close.
    qorCloseHandle(h);
    ASSERT_EQ(hr, E_FAIL) << "prefix of " << length << " bytes";
    ASSERT_EQ(t, nullptr);
    ASSERT_EQ(qorTerrainTest_Current(), keeper_) << "the terrain current before the read stays current";
  }
  ExpectKeeperUsable();
}

// What a mutant that still reads must answer: picks across the terrain, a
// segment, a sight line and an area pick.
void QueryMutant() {
  // Only result codes are checked, as a mutant's heights can be anything. The segment starts and
  // ends well outside the golden terrain, which spans -64 to 64 on both axes.
  D3DVECTOR p, n, start{-200, 80, -150}, end{200, -20, 150};
  int hit = 0, visible = 0;
  // Takes 21 picks; the first and last, at x = -70 and 70, lie off the golden terrain and must
  // still return S_OK.
  for (float x = -70; x <= 70; x += 7) EXPECT_EQ(qorTerrain_Pick(x, x * 0.5f, &p, &n, nullptr), S_OK);
  EXPECT_EQ(qorTerrain_FindIntersection(&start, &end, 0.5f, &hit, &n, nullptr), S_OK);
  EXPECT_EQ(qorTerrain_TestVisibility(&start, nullptr, 2, &visible, 0), S_OK);
  // Exactly 90 points of three floats, matching the 12-byte stride and the limit of 90 passed
  // below, so there is no slack to hide an extra point.
  std::vector<float> out(3 * 90);
  DWORD count = 0;
  D3DVECTOR centre{0, 0, 0};
  EXPECT_EQ(qorTerrain_PickArea(&centre, 30, out.data(), 12, 90, &count, 1, 0), S_OK);
  EXPECT_LE(count, 90u);
}

// Seeded mutations of the golden file: bit flips, byte runs, large counts and
// truncations. A mutant that still reads must answer queries.
TEST_F(TerrainFileBadInput, SeededMutationLoop) {
  ReadKeeper();
  std::vector<uint8_t> golden = ReadBytesOf(QOR_TERRAIN_DATA_DIR "/golden.qorTerrain");
  ASSERT_FALSE(golden.empty());
  int refused = 0, read = 0;
  bool tallied = false;
  ReadMutants(golden, 0, golden.size(), 600, QueryMutant, &refused, &read, &tallied);
  // The refusal count is judged only when ReadMutants reports that it kept a tally.
  if (tallied) {
    EXPECT_GT(refused, 0);
  }
  ExpectKeeperUsable();
}

// The words at the edges of the signed range, and all bits set, in every word
// of every cell's fragment header: each mutant is refused with a reason or
// reads into a terrain that answers. Counts that are subtracted from one
// another and summed must not overflow on the way.
TEST_F(TerrainFileBadInput, EdgeWordsInEveryFragmentHeader) {
  ReadKeeper();
  Maker maker;
  maker.Build();
  int fragments = 0;
  for (const auto& [name, at] : maker.at) {
    // The length test must come first: for a shorter name such as "header", size() - 9 would wrap
    // round and compare would throw.
    if (name.size() < 9 || name.compare(name.size() - 9, 9, ".fragment") != 0) continue;
    ++fragments;
    for (size_t word = 0; word < kFragmentHeaderSize / 4; ++word)
      for (uint32_t edge : {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(name + " word " + std::to_string(word) + " = " + std::to_string(edge));
        // A fresh copy for each value keeps the damage to a single word and leaves the maker's
        // bytes intact for the next round.
        std::vector<uint8_t> b = maker.bytes;
        Put32(b, at + 4 * word, edge);
        HRESULT hr = S_OK;
        TerrainHandle t = ReadTerrain(b, &hr, "edge.qorTerrain");
        if (!t) {
          ASSERT_EQ(hr, E_FAIL);
          ASSERT_STRNE(qorTerrain_LastReadError(), "");
          continue;
        }
        // QueryMutant takes no handle, so the mutant has to be the selected terrain before it
        // runs.
        ASSERT_EQ(qorTerrain_SelectTerrain(t), S_OK);
        QueryMutant();
        Forget(t);
        // Closed within the loop so that the mutants that read do not pile up over all words and
        // edge values.
        EXPECT_EQ(qorTerrain_CloseHandle(t), S_OK);
      }
  }
  // One header for each cell of the default 2 x 2 grid. Without this count, a changed mark name
  // would skip every header and the test would still pass.
  EXPECT_EQ(fragments, 4);
  ExpectKeeperUsable();
}

}  // namespace
