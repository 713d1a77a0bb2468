// How the shell's run ends other than by its main loop. A library that ends
// the process itself (exit() from inside it, as a display's library does when
// its server goes away) would end it past the shell's shutdown: the modules
// still running, and a world's mission library unloaded among the process's
// static objects, after modules it calls have freed their state. Start-up arms
// a guard on the main thread for that: the destructors of a thread's
// thread_local objects run when the thread calls exit(), before any static
// object is destroyed and before any function registered with atexit, so the
// guard shuts the shell down first (one line on standard error, the status
// file's "exited", the world closed and the modules finished), and the exit
// then goes on with the library's exit code. A run that ends as it should
// disarms it in its shutdown. Xlib ending the process for a display whose
// connection it found lost (its handler not the platform's) holds the
// display's lock while it exits, and nothing can be drawn or freed through
// the display any more: the guard then ends the run at once as the display's
// end (the platform's line, the status file's "display", exit code 1), in
// start-up too.
#include <cstdio>
#include <string>

#include "qor/platform/system.h"
#include "shell_internal.h"

namespace {

// The longest the shutdown may take inside an exit: a library that ends the
// process may hold a lock of its own that the shutdown waits for. Past it the
// process ends with exit code 1, said, rather than hang.
constexpr unsigned kLongestShutdownSeconds = 30;

struct ExitGuard {
  ~ExitGuard() {
    const qorshell::ShellState& s = qorshell::State();
    if (!s.shutDownDue && !s.startingUp) return;
    qorSystem_EndIfDisplayLost();
    if (!s.shutDownDue) return;
    const std::string tooLong = "qorShell: the shutdown inside the library's exit did not end within " +
                                std::to_string(kLongestShutdownSeconds) + " seconds; the program ends";
    qorSystem_EndAfter(kLongestShutdownSeconds, tooLong.c_str());
    std::fprintf(stderr,
                 "qorShell: a library is ending the process (exit) while the shell runs; the world is closed and "
                 "the modules finished first\n");
    qorshell::WriteStatus("exited");
    ShellShutDown(false);
    qorSystem_EndAfter(0, nullptr);
  }
};

}  // namespace

void qorshell::ArmExitGuard() {
  // Made on the thread that calls it the first time, and destroyed when that
  // thread ends or calls exit().
  thread_local ExitGuard guard;
  (void)guard;
}
