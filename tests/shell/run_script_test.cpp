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
  // Runs scripts/run.sh with the display variables and the headless settings
  // of the test run taken away, then the given ones. Returns the exit code (-1
  // when it did not exit).
  int Run(const std::string& environment, const std::string& arguments) {
    // Under the sanitizers the runtime is preloaded into bash and sed too,
    // which leave their memory to the end of the process: leaks are not
    // looked for in this run (the world shell tests look for the shell's).
    std::string asan;
    if (const char* options = std::getenv("ASAN_OPTIONS"))
      asan = "ASAN_OPTIONS='" + std::string(options) + ":detect_leaks=0' ";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QOR_HEADLESS -u SDL_VIDEODRIVER " + asan +
                                environment_ + environment + " timeout 250 bash '" QOR_SOURCE_DIR "/scripts/run.sh' " +
                                arguments + " > '" + (tree_ / "out.txt").string() + "' 2> '" +
                                (tree_ / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  std::string Out() { return qortest::ReadWholeFile(tree_ / "out.txt"); }
  std::string Err() { return qortest::ReadWholeFile(tree_ / "err.txt"); }
  std::string TreeVariable() { return "QOR_RUN_TREE='" + tree_.string() + "'"; }

  fs::path tree_;
  std::string environment_;
};

TEST_F(RunScript, WithoutADisplayRunsTheDemoHeadlessAndWritesItsLastFrameReference) {
  UseFixedFrameTime();
  // The caller's arguments reach the shell: the window size sets the picture's.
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
}

TEST_F(RunScript, WithoutADisplayTheDefaultRunEndsWithAPictureAndAFrameRate) {
  // The real clock and the default length and window: sky above, ground below.
  ASSERT_EQ(Run(TreeVariable(), ""), 0) << Out() << Err();
  const std::string out = Out();
  const std::string path = LineAfter(out, "Last frame");
  ASSERT_EQ(path, (tree_ / "demo_last_frame.png").string()) << out;
  int width = 0, height = 0;
  const std::vector<uint32_t> frame = ReadPng(path, &width, &height);
  ASSERT_FALSE(frame.empty()) << path;
  EXPECT_GT(width, 320);
  EXPECT_GT(height, 240);
  size_t sky = 0, ground = 0;
  for (size_t i = 0; i < frame.size(); ++i) {
    const uint32_t c = frame[i];
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    const bool top = i < frame.size() / 4, bottom = i >= frame.size() * 7 / 8;
    sky += top && b > 150 && b > r + 30 && b >= g;                        // the light blue sky
    ground += bottom && !(b > 150 && b > r + 30) && (r | g | b) != 0;  // grass or road, not sky or clear colour
  }
  // Where the race stands depends on the machine's speed: a hill may rise
  // into the top, so a quarter of the top quarter showing sky is enough.
  EXPECT_GT(sky, frame.size() / 4 / 4) << "sky pixels in the top quarter";
  EXPECT_GT(ground, frame.size() / 8 * 9 / 10) << "ground pixels in the bottom eighth";
  const double rate = std::atof(LineAfter(out, "Frame rate").c_str());
  EXPECT_GT(rate, 0.0) << out;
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

class RunScriptBadInput : public RunScript {};

TEST_F(RunScriptBadInput, ATreeWithoutTheProgramIsNamedAndNothingRuns) {
  fs::remove_all(tree_ / "bin");
  EXPECT_EQ(Run(TreeVariable(), ""), 1);
  EXPECT_NE(Err().find((tree_ / "bin" / "qorShell").string()), std::string::npos) << Err();
  EXPECT_EQ(CountOf(Out(), "Last frame"), 0u) << Out();
  EXPECT_EQ(Run("QOR_RUN_TREE=/nonexistent/qor", ""), 1);
  EXPECT_NE(Err().find("/nonexistent/qor"), std::string::npos) << Err();
}

}  // namespace
