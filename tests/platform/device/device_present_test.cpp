// Presenting a frame offscreen bounds the frames in flight as a window's swap
// does: when the present returns, the frame before it is drawn, and the frame
// just presented is drawn by the rasteriser while the program prepares the
// next. Otherwise a program runs ahead of the software rasteriser's threads,
// whose queued frames then hold memory without bound. Each way the engine and
// its tools present is checked over a run of frames that nothing reads: an
// occlusion query around each frame's quads must have its result when the
// next present returns, asked without waiting (GL answers a query's
// availability without finishing the frame), and count every pixel the quads
// cover. The rasteriser runs threads here, as it does for a user (the test
// run's own setting is none, where every frame is drawn on the test's
// thread as it is sent), and the window is large enough that each frame takes
// the rasteriser far longer to draw than the test to send the next. The last
// frame, presented once more without drawing, is read back through the
// engine's own read of the screen (the primary surface's lock).
#include <dirent.h>

#include <cstdlib>
#include <string>

#include "platform/device/gl_fixture.h"

using namespace qortest;

namespace {

struct PresentCase {
  const char* name;
  void (*present)(ID3DXContext* ctx, SDL_Window* window);
};

const PresentCase kPresents[] = {
    {"ContextUpdateFrame", [](ID3DXContext* ctx, SDL_Window*) { ASSERT_EQ(ctx->UpdateFrame(0), S_OK); }},
    {"PrimaryFlip",
     [](ID3DXContext* ctx, SDL_Window*) {
       IDirectDrawSurface7* primary = ctx->GetPrimary();
       ASSERT_NE(primary, nullptr);
       EXPECT_EQ(primary->Flip(nullptr, 0), DD_OK);
       primary->Release();
     }},
    // The tools' ImGui windows swap their own GL context.
    {"SwapGLWindow", [](ID3DXContext*, SDL_Window* window) { qorSystem_SwapGLWindow(window); }},
};

// The threads of this process.
int ThreadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(tasks))
      if (e->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count;
}

class OffscreenPresent : public GLDeviceTest, public ::testing::WithParamInterface<PresentCase> {
 protected:
  static constexpr int kRasteriserThreads = 2;
  static constexpr int kWindow = 512;
  void SetUp() override {
    if (const char* was = std::getenv("LP_NUM_THREADS")) saved_ = was, hadSaved_ = true;
    // Read by the rasteriser as the context's display is made.
    setenv("LP_NUM_THREADS", std::to_string(kRasteriserThreads).c_str(), 1);
    const int before = ThreadCount();
    windowSize_ = kWindow;
    GLDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_GE(ThreadCount() - before, kRasteriserThreads) << "the rasteriser started no threads of its own";
  }
  void TearDown() override {
    GLDeviceTest::TearDown();
    if (hadSaved_) setenv("LP_NUM_THREADS", saved_.c_str(), 1);
    else unsetenv("LP_NUM_THREADS");
  }
  std::string saved_;
  bool hadSaved_ = false;
};

TEST_P(OffscreenPresent, BoundsTheFramesInFlightToOne) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::string(driver) != "offscreen")
    GTEST_SKIP() << "a window's swap ends the frame itself; the driver here is " << (driver ? driver : "none");
  // Each frame covers the window many times over, so that the rasteriser
  // is still drawing it for a while after it is sent.
  constexpr int kQuads = 32;
  constexpr int kRounds = 5;
  const D3DCOLOR colors[kRounds] = {0xFF20C040, 0xFFC02040, 0xFF2040C0, 0xFFC0C020, 0xFF20C0C0};
  GLuint queries[kRounds] = {};
  glGenQueries(kRounds, queries);
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);
    clear(0xFF000000);
    glBeginQuery(GL_SAMPLES_PASSED, queries[round]);
    for (int quad = 0; quad < kQuads; ++quad)
      ASSERT_EQ(drawQuad(-0.5f, -0.5f, kWindow - 0.5f, kWindow - 0.5f, colors[round]), D3D_OK);
    glEndQuery(GL_SAMPLES_PASSED);
    ASSERT_EQ(dev_->EndScene(), D3D_OK);
    GetParam().present(ctx_, window_);
    if (round == 0) continue;
    GLint available = 0;
    glGetQueryObjectiv(queries[round - 1], GL_QUERY_RESULT_AVAILABLE, &available);
    EXPECT_TRUE(available) << "round " << round << ": the frame before was still queued when the present returned";
  }
  // The last frame is drawn whole by the time a present after it returns,
  // and the screen, read as the engine reads it, is that frame.
  GetParam().present(ctx_, window_);
  GLint available = 0;
  glGetQueryObjectiv(queries[kRounds - 1], GL_QUERY_RESULT_AVAILABLE, &available);
  EXPECT_TRUE(available) << "the last frame was still queued when the present after it returned";
  IDirectDrawSurface7* primary = ctx_->GetPrimary();
  ASSERT_NE(primary, nullptr);
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  ASSERT_EQ(primary->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr), DD_OK);
  ASSERT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 32u);
  size_t wrong = 0, pixels = 0;
  for (DWORD y = 0; y < desc.dwHeight; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(desc.lpSurface) + y * desc.lPitch);
    for (DWORD x = 0; x < desc.dwWidth; ++x, ++pixels)
      if (!ColorNear(row[x], colors[kRounds - 1], 4)) ++wrong;
  }
  primary->Unlock(nullptr);
  primary->Release();
  EXPECT_EQ(pixels, size_t(kWindow) * kWindow);
  EXPECT_EQ(wrong, 0u) << "pixels of the screen that were not the last frame's";
  for (int round = 0; round < kRounds; ++round) {
    GLuint samples = 0;
    glGetQueryObjectuiv(queries[round], GL_QUERY_RESULT, &samples);
    EXPECT_EQ(samples, GLuint(kWindow * kWindow * kQuads)) << "round " << round;
  }
  glDeleteQueries(kRounds, queries);
}

INSTANTIATE_TEST_SUITE_P(Presents, OffscreenPresent, ::testing::ValuesIn(kPresents),
                         [](const ::testing::TestParamInfo<PresentCase>& info) { return std::string(info.param.name); });

}  // namespace
