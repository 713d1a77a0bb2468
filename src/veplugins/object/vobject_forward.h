#pragma once
// The object plug-ins' one door to the vehicle module's object protocol
// (qorVObject_*, resolved against the host that loads the plug-in).
#include <cstdint>

#include "qor/vehicle/vobject.h"

namespace veplugin {

inline int32_t BeginVObject(int32_t kind, const char* name) { return qorVObject_BeginVObject(kind, name); }
inline int32_t VObjectModel(const char* file) { return qorVObject_Model(file); }
inline int32_t VObjectBeginLODs() { return qorVObject_BeginLODs(); }
inline int32_t VObjectLOD(float distance, const char* file) { return qorVObject_LOD(distance, file); }
inline int32_t VObjectEndLODs() { return qorVObject_EndLODs(); }
// skins: the address of count names of 64 bytes, one after another (not a
// list of pointers): their addresses make the protocol's list.
inline int32_t VObjectSkins(const char* skins, int32_t count) {
  const char* names[8];
  if (!skins || count < 0 || count > 8) return E_FAIL;
  for (int32_t i = 0; i < count; ++i) names[i] = skins + 64 * i;
  return qorVObject_Skins(names, count);
}
inline int32_t VObjectFullName(const char* text) { return qorVObject_FullName(text); }
inline int32_t VObjectDescription(const char* text, int32_t length) { return qorVObject_Description(text, length); }
inline int32_t VObjectIcon(const char* file) { return qorVObject_Icon(file); }
inline int32_t EndVObject() { return qorVObject_EndVObject(); }

}  // namespace veplugin
