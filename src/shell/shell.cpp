// The shell program's logic: command line, start-up and shutdown, the "Shell"
// commands, the render routine and the window procedure.
#include "qor/shell/shell.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "qor/kernel/camera.h"
#include "qor/kernel/console.h"
#include "qor/kernel/console_window.h"
#include "qor/kernel/kernel.h"
#include "qor/platform/fileio.h"
#include "qor/platform/system.h"
#include "qor/shell/shell_modules.h"
#include "shell_internal.h"

namespace {

ShellOptions g_options;
ShellTraceHook g_trace = nullptr;
ShellGuiObserver g_guiObserver = nullptr;

enum Keyword {
  kNone,
  kWindowed,
  kDevice,
  kWidth,
  kHeight,
  kColorBits,
  kDepthBits,
  kStencilBits,
  kTripleBuff,
  kWorld,
  kWorldTexQual,
  kAutoexec,
  kSctipt,
};

struct KeywordName {
  const char* name;
  Keyword keyword;
};

constexpr KeywordName kKeywords[] = {
    {"windowed", kWindowed},       {"device", kDevice},           {"width", kWidth},
    {"height", kHeight},           {"colorbits", kColorBits},     {"depthbits", kDepthBits},
    {"stencilbits", kStencilBits}, {"triplebuff", kTripleBuff},   {"world", kWorld},
    {"worldtexqual", kWorldTexQual}, {"autoexec", kAutoexec},     {"sctipt", kSctipt},
};

// What the command line's reading found wrong with a value: a number that is
// none (the start-up then refuses to go on).
bool g_valueRefused = false;

// The C library's decimal conversion, kept inside int: a word that is no number
// gives 0, one beyond the range gives the nearest end of it. A word that is not
// wholly a number ("abc", "800x600", "0x10") or lies beyond the range is named
// on standard error, quoted as given, with what the keyword takes.
int ReadInt(const char* word, const char* option = nullptr, const char* takes = "a whole number") {
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(word, &end, 10);
  const bool whole = end != word && *end == 0;
  const bool inRange = errno != ERANGE && v <= INT_MAX && v >= INT_MIN;
  if (option && (!whole || !inRange)) {
    std::fprintf(stderr, "qorShell: -%s takes %s%s, not '%s'\n", option, takes,
                 whole ? " up to 2147483647" : "", word);
    g_valueRefused = true;
  }
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return (int)v;
}

DWORD ReadBits(const char* word, const char* option) {
  if (strcasecmp(word, "max") == 0) return (DWORD)-1;
  return (DWORD)ReadInt(word, option, "max or a whole number");
}

void CopyName(char* target, const char* word, const char* option) {
  size_t n = std::strlen(word);
  if (n >= (size_t)kShellNameSize) {
    std::fprintf(stderr, "qorShell: the value of \"%s\" has %zu characters; at most %d are taken. Ignored.\n",
                 option, n, kShellNameSize - 1);
    return;
  }
  std::memcpy(target, word, n + 1);
}

void TakeValue(Keyword keyword, const char* word) {
  ShellOptions& o = g_options;
  switch (keyword) {
    case kWindowed: o.windowed = ReadInt(word, "windowed"); break;
    case kDevice:
      if (strcasecmp(word, "max") == 0) o.device = QORKERNEL_DEVICE_DEFAULT;
      else if (strcasecmp(word, "raster") == 0) o.device = QORKERNEL_DEVICE_RASTER;
      else if (strcasecmp(word, "reference") == 0) o.device = QORKERNEL_DEVICE_REFERENCE;
      else if (strcasecmp(word, "tl") == 0) o.device = QORKERNEL_DEVICE_TL;
      else
        std::fprintf(stderr, "qorShell: -device takes max, raster, reference or tl, not '%s'; the device stays as "
                     "it was\n", word);
      break;
    case kWidth: o.width = (DWORD)ReadInt(word, "width"); break;
    case kHeight: o.height = (DWORD)ReadInt(word, "height"); break;
    case kColorBits: o.colorbits = ReadBits(word, "colorbits"); break;
    case kDepthBits: o.depthbits = ReadBits(word, "depthbits"); break;
    case kStencilBits: o.stencilbits = ReadBits(word, "stencilbits"); break;
    case kTripleBuff: o.triplebuff = ReadInt(word, "triplebuff"); break;
    case kWorld: CopyName(o.world, word, "world"); break;
    case kWorldTexQual: o.worldtexqual = ReadInt(word, "worldtexqual"); break;
    case kAutoexec: o.autoexec = ReadInt(word, "autoexec"); break;
    case kSctipt: CopyName(o.sctipt, word, "sctipt"); break;
    case kNone: break;
  }
}

// The distance between two words without regard to case: the fewest letters
// inserted, removed, changed or two neighbours swapped that turn one into the
// other ("widht" is one from "width", "script" one from "sctipt").
size_t WordDistance(const std::string& a, const std::string& b) {
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  const auto lower = [](char c) { return (char)std::tolower((unsigned char)c); };
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j) {
      const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

// The keyword a word that is none resembles (one letter off in a short word,
// two in a longer one), or null.
const char* ResembledKeyword(const std::string& word) {
  if (word.size() > 16) return nullptr;
  const size_t allowed = word.size() < 5 ? 1 : 2;
  const char* best = nullptr;
  size_t bestDistance = allowed + 1;
  for (const KeywordName& k : kKeywords) {
    const size_t distance = WordDistance(word, k.name);
    if (distance < bestDistance) best = k.name, bestDistance = distance;
  }
  return best;
}

// Words of the command line that are skipped, each run of them named in one
// line on standard error: the words that resemble a keyword with it, else the
// keywords there are. At most a few words of a long run are quoted.
class SkippedWords {
 public:
  void Add(const std::string& word) {
    if (count_ < kQuoted) quoted_ += (count_ ? " " : "") + word;
    if (const char* keyword = ResembledKeyword(word)) {
      if (resembling_.size() < 256)
        resembling_ += "; '" + word + "' resembles the keyword " + keyword + " (spelled so)";
    } else if (count_ == 0) {
      first_ = word;
    }
    ++count_;
  }
  void Flush() {
    if (count_ == 0) return;
    std::string what = resembling_.empty() ? "; '" + first_ + "' is no keyword (they are windowed, device, width, "
                                                              "height, colorbits, depthbits, stencilbits, triplebuff, "
                                                              "world, worldtexqual, autoexec and sctipt)"
                                           : resembling_;
    std::fprintf(stderr, "qorShell: the command line's '%s%s' is skipped%s\n", quoted_.c_str(),
                 count_ > kQuoted ? " ..." : "", what.c_str());
    *this = SkippedWords();
  }

 private:
  static constexpr size_t kQuoted = 8;
  size_t count_ = 0;
  std::string quoted_, first_, resembling_;
};

void UpdateMouseScale(int width, int height) {
  // A minimised window has no client area: the scale keeps its last value.
  if (width > 0) g_options.mouseScaleX = 1.0f / (float)width;
  if (height > 0) g_options.mouseScaleY = 1.0f / (float)height;
}

void LoadWorld(const char* name) {
  ShellOptions& o = g_options;
  if (o.world[0]) return;  // a command-line world is pending
  void* handle = nullptr;
  // The new world is read whole before the running one is touched: a world
  // that cannot be read leaves the running one drawn and simulated.
  if (FAILED(qorshell::WorldLoad(name, &handle))) {
    // Why, from the world module: on the console (and so in its log), and on
    // standard error, where a user who sees no console (a window, a headless
    // run) reads it.
    const char* why = qorshell::WorldLastLoadError();
    if (!why || !why[0]) why = "the world module gave no reason";
    qorConsole_Print("\nWorld: the world '%s' cannot be loaded: %s\n", name, why);
    std::fprintf(stderr, "World: the world '%s' cannot be loaded: %s\n", name, why);
    qorConsole_UrgentPrint("\nWorld loading failure");
    return;
  }
  void* previous = o.worldHandle;
  // A world loaded while one runs is a new start: the running simulation is
  // stopped first (a paused one resumed to be stopped), which closes its
  // mission, as closing the world does, so that the new start begins from a
  // stopped simulation as the first one did.
  if (previous) {
    qorshell::WorldResumeSimulation();
    qorshell::WorldStopSimulation();
  }
  o.worldHandle = handle;
  qorshell::WorldSelect(handle);
  qorshell::WorldTextureQuality(o.worldtexqual);
  // Once the new world runs, nothing uses the one held before (its terrain
  // and sky dome were replaced): it is closed rather than left without an
  // owner.
  if (SUCCEEDED(qorshell::WorldStartSimulation()) && previous && previous != handle)
    qorshell::WorldCloseHandle(previous);
}

void RegisterCommandsImpl() {
  static const QorConsoleCommand kCommands[] = {
      {"Quit", kShellQuit, 0},
      {"SetMode", kShellSetMode, 2},
      {"LoadWorld", kShellLoadWorld, 1},
      {"PauseWorld", kShellPauseWorld, 0},
      {"ResumeWorld", kShellResumeWorld, 0},
      {"CloseWorld", kShellCloseWorld, 0},
      {"OpenGUI", kShellOpenGUI, 1},
      {"CloseGUI", kShellCloseGUI, 0},
  };
  qorConsole_RegisterCommands("Shell", kCommands, ShellCommandHandler);
}

// The data folder: "base" in the program folder.
void OpenBaseFolder() {
  char folder[MAX_PATH + 8] = "";
  DWORD n = qorSystem_GetProgramFolder(folder, MAX_PATH);
  if (n == 0) {
    qorOpenFolder("base");
    return;
  }
  std::strncat(folder, "base", sizeof(folder) - std::strlen(folder) - 1);
  qorOpenFolder(folder);
}

bool Asked(const char* variable, const char* no) {
  const char* v = std::getenv(variable);
  return v && v[0] && (!no || std::strcmp(v, no) != 0);
}

// The displays named (DISPLAY, WAYLAND_DISPLAY), as "':0' (DISPLAY)"; empty
// when none is.
std::string NamedDisplays() {
  std::string named;
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(variable);
    if (!v || !v[0]) continue;
    if (!named.empty()) named += " and ";
    named += "'" + std::string(v) + "' (" + variable + ")";
  }
  return named;
}

// Without a display, or with one that cannot be reached, the platform draws
// offscreen, and a window that nobody sees looks like a hang: unless a
// headless run was asked for (QOR_HEADLESS, SDL_VIDEODRIVER), one line says
// so and how to get either.
void ReportUnaskedOffscreen() {
  if (Asked("QOR_HEADLESS", "0") || Asked("SDL_VIDEODRIVER", nullptr)) return;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0)) return;
  const std::string named = NamedDisplays();
  std::string what = named.empty() ? std::string("there is no display") : "the display " + named + " cannot be reached";
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && wayland[0] && wayland[0] != '/' && !Asked("XDG_RUNTIME_DIR", nullptr))
    what += " (a Wayland display's socket is looked for in XDG_RUNTIME_DIR, which is not set)";
  std::fprintf(stderr,
               "qorShell: %s, so it draws offscreen (SDL video driver \"%s\") and no window shows; "
               "for a window run it on a desktop or under xvfb-run, for a headless run set QOR_HEADLESS=1 "
               "(bash scripts/run.sh without a display runs the demo world headless and saves its last frame).\n",
               what.c_str(), driver);
}

// The script named on the command line runs through the console's "exec", as
// any script does (a module may have replaced it, or a start-up script removed
// it). One that cannot be found is named on standard error too (the console
// says "Can't find file", but nobody may see the console); the command line
// splits words at dashes and blanks, so a name followed by one was cut there.
// Whether it can be found is asked of the console's own search: a load that
// the run's exec then repeats (a script already loaded stays so).
void RunCommandLineScript(const char* name, bool cut) {
  const HRESULT found = qorConsole_LoadScript(name);
  if (found == E_HANDLE)
    std::fprintf(stderr, "qorShell: can't find the script '%s' (sctipt)%s.\n", name,
                 cut ? "; the command line splits words at every dash, blank and tab, so a script's name cannot "
                       "hold them (here the name was cut at one)"
                     : "");
  else if (found != E_ABORT)
    qorConsole_UnloadScript(name);
  qorConsole_ExecuteCommand("exec", name);
}

bool g_sctiptCut = false;  // the script's name on the command line went on after a dash
bool g_worldCut = false;   // and so did the world's

// What the shell tells a program that started it (scripts/run.sh) about its
// run, for that program to act on rather than read the console's sentences:
// one line each time, fields split by tabs, appended to the file that
// QOR_STATUS_FILE names (nothing when it names none).
//   started                     start-up is over (the command line's world and
//                               scripts ran); the main loop begins
//   refused                     the command line or the window size was refused
//   kernel                      the kernel did not start
// and, when the main loop has ended, why it ended:
//   world <name> <why>          the world could not be loaded (the world loader's reason)
//   no-world                    no world was loaded
//   mission <world> <library>   the world's mission library could not be loaded
//   no-mission <world>          the world names no mission library
//   quit <world>                Shell:Quit, with the world and its mission running
//   closed <world>              the window was closed, with the world and its mission running
struct RunStatus {
  std::string file;         // QOR_STATUS_FILE
  std::string world;        // the name of the world loaded last
  std::string refused;      // the name of a world refused since (empty: none)
  std::string refusedWhy;   // why it was refused
  bool quitAsked = false;   // Shell:Quit ran
};
RunStatus g_status;

// A field of a line: its tabs and line ends made blanks.
std::string Field(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

void WriteStatus(std::string line) {
  if (g_status.file.empty()) return;
  line += '\n';
  const int fd = open(g_status.file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write: a reader never sees half a line of a short one.
  const ssize_t written = write(fd, line.data(), line.size());
  (void)written;  // nobody to tell: the program that reads it says what is missing
  close(fd);
}

// Why the main loop ended, from what runs now.
std::string EndStatus() {
  const ShellOptions& o = g_options;
  if (!o.worldHandle)
    return g_status.refused.empty() ? std::string("no-world")
                                    : "world\t" + Field(g_status.refused) + "\t" + Field(g_status.refusedWhy);
  const std::string world = Field(g_status.world);
  if (!qorshell::MissionLoaded()) {
    const char* named = qorshell::WorldMission(o.worldHandle);
    return named && named[0] ? "mission\t" + world + "\t" + Field(named) : "no-mission\t" + world;
  }
  return (g_status.quitAsked ? "quit\t" : "closed\t") + world;
}

// Takes the shell's settings from the environment (each once: a program the
// shell starts does not inherit them).
std::string TakeEnvironment(const char* variable) {
  const char* v = std::getenv(variable);
  std::string value = v ? v : "";
  unsetenv(variable);
  return value;
}

}  // namespace

void ShellTrace(const char* event) {
  if (g_trace) g_trace(event);
}

void ShellGuiCall(const char* call) {
  if (g_guiObserver) g_guiObserver(call);
}

ShellOptions& Shell() { return g_options; }
void ShellRegisterCommands() { RegisterCommandsImpl(); }
void ShellSetTraceHook(ShellTraceHook hook) { g_trace = hook; }
void ShellSetGuiObserver(ShellGuiObserver observer) { g_guiObserver = observer; }
void ShellResetOptions() { g_options = ShellOptions(); }

void ParseShellCommandLine(const char* tail) {
  HINSTANCE instance = g_options.instance;
  g_options = ShellOptions();
  g_options.instance = instance;
  g_sctiptCut = false;
  g_worldCut = false;
  g_valueRefused = false;
  if (!tail) return;

  Keyword waiting = kNone;
  const char* p = tail;
  std::string word;
  SkippedWords skipped;
  auto isSeparator = [](char c) { return c == '-' || c == ' ' || c == '\t'; };
  while (*p) {
    while (*p && isSeparator(*p)) ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && !isSeparator(*p)) ++p;
    word.assign(start, (size_t)(p - start));
    if (waiting == kNone) {
      for (const KeywordName& k : kKeywords) {
        if (strcasecmp(word.c_str(), k.name) == 0) {
          waiting = k.keyword;
          break;
        }
      }
      if (waiting == kNone)
        skipped.Add(word);
      else
        skipped.Flush();
    } else {
      TakeValue(waiting, word.c_str());
      const bool cut = *p == '-' && p[1] && p[1] != ' ' && p[1] != '\t';
      if (waiting == kSctipt) g_sctiptCut = cut;
      if (waiting == kWorld) g_worldCut = cut;
      waiting = kNone;
    }
  }
  skipped.Flush();
}

void ShellRenderRoutine(int) { qorshell::GuiRender(); }

LRESULT ShellWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SIZE) {
    int width = (int)(short)LOWORD(lParam);
    int height = (int)(short)HIWORD(lParam);
    UpdateMouseScale(width, height);
    qorshell::GuiSetupScreenResolution(width, height);
    return 0;
  }
  if (qorConsole_IsVisible()) return DefWindowProcA(window, message, wParam, lParam);

  const float x = (float)GET_X_LPARAM(lParam) * g_options.mouseScaleX;
  const float y = (float)GET_Y_LPARAM(lParam) * g_options.mouseScaleY;
  const DWORD keys = (DWORD)wParam;
  switch (message) {
    case WM_KEYDOWN: qorshell::GuiOnKeyDown((int)wParam); return 0;
    case WM_KEYUP: qorshell::GuiOnKeyUp((int)wParam); return 0;
    case WM_CHAR: qorshell::GuiOnChar((int)(signed char)(wParam & 0xFF)); return 0;
    case WM_MOUSEMOVE: qorshell::GuiOnMouse(0, x, y, keys); return 0;
    case WM_LBUTTONDOWN: qorshell::GuiOnMouse(1, x, y, keys); return 0;
    case WM_LBUTTONUP: qorshell::GuiOnMouse(2, x, y, keys); return 0;
    case WM_RBUTTONDOWN: qorshell::GuiOnMouse(3, x, y, keys); return 0;
    case WM_RBUTTONUP: qorshell::GuiOnMouse(4, x, y, keys); return 0;
    case WM_MBUTTONDOWN: qorshell::GuiOnMouse(5, x, y, keys); return 0;
    case WM_MBUTTONUP: qorshell::GuiOnMouse(6, x, y, keys); return 0;
    default: break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void ShellCommandHandler(uint32_t id, int argc, const char** argv) {
  ShellOptions& o = g_options;
  auto arg = [&](int i) -> const char* { return (argv && i < argc && argv[i]) ? argv[i] : ""; };
  switch (id) {
    case kShellQuit:
      g_status.quitAsked = true;
      qorKernel_BreakMainLoop();
      break;
    case kShellSetMode:
      (void)ReadInt(arg(0));
      (void)ReadInt(arg(1));
      break;
    case kShellLoadWorld: {
      // A load is ignored while the command line's world is pending; else a
      // good one gives a new handle, a refused one leaves it as it was.
      const bool pending = o.world[0] != 0;
      const void* before = o.worldHandle;
      LoadWorld(arg(0));
      if (pending) break;
      if (o.worldHandle == before) {
        g_status.refused = arg(0);
        g_status.refusedWhy = qorshell::WorldLastLoadError();
      } else {
        g_status.world = arg(0);
        g_status.refused.clear();
      }
      break;
    }
    case kShellPauseWorld:
      if (o.worldHandle) qorshell::WorldPauseSimulation();
      break;
    case kShellResumeWorld:
      if (o.worldHandle) qorshell::WorldResumeSimulation();
      break;
    case kShellCloseWorld:
      if (o.worldHandle) {
        qorshell::WorldStopSimulation();
        qorshell::WorldCloseHandle(o.worldHandle);
        o.worldHandle = nullptr;
      }
      break;
    case kShellOpenGUI:
      if (SUCCEEDED(qorshell::GuiOpenLibrary(arg(0)))) {
        o.guiLibraryLoaded = 1;
        qorConsole_Print("GUI library loaded OK");
      } else {
        qorConsole_Print("GUI library loading failed");
      }
      break;
    case kShellCloseGUI:
      if (!o.guiLibraryLoaded) {
        qorConsole_Print("\nNo library loaded");
      } else if (SUCCEEDED(qorshell::GuiCloseLibrary())) {
        o.guiLibraryLoaded = 0;
        qorConsole_Print("GUI library unloaded OK");
      } else {
        qorConsole_Print("GUI library unloading failed");
      }
      break;
    default:
      break;
  }
}

// A window whose inside would be empty (the size asked for no larger than the
// window's frame) draws nothing, yet the window would still be made a pixel
// wide: such a size is refused, naming the option and what it takes.
static bool WindowSizeDrawsSomething(const ShellOptions& o) {
  RECT frame = {0, 0, 0, 0};
  AdjustWindowRect(&frame, o.windowed ? WS_OVERLAPPEDWINDOW : WS_POPUP, FALSE);
  const struct {
    const char* option;
    int value;
    int frame;
    const char* side;
  } sizes[] = {{"width", (int)o.width, (int)(frame.right - frame.left), "wide"},
               {"height", (int)o.height, (int)(frame.bottom - frame.top), "high"}};
  bool ok = true;
  for (const auto& size : sizes) {
    if (size.value > size.frame) continue;
    if (size.frame > 0)
      std::fprintf(stderr, "qorShell: -%s takes a number of pixels above %d (the window's frame is %d %s), not %d\n",
                   size.option, size.frame, size.frame, size.side, size.value);
    else
      std::fprintf(stderr, "qorShell: -%s takes a number of pixels above 0, not %d\n", size.option, size.value);
    ok = false;
  }
  return ok;
}

int ShellStartUp(HINSTANCE instance, const char* commandLineTail) {
  ShellOptions& o = g_options;
  o.instance = instance;
  g_status = RunStatus();
  g_status.file = TakeEnvironment("QOR_STATUS_FILE");
  const std::string runScript = TakeEnvironment("QOR_RUN_SCRIPT");
  ParseShellCommandLine(commandLineTail);
  // A value that is no number was named as the line was read: nothing starts.
  if (g_valueRefused || !WindowSizeDrawsSomething(o)) {
    WriteStatus("refused");
    return 1;
  }
  // Its need grows with the window's pixels; no thread has started yet.
  if (!ShellFitsAddressSpace(o)) return 1;

  HRESULT hr = qorKernel_Initialize("qorShell", o.instance, o.windowed, o.device, o.width, o.height, o.colorbits,
                                    o.depthbits, o.stencilbits, o.triplebuff);
  if (FAILED(hr)) {
    MessageBoxA(GetActiveWindow(), "Failed to initialize kernel module", "qorShell", MB_OK | MB_ICONERROR);
    WriteStatus("kernel");
    return 1;
  }
  ShellTrace("+Kernel");
  ReportUnaskedOffscreen();

  qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_NONE);
  qorKernel_EnableDisplayGrid(0);
  qorKernel_EnableAutoPlane(0);
  qorKernel_SetWndProcCascade(ShellWindowProc);
  qorKernel_SetRenderRoutine(ShellRenderRoutine);

  OpenBaseFolder();
  ShellTrace("OpenFolder");

  qorshell::InitializeModules(o.instance);

  ShellRegisterCommands();
  ShellTrace("ShellCommands");

  RECT client = {};
  GetClientRect(qorKernel_GetWindow(), &client);
  UpdateMouseScale(client.right - client.left, client.bottom - client.top);
  qorshell::GuiSetupScreenResolution(client.right - client.left, client.bottom - client.top);

  if (o.autoexec != 0) {
    ShellTrace("autoexec.cfg");
    qorConsole_ExecuteCommand("exec", "autoexec.cfg");
  }
  if (o.world[0]) {
    char copy[kShellNameSize];
    std::memcpy(copy, o.world, sizeof(copy));
    o.world[0] = 0;
    ShellTrace("LoadWorld");
    qorConsole_ExecuteCommand("shell:loadworld", copy);
    // One that could not be loaded, named on the command line with a dash:
    // what was looked for is only the part before it.
    if (g_worldCut && !o.worldHandle)
      std::fprintf(stderr, "qorShell: the world '%s' cannot be loaded; the command line splits words at every dash, "
                   "blank and tab, so a world's name cannot hold them (here the name was cut at one)\n", copy);
  }
  if (o.sctipt[0]) {
    ShellTrace("sctipt");
    RunCommandLineScript(o.sctipt, g_sctiptCut);
  }
  // The script of the program that started the shell (QOR_RUN_SCRIPT: a path
  // of any characters, which the command line could not carry), last.
  if (!runScript.empty()) qorConsole_ExecuteCommand("exec", runScript.c_str());
  WriteStatus("started");
  return 0;
}

void ShellShutDown(bool ended) {
  ShellOptions& o = g_options;
  if (ended && !g_status.file.empty()) WriteStatus(EndStatus());
  qorCloseFolder();
  ShellTrace("CloseFolder");
  if (o.worldHandle) qorConsole_ExecuteCommand("shell:closeworld");
  if (o.guiLibraryLoaded) qorshell::GuiCloseLibrary();
  qorshell::FinalizeModules();
  qorKernel_Finalize();
  ShellTrace("-Kernel");
}

int ShellMain(HINSTANCE instance, const char* commandLineTail) {
  if (int failed = ShellStartUp(instance, commandLineTail)) return failed;
  ShellTrace("MainLoop");
  qorKernel_MainLoop();
  ShellShutDown();
  return 0;
}
