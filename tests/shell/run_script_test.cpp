// scripts/run.sh as a user runs it, on the program this build made: it is told
// (QOR_RUN_TREE) to run a private copy of the build tree's program folder as it
// is, so nothing is built again and nothing is written into the build tree.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "shell/text_count.h"
#include "support/case_name.h"
#include "support/reference_image.h"
#include "support/temp_folder.h"

#ifndef QOR_SOURCE_DIR
#error "QOR_SOURCE_DIR names the source tree"
#endif

namespace {

namespace fs = std::filesystem;

// The text after "<label>: " on the first line of text that starts with it
// ("" when none does).
std::string LineAfter(const std::string& text, const std::string& label) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(label + ": ", 0) == 0) return line.substr(label.size() + 2);
  return "";
}

// A PNG as 0xAARRGGBB words, top row first; empty when it cannot be read.
std::vector<uint32_t> ReadPng(const fs::path& path, int* width, int* height) {
  int channels = 0;
  stbi_uc* pixels = stbi_load(path.c_str(), width, height, &channels, 4);
  if (!pixels) return {};
  std::vector<uint32_t> argb(size_t(*width) * size_t(*height));
  for (size_t i = 0; i < argb.size(); ++i)
    argb[i] = 0xFF000000u | uint32_t(pixels[i * 4]) << 16 | uint32_t(pixels[i * 4 + 1]) << 8 | pixels[i * 4 + 2];
  stbi_image_free(pixels);
  return argb;
}

class RunScript : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = qortest::MakeTempFolder("qorRunScript");
    ASSERT_FALSE(tree_.empty());
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    ASSERT_TRUE(fs::exists(bin / "base" / "__worlds" / "demo.qorWorld")) << "the build writes the demo world";
    ASSERT_TRUE(fs::is_directory(bin / "QORVEPLUGINS")) << "the build places the vehicle plug-ins";
    fs::create_directory(tree_ / "bin");
    fs::copy_file(bin / "qorShell", tree_ / "bin" / "qorShell");
    for (const auto& entry : fs::directory_iterator(bin))
      if (entry.path().extension() == ".so") fs::copy_file(entry.path(), tree_ / "bin" / entry.path().filename());
    fs::copy(bin / "base", tree_ / "bin" / "base", fs::copy_options::recursive);
    fs::copy(bin / "QORVEPLUGINS", tree_ / "bin" / "QORVEPLUGINS", fs::copy_options::recursive);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(tree_, ec);
  }
  // The shell then runs on the test build of the platform library, whose clock
  // moves a fixed 20 ms with every presented frame: the race, the last frame
  // and the measured frame rate are the same on a fast and on a loaded machine.
  void UseFixedFrameTime() {
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    ASSERT_TRUE(fs::exists(bin / "libqorPlatformTest.so")) << "the test build of the platform";
    fs::copy_file(bin / "libqorPlatformTest.so", tree_ / "bin" / "libqorPlatform.so",
                  fs::copy_options::overwrite_existing);
    environment_ += "QOR_TEST_FRAME_MS=20 ";
  }
  // Runs scripts/run.sh with the display variables, the headless settings of
  // the test run and the script's own settings taken away, then the given
  // ones. A run that should end on its own has no time limit (the script's
  // QOR_RUN_TIMEOUT is 0 unless the environment sets it): how long it takes
  // depends on the machine. Returns the exit code (-1 when it did not exit).
  int Run(const std::string& environment, const std::string& arguments) {
    // Under the sanitizers the runtime is preloaded into bash and sed too,
    // which leave their memory to the end of the process: leaks are not
    // looked for in this run (the world shell tests look for the shell's).
    std::string asan;
    if (const char* options = std::getenv("ASAN_OPTIONS"))
      asan = "ASAN_OPTIONS='" + std::string(options) + ":detect_leaks=0' ";
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QOR_HEADLESS -u SDL_VIDEODRIVER -u QOR_RUN_TICKS QOR_RUN_TIMEOUT=0 " +
        asan + environment_ + environment + " bash '" QOR_SOURCE_DIR "/scripts/run.sh' " + arguments + " > '" +
        (tree_ / "out.txt").string() + "' 2> '" + (tree_ / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  std::string Out() { return qortest::ReadWholeFile(tree_ / "out.txt"); }
  std::string Err() { return qortest::ReadWholeFile(tree_ / "err.txt"); }
  std::string TreeVariable() { return "QOR_RUN_TREE='" + tree_.string() + "'"; }
  // Processes still running this tree's shell.
  size_t ShellsLeft() {
    size_t n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      std::error_code unreadable;
      if (fs::read_symlink(entry.path() / "exe", unreadable) == tree_ / "bin" / "qorShell") ++n;
    }
    return n;
  }

  fs::path tree_;
  std::string environment_;
};

TEST_F(RunScript, WithoutADisplayRunsTheDemoHeadlessAndWritesItsLastFrameReference) {
  UseFixedFrameTime();
  // The caller's arguments reach the shell: the window's outer size gives the
  // picture's, its inside.
  ASSERT_EQ(Run(TreeVariable() + " QOR_RUN_TICKS=300", "-width 320 -height 240"), 0) << Out() << Err();
  const std::string out = Out();
  EXPECT_EQ(CountOf(out, "No display (neither DISPLAY nor WAYLAND_DISPLAY is set)"), 1u) << out;
  EXPECT_EQ(CountOf(out, "300 ticks"), 1u) << out;
  // It says so once: the shell, asked to run headless, adds nothing.
  EXPECT_EQ(CountOf(Err(), "there is no display"), 0u) << Err();

  const std::string path = LineAfter(out, "Last frame");
  EXPECT_EQ(path, (tree_ / "demo_last_frame.png").string()) << out;
  int width = 0, height = 0;
  const std::vector<uint32_t> frame = ReadPng(path, &width, &height);
  ASSERT_FALSE(frame.empty()) << "the printed path names a PNG: " << path;
  EXPECT_LE(width, 320);
  EXPECT_LE(height, 240);
  // With fixed frame times, 300 ticks end where the demo world's reference
  // picture of its race was taken.
  EXPECT_TRUE(qortest::MatchesReference("world_demo_shell", width, height, frame));
  // 20 ms a frame on the test build's clock.
  EXPECT_EQ(LineAfter(out, "Frame rate"), "50.0 frames a second") << out;
  // The mission ended the run: the check that ends a run without one let it be.
  const std::string log = qortest::ReadWholeFile(tree_ / "headless_run.log");
  EXPECT_EQ(CountOf(log, "Sample mission: ended after 300 ticks"), 1u) << log;
}

TEST_F(RunScript, WithoutADisplayTheDefaultRunEndsWithAPictureAndAFrameRate) {
  // The real clock and the default length and window. Where the race stands
  // when it ends, and so what the picture shows, depends on the machine's
  // speed and load (the fixed clock above shows what the scene is); here only
  // what holds at any speed: a picture of the window's inside, not one flat
  // colour, and a frame rate above 0.
  ASSERT_EQ(Run(TreeVariable(), ""), 0) << Out() << Err();
  const std::string out = Out();
  EXPECT_EQ(CountOf(out, "600 ticks"), 1u) << out;
  const std::string path = LineAfter(out, "Last frame");
  ASSERT_EQ(path, (tree_ / "demo_last_frame.png").string()) << out;
  int width = 0, height = 0;
  const std::vector<uint32_t> frame = ReadPng(path, &width, &height);
  ASSERT_FALSE(frame.empty()) << path;
  // The inside of a 640 x 480 window: its size less the frame's.
  EXPECT_LE(width, 640);
  EXPECT_GT(width, 640 * 9 / 10);
  EXPECT_LE(height, 480);
  EXPECT_GT(height, 480 * 9 / 10);
  size_t other = 0;
  for (uint32_t c : frame) other += c != frame[0];
  EXPECT_GT(other, 0u) << "the picture is one flat colour";
  const std::string rate = LineAfter(out, "Frame rate");
  char* end = nullptr;
  const double value = std::strtod(rate.c_str(), &end);
  EXPECT_GT(value, 0.0) << out;
  EXPECT_STREQ(end, " frames a second") << out;
}

TEST_F(RunScript, WithADisplayStartsTheShellInAWindowWithTheArguments) {
  // A display that cannot be opened: SDL falls back to drawing offscreen on
  // its own, as on a machine without one, and the shell says so; the script
  // runs the shell as it always has, with the caller's arguments (a script
  // that quits), and writes no picture.
  std::ofstream(tree_ / "bin" / "quit.cfg") << "Shell:Quit\n";
  ASSERT_EQ(Run(TreeVariable() + " DISPLAY=:7777", "-width 320 -height 240 -sctipt quit.cfg"), 0) << Out() << Err();
  EXPECT_EQ(CountOf(Out(), "No display"), 0u) << Out();
  EXPECT_EQ(CountOf(Out(), "Last frame"), 0u) << Out();
  EXPECT_FALSE(fs::exists(tree_ / "demo_last_frame.png"));
  EXPECT_EQ(CountOf(Err(), "qorShell: there is no display"), 1u) << Err();
}

TEST_F(RunScript, AfterAGoodRunALogThatCannotBeReadGivesThePictureAndAnUnknownFrameRate) {
  // A folder where the console log would go: the shell cannot write it, the
  // run itself is good.
  fs::create_directory(tree_ / "headless_run.log");
  ASSERT_EQ(Run(TreeVariable() + " QOR_RUN_TICKS=20", "-width 160 -height 120"), 0) << Out() << Err();
  const std::string out = Out();
  const std::string path = LineAfter(out, "Last frame");
  EXPECT_EQ(path, (tree_ / "demo_last_frame.png").string()) << out;
  int width = 0, height = 0;
  EXPECT_FALSE(ReadPng(path, &width, &height).empty()) << path;
  EXPECT_EQ(LineAfter(out, "Frame rate"), "unknown frames a second") << out;
}

class RunScriptBadInput : public RunScript {};

TEST_F(RunScriptBadInput, ATreeWithoutTheProgramIsNamedAndNothingRuns) {
  fs::remove_all(tree_ / "bin");
  EXPECT_EQ(Run(TreeVariable(), ""), 1);
  EXPECT_NE(Err().find((tree_ / "bin" / "qorShell").string()), std::string::npos) << Err();
  EXPECT_EQ(CountOf(Out(), "Last frame"), 0u) << Out();
  EXPECT_EQ(Run("QOR_RUN_TREE=/nonexistent/qor", ""), 1);
  EXPECT_NE(Err().find("/nonexistent/qor"), std::string::npos) << Err();
}

TEST_F(RunScriptBadInput, AWrongSettingIsNamedAndNothingRuns) {
  for (const char* setting : {"QOR_RUN_TICKS=0", "QOR_RUN_TICKS=ten", "QOR_RUN_TICKS=-5",
                              "QOR_RUN_TIMEOUT=3s", "QOR_RUN_TIMEOUT=-1", "QOR_RUN_TIMEOUT=1e3"}) {
    EXPECT_EQ(Run(TreeVariable() + " " + setting, ""), 2) << setting;
    const std::string variable = std::string(setting).substr(0, std::string(setting).find('='));
    EXPECT_NE(Err().find("run.sh: " + variable + " is"), std::string::npos) << setting << ": " << Err();
    EXPECT_EQ(Out(), "") << setting;
    EXPECT_FALSE(fs::exists(tree_ / "headless_run.cfg")) << setting;
  }
}

// A world or mission library that cannot be loaded: nothing would end the run,
// so it ends at once, with the reason, long before the time limit.
struct Broken {
  const char* what;
  void (*breakTree)(const fs::path& bin);
  const char* reason;     // run.sh's words
  const char* shellSays;  // the shell's own message (standard error)
  const char* logSays;    // in the console log the script points to
};

class RunScriptBrokenTree : public RunScript, public ::testing::WithParamInterface<Broken> {};

TEST_P(RunScriptBrokenTree, EndsAtOnceWithTheReason) {
  const Broken& c = GetParam();
  c.breakTree(tree_ / "bin");
  EXPECT_EQ(Run(TreeVariable() + " QOR_RUN_TIMEOUT=60", ""), 1) << Out() << Err();
  const std::string err = Err();
  EXPECT_EQ(CountOf(err, std::string("run.sh: the headless run failed: ") + c.reason), 1u) << err;
  EXPECT_GE(CountOf(err, c.shellSays), 1u) << err;
  EXPECT_EQ(CountOf(err, "QOR_RUN_TIMEOUT"), 0u) << "not the time limit:\n" << err;
  EXPECT_EQ(CountOf(Out(), "Last frame"), 0u) << Out();
  EXPECT_EQ(CountOf(err, "its console log: " + (tree_ / "headless_run.log").string()), 1u) << err;
  const std::string log = qortest::ReadWholeFile(tree_ / "headless_run.log");
  EXPECT_GE(CountOf(log, c.logSays), 1u) << log;
  EXPECT_EQ(ShellsLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Demo, RunScriptBrokenTree,
    ::testing::Values(
        Broken{"without the demo world", [](const fs::path& bin) { fs::remove(bin / "base/__worlds/demo.qorWorld"); },
               "the world 'demo' could not be loaded", "World loading failure", "World loading failure"},
        Broken{"with a damaged demo world",
               [](const fs::path& bin) { fs::resize_file(bin / "base/__worlds/demo.qorWorld", 5000); },
               "the world 'demo' could not be loaded", "World loading failure", "World loading failure"},
        Broken{"with a mission library that cannot be loaded",
               [](const fs::path& bin) { std::ofstream(bin / "qorsamplemission.so") << "no library\n"; },
               "the mission library of the world 'demo' could not be loaded", "qorMission: Mission File",
               "No functions has been presented in module Mission"}),
    qortest::NameFromWhat());

TEST_F(RunScriptBadInput, AWorldThatCannotBeLoadedIsNamed) {
  EXPECT_EQ(Run(TreeVariable() + " QOR_RUN_TIMEOUT=60", "-world nosuchworld"), 1) << Out() << Err();
  EXPECT_EQ(CountOf(Err(), "the world 'nosuchworld' could not be loaded"), 1u) << Err();
  EXPECT_EQ(CountOf(Err(), "there is no " + (tree_ / "bin/base/__worlds/nosuchworld.qorWorld").string()), 1u)
      << Err();
  EXPECT_EQ(CountOf(Err(), "demo"), 0u) << Err();
  EXPECT_EQ(ShellsLeft(), 0u);
}

TEST_F(RunScriptBadInput, AShellThatDoesNotEndIsStoppedAtTheTimeLimit) {
  // A run far longer than the limit at any speed; the log is named only where
  // the shell wrote one (a folder in its place, the second time).
  for (bool logWritten : {true, false}) {
    if (!logWritten) {
      fs::remove(tree_ / "headless_run.log");
      fs::create_directory(tree_ / "headless_run.log");
    }
    EXPECT_EQ(Run(TreeVariable() + " QOR_RUN_TICKS=999999999 QOR_RUN_TIMEOUT=2", ""), 1) << Out() << Err();
    EXPECT_EQ(CountOf(Err(), "the shell was still running after 2 seconds (QOR_RUN_TIMEOUT) and was stopped"), 1u)
        << Err();
    EXPECT_EQ(CountOf(Err(), "its console log: " + (tree_ / "headless_run.log").string()), logWritten ? 1u : 0u)
        << Err();
    EXPECT_EQ(CountOf(Err(), "no console log was written"), logWritten ? 0u : 1u) << Err();
    EXPECT_EQ(CountOf(Out(), "Last frame"), 0u) << Out();
    EXPECT_EQ(ShellsLeft(), 0u);
  }
}

// The caller's arguments as the shell reads them (words split at blanks and
// dashes, a keyword taking the next word): a keyword left without its value,
// or a script of the caller's, neither takes the run's own arguments nor keeps
// the run's script from ending the run with its picture.
struct CallerArguments {
  const char* what;
  const char* arguments;
  int width, height;  // the window asked for
};
void PrintTo(const CallerArguments& c, std::ostream* os) { *os << c.arguments; }

class RunScriptArguments : public RunScript, public ::testing::WithParamInterface<CallerArguments> {};

TEST_P(RunScriptArguments, CannotTakeTheRunsOwn) {
  const CallerArguments& c = GetParam();
  // The caller's script leaves its mark in the console log: a command the
  // shell does not know.
  std::ofstream(tree_ / "bin" / "mine.cfg") << "Shell:MineRan\r\n";
  // The limit only turns a hang into a failure: a good run ends long before.
  ASSERT_EQ(Run(TreeVariable() + " QOR_RUN_TICKS=20 QOR_RUN_TIMEOUT=120", c.arguments), 0) << Out() << Err();
  int width = 0, height = 0;
  const std::string path = LineAfter(Out(), "Last frame");
  ASSERT_FALSE(ReadPng(path, &width, &height).empty()) << Out();
  // The picture is the window's inside: its size less the frame's.
  EXPECT_LE(width, c.width);
  EXPECT_GE(width, c.width - 40);
  EXPECT_LE(height, c.height);
  EXPECT_GE(height, c.height - 40);
  const bool callerScript = std::string(c.arguments).find("mine.cfg") != std::string::npos;
  const std::string log = qortest::ReadWholeFile(tree_ / "headless_run.log");
  EXPECT_EQ(CountOf(log, "Unknown command: 'MineRan'"), callerScript ? 1u : 0u) << log;
  EXPECT_EQ(CountOf(log, "Sample mission: ended after 20 ticks"), 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Shell, RunScriptArguments,
    ::testing::Values(CallerArguments{"a dangling keyword", "-width 320 -height", 320, 480},
                      CallerArguments{"a dangling keyword in one word", "'-width 320-height'", 320, 480},
                      CallerArguments{"a dangling script keyword", "-width 320 -sctipt", 320, 480},
                      CallerArguments{"a dangling world keyword", "WIDTH 320 -World", 320, 480},
                      CallerArguments{"a script of the caller's", "-sctipt mine.cfg -height 240 -width 320", 320, 240}),
    qortest::NameFromWhat());

}  // namespace
