// The shell's command line, commands, window procedure and start-up order, in
// the test's own process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <random>
#include <string>
#include <tuple>

#include "shell/text_count.h"
#include "support/mutation.h"
#include "support/temp_folder.h"
#include <vector>

#include "qor/effect/effect.h"
#include "qor/kernel/console.h"
#include "qor/kernel/console_test.h"
#include "qor/kernel/console_window.h"
#include "qor/kernel/kernel.h"
#include "qor/kernel/kernel_test.h"
#include "qor/model/model.h"
#include "qor/platform/system.h"
#include "qor/platform/system_test.h"
#include "qor/shell/shell.h"
#include "qor/shell/shell_modules.h"
#include "qor/skydome/skydome_test.h"
#include "qor/terrain/terrain.h"
#include "qor/terrain/terrain_test.h"
#include "qor/terrashader/terrashader.h"
#include "qor/vehicle/vehicle.h"

namespace {

// --- command line ---------------------------------------------------------------

struct Expected {
  int windowed = 1;
  DWORD device = (DWORD)-1;
  DWORD width = 640, height = 480;
  DWORD colorbits = 16, depthbits = 16, stencilbits = 0;
  int triplebuff = 0;
  std::string world;
  int worldtexqual = 1;
  int autoexec = 1;
  std::string sctipt;
};

void ExpectOptions(const Expected& e) {
  const ShellOptions& o = Shell();
  EXPECT_EQ(o.windowed, e.windowed);
  EXPECT_EQ(o.device, e.device);
  EXPECT_EQ(o.width, e.width);
  EXPECT_EQ(o.height, e.height);
  EXPECT_EQ(o.colorbits, e.colorbits);
  EXPECT_EQ(o.depthbits, e.depthbits);
  EXPECT_EQ(o.stencilbits, e.stencilbits);
  EXPECT_EQ(o.triplebuff, e.triplebuff);
  EXPECT_EQ(std::string(o.world), e.world);
  EXPECT_EQ(o.worldtexqual, e.worldtexqual);
  EXPECT_EQ(o.autoexec, e.autoexec);
  EXPECT_EQ(std::string(o.sctipt), e.sctipt);
}

TEST(ShellCommandLine, EmptyLineGivesTheDefaults) {
  const char* tails[] = {"", "   ", "\t-\t- ", nullptr};
  for (const char* tail : tails) {
    ParseShellCommandLine(tail);
    ExpectOptions(Expected{});
  }
}

TEST(ShellCommandLine, EveryKeywordTakesItsValue) {
  ParseShellCommandLine(
      "-windowed 1 -width 800 -height 600 -world demo -sctipt x.cfg -device reference -colorbits 32 "
      "-depthbits 24 -stencilbits 8 -triplebuff 1 -worldtexqual 3 -autoexec 0");
  Expected e;
  e.width = 800;
  e.height = 600;
  e.world = "demo";
  e.sctipt = "x.cfg";
  e.device = (DWORD)-3;
  e.colorbits = 32;
  e.depthbits = 24;
  e.stencilbits = 8;
  e.triplebuff = 1;
  e.worldtexqual = 3;
  e.autoexec = 0;
  ExpectOptions(e);
}

struct LineCase {
  const char* tail;
  Expected expected;
};

TEST(ShellCommandLine, WordsSplitAtDashesBlanksAndTabs) {
  auto with = [](auto change) {
    Expected e;
    change(e);
    return e;
  };
  const LineCase cases[] = {
      // Dashes are optional and separate like blanks.
      {"-device reference -width 800 -height 600 -colorbits max",
       with([](Expected& e) { e.device = (DWORD)-3, e.width = 800, e.height = 600, e.colorbits = (DWORD)-1; })},
      {"device reference width 800 height 600 colorbits max",
       with([](Expected& e) { e.device = (DWORD)-3, e.width = 800, e.height = 600, e.colorbits = (DWORD)-1; })},
      {"DEVICE Raster\tWIDTH\t1024", with([](Expected& e) { e.device = (DWORD)-5, e.width = 1024; })},
      {"device tl depthbits MAX stencilbits Max",
       with([](Expected& e) { e.device = (DWORD)-6, e.depthbits = (DWORD)-1, e.stencilbits = (DWORD)-1; })},
      {"device max", Expected{}},
      // "-3" is no device word: the dash separates, and 3 is skipped.
      {"device -3", Expected{}},
      {"device hardware width 320", with([](Expected& e) { e.width = 320; })},
      // "my-world" gives the world "my"; "world" is then a keyword again.
      {"world my-world", with([](Expected& e) { e.world = "my"; })},
      {"world my-world town", with([](Expected& e) { e.world = "town"; })},
      // Words that are no keyword are skipped, and so are their values.
      {"fullscreen 1 windowed 0", with([](Expected& e) { e.windowed = 0; })},
      {"fullscreen 1", Expected{}},
      // A value that is no number reads as 0.
      {"width abc height 12px", with([](Expected& e) { e.width = 0, e.height = 12; })},
      // A keyword at the end without a value changes nothing.
      {"width", Expected{}},
      {"sctipt", Expected{}},
      // A keyword followed by a keyword: the second is the first one's value.
      {"width height 300", with([](Expected& e) { e.width = 0; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    ParseShellCommandLine(c.tail);
    ExpectOptions(c.expected);
  }
}

// Standard error while a line is read: the words skipped are named, with the
// keyword each resembles (one letter off in a short word, two in a longer one:
// a swap of two neighbours counts one), and a value that is no number is
// quoted as given. The options are as the line gives them either way.
TEST(ShellCommandLine, WordsSkippedAndValuesThatAreNoNumberAreNamed) {
  struct Case {
    const char* tail;
    std::vector<std::string> said;  // each once, in this order; empty: nothing is said
  };
  const Case cases[] = {
      {"-script q.cfg", {"qorShell: the command line's 'script q.cfg' is skipped; 'script' resembles the keyword "
                         "sctipt (spelled so)\n"}},
      {"-Widht 1024", {"'Widht 1024' is skipped; 'Widht' resembles the keyword width (spelled so)\n"}},
      // A run of skipped words in one line; a keyword ends the run.
      {"-hieght 9 -wrld x -width 320 -x", {"'hieght 9 wrld x' is skipped; 'hieght' resembles the keyword height "
                                           "(spelled so); 'wrld' resembles the keyword world (spelled so)\n",
                                           "'x' is skipped; 'x' is no keyword"}},
      {"-fullscreen 1", {"'fullscreen 1' is skipped; 'fullscreen' is no keyword (they are windowed, device, width, "
                         "height, colorbits, depthbits, stencilbits, triplebuff, world, worldtexqual, autoexec and "
                         "sctipt)\n"}},
      {"-width 800x600", {"qorShell: -width takes a whole number, not '800x600'\n"}},
      {"-width abc -colorbits 0x10", {"-width takes a whole number, not 'abc'",
                                      "-colorbits takes max or a whole number, not '0x10'"}},
      {"-autoexec 99999999999", {"-autoexec takes a whole number up to 2147483647, not '99999999999'"}},
      {"-device -3", {"-device takes max, raster, reference or tl, not '3'; the device stays as it was"}},
      {"-width +800 -colorbits MAX -device tl -world my.world -sctipt a.cfg", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    ::testing::internal::CaptureStderr();
    ParseShellCommandLine(c.tail);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.said.empty()) {
      EXPECT_EQ(err, "");
    }
    size_t from = 0;
    for (const std::string& said : c.said) {
      EXPECT_EQ(CountOf(err, said), 1u) << err;
      const size_t at = err.find(said, from);
      EXPECT_NE(at, std::string::npos) << "out of order: " << said << "\n" << err;
      if (at != std::string::npos) from = at + said.size();
    }
  }
  // Still read as the C library reads them.
  ::testing::internal::CaptureStderr();
  ParseShellCommandLine("-width 800x600 -height abc");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Shell().width, 800u);
  EXPECT_EQ(Shell().height, 0u);
}

TEST(ShellBadInput, OverlongCommandLineValuesAreRefused) {
  const std::string name255(255, 'w'), name256(256, 'w'), name5000(5000, 's');
  ParseShellCommandLine(("world " + name255).c_str());
  EXPECT_EQ(std::string(Shell().world), name255);
  ParseShellCommandLine(("world " + name256 + " width 800").c_str());
  EXPECT_EQ(std::string(Shell().world), "");
  EXPECT_EQ(Shell().width, 800u);
  ParseShellCommandLine(("sctipt " + name5000 + " world ok").c_str());
  EXPECT_EQ(std::string(Shell().sctipt), "");
  EXPECT_EQ(std::string(Shell().world), "ok");
  // Figures beyond the integer range are held at its end, never wrapped at random.
  ParseShellCommandLine("width 99999999999999999999999 worldtexqual 99999999999999999999999 autoexec 0");
  EXPECT_EQ(Shell().width, (DWORD)INT32_MAX);
  EXPECT_EQ(Shell().worldtexqual, INT32_MAX);
  EXPECT_EQ(Shell().autoexec, 0);
  // A very long line of unknown words.
  std::string junk;
  for (int i = 0; i < 2000; ++i) junk += "-bogus" + std::to_string(i) + " ";
  ParseShellCommandLine(junk.c_str());
  ExpectOptions(Expected{});
}

// Seeded mutations (bit flips, interesting words, truncation, chunks removed or
// repeated) of whole command lines, and lines of random keywords, values and
// separators: every line parses, the names stay within their buffers, the same
// line gives the same options again, and afterwards a good line gives exactly
// its options. QOR_FUZZ_ITERATIONS and QOR_FUZZ_SEED run it longer or with
// other mutants.
TEST(ShellBadInput, SeededMutationLoopOverCommandLines) {
  const std::string goldens[] = {
      "-windowed 0 -device raster -width 1024 -height 768 -colorbits 32 -depthbits 24 -stencilbits 8 "
      "-triplebuff 1 -world demo -worldtexqual 2 -autoexec 0 -sctipt end.cfg",
      "world demo\tsctipt x.cfg width 800 height 600",
      "-colorbits max -depthbits max -stencilbits max -device tl",
  };
  static const char* const kWords[] = {"windowed", "device", "width", "height", "colorbits", "depthbits",
                                       "stencilbits", "triplebuff", "world", "worldtexqual", "autoexec", "sctipt",
                                       "max", "raster", "reference", "tl", "0", "1", "-1", "4294967296",
                                       "99999999999999999999", "0x10", "WIDTH", "demo", ""};
  static const char kSeparators[] = {' ', '\t', '-', '-', ' '};
  const qortest::FuzzRun run = qortest::FuzzSettings(10000, 20261215);
  SCOPED_TRACE(run.Trace());
  std::mt19937 random(run.seed);
  const auto snapshot = [] {
    const ShellOptions& o = Shell();
    return std::make_tuple(o.windowed, o.device, o.width, o.height, o.colorbits, o.depthbits, o.stencilbits,
                           o.triplebuff, std::string(o.world), o.worldtexqual, o.autoexec, std::string(o.sctipt));
  };
  // Overlong values are refused with a line on standard error: keep it quiet.
  ::testing::internal::CaptureStderr();
  for (unsigned long n = 0; n < run.iterations; ++n) {
    std::string line;
    if (n % 4 == 3) {
      for (int words = int(random() % 16); words > 0; --words) {
        line += kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
        for (int k = int(random() % 3); k >= 0; --k) line += kSeparators[random() % sizeof(kSeparators)];
      }
    } else {
      line = goldens[n % 3];
      qortest::MutateAny(line, random);
    }
    ParseShellCommandLine(line.c_str());
    ASSERT_LT(strnlen(Shell().world, kShellNameSize), size_t(kShellNameSize)) << "line " << n;
    ASSERT_LT(strnlen(Shell().sctipt, kShellNameSize), size_t(kShellNameSize)) << "line " << n;
    const auto first = snapshot();
    ParseShellCommandLine(line.c_str());
    ASSERT_EQ(snapshot(), first) << "line " << n << ": " << line;
  }
  ::testing::internal::GetCapturedStderr();
  ParseShellCommandLine(goldens[0].c_str());
  Expected e;
  e.windowed = 0;
  e.device = Shell().device;  // the device's code is the table's business
  e.width = 1024, e.height = 768, e.colorbits = 32, e.depthbits = 24, e.stencilbits = 8, e.triplebuff = 1;
  e.world = "demo", e.worldtexqual = 2, e.autoexec = 0, e.sctipt = "end.cfg";
  ExpectOptions(e);
  EXPECT_NE(Shell().device, (DWORD)-1);
}

TEST(ShellBadInput, CommandsBeforeStartUpDoNoHarm) {
  ShellResetOptions();
  // Through the console: there is none yet, so every line is refused.
  EXPECT_EQ(qorConsole_ExecuteString("Shell:Quit"), E_FAIL);
  EXPECT_EQ(qorConsole_ExecuteCommand("shell:loadworld", "demo"), E_FAIL);
  // Called directly, with missing or null arguments: nothing is read past them.
  const char* none[16] = {};
  for (uint32_t id = kShellQuit; id <= kShellCloseGUI; ++id) {
    ShellCommandHandler(id, 0, nullptr);
    ShellCommandHandler(id, 16, none);
  }
  ShellCommandHandler(0, 0, nullptr);
  EXPECT_EQ(ShellRunning().worldHandle, nullptr);
  EXPECT_EQ(ShellRunning().guiLibraryLoaded, 0);
  EXPECT_EQ(qorKernel_GetWindow(), nullptr);
}

// --- window procedure -------------------------------------------------------------

std::vector<std::string> g_gui;
void RecordGui(const char* call) { g_gui.push_back(call); }

class ShellWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShellResetOptions();
    g_gui.clear();
    ShellSetGuiObserver(RecordGui);
  }
  void TearDown() override { ShellSetGuiObserver(nullptr); }
};

TEST_F(ShellWindowTest, InputIsForwardedWithTheMouseScaled) {
  EXPECT_EQ(ShellWindowProc(nullptr, WM_SIZE, 0, MAKELPARAM(800, 400)), 0);
  EXPECT_FLOAT_EQ(ShellRunning().mouseScaleX, 1.0f / 800);
  EXPECT_FLOAT_EQ(ShellRunning().mouseScaleY, 1.0f / 400);
  EXPECT_EQ(ShellWindowProc(nullptr, WM_KEYDOWN, 'A', 0), 0);
  EXPECT_EQ(ShellWindowProc(nullptr, WM_KEYUP, 'A', 0), 0);
  EXPECT_EQ(ShellWindowProc(nullptr, WM_CHAR, 0x1E9, 0), 0);  // low byte, as a signed character
  EXPECT_EQ(ShellWindowProc(nullptr, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(400, 100)), 0);
  EXPECT_EQ(ShellWindowProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, 400)), 0);
  EXPECT_EQ(ShellWindowProc(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(200, 200)), 0);
  EXPECT_EQ(ShellWindowProc(nullptr, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(800, 0)), 0);
  EXPECT_EQ(ShellWindowProc(nullptr, WM_RBUTTONUP, 0, MAKELPARAM(800, 0)), 0);
  EXPECT_EQ(ShellWindowProc(nullptr, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(-8, -4)), 0);  // signed words
  EXPECT_EQ(ShellWindowProc(nullptr, WM_MBUTTONUP, 0, MAKELPARAM(8, 4)), 0);
  const std::vector<std::string> expected = {
      "SetupScreenResolution 800 400", "KeyDown 65",        "KeyUp 65",           "Char -23",
      "MouseMove 0.5 0.25 1",          "LButtonDown 0 1 1", "LButtonUp 0.25 0.5 0", "RButtonDown 1 0 2",
      "RButtonUp 1 0 0",               "MButtonDown -0.01 -0.01 16", "MButtonUp 0.01 0.01 0",
  };
  EXPECT_EQ(g_gui, expected);
}

TEST_F(ShellWindowTest, OtherMessagesGoToTheDefaultProcedure) {
  ShellWindowProc(nullptr, WM_LBUTTONDBLCLK, 0, 0);
  ShellWindowProc(nullptr, WM_MOUSEWHEEL, 0, 0);
  ShellWindowProc(nullptr, WM_SYSKEYDOWN, VK_F10, 0);
  EXPECT_TRUE(g_gui.empty());
}

TEST_F(ShellWindowTest, MinimisedWindowKeepsTheMouseScale) {
  ShellWindowProc(nullptr, WM_SIZE, 0, MAKELPARAM(200, 100));
  ShellWindowProc(nullptr, WM_SIZE, 0, MAKELPARAM(0, 0));
  EXPECT_FLOAT_EQ(ShellRunning().mouseScaleX, 1.0f / 200);
  EXPECT_FLOAT_EQ(ShellRunning().mouseScaleY, 1.0f / 100);
  ShellWindowProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(100, 50));
  ASSERT_EQ(g_gui.size(), 3u);
  EXPECT_EQ(g_gui[2], "MouseMove 0.5 0.5 0");
}

// --- commands and start-up with the kernel ---------------------------------------

class ShellKernelTest : public ShellWindowTest {
 protected:
  void SetUp() override {
    ShellWindowTest::SetUp();
    ASSERT_EQ(qorKernel_Initialize("qorShellTest", GetModuleHandleA(nullptr), 1, (DWORD)-1, 320, 240, 32, 24, 0, 0),
              S_OK);
    ShellRegisterCommands();
  }
  void TearDown() override {
    qorKernel_Finalize();
    ShellWindowTest::TearDown();
  }
};

TEST_F(ShellKernelTest, WorldCommandsWithoutAWorldDoNothing) {
  const std::string before = qorConsoleTest_Text();
  for (const char* line : {"Shell:CloseWorld", "Shell:PauseWorld", "Shell:ResumeWorld", "shell:setmode 800 600"})
    ASSERT_EQ(qorConsole_ExecuteString(line), S_OK) << line;
  EXPECT_EQ(qorConsoleTest_Text(), before);
  EXPECT_EQ(ShellRunning().worldHandle, nullptr);
}

TEST_F(ShellKernelTest, MissingModulesAreReportedNotCalled) {
  // The world module is built: a world that does not exist is its refusal.
  ASSERT_EQ(qorConsole_ExecuteString("shell:loadworld no_such_world"), S_OK);
  std::string text = qorConsoleTest_Text();
  EXPECT_EQ(CountOf(text, "World loading failure"), 1u) << text;
  EXPECT_EQ(ShellRunning().worldHandle, nullptr);

  // The GUI host is built: a GUI library that does not exist is its refusal.
  ASSERT_EQ(qorConsole_ExecuteString("Shell:OpenGUI no_such_gui.dll"), S_OK);
  text = qorConsoleTest_Text();
  EXPECT_EQ(CountOf(text, "Module qorGUI is missing"), 0u) << text;
  EXPECT_EQ(CountOf(text, "GUI library loading failed"), 1u) << text;
  EXPECT_EQ(ShellRunning().guiLibraryLoaded, 0);

  ASSERT_EQ(qorConsole_ExecuteString("Shell:CloseGUI"), S_OK);
  EXPECT_EQ(CountOf(qorConsoleTest_Text(), "No library loaded"), 1u);
}

TEST_F(ShellKernelTest, PendingCommandLineWorldHoldsOffScriptLoads) {
  std::snprintf(Shell().world, sizeof(Shell().world), "%s", "fromCommandLine");
  const std::string before = qorConsoleTest_Text();
  ASSERT_EQ(qorConsole_ExecuteString("shell:loadworld fromScript"), S_OK);
  EXPECT_EQ(qorConsoleTest_Text(), before);  // ignored without a message
}

TEST_F(ShellKernelTest, QuitEndsTheMainLoop) {
  ASSERT_EQ(qorConsole_ExecuteString("Shell:Quit"), S_OK);
  EXPECT_EQ(qorKernel_MainLoop(), S_OK);  // returns at once
}

DWORD g_guiTick = 1000;
DWORD GuiTick() { return g_guiTick; }

TEST_F(ShellKernelTest, TheSampleGuiOpensFromAScriptAndAClickedButtonRunsItsCommand) {
  qorshell::InitializeModules(nullptr);
  qorSystemTest_SetTickSource(GuiTick);
  char folder[512] = "";
  ASSERT_NE(qorSystem_GetProgramFolder(folder, sizeof folder), 0u);
  std::string script = folder;
  for (char& c : script)
    if (c == '\\') c = '/';
  script += "shell_test_open_gui.cfg";
  std::ofstream(script) << "Shell:OpenGUI qorSampleGUI\n";
  ASSERT_EQ(qorConsole_ExecuteString(("Exec " + script).c_str()), S_OK);
  std::remove(script.c_str());
  EXPECT_EQ(ShellRunning().guiLibraryLoaded, 1);
  // The sample lays out 640 x 480 units; the client is 640 x 480 pixels.
  ShellWindowProc(nullptr, WM_SIZE, 0, MAKELPARAM(640, 480));
  for (int i = 0; i < 3; ++i, g_guiTick += 20) ShellRenderRoutine(0);
  // The "Console" button: units 80..240 across, 190..230 down.
  const LPARAM at = MAKELPARAM(150, 210);
  ShellWindowProc(nullptr, WM_MOUSEMOVE, 0, at);
  ShellWindowProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ShellWindowProc(nullptr, WM_LBUTTONUP, 0, at);
  EXPECT_NE(qorConsoleTest_Text().find("Sample GUI: console button"), std::string::npos);
  // A press that is released outside the button runs nothing.
  const std::string before = qorConsoleTest_Text();
  ShellWindowProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ShellWindowProc(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(600, 400));
  EXPECT_EQ(qorConsoleTest_Text(), before);
  ASSERT_EQ(qorConsole_ExecuteString("Shell:CloseGUI"), S_OK);
  EXPECT_EQ(ShellRunning().guiLibraryLoaded, 0);
  qorSystemTest_SetTickSource(nullptr);
  qorshell::FinalizeModules();
}

TEST_F(ShellKernelTest, ShownConsoleTakesAllInput) {
  ASSERT_EQ(qorConsole_Show(), S_OK);
  ShellWindowProc(nullptr, WM_KEYDOWN, 'A', 0);
  ShellWindowProc(nullptr, WM_LBUTTONDOWN, 0, MAKELPARAM(1, 1));
  ShellWindowProc(nullptr, WM_SIZE, 0, MAKELPARAM(640, 480));
  EXPECT_EQ(g_gui, std::vector<std::string>{"SetupScreenResolution 640 480"});
  qorConsole_Hide();
}

TEST_F(ShellKernelTest, TheEffectsStartWithTheModulesAndStopWithThem) {
  qorshell::InitializeModules(GetModuleHandleA(nullptr));
  uint32_t id = 0;
  EXPECT_EQ(qorConsole_GetCommandID("Effect", "Gap", &id), S_OK);
  EXPECT_EQ(id, 6009u);
  EXPECT_EQ(qorEffect_BeginEffectsCreation(), S_OK);  // initialised
  qorshell::FinalizeModules();
  EXPECT_EQ(qorEffect_BeginEffectsCreation(), E_FAIL);
}

// The terrain's lighting entry through its door: one vertex lit by the terrain
// shader's ambient light alone.
HRESULT LightOneVertex(DWORD* colour) {
  const float position[3] = {1, 5, 1}, normal[3] = {0, 1, 0};
  return qorTerrainTest_CallLitVertices(1, 0xFFFFFFFF, 0xFF000000, 0, position, 12, normal, 0, colour, 4, 0);
}

DWORD g_skyTick = 0;
DWORD SkyTick() { return g_skyTick; }

TEST_F(ShellKernelTest, TheTerrainReachesTheSkyDomeAndTheShaderOnlyWhileTheyRun) {
  uint16_t ground[4 * 4] = {};
  ASSERT_EQ(qorTerraShader_Initialize(), S_OK);
  ASSERT_EQ(qorTerraShader_SetHeightField(4, 4, 8, 4, 4, 0, 1, ground), S_OK);
  ASSERT_EQ(qorTerraShader_BeginLights(), S_OK);
  ASSERT_EQ(qorTerraShader_SetAmbient(0x00406080), S_OK);
  ASSERT_EQ(qorTerraShader_EndLights(), S_OK);

  qorshell::InitializeModules(GetModuleHandleA(nullptr));
  // The sky dome's own frame clock runs on the ticks of the terrain's calls.
  qorSystemTest_SetTickSource(SkyTick);
  g_skyTick = 5000;
  EXPECT_EQ(qorTerrainTest_CallSkyDome(), S_OK);
  g_skyTick = 5250;
  EXPECT_EQ(qorTerrainTest_CallSkyDome(), S_OK);
  qorSystemTest_SetTickSource(nullptr);
  EXPECT_FLOAT_EQ(qorSkyDomeTest_FrameTime(), 0.25f);
  EXPECT_EQ(qorTerrainTest_CallSkyDomeLuminaries(), S_OK);
  DWORD colour = 0;
  EXPECT_EQ(LightOneVertex(&colour), S_OK);
  EXPECT_EQ(colour, 0xFF406080u);
  EXPECT_EQ(qorSkyDomeTest_Door().findIntersection, &qorTerrain_FindIntersection);
  EXPECT_EQ(CountOf(qorConsoleTest_Text(), " is missing"), 0u);

  qorshell::FinalizeModules();
  EXPECT_EQ(qorTerrainTest_CallSkyDome(), E_FAIL);
  EXPECT_EQ(qorTerrainTest_CallSkyDomeLuminaries(), E_FAIL);
  colour = 0x12345678;
  EXPECT_EQ(LightOneVertex(&colour), E_FAIL);
  EXPECT_EQ(colour, 0x12345678u);
  EXPECT_EQ(qorSkyDomeTest_Door().findIntersection, nullptr);
  const std::string text = qorConsoleTest_Text();
  EXPECT_EQ(CountOf(text, "Module qorSkyDome is missing"), 1u) << text;
  EXPECT_EQ(CountOf(text, "Module qorTerraShader is missing"), 1u) << text;
  qorTerraShader_Finalize();
}

class ShellCommandsBadInput : public ShellKernelTest {};

TEST_F(ShellCommandsBadInput, LongLinesAreRefused) {
  std::string line = "shell:loadworld " + std::string(10000, 'x');
  EXPECT_EQ(qorConsole_ExecuteString(line.c_str()), E_FAIL);
  EXPECT_EQ(CountOf(qorConsoleTest_Text(), "World loading failure"), 0u);  // refused before reaching the shell
  // A name that fits the line but is long for a world still goes through safely.
  std::string fits = "shell:loadworld " + std::string(230, 'y');
  EXPECT_EQ(qorConsole_ExecuteString(fits.c_str()), S_OK);
  EXPECT_EQ(CountOf(qorConsoleTest_Text(), "World loading failure"), 1u);
  EXPECT_EQ(qorConsole_ExecuteCommand("shell:loadworld", std::string(100000, 'z').c_str()), S_OK);
  EXPECT_EQ(CountOf(qorConsoleTest_Text(), "World loading failure"), 2u);
  EXPECT_EQ(ShellRunning().worldHandle, nullptr);
}

std::vector<std::string> g_trace;
void RecordTrace(const char* event) { g_trace.push_back(event); }

// A line of a module's own console group answers (the group is registered).
bool Answers(const char* line) {
  const std::string before = qorConsoleTest_Text();
  const HRESULT hr = qorConsole_ExecuteString(line);
  const std::string added = qorConsoleTest_Text().substr(before.size());
  return SUCCEEDED(hr) && added.find("No functions has been presented") == std::string::npos;
}

// The modules the shell starts that are built, each with the module's own
// word on whether it runs: its console group, or its state.
struct BuiltModule {
  const char* name;
  bool (*started)();
  bool (*stopped)();
};
const BuiltModule kBuiltModules[] = {
    {"Model", [] { return Answers("Model:Textures 1"); }, [] { return qorModel_Finalize() == E_FAIL; }},
    {"Effect", [] { return Answers("Effect:Gap 1"); }, [] { return qorEffect_Finalize() == E_FAIL; }},
    {"Terrain", [] { return qorTerrain_InitializedOK() != 0; }, [] { return qorTerrain_InitializedOK() == 0; }},
    {"SkyDome", [] { return qorSkyDome_InitializedOK() != 0; }, [] { return qorSkyDome_InitializedOK() == 0; }},
    {"Vehicle", [] { return Answers("Vehicle:Vehicles"); }, [] { return qorVehicle_Finalize() == E_FAIL; }},
};

// The built modules that were not running when the main loop began.
std::vector<std::string> g_unanswered;
void ProbeModulesAtMainLoop(const char* event) {
  RecordTrace(event);
  if (std::string(event) != "MainLoop") return;
  for (const BuiltModule& m : kBuiltModules)
    if (!m.started()) g_unanswered.push_back(m.name);
}

std::string TempScript(const char* tag, const std::string& body) {
  if (qortest::ProcessTempFolder().empty()) return "";
  std::string name = qortest::ProcessTempFolder() + "/" + tag + ".cfg";
  std::ofstream(name) << body;
  return name;
}

TEST(ShellStartUp, ModulesStartAndStopInTheirOrder) {
  const std::string quit = TempScript("quit", "Shell:Quit\n");
  ASSERT_FALSE(quit.empty());
  g_trace.clear();
  g_unanswered.clear();
  ShellSetTraceHook(ProbeModulesAtMainLoop);
  qorKernelTest_SetTraceHook(RecordTrace);
  const std::string tail = "-windowed 1 -width 320 -height 240 -autoexec 0 -world demo -sctipt " + quit;
  EXPECT_EQ(ShellMain(GetModuleHandleA(nullptr), tail.c_str()), 0);
  ShellSetTraceHook(nullptr);
  qorKernelTest_SetTraceHook(nullptr);
  std::remove(quit.c_str());

  const std::vector<std::string> expected = {
      "+Console", "+Camera", "+3DAPI", "+3DStream", "+GLPort", "+Font", "+Commands",  // the kernel's services
      "+Kernel", "OpenFolder",
      "+Model", "+Effect", "+SkyDome", "+Vehicle", "+VehicleAI", "+Terrain", "+Database", "+World", "+GUI",
      "ShellCommands", "LoadWorld", "sctipt", "MainLoop", "CloseFolder",
      "-GUI", "-Database", "-Terrain", "-VehicleAI", "-Vehicle", "-SkyDome", "-Effect", "-Model", "-World",
      "-GLPort", "-3DStream", "-3DAPI", "-Console", "-Camera", "-Kernel",
  };
  EXPECT_EQ(g_trace, expected);
  // Every built module was running in the loop, and was finished after it.
  EXPECT_TRUE(g_unanswered.empty()) << ::testing::PrintToString(g_unanswered);
  for (const BuiltModule& m : kBuiltModules) EXPECT_TRUE(m.stopped()) << m.name;
  EXPECT_EQ(qorKernel_GetWindow(), nullptr);
}

// The command-line script runs through the console's "exec", whatever
// answers to it then: here a replacement that a module registered before the
// start-up scripts ran, which runs the script itself.
std::vector<std::string> g_execs;
void ReplacementExec(uint32_t, int argc, const char** argv) {
  g_execs.push_back(argc > 0 && argv && argv[0] ? argv[0] : "");
  if (argc > 0 && argv && argv[0]) qorConsole_ExecuteFile(argv[0]);
}

TEST(ShellStartUp, TheCommandLineScriptRunsThroughTheConsolesExec) {
  const std::string quit = TempScript("exec_quit", "Shell:Quit\n");
  ASSERT_FALSE(quit.empty());
  g_execs.clear();
  ShellSetTraceHook([](const char* event) {
    if (std::string(event) != "ShellCommands") return;
    qorConsole_UnregisterCommand("", "Exec");
    qorConsole_RegisterCommand("Exec", 1, ReplacementExec, 0, 0, 0);
  });
  const std::string tail = "-windowed 1 -width 320 -height 240 -autoexec 0 -sctipt " + quit;
  EXPECT_EQ(ShellMain(GetModuleHandleA(nullptr), tail.c_str()), 0);
  ShellSetTraceHook(nullptr);
  std::remove(quit.c_str());
  EXPECT_EQ(g_execs, std::vector<std::string>{quit});
}

// The doors between the terrain and the sky dome at each step of a run: open
// while both run, shut once either has stopped.
TEST(ShellStartUp, TerrainAndSkyDomeAreLinkedOnlyWhileBothRun) {
  const std::string quit = TempScript("links", "Shell:Quit\n");
  ASSERT_FALSE(quit.empty());
  static std::vector<std::string> seen;
  seen.clear();
  ShellSetTraceHook([](const char* event) {
    const std::string e = event;
    if (e != "+SkyDome" && e != "+Terrain" && e != "MainLoop" && e != "-Terrain" && e != "-SkyDome") return;
    const bool toSky = qorTerrainTest_CallSkyDomeLuminaries() == S_OK;
    const bool toTerrain = qorSkyDomeTest_Door().findIntersection == &qorTerrain_FindIntersection;
    seen.push_back(e + (toSky ? " sky" : "") + (toTerrain ? " terrain" : ""));
  });
  const std::string tail = "-windowed 1 -width 320 -height 240 -autoexec 0 -sctipt " + quit;
  EXPECT_EQ(ShellMain(GetModuleHandleA(nullptr), tail.c_str()), 0);
  ShellSetTraceHook(nullptr);
  std::remove(quit.c_str());
  const std::vector<std::string> expected = {"+SkyDome", "+Terrain sky terrain", "MainLoop sky terrain", "-Terrain",
                                             "-SkyDome"};
  EXPECT_EQ(seen, expected);
}

// The terrain module runs between its start-up and shutdown steps, with its console group.
TEST(ShellStartUp, TerrainRunsBetweenItsSteps) {
  const std::string quit = TempScript("terrain", "Shell:Quit\n");
  ASSERT_FALSE(quit.empty());
  static std::vector<std::string> seen;
  seen.clear();
  ShellSetTraceHook([](const char* event) {
    std::string e = event;
    if (e == "+Database" || e == "-VehicleAI") {
      uint32_t id = 0;
      seen.push_back(e + (qorTerrain_InitializedOK() ? " running" : " stopped") +
                     (qorConsole_GetCommandID("Terrain", "Memory", &id) == S_OK && id == 6004 ? " Memory" : ""));
    }
  });
  const std::string tail = "-windowed 1 -width 320 -height 240 -autoexec 0 -sctipt " + quit;
  EXPECT_EQ(ShellMain(GetModuleHandleA(nullptr), tail.c_str()), 0);
  ShellSetTraceHook(nullptr);
  std::remove(quit.c_str());
  const std::vector<std::string> expected = {"+Database running Memory", "-VehicleAI stopped Memory"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(qorTerrain_InitializedOK(), 0);
}

}  // namespace
