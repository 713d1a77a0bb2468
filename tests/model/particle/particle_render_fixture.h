#pragma once
// A drawing device with the kernel camera at (0, 0, 10) looking at the origin
// (90 degree field of view over 160 × 120 pixels, left-handed, so +x points to
// the left of the screen): a point (x, y, z) lands at pixel
// (80 − 60 x / d, 60 − 60 y / d) with d = 10 − z, and a world unit at the
// origin spans 6 pixels.
#include <cstdint>
#include <string>
#include <vector>

#include "qor/platform/system_test.h"
#include "kernel/camera/render_fixture.h"
#include "model/particle/particle_test_util.h"
#include "qor/kernel/camera.h"

namespace particletest {

inline std::vector<std::string> g_texts;
inline HRESULT RecordText(ID3DXContext*, float, float, D3DCOLOR, const char* text) {
  g_texts.push_back(text);
  return S_OK;
}

class ParticleRender : public qortest::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (HasFatalFailure()) return;
    qortest::LookAtOrigin(10);
    g_tick = 1000;
    qorSystemTest_SetTickSource(FakeTick);
    qorParticleTest_SeedRandom(1);
    qorD3DX_SetDebugTextHook(RecordText);
    g_texts.clear();
    World(0, 0, 0);
  }
  void TearDown() override {
    qorParticle_AbortParticle();
    for (void* s : systems_) qorParticle_CloseHandle(s);
    for (IDirectDrawSurface7* t : textures_) t->Release();
    qorParticle_DestroyAllWarps();
    qorD3DX_SetDebugTextHook(nullptr);
    qorSystemTest_SetTickSource(nullptr);
    RenderTest::TearDown();
  }

  static double ScreenX(double x, double z = 0) { return 80 - 60 * x / (10 - z); }
  static double ScreenY(double y, double z = 0) { return 60 - 60 * y / (10 - z); }

  void World(float x, float y, float z) {
    D3DMATRIX m = Matrix(1, x, y, z);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_WORLD, &m);
  }

  void* Define(const std::function<void()>& settings) {
    void* system = DefineSystem(settings, systems_);
    if (!system) ADD_FAILURE() << "definition refused";
    return system;
  }

  // One frame: clear, prepare, render the systems (each stepping when a
  // particle frame has passed), end.
  void Frame(std::initializer_list<void*> systems, DWORD ms = 34, uint32_t clear = 0xFF000000) {
    g_tick += ms;
    BeginFrame(clear);
    States();
    ASSERT_EQ(qorParticle_PrepareToRender(), S_OK);
    for (void* s : systems) ASSERT_EQ(qorParticle_RenderParticle(s), S_OK);
    EndFrame();
  }
  // One frame whose draw of system the device refuses (it records a state
  // block meanwhile): what the module says on standard error.
  std::string RefusedFrame(void* system) {
    g_tick += 34;
    BeginFrame();
    EXPECT_EQ(qorParticle_PrepareToRender(), S_OK);
    EXPECT_EQ(g_pD3DDev->BeginStateBlock(), S_OK);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(qorParticle_RenderParticle(system), S_OK);
    const std::string said = ::testing::internal::GetCapturedStderr();
    DWORD block = 0;
    EXPECT_EQ(g_pD3DDev->EndStateBlock(&block), S_OK);
    g_pD3DDev->DeleteStateBlock(block);
    EndFrame();
    return said;
  }
  // The states a frame of the world runs with; tests add theirs.
  std::function<void()> States = [] {};

  // A texture of w × h ARGB pixels, point filtered.
  IDirectDrawSurface7* Texture(int w, int h, const std::vector<uint32_t>& pixels) {
    DWORD flags = D3DX_TEXTURE_NOMIPMAP, width = DWORD(w), height = DWORD(h), mips = 1;
    D3DX_SURFACEFORMAT format = D3DX_SF_A8R8G8B8;
    IDirectDrawSurface7* t = nullptr;
    EXPECT_EQ(D3DXCreateTexture(g_pD3DDev, &flags, &width, &height, &format, nullptr, &t, &mips), S_OK);
    if (!t) return nullptr;
    EXPECT_EQ(D3DXLoadTextureFromMemory(g_pD3DDev, t, 0, const_cast<uint32_t*>(pixels.data()), nullptr,
                                        D3DX_SF_A8R8G8B8, DWORD(4 * w), nullptr, D3DX_FT_POINT),
              S_OK);
    textures_.push_back(t);
    return t;
  }

  // Stage 0 modulates texture and diffuse, no filtering between texels,
  // additive blending, black border.
  static void TexturedAdditive() {
    g_pD3DDev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    g_pD3DDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    g_pD3DDev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    g_pD3DDev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_POINT);
    g_pD3DDev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_POINT);
    g_pD3DDev->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  }

  // Lit pixels (any channel above 40) along a row from x0 to x1, and along a column.
  int RunInRow(int y, int x0 = 0, int x1 = kWidth - 1) {
    int n = 0;
    for (int x = x0; x <= x1; ++x) n += Lit(Pixel(x, y));
    return n;
  }
  int RunInColumn(int x, int y0 = 0, int y1 = kHeight - 1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y) n += Lit(Pixel(x, y));
    return n;
  }
  static bool Lit(uint32_t argb) {
    return ((argb >> 16) & 0xFF) > 40 || ((argb >> 8) & 0xFF) > 40 || (argb & 0xFF) > 40;
  }
  static int Red(uint32_t argb) { return int((argb >> 16) & 0xFF); }
  static int Green(uint32_t argb) { return int((argb >> 8) & 0xFF); }
  static int Blue(uint32_t argb) { return int(argb & 0xFF); }

  std::vector<void*> systems_;
  std::vector<IDirectDrawSurface7*> textures_;
};

}  // namespace particletest
