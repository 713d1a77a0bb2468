#pragma once
// The database library qorDatabase: the vehicle database file
// "BASE\vehicles.qorVehicles" under the program folder, the registry of the
// vehicle-editor plug-ins, and the lazy compilation of vehicle types, vehicle
// objects and effect blocks from the file's records.
//
// Life of the module:
//   qorDatabase_Initialize    once per process: scans the plug-in folder
//                             "QORVEPLUGINS" (object plug-ins "*.qorVEObject",
//                             tab plug-ins "*.qorVETab", in sorted name order),
//                             reads the file's header and tables into an index
//                             and hands the sprite texture to the effects
//   qorDatabase_Compile*      on demand: one record is read from the file and
//                             replayed into the vehicle or effects module
//   qorDatabase_Finalize      frees the index; the plug-ins stay loaded until
//                             the process ends, and a later Initialize does
//                             not scan them again
//
// Every compiled vehicle or object prints "\t<name>\n" on the console and
// renders one frame (progress while a world loads). The effects module must be
// initialised before the database; the vehicle module reaches the database
// through its door (qorVehicle_ConnectModules, entry databaseCompileVehicle).
//
// Results are 0 on success and E_FAIL (0x80004005) for a refusal.
// Names compare without regard to case; effect and block keys over at most
// 8 characters.
#include <cstdint>

#include "qor/export.h"
#include "qor/platform/types.h"

#define QORDATABASE_API QOR_EXPORT

// Effect-block kinds of qorDatabase_CompileEffectBlock.
enum QORDATABASE_BLOCKKIND : int32_t {
  QORDATABASE_HITBLOCK = 0,
  QORDATABASE_TFLYBLOCK = 1,
  QORDATABASE_FIREBLOCK = 2,
  QORDATABASE_USERBLOCK = 3,
};

// Called per enumerated object: name, the caller's context, non-zero when the
// object names no model. Return 0 to stop the enumeration.
typedef int (*qorDatabaseEnumCallback)(char* name, void* context, int noModel);

// ---------------------------------------------------------------- module

// 0 on success and when already initialised. E_FAIL when the program folder
// cannot be found, or the file is missing, short, of another version than 5,
// or fails a check of its counts, sizes and offsets; the module then stays
// initialised with an empty index (compiles find nothing, Finalize runs).
QORDATABASE_API HRESULT qorDatabase_Initialize();
// E_FAIL when not initialised; else frees the index and returns 0.
QORDATABASE_API HRESULT qorDatabase_Finalize();

// ---------------------------------------------------------------- compilers

// Compiles the vehicle object name into a vehicle type (qorVehicle_BeginVehicle
// ... qorVehicle_EndVehicle), its effect slots' user blocks, its destruction
// hit block and its tabs. E_FAIL when not in the index or its directory entry
// cannot be read; 0 otherwise, also when the object is disabled, its record
// fails to load or the vehicle module refuses the definition.
QORDATABASE_API HRESULT qorDatabase_CompileVehicle(const char* name);
// Compiles the weapon object name (qorVObject_BeginVObject with kind 0) with
// its fire, reaction, ammunition, fly and hit blocks. Results as for vehicles.
// Keeps the shared file position, so it may run inside another compile.
QORDATABASE_API HRESULT qorDatabase_CompileWeapon(const char* name);
// "Vehicle" and "Weapon" go to the two above; any other type name to the
// object plug-in registered under that name (first match). E_FAIL also for a
// type the file gave no id.
QORDATABASE_API HRESULT qorDatabase_CompileObject(const char* typeName, const char* objectName);
// E_FAIL when not initialised; else compiles the weapon "Emp" and returns 0.
QORDATABASE_API HRESULT qorDatabase_Compile();
// Compiles the effect-block record of that key and kind (QORDATABASE_BLOCKKIND)
// into a block of the effects module, each member effect record into one
// create call. E_FAIL when no block record of that kind has the key or the
// record cannot be read; 0 otherwise, also when the block exists already.
QORDATABASE_API HRESULT qorDatabase_CompileEffectBlock(const char* key, int32_t kind);

// ---------------------------------------------------------------- queries

// Calls callback for every enabled object of the type named typeName, in the
// file's sort order (directory order without one), until it returns 0. E_FAIL
// when not initialised or the callback is null; 0 otherwise (an unknown type,
// or one the file gave no id, enumerates nothing).
QORDATABASE_API HRESULT qorDatabase_EnumerateObjects(const char* typeName, qorDatabaseEnumCallback callback,
                                                     void* context);
