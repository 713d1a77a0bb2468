// The engine modules the shell drives. Modules that are not part of the build
// yet answer here: their start-up and shutdown slots do nothing, and the calls
// that commands make into them print that the module is missing and fail.
#include "shell_modules.h"

#include <cstdio>

#include "qor/effect/effect.h"
#include "qor/kernel/console.h"
#include "qor/skydome/skydome.h"
#include "shell_internal.h"

namespace shellmod {

namespace {

HRESULT Missing(const char* module) {
  qorConsole_Print("\nModule %s is missing\n", module);
  return E_FAIL;
}

}  // namespace

void InitializeModules(HINSTANCE instance) {
  (void)instance;
  // Results are ignored: a module that fails to start answers its later calls
  // as it does when not initialised.
  ShellTrace("+Model");      // qorModel_Initialize ()
  ShellTrace("+Effect");
  qorEffect_Initialize();
  ShellTrace("+SkyDome");
  qorSkyDome_Initialize();
  ShellTrace("+Vehicle");    // qorVehicle_Initialize () (starts vehicle physics)
  ShellTrace("+VehicleAI");  // qorVehicleAI_Initialize ()
  ShellTrace("+Terrain");    // qorTerrain_Initialize ()
  ShellTrace("+Database");   // qorDatabase_Initialize ()
  ShellTrace("+World");      // qorWorld_Initialize (instance)
  ShellTrace("+GUI");        // qorGUI_Initialize ()
}

void FinalizeModules() {
  ShellTrace("-GUI");        // qorGUI_Finalize ()
  ShellTrace("-Database");   // qorDatabase_Finalize ()
  ShellTrace("-Terrain");    // qorTerrain_Finalize ()
  ShellTrace("-VehicleAI");  // qorVehicleAI_Finalize ()
  ShellTrace("-Vehicle");    // qorVehicle_Finalize () (stops vehicle physics)
  ShellTrace("-SkyDome");
  qorSkyDome_Finalize();
  ShellTrace("-Effect");
  qorEffect_Finalize();
  ShellTrace("-Model");      // qorModel_Finalize ()
  ShellTrace("-World");      // qorWorld_Finalize ()
}

// ---------------------------------------------------------------- world (qorWorld)
HRESULT WorldLoad(const char*, void**) { return Missing("qorWorld"); }
HRESULT WorldSelect(void*) { return Missing("qorWorld"); }
HRESULT WorldTextureQuality(int) { return Missing("qorWorld"); }
HRESULT WorldStartSimulation() { return Missing("qorWorld"); }
HRESULT WorldPauseSimulation() { return Missing("qorWorld"); }
HRESULT WorldResumeSimulation() { return Missing("qorWorld"); }
HRESULT WorldStopSimulation() { return Missing("qorWorld"); }
HRESULT WorldCloseHandle(void*) { return Missing("qorWorld"); }

// ---------------------------------------------------------------- GUI (qorGUI)
HRESULT GuiRender() { return S_OK; }  // qorGUI_Render (): nothing to draw without the GUI
HRESULT GuiOpenLibrary(const char*) { return Missing("qorGUI"); }
HRESULT GuiCloseLibrary() { return Missing("qorGUI"); }

void GuiSetupScreenResolution(int width, int height) {
  char text[64];
  std::snprintf(text, sizeof(text), "SetupScreenResolution %d %d", width, height);
  ShellGuiCall(text);  // qorGUI_SetupScreenResolution (width, height)
}

void GuiOnKeyDown(int key) {
  char text[32];
  std::snprintf(text, sizeof(text), "KeyDown %d", key);
  ShellGuiCall(text);  // qorGUI_OnKeyDown (key)
}

void GuiOnKeyUp(int key) {
  char text[32];
  std::snprintf(text, sizeof(text), "KeyUp %d", key);
  ShellGuiCall(text);  // qorGUI_OnKeyUp (key)
}

void GuiOnChar(int character) {
  char text[32];
  std::snprintf(text, sizeof(text), "Char %d", character);
  ShellGuiCall(text);  // qorGUI_OnChar (character)
}

void GuiOnMouse(int kind, float x, float y, DWORD keys) {
  // qorGUI_OnMouseMove, qorGUI_OnLButtonDown (.., 0), qorGUI_OnLButtonUp, qorGUI_OnRButtonDown (.., 0),
  // qorGUI_OnRButtonUp, qorGUI_OnMButtonDown (.., 0), qorGUI_OnMButtonUp
  static const char* const kNames[] = {"MouseMove",   "LButtonDown", "LButtonUp",  "RButtonDown",
                                       "RButtonUp",   "MButtonDown", "MButtonUp"};
  if (kind < 0 || kind > 6) return;
  char text[96];
  std::snprintf(text, sizeof(text), "%s %g %g %u", kNames[kind], x, y, (unsigned)keys);
  ShellGuiCall(text);
}

}  // namespace shellmod
