// The sample GUI library as a user sees it: its menu, text box and turning
// hull drawn at a fixed tick and compared with a reference picture.
#include "gui_draw_fixture.h"
#include "qor/model/model.h"
#include "support/reference_image.h"

namespace guitest {
namespace {

constexpr int kShotW = 320, kShotH = 240;

class SampleGuiReference : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(kernel_.Open(kShotW, kShotH));
    ASSERT_EQ(qorModel_Initialize(), S_OK);
    qorKernelCam_Initialize();
    // The shell's settings: no display grid, no auto plane.
    qorKernel_EnableDisplayGrid(0);
    qorKernel_EnableAutoPlane(0);
  }
  void TearDown() override {
    qorGUI_CloseGUILibrary();
    qorGUI_Finalize();
    qorModel_Finalize();
    qorKernelCam_Finalize();
    kernel_.Close();
    GuiTest::TearDown();
  }
  void DrawFrame(uint32_t ms) {
    g_tick += ms;
    device_.Context()->SetClearColor(0xFF203040);
    device_.Context()->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    ASSERT_EQ(g_pD3DDev->BeginScene(), S_OK);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    qor3DAPI_SetupBlending(QOR3DAPI_BLEND_ALPHA);
    qorKernelCam_RenderHelpers();  // as the kernel's frame does before the render routine
    qorGUI_Render();
    g_pD3DDev->EndScene();
  }
  KernelDrawing kernel_;
  qortest::WindowDevice& device_ = kernel_.device_;
};

TEST_F(SampleGuiReference, TheMenuTextBoxAndTurningHullAtAFixedTick) {
  void* font = qorGUI_CreateFont("fonts\\sans.tga", 1);
  ASSERT_NE(font, nullptr) << "the sample font of the build";
  qorGUI_DestroyFont(font);
  ASSERT_EQ(qorGUI_OpenGUILibrary("qorSampleGUI"), S_OK);
  void* menu = qorGUI_GetChild(qorGUITest_Desktop(), 0);
  qorGUI_SetFocus(qorGUI_GetChild(menu, 3));
  for (char c : std::string("Hello")) qorGUI_OnChar(c);
  qorGUI_OnMouseMove(100.0f / 640.0f, 195.0f / 480.0f, 0);  // over the second button
  for (int i = 0; i < 20; ++i) ASSERT_NO_FATAL_FAILURE(DrawFrame(100));
  const std::vector<uint32_t> frame = qortest::ReadFrame(kShotW, kShotH);
  EXPECT_TRUE(qortest::MatchesReference("gui/sample_menu", kShotW, kShotH, frame));
  // The model view is not empty: the hull covers part of it.
  int hull = 0;
  for (int y = 70; y < 175; ++y)
    for (int x = 170; x < 285; ++x) hull += (frame[(size_t)y * kShotW + x] & 0xFFFFFF) != 0x101820;
  EXPECT_GT(hull, 200);
}

// The same with everything stopped and started again in between (the GUI
// library closed, the GUI host, the models, the camera and the kernel's device
// finalised): the second start draws the same picture.
TEST_F(SampleGuiReference, AfterARestartTheSameInputDrawsTheSamePicture) {
  auto run = [&](std::vector<uint32_t>* out) {
    ASSERT_EQ(qorGUI_OpenGUILibrary("qorSampleGUI"), S_OK);
    void* menu = qorGUI_GetChild(qorGUITest_Desktop(), 0);
    qorGUI_SetFocus(qorGUI_GetChild(menu, 3));
    for (char c : std::string("Hello")) qorGUI_OnChar(c);
    qorGUI_OnMouseMove(100.0f / 640.0f, 195.0f / 480.0f, 0);
    for (int i = 0; i < 12; ++i) ASSERT_NO_FATAL_FAILURE(DrawFrame(100));
    *out = qortest::ReadFrame(kShotW, kShotH);
  };
  std::vector<uint32_t> first, second;
  ASSERT_NO_FATAL_FAILURE(run(&first));
  TearDown();
  SetUp();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(run(&second));
  ASSERT_EQ(first.size(), second.size());
  size_t differ = 0;
  for (size_t i = 0; i < first.size(); ++i) differ += first[i] != second[i];
  EXPECT_EQ(differ, 0u) << "pixels differ";
}

}  // namespace
}  // namespace guitest
