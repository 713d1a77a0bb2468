// The texture manager: the cache, the file loader over the image readers,
// textures from memory, mip-map fading and single-level copies. Textures are
// checked by drawing them and reading the pixels back.
#include <gtest/gtest.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "image_files.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/platform/fileio.h"
#include "qor/platform/system.h"
#include "qor/platform/system_test.h"
#include "texture_folder.h"
#include "support/socket_file.h"

using qortest::PixelNear;
using qortest::Picture;

namespace {

struct Box {
  std::string caption, text;
};
std::vector<Box> g_boxes;
int RecordBox(const char* caption, const char* text, UINT) {
  g_boxes.push_back({caption ? caption : "", text ? text : ""});
  return 1;
}

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// Platform references of a surface, without changing them.
ULONG Refs(TextureHandle t) {
  auto* s = (IDirectDrawSurface7*)t;
  s->AddRef();
  return s->Release();
}

bool HasMipLevel(TextureHandle t) {
  DDSCAPS2 caps{};
  caps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP;
  IDirectDrawSurface7* next = nullptr;
  if (FAILED(((IDirectDrawSurface7*)t)->GetAttachedSurface(&caps, &next)) || !next) return false;
  next->Release();
  return true;
}

// A folder of texture files on the search path, a device, and message boxes
// recorded instead of shown.
class Textures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qortest::DeviceEnvironment::Start());
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    g_boxes.clear();
    qorSystemTest_SetMessageBoxHook(RecordBox);
    ASSERT_NO_FATAL_FAILURE(dir_.Create());
  }
  void TearDown() override {
    qor3DAPI_SetTexture(0, nullptr);
    qorSystemTest_SetMessageBoxHook(nullptr);
    dir_.Remove();
  }
  std::string Tex(const std::string& rel) const { return dir_.Path(rel); }
  void Put(const std::string& rel, const std::vector<uint8_t>& bytes) { dir_.Put(rel, bytes); }
  void PutJpeg(const std::string& rel, const Picture& p) {
    std::vector<uint8_t> rgb;
    for (uint32_t c : p.argb) {
      rgb.push_back((c >> 16) & 0xFF);
      rgb.push_back((c >> 8) & 0xFF);
      rgb.push_back(c & 0xFF);
    }
    std::filesystem::create_directories(std::filesystem::path(Tex(rel)).parent_path());
    ASSERT_NE(stbi_write_jpg(Tex(rel).c_str(), (int)p.width, (int)p.height, 3, rgb.data(), 100), 0);
  }

  // Draws the texture over the whole view (point sampling, texture colour
  // only), whatever viewport and alpha test an earlier test left on the
  // program's one device.
  static void Draw(TextureHandle t) {
    D3DVIEWPORT7 view = {0, 0, qortest::kViewSize, qortest::kViewSize, 0.0f, 1.0f};
    g_pD3DDev->SetViewport(&view);
    g_pD3DDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    qor3DAPI_SetupAlphaFunc(0, D3DCMP_ALWAYS, 0);
    qor3DAPI_SetAlphaBlendEnabled(0);
    qor3DAPI_SetZEnabled(0);
    qor3DAPI_SetCullMode(D3DCULL_NONE);
    qor3DAPI_SetTexFiltering(0, D3DTFN_POINT, D3DTFG_POINT, D3DTFP_NONE);
    qor3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                          D3DTOP_SELECTARG1);
    qor3DAPI_SetColorOp(1, D3DTOP_DISABLE);
    qor3DAPI_SetTexture(0, t);
    qor3DAPI_BeginScene();
    qortest::FullQuad(0xFFFFFFFF);
    qor3DAPI_EndScene();
    qor3DAPI_SetTexture(0, nullptr);
  }
  // The four quadrant centres show the four colours.
  static void ExpectQuadrants(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, int tolerance, const char* what) {
    EXPECT_TRUE(PixelNear(16, 16, tl, tolerance)) << what;
    EXPECT_TRUE(PixelNear(48, 16, tr, tolerance)) << what;
    EXPECT_TRUE(PixelNear(16, 48, bl, tolerance)) << what;
    EXPECT_TRUE(PixelNear(48, 48, br, tolerance)) << what;
  }

  qortest::TextureFolder dir_;
};

TEST_F(Textures, FilesOfEveryKindDrawTheirPixels) {
  const Picture p = qortest::Quadrants(16, 16, kRed, kGreen, kBlue, kWhite);
  Put("q.bmp", qortest::Bmp24(p));
  Put("q24.tga", qortest::Tga(p, 24));
  Put("q32.tga", qortest::Tga(p, 32));
  Put("q.dds", qortest::Dds32(p));
  Put("qdxt.dds", qortest::DdsDxt1(p));
  PutJpeg("q.jpg", p);
  struct Case {
    const char* name;
    D3DX_SURFACEFORMAT format;
    int tolerance;
  } cases[] = {
      {"q.bmp", D3DX_SF_UNKNOWN, 2},   {"q24.tga", D3DX_SF_UNKNOWN, 2}, {"q32.tga", D3DX_SF_A8R8G8B8, 2},
      {"q.dds", D3DX_SF_UNKNOWN, 2},   {"qdxt.dds", D3DX_SF_UNKNOWN, 8}, {"q.jpg", D3DX_SF_UNKNOWN, 24},
      {"q.bmp", D3DX_SF_R5G6B5, 8},    {"q.bmp", D3DX_SF_DXT1, 8},
      {"qdxt.tga", D3DX_SF_UNKNOWN, 8},  // a Targa name found as the DDS file of its base name
  };
  for (const Case& c : cases) {
    TextureHandle t = nullptr;
    ASSERT_EQ(qor3DAPI_CreateTexture(c.name, &t, 1, c.format, 1), S_OK) << c.name;
    ASSERT_NE(t, nullptr);
    DWORD w = 0, h = 0;
    EXPECT_EQ(qor3DAPI_GetTextureSize(t, &w, &h), S_OK);
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 16u);
    EXPECT_TRUE(HasMipLevel(t)) << c.name;
    Draw(t);
    ExpectQuadrants(kRed, kGreen, kBlue, kWhite, c.tolerance, c.name);
    EXPECT_EQ(qor3DAPI_DestroyTexture(&t), S_OK);
  }
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(Textures, CacheSharesByResolvedPathAndFormat) {
  Put("maps/shared.bmp", qortest::Bmp24(qortest::Flat(8, 8, kRed)));
  TextureHandle a = nullptr, b = nullptr, c = nullptr, d = nullptr, e = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTexture("shared.bmp", &a, 1, D3DX_SF_UNKNOWN, 1), S_OK);
  ASSERT_NE(a, nullptr);
  // Found under "maps\" again: in upper case, and below a folder that does not exist.
  ASSERT_EQ(qor3DAPI_CreateTexture("SHARED.BMP", &b, 1, D3DX_SF_UNKNOWN, 1), S_OK);
  EXPECT_EQ(b, a);
  ASSERT_EQ(qor3DAPI_CreateTexture("some\\where\\Shared.bmp", &c, 1, D3DX_SF_UNKNOWN, 1), S_OK);
  EXPECT_EQ(c, a);
  // The cache holds two platform references however many users share it.
  EXPECT_EQ(Refs(a), 2u);
  // Other formats make their own entries; format 0 then finds the oldest.
  ASSERT_EQ(qor3DAPI_CreateTexture("shared.bmp", &d, 1, D3DX_SF_DXT1, 1), S_OK);
  EXPECT_NE(d, a);
  ASSERT_EQ(qor3DAPI_CreateTexture("shared.bmp", &e, 1, D3DX_SF_DXT1, 1), S_OK);
  EXPECT_EQ(e, d);
  TextureHandle f = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTexture("shared.bmp", &f, 1, D3DX_SF_UNKNOWN, 1), S_OK);
  EXPECT_EQ(f, a);

  // Bound to a stage, the texture shows how many references the cache lets go.
  qor3DAPI_SetTexture(0, a);
  EXPECT_EQ(Refs(a), 3u);
  for (TextureHandle* user : {&a, &b, &c}) {
    EXPECT_EQ(qor3DAPI_DestroyTexture(user), S_OK);
    EXPECT_NE(*user, nullptr);  // a cached user keeps its variable
    EXPECT_EQ(Refs(f), 3u);     // still shared by f
  }
  EXPECT_EQ(qor3DAPI_DestroyTexture(&f), S_OK);
  EXPECT_EQ(Refs(f), 1u);  // only the stage holds it now
  // A new request loads the file again.
  TextureHandle g = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTexture("shared.bmp", &g, 1, D3DX_SF_UNKNOWN, 1), S_OK);
  EXPECT_NE(g, f);
  qor3DAPI_SetTexture(0, nullptr);  // the last reference: destroyed now
  qor3DAPI_DestroyTexture(&g);
  qor3DAPI_DestroyTexture(&d);
  qor3DAPI_DestroyTexture(&e);
}

TEST_F(Textures, DestroyingTheOldestEntryOfAPathLeavesTheNextForFormatZero) {
  Put("pair.bmp", qortest::Bmp24(qortest::Flat(8, 8, kRed)));
  TextureHandle plain = nullptr, dxt = nullptr, any = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTexture("pair.bmp", &plain, 1, D3DX_SF_A8R8G8B8, 1), S_OK);
  ASSERT_EQ(qor3DAPI_CreateTexture("Pair.BMP", &dxt, 1, D3DX_SF_DXT1, 1), S_OK);
  ASSERT_NE(plain, dxt);
  ASSERT_EQ(qor3DAPI_DestroyTexture(&plain), S_OK);  // its last user: the entry goes
  ASSERT_EQ(qor3DAPI_CreateTexture("pair.bmp", &any, 1, D3DX_SF_UNKNOWN, 1), S_OK);
  EXPECT_EQ(any, dxt);
  qor3DAPI_DestroyTexture(&any);
  qor3DAPI_DestroyTexture(&dxt);
  // Both users gone: the next request loads the file again, as a new entry.
  TextureHandle again = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTexture("pair.bmp", &again, 1, D3DX_SF_DXT1, 1), S_OK);
  EXPECT_NE(again, nullptr);
  qor3DAPI_DestroyTexture(&again);
}

TEST_F(Textures, AddTextureRefCountsCacheUsersOrPlatformReferences) {
  Put("r.bmp", qortest::Bmp24(qortest::Flat(4, 4, kRed)));
  TextureHandle cached = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTexture("r.bmp", &cached, 1, D3DX_SF_UNKNOWN, 1), S_OK);
  ASSERT_EQ(qor3DAPI_AddTextureRef(cached), S_OK);
  EXPECT_EQ(Refs(cached), 2u);
  qor3DAPI_SetTexture(0, cached);
  TextureHandle copy = cached;
  qor3DAPI_DestroyTexture(&copy);
  EXPECT_EQ(Refs(cached), 3u);  // one user left
  qor3DAPI_DestroyTexture(&cached);
  EXPECT_EQ(Refs(cached), 1u);
  qor3DAPI_SetTexture(0, nullptr);

  const uint32_t px[4] = {kRed, kRed, kRed, kRed};
  TextureHandle mem = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTextureFromMemory(px, &mem, 2, 2, D3DX_SF_A8R8G8B8, D3DX_SF_A8R8G8B8, 8, 1), S_OK);
  EXPECT_EQ(Refs(mem), 1u);
  ASSERT_EQ(qor3DAPI_AddTextureRef(mem), S_OK);
  EXPECT_EQ(Refs(mem), 2u);
  TextureHandle other = mem;
  EXPECT_EQ(qor3DAPI_DestroyTexture(&other), S_OK);
  EXPECT_EQ(other, nullptr);  // uncached: released and cleared
  EXPECT_EQ(Refs(mem), 1u);
  qor3DAPI_DestroyTexture(&mem);
  EXPECT_EQ(qor3DAPI_AddTextureRef(nullptr), E_FAIL);
}

TEST_F(Textures, MissingNamesAndEmptyNames) {
  TextureHandle t = (TextureHandle)this;
  EXPECT_EQ(qor3DAPI_CreateTexture("nowhere.bmp", &t, 1, D3DX_SF_UNKNOWN, 1), E_FAIL);
  EXPECT_EQ(t, nullptr);
  EXPECT_TRUE(g_boxes.empty());  // an unresolved name is no creation failure
  t = (TextureHandle)this;
  EXPECT_EQ(qor3DAPI_CreateTexture("", &t, 1, D3DX_SF_UNKNOWN, 1), S_OK);
  EXPECT_EQ(t, nullptr);
}

TEST_F(Textures, WithoutSearchTheNameIsLoadedAsGivenAndNotCached) {
  Put("direct.tga", qortest::Tga(qortest::Quadrants(8, 8, kGreen, kRed, kRed, kGreen), 24));
  TextureHandle a = nullptr, b = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTexture(Tex("direct.tga").c_str(), &a, 0, D3DX_SF_UNKNOWN, 1), S_OK);
  ASSERT_EQ(qor3DAPI_CreateTexture(Tex("direct.tga").c_str(), &b, 0, D3DX_SF_UNKNOWN, 1), S_OK);
  EXPECT_NE(a, b);
  Draw(a);
  ExpectQuadrants(kGreen, kRed, kRed, kGreen, 2, "direct");
  qor3DAPI_DestroyTexture(&a);
  qor3DAPI_DestroyTexture(&b);
  EXPECT_EQ(a, nullptr);
  // Not found without search: the creation failure is reported.
  EXPECT_TRUE(FAILED(qor3DAPI_CreateTexture("direct.tga", &a, 0, D3DX_SF_UNKNOWN, 1)));
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_NE(g_boxes[0].text.find("File\t\t: '<resource>'"), std::string::npos) << g_boxes[0].text;
}

TEST_F(Textures, TexturesFromMemoryFillEveryLevel) {
  // 8x8 24-bit pixels, rows padded to 32 bytes.
  const Picture p = qortest::Quadrants(8, 8, kBlue, kGreen, kGreen, kBlue);
  std::vector<uint8_t> rgb(32 * 8, 0xEE);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      const uint32_t c = p.At(x, y);
      rgb[y * 32 + x * 3 + 0] = c & 0xFF;
      rgb[y * 32 + x * 3 + 1] = (c >> 8) & 0xFF;
      rgb[y * 32 + x * 3 + 2] = (c >> 16) & 0xFF;
    }
  TextureHandle t = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTextureFromMemory(rgb.data(), &t, 8, 8, D3DX_SF_X8R8G8B8, D3DX_SF_R8G8B8, 32, 1), S_OK);
  EXPECT_TRUE(HasMipLevel(t));
  Draw(t);
  ExpectQuadrants(kBlue, kGreen, kGreen, kBlue, 2, "memory");
  qor3DAPI_DestroyTexture(&t);
  EXPECT_EQ(t, nullptr);

  // Without mip maps a single level.
  ASSERT_EQ(qor3DAPI_CreateTextureFromMemory(rgb.data(), &t, 8, 8, D3DX_SF_X8R8G8B8, D3DX_SF_R8G8B8, 32, 0), S_OK);
  EXPECT_FALSE(HasMipLevel(t));
  qor3DAPI_DestroyTexture(&t);
}

TEST_F(Textures, DestroyMipMapsLeavesOneLevelWithTheSamePixels) {
  Put("mips.bmp", qortest::Bmp24(qortest::Quadrants(16, 16, kRed, kGreen, kBlue, kWhite)));
  TextureHandle keep = nullptr, t = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTexture("mips.bmp", &keep, 1, D3DX_SF_UNKNOWN, 1), S_OK);
  ASSERT_EQ(qor3DAPI_CreateTexture("mips.bmp", &t, 1, D3DX_SF_UNKNOWN, 1), S_OK);
  ASSERT_EQ(t, keep);
  ASSERT_TRUE(HasMipLevel(t));
  ASSERT_EQ(qor3DAPI_DestroyMipMaps(&t), S_OK);
  ASSERT_NE(t, keep);
  EXPECT_FALSE(HasMipLevel(t));
  DWORD w = 0, h = 0;
  EXPECT_EQ(qor3DAPI_GetTextureSize(t, &w, &h), S_OK);
  EXPECT_EQ(w, 16u);
  EXPECT_EQ(h, 16u);
  Draw(t);
  ExpectQuadrants(kRed, kGreen, kBlue, kWhite, 2, "single level");
  // The copy is not cached: destroying it releases it directly.
  EXPECT_EQ(Refs(t), 1u);
  qor3DAPI_DestroyTexture(&t);
  EXPECT_EQ(t, nullptr);
  // The cached original lost one user: the next destroy removes it.
  qor3DAPI_SetTexture(0, keep);
  EXPECT_EQ(Refs(keep), 3u);
  qor3DAPI_DestroyTexture(&keep);
  EXPECT_EQ(Refs(keep), 1u);
  qor3DAPI_SetTexture(0, nullptr);
}

TEST_F(Textures, DestroyMipMapsOfAnUncachedTextureReleasesIt) {
  const uint32_t px[16] = {kRed, kRed, kGreen, kGreen, kRed, kRed, kGreen, kGreen,
                           kBlue, kBlue, kWhite, kWhite, kBlue, kBlue, kWhite, kWhite};
  TextureHandle t = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTextureFromMemory(px, &t, 4, 4, D3DX_SF_A8R8G8B8, D3DX_SF_A8R8G8B8, 16, 1), S_OK);
  TextureHandle old = t;
  ((IDirectDrawSurface7*)old)->AddRef();  // watch the original
  ASSERT_EQ(qor3DAPI_DestroyMipMaps(&t), S_OK);
  EXPECT_NE(t, old);
  EXPECT_EQ(((IDirectDrawSurface7*)old)->Release(), 0u);  // ours was the last reference
  EXPECT_FALSE(HasMipLevel(t));
  Draw(t);
  ExpectQuadrants(kRed, kGreen, kBlue, kWhite, 2, "uncached single level");
  qor3DAPI_DestroyTexture(&t);
}

TEST_F(Textures, CreationFailuresAreAlsoPrintedOnTheConsole) {
  ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
  qorConsole_Initialize();
  const std::string log = Tex("console.log");
  ASSERT_EQ(qorConsole_EnableLog(log.c_str()), S_OK);
  qorConsole_EnableInvisibleOutput(1);  // print while the console is hidden
  Put("bad.bmp", std::vector<uint8_t>(64, 0x33));
  TextureHandle t = nullptr;
  EXPECT_TRUE(FAILED(qor3DAPI_CreateTexture("bad.bmp", &t, 1, D3DX_SF_UNKNOWN, 1)));
  qorConsole_Finalize();  // writes the log out
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("DEBUG: qor3DAPI_CreateTexture()"), std::string::npos) << text;
  EXPECT_NE(text.find("File\t\t: 'bad.bmp'"), std::string::npos) << text;
}

TEST(TextureLifecycle, OperationsBeforeInitializeAreRefused) {
  ASSERT_TRUE(qortest::DeviceEnvironment::Start());
  qor3DAPI_Finalize();  // whatever ran before in this process
  char buf[MAX_PATH] = "";
  TextureHandle t = nullptr;
  EXPECT_EQ(qor3DAPI_Finalize(), E_FAIL);
  EXPECT_EQ(qor3DAPI_AddTexturePath("\\x\\"), E_FAIL);
  EXPECT_EQ(qor3DAPI_SetTexturePath("\\x\\"), E_FAIL);
  EXPECT_EQ(qor3DAPI_GetTexturePath(buf, sizeof(buf)), E_FAIL);
  EXPECT_EQ(qor3DAPI_FindTextureFile("a.bmp", buf), E_FAIL);
  EXPECT_EQ(qor3DAPI_CreateTexture("a.bmp", &t, 1, D3DX_SF_UNKNOWN, 1), E_FAIL);
  // Textures from memory and their size do not need the layer.
  const uint32_t px[4] = {kRed, kRed, kRed, kRed};
  ASSERT_EQ(qor3DAPI_CreateTextureFromMemory(px, &t, 2, 2, D3DX_SF_A8R8G8B8, D3DX_SF_A8R8G8B8, 8, 1), S_OK);
  DWORD w = 0, h = 0;
  EXPECT_EQ(qor3DAPI_GetTextureSize(t, &w, &h), S_OK);
  EXPECT_EQ(w, 2u);
  TextureHandle out = nullptr;
  EXPECT_EQ(qor3DAPI_FadeMipMaps(t, 1, 1, &out, D3DX_SF_X8R8G8B8, nullptr, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(qor3DAPI_DestroyMipMaps(&t), E_FAIL);
  EXPECT_EQ(qor3DAPI_DestroyTexture(&t), E_FAIL);
  EXPECT_EQ(((IDirectDrawSurface7*)t)->Release(), 0u);
  ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
}

// Mip level `level` of a texture, with a reference the caller releases; null
// when the texture has no such level.
IDirectDrawSurface7* LevelSurface(TextureHandle t, int level) {
  auto* s = (IDirectDrawSurface7*)t;
  s->AddRef();
  for (int i = 0; i < level && s; ++i) {
    DDSCAPS2 caps{};
    caps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP;
    IDirectDrawSurface7* next = nullptr;
    if (FAILED(s->GetAttachedSurface(&caps, &next))) next = nullptr;
    s->Release();
    s = next;
  }
  return s;
}

// Reads the pixel at x, y of mip level `level` of a 32-bit texture.
uint32_t LevelPixel(TextureHandle t, int level, DWORD x, DWORD y, DWORD* width = nullptr) {
  IDirectDrawSurface7* s = LevelSurface(t, level);
  if (!s) return 0xDEADBEEF;
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof(d);
  uint32_t v = 0xDEADBEEF;
  if (SUCCEEDED(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr))) {
    if (width) *width = d.dwWidth;
    v = *(const uint32_t*)((const uint8_t*)d.lpSurface + (size_t)y * d.lPitch + x * 4);
    s->Unlock(nullptr);
  }
  s->Release();
  return v & 0xFFFFFF;
}

TEST_F(Textures, FadeMipMapsBlendsLevelsTowardsTheAverage) {
  const uint32_t px[4] = {kRed, kGreen, kBlue, kWhite};
  std::vector<uint32_t> big(16 * 16);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) big[y * 16 + x] = px[(y / 8) * 2 + x / 8];
  TextureHandle src = nullptr, faded = nullptr;
  ASSERT_EQ(
      qor3DAPI_CreateTextureFromMemory(big.data(), &src, 16, 16, D3DX_SF_X8R8G8B8, D3DX_SF_A8R8G8B8, 64, 1),
      S_OK);
  BYTE r = 0, g = 0, b = 0;
  ASSERT_EQ(qor3DAPI_FadeMipMaps(src, 1.0f, 1.0f, &faded, D3DX_SF_X8R8G8B8, &r, &g, &b), S_OK);
  ASSERT_NE(faded, nullptr);
  // Average of red, green, blue and white quadrants.
  EXPECT_EQ(r, 127);
  EXPECT_EQ(g, 127);
  EXPECT_EQ(b, 127);
  // Level 0 keeps its colours; levels run 16, 8, 4, 2, 1 (5 levels).
  EXPECT_EQ(LevelPixel(faded, 0, 0, 0), 0xFF0000u);
  EXPECT_EQ(LevelPixel(faded, 0, 15, 15), 0xFFFFFFu);
  // Level 2 (t = 0.5): target 63, value v -> 63 + v * 64 / 127.
  EXPECT_EQ(LevelPixel(faded, 2, 0, 0), 0xBF3F3Fu);
  EXPECT_EQ(LevelPixel(src, 2, 0, 0), 0xBF3F3Fu);  // the source is recoloured in place
  // The last level is the flat average.
  DWORD lastWidth = 0;
  EXPECT_EQ(LevelPixel(faded, 4, 0, 0, &lastWidth), 0x7F7F7Fu);
  EXPECT_EQ(lastWidth, 1u);
  qor3DAPI_DestroyTexture(&faded);

  // Brightness scales the average; the colour outputs are optional and limited.
  ASSERT_EQ(qor3DAPI_FadeMipMaps(src, 3.0f, 2.0f, &faded, D3DX_SF_X8R8G8B8, &r, nullptr, nullptr), S_OK);
  EXPECT_EQ(r, 255);
  qor3DAPI_DestroyTexture(&faded);
  qor3DAPI_DestroyTexture(&src);
}

// The compressed blocks of mip level `level`, decoded here as DXT1 (two
// 5:6:5 end colours, four-colour blocks when the first is the greater, else
// three colours and transparent black) into 0xRRGGBB words, top row first.
std::vector<uint32_t> DecodeDxt1Level(TextureHandle t, int level, DWORD* width, DWORD* height) {
  std::vector<uint32_t> out;
  IDirectDrawSurface7* s = LevelSurface(t, level);
  if (!s) return out;
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof(d);
  if (SUCCEEDED(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr))) {
    const DWORD w = d.dwWidth, h = d.dwHeight, columns = (w + 3) / 4;
    *width = w, *height = h;
    out.assign(size_t(w) * h, 0);
    auto expand = [](unsigned c) {
      const unsigned r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
      return std::array<int, 3>{int(r << 3 | r >> 2), int(g << 2 | g >> 4), int(b << 3 | b >> 2)};
    };
    for (DWORD block = 0; block < columns * ((h + 3) / 4); ++block) {
      const uint8_t* b = (const uint8_t*)d.lpSurface + size_t(block) * 8;
      const unsigned c0 = b[0] | b[1] << 8, c1 = b[2] | b[3] << 8;
      const std::array<int, 3> e0 = expand(c0), e1 = expand(c1);
      std::array<int, 3> palette[4] = {e0, e1, {}, {}};
      for (int c = 0; c < 3; ++c) {
        palette[2][c] = c0 > c1 ? (2 * e0[c] + e1[c]) / 3 : (e0[c] + e1[c]) / 2;
        palette[3][c] = c0 > c1 ? (e0[c] + 2 * e1[c]) / 3 : 0;
      }
      const uint32_t bits = b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
      for (int i = 0; i < 16; ++i) {
        const DWORD x = block % columns * 4 + DWORD(i % 4), y = block / columns * 4 + DWORD(i / 4);
        const std::array<int, 3>& p = palette[(bits >> (2 * i)) & 3];
        if (x < w && y < h) out[size_t(y) * w + x] = uint32_t(p[0] << 16 | p[1] << 8 | p[2]);
      }
    }
    s->Unlock(nullptr);
  }
  s->Release();
  return out;
}

// A faded detail texture as the terrain makes it (a 24-bit picture with mip
// levels faded into a DXT1 texture): each level is the picture reduced by a
// box filter, blended towards the picture's average colour times the
// brightness along (level / last level)^power, level 0 as it is. Checked
// level by level against that reduction, with the blocks decoded here: the
// mean error per channel stays within what DXT1's 5:6:5 colours allow, and
// no level comes out darker or lighter than it should.
TEST_F(Textures, FadedDxt1LevelsAreTheBoxReducedPictureFadedTowardsItsAverage) {
  auto noise = [](uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ seed;
    h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12, h *= 0x297A2D39u, h ^= h >> 15;
    return h % 41u;
  };
  struct Case {
    const char* what;
    uint32_t base[3];  // red, green, blue of the grain's darkest texel
    float brightness, power;
  } cases[] = {
      {"grey grain, the terrain's fade", {108, 108, 108}, 1.32f, 0.35f},
      {"green grain, a plain fade", {40, 110, 30}, 1.0f, 1.0f},
  };
  constexpr uint32_t kSize = 64;
  constexpr int kLevels = 7;  // 64 down to 1
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Picture p;
    p.width = p.height = kSize;
    for (uint32_t y = 0; y < kSize; ++y)
      for (uint32_t x = 0; x < kSize; ++x) {
        uint32_t px = 0xFF000000u;
        for (int ch = 0; ch < 3; ++ch) px |= (c.base[ch] + noise(x, y, 2026u)) << (16 - 8 * ch);
        p.argb.push_back(px);
      }
    Put("grain.bmp", qortest::Bmp24(p));
    TextureHandle source = nullptr, faded = nullptr;
    ASSERT_EQ(qor3DAPI_CreateTexture("grain.bmp", &source, 1, D3DX_SF_R8G8B8, 1), S_OK);
    BYTE rgb[3] = {};
    ASSERT_EQ(qor3DAPI_FadeMipMaps(source, c.brightness, c.power, &faded, D3DX_SF_DXT1, &rgb[0], &rgb[1], &rgb[2]),
              S_OK);
    // The average of level 0 times the brightness, truncated.
    long average[3] = {};
    for (int ch = 0; ch < 3; ++ch) {
      double sum = 0;
      for (uint32_t v : p.argb) sum += (v >> (16 - 8 * ch)) & 0xFF;
      average[ch] = long(sum * c.brightness / double(kSize * kSize));
      EXPECT_EQ(rgb[ch], std::min(average[ch], 255L)) << "channel " << ch;
    }
    for (int level = 0; level < kLevels; ++level) {
      SCOPED_TRACE("level " + std::to_string(level));
      DWORD w = 0, h = 0;
      const std::vector<uint32_t> got = DecodeDxt1Level(faded, level, &w, &h);
      const uint32_t side = kSize >> level;
      ASSERT_EQ(w, side);
      ASSERT_EQ(h, side);
      const float t = level == 0 ? 0.0f : std::pow(float(level) / float(kLevels - 1), c.power);
      double error[3] = {}, meanGot[3] = {}, meanWant[3] = {};
      for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
          for (int ch = 0; ch < 3; ++ch) {
            const int shift = 16 - 8 * ch;
            double box = 0;
            for (uint32_t j = 0; j < (1u << level); ++j)
              for (uint32_t i = 0; i < (1u << level); ++i) box += (p.At(x << level | i, y << level | j) >> shift) & 0xFF;
            const long v = std::lround(box / double(1u << (2 * level)));
            const long target = std::clamp(long(float(average[ch]) * t), 0L, 255L);
            const long want = std::clamp(target + v * (average[ch] - target) / average[ch], 0L, 255L);
            const long have = (got[size_t(y) * side + x] >> shift) & 0xFF;
            error[ch] += std::abs(double(have - want));
            meanGot[ch] += double(have), meanWant[ch] += double(want);
          }
      const double n = double(side) * side;
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_LE(error[ch] / n, 4.0) << "mean error of channel " << ch;
        EXPECT_NEAR(meanGot[ch] / n, meanWant[ch] / n, 2.0) << "mean of channel " << ch;
      }
    }
    qor3DAPI_DestroyTexture(&faded);
    qor3DAPI_DestroyTexture(&source);
  }
}

TEST_F(Textures, FinalizeDestroysTheWholeCacheAndKeepsThePath) {
  Put("fin.bmp", qortest::Bmp24(qortest::Flat(4, 4, kRed)));
  TextureHandle a = nullptr, b = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTexture("fin.bmp", &a, 1, D3DX_SF_UNKNOWN, 1), S_OK);
  ASSERT_EQ(qor3DAPI_CreateTexture("fin.bmp", &b, 1, D3DX_SF_UNKNOWN, 1), S_OK);
  qor3DAPI_SetTexture(0, a);
  char before[65536];
  ASSERT_EQ(qor3DAPI_GetTexturePath(before, sizeof(before)), S_OK);
  ASSERT_EQ(qor3DAPI_Finalize(), S_OK);
  EXPECT_EQ(Refs(a), 1u);  // only the stage still holds it
  EXPECT_EQ(qor3DAPI_Finalize(), E_FAIL);
  EXPECT_EQ(qor3DAPI_DestroyTexture(&b), E_FAIL);
  EXPECT_EQ(qor3DAPI_CreateTexture("fin.bmp", &b, 1, D3DX_SF_UNKNOWN, 1), E_FAIL);
  ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
  char after[65536];
  ASSERT_EQ(qor3DAPI_GetTexturePath(after, sizeof(after)), S_OK);
  EXPECT_STREQ(before, after);
  qor3DAPI_SetTexture(0, nullptr);
}

// ---- Bad input ----------------------------------------------------------

class TextureBadInput : public Textures {};

TEST_F(TextureBadInput, NullAndOverlongNamesAreRefused) {
  TextureHandle t = (TextureHandle)this;
  EXPECT_EQ(qor3DAPI_CreateTexture(nullptr, &t, 1, D3DX_SF_UNKNOWN, 1), E_FAIL);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(qor3DAPI_CreateTexture("a.bmp", nullptr, 1, D3DX_SF_UNKNOWN, 1), E_FAIL);
  for (size_t len : {260u, 1025u, 100000u}) {
    const std::string name(len, 'n');
    EXPECT_EQ(qor3DAPI_CreateTexture(name.c_str(), &t, 1, D3DX_SF_UNKNOWN, 1), E_FAIL) << len;
    EXPECT_EQ(t, nullptr);
  }
  EXPECT_EQ(qor3DAPI_DestroyTexture(nullptr), E_FAIL);
  t = nullptr;
  EXPECT_EQ(qor3DAPI_DestroyTexture(&t), E_FAIL);
  EXPECT_EQ(qor3DAPI_DestroyMipMaps(&t), E_FAIL);
  EXPECT_EQ(qor3DAPI_GetTextureSize(nullptr, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(qor3DAPI_FadeMipMaps(nullptr, 1, 1, &t, D3DX_SF_X8R8G8B8, nullptr, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(qor3DAPI_CreateTextureFromMemory(nullptr, &t, 4, 4, D3DX_SF_A8R8G8B8, D3DX_SF_A8R8G8B8, 16, 1), E_FAIL);
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(TextureBadInput, CorruptFilesFailWithTheReportAndLeaveTheCacheAlone) {
  Put("good.bmp", qortest::Bmp24(qortest::Flat(8, 8, kGreen)));
  TextureHandle good = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTexture("good.bmp", &good, 1, D3DX_SF_UNKNOWN, 1), S_OK);

  const Picture p = qortest::Flat(8, 8, kRed);
  std::vector<uint8_t> bmp = qortest::Bmp24(p);
  std::vector<uint8_t> truncatedBmp(bmp.begin(), bmp.begin() + 60);
  // A DDS that claims 4096 x 4096 and carries a few bytes.
  std::vector<uint8_t> bigDds = qortest::DdsHeader(4096, 4096, 0x100F, 4096 * 4, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  bigDds.resize(bigDds.size() + 64, 0);
  // 16-bit pixels under 32-bit masks: the data is half of what the format needs.
  std::vector<uint8_t> lyingDds = qortest::DdsHeader(8, 8, 0x100F, 16, 0x40, 0, 16, 0xFF0000, 0xFF00, 0xFF, 0);
  lyingDds.resize(lyingDds.size() + 8 * 8 * 2, 0x55);
  // DXT1 whose linear size is smaller than its picture.
  std::vector<uint8_t> shortDxt = qortest::DdsHeader(64, 64, 0x81007, 8, 0x4, 0x31545844, 0, 0, 0, 0, 0);
  shortDxt.resize(shortDxt.size() + 8, 0);
  std::vector<uint8_t> garbage(100, 0x5A);
  std::vector<uint8_t> jpegHead = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
  jpegHead.resize(40, 0x11);

  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
  } cases[] = {
      {"truncated.bmp", &truncatedBmp}, {"big.dds", &bigDds},  {"lying.dds", &lyingDds},
      {"short.dds", &shortDxt},         {"garbage.bmp", &garbage}, {"broken.jpg", &jpegHead},
  };
  for (const Case& c : cases) {
    Put(c.name, *c.bytes);
    g_boxes.clear();
    TextureHandle t = (TextureHandle)this;
    EXPECT_TRUE(FAILED(qor3DAPI_CreateTexture(c.name, &t, 1, D3DX_SF_UNKNOWN, 1))) << c.name;
    EXPECT_EQ(t, nullptr) << c.name;
    ASSERT_FALSE(g_boxes.empty()) << c.name;
    const Box& last = g_boxes.back();
    EXPECT_EQ(last.caption, "DEBUG: qor3DAPI_CreateTexture()");
    EXPECT_NE(last.text.find(std::string("File\t\t: '") + c.name + "'"), std::string::npos) << last.text;
    EXPECT_NE(last.text.find("Preffered format\t: D3DX_SF_UNKNOWN"), std::string::npos) << last.text;
    EXPECT_NE(last.text.find("Result\t\t: "), std::string::npos);
    EXPECT_EQ(last.text.find("Ok!"), std::string::npos);
  }
  // The good entry is still there, shared as before.
  TextureHandle again = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTexture("good.bmp", &again, 1, D3DX_SF_UNKNOWN, 1), S_OK);
  EXPECT_EQ(again, good);
  EXPECT_EQ(Refs(good), 2u);
  qor3DAPI_DestroyTexture(&again);
  qor3DAPI_DestroyTexture(&good);
}

// A texture name that finds no file to read but a FIFO, a device, a folder, a
// socket or a loop of links: one line on standard error naming the texture as
// given and its kind, nothing waits on the entry, no creation report, no box.
TEST_F(TextureBadInput, ANameThatIsNoFileIsNamedWithItsKindInOneLine) {
  ASSERT_EQ(mkfifo(Tex("fifo.bmp").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", Tex("device.bmp"));
  std::filesystem::create_symlink("loop.bmp", Tex("loop.bmp"));
  std::filesystem::create_directories(Tex("folder.bmp"));
  std::filesystem::create_directories(Tex("sub/Folder.tga"));
  const std::string socketPath = Tex("socket.bmp");
  const int listener = qortest::BindSocketAt(socketPath);
  ASSERT_GE(listener, 0);
  const struct {
    const char* name;
    const char* kind;
    const char* where;
  } cases[] = {
      {"fifo.bmp", "a named pipe", "fifo.bmp"},
      {"FIFO.bmp", "a named pipe", "fifo.bmp"},
      {"device.bmp", "a character device", "device.bmp"},
      {"loop.bmp", "a loop of symbolic links", "loop.bmp"},
      {"folder.bmp", "a folder", "folder.bmp"},
      {"sub\\folder.tga", "a folder", "sub/Folder.tga"},
      {"socket.bmp", "a socket", "socket.bmp"},
  };
  for (const auto& c : cases) {
    g_boxes.clear();
    TextureHandle t = (TextureHandle)this;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(FAILED(qor3DAPI_CreateTexture(c.name, &t, 1, D3DX_SF_UNKNOWN, 1))) << c.name;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(t, nullptr) << c.name;
    EXPECT_TRUE(g_boxes.empty()) << c.name << ": " << (g_boxes.empty() ? "" : g_boxes.back().text);
    EXPECT_EQ(err, std::string("Texture ") + c.name + " is " + c.kind + ", not a picture file (" + Tex(c.where) + ")\n")
        << c.name;
  }
  close(listener);
}

// Two files whose names differ only in letter case are two textures: each name
// loads the file of exactly its spelling, and the cache keeps them apart.
TEST_F(Textures, FilesWhoseNamesDifferOnlyInCaseAreTwoTextures) {
  Put("pair.bmp", qortest::Bmp24(qortest::Flat(8, 8, kRed)));
  Put("Pair.bmp", qortest::Bmp24(qortest::Flat(8, 8, kBlue)));
  Put("PAIR.bmp/inside.bmp", qortest::Bmp24(qortest::Flat(8, 8, kGreen)));  // a folder variant
  TextureHandle lower = nullptr, upper = nullptr, again = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTexture("Pair.bmp", &upper, 1, D3DX_SF_UNKNOWN, 1), S_OK);
  ASSERT_EQ(qor3DAPI_CreateTexture("pair.bmp", &lower, 1, D3DX_SF_UNKNOWN, 1), S_OK);
  EXPECT_NE(lower, upper);
  Draw(lower);
  ExpectQuadrants(kRed, kRed, kRed, kRed, 2, "pair.bmp");
  Draw(upper);
  ExpectQuadrants(kBlue, kBlue, kBlue, kBlue, 2, "Pair.bmp");
  // The same file by its own name again: the cached texture.
  ASSERT_EQ(qor3DAPI_CreateTexture("pair.bmp", &again, 1, D3DX_SF_UNKNOWN, 1), S_OK);
  EXPECT_EQ(again, lower);
  for (TextureHandle* t : {&lower, &upper, &again}) qor3DAPI_DestroyTexture(t);
  EXPECT_TRUE(g_boxes.empty());
}

// A name the finder finds as it stands in the data folder loads that file:
// a case variant of it in the current folder, searched first (a picture of
// another colour, a named pipe, a folder along the way), never stands in for
// it when the texture is read.
TEST_F(Textures, TheExactNameInTheDataFolderComesBeforeAVariantInTheCurrentFolder) {
  const struct {
    const char* what;
    const char* variant;  // in the current folder; "|" ends a named pipe
    const char* name;
  } cases[] = {{"a picture", "textures/Road.bmp", "textures\\road.bmp"},
               {"a named pipe", "textures/Lane.bmp|", "textures\\lane.bmp"},
               {"a folder along the way", "Textures/path.bmp", "textures\\path.bmp"}};
  qorOpenFolder(Tex("data").c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string variant = c.variant;
    const bool pipe = variant.back() == '|';
    if (pipe) variant.pop_back();
    std::filesystem::create_directories(std::filesystem::path(variant).parent_path());
    const std::vector<uint8_t> blue = qortest::Bmp24(qortest::Flat(8, 8, kBlue));
    if (pipe)
      ASSERT_EQ(mkfifo(variant.c_str(), 0600), 0);
    else
      std::ofstream(variant, std::ios::binary).write((const char*)blue.data(), (std::streamsize)blue.size());
    std::string exact = c.name;
    std::replace(exact.begin(), exact.end(), '\\', '/');
    Put("data/" + exact, qortest::Bmp24(qortest::Flat(8, 8, kRed)));
    TextureHandle t = nullptr;
    ASSERT_EQ(qor3DAPI_CreateTexture(c.name, &t, 1, D3DX_SF_UNKNOWN, 1), S_OK);
    Draw(t);
    ExpectQuadrants(kRed, kRed, kRed, kRed, 2, c.name);
    qor3DAPI_DestroyTexture(&t);
  }
  qorCloseFolder();
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(TextureBadInput, PicturesSmallerThanTheirTextureAreNotReadPastTheirEnd) {
  // DXT textures round 6 x 6 up to 8 x 8: only the picture's own pixels are read.
  Put("six.bmp", qortest::Bmp24(qortest::Flat(6, 6, kRed)));
  TextureHandle t = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTexture("six.bmp", &t, 1, D3DX_SF_DXT1, 1), S_OK);
  DWORD w = 0, h = 0;
  EXPECT_EQ(qor3DAPI_GetTextureSize(t, &w, &h), S_OK);
  EXPECT_EQ(w, 8u);
  EXPECT_EQ(h, 8u);
  Draw(t);
  EXPECT_TRUE(PixelNear(8, 8, kRed, 8));
  qor3DAPI_DestroyTexture(&t);

  std::vector<uint8_t> rgb(6 * 6 * 3, 0xFF);  // exactly 6 x 6 pixels, nothing after
  ASSERT_EQ(qor3DAPI_CreateTextureFromMemory(rgb.data(), &t, 6, 6, D3DX_SF_DXT1, D3DX_SF_R8G8B8, 18, 1), S_OK);
  Draw(t);
  EXPECT_TRUE(PixelNear(8, 8, kWhite, 8));
  qor3DAPI_DestroyTexture(&t);
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(TextureBadInput, UnknownPixelFormatsAreNamedAndRefused) {
  // An 8-bit luminance DDS: no entry of the format table.
  std::vector<uint8_t> lum = qortest::DdsHeader(4, 4, 0x100F, 4, 0x20000, 0, 8, 0xFF, 0, 0, 0);
  lum.resize(lum.size() + 16, 0x80);
  Put("lum.dds", lum);
  TextureHandle t = nullptr;
  EXPECT_TRUE(FAILED(qor3DAPI_CreateTexture("lum.dds", &t, 1, D3DX_SF_UNKNOWN, 1)));
  EXPECT_EQ(t, nullptr);
  bool named = false;
  for (const Box& b : g_boxes)
    if (b.caption == "qorModel" && b.text == "Unknown surface format") named = true;
  EXPECT_TRUE(named);
}

TEST_F(TextureBadInput, FadingRefusesPixelsOtherThanThreeOrFourBytes) {
  const uint16_t px[16] = {};
  TextureHandle src = nullptr, out = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTextureFromMemory(px, &src, 4, 4, D3DX_SF_R5G6B5, D3DX_SF_R5G6B5, 8, 1), S_OK);
  EXPECT_EQ(qor3DAPI_FadeMipMaps(src, 1, 1, &out, D3DX_SF_X8R8G8B8, nullptr, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(out, nullptr);
  qor3DAPI_DestroyTexture(&src);
}

// ---- Formats ------------------------------------------------------------

TEST(TextureFormats, PixelFormatsMapByMasksAndFourCC) {
  g_boxes.clear();
  qorSystemTest_SetMessageBoxHook(RecordBox);
  struct Case {
    DWORD flags, fourCC, bits, a, r, g, b;
    D3DX_SURFACEFORMAT expected;
  } cases[] = {
      {DDPF_RGB, 0, 32, 0, 0xFF0000, 0xFF00, 0xFF, D3DX_SF_X8R8G8B8},
      {DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF, D3DX_SF_A8R8G8B8},
      {DDPF_RGB, 0, 16, 0, 0x7C00, 0x3E0, 0x1F, D3DX_SF_R5G5B5},
      {DDPF_RGB | DDPF_ALPHAPIXELS, 0, 16, 0x8000, 0x7C00, 0x3E0, 0x1F, D3DX_SF_A1R5G5B5},
      {DDPF_RGB | DDPF_ALPHAPIXELS, 0, 16, 0xF000, 0xF00, 0xF0, 0xF, D3DX_SF_A4R4G4B4},
      {DDPF_RGB, 0, 16, 0, 0xF800, 0x7E0, 0x1F, D3DX_SF_R5G6B5},
      {DDPF_RGB, 0, 24, 0, 0xFF0000, 0xFF00, 0xFF, D3DX_SF_R8G8B8},
      {DDPF_FOURCC, FOURCC_DXT1, 0, 0, 0, 0, 0, D3DX_SF_DXT1},
      {DDPF_FOURCC, FOURCC_DXT3, 0, 0, 0, 0, 0, D3DX_SF_DXT3},
      {DDPF_FOURCC, FOURCC_DXT5, 0, 0, 0, 0, 0, D3DX_SF_DXT5},
  };
  for (const Case& c : cases) {
    DDPIXELFORMAT pf = {32, c.flags, c.fourCC, c.bits, c.r, c.g, c.b, c.a};
    EXPECT_EQ(qor3DAPI_PixelFormatToSurfaceFormat(&pf), c.expected) << c.expected;
  }
  EXPECT_TRUE(g_boxes.empty());
  DDPIXELFORMAT dxt2 = {32, DDPF_FOURCC, FOURCC_DXT2, 0, 0, 0, 0, 0};
  EXPECT_EQ(qor3DAPI_PixelFormatToSurfaceFormat(&dxt2), D3DX_SF_UNKNOWN);
  // A FOURCC flag with masks of a known layout is still no match.
  DDPIXELFORMAT odd = {32, DDPF_FOURCC, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
  EXPECT_EQ(qor3DAPI_PixelFormatToSurfaceFormat(&odd), D3DX_SF_UNKNOWN);
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[0].caption, "qorModel");
  EXPECT_EQ(g_boxes[0].text, "Unknown surface format");
  qorSystemTest_SetMessageBoxHook(nullptr);
}

}  // namespace
