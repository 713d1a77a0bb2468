#pragma once
// The shell: command line, start-up and shutdown of the engine's modules, the
// "Shell" console commands, the render routine and the window procedure that
// forwards input to the GUI. Built as a small static library so the program and
// its tests share it.
#include <cstdint>

#include "qor/platform/types.h"

// Sizes of the world and script name buffers.
constexpr int kShellNameSize = 256;

// The options, as the command line gives them (ParseShellCommandLine).
struct ShellOptions {
  int windowed = 1;
  DWORD device = (DWORD)-1;
  DWORD width = 640;
  DWORD height = 480;
  DWORD colorbits = 16;
  DWORD depthbits = 16;
  DWORD stencilbits = 0;
  int triplebuff = 0;
  char world[kShellNameSize] = "";
  int worldtexqual = 1;
  int autoexec = 1;
  char sctipt[kShellNameSize] = "";
};

// What the shell holds while it runs: the program's instance, the world the
// "Shell" commands loaded, whether they loaded a GUI library, and the mouse's
// scale (1 / the window's inside, pixels to 0..1).
struct ShellRun {
  HINSTANCE instance = nullptr;
  void* worldHandle = nullptr;
  int guiLibraryLoaded = 0;
  float mouseScaleX = 1.0f;
  float mouseScaleY = 1.0f;
};

// The shell's options and its run, for the life of the process.
ShellOptions& Shell();
ShellRun& ShellRunning();

// Fills the options from the command-line tail. Values too long for their
// buffer are refused with a message on standard error. Words that are no
// keyword are skipped and named there, with the keyword each resembles; a
// value that is no whole number is read as the C library reads it and quoted
// there as given (start-up then refuses to go on).
void ParseShellCommandLine(const char* tail);

// Start-up, main loop and shutdown; the program's exit code.
int ShellMain(HINSTANCE instance, const char* commandLineTail);
// The two ends of ShellMain, for a host that runs its own frames in between:
// start-up (command line, kernel, data folder, modules, "Shell" commands,
// autoexec.cfg, the command line's world and script) gives 0, or 1 when the
// kernel does not start or the command line holds a value that is no number
// (then nothing is to be shut down); shutdown closes the
// folder, the world and the GUI library and finishes the modules and the kernel.
int ShellStartUp(HINSTANCE instance, const char* commandLineTail);
// ended: the main loop ended, and the status file says why; false after a
// run cut short (memory run out), which writes no end.
void ShellShutDown(bool ended = true);

void ShellRenderRoutine(int paused);
LRESULT ShellWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void ShellCommandHandler(uint32_t id, int argc, const char** argv);
// Registers the eight "Shell" commands (ids 6001 to 6008) with the console.
void ShellRegisterCommands();

// Ids of the "Shell" commands.
enum : uint32_t {
  kShellQuit = 6001,
  kShellSetMode = 6002,
  kShellLoadWorld = 6003,
  kShellPauseWorld = 6004,
  kShellResumeWorld = 6005,
  kShellCloseWorld = 6006,
  kShellOpenGUI = 6007,
  kShellCloseGUI = 6008,
};

// Test hooks. The trace receives each step of start-up and shutdown ("+Model",
// "-Model", "OpenFolder", ...); the GUI observer sees every call the shell makes
// to the GUI module's input functions, as text ("KeyDown 65",
// "MouseMove 0.5 0.25 1"). Null removes them.
typedef void (*ShellTraceHook)(const char* event);
void ShellSetTraceHook(ShellTraceHook hook);
typedef void (*ShellGuiObserver)(const char* call);
void ShellSetGuiObserver(ShellGuiObserver observer);
// The options and the run back to the defaults (tests).
void ShellResetOptions();
