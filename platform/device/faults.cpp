// The display's conditions that tests inject (see faults.h). Without an
// injection every call answers as a healthy display does.
#include "device/faults.h"

#include "qor/platform/device.h"

namespace qorplatform {

namespace {
InjectedFaults g_faults;

// GL does not say how much memory it has: a fixed budget, as documented at
// IDirectDraw7::GetAvailableVidMem.
constexpr DWORD kFixedTotal = 256u << 20;
constexpr DWORD kFixedFree = 192u << 20;
}  // namespace

InjectedFaults& Faults() { return g_faults; }

HRESULT PresentStatus() { return g_faults.lost ? DDERR_SURFACELOST : DD_OK; }

HRESULT CooperativeLevel() {
  if (!g_faults.lost) return DD_OK;
  if (g_faults.exclusiveTries > 0) {
    --g_faults.exclusiveTries;
    return DDERR_EXCLUSIVEMODEALREADYSET;
  }
  return g_faults.cooperativeLevel;
}

HRESULT RestoreSurfaces() {
  if (!g_faults.lost) return DD_OK;
  if (g_faults.exclusiveTries > 0 || FAILED(g_faults.cooperativeLevel)) return DDERR_WRONGMODE;
  g_faults.lost = false;
  return DD_OK;
}

void VideoMemory(DWORD caps, DWORD* total, DWORD* free) {
  DWORD t = kFixedTotal, f = kFixedFree;
  for (int i = 0; i < g_faults.memoryCount; ++i) {
    if (g_faults.memory[i].caps == caps) {
      t = g_faults.memory[i].total;
      f = g_faults.memory[i].free;
      break;
    }
  }
  if (total) *total = t;
  if (free) *free = f;
}

HRESULT ContextCreationStatus() {
  if (g_faults.failingContexts == 0) return S_OK;
  --g_faults.failingContexts;
  return g_faults.contextFailure;
}

void ContextCreated() {
  g_faults.lost = false;
  g_faults.exclusiveTries = 0;
  g_faults.cooperativeLevel = S_OK;
}

}  // namespace qorplatform
