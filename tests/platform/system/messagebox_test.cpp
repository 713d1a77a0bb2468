// Message boxes never wait in a headless run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor/platform/system.h"
#include "qor/platform/system_test.h"

namespace {

// Holds copies of the strings, so an entry stays valid after the call that passed them has
// returned.
struct Shown {
  std::string caption, text;
  UINT type;
};
std::vector<Shown> g_shown;
// SetUp doesn't reset this, so a test that installs the hook sets its own answer first.
int g_answer = IDOK;

// Neither pointer may be null, as each is turned into a std::string. The platform has replaced a
// null caption and text by the time the hook runs.
int recordBox(const char* caption, const char* text, UINT type) {
  g_shown.push_back({caption, text, type});
  return g_answer;
}

class SystemMessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { g_shown.clear(); }
  // Takes the hook out again, as the headless tests need the platform's own answer.
  void TearDown() override { qorSystemTest_SetMessageBoxHook(nullptr); }
};

TEST_F(SystemMessageBoxTest, HeadlessBoxPrintsCaptionAndTextAndAnswersAtOnce) {
  // Checked first because a box outside a headless run would wait for someone to press a button.
  ASSERT_TRUE(qorSystem_IsHeadless());
  testing::internal::CaptureStderr();
  int r = MessageBoxA(nullptr, "Failed to initialize kernel module", "qorShell", MB_OK | MB_ICONERROR);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, IDOK);
  EXPECT_NE(err.find("qorShell"), std::string::npos);
  EXPECT_NE(err.find("Failed to initialize kernel module"), std::string::npos);
}

TEST_F(SystemMessageBoxTest, HeadlessBoxAnswersWithItsDefaultButton) {
  struct Case {
    UINT type;
    int answer;
  };
  // The default button picks the answer by position: the second of Abort, Retry and Ignore is
  // Retry.
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_OK | MB_DEFBUTTON3, IDOK},  // no third button: the first
  };
  for (const Case& c : cases) {
    // Captured and ended within each pass, since GoogleTest allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", c.type), c.answer) << std::hex << c.type;
    testing::internal::GetCapturedStderr();
  }
}

TEST_F(SystemMessageBoxTest, HookRecordsCaptionAndTextAndGivesTheAnswer) {
  qorSystemTest_SetMessageBoxHook(recordBox);
  g_answer = IDNO;
  EXPECT_EQ(MessageBoxA(nullptr, "RegisterClass() failed", "qorKernel Error:", MB_YESNO | MB_ICONERROR), IDNO);
  // The box has only an OK button, yet the answer is IDNO: the hook's result is returned without
  // being matched to the buttons.
  EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_OK), IDNO);
  ASSERT_EQ(g_shown.size(), 2u);
  EXPECT_EQ(g_shown[0].caption, "qorKernel Error:");
  EXPECT_EQ(g_shown[0].text, "RegisterClass() failed");
  EXPECT_EQ(g_shown[0].type, MB_YESNO | MB_ICONERROR);
  EXPECT_EQ(g_shown[1].caption, "Error");  // the default caption
  EXPECT_EQ(g_shown[1].text, "");
}

}  // namespace
