#pragma once
// The vehicle-editor plug-in interfaces. Plug-ins are libraries in the program
// folder's "QORVEPLUGINS" folder, bound by name at run time by the database
// (and by a vehicle editor):
//   object plug-ins "*.qorVEObject" add an object type and forward its
//     definition to the vehicle module's object protocol (qorVObject_*);
//   tab plug-ins "*.qorVETab" add one tab of data to an object type (by the
//     type's name) and turn the data into engine calls when an object of that
//     type is compiled.
// Every export is extern "C" under exactly these names and returns 0 on
// success, a negative value on failure, unless stated.
#include <cstdint>
#include <type_traits>

#include "qor/export.h"
#include "qor/platform/types.h"

// ---------------------------------------------------------------- object plug-ins (11 exports)
// Bound in this order; a plug-in lacking any of them is refused.
typedef int32_t (*qorVEObject_GetNameFn)(char* out32);                 // the type name, 32 bytes
typedef int32_t (*qorVEObject_BeginObjectFn)(char* name);              // 0: the definition is open
typedef int32_t (*qorVEObject_ModelFn)(char* modelFile);
typedef int32_t (*qorVEObject_BeginLODsFn)();
typedef int32_t (*qorVEObject_LODFn)(float distance, char* modelFile);  // distance in world units
typedef int32_t (*qorVEObject_EndLODsFn)();
// skins: the address of count names of 64 bytes each, one after another.
typedef int32_t (*qorVEObject_SkinsFn)(char* skins, int32_t count);
typedef int32_t (*qorVEObject_FullNameFn)(char* text);
typedef int32_t (*qorVEObject_DescriptionFn)(char* text, int32_t length);
typedef int32_t (*qorVEObject_IconFn)(char* file);  // the editor's side only
typedef int32_t (*qorVEObject_EndObjectFn)();

#define QORVE_OBJECT_EXPORTS(X)                                                                              \
  X(GetName) X(BeginObject) X(Model) X(BeginLODs) X(LOD) X(EndLODs) X(Skins) X(FullName) X(Description) \
  X(Icon) X(EndObject)

// ---------------------------------------------------------------- tab plug-ins (8 exports)
typedef int32_t (*qorVETab_GetTabNameFn)(char* out32);
typedef int32_t (*qorVETab_GetObjectNameFn)(char* out32);
// The bitmap stands for the tab in an editor (no bitmap model on this platform yet: null).
typedef int32_t (*qorVETab_GetBitmapFn)(void** out);
// Creates the tab's page as a child of parent (not shown): E_FAIL when that
// fails, else 0 and the page in *out. A second call replaces the page kept.
typedef int32_t (*qorVETab_CreateDialogFn)(HWND parent, HWND* out);
typedef int32_t (*qorVETab_DestroyDialogFn)();
// Shows a data block in the page (a block of a wrong size shows the defaults).
typedef int32_t (*qorVETab_LoadDataFn)(void* data, uint32_t size);
// A new data block from the page: moveable, zero-filled global memory, locked;
// the caller owns it (GlobalUnlock and GlobalFree of GlobalHandle(*data)).
typedef int32_t (*qorVETab_SaveDataFn)(void** data, int32_t* size);
// The data block while an object is compiled; (null, 0) for no data.
typedef int32_t (*qorVETab_CompileFn)(void* data, uint32_t size);

#define QORVE_TAB_EXPORTS(X) \
  X(GetTabName) X(GetObjectName) X(GetBitmap) X(CreateDialog) X(DestroyDialog) X(LoadData) X(SaveData) X(Compile)

// The exports as a plug-in declares them.
#define QORVE_DECLARE_OBJECT(name) QOR_EXTERN_C std::remove_pointer_t<qorVEObject_##name##Fn> qorVEObject_##name;
#define QORVE_DECLARE_TAB(name) QOR_EXTERN_C std::remove_pointer_t<qorVETab_##name##Fn> qorVETab_##name;

// ---------------------------------------------------------------- tab data blocks

// "VPhysic" (type "Vehicle"): the 1,024-byte physics parameter block (21
// floats, then zeros), then the comment text with its zero.
#define QORVE_VPHYSIC_BLOCK 1024u
#define QORVE_VPHYSIC_VALUES 21
// The defaults of a fresh block, in block order.
inline constexpr float kVPhysicDefaults[QORVE_VPHYSIC_VALUES] = {
    1000, 10000, 200, 400, 100, 3000, 400, 3000, 300, 1.5f, 1.5f,
    0.003f, 1, 1, 2, 70000, 20000, 80000, 30, 1000, 10};

// "Tab1" (type "Vehicle"): three floats and a 256-byte text.
#define QORVE_TAB1_BLOCK 268u
// "AI" (type "AI"): a 256-byte library path, then the parameter text with its zero.
#define QORVE_AI_PATH 256u
