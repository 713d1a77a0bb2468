// The raw blocks of the terrain data: sizes (checked at compile time), the
// byte offsets of the header fields, and the defaults of a new terrain.
#include <cmath>

#include "terrain/terrain_test_util.h"

#include "qor/terrain/builder.h"
#include "qor/utils/degrees.h"

using namespace terraintest;

namespace {

// These sizes are checked when the test compiles, so a changed record stops the build before a
// test can run. The tests below rely on them: EncodeRecord gets only a pointer, and the 44, 1024
// and 512 byte buffers repeat the numbers asserted here.
static_assert(RecordSize<TerrainHeader>() == 10240);
static_assert(RecordSize<CellHeader>() == 512);
static_assert(RecordSize<FragmentHeader>() == 64);
static_assert(RecordSize<NodeRecord>() == 44);
static_assert(RecordSize<RoadTextureSlot>() == 276);
static_assert(RecordSize<RoadBlock>() == 1024);
static_assert(RecordSize<PieceBlock>() == 256);

// Joins four bytes with the lowest first, whatever the host's byte order: F7 E1 C3 A5 reads as
// 0xA5C3E1F7. The casts come before the shifts because a plain byte would be promoted to signed
// int. The caller keeps at + 3 inside the buffer.
uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// One test case. The setter is a plain function pointer, so the lambdas that the macros make for
// it cannot capture anything.
struct HeaderField {
  size_t offset;
  const char* name;
  void (*set)(TerrainHeader&, uint32_t);
};

// Converts the marker to the field's own type. The field has to hold all 32 bits, or the word read
// back differs from the marker.
#define INT_FIELD(off, f) {off, #f, [](TerrainHeader& h, uint32_t v) { h.f = decltype(h.f)(v); }}
// Copies the bit pattern. A numeric conversion would round the marker to a float's 24 significant
// bits and store other bytes.
#define FLOAT_FIELD(off, f) {off, #f, [](TerrainHeader& h, uint32_t v) { std::memcpy(&h.f, &v, 4); }}
// Takes an array field, hence no address operator, and fills just its first four bytes, enough to
// pin where it starts.
#define TEXT_FIELD(off, f) {off, #f, [](TerrainHeader& h, uint32_t v) { std::memcpy(h.f, &v, 4); }}

// Arrays are pinned by their first and last listed elements: fogMatrix[15] at 304 is 244 + 15 * 4,
// and waterScroll[3] at 1224 is 1212 + 3 * 4.
const HeaderField kHeaderFields[] = {
    FLOAT_FIELD(0, worldSizeX),       FLOAT_FIELD(4, worldSizeZ),      FLOAT_FIELD(8, halfX),
    FLOAT_FIELD(12, halfZ),           FLOAT_FIELD(16, minHeight),      FLOAT_FIELD(20, maxHeight),
    FLOAT_FIELD(24, heightRange),     INT_FIELD(28, cellsX),           INT_FIELD(32, cellsZ),
    INT_FIELD(36, cellCount),         FLOAT_FIELD(40, cellSizeX),      FLOAT_FIELD(44, cellSizeZ),
    FLOAT_FIELD(48, cellRadius),      INT_FIELD(52, pvsRangeZ),        INT_FIELD(56, pvsRangeX),
    FLOAT_FIELD(60, fov),             FLOAT_FIELD(64, nearPlane),      FLOAT_FIELD(68, farPlane),
    FLOAT_FIELD(72, viewRange),       INT_FIELD(76, vertexFormat),     INT_FIELD(80, texCellsX),
    INT_FIELD(84, texCellsZ),         INT_FIELD(88, texCellCount),     INT_FIELD(92, texCellWidth),
    INT_FIELD(96, texCellHeight),     INT_FIELD(100, texCellsQuality), INT_FIELD(104, cellTexturesCreated),
    FLOAT_FIELD(108, texCellSizeX),   FLOAT_FIELD(112, texCellSizeZ),  INT_FIELD(116, detailFlag),
    TEXT_FIELD(120, detailTextureName), FLOAT_FIELD(220, detailRepeat), INT_FIELD(224, detailTextureSet),
    INT_FIELD(228, texturesCreated),  INT_FIELD(232, fogEnabled),      FLOAT_FIELD(236, fogStartFraction),
    FLOAT_FIELD(240, fogStart),       FLOAT_FIELD(244, fogMatrix[0]),  FLOAT_FIELD(304, fogMatrix[15]),
    FLOAT_FIELD(308, cellFogDistance), INT_FIELD(312, skyDomeEnabled), INT_FIELD(316, detailFading),
    INT_FIELD(320, detailFadeLevel),  FLOAT_FIELD(324, detailFadeValue), INT_FIELD(328, reflectionEnabled),
    INT_FIELD(332, waterSubdivision), TEXT_FIELD(336, waterTextureName), INT_FIELD(848, waterColor),
    FLOAT_FIELD(852, waterTileSize),  INT_FIELD(860, volumeFogEnabled), INT_FIELD(864, volumeFogColor),
    FLOAT_FIELD(868, volumeFogParam1), FLOAT_FIELD(872, volumeFogParam2), INT_FIELD(876, causticEnabled),
    INT_FIELD(880, planktonEnabled),  INT_FIELD(884, bubblesEnabled),  TEXT_FIELD(888, bubblesTextureName),
    INT_FIELD(1144, planktonColor),   FLOAT_FIELD(1180, trackDensity), INT_FIELD(1184, trackRows),
    INT_FIELD(1188, trackColumns),    FLOAT_FIELD(1192, trackScaleX),  FLOAT_FIELD(1196, trackScaleZ),
    FLOAT_FIELD(1200, trackSquareX),  FLOAT_FIELD(1204, trackSquareZ), TEXT_FIELD(1208, fogColor),
    FLOAT_FIELD(1212, waterScroll[0]), FLOAT_FIELD(1224, waterScroll[3]), TEXT_FIELD(1228, specialsTextureName),
    INT_FIELD(1484, specialsColumns), INT_FIELD(1488, specialsRows),   INT_FIELD(1492, objectCount),
    TEXT_FIELD(1496, flaresTextureName), INT_FIELD(1752, flaresColumns), INT_FIELD(1756, flaresRows),
};

class HeaderOffsets : public ::testing::TestWithParam<HeaderField> {};

// Each field, set alone to a marker word, lands at its offset and nowhere else.
TEST_P(HeaderOffsets, FieldLandsAtItsOffset) {
  const HeaderField& f = GetParam();
  // The check for zeros below needs a default-constructed header to encode as zeros. Starting
  // values such as one cell belong to qorTerrain_BeginTerrain, tested further down, not to this
  // struct.
  TerrainHeader h;
  // The marker's four bytes are nonzero and all different, so a swapped, shifted or dropped byte
  // shows.
  f.set(h, 0xA5C3E1F7u);
  std::vector<uint8_t> b(kHeaderSize);
  EncodeRecord(h, b.data());
  EXPECT_EQ(Word(b, f.offset), 0xA5C3E1F7u);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i >= f.offset && i < f.offset + 4) continue;
    // ASSERT ends the case at the first stray byte instead of reporting up to 10236 of them.
    ASSERT_EQ(b[i], 0) << "byte " << i;
  }
  // Decoding and encoding again must give the same bytes, which shows that the decoder reads the
  // field from where the encoder put it.
  TerrainHeader back;
  DecodeRecord(back, b.data());
  std::vector<uint8_t> again(kHeaderSize);
  EncodeRecord(back, again.data());
  EXPECT_EQ(again, b);
}

INSTANTIATE_TEST_SUITE_P(Header, HeaderOffsets, ::testing::ValuesIn(kHeaderFields),
                         [](const ::testing::TestParamInfo<HeaderField>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // fogMatrix[15] ends up as fogMatrix_15__at_304.
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name + "_at_" + std::to_string(info.param.offset);
                         });

TEST(TerrainRecords, NodeAndRoadBlockOffsets) {
  NodeRecord n;
  // Multi-byte values repeat one byte, so checking the first byte at each offset is enough to
  // recognise the field.
  n.corners[0] = 0x1111, n.left = 1, n.right = 1, n.flags1 = 0x2222, n.row = 0x33, n.column = 0x44;
  n.flags2 = 0x5555, n.roadRef = 0x6666, n.sideRef = 0x7777;
  uint8_t b[44] = {};
  EncodeRecord(n, b);
  EXPECT_EQ(b[12], 0x11);
  EXPECT_EQ(b[20], 1);
  EXPECT_EQ(b[24], 1);
  EXPECT_EQ(b[28], 0x22);
  EXPECT_EQ(b[30], 0x33);
  EXPECT_EQ(b[31], 0x44);
  EXPECT_EQ(b[32], 0x55);
  EXPECT_EQ(b[34], 0x66);
  EXPECT_EQ(b[36], 0x77);

  RoadBlock r;
  r.vertexCount = 7, r.slots[0].name[0] = 'x', r.slots[1].addressMode = 9, r.slots[1].mirror = 1;
  r.orientation = 1, r.centreCount = 2, r.leftCount = 3, r.rightCount = 4, r.colour = 0xFF123456u;
  std::vector<uint8_t> rb(1024);
  EncodeRecord(r, rb.data());
  EXPECT_EQ(Word(rb, 4), 7u);
  EXPECT_EQ(rb[12 + 4], 'x');
  // Slots start at 12 and are 276 bytes long, so slot 1 starts at 288 and its addressMode is at
  // 556. Its mirror word at 560 ends the slot, and orientation follows at 564.
  EXPECT_EQ(Word(rb, 12 + 276 + 268), 9u);
  EXPECT_EQ(Word(rb, 12 + 276 + 272), 1u);
  EXPECT_EQ(Word(rb, 564), 1u);
  EXPECT_EQ(Word(rb, 568), 2u);
  EXPECT_EQ(Word(rb, 572), 3u);
  EXPECT_EQ(Word(rb, 576), 4u);
  EXPECT_EQ(Word(rb, 580), 0xFF123456u);

  CellHeader c;
  c.texIndex = 5, c.pvsCount = 6, c.roadRefCount = 7, c.instanceListCount = 8, c.pvsDbEyeLimit = 1.0f;
  std::vector<uint8_t> cb(512);
  EncodeRecord(c, cb.data());
  EXPECT_EQ(Word(cb, 156), 5u);
  EXPECT_EQ(Word(cb, 160), 6u);
  EXPECT_EQ(Word(cb, 188), 7u);
  EXPECT_EQ(Word(cb, 208), 8u);
  // 0x3F800000 is the IEEE single-precision pattern of 1.0f.
  EXPECT_EQ(Word(cb, 204), 0x3F800000u);
}

class TerrainDefaults : public TerrainTest {};

TEST_F(TerrainDefaults, NewTerrainHeader) {
  ASSERT_EQ(qorTerrain_BeginTerrain("fresh"), S_OK);
  std::vector<uint8_t> b(kHeaderSize);
  // The header is read through its encoded block, so the defaults checked are those the encoder
  // writes.
  ASSERT_EQ(qorTerrainTest_EncodeHeader(qorTerrainTest_Current(), b.data()), S_OK);
  TerrainHeader h;
  DecodeRecord(h, b.data());
  EXPECT_EQ(h.cellsX, 1);
  EXPECT_EQ(h.cellsZ, 1);
  EXPECT_EQ(h.cellCount, 1);
  EXPECT_EQ(h.vertexFormat, 450u);
  EXPECT_EQ(h.texCellsQuality, 1);
  EXPECT_EQ(h.specialsColumns, 1);
  EXPECT_EQ(h.flaresRows, 1);
  EXPECT_EQ(h.detailFadeLevel, 255);
  EXPECT_FLOAT_EQ(h.detailFadeValue, 0.5f);
  EXPECT_EQ(h.fogEnabled, 1u);
  EXPECT_FLOAT_EQ(h.fogStartFraction, 0.75f);
  // 0.75 of the far distance 500, the same 500 that scales the fog matrix.
  EXPECT_FLOAT_EQ(h.fogStart, 375.0f);
  // Equals 500 / cos(22.5 degrees), the far distance over the cosine of half a 45 degree field of
  // view.
  EXPECT_NEAR(h.viewRange, 541.2f, 0.05f);
  EXPECT_FLOAT_EQ(h.fogMatrix[0], 1.0f / 500);
  // Read as row-major and applied to row vectors, this entry turns z into the second coordinate.
  // The sign suits a camera looking along -z: z = -250 gives 0.5.
  EXPECT_FLOAT_EQ(h.fogMatrix[9], -1.0f / 500);
  EXPECT_FLOAT_EQ(h.fogMatrix[15], 1.0f);
  EXPECT_EQ(h.objectCount, 0u);
  // A fog percent of exactly 0 turns fog off and keeps the fog start.
  ASSERT_EQ(qorTerrain_Frustrum(60, 1, 1000, 0), S_OK);
  // b and h are copies, so they must be encoded and decoded again to see the change.
  ASSERT_EQ(qorTerrainTest_EncodeHeader(qorTerrainTest_Current(), b.data()), S_OK);
  DecodeRecord(h, b.data());
  EXPECT_EQ(h.fogEnabled, 0u);
  // Still 0.75 * 500, although the far plane is now 1000.
  EXPECT_FLOAT_EQ(h.fogStart, 375.0f);
  EXPECT_FLOAT_EQ(h.fogMatrix[0], 0.0f);
  // Half of the 60 degree field of view is 30 degrees, giving about 1154.7.
  EXPECT_NEAR(h.viewRange, 1000.0f / std::cos(30.0f * kDegreesToRadians), 0.01f);
  // qorTerrain_BeginTerrain returned a status and no handle, so the terrain is added by hand to
  // the fixture's list of open terrains.
  open_.push_back(qorTerrainTest_Current());
}

}  // namespace
