// Console output: formatter, text buffer, urgent lines, log file, history.
#include <gmock/gmock.h>

#include <cfloat>
#include <climits>
#include <cstdio>

#include "console_fixture.h"
#include "qor/platform/assert.h"

using namespace contest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class ConsoleOutput : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    qorConsole_ExecuteString("Clear");
  }
  // What one print adds to the text.
  template <typename... A>
  std::string Printed(const char* format, A... args) {
    std::string before = qorConsoleTest_Text();
    EXPECT_EQ(qorConsole_Print(format, args...), S_OK) << format;
    std::string after = qorConsoleTest_Text();
    return after.substr(before.size());
  }
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
TEST_F(ConsoleOutput, FormatterConversions) {
  char expect[128];
  EXPECT_EQ(Printed("%5.2f", 3.14159), " 3.14");
  EXPECT_EQ(Printed("100%%"), "100%");
  EXPECT_EQ(Printed("%d|%i", INT_MIN, -7), "-2147483648|-7");
  EXPECT_EQ(Printed("%u %x %X %o", 4000000000u, 0xdeadbeefu, 0xabcu, 8u), "4000000000 deadbeef ABC 10");
  EXPECT_EQ(Printed("%lld %llu", LLONG_MIN, ULLONG_MAX), "-9223372036854775808 18446744073709551615");
  EXPECT_EQ(Printed("%zu %ld", size_t(1) << 40, -(1L << 40)), "1099511627776 -1099511627776");
  EXPECT_EQ(Printed("%I64d", (long long)1 << 50), "1125899906842624");
  EXPECT_EQ(Printed("[%-6s][%6s][%.2s]", "ab", "cd", "efgh"), "[ab    ][    cd][ef]");
  EXPECT_EQ(Printed("%c%c%C", 'o', 'k', '!'), "ok!");
  EXPECT_EQ(Printed("%08.3f|%g|%G|%e", -2.5, 0.0001, 1e20, 12345.678), "-002.500|0.0001|1E+20|1.234568e+04");
  EXPECT_EQ(Printed("%*d|%-*d|%.*s", 5, 42, 4, 7, 3, "abcdef"), "   42|7   |abc");
  EXPECT_EQ(Printed("%s", static_cast<const char*>(nullptr)), "(null)");
  int dummy = 0;
  std::snprintf(expect, sizeof(expect), "%p", static_cast<void*>(&dummy));
  EXPECT_EQ(Printed("%p", static_cast<void*>(&dummy)), expect);
  // Mixed widths: each argument is fetched with its own type.
  EXPECT_EQ(Printed("%d %lld %f %s %u", 1, 2LL, 3.5, "four", 5u), "1 2 3.500000 four 5");
}

TEST_F(ConsoleOutput, BadConversionPrintsNothing) {
  const char* bad[] = {"%", "abc %", "%y", "%5", "%-", "% 1234567890123456789012345678901234567890123456789012345678901234567d"};
  for (const char* f : bad) {
    std::string before = qorConsoleTest_Text();
    unsigned asserts = qorAssertCount();
    EXPECT_EQ(qorConsole_Print(f, 1), E_FAIL) << f;
    EXPECT_EQ(qorAssertCount(), asserts + 1) << f;
    EXPECT_EQ(qorConsoleTest_Text(), before) << f;
  }
  EXPECT_EQ(qorConsole_Print(nullptr), E_FAIL);
}
#pragma GCC diagnostic pop

TEST_F(ConsoleOutput, OverflowKeepsNewestText) {
  std::string all = qorConsoleTest_Text();
  for (char c : {'a', 'b', 'c'}) {
    std::string chunk(1990, c);
    chunk += std::to_string(int(c)) + "#########";
    all += chunk.substr(0, 2000);
    qorConsole_Print("%s", chunk.substr(0, 2000).c_str());
  }
  std::string t = qorConsoleTest_Text();
  ASSERT_EQ(t.size(), 5119u);
  EXPECT_EQ(t, all.substr(all.size() - 5119));
}

TEST_F(ConsoleOutput, BackspaceRemovesCharacterBefore) {
  EXPECT_EQ(Printed("abc\b"), "ab");
  qorConsole_SetFontColor(0xFF112233u);
  std::string before = qorConsoleTest_Text();
  qorConsole_Print("\b\bX");  // the colour code stays, "ab" goes
  EXPECT_EQ(qorConsoleTest_Text(), before.substr(0, before.size() - 7) + before.substr(before.size() - 5) + "X");
}

TEST_F(ConsoleOutput, ColourCodesAvoidControlBytes) {
  qorConsole_SetFontColor(0x000A0800u);
  std::string t = qorConsoleTest_Text();
  EXPECT_EQ(t.substr(t.size() - 5), std::string("~\x01\x09\x0B\x01", 5));
  // A first colour byte "~" would read as a quoted tilde: it is raised as well.
  qorConsole_SetFontColor(0xFF7E7E7Eu);
  t = qorConsoleTest_Text();
  EXPECT_EQ(t.substr(t.size() - 5), "~\x7F\x7E\x7E\xFF");
  qorConsole_Print("after\n");
  EXPECT_EQ(Plain(), "after\n");
}

// A name, a path or an argument the user gave is shown as typed wherever the
// console quotes it back, on the console and in the log: a "~" in it is a "~"
// and eats nothing after it.
TEST_F(ConsoleOutput, AUsersTextIsShownAsTyped) {
  auto log = dir_ / "typed.log";
  ASSERT_EQ(qorConsole_EnableLog(Win(log).c_str()), S_OK);
  const struct {
    const char* line;
    const char* shown;
  } cases[] = {
      {"exec ~/my.cfg", "Can't find file: ~/my.cfg\n"},
      {"LoadScript a~bcdefg", "Can't find script a~bcdefg.\n"},
      {"Print \"cost 5~\"", "cost 5~ \n"},
      {"Print ~~ a~~b~", "~~ a~~b~ \n"},
      {"a~bcdefg 1 2", "Unknown command: 'a~bcdefg'\n"},
      {"UrgentPrint \"~urgent~\"", "\n~urgent~\n"},  // a line of its own
      {"UnloadScript x~yzzy", "Script x~yzzy hadn't been loaded.\n"},
  };
  std::string all;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    qorConsole_ExecuteString("Clear");
    EXPECT_EQ(qorConsole_ExecuteString(c.line), S_OK);
    if (Plain().back() != '\n') qorConsole_Print("\n");
    EXPECT_EQ(Plain(), c.shown) << "the text: " << qorConsoleTest_Text();
    all += c.shown;
  }
  // A line typed at the console is echoed as typed.
  qorConsole_ExecuteString("Clear");
  qorConsoleTest_EnterLine("Print a~bcdefg");
  EXPECT_EQ(Plain(), "\n>Print a~bcdefg\na~bcdefg \n");
  all += "\n>Print a~bcdefg\na~bcdefg \n";
  qorConsole_ExecuteString("Clear");
  EXPECT_EQ(ReadFile(log), all);
}

// Arguments of %s and %c are quoted whatever their width and precision;
// colour codes of the format stay codes; a quoted tilde is never cut in two at
// the end of the print buffer.
TEST_F(ConsoleOutput, ArgumentTildesAreQuotedAndFormatCodesKept) {
  EXPECT_EQ(Printed("~\x01\x02\x03\x04%s|%c|%-4s|%.2s|%5s", "~x", '~', "~", "~~~", "a~"),
            "~\x01\x02\x03\x04~~x|~~|~~   |~~~~|   a~~");
  for (size_t length = 2040; length < 2050; ++length) {
    SCOPED_TRACE(length);
    qorConsole_ExecuteString("Clear");
    const std::string tildes(length, '~');
    std::string added = Printed("%s", tildes.c_str());
    ASSERT_FALSE(added.empty());
    EXPECT_EQ(added.find_first_not_of('~'), std::string::npos);
    EXPECT_EQ(added.size() % 2, 0u) << "a quoted tilde was cut";
    qorConsole_Print("|end\n");
    EXPECT_THAT(Plain(), HasSubstr("~|end\n"));
  }
}

TEST_F(ConsoleOutput, HiddenOutputSwitch) {
  qorConsole_ExecuteString("console:VisibleOutput 0");
  std::string before = qorConsoleTest_Text();
  EXPECT_EQ(qorConsole_Print("lost"), S_OK);
  EXPECT_EQ(qorConsoleTest_Text(), before);
  qorConsoleTest_SetShown(1);
  qorConsole_Print("kept");
  EXPECT_THAT(Plain(), HasSubstr("kept"));
  qorConsoleTest_SetShown(0);
  qorConsole_EnableInvisibleOutput(1);
  qorConsole_Print("again");
  EXPECT_THAT(Plain(), HasSubstr("keptagain"));
}

TEST_F(ConsoleOutput, UrgentLinesExpireByClock) {
  qorConsole_Print("plain");
  qorConsole_UrgentPrint("one\ntwo\n");
  std::string t = qorConsoleTest_Text();
  EXPECT_THAT(t, HasSubstr(std::string("plain\n~\x01\xFF\xFF\xFFone\ntwo~\xFF\xFF\xFF\xFF\n", 21)));
  EXPECT_EQ(qorConsoleTest_UrgentLines(), "one\ntwo\n");
  g_tick += 2000;
  qorConsoleTest_UrgentUpdate();
  EXPECT_EQ(qorConsoleTest_UrgentLines(), "one\ntwo\n");
  g_tick += 1;
  qorConsoleTest_UrgentUpdate();
  EXPECT_EQ(qorConsoleTest_UrgentLines(), "two\n");
  g_tick += 2000;
  qorConsoleTest_UrgentUpdate();
  EXPECT_EQ(qorConsoleTest_UrgentMode(), 1);
  g_tick += 1;
  qorConsoleTest_UrgentUpdate();
  EXPECT_EQ(qorConsoleTest_UrgentLines(), "");
  EXPECT_EQ(qorConsoleTest_UrgentMode(), 0);
  // Shown: the text gets it, the overlay does not.
  qorConsoleTest_SetShown(1);
  qorConsole_UrgentPrint("visible %d", 3);
  EXPECT_EQ(qorConsoleTest_UrgentLines(), "");
  EXPECT_THAT(Plain(), HasSubstr("visible 3\n"));
}

TEST_F(ConsoleOutput, UrgentLineKeepsColourAfterIt) {
  qorConsole_SetFontColor(0xFF203040u);
  qorConsole_UrgentPrint("alert");
  std::string t = qorConsoleTest_Text();
  EXPECT_EQ(t.substr(t.size() - 6), std::string("~\x40\x30\x20\xFF\n", 6));
}

TEST_F(ConsoleOutput, UrgentOverlayClockWraps) {
  g_tick = 0xFFFFFF00u;
  qorConsole_UrgentPrint("wrap");
  g_tick = 0x00000700u;  // 2048 ms later, across the wrap
  qorConsoleTest_UrgentUpdate();
  EXPECT_EQ(qorConsoleTest_UrgentLines(), "");
}

TEST_F(ConsoleOutput, LogHasTextWithoutColourCodes) {
  auto log = dir_ / "console.log";
  WriteFile(log, "old content that must go");
  ASSERT_EQ(qorConsole_EnableLog(Win(log).c_str()), S_OK);
  EXPECT_EQ(ReadFile(log), "");  // replaced
  qorConsole_SetFontColor(0xFFFF0000u);
  qorConsole_Print("red text\n");
  qorConsole_SetFontColor(0xFF7E7E7Eu);  // "~" bytes inside a colour code
  std::string expected = "red text\n";
  for (int i = 0; i < 400; ++i) {
    qorConsole_SetFontColor(0xFF000000u + uint32_t(i));
    std::string line = "line " + std::to_string(i) + "\n";
    qorConsole_Print("%s", line.c_str());
    expected += line;
  }
  qorConsole_UrgentPrint("urgent");
  expected += "urgent\n";
  ASSERT_EQ(qorConsole_Finalize(), S_OK);
  std::string written = ReadFile(log);
  EXPECT_EQ(written, expected);
  ASSERT_EQ(qorConsole_Initialize(), S_OK);  // for the fixture's tear-down
}

TEST_F(ConsoleOutput, LogThroughCommandAndClear) {
  auto log = dir_ / "cmd.log";
  qorConsole_ExecuteString(("console:SetLogFile \"" + Win(log) + "\"").c_str());
  qorConsole_Print("before clearX");
  qorConsole_Print("\b\n");  // edits text the log has not seen yet
  qorConsole_ExecuteString("Clear");
  EXPECT_EQ(ReadFile(log), "before clear\n");
  EXPECT_EQ(Plain(), "");
  qorConsole_EnableLog(nullptr);  // off
  qorConsole_Print("not logged\n");
  qorConsole_ExecuteString("Clear");
  EXPECT_EQ(ReadFile(log), "before clear\n");
}

// The refusal is one urgent line, said once: the saves after it (Clear, more
// text past a log piece, the console's end) say nothing more.
TEST_F(ConsoleOutput, LogThatCannotBeCreated) {
  auto bad = dir_ / "no_such_folder" / "x.log";
  const std::string said = "Console EnableLog: can't create the log file " + Win(bad) + ": No such file or directory\n";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(qorConsole_EnableLog(Win(bad).c_str()), E_FAIL);
  EXPECT_EQ(qorConsoleTest_UrgentLines(), said);
  qorConsole_ExecuteString("Clear");  // a save with the name still set
  for (int i = 0; i < 3; ++i) qorConsole_Print("%s\n", std::string(2000, 'x').c_str());
  EXPECT_EQ(qorConsoleTest_UrgentLines(), said);
  ASSERT_EQ(qorConsole_Finalize(), S_OK);
  ASSERT_EQ(qorConsole_Initialize(), S_OK);  // for the fixture's tear-down
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), said);
  EXPECT_FALSE(std::filesystem::exists(bad));
  qorConsole_ExecuteString(("console:SetLogFile \"" + Win(bad) + "\"").c_str());
  EXPECT_THAT(Plain(), HasSubstr("Command failed."));
}

TEST_F(ConsoleOutput, HistoryRecallsInOrderAndWraps) {
  qorConsoleTest_HistoryAdd("  first  ");
  qorConsoleTest_HistoryAdd("second");
  qorConsoleTest_HistoryAdd("second");  // the same line twice is kept once
  EXPECT_EQ(qorConsoleTest_HistoryBrowse(-1), "second");
  EXPECT_EQ(qorConsoleTest_HistoryBrowse(-1), "first");
  EXPECT_EQ(qorConsoleTest_HistoryBrowse(-1), "");  // wraps to the empty entry
  EXPECT_EQ(qorConsoleTest_HistoryBrowse(-1), "second");
  EXPECT_EQ(qorConsoleTest_HistoryBrowse(1), "");
  EXPECT_EQ(qorConsoleTest_HistoryBrowse(1), "first");

  for (int i = 0; i < 40; ++i) qorConsoleTest_HistoryAdd(("line " + std::to_string(i)).c_str());
  // Fifteen newest lines, newest first, then the empty entry, then around again.
  for (int i = 39; i >= 25; --i) EXPECT_EQ(qorConsoleTest_HistoryBrowse(-1), "line " + std::to_string(i));
  EXPECT_EQ(qorConsoleTest_HistoryBrowse(-1), "");
  EXPECT_EQ(qorConsoleTest_HistoryBrowse(-1), "line 39");
  EXPECT_EQ(qorConsoleTest_HistoryBrowse(1), "");
  EXPECT_EQ(qorConsoleTest_HistoryBrowse(1), "line 25");
}

TEST_F(ConsoleOutput, EnteredLinesReachHistory) {
  qorConsoleTest_EnterLine("Print hello");
  EXPECT_THAT(Plain(), HasSubstr(">Print hello\nhello \n"));
  EXPECT_EQ(qorConsoleTest_HistoryBrowse(-1), "Print hello");
}

}  // namespace
