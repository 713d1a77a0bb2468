// Command registry and command language: which callbacks a line reaches, and
// with what.
#include <gmock/gmock.h>

#include "console_fixture.h"

using namespace contest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// One table row: a command line and the entries Run must return for it, in order. An entry reads
// id, argument count, then the arguments joined by "|", so "3000:3:a b||c" is command 3000 with
// three arguments, the second one empty. For a state command the middle number is 1 or 0 and
// "null" stands where arguments would be.
struct LineCase {
  const char* line;
  std::vector<std::string> calls;
};

class ConsoleLanguage : public ConsoleTest, public ::testing::WithParamInterface<LineCase> {};

// Tests are named by index alone, so the line itself is streamed into the failure message to show
// which row broke.
TEST_P(ConsoleLanguage, LineGivesCalls) {
  EXPECT_EQ(Run(GetParam().line), GetParam().calls) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ConsoleLanguage,
    ::testing::Values(
        LineCase{"Cmd", {"3000:0"}},
        LineCase{"Cmd; Other;Cmd x", {"3000:0", "3001:0", "3000:1:x"}},
        LineCase{"   Cmd   a    b   ", {"3000:2:a|b"}},
        LineCase{"Cmd \"a;b\"", {"3000:1:a;b"}},
        LineCase{"Cmd \"a b\" \"\" c", {"3000:3:a b||c"}},
        LineCase{"Cmd \"a b", {"3000:1:a b"}},
        LineCase{"Cmd \"ab\"cd", {"3000:2:ab|cd"}},
        LineCase{"Cmd ab\"cd", {"3000:1:ab\"cd"}},
        LineCase{"\"Cmd\" x", {"3000:1:x"}},
        LineCase{"// Cmd", {}},
        LineCase{"   // Cmd; Other", {}},
        LineCase{"Cmd a; // Other; Cmd b", {"3000:1:a"}},
        LineCase{"Cmd http://x", {"3000:1:http://x"}},
        LineCase{"+forward", {"3002:1:null"}},
        LineCase{"-forward", {"3002:0:null"}},
        LineCase{"forward", {"3002:1:null"}},
        LineCase{"+forward; -forward", {"3002:1:null", "3002:0:null"}},
        LineCase{"Vehicle:-fire", {"3006:0:null"}},
        LineCase{"-Vehicle:fire", {"3006:0:null"}},
        LineCase{"Vehicle: +fire", {"3006:1:null"}},
        LineCase{"shell:loadworld w1", {"3003:1:w1"}},
        LineCase{"SHELL:LOADWORLD \"My World\"", {"3003:1:My World"}},
        LineCase{"Shell:Quit; World:Quit", {"3004:0", "3005:0"}},
        LineCase{"cMD X", {"3000:1:X"}},
        LineCase{"Shell:Cmd y", {"3000:1:y"}},    // root command through any group
        LineCase{"World:other", {"3001:0"}},
        LineCase{"Nope:Cmd", {}},
        LineCase{"Quit", {}},                     // not in the root group
        LineCase{"Shell:LoadWorld", {}},          // too few arguments
        LineCase{"Cmd a b c d", {}},              // too many
        LineCase{";;Cmd;;", {"3000:0"}},
        LineCase{"", {}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return "Line" + std::to_string(info.index); });

TEST_F(ConsoleTest, MessagesForRefusedLines) {
  Run("Nope:Cmd");
  EXPECT_THAT(Plain(), HasSubstr("No functions has been presented in module Nope.\n"));
  Run("Quit");
  EXPECT_THAT(Plain(), HasSubstr("Unknown command: 'Quit'\n"));
  Run("Shell:LoadWorld");
  EXPECT_THAT(Plain(), HasSubstr("Error: Command 'LoadWorld' has 1 Argument(s).\n"));
  // Disabling keeps the command registered: the refusal has its own message, not "Unknown
  // command", and enabling brings it back without a new registration.
  ASSERT_EQ(qorConsole_EnableCommand("", "Other", 0), S_OK);
  EXPECT_THAT(Run("Other"), IsEmpty());
  EXPECT_THAT(Plain(), HasSubstr("Command 'Other' unable.\n"));
  ASSERT_EQ(qorConsole_EnableCommand("", "Other", 1), S_OK);
  EXPECT_THAT(Run("Other"), ElementsAre("3001:0"));
  // EnableCommand is given a bare name here, so it acts on the Quit of the group the line has just
  // entered. World has a Quit of its own, which must still run afterwards.
  Run("Shell:; EnableCommand Quit 0; ..");
  EXPECT_THAT(Run("Shell:Quit"), IsEmpty());
  EXPECT_THAT(Plain(), HasSubstr("Command 'Quit' unable.\n"));
  EXPECT_THAT(Run("World:Quit"), ElementsAre("3005:0"));
}

TEST_F(ConsoleTest, UnknownGroupMessageIsRedThenColourReturns) {
  qorConsole_SetFontColor(0xFF102030u);
  Run("Nope:Cmd");
  std::string t = qorConsoleTest_Text();
  size_t at = t.find("No functions");
  ASSERT_NE(at, std::string::npos);
  // A colour code is "~" and four bytes, lowest byte of the ARGB value first: blue, green, red,
  // alpha. Red 0xFFFF0000 would give 00 00 FF FF, and the two zeros appear as 01.
  EXPECT_EQ(t.substr(at - 5, 5), std::string("~\x01\x01\xFF\xFF", 5));  // red, zero bytes stored as 1
  // The colour set before the call, 0xFF102030, comes back as 30 20 10 FF, and its code stands
  // before the line end, not after it.
  EXPECT_EQ(t.substr(t.size() - 6), std::string("~\x30\x20\x10\xFF\n", 6));
}

TEST_F(ConsoleTest, SixteenthEntryCarriesTheCommandWord) {
  // The callback is passed as a plain function pointer, so the lambda can't capture and its result
  // has to go into a static.
  static std::vector<std::string> seen;
  auto cb = [](uint32_t, int argc, const char** argv) {
    seen.clear();
    // All sixteen entries are read although two arguments were given. Unused entries must
    // therefore be empty strings and not null, since building a std::string from null is
    // undefined.
    for (int i = 0; i < 16; ++i) seen.push_back(argv[i]);
  };
  ASSERT_EQ(qorConsole_RegisterCommand("Args", 3, cb, 0, 3, 0), S_OK);
  Run("ARGS one two");
  ASSERT_EQ(seen.size(), 16u);
  EXPECT_EQ(seen[0], "one");
  EXPECT_EQ(seen[1], "two");
  EXPECT_EQ(seen[2], "");
  // The last entry holds the word as it was typed, "ARGS", not the registered spelling "Args".
  EXPECT_EQ(seen[15], "ARGS");
}

TEST_F(ConsoleTest, GroupChangeAndReturnToRoot) {
  Run("Shell:");
  EXPECT_EQ(qorConsoleTest_CurrentGroup(), "Shell");
  EXPECT_THAT(Run("Quit; LoadWorld w"), ElementsAre("3004:0", "3003:1:w"));
  EXPECT_THAT(Run("Cmd"), ElementsAre("3000:0"));  // root commands stay reachable
  EXPECT_THAT(Run("World:Quit"), ElementsAre("3005:0"));
  EXPECT_EQ(qorConsoleTest_CurrentGroup(), "Shell");  // a qualified command leaves the group
  Run("..");
  EXPECT_EQ(qorConsoleTest_CurrentGroup(), "");
  EXPECT_THAT(Run("Quit"), IsEmpty());
}

TEST_F(ConsoleTest, QualifiedCommandRunsInsideItsGroup) {
  static std::string groupSeen;
  auto cb = [](uint32_t, int, const char**) { groupSeen = qorConsoleTest_CurrentGroup(); };
  ASSERT_EQ(qorConsole_RegisterCommand("World", "Where", 0, cb, 0, 0, 0), S_OK);
  // The group is switched only for the length of the call: the callback sees World, and the caller
  // is back in the root group once the line is done.
  Run("World:Where");
  EXPECT_EQ(groupSeen, "World");
  EXPECT_EQ(qorConsoleTest_CurrentGroup(), "");
}

TEST_F(ConsoleTest, ExecuteCommandCallsDirectly) {
  // The calls below don't go through Run, whose result is compared line by line elsewhere, so the
  // trace has to be emptied by hand first.
  g_trace.clear();
  EXPECT_EQ(qorConsole_ExecuteCommand("Shell:LoadWorld", "w2"), S_OK);
  EXPECT_EQ(qorConsole_ExecuteCommand("Cmd", "a", "b", "c"), S_OK);
  EXPECT_EQ(qorConsole_ExecuteCommand("World:Cmd", "x", "y", "z"), S_OK);  // root fall-back
  EXPECT_EQ(qorConsole_ExecuteCommand("+forward"), S_OK);
  EXPECT_EQ(qorConsole_ExecuteCommand("-forward"), S_OK);
  EXPECT_THAT(g_trace, ElementsAre("3003:1:w2", "3000:3:a|b|c", "3000:3:x|y|z", "3002:1:null", "3002:0:null"));
  g_trace.clear();
  std::string before = qorConsoleTest_Text();
  // Unlike a typed line, a direct call to an unknown command prints nothing and still returns
  // S_OK, so the caller can't learn from the result that nothing ran.
  EXPECT_EQ(qorConsole_ExecuteCommand("NoSuchThing"), S_OK);
  EXPECT_EQ(qorConsole_ExecuteCommand("Quit"), S_OK);  // root only
  EXPECT_THAT(g_trace, IsEmpty());
  EXPECT_EQ(qorConsoleTest_Text(), before);  // silently
  // A group name with no command after the colon changes the current group, and the change lasts
  // after the call.
  EXPECT_EQ(qorConsole_ExecuteCommand("World:"), S_OK);
  EXPECT_EQ(qorConsoleTest_CurrentGroup(), "World");
}

TEST_F(ConsoleTest, ExecuteStringsRunsEachLine) {
  // A null entry is skipped and the lines after it still run; only a null array is refused.
  const char* lines[] = {"Cmd 1", nullptr, "Other; Cmd 2"};
  g_trace.clear();
  EXPECT_EQ(qorConsole_ExecuteStrings(lines, 3), S_OK);
  EXPECT_THAT(g_trace, ElementsAre("3000:1:1", "3001:0", "3000:1:2"));
  EXPECT_EQ(qorConsole_ExecuteStrings(nullptr, 1), E_FAIL);
}

TEST_F(ConsoleTest, ConsoleOwnCommandsAndTheirIds) {
  struct Own {
    const char* group;
    const char* name;
    uint32_t id;
  };
  // The ids are fixed values from 0x1505 to 0x151E with 0x1517 left out, which makes 25 commands.
  // The registry limit test below counts on the same 25.
  const Own own[] = {{"", "?", 0x1505},           {"console", "Color", 0x1506},      {"console", "BgColor", 0x1507},
                     {"console", "Time", 0x1508},  {"console", "VisibleOutput", 0x1509}, {"", "EnableCommand", 0x150A},
                     {"", "UnregCommand", 0x150B}, {"console", "Hide", 0x150C},       {"console", "SetLogFile", 0x150D},
                     {"", "hi", 0x150E},           {"", "echo", 0x150F},              {"", "Exec", 0x1510},
                     {"console", "Show", 0x1511},  {"", "..", 0x1512},                {"", "Bind", 0x1513},
                     {"", "Unbind", 0x1514},       {"", "Alias", 0x1515},             {"", "AliasesList", 0x1516},
                     {"", "LoadScript", 0x1518},   {"", "ReloadScript", 0x1519},      {"", "UnloadScript", 0x151A},
                     {"", "Print", 0x151B},        {"", "UrgentPrint", 0x151C},       {"", "Clear", 0x151D},
                     {"", "Move", 0x151E}};
  for (const Own& o : own) {
    uint32_t id = 0;
    ASSERT_EQ(qorConsole_GetCommandID(o.group, o.name, &id), S_OK);
    EXPECT_EQ(id, o.id) << o.group << ":" << o.name;
  }
}

TEST_F(ConsoleTest, RegistrationRules) {
  auto cb = Trace;
  // A name is unique within its group without regard to case, so "SHELL", "quit" collides with
  // Shell:Quit, while the same name in another group is accepted.
  EXPECT_EQ(qorConsole_RegisterCommand("Shell", "Quit", 0, cb, 0, 0, 0), E_FAIL);
  EXPECT_EQ(qorConsole_RegisterCommand("SHELL", "quit", 0, cb, 0, 0, 0), E_FAIL);
  EXPECT_EQ(qorConsole_RegisterCommand("Terrain", "Quit", 0, cb, 2100, 0, 0), S_OK);
  EXPECT_EQ(qorConsole_RegisterCommand("Shell", "Other2", 0, cb, kShellQuit, 0, 0), E_FAIL);  // id taken in group
  EXPECT_EQ(qorConsole_RegisterCommand("Model", "Other2", 0, cb, kShellQuit, 0, 0), S_OK);
  // Explicit ids start at 2048: 2047 and 1 are refused, 2048 is taken. An id of 0 asks for an
  // automatic one.
  EXPECT_EQ(qorConsole_RegisterCommand("Model", "Low", 0, cb, 2047, 0, 0), E_FAIL);
  EXPECT_EQ(qorConsole_RegisterCommand("Model", "Low", 0, cb, 1, 0, 0), E_FAIL);
  EXPECT_EQ(qorConsole_RegisterCommand("Model", "Low", 0, cb, 2048, 0, 0), S_OK);
  EXPECT_EQ(qorConsole_RegisterCommand("Model", "NoCallback", 0, nullptr, 0, 0, 0), E_FAIL);

  // Automatic ids count across every group, below the explicit ones.
  uint32_t a = 0, b = 0, c = 0;
  // The first automatic id is 1 even though a registration with id 0 was refused just before for
  // its null callback: a refused call uses up no id.
  ASSERT_EQ(qorConsole_RegisterCommand("Model", "AutoA", 0, cb, 0, 0, 0), S_OK);
  ASSERT_EQ(qorConsole_RegisterCommand("Sky", "AutoB", 0, cb, 0, 0, 0), S_OK);
  ASSERT_EQ(qorConsole_RegisterCommand("AutoC", 0, cb, 0, 0, 0), S_OK);
  ASSERT_EQ(qorConsole_GetCommandID("Model", "autoa", &a), S_OK);
  ASSERT_EQ(qorConsole_GetCommandID("Sky", "AutoB", &b), S_OK);
  ASSERT_EQ(qorConsole_GetCommandID("", "AutoC", &c), S_OK);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(c, 3u);

  // The start value 7 shows whether the call writes its output. A null name fails and leaves it
  // alone, whereas an unknown name returns S_OK and writes 0xFFFFFFFF, so callers must check the
  // id as well as the result.
  uint32_t id = 7;
  EXPECT_EQ(qorConsole_GetCommandID("Model", nullptr, &id), E_FAIL);
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(qorConsole_GetCommandID("Model", "Nothing", &id), S_OK);
  EXPECT_EQ(id, 0xFFFFFFFFu);
  EXPECT_EQ(qorConsole_GetCommandID("Model", "Low", &id), S_OK);
  EXPECT_EQ(id, 2048u);
}

TEST_F(ConsoleTest, RegistryHoldsAtMost2048Commands) {
  uint32_t id = 0;
  ASSERT_EQ(qorConsole_GetCommandID("", "Move", &id), S_OK);  // the console's own commands count
  int registered = 0;
  // The bound of 4096 only ends the loop if the registry never refuses; normally the break does,
  // after 2048 - 25 - 8 = 2015 registrations.
  for (int i = 0; registered < 4096; ++i) {
    std::string name = "Fill" + std::to_string(i);
    if (qorConsole_RegisterCommand("Fill", name.c_str(), 0, Trace, 0, 0, 0) != S_OK) break;
    ++registered;
  }
  // 25 console commands + 8 of the fixture + the fill reach 2048 exactly.
  EXPECT_EQ(registered, 2048 - 25 - 8);
  // The same call succeeds two lines on, once Fill0 is gone, which shows that the full registry
  // was the reason for the refusal and not the name or the id.
  EXPECT_EQ(qorConsole_RegisterCommand("Other", "Extra", 0, Trace, 9000, 0, 0), E_FAIL);
  ASSERT_EQ(qorConsole_UnregisterCommand("Fill", "Fill0"), S_OK);
  EXPECT_EQ(qorConsole_RegisterCommand("Other", "Extra", 0, Trace, 9000, 0, 0), S_OK);
  // With a group name alone, the whole group goes, not one command.
  EXPECT_EQ(qorConsole_UnregisterCommand("Fill"), S_OK);
  EXPECT_EQ(qorConsole_GetCommandID("Fill", "Fill1", &id), S_OK);
  EXPECT_EQ(id, 0xFFFFFFFFu);
}

TEST_F(ConsoleTest, UnregisterAndEnableRefusals) {
  EXPECT_EQ(qorConsole_UnregisterCommand("Shell", "Nothing"), E_FAIL);
  EXPECT_EQ(qorConsole_UnregisterCommand(nullptr), E_FAIL);
  EXPECT_EQ(qorConsole_EnableCommand("Shell", "Nothing", 1), E_FAIL);
  ASSERT_EQ(qorConsole_UnregisterCommand("Shell", "Quit"), S_OK);
  EXPECT_THAT(Run("Shell:Quit"), IsEmpty());
  EXPECT_THAT(Run("Shell:LoadWorld w"), ElementsAre("3003:1:w"));
  Run("UnregCommand NoSuch");
  EXPECT_THAT(Plain(), HasSubstr("Command failed."));
}

TEST_F(ConsoleTest, NotInitialisedRefusesEverything) {
  ASSERT_EQ(qorConsole_Finalize(), S_OK);
  EXPECT_EQ(qorConsole_Finalize(), E_FAIL);
  EXPECT_EQ(qorConsole_RegisterCommand("X", 0, Trace, 0, 0, 0), E_FAIL);
  EXPECT_EQ(qorConsole_ExecuteString("Cmd"), E_FAIL);
  EXPECT_EQ(qorConsole_ExecuteCommand("Cmd"), E_FAIL);
  EXPECT_EQ(qorConsole_Print("x"), E_FAIL);
  EXPECT_EQ(qorConsole_UrgentPrint("x"), E_FAIL);
  EXPECT_EQ(qorConsole_ExecuteFile("console"), E_FAIL);
  EXPECT_EQ(qorConsole_LoadScript("console"), E_FAIL);
  // Before initialisation the lookup fails and still overwrites the output with 0xFFFFFFFF, unlike
  // the null name case, which leaves it as it was.
  uint32_t id = 5;
  EXPECT_EQ(qorConsole_GetCommandID("", "Exec", &id), E_FAIL);
  EXPECT_EQ(id, 0xFFFFFFFFu);
  ASSERT_EQ(qorConsole_Initialize(), S_OK);
  EXPECT_EQ(qorConsole_Initialize(), E_FAIL);
}

TEST_F(ConsoleTest, ConsoleCommandsChangeItsSettings) {
  // Lowest byte first, blue 256 ends as 01, green 0 as 01 and red 255 as FF; alpha is full
  // although the command doesn't give it.
  Run("console:Color 255 0 256");
  EXPECT_EQ(qorConsoleTest_Text().substr(qorConsoleTest_Text().size() - 5), std::string("~\x01\x01\xFF\xFF", 5));
  Run("echo off");
  qorConsoleTest_EnterLine("Cmd e");
  EXPECT_THAT(Plain(), Not(HasSubstr(">Cmd e")));
  Run("echo");
  // The echoed line is trimmed at both ends and follows a prompt made of the current group and
  // ">", so the root group shows a bare ">".
  qorConsoleTest_EnterLine("  Cmd f  ");
  EXPECT_THAT(Plain(), HasSubstr(">Cmd f\n"));
  Run("Shell:");
  qorConsoleTest_EnterLine("Quit");
  EXPECT_THAT(Plain(), HasSubstr("Shell>Quit\n"));
  Run("hi");
  EXPECT_EQ(qorConsoleTest_BindTestMode(), 1);
  Run("hi");
  EXPECT_EQ(qorConsoleTest_BindTestMode(), 0);
  EXPECT_THAT(qorConsoleTest_UrgentLines(), HasSubstr("Test Bind on\nTest Bind off\n"));
}

TEST_F(ConsoleTest, ListShowsGroupsAndCommands) {
  Run("?");
  std::string t = Plain();
  EXPECT_THAT(t, HasSubstr(":\n?"));        // the root group first
  EXPECT_THAT(t, HasSubstr("console:\nColor"));
  EXPECT_THAT(t, HasSubstr("Shell:\nLoadWorld\t"));
  Run("Shell:");
  Run("?");
  // Plain() still holds the first listing, so only the text added by the second one is examined.
  std::string after = Plain().substr(t.size());
  // Inside a group only that group is listed. The tabs pad names into columns: with tab stops of
  // eight, the nine letters of LoadWorld need one tab to reach column 16 and the four of Quit need
  // two.
  EXPECT_THAT(after, HasSubstr("Shell:\nLoadWorld\tQuit\t\t"));
  EXPECT_THAT(after, Not(HasSubstr("World:")));
}

// Aliases.

TEST_F(ConsoleTest, AliasParameters) {
  Run("Alias say \"Print %1 %2\"");
  Run("Clear");
  Run("say a b");
  EXPECT_EQ(Plain(), "a b \n");
  Run("Clear");
  // A missing parameter becomes an empty argument and is not dropped: Print puts a blank after
  // each argument, so "a" and "" give "a" and two blanks.
  Run("say a");
  EXPECT_EQ(Plain(), "a  \n");
  Run("Clear");
  // With no arguments at all nothing is replaced, and the markers are printed as they stand.
  Run("SAY");
  EXPECT_EQ(Plain(), "%1 %2 \n");
  Run("Alias swap \"Cmd %2 %1 %9; Other\"");
  // %9 has no argument here, yet Cmd still receives three: y, x and an empty one, hence the
  // trailing "|".
  EXPECT_THAT(Run("swap x y"), ElementsAre("3000:3:y|x|", "3001:0"));
  // ExecuteCommand hands over its arguments separately, so the alias text can itself contain
  // quotes, which a quoted argument on a line would end at.
  ASSERT_EQ(qorConsole_ExecuteCommand("Alias", "quoted", "\"Cmd\" %1"), S_OK);
  EXPECT_THAT(Run("quoted q"), ElementsAre("3000:1:q"));
  // The alias outlives the command it names and reports it as unknown when run.
  ASSERT_EQ(qorConsole_UnregisterCommand("", "Cmd"), S_OK);
  EXPECT_THAT(Run("quoted q"), IsEmpty());
  EXPECT_THAT(Plain(), HasSubstr("Unknown command: 'Cmd'\n"));
}

TEST_F(ConsoleTest, AliasRecordsAliasCallsAndRedefinition) {
  Run("Alias inner \"Cmd %1\"");
  Run("Alias outer \"inner %2; Other\"");
  EXPECT_THAT(Run("outer a b"), ElementsAre("3000:1:b", "3001:0"));
  Run("Alias inner \"Cmd changed\"");  // outer calls inner by name
  EXPECT_THAT(Run("outer a b"), ElementsAre("3000:1:changed", "3001:0"));
  Run("Clear");
  Run("AliasesList");
  EXPECT_EQ(Plain(), "inner\nouter\n");
}

TEST_F(ConsoleTest, AliasRefusals) {
  // The name has 16 letters, one more than the 15 allowed.
  Run("Alias abcdefghijklmnop Cmd");
  EXPECT_THAT(Plain(), HasSubstr("Error: abcdefghijklmnop\nFor Aliases use less then 16 symbols.\n"));
  Run("Alias Other Cmd");
  EXPECT_THAT(Plain(), HasSubstr("Error: The name 'Other' was registered for command name.\n"));
  // Recording refuses the group change and must not carry it out either, so the current group
  // stays the root.
  Run("Alias grp \"Shell:\"");
  EXPECT_THAT(Plain(), HasSubstr("You can't set module in alias or bind command.\n"));
  EXPECT_EQ(qorConsoleTest_CurrentGroup(), "");
  EXPECT_THAT(Run("Other"), ElementsAre("3001:0"));
}

TEST_F(ConsoleTest, AliasMayRedefineItselfWhileRunning) {
  // The alias replaces its own text while that text is running. The first run must finish from the
  // old text, and only the next run uses the new one.
  Run("Alias once \"Cmd first; Alias once Other\"");
  EXPECT_THAT(Run("once"), ElementsAre("3000:1:first"));
  EXPECT_THAT(Run("once"), ElementsAre("3001:0"));
}

TEST_F(ConsoleTest, RecordingAnExecLoadsTheScript) {
  WriteFile(dir_ / "rec.cfg", "Cmd fromscript");
  Run("Alias r \"Exec rec\"");
  // The script is already loaded when the alias is recorded, before r has run; the extension .cfg
  // is added to the bare name.
  EXPECT_EQ(qorConsoleTest_ScriptLoaded("rec.cfg"), 1);
  EXPECT_THAT(Run("r"), ElementsAre("3000:1:fromscript"));
}

// Key binds.

TEST_F(ConsoleTest, KeyNamesResolve) {
  struct KeyCase {
    const char* name;
    int code;
  };
  const KeyCase cases[] = {{"a", 'A'}, {"Z", 'Z'}, {"1", 0x31}, {"F1", 0x70}, {"f24", 0x87},
                           {"pgup", 0x21}, {"PRIOR", 0x21}, {"PgDn", 0x22}, {"space", 0x20},
                           {"NUMPAD7", 0x67}, {"OEM_CLEAR", 0xFE}, {"hangul", 0x15}, {"KANJI", 0x19},
                           {"LBUTTON", 1}, {"rcontrol", 0xA3}, {";", ';'}};
  for (const KeyCase& c : cases) {
    // The key name is quoted because one case is ";", which would otherwise separate two commands.
    Run(std::string("Bind \"") + c.name + "\" Other");
    EXPECT_THAT(Key(c.code, true), ElementsAre("3001:0")) << c.name;
    EXPECT_THAT(Key(c.code, false), IsEmpty()) << c.name;
    Run(std::string("Unbind \"") + c.name + "\"");
    EXPECT_THAT(Key(c.code, true), IsEmpty()) << c.name;
    // The key goes up again before the next case. pgup and PRIOR share code 0x21, so a key left
    // held would make the second one see no new press.
    Key(c.code, false);
  }
}

TEST_F(ConsoleTest, BindPressAndRelease) {
  Run("Bind k \"+forward; Cmd z; Vehicle:-fire\"");
  EXPECT_THAT(Key('K', true), ElementsAre("3002:1:null", "3000:1:z", "3006:0:null"));
  EXPECT_THAT(Key('K', true), IsEmpty());  // still held: nothing new
  // Release runs the state commands again in the same order with their state inverted: +forward
  // gives 0 and -fire gives 1. Cmd has no state and is skipped.
  EXPECT_THAT(Key('K', false), ElementsAre("3002:0:null", "3006:1:null"));
  Run("Bind j Cmd");
  Key('J', true);
  EXPECT_THAT(Key('J', false), IsEmpty());  // no state command: release runs nothing
}

TEST_F(ConsoleTest, BindToAliasOfStateCommand) {
  Run("Alias go \"+forward\"");
  Run("Bind w go");
  EXPECT_THAT(Key('W', true), ElementsAre("3002:1:null"));
  EXPECT_THAT(Key('W', false), ElementsAre("3002:0:null"));
}

TEST_F(ConsoleTest, ReleasePassReachesStateCommandsOfAliasesWithParameters) {
  Run("Alias go \"+forward; Cmd %1; Vehicle:fire\"");
  Run("Bind x \"go a\"");
  EXPECT_THAT(Key('X', true), ElementsAre("3002:1:null", "3000:1:a", "3006:1:null"));
  EXPECT_THAT(Key('X', false), ElementsAre("3002:0:null", "3006:0:null"));
}

TEST_F(ConsoleTest, ReleasePassRunsExec) {
  // The CR before the line feed must not end up in the argument, and the last line has to run
  // without a line end.
  WriteFile(dir_ / "onkey.cfg", "Cmd fromscript\r\n-forward");
  Run("Bind e \"+forward; Exec onkey\"");
  EXPECT_THAT(Key('E', true), ElementsAre("3002:1:null", "3000:1:fromscript", "3002:0:null"));
  // The script runs again on release; its ordinary command is skipped, its
  // state command is inverted.
  EXPECT_THAT(Key('E', false), ElementsAre("3002:0:null", "3002:1:null"));
}

TEST_F(ConsoleTest, BindsFollowFocus) {
  Run("Bind UP +forward");
  g_active = 0;
  EXPECT_THAT(Key(0x26, true), IsEmpty());  // inactive window: no poll
  g_active = 1;
  EXPECT_THAT(Key(0x26, true), ElementsAre("3002:1:null"));
  g_active = 0;
  EXPECT_THAT(Key(0x26, true), ElementsAre("3002:0:null"));  // focus lost releases
  g_active = 1;
  // The key never went up in between: after a release forced by lost focus, a key still down
  // counts as a new press.
  EXPECT_THAT(Key(0x26, true), ElementsAre("3002:1:null"));
  g_trace.clear();
  qorConsoleTest_ReleaseHeldBinds();  // the console opens
  EXPECT_THAT(g_trace, ElementsAre("3002:0:null"));
}

TEST_F(ConsoleTest, UnbindAllAndUnknownKey) {
  Run("Bind a Other; Bind b Other");
  Run("Unbind ALL");
  EXPECT_THAT(Key('A', true), IsEmpty());
  EXPECT_THAT(Key('B', true), IsEmpty());
  Run("Bind NOTAKEY Other");
  EXPECT_THAT(Plain(), HasSubstr("Unknown key: NOTAKEY"));
  Run("Unbind NOTAKEY");
  EXPECT_THAT(Plain(), HasSubstr("Unknown key: NOTAKEY"));
}

TEST_F(ConsoleTest, BindMayRebindItsOwnKey) {
  // As with aliases, a bind may replace or remove itself while its text runs; the rest of the old
  // text still completes, which "Cmd last" after "Unbind q" checks below. The releases in between
  // are needed because a held key starts nothing new.
  Run("Bind q \"Cmd one; Bind q Other\"");
  EXPECT_THAT(Key('Q', true), ElementsAre("3000:1:one"));
  Key('Q', false);
  EXPECT_THAT(Key('Q', true), ElementsAre("3001:0"));
  Key('Q', false);
  Run("Bind q \"Unbind q; Cmd last\"");
  EXPECT_THAT(Key('Q', true), ElementsAre("3000:1:last"));
  Key('Q', false);
  EXPECT_THAT(Key('Q', true), IsEmpty());
}

TEST_F(ConsoleTest, MoveIsAStateCommandOfTheConsole) {
  // A bare name is enough: a state command bound without a sign is still called on press and again
  // on release, hence two lines.
  Run("Bind m Move");
  Key('M', true);
  Key('M', false);
  EXPECT_EQ(qorConsoleTest_UrgentLines(), "Stop\nMove\n");
}

}  // namespace
