#pragma once
// Test hooks of the platform: conditions of the display that a test brings
// about, so the engine's recovery paths run without a real display change.
// Built into the test build of the platform (qorPlatformTest), never into the
// shipping library. Every injection holds until it is used up or reset.
#include "qor/platform/types.h"

// Loses the surfaces of every device. Presents (ID3DXContext::UpdateFrame)
// then report DDERR_SURFACELOST until IDirectDraw7::RestoreAllSurfaces
// restores them. While they are lost, IDirectDraw7::TestCooperativeLevel first
// reports DDERR_EXCLUSIVEMODEALREADYSET exclusiveTries times and then
// cooperativeLevel: DD_OK when the surfaces can be restored, DDERR_WRONGMODE
// when the display mode changed (the device must be made anew), any other
// failure when the device is gone for good. RestoreAllSurfaces succeeds only
// once TestCooperativeLevel does. A newly made context has its surfaces.
QORPLATFORM_API void qorPlatformTest_LoseSurfaces(HRESULT cooperativeLevel, DWORD exclusiveTries);

// The next count context creations (D3DXCreateContext, D3DXCreateContextEx)
// fail with status (E_FAIL when status is no failure): a display that refuses
// the new mode.
QORPLATFORM_API void qorPlatformTest_FailContextCreation(DWORD count, HRESULT status);

// The figures IDirectDraw7::GetAvailableVidMem reports, in bytes, for a query
// whose caps word is exactly caps. Up to 8 caps words; E_FAIL beyond that.
QORPLATFORM_API HRESULT qorPlatformTest_SetVideoMemory(DWORD caps, DWORD total, DWORD free);

// Saves (qorFileIO_BeginSave) make their temporary files under a unique name
// (mkostemp), as on a file system that cannot make a file without a name;
// 0 gives back the file without a name where the system can make one.
QORPLATFORM_API void qorPlatformTest_NameTemporaryFiles(int on);

// Files show the saves neither a birth time nor a generation, as on a file
// system that keeps neither (a save's kept names then hold no BIRTH); 0
// gives back what the file system keeps.
QORPLATFORM_API void qorPlatformTest_NoFileBirths(int on);

// A save of a file of several links calls stop(context) in the middle of its
// copy in place, once the first part of the new content is over the file (it
// then holds neither whole content), and goes on when stop returns; null
// stops none. Lets a test end a save there (a signal, a kill) at a known point.
typedef void (*QorSaveStopCallback)(void* context);
QORPLATFORM_API void qorPlatformTest_StopLinkedCopy(QorSaveStopCallback stop, void* context);

// No injected faults, and the fixed video-memory figures again.
QORPLATFORM_API void qorPlatformTest_ResetFaults();
