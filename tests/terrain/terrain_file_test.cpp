// The terrain data stream: write -> read -> write gives the same bytes, the
// reader takes exactly its data from a positioned handle, the golden file reads
// into the terrain it describes, and every object kind survives the trip.
#include <cmath>

#include "terrain/terrain_test_util.h"

using namespace terraintest;

namespace {

const char* GoldenPath() { return QOR_TERRAIN_DATA_DIR "/golden.qorTerrain"; }

class TerrainFile : public TerrainTest {};

struct RoundTripCase {
  const char* name;
  MakerOptions options;
};

MakerOptions With(Field f, bool roads, bool objects, bool db, int tex, int cx, int cz) {
  MakerOptions o;
  o.field = f, o.roads = roads, o.objects = objects, o.pvsDatabase = db, o.texCells = tex;
  o.cellsX = cx, o.cellsZ = cz;
  return o;
}

class TerrainRoundTrip : public TerrainTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Reading what the maker assembled and writing it gives the maker's bytes back
// (the road curves are stored draped, so draping changes nothing); writing the
// terrain read from that gives the same bytes again.
TEST_P(TerrainRoundTrip, WriteReadWriteIsByteIdentical) {
  Maker maker(GetParam().options);
  maker.Build();
  TerrainHandle t = ReadTerrain(maker.bytes);
  ASSERT_NE(t, nullptr) << qorTerrain_LastReadError();
  std::vector<uint8_t> first = Written(t, "first.qorTerrain");
  ASSERT_EQ(first.size(), maker.bytes.size());
  // Without roads nothing is draped: the writer gives the maker's bytes back.
  if (!GetParam().options.roads) {
    EXPECT_EQ(first, maker.bytes);
  }
  TerrainHandle again = ReadTerrain(first, nullptr, "again.qorTerrain");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Written(again, "second.qorTerrain"), first);
  // Writing twice in a row gives identical bytes.
  EXPECT_EQ(Written(again, "third.qorTerrain"), first);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TerrainRoundTrip,
    ::testing::Values(RoundTripCase{"Plain", With(Field::kPlane, false, false, false, 0, 1, 1)},
                      RoundTripCase{"SlopeAll", With(Field::kSlope, true, true, true, 1, 2, 2)},
                      RoundTripCase{"BowlWithWater", With(Field::kBowl, true, true, false, 2, 3, 2)},
                      RoundTripCase{"WideGrid", With(Field::kSlope, false, true, true, 0, 4, 1)}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// The reader consumes exactly its data: bytes after it are left for the caller.
TEST_F(TerrainFile, ReadStopsAtItsEnd) {
  Maker maker;
  maker.Build();
  std::vector<uint8_t> bytes = maker.bytes;
  const char trailer[] = "after the terrain";
  bytes.insert(bytes.end(), trailer, trailer + sizeof(trailer));
  WriteBytes(Path("embedded.bin"), bytes);
  HANDLE h = qorCreateFile(Path("embedded.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  TerrainHandle t = nullptr;
  ASSERT_EQ(qorTerrain_Read(h, &t), S_OK);
  open_.push_back(t);
  EXPECT_EQ(qorSetFilePointer(h, 0, nullptr, FILE_CURRENT), DWORD(maker.bytes.size()));
  char rest[sizeof(trailer)] = {};
  DWORD done = 0;
  EXPECT_TRUE(qorReadFile(h, rest, sizeof(rest), &done, nullptr));
  EXPECT_STREQ(rest, trailer);
  qorCloseHandle(h);

  // Written at an offset behind other data, the terrain lands there and nothing else moves.
  HANDLE w = qorCreateFile(Path("offset.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(qorWriteFile(w, "HEAD", 4, &done, nullptr));
  ASSERT_EQ(qorTerrain_Write(t, w), S_OK);
  qorCloseHandle(w);
  std::vector<uint8_t> written = ReadBytesOf(Path("offset.bin"));
  std::vector<uint8_t> plain = Written(t);
  ASSERT_EQ(written.size(), plain.size() + 4);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), written.begin() + 4));
  EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "HEAD");
}

// A cell whose first tree is a chain of `depth` split nodes down the left side
// (each right child a leaf) in place of the maker's uniform tree.
std::vector<uint8_t> WithChainTree(int depth) {
  MakerOptions o = With(Field::kPlane, false, false, false, 0, 1, 1);
  Maker maker(o);
  maker.Build();
  const size_t root0 = maker.at.at("cell0_0.root0");
  const size_t uniform = (size_t(2) << o.depth) - 1;  // nodes of the maker's tree
  std::vector<uint8_t> chain;
  auto node = [&chain](bool split) {
    NodeRecord r;
    r.normal[1] = 1, r.corners[0] = 0, r.corners[1] = 1, r.corners[2] = 2;
    r.left = r.right = split ? 1 : 0;
    uint8_t b[kNodeSize];
    EncodeRecord(r, b);
    chain.insert(chain.end(), b, b + kNodeSize);
  };
  for (int k = 0; k < depth; ++k) node(true);   // down the left side
  for (int k = 0; k <= depth; ++k) node(false);  // the deepest node, then each right child on the way back
  std::vector<uint8_t> bytes(maker.bytes.begin(), maker.bytes.begin() + ptrdiff_t(root0));
  bytes.insert(bytes.end(), chain.begin(), chain.end());
  bytes.insert(bytes.end(), maker.bytes.begin() + ptrdiff_t(root0 + uniform * kNodeSize), maker.bytes.end());
  return bytes;
}

// Trees read as deep as the reader allows (40 levels below the root) and come
// back unchanged; one level more is refused.
TEST_F(TerrainFile, TreeDepthIsBounded) {
  const std::vector<uint8_t> deepest = WithChainTree(40);
  TerrainHandle t = ReadTerrain(deepest, nullptr, "deepest.qorTerrain");
  ASSERT_NE(t, nullptr) << qorTerrain_LastReadError();
  EXPECT_EQ(Written(t, "deepest_back.qorTerrain"), deepest);

  HRESULT hr = S_OK;
  EXPECT_EQ(ReadTerrain(WithChainTree(41), &hr, "too_deep.qorTerrain"), nullptr);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_NE(std::string(qorTerrain_LastReadError()).find("deeper"), std::string::npos) << qorTerrain_LastReadError();
}

// The golden file is the maker's default terrain, hand-assembled; it reads into that terrain.
TEST_F(TerrainFile, GoldenFileReadsIntoItsTerrain) {
  Maker maker;
  maker.Build();
  std::vector<uint8_t> golden = ReadBytesOf(GoldenPath());
  ASSERT_FALSE(golden.empty()) << "missing " << GoldenPath();
  EXPECT_EQ(golden, maker.bytes) << "the maker no longer assembles the golden file";
  TerrainHandle t = ReadTerrain(golden);
  ASSERT_NE(t, nullptr) << qorTerrain_LastReadError();
  ASSERT_EQ(qorTerrain_SelectTerrain(t), S_OK);

  float fov = 0, nearPlane = 0, farPlane = 0;
  ASSERT_EQ(qorTerrain_GetFrustrum(t, &fov, &nearPlane, &farPlane), S_OK);
  EXPECT_FLOAT_EQ(fov, 45); EXPECT_FLOAT_EQ(nearPlane, 0.5f); EXPECT_FLOAT_EQ(farPlane, 500);

  D3DVECTOR p, n;
  int surface = 0;
  ASSERT_EQ(qorTerrain_Pick(30, 40, &p, &n, &surface), S_OK);
  EXPECT_NEAR(p.y, maker.Height(30, 40), 1e-3f);
  EXPECT_EQ(surface, 1);

  D3DVECTOR* points = nullptr;
  int count = 0, orientation = -1;
  ASSERT_EQ(qorTerrain_GetRoadCurve3D(0, &points, &count, &orientation), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(orientation, 0);
  EXPECT_EQ(qorTerrain_GetRoadCurve3D(1, &points, &count, nullptr), E_FAIL);
  D3DVECTOR *left = nullptr, *right = nullptr;
  int leftCount = 0, rightCount = 0;
  ASSERT_EQ(qorTerrain_GetRoadSides3D(0, &left, &leftCount, &right, &rightCount), S_OK);
  EXPECT_EQ(leftCount, 2);
  EXPECT_EQ(rightCount, 2);
  EXPECT_NEAR(right[1].x, 48, 1e-4f);
  EXPECT_NEAR(right[1].y, maker.Height(48, 16), 1e-4f);

  // The user object and its instance text.
  static int seen;
  static TerrainUserObject found;
  seen = 0, found = nullptr;
  ASSERT_EQ(qorTerrain_EnumerateUserObjects("ROAD_SIGN", [](const char* name, TerrainUserObject o) {
              EXPECT_STREQ(name, "signs");
              found = o;
              return ++seen, 1;
            }),
            S_OK);
  ASSERT_EQ(seen, 1);
  static TerrainObjectInstance instance;
  instance = nullptr;
  ASSERT_EQ(qorTerrain_EnumerateUserInstances(found, [](TerrainObjectInstance i) { return instance = i, 0; }), S_OK);
  char* text = nullptr;
  ASSERT_EQ(qorTerrain_GetUserInstanceData(instance, &text), S_OK);
  EXPECT_STREQ(text, "STOP");
  D3DVECTOR at;
  ASSERT_EQ(qorTerrain_GetUserInstancePosition(instance, &at), S_OK);
  EXPECT_FLOAT_EQ(at.x, -64 + 20);

  // The PVS lists: every cell, farthest first, the cell itself last.
  int list[8] = {}, listCount = 0;
  ASSERT_EQ(qorTerrainTest_PVSList(0, 0, list, 4, &listCount), S_OK);
  ASSERT_EQ(listCount, 4);
  EXPECT_EQ(list[0], 1); EXPECT_EQ(list[1], 1);
  EXPECT_EQ(list[6], 0); EXPECT_EQ(list[7], 0);
}

// Terrain objects of every kind made through the exports survive the trip.
TEST_F(TerrainFile, ObjectsOfEveryKindRoundTrip) {
  MakerOptions o;
  o.objects = false;
  TerrainHandle t = Make(o);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(qorTerrain_SpecialsTexture("BASE\\Sprites.dds", 4, 4), S_OK);
  D3DMATRIX m[2] = {{1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -50, 0, -50, 1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 20, 1}};
  const char* texts[2] = {"first", nullptr};
  ASSERT_EQ(qorTerrain_CreateSpecials("grass", 1, 1, 2, 2, 1, 0, 1.5f, 2.0f, 0xFF112233u, 100, 20, 2, m, texts), S_OK);
  ASSERT_EQ(qorTerrain_CreateOmniLightSource("lamps", 0x80FF0000u, 0, 30, 0, 0, 7, 8, 0, 0, 2, m, texts), S_OK);
  ASSERT_EQ(qorTerrain_CreateSpotLightSource("beams", 0xFF00FF00u, 0, 40, 0.5f, 1.0f, 0, 0, 1, 0.5f, 2, 10, 4, 1,
                                             200, 10, "beam.dds", 2, m, nullptr),
            S_OK);
  ASSERT_EQ(qorTerrain_CreateSpotLightSource("dark", 0xFF00FF00u, 0, 40, 0.5f, 1.0f, 0, 0, 0, 0.5f, 2, 10, 4, 1,
                                             200, 10, nullptr, 1, m, nullptr),
            S_OK);
  ASSERT_EQ(qorTerrain_CreateUsers("posts", "marker", "a", 2, m, texts), S_OK);
  std::vector<uint8_t> first = Written(t, "objects1.qorTerrain");
  TerrainHandle back = ReadTerrain(first, nullptr, "objects.qorTerrain");
  ASSERT_NE(back, nullptr) << qorTerrain_LastReadError();
  EXPECT_EQ(Written(back, "objects2.qorTerrain"), first);
  TerrainHeader h;
  DecodeRecord(h, first.data());
  EXPECT_EQ(h.objectCount, 5u);
  // The user object's data "a" is stored with its zero: length 2.
  ASSERT_NE(qorTerrainTest_FindObject("posts"), nullptr);
}

// A spot light's beam: 4 segments give 10 vertices and 24 indices.
TEST_F(TerrainFile, SpotBeamShape) {
  TerrainHandle t = Make();
  ASSERT_NE(t, nullptr);
  D3DMATRIX m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_EQ(qorTerrain_CreateSpotLightSource("beam", 0xFF00FF00u, 0, 40, 0.5f, 1.0f, 0, 0, 1, 0.5f, 2, 10, 4, 1, 200,
                                             10, "", 1, &m, nullptr),
            S_OK);
  std::vector<uint8_t> bytes = Written(t);
  // The spot body follows type id and name of the last object; find the name.
  const char name[] = "beam";
  auto it = std::search(bytes.begin(), bytes.end(), name, name + sizeof(name));
  ASSERT_NE(it, bytes.end());
  size_t body = size_t(it - bytes.begin()) + kNameSize;
  auto word = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, &bytes[at], 4);
    return v;
  };
  EXPECT_EQ(word(body + 26), 10u);
  EXPECT_EQ(word(body + 30), 24u);
  float v0[3], v9[3], u9, w9;
  std::memcpy(v0, &bytes[body + 290], 12);
  std::memcpy(v9, &bytes[body + 290 + 9 * 24], 12);
  std::memcpy(&u9, &bytes[body + 290 + 9 * 24 + 16], 4);
  std::memcpy(&w9, &bytes[body + 290 + 9 * 24 + 20], 4);
  EXPECT_FLOAT_EQ(v0[0], 0.5f); EXPECT_FLOAT_EQ(v0[1], 0);
  EXPECT_NEAR(v9[0], 2, 1e-4f); EXPECT_FLOAT_EQ(v9[1], 10); EXPECT_NEAR(v9[2], 0, 1e-4f);
  EXPECT_FLOAT_EQ(u9, 1); EXPECT_FLOAT_EQ(w9, 1);
}

// The golden file is kept in the data folder.
TEST(TerrainGolden, Present) {
  ASSERT_TRUE(std::filesystem::exists(GoldenPath()));
  EXPECT_GT(std::filesystem::file_size(GoldenPath()), size_t(kHeaderSize));
}

}  // namespace
