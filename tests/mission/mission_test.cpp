// The mission loader: names resolved in the program folder only, the
// ProcessTick export, one library at a time, and its "Mission" commands
// removed with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor/kernel/console.h"
#include "qor/kernel/console_test.h"
#include "qor/mission/mission.h"
#include "qor/platform/system.h"
#include "qor/platform/system_test.h"

namespace {

// Holds each message box a test raises as "caption|text", so tests can check both the number of
// refusals and their wording. It outlives the fixture, so SetUp must empty it or the count checks
// would see boxes of earlier tests.
std::vector<std::string> g_boxes;

class MissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    // A lambda without captures can still reach g_boxes because that is a global. Returning 1
    // answers the box at once, so no test waits for a click.
    qorSystemTest_SetMessageBoxHook([](const char* caption, const char* text, UINT) {
      g_boxes.push_back(std::string(caption) + "|" + text);
      return 1;
    });
    // This must come before a library is opened: the test libraries register their commands from a
    // constructor, which runs while they are being loaded.
    qorConsole_Initialize();
  }
  void TearDown() override {
    // Close while the hook is still set, so a box raised by closing is recorded too. Unloading
    // also discards the counter library's g_ticks, which lets each test count from zero.
    qorMission_CloseMissionLibrary();
    qorSystemTest_SetMessageBoxHook(nullptr);
  }
  // Reads the tick counter out of the loaded library itself. The result is -1 when the library is
  // not loaded or lacks the export, which no expected count can match.
  static int32_t Ticks() {
    HMODULE library = GetModuleHandleA("qorTestMissionCounter.so");
    if (!library) return -1;
    auto counted = reinterpret_cast<int32_t (*)()>(GetProcAddress(library, "CountedTicks"));
    return counted ? counted() : -1;
  }
  static std::string Console() {
    // The static buffer keeps 64 KiB off the stack. The return makes a std::string copy, so a
    // later call may overwrite the buffer without changing earlier results.
    static char text[1 << 16];
    qorConsoleTest_CopyText(text, sizeof text);
    return text;
  }
  // The tests append a file name directly to this result, so the folder must come with its
  // trailing separator.
  static std::string Folder() {
    char folder[256] = "";
    qorSystem_GetProgramFolder(folder, sizeof folder);
    return folder;
  }
};

TEST_F(MissionTest, ANameWithoutDotIsALibraryOfTheProgramFolder) {
  ASSERT_EQ(qorMission_OpenMissionLibrary("qorTestMissionCounter"), S_OK);
  // The reported name gets ".dll" added to the bare name, although the module in memory is found
  // under ".so".
  EXPECT_EQ(std::string(qorMission_GetLibraryName()), Folder() + "qorTestMissionCounter.dll");
  EXPECT_EQ(qorMission_ProcessTick(), S_OK);
  EXPECT_EQ(qorMission_ProcessTick(), S_OK);
  // Each tick adds 1 plus the argument, so exactly 2 after two ticks also shows that the loader
  // passes 0.
  EXPECT_EQ(Ticks(), 2);
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(MissionTest, TickWithoutLibraryFails) {
  EXPECT_EQ(qorMission_CloseMissionLibrary(), S_OK);
  EXPECT_EQ(qorMission_ProcessTick(), E_FAIL);
  // An empty or null name means "no mission" and succeeds without loading anything, so the library
  // name stays empty.
  EXPECT_EQ(qorMission_OpenMissionLibrary(""), S_OK);
  EXPECT_EQ(qorMission_OpenMissionLibrary(nullptr), S_OK);
  EXPECT_EQ(std::string(qorMission_GetLibraryName()), "");
}

// The test field becomes part of the gtest name, so it must be unique and hold only letters,
// digits or underscores.
struct RefusedName {
  const char* test;
  std::string name;
};

class MissionRefused : public MissionTest, public ::testing::WithParamInterface<RefusedName> {};

TEST_P(MissionRefused, IsNotFoundAndKeepsTheCurrentMission) {
  ASSERT_EQ(qorMission_OpenMissionLibrary("qorTestMissionCounter"), S_OK);
  EXPECT_EQ(qorMission_OpenMissionLibrary(GetParam().name.c_str()), E_FAIL);
  ASSERT_EQ(g_boxes.size(), 1u);
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(g_boxes[0].rfind("qorMission|Mission File '", 0), 0u) << g_boxes[0];
  EXPECT_NE(g_boxes[0].find("' not found"), std::string::npos) << g_boxes[0];
  // The earlier mission still ticks.
  EXPECT_EQ(qorMission_ProcessTick(), S_OK);
  EXPECT_EQ(Ticks(), 1);
}

// The last argument names each case by its test field instead of an index, as in
// Mission/MissionRefused.IsNotFoundAndKeepsTheCurrentMission/Missing. DotDotInside ends in the
// file name of a real test library, so the path leading to it is what must be refused.
INSTANTIATE_TEST_SUITE_P(
    Mission, MissionRefused,
    ::testing::Values(RefusedName{"Missing", "no_such_mission"}, RefusedName{"DriveLetter", "c:\\race1.dll"},
                      RefusedName{"DotDotEscape", "..\\..\\lib\\x86_64-linux-gnu\\libc.so.6"},
                      RefusedName{"DotDotInside", "base\\..\\..\\qorTestMissionCounter.so"},
                      RefusedName{"TooLong", std::string(300, 'm')},
                      RefusedName{"SystemPath", "\\usr\\lib\\x86_64-linux-gnu\\libm.so.6"}),
    [](const ::testing::TestParamInfo<RefusedName>& i) { return std::string(i.param.test); });

// A failed replacement must leave the counter mission in charge: its tick still succeeds and is
// counted.
TEST_F(MissionTest, ALibraryWithoutProcessTickIsRefused) {
  ASSERT_EQ(qorMission_OpenMissionLibrary("qorTestMissionCounter"), S_OK);
  EXPECT_EQ(qorMission_OpenMissionLibrary("qorTestMissionNoTick.so"), E_FAIL);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "qorMission|Proc(s) Not Found:\n\nProcessTick(...)\n");
  EXPECT_EQ(GetModuleHandleA("qorTestMissionNoTick.so"), nullptr);  // unloaded again
  EXPECT_EQ(qorMission_ProcessTick(), S_OK);
  EXPECT_EQ(Ticks(), 1);
}

TEST_F(MissionTest, UnloadingRemovesTheMissionCommands) {
  ASSERT_EQ(qorMission_OpenMissionLibrary("qorTestMissionCounter.so"), S_OK);
  ASSERT_EQ(qorConsole_ExecuteString("Mission:Hello"), S_OK);
  EXPECT_NE(Console().find("counter mission says hello"), std::string::npos);
  ASSERT_EQ(qorMission_CloseMissionLibrary(), S_OK);
  EXPECT_EQ(GetModuleHandleA("qorTestMissionCounter.so"), nullptr);
  uint32_t id = 0;
  // The lookup returns S_OK for an unknown command too. Only the id tells, with 0xFFFFFFFF meaning
  // no such command, so both must be checked.
  ASSERT_EQ(qorConsole_GetCommandID("Mission", "Hello", &id), S_OK);
  EXPECT_EQ(id, 0xFFFFFFFFu);  // not registered
  // Opened again, the library registers its command afresh.
  ASSERT_EQ(qorMission_OpenMissionLibrary("qorTestMissionCounter"), S_OK);
  ASSERT_EQ(qorConsole_GetCommandID("Mission", "Hello", &id), S_OK);
  EXPECT_NE(id, 0xFFFFFFFFu);
}

TEST_F(MissionTest, OpeningTheLoadedLibraryAgainKeepsItAsItIs) {
  ASSERT_EQ(qorMission_OpenMissionLibrary("qorTestMissionCounter"), S_OK);
  uint32_t before = 0;
  ASSERT_EQ(qorConsole_GetCommandID("Mission", "Hello", &before), S_OK);
  // The alias is made before the library is opened again, to show that what was recorded against
  // the command survives.
  ASSERT_EQ(qorConsole_ExecuteString("Alias greet Mission:Hello"), S_OK);
  EXPECT_EQ(qorMission_ProcessTick(), S_OK);
  EXPECT_EQ(qorMission_ProcessTick(), S_OK);
  // The same file, named as the world names it and by its own file name.
  for (const char* name : {"qorTestMissionCounter", "qorTestMissionCounter.so"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(qorMission_OpenMissionLibrary(name), S_OK);
    // A real reload would start g_ticks at 0 again; 2 shows that the same instance stayed in
    // memory.
    EXPECT_EQ(Ticks(), 2) << "the mission's state stays";
    uint32_t id = 0;
    ASSERT_EQ(qorConsole_GetCommandID("Mission", "Hello", &id), S_OK);
    EXPECT_EQ(id, before) << "its command stays registered";
    // Empties the console so that the second pass cannot find the greetings printed by the first.
    ASSERT_EQ(qorConsole_ExecuteString("Clear"), S_OK);
    ASSERT_EQ(qorConsole_ExecuteString("Mission:Hello"), S_OK);
    ASSERT_EQ(qorConsole_ExecuteString("greet"), S_OK);
    const std::string console = Console();
    EXPECT_EQ(console.find("Unknown command"), std::string::npos) << console;
    const size_t first = console.find("counter mission says hello");
    ASSERT_NE(first, std::string::npos) << console;
    // Two greetings are needed: one from the direct command and one from the alias. Searching from
    // first + 1 skips the first match.
    EXPECT_NE(console.find("counter mission says hello", first + 1), std::string::npos)
        << "the alias recorded with the command (as a key bind records it) still runs it\n"
        << console;
  }
  // The name follows the latest open even though nothing was reloaded: the last pass used ".so",
  // so the ".dll" form of the first open is gone.
  EXPECT_EQ(std::string(qorMission_GetLibraryName()), Folder() + "qorTestMissionCounter.so");
  EXPECT_EQ(qorMission_ProcessTick(), S_OK);
  EXPECT_EQ(Ticks(), 3);
  EXPECT_TRUE(g_boxes.empty());
  // No reference is left over: one close unloads it.
  ASSERT_EQ(qorMission_CloseMissionLibrary(), S_OK);
  EXPECT_EQ(GetModuleHandleA("qorTestMissionCounter.so"), nullptr);
}

TEST_F(MissionTest, OpeningAnotherLibraryReplacesTheOldOnesCommandsWithItsOwn) {
  ASSERT_EQ(qorMission_OpenMissionLibrary("qorTestMissionCounter"), S_OK);
  ASSERT_EQ(qorConsole_ExecuteString("Alias greet Mission:Hello"), S_OK);
  ASSERT_EQ(qorMission_OpenMissionLibrary("qorTestMissionOther"), S_OK);
  EXPECT_EQ(GetModuleHandleA("qorTestMissionCounter.so"), nullptr) << "the old library is unloaded";
  EXPECT_EQ(std::string(qorMission_GetLibraryName()), Folder() + "qorTestMissionOther.dll");
  // Both of the new library's commands are there, the one whose name the old
  // library used too as well.
  for (const char* command : {"Bye", "Hello"}) {
    uint32_t id = 0;
    ASSERT_EQ(qorConsole_GetCommandID("Mission", command, &id), S_OK);
    EXPECT_NE(id, 0xFFFFFFFFu) << command;
  }
  ASSERT_EQ(qorConsole_ExecuteString("Clear"), S_OK);
  ASSERT_EQ(qorConsole_ExecuteString("Mission:Bye"), S_OK);
  ASSERT_EQ(qorConsole_ExecuteString("Mission:Hello"), S_OK);
  ASSERT_EQ(qorConsole_ExecuteString("greet"), S_OK);  // recorded with the old library's command
  const std::string console = Console();
  // The old handler lived in the unloaded library, so the alias must not reach it. What greet does
  // instead is left open, since the direct Mission:Hello already prints the new greeting.
  EXPECT_EQ(console.find("counter mission says hello"), std::string::npos) << console;
  EXPECT_NE(console.find("other mission says bye"), std::string::npos) << console;
  EXPECT_NE(console.find("other mission says hello"), std::string::npos) << console;
  EXPECT_EQ(qorMission_ProcessTick(), S_OK);
  EXPECT_TRUE(g_boxes.empty());
  ASSERT_EQ(qorMission_CloseMissionLibrary(), S_OK);
  EXPECT_EQ(GetModuleHandleA("qorTestMissionOther.so"), nullptr);
  uint32_t id = 0;
  ASSERT_EQ(qorConsole_GetCommandID("Mission", "Bye", &id), S_OK);
  EXPECT_EQ(id, 0xFFFFFFFFu) << "closing removes them again";
}

}  // namespace
