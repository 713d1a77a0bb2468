// The console log against a model of its piece writer: the log gets exactly
// the bytes the writer writes, whatever the prints, and every finished line is
// in the file as soon as it is printed. Failures of the log name the file and
// why, once.
#include <gmock/gmock.h>

#include <cstring>
#include <random>

#include "console_fixture.h"

using namespace contest;
using ::testing::HasSubstr;

namespace {

// The console text as the log's writer sees it: at most 5,119 characters, the
// marker one of them (kMarker; the tests print no such byte). Text after the
// marker has not been written; more than 4,608 characters after it write the
// first 4,096 of them, without colour codes ("~" and the four bytes after it,
// within the piece written).
class WriterModel {
 public:
  static constexpr char kMarker = '\x9C';

  // One print: the text is appended, the oldest characters go (text after the
  // marker is written before it goes), backspaces take the byte before them
  // (not the marker: the character before the marker then), then one piece
  // when more than 4,608 characters follow the marker.
  void Print(const std::string& t) {
    size_t start = buffer_.size();
    buffer_ += t;
    if (buffer_.size() > 5119) {
      size_t drop = buffer_.size() - 5119;
      size_t m = buffer_.find(kMarker);
      if (drop <= m) {
        buffer_.erase(0, drop);
      } else {
        size_t w = drop - m;
        Save(buffer_.substr(m + 1, w));
        buffer_ = kMarker + buffer_.substr(m + 1 + w);
      }
      start = start > drop ? start - drop : 0;
    }
    for (size_t i = start; i < buffer_.size();) {
      if (buffer_[i] != '\b') {
        ++i;
        continue;
      }
      buffer_.erase(i, 1);
      if (i == 0) continue;  // nothing before it
      size_t victim = i - 1;
      if (buffer_[victim] == kMarker) {  // written already: the character before the marker goes
        if (victim == 0) continue;
        --victim;
      }
      buffer_.erase(victim, 1);
      --i;
    }
    size_t m = buffer_.find(kMarker);
    if (buffer_.size() - m - 1 > 4608) {
      Save(buffer_.substr(m + 1, 4096));
      buffer_.erase(m, 1);
      buffer_.insert(m + 4096, 1, kMarker);
    }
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
    Save(After());
    buffer_ = kMarker;
    Colour(0xFFFFFFFFu);
  }
  void Finalize() { Save(After()); }

  // The whole log once the writer has written everything it will.
  const std::string& Written() const { return log_; }
  // The file now: what the writer wrote, then the finished lines of what a
  // save of the rest would write.
  std::string FileNow() const {
    std::string rest = Plain(After());
    size_t end = rest.rfind('\n');
    return log_ + (end == std::string::npos ? "" : rest.substr(0, end + 1));
  }

 private:
  std::string After() const { return buffer_.substr(buffer_.find(kMarker) + 1); }
  static std::string Plain(const std::string& piece) {
    std::string out;
    for (size_t i = 0; i < piece.size(); ++i) {
      if (piece[i] == '~')
        i += 4;
      else
        out += piece[i];
    }
    return out;
  }
  void Save(const std::string& piece) { log_ += Plain(piece); }

  std::string buffer_ = std::string(1, kMarker);
  std::string log_;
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
  // Runs a step on the console and on the model; the file holds what the
  // model says a crash now would leave.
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
  // Finalises the console (and starts it again for the tear-down); the file
  // then holds everything the writer wrote.
  std::string Finalized() {
    EXPECT_EQ(qorConsole_Finalize(), S_OK);
    model_.Finalize();
    EXPECT_EQ(qorConsole_Initialize(), S_OK);
    return ReadFile(log_);
  }

  WriterModel model_;
  std::filesystem::path log_;
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

TEST_F(ConsoleLog, FileFollowsTheWriterForEveryKindOfPrint) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Each case starts after Clear: the white colour code (5 bytes) first.
  const Case cases[] = {
      {"a colour code across line ends, a backspace after a line end",
       {{'p', "path C:\\PROGRA~1\n"}, {'p', "X\n"}, {'p', "abc\n"}, {'p', "\b"}, {'p', "Z\n"}}},
      {"backspaces eat finished lines and colour bytes",
       {{'p', "one\ntwo\n"}, {'p', "\b\b\bX\n"}, {'c', "\x11\x22\x33\xFF"}, {'p', "\b\bY\n"}}},
      {"a line longer than a piece, then overflow",
       {{'p', Repeat("0123456789", 199) + "\n"}, {'p', std::string(2000, 'b')}, {'p', std::string(2000, 'c')},
        {'p', std::string(2000, 'd') + "\n"}, {'p', "tail\n"}}},
      {"a colour code cut by the 4,096-character piece",
       {{'p', std::string(4090, 'k')}, {'c', "\x41\x42\x43\x44"}, {'p', std::string(600, 'z') + "\n"}, {'p', "after\n"}}},
      {"a code that started before a piece ends in the next",
       {{'p', std::string(4088, 'q') + "~AB"}, {'p', "CD\n" + std::string(700, 'r') + "\n"}}},
      {"backspaces back over the writer's marker",
       {{'p', std::string(4700, 'm') + "\n"}, {'p', std::string(700, '\b') + "after\n"}, {'p', "\b\b\b\b\b\b\bX\n"}}},
      {"Clear writes what is left and starts again",
       {{'p', "kept\nhalf"}, {'x', ""}, {'p', "\b\bnew\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      Apply(c.steps[i]);
      ASSERT_EQ(ReadFile(log_), model_.FileNow()) << "after step " << i;
    }
    qorConsole_ExecuteString("Clear");
    model_.Clear();
    ASSERT_EQ(ReadFile(log_), model_.Written());
  }
  EXPECT_EQ(Finalized(), model_.Written());
  // The first case in words: "~1\nX\n" is a colour code, and the backspace
  // takes the new line after "abc".
  EXPECT_THAT(model_.Written(), HasSubstr("path C:\\PROGRAabcZ\n"));
}

TEST_F(ConsoleLog, SeededRandomPrintsMatchTheWriter) {
  std::mt19937 random(20261216u);
  const char alphabet[] = "ab ~\n\n\b12";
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
    ASSERT_EQ(ReadFile(log_), model_.FileNow()) << "after step " << step;
  }
  EXPECT_EQ(Finalized(), model_.Written());
}

TEST_F(ConsoleLog, ALogThatClosesKeepsWhatWasPrintedWhileItWasOpen) {
  qorConsole_Print("first\nhalf");
  auto second = dir_ / "second.log";
  ASSERT_EQ(qorConsole_EnableLog(Win(second).c_str()), S_OK);
  qorConsole_Print(" line\n");
  EXPECT_EQ(ReadFile(log_), "first\nhalf");
  EXPECT_EQ(ReadFile(second), " line\n");
}

TEST_F(ConsoleLog, ALogThatCannotBeCreatedIsNamedWithWhy) {
  struct Case {
    std::string name;
    const char* why;
    bool command;  // through SetLogFile (a command line holds at most 255 characters)
  };
  const Case cases[] = {
      {Win(dir_ / "no_such_folder" / "x.log"), "No such file or directory", true},
      {Win(dir_), "Is a directory", true},
      {Win(dir_) + "\\" + std::string(300, 'l'), "the name is longer than 255 characters", false},
  };
  for (const Case& c : cases) {
    qorConsole_ExecuteString("Clear");
    ::testing::internal::CaptureStderr();
    if (c.command)
      qorConsole_ExecuteString(("console:SetLogFile \"" + c.name + "\"").c_str());
    else
      EXPECT_EQ(qorConsole_EnableLog(c.name.c_str()), E_FAIL);
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string said = "Console EnableLog: can't create the log file " + c.name + ": " + c.why;
    EXPECT_THAT(Plain(), HasSubstr("Console EnableLog: Invalid Handle Value\n")) << c.name;
    EXPECT_THAT(Plain(), HasSubstr(said + "\n")) << c.name;
    if (c.command) {
      EXPECT_THAT(Plain(), HasSubstr("Command failed.")) << c.name;
    }
    EXPECT_THAT(err, HasSubstr(said)) << c.name;
  }
}

TEST_F(ConsoleLog, ALogThatStopsBeingWrittenSaysSoOnce) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(qorConsole_EnableLog("/dev/full"), S_OK);
  for (int i = 0; i < 20; ++i) qorConsole_Print("line %d\n", i);
  qorConsole_Print("%s\n", std::string(1500, 'x').c_str());
  qorConsole_Print("%s\n", std::string(1500, 'y').c_str());
  qorConsole_Print("%s\n", std::string(1500, 'z').c_str());  // past a piece
  qorConsole_ExecuteString("Clear");
  std::string err = ::testing::internal::GetCapturedStderr();
  const std::string said = "Console log: writing /dev/full failed: No space left on device";
  size_t first = err.find(said);
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find(said, first + 1), std::string::npos) << err;
  std::string urgent = qorConsoleTest_UrgentLines();
  first = urgent.find(said);
  ASSERT_NE(first, std::string::npos) << urgent;
  EXPECT_EQ(urgent.find(said, first + 1), std::string::npos) << urgent;
  EXPECT_EQ(urgent.find("SaveLogFile"), std::string::npos) << urgent;
}

}  // namespace
