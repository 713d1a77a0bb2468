// How the shell ends when something other than its main loop ends its run:
// the display it draws in going away, and a library that ends the process
// (exit) from inside. Either way the shell ends in order: one line on
// standard error saying why, the status file's reason, the world closed and
// the modules finished before the process's static objects are destroyed (a
// mission library unloaded among them would call modules whose state is gone;
// the sanitized build finds that), and nothing said by the library itself.
// The shell runs the demo world from the build's program folder, as a child
// of the test, in a working folder of the test's own. The display's end is
// met at any moment of the shell's run, from its first connection on, and by
// the other programs that draw: the vehicle editor's window ends with it, and
// demoworld, which shows nothing, never connects to a display at all.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/text_count.h"
#include "support/program_folder.h"
#include "support/temp_folder.h"
#include "support/x11_display.h"

namespace fs = std::filesystem;

namespace {

// The longest a start or an end may take (the demo world's load under the
// sanitizers on a loaded machine takes a minute or more): past it the child
// is stopped and the test fails.
constexpr auto kLongest = std::chrono::seconds(600);
// The longest a program may take to end once its display is gone or cannot be
// reached: the platform's last deadline (platform/system/display_end.cpp)
// ends any; the rest is room for a loaded machine. A program that
// waits on the dead display would run on for ever.
constexpr auto kDisplaysEnd = std::chrono::seconds(20);


bool Present(const char* program) {
  return std::system(("command -v " + std::string(program) + " > /dev/null 2>&1").c_str()) == 0;
}

// Starts a program (looked up along PATH) with the environment given, its
// standard output and error into the files named (none: /dev/null), in the
// folder given. Returns its process id (-1 when it could not be started).
pid_t Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const fs::path& folder, const fs::path& output, int keepOpen = -1) {
  std::vector<char*> argv, envp;
  std::vector<std::string> args = arguments, env = environment;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string out = output.empty() ? std::string("/dev/null") : output.string();
  const std::string where = folder.string();
  const pid_t child = fork();
  if (child != 0) return child;
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || chdir(where.c_str()) != 0) _exit(120);
  for (int other = 3; other < 1024; ++other)
    if (other != keepOpen) close(other);
  execvpe(argv[0], argv.data(), envp.data());
  _exit(121);
}

// Waits for the child's end: its exit code, or 128 + the signal that ended
// it; -1 when it was still running after kLongest (it is then killed).
int AwaitEnd(pid_t child, std::chrono::seconds longest = kLongest) {
  const auto until = std::chrono::steady_clock::now() + longest;
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    if (ended < 0) return -1;
    if (std::chrono::steady_clock::now() > until) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class ShellEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = qortest::MakeTempFolder("qorShellEnd");
    ASSERT_FALSE(folder_.empty());
    ASSERT_TRUE(fs::exists(qortest::ProgramFolder() / "base" / "__worlds" / "demo.qorWorld")) << "the build writes the demo world";
  }
  void TearDown() override {
    for (pid_t* child : {&shell_, &server_})
      if (*child > 0) {
        kill(*child, SIGKILL);
        waitpid(*child, nullptr, 0);
      }
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // The test's environment without what chooses a display or a headless run,
  // and the run's own settings, the saves' folder for kept copies among them
  // (the test's, not the user's); a variable given in more replaces the test's.
  std::vector<std::string> Environment(const std::vector<std::string>& more) const {
    std::vector<std::string> env;
    std::vector<std::string> own = {"QOR_STATUS_FILE=" + (folder_ / "status").string(),
                                    "QOR_RUN_SCRIPT=" + (folder_ / "run.cfg").string(),
                                    "XDG_STATE_HOME=" + (folder_ / "state").string()};
    fs::create_directories(folder_ / "state");
    auto given = [&more](const std::string& v) {
      for (const std::string& g : more)
        if (v.rfind(g.substr(0, g.find('=') + 1), 0) == 0) return true;
      return false;
    };
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      bool dropped = given(v);
      for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "QOR_HEADLESS=", "QOR_STATUS_FILE=",
                               "QOR_RUN_SCRIPT=", "QOR_PARENT_PID=", "XDG_STATE_HOME="})
        dropped = dropped || v.rfind(name, 0) == 0;
      if (!dropped) env.push_back(v);
    }
    for (const std::string& v : own)
      if (!given(v)) env.push_back(v);
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }

  // The X server's: the test's, without what the sanitized run preloads into
  // its own programs (the server and its keyboard compiler are not ours).
  static std::vector<std::string> ServerEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("LD_PRELOAD=", 0) != 0 && v.rfind("ASAN_OPTIONS=", 0) != 0 && v.rfind("LSAN_OPTIONS=", 0) != 0 &&
          v.rfind("UBSAN_OPTIONS=", 0) != 0)
        env.push_back(v);
    }
    return env;
  }

  // LD_PRELOAD for the test's stand-ins of the program folder, after what the
  // test's own environment preloads (the sanitizers' runtime first).
  static std::string Preloading(const std::vector<std::string>& standIns) {
    const char* preloaded = std::getenv("LD_PRELOAD");
    std::string preload = preloaded ? preloaded : "";
    for (const std::string& standIn : standIns) {
      const fs::path path = qortest::ProgramFolder() / standIn;
      EXPECT_TRUE(fs::exists(path)) << path;
      preload += (preload.empty() ? "" : " ") + path.string();
    }
    return "LD_PRELOAD=" + preload;
  }

  // Starts a virtual X server (Xvfb) that notes every client's connection
  // with its process id on its standard error; its name (":N"), empty when
  // it did not start (the test then fails).
  std::string StartServer() {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "";
    server_ = Start({"Xvfb", "-displayfd", std::to_string(pipeEnds[1]), "-nolisten", "tcp", "-audit", "4", "-screen",
                     "0", "640x480x24"},
                    ServerEnvironment(), folder_, folder_ / "xvfb.txt", pipeEnds[1]);
    close(pipeEnds[1]);
    std::string number;
    char c;
    while (read(pipeEnds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipeEnds[0]);
    if (number.empty()) {
      ADD_FAILURE() << "Xvfb did not start: " << qortest::ReadWholeFile(folder_ / "xvfb.txt");
      return "";
    }
    return ":" + number;
  }
  // Whether the process has made the connection it keeps to the server (the
  // server's note of each connection names the process): its second, as the
  // first is the platform's check that a server answers
  // (qorSystem_ReachDisplay), which connects, sets up and closes before
  // SDL's video starts.
  bool ConnectedToServer(pid_t process) const { return ConnectionsToServer(process) >= 2; }
  // The connections the process made to the server.
  size_t ConnectionsToServer(pid_t process) const {
    return CountOf(qortest::ReadWholeFile(folder_ / "xvfb.txt"), "pid=" + std::to_string(process) + " )");
  }
  // Waits for the process's connection to the server; false when it ended
  // first or did not connect within kLongest.
  bool AwaitConnection(pid_t process) const {
    const auto until = std::chrono::steady_clock::now() + kLongest;
    while (!ConnectedToServer(process) && waitpid(process, nullptr, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ConnectedToServer(process);
  }
  // Stops the server as a user would (SIGTERM); false when it did not end
  // with 0.
  bool StopServer() {
    kill(server_, SIGTERM);
    const int code = AwaitEnd(server_);
    server_ = -1;
    return code == 0;
  }

  // Starts the shell on the demo world; its run's script logs the console
  // and then runs the lines given.
  void StartShell(const std::vector<std::string>& environment, const std::string& script = "") {
    std::ofstream(folder_ / "run.cfg") << "console:SetLogFile shell.log\n" << script;
    shell_ = Start({(qortest::ProgramFolder() / "qorShell").string(), "-windowed", "1", "-world", "demo", "-width", "320",
                    "-height", "240"},
                   Environment(environment), folder_, folder_ / "err.txt");
    ASSERT_GT(shell_, 0);
  }
  // Waits for the status file's "started" (the main loop runs); false when
  // the shell ended first or did not get there within kLongest.
  bool AwaitStarted() {
    const auto until = std::chrono::steady_clock::now() + kLongest;
    while (std::chrono::steady_clock::now() < until) {
      if (Status().rfind("started\n", 0) == 0) return true;
      if (waitpid(shell_, nullptr, WNOHANG) != 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  int AwaitShellEnd() {
    const int code = AwaitEnd(shell_);
    shell_ = -1;
    return code;
  }
  std::string Status() const { return qortest::ReadWholeFile(folder_ / "status"); }
  std::string Err() const { return qortest::ReadWholeFile(folder_ / "err.txt"); }
  // Waits until the program has said `text` on standard error; false when it
  // ended first (left unreaped: AwaitEnd still has its code) or `longest` passed.
  bool AwaitSaid(const std::string& text, std::chrono::steady_clock::duration longest) const {
    const auto until = std::chrono::steady_clock::now() + longest;
    siginfo_t ended{};
    while (Err().find(text) == std::string::npos && std::chrono::steady_clock::now() < until &&
           waitid(P_PID, id_t(shell_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Err().find(text) != std::string::npos;
  }
  std::string Log() const { return qortest::ReadWholeFile(folder_ / "shell.log"); }
  // Starts a program of the program folder (with its arguments) on the
  // display, waits for it to say "ready", stops the server and waits, at most
  // kDisplaysEnd, for the program's end: its code, as AwaitEnd's (-1 too
  // when it never said it).
  int EndedByTheServersStop(const std::vector<std::string>& arguments, const std::string& display) {
    std::vector<std::string> command = {(qortest::ProgramFolder() / arguments[0]).string()};
    command.insert(command.end(), arguments.begin() + 1, arguments.end());
    shell_ = Start(command, Environment({"DISPLAY=" + display}), folder_, folder_ / "err.txt");
    if (shell_ <= 0 || !AwaitSaid("ready\n", kLongest)) return -1;
    EXPECT_TRUE(StopServer());
    const int code = AwaitEnd(shell_, kDisplaysEnd);
    shell_ = -1;
    return code;
  }

  // What every orderly end shows: the world was closed (its mission unloaded,
  // the console's log closed with it, so the log holds the load and its last
  // line ended), and nobody reported a fault on the way out.
  void ExpectAnOrderlyEnd() {
    const std::string err = Err(), log = Log();
    EXPECT_NE(log.find("Sample mission: racers placed"), std::string::npos) << log;
    EXPECT_EQ(log.back(), '\n') << "the console's log was not closed";
    for (const char* fault : {"AddressSanitizer", "LeakSanitizer", "runtime error", "XIO", "Assertion failed"})
      EXPECT_EQ(err.find(fault), std::string::npos) << fault << " in:\n" << err;
  }

  // What every end for a lost display shows: exit code 1 (no signal), the
  // display named in one line, by the program, and not by Xlib (unless its
  // own handler could not be replaced); for the shell, the status file's last
  // line gives the display as the reason.
  static void ExpectTheDisplaysEnd(int code, const std::string& err, const std::string& program,
                                   const std::string& display, bool xlibsOwnHandler = false) {
    EXPECT_EQ(code, 1) << err;
    EXPECT_EQ(CountOf(err, program + ": the display '" + display + "' went away"), 1u) << err;
    EXPECT_EQ(CountOf(err, "display"), 1u) << "one line names the display:\n" << err;
    if (!xlibsOwnHandler) {  // nothing from Xlib: neither its end nor its taking the silence for garbled answers
      EXPECT_EQ(err.find("XIO"), std::string::npos) << err;
      EXPECT_EQ(err.find("Xlib"), std::string::npos) << err;
    }
  }
  void ExpectTheStatusFilesReason(const std::string& display) const {
    const std::string status = Status();
    ASSERT_GE(status.size(), 2u) << "the status file is empty";
    const size_t last = status.rfind('\n', status.size() - 2);
    EXPECT_EQ(status.substr(last == std::string::npos ? 0 : last + 1), "display\t" + display + "\n") << status;
  }

  fs::path folder_;
  pid_t shell_ = -1;
  pid_t server_ = -1;
};

// The X server stops while the shell draws in a window on it.
TEST_F(ShellEnd, TheDisplayGoingAwayEndsTheShellInOrderWithOne) {
  if (!Present("Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs the package xvfb)";
  const std::string display = StartServer();
  ASSERT_FALSE(display.empty());
  StartShell({"DISPLAY=" + display});
  const bool started = AwaitStarted();
  // The window shown and drawn in for a while (however many frames that is):
  // SDL's hiding of a shown window waits for the server's answer.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(StopServer());
  ASSERT_TRUE(started) << Status() << Err();

  const int code = AwaitShellEnd();
  ExpectTheDisplaysEnd(code, Err(), "qorShell", display);
  ExpectTheStatusFilesReason(display);
  ExpectAnOrderlyEnd();
}

// The X server stops at a moment of the shell's run: counted from the
// shell's first connection to it (before that the shell has no display, and
// draws offscreen), or from the end of its start-up. Whichever step of the
// start-up the moment lands in (SDL's video starting, the window and its GL
// context being made, the world loading, the first frames), the shell ends
// the same: exit code 1, its one line naming the display, the status file's
// "display"; never a signal, never Xlib's own message. Where Xlib's own
// handler of a lost connection cannot be replaced (preloaded stand-in), Xlib
// ends the process itself, with the display's lock held: the shell's guard
// ends it the same way, and at once (not by a signal when its shutdown
// cannot get through the display). A moment can also be an exact step, on a
// machine of any speed: the server stopped as the shell sends its Nth batch
// of requests (qorTestServerStopper): in SDL's video start, as the GL context
// is made (MIT-SHM started with it), as SDL reads the first events, in the
// first frames. Nothing from Xlib is said at any of them.
struct Moment {
  const char* name;
  int milliseconds;          // after the first connection, or after "started"
  bool afterStartUp;         // counted from the status file's "started"
  bool xlibsOwnHandler = false;
  int atBatch = 0;           // the batch of requests the server stops at (0: a moment in time)
};

void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.name; }

class DisplayGoneAt : public ShellEnd, public ::testing::WithParamInterface<Moment> {};

TEST_P(DisplayGoneAt, TheShellEndsWithOneItsLineAndTheStatusFilesReason) {
  if (!Present("Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs the package xvfb)";
  const Moment moment = GetParam();
  const std::string display = StartServer();
  ASSERT_FALSE(display.empty());
  std::vector<std::string> environment = {"DISPLAY=" + display};
  std::vector<std::string> standIns;
  if (moment.xlibsOwnHandler) standIns.push_back("qorTestXlibOwnHandlers.so");
  if (moment.atBatch) {
    standIns.push_back("qorTestServerStopper.so");
    environment.push_back("QOR_TEST_STOP_SERVER=" + std::to_string(server_));
    environment.push_back("QOR_TEST_STOP_AT_WRITE=" + std::to_string(moment.atBatch));
  }
  if (!standIns.empty()) environment.push_back(Preloading(standIns));
  StartShell(environment);
  if (moment.atBatch) {
    // The server is stopped before the batch goes out: once the shell has
    // ended, it has too (a shell that ended before the batch is not waited
    // for on its server).
    const int code = AwaitShellEnd();
    EXPECT_EQ(AwaitEnd(server_, kDisplaysEnd), 0) << "the server was not stopped at batch " << moment.atBatch;
    server_ = -1;
    ExpectTheDisplaysEnd(code, Err(), "qorShell", display, moment.xlibsOwnHandler);
    ExpectTheStatusFilesReason(display);
    return;
  }
  if (moment.afterStartUp) {
    ASSERT_TRUE(AwaitStarted()) << Status() << Err();
  } else {
    ASSERT_TRUE(AwaitConnection(shell_)) << Err();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(moment.milliseconds));
  EXPECT_TRUE(StopServer());

  const int code = AwaitShellEnd();
  ExpectTheDisplaysEnd(code, Err(), "qorShell", display, moment.xlibsOwnHandler);
  ExpectTheStatusFilesReason(display);
}

INSTANTIATE_TEST_SUITE_P(Moments, DisplayGoneAt,
                         ::testing::Values(Moment{"At100msFromTheConnection", 100, false},
                                           Moment{"At200msFromTheConnection", 200, false},
                                           Moment{"At300msFromTheConnection", 300, false},
                                           Moment{"At400msFromTheConnection", 400, false},
                                           Moment{"At500msFromTheConnection", 500, false},
                                           Moment{"At800msFromTheConnection", 800, false},
                                           Moment{"AsTheFirstFramesAreDrawn", 0, true},
                                           Moment{"AfterTheFirstFrames", 500, true},
                                           Moment{"At300msFromTheConnectionUnderXlibsOwnHandler", 300, false, true},
                                           Moment{"AfterTheFirstFramesUnderXlibsOwnHandler", 500, true, true},
                                           Moment{"AtBatch2", 0, false, false, 2},
                                           Moment{"AtBatch2UnderXlibsOwnHandler", 0, false, true, 2},
                                           Moment{"AtBatch20UnderXlibsOwnHandler", 0, false, true, 20},
                                           Moment{"AtBatch124", 0, false, false, 124},
                                           Moment{"AtBatch126", 0, false, false, 126},
                                           Moment{"AtBatch128", 0, false, false, 128},
                                           Moment{"AtBatch140", 0, false, false, 140},
                                           Moment{"AtBatch140UnderXlibsOwnHandler", 0, false, true, 140},
                                           Moment{"AtBatch400", 0, false, false, 400},
                                           Moment{"AtBatch2000", 0, false, false, 2000}),
                         [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });

// A crash of the shell's own (a GUI library writing to a read-only page)
// while its display lives stays a crash: ended by SIGSEGV (or the address
// sanitizer's report of it), not taken for the display's end.
TEST_F(ShellEnd, ACrashWithTheDisplayAliveStaysACrash) {
  if (!Present("Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs the package xvfb)";
  ASSERT_TRUE(fs::exists(qortest::ProgramFolder() / "qorTestCrashingGUI.so"));
  const std::string display = StartServer();
  ASSERT_FALSE(display.empty());
  StartShell({"DISPLAY=" + display}, "Shell:OpenGUI qorTestCrashingGUI\n");
  const int code = AwaitShellEnd();
  EXPECT_TRUE(StopServer());
  const std::string err = Err();
  EXPECT_TRUE(code == 128 + SIGSEGV || (code != 0 && err.find("AddressSanitizer: SEGV") != std::string::npos))
      << code << "\n" << err;
  EXPECT_EQ(err.find("went away"), std::string::npos) << err;
  EXPECT_EQ(Status().find("display"), std::string::npos) << Status();
}

// A shell held in its end after its display went away (a GUI library that
// never returns from its logout) is ended all the same: by the platform's
// deadline, or at once by SIGTERM or SIGINT, as a user stopping it would.
// Either way the end is the display's: exit code 1, its line, the status
// file's reason; never the signal's code.
TEST_F(ShellEnd, AShellHeldInItsEndAfterTheDisplaysLossIsEndedAtADeadlineOrASignal) {
  if (!Present("Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs the package xvfb)";
  ASSERT_TRUE(fs::exists(qortest::ProgramFolder() / "qorTestCrashingGUI.so"));
  for (const int signal : {0, SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == 0 ? "no signal" : strsignal(signal));
    for (const char* before : {"status", "err.txt"}) fs::remove(folder_ / before);  // the run before's
    const std::string display = StartServer();
    ASSERT_FALSE(display.empty());
    StartShell({"DISPLAY=" + display, "QOR_TEST_GUI_CRASH_AT=display-gone-hold"}, "Shell:OpenGUI qorTestCrashingGUI\n");
    ASSERT_TRUE(AwaitStarted()) << Status() << Err();
    EXPECT_TRUE(StopServer());
    if (signal != 0) {
      // Sent once the loss is said (the shell is then on its way to the hold).
      AwaitSaid("went away", kDisplaysEnd);
      kill(shell_, signal);
    }
    const int code = AwaitEnd(shell_, kDisplaysEnd);
    shell_ = -1;
    ExpectTheDisplaysEnd(code, Err(), "qorShell", display);
    ExpectTheStatusFilesReason(display);
  }
}

// The vehicle editor's window, drawing until it is closed, loses its display:
// it ends with 1, naming the display, and writes no screenshot.
TEST_F(ShellEnd, TheEditorsWindowEndsWithOneWhenItsDisplayGoesAway) {
  if (!Present("Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs the package xvfb)";
  if (!fs::exists(qortest::ProgramFolder() / "vehicleeditorwindow")) GTEST_SKIP() << "the editor's window is built with Dear ImGui";
  const std::string display = StartServer();
  ASSERT_FALSE(display.empty());
  // Many frames, and a screenshot after the last: the display goes first.
  const pid_t editor = Start({(qortest::ProgramFolder() / "vehicleeditorwindow").string(), "--frames", "100000", "--screenshot",
                              (folder_ / "shot.png").string()},
                             Environment({"DISPLAY=" + display}), folder_, folder_ / "err.txt");
  ASSERT_GT(editor, 0);
  shell_ = editor;
  ASSERT_TRUE(AwaitConnection(editor)) << Err();
  // Its window up and drawing, however fast.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(StopServer());
  const int code = AwaitEnd(editor, kDisplaysEnd);
  shell_ = -1;
  ExpectTheDisplaysEnd(code, Err(), "vehicleeditorwindow", display);
  EXPECT_FALSE(fs::exists(folder_ / "shot.png"));
}

// A crash of the program's own once its display is gone (a GUI library
// writing to a read-only page as the shell shuts down after its server
// stopped, on the main thread or on a thread of its own) stays a crash: ended
// by SIGSEGV (or the address sanitizer's report of it), not taken for the
// display's end, although the connection is gone. On a loaded machine the
// shell's shutdown may not reach the library before the platform's last
// deadline ends the run as the display's end; such a run shows nothing of a
// crash and is tried again (the library says when it writes).
TEST_F(ShellEnd, ACrashOfItsOwnOnceTheDisplayIsGoneStaysACrash) {
  if (!Present("Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs the package xvfb)";
  ASSERT_TRUE(fs::exists(qortest::ProgramFolder() / "qorTestCrashingGUI.so"));
  std::string unreached;
  for (const char* where : {"display-gone-thread", "display-gone"}) {
    SCOPED_TRACE(where);
    bool crashed = false;
    for (int attempt = 0; attempt < 5 && !crashed; ++attempt) {
      fs::remove(folder_ / "status");  // the run before's
      const std::string display = StartServer();
      ASSERT_FALSE(display.empty());
      StartShell({"DISPLAY=" + display, std::string("QOR_TEST_GUI_CRASH_AT=") + where},
                 "Shell:OpenGUI qorTestCrashingGUI\n");
      ASSERT_TRUE(AwaitStarted()) << Status() << Err();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_TRUE(StopServer());
      const int code = AwaitShellEnd();
      const std::string err = Err();
      if (err.find("qorTestCrashingGUI: writing to a read-only page") == std::string::npos) {
        ExpectTheDisplaysEnd(code, err, "qorShell", display);  // the deadline came first
        continue;
      }
      crashed = true;
      EXPECT_TRUE(code == 128 + SIGSEGV || (code != 0 && err.find("AddressSanitizer: SEGV") != std::string::npos))
          << code << "\n" << err;
    }
    if (!crashed) unreached += std::string(" ") + where;
  }
  if (!unreached.empty())
    GTEST_SKIP() << "in 5 runs the shell's shutdown never reached the library before the deadline:" << unreached;
}

// A window asked for on a display that cannot be reached (no server there,
// as when its server stopped before the program started: a number the test
// holds, which no server takes meanwhile) is an error: the editor's window
// says so, with the reason, and ends with 1 at once, whether it would draw
// until closed or a few frames, and draws nothing offscreen in its place; the
// shell, told the display's driver (as scripts/run.sh tells it), ends with 1,
// its own line and the status file's "unreached" with the same words.
TEST_F(ShellEnd, AWindowOnADisplayThatCannotBeReachedIsAnError) {
  qortest::HeldX11Display held;
  const std::string display = held.Name();
  ASSERT_FALSE(display.empty());
  if (fs::exists(qortest::ProgramFolder() / "vehicleeditorwindow")) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--frames", "5"}, {"--screenshot", (folder_ / "shot.png").string()}}) {
      SCOPED_TRACE(options.empty() ? "until closed" : options[0]);
      std::vector<std::string> arguments = {(qortest::ProgramFolder() / "vehicleeditorwindow").string()};
      arguments.insert(arguments.end(), options.begin(), options.end());
      shell_ = Start(arguments, Environment({"DISPLAY=" + display}), folder_, folder_ / "err.txt");
      ASSERT_GT(shell_, 0);
      const int code = AwaitEnd(shell_, kDisplaysEnd);
      shell_ = -1;
      EXPECT_EQ(code, 1) << Err();
      EXPECT_EQ(CountOf(Err(), "vehicleeditorwindow: the display '" + display + "' (DISPLAY) cannot be reached (no X "
                               "server listens at /tmp/.X11-unix/X" + std::to_string(held.Number()) + "), so no "
                               "window can be shown"),
                1u)
          << Err();
      EXPECT_FALSE(fs::exists(folder_ / "shot.png"));
    }
  }
  StartShell({"DISPLAY=" + display, "SDL_VIDEODRIVER=x11"});
  const int code = AwaitEnd(shell_, kDisplaysEnd);
  shell_ = -1;
  const std::string err = Err();
  EXPECT_EQ(code, 1) << err;
  const std::string said =
      "the display '" + display + "' (DISPLAY) cannot be reached (no X server listens at /tmp/.X11-unix/X" +
      std::to_string(held.Number()) + ")";
  EXPECT_EQ(CountOf(err, "qorShell: " + said + ", so no window can be shown"), 1u) << err;
  EXPECT_EQ(err.find("Failed to initialize kernel module"), std::string::npos) << err;
  EXPECT_EQ(Status(), "unreached\t" + display + "\t" + said + "\n");
}

// A window loses its display at a moment of its run, counted from the
// program's first connection: as SDL's video starts, as the window and its
// context are made, as it draws. The editor's window, and the calculator's
// window opened as the editor opens it (modal, over a window of the
// program's own: the form closes without waiting on the display, whose
// server would never answer SDL's hiding of its window). Either ends at once
// with 1 and the display's line. A moment may also be the batch of requests
// the server stops at (as the shell's moments above).
struct WindowMoment {
  const char* program;
  int milliseconds;
  int atBatch = 0;
};

std::string NameOf(const WindowMoment& moment) {
  return std::string(moment.program) + "At" +
         (moment.atBatch ? "Batch" + std::to_string(moment.atBatch) : std::to_string(moment.milliseconds));
}

void PrintTo(const WindowMoment& moment, std::ostream* out) { *out << NameOf(moment); }

class WindowsDisplayGoneAt : public ShellEnd, public ::testing::WithParamInterface<WindowMoment> {};

TEST_P(WindowsDisplayGoneAt, TheProgramEndsWithOneAndItsLine) {
  if (!Present("Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs the package xvfb)";
  const WindowMoment moment = GetParam();
  const fs::path program = qortest::ProgramFolder() / moment.program;
  if (!fs::exists(program)) GTEST_SKIP() << "the windows drawn with ImGui are built with Dear ImGui";
  const std::string display = StartServer();
  ASSERT_FALSE(display.empty());
  std::vector<std::string> environment = {"DISPLAY=" + display};
  if (moment.atBatch) {
    environment.push_back(Preloading({"qorTestServerStopper.so"}));
    environment.push_back("QOR_TEST_STOP_SERVER=" + std::to_string(server_));
    environment.push_back("QOR_TEST_STOP_AT_WRITE=" + std::to_string(moment.atBatch));
  }
  shell_ = Start({program.string()}, Environment(environment), folder_, folder_ / "err.txt");
  ASSERT_GT(shell_, 0);
  int code = -1;
  if (moment.atBatch) {
    code = AwaitEnd(shell_, kLongest);
    EXPECT_EQ(AwaitEnd(server_, kDisplaysEnd), 0) << "the server was not stopped at batch " << moment.atBatch;
    server_ = -1;
  } else {
    ASSERT_TRUE(AwaitConnection(shell_)) << Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(moment.milliseconds));
    EXPECT_TRUE(StopServer());
    code = AwaitEnd(shell_, kDisplaysEnd);
  }
  shell_ = -1;
  ExpectTheDisplaysEnd(code, Err(), moment.program, display);
}

INSTANTIATE_TEST_SUITE_P(Moments, WindowsDisplayGoneAt,
                         ::testing::Values(WindowMoment{"vehicleeditorwindow", 0}, WindowMoment{"vehicleeditorwindow", 200},
                                           WindowMoment{"vehicleeditorwindow", 500},
                                           WindowMoment{"vehicleeditorwindow", 800},
                                           WindowMoment{"vehicleeditorwindow", 1500},
                                           WindowMoment{"qorTestCalculatorWindow", 200},
                                           WindowMoment{"qorTestCalculatorWindow", 500},
                                           WindowMoment{"qorTestCalculatorWindow", 800},
                                           WindowMoment{"qorTestCalculatorWindow", 2000},
                                           WindowMoment{"qorTestCalculatorWindow", 0, 1},
                                           WindowMoment{"vehicleeditorwindow", 0, 60},
                                           WindowMoment{"vehicleeditorwindow", 0, 124},
                                           WindowMoment{"qorTestCalculatorWindow", 0, 60},
                                           WindowMoment{"qorTestCalculatorWindow", 0, 146},
                                           WindowMoment{"qorTestCalculatorWindow", 0, 148},
                                           WindowMoment{"qorTestCalculatorWindow", 0, 150},
                                           WindowMoment{"qorTestCalculatorWindow", 0, 152}),
                         [](const ::testing::TestParamInfo<WindowMoment>& info) { return NameOf(info.param); });

// SDL's video ended and started again in one process, on another display,
// is watched as the first: that display going ends the program with 1 and
// its line, although the program asks nothing more of it after its second
// window (only the platform's watch of the connection can see it go).
TEST_F(ShellEnd, AVideoStartedAgainIsWatchedAsTheFirst) {
  if (!Present("Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs the package xvfb)";
  const std::string first = StartServer();
  const pid_t firstServer = server_;
  const std::string second = StartServer();
  ASSERT_FALSE(first.empty() || second.empty());
  shell_ = Start({(qortest::ProgramFolder() / "qorTestVideoStartedTwice").string(), second},
                 Environment({"DISPLAY=" + first}), folder_, folder_ / "err.txt");
  ASSERT_GT(shell_, 0);
  ASSERT_TRUE(AwaitSaid("second window\n", kLongest)) << Err();
  EXPECT_TRUE(StopServer());
  const int code = AwaitEnd(shell_, kDisplaysEnd);
  shell_ = -1;
  ExpectTheDisplaysEnd(code, Err(), "qorTestVideoStartedTwice", second);
  server_ = firstServer;
  EXPECT_TRUE(StopServer());
}

// A save's held step (a file of two names copied over in place) is never cut
// by the display's end: the display goes while the save is in it, and then a
// signal comes (SIGTERM, SIGINT) or the platform's last deadline passes; the
// program ends with 1 and the display's line once the step is over, and both
// names hold the new content whole (the old one, whole, would do too: never a
// mix), nothing left beside them.
TEST_F(ShellEnd, ADisplayLostInASavesHeldStepLeavesTheFileWhole) {
  if (!Present("Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs the package xvfb)";
  const std::string old(40 << 20, 'o'), fresh(40 << 20, 'n');
  const fs::path files = folder_ / "files";
  for (const int signal : {SIGTERM, SIGINT, 0}) {
    SCOPED_TRACE(signal == 0 ? "the last deadline" : strsignal(signal));
    for (const char* before : {"files", "go", "err.txt"}) fs::remove_all(folder_ / before);  // the run before's
    fs::create_directory(files);
    std::ofstream(files / "f", std::ios::binary) << old;
    fs::create_hard_link(files / "f", files / "g");
    const std::string display = StartServer();
    ASSERT_FALSE(display.empty());
    fs::remove_all(folder_ / "state");
    fs::create_directory(folder_ / "state");  // the save's own folder for its kept copies
    shell_ = Start({(qortest::ProgramFolder() / "qorTestSaveOnDisplay").string(), (files / "f").string()},
                   Environment({"DISPLAY=" + display, "XDG_STATE_HOME=" + (folder_ / "state").string()}), folder_,
                   folder_ / "err.txt");
    ASSERT_GT(shell_, 0);
    ASSERT_TRUE(AwaitSaid("in the copy\n", kLongest)) << Err();
    EXPECT_TRUE(StopServer());
    // The loss is said once the program sees the connection hang up.
    AwaitSaid("went away", kDisplaysEnd);
    if (signal != 0) kill(shell_, signal);
    // Time for the end to come, were it not held (past the platform's last
    // deadline, platform/system/display_end.cpp, in either build).
    std::this_thread::sleep_for(std::chrono::seconds(signal != 0 ? 1 : 8));
    std::ofstream(folder_ / "go").flush();
    const int code = AwaitEnd(shell_, kDisplaysEnd);
    shell_ = -1;
    ExpectTheDisplaysEnd(code, Err(), "qorTestSaveOnDisplay", display);
    const std::string held = qortest::ReadWholeFile(files / "f");
    EXPECT_TRUE(held == fresh || held == old) << "the file holds neither content whole (" << held.size() << " bytes)";
    EXPECT_TRUE(qortest::ReadWholeFile(files / "g") == held);
    EXPECT_EQ(std::distance(fs::directory_iterator(files), fs::directory_iterator()), 2) << "something stays beside the file";
    EXPECT_TRUE(fs::is_empty(folder_ / "state" / "qor" / "saves")) << "a kept copy stays";
  }
}

// A shell whose X server has stopped answering (stopped outright: it never
// closes the connection, and the shell waits on it for ever) is ended by
// SIGTERM or SIGINT all the same, within the display's end time: once the
// server has answered no new connection for that long, the program ends as
// at the display's loss, in a line of its own, with exit code 1 and the
// status file's "display".
TEST_F(ShellEnd, ASignalEndsAShellWhoseServerStoppedAnswering) {
  if (!Present("Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs the package xvfb)";
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    for (const char* before : {"status", "err.txt"}) fs::remove(folder_ / before);  // the run before's
    const std::string display = StartServer();
    ASSERT_FALSE(display.empty());
    StartShell({"DISPLAY=" + display});
    ASSERT_TRUE(AwaitStarted()) << Status() << Err();
    ASSERT_EQ(kill(server_, SIGSTOP), 0);
    // The shell draws on until it waits on the server's answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(shell_, signal);
    const int code = AwaitEnd(shell_, kDisplaysEnd);
    shell_ = -1;
    kill(server_, SIGKILL);
    waitpid(server_, nullptr, 0);
    server_ = -1;
    const std::string err = Err();
    EXPECT_EQ(code, 1) << err;
    EXPECT_EQ(CountOf(err, "qorShell: the display '" + display + "' stopped answering"), 1u) << err;
    EXPECT_EQ(CountOf(err, "display"), 1u) << "one line names the display:\n" << err;
    ExpectTheStatusFilesReason(display);
  }
}

// An abort of the program's own once its display is gone, on the thread
// reading the display's events (its event watcher, which SDL calls there)
// stays its own: ended by SIGABRT, not taken for the display's end.
TEST_F(ShellEnd, AnAbortOfItsOwnOnTheEventThreadStaysItsOwn) {
  if (!Present("Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs the package xvfb)";
  const std::string display = StartServer();
  ASSERT_FALSE(display.empty());
  EXPECT_EQ(EndedByTheServersStop({"qorTestEndsOnDisplay", "abort-in-watcher"}, display), 128 + SIGABRT) << Err();
}

// A save begun after the display's end has waited for the held steps (by
// the program's last word, which the end calls then) is not cut by the end:
// it never enters its held step, and the file keeps its old content whole.
TEST_F(ShellEnd, ASaveBegunAtTheDisplaysEndIsNeverCut) {
  if (!Present("Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs the package xvfb)";
  const std::string old(40 << 20, 'o');
  const fs::path files = folder_ / "files";
  fs::create_directory(files);
  std::ofstream(files / "f", std::ios::binary) << old;
  fs::create_hard_link(files / "f", files / "g");
  const std::string display = StartServer();
  ASSERT_FALSE(display.empty());
  const int code = EndedByTheServersStop({"qorTestEndsOnDisplay", "save-after-the-end", (files / "f").string()}, display);
  ExpectTheDisplaysEnd(code, Err(), "qorTestEndsOnDisplay", display);
  EXPECT_TRUE(qortest::ReadWholeFile(files / "f") == old) << "the file does not hold its old content whole";
  EXPECT_TRUE(qortest::ReadWholeFile(files / "g") == old);
}

// demoworld shows nothing: with a display named it never connects to it (so
// no end of that display can reach it), says nothing of a display, and
// writes its world.
TEST_F(ShellEnd, DemoworldNeverConnectsToTheDisplayNamed) {
  if (!Present("Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs the package xvfb)";
  const std::string display = StartServer();
  ASSERT_FALSE(display.empty());
  const fs::path base = folder_ / "base";
  fs::create_directories(base / "models");
  fs::copy_file(qortest::ProgramFolder() / "base" / "models" / "tree.qorModel", base / "models" / "tree.qorModel");
  const pid_t tool = Start({(qortest::ProgramFolder() / "demoworld").string(), base.string()}, Environment({"DISPLAY=" + display}),
                           folder_, folder_ / "err.txt");
  ASSERT_GT(tool, 0);
  shell_ = tool;
  EXPECT_EQ(AwaitShellEnd(), 0) << Err();
  EXPECT_EQ(ConnectionsToServer(tool), 0u) << "demoworld connected to the display";
  EXPECT_TRUE(StopServer());
  EXPECT_EQ(Err().find("display"), std::string::npos) << Err();
  EXPECT_TRUE(fs::exists(base / "__worlds" / "demo.qorWorld"));
}

// A library ends the process (exit) while the shell runs: the shell shuts down
// first, and the exit goes on with the library's code.
TEST_F(ShellEnd, ALibraryThatEndsTheProcessHasTheShellShutDownFirst) {
  ASSERT_TRUE(fs::exists(qortest::ProgramFolder() / "qorTestExitingGUI.so"));
  StartShell({"QOR_HEADLESS=1", "SDL_VIDEODRIVER=offscreen"}, "Shell:OpenGUI qorTestExitingGUI\n");
  EXPECT_EQ(AwaitShellEnd(), 3) << Err();
  const std::string err = Err();
  EXPECT_EQ(CountOf(err, "qorShell: a library is ending the process (exit) while the shell runs"), 1u) << err;
  EXPECT_EQ(Status(), "started\nexited\n");
  ExpectAnOrderlyEnd();
}

// ---- the console key on a German layout ----------------------------------------

// A client of the test's X server that types as a keyboard would (XTest),
// through Xlib looked up by name (the build needs neither library). Its
// connection also keeps the server from resetting its keyboard layout, which
// a server does when its last client leaves.
class Typist {
 public:
  explicit Typist(const std::string& display) {
    x11_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    xtst_ = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11_ || !xtst_) return;
    auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11_, "XOpenDisplay"));
    close_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XCloseDisplay"));
    sync_ = reinterpret_cast<int (*)(void*, int)>(dlsym(x11_, "XSync"));
    free_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XFree"));
    mapping_ =
        reinterpret_cast<unsigned long* (*)(void*, unsigned char, int, int*)>(dlsym(x11_, "XGetKeyboardMapping"));
    key_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtst_, "XTestFakeKeyEvent"));
    motion_ = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(dlsym(xtst_, "XTestFakeMotionEvent"));
    if (open && close_ && sync_ && free_ && mapping_ && key_ && motion_) display_ = open(display.c_str());
  }
  ~Typist() {
    if (display_) close_(display_);
  }
  bool Ready() const { return display_ != nullptr; }
  // The first symbol of the key (an X key code) in the server's layout.
  unsigned long Symbol(unsigned char code) const {
    int perKey = 0;
    unsigned long* symbols = mapping_(display_, code, 1, &perKey);
    const unsigned long first = symbols && perKey > 0 ? symbols[0] : 0;
    if (symbols) free_(symbols);
    return first;
  }
  // The pointer to a point of the screen: without a window manager, keys go
  // to the window under it.
  void PointAt(int x, int y) {
    motion_(display_, -1, x, y, 0);
    sync_(display_, 0);
  }
  // Each key (an X key code) pressed and let go, in order.
  void Type(std::initializer_list<unsigned> codes) {
    for (unsigned code : codes) {
      key_(display_, code, 1, 0);
      key_(display_, code, 0, 0);
    }
    sync_(display_, 0);
  }

 private:
  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  void* display_ = nullptr;
  int (*close_)(void*) = nullptr;
  int (*sync_)(void*, int) = nullptr;
  int (*free_)(void*) = nullptr;
  unsigned long* (*mapping_)(void*, unsigned char, int, int*) = nullptr;
  int (*key_)(void*, unsigned, int, unsigned long) = nullptr;
  int (*motion_)(void*, int, int, int, unsigned long) = nullptr;
};

// On a German layout the console key (left of "1") is the dead key "^". It
// opens the console and composes nothing with what is typed next, however
// soon: "^abc" and Enter, typed at once, run the line "abc" (the dead key
// once made "âbc", and "â" has no glyph, so "bc" ran), and no "^" reaches
// the line.
TEST_F(ShellEnd, TheConsoleKeyThatIsADeadKeyOpensTheConsoleAndComposesNothing) {
  if (!Present("Xvfb") || !Present("setxkbmap"))
    GTEST_SKIP() << "no Xvfb or setxkbmap (scripts/install-deps.sh installs the packages xvfb and x11-xkb-utils)";
  const std::string display = StartServer();
  ASSERT_FALSE(display.empty());
  Typist typist(display);
  if (!typist.Ready()) GTEST_SKIP() << "no Xlib with XTest (libX11.so.6, libXtst.so.6) to type with";
  // X key codes of the layouts the server compiles (evdev).
  constexpr unsigned kConsoleKey = 49, kA = 38, kB = 56, kC = 54, kReturn = 36;
  constexpr unsigned long kDeadCircumflex = 0xFE52;
  // Not one of our programs: without what the sanitized run preloads.
  ASSERT_EQ(AwaitEnd(Start({"setxkbmap", "-display", display, "de"}, ServerEnvironment(), folder_,
                           folder_ / "setxkbmap.txt")),
            0)
      << qortest::ReadWholeFile(folder_ / "setxkbmap.txt");
  ASSERT_EQ(typist.Symbol(kConsoleKey), kDeadCircumflex) << "the German layout was not set";

  StartShell({"DISPLAY=" + display});
  ASSERT_TRUE(AwaitStarted()) << Status() << Err();
  // Inside the shell's 320 × 240 window, at the screen's corner or centre.
  typist.PointAt(200, 150);
  typist.Type({kConsoleKey, kA, kB, kC, kReturn});
  const auto until = std::chrono::steady_clock::now() + kLongest;
  while (CountOf(Log(), "Unknown command: '") == 0 && waitpid(shell_, nullptr, WNOHANG) == 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(shell_, SIGTERM);
  EXPECT_EQ(AwaitShellEnd(), 0) << Err();
  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "Unknown command: '"), 1u) << log;
  EXPECT_EQ(CountOf(log, "Unknown command: 'abc'"), 1u) << log;
  EXPECT_EQ(log.find('^'), std::string::npos) << log;
}

}  // namespace
