// The qorShell program, run as a child process from a private copy of the
// program folder (so tests that write scripts there never collide).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/text_count.h"
#include "support/program_folder.h"
#include "support/temp_folder.h"
#include "support/x11_display.h"

namespace fs = std::filesystem;

namespace {



class ShellProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = qortest::MakeTempFolder("qorShellProgram");
    ASSERT_FALSE(folder_.empty());
    const fs::path bin = qortest::ProgramFolder();
    ASSERT_TRUE(fs::exists(bin / "qorShell")) << bin;
    fs::copy_file(bin / "qorShell", folder_ / "qorShell");
    for (const auto& entry : fs::directory_iterator(bin)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".so") != std::string::npos) fs::copy_file(entry.path(), folder_ / name);
    }
    fs::create_directory(folder_ / "base");
    // The console's own script starts a log of everything printed.
    Write("console.cfg", "console:SetLogFile shell.log\nPrint console-script-ran\n");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  void Write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }

  // Runs the shell from another working folder; the program folder is found
  // from the executable. It runs headless, whatever display the test program
  // was started with, unless environment ("env" arguments put before it,
  // such as "-u QOR_HEADLESS") says otherwise. Returns the exit code (-1 when
  // it did not exit).
  int Run(const std::string& arguments, const std::string& environment = "") {
    fs::create_directories(folder_ / "elsewhere");
    const std::string command = "cd '" + (folder_ / "elsewhere").string() +
                                "' && env QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy env " +
                                (environment.empty() ? "" : environment + " ") + "'" +
                                (folder_ / "qorShell").string() + "' " + arguments + " > '" +
                                (folder_ / "out.txt").string() + "' 2> '" + (folder_ / "err.txt").string() + "'";
    int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  std::string Log() { return qortest::ReadWholeFile(folder_ / "elsewhere" / "shell.log"); }
  std::string Err() { return qortest::ReadWholeFile(folder_ / "err.txt"); }

  fs::path folder_;
};

TEST_F(ShellProgram, RunsTheStartScriptsAndQuits) {
  Write("autoexec.cfg", "Print autoexec-ran\nShell:Quit\n");
  ASSERT_EQ(Run("-windowed 1"), 0) << Err();
  const std::string log = Log();
  EXPECT_NE(log.find("console-script-ran"), std::string::npos) << log;
  EXPECT_NE(log.find("autoexec-ran"), std::string::npos) << log;
  EXPECT_LT(log.find("console-script-ran"), log.find("autoexec-ran"));
}

TEST_F(ShellProgram, ConsoleScriptRunsBeforeTheKernelCommandsExist) {
  Write("console.cfg", "console:SetLogFile shell.log\nKernel:Pause\n");
  Write("autoexec.cfg", "Kernel:DebugOutput 0\nShell:Quit\n");
  ASSERT_EQ(Run("-width 320 -height 240"), 0) << Err();
  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "No functions has been presented in module Kernel."), 1u) << log;
}

TEST_F(ShellProgram, StartedModulesAnswerTheirConsoleGroups) {
  // Before the modules start (the console's own script) the group is unknown;
  // after (autoexec.cfg) it answers.
  Write("console.cfg", "console:SetLogFile shell.log\nModel:Textures 1\n");
  Write("autoexec.cfg", "Model:Textures 1\nModel:Lighting 1\nShell:Quit\n");
  ASSERT_EQ(Run("-width 320 -height 240"), 0) << Err();
  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "No functions has been presented in module Model."), 1u) << log;
}

TEST_F(ShellProgram, AutoexecZeroSkipsTheScriptButRunsTheNamedOne) {
  Write("autoexec.cfg", "Print autoexec-ran\nShell:Quit\n");
  Write("x.cfg", "Print sctipt-ran\nShell:Quit\n");
  ASSERT_EQ(Run("-autoexec 0 -sctipt x.cfg -width 320 -height 240"), 0) << Err();
  const std::string log = Log();
  EXPECT_EQ(log.find("autoexec-ran"), std::string::npos) << log;
  EXPECT_NE(log.find("sctipt-ran"), std::string::npos) << log;
}

TEST_F(ShellProgram, CommandLineWorldWinsOverTheStartScript) {
  Write("autoexec.cfg", "Print autoexec-ran\nshell:loadworld fromScript\n");
  Write("x.cfg", "Shell:Quit\n");
  ASSERT_EQ(Run("-windowed 1 -width 320 -height 240 -world demo -sctipt x.cfg -device reference"), 0) << Err();
  const std::string log = Log();
  EXPECT_NE(log.find("autoexec-ran"), std::string::npos) << log;
  // Only the command-line world is tried (and fails: this program folder has no worlds).
  EXPECT_EQ(CountOf(log, "World loading failure"), 1u) << log;
}

TEST_F(ShellProgram, SaysWhyNoWindowShowsWhenNobodyAskedForAHeadlessRun) {
  // Without a display SDL draws offscreen on its own: unless a headless run was
  // asked for, one line on standard error says so, and the run goes on as ever.
  Write("autoexec.cfg", "Print autoexec-ran\nShell:Quit\n");
  struct Case {
    const char* environment;
    bool reported;
  };
  const Case cases[] = {
      {"", true},
      {"QOR_HEADLESS=0", true},  // "0" asks for nothing
      {"QOR_HEADLESS=1", false},
      {"SDL_VIDEODRIVER=offscreen", false},
      {"QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    const std::string environment =
        std::string("-u DISPLAY -u WAYLAND_DISPLAY -u QOR_HEADLESS -u SDL_VIDEODRIVER ") + c.environment;
    ASSERT_EQ(Run("-width 320 -height 240", environment), 0) << Err();
    EXPECT_NE(Log().find("autoexec-ran"), std::string::npos) << Log();
    const std::string err = Err();
    const std::string line = "qorShell: there is no display, so it draws offscreen";
    EXPECT_EQ(CountOf(err, line), c.reported ? 1u : 0u) << err;
    if (c.reported) {
      const std::string rest = err.substr(err.find(line));
      const std::string said = rest.substr(0, rest.find('\n'));
      EXPECT_NE(said.find("xvfb-run"), std::string::npos) << said;
      EXPECT_NE(said.find("desktop"), std::string::npos) << said;
      EXPECT_NE(said.find("QOR_HEADLESS=1"), std::string::npos) << said;
    }
  }
}

TEST_F(ShellProgram, ADisplayNamedThatCannotBeReachedIsAnError) {
  // A display that is named but on which no server answers (no socket, a
  // socket left by a server killed outright, a refused TCP connection, no
  // Wayland compositor) asked for a window that cannot be had: the shell says
  // which display it could not reach and why, writes "unreached" with them as
  // the status file's reason and ends with 1 before any module starts.
  // Without a display named it draws offscreen, as it says, and runs.
  // Nothing on standard error comes from probing for a desktop that was not
  // named (Wayland's client library complains of XDG_RUNTIME_DIR).
  Write("autoexec.cfg", "Print autoexec-ran\nShell:Quit\n");
  qortest::HeldX11Display held, stale;
  const std::string x11 = held.Name(), left = stale.Name();
  ASSERT_FALSE(x11.empty());
  ASSERT_FALSE(left.empty());
  const std::string leftSocket = stale.LeaveStaleSocket();
  ASSERT_FALSE(leftSocket.empty());
  const std::string socketFile = "/tmp/.X11-unix/X" + std::to_string(held.Number());
  const std::string port = std::to_string(6000 + held.Number());
  struct Case {
    std::string environment;
    std::string display;  // the status file's; empty: the run goes on
    std::string said;     // what the shell says of it (and the status file's words)
  };
  const Case cases[] = {
      {"", "", "qorShell: there is no display, so it draws offscreen"},
      {"DISPLAY=" + x11, x11,
       "the display '" + x11 + "' (DISPLAY) cannot be reached (no X server listens at " + socketFile + ")"},
      {"DISPLAY=" + left, left,
       "the display '" + left + "' (DISPLAY) cannot be reached (a socket is left at " + leftSocket +
           " and no X server listens on it (connection refused))"},
      {"DISPLAY=127.0.0.1" + x11, "127.0.0.1" + x11,
       "the display '127.0.0.1" + x11 + "' (DISPLAY) cannot be reached (no X server answers at 127.0.0.1, port " +
           port + " (connection refused))"},
      {"WAYLAND_DISPLAY=wayland-77", "wayland-77",
       "the display 'wayland-77' (WAYLAND_DISPLAY) cannot be reached (a Wayland socket is looked for in "
       "XDG_RUNTIME_DIR, which is not set)"},
      {"DISPLAY=" + x11 + " WAYLAND_DISPLAY=/nonexistent/wayland-77", x11,
       "the displays '" + x11 + "' (DISPLAY) and '/nonexistent/wayland-77' (WAYLAND_DISPLAY) cannot be reached (no X "
       "server listens at " + socketFile + "; no Wayland compositor listens at /nonexistent/wayland-77)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    fs::remove(folder_ / "status");
    fs::remove(folder_ / "elsewhere" / "shell.log");
    const std::string environment =
        "-u DISPLAY -u WAYLAND_DISPLAY -u QOR_HEADLESS -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR QOR_STATUS_FILE='" +
        (folder_ / "status").string() + "' " + c.environment;
    const int code = Run("-width 320 -height 240", environment);
    const std::string err = Err();
    EXPECT_EQ(CountOf(err, "XDG_RUNTIME_DIR is invalid"), 0u) << err;
    EXPECT_EQ(CountOf(err, "error"), 0u) << err;
    const std::string status = qortest::ReadWholeFile(folder_ / "status");
    if (c.display.empty()) {
      EXPECT_EQ(CountOf(err, c.said), 1u) << err;
      EXPECT_EQ(code, 0) << err;
      EXPECT_NE(Log().find("autoexec-ran"), std::string::npos) << Log();
      EXPECT_EQ(status.find("unreached"), std::string::npos) << status;
    } else {
      EXPECT_EQ(err, "qorShell: " + c.said + ", so no window can be shown and the program ends; for a window run it "
                     "on a desktop or under xvfb-run, for a headless run set QOR_HEADLESS=1 (bash scripts/run.sh "
                     "without a display runs the demo world headless and saves its last frame).\n");
      EXPECT_EQ(code, 1) << err;
      EXPECT_EQ(Log().find("autoexec-ran"), std::string::npos) << Log();
      EXPECT_EQ(status, "unreached\t" + c.display + "\t" + c.said + "\n") << status;
    }
  }
}

// The platform's answer to whether a display can be reached, as the run
// script gets it (qorDisplayReach): an X server that asks for a cookie is
// reached with the user's cookie (XAUTHORITY), as Xlib reaches it, and
// refuses without it, in the server's own words; without a display named,
// none.
TEST_F(ShellProgram, TheDisplaysReachIsTheServersAnswer) {
  if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
  // An Xauthority file: one MIT-MAGIC-COOKIE-1 for any host and display.
  auto authority = [&](const std::string& name, const std::string& cookie) {
    std::string entry = std::string("\xff\xff\0\0\0\0\0\x12", 8) + "MIT-MAGIC-COOKIE-1";
    entry += std::string(1, '\0') + char(cookie.size()) + cookie;
    std::ofstream(folder_ / name, std::ios::binary) << entry;
    return (folder_ / name).string();
  };
  const std::string good = authority("good", "0123456789abcdef"), wrong = authority("wrong", "fedcba9876543210");
  std::ofstream(folder_ / "none");
  qortest::VirtualX11Server server({"-auth", good});
  const std::string display = server.Name();
  ASSERT_FALSE(display.empty());
  const std::string socketFile = "/tmp/.X11-unix/X" + display.substr(1);
  struct Case {
    std::string environment, answer;  // answer: its first line's start
  };
  const Case cases[] = {
      {"DISPLAY=" + display + " XAUTHORITY=" + good, "x11\t'" + display + "' (DISPLAY)\n"},
      {"DISPLAY=" + display + " XAUTHORITY=" + wrong,
       "unreached\tthe display '" + display + "' (DISPLAY) cannot be reached (the X server at " + socketFile +
           " refused the connection: "},
      {"DISPLAY=" + display + " XAUTHORITY=" + (folder_ / "none").string(),
       "unreached\tthe display '" + display + "' (DISPLAY) cannot be reached (the X server at " + socketFile +
           " refused the connection: "},
      {"", "none\t\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY " + c.environment + " '" +
                                (qortest::ProgramFolder() / "qorDisplayReach").string() + "' > '" +
                                (folder_ / "reach.txt").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string answer = qortest::ReadWholeFile(folder_ / "reach.txt");
    EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
    EXPECT_EQ(CountOf(answer, "\n"), 1u) << answer;
  }
}

// Every outside input of the display check is bounded, and a program that
// needs the display checks it once: an Xauthority file that is no file of
// cookies (a folder, a named pipe nobody writes, a device of endless bytes, a
// file larger than any, one that cannot be read), and a server that never
// answers the set-up (silent, closing each connection at once, its queue of
// connections full). The shell and the editor's window each end with 1 and
// their line, in the platform's same words naming the file or the server and
// why; within the check's 5 seconds and room for a loaded machine; one
// connection to the server per program start.
TEST_F(ShellProgram, TheDisplayCheckIsBoundedAndMadeOnce) {
  using Kind = qortest::FalseX11Server::Kind;
  const fs::path editor = qortest::ProgramFolder() / "vehicleeditorwindow";
  const fs::path folder = folder_ / "authority";
  fs::create_directories(folder);
  fs::create_directories(folder_ / "elsewhere");
  const std::string pipe = (folder / "pipe").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string large = (folder / "large").string();
  std::ofstream(large, std::ios::binary) << std::string((1 << 20) + 1, '\xff');
  const std::string checkSeconds = "5";
  struct Case {
    std::string name;
    Kind server;
    std::string authority;  // XAUTHORITY (empty: none set, and no file in HOME)
    std::string why;        // after "the display ':N' (DISPLAY) cannot be reached (", with SOCKET for the socket file
  };
  const std::string file = "the Xauthority file '";
  const Case cases[] = {
      {"a folder", Kind::kSilent, folder.string(), file + folder.string() + "' (XAUTHORITY) is a folder, not a file of cookies"},
      {"a named pipe", Kind::kSilent, pipe, file + pipe + "' (XAUTHORITY) is a named pipe, not a file of cookies"},
      {"endless bytes", Kind::kSilent, "/dev/zero", file + "/dev/zero' (XAUTHORITY) is a character device, not a file of cookies"},
      {"a file too large", Kind::kSilent, large,
       file + large + "' (XAUTHORITY) is larger than an Xauthority file can be (1048576 bytes at most), so it is no "
                      "file of cookies"},
      {"a file that cannot be read", Kind::kSilent, "/proc/self/mem",
       file + "/proc/self/mem' (XAUTHORITY) cannot be read (Input/output error)"},
      {"a silent server", Kind::kSilent, "", "the X server at SOCKET did not answer within " + checkSeconds + " seconds"},
      {"a server that closes at once", Kind::kClosing, "", "the X server at SOCKET closed the connection without answering"},
      {"a full queue", Kind::kFull, "",
       "no X server answers at SOCKET (it accepts no connection: its queue of connections stayed full for " +
           checkSeconds + " seconds)"},
  };
  // The check's own 5 seconds, and room for a loaded machine and the
  // sanitized build's start and end; two checks of a silent server would
  // take 10.
  constexpr double kLongestSeconds = 5 + 20;
  for (const Case& c : cases) {
    for (const std::string program : {"qorShell", "vehicleeditorwindow"}) {
      SCOPED_TRACE(c.name + ", " + program);
      if (program != "qorShell" && !fs::exists(editor)) continue;  // built with Dear ImGui only
      qortest::FalseX11Server server(c.server);
      const std::string display = server.Name();
      ASSERT_FALSE(display.empty());
      fs::remove(folder_ / "status");
      std::string environment = "-u DISPLAY -u WAYLAND_DISPLAY -u QOR_HEADLESS -u SDL_VIDEODRIVER -u XAUTHORITY "
                                "SDL_AUDIODRIVER=dummy HOME='" + folder_.string() + "' QOR_STATUS_FILE='" + (folder_ / "status").string() +
                                "' DISPLAY=" + display;
      if (!c.authority.empty()) environment += " XAUTHORITY='" + c.authority + "'";
      std::string why = c.why;
      if (why.find("SOCKET") != std::string::npos) why.replace(why.find("SOCKET"), 6, server.SocketFile());
      const std::string said = "the display '" + display + "' (DISPLAY) cannot be reached (" + why + ")";
      // A program that hangs is killed after two minutes (the test then fails).
      const fs::path path = program == "qorShell" ? folder_ / "qorShell" : editor;
      const std::string command = "cd '" + (folder_ / "elsewhere").string() + "' && timeout -s KILL 120 env " +
                                  environment + " '" + path.string() + "'" +
                                  (program == "qorShell" ? " -width 320 -height 240" : "") + " > '" +
                                  (folder_ / "out.txt").string() + "' 2> '" + (folder_ / "err.txt").string() + "'";
      const auto start = std::chrono::steady_clock::now();
      const int status = std::system(command.c_str());
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_EQ(code, 1) << Err();
      EXPECT_LT(seconds, kLongestSeconds);
      EXPECT_LE(server.Accepted(), 1) << "the display was checked more than once";
      if (program == "qorShell") {
        EXPECT_EQ(Err(), "qorShell: " + said + ", so no window can be shown and the program ends; for a window run it "
                         "on a desktop or under xvfb-run, for a headless run set QOR_HEADLESS=1 (bash scripts/run.sh "
                         "without a display runs the demo world headless and saves its last frame).\n");
        EXPECT_EQ(qortest::ReadWholeFile(folder_ / "status"), "unreached\t" + display + "\t" + said + "\n");
      } else {
        EXPECT_EQ(Err(), "vehicleeditorwindow: " + said + ", so no window can be shown; draw offscreen with "
                         "QOR_HEADLESS=1 and --frames N or --screenshot FILE.png\n");
      }
    }
  }
}

TEST_F(ShellProgram, TheConsoleLogHoldsEveryLinePrintedBeforeTheShellIsKilled) {
  // The log is read after the shell was killed, with no chance to write what it
  // kept: every line printed before is there. A second log, started last,
  // tells the test that the lines were printed.
  std::string script = "console:SetLogFile first.log\n";
  for (int i = 0; i < 40; ++i) script += "Print line-" + std::to_string(i) + "\n";
  Write("autoexec.cfg", script + "console:SetLogFile second.log\n");
  fs::create_directories(folder_ / "elsewhere");
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    if (chdir((folder_ / "elsewhere").c_str()) != 0) _exit(126);
    setenv("QOR_HEADLESS", "1", 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const std::string program = (folder_ / "qorShell").string();
    execl(program.c_str(), program.c_str(), "-width", "160", "-height", "120", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The shell runs on until it is killed; the second log appears once the
  // lines are printed, at any speed.
  bool started = false;
  for (int waited = 0; waited < 1200 && !started; ++waited) {
    started = fs::exists(folder_ / "elsewhere" / "second.log");
    if (!started) usleep(100 * 1000);
  }
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(started) << "the shell did not run its start script within two minutes";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the shell ended on its own";
  const std::string log = qortest::ReadWholeFile(folder_ / "elsewhere" / "first.log");
  size_t at = 0;
  for (int i = 0; i < 40; ++i) {
    at = log.find("line-" + std::to_string(i) + " \n", at);
    ASSERT_NE(at, std::string::npos) << "line " << i << " is missing:\n" << log;
  }
}

class ShellProgramBadInput : public ShellProgram {};

TEST_F(ShellProgramBadInput, AScriptThatCannotBeFoundIsNamedOnStandardError) {
  // The command line splits words at dashes: "my-test.cfg" names the script
  // "my". Either way the run goes on, and the console says it too.
  Write("my-test.cfg", "Print never\n");
  Write("autoexec.cfg", "Print autoexec-ran\nShell:Quit\n");
  struct Case {
    const char* arguments;
    const char* said;
  };
  const Case cases[] = {
      {"-sctipt my-test.cfg", "qorShell: can't find the script 'my' (sctipt); the command line splits words at every "
                              "dash, blank and tab"},
      {"-sctipt nothere.cfg", "qorShell: can't find the script 'nothere.cfg' (sctipt).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ASSERT_EQ(Run(std::string(c.arguments) + " -width 320 -height 240", "QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen"),
              0);
    EXPECT_EQ(CountOf(Err(), c.said), 1u) << Err();
    EXPECT_EQ(CountOf(Log(), "Can't find file: "), 1u) << Log();
    EXPECT_EQ(CountOf(Log(), "never"), 0u) << Log();
  }
}

TEST_F(ShellProgramBadInput, AScriptThatIsNoFileIsNamedWithItsKindInOneLine) {
  // Entries that are no file, in the working folder: a named pipe (nothing
  // writes to it: a shell that opened it would wait for ever), a folder, a
  // loop of links, a link to a device.
  const fs::path here = folder_ / "elsewhere";
  fs::create_directories(here);
  ASSERT_EQ(mkfifo((here / "pipe.cfg").c_str(), 0644), 0);
  fs::create_directory(here / "folder.cfg");
  fs::create_symlink(here / "back.cfg", here / "loop.cfg");
  fs::create_symlink(here / "loop.cfg", here / "back.cfg");
  fs::create_symlink("/dev/null", here / "device.cfg");
  Write("autoexec.cfg", "Shell:Quit\n");
  struct Case {
    const char* name;
    const char* kind;
  };
  for (const Case& c : {Case{"pipe.cfg", "is a named pipe, not a script file"},
                        Case{"folder.cfg", "is a folder, not a script file"},
                        Case{"loop.cfg", "is a loop of symbolic links, not a script file"},
                        Case{"device.cfg", "is a character device, not a script file"}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Run(std::string("-sctipt ") + c.name + " -width 320 -height 240",
                  "QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen"),
              0);
    const std::string err = Err();
    const std::string line = "qorShell: can't run the script '" + std::string(c.name) + "' (sctipt): ";
    ASSERT_EQ(CountOf(err, line), 1u) << err;
    const std::string said = err.substr(err.find(line), err.find('\n', err.find(line)) - err.find(line));
    EXPECT_EQ(CountOf(said, c.kind), 1u) << said;
    EXPECT_EQ(CountOf(err, "can't find"), 0u) << err;
  }
}

TEST_F(ShellProgramBadInput, IsReportedAndTheRunEndsNormally) {
  const std::string longName(300, 'w');
  std::string script = "Print before\n" + std::string(5000, 'p') + "\nshell:loadworld " + std::string(4000, 'q') +
                       "\nPrint after\nShell:Quit\n";
  Write("autoexec.cfg", script);
  ASSERT_EQ(Run("-fullscreen 1 -bogus -world " + longName + " -sctipt " + std::string(400, 's') +
                " -width 320 -height 240 -colorbits"),
            0)
      << Err();
  EXPECT_NE(Err().find("\"world\""), std::string::npos) << Err();
  EXPECT_NE(Err().find("\"sctipt\""), std::string::npos) << Err();
  const std::string log = Log();
  EXPECT_NE(log.find("before"), std::string::npos) << log;
  EXPECT_NE(log.find("after"), std::string::npos) << log;
  // The over-long lines ran nothing: no world load was tried.
  EXPECT_EQ(CountOf(log, "World loading failure"), 0u) << log;
  EXPECT_EQ(CountOf(log, "Module qorWorld is missing"), 0u) << log;
}

// Words a newcomer may type: a keyword spelled otherwise is named with the
// keyword it resembles (the keywords' own spelling: sctipt), any other word
// that is no keyword with the keywords there are; both are skipped, and the
// run goes on.
TEST_F(ShellProgramBadInput, AWordThatIsNoKeywordIsNamedWithTheKeywordItResembles) {
  Write("autoexec.cfg", "Print autoexec-ran\nShell:Quit\n");
  ASSERT_EQ(Run("-script q.cfg -widht 1024 -width 320 -height 240 -fullscreen 1"), 0) << Err();
  const std::string err = Err();
  EXPECT_EQ(CountOf(err, "qorShell: the command line's 'script q.cfg widht 1024' is skipped; 'script' resembles the "
                         "keyword sctipt (spelled so); 'widht' resembles the keyword width (spelled so)\n"),
            1u)
      << err;
  EXPECT_EQ(CountOf(err, "qorShell: the command line's 'fullscreen 1' is skipped; 'fullscreen' is no keyword (they "
                         "are windowed, device, "),
            1u)
      << err;
  EXPECT_NE(Log().find("autoexec-ran"), std::string::npos);
  // A good line says nothing.
  ASSERT_EQ(Run("-width 320 -height 240 -sctipt autoexec.cfg -autoexec 0"), 0) << Err();
  EXPECT_EQ(Err(), "");
}

// Told to end with a parent that is not its own (gone before the shell could
// ask to end with it), the shell ends at once: nothing starts.
TEST_F(ShellProgramBadInput, AParentGoneBeforeTheStartEndsTheShell) {
  Write("autoexec.cfg", "Print autoexec-ran\nShell:Quit\n");
  EXPECT_EQ(Run("-width 320 -height 240", "QOR_PARENT_PID=2147483646"), 1);
  EXPECT_EQ(Log().find("autoexec-ran"), std::string::npos);
  EXPECT_EQ(CountOf(Err(), "qorShell: QOR_PARENT_PID is 2147483646, but the shell's parent is process "), 1u) << Err();
  // Its own parent: the run goes on.
  EXPECT_EQ(std::system(("cd '" + folder_.string() +
                         "' && QOR_PARENT_PID=$$ QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen exec bash -c \"./qorShell "
                         "-width 320 -height 240 > out.txt 2> err.txt; exit \\$?\"")
                            .c_str()),
            0);
}

// What the shell tells the program that started it (QOR_STATUS_FILE): that its
// start-up is over, and why it ended, one line each, fields split by tabs.
TEST_F(ShellProgram, WritesWhyItEndedToTheStatusFile) {
  Write("quit.cfg", "Shell:Quit\n");
  Write("autoexec.cfg", "Print autoexec-ran\n");
  struct Case {
    const char* arguments;
    int exitCode;
    const char* status;
  };
  const Case cases[] = {
      {"-sctipt quit.cfg", 0, "started\nno-world\n"},
      {"-world nosuchworld -sctipt quit.cfg", 0, "started\nworld\tnosuchworld\tthere is no file __worlds/nosuchworld"},
      {"-width 800x600", 1, "refused\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const fs::path status = folder_ / "status";
    std::error_code ec;
    fs::remove(status, ec);
    EXPECT_EQ(Run(std::string(c.arguments) + " -height 240",
                  "QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen 'QOR_STATUS_FILE=" + status.string() + "'"),
              c.exitCode)
        << Err();
    EXPECT_EQ(qortest::ReadWholeFile(status).rfind(c.status, 0), 0u) << qortest::ReadWholeFile(status);
  }
}

// A window whose inside would be empty (no larger than its frame, 16 x 39
// pixels around a window's inside; none in full screen) is refused before
// anything starts, naming the option and what it takes. The smallest size that
// leaves a pixel inside runs.
TEST_F(ShellProgramBadInput, AWindowWithNothingInsideIsRefusedNamingTheOption) {
  Write("autoexec.cfg", "Print autoexec-ran\nShell:Quit\n");
  struct Case {
    const char* arguments;
    const char* says;  // on standard error (null: the run is good)
  };
  const Case cases[] = {
      {"-width 0", "qorShell: -width takes a number of pixels above 16 (the window's frame is 16 wide), not 0"},
      {"-width 16 -height 240", "qorShell: -width takes a number of pixels above 16 (the window's frame is 16 wide), not 16"},
      // A value that is no number is quoted as given, whole.
      {"-width nothing", "qorShell: -width takes a whole number, not 'nothing'"},
      {"-width 800x600", "qorShell: -width takes a whole number, not '800x600'"},
      {"-height 240 -windowed yes", "qorShell: -windowed takes a whole number, not 'yes'"},
      {"-depthbits 24bit", "qorShell: -depthbits takes max or a whole number, not '24bit'"},
      {"-height 39", "qorShell: -height takes a number of pixels above 39 (the window's frame is 39 high), not 39"},
      {"-windowed 0 -height 0", "qorShell: -height takes a number of pixels above 0, not 0"},
      {"-width 17 -height 40", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::error_code ec;
    fs::remove(folder_ / "elsewhere" / "shell.log", ec);
    const int code = Run(c.arguments);
    const std::string err = Err();
    if (!c.says) {
      EXPECT_EQ(code, 0) << err;
      EXPECT_NE(Log().find("autoexec-ran"), std::string::npos);
      continue;
    }
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(err.find("Failed to initialize kernel module"), std::string::npos) << err;
    EXPECT_EQ(Log().find("autoexec-ran"), std::string::npos);  // nothing started
  }
}

TEST_F(ShellProgramBadInput, KernelThatCannotStartEndsTheProgramWithOne) {
  Write("autoexec.cfg", "Print autoexec-ran\nShell:Quit\n");
  struct Case {
    const char* arguments;
    const char* kernelReport;  // what the kernel itself says first, if anything
  };
  const Case cases[] = {
      {"-width 100000 -height 100000", nullptr},  // no such window
      // No such device: the setting and what it takes are named.
      {"-colorbits 7 -depthbits 99 -stencilbits max",
       "D3DXCreateContextEx() failed: no display of 7 colour bits (colorbits takes 16, 24, 32 or max)"},
      {"-colorbits 8", "D3DXCreateContextEx() failed: no display of 8 colour bits (colorbits takes 16, 24, 32 or max)"},
      {"-depthbits 99", "D3DXCreateContextEx() failed: no depth buffer of 99 bits (depthbits takes 0 to 32 or max)"},
      {"-stencilbits 9", "D3DXCreateContextEx() failed: no stencil buffer of 9 bits (stencilbits takes 0 to 8 or max)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(Run(c.arguments), 1);
    const std::string err = Err();
    EXPECT_NE(err.find("qorShell"), std::string::npos) << err;
    EXPECT_NE(err.find("Failed to initialize kernel module"), std::string::npos) << err;
    if (c.kernelReport) {
      EXPECT_NE(err.find("qorKernel Error:"), std::string::npos) << err;
      EXPECT_NE(err.find(c.kernelReport), std::string::npos) << err;
    }
    EXPECT_EQ(Log().find("autoexec-ran"), std::string::npos);  // no module and no script ran
  }
}

}  // namespace
