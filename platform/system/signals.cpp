// The process's signals, with one owner: every action the platform sets for
// a signal is set here, and what a signal does is read from one table by the
// phase the process is in. The other parts say when their phase begins and
// ends (signals.h): the display's end (display_end.cpp) its watch and its
// loss, the message box (messagebox.cpp) a box showing, the save
// (fileio_held_signals.cpp) its held step, the shell its shutdown's limit
// (qorSystem_EndAfter).
//
//   signal            the start (no     a display in use     the display     under a box     in a save's held
//                     other phase)                           lost                            step (its thread
//                                                                                            takes none)
//   SIGINT, SIGTERM   the program's     the program's, and   the display's   the default     noted; the phase
//                                       the server asked:    end             action (one     after's action,
//                                       silent for                           the program     taken as the
//                                       kSilentDeadline,                     ignores stays   step ends
//                                       the display's end                    ignored)
//   SIGHUP            the program's     the program's        the program's   the program's   as SIGINT
//   SIGPIPE           from SDL's video start on, in every phase: nothing (a write to a closed
//                     connection fails, EPIPE, never a silent exit 141), or the program's handler
//   SIGSEGV, SIGBUS,  from the display's watch on, in every phase: the display's end where the
//   SIGABRT           display's end judges the fault the display's (display_end.cpp:
//                     FaultEndsTheDisplay), else the program's
//   SIGALRM           once a limit is set (qorSystem_EndAfter), in every phase: its line, exit
//                     code 1; else the program's
//
// Where phases meet, the held step comes first, then the box, the loss and
// the display in use. "The program's" is the action the signal had when this
// owner took it: a handler of the program's (SDL's, which posts a quit, and
// sets itself again), ignored, or the default. SIGINT, SIGTERM and SIGHUP are
// taken as a phase that reads them begins, and given back as the last ends,
// so that a library that sets its handler only over the default (SDL) finds
// the default between phases. Every end the platform makes (the display's, a
// box's, a limit's) first waits for a save's held step and lets no new one
// begin (AwaitHeldStepAndEnd): a held step is never cut.
#include "signals.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "display_deadlines.h"
#include "qor/platform/system.h"
#include "system_internal.h"

namespace {

using qorplatform::SignalPhase;
using qorplatform::kLongestHeldStep;
using qorplatform::kTick;

enum class Action {
  kProgram,      // the program's action
  kAskServer,    // the program's, and the display's server asked whether it still answers
  kDisplaysEnd,  // the display's end
  kDefault,      // the default action, unless the program ignores the signal
  kNote,         // noted, and raised again as the held step ends
  kQuiet,        // nothing, unless the program has a handler of its own
  kJudgeFault,   // the display's end when the fault is the display's, else the program's
  kLimit,        // the limit's end when one is set, else the program's
};

enum Row { kEnding, kHangUp, kPipe, kFault, kAlarm, kRows };
enum Column { kStart, kInUse, kLost, kBox, kHeld, kColumns };

constexpr Action kTable[kRows][kColumns] = {
    /* SIGINT, SIGTERM */ {Action::kProgram, Action::kAskServer, Action::kDisplaysEnd, Action::kDefault, Action::kNote},
    /* SIGHUP */ {Action::kProgram, Action::kProgram, Action::kProgram, Action::kProgram, Action::kNote},
    /* SIGPIPE */ {Action::kQuiet, Action::kQuiet, Action::kQuiet, Action::kQuiet, Action::kQuiet},
    /* SIGSEGV, SIGBUS, SIGABRT */
    {Action::kJudgeFault, Action::kJudgeFault, Action::kJudgeFault, Action::kJudgeFault, Action::kJudgeFault},
    /* SIGALRM */ {Action::kLimit, Action::kLimit, Action::kLimit, Action::kLimit, Action::kLimit},
};

Row RowOf(int number) {
  switch (number) {
    case SIGINT: case SIGTERM: return kEnding;
    case SIGHUP: return kHangUp;
    case SIGPIPE: return kPipe;
    case SIGALRM: return kAlarm;
    default: return kFault;
  }
}

constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP};

// One signal as owned: whether this owner's action is set, the program's
// action found then, and whether it came in a held step.
struct Owned {
  std::atomic<bool> taken{false};
  struct sigaction programs = {};
  volatile sig_atomic_t noted = 0;
};
Owned g_owned[NSIG];

std::atomic<int> g_phases[int(SignalPhase::kCount)];
// The thread in a save's held step (0: none; kEnded: an end began, and no
// step may begin).
constexpr pid_t kEnded = -1;
std::atomic<pid_t> g_hold{0};
// The limit's line (qorSystem_EndAfter); written before it is armed.
char g_limitLine[512];
std::atomic<bool> g_limitArmed{false};

bool In(SignalPhase phase) { return g_phases[int(phase)] > 0; }

Column ColumnNow(int number) {
  const pid_t holder = g_hold;
  if (holder > 0 && holder != gettid() && RowOf(number) <= kHangUp) return kHeld;
  if (In(SignalPhase::kBox)) return kBox;
  if (In(SignalPhase::kDisplayLost)) return kLost;
  if (In(SignalPhase::kDisplayInUse)) return kInUse;
  return kStart;
}

void OnSignal(int number, siginfo_t* info, void* context);

struct sigaction Ours(int number) {
  struct sigaction ours = {};
  ours.sa_sigaction = OnSignal;
  ours.sa_flags = SA_SIGINFO | SA_ONSTACK | (RowOf(number) == kFault ? 0 : SA_RESTART);
  sigemptyset(&ours.sa_mask);
  if (RowOf(number) <= kHangUp)
    for (int held : kHeldSignals) sigaddset(&ours.sa_mask, held);
  return ours;
}

bool IsOurs(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == OnSignal;
}

void Take(int number) {
  Owned& owned = g_owned[number];
  if (owned.taken) return;
  struct sigaction found = {};
  if (sigaction(number, nullptr, &found) != 0) return;
  if (IsOurs(found)) {
    owned.taken = true;
    return;
  }
  owned.programs = found;
  const struct sigaction ours = Ours(number);
  owned.taken = sigaction(number, &ours, nullptr) == 0;
}

// Gives the ending signals back to the program once no phase reads them.
void GiveBackIfUnread() {
  if (In(SignalPhase::kBox) || In(SignalPhase::kDisplayLost) || In(SignalPhase::kDisplayInUse) || g_hold != 0) return;
  for (int number : kHeldSignals) {
    Owned& owned = g_owned[number];
    struct sigaction now = {};
    if (!owned.taken || sigaction(number, nullptr, &now) != 0) continue;
    if (IsOurs(now)) sigaction(number, &owned.programs, nullptr);
    owned.taken = false;
  }
}

// The default action now: the signal raised again with it, unblocked.
void TakeDefault(int number) {
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(number, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(number);
}

// The program's action. A fault goes back to it (it happens again on
// return; one a process sent is raised again).
void ProgramsAction(int number, siginfo_t* info, void* context) {
  const struct sigaction programs = g_owned[number].programs;
  if (RowOf(number) == kFault) {
    sigaction(number, &programs, nullptr);
    g_owned[number].taken = false;
    if (info->si_code <= 0) raise(number);
    return;
  }
  const bool handler = (programs.sa_flags & SA_SIGINFO) || (programs.sa_handler != SIG_DFL && programs.sa_handler != SIG_IGN);
  if (!handler) {
    if (programs.sa_handler == SIG_DFL) TakeDefault(number);
    return;
  }
  if (programs.sa_flags & SA_SIGINFO) programs.sa_sigaction(number, info, context);
  else programs.sa_handler(number);
  // A handler that sets itself again (SDL's does, with signal()) stays the
  // program's action; this owner's is set back.
  struct sigaction now = {};
  if (sigaction(number, nullptr, &now) == 0 && !IsOurs(now) && now.sa_handler == programs.sa_handler) {
    const struct sigaction ours = Ours(number);
    sigaction(number, &ours, nullptr);
  }
}

[[noreturn]] void EndForTheLimit() {
  qorplatform::AwaitHeldStepAndEnd();
  const size_t length = strlen(g_limitLine);
  for (size_t done = 0, n = 1; done < length && n > 0; done += n)
    n = size_t(std::max<ssize_t>(0, write(STDERR_FILENO, g_limitLine + done, length - done)));
  _exit(1);
}

void OnSignal(int number, siginfo_t* info, void* context) {
  const int saved = errno;
  switch (kTable[RowOf(number)][ColumnNow(number)]) {
    case Action::kProgram: ProgramsAction(number, info, context); break;
    case Action::kAskServer:
      ProgramsAction(number, info, context);
      qorplatform::AskWhetherTheServerAnswers();
      break;
    case Action::kDisplaysEnd: qorplatform::EndForTheDisplay();
    case Action::kDefault:
      if ((g_owned[number].programs.sa_flags & SA_SIGINFO) || g_owned[number].programs.sa_handler != SIG_IGN)
        TakeDefault(number);
      break;
    case Action::kNote: g_owned[number].noted = 1; break;
    case Action::kQuiet:
      if ((g_owned[number].programs.sa_flags & SA_SIGINFO) ||
          (g_owned[number].programs.sa_handler != SIG_DFL && g_owned[number].programs.sa_handler != SIG_IGN))
        ProgramsAction(number, info, context);
      break;
    case Action::kJudgeFault:
      if (!qorplatform::FaultEndsTheDisplay(number, info, context)) ProgramsAction(number, info, context);
      break;
    case Action::kLimit:
      if (g_limitArmed) EndForTheLimit();
      ProgramsAction(number, info, context);
      break;
  }
  errno = saved;
}

}  // namespace

void qorplatform::EnterSignalPhase(SignalPhase phase) {
  ++g_phases[int(phase)];
  for (int number : {SIGINT, SIGTERM}) Take(number);
}

void qorplatform::LeaveSignalPhase(SignalPhase phase) {
  if (g_phases[int(phase)] > 0) --g_phases[int(phase)];
  GiveBackIfUnread();
}

void qorplatform::TakeSignalsOfTheVideo() { Take(SIGPIPE); }

void qorplatform::TakeFaultSignals() {
  for (int number : {SIGSEGV, SIGBUS, SIGABRT}) Take(number);
}

void qorplatform::BeginHeldStep(sigset_t* maskBefore) {
  for (int number : kHeldSignals) Take(number);
  sigset_t held;
  sigemptyset(&held);
  for (int number : kHeldSignals) sigaddset(&held, number);
  pthread_sigmask(SIG_BLOCK, &held, maskBefore);
  for (int number : kHeldSignals) g_owned[number].noted = 0;
  for (pid_t free = 0; !g_hold.compare_exchange_weak(free, gettid()); free = 0) {
    if (free == kEnded)  // the process is ending: the step never begins
      for (;;) pause();
    nanosleep(&kTick, nullptr);
  }
}

void qorplatform::EndHeldStep(const sigset_t& maskBefore) {
  pid_t self = gettid();
  g_hold.compare_exchange_strong(self, 0);
  pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
  // Those that came meanwhile take effect here, with the phase's action now.
  for (int number : kHeldSignals)
    if (g_owned[number].noted) {
      g_owned[number].noted = 0;
      raise(number);
    }
  GiveBackIfUnread();
}

void qorplatform::AwaitHeldStepAndEnd() {
  const pid_t self = gettid();
  for (long waited = 0;; waited += 10) {
    pid_t holder = g_hold;
    if (holder == kEnded) return;
    if ((holder == 0 || holder == self || waited >= kLongestHeldStep) && g_hold.compare_exchange_strong(holder, kEnded))
      return;
    if (holder != 0 && holder != self && waited < kLongestHeldStep) nanosleep(&kTick, nullptr);
  }
}

void qorSystem_EndAfter(unsigned seconds, const char* line) {
  if (seconds == 0) {
    alarm(0);
    g_limitArmed = false;
    return;
  }
  g_limitArmed = false;
  std::snprintf(g_limitLine, sizeof g_limitLine, "%s\n", line ? line : "");
  Take(SIGALRM);
  g_limitArmed = true;
  alarm(seconds);
}
