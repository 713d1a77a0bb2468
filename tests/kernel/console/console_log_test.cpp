// The console log against a reference of its writer: every finished line is
// in the file as soon as it is printed, the file only grows while it is open,
// colour codes never reach it, a killed program keeps every finished line, and
// failures of the log name the file and why, once.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "console_fixture.h"
#include "shell/text_count.h"

using namespace contest;
using ::testing::HasSubstr;

namespace {

// The log's reference: the writer as the console's design gives it, where
// nothing is rubbed out (no backspace). The console text holds at most 5,119
// characters, the log marker among them; everything after the marker has not
// been written yet. After a print, when more than 4,608 characters follow the
// marker, the 4,096 after it are written without their colour codes ("~" and
// the four bytes after it; a code that the piece would cut goes with it) and
// the marker moves behind them; Clear and finalisation write the rest. The
// console goes further (it writes each finished line at once, and ends the
// last line at the end): Expected() is the reference's file, grown to the last
// line end printed. A print that would push unwritten text out of the console
// text loses it in this writer: lost() says so, and the steps avoid it.
class SpecifiedWriter {
 public:
  // Text without "~" and without backspaces.
  void Print(const std::string& t) {
    all_ += t;
    Add(t);
  }
  void Colour(uint32_t argb) {
    std::string code = "~";
    for (int i = 0; i < 4; ++i) code += char((argb >> (8 * i)) & 0xFF);
    Add(code);
  }
  void Clear() {
    Write(text_.size());
    text_.clear();
    marker_ = 0;
    Colour(0xFFFFFFFFu);
  }
  void Finalize() { Write(text_.size()); }

  const std::string& File() const { return file_; }
  const std::string& All() const { return all_; }
  bool lost() const { return lost_; }
  // The console's file: the reference's, and every finished line.
  std::string Expected() const {
    size_t lineEnd = all_.rfind('\n');
    size_t length = std::max(file_.size(), lineEnd == std::string::npos ? 0 : lineEnd + 1);
    return all_.substr(0, length);
  }

 private:
  void Add(const std::string& t) {
    text_ += t;
    if (text_.size() + 1 > 5119) {  // the marker is one of the characters
      size_t drop = text_.size() + 1 - 5119;
      if (drop > marker_) lost_ = true;
      text_.erase(0, drop);
      marker_ = drop > marker_ ? 0 : marker_ - drop;
    }
    if (text_.size() - marker_ > 4608) {
      size_t end = marker_;
      while (end < marker_ + 4096) end += text_[end] == '~' ? 5 : 1;
      Write(end);
    }
  }
  void Write(size_t end) {
    for (size_t i = marker_; i < end;) {
      if (text_[i] == '~') {
        i += 5;
      } else {
        file_ += text_[i++];
      }
    }
    marker_ = end;
  }

  std::string text_;
  size_t marker_ = 0;
  std::string file_, all_;
  bool lost_ = false;
};

// A print ("p", in prints of 2,000 characters, its text an argument), a raw
// print ("r", the text is the format: it may hold a colour code, or a part of
// one), a colour ("c", the text holds the four bytes), or Clear ("x").
struct Step {
  char kind;
  std::string text;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
HRESULT PrintFormat(const std::string& format) { return qorConsole_Print(format.c_str()); }
#pragma GCC diagnostic pop

class ConsoleLog : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    qorConsole_ExecuteString("Clear");
    model_.Clear();
    log_ = dir_ / "console.log";
    ASSERT_EQ(qorConsole_EnableLog(Win(log_).c_str()), S_OK);
  }
  // Runs a step on the console (and on the reference, for the steps it takes:
  // prints without "~" or backspaces, colours and Clear).
  void Apply(const Step& step) {
    if (step.kind == 'p') {
      for (size_t at = 0; at < step.text.size(); at += 2000) {  // one print formats at most 2,047 characters
        std::string part = step.text.substr(at, 2000);
        ASSERT_EQ(qorConsole_Print("%s", part.c_str()), S_OK);
        model_.Print(part);
      }
    } else if (step.kind == 'r') {
      ASSERT_EQ(step.text.find('%'), std::string::npos);
      ASSERT_EQ(PrintFormat(step.text), S_OK);
    } else if (step.kind == 'c') {
      uint32_t argb = 0;
      std::memcpy(&argb, step.text.data(), 4);
      ASSERT_EQ(qorConsole_SetFontColor(argb), S_OK);
      model_.Colour(argb);
    } else {
      qorConsole_ExecuteString("Clear");
      model_.Clear();
    }
  }
  // Finalises the console (and starts it again for the tear-down).
  std::string Finalized() {
    EXPECT_EQ(qorConsole_Finalize(), S_OK);
    model_.Finalize();
    EXPECT_EQ(qorConsole_Initialize(), S_OK);
    return ReadFile(log_);
  }

  SpecifiedWriter model_;
  std::filesystem::path log_;
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

// Prints with backspaces, user tildes, colour codes cut by a piece or printed
// in parts: after each step the file only grows and holds the start of what
// the case writes in the end.
TEST_F(ConsoleLog, FileHoldsEachKindOfPrintOnceWhole) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string file;  // the file once the case's Clear has written it (after the lines before)
  };
  // Each case starts after Clear: the white colour code (5 bytes) first.
  const Case cases[] = {
      {"a user's tilde stays in its line; a backspace after a line end: the file keeps the line end",
       {{'p', "path C:\\PROGRA~1\n"}, {'p', "X\n"}, {'p', "abc\n"}, {'p', "\b"}, {'p', "Z\n"}},
       "path C:\\PROGRA~1\nX\nabc\nZ\n"},
      {"backspaces eat finished lines but not colour codes; a backspace takes a user's tilde whole",
       {{'p', "one\ntwo\n"}, {'p', "\b\b\bX\n"}, {'c', "\x11\x22\x33\xFF"}, {'p', "\b\bY\n"}, {'p', "5~"},
        {'p', "\b!\n"}},
       "one\ntwo\nX\nY\n5!\n"},
      {"a line longer than a piece, then overflow",
       {{'p', Repeat("0123456789", 199) + "\n"}, {'p', std::string(2000, 'b')}, {'p', std::string(2000, 'c')},
        {'p', std::string(2000, 'd') + "\n"}, {'p', "tail\n"}},
       Repeat("0123456789", 199) + "\n" + std::string(2000, 'b') + std::string(2000, 'c') + std::string(2000, 'd') +
           "\ntail\n"},
      {"a colour code cut by the 4,096-character piece stays whole",
       {{'p', std::string(4090, 'k')}, {'c', "\x41\x42\x43\x44"}, {'p', std::string(600, 'z') + "\n"}, {'p', "after\n"}},
       std::string(4090, 'k') + std::string(600, 'z') + "\nafter\n"},
      {"a code that started before a piece ends in the next",
       {{'r', std::string(2000, 'q')}, {'r', std::string(2000, 'q')}, {'r', std::string(88, 'q') + "~AB"}, {'r', "CD\n" + std::string(700, 'r') + "\n"}},
       std::string(4088, 'q') + "\n" + std::string(700, 'r') + "\n"},
      {"a tilde before a line end is no code",
       {{'r', "cost 5~\n"}, {'r', "~\xFF\xFF"}, {'r', "\n"}},
       "cost 5~\n~\xFF\xFF\n"},
      {"backspaces back over the writer's marker",
       {{'p', std::string(4700, 'm') + "\n"}, {'p', std::string(700, '\b') + "after\n"}, {'p', "\b\b\b\b\b\b\bX\n"}},
       std::string(4700, 'm') + "\nafter\nX\n"},
      {"Clear writes what is left and starts again",
       {{'p', "kept\nhalf"}, {'x', ""}, {'p', "\b\bnew\n"}},
       "kept\nhalfnew\n"},
  };
  std::string before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = before + c.file;
    std::string last = ReadFile(log_);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      Apply(c.steps[i]);
      std::string now = ReadFile(log_);
      ASSERT_EQ(now.compare(0, last.size(), last), 0) << "the file changed what it held, step " << i;
      ASSERT_EQ(now, whole.substr(0, now.size())) << "after step " << i;
      last = now;
    }
    qorConsole_ExecuteString("Clear");
    ASSERT_EQ(ReadFile(log_), whole);
    before = whole;
  }
  EXPECT_EQ(Finalized(), before);
}

// Prints that are all there at once or come in parts: the file grows with each
// line end, and only then.
TEST_F(ConsoleLog, EachFinishedLineIsInTheFileAsSoonAsItEnds) {
  qorConsole_Print("one");
  EXPECT_EQ(ReadFile(log_), "");
  qorConsole_Print(" two\nthree");
  EXPECT_EQ(ReadFile(log_), "one two\n");
  qorConsole_SetFontColor(0xFF112233u);
  qorConsole_Print("\n");
  EXPECT_EQ(ReadFile(log_), "one two\nthree\n");
  qorConsole_Print("50~");  // a "~" that may start a code: its line waits
  EXPECT_EQ(ReadFile(log_), "one two\nthree\n");
  qorConsole_Print("\n");  // no colour holds a line end: the "~" was a "~"
  EXPECT_EQ(ReadFile(log_), "one two\nthree\n50~\n");
  qorConsole_Print("%s\n", "~/my.cfg");  // an argument's "~" is a "~"
  EXPECT_EQ(ReadFile(log_), "one two\nthree\n50~\n~/my.cfg\n");
  qorConsole_Print("half ~\x01\x02");
  qorConsole_Print("\x03\x04" "code\n");  // a code printed in two parts
  EXPECT_EQ(ReadFile(log_), "one two\nthree\n50~\n~/my.cfg\nhalf code\n");
  qorConsole_Print("unfinished");
  EXPECT_EQ(Finalized(), "one two\nthree\n50~\n~/my.cfg\nhalf code\nunfinished\n");  // the last line ends
}

// Seeded prints of lines long and short, colour codes of every byte and Clear,
// nothing rubbed out: after every step the file is the reference writer's,
// grown to the last finished line, and holds what it held before.
TEST_F(ConsoleLog, SeededRandomPrintsMatchTheSpecifiedWriterAndOnlyGrow) {
  std::mt19937 random(20261216u);
  std::string last;
  int aheadOfLines = 0;  // steps at which a piece, not a line end, says where the file ends
  for (int step = 0; step < 1500; ++step) {
    unsigned what = random() % 40;
    if (what == 0) {
      Apply({'x', ""});
    } else if (what < 6) {
      std::string argb(4, '\0');
      for (char& b : argb) b = char(random() % 256);
      if (what == 1) argb[random() % 4] = "~\n\b~"[random() % 4];  // bytes that the console raises
      Apply({'c', argb});
    } else {
      // Lines of thousands of characters, so that pieces end inside them.
      size_t length = random() % 4 == 0 ? 200 + random() % 300 : random() % 40;
      std::string text;
      for (size_t i = 0; i < length; ++i) text += random() % 5000 == 0 ? '\n' : "ab 12\tx"[random() % 7];
      Apply({'p', text});
    }
    ASSERT_FALSE(model_.lost()) << "the steps pushed unwritten text out, step " << step;
    std::string now = ReadFile(log_);
    ASSERT_EQ(now, model_.Expected()) << "after step " << step;
    ASSERT_EQ(now.compare(0, last.size(), last), 0) << "the file changed what it held, step " << step;
    last = now;
    const size_t lineEnd = model_.All().rfind('\n');
    if (model_.File().size() > (lineEnd == std::string::npos ? 0 : lineEnd + 1)) ++aheadOfLines;
  }
  EXPECT_GT(aheadOfLines, 100) << "the steps must let pieces end inside lines";
  const std::string all = model_.All();
  EXPECT_EQ(Finalized(), all + (all.empty() || all.back() == '\n' ? "" : "\n"));
  EXPECT_EQ(model_.File(), all);
}

// Thousands of prints with colour codes and backspaces, read while they are
// written: the file is the same file throughout, never shorter, every read a
// prefix of the next; no colour byte ever reaches it; at the end it holds each
// line once, a backspace over a finished line leaving it as written.
TEST_F(ConsoleLog, ALongRunOfColouredPrintsOnlyGrowsTheFile) {
  struct stat first {};
  ASSERT_EQ(stat(log_.c_str(), &first), 0);
  std::string last, expected;
  for (int i = 0; i < 3000; ++i) {
    // Colour bytes that no print holds.
    ASSERT_EQ(qorConsole_SetFontColor(0xC1C2C3C4u - uint32_t(i % 3)), S_OK);
    if (i % 7 == 3) {
      qorConsole_Print("line %d, then a backspace over its end\n", i);
      qorConsole_Print("\b;\n");
      expected += "line " + std::to_string(i) + ", then a backspace over its end\n;\n";
    } else {
      qorConsole_Print("line %d of the run\n", i);
      expected += "line " + std::to_string(i) + " of the run\n";
    }
    if (i % 50 != 0) continue;
    struct stat now {};
    ASSERT_EQ(stat(log_.c_str(), &now), 0);
    ASSERT_EQ(now.st_ino, first.st_ino);
    std::string text = ReadFile(log_);
    ASSERT_GE(text.size(), last.size()) << "print " << i;
    ASSERT_EQ(text.compare(0, last.size(), last), 0) << "print " << i;
    ASSERT_EQ(text, expected.substr(0, text.size())) << "print " << i;
    last = text;
  }
  std::string all = Finalized();
  EXPECT_EQ(all, expected);
  EXPECT_EQ(all.find_first_of("~\xC1\xC2\xC3\xC4"), std::string::npos);
}

// A program killed at once keeps every line it finished; only the unfinished
// last one is missing.
TEST_F(ConsoleLog, AKilledProgramKeepsEveryFinishedLine) {
  auto killed = dir_ / "killed.log";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (qorConsole_EnableLog(Win(killed).c_str()) != S_OK) _exit(3);
    for (int i = 0; i < 2000; ++i) {
      qorConsole_SetFontColor(0xFF00FF00u + uint32_t(i));
      qorConsole_Print("finished line %d\n", i);
    }
    qorConsole_Print("unfinished");
    raise(SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "finished line " + std::to_string(i) + "\n";
  EXPECT_EQ(ReadFile(killed), expected);
}

// Opening a log empties an existing file; a second log on the same name
// starts it again.
TEST_F(ConsoleLog, AnExistingFileIsEmptiedWhenTheLogOpens) {
  auto again = dir_ / "again.log";
  WriteFile(again, std::string(10000, 'o') + "\nold last line\n");
  ASSERT_EQ(qorConsole_EnableLog(Win(again).c_str()), S_OK);
  EXPECT_EQ(ReadFile(again), "");
  qorConsole_Print("new\n");
  EXPECT_EQ(ReadFile(again), "new\n");
  ASSERT_EQ(qorConsole_EnableLog(Win(again).c_str()), S_OK);
  qorConsole_Print("newer\n");
  EXPECT_EQ(ReadFile(again), "newer\n");
}

TEST_F(ConsoleLog, ALogThatClosesKeepsWhatWasPrintedWhileItWasOpen) {
  qorConsole_Print("first\nhalf");
  auto second = dir_ / "second.log";
  ASSERT_EQ(qorConsole_EnableLog(Win(second).c_str()), S_OK);
  qorConsole_Print(" line\n");
  EXPECT_EQ(ReadFile(log_), "first\nhalf\n");  // its last line ends
  EXPECT_EQ(ReadFile(second), " line\n");
}

// A log that cannot be opened, or cannot take a line, is named with why at
// once, in one line said once (on the console and on standard error);
// "Command failed." ends its line.
TEST_F(ConsoleLog, ALogThatCannotBeCreatedIsNamedWithWhy) {
  struct Case {
    std::string name;
    const char* why;
    bool command;  // through SetLogFile (a command line holds at most 255 characters)
  };
  auto fifo = dir_ / "fifo.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<Case> cases = {
      {Win(dir_ / "no_such_folder" / "x.log"), "No such file or directory", true},
      {Win(dir_), "it is a folder", true},
      {Win(dir_) + "\\" + std::string(300, 'l'), "the name is longer than 255 characters", false},
      {Win(fifo), "it is a named pipe with no reader", true},
  };
  if (access("/dev/full", W_OK) == 0) cases.push_back({"/dev/full", "No space left on device", true});
  if (access("/proc/version", R_OK) == 0)
    cases.push_back({"/proc/version", "it is a file that cannot be written", true});
  for (const Case& c : cases) {
    qorConsole_ExecuteString("Clear");
    ::testing::internal::CaptureStderr();
    if (c.command) {
      qorConsole_ExecuteString(("console:SetLogFile \"" + c.name + "\"").c_str());
      qorConsole_Print("after\n");
    } else {
      EXPECT_EQ(qorConsole_EnableLog(c.name.c_str()), E_FAIL);
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string said = "Console EnableLog: can't create the log file " + c.name + ": " + c.why + "\n";
    EXPECT_EQ(CountOf(Plain(), said), 1u) << Plain();
    EXPECT_EQ(CountOf(Plain(), "Console EnableLog"), 1u) << Plain();
    if (c.command) {
      EXPECT_THAT(Plain(), HasSubstr("\nCommand failed.\nafter\n")) << c.name;
    }
    EXPECT_EQ(CountOf(err, said), 1u) << err;
    EXPECT_EQ(CountOf(err, "Console EnableLog"), 1u) << err;
  }
}

// A log that stops taking lines (here past the file size limit) says so once,
// on standard error and on the console.
TEST_F(ConsoleLog, ALogThatStopsBeingWrittenSaysSoOnce) {
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  if (before.rlim_max != RLIM_INFINITY && before.rlim_max < 4096) GTEST_SKIP() << "file size limit too low";
  auto limited = dir_ / "limited.log";
  ASSERT_EQ(qorConsole_EnableLog(Win(limited).c_str()), S_OK);
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &saved), 0);
  struct rlimit small = before;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 200; ++i) qorConsole_Print("line %d\n", i);
  qorConsole_Print("%s\n", std::string(1500, 'x').c_str());
  qorConsole_Print("%s\n", std::string(1500, 'y').c_str());
  qorConsole_Print("%s\n", std::string(1500, 'z').c_str());  // past a piece
  qorConsole_ExecuteString("Clear");
  std::string err = ::testing::internal::GetCapturedStderr();
  setrlimit(RLIMIT_FSIZE, &before);
  sigaction(SIGXFSZ, &saved, nullptr);
  const std::string said = "Console log: writing " + Win(limited) + " failed: File too large";
  size_t first = err.find(said);
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find(said, first + 1), std::string::npos) << err;
  std::string urgent = qorConsoleTest_UrgentLines();
  first = urgent.find(said);
  ASSERT_NE(first, std::string::npos) << urgent;
  EXPECT_EQ(urgent.find(said, first + 1), std::string::npos) << urgent;
  EXPECT_EQ(urgent.find("SaveLogFile"), std::string::npos) << urgent;
  EXPECT_LE(std::filesystem::file_size(limited), 1000u);
}

}  // namespace
