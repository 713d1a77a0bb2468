// What the shell tells a program that started it (scripts/run.sh) about its
// run, for that program to act on rather than read the console's sentences:
// one line each time, fields split by tabs, appended to the file that
// QOR_STATUS_FILE names (nothing when it names none). This table is the
// lines' one description: scripts/run/status.sh and docs/running.md name it.
//   started                     start-up is over (the command line's world and
//                               scripts ran); the main loop begins
//   refused                     the command line or the window size was refused
//   kernel                      the kernel did not start
//   unreached <name> <why>      the display named (DISPLAY, else WAYLAND_DISPLAY)
//                               for the window cannot be reached: no server
//                               answers on it (why: the platform's words,
//                               qorSystem_ReachDisplay); the shell ends with 1
//                               before any module starts
//   script <name> <why>         the command line's script (sctipt, or the path
//                               QOR_SCTIPT names) could not be run: not found
//                               (why empty), or the console's reason; start-up
//                               goes on
// and, when the main loop has ended:
//   frames <per second>         the frames the main loop drew a second, on the
//                               engine's clock (when it drew two or more)
// then why it ended:
//   world <name> <why>          the world could not be loaded (the world loader's reason)
//   no-world                    no world was loaded
//   mission <world> <library>   the world's mission library could not be loaded
//   no-mission <world>          the world names no mission library
//   quit <world>                Shell:Quit, with the world and its mission running
//   closed <world>              the window was closed, with the world and its mission running
//   display <name>              the display went away (the connection to its server
//                               was lost); the shell ends with 1: shut down after
//                               its main loop, or at once (written by the platform's
//                               display end handler) when the loss came in its
//                               start-up or crashed the display's libraries
// or, written when a library ends the process (exit) while the shell runs,
// before the shell shuts down:
//   exited
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "qor/kernel/kernel.h"
#include "qor/platform/system.h"
#include "qor/shell/shell_modules.h"
#include "shell_internal.h"

namespace qorshell {

namespace {

// A field of a line: its tabs and line ends made blanks.
std::string Field(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

// Whether the line of why the run ended was written (read by the display end
// handler, which may run in a signal handler).
volatile sig_atomic_t g_endWritten = 0;

// Appends the line to the status file with async-signal-safe calls only.
void Append(const char* line, size_t length) {
  const char* file = State().status.file.c_str();
  if (!file[0]) return;
  const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write: a reader never sees half a line of a short one.
  const ssize_t written = write(fd, line, length);
  (void)written;  // nobody to tell: the program that reads it says what is missing
  close(fd);
}

// The platform's display end handler: the reason, unless one was written,
// with async-signal-safe calls only (the platform then ends the process).
void WriteDisplayEnd(const char* display) {
  if (g_endWritten) return;
  g_endWritten = 1;
  char line[320] = "display\t";
  size_t length = 8;
  for (const char* c = display; c && *c && length < sizeof line - 2; ++c)
    line[length++] = (*c == '\t' || *c == '\n' || *c == '\r') ? ' ' : *c;
  line[length++] = '\n';
  Append(line, length);
}

// Why the main loop ended, from what runs now.
std::string EndStatus() {
  const ShellState& s = State();
  if (const char* display = qorSystem_DisplayLost()) return "display\t" + Field(display);
  if (!s.run.worldHandle)
    return s.status.refused.empty() ? std::string("no-world")
                                    : "world\t" + Field(s.status.refused) + "\t" + Field(s.status.refusedWhy);
  const std::string world = Field(s.status.world);
  if (!MissionLoaded()) {
    const char* named = WorldMission(s.run.worldHandle);
    return named && named[0] ? "mission\t" + world + "\t" + Field(named) : "no-mission\t" + world;
  }
  return (s.status.quitAsked ? "quit\t" : "closed\t") + world;
}

}  // namespace

void StartStatus(std::string file) {
  State().status = RunStatus();
  State().status.file = std::move(file);
  g_endWritten = 0;
  qorSystem_SetDisplayEndHandler(WriteDisplayEnd);
}

void WriteStatus(std::string line) {
  line += '\n';
  Append(line.data(), line.size());
}

void WriteStartedStatus() {
  RunStatus& status = State().status;
  status.framesAtStart = qorKernel_GetFramesDrawn();
  status.timeAtStart = GetTickCount();
  WriteStatus("started");
}

void WriteScriptStatus(const char* name, const char* why) {
  WriteStatus("script\t" + Field(name) + "\t" + Field(why ? why : ""));
}

void WriteEndStatus() {
  const RunStatus& status = State().status;
  if (status.file.empty()) return;
  const DWORD frames = qorKernel_GetFramesDrawn() - status.framesAtStart;
  const DWORD ms = GetTickCount() - status.timeAtStart;
  if (frames > 1 && ms > 0) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "frames\t%.1f", double(frames) * 1000.0 / double(ms));
    WriteStatus(rate);
  }
  WriteStatus(EndStatus());
  g_endWritten = 1;
}

void WriteDisplayStatus(const char* display) {
  WriteStatus("display\t" + Field(display));
  g_endWritten = 1;
}

void WriteUnreachedStatus(const char* display, const char* why) {
  WriteStatus("unreached\t" + Field(display) + "\t" + Field(why));
  g_endWritten = 1;
}

bool WriteDisplayLostStatus() {
  const char* display = qorSystem_DisplayLost();
  if (!display) return false;
  WriteDisplayStatus(display);
  return true;
}

}  // namespace qorshell
