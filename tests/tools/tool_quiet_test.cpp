// A quiet tool answers the terrain builder's completion box unseen and shows
// every other box as it would, the other information boxes included: without
// a display a box is a line on standard error. A tool that is not quiet holds
// the completion box back until it has written its outputs, and then shows
// it once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/case_name.h"
#include "tool_quiet.h"

namespace {

struct Box {
  const char* what;
  const char* caption;
  const char* text;
  UINT type;
  bool shown;
};
void PrintTo(const Box& b, std::ostream* os) { *os << b.what; }

class QuietBoxes : public ::testing::TestWithParam<Box> {
 protected:
  void SetUp() override {
    setenv("QOR_HEADLESS", "1", 1);
    qortool::SilenceCompletionBox();
  }
  void TearDown() override { qorDialog_SetMessageBoxHook(nullptr); }
};

TEST_P(QuietBoxes, OnlyTheCompletionBoxIsAnsweredUnseen) {
  const Box& b = GetParam();
  ::testing::internal::CaptureStderr();
  const int answer = MessageBoxA(nullptr, b.text, b.caption, b.type);
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (b.shown) {
    EXPECT_EQ(err, std::string(b.caption) + ": " + b.text + "\n");
  } else {
    EXPECT_EQ(err, "");
    EXPECT_EQ(answer, IDOK);
  }
  // The hook stays in place for the next box.
  ::testing::internal::CaptureStderr();
  MessageBoxA(nullptr, "Time: 00h:00m:00s:0001ms", "qorTerrain: Complete", MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

const Box kBoxes[] = {
    Box{"completion", "qorTerrain: Complete", "Time: 00h:00m:02s:0042ms", MB_OK | MB_ICONINFORMATION, false},
    Box{"texture failure", "DEBUG: qor3DAPI_CreateTexture()",
        "File\t\t: 'road.dds'\nPreffered format\t: D3DX_SF_DXT1\nResult\t\t: file not found", MB_ICONINFORMATION,
        true},
    Box{"unknown surface format", "qorModel", "Unknown surface format", MB_OK | MB_ICONINFORMATION, true},
    Box{"completion as a question", "qorTerrain: Complete", "Time?", MB_YESNO | MB_ICONINFORMATION, true},
    Box{"error", "Error", "cannot build", MB_OK | MB_ICONERROR, true},
    Box{"warning", "VPhysic Tab", "WARNING!!!", MB_OK | MB_ICONWARNING, true}};

INSTANTIATE_TEST_SUITE_P(Boxes, QuietBoxes, ::testing::ValuesIn(kBoxes), qortest::NameFromWhat());

class HeldBoxes : public ::testing::TestWithParam<Box> {
 protected:
  void SetUp() override {
    setenv("QOR_HEADLESS", "1", 1);
    qortool::HoldCompletionBox();
  }
  void TearDown() override { qorDialog_SetMessageBoxHook(nullptr); }
};

TEST_P(HeldBoxes, OnlyTheCompletionBoxWaitsAndShowsOnceWhenAsked) {
  const Box& b = GetParam();
  const std::string line = std::string(b.caption) + ": " + b.text + "\n";
  ::testing::internal::CaptureStderr();
  const int answer = MessageBoxA(nullptr, b.text, b.caption, b.type);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), b.shown ? line : "");
  if (!b.shown) {
    EXPECT_EQ(answer, IDOK);
  }
  // Shown when asked, once: the held box, or none.
  ::testing::internal::CaptureStderr();
  qortool::ShowHeldCompletionBox();
  qortool::ShowHeldCompletionBox();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), b.shown ? "" : line);
  // The hook stays in place for the next box.
  ::testing::internal::CaptureStderr();
  MessageBoxA(nullptr, "Time: 00h:00m:00s:0001ms", "qorTerrain: Complete", MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ::testing::internal::CaptureStderr();
  qortool::ShowHeldCompletionBox();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "qorTerrain: Complete: Time: 00h:00m:00s:0001ms\n");
}

INSTANTIATE_TEST_SUITE_P(Boxes, HeldBoxes, ::testing::ValuesIn(kBoxes), qortest::NameFromWhat());

// A quiet tool holds nothing back: there is nothing to show after its work.
TEST(QuietTool, ShowsNoCompletionBoxAfterItsWork) {
  setenv("QOR_HEADLESS", "1", 1);
  qortool::SilenceCompletionBox();
  ::testing::internal::CaptureStderr();
  MessageBoxA(nullptr, "Time: 00h:00m:02s:0042ms", "qorTerrain: Complete", MB_OK | MB_ICONINFORMATION);
  qortool::ShowHeldCompletionBox();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  qorDialog_SetMessageBoxHook(nullptr);
}

}  // namespace
