// An object plug-in: adds one object type to the database (QORVE_TYPE_NAME)
// and forwards its definition to the vehicle module's object protocol with
// its object kind (QORVE_OBJECT_KIND). Built once per kind.
#include <cstdio>

#include "object/vobject_forward.h"
#include "qor/veplugins/veplugin.h"

QORVE_OBJECT_EXPORTS(QORVE_DECLARE_OBJECT)

int32_t qorVEObject_GetName(char* out) {
  std::snprintf(out, 32, "%s", QORVE_TYPE_NAME);
  return 0;
}
int32_t qorVEObject_BeginObject(char* name) { return veplugin::BeginVObject(QORVE_OBJECT_KIND, name); }
int32_t qorVEObject_Model(char* file) { return veplugin::VObjectModel(file); }
int32_t qorVEObject_BeginLODs() { return veplugin::VObjectBeginLODs(); }
int32_t qorVEObject_LOD(float distance, char* file) { return veplugin::VObjectLOD(distance, file); }
int32_t qorVEObject_EndLODs() { return veplugin::VObjectEndLODs(); }
int32_t qorVEObject_Skins(char* skins, int32_t count) { return veplugin::VObjectSkins(skins, count); }
int32_t qorVEObject_FullName(char* text) { return veplugin::VObjectFullName(text); }
int32_t qorVEObject_Description(char* text, int32_t length) { return veplugin::VObjectDescription(text, length); }
int32_t qorVEObject_Icon(char* file) { return veplugin::VObjectIcon(file); }
int32_t qorVEObject_EndObject() { return veplugin::EndVObject(); }
