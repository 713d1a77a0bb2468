// The registry of object types: the built-in "Vehicle" and "Weapon", one type
// per object plug-in, and the tab plug-ins attached to them by type name. The
// plug-in folder is scanned once per process; the libraries stay loaded.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "database_internal.h"
#include "qor/kernel/console.h"

namespace qordb {

namespace {

// The registry lives for the process, as do the plug-in libraries; its
// records go with the process's own clean-up (the libraries stay loaded).
struct RegistryRecords {
  std::vector<ObjectTypeRecord*> types;
  // Only the records are deleted here; unlike DestroyType, this makes no FreeLibrary call.
  ~RegistryRecords() {
    for (ObjectTypeRecord* type : types) {
      for (TabRecord* tab : type->tabs) delete tab;
      delete type;
    }
  }
};
RegistryRecords g_records;
// This reference must stay below g_records: globals of one source file are constructed in the
// order they are declared, and it binds to a member of that object.
std::vector<ObjectTypeRecord*>& g_registry = g_records.types;
bool g_built = false;
int g_scans = 0;

int32_t VehicleName(char* out) {
  std::snprintf(out, 32, "%s", "Vehicle");
  return 0;
}
int32_t WeaponName(char* out) {
  std::snprintf(out, 32, "%s", "Weapon");
  return 0;
}

// After this call the tab's function slots point into a library that may be unloaded, so it is
// meant for a tab that is not, or no longer, listed in a type.
void DestroyTab(TabRecord* tab) {
  if (tab->module) FreeLibrary(tab->module);
  delete tab;
}

void DestroyType(ObjectTypeRecord* type) {
  for (TabRecord* tab : type->tabs) DestroyTab(tab);
  if (type->module) FreeLibrary(type->module);
  delete type;
}

// Binds one export; prints the refusal message when it is missing.
template <class Fn>
bool Bind(HMODULE module, const char* exportName, const char* path, Fn* slot) {
  *slot = reinterpret_cast<Fn>(GetProcAddress(module, exportName));
  if (*slot) return true;
  qorConsole_UrgentPrint("Func '%s' has not be presented in Module\n %s.\n  Module Ignore.", exportName, path);
  return false;
}

struct Found {
  const char* folder;
  std::vector<std::string> paths;
};

void Collect(const char* name, void* context) {
  Found* found = static_cast<Found*>(context);
  found->paths.push_back(std::string(found->folder) + "QORVEPLUGINS\\" + name);
}

// The plug-in files of one kind in sorted name order, as full paths.
std::vector<std::string> Scan(const char* programFolder, const char* pattern) {
  Found found{programFolder, {}};
  std::string folder = std::string(programFolder) + "QORVEPLUGINS";
  qorFindFiles(folder.c_str(), pattern, Collect, &found);
  return found.paths;
}

void LoadObjectPlugins(const char* programFolder) {
  for (const std::string& path : Scan(programFolder, "*.qorVEObject")) {
    HMODULE module = LoadLibraryA(path.c_str());
    // A library that does not load is skipped without a message; the remaining files are still
    // tried.
    if (!module) continue;
    ObjectTypeRecord* type = new ObjectTypeRecord;
    type->module = module;
    bool complete = true;
#define QORDB_BIND_OBJECT(name) complete &= Bind(module, "qorVEObject_" #name, path.c_str(), &type->name);
    QORVE_OBJECT_EXPORTS(QORDB_BIND_OBJECT)
#undef QORDB_BIND_OBJECT
    if (!complete) {
      // A type joins the registry only with a full set of exports, so other code can call a
      // plug-in type's slots without testing each one.
      DestroyType(type);
      continue;
    }
    g_registry.push_back(type);
  }
}

void LoadTabPlugins(const char* programFolder) {
  for (const std::string& path : Scan(programFolder, "*.qorVETab")) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) continue;
    TabRecord* tab = new TabRecord;
    tab->module = module;
    bool complete = true;
#define QORDB_BIND_TAB(name) complete &= Bind(module, "qorVETab_" #name, path.c_str(), &tab->name);
    QORVE_TAB_EXPORTS(QORDB_BIND_TAB)
#undef QORDB_BIND_TAB
    if (!complete) {
      DestroyTab(tab);
      continue;
    }
    char tabName[33] = {}, objectName[33] = {};
    tab->GetTabName(tabName);
    tab->GetObjectName(objectName);
    // Both names are cut to 31 characters, the same limit ObjectTypeRecord::Name applies, so that
    // the comparison below works on equal terms.
    tabName[31] = objectName[31] = 0;
    // The last match is taken, so when a plug-in carries a built-in type's name the tab goes to
    // the plug-in's record.
    ObjectTypeRecord* type = FindTypeByName(objectName, true);
    if (type) {
      // The position in this list is what tabMap stores, so the list must not be reordered while a
      // map is in use.
      type->tabs.push_back(tab);
    } else {
      // The message below can still use both names after the library is released because they were
      // copied into local arrays.
      DestroyTab(tab);
      qorConsole_UrgentPrint("Tab '%s' for unknown object type '%s'. Ignore.", tabName, objectName);
    }
  }
}

}  // namespace

void ObjectTypeRecord::Name(char out[33]) const {
  // Clearing the buffer first gives an empty name when GetName is null, and terminates a name the
  // function left without an end.
  std::memset(out, 0, 33);
  if (GetName) GetName(out);
  out[31] = 0;
}

void BuildRegistry(const char* programFolder) {
  // The first call decides the plug-in folder; a different folder passed later has no effect.
  if (g_built) return;
  g_built = true;
  ++g_scans;
  ObjectTypeRecord* vehicle = new ObjectTypeRecord;
  vehicle->id = kTypeVehicle;
  vehicle->builtinName = "Vehicle";
  vehicle->GetName = VehicleName;
  g_registry.push_back(vehicle);
  ObjectTypeRecord* weapon = new ObjectTypeRecord;
  weapon->id = kTypeWeapon;
  weapon->builtinName = "Weapon";
  weapon->GetName = WeaponName;
  // The built-in types go in before the plug-ins, which is why a search for the last match prefers
  // a plug-in of the same name.
  g_registry.push_back(weapon);
  LoadObjectPlugins(programFolder);
  // Tabs attach by looking up their object type, so the object plug-ins must be registered first.
  LoadTabPlugins(programFolder);
}

const std::vector<ObjectTypeRecord*>& Registry() { return g_registry; }

int RegistryScans() { return g_scans; }

ObjectTypeRecord* FindTypeByName(const char* name, bool lastMatch) {
  ObjectTypeRecord* found = nullptr;
  for (ObjectTypeRecord* type : g_registry) {
    char own[33];
    type->Name(own);
    if (strcasecmp(own, name) != 0) continue;
    found = type;
    if (!lastMatch) break;
  }
  return found;
}

ObjectTypeRecord* FindTypeById(uint32_t id) {
  ObjectTypeRecord* found = nullptr;
  // There is no early exit, so the last registered type with this id wins. The result is null when
  // no type has it.
  for (ObjectTypeRecord* type : g_registry)
    if (type->id == id) found = type;
  return found;
}

void ResetTypeAssignments() {
  for (ObjectTypeRecord* type : g_registry) {
    // Built-in ids are set only in BuildRegistry, which does its work once, so clearing them here
    // would lose them for the rest of the process.
    if (!type->builtinName) type->id = kUnassignedType;
    type->tabMap.clear();
    type->hasTabMap = false;
  }
}

}  // namespace qordb
