// The platform's test hooks: faults of the display injected by tests. Built
// into qorPlatformTest only.
#include "device/faults.h"
#include "qor/platform/platform_test.h"

using namespace qorplatform;

// Writes display faults into the one InjectedFaults record that faults.cpp answers from, so a test
// injects first and then drives the device. The setters each change only their own fields, and the
// reset restores the defaults.
void qorPlatformTest_LoseSurfaces(HRESULT cooperativeLevel, DWORD exclusiveTries) {
  InjectedFaults& f = Faults();
  f.lost = true;
  f.cooperativeLevel = cooperativeLevel;
  f.exclusiveTries = exclusiveTries;
}

void qorPlatformTest_FailContextCreation(DWORD count, HRESULT status) {
  InjectedFaults& f = Faults();
  f.failingContexts = count;
  // A success code would make a failing creation look like a good one.
  f.contextFailure = FAILED(status) ? status : E_FAIL;
}

HRESULT qorPlatformTest_SetVideoMemory(DWORD caps, DWORD total, DWORD free) {
  InjectedFaults& f = Faults();
  for (int i = 0; i < f.memoryCount; ++i) {
    if (f.memory[i].caps == caps) {
      f.memory[i] = {caps, total, free};
      return S_OK;
    }
  }
  if (f.memoryCount >= InjectedFaults::kMemoryEntries) return E_FAIL;
  f.memory[f.memoryCount++] = {caps, total, free};
  return S_OK;
}

void qorPlatformTest_ResetFaults() { Faults() = InjectedFaults(); }
