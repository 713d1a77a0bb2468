// Console input that is too long, too many, or refers to what is gone: a clear
// message or refusal, never an overrun.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "console_fixture.h"
#include "support/mutation.h"

using namespace contest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

class ConsoleBadInput : public ConsoleTest {};

TEST_F(ConsoleBadInput, LineFarLongerThanTheBuffer) {
  std::string line = "Cmd " + std::string(10000, 'x');
  g_trace.clear();
  EXPECT_EQ(qorConsole_ExecuteString(line.c_str()), E_FAIL);
  EXPECT_THAT(g_trace, IsEmpty());
  EXPECT_THAT(Plain(), HasSubstr("\nThis command has more then 255 simbols\n"));
  std::string edge(255, ' ');
  edge.replace(0, 3, "Cmd");
  EXPECT_EQ(qorConsole_ExecuteString(edge.c_str()), S_OK);  // 255 characters still run
  EXPECT_THAT(g_trace, ElementsAre("3000:0"));
  edge += ' ';
  EXPECT_EQ(qorConsole_ExecuteString(edge.c_str()), E_FAIL);
  EXPECT_EQ(qorConsole_ExecuteString(nullptr), E_FAIL);
}

TEST_F(ConsoleBadInput, ScriptLineFarLongerThanTheBuffer) {
  WriteFile(dir_ / "long.cfg", "Cmd " + std::string(5000, 'y') + "\r\nCmd ok\nCmd " + std::string(300, 'z'));
  EXPECT_THAT(Run("Exec long"), ElementsAre("3000:1:ok"));
  EXPECT_THAT(Plain(), HasSubstr("This command has more then 255 simbols"));
}

TEST_F(ConsoleBadInput, MoreThanSixteenArguments) {
  std::string sixteen = "Many";
  for (int i = 1; i <= 16; ++i) sixteen += " a" + std::to_string(i);
  auto calls = Run(sixteen);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_THAT(calls[0], HasSubstr("|a16"));  // the sixteenth argument is not the command word
  auto none = Run(sixteen + " a17 a18");
  EXPECT_THAT(none, IsEmpty());
  EXPECT_THAT(Plain(), HasSubstr("Error: Command 'Many' has more than 16 arguments.\n"));
  Run("Print 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30");
}

TEST_F(ConsoleBadInput, NamesLongerThanTheirFields) {
  std::string group(40, 'G');
  EXPECT_EQ(qorConsole_RegisterCommand(group.c_str(), "x", 0, Trace, 0, 0, 0), E_FAIL);
  std::string name(100, 'n');
  ASSERT_EQ(qorConsole_RegisterCommand("Long", name.c_str(), 0, Trace, 4000, 0, 0), S_OK);
  EXPECT_EQ(name, std::string(100, 'n'));  // the caller's string is left alone
  uint32_t id = 0;
  ASSERT_EQ(qorConsole_GetCommandID("Long", name.substr(0, 63).c_str(), &id), S_OK);
  EXPECT_EQ(id, 4000u);
  EXPECT_THAT(Run("Long:" + name.substr(0, 63)), ElementsAre("4000:0"));
  EXPECT_THAT(Run(group + ":Cmd"), IsEmpty());
  EXPECT_THAT(Plain(), HasSubstr("No functions has been presented in module " + group + "."));
  EXPECT_EQ(qorConsole_RegisterCommand("Long", "bad", -1, Trace, 0, 0, 0), E_FAIL);
  EXPECT_EQ(qorConsole_RegisterCommand("Long", "bad", 1000, Trace, 0, 0, 0), E_FAIL);
  EXPECT_EQ(qorConsole_RegisterCommand("Long", "", 0, Trace, 0, 0, 0), E_FAIL);
  EXPECT_EQ(qorConsole_ExecuteCommand((group + std::string(40, 'x') + ":Cmd").c_str()), S_OK);
}

TEST_F(ConsoleBadInput, CommandUnregisteredWhileRecorded) {
  Run("Alias a \"Cmd q; Other\"");
  Run("Bind k \"Other; +forward\"");
  ASSERT_EQ(qorConsole_UnregisterCommand("", "Other"), S_OK);
  EXPECT_THAT(Run("a"), ElementsAre("3000:1:q"));
  EXPECT_THAT(Plain(), HasSubstr("Unknown command: 'Other'\n"));
  EXPECT_THAT(Key('K', true), ElementsAre("3002:1:null"));
  EXPECT_THAT(Key('K', false), ElementsAre("3002:0:null"));
  // Registered again, the recording does not come back to life silently.
  ASSERT_EQ(qorConsole_RegisterCommand("Other", 0, Trace, kOther, 0, 0), S_OK);
  EXPECT_THAT(Run("a"), ElementsAre("3000:1:q"));
}

TEST_F(ConsoleBadInput, UnregisterFromInsideARunningAlias) {
  Run("Alias u \"UnregCommand Cmd; Cmd x; Other\"");
  EXPECT_THAT(Run("u"), ElementsAre("3001:0"));
  EXPECT_THAT(Plain(), HasSubstr("Unknown command: 'Cmd'\n"));
}

TEST_F(ConsoleBadInput, FormattedPrintFarLongerThanThePrintBuffer) {
  qorConsole_ExecuteString("Clear");
  std::string big(10000, 'p');
  EXPECT_EQ(qorConsole_Print("%s%s", big.c_str(), big.c_str()), S_OK);
  EXPECT_EQ(Plain(), std::string(2047, 'p'));
  qorConsole_ExecuteString("Clear");
  EXPECT_EQ(qorConsole_Print("%5000d|%s", 7, "tail"), S_OK);
  EXPECT_EQ(Plain().size(), 2047u);
  qorConsole_ExecuteString("Clear");
  EXPECT_EQ(qorConsole_UrgentPrint("%s", big.c_str()), S_OK);
  EXPECT_EQ(Plain(), "\n" + std::string(2047, 'p') + "\n");
}

TEST_F(ConsoleBadInput, KeyNamesOutsideTheTable) {
  for (const char* name : {"NOTAKEY", "\xC3\xA9", "\xFF", "DontDelete", "F25", "VK_F1"}) {
    Run(std::string("Bind \"") + name + "\" Other");
    EXPECT_THAT(Plain(), HasSubstr(std::string("Unknown key: ") + name)) << name;
  }
}

TEST_F(ConsoleBadInput, UnloadingTheRunningScript) {
  WriteFile(dir_ / "gone.cfg", "UnloadScript gone\r\nCmd still\r\nReloadScript gone\r\nCmd end");
  ASSERT_EQ(qorConsole_LoadScript("gone"), S_OK);
  EXPECT_THAT(Run("Exec gone"), ElementsAre("3000:1:still", "3000:1:end"));
  EXPECT_EQ(qorConsoleTest_ScriptLoaded("gone.cfg"), 1);
  Run("UnloadScript all");
  EXPECT_EQ(qorConsoleTest_ScriptLoaded("gone.cfg"), 0);
}

TEST_F(ConsoleBadInput, AliasesCallingEachOtherStop) {
  Run("Alias b Other");
  Run("Alias a b");
  Run("Alias b a");  // b calls a, a calls b
  g_trace.clear();
  Run("a");
  EXPECT_THAT(g_trace, IsEmpty());
  EXPECT_THAT(Plain(), HasSubstr("Unknown command: 'a'\n"));
}

TEST_F(ConsoleBadInput, ScriptPathsLongerThanTheirBuffers) {
  std::string name(400, 's');
  EXPECT_EQ(qorConsole_LoadScript(name.c_str()), E_HANDLE);
  EXPECT_EQ(qorConsole_ExecuteFile(name.c_str()), E_HANDLE);
  std::string log = Win(dir_) + "\\" + std::string(300, 'l');
  EXPECT_EQ(qorConsole_EnableLog(log.c_str()), E_FAIL);
  EXPECT_EQ(qorConsole_EnableLog(""), S_OK);
}

TEST_F(ConsoleBadInput, ScriptWithBinaryContent) {
  std::string text = "Cmd a\r\n";
  for (int i = 1; i < 256; ++i) text += char(i);
  text += "\r\nCmd b\r\n";
  text += std::string("\0Cmd hidden", 11);
  WriteFile(dir_ / "binary.cfg", text);
  auto calls = Run("Exec binary");
  ASSERT_GE(calls.size(), 1u);
  EXPECT_EQ(calls.front(), "3000:1:a");
  EXPECT_EQ(calls.back(), "3000:1:b");  // the text ends at its first zero
}

}  // namespace

namespace {

// Lines built at random (fixed seed) from the pieces of the language, with
// aliases and binds defined and run among them: every line is handled without
// a crash, and the console stays usable.
TEST_F(ConsoleBadInput, RandomLinesOfTheLanguage) {
  const char* pieces[] = {"Cmd", "Other", "forward", "+forward", "-forward", "Shell:", "Shell:LoadWorld", "World:Quit",
                          "Vehicle:fire", "Nope:", ":", "::", ";", ";", "//", "\"", "\"\"", "\"a b\"", "%1", "%2",
                          "%99", "%-1", "%", "Alias", "Bind", "Unbind", "al1", "al2", "k", "F1", "all", "..",
                          "Print", "UrgentPrint", "Exec", "nothing", "1", "0", "~",
                          "\xFF", "\t", "   ", "echo", "Clear", "AliasesList", "Many", "x", "Move", "+Move"};
  std::mt19937 rng(12345);
  std::uniform_int_distribution<size_t> pick(0, sizeof(pieces) / sizeof(pieces[0]) - 1);
  std::uniform_int_distribution<int> words(1, 24);
  auto randomLine = [&](bool quotes) {
    std::string line;
    for (int w = words(rng); w > 0; --w) line += std::string(pieces[pick(rng)]) + (rng() % 3 ? " " : "");
    if (!quotes) line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
    return line;
  };
  g_trace.clear();
  for (int n = 0; n < 20000; ++n) {
    qorConsole_ExecuteString(randomLine(true).c_str());
    if (n % 10 == 0) {
      const char* targets[] = {"Alias al1 \"", "Alias al2 \"", "Bind k \"", "Bind F1 \"", "Bind 1 \""};
      qorConsole_ExecuteString((targets[rng() % 5] + randomLine(false).substr(0, 200) + "\"").c_str());
    }
    if (n % 50 == 0) {
      for (int key : {int('K'), 0x70, int('1')}) {
        g_keys[key] = int16_t(rng() % 2 ? 0x8000 : 0);
        qorConsole_PollBinds();
      }
      qorConsole_ExecuteString("al1 a b; al2 c");
    }
  }
  size_t calls = g_trace.size();
  EXPECT_GT(calls, 1000u);  // the lines did reach commands
  std::string aliases = (qorConsole_ExecuteString("Clear; AliasesList"), Plain());
  EXPECT_NE(aliases.find("al1\n"), std::string::npos);
  qorConsole_ExecuteString("..");
  ASSERT_EQ(qorConsole_RegisterCommand("Fresh", 1, Trace, 0, 0, 0), S_OK);
  EXPECT_THAT(Run("Fresh ok"), ::testing::SizeIs(1));
}

}  // namespace

namespace {

// A piece that is only a sign (and blanks) has an empty command word: it is
// answered like any name that matches nothing, runs nothing, and the pieces
// after it still run. Each way a line reaches the language is tried.
struct SignOnlyCase {
  const char* label;
  const char* line;
};
void PrintTo(const SignOnlyCase& c, std::ostream* os) { *os << c.label; }

class ConsoleSignOnlyBadInput : public ConsoleTest, public ::testing::WithParamInterface<SignOnlyCase> {};

TEST_P(ConsoleSignOnlyBadInput, EmptyCommandWordIsAnUnknownCommand) {
  const std::string line = GetParam().line;
  const std::string unknown = "Unknown command: ''\n";
  // Straight through the language.
  qorConsole_ExecuteString("Clear");
  EXPECT_THAT(Run(line), IsEmpty());
  EXPECT_EQ(Plain(), unknown);
  // With a command after it on the same line.
  qorConsole_ExecuteString("Clear");
  EXPECT_THAT(Run(line + ";Cmd after"), ElementsAre("3000:1:after"));
  EXPECT_EQ(Plain(), unknown);
  // Through the direct call, which hands a word that begins with a sign to the
  // language; any other word names no command and is passed over in silence.
  qorConsole_ExecuteString("Clear");
  g_trace.clear();
  EXPECT_EQ(qorConsole_ExecuteCommand(line.c_str(), "x", "y"), S_OK);
  EXPECT_THAT(g_trace, IsEmpty());
  EXPECT_EQ(Plain(), line[0] == '+' || line[0] == '-' ? unknown : "");
  // Recorded into an alias and a bind: refused when recorded, nothing runs later.
  qorConsole_ExecuteString("Clear");
  EXPECT_THAT(Run("Alias signed \"" + line + ";Other\""), IsEmpty());
  EXPECT_THAT(Run("Bind k \"" + line + ";+forward\""), IsEmpty());
  EXPECT_EQ(Plain(), unknown + unknown);
  EXPECT_THAT(Run("signed"), ElementsAre("3001:0"));
  EXPECT_THAT(Key('K', true), ElementsAre("3002:1:null"));
  EXPECT_THAT(Key('K', false), ElementsAre("3002:0:null"));
  // As a script line.
  WriteFile(dir_ / "signed.cfg", "Cmd first\r\n" + line + "\r\nCmd last");
  qorConsole_ExecuteString("Clear");
  EXPECT_THAT(Run("Exec signed"), ElementsAre("3000:1:first", "3000:1:last"));
  EXPECT_EQ(Plain(), unknown);
}

const SignOnlyCase kSignOnlyCases[] = {
    {"PlusBlank", "+ "},
    {"MinusBlank", "- "},
    {"MinusTab", "-\t"},
    {"BlanksAroundPlus", "  +  "},
    {"TabsAroundMinus", "\t-\t\t"},
    {"PlusBlankTab", "+ \t"},
};

INSTANTIATE_TEST_SUITE_P(Signs, ConsoleSignOnlyBadInput, ::testing::ValuesIn(kSignOnlyCases),
                         [](const ::testing::TestParamInfo<SignOnlyCase>& info) { return info.param.label; });

// Random lines built from the characters and words of the language — quotes,
// ";", ":", "+", "-", "//", blanks, tabs, "%" parameters, long words, lines of
// 255 and 256 characters — run as lines, as alias and bind bodies, through the
// direct call and as script lines. Seeded; QOR_FUZZ_ITERATIONS runs longer and
// QOR_FUZZ_SEED picks another seed.
class ConsoleFuzzBadInput : public ConsoleTest {
 protected:
  std::string RandomLine(std::mt19937& rng, size_t maxLength) {
    static const char* const kWords[] = {
        "Cmd",   "Other", "forward", "Move",   "Print", "echo",     "Clear", "Many", "Alias", "Bind",
        "Unbind", "AliasesList", "Exec", "fz", "Shell", "World",   "Vehicle", "Quit", "LoadWorld", "fire",
        "console", "Nope", "..",   "a1",     "a2",    "k",        "F1",    "all",  "%1",    "%2",
        "%0",    "%17",   "%",     "\xFF",   "~",     "1"};
    static const char kSigns[] = {'"', ';', ':', '+', '-', ' ', '\t', '/', '%', '"', ' ', ';'};
    std::string line;
    // Mostly short lines, which reach commands; some up to the longest.
    size_t target = rng() % 3 ? rng() % 48 : rng() % (maxLength + 1);
    while (line.size() < target) {
      switch (rng() % 8) {
        case 0: case 1: case 2: line += kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))]; break;
        case 3: case 4: line += kSigns[rng() % sizeof(kSigns)]; break;
        case 5: line += "//"; break;
        case 6: line += std::string(1 + rng() % 80, char('a' + rng() % 26)); break;
        default: break;
      }
      if (rng() % 3) line += rng() % 4 ? ' ' : '\t';
    }
    if (line.size() > maxLength) line.resize(maxLength);
    return line;
  }
};

TEST_F(ConsoleFuzzBadInput, RandomLinesOfTheLanguageCharacters) {
  const qortest::FuzzRun run = qortest::FuzzSettings(5000, 20240517);
  const unsigned long iterations = run.iterations;
  std::mt19937 rng(run.seed);
  SCOPED_TRACE(run.Trace());
  const int keys[] = {'K', 0x70, '1'};
  g_trace.clear();
  for (unsigned long n = 0; n < iterations; ++n) {
    std::string line = RandomLine(rng, 300);
    if (n % 16 == 0) line.resize(255 + n / 16 % 2, 'x');  // the longest line, and one past it
    HRESULT expected = line.size() >= 256 ? E_FAIL : S_OK;
    ASSERT_EQ(qorConsole_ExecuteString(line.c_str()), expected) << "line " << n << ": " << line;
    switch (n % 8) {
      case 1: {  // an alias body, then the alias with arguments
        std::string body = RandomLine(rng, 120);
        body.erase(std::remove(body.begin(), body.end(), '"'), body.end());
        qorConsole_ExecuteString(("Alias a" + std::to_string(1 + rng() % 2) + " \"" + body + "\"").c_str());
        qorConsole_ExecuteString(("a1 " + RandomLine(rng, 60) + ";a2").c_str());
        break;
      }
      case 3: {  // a bind body, pressed and released
        std::string body = RandomLine(rng, 120);
        body.erase(std::remove(body.begin(), body.end(), '"'), body.end());
        const char* names[] = {"k", "F1", "1"};
        qorConsole_ExecuteString((std::string("Bind ") + names[rng() % 3] + " \"" + body + "\"").c_str());
        for (int key : keys) {
          g_keys[key] = int16_t(rng() % 2 ? 0x8000 : 0);
          qorConsole_PollBinds();
        }
        break;
      }
      case 5:  // the direct call, whose word may carry a sign; its caller hands as
               // many arguments as the command takes, so as many as any command takes
        qorConsole_ExecuteCommand(RandomLine(rng, 40).c_str(), "p", "q", "r", "s", "t", "u", "v", "w", "x", "y",
                                  "z", "a", "b", "c", "d", "e", "f", "g", "h", "i");
        break;
      case 7: {  // a script of random lines (no nested Exec, to keep the run short)
        std::string text;
        for (int i = int(rng() % 4); i >= 0; --i) {
          std::string l = RandomLine(rng, 280);
          for (size_t at; (at = l.find("Exec")) != std::string::npos;) l.replace(at, 4, "Ex");
          text += l + (rng() % 4 ? "\r\n" : "\n");
        }
        WriteFile(dir_ / "fz.cfg", text);
        qorConsole_ExecuteString("UnloadScript fz");
        EXPECT_EQ(qorConsole_ExecuteFile("fz"), S_OK);
        break;
      }
      default: break;
    }
  }
  if (run.Tallied()) {
    EXPECT_GT(g_trace.size(), iterations / 50);  // the lines did reach commands
  }
  // Everything let go, the console is still whole: back to the root group, a
  // new command registers and runs, and the console's own commands answer.
  for (int key : keys) {
    g_keys[key] = 0;
    qorConsole_PollBinds();
  }
  qorConsole_ExecuteString("..");
  ASSERT_EQ(qorConsole_RegisterCommand("Fresh", 1, Trace, 0, 0, 0), S_OK);
  EXPECT_THAT(Run("Fresh ok"), ElementsAre(::testing::EndsWith(":1:ok")));
  EXPECT_THAT(Run("Cmd a \"b c\""), ElementsAre("3000:2:a|b c"));
  qorConsole_ExecuteString("Clear; Print done");
  EXPECT_EQ(Plain(), "done \n");
}

}  // namespace
