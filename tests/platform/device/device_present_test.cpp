// Presenting a frame offscreen bounds the frames in flight as a window's swap
// does: when the present returns, the frame before it is drawn, and the frame
// just presented is drawn by the rasteriser while the program prepares the
// next. Otherwise a program runs ahead of the software rasteriser's threads,
// whose queued frames then hold memory without bound. Each way the engine and
// its tools present is checked over a run of frames that nothing reads: an
// occlusion query around each frame's quads must have its result when the
// next present returns, asked without waiting (GL answers a query's
// availability without finishing the frame), and count every pixel the quads
// cover. A frame that is read after its present is read whole.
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

class OffscreenPresent : public GLDeviceTest, public ::testing::WithParamInterface<PresentCase> {};

TEST_P(OffscreenPresent, BoundsTheFramesInFlightToOne) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::string(driver) != "offscreen")
    GTEST_SKIP() << "a window's swap ends the frame itself; the driver here is " << (driver ? driver : "none");
  // Each frame covers the window many times over, so that the rasteriser
  // is still drawing it for a while after it is sent.
  constexpr int kQuads = 64;
  constexpr int kRounds = 5;
  const D3DCOLOR colors[kRounds] = {0xFF20C040, 0xFFC02040, 0xFF2040C0, 0xFFC0C020, 0xFF20C0C0};
  GLuint queries[kRounds] = {};
  glGenQueries(kRounds, queries);
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);
    clear(0xFF000000);
    glBeginQuery(GL_SAMPLES_PASSED, queries[round]);
    for (int quad = 0; quad < kQuads; ++quad) ASSERT_EQ(fullQuad(colors[round]), D3D_OK);
    glEndQuery(GL_SAMPLES_PASSED);
    ASSERT_EQ(dev_->EndScene(), D3D_OK);
    GetParam().present(ctx_, window_);
    if (round == 0) continue;
    GLint available = 0;
    glGetQueryObjectiv(queries[round - 1], GL_QUERY_RESULT_AVAILABLE, &available);
    EXPECT_TRUE(available) << "round " << round << ": the frame before was still queued when the present returned";
  }
  // The last frame, read after its present, is whole.
  const std::vector<uint32_t> read = frame();
  size_t wrong = 0;
  for (uint32_t c : read)
    if (!ColorNear(c, colors[kRounds - 1], 2)) ++wrong;
  EXPECT_EQ(wrong, 0u) << "pixels of the last frame that were not drawn when it was read";
  for (int round = 0; round < kRounds; ++round) {
    GLuint samples = 0;
    glGetQueryObjectuiv(queries[round], GL_QUERY_RESULT, &samples);
    EXPECT_EQ(samples, GLuint(kSize * kSize * kQuads)) << "round " << round;
  }
  glDeleteQueries(kRounds, queries);
}

INSTANTIATE_TEST_SUITE_P(Presents, OffscreenPresent, ::testing::ValuesIn(kPresents),
                         [](const ::testing::TestParamInfo<PresentCase>& info) { return std::string(info.param.name); });

}  // namespace
