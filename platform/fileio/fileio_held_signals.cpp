// The signals that end a program, held while a file is between two contents.
#include <pthread.h>
#include <signal.h>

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

}  // namespace

HeldSignals::HeldSignals() : guard_(HolderLock()) {
  static_assert(kCount == 3);
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, &oldMask_);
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
  for (size_t i = 0; i < kCount; ++i)
    if (replaced_[i]) sigaction(kSignals[i], &saved_[i], nullptr);
  // Those that came to this thread take effect here, as they would have.
  pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
  for (size_t i = 0; i < kCount; ++i)
    if (replaced_[i] && Noted()[i]) raise(kSignals[i]);
}

void HeldSignals::Note(int sig) {
  for (size_t i = 0; i < kCount; ++i)
    if (kSignals[i] == sig) Noted()[i] = 1;
}

}  // namespace qorfileio
