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

using namespace contest;
using ::testing::HasSubstr;

namespace {

// The log's reference. The console text keeps at most 5,119 characters; a
// colour code ("~" and the four bytes after it, once they are all there) is one
// cell: the oldest cells leave to make room, and a backspace takes the last
// character before it that is not a code. The log follows the text with two
// places in it: the writer's marker (more than 4,608 characters after it hand
// the 4,096 after it on, as do Clear, finalisation and text after it leaving
// the console) and the written point: the file holds the text before it,
// without colour codes, and every finished line is written as soon as it ends.
// A place never falls inside a code (it moves behind it, or before a code
// still being printed). A backspace over a character the file holds leaves the
// file as it is. At the end the log's last line is ended.
class LogModel {
 public:
  void Print(const std::string& t) {
    size_t start = text_.size();
    if (start + t.size() > 5119) {
      size_t drop = 0;
      for (const Cell& c : Cells())
        if (drop < start + t.size() - 5119) drop = c.at + c.size;
      if (drop > marker_) HandOn(Outside(drop));
      marker_ = marker_ > drop ? marker_ - drop : 0;
      written_ = written_ > drop ? written_ - drop : 0;
      text_.erase(0, drop);
      start -= drop;
    }
    text_ += t;
    std::string out;
    std::vector<bool> code;
    for (const Cell& c : Cells()) {
      if (c.at < start || c.code || text_[c.at] != '\b') {
        out += text_.substr(c.at, c.size);
        code.insert(code.end(), c.size, c.code);
        continue;
      }
      for (size_t k = out.size(); k-- > 0;) {
        if (code[k]) continue;
        out.erase(k, 1);
        code.erase(code.begin() + long(k));
        if (k < written_) --written_;
        if (k < marker_) --marker_;
        break;
      }
    }
    text_ = out;
    if (text_.size() - marker_ > 4608) HandOn(Outside(marker_ + 4096));
    size_t lineEnd = std::string::npos;
    for (const Cell& c : Cells()) {
      if (c.at < written_) continue;
      if (c.unfinished) break;
      if (!c.code && text_[c.at] == '\n') lineEnd = c.at;
    }
    if (lineEnd != std::string::npos) Write(lineEnd + 1);
  }
  // A colour code, its bytes 0, 8 and 10 raised by one.
  void Colour(uint32_t argb) {
    std::string code = "~";
    for (int i = 0; i < 4; ++i) {
      unsigned char b = (argb >> (8 * i)) & 0xFF;
      if (b == 0 || b == 8 || b == 10) ++b;
      code += char(b);
    }
    Print(code);
  }
  void Clear() {
    HandOn(Outside(text_.size()));
    text_.clear();
    marker_ = written_ = 0;
    Colour(0xFFFFFFFFu);
  }
  void Finalize() {
    HandOn(Outside(text_.size()));
    if (!file_.empty() && file_.back() != '\n') file_ += '\n';
  }
  // The file as it is now.
  const std::string& File() const { return file_; }

 private:
  struct Cell {
    size_t at, size;
    bool code, unfinished;  // unfinished: a "~" without four bytes after it yet
  };
  std::vector<Cell> Cells() const {
    std::vector<Cell> cells;
    for (size_t i = 0; i < text_.size();) {
      bool code = text_[i] == '~' && i + 4 < text_.size();
      cells.push_back({i, code ? 5u : 1u, code, text_[i] == '~' && !code});
      i += cells.back().size;
    }
    return cells;
  }
  // pos, moved out of the code it falls in.
  size_t Outside(size_t pos) const {
    for (const Cell& c : Cells()) {
      if (c.at >= pos) break;
      if (c.unfinished) return c.at;
      if (c.at + c.size > pos) return c.at + c.size;
    }
    return pos;
  }
  void Write(size_t end) {
    for (const Cell& c : Cells())
      if (c.at >= written_ && c.at < end && !c.code && !c.unfinished) file_ += text_[c.at];
    written_ = std::max(written_, end);
  }
  void HandOn(size_t end) {
    if (end > written_) Write(end);
    marker_ = end;
  }

  std::string text_;
  size_t marker_ = 0, written_ = 0;
  std::string file_;
};

// A print ("p", in prints of 2,000 characters), a colour ("c", the text holds
// the four bytes), or Clear ("x").
struct Step {
  char kind;
  std::string text;
};

class ConsoleLog : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    qorConsole_ExecuteString("Clear");
    model_.Clear();
    log_ = dir_ / "console.log";
    ASSERT_EQ(qorConsole_EnableLog(Win(log_).c_str()), S_OK);
  }
  // Runs a step on the console and on the model.
  void Apply(const Step& step) {
    if (step.kind == 'p') {
      for (size_t at = 0; at < step.text.size(); at += 2000) {  // one print formats at most 2,047 characters
        std::string part = step.text.substr(at, 2000);
        ASSERT_EQ(qorConsole_Print("%s", part.c_str()), S_OK);
        model_.Print(part);
      }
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

  LogModel model_;
  std::filesystem::path log_;
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

TEST_F(ConsoleLog, FileFollowsTheReferenceForEveryKindOfPrint) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string file;  // the file once the case's Clear has written it (after the lines before)
  };
  // Each case starts after Clear: the white colour code (5 bytes) first.
  const Case cases[] = {
      {"a colour code across line ends, a backspace after a line end: the file keeps the line end",
       {{'p', "path C:\\PROGRA~1\n"}, {'p', "X\n"}, {'p', "abc\n"}, {'p', "\b"}, {'p', "Z\n"}},
       "path C:\\PROGRAabc\nZ\n"},
      {"backspaces eat finished lines but not colour codes",
       {{'p', "one\ntwo\n"}, {'p', "\b\b\bX\n"}, {'c', "\x11\x22\x33\xFF"}, {'p', "\b\bY\n"}},
       "one\ntwo\nX\nY\n"},
      {"a line longer than a piece, then overflow",
       {{'p', Repeat("0123456789", 199) + "\n"}, {'p', std::string(2000, 'b')}, {'p', std::string(2000, 'c')},
        {'p', std::string(2000, 'd') + "\n"}, {'p', "tail\n"}},
       Repeat("0123456789", 199) + "\n" + std::string(2000, 'b') + std::string(2000, 'c') + std::string(2000, 'd') +
           "\ntail\n"},
      {"a colour code cut by the 4,096-character piece stays whole",
       {{'p', std::string(4090, 'k')}, {'c', "\x41\x42\x43\x44"}, {'p', std::string(600, 'z') + "\n"}, {'p', "after\n"}},
       std::string(4090, 'k') + std::string(600, 'z') + "\nafter\n"},
      {"a code that started before a piece ends in the next",
       {{'p', std::string(4088, 'q') + "~AB"}, {'p', "CD\n" + std::string(700, 'r') + "\n"}},
       std::string(4088, 'q') + "\n" + std::string(700, 'r') + "\n"},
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
    for (size_t i = 0; i < c.steps.size(); ++i) {
      Apply(c.steps[i]);
      ASSERT_EQ(ReadFile(log_), model_.File()) << "after step " << i;
    }
    qorConsole_ExecuteString("Clear");
    model_.Clear();
    ASSERT_EQ(ReadFile(log_), model_.File());
    ASSERT_EQ(ReadFile(log_), before + c.file);
    before += c.file;
  }
  EXPECT_EQ(Finalized(), model_.File());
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
  qorConsole_Print("50~\n");  // a "~" starts a code: the line end is one of its bytes
  EXPECT_EQ(ReadFile(log_), "one two\nthree\n");
  qorConsole_Print("abc\n");  // "~\nabc" is the code
  EXPECT_EQ(ReadFile(log_), "one two\nthree\n50\n");
  qorConsole_Print("unfinished");
  EXPECT_EQ(Finalized(), "one two\nthree\n50\nunfinished\n");  // the last line ends
}

// The seeded prints mix colour codes, raw "~", line ends and backspaces; after
// every step the file is the reference's and holds what it held before.
TEST_F(ConsoleLog, SeededRandomPrintsMatchTheReferenceAndOnlyGrow) {
  std::mt19937 random(20261216u);
  const char alphabet[] = "ab ~\n\n\b12";
  std::string last;
  for (int step = 0; step < 300; ++step) {
    unsigned what = random() % 20;
    if (what == 0) {
      Apply({'x', ""});
    } else if (what < 4) {
      std::string argb(4, '\0');
      for (char& b : argb) b = char(random() % 256);
      Apply({'c', argb});
    } else {
      size_t length = random() % 8 == 0 ? 500 + random() % 1500 : random() % 40;
      std::string text;
      for (size_t i = 0; i < length; ++i) text += alphabet[random() % (sizeof(alphabet) - 1)];
      Apply({'p', text});
    }
    std::string now = ReadFile(log_);
    ASSERT_EQ(now, model_.File()) << "after step " << step;
    ASSERT_EQ(now.compare(0, last.size(), last), 0) << "the file changed what it held, step " << step;
    last = now;
  }
  EXPECT_EQ(Finalized(), model_.File());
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
// once; "Command failed." ends its line.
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
    EXPECT_THAT(Plain(), HasSubstr("Console EnableLog: Invalid Handle Value\n")) << c.name;
    EXPECT_THAT(Plain(), HasSubstr(said)) << c.name;
    if (c.command) {
      EXPECT_THAT(Plain(), HasSubstr("\nCommand failed.\nafter\n")) << c.name;
    }
    EXPECT_THAT(err, HasSubstr(said)) << c.name;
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
