// Dialog pages drawn with Dear ImGui: a click becomes a WM_COMMAND that is
// posted after the frame, typing sets the control's text. ImGui runs without
// a renderer here; the mouse and keys are fed to it directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_view.h"
#include "imgui.h"

namespace {

const QorDialogItem kItems[] = {
    {QORDLG_GROUPBOX, 0xFFFF, 2, 2, 104, 40, 0, "Heights"},
    {QORDLG_STATIC, 0xFFFF, 6, 14, 40, 8, 0, "Clearance"},
    {QORDLG_EDIT, 1015, 50, 12, 50, 12, 0, "1.0000"},
    {QORDLG_BUTTON, 1006, 6, 60, 80, 14, 0, "Reset to defaults"},
};
// The tests repeat the rectangles of kItems to aim their clicks, so an item moved there must be
// moved in its test too.
const QorDialogTemplate kPage = {QOR_DIALOG_TAG, 108, 100, WS_CHILD, "", "MS Sans Serif", 8, 4, kItems};
QorResourceRegistrar g_page(&kPage, RT_DIALOG, MAKEINTRESOURCE(101), &kPage, sizeof kPage);

std::vector<std::pair<int, int>> g_commands;  // (id, code) in the order they came
// True from NewFrame until Render is done; PageProc reads it to tell whether a command arrived
// while drawing.
bool g_inFrame = false;
bool g_commandInFrame = false;

INT_PTR PageProc(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND) {
    g_commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
    // Once set, the flag stays set until the next SetUp, so one early command among several is
    // enough to fail a test.
    g_commandInFrame |= g_inFrame;
    return TRUE;
  }
  return message == WM_INITDIALOG;
}

class DialogViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_commands.clear();
    g_commandInFrame = false;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from loading or saving window settings, which could carry over from one run to
    // another.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(400, 300);
    unsigned char* pixels;
    int w, h;
    // Builds the font atlas, which NewFrame needs and a renderer would normally ask for. The
    // pixels are not used, and the texture id is just a non-null placeholder.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID((ImTextureID)(intptr_t)1);
    page_ = CreateDialogParamA(nullptr, MAKEINTRESOURCE(101), nullptr, PageProc, 0);
  }
  void TearDown() override {
    if (IsWindow(page_)) DestroyWindow(page_);
    ImGui::DestroyContext();
  }
  // One frame of the host: draw, render, then post and dispatch the commands.
  void Frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    g_inFrame = true;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration);
    // Read before Draw moves the cursor. Centre measures from this point, so a frame must have run
    // before a test computes a click position.
    origin_ = ImGui::GetCursorScreenPos();
    drew_ = view_.Draw(page_);
    ImGui::End();
    ImGui::Render();
    g_inFrame = false;
    // Must come after Render: posting is what lets the loop below deliver the commands outside the
    // frame.
    view_.PostCommands();
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  // The centre of an item, in pixels.
  ImVec2 Centre(int x, int y, int cx, int cy) {
    // For the button at 6, 60 of size 80 by 14 the centre is 46, 67 in dialog units, then scaled
    // to pixels and moved by the origin.
    return ImVec2(origin_.x + (x + cx / 2.0f) * qorimgui::kDialogUnitX,
                  origin_.y + (y + cy / 2.0f) * qorimgui::kDialogUnitY);
  }
  // Takes three frames, so that ImGui sees the mouse over the item first, then the press, then the
  // release; a button reports its click on the release.
  void Click(ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    Frame();
    io.MouseDown[0] = true;
    Frame();
    io.MouseDown[0] = false;
    Frame();
  }
  HWND page_ = nullptr;
  qorimgui::DialogView view_;
  ImVec2 origin_;
  bool drew_ = false;
};

TEST_F(DialogViewTest, ButtonClickIsPostedAfterTheFrameAndReachesThePage) {
  ASSERT_NE(page_, nullptr);
  Frame();
  ASSERT_TRUE(drew_);
  Click(Centre(6, 60, 80, 14));
  ASSERT_EQ(g_commands.size(), 1u);
  EXPECT_EQ(g_commands[0].first, 1006);
  EXPECT_EQ(g_commands[0].second, BN_CLICKED);
  EXPECT_FALSE(g_commandInFrame);
}

TEST_F(DialogViewTest, TypingSetsTheFieldTextAndNotifiesThePage) {
  ASSERT_NE(page_, nullptr);
  Frame();
  Click(Centre(50, 12, 50, 12));  // focus the field
  ImGuiIO& io = ImGui::GetIO();
  // Queued by ImGui and taken up by the field during the next frame, so the field must already
  // have the focus.
  io.AddInputCharacter('7');
  Frame();
  char text[32];
  GetDlgItemTextA(page_, 1015, text, sizeof text);
  // Looks for the digit anywhere, since its place among the old characters depends on where the
  // click put the caret.
  EXPECT_EQ(std::string(text).find('7') != std::string::npos, true) << text;
  ASSERT_FALSE(g_commands.empty());
  // Checks the last command, so notifications caused by the focusing click would not matter.
  EXPECT_EQ(g_commands.back().first, 1015);
  EXPECT_EQ(g_commands.back().second, EN_CHANGE);
  EXPECT_FALSE(g_commandInFrame);
}

TEST_F(DialogViewTest, PageThatWentDrawsNothingAndPostsNothing) {
  ASSERT_NE(page_, nullptr);
  Frame();
  HWND gone = page_;
  DestroyWindow(gone);
  // Draws with the handle of a destroyed page, which Draw must notice and report by returning
  // false.
  Frame();
  EXPECT_FALSE(drew_);
  EXPECT_EQ(view_.PostCommands(), 0);
  EXPECT_TRUE(g_commands.empty());
}

}  // namespace
