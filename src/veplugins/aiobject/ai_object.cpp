// The "AI" object type: its objects carry the AI tab's data in the database
// file; compiling one succeeds and defines nothing in the vehicle module.
#include <cstdio>

#include "qor/veplugins/veplugin.h"

QORVE_OBJECT_EXPORTS(QORVE_DECLARE_OBJECT)

int32_t qorVEObject_GetName(char* out) {
  std::snprintf(out, 32, "%s", "AI");
  return 0;
}
int32_t qorVEObject_BeginObject(char*) { return 0; }
int32_t qorVEObject_Model(char*) { return 0; }
int32_t qorVEObject_BeginLODs() { return 0; }
int32_t qorVEObject_LOD(float, char*) { return 0; }
int32_t qorVEObject_EndLODs() { return 0; }
int32_t qorVEObject_Skins(char*, int32_t) { return 0; }
int32_t qorVEObject_FullName(char*) { return 0; }
int32_t qorVEObject_Description(char*, int32_t) { return 0; }
int32_t qorVEObject_Icon(char*) { return 0; }
int32_t qorVEObject_EndObject() { return 0; }
