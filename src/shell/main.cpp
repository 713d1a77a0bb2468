// qorShell: the engine's program. The command-line tail is the program's
// arguments joined by blanks; the shell splits it again at blanks and dashes.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "qor/platform/system.h"
#include "qor/shell/shell.h"

namespace {

// A program that starts the shell and stays with it (scripts/run.sh) names
// itself in QOR_PARENT_PID: the shell then ends when that process ends,
// however it ends (killed outright too), rather than running on with nobody to
// stop it. The kernel sends SIGKILL when the parent goes; a parent already
// gone before that was asked for ends the shell at once.
void EndWithParent() {
  const char* named = std::getenv("QOR_PARENT_PID");
  if (!named || !named[0]) return;
  char* end = nullptr;
  const long parent = std::strtol(named, &end, 10);
  if (*end || parent <= 1) {
    std::fprintf(stderr, "qorShell: QOR_PARENT_PID is '%s', no process id; the shell does not end with its parent\n",
                 named);
    return;
  }
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    std::perror("qorShell: the shell cannot be made to end with its parent");
    return;
  }
  // A parent other than the one named: gone already (the shell now belongs to
  // process 1 or a reaper), or a wrong name. Either way nobody would stop the
  // shell, so it does not start.
  if (const pid_t actual = getppid(); actual != (pid_t)parent) {
    std::fprintf(stderr,
                 "qorShell: QOR_PARENT_PID is %ld, but the shell's parent is process %ld (the process named has "
                 "ended, or is not the parent); the shell ends\n",
                 parent, (long)actual);
    _exit(1);
  }
  unsetenv("QOR_PARENT_PID");
}

}  // namespace

int main(int argc, char** argv) {
  EndWithParent();
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  try {
    return ShellMain(GetModuleHandleA(nullptr), tail.c_str());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "qorShell: out of memory\n");
    // The world (its mission) is closed and the modules finished as at the
    // end of any run, while the process's static objects are still there: a
    // library left loaded would unload only as the process ends, after them,
    // and call into modules whose state is gone.
    try {
      ShellShutDown(false);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "qorShell: out of memory again while shutting down\n");
    }
  }
  return 1;
}
