#pragma once
// Conditions of the display that a test can bring about: lost surfaces, a
// display that refuses a new device, and the video-memory figures. Nothing is
// injected unless a test asks (the platform's test hooks); then the devices,
// DirectDraw objects and D3DX contexts answer as they would on such a display.
#include "qor/platform/types.h"

namespace qorplatform {

// What a present reports now: DDERR_SURFACELOST while the surfaces are lost.
HRESULT PresentStatus();
// IDirectDraw7::TestCooperativeLevel and RestoreAllSurfaces.
HRESULT CooperativeLevel();
HRESULT RestoreSurfaces();
// Video memory for a query with these caps: fixed figures unless injected.
void VideoMemory(DWORD caps, DWORD* total, DWORD* free);
// What a context creation reports before it starts; S_OK when it may go on.
// A context that is made has its surfaces in place.
HRESULT ContextCreationStatus();
void ContextCreated();

// The injected state, for the test hooks.
struct InjectedFaults {
  bool lost = false;
  HRESULT cooperativeLevel = S_OK;  // reported while lost, after the exclusive-mode tries
  DWORD exclusiveTries = 0;          // DDERR_EXCLUSIVEMODEALREADYSET reports still to come
  DWORD failingContexts = 0;         // context creations still to fail
  HRESULT contextFailure = E_FAIL;
  struct Memory {
    DWORD caps, total, free;
  };
  static constexpr int kMemoryEntries = 8;
  Memory memory[kMemoryEntries] = {};
  int memoryCount = 0;
};
InjectedFaults& Faults();

}  // namespace qorplatform
