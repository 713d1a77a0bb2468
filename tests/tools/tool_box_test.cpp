// The terrain builder's completion box on a desktop (a virtual X server of
// the test's own): it shows once the output is written and holds the tool
// until it is closed; while it shows, SIGINT and SIGTERM end the tool as
// they end it elsewhere (killed by the signal), and the display going away
// under it ends the tool with the display's one line and exit code 1. The
// box never outlives the tool.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/case_name.h"
#include "support/temp_folder.h"
#include "support/x11_display.h"

// Last: its macros take common words. Only its types are used; its calls are
// found at run time in the library SDL's X11 uses.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Far longer than any step takes on a loaded machine.
constexpr auto kLongest = std::chrono::seconds(60);
constexpr const char* kCaption = "qorTerrain: Complete";
constexpr const char* kBuild = "--samples 33 --cells 2 --size 64";

bool Present(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// The calls of Xlib the test makes, from the system's library.
struct Xlib {
  void* library = nullptr;
  Display* (*openDisplay)(const char*) = nullptr;
  int (*closeDisplay)(Display*) = nullptr;
  Status (*queryTree)(Display*, Window, Window*, Window*, Window**, unsigned*) = nullptr;
  Status (*getWMName)(Display*, Window, XTextProperty*) = nullptr;
  int (*free)(void*) = nullptr;
  Atom (*internAtom)(Display*, const char*, Bool) = nullptr;
  Status (*sendEvent)(Display*, Window, Bool, long, XEvent*) = nullptr;
  int (*sync)(Display*, Bool) = nullptr;
  char** (*listFonts)(Display*, const char*, int, int*) = nullptr;
  int (*freeFontNames)(char**) = nullptr;

  Xlib() {
    library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    Find(openDisplay, "XOpenDisplay");
    Find(closeDisplay, "XCloseDisplay");
    Find(queryTree, "XQueryTree");
    Find(getWMName, "XGetWMName");
    Find(free, "XFree");
    Find(internAtom, "XInternAtom");
    Find(sendEvent, "XSendEvent");
    Find(sync, "XSync");
    Find(listFonts, "XListFonts");
    Find(freeFontNames, "XFreeFontNames");
  }
  ~Xlib() {
    if (library) dlclose(library);
  }
  template <typename F>
  void Find(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(library, name));
  }
  bool Ready() const {
    return openDisplay && closeDisplay && queryTree && getWMName && free && internAtom && sendEvent && sync && listFonts &&
           freeFontNames;
  }

  // The top-level windows of the display named caption.
  std::vector<Window> Named(const std::string& display, const char* caption) const {
    std::vector<Window> found;
    Display* d = openDisplay(display.c_str());
    if (!d) return found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (queryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        // The name in any 8-bit encoding (SDL gives it as UTF-8): the
        // caption is ASCII.
        XTextProperty name = {};
        if (getWMName(d, children[i], &name) && name.value) {
          if (name.format == 8 && std::string(reinterpret_cast<char*>(name.value), name.nitems) == caption)
            found.push_back(children[i]);
          free(name.value);
        }
      }
      if (children) free(children);
    }
    closeDisplay(d);
    return found;
  }

  // Whether the server has a font of the pattern.
  bool HasFont(const std::string& display, const char* pattern) const {
    Display* d = openDisplay(display.c_str());
    if (!d) return false;
    int count = 0;
    if (char** names = listFonts(d, pattern, 1, &count)) freeFontNames(names);
    closeDisplay(d);
    return count > 0;
  }

  // Asks the window to close, as a window manager's close button does.
  bool Close(const std::string& display, Window window) const {
    Display* d = openDisplay(display.c_str());
    if (!d) return false;
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = internAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(internAtom(d, "WM_DELETE_WINDOW", False));
    const bool sent = sendEvent(d, window, False, NoEventMask, &e) != 0;
    sync(d, False);
    closeDisplay(d);
    return sent;
  }
};

// How the box is ended.
enum class Ending { kClosed, kInterrupted, kTerminated, kServerKilled };

struct BoxCase {
  const char* what;
  Ending ending;
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.what; }

class CompletionBox : public ::testing::TestWithParam<BoxCase> {
 protected:
  void SetUp() override {
    if (!Present("Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs the package xvfb)";
    ASSERT_TRUE(xlib_.Ready()) << "Xlib's library (libX11.so.6) was not found";
    folder_ = qortest::MakeTempFolder("qorToolBox.");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    for (pid_t* child : {&tool_, &server_})
      if (*child > 0) {
        kill(*child, SIGKILL);
        waitpid(*child, nullptr, 0);
      }
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }

  // Runs argv with the environment given and the streams into files of the
  // folder (out and err; both into err when out is empty).
  pid_t Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
              const std::string& out, const std::string& err, int keepOpen = -1) {
    std::vector<std::string> args = arguments, env = environment;
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string outPath = (folder_ / (out.empty() ? err : out)).string(), errPath = (folder_ / err).string();
    const std::string where = folder_.string();
    const pid_t child = fork();
    if (child != 0) return child;
    // As from a terminal: every signal with its default action, none blocked
    // (a test program started in the background by a shell ignores SIGINT).
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(where.c_str()) != 0) _exit(120);
    for (int other = 3; other < 1024; ++other)
      if (other != keepOpen) close(other);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(121);
  }

  // Starts a virtual X server on a display number it finds free and holds
  // (its sockets); its name (":N"). It keeps running as its clients come
  // and go (the test's own look at its windows among them): a server that
  // resets when its last client leaves drops the connections made meanwhile.
  std::string StartServer() {
    int ends[2];
    if (pipe(ends) != 0) return "";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("LD_PRELOAD=", 0) != 0 && v.rfind("ASAN_OPTIONS=", 0) != 0 && v.rfind("LSAN_OPTIONS=", 0) != 0)
        env.push_back(v);
    }
    server_ = Start({"Xvfb", "-displayfd", std::to_string(ends[1]), "-nolisten", "tcp", "-noreset", "-screen", "0",
                     "640x480x24"},
                    env, "", "xvfb.txt", ends[1]);
    close(ends[1]);
    std::string number;
    char c;
    while (read(ends[0], &c, 1) == 1 && c != '\n') number += c;
    close(ends[0]);
    return number.empty() ? "" : ":" + number;
  }

  // The tool's environment: the test's, on the display given (none: empty),
  // not headless.
  static std::vector<std::string> ToolEnvironment(const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      bool dropped = false;
      for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "QOR_HEADLESS="})
        dropped = dropped || v.rfind(name, 0) == 0;
      if (!dropped) env.push_back(v);
    }
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    return env;
  }

  // Waits for the child's end: its exit code, or 128 + the signal that ended
  // it; -1 when it was still running after kLongest (it is then killed).
  static int AwaitEnd(pid_t& child) {
    const auto until = Clock::now() + kLongest;
    int status = 0;
    for (;;) {
      const pid_t ended = waitpid(child, &status, WNOHANG);
      if (ended == child) break;
      if (ended < 0 || Clock::now() > until) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        child = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    child = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Waits for a window named kCaption on the display while the tool runs.
  std::vector<Window> AwaitBox(const std::string& display) {
    const auto until = Clock::now() + kLongest;
    while (Clock::now() < until && waitpid(tool_, nullptr, WNOHANG) == 0) {
      const std::vector<Window> boxes = xlib_.Named(display, kCaption);
      if (!boxes.empty()) return boxes;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  // Whether the boxes are gone from the display within kLongest.
  bool BoxGone(const std::string& display) const {
    const auto until = Clock::now() + kLongest;
    while (!xlib_.Named(display, kCaption).empty())
      if (Clock::now() > until) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  }

  std::string Read(const char* name) const { return qortest::ReadWholeFile(folder_ / name); }

  Xlib xlib_;
  fs::path folder_;
  pid_t tool_ = -1, server_ = -1;
};

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    const size_t next = line.find(' ', at);
    words.push_back(line.substr(at, next - at));
    at = next == std::string::npos ? line.size() : next + 1;
  }
  return words;
}

TEST_P(CompletionBox, ShowsOnceTheOutputIsWrittenAndNeverHoldsTheToolDeaf) {
  const BoxCase& c = GetParam();
  // The reference: the same build's file, written by a quiet, headless run.
  {
    std::vector<std::string> args = {QOR_TOOL_TERRAINGEN, "--quiet"};
    for (const std::string& w : Words(kBuild)) args.push_back(w);
    args.push_back("quiet.qorTerrain");
    pid_t quiet = Start(args, ToolEnvironment(""), "quiet.out", "quiet.err");
    ASSERT_EQ(AwaitEnd(quiet), 0) << Read("quiet.err");
  }
  const std::string reference = Read("quiet.qorTerrain");
  ASSERT_FALSE(reference.empty());

  const std::string display = StartServer();
  ASSERT_FALSE(display.empty()) << "the virtual X server did not start: " << Read("xvfb.txt");
  // SDL's X11 box is drawn with a font of 12 points of the X server's.
  if (!xlib_.HasFont(display, "-*-*-medium-r-normal--*-120-*-*-*-*-*-*"))
    GTEST_SKIP() << "the X server has no font for a message box (scripts/install-deps.sh installs the package "
                    "xfonts-base)";
  std::vector<std::string> args = {QOR_TOOL_TERRAINGEN};
  for (const std::string& w : Words(kBuild)) args.push_back(w);
  args.push_back("t.qorTerrain");
  tool_ = Start(args, ToolEnvironment(display), "out", "err");
  ASSERT_GT(tool_, 0);

  const std::vector<Window> boxes = AwaitBox(display);
  ASSERT_EQ(boxes.size(), 1u) << "no box while the tool ran:\n" << Read("err") << "the X server said:\n"
                              << Read("xvfb.txt");
  // The file is there, whole, and said, while the box shows.
  const std::string atTheBox = Read("t.qorTerrain");
  EXPECT_TRUE(atTheBox == reference) << "the output is not written before the box (" << atTheBox.size()
                                     << " bytes of " << reference.size() << ")";
  const std::string said = Read("out"), wrote = "terraingen: wrote t.qorTerrain\n";
  EXPECT_TRUE(said.size() >= wrote.size() && said.compare(said.size() - wrote.size(), wrote.size(), wrote) == 0)
      << "standard output does not end with the file's line:\n" << said;

  int code = -2;
  switch (c.ending) {
    case Ending::kClosed:
      ASSERT_TRUE(xlib_.Close(display, boxes[0]));
      code = AwaitEnd(tool_);
      EXPECT_EQ(code, 0) << Read("err");
      break;
    case Ending::kInterrupted:
    case Ending::kTerminated: {
      const int sig = c.ending == Ending::kInterrupted ? SIGINT : SIGTERM;
      ASSERT_EQ(kill(tool_, sig), 0);
      code = AwaitEnd(tool_);
      EXPECT_EQ(code, 128 + sig) << "not ended by the signal:\n" << Read("err");
      break;
    }
    case Ending::kServerKilled: {
      ASSERT_EQ(kill(server_, SIGKILL), 0);
      waitpid(server_, nullptr, 0);
      server_ = -1;
      code = AwaitEnd(tool_);
      const std::string err = Read("err");
      EXPECT_EQ(code, 1) << err;
      EXPECT_EQ(CountOf(err, "terraingen: the display '" + display + "' went away"), 1u) << err;
      EXPECT_EQ(CountOf(err, "display"), 1u) << "one line names the display:\n" << err;
      EXPECT_EQ(err.find("XIO"), std::string::npos) << err;
      break;
    }
  }
  EXPECT_NE(code, -1) << "the tool still ran " << kLongest.count() << " s after the box's end:\n" << Read("err");
  // The box was a window, never a line; nothing came after the file was said.
  EXPECT_EQ(Read("err").find(kCaption), std::string::npos) << Read("err");
  EXPECT_EQ(Read("out"), said);
  const std::string atTheEnd = Read("t.qorTerrain");
  EXPECT_TRUE(atTheEnd == reference) << "the output changed after the box (" << atTheEnd.size() << " bytes of "
                                     << reference.size() << ")";
  if (server_ > 0) {
    EXPECT_TRUE(BoxGone(display)) << "the box outlived the tool";
  }
}

// A display named that cannot be had (its server closes every connection):
// the box is a line, and a line before it says why no box shows, naming the
// display and the server's answer; the tool has done its work and ends 0.
TEST_F(CompletionBox, ADisplayThatCannotBeHadIsSaidBeforeTheBoxsLine) {
  qortest::FalseX11Server server(qortest::FalseX11Server::kClosing);
  const std::string display = server.Name();
  ASSERT_FALSE(display.empty());
  std::vector<std::string> args = {QOR_TOOL_TERRAINGEN};
  for (const std::string& w : Words(kBuild)) args.push_back(w);
  args.push_back("t.qorTerrain");
  tool_ = Start(args, ToolEnvironment(display), "out", "err");
  ASSERT_GT(tool_, 0);
  EXPECT_EQ(AwaitEnd(tool_), 0) << Read("err");
  const std::string err = Read("err");
  const std::string why = "qorPlatform: no box can be shown: the display '" + display +
                          "' (DISPLAY) cannot be reached (the X server at " + server.SocketFile() +
                          " closed the connection without answering)\n" + kCaption + ": ";
  EXPECT_EQ(CountOf(err, why), 1u) << err;
  EXPECT_EQ(CountOf(err, "display"), 1u) << "one line names the display:\n" << err;
  EXPECT_FALSE(Read("t.qorTerrain").empty());
}

INSTANTIATE_TEST_SUITE_P(Endings, CompletionBox,
                         ::testing::Values(BoxCase{"closed", Ending::kClosed},
                                           BoxCase{"interrupted", Ending::kInterrupted},
                                           BoxCase{"terminated", Ending::kTerminated},
                                           BoxCase{"server killed", Ending::kServerKilled}),
                         qortest::NameFromWhat());

}  // namespace
