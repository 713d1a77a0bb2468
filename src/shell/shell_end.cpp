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
// disarms it in its shutdown.
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "shell_internal.h"

namespace {

// The longest the shutdown may take inside an exit: a library that ends the
// process may hold a lock of its own that the shutdown waits for (Xlib's
// display lock, in its handler of an error). Past it the process ends by
// SIGALRM rather than hang.
constexpr unsigned kLongestShutdownSeconds = 30;

struct ExitGuard {
  ~ExitGuard() {
    if (!qorshell::State().shutDownDue) return;
    signal(SIGALRM, SIG_DFL);
    alarm(kLongestShutdownSeconds);
    std::fprintf(stderr,
                 "qorShell: a library is ending the process (exit) while the shell runs; the world is closed and "
                 "the modules finished first\n");
    qorshell::WriteStatus("exited");
    ShellShutDown(false);
    alarm(0);
  }
};

}  // namespace

void qorshell::ArmExitGuard() {
  // Made on the thread that calls it the first time, and destroyed when that
  // thread ends or calls exit().
  thread_local ExitGuard guard;
  (void)guard;
  State().shutDownDue = true;
}
