// Loading, binding and closing GUI libraries: the name rules, the message
// boxes, the frame clock, and windows that outlive their library.
#include <filesystem>

#include "gui_fixture.h"
#include "support/case_name.h"

namespace guitest {
namespace {

using Library = GuiTest;

std::string ProgramFolder() {
  char folder[512] = "";
  qorSystem_GetProgramFolder(folder, sizeof folder);
  return folder;
}

TEST_F(Library, OpeningLogsInWithZerosAndAFrameRunsUpdateWalksAndRender) {
  ASSERT_EQ(qorGUI_OpenGUILibrary("qorTestGUIFull"), S_OK);
  LibraryRecord* r = Record();
  ASSERT_NE(r, nullptr);
  r->log[0] = 0;
  EXPECT_EQ(r->logins, 1);
  EXPECT_EQ(r->loginA, 0);
  EXPECT_EQ(r->loginB, 0);
  EXPECT_EQ(std::string(qorGUITest_LibraryPath()), ProgramFolder() + "qorTestGUIFull.dll");
  Frame(40);
  EXPECT_STREQ(r->log, "update render ");
  EXPECT_EQ(r->lastElapsed, 0u) << "the first frame has no elapsed time";
  Frame(40);
  EXPECT_EQ(r->lastElapsed, 40u);
  EXPECT_FLOAT_EQ(qorGUITest_ElapsedSeconds(), 0.04f);
}

TEST_F(Library, WithoutALibraryFramesDoNothingAndTheClockStandsStill) {
  void* w = Make(QORGUI_STYLE_VISIBLE, 0, 0, 10, 10);
  g_received.clear();
  Frame(10);
  EXPECT_TRUE(g_received.empty());
  OpenLibrary();
  Frame(10);
  Frame(25);
  ASSERT_EQ(qorGUI_CloseGUILibrary(), S_OK);
  g_received.clear();
  Frame(500);
  EXPECT_TRUE(MessagesOf(w).empty());
  // The first frame after the pause passes the time since the last frame that had a library.
  ASSERT_EQ(qorGUI_OpenGUILibrary("qorTestGUIFull"), S_OK);
  Frame(100);
  EXPECT_EQ(Record()->lastElapsed, 600u);
}

// The world's run takes the frame from the GUI, and restarts the GUI's clock
// as it does (qorGUI_RestartClock): the GUI's first frame after it, however
// long the run was, passes the frame before to Update and to the windows'
// factors; the frames after it pass their own.
struct RestartCase {
  const char* what;
  uint32_t away;  // the time between the GUI's last frame and its next
};
class LibraryClockRestart : public GuiTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(LibraryClockRestart, TheFirstFrameAfterARestartStepsTheFrameBefore) {
  OpenLibrary();
  Frame(30);
  Frame(40);
  ASSERT_EQ(qorGUI_RestartClock(), S_OK);
  g_tick += GetParam().away;
  for (const uint32_t stepped : {40u, 25u}) {
    Frame(25);
    EXPECT_EQ(Record()->lastElapsed, stepped) << "Update";
    EXPECT_EQ(qorGUITest_ElapsedMs(), stepped) << "the windows' update";
    EXPECT_FLOAT_EQ(qorGUITest_ElapsedSeconds(), float(stepped) * 0.001f) << "the windows' factors";
  }
}

INSTANTIATE_TEST_SUITE_P(Gui, LibraryClockRestart,
                         ::testing::Values(RestartCase{"at once", 0}, RestartCase{"half a second", 500},
                                           RestartCase{"ten seconds", 10000}, RestartCase{"a minute", 60000},
                                           RestartCase{"a day", 86400000}),
                         qortest::NameFromWhat());

// A restart before the first frame changes nothing: that frame passes 0.
TEST_F(Library, ARestartBeforeTheFirstFrameLeavesItsZero) {
  ASSERT_EQ(qorGUI_OpenGUILibrary("qorTestGUIFull"), S_OK);
  ASSERT_EQ(qorGUI_RestartClock(), S_OK);
  Frame(40);
  EXPECT_EQ(Record()->lastElapsed, 0u);
  Frame(40);
  EXPECT_EQ(Record()->lastElapsed, 40u);
}

TEST_F(Library, AnEmptyNameClosesTheLibrary) {
  OpenLibrary();
  LibraryRecord* r = Record();
  ASSERT_NE(r, nullptr);
  const int logouts = r->logouts;
  EXPECT_EQ(qorGUI_OpenGUILibrary(""), S_OK);
  EXPECT_FALSE(LibraryLoaded("Full"));
  EXPECT_STREQ(qorGUITest_LibraryPath(), "");
  EXPECT_EQ(qorGUI_OpenGUILibrary(nullptr), S_OK);
  EXPECT_EQ(qorGUI_CloseGUILibrary(), S_OK);
  (void)logouts;
}

TEST_F(Library, ClosingCallsLogoutBeforeTheLibraryGoes) {
  OpenLibrary();
  LibraryRecord* r = Record();
  ASSERT_NE(r, nullptr);
  r->log[0] = 0;
  // Reopening the same library logs out the old binding and logs in the new one.
  ASSERT_EQ(qorGUI_OpenGUILibrary("qorTestGUIFull.dll"), S_OK);
  EXPECT_STREQ(r->log, "logout login ");
  EXPECT_TRUE(LibraryLoaded("Full"));
  ASSERT_EQ(qorGUI_CloseGUILibrary(), S_OK);
  EXPECT_FALSE(LibraryLoaded("Full"));
}

TEST_F(Library, AMissingEntryPointIsNamedAndTheRunningLibraryStays) {
  OpenLibrary();
  EXPECT_EQ(qorGUI_OpenGUILibrary("qorTestGUIPartial"), E_FAIL);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "qorGUI|Proc(s) Not Found:\n\nLogout(...)\nUpdate(...)\n");
  EXPECT_FALSE(LibraryLoaded("Partial"));
  LibraryRecord* r = Record();
  ASSERT_NE(r, nullptr);
  const int renders = r->renders;
  Frame(16);
  EXPECT_EQ(r->renders, renders + 1);
  EXPECT_EQ(r->logouts, 0);
}

struct NameCase {
  const char* test;
  const char* name;
  const char* shown;  // the path in the box, after the program folder when it starts with '+' (as the
                      // design writes it) or '=' (as a Linux path: the file the platform looked for)
};
// Test names and their CTest entries print the case by its name.
inline void PrintTo(const NameCase& c, std::ostream* out) { *out << c.test; }

class LibraryNames : public Library, public ::testing::WithParamInterface<NameCase> {};

TEST_P(LibraryNames, ResolveAsTheRulesSayAndAreRefusedWithTheirPath) {
  const NameCase& c = GetParam();
  EXPECT_EQ(qorGUI_OpenGUILibrary(c.name), E_FAIL);
  std::string shown = c.shown[0] == '+' ? ProgramFolder() + (c.shown + 1) : c.shown;
  if (c.shown[0] == '=') shown = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/" + (c.shown + 1);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "qorGUI|GUI File '" + shown + "' not found");
}

const NameCase kNameCases[] = {
    {"BareNameGetsFolderAndDll", "noSuchGui", "=noSuchGui.so"},
    {"ExtensionIsKept", "noSuchGui.bin", "=noSuchGui.bin"},
    {"DriveIsRefusedOnceItHasItsDll", "C:\\gui", "C:\\gui.dll"},
    {"TwoDotsGetTheFolderButNoDll", "..\\gui", "+..\\gui"},
    {"ClimbingOutOfTheFolderIsRefused", "x\\..\\..\\qorTestGUIFull.dll", "+x\\..\\..\\qorTestGUIFull.dll"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LibraryNames, ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.test); });

TEST_F(Library, NamesOfMoreThan255CharactersAreRefused) {
  OpenLibrary();
  const std::string longName(300, 'g');
  EXPECT_EQ(qorGUI_OpenGUILibrary(longName.c_str()), E_FAIL);
  EXPECT_EQ(g_boxes.size(), 1u);
  EXPECT_TRUE(LibraryLoaded("Full")) << "the running library stays";
  const std::string longest(251, 'g');  // 255 with ".dll", too long for a path in the folder
  EXPECT_EQ(qorGUI_OpenGUILibrary(longest.c_str()), E_FAIL);
}

TEST_F(Library, ANameInsideTheFolderThroughDotsLoads) {
  EXPECT_EQ(qorGUI_OpenGUILibrary("x\\..\\qorTestGUIFull.dll"), S_OK);
  EXPECT_TRUE(LibraryLoaded("Full"));
}

TEST_F(Library, WindowsOutliveTheirLibraryAndNoCodeOfItRunsAfterwards) {
  OpenLibrary();
  auto create = reinterpret_cast<void* (*)(uint32_t, int, int, int, int, void*)>(
      LibraryExport("Full", "TestGui_CreateWindow"));
  ASSERT_NE(create, nullptr);
  void* w = create(QORGUI_STYLE_VISIBLE | QORGUI_STYLE_TABSTOP, 0, 0, 640, 480, nullptr);
  Frame(16);
  qorGUI_SetFocus(w);
  ASSERT_EQ(qorGUI_CloseGUILibrary(), S_OK);
  ASSERT_FALSE(LibraryLoaded("Full")) << "the image is gone";
  EXPECT_EQ(qorGUI_GetNumChildren(qorGUITest_Desktop()), 1);
  EXPECT_EQ(qorGUI_GetFocus(), w);
  // Calling a procedure of the freed image would crash here.
  qorGUI_OnKeyDown('A');
  qorGUI_OnMouseMove(0.5f, 0.5f, 0);
  EXPECT_EQ(qorGUI_SendMessage(w, QORGUI_WM_RENDER, nullptr), 0);
  OpenLibrary();
  Frame(16);
  qorGUI_DestroyWindow(w);
}

TEST_F(Library, ALibraryMayCloseItselfFromItsOwnWindowProcedure) {
  OpenLibrary();
  auto create = reinterpret_cast<void* (*)(uint32_t, int, int, int, int, void*)>(
      LibraryExport("Full", "TestGui_CreateWindow"));
  ASSERT_NE(create, nullptr);
  void* w = create(QORGUI_STYLE_TABSTOP, 0, 0, 10, 10, nullptr);
  qorGUI_SetFocus(w);
  qorGUI_OnKeyDown('C');
  EXPECT_STREQ(qorGUITest_LibraryPath(), "");
  EXPECT_FALSE(LibraryLoaded("Full"));
  qorGUI_OnKeyDown('C');  // now the default procedure
  Frame(16);
}

TEST_F(Library, TheSampleLibraryBuildsItsMenuAndTakesTypedText) {
  ASSERT_EQ(qorGUI_OpenGUILibrary("qorSampleGUI"), S_OK);
  void* desktop = qorGUITest_Desktop();
  ASSERT_EQ(qorGUI_GetNumChildren(desktop), 2);  // the menu and the model view
  void* menu = qorGUI_GetChild(desktop, 0);
  ASSERT_EQ(qorGUI_GetNumChildren(menu), 4);  // three buttons and the text box
  EXPECT_EQ(qorGUI_GetFocus(), qorGUI_GetChild(menu, 0));
  qorGUI_SetFocus(qorGUI_GetChild(menu, 3));
  for (char c : std::string("hi!")) qorGUI_OnChar(c);
  auto text = reinterpret_cast<const char* (*)()>(ExportOf("qorSampleGUI", "SampleGUI_Text"));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text(), "hi!");
  Frame(16);
  ASSERT_EQ(qorGUI_CloseGUILibrary(), S_OK);
  EXPECT_EQ(qorGUI_GetNumChildren(desktop), 0) << "the sample destroys its windows at logout";
}

class Module : public GuiTest {};

TEST_F(Module, AttachCountsAndTheLastDetachTakesTheDesktopAndLibraryDown) {
  ASSERT_EQ(qorGUITest_AttachCount(), 1);
  void* desktop = qorGUITest_Desktop();
  qorGUITest_Attach();
  EXPECT_EQ(qorGUITest_AttachCount(), 2);
  EXPECT_EQ(qorGUITest_Desktop(), desktop);
  EXPECT_EQ(qorGUITest_Detach(), 1);
  OpenLibrary();
  Make(0, 0, 0, 10, 10);
  EXPECT_EQ(qorGUITest_Detach(), 1);
  EXPECT_EQ(qorGUITest_Desktop(), nullptr);
  EXPECT_FALSE(LibraryLoaded("Full"));
  EXPECT_EQ(qorGUITest_Detach(), 0) << "a detach with a count of 0 fails";
  // Nothing to create windows in: refused quietly.
  EXPECT_EQ(qorGUI_CreateWindow(0, 0, 0, 1, 1, nullptr, nullptr, nullptr, 0), nullptr);
  qorGUITest_Attach();
  EXPECT_NE(qorGUITest_Desktop(), nullptr);
  qorGUI_SetupSampleResolution(640, 480);
}

}  // namespace
}  // namespace guitest
