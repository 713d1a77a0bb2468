// The shell program's logic: start-up and shutdown, world loading and the
// "Shell" commands. The command line, the status file and the window each
// have their own file.
#include "qor/shell/shell.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include <string>

#include "qor/kernel/camera.h"
#include "qor/kernel/console.h"
#include "qor/kernel/kernel.h"
#include "qor/platform/fileio.h"
#include "qor/platform/system.h"
#include "qor/shell/shell_modules.h"
#include "shell_internal.h"

using namespace qorshell;

namespace {

// Loads a world and starts it in place of the running one: whether it was
// loaded (a command-line world still pending loads nothing).
bool LoadWorld(const char* name) {
  const ShellOptions& o = State().options;
  ShellRun& run = State().run;
  if (o.world[0]) return false;  // a command-line world is pending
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
    return false;
  }
  void* previous = run.worldHandle;
  // A world loaded while one runs is a new start: the running simulation is
  // stopped first (a paused one resumed to be stopped), which closes its
  // mission, as closing the world does, so that the new start begins from a
  // stopped simulation as the first one did.
  if (previous) {
    qorshell::WorldResumeSimulation();
    qorshell::WorldStopSimulation();
  }
  run.worldHandle = handle;
  qorshell::WorldSelect(handle);
  qorshell::WorldTextureQuality(o.worldtexqual);
  // Once the new world runs, nothing uses the one held before (its terrain
  // and sky dome were replaced): it is closed rather than left without an
  // owner.
  if (SUCCEEDED(qorshell::WorldStartSimulation()) && previous && previous != handle)
    qorshell::WorldCloseHandle(previous);
  return true;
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

const char kHowToRun[] =
    "for a window run it on a desktop or under xvfb-run, for a headless run set QOR_HEADLESS=1 "
    "(bash scripts/run.sh without a display runs the demo world headless and saves its last frame)";

// The line of a display that cannot be reached (said: the platform's words,
// "the display ... cannot be reached (why)"), and the status file's
// "unreached" with the display's name and the words.
void SayDisplayNotReached(const char* said) {
  std::fprintf(stderr, "qorShell: %s, so no window can be shown and the program ends; %s.\n", said, kHowToRun);
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  WriteUnreachedStatus(x11 && x11[0] ? x11 : wayland ? wayland : "", said);
}

// Whether a desktop's video driver was asked for (SDL_VIDEODRIVER x11 or
// wayland, as scripts/run.sh names the driver of the display it found).
bool DesktopDriverAsked() {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return asked && (strcasecmp(asked, "x11") == 0 || strcasecmp(asked, "wayland") == 0);
}

// Whether the display named cannot be had, from the platform's one check of
// it as SDL's video started (qorSystem_ReachedDisplay, the one answer to
// whether a display can be reached; a second check could take its whole
// deadline again): no server answers on it, or SDL's video could not start
// on it. Said in the shell's line, in the platform's words, with the status
// file's "unreached"; true then, and the program ends.
bool DisplayUnreached() {
  char said[1024] = "";
  if (qorSystem_ReachedDisplay(said, sizeof said) != QOR_DISPLAY_UNREACHED) return false;
  SayDisplayNotReached(said);
  return true;
}

// Without a display the platform draws offscreen, and a window that nobody
// sees looks like a hang: unless a headless run was asked for (QOR_HEADLESS,
// SDL_VIDEODRIVER offscreen or dummy), one line says so and how to get
// either. A display named that cannot be had: false (DisplayUnreached).
bool WindowAsAsked() {
  if (Asked("QOR_HEADLESS", "0") || (Asked("SDL_VIDEODRIVER", nullptr) && !DesktopDriverAsked())) return true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return true;
  if (qorSystem_ReachedDisplay(nullptr, 0) == QOR_DISPLAY_NONE_NAMED) {
    std::fprintf(stderr, "qorShell: there is no display, so it draws offscreen (SDL video driver \"%s\") and no "
                 "window shows; %s.\n", driver ? driver : "none", kHowToRun);
    return true;
  }
  return !DisplayUnreached();
}

// The script named on the command line runs through the console's "exec", as
// any script does (a module may have replaced it, or a start-up script removed
// it). One that cannot be found, or an entry of its name that is no file
// (named with its kind, in the console's words), is named on standard error
// too (the console says it, but nobody may see the console); the command line
// splits words at dashes and blanks, so a name followed by one was cut there.
// Whether it can be found is asked of the console's own search: a load that
// the run's exec then repeats (a script already loaded stays so). The status
// file names one that cannot be run.
void RunCommandLineScript(const char* name, bool cut) {
  const HRESULT found = qorConsole_LoadScript(name);
  const char* why = found == E_HANDLE ? qorConsole_LastScriptError() : "";
  if (found == E_HANDLE) WriteScriptStatus(name, why);
  if (why && why[0])
    std::fprintf(stderr, "qorShell: can't run the script '%s' (sctipt): %s.\n", name, why);
  else if (found == E_HANDLE)
    std::fprintf(stderr, "qorShell: can't find the script '%s' (sctipt)%s.\n", name,
                 cut ? "; the command line splits words at every dash, blank and tab, so a script's name cannot "
                       "hold them (here the name was cut at one)"
                     : "");
  else if (found != E_ABORT)
    qorConsole_UnloadScript(name);
  qorConsole_ExecuteCommand("exec", name);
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

qorshell::ShellState& qorshell::State() {
  static ShellState state;
  return state;
}

void ShellTrace(const char* event) {
  if (State().trace) State().trace(event);
}

void ShellGuiCall(const char* call) {
  if (State().guiObserver) State().guiObserver(call);
}

ShellOptions& Shell() { return State().options; }
ShellRun& ShellRunning() { return State().run; }
void ShellRegisterCommands() { RegisterCommandsImpl(); }
void ShellSetTraceHook(ShellTraceHook hook) { State().trace = hook; }
void ShellSetGuiObserver(ShellGuiObserver observer) { State().guiObserver = observer; }
void ShellResetOptions() {
  State().options = ShellOptions();
  State().run = ShellRun();
}

void ShellCommandHandler(uint32_t id, int argc, const char** argv) {
  const ShellOptions& o = State().options;
  ShellRun& run = State().run;
  RunStatus& status = State().status;
  auto arg = [&](int i) -> const char* { return (argv && i < argc && argv[i]) ? argv[i] : ""; };
  switch (id) {
    case kShellQuit:
      status.quitAsked = true;
      qorKernel_BreakMainLoop();
      break;
    case kShellSetMode:
      (void)ReadInt(arg(0));
      (void)ReadInt(arg(1));
      break;
    case kShellLoadWorld:
      // A load is ignored while the command line's world is pending.
      if (o.world[0]) break;
      if (LoadWorld(arg(0))) {
        status.world = arg(0);
        status.refused.clear();
      } else {
        status.refused = arg(0);
        status.refusedWhy = qorshell::WorldLastLoadError();
      }
      break;
    case kShellPauseWorld:
      if (run.worldHandle) qorshell::WorldPauseSimulation();
      break;
    case kShellResumeWorld:
      if (run.worldHandle) qorshell::WorldResumeSimulation();
      break;
    case kShellCloseWorld:
      if (run.worldHandle) {
        qorshell::WorldStopSimulation();
        qorshell::WorldCloseHandle(run.worldHandle);
        run.worldHandle = nullptr;
      }
      break;
    case kShellOpenGUI:
      if (SUCCEEDED(qorshell::GuiOpenLibrary(arg(0)))) {
        run.guiLibraryLoaded = 1;
        qorConsole_Print("GUI library loaded OK");
      } else {
        qorConsole_Print("GUI library loading failed");
      }
      break;
    case kShellCloseGUI:
      if (!run.guiLibraryLoaded) {
        qorConsole_Print("\nNo library loaded");
      } else if (SUCCEEDED(qorshell::GuiCloseLibrary())) {
        run.guiLibraryLoaded = 0;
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
  ShellState& s = State();
  ShellOptions& o = s.options;
  s.run.instance = instance;
  StartStatus(TakeEnvironment("QOR_STATUS_FILE"));
  // From here to the main loop, a process that Xlib ends for a lost display
  // ends as the display's end (shell_end.cpp).
  struct StartingUp {
    StartingUp() { State().startingUp = true; }
    ~StartingUp() { State().startingUp = false; }
  } startingUp;
  ArmExitGuard();
  const std::string runScript = TakeEnvironment("QOR_RUN_SCRIPT");
  // The command line's script as a path of any characters (the command line
  // splits words at dashes and blanks), when the command line names none.
  const std::string sctipt = TakeEnvironment("QOR_SCTIPT");
  ParseShellCommandLine(commandLineTail);
  // A value that is no number was named as the line was read: nothing starts.
  if (s.commandLine.valueRefused || !WindowSizeDrawsSomething(o)) {
    WriteStatus("refused");
    return 1;
  }
  // Its need grows with the window's pixels; no thread has started yet.
  if (!ShellFitsAddressSpace(o)) return 1;

  HRESULT hr = qorKernel_Initialize("qorShell", instance, o.windowed, o.device, o.width, o.height, o.colorbits,
                                    o.depthbits, o.stencilbits, o.triplebuff);
  if (FAILED(hr)) {
    // Its display went away as it started (the platform said so).
    if (WriteDisplayLostStatus() || (DesktopDriverAsked() && DisplayUnreached())) return 1;
    MessageBoxA(GetActiveWindow(), "Failed to initialize kernel module", "qorShell", MB_OK | MB_ICONERROR);
    WriteStatus("kernel");
    return 1;
  }
  if (!WindowAsAsked()) {
    qorKernel_Finalize();
    return 1;
  }
  ShellTrace("+Kernel");
  s.shutDownDue = true;

  qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_NONE);
  qorKernel_EnableDisplayGrid(0);
  qorKernel_EnableAutoPlane(0);
  qorKernel_SetWndProcCascade(ShellWindowProc);
  qorKernel_SetRenderRoutine(ShellRenderRoutine);

  OpenBaseFolder();
  ShellTrace("OpenFolder");

  qorshell::InitializeModules(instance);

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
    if (s.commandLine.worldCut && !s.run.worldHandle)
      std::fprintf(stderr, "qorShell: the world '%s' cannot be loaded; the command line splits words at every dash, "
                   "blank and tab, so a world's name cannot hold them (here the name was cut at one)\n", copy);
  }
  if (o.sctipt[0] || !sctipt.empty()) {
    ShellTrace("sctipt");
    RunCommandLineScript(o.sctipt[0] ? o.sctipt : sctipt.c_str(), o.sctipt[0] && s.commandLine.sctiptCut);
  }
  // The script of the program that started the shell (QOR_RUN_SCRIPT: a path
  // of any characters, which the command line could not carry), last.
  if (!runScript.empty()) qorConsole_ExecuteCommand("exec", runScript.c_str());
  WriteStartedStatus();
  return 0;
}

void ShellShutDown(bool ended) {
  const ShellRun& run = State().run;
  State().shutDownDue = false;
  if (ended) WriteEndStatus();
  qorCloseFolder();
  ShellTrace("CloseFolder");
  if (run.worldHandle) qorConsole_ExecuteCommand("shell:closeworld");
  if (run.guiLibraryLoaded) qorshell::GuiCloseLibrary();
  qorshell::FinalizeModules();
  qorKernel_Finalize();
  ShellTrace("-Kernel");
}

int ShellMain(HINSTANCE instance, const char* commandLineTail) {
  if (int failed = ShellStartUp(instance, commandLineTail)) return failed;
  ShellTrace("MainLoop");
  qorKernel_MainLoop();
  // A display that went away ended the loop (the platform named it): the run
  // failed.
  const bool displayLost = qorSystem_DisplayLost() != nullptr;
  ShellShutDown();
  return displayLost ? 1 : 0;
}
