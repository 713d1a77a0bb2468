#pragma once
// The object plug-ins' one door to the vehicle module's object protocol
// (qorVObject_*). The vehicle module does not offer that protocol yet: Begin
// answers as a refused definition (nothing is defined) and the rest have no
// open definition to act on.
#include <cstdint>

#include "qor/platform/types.h"

namespace veplugin {

inline int32_t BeginVObject(int32_t kind, const char* name) { return E_FAIL; }
inline int32_t VObjectModel(const char*) { return E_FAIL; }
inline int32_t VObjectBeginLODs() { return E_FAIL; }
inline int32_t VObjectLOD(float, const char*) { return E_FAIL; }
inline int32_t VObjectEndLODs() { return E_FAIL; }
// skins: count names of 64 bytes, one after another.
inline int32_t VObjectSkins(const char* skins, int32_t count) { return E_FAIL; }
inline int32_t VObjectFullName(const char*) { return E_FAIL; }
inline int32_t VObjectDescription(const char*, int32_t) { return E_FAIL; }
inline int32_t VObjectIcon(const char*) { return E_FAIL; }
inline int32_t EndVObject() { return E_FAIL; }

}  // namespace veplugin
