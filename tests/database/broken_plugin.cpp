// Plug-ins that lack exports: the object plug-in has nine of its eleven (no
// Icon, no EndObject), the tab plug-in seven of its eight (no Compile).
#include <cstdio>

#include "qor/veplugins/veplugin.h"

#ifdef BROKEN_OBJECT
// Provides stub exports that are compiled in by defining BROKEN_OBJECT or BROKEN_TAB; with neither
// defined, nothing is exported. The name queries are the ones that write a result, cut to 32 bytes
// with the terminator, while the other stubs ignore their arguments and report success with 0.
QOR_EXTERN_C int32_t qorVEObject_GetName(char* out) {
  std::snprintf(out, 32, "%s", "Broken");
  return 0;
}
QOR_EXTERN_C int32_t qorVEObject_BeginObject(char*) { return 0; }
QOR_EXTERN_C int32_t qorVEObject_Model(char*) { return 0; }
QOR_EXTERN_C int32_t qorVEObject_BeginLODs() { return 0; }
QOR_EXTERN_C int32_t qorVEObject_LOD(float, char*) { return 0; }
QOR_EXTERN_C int32_t qorVEObject_EndLODs() { return 0; }
QOR_EXTERN_C int32_t qorVEObject_Skins(char*, int32_t) { return 0; }
QOR_EXTERN_C int32_t qorVEObject_FullName(char*) { return 0; }
QOR_EXTERN_C int32_t qorVEObject_Description(char*, int32_t) { return 0; }
#endif

#ifdef BROKEN_TAB
QOR_EXTERN_C int32_t qorVETab_GetTabName(char* out) {
  std::snprintf(out, 32, "%s", "Broken");
  return 0;
}
QOR_EXTERN_C int32_t qorVETab_GetObjectName(char* out) {
  std::snprintf(out, 32, "%s", "Vehicle");
  return 0;
}
// A 0 here comes without a bitmap: the pointer behind the argument is left as the caller set it.
QOR_EXTERN_C int32_t qorVETab_GetBitmap(void**) { return 0; }
QOR_EXTERN_C int32_t qorVETab_CreateDialog(HWND, HWND*) { return 0; }
QOR_EXTERN_C int32_t qorVETab_DestroyDialog() { return 0; }
QOR_EXTERN_C int32_t qorVETab_LoadData(void*, uint32_t) { return 0; }
QOR_EXTERN_C int32_t qorVETab_SaveData(void**, int32_t*) { return 0; }
#endif
