// Handles and the sky dome data: capture, write, read, select.
#include <cstring>

#include "skydome/skydome_test_util.h"

using namespace skytest;

namespace {

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class SkyDomeFile : public SkyDomeTest {};

TEST_F(SkyDomeFile, EmptySkyDomeWritesTheTagAndTheSettingsOnly) {
  std::vector<uint8_t> bytes = WriteCurrent(scratch, "empty.sky");
  ASSERT_EQ(bytes.size(), 16u + 1024u);
  // The name is 15 characters long, so comparing 16 bytes also covers the zero that ends the tag.
  EXPECT_EQ(std::memcmp(bytes.data(), "qorSkyDome File\0", 16), 0);
  float spare;
  // The settings block starts right after the 16-byte tag, so its offset 80 is byte 96 of the
  // file. The value is copied out because a byte buffer can't portably be read through a float
  // pointer.
  std::memcpy(&spare, bytes.data() + 16 + 80, 4);
  EXPECT_EQ(spare, 2.0f);
  // Past the flare texture name the block is reserved and zero.
  for (size_t i = 16 + 412; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(SkyDomeFile, CaptureWriteReadSelectGivesTheSameSkyDome) {
  BuildFullSky();
  qorSkyDome_EnableCustomProjection(1, 60);
  // Kept as a reference: the same 16 floats must be back, bit for bit, after the select at the
  // end.
  float projection[16];
  qorSkyDomeTest_CustomProjection(projection);
  // Texture counts are run-time values: with every texture released they are 0 on both sides.
  ASSERT_EQ(qorSkyDome_ReleaseTextures(), S_OK);
  std::vector<uint8_t> first = WriteCurrent(scratch, "first.sky");
  // 1040 bytes is the tag and settings alone. Anything longer shows that parts were written too,
  // so the comparison at the end isn't between two empty skies.
  ASSERT_GT(first.size(), 1040u);

  void* read = nullptr;
  ASSERT_EQ(ReadHandle(scratch.Path("first.sky"), &read), S_OK);
  ASSERT_NE(read, nullptr);
  // Something else becomes current, with another projection, before the select.
  ASSERT_EQ(qorSkyDome_Initialize(), S_OK);
  ASSERT_EQ(qorSkyDome_SetupDomeGeometry(8, 60, 0), S_OK);
  // With the custom projection switched off here, the one found after the select can only have
  // come from the handle.
  ASSERT_EQ(qorSkyDome_EnableCustomProjection(0, 0), S_OK);
  ASSERT_EQ(qorSkyDome_SelectSkyDome(read), S_OK);
  // The handle is closed before any part is checked, so the selected sky dome has to stand without
  // it.
  qorSkyDome_CloseHandle(read);

  // Layers load their lists at once; bodies, horizon pieces and luminaries when drawn.
  QorSkyPartView sky, body, lum, box;
  ASSERT_TRUE(qorSkyDomeTest_Part(kSkySky, 0, &sky));
  EXPECT_STREQ(sky.list, "sky\\day.bmp;night.bmp");
  EXPECT_EQ(sky.loaded, 1);
  EXPECT_EQ(sky.textureCount, 2);
  EXPECT_EQ(sky.uScale, 3.0f);
  EXPECT_EQ(sky.vScale, 4.0f);
  ASSERT_TRUE(qorSkyDomeTest_Part(kSkyBody, 0, &body));
  EXPECT_EQ(body.loaded, 0);
  ASSERT_TRUE(qorSkyDomeTest_Part(kSkyLuminary, 0, &lum));
  EXPECT_FLOAT_EQ(lum.size, 0.1f);
  EXPECT_FLOAT_EQ(lum.glareIntensity, 0.4f);
  ASSERT_TRUE(qorSkyDomeTest_Part(kSkyBox, 0, &box));
  EXPECT_EQ(box.halfBox, 1);
  QorSkyFlareView flare;
  ASSERT_TRUE(qorSkyDomeTest_Flare(1, &flare));
  EXPECT_FLOAT_EQ(flare.position, -0.3f);
  // The colour is packed as 0x00RRGGBB: 0A, 14 and 1E are red 10, green 20 and blue 30.
  EXPECT_EQ(flare.color, 0x000A141Eu);
  // The custom projection built before the capture is in force again.
  float after[16];
  qorSkyDomeTest_CustomProjection(after);
  EXPECT_EQ(std::memcmp(projection, after, sizeof(after)), 0);

  // The select loaded the layer's two textures again. Without this release their count would go
  // into the second file and it would differ from the first.
  ASSERT_EQ(qorSkyDome_ReleaseTextures(), S_OK);
  std::vector<uint8_t> second = WriteCurrent(scratch, "second.sky");
  // Comparing whole files also catches a lost field that none of the checks above looks at.
  EXPECT_EQ(first, second);
}

TEST_F(SkyDomeFile, AGlareAboveAHundredPercentIsSavedAsGiven) {
  ASSERT_EQ(qorSkyDome_CreateLuminary("", 0, 10, 10, 255, 255, 255, 120, 1, 0), S_OK);
  WriteCurrent(scratch, "glare.sky");
  // Clears the luminary just created, so the one examined below must come from the file.
  ASSERT_EQ(qorSkyDome_Reset(), S_OK);
  void* read = nullptr;
  ASSERT_EQ(ReadHandle(scratch.Path("glare.sky"), &read), S_OK);
  ASSERT_EQ(qorSkyDome_SelectSkyDome(read), S_OK);
  qorSkyDome_CloseHandle(read);
  QorSkyPartView lum;
  ASSERT_TRUE(qorSkyDomeTest_Part(kSkyLuminary, 0, &lum));
  // 120 percent is held as the factor 1.2, not clamped to 1.
  EXPECT_FLOAT_EQ(lum.glareIntensity, 1.2f);
}

TEST_F(SkyDomeFile, HandleKeepsItsCaptureWhenTheCurrentSkyDomeChanges) {
  ASSERT_EQ(qorSkyDome_SetupDomeGeometry(8, 90, 0), S_OK);
  ASSERT_EQ(qorSkyDome_CreateBody("a.bmp", 0, 0, 10, 100), S_OK);
  void* h = nullptr;
  ASSERT_EQ(qorSkyDome_CreateHandle(&h), S_OK);
  ASSERT_EQ(qorSkyDome_Reset(), S_OK);
  ASSERT_EQ(qorSkyDome_CreateBody("b.bmp", 0, 0, 10, 100), S_OK);
  // Two bodies are now current against one in the handle, so the count read below tells which
  // state won.
  ASSERT_EQ(qorSkyDome_CreateBody("c.bmp", 0, 0, 10, 100), S_OK);
  ASSERT_EQ(qorSkyDome_SelectSkyDome(h), S_OK);
  ASSERT_EQ(qorSkyDome_SelectSkyDome(h), S_OK);  // the handle is unchanged by a select
  qorSkyDome_CloseHandle(h);
  uint8_t settings[1024];
  qorSkyDomeTest_CurrentSettings(settings);
  int32_t bodies, vertices;
  std::memcpy(&bodies, settings + 100, 4);
  std::memcpy(&vertices, settings + 12, 4);
  EXPECT_EQ(bodies, 1);
  // Eight segments in two rings, plus the single vertex at the apex, make 17.
  EXPECT_EQ(vertices, 8 * 2 + 1);
  QorSkyPartView body;
  ASSERT_TRUE(qorSkyDomeTest_Part(kSkyBody, 0, &body));
  EXPECT_STREQ(body.list, "a.bmp");
}

TEST_F(SkyDomeFile, TagWhoseSixteenthByteIsNotZeroIsRefused) {
  std::vector<uint8_t> bytes = WriteCurrent(scratch, "tag.sky");
  // The 15 visible characters stay intact, so a check that stopped at them would still accept this
  // file.
  bytes[15] = 'X';
  WriteBytes(scratch.Path("tag.sky"), bytes);
  // A marker that is neither null nor a real handle: it shows that a failed read leaves the
  // caller's pointer untouched. It must not be used or closed.
  void* h = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(ReadHandle(scratch.Path("tag.sky"), &h), E_FAIL);
  EXPECT_EQ(h, reinterpret_cast<void*>(0x1));
}

TEST_F(SkyDomeFile, WriteIntoAFileOpenForReadingFails) {
  std::vector<uint8_t> bytes = WriteCurrent(scratch, "ro.sky");
  void* h = nullptr;
  ASSERT_EQ(qorSkyDome_CreateHandle(&h), S_OK);
  // OPEN_EXISTING needs the file written above. Access is read-only, so with a valid sky dome
  // handle the failure below comes from the file.
  HANDLE f = qorCreateFile(scratch.Path("ro.sky").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(qorSkyDome_Write(h, f), E_FAIL);
  qorCloseHandle(f);
  qorSkyDome_CloseHandle(h);
}

TEST_F(SkyDomeFile, HandleCallsAreRefusedWhenNotInitialised) {
  void* h = nullptr;
  // Made while still initialised, so the refusals below are due to the finalised state and not to
  // a bad handle.
  ASSERT_EQ(qorSkyDome_CreateHandle(&h), S_OK);
  ASSERT_EQ(qorSkyDome_Finalize(), S_OK);
  EXPECT_EQ(qorSkyDome_Finalize(), E_FAIL);
  EXPECT_EQ(qorSkyDome_InitializedOK(), 0);
  void* other = nullptr;
  EXPECT_EQ(qorSkyDome_CreateHandle(&other), E_FAIL);
  EXPECT_EQ(qorSkyDome_SelectSkyDome(h), E_FAIL);
  EXPECT_EQ(WriteHandle(h, scratch.Path("no.sky")), E_FAIL);
  EXPECT_EQ(qorSkyDome_ReleaseTextures(), E_FAIL);
  EXPECT_EQ(qorSkyDome_CloseHandle(h), S_OK);  // closing needs no initialisation
  EXPECT_EQ(qorSkyDome_CloseHandle(nullptr), S_OK);
}

}  // namespace
