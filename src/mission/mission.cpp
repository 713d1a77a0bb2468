// The mission loader: one mission library at a time, found in the program
// folder, ticked once per world frame.
#include "qor/mission/mission.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <string>

#include "qor/kernel/console.h"
#include "qor/platform/system.h"
#include "qor/utils/outside_library.h"

namespace {

constexpr const char* kCaption = "qorMission";
constexpr size_t kPathSize = 256;

struct MissionState {
  HMODULE library = nullptr;
  char fileName[kPathSize] = "";
  MissionProcessTick processTick = nullptr;
  int callDepth = 0;            // inside the library's ProcessTick
  HMODULE pendingFree = nullptr;  // closed from inside its own tick
  // A mission library still loaded when the module goes is unloaded with it.
  ~MissionState() {
    if (library) FreeLibrary(library);
  }
};

MissionState& State() {
  static MissionState state;
  return state;
}

void ErrorBox(const char* text) { MessageBoxA(GetActiveWindow(), text, kCaption, MB_OK | MB_ICONERROR); }

// path: the file looked for. One that is there was refused by the loader
// (its reason follows).
void NotFound(const char* path) {
  std::string text = std::string("Mission File '") + path + "' not found";
  struct stat st{};
  if (path[0] == '/' && stat(path, &st) == 0) {
    std::string why = qorSystem_LibraryError();
    if (why.rfind(std::string(path) + ": ", 0) == 0) why.erase(0, std::strlen(path) + 2);  // named first
    text = std::string("Mission File '") + path + "' cannot be loaded" + (why.empty() ? "" : ": " + why);
  }
  ErrorBox(text.c_str());
}

void FinishPendingFree() { qorutils::FinishPendingFree(State().callDepth, &State().pendingFree); }

}  // namespace

HRESULT qorMission_CloseMissionLibrary() {
  MissionState& s = State();
  if (!s.library) return S_OK;
  // The library's "Mission" handlers go before its code does.
  qorConsole_UnregisterCommand("Mission");
  // Closed from inside the library's own tick, the image is freed when the
  // tick returns.
  if (!qorutils::CloseLibraryLater(s.library, s.callDepth, &s.pendingFree)) {
    char text[kPathSize + 64];
    std::snprintf(text, sizeof text, "Unable To Close Mission Library: '%.255s'", s.fileName);
    ErrorBox(text);
    return E_FAIL;
  }
  s.library = nullptr;
  s.fileName[0] = 0;
  s.processTick = nullptr;
  return S_OK;
}

HRESULT qorMission_OpenMissionLibrary(const char* name) {
  if (!name || !name[0]) return qorMission_CloseMissionLibrary();
  // The library's file in the program folder; on a failure path holds the name
  // as far as it was formed.
  char path[kPathSize] = "";
  HMODULE library = qorutils::OpenLibraryInProgramFolder(name, path, sizeof path);
  if (!library) {
    NotFound(path[0] ? path : name);
    return E_FAIL;
  }
  FARPROC tick = GetProcAddress(library, "ProcessTick");
  if (!tick) {
    ErrorBox("Proc(s) Not Found:\n\nProcessTick(...)\n");
    FreeLibrary(library);
    return E_FAIL;
  }
  MissionState& s = State();
  if (library == s.library) {
    // The library already loaded: loading it again only took another
    // reference to the same image, whose start-up code does not run again.
    // Dropping that reference leaves the mission as it is (its "Mission"
    // commands, the binds and aliases that use them, and its state), as
    // loading the new image before freeing the old one does.
    FreeLibrary(library);
    std::snprintf(s.fileName, sizeof s.fileName, "%s", path);
    return S_OK;
  }
  const bool replacing = s.library != nullptr;
  if (FAILED(qorMission_CloseMissionLibrary())) {
    FreeLibrary(library);
    return E_FAIL;
  }
  if (replacing) {
    // The new library's start-up code ran while the old one's "Mission"
    // commands were registered, so the names both use were refused to it,
    // and closing the old one took the whole group, the new one's commands
    // with it. Loaded afresh, it registers its commands into the emptied group.
    FreeLibrary(library);
    library = LoadLibraryA(path);
    tick = library ? GetProcAddress(library, "ProcessTick") : nullptr;
    if (!tick) {
      if (library) FreeLibrary(library);
      NotFound(path);
      return E_FAIL;
    }
  }
  s.library = library;
  std::snprintf(s.fileName, sizeof s.fileName, "%s", path);
  s.processTick = reinterpret_cast<MissionProcessTick>(tick);
  return S_OK;
}

HRESULT qorMission_ProcessTick() {
  MissionState& s = State();
  if (!s.library || !s.processTick) return E_FAIL;
  ++s.callDepth;
  s.processTick(0);
  --s.callDepth;
  FinishPendingFree();
  return S_OK;
}

const char* qorMission_GetLibraryName() { return State().fileName; }
