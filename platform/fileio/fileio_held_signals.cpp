// A save's held step (HeldSignals' life: the file between two contents), one
// at a time in the process. What SIGINT, SIGTERM and SIGHUP do meanwhile is
// the signals' owner's (platform/system/signals.cpp): noted, and taken as the
// step ends; no end of the platform's cuts the step, nor lets one begin once
// it has begun.
#include <mutex>

#include "fileio_save_internal.h"
#include "system/signals.h"

namespace qorfileio {
namespace {

std::mutex& HolderLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

HeldSignals::HeldSignals() : guard_(HolderLock()) { qorplatform::BeginHeldStep(&oldMask_); }

HeldSignals::~HeldSignals() { qorplatform::EndHeldStep(oldMask_); }

}  // namespace qorfileio
