// The signals that end a program, held while a file is between two contents.
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "fileio_save_internal.h"

namespace qorfileio {
namespace {

std::mutex& HolderLock() {
  static std::mutex lock;
  return lock;
}

// Which of HeldSignals' signals came while they were held (by their place).
volatile sig_atomic_t* Noted() {
  static volatile sig_atomic_t noted[3];
  return noted;
}

// The thread in the held step (0: none).
std::atomic<pid_t> g_holder{0};

}  // namespace

HeldSignals::HeldSignals() : guard_(HolderLock()) {
  static_assert(kCount == 3);
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, &oldMask_);
  g_holder = gettid();
  for (size_t i = 0; i < kCount; ++i) {
    Noted()[i] = 0;
    struct sigaction note {};
    note.sa_handler = Note;
    sigemptyset(&note.sa_mask);
    note.sa_flags = SA_RESTART;
    struct sigaction old {};
    replaced_[i] = sigaction(kSignals[i], nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
                   !(old.sa_flags & SA_SIGINFO) && sigaction(kSignals[i], &note, &saved_[i]) == 0;
  }
}

HeldSignals::~HeldSignals() {
  g_holder = 0;
  // A handler set meanwhile (the display's end, at its loss) stays.
  for (size_t i = 0; i < kCount; ++i) {
    struct sigaction now {};
    if (replaced_[i] && sigaction(kSignals[i], nullptr, &now) == 0 && now.sa_handler == Note)
      sigaction(kSignals[i], &saved_[i], nullptr);
  }
  // Those that came to this thread take effect here, as they would have.
  pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
  for (size_t i = 0; i < kCount; ++i)
    if (replaced_[i] && Noted()[i]) raise(kSignals[i]);
}

void HeldSignals::Note(int sig) {
  for (size_t i = 0; i < kCount; ++i)
    if (kSignals[i] == sig) Noted()[i] = 1;
}

void AwaitHeldStep(long longest) {
  const pid_t self = gettid();
  const timespec tick = {0, 10 * 1000 * 1000};
  for (long waited = 0; waited < longest; waited += 10) {
    const pid_t holder = g_holder;
    if (holder == 0 || holder == self) return;
    nanosleep(&tick, nullptr);
  }
}

}  // namespace qorfileio
