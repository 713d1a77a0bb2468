// Presenting a frame offscreen ends it as a window's swap does: when the
// present returns, the frame is drawn. Otherwise a program runs ahead of the
// software rasteriser's threads, whose queued frames then hold memory without
// bound. Each way the engine and its tools present is checked: an occlusion
// query around the frame's quad must have its result when the present returns,
// asked without waiting (GL answers a query's availability without finishing
// the frame), and count every pixel of the window.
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

TEST_P(OffscreenPresent, EndsWithTheFrameDrawn) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::string(driver) != "offscreen")
    GTEST_SKIP() << "a window's swap ends the frame itself; the driver here is " << (driver ? driver : "none");
  for (int round = 0; round < 3; ++round) {
    GLuint query = 0;
    glGenQueries(1, &query);
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);
    clear(0xFF000000);
    glBeginQuery(GL_SAMPLES_PASSED, query);
    ASSERT_EQ(fullQuad(0xFF20C040), D3D_OK);
    glEndQuery(GL_SAMPLES_PASSED);
    ASSERT_EQ(dev_->EndScene(), D3D_OK);
    GetParam().present(ctx_, window_);
    GLint available = 0;
    glGetQueryObjectiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
    EXPECT_TRUE(available) << "round " << round << ": the frame was still queued when the present returned";
    GLuint samples = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
    EXPECT_EQ(samples, GLuint(kSize * kSize)) << "round " << round;
    glDeleteQueries(1, &query);
  }
}

INSTANTIATE_TEST_SUITE_P(Presents, OffscreenPresent, ::testing::ValuesIn(kPresents),
                         [](const ::testing::TestParamInfo<PresentCase>& info) { return std::string(info.param.name); });

}  // namespace
