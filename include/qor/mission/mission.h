#pragma once
// The mission loader qorMission: binds the mission library a world names and
// ticks it once per frame. A mission library is an outside library in the
// program folder that exports "ProcessTick" (one 32-bit integer, passed 0;
// its result is not used); it talks back to the engine through the engine's
// exports and console commands, and may register commands of the console
// group "Mission" (the vehicle module sends "Mission:StartVehicleDestruction"
// and "Mission:EndVehicleDestruction").
//
// Results are 0 on success and E_FAIL (0x80004005) for a refusal. Failures
// show a message box captioned "qorMission" (printed when headless).
#include <cstdint>

#include "qor/export.h"
#include "qor/platform/types.h"

#define QORMISSION_API QOR_EXPORT

// The mission library's entry point ("ProcessTick", unmangled).
typedef int32_t (*MissionProcessTick)(int32_t value);

// Loads a mission library and makes it the current one. The file name is the
// name with ".dll" added when it holds no "." (the platform loads ".so" for
// ".dll"), looked up in the program folder. A null or empty name closes the
// current library and returns 0. E_FAIL with "Mission File '%s' not found"
// for a name with a drive letter (":"), one that leaves the program folder
// through "..", one longer than 255 characters, or a library that cannot be
// loaded; E_FAIL with "Proc(s) Not Found:\n\nProcessTick(...)\n" for a library
// without the export (it is unloaded again). A failed open keeps the current
// library. Opening the library already current keeps it as it is: its
// "Mission" commands, the aliases and binds that use them, and its state.
// Opening another one closes the current one (its "Mission" commands go with
// it) and loads the new one afresh, so that it registers its own commands.
QORMISSION_API HRESULT qorMission_OpenMissionLibrary(const char* name);
// Unloads the current library (0 when none) after unregistering every command
// of the group "Mission", so that no handler of a freed library stays
// registered. E_FAIL with "Unable To Close Mission Library: '%s'" when the
// platform cannot free it (the state is kept).
QORMISSION_API HRESULT qorMission_CloseMissionLibrary();
// E_FAIL when no library is loaded; else calls its ProcessTick(0) and returns 0.
QORMISSION_API HRESULT qorMission_ProcessTick();
// The loaded library's full file name, "" when none (valid until the next open or close).
QORMISSION_API const char* qorMission_GetLibraryName();
