// The engine modules the shell drives: their start-up and shutdown steps and
// the doors between them. A door's entry that is not handed over answers as a
// missing module (qorConsole_ModuleMissing).
#include "qor/shell/shell_modules.h"

#include <cstdio>

#include "qor/database/database.h"
#include "qor/effect/effect.h"
#include "qor/gui/gui.h"
#include "qor/kernel/console.h"
#include "qor/mission/mission.h"
#include "qor/model/model.h"
#include "qor/skydome/skydome.h"
#include "qor/terrain/terrain.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehicleai/vehicleai.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "qor/world/world.h"
#include "shell_internal.h"
#include "shell_links.h"

namespace qorshell {

namespace {

// One start-up or shutdown step: the module's function runs when the module is
// built (its result is ignored: a module that fails to start answers its later
// calls as it does when not started), then the step is traced. The modules'
// doors to each other are cut before a module finishes ("-") and made again
// after one starts ("+").
typedef HRESULT (*ModuleStep)();
void Step(const char* event, ModuleStep step) {
  if (event[0] == '-') ShellLinkModules(step);
  if (step) (void)step();
  if (event[0] == '+') ShellLinkModules(nullptr);
  ShellTrace(event);
}

// The sky dome reaches the terrain once both run (Step links them).
HRESULT StartSkyDome() { return qorSkyDome_Initialize(); }

// Vehicle physics asks the world for the vehicle the camera follows.
HRESULT WorldCurrentVehicle(VehicleInstance* vehicle) {
  if (FAILED(qorWorld_GetCurrentVehicle(vehicle)) || !*vehicle) return E_FAIL;
  return S_OK;
}

// The vehicle module starts vehicle physics through its door and ticks the
// pilots through it; the database compiles missing types through it; the
// world hears of destroyed vehicles through it.
HRESULT StartVehicle() {
  qorVehicleDoor door{};
  qorVehiclePhysic_FillVehicleDoor(&door);
  qorVehicleAI_FillVehicleDoor(&door);
  door.databaseCompileVehicle = qorDatabase_CompileVehicle;
  door.databaseCompileObject = qorDatabase_CompileObject;
  door.worldOnVehicleDestruction = qorWorld_OnVehicleDestruction;
  const qorVehiclePhysicDoor toWorld{WorldCurrentVehicle};
  qorVehiclePhysic_ConnectModules(&toWorld);
  qorVehicle_ConnectModules(&door);
  return qorVehicle_Initialize();
}

// The pilots' console asks the world for the vehicle the camera follows.
HRESULT StartVehicleAI() {
  const qorVehicleAIDoor toWorld{WorldCurrentVehicle};
  qorVehicleAI_ConnectModules(&toWorld);
  return qorVehicleAI_Initialize();
}

// The world reaches the vehicle module's drawing and picking through its door.
HRESULT StartWorld() {
  qorWorldDoor door{};
  door.vehicleRender = qorVehicle_Render;
  door.vehicleFindIntersection = qorVehicle_FindIntersection;
  door.guiRestartClock = qorGUI_RestartClock;
  qorWorld_ConnectModules(&door);
  return qorWorld_Initialize(State().run.instance);
}

}  // namespace

// Start-up and shutdown slots, one a module, in the shell's two orders. A built
// module names its function in its slot (its header above, its library in
// QOR_SHELL_LIBS of CMakeLists.txt); a module not built yet has null there.
void InitializeModules(HINSTANCE instance) {
  State().run.instance = instance;
  Step("+Model", qorModel_Initialize);
  Step("+Effect", qorEffect_Initialize);
  Step("+SkyDome", StartSkyDome);
  Step("+Vehicle", StartVehicle);  // starts vehicle physics
  Step("+VehicleAI", StartVehicleAI);
  Step("+Terrain", qorTerrain_Initialize);
  Step("+Database", qorDatabase_Initialize);
  Step("+World", StartWorld);
  Step("+GUI", qorGUI_Initialize);
}

void FinalizeModules() {
  Step("-GUI", qorGUI_Finalize);
  Step("-Database", qorDatabase_Finalize);
  Step("-Terrain", qorTerrain_Finalize);
  Step("-VehicleAI", qorVehicleAI_Finalize);
  Step("-Vehicle", qorVehicle_Finalize);  // stops vehicle physics
  Step("-SkyDome", qorSkyDome_Finalize);
  Step("-Effect", qorEffect_Finalize);
  Step("-Model", qorModel_Finalize);
  Step("-World", qorWorld_Finalize);
}

// ---------------------------------------------------------------- world (qorWorld)
HRESULT WorldLoad(const char* name, void** handle) { return qorWorld_Load(name, handle); }
const char* WorldLastLoadError() { return qorWorld_LastLoadError(); }
HRESULT WorldSelect(void* handle) { return qorWorld_SelectWorld(handle); }
HRESULT WorldTextureQuality(int quality) { return qorWorld_TextureQuality(quality); }
HRESULT WorldStartSimulation() { return qorWorld_StartSimulation(); }
HRESULT WorldPauseSimulation() { return qorWorld_PauseSimulation(); }
HRESULT WorldResumeSimulation() { return qorWorld_ResumeSimulation(); }
HRESULT WorldStopSimulation() { return qorWorld_StopSimulation(); }
HRESULT WorldCloseHandle(void* handle) { return qorWorld_CloseHandle(handle); }
const char* WorldMission(void* handle) { return qorWorld_GetMission(handle); }

// ---------------------------------------------------------------- mission (qorMission)
bool MissionLoaded() {
  const char* name = qorMission_GetLibraryName();
  return name && name[0];
}

// ---------------------------------------------------------------- GUI (qorGUI)
// Each call is also reported to the shell's GUI observer (tests read the
// arguments the shell forwards).
HRESULT GuiRender() { return qorGUI_Render(); }
HRESULT GuiOpenLibrary(const char* name) { return qorGUI_OpenGUILibrary(name); }
HRESULT GuiCloseLibrary() { return qorGUI_CloseGUILibrary(); }

void GuiSetupScreenResolution(int width, int height) {
  char text[64];
  std::snprintf(text, sizeof(text), "SetupScreenResolution %d %d", width, height);
  ShellGuiCall(text);
  qorGUI_SetupScreenResolution(width, height);
}

void GuiOnKeyDown(int key) {
  char text[32];
  std::snprintf(text, sizeof(text), "KeyDown %d", key);
  ShellGuiCall(text);
  qorGUI_OnKeyDown(key);
}

void GuiOnKeyUp(int key) {
  char text[32];
  std::snprintf(text, sizeof(text), "KeyUp %d", key);
  ShellGuiCall(text);
  qorGUI_OnKeyUp(key);
}

void GuiOnChar(int character) {
  char text[32];
  std::snprintf(text, sizeof(text), "Char %d", character);
  ShellGuiCall(text);
  qorGUI_OnChar(character);
}

void GuiOnMouse(int kind, float x, float y, DWORD keys) {
  static const char* const kNames[] = {"MouseMove",   "LButtonDown", "LButtonUp",  "RButtonDown",
                                       "RButtonUp",   "MButtonDown", "MButtonUp"};
  if (kind < 0 || kind > 6) return;
  char text[96];
  std::snprintf(text, sizeof(text), "%s %g %g %u", kNames[kind], x, y, (unsigned)keys);
  ShellGuiCall(text);
  switch (kind) {
    case 0: qorGUI_OnMouseMove(x, y, keys); break;
    case 1: qorGUI_OnLButtonDown(x, y, keys, 0); break;
    case 2: qorGUI_OnLButtonUp(x, y, keys); break;
    case 3: qorGUI_OnRButtonDown(x, y, keys, 0); break;
    case 4: qorGUI_OnRButtonUp(x, y, keys); break;
    case 5: qorGUI_OnMButtonDown(x, y, keys, 0); break;
    default: qorGUI_OnMButtonUp(x, y, keys); break;
  }
}

}  // namespace qorshell
