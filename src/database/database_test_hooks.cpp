// Test hooks of the database library (test build only).
#include <cstdio>

#include "database_internal.h"
#include "qor/database/database_test.h"

using namespace qordb;

// A null or empty folder removes the override, and the process's own folder is used again.
void qorDatabaseTest_SetProgramFolder(const char* folder) { SetProgramFolderOverride(folder); }

void qorDatabaseTest_ProgramFolderFromCommandLine(const char* commandLine, char* out, int size) {
  // A result longer than the buffer is cut to size - 1 characters and still terminated.
  std::snprintf(out, size_t(size), "%s", FolderFromCommandLine(commandLine).c_str());
}

void qorDatabaseTest_SetTrace(void (*hook)(const char* event)) { SetTraceHook(hook); }

void qorDatabaseTest_SetWeaponProtocol(const qorDatabaseTestWeaponProtocol* table) {
  SetWeaponProtocol(table);
}

int qorDatabaseTest_RegistryScans() { return RegistryScans(); }

int qorDatabaseTest_RegisteredTypes() { return int(Registry().size()); }

int qorDatabaseTest_TypeInfo(int index, char* name, int size, uint32_t* id, int* tabs) {
  // An index out of range returns 0 and leaves the output arguments unwritten. The built-in types
  // hold indexes 0 and 1 once the registry is built.
  if (index < 0 || size_t(index) >= Registry().size()) return 0;
  ObjectTypeRecord* type = Registry()[size_t(index)];
  char own[33];
  type->Name(own);
  std::snprintf(name, size_t(size), "%s", own);
  *id = type->id;
  *tabs = int(type->tabs.size());
  return 1;
}

int qorDatabaseTest_DumpIndex(char* out, int size) {
  const DatabaseState& st = State();
  std::string text;
  char line[128];
  for (const ObjectIndexEntry& e : st.objects) {
    // The longest object line, with a 32-character name and two ten-digit numbers, stays under 128
    // characters, so no line is cut.
    std::snprintf(line, sizeof line, "object %u %s @%u enabled=%d nomodel=%d\n", e.typeId, e.name, e.dirOffset,
                  e.enabled ? 1 : 0, e.noModel ? 1 : 0);
    text += line;
  }
  for (const KeyIndexEntry& e : st.effects) {
    std::snprintf(line, sizeof line, "effect %u %s @%u\n", e.kind, e.key, e.offset);
    text += line;
  }
  for (const KeyIndexEntry& e : st.blocks) {
    std::snprintf(line, sizeof line, "block %u %s @%u\n", e.kind, e.key, e.offset);
    text += line;
  }
  if (st.sortPresent) {
    text += "sort";
    for (uint16_t s : st.sortIndex) text += " " + std::to_string(s);
    text += "\n";
  }
  std::snprintf(out, size_t(size), "%s", text.c_str());
  // The full length is returned even when the copy was cut, so a result of size or more tells the
  // caller that its buffer was too small.
  return int(text.size());
}

int qorDatabaseTest_SharedHandleOpen() { return State().shared.file != nullptr; }
