// Configuration exports, geometry, texture lists and the console group.
#include <cmath>
#include <cstring>

#include "qor/kernel/console.h"
#include "qor/platform/device.h"
#include "skydome/skydome_test_util.h"

using namespace skytest;

namespace {

// Reads from a fresh copy of the current settings, so the result shows the state after the last
// call made. The offset may be at most 1020, the last four bytes of the 1024.
int32_t SettingsInt(uint32_t offset) {
  uint8_t s[1024];
  qorSkyDomeTest_CurrentSettings(s);
  int32_t v;
  std::memcpy(&v, s + offset, 4);
  return v;
}

QorSkyPartView Part(int kind, int index) {
  QorSkyPartView v;
  EXPECT_TRUE(qorSkyDomeTest_Part(kind, index, &v));
  return v;
}

// An empty fixture gives these tests their suite name. gtest does not mix TEST and TEST_F in one
// suite, so the plain tests go by other names.
class SkyDomeConfig : public SkyDomeTest {};

// No fixture here: Finalize leaves the module uninitialised and Reset empties the lists, so that
// counting starts from zero. The Reset at the end keeps the parts made here out of the next test.
TEST(SkyDomeCreators, WorkBeforeInitialiseUpToTheirCapacity) {
  qorSkyDome_Finalize();
  qorSkyDome_Reset();
  const struct {
    const char* name;
    HRESULT (*create)();
    int capacity;
  } cases[] = {
      {"Screen", [] { return qorSkyDome_CreateScreen("s.bmp", 1, 1, 100); }, 4},
      {"Box", [] { return qorSkyDome_CreateBox("b_ft.bmp", 0); }, 1},
      {"Body", [] { return qorSkyDome_CreateBody("m.bmp", 0, 10, 5, 100); }, 8},
      {"Luminary", [] { return qorSkyDome_CreateLuminary("l.bmp", 0, 10, 5, 255, 255, 255, 50, 2, 0); }, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < c.capacity; ++i) EXPECT_EQ(c.create(), S_OK);
    EXPECT_EQ(c.create(), E_FAIL);
  }
  qorSkyDome_Reset();
}

TEST_F(SkyDomeConfig, LayersNeedTheirGeometryAndStopAtTheirCapacity) {
  // No geometry has been set up yet, so these four layers have no shape to lie on. SetupGeometry
  // below supplies what all four need at once.
  EXPECT_EQ(qorSkyDome_CreateSky("s.bmp", 1, 1, 1), E_FAIL);
  EXPECT_EQ(qorSkyDome_CreateClouds("c.bmp", 0, 1, 1, 0, 0, 3), E_FAIL);
  EXPECT_EQ(qorSkyDome_CreateEarth("e.bmp", 1, 1), E_FAIL);
  EXPECT_EQ(qorSkyDome_CreateFog("f.bmp", 0, 1, 1, 0, 0, 3), E_FAIL);
  ASSERT_EQ(qorSkyDome_SetupGeometry(16, 90, 10, 0, 3), S_OK);
  EXPECT_EQ(qorSkyDome_CreateSky("s.bmp", 1, 1, 1), S_OK);
  EXPECT_EQ(qorSkyDome_CreateSky("s.bmp", 1, 1, 1), E_FAIL);
  EXPECT_EQ(qorSkyDome_CreateEarth("e.bmp", 1, 1), S_OK);
  EXPECT_EQ(qorSkyDome_CreateEarth("e.bmp", 1, 1), E_FAIL);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(qorSkyDome_CreateClouds("c.bmp", 0, 1, 1, 0, 0, 3), S_OK);
  EXPECT_EQ(qorSkyDome_CreateClouds("c.bmp", 0, 1, 1, 0, 0, 3), E_FAIL);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(qorSkyDome_CreateFog("f.bmp", 0, 1, 1, 0, 0, 3), S_OK);
  EXPECT_EQ(qorSkyDome_CreateFog("f.bmp", 0, 1, 1, 0, 0, 3), E_FAIL);
  // A list too long for its field is refused and takes no slot.
  std::string longList(256, 'a');
  EXPECT_EQ(qorSkyDome_CreateScreen(longList.c_str(), 1, 1, 100), E_FAIL);
  EXPECT_EQ(SettingsInt(84), 0);
}

TEST_F(SkyDomeConfig, PartParametersFollowTheirCreators) {
  ASSERT_EQ(qorSkyDome_SetupGeometry(16, 90, 10, 0, 3), S_OK);
  ASSERT_EQ(qorSkyDome_CreateSky("s.bmp", 3, 4, 0), S_OK);
  // With a last argument of 0 the scales 3 and 4 are not taken over; both read 1.
  QorSkyPartView sky = Part(kSkySky, 0);
  EXPECT_EQ(sky.uScale, 1.0f);
  EXPECT_EQ(sky.vScale, 1.0f);
  ASSERT_EQ(qorSkyDome_CreateClouds("c.bmp", 10, 1, 2, 50, 25, 7), S_OK);
  QorSkyPartView clouds = Part(kSkyCloud, 0);
  // Percentages become fractions, so a speed of 50 is 0.5. Parallax is halved as well: 10 gives
  // 0.1 / 2 = 0.05.
  EXPECT_FLOAT_EQ(clouds.parallax, 0.05f);
  EXPECT_FLOAT_EQ(clouds.uSpeed, 0.5f);
  EXPECT_EQ(clouds.addressU, uint32_t(D3DTADDRESS_CLAMP));  // u scale 1
  EXPECT_EQ(clouds.addressV, uint32_t(D3DTADDRESS_WRAP));   // v scale 2
  EXPECT_EQ(clouds.srcBlend, uint32_t(D3DBLEND_ONE));       // mode 7 is (ONE, ZERO)
  EXPECT_EQ(clouds.dstBlend, uint32_t(D3DBLEND_ZERO));
  ASSERT_EQ(qorSkyDome_CreateBody("m.bmp", 90, 0, 10, 100), S_OK);
  ASSERT_EQ(qorSkyDome_CreateBody("m.bmp", 90, 30, 10, 100), S_OK);
  for (int i = 0; i < 2; ++i) {
    QorSkyPartView body = Part(kSkyBody, i);
    float cx = 0, cy = 0, cz = 0;
    // The mean of the four corners is the centre. The first angle of 90 degrees puts it 100 along
    // x; the second of 30 adds 100 * sin(30) = 50 of height and leaves x at 100, so that centre is
    // about 112 from the origin.
    for (const auto& c : body.corners) cx += c.x / 4, cy += c.y / 4, cz += c.z / 4;
    EXPECT_NEAR(cx, 100.0f, 1e-3f);
    EXPECT_NEAR(cy, i == 0 ? 0.0f : 50.0f, 1e-3f);
    EXPECT_NEAR(cz, 0.0f, 1e-3f);
  }
  ASSERT_EQ(qorSkyDome_CreateLuminary("l.bmp", 0, 0, 10, 255, 0, 0, 250, 2, 0), S_OK);
  EXPECT_EQ(Part(kSkyLuminary, 0).glareIntensity, 2.5f);  // 250 % kept: drawing bounds the glare
}

TEST_F(SkyDomeConfig, FlaresTakeTheirCellFromTheGrid) {
  EXPECT_EQ(qorSkyDome_AddFlare(1, 1, 0, 0, 0, 0, 0), E_FAIL);  // list not open
  ASSERT_EQ(qorSkyDome_SetFlaresTexture("flares.bmp", 4, 4), S_OK);
  ASSERT_EQ(qorSkyDome_BeginFlares(), S_OK);
  EXPECT_EQ(qorSkyDome_BeginFlares(), E_FAIL);  // already open, stays open
  // Row 2 and column 3, both counted from 1: in a grid of 4 by 4, u runs from 2/4 to 3/4 and v
  // from 1/4 to 2/4. Position and size are percentages, 50 and 10 giving 0.5 and 0.1.
  ASSERT_EQ(qorSkyDome_AddFlare(2, 3, 50, 10, 255, 128, 0), S_OK);
  ASSERT_EQ(qorSkyDome_AddFlare(1, 1, 0, 0, 300, -5, 20), S_OK);
  QorSkyFlareView f;
  ASSERT_TRUE(qorSkyDomeTest_Flare(0, &f));
  EXPECT_FLOAT_EQ(f.uMin, 0.5f);
  EXPECT_FLOAT_EQ(f.uMax, 0.75f);
  EXPECT_FLOAT_EQ(f.vMin, 0.25f);
  EXPECT_FLOAT_EQ(f.vMax, 0.5f);
  EXPECT_FLOAT_EQ(f.position, 0.5f);
  EXPECT_FLOAT_EQ(f.size, 0.1f);
  EXPECT_EQ(f.color, 0x00FF8000u);
  ASSERT_TRUE(qorSkyDomeTest_Flare(1, &f));
  // 300 becomes 255 (FF), -5 becomes 0 and 20 is 14 in hex; the top byte stays zero.
  EXPECT_EQ(f.color, 0x00FF0014u);  // channels held in their byte
  for (int i = 2; i < 100; ++i) ASSERT_EQ(qorSkyDome_AddFlare(1, 1, 0, 0, 0, 0, 0), S_OK);
  EXPECT_EQ(qorSkyDome_AddFlare(1, 1, 0, 0, 0, 0, 0), E_FAIL);
  EXPECT_EQ(qorSkyDome_EndFlares(), S_OK);
  EXPECT_EQ(qorSkyDome_EndFlares(), E_FAIL);
  // Reset keeps the flares in force.
  ASSERT_EQ(qorSkyDome_Reset(), S_OK);
  EXPECT_EQ(SettingsInt(116), 100);
  // A grid of no rows or a name too long for its field is refused.
  EXPECT_EQ(qorSkyDome_SetFlaresTexture("f.bmp", 0, 4), E_FAIL);
  EXPECT_EQ(qorSkyDome_SetFlaresTexture(std::string(256, 'n').c_str(), 1, 1), E_FAIL);
  // The 4 comes from the accepted grid of 4 by 4; the refused calls overwrote nothing.
  EXPECT_EQ(SettingsInt(120), 4);
}

TEST_F(SkyDomeConfig, DomeAndGroundGeometry) {
  ASSERT_EQ(qorSkyDome_SetupDomeGeometry(16, 90, 10), S_OK);
  // 16 segments by 4 rings plus the apex make 65 vertices. The apex is number 0 and the rim holds
  // numbers 49 to 64.
  EXPECT_EQ(SettingsInt(12), 65);
  EXPECT_EQ(SettingsInt(20), 4);
  QorSkyVertexView v;
  ASSERT_TRUE(qorSkyDomeTest_Vertex(0, 0, &v));
  EXPECT_NEAR(v.y, 90.0f, 1e-3f);
  ASSERT_TRUE(qorSkyDomeTest_Vertex(0, 64, &v));  // rim: height -offset, radius 100
  EXPECT_NEAR(v.y, -10.0f, 1e-3f);
  EXPECT_NEAR(std::sqrt(v.x * v.x + v.z * v.z), 100.0f, 1e-3f);
  EXPECT_FALSE(qorSkyDomeTest_Vertex(0, 65, &v));
  ASSERT_EQ(qorSkyDome_SetupDomeGeometry(3, 90, 0), S_OK);
  // There are a quarter as many rings as segments, rounded down: 3 segments give no ring, and only
  // the apex is left.
  EXPECT_EQ(SettingsInt(12), 1);
  ASSERT_EQ(qorSkyDome_SetupGroundGeometry(8, 0), S_OK);
  // 8 segments by 2 rings plus the centre make 17. Vertex 1 lies on the inner ring at half the
  // radius, vertex 16 on the outer one.
  EXPECT_EQ(SettingsInt(36), 17);
  ASSERT_TRUE(qorSkyDomeTest_Vertex(1, 1, &v));
  EXPECT_NEAR(std::sqrt(v.x * v.x + v.z * v.z), 50.0f, 1e-3f);
  ASSERT_TRUE(qorSkyDomeTest_Vertex(1, 16, &v));
  EXPECT_NEAR(std::sqrt(v.x * v.x + v.z * v.z), 100.0f, 1e-3f);
}

TEST_F(SkyDomeConfig, DomeFadingDarkensTowardsTheRim) {
  EXPECT_EQ(qorSkyDome_EnableDomeFading(255, 0, 0, 1), E_FAIL);
  ASSERT_EQ(qorSkyDome_SetupDomeGeometry(16, 90, 0), S_OK);
  ASSERT_EQ(qorSkyDome_EnableDomeFading(255, 128, 0, 1), S_OK);
  QorSkyVertexView apex, rim;
  ASSERT_TRUE(qorSkyDomeTest_Vertex(0, 0, &apex));
  ASSERT_TRUE(qorSkyDomeTest_Vertex(0, 64, &rim));
  // White diffuse with black specular leaves the apex unchanged. Towards the rim diffuse sinks to
  // black while specular rises to the fading colour, so the rim shows that colour alone.
  EXPECT_EQ(apex.diffuse, 0xFFFFFFFFu);
  EXPECT_EQ(apex.specular, 0xFF000000u);
  EXPECT_LE(rim.diffuse & 0x00FFFFFFu, 0x00010101u);
  EXPECT_EQ(rim.diffuse >> 24, 0xFFu);
  EXPECT_NEAR(int((rim.specular >> 16) & 0xFF), 255, 1);
  EXPECT_NEAR(int((rim.specular >> 8) & 0xFF), 128, 1);
}

TEST_F(SkyDomeConfig, GradientKeysAreSortedAndStretchedToTheRim) {
  EXPECT_EQ(qorSkyDome_BeginDomeGradient(), E_FAIL);  // no dome
  ASSERT_EQ(qorSkyDome_SetupDomeGeometry(16, 90, 0), S_OK);
  EXPECT_EQ(qorSkyDome_AddDomeColor(10, 0, 0, 0), E_FAIL);  // not open
  ASSERT_EQ(qorSkyDome_BeginDomeGradient(), S_OK);
  ASSERT_EQ(qorSkyDome_AddDomeColor(80, 255, 0, 0), S_OK);
  ASSERT_EQ(qorSkyDome_AddDomeColor(10, 0, 0, 255), S_OK);
  ASSERT_EQ(qorSkyDome_AddDomeColor(50, 0, 255, 0), S_OK);
  // Three keys are in; these thirteen fill the list to 16. All sit at 50, so blue at 10 and red at
  // 80 stay outermost after sorting.
  for (int i = 3; i < 16; ++i) ASSERT_EQ(qorSkyDome_AddDomeColor(50, 0, 255, 0), S_OK);
  EXPECT_EQ(qorSkyDome_AddDomeColor(50, 0, 0, 0), E_FAIL);
  ASSERT_EQ(qorSkyDome_EndDomeGradient(), S_OK);
  EXPECT_EQ(qorSkyDome_EndDomeGradient(), E_FAIL);
  float first[5], last[5];
  ASSERT_TRUE(qorSkyDomeTest_ColorKey(0, first));
  ASSERT_TRUE(qorSkyDomeTest_ColorKey(15, last));
  EXPECT_EQ(first[0], 0.0f);
  EXPECT_FLOAT_EQ(first[3], 1.0f);  // the blue key at 10 %
  EXPECT_EQ(last[0], 1.0f);
  EXPECT_FLOAT_EQ(last[1], 1.0f);  // the red key at 80 %
  QorSkyVertexView apex, rim;
  ASSERT_TRUE(qorSkyDomeTest_Vertex(0, 0, &apex));
  ASSERT_TRUE(qorSkyDomeTest_Vertex(0, 64, &rim));
  // The mask drops the alpha byte. With the end keys moved to 0 and 1, the apex is pure blue and
  // the rim pure red.
  EXPECT_EQ(apex.gradient & 0x00FFFFFFu, 0x000000FFu);
  EXPECT_EQ(rim.gradient & 0x00FFFFFFu, 0x00FF0000u);
  EXPECT_EQ(SettingsInt(76), 1);
}

TEST_F(SkyDomeConfig, GradientWithOneKeyOrAfterAResetColoursNothing) {
  ASSERT_EQ(qorSkyDome_SetupDomeGeometry(16, 90, 0), S_OK);
  ASSERT_EQ(qorSkyDome_BeginDomeGradient(), S_OK);
  ASSERT_EQ(qorSkyDome_AddDomeColor(10, 0, 0, 255), S_OK);
  EXPECT_EQ(qorSkyDome_EndDomeGradient(), S_OK);
  // One key has no second to blend with: closing the list succeeds, but offset 76, which reads 1
  // after a full gradient, stays 0.
  EXPECT_EQ(SettingsInt(76), 0);
  ASSERT_EQ(qorSkyDome_BeginDomeGradient(), S_OK);
  ASSERT_EQ(qorSkyDome_AddDomeColor(0, 0, 0, 255), S_OK);
  ASSERT_EQ(qorSkyDome_AddDomeColor(100, 0, 0, 255), S_OK);
  // Reset does not close the list, so EndDomeGradient still succeeds, but it finds no vertices to
  // colour.
  ASSERT_EQ(qorSkyDome_Reset(), S_OK);  // no dome array left
  EXPECT_EQ(qorSkyDome_EndDomeGradient(), S_OK);
  EXPECT_EQ(SettingsInt(76), 0);
}

TEST_F(SkyDomeConfig, HorizonRingMustFitTheFreePieces) {
  EXPECT_EQ(qorSkyDome_CreateHorizont("h.bmp", 100), E_FAIL);  // no horizon geometry
  // A ring must have fewer pieces than are free, 32 at the start: 32 is refused, 10 passes.
  ASSERT_EQ(qorSkyDome_SetupHorizontGeometry(32, 10, 0), S_OK);
  EXPECT_EQ(qorSkyDome_CreateHorizont("h.bmp", 100), E_FAIL);  // 32 pieces never fit
  ASSERT_EQ(qorSkyDome_SetupHorizontGeometry(10, 10, 0), S_OK);
  EXPECT_EQ(qorSkyDome_CreateHorizont("", 100), E_FAIL);  // no name
  ASSERT_EQ(qorSkyDome_CreateHorizont("h\\a.bmp;b.bmp", 100), S_OK);
  EXPECT_EQ(SettingsInt(108), 10);
  // The second piece takes the second name, with the directory of the first put before it.
  EXPECT_STREQ(Part(kSkyHorizon, 1).list, "h\\b.bmp");
  // 22 pieces are free: a ring of 21 fits, one of 22 does not.
  ASSERT_EQ(qorSkyDome_SetupHorizontGeometry(22, 10, 0), S_OK);
  EXPECT_EQ(qorSkyDome_CreateHorizont("h.bmp", 100), E_FAIL);
  EXPECT_EQ(SettingsInt(108), 10);
}

// The parser works on the list alone, so no fixture is needed. An empty name between two
// semicolons keeps its place, while an empty list yields no names at all.
TEST(SkyDomeTextureList, NamesTakeTheDirectoryPart) {
  const struct {
    const char* list;
    std::vector<std::string> names;
  } cases[] = {
      {"sky\\day.bmp;night.bmp", {"sky\\day.bmp", "sky\\night.bmp"}},
      {"a.bmp;;b.bmp", {"a.bmp", "", "b.bmp"}},
      {"x\\y\\one.dds", {"x\\y\\one.dds"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    char names[32][256];
    const int n = qorSkyDomeTest_ParseList(c.list, names, 32);
    ASSERT_EQ(n, int(c.names.size()));
    for (int i = 0; i < n; ++i) EXPECT_EQ(names[i], c.names[size_t(i)]);
  }
  // At most the asked number of names, never past the caller's slots.
  std::string many;
  // 40 names meet 16 slots. The array is exactly as long as the number asked for, so a parser that
  // went on would write past it.
  for (int i = 0; i < 40; ++i) many += "t.bmp;";
  char names[16][256];
  EXPECT_EQ(qorSkyDomeTest_ParseList(many.c_str(), names, 16), 16);
}

TEST_F(SkyDomeConfig, ConsoleEnableAndReflectionsCommandsAreRegistered) {
  uint32_t id = 0;
  ASSERT_EQ(qorConsole_GetCommandID("SkyDome", "Enable", &id), S_OK);
  EXPECT_EQ(id, 5000u);
  ASSERT_EQ(qorConsole_GetCommandID("SkyDome", "Reflections", &id), S_OK);
  EXPECT_EQ(id, 5001u);
}

TEST_F(SkyDomeConfig, CustomProjectionIsARightHandedFrustum) {
  EXPECT_EQ(qorSkyDome_EnableReflections(0, 0, 0, 1), S_OK);
  EXPECT_EQ(SettingsInt(152), 1);
  ASSERT_EQ(qorSkyDome_EnableCustomProjection(1, 90), S_OK);
  EXPECT_EQ(SettingsInt(132), 1);
  float m[16];
  qorSkyDomeTest_CustomProjection(m);
  // Aspect 1 and 90 degrees give cot(45) = 1 for both scales. With planes at 1 and 1000, m[10] is
  // 1000 / (1 - 1000) = -1.001001, and m[14] is that times the near distance, 1. The -1 in m[11]
  // takes w from -z, which makes the frustum right-handed.
  EXPECT_NEAR(m[0], 1.0f, 1e-5f);
  EXPECT_NEAR(m[5], 1.0f, 1e-5f);
  EXPECT_NEAR(m[10], -1.001001f, 1e-5f);
  EXPECT_EQ(m[11], -1.0f);
  EXPECT_NEAR(m[14], -1.001001f, 1e-5f);
  EXPECT_EQ(m[15], 0.0f);
  // The creators in the first test work on an uninitialised module; these four calls are refused
  // once Finalize has run.
  qorSkyDome_Finalize();
  EXPECT_EQ(qorSkyDome_EnableCustomProjection(1, 90), E_FAIL);
  EXPECT_EQ(qorSkyDome_EnableReflections(1, 1, 1, 1), E_FAIL);
  EXPECT_EQ(qorSkyDome_SetFlaresTexture("f.bmp", 1, 1), E_FAIL);
  EXPECT_EQ(qorSkyDome_BeginFlares(), E_FAIL);
}

}  // namespace
