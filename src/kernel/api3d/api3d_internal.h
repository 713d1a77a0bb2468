#pragma once
// Shared between the texture manager's sources; not exported.
#include <cstddef>
#include "qor/platform/types.h"

namespace qor3dapi {

// The texture layer's initialised flag (set by qor3DAPI_Initialize).
bool Initialized();
void SetInitialized(bool on);

// Makes the kernel's loader the one behind D3DX's texture-from-file loader.
void InstallFileLoader();

// The program folder in backslash form, ending in a backslash, bounded by size.
// False when it cannot be had or does not fit.
bool ProgramFolder(char* out, size_t size);

// An information message box on the active window.
void ShowInfo(const char* caption, const char* text);

// Bounded copy: false (and out = "") when src with its terminator does not fit.
bool CopyText(char* out, size_t size, const char* src);

}  // namespace qor3dapi
