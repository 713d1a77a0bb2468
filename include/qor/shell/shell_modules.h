#pragma once
// The engine modules the shell drives. Every call into a module goes through
// this file, so each module joins the shell in one place when it is built.
#include "qor/platform/types.h"

namespace qorshell {

// Start-up in the shell's order and shutdown in its own order (not the reverse).
void InitializeModules(HINSTANCE instance);
void FinalizeModules();

// World (qorWorld).
HRESULT WorldLoad(const char* name, void** handle);
// Why the last WorldLoad failed (the world module's reason).
const char* WorldLastLoadError();
HRESULT WorldSelect(void* handle);
HRESULT WorldTextureQuality(int quality);
HRESULT WorldStartSimulation();
HRESULT WorldPauseSimulation();
HRESULT WorldResumeSimulation();
HRESULT WorldStopSimulation();
HRESULT WorldCloseHandle(void* handle);
// The mission library a world names ("" when none).
const char* WorldMission(void* handle);

// Mission (qorMission): whether a mission library is loaded.
bool MissionLoaded();

// GUI (qorGUI).
HRESULT GuiRender();
HRESULT GuiOpenLibrary(const char* name);
HRESULT GuiCloseLibrary();
void GuiSetupScreenResolution(int width, int height);
void GuiOnKeyDown(int key);
void GuiOnKeyUp(int key);
void GuiOnChar(int character);
// kind: 0 move, 1 left down, 2 left up, 3 right down, 4 right up, 5 middle down, 6 middle up.
void GuiOnMouse(int kind, float x, float y, DWORD keys);

}  // namespace qorshell
