// scripts/run.sh as a user runs it, on the program this build made: it is told
// (QOR_RUN_TREE) to run a private copy of the build tree's program folder as it
// is, so nothing is built again and nothing is written into the build tree.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "shell/text_count.h"
#include "support/case_name.h"
#include "support/reference_image.h"
#include "support/socket_file.h"
#include "support/temp_folder.h"
#include "support/x11_display.h"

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
    fs::copy_file(bin / "qorDisplayReach", tree_ / "bin" / "qorDisplayReach");
    // The shell's libraries and modules; not the test builds of the libraries
    // (lib*Test.so, which the shell loads none of: a test that wants one puts
    // it in place of its library), which are nearly half the folder's bytes.
    for (const auto& entry : fs::directory_iterator(bin)) {
      const std::string stem = entry.path().stem().string();
      const bool testBuild = stem.rfind("lib", 0) == 0 && stem.size() > 4 && stem.ends_with("Test");
      if (entry.path().extension() == ".so" && !testBuild)
        fs::copy_file(entry.path(), tree_ / "bin" / entry.path().filename());
    }
    fs::copy(bin / "base", tree_ / "bin" / "base", fs::copy_options::recursive);
    fs::copy(bin / "QORVEPLUGINS", tree_ / "bin" / "QORVEPLUGINS", fs::copy_options::recursive);
  }
  // No run leaves a process behind, passing or failing: what is left of a
  // run's process group (a virtual X server, a shell) is a failure, named, and
  // killed. A failing test shows the run's own output.
  void TearDown() override {
    for (pid_t group : groups_) {
      std::string left;
      for (int waited = 0; waited < 100 && !(left = GroupMembers(group)).empty(); ++waited) usleep(100 * 1000);
      EXPECT_EQ(left, "") << "processes left behind by the run";
      kill(-group, SIGKILL);
      waitpid(group, nullptr, 0);
    }
    if (HasFailure())
      std::cout << "The run's standard output:\n" << Out() << "\nThe run's standard error:\n" << Err() << std::endl;
    std::error_code ec;
    fs::remove_all(tree_, ec);
  }
  // The live processes of a process group but its leader, which the test
  // reaps, as "pid name" lines.
  static std::string GroupMembers(pid_t group) { return Members(group, false); }
  // The live processes of a session, as "pid name" lines.
  static std::string SessionMembers(pid_t session) { return Members(session, true); }
  // Those of a process group (its leader left out) or of a session.
  static std::string Members(pid_t id, bool session) {
    std::string members;
    DIR* proc = opendir("/proc");
    if (!proc) return members;
    while (dirent* entry = readdir(proc)) {
      const pid_t pid = pid_t(std::atol(entry->d_name));
      if (pid <= 0 || (!session && pid == id)) continue;
      const std::string stat = qortest::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
      const size_t name = stat.find(" ("), close = stat.rfind(") ");
      if (name == std::string::npos || close == std::string::npos) continue;
      char state = 0;
      int parent = 0, processGroup = 0, ofSession = 0;
      if (std::sscanf(stat.c_str() + close + 2, "%c %d %d %d", &state, &parent, &processGroup, &ofSession) != 4)
        continue;
      if ((session ? ofSession : processGroup) == id && state != 'Z')
        members += std::to_string(pid) + " " + stat.substr(name + 2, close - name - 2) + "\n";
    }
    closedir(proc);
    return members;
  }
  // Whether a process runs (a zombie its new parent has yet to reap does not).
  static bool Alive(pid_t pid) {
    const std::string status = qortest::ReadWholeFile("/proc/" + std::to_string(pid) + "/status");
    return !status.empty() && status.find("State:\tZ") == std::string::npos;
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
    return Finish(Start(environment, arguments));
  }
  // Under the sanitizers the runtime is preloaded into bash, mktemp, sed and
  // the virtual X server too, which leave their memory to the end of the
  // process: leaks are not looked for in a run of the script (the world shell
  // tests look for the shell's).
  static std::string NoLeakChecks() {
    const char* options = std::getenv("ASAN_OPTIONS");
    return options ? "ASAN_OPTIONS='" + std::string(options) + ":detect_leaks=0' " : std::string();
  }
  // The command line of such a run (from the working folder from_, when set;
  // through wrapper_, when set, such as a virtual X server's xvfb-run).
  std::string Command(const std::string& environment, const std::string& arguments) {
    return (from_.empty() ? std::string() : "cd '" + from_.string() + "' && ") +
           "exec env -u DISPLAY -u WAYLAND_DISPLAY -u QOR_HEADLESS -u SDL_VIDEODRIVER -u QOR_RUN_TICKS "
           "-u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS -u QOR_RUN_XVFB QOR_RUN_TIMEOUT=0 " +
           NoLeakChecks() + environment_ + environment + " " + wrapper_ + " bash '" QOR_SOURCE_DIR
           "/scripts/run.sh' " + arguments + " " +
           (streams_.empty() ? "> '" + (tree_ / "out.txt").string() + "' 2> '" + (tree_ / "err.txt").string() + "'"
                             : streams_);
  }
  // Starts such a run without waiting for it; the process id of its bash.
  pid_t Start(const std::string& environment, const std::string& arguments) {
    return Spawn(Command(environment, arguments));
  }
  // Starts a command in a process group of its own (all that it starts but
  // what leaves the group, the build), which the test ends whatever happens:
  // with SIGINT and SIGQUIT as a terminal's command has them, whatever the
  // test program inherited (a program started in the background ignores them).
  pid_t Spawn(const std::string& command) {
    const pid_t child = fork();
    if (child == 0) {
      setpgid(0, 0);
      signal(SIGINT, SIG_DFL);
      signal(SIGQUIT, SIG_DFL);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (child > 0) {
      setpgid(child, child);
      groups_.push_back(child);
    }
    return child;
  }
  // Waits until this tree's shell runs (at most two minutes): true when it does.
  bool AwaitShell() {
    for (int waited = 0; waited < 1200; ++waited) {
      if (ShellsLeft() > 0) return true;
      usleep(100 * 1000);
    }
    return false;
  }
  // The exit code of a run started with Start (-1 when it did not exit). The
  // run's process is left to be reaped at the end, so that its group's id
  // names no other group until then.
  static int Finish(pid_t child) {
    siginfo_t info{};
    if (child <= 0 || waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT) != 0) return -1;
    return info.si_code == CLD_EXITED ? info.si_status : -1;
  }
  std::string Out() { return qortest::ReadWholeFile(tree_ / "out.txt"); }
  std::string Err() { return qortest::ReadWholeFile(tree_ / "err.txt"); }
  std::string TreeVariable() { return "QOR_RUN_TREE='" + tree_.string() + "'"; }
  // Processes still running this tree's shell.
  size_t ShellsLeft() { return ShellPids().size(); }
  std::vector<pid_t> ShellPids() {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      std::error_code unreadable;
      if (fs::read_symlink(entry.path() / "exe", unreadable) == tree_ / "bin" / "qorShell")
        pids.push_back(pid_t(std::atol(entry.path().filename().c_str())));
    }
    return pids;
  }
  // Waits up to 20 seconds for this tree's shells to end: true when they have.
  bool AwaitNoShell() {
    for (int waited = 0; waited < 200; ++waited) {
      if (ShellsLeft() == 0) return true;
      usleep(100 * 1000);
    }
    return false;
  }
  // The parent of a process (0 when it cannot be read).
  static pid_t ParentOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("PPid:", 0) == 0) return pid_t(std::atol(line.c_str() + 5));
    return 0;
  }
  // The run's own folders and pictures (run_*) left in the tree.
  std::vector<std::string> RunFilesLeft() {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tree_))
      if (entry.path().filename().string().rfind("run_", 0) == 0) left.push_back(entry.path().filename().string());
    return left;
  }

  // Puts the run script, with its parts, in the folder scripts of a clone.
  static void CopyRunScript(const fs::path& scripts) {
    fs::copy_file(QOR_SOURCE_DIR "/scripts/run.sh", scripts / "run.sh");
    fs::copy(QOR_SOURCE_DIR "/scripts/run", scripts / "run", fs::copy_options::recursive);
  }

  // Runs the script under a virtual X server of the test's own (on a number
  // it picks and holds): with a display that answers.
  bool UseVirtualDisplay() {
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) return false;
    server_ = std::make_unique<qortest::VirtualX11Server>();
    if (server_->Name().empty()) return false;
    environment_ += "DISPLAY=" + server_->Name() + " ";
    return true;
  }

  fs::path tree_;
  fs::path from_;
  std::string environment_;
  std::string wrapper_;
  std::string streams_;  // the run's redirections, when not to out.txt and err.txt
  std::vector<pid_t> groups_;  // the runs' process groups
  std::unique_ptr<qortest::VirtualX11Server> server_;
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

TEST_F(RunScript, AGoodRunsLogHoldsNoComplaintOfTheRunsOwnAndSaysWhereTheRacersAre) {
  // The fixed clock: after 20 ticks both racers race on their first lap, each
  // from where it was placed on the road.
  UseFixedFrameTime();
  ASSERT_EQ(Run(TreeVariable() + " QOR_RUN_TICKS=20", "-width 160 -height 120"), 0) << Out() << Err();
  const std::string log = qortest::ReadWholeFile(tree_ / "headless_run.log");
  // The console's complaints about the lines it runs.
  for (const char* complaint : {"Unknown command", "No functions has been presented", "Error: Command",
                                "Command failed", "Can't find", "This command has more"})
    EXPECT_EQ(CountOf(log, complaint), 0u) << complaint << "\n" << log;
  for (const char* racer : {"racer1", "racer2"})
    EXPECT_EQ(CountOf(log, std::string("Sample mission: ") + racer + " racing on lap 1 of "), 1u) << log;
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
  // A display that answers (a virtual X server): the script runs the shell in
  // a window, as it always has, with the caller's arguments (a script, its path
  // with a blank and a dash, that quits), and writes no picture.
  if (!UseVirtualDisplay()) GTEST_SKIP() << "no Xvfb";
  fs::create_directory(tree_ / "my scripts");
  std::ofstream(tree_ / "my scripts" / "quit-now.cfg") << "Shell:Quit\r\n";
  const std::string script = (tree_ / "my scripts" / "quit-now.cfg").string();
  // There is no session bus: the shell starts none. A stand-in for the
  // program that would start one, first on the PATH, says whether it ran.
  const fs::path stand = tree_ / "stand-in";
  fs::create_directories(stand);
  std::ofstream(stand / "dbus-launch") << "#!/bin/sh\necho \"$0 $*\" >> '" << (tree_ / "dbus-launch.ran").string()
                                       << "'\nexit 1\n";
  fs::permissions(stand / "dbus-launch", fs::perms::owner_all);
  from_ = tree_;
  ASSERT_EQ(Run(TreeVariable() + " PATH='" + stand.string() + "':\"$PATH\"",
                "-width 320 -height 240 -sctipt '" + script + "'"),
            0);
  EXPECT_EQ(CountOf(Out(), "No display"), 0u) << Out();
  EXPECT_EQ(CountOf(Out(), "cannot be reached"), 0u) << Out();
  EXPECT_EQ(CountOf(Out(), "Last frame"), 0u) << Out();
  EXPECT_FALSE(fs::exists(tree_ / "demo_last_frame.png"));
  EXPECT_EQ(CountOf(Err(), "qorShell:"), 0u) << Err();
  EXPECT_EQ(ShellsLeft(), 0u);
  EXPECT_FALSE(fs::exists(tree_ / "dbus-launch.ran")) << qortest::ReadWholeFile(tree_ / "dbus-launch.ran");
}

// A display that is named but on which no server answers: the script says
// so, in the platform's words (each reason once), and runs the demo headless,
// as without a display, and it ends. <display> stands for a display number
// the test holds, with no server; <stale> for one with the socket file a
// server killed outright leaves; <tree> for the tree's folder, which holds a
// Wayland socket nothing listens on (wayland-stale).
struct Unreachable {
  const char* what;
  const char* environment;
  const char* said;  // after "The display"; the same stand-ins
};

class RunScriptUnreachableDisplay : public RunScript, public ::testing::WithParamInterface<Unreachable> {};

TEST_P(RunScriptUnreachableDisplay, RunsTheDemoHeadless) {
  const Unreachable& c = GetParam();
  qortest::HeldX11Display held, stale;
  ASSERT_FALSE(held.Name().empty());
  ASSERT_FALSE(stale.Name().empty());
  ASSERT_FALSE(stale.LeaveStaleSocket().empty());
  const int fd = qortest::BindSocketAt((tree_ / "wayland-stale").string());
  ASSERT_GE(fd, 0);
  close(fd);
  auto fill = [&](std::string text) {
    const std::pair<std::string, std::string> stands[] = {
        {"<display>", held.Name()},
        {"<stale>", stale.Name()},
        {"<n>", std::to_string(held.Number())},
        {"<stale n>", std::to_string(stale.Number())},
        {"<port>", std::to_string(6000 + held.Number())},
        {"<tree>", tree_.string()}};
    for (const auto& [stand, value] : stands)
      for (size_t at; (at = text.find(stand)) != std::string::npos;) text.replace(at, stand.size(), value);
    return text;
  };
  ASSERT_EQ(Run(TreeVariable() + " QOR_RUN_TICKS=20 QOR_RUN_TIMEOUT=120 " + fill(c.environment), "-width 160 -height 120"),
            0)
      << Out() << Err();
  const std::string out = Out();
  EXPECT_EQ(CountOf(out, fill(c.said) + ": running the demo world headless for 20 ticks instead of opening a window.\n"),
            1u)
      << out;
  EXPECT_EQ(CountOf(out, "cannot be reached"), 1u) << out;
  int width = 0, height = 0;
  EXPECT_FALSE(ReadPng(LineAfter(out, "Last frame"), &width, &height).empty()) << out;
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(ShellsLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Shell, RunScriptUnreachableDisplay,
    ::testing::Values(
        Unreachable{"an X display without a server", "DISPLAY=<display>",
                    "The display '<display>' (DISPLAY) cannot be reached (no X server listens at /tmp/.X11-unix/X<n>)"},
        Unreachable{"an X display whose server was killed outright", "DISPLAY=<stale>",
                    "The display '<stale>' (DISPLAY) cannot be reached (a socket is left at /tmp/.X11-unix/X<stale n> "
                    "and no X server listens on it (connection refused))"},
        Unreachable{"an X display over TCP that refuses", "DISPLAY=127.0.0.1<display>",
                    "The display '127.0.0.1<display>' (DISPLAY) cannot be reached (no X server answers at 127.0.0.1, "
                    "port <port> (connection refused))"},
        Unreachable{"a Wayland display without a runtime folder", "WAYLAND_DISPLAY=wayland-77",
                    "The display 'wayland-77' (WAYLAND_DISPLAY) cannot be reached (a Wayland socket is looked for in "
                    "XDG_RUNTIME_DIR, which is not set)"},
        Unreachable{"a Wayland display without a compositor", "XDG_RUNTIME_DIR=<tree> WAYLAND_DISPLAY=wayland-77",
                    "The display 'wayland-77' (WAYLAND_DISPLAY) cannot be reached (no Wayland compositor listens at "
                    "<tree>/wayland-77)"},
        Unreachable{"a Wayland socket nothing listens on", "WAYLAND_DISPLAY=<tree>/wayland-stale",
                    "The display '<tree>/wayland-stale' (WAYLAND_DISPLAY) cannot be reached (a socket is left at "
                    "<tree>/wayland-stale and no Wayland compositor listens on it (connection refused))"},
        Unreachable{"both", "DISPLAY=<display> WAYLAND_DISPLAY=x",
                    "The displays '<display>' (DISPLAY) and 'x' (WAYLAND_DISPLAY) cannot be reached (no X server "
                    "listens at /tmp/.X11-unix/X<n>; a Wayland socket is looked for in XDG_RUNTIME_DIR, which is not "
                    "set)"}),
    qortest::NameFromWhat());

TEST_F(RunScript, CtrlCStopsTheRunAndLeavesThePictureBefore) {
  const std::string before = "the picture of the run before";
  std::ofstream(tree_ / "demo_last_frame.png") << before;
  const pid_t run = Start(TreeVariable() + " QOR_RUN_TICKS=999999999", "-width 160 -height 120");
  ASSERT_GT(run, 0);
  const bool running = AwaitShell();
  kill(run, SIGINT);
  EXPECT_EQ(Finish(run), 130) << Out() << Err();
  ASSERT_TRUE(running) << "the shell did not start within two minutes";
  EXPECT_EQ(CountOf(Err(), "run.sh: the run was interrupted (SIGINT) and the shell stopped"), 1u) << Err();
  EXPECT_EQ(CountOf(Err(), "sample mission"), 0u) << Err();
  EXPECT_EQ(CountOf(Out(), "Last frame"), 0u) << Out();
  EXPECT_EQ(qortest::ReadWholeFile(tree_ / "demo_last_frame.png"), before);
  EXPECT_EQ(ShellsLeft(), 0u);
  for (const auto& entry : fs::directory_iterator(tree_))
    EXPECT_NE(entry.path().filename().string().rfind("run_", 0), 0u) << "left behind: " << entry.path();
}

// Whatever becomes of its standard output, closed from the start (>&-, with
// standard error too) or a pipe that closes after the first line (| head -1,
// which the first line, the run's kind, comes seconds before the last): the
// run goes on to its end, 0, its picture written, nothing said on standard
// error (neither a write error nor a silent end by SIGPIPE); what could not be
// written is skipped, and nothing of the run's is left running (TearDown).
struct Streams {
  const char* what;
  const char* redirections;  // <out> and <err> stand for the files
  const char* out;           // what reaches the file
};

class RunScriptStreams : public RunScript, public ::testing::WithParamInterface<Streams> {};

TEST_P(RunScriptStreams, NeitherStopTheRunNorEndItUnsaid) {
  const Streams& c = GetParam();
  std::string redirections = c.redirections;
  for (const auto& [stand, file] : {std::pair<std::string, std::string>{"<out>", "out.txt"}, {"<err>", "err.txt"}})
    for (size_t at; (at = redirections.find(stand)) != std::string::npos;)
      redirections.replace(at, stand.size(), "'" + (tree_ / file).string() + "'");
  streams_ = redirections;
  // bash, for the exit code of the run in the pipe's first place.
  std::ofstream(tree_ / "run.bash") << Command(TreeVariable() + " QOR_RUN_TICKS=20", "-width 160 -height 120")
                                    << "\nexit ${PIPESTATUS[0]}\n";
  EXPECT_EQ(Finish(Spawn("exec bash '" + (tree_ / "run.bash").string() + "'")), 0) << Out() << Err();
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(Out(), c.out);
  EXPECT_TRUE(fs::exists(tree_ / "demo_last_frame.png"));
  EXPECT_EQ(ShellsLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Shell, RunScriptStreams,
    ::testing::Values(Streams{"standard output closed", ">&- 2> <err>", ""},
                      Streams{"both streams closed", ">&- 2>&-", ""},
                      Streams{"a pipe that closes after the first line", "2> <err> | head -1 > <out>",
                              "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the demo world "
                              "headless for 20 ticks instead of opening a window.\n"}),
    qortest::NameFromWhat());

// A standard output nobody reads, a pipe already full: the run waits to
// write, as any program does, and Ctrl+C then ends it (130) and all of it,
// nothing of the run's left waiting on the pipe.
TEST_F(RunScript, AFullStreamLeavesNothingRunningAfterCtrlC) {
  const fs::path fifo = tree_ / "full";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'x');
  while (write(filler, block.data(), block.size()) > 0) {
  }
  while (write(filler, block.data(), 1) > 0) {
  }
  close(filler);
  streams_ = "> '" + fifo.string() + "' 2> '" + (tree_ / "err.txt").string() + "'";
  const pid_t run = Start(TreeVariable() + " QOR_RUN_TICKS=999999999", "-width 160 -height 120");
  ASSERT_GT(run, 0);
  // Once the run waits to write (or, had something taken its writes for it,
  // once the shell runs).
  bool waiting = false;
  for (int waited = 0; waited < 1200 && !waiting; ++waited) {
    waiting = qortest::ReadWholeFile("/proc/" + std::to_string(run) + "/wchan").find("pipe_write") !=
                  std::string::npos ||
              ShellsLeft() > 0;
    if (!waiting) usleep(100 * 1000);
  }
  kill(run, SIGINT);
  EXPECT_EQ(Finish(run), 130) << Err();
  std::string left;
  for (int waited = 0; waited < 100 && !(left = GroupMembers(run)).empty(); ++waited) usleep(100 * 1000);
  close(reader);
  EXPECT_TRUE(waiting) << "the run neither waited to write nor ran the shell within two minutes";
  EXPECT_EQ(left, "") << "processes of the run's left waiting on its standard output";
  EXPECT_EQ(CountOf(Err(), "run.sh: "), 1u) << Err();
  EXPECT_EQ(ShellsLeft(), 0u);
}

// Ctrl+C ends the run soon whatever the run waits for: a display check that
// does not answer (a stand-in for qorDisplayReach that never does, as one
// waiting on a server that has stopped), the shell in a window on the
// script's own X server stopped (SIGSTOP: the shell, which waits on it,
// cannot end of itself), or the tree's lock, held by what a killed run left
// (here the test, which the script waits 5 seconds for). The script says so
// in its own words alone (no line of bash's, "Killed", say), exits with 130,
// and leaves nothing running.
enum class WaitsFor { kCheck, kStoppedServer, kLock };
struct Waiting {
  const char* what;
  WaitsFor waitsFor;
  const char* said;
};

class RunScriptInterrupt : public RunScript, public ::testing::WithParamInterface<Waiting> {};

TEST_P(RunScriptInterrupt, EndsSoonInItsOwnWords) {
  const Waiting& c = GetParam();
  if (c.waitsFor == WaitsFor::kStoppedServer && std::system("command -v Xvfb > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "no Xvfb";
  const fs::path started = tree_ / "check.pid";
  pid_t waiting = 0;  // the process the run waits on (the test's own for the lock)
  pid_t run = 0;
  int lock = -1;
  if (c.waitsFor == WaitsFor::kLock) {
    lock = open((tree_ / ".run.lock").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    run = Start(TreeVariable(), "-width 160 -height 120");
    ASSERT_GT(run, 0);
    // Once the run has opened the lock (descriptor 9) and waits for it to be
    // free in a wait of its own with a time limit (a read's poll), not in a
    // child's (flock's) nor reading a command's output.
    const std::string proc = "/proc/" + std::to_string(run);
    for (int waited = 0; waited < 1200 && waiting == 0 && Alive(run); ++waited) {
      std::error_code unreadable;
      const std::string in = qortest::ReadWholeFile(proc + "/wchan");
      if (fs::equivalent(proc + "/fd/9", tree_ / ".run.lock", unreadable) &&
          (in.find("poll") != std::string::npos || in.find("select") != std::string::npos))
        waiting = getpid();
      else
        usleep(20 * 1000);
    }
  } else if (c.waitsFor == WaitsFor::kCheck) {
    fs::remove(tree_ / "bin" / "qorDisplayReach");
    std::ofstream(tree_ / "bin" / "qorDisplayReach") << "#!/bin/bash\necho $$ > '" << started.string() << ".new'\nmv '"
                                                     << started.string() << ".new' '" << started.string()
                                                     << "'\nexec sleep 1000\n";
    fs::permissions(tree_ / "bin" / "qorDisplayReach", fs::perms::owner_all);
    run = Start(TreeVariable() + " DISPLAY=:1", "-width 160 -height 120");
    ASSERT_GT(run, 0);
    for (int waited = 0; waited < 1200 && !(std::ifstream(started) >> waiting); ++waited) usleep(100 * 1000);
  } else {
    run = Start(TreeVariable() + " QOR_RUN_TICKS=999999999 QOR_RUN_XVFB=1", "-width 160 -height 120");
    ASSERT_GT(run, 0);
    if (AwaitShell()) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::error_code unreadable;
        const pid_t pid = pid_t(std::atol(entry.path().filename().c_str()));
        if (pid > 0 && fs::read_symlink(entry.path() / "exe", unreadable).filename() == "Xvfb" && ParentOf(pid) == run)
          waiting = pid;
      }
    }
    if (waiting > 0) kill(waiting, SIGSTOP);
  }
  const auto signalled = std::chrono::steady_clock::now();
  kill(run, SIGINT);
  siginfo_t info{};
  for (int waited = 0; waited < 600 && (info = {}, waitid(P_PID, id_t(run), &info, WEXITED | WNOWAIT | WNOHANG) == 0) &&
                       info.si_pid == 0;
       ++waited)
    usleep(100 * 1000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  const bool waitingLeft = waiting > 0 && waiting != getpid() && Alive(waiting);
  if (lock >= 0) close(lock);
  if (waitingLeft) {
    kill(waiting, SIGKILL);
    kill(waiting, SIGCONT);
  }
  ASSERT_GT(waiting, 0) << "the run did not get to its wait: " << Err();
  ASSERT_NE(info.si_pid, 0) << "the script still waits a minute after the signal: " << Err();
  EXPECT_EQ(Finish(run), 130) << Err();
  // (The script's own bound is under 2 seconds; this one allows for a loaded
  // machine.)
  EXPECT_LT(seconds, 10.0) << Err();
  EXPECT_FALSE(waitingLeft) << "what the run waited on ran on";
  const std::string err = Err();
  EXPECT_EQ(CountOf(err, c.said), 1u) << err;
  EXPECT_EQ(CountOf(err, "run.sh:"), 1u) << err;
  EXPECT_EQ(CountOf(err, "Killed"), 0u) << err;
  EXPECT_EQ(CountOf(err, ": line "), 0u) << err;
  EXPECT_EQ(ShellsLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Shell, RunScriptInterrupt,
    ::testing::Values(Waiting{"in the display check", WaitsFor::kCheck,
                              "run.sh: interrupted (SIGINT) before the shell started; nothing was run\n"},
                      Waiting{"its X server stopped", WaitsFor::kStoppedServer,
                              "run.sh: the run was interrupted (SIGINT) and the shell stopped\n"},
                      Waiting{"for the trees lock", WaitsFor::kLock,
                              "run.sh: interrupted (SIGINT) before the shell started; nothing was run\n"}),
    qortest::NameFromWhat());

// A signal while the packages the build needs are installed (a stand-in for
// scripts/install-deps.sh in a clone, which runs until it is stopped, or one
// deaf to SIGTERM): the install is stopped, soon, the signal named, the
// script's exit code is the signal's, and nothing is built or run. Killed
// outright, the script's watcher stops the install and says so.
struct InstallSignal {
  const char* what;
  int signal;
  int exitCode;  // the script's (-1: killed)
  const char* said;
  bool deaf;  // the install ignores SIGTERM, SIGINT and SIGHUP
};

class RunScriptInstall : public RunScript, public ::testing::WithParamInterface<InstallSignal> {};

TEST_P(RunScriptInstall, ASignalIsNamed) {
  const InstallSignal& c = GetParam();
  const fs::path clone = tree_ / "clone", started = tree_ / "install.pid";
  fs::create_directories(clone / "scripts");
  CopyRunScript(clone / "scripts");
  std::ofstream(clone / "scripts" / "install-deps.sh")
      << (c.deaf ? "trap '' TERM INT HUP\n" : "") << "echo $$ > '" << started.string() << ".new'\nmv '"
      << started.string() << ".new' '" << started.string() << "'\nexec sleep 1000\n";
  const std::string command =
      std::string("exec env -u DISPLAY -u WAYLAND_DISPLAY -u QOR_RUN_TREE -u QOR_RUN_XVFB ") + NoLeakChecks() +
      "bash '" + (clone / "scripts" / "run.sh").string() + "' > '" + (tree_ / "out.txt").string() + "' 2> '" +
      (tree_ / "err.txt").string() + "'";
  const pid_t run = Spawn(command);
  ASSERT_GT(run, 0);
  pid_t install = 0;
  for (int waited = 0; waited < 1200 && !(std::ifstream(started) >> install); ++waited) usleep(100 * 1000);
  ASSERT_GT(install, 0) << "the install did not start: " << Err();
  const auto signalled = std::chrono::steady_clock::now();
  kill(run, c.signal);
  // At once (a stand-in stops when told): a script that waits for the
  // install to end of itself would wait for ever.
  siginfo_t info{};
  for (int waited = 0; waited < 600 && (info = {}, waitid(P_PID, id_t(run), &info, WEXITED | WNOWAIT | WNOHANG) == 0) &&
                       info.si_pid == 0;
       ++waited)
    usleep(100 * 1000);
  ASSERT_NE(info.si_pid, 0) << "the script still waits a minute after the signal: " << Err();
  // (The script's own bound is under 2 seconds; this one allows for a loaded
  // machine.)
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count(), 10.0);
  EXPECT_EQ(Finish(run), c.exitCode) << Err();
  // (The watcher of a script killed outright says its line once it has
  // stopped the install.)
  const std::string said = std::string("run.sh: stopped the install of the packages the build needs "
                                       "(scripts/install-deps.sh): ") + c.said + "; nothing was built or run\n";
  for (int waited = 0; waited < 100 && (Alive(install) || Err() != said); ++waited) usleep(100 * 1000);
  EXPECT_EQ(Err(), said);
  EXPECT_FALSE(Alive(install)) << "the install ran on";
  EXPECT_FALSE(fs::exists(clone / "build" / "CMakeCache.txt"));
}

INSTANTIATE_TEST_SUITE_P(Shell, RunScriptInstall,
                         ::testing::Values(InstallSignal{"terminated", SIGTERM, 143, "terminated (SIGTERM)", false},
                                           InstallSignal{"interrupted", SIGINT, 130, "interrupted (SIGINT)", false},
                                           InstallSignal{"hung up", SIGHUP, 129, "hung up (SIGHUP)", false},
                                           InstallSignal{"interrupted deaf", SIGINT, 130, "interrupted (SIGINT)", true},
                                           InstallSignal{"terminated deaf", SIGTERM, 143, "terminated (SIGTERM)", true},
                                           InstallSignal{"killed", SIGKILL, -1, "the script was killed (SIGKILL)", false},
                                           InstallSignal{"killed deaf", SIGKILL, -1, "the script was killed (SIGKILL)",
                                                         true}),
                         qortest::NameFromWhat());

// However the script ends, the shell it started ends with it, in a window (on
// the script's own virtual X server, QOR_RUN_XVFB=1, which ends with it too)
// as headless: stopped by Ctrl+C, SIGTERM or SIGHUP (the script says so and
// exits with those signals' codes, once nothing it started is left) or killed
// outright. The lock on the tree goes with the run: a run right after a killed
// one goes ahead, and removes what the killed one left in the tree.
struct Ending {
  const char* what;
  bool window;
  int signal;
  int exitCode;  // the script's (-1: killed, it says nothing)
};

class RunScriptEnding : public RunScript, public ::testing::WithParamInterface<Ending> {};

TEST_P(RunScriptEnding, EndsTheShellItStarted) {
  const Ending& c = GetParam();
  if (c.window && std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
  // Long enough to run until it is ended, at any speed.
  const pid_t run = Start(TreeVariable() + " QOR_RUN_TICKS=999999999" + (c.window ? " QOR_RUN_XVFB=1" : ""),
                          "-width 160 -height 120");
  ASSERT_GT(run, 0);
  const bool running = AwaitShell();
  const std::vector<pid_t> shells = ShellPids();
  // The script's bash is the shell's parent, and the X server's.
  const pid_t script = shells.size() == 1 ? ParentOf(shells[0]) : 0;
  pid_t server = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::error_code unreadable;
    const pid_t pid = pid_t(std::atol(entry.path().filename().c_str()));
    if (pid > 0 && fs::read_symlink(entry.path() / "exe", unreadable).filename() == "Xvfb" &&
        ParentOf(pid) == script)
      server = pid;
  }
  if (script > 1) kill(script, c.signal);
  const int code = c.exitCode >= 0 ? Finish(run) : -1;
  const bool serverAtExit = server > 0 && Alive(server);
  const bool ended = AwaitNoShell();
  if (!ended)
    for (pid_t shell : ShellPids()) kill(shell, SIGKILL);
  bool serverEnded = server > 0;
  for (int waited = 0; waited < 200 && server > 0 && !(serverEnded = !Alive(server)); ++waited) usleep(100 * 1000);
  if (server > 0 && !serverEnded) kill(server, SIGKILL);
  if (script <= 1 || !ended) kill(-run, SIGKILL);
  Finish(run);
  ASSERT_TRUE(running) << "the shell did not start within two minutes";
  ASSERT_GT(script, 1) << "one shell, started by the script";
  EXPECT_EQ(script, run) << "the script started the shell itself";
  EXPECT_TRUE(ended) << "the shell ran on after the script ended";
  if (c.window) {
    ASSERT_GT(server, 0) << "the script started no X server";
    EXPECT_TRUE(serverEnded) << "the X server ran on after the script ended";
  }
  const std::string said = Out() + Err();
  if (c.exitCode >= 0) {
    EXPECT_FALSE(serverAtExit) << "the X server ran on after the script had exited";
    EXPECT_EQ(code, c.exitCode) << said;
    EXPECT_EQ(CountOf(said, "run.sh: the run was interrupted (SIG"), 1u) << said;
    EXPECT_TRUE(RunFilesLeft().empty()) << ::testing::PrintToString(RunFilesLeft());
    return;
  }
  // Killed: the next run is not refused, and leaves none of the run's own
  // files behind, the killed run's included.
  EXPECT_EQ(Run(TreeVariable() + " QOR_RUN_TICKS=20", "-width 160 -height 120"), 0) << Out() << Err();
  EXPECT_EQ(CountOf(Err(), "another run"), 0u) << Err();
  EXPECT_TRUE(RunFilesLeft().empty()) << ::testing::PrintToString(RunFilesLeft());
  EXPECT_EQ(ShellsLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Shell, RunScriptEnding,
                         ::testing::Values(Ending{"headless killed", false, SIGKILL, -1},
                                           Ending{"headless terminated", false, SIGTERM, 143},
                                           Ending{"headless hung up", false, SIGHUP, 129},
                                           Ending{"window killed", true, SIGKILL, -1},
                                           Ending{"window interrupted", true, SIGINT, 130},
                                           Ending{"window terminated", true, SIGTERM, 143},
                                           Ending{"window hung up", true, SIGHUP, 129}),
                         qortest::NameFromWhat());

// The build ends whole with the script, however the script ends. A stand-in
// for cmake, first on the PATH of a clone holding the script, builds as the
// build tool does: each job in a process group of its own (here deaf to
// SIGTERM, SIGINT and SIGHUP, as a job may be), a new one every 50 ms. The
// script is stopped once the stand-in has written its session; stopped by a
// signal it catches, it exits only when nothing of the build is left, and says
// so in its own words, naming the signal; killed outright, its watcher ends
// the build. The next run is not refused. The clone's path holds a quote,
// which ninja cannot track: the script says so, once.
struct BuildEnding {
  const char* what;
  int signal;
  int exitCode;  // the script's (-1: killed)
  const char* said;  // its own line on standard error
};

class RunScriptBuild : public RunScript, public ::testing::WithParamInterface<BuildEnding> {};

TEST_P(RunScriptBuild, EndsWithTheScript) {
  const BuildEnding& c = GetParam();
  const fs::path clone = tree_ / "a b'c", stand = tree_ / "stand-in", pids = tree_ / "build.pids";
  const fs::path built = tree_ / "built";
  fs::create_directories(clone / "scripts");
  fs::create_directories(stand);
  CopyRunScript(clone / "scripts");
  std::ofstream(clone / "scripts" / "install-deps.sh") << "true\n";
  std::ofstream(stand / "cmake") << "#!/bin/bash\n[ \"$1\" = --build ] || exit 0\n[ ! -e '" << built.string()
                                 << "' ] || exit 0\nset -m\necho \"$$\" > '" << pids.string() << ".new'\nmv '"
                                 << pids.string() << ".new' '" << pids.string()
                                 << "'\nwhile :; do (trap '' TERM INT HUP; exec sleep 1000) & sleep 0.05; done\n";
  fs::permissions(stand / "cmake", fs::perms::owner_all);
  const std::string command = "exec env -u DISPLAY -u WAYLAND_DISPLAY -u QOR_RUN_TREE -u QOR_RUN_XVFB " +
                              NoLeakChecks() + "PATH='" + stand.string() + "':\"$PATH\" bash \"" +
                              (clone / "scripts" / "run.sh").string() + "\" > '" + (tree_ / "out.txt").string() +
                              "' 2> '" + (tree_ / "err.txt").string() + "'";
  const pid_t run = Spawn(command);
  ASSERT_GT(run, 0);
  bool building = false;
  for (int waited = 0; waited < 1200 && !(building = fs::exists(pids)); ++waited) usleep(100 * 1000);
  // A few jobs under way.
  usleep(300 * 1000);
  kill(run, c.signal);
  const int code = Finish(run);
  pid_t session = 0;
  std::ifstream(pids) >> session;
  // What is left of the build when the script has exited.
  const std::string leftAtExit = session > 1 ? SessionMembers(session) : "";
  ASSERT_TRUE(building) << "the build did not start within two minutes" << Err();
  ASSERT_GT(session, 1);
  EXPECT_EQ(code, c.exitCode) << Err();
  EXPECT_EQ(CountOf(Err(), "run.sh: the clone's path " + clone.string() + " holds a ', at which ninja cuts the paths"),
            1u)
      << Err();
  if (c.exitCode >= 0) {
    EXPECT_EQ(leftAtExit, "") << "the build ran on after the script had exited";
  }
  std::string left;
  for (int waited = 0; waited < 200 && !(left = SessionMembers(session)).empty(); ++waited) usleep(100 * 1000);
  EXPECT_EQ(left, "") << "the build ran on after the script ended";
  for (std::istringstream lines(left); lines;) {
    pid_t pid = 0;
    std::string name;
    if (lines >> pid >> name) kill(pid, SIGKILL);
  }
  // It says, in a line of its own, that it stopped the build and why (killed,
  // through the watcher it leaves), once the build has ended.
  std::string said;
  for (int waited = 0; waited < 200 && CountOf(said = Err(), c.said) == 0; ++waited) usleep(100 * 1000);
  EXPECT_EQ(CountOf(said, std::string("\n") + c.said + "\n"), 1u) << said;
  EXPECT_EQ(CountOf(said, "Killed"), 0u) << said;
  // The next run goes ahead: its build (done at once now) and then the tree,
  // which has no program.
  std::ofstream(built) << "";
  EXPECT_EQ(Finish(Spawn(command)), 1) << Err();
  EXPECT_EQ(CountOf(Err(), "another run"), 0u) << Err();
  EXPECT_EQ(CountOf(Err(), "run.sh: no program "), 1u) << Err();
}

INSTANTIATE_TEST_SUITE_P(
    Shell, RunScriptBuild,
    ::testing::Values(BuildEnding{"interrupted", SIGINT, 130, "run.sh: stopped the build: interrupted (SIGINT)"},
                      BuildEnding{"terminated", SIGTERM, 143, "run.sh: stopped the build: terminated (SIGTERM)"},
                      BuildEnding{"hung up", SIGHUP, 129, "run.sh: stopped the build: hung up (SIGHUP)"},
                      BuildEnding{"killed", SIGKILL, -1, "run.sh: stopped the build: the script was killed (SIGKILL)"}),
    qortest::NameFromWhat());

TEST_F(RunScript, ASecondRunOfTheTreeIsRefusedWhileOneIsUnderWay) {
  const pid_t first = Start(TreeVariable() + " QOR_RUN_TICKS=999999999", "-width 160 -height 120");
  ASSERT_GT(first, 0);
  const bool running = AwaitShell();
  const std::string firstOut = Out();
  // The second run's output goes to the same files: the first one's were
  // read above, and it says nothing more until it ends.
  const int second = Run(TreeVariable() + " QOR_RUN_TICKS=20", "-width 160 -height 120");
  const std::string secondErr = Err();
  kill(first, SIGINT);
  EXPECT_EQ(Finish(first), 130);
  ASSERT_TRUE(running) << "the shell did not start within two minutes";
  EXPECT_EQ(second, 1) << secondErr;
  // It names the run under way, which is alive.
  EXPECT_EQ(CountOf(secondErr, "run.sh: another run of the build tree " + tree_.string() + " is under way (run.sh "
                                   "process " + std::to_string(first) + ")"),
            1u)
      << secondErr;
  EXPECT_FALSE(fs::exists(tree_ / "demo_last_frame.png"));
  EXPECT_EQ(ShellsLeft(), 0u);
  // Once the first has ended, a run goes ahead.
  EXPECT_EQ(Run(TreeVariable() + " QOR_RUN_TICKS=20", "-width 160 -height 120"), 0) << Out() << Err();
  EXPECT_EQ(CountOf(firstOut, "999999999 ticks"), 1u) << firstOut;
}

TEST_F(RunScript, AfterAGoodRunALogThatCannotBeWrittenGivesThePictureAndTheFrameRate) {
  // A folder where the console log would go: the shell cannot write it, the
  // run itself is good, and the frame rate is the shell's, from its status.
  fs::create_directory(tree_ / "headless_run.log");
  ASSERT_EQ(Run(TreeVariable() + " QOR_RUN_TICKS=20", "-width 160 -height 120"), 0) << Out() << Err();
  const std::string out = Out();
  const std::string path = LineAfter(out, "Last frame");
  EXPECT_EQ(path, (tree_ / "demo_last_frame.png").string()) << out;
  int width = 0, height = 0;
  EXPECT_FALSE(ReadPng(path, &width, &height).empty()) << path;
  const std::string rate = LineAfter(out, "Frame rate");
  char* end = nullptr;
  EXPECT_GT(std::strtod(rate.c_str(), &end), 0.0) << out;
  EXPECT_STREQ(end, " frames a second") << out;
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
  for (const char* setting : {"QOR_RUN_TICKS=0", "QOR_RUN_TICKS=ten", "QOR_RUN_TICKS=-5", "QOR_RUN_TIMEOUT=3s",
                              "QOR_RUN_TIMEOUT=-1", "QOR_RUN_TIMEOUT=1e3", "QOR_JOBS=all"}) {
    EXPECT_EQ(Run(TreeVariable() + " " + setting, ""), 2) << setting;
    const std::string variable = std::string(setting).substr(0, std::string(setting).find('='));
    EXPECT_NE(Err().find("run.sh: " + variable + " is"), std::string::npos) << setting << ": " << Err();
    EXPECT_EQ(Out(), "") << setting;
    EXPECT_FALSE(fs::exists(tree_ / "headless_run.cfg")) << setting;
  }
  // With a display too: no window opens.
  if (!UseVirtualDisplay()) GTEST_SKIP() << "no Xvfb";
  for (const char* setting : {"QOR_RUN_TICKS=abc", "QOR_RUN_TIMEOUT=xyz"}) {
    EXPECT_EQ(Run(TreeVariable() + " " + setting, ""), 2) << setting;
    const std::string variable = std::string(setting).substr(0, std::string(setting).find('='));
    EXPECT_EQ(CountOf(Err(), "run.sh: " + variable + " is '"), 1u) << setting << ": " << Err();
    EXPECT_EQ(ShellsLeft(), 0u);
  }
}

// What a newcomer may type, read by the shell: a keyword spelled otherwise is
// named with the keyword it resembles and skipped (the run goes on); a value
// that is no number is quoted as given, and nothing runs (exit code 2).
TEST_F(RunScriptBadInput, AWordThatIsNoKeywordOrNoNumberIsNamed) {
  struct Case {
    const char* arguments;
    int exitCode;
    const char* said;
  };
  const Case cases[] = {
      {"-script q.cfg -widht 1024 -width 160 -height 120", 0,
       "qorShell: the command line's 'script q.cfg widht 1024' is skipped; 'script' resembles the keyword sctipt "
       "(spelled so); 'widht' resembles the keyword width (spelled so)\n"},
      {"-width 800x600", 2, "qorShell: -width takes a whole number, not '800x600'"},
      {"-height abc", 2, "qorShell: -height takes a whole number, not 'abc'"},
      {"-colorbits 3000000000", 2, "qorShell: -colorbits takes max or a whole number up to 2147483647, not '3000000000'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(Run(TreeVariable() + " QOR_RUN_TICKS=20 QOR_RUN_TIMEOUT=120", c.arguments), c.exitCode) << Out() << Err();
    EXPECT_EQ(CountOf(Err(), c.said), 1u) << Err();
    EXPECT_EQ(CountOf(Err(), "run.sh:"), 0u) << Err();
    EXPECT_EQ(CountOf(Out(), "Last frame"), c.exitCode == 0 ? 1u : 0u) << Out();
  }
}

// A script of the caller's that ends the shell, or that holds a zero byte: the
// reason is the script's, and its own file is named.
TEST_F(RunScriptBadInput, ACallersScriptThatQuitsOrStopsIsNamed) {
  std::ofstream(tree_ / "quit now.cfg") << "Shell:Quit\r\n";
  EXPECT_EQ(Run(TreeVariable() + " QOR_RUN_TICKS=20", "-width 160 -sctipt '" + (tree_ / "quit now.cfg").string() + "'"),
            1)
      << Out() << Err();
  EXPECT_EQ(CountOf(Err(), "run.sh: the headless run failed: a script ran Shell:Quit before the sample mission of the "
                           "world 'demo' ended the run; its console log: "),
            1u)
      << Err();
  EXPECT_EQ(CountOf(Err(), "sample mission to take it"), 0u) << Err();
  std::ofstream(tree_ / "zero-byte.cfg", std::ios::binary) << std::string("Print first\nPrint sec\0ond\n", 26);
  EXPECT_EQ(Run(TreeVariable() + " QOR_RUN_TICKS=20", "-width 160 -sctipt '" + (tree_ / "zero-byte.cfg").string() + "'"),
            0)
      << Out() << Err();
  const std::string log = qortest::ReadWholeFile(tree_ / "headless_run.log");
  EXPECT_EQ(CountOf(log, (tree_ / "zero-byte.cfg").string() + ", line 2"), 1u) << log;
  EXPECT_EQ(CountOf(log, "run_"), 0u) << log;
}

// A world or mission library that cannot be loaded: nothing would end the run,
// so it ends at once, with the reason, long before the time limit. For a
// world, what failed and why (the world loader's words) are in the log and in
// the script's message.
struct Broken {
  const char* what;
  void (*breakTree)(const fs::path& bin);
  const char* reason;     // run.sh's words
  const char* shellSays;  // the shell's own message (standard error; <bin>: the program folder)
  const char* logSays;    // in the console log the script points to
  const char* loaderSays; // the world loader's reason, in the log and in run.sh's words (null: none)
};

class RunScriptBrokenTree : public RunScript, public ::testing::WithParamInterface<Broken> {};

TEST_P(RunScriptBrokenTree, EndsAtOnceWithTheReason) {
  const Broken& c = GetParam();
  c.breakTree(tree_ / "bin");
  EXPECT_EQ(Run(TreeVariable() + " QOR_RUN_TIMEOUT=60", ""), 1) << Out() << Err();
  const std::string err = Err();
  EXPECT_EQ(CountOf(err, std::string("run.sh: the headless run failed: ") + c.reason), 1u) << err;
  std::string shellSays = c.shellSays;
  if (size_t at = shellSays.find("<bin>"); at != std::string::npos) shellSays.replace(at, 5, (tree_ / "bin").string());
  EXPECT_GE(CountOf(err, shellSays), 1u) << err;
  EXPECT_EQ(CountOf(err, "QOR_RUN_TIMEOUT"), 0u) << "not the time limit:\n" << err;
  EXPECT_EQ(CountOf(Out(), "Last frame"), 0u) << Out();
  EXPECT_EQ(CountOf(err, "its console log: " + (tree_ / "headless_run.log").string()), 1u) << err;
  const std::string log = qortest::ReadWholeFile(tree_ / "headless_run.log");
  EXPECT_GE(CountOf(log, c.logSays), 1u) << log;
  if (c.loaderSays) {
    EXPECT_EQ(CountOf(log, "World: the world 'demo' cannot be loaded: "), 1u) << log;
    EXPECT_EQ(CountOf(log, c.loaderSays), 1u) << log;
    // The shell's own line on standard error, and run.sh's quote of it.
    EXPECT_EQ(CountOf(err, "World: the world 'demo' cannot be loaded: "), 1u) << err;
    EXPECT_EQ(CountOf(err, std::string("; the world loader: \"")), 1u) << err;
    EXPECT_EQ(CountOf(err, c.loaderSays), 2u) << err;
  }
  EXPECT_EQ(ShellsLeft(), 0u);
}

void WriteWorld(const fs::path& bin, const std::string& bytes) {
  std::ofstream(bin / "base/__worlds/demo.qorWorld", std::ios::binary | std::ios::trunc) << bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Demo, RunScriptBrokenTree,
    ::testing::Values(
        Broken{"without the demo world", [](const fs::path& bin) { fs::remove(bin / "base/__worlds/demo.qorWorld"); },
               "the world 'demo' could not be loaded", "World loading failure", "World loading failure",
               "there is no file __worlds/demo.qorWorld in the texture path's folders"},
        Broken{"with an empty demo world", [](const fs::path& bin) { WriteWorld(bin, ""); },
               "the world 'demo' could not be loaded", "World loading failure", "World loading failure",
               "the header cannot be read: the file is empty"},
        Broken{"with a demo world of random bytes",
               [](const fs::path& bin) {
                 std::string bytes(4096, 0);
                 uint32_t x = 12345;
                 for (char& b : bytes) b = char((x = x * 1103515245u + 12345u) >> 24);
                 WriteWorld(bin, bytes);
               },
               "the world 'demo' could not be loaded", "World loading failure", "World loading failure",
               "the header cannot be read: it does not begin with the tag \"qorWorld File\""},
        Broken{"with a demo world cut in its header",
               [](const fs::path& bin) { fs::resize_file(bin / "base/__worlds/demo.qorWorld", 500); },
               "the world 'demo' could not be loaded", "World loading failure", "World loading failure",
               "the header cannot be read: the file ends inside the header"},
        Broken{"with a damaged demo world",
               [](const fs::path& bin) { fs::resize_file(bin / "base/__worlds/demo.qorWorld", 5000); },
               "the world 'demo' could not be loaded", "World loading failure", "World loading failure",
               "the terrain cannot be read: "},
        Broken{"with a demo world cut in its sky dome",
               [](const fs::path& bin) {
                 const fs::path world = bin / "base/__worlds/demo.qorWorld";
                 fs::resize_file(world, fs::file_size(world) - 100);
               },
               "the world 'demo' could not be loaded", "World loading failure", "SkyDome: sky dome data refused: ",
               "the sky dome cannot be read"},
        Broken{"with a folder for the demo world",
               [](const fs::path& bin) {
                 fs::remove(bin / "base/__worlds/demo.qorWorld");
                 fs::create_directory(bin / "base/__worlds/demo.qorWorld");
               },
               "the world 'demo' could not be loaded", "World loading failure", "World loading failure",
               "is a folder, not a world file"},
        Broken{"with a mission library that cannot be loaded",
               [](const fs::path& bin) { std::ofstream(bin / "qorsamplemission.so") << "no library\n"; },
               "the mission library of the world 'demo' could not be loaded",
               "qorMission: Mission File '<bin>/qorsamplemission.so' cannot be loaded: ",
               "No functions has been presented in module Mission", nullptr}),
    qortest::NameFromWhat());

TEST_F(RunScriptBadInput, AWorldThatCannotBeLoadedIsNamed) {
  EXPECT_EQ(Run(TreeVariable() + " QOR_RUN_TIMEOUT=60", "-world nosuchworld"), 1) << Out() << Err();
  EXPECT_EQ(CountOf(Err(), "the world 'nosuchworld' could not be loaded"), 1u) << Err();
  // The world loader's reason, as the shell wrote it.
  EXPECT_EQ(CountOf(Err(), "; the world loader: \"there is no file __worlds/nosuchworld.qorWorld in the texture path's "
                           "folders (" + (tree_ / "bin/").string() + ";"),
            1u)
      << Err();
  EXPECT_EQ(CountOf(Err(), "demo"), 0u) << Err();
  EXPECT_EQ(ShellsLeft(), 0u);
}

TEST_F(RunScriptBadInput, AScriptThatIsNotThereOrNoFileIsNamedWithItsKindAndNothingRuns) {
  // Entries that are no file: a named pipe (nothing writes to it: a run that
  // read it would wait for ever), a socket, a device, a loop of links.
  const std::string pipe = (tree_ / "pipe.cfg").string(), socketPath = (tree_ / "socket.cfg").string();
  const std::string loop = (tree_ / "loop.cfg").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  const int fd = qortest::BindSocketAt(socketPath);
  ASSERT_GE(fd, 0);
  close(fd);
  fs::create_symlink(tree_ / "loop-back.cfg", loop);
  fs::create_symlink(loop, tree_ / "loop-back.cfg");
  struct Case {
    std::string arguments;
    std::string said;
  };
  const auto named = [](const std::string& path, const char* kind) {
    return "run.sh: the script '" + path + "' is " + kind + " (" + path + "), not a console script\n";
  };
  const Case cases[] = {
      {"-sctipt /nonexistent/my-test.cfg", "run.sh: there is no script '/nonexistent/my-test.cfg'"},
      {"-sctipt nothere-at-all.cfg", "run.sh: there is no script 'nothere-at-all.cfg' in the working folder"},
      {"-sctipt '" + tree_.string() + "'", named(tree_.string(), "a folder")},
      {"-sctipt '" + pipe + "'", named(pipe, "a named pipe")},
      {"-sctipt '" + socketPath + "'", named(socketPath, "a socket")},
      {"-sctipt /dev/null", named("/dev/null", "a character device")},
      {"-sctipt '" + loop + "'", named(loop, "a loop of symbolic links")},
      {"-sctipt ''", "run.sh: -sctipt is followed by an empty path"},
      // Not in the working folder, and a name the shell's command line would
      // cut (the keyword in any spelling the shell reads as its own).
      {"--sctipt 'my dir-x/z.cfg'", "run.sh: there is no script 'my dir-x/z.cfg' in the working folder"},
      {"-SCTIPT 'tab\tname.cfg'", "run.sh: there is no script 'tab\tname.cfg' in the working folder"},
      {"-sctipt " + std::string(256, 'n'), "run.sh: there is no script '" + std::string(256, 'n') + "' in the working"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const int status = Run(TreeVariable(), c.arguments);
    EXPECT_TRUE(status == 1 || status == 2) << status;
    EXPECT_EQ(CountOf(Err(), c.said), 1u) << Err();
    EXPECT_EQ(CountOf(Err(), "\n"), 1u) << "one line: " << Err();
    EXPECT_EQ(Out(), "");
    EXPECT_FALSE(fs::exists(tree_ / "headless_run.log"));
  }
}

// A script of the caller's that is there when the run begins and gone when
// the shell looks for it (a stand-in for mktemp, first on the PATH, removes it
// once the script has found it): the shell says it could not run it, and the
// run ends with 1, naming the file, without a picture. So for a path the
// shell is given by a link of the run's own (a backslash in it).
TEST_F(RunScriptBadInput, ACallersScriptRemovedAfterTheStartEndsTheRunWithTheReason) {
  from_ = tree_ / "work";
  const fs::path stand = tree_ / "stand-in";
  fs::create_directories(from_);
  fs::create_directories(stand);
  for (const std::string name : {"my-script.cfg", "back\\slash.cfg"}) {
    SCOPED_TRACE(name);
    const fs::path script = from_ / name;
    std::ofstream(script) << "Shell:MineRan\r\n";
    // (It finds the real mktemp on the PATH without its own folder.)
    std::ofstream(stand / "mktemp") << "#!/bin/bash\nrm -f '" << script.string()
                                    << "'\nPATH=${PATH#*:} exec mktemp \"$@\"\n";
    fs::permissions(stand / "mktemp", fs::perms::owner_all);
    const std::string path = "PATH='" + stand.string() + "':\"$PATH\"";
    EXPECT_EQ(Run(TreeVariable() + " QOR_RUN_TICKS=20 " + path, "-width 160 -sctipt '" + name + "'"), 1)
        << Out() << Err();
    EXPECT_EQ(CountOf(Err(), "run.sh: the shell could not run the script '" + name + "': it was removed after the run "
                                 "began: there is no " + script.string() + "; its console log: "),
              1u)
        << Err();
    EXPECT_EQ(CountOf(Err(), "run.sh:"), 1u) << Err();
    EXPECT_EQ(CountOf(Out(), "Last frame"), 0u) << Out();
    EXPECT_FALSE(fs::exists(tree_ / "demo_last_frame.png"));
    EXPECT_EQ(ShellsLeft(), 0u);
  }
}

// A name with a line end is none a console script can have: refused before
// the run with 2, in one line, though a file of that name is there, with what
// to rename (the file, or the folder whose name holds the line end); a folder
// named as the script is named a folder (exit 1, as for any entry that is no
// file).
TEST_F(RunScriptBadInput, AScriptNameWithALineEndIsRefusedBeforeTheRun) {
  from_ = tree_ / "work";
  fs::create_directories(from_);
  struct Case {
    std::string name;
    bool folder;  // the name is a folder's
    int code;
    std::string said;
  };
  const Case cases[] = {
      {"x\ny.cfg", false, 2, "has a line end in its name, which no console script's name can hold (the console reads "
                             "and names a script a line at a time); rename the file\n"},
      {"x\ry.cfg", false, 2, "; rename the file\n"},
      {"sub\n/y", false, 2, "; rename the folder\n"},
      {"dir\nx.cfg", true, 1, "run.sh: the script 'dir\\nx.cfg' is a folder, not a console script\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.folder) {
      fs::create_directories(from_ / c.name);
    } else {
      fs::create_directories((from_ / c.name).parent_path());
      std::ofstream(from_ / c.name) << "Shell:MineRan\r\n";
    }
    EXPECT_EQ(Run(TreeVariable() + " QOR_RUN_TICKS=20", "-width 160 -sctipt '" + c.name + "'"), c.code)
        << Out() << Err();
    EXPECT_EQ(CountOf(Err(), c.said), 1u) << Err();
    EXPECT_EQ(CountOf(Err(), "\n"), 1u) << "one line: " << Err();
    EXPECT_EQ(Out(), "");
    EXPECT_FALSE(fs::exists(tree_ / "headless_run.log"));
  }
}

// Run by a user who may not: the script is a copy of the run script in a
// clone of the superuser's (in a folder whose name holds a blank and a
// quote), run as nobody. A script beyond a folder nobody may search is named
// so (not as missing); a clone, or a tree, nobody may write is named with its
// owner and what to do, before anything is built or run, users by name and
// number. The command it suggests for a clone of one's own, pasted into a
// shell as nobody, makes one (git refuses a repository another user owns
// unless told it is safe; a clone that is no repository is copied).
TEST_F(RunScriptBadInput, WhatTheUserMayNotDoIsNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "runs the script as another user, which only the superuser may";
  auto quoted = [](const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  const fs::path clone = tree_ / "x it's" / "clone", work = tree_ / "work", theirs = tree_ / "theirs";
  fs::create_directories(clone / "scripts");
  fs::create_directories(work / "locked");
  fs::create_directories(theirs);
  CopyRunScript(clone / "scripts");
  std::ofstream(work / "locked" / "s.cfg") << "Shell:MineRan\r\n";
  std::ofstream(work / "mine.cfg") << "Shell:MineRan\r\n";
  fs::permissions(work / "locked", fs::perms::owner_all);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  fs::permissions(tree_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  // The script stops before it starts any program of the build, so it runs
  // without the sanitized tree's preloads: they lie in the build tree, which
  // nobody cannot reach from a clone in a folder only its owner may enter.
  auto runAsNobody = [&](const std::string& environment, const std::string& arguments) {
    const std::string command = "cd " + quoted(work.string()) + " && exec env -u DISPLAY -u WAYLAND_DISPLAY "
                                "-u QOR_RUN_TREE -u LD_PRELOAD " + NoLeakChecks() + environment +
                                " setpriv --reuid=65534 --regid=65534 --clear-groups bash " +
                                quoted((clone / "scripts" / "run.sh").string()) + " " + arguments + " > " +
                                quoted((tree_ / "out.txt").string()) + " 2> " + quoted((tree_ / "err.txt").string());
    return Finish(Spawn(command));
  };
  struct Case {
    std::string environment, arguments, said;
  };
  const Case cases[] = {
      {TreeVariable(), "-sctipt locked/s.cfg",
       "run.sh: the script 'locked/s.cfg' (" + (work / "locked" / "s.cfg").string() +
           ") cannot be looked at: the folder " + (work / "locked").string() +
           " cannot be searched by the user nobody (65534) (permission denied)\n"},
      {TreeVariable(), "-sctipt mine.cfg",
       "run.sh: the user nobody (65534) cannot write the build tree " + tree_.string() + " (owned by root (0)), where "
           "the run writes its console log, its picture and its own files; run it as root (0), or run a copy of the "
           "tree that you can write (QOR_RUN_TREE=<the copy>)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments + " " + c.environment);
    EXPECT_EQ(runAsNobody(c.environment, c.arguments), 1) << Err();
    EXPECT_EQ(Err(), c.said);
    EXPECT_EQ(Out(), "");
    EXPECT_FALSE(fs::exists(clone / "build"));
    EXPECT_TRUE(RunFilesLeft().empty()) << ::testing::PrintToString(RunFilesLeft());
  }
  // The clone nobody may write, as a plain folder and as a git repository.
  const bool git = std::system("command -v git > /dev/null 2>&1") == 0;
  for (const bool repository : {false, true}) {
    SCOPED_TRACE(repository ? "a git repository" : "a plain folder");
    if (repository && !git) continue;
    if (repository) {
      // git runs without the sanitized test run's preloads (its own leaks are not ours).
      ASSERT_EQ(std::system(("cd " + quoted(clone.string()) + " && env -u LD_PRELOAD " + NoLeakChecks() +
                             "sh -c 'git init -q && git add -A && git -c user.name=t -c user.email=t@t commit -qm "
                             "clone'").c_str()),
                0);
    }
    EXPECT_EQ(runAsNobody("", "-sctipt mine.cfg"), 1) << Err();
    const std::string err = Err(), opening = "run.sh: the user nobody (65534) cannot write the clone " +
                                             clone.string() + ", where the build makes its tree " +
                                             (clone / "build").string() + ", (owned by root (0)); run it as root "
                                             "(0), or make a ";
    EXPECT_EQ(err.rfind(opening, 0), 0u) << err;
    const size_t from = err.find("where you can write ("), to = err.rfind(") and run its scripts/run.sh\n");
    ASSERT_NE(from, std::string::npos) << err;
    ASSERT_NE(to, std::string::npos) << err;
    std::string command = err.substr(from + 21, to - from - 21);
    EXPECT_EQ(command.rfind(repository ? "git " : "cp ", 0), 0u) << command;
    const size_t folder = command.find("<folder>");
    ASSERT_NE(folder, std::string::npos) << command;
    const fs::path copy = theirs / (repository ? "git" : "copy");
    command.replace(folder, 8, quoted(copy.string()));
    const std::string pasted = "cd " + quoted(theirs.string()) + " && setpriv --reuid=65534 --regid=65534 "
                               "--clear-groups env -u LD_PRELOAD " + NoLeakChecks() + "HOME=/nonexistent bash -c " + quoted(command) + " > " +
                               quoted((tree_ / "pasted.txt").string()) + " 2>&1";
    EXPECT_EQ(std::system(pasted.c_str()), 0) << command << "\n" << qortest::ReadWholeFile(tree_ / "pasted.txt");
    EXPECT_TRUE(fs::exists(copy / "scripts" / "run.sh")) << command;
    EXPECT_FALSE(fs::exists(clone / "build"));
  }
}

// The virtual X server goes away before the shell connects to it: a
// stand-in for Xvfb, first on the PATH, names a display on which no server
// answers as a started server names its own (a number the test holds, which
// no server takes meanwhile). The run ends with 1, saying the display went
// away before the shell's window was made, in the shell's words.
TEST_F(RunScriptBadInput, ADisplayGoneBeforeTheShellsWindowIsNamed) {
  if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
  qortest::HeldX11Display held;
  ASSERT_FALSE(held.Name().empty());
  const std::string number = std::to_string(held.Number());
  const fs::path stand = tree_ / "stand-in";
  fs::create_directories(stand);
  std::ofstream(stand / "Xvfb") << "#!/bin/bash\necho " << number << "\nexec sleep 1000\n";
  fs::permissions(stand / "Xvfb", fs::perms::owner_all);
  EXPECT_EQ(Run(TreeVariable() + " QOR_RUN_XVFB=1 PATH='" + stand.string() + "':\"$PATH\"", "-width 160 -height 120"),
            1)
      << Out() << Err();
  const std::string said = "the display ':" + number + "' (DISPLAY) cannot be reached (no X server listens at "
                           "/tmp/.X11-unix/X" + number + ")";
  EXPECT_EQ(CountOf(Err(), "qorShell: " + said + ", so no window can be shown and the program ends"), 1u) << Err();
  EXPECT_EQ(CountOf(Err(), "run.sh: the shell, in a window on the display ':" + number +
                               "' (a virtual X server of the script's own, QOR_RUN_XVFB=1), ended with exit code 1: "
                               "the display answered as the run began, and went away before the shell's window was "
                               "made (the shell: " + said + ")\n"),
            1u)
      << Err();
  EXPECT_EQ(CountOf(Err(), "run.sh:"), 1u) << Err();
  EXPECT_EQ(CountOf(Err(), "\n"), 2u) << Err();
  EXPECT_EQ(ShellsLeft(), 0u);
}

TEST_F(RunScriptBadInput, AWorldPathIsNamedAsItWasGiven) {
  // A name holding a "." gets no .qorWorld.
  EXPECT_EQ(Run(TreeVariable() + " QOR_RUN_TIMEOUT=60", "-world ../__worlds/demo"), 1) << Out() << Err();
  const std::string err = Err();
  EXPECT_EQ(CountOf(err, "the world '../__worlds/demo' could not be loaded"), 1u) << err;
  // run.sh's own words name the world as given; the world loader's (the
  // shell's line, and run.sh's quote of it) name the file it looked for,
  // "__worlds/" and the name.
  std::string runSays;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("run.sh:", 0) != 0) continue;
    const size_t quote = line.find("; the world loader: \"");
    const size_t end = quote == std::string::npos ? quote : line.find("\")", quote);
    if (end != std::string::npos) line.erase(quote, end + 2 - quote);
    runSays += line + "\n";
  }
  EXPECT_EQ(CountOf(runSays, "__worlds/../__worlds"), 0u) << err;
  EXPECT_EQ(CountOf(err, "there is no file __worlds/../__worlds/demo in the texture path's folders"), 2u) << err;
  // A name the shell's command line cuts at its dash.
  EXPECT_EQ(Run(TreeVariable() + " QOR_RUN_TIMEOUT=60", "-world my-world"), 1);
  EXPECT_EQ(CountOf(Err(), "the world 'my' could not be loaded"), 1u) << Err();
  EXPECT_EQ(CountOf(Err(), "qorShell: the world 'my' cannot be loaded; the command line splits words at every dash"),
            1u)
      << Err();
  EXPECT_EQ(ShellsLeft(), 0u);
}

TEST_F(RunScriptBadInput, AShellThatDoesNotEndIsStoppedAtTheTimeLimit) {
  // A run far longer than the limit at any speed; the log is named only where
  // the shell wrote one (a folder in its place, the second time). The limit
  // counts from the end of the shell's start-up, which opens the log, however
  // long the start-up takes.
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

TEST_F(RunScript, ACallersScriptRunsWhateverItsPath) {
  // Dashes and blanks, at which the shell's command line splits words; a path
  // from the working folder, with the tree named from there too.
  fs::create_directories(tree_ / "my-dir" / "with blank");
  std::ofstream(tree_ / "my-dir" / "with blank" / "my-test.cfg") << "Shell:MineRan\r\n";
  from_ = tree_ / "my-dir";
  // The keyword in another spelling the shell reads as its own is the
  // script's too.
  for (const auto& [keyword, path] :
       {std::pair<std::string, std::string>{"-sctipt", (tree_ / "my-dir" / "with blank" / "my-test.cfg").string()},
        {"-sctipt", "with blank/my-test.cfg"},
        {"--Sctipt", "with blank/my-test.cfg"}}) {
    SCOPED_TRACE(keyword + " " + path);
    ASSERT_EQ(Run("QOR_RUN_TREE=.. QOR_RUN_TICKS=20 QOR_RUN_TIMEOUT=120", "-width 160 " + keyword + " '" + path + "'"),
              0)
        << Out() << Err();
    EXPECT_EQ(LineAfter(Out(), "Last frame"), (tree_ / "demo_last_frame.png").string()) << Out();
    const std::string log = qortest::ReadWholeFile(tree_ / "headless_run.log");
    EXPECT_EQ(CountOf(log, "Unknown command: 'MineRan'"), 1u) << log;
    EXPECT_EQ(CountOf(log, "Can't find file"), 0u) << log;
  }
}

// A script of the caller's that is not in the working folder is the shell's
// to find, as the console finds any script: the exact name first in every
// place it looks (its working folder, the tree; the program folder, base,
// base/scripts), so a case variant in a place looked at earlier never stands
// in for it. One the shell cannot find, or that is no file, ends the run with
// the shell's reason and exit code 1, and no picture.
TEST_F(RunScript, ACallersScriptElsewhereIsFoundAsTheConsoleFindsIt) {
  std::ofstream(tree_ / "bin" / "base" / "scripts" / "mine.cfg") << "Shell:MineRan\r\n";
  std::ofstream(tree_ / "bin" / "Mine.cfg") << "Shell:VariantRan\r\n";
  ASSERT_EQ(Run(TreeVariable() + " QOR_RUN_TICKS=20 QOR_RUN_TIMEOUT=120", "-width 160 -sctipt mine"), 0)
      << Out() << Err();
  fs::remove(tree_ / "demo_last_frame.png");
  const std::string log = qortest::ReadWholeFile(tree_ / "headless_run.log");
  EXPECT_EQ(CountOf(log, "Unknown command: 'MineRan'"), 1u) << log;
  EXPECT_EQ(CountOf(log, "VariantRan"), 0u) << log;

  const fs::path pipe = tree_ / "bin" / "base" / "scripts" / "pipe.cfg";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  const struct {
    const char* name;
    std::string said;
  } cases[] = {
      {"nothere.cfg", "run.sh: there is no script 'nothere.cfg' in the working folder " + fs::current_path().string() +
                          ", nor where the shell looks for one (its working folder " + tree_.string()},
      {"pipe", "run.sh: the shell could not run the script 'pipe': " + pipe.string() +
                   " is a named pipe, not a script file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(TreeVariable() + " QOR_RUN_TICKS=999999999", std::string("-width 160 -sctipt ") + c.name), 1)
        << Out() << Err();
    EXPECT_EQ(CountOf(Err(), c.said), 1u) << Err();
    EXPECT_EQ(CountOf(Err(), "run.sh:"), 1u) << Err();
    EXPECT_EQ(CountOf(Out(), "Last frame"), 0u) << Out();
    EXPECT_FALSE(fs::exists(tree_ / "demo_last_frame.png"));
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

// A script's name is taken as the console takes it: ".cfg" is added to a name
// whose last part holds no ".", so a file of the name as given, without it,
// is one the shell would not run (it would run a script of its own folders of
// the name with ".cfg", or none): refused before anything runs, with exit
// code 2, naming the file it would look for. The name with ".cfg" in the
// working folder is the caller's, run before any of the shell's. The
// shell's command line takes a name of at most 255 bytes, whatever the
// characters: one longer is refused before anything runs; one of 255 bytes
// is the shell's to find (here it finds none: exit code 1).
struct ScriptName {
  const char* what;
  std::string inWorkingFolder;  // a file put there ("" none)
  std::string argument;         // -sctipt's
  int exitCode;
  std::string said;             // on standard error
  const char* logged;           // in the console log (null: no run)
};
void PrintTo(const ScriptName& c, std::ostream* os) { *os << c.what; }

class RunScriptName : public RunScript, public ::testing::WithParamInterface<ScriptName> {};

std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST_P(RunScriptName, IsTheConsolesOrRefused) {
  const ScriptName& c = GetParam();
  from_ = tree_ / "work";
  fs::create_directories(from_ / "sub");
  if (!c.inWorkingFolder.empty()) std::ofstream(from_ / c.inWorkingFolder) << "Shell:MineRan\r\n";
  std::ofstream(tree_ / "bin" / "base" / "scripts" / "fight.cfg") << "Shell:ShellsRan\r\n";
  const std::string argument = c.argument.front() == '/' ? (from_ / c.argument.substr(1)).string() : c.argument;
  const int status = Run(TreeVariable() + " QOR_RUN_TICKS=20 QOR_RUN_TIMEOUT=120", "-width 160 -sctipt '" + argument + "'");
  const std::string err = Err();
  EXPECT_EQ(status, c.exitCode) << Out() << err;
  std::string said = c.said;
  for (size_t at; (at = said.find("<work>")) != std::string::npos;) said.replace(at, 6, from_.string());
  EXPECT_EQ(CountOf(err, said), 1u) << err;
  EXPECT_EQ(CountOf(err, "run.sh:"), c.exitCode == 0 ? 0u : 1u) << err;
  const std::string log = qortest::ReadWholeFile(tree_ / "headless_run.log");
  if (!c.logged) {
    EXPECT_FALSE(fs::exists(tree_ / "headless_run.log")) << "nothing runs";
    return;
  }
  EXPECT_EQ(CountOf(log, c.logged), 1u) << log;
  EXPECT_EQ(CountOf(log, "ShellsRan"), 0u) << log;
  if (c.exitCode == 0) {
    EXPECT_EQ(CountOf(log, "Can't find file"), 0u) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shell, RunScriptName,
    ::testing::Values(
        ScriptName{"a file without cfg", "fight", "fight", 2,
                   "run.sh: the script 'fight' (<work>/fight) is not one the shell runs: the console adds \".cfg\" to "
                   "a name without a \".\", and there is no <work>/fight.cfg (it would run a script 'fight.cfg' of "
                   "the shell's own folders, or none)",
                   nullptr},
        ScriptName{"a file without cfg in a folder", "sub/fight", "sub/fight", 2,
                   "run.sh: the script 'sub/fight' (<work>/sub/fight) is not one the shell runs", nullptr},
        ScriptName{"a file without cfg from the root", "sub/fight", "/sub/fight", 2,
                   "(<work>/sub/fight) is not one the shell runs", nullptr},
        ScriptName{"a file with cfg by its name without", "fight.cfg", "fight", 0, "", "Unknown command: 'MineRan'"},
        ScriptName{"a file with cfg by its whole name", "fight.cfg", "fight.cfg", 0, "", "Unknown command: 'MineRan'"},
        ScriptName{"a file with another extension", "fight.txt", "fight.txt", 0, "", "Unknown command: 'MineRan'"},
        ScriptName{"one of 128 two byte characters", "", Repeated("\xc3\xa9", 128), 2,
                   "cannot be given that name: its command line splits words at every dash, blank and tab, and takes "
                   "at most 255 bytes",
                   nullptr},
        ScriptName{"one of 86 three byte characters", "", Repeated("\xe2\x82\xac", 86), 2,
                   "cannot be given that name", nullptr},
        ScriptName{"one of 255 bytes", "", Repeated("\xc3\xa9", 127) + "x", 1,
                   "run.sh: there is no script '" + Repeated("\xc3\xa9", 127) + "x' in the working folder <work>, nor "
                   "where the shell looks for one",
                   "Can't find file: "}),
    qortest::NameFromWhat());

// The shell gets the caller's environment: the caller's own variables and
// exported functions, none of the script's functions; and the caller's
// standard output and error themselves.
TEST_F(RunScript, TheShellGetsTheCallersEnvironmentAndNoneOfTheScriptsFunctions) {
  const pid_t run = Start(TreeVariable() + " QOR_RUN_TICKS=999999999 QOR_TEST_MINE=kept "
                                           "'BASH_FUNC_mine%%=() {  echo mine; }'",
                          "-width 160 -height 120");
  ASSERT_GT(run, 0);
  const bool running = AwaitShell();
  const std::vector<pid_t> shells = ShellPids();
  // A process found in the middle of its exec (its program already the
  // shell's, its new stack not yet laid out) shows an empty environment for a
  // moment: read again until the exec is done.
  std::string environment;
  for (int read = 0; shells.size() == 1 && environment.empty() && read < 200; ++read) {
    if (read > 0) usleep(50 * 1000);
    environment = qortest::ReadWholeFile("/proc/" + std::to_string(shells[0]) + "/environ");
  }
  // Its standard output and error are the caller's own (nothing of the
  // script's stands between to reorder them).
  std::error_code unreadable;
  const std::string shell = shells.size() == 1 ? "/proc/" + std::to_string(shells[0]) : "/nonexistent";
  const fs::path out = fs::read_symlink(shell + "/fd/1", unreadable), err = fs::read_symlink(shell + "/fd/2", unreadable);
  kill(run, SIGINT);
  EXPECT_EQ(Finish(run), 130) << Err();
  ASSERT_TRUE(running) << "the shell did not start within two minutes";
  std::vector<std::string> functions;
  bool mine = false, mineFunction = false;
  for (std::istringstream variables(environment); variables;) {
    std::string variable;
    if (!std::getline(variables, variable, '\0')) break;
    mine = mine || variable == "QOR_TEST_MINE=kept";
    if (variable.rfind("BASH_FUNC_mine%%=", 0) == 0) mineFunction = true;
    else if (variable.rfind("BASH_FUNC_", 0) == 0) functions.push_back(variable.substr(0, variable.find('=')));
  }
  EXPECT_FALSE(environment.empty());
  EXPECT_EQ(out, tree_ / "out.txt");
  EXPECT_EQ(err, tree_ / "err.txt");
  EXPECT_TRUE(mine) << "the caller's variable";
  EXPECT_TRUE(mineFunction) << "the caller's function";
  EXPECT_TRUE(functions.empty()) << ::testing::PrintToString(functions);
}

// A signal at any moment of the start-up of what the script starts in a
// session of its own leaves nothing running: sent (by stand-ins, first on the
// PATH) while the build's session is being made, while the virtual X
// server's is, and once that server runs but before it has named its
// display. Caught, the script exits with the signal's code once nothing is
// left; killed outright, its watcher ends what it started.
struct StartMoment {
  const char* what;
  bool build;            // the build's start (else the virtual X server's)
  bool beforeSession;    // in setsid, before the session is made
  int signal;
  int exitCode;          // the script's (-1: killed)
};
void PrintTo(const StartMoment& c, std::ostream* os) { *os << c.what; }

class RunScriptStartUp : public RunScript, public ::testing::WithParamInterface<StartMoment> {};

TEST_P(RunScriptStartUp, LeavesNoProcessWhenSignalled) {
  const StartMoment& c = GetParam();
  std::string realSetsid;
  for (const char* candidate : {"/usr/bin/setsid", "/bin/setsid"})
    if (realSetsid.empty() && access(candidate, X_OK) == 0) realSetsid = candidate;
  ASSERT_FALSE(realSetsid.empty()) << "setsid";
  const fs::path clone = tree_ / "clone", stand = tree_ / "stand-in", pidFile = tree_ / "signalled.pid";
  fs::create_directories(clone / "scripts");
  fs::create_directories(stand);
  CopyRunScript(clone / "scripts");
  std::ofstream(clone / "scripts" / "install-deps.sh") << "true\n";
  const std::string signal = std::to_string(c.signal);
  // The signal to the script, the stand-in's process id (the session's)
  // written first; before the session, the stand-in then waits until the
  // script has ended (gone, or a zombie) and only then makes the session.
  const std::string signalTheScript =
      "echo $$ > '" + pidFile.string() + "'\nkill -" + signal + " $PPID\n";
  std::ofstream(stand / "setsid")
      << "#!/bin/bash\ncase \"$*\" in *watch_sessions*) ;; *)\n"
      << (c.beforeSession ? signalTheScript +
                                "while read -r line < /proc/$PPID/stat 2>/dev/null && [[ \"${line##*) }\" != Z* ]]; do "
                                "sleep 0.05; done\n"
                          : "")
      << ";; esac\nexec " << realSetsid << " \"$@\"\n";
  std::ofstream(stand / "cmake") << "#!/bin/bash\n[ \"$1\" = --build ] || exit 0\n"
                                 << (c.beforeSession ? "" : signalTheScript) << "exec sleep 1000\n";
  std::ofstream(stand / "Xvfb") << "#!/bin/bash\n" << (c.beforeSession ? "" : signalTheScript) << "exec sleep 1000\n";
  for (const char* name : {"setsid", "cmake", "Xvfb"}) fs::permissions(stand / name, fs::perms::owner_all);
  const std::string command =
      std::string("exec env -u DISPLAY -u WAYLAND_DISPLAY -u QOR_RUN_TREE -u QOR_RUN_XVFB QOR_RUN_TIMEOUT=0 ") +
      NoLeakChecks() + (c.build ? "" : TreeVariable() + " QOR_RUN_XVFB=1 ") + "PATH='" + stand.string() +
      "':\"$PATH\" bash '" + (clone / "scripts" / "run.sh").string() + "' > '" + (tree_ / "out.txt").string() +
      "' 2> '" + (tree_ / "err.txt").string() + "'";
  const pid_t run = Spawn(command);
  ASSERT_GT(run, 0);
  const int code = Finish(run);
  pid_t session = 0;
  std::ifstream(pidFile) >> session;
  ASSERT_GT(session, 1) << "the stand-in did not run: " << Err();
  const std::string leftAtExit = SessionMembers(session);
  const bool aliveAtExit = Alive(session);
  // What the watcher ends, once the script was killed.
  std::string left = leftAtExit;
  bool alive = aliveAtExit;
  for (int waited = 0; waited < 200 && (!left.empty() || alive); ++waited) {
    usleep(100 * 1000);
    left = SessionMembers(session);
    alive = Alive(session);
  }
  if (alive) kill(session, SIGKILL);
  for (std::istringstream lines(left); lines;) {
    pid_t pid = 0;
    std::string name;
    if (lines >> pid >> name) kill(pid, SIGKILL);
  }
  EXPECT_EQ(left, "") << "the session ran on after the script ended";
  EXPECT_FALSE(alive) << "its process ran on after the script ended";
  if (c.exitCode >= 0) {
    EXPECT_EQ(code, c.exitCode) << Err();
    EXPECT_EQ(leftAtExit, "") << "the session ran on after the script had exited";
    EXPECT_FALSE(aliveAtExit) << "its process ran on after the script had exited";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shell, RunScriptStartUp,
    ::testing::Values(StartMoment{"build session being made terminated", true, true, SIGTERM, 143},
                      StartMoment{"build session being made interrupted", true, true, SIGINT, 130},
                      StartMoment{"build session being made hung up", true, true, SIGHUP, 129},
                      StartMoment{"build session being made killed", true, true, SIGKILL, -1},
                      StartMoment{"build started terminated", true, false, SIGTERM, 143},
                      StartMoment{"build started killed", true, false, SIGKILL, -1},
                      StartMoment{"X server session being made terminated", false, true, SIGTERM, 143},
                      StartMoment{"X server session being made interrupted", false, true, SIGINT, 130},
                      StartMoment{"X server session being made hung up", false, true, SIGHUP, 129},
                      StartMoment{"X server session being made killed", false, true, SIGKILL, -1},
                      StartMoment{"X server started terminated", false, false, SIGTERM, 143},
                      StartMoment{"X server started interrupted", false, false, SIGINT, 130},
                      StartMoment{"X server started hung up", false, false, SIGHUP, 129},
                      StartMoment{"X server started killed", false, false, SIGKILL, -1}),
    qortest::NameFromWhat());

// The script's parts are read from the script's own real folder: not from the
// working folder, nor from the PATH, nor from the folder of a link to the
// script. Decoys in those places end the script with 7 and say so; a wrong
// setting, named by the script's own parts, ends it with 2.
TEST_F(RunScript, ReadsItsPartsFromItsOwnRealFolder) {
  const fs::path clone = tree_ / "clone", decoys = tree_ / "decoys", links = tree_ / "links";
  fs::create_directories(clone / "scripts");
  CopyRunScript(clone / "scripts");
  for (const fs::path& folder : {decoys, decoys / "run", decoys / "scripts" / "run", links}) {
    fs::create_directories(folder);
    if (folder == links) continue;
    for (const fs::directory_entry& part : fs::directory_iterator(clone / "scripts" / "run"))
      std::ofstream(folder / part.path().filename()) << "echo 'a decoy part' >&2\nexit 7\n";
  }
  fs::create_symlink(clone / "scripts" / "run.sh", links / "run.sh");
  for (const fs::path& script : {clone / "scripts" / "run.sh", links / "run.sh"}) {
    SCOPED_TRACE(script.string());
    const std::string command = "cd '" + decoys.string() + "' && exec env QOR_RUN_TICKS=x PATH='" + decoys.string() +
                                ":" + (decoys / "run").string() + "':\"$PATH\" " + NoLeakChecks() + "bash '" +
                                script.string() + "' > '" + (tree_ / "out.txt").string() + "' 2> '" +
                                (tree_ / "err.txt").string() + "'";
    EXPECT_EQ(Finish(Spawn(command)), 2) << Err();
    EXPECT_EQ(Err(), "run.sh: QOR_RUN_TICKS is 'x'; it takes a number of ticks from 1 to 999999999\n");
  }
}

}  // namespace
