#pragma once
// Test hooks of the database library (linked from qorDatabaseTest only).
#include <cstdint>

#include "qor/database/database.h"

// The program folder the module uses (backslash form, ending in "\"); null or
// "" goes back to the program's own folder. Takes effect at the next Initialize.
QORDATABASE_API void qorDatabaseTest_SetProgramFolder(const char* folder);
// The program folder the command-line rule gives for commandLine.
QORDATABASE_API void qorDatabaseTest_ProgramFolderFromCommandLine(const char* commandLine, char* out, int size);
// Records each call the compilers make (one line an event); null: none.
QORDATABASE_API void qorDatabaseTest_SetTrace(void (*hook)(const char* event));

// The object protocol the weapon compiler calls; null: the vehicle module's.
struct qorDatabaseTestWeaponProtocol {
  HRESULT (*begin)(int32_t kind, const char* name);
  HRESULT (*model)(const char* file);
  HRESULT (*fireRate)(int32_t rate);
  HRESULT (*fireBlock)(int32_t index, const char* key);
  HRESULT (*reactionBlock)(int32_t index, const char* key);
  HRESULT (*ammoBlock)(int32_t index, const char* key);
  HRESULT (*flyBlock)(int32_t index, const char* key);
  HRESULT (*hitBlock)(int32_t index, const char* key);
  HRESULT (*beginLODs)();
  HRESULT (*lod)(float distance, const char* file);
  HRESULT (*endLODs)();
  HRESULT (*fullName)(const char* text);
  HRESULT (*description)(const char* text, int32_t length);
  HRESULT (*skins)(const char* skins, int32_t count);
  HRESULT (*damage)(int32_t damage);
  HRESULT (*end)();
};
QORDATABASE_API void qorDatabaseTest_SetWeaponProtocol(const qorDatabaseTestWeaponProtocol* table);

// How often the plug-in folder was scanned in this process.
QORDATABASE_API int qorDatabaseTest_RegistryScans();
QORDATABASE_API int qorDatabaseTest_RegisteredTypes();
// Type index in registration order: name, id, tab count; 0 past the end.
QORDATABASE_API int qorDatabaseTest_TypeInfo(int index, char* name, int size, uint32_t* id, int* tabs);
// The index as text (objects, effects, blocks, sort index); returns its length.
QORDATABASE_API int qorDatabaseTest_DumpIndex(char* out, int size);
QORDATABASE_API int qorDatabaseTest_SharedHandleOpen();
