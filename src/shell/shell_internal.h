#pragma once
// Shared by the shell's own files: the shell's state, one record behind
// State(), and what each file offers the others.
#include <cstdint>
#include <string>

#include "qor/shell/shell.h"

namespace qorshell {

// What the command line's reading found beside the options
// (shell_command_line.cpp).
struct CommandLineFindings {
  bool valueRefused = false;  // a value that is no number: start-up refuses to go on
  bool sctiptCut = false;     // the script's name on the command line went on after a dash
  bool worldCut = false;      // and so did the world's
};

// What the shell tells the program that started it (shell_status.cpp).
struct RunStatus {
  std::string file;        // QOR_STATUS_FILE
  std::string world;       // the name of the world loaded last
  std::string refused;     // the name of a world refused since (empty: none)
  std::string refusedWhy;  // why it was refused
  bool quitAsked = false;  // Shell:Quit ran
  // The kernel's count of frames drawn and the engine's clock when the main
  // loop began.
  DWORD framesAtStart = 0;
  DWORD timeAtStart = 0;
};

struct ShellState {
  ShellOptions options;
  ShellRun run;
  CommandLineFindings commandLine;
  RunStatus status;
  ShellTraceHook trace = nullptr;
  ShellGuiObserver guiObserver = nullptr;
  bool startingUp = false;   // start-up under way
  bool shutDownDue = false;  // started, not shut down yet
};

ShellState& State();

// The command line (shell_command_line.cpp). The C library's decimal
// conversion, kept inside int; with an option, a word that is not wholly a
// number or lies beyond the range is named on standard error and refused.
int ReadInt(const char* word, const char* option = nullptr, const char* takes = "a whole number");

// The status file (shell_status.cpp). Takes QOR_STATUS_FILE (and forgets
// any run before's status); appends one line to the file (nothing when none
// is named); says that start-up is over, and when the main loop has ended,
// its frame rate and why it ended; names a command-line script that could not
// be run.
void StartStatus(std::string file);
void WriteStatus(std::string line);
void WriteStartedStatus();
void WriteScriptStatus(const char* name, const char* why);
void WriteEndStatus();
// Writes "display" with the display's name when its connection was lost
// (the shell then ends with 1); false, nothing written, when it was not.
bool WriteDisplayLostStatus();
// Writes "display" with the name of a display the run ends for.
void WriteDisplayStatus(const char* display);
// Writes "unreached" with the display's name and why (the platform's words).
void WriteUnreachedStatus(const char* display, const char* why);

// The window (shell_window.cpp): the mouse's scale from the window's inside.
void UpdateMouseScale(int width, int height);

// The guard that shuts the shell down when a library ends the process
// (shell_end.cpp): made as start-up begins, on the main thread; from then
// until start-up is over it ends a process that Xlib ends for a lost display
// as the display's end; armed (shutDownDue) once the kernel runs, it shuts the
// shell down; shutdown disarms it.
void ArmExitGuard();

}  // namespace qorshell

// Sends a start-up or shutdown step to the test trace hook.
void ShellTrace(const char* event);
// Hands a call to the GUI's input functions to the test observer.
void ShellGuiCall(const char* call);
// Whether the run fits the address-space limit (ulimit -v) for the window the
// options ask for; if not, names both on standard error (shell_memory.cpp).
struct ShellOptions;
bool ShellFitsAddressSpace(const ShellOptions& options);
