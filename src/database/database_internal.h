#pragma once
// Shared state of the database library: the plug-in registry, the index of the
// vehicle database file, the shared read handle, and the checked file reads
// every part of the library goes through.
#include <cstdint>
#include <string>
#include <vector>

#include "qor/database/database.h"
#include "qor/database/database_test.h"
#include "qor/database/vehicles_file.h"
#include "qor/platform/fileio.h"
#include "qor/platform/system.h"
#include "qor/veplugins/veplugin.h"

namespace qordb {

// ---------------------------------------------------------------- registry (database_registry.cpp)

struct TabRecord {
  HMODULE module = nullptr;
#define QORDB_TAB_SLOT(name) qorVETab_##name##Fn name = nullptr;
  QORVE_TAB_EXPORTS(QORDB_TAB_SLOT)
#undef QORDB_TAB_SLOT
};

constexpr uint32_t kUnassignedType = 255;

struct ObjectTypeRecord {
  HMODULE module = nullptr;  // none for the built-in types
  uint32_t id = kUnassignedType;
  const char* builtinName = nullptr;  // "Vehicle", "Weapon"
#define QORDB_OBJECT_SLOT(name) qorVEObject_##name##Fn name = nullptr;
  QORVE_OBJECT_EXPORTS(QORDB_OBJECT_SLOT)
#undef QORDB_OBJECT_SLOT
  std::vector<TabRecord*> tabs;
  std::vector<int> tabMap;  // per tab name of the file: position in tabs, or -1
  bool hasTabMap = false;
  // The type's name (GetName into 32 bytes, terminated).
  void Name(char out[33]) const;
};

// Built once per process; later calls return at once.
void BuildRegistry(const char* programFolder);
const std::vector<ObjectTypeRecord*>& Registry();
ObjectTypeRecord* FindTypeByName(const char* name, bool lastMatch);
ObjectTypeRecord* FindTypeById(uint32_t id);
// Forgets every file-given id and tab map (a new file is about to be read).
void ResetTypeAssignments();
int RegistryScans();

// ---------------------------------------------------------------- index (database_module.cpp)

// A file read that knows the file's size and its own position: every seek and
// read is checked against them, so no count or offset from the file can reach
// past its end.
struct FileReader {
  HANDLE file = nullptr;  // null while closed
  uint64_t size = 0;
  uint64_t position = 0;
  const uint8_t* bytes = nullptr;  // the whole file when read at once (start-up)
  bool Seek(uint64_t offset);
  uint64_t Position() const { return position; }
  bool Read(void* buffer, uint64_t count);
  // Bytes left from the current position.
  uint64_t Left() const { return position < size ? size - position : 0; }
};


struct ObjectIndexEntry {
  uint32_t typeId = 0;
  char name[33] = {};
  uint32_t dirOffset = 0;
  bool enabled = false;
  bool noModel = false;
};
struct KeyIndexEntry {
  uint32_t kind = 0;
  char key[9] = {};
  uint32_t offset = 0;
};

struct DatabaseState {
  bool initialized = false;
  std::string path;  // program folder + "BASE\vehicles.qorVehicles"
  std::vector<ObjectIndexEntry> objects;
  std::vector<KeyIndexEntry> effects;
  std::vector<KeyIndexEntry> blocks;
  std::vector<uint16_t> sortIndex;
  bool sortPresent = false;
  FileReader shared;  // the compilers' read handle; file null while closed
};
DatabaseState& State();

// The program folder by the command-line rule: without the first character,
// cut at the first blank, up to and including the last backslash. "" when
// there is no backslash.
std::string FolderFromCommandLine(const char* commandLine);
// The program folder the module uses (a test may set it).
std::string ProgramFolder();
void SetProgramFolderOverride(const char* folder);

// ---------------------------------------------------------------- checked reads


// Opens the shared handle when it is closed; opened tells whether this call
// did. False when the file cannot be opened (the handle stays closed).
bool OpenShared(bool* opened);
// Closes the shared handle when opened is true.
void CloseShared(bool opened);
// The shared handle's reader (one position for every compile, nested or not).
FileReader& SharedReader();

// The type name entries of the file as an index of key kinds.
bool KeysEqual(const char* a, const char* b);  // case-insensitive, 8 characters

// ---------------------------------------------------------------- compilers (database_compile.cpp, database_effects.cpp)

HRESULT CompileBlock(const char* key, uint32_t kind);
// The one-time read of an object at start-up: sets the index entry's enabled
// and no-model flags when the object's record loads (the shared handle is open).
void ProbeObject(const DirEntry& entry, ObjectIndexEntry* index);

// ---------------------------------------------------------------- progress and tracing

// Prints "\t<name>\n" and renders one frame.
void ShowProgress(const char* name);
// A test's recorder of the calls the compilers make (null: none).
typedef void (*TraceHook)(const char* event);
void SetTraceHook(TraceHook hook);
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The weapon definition protocol of the vehicle module (qorVObject_*), as a
// table so that the compilers reach it through one door (the same table a
// test hands in through its hook).
using WeaponProtocol = qorDatabaseTestWeaponProtocol;
const WeaponProtocol& Weapons();
void SetWeaponProtocol(const WeaponProtocol* table);  // null: the vehicle module's own

}  // namespace qordb
