// Loading, binding and unloading the GUI library.
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "gui_internal.h"
#include "qor/kernel/console.h"
#include "qor/platform/system.h"
#include "qor/utils/outside_library.h"

namespace qorgui {

namespace {
constexpr const char* kCaption = "qorGUI";
constexpr size_t kPathSize = 256;

void ErrorBox(const char* text) { MessageBoxA(GetActiveWindow(), text, kCaption, MB_OK | MB_ICONERROR); }

// path: the file looked for. One that is there was refused by the loader
// (its reason follows).
void NotFound(const char* path) {
  std::string text = std::string("GUI File '") + path + "' not found";
  struct stat st{};
  if (path[0] == '/' && stat(path, &st) == 0) {
    std::string why = qorSystem_LibraryError();
    if (why.rfind(std::string(path) + ": ", 0) == 0) why.erase(0, std::strlen(path) + 2);  // named first
    text = std::string("GUI File '") + path + "' cannot be loaded" + (why.empty() ? "" : ": " + why);
  }
  ErrorBox(text.c_str());
}

// Windows below window whose procedure lies in the library's image.
void CollectWindowsOf(GuiWindow* window, HMODULE library, std::vector<GuiWindow*>* found) {
  if (window->procedure && qorSystem_ModuleFromAddress(reinterpret_cast<const void*>(window->procedure)) == library)
    found->push_back(window);
  for (int i = 0; i < window->childCount; ++i) CollectWindowsOf(window->children[i], library, found);
}

void ForgetLibrary() {
  GuiState& s = State();
  s.library = nullptr;
  s.libraryPath[0] = 0;
  s.login = nullptr;
  s.logout = nullptr;
  s.update = nullptr;
  s.render = nullptr;
}

// Closes the current library; keepProcedures when the same image stays
// loaded (it is being opened again).
HRESULT CloseLibrary(bool keepProcedures) {
  GuiState& s = State();
  if (!s.library) return S_OK;
  if (s.logout) {
    ++s.callDepth;
    s.logout();
    --s.callDepth;
  }
  std::vector<GuiWindow*> orphans;
  if (!keepProcedures && s.desktop) CollectWindowsOf(s.desktop, s.library, &orphans);
  // Closed from inside the library's own code, the image is freed when the
  // outermost call returns.
  if (!qorutils::CloseLibraryLater(s.library, s.callDepth, &s.pendingFree)) {
    char text[kPathSize + 64];
    std::snprintf(text, sizeof text, "Unable To Close GUI Library: '%.255s'", s.libraryPath);
    ErrorBox(text);
    return E_FAIL;
  }
  // Windows that outlive their library answer through the default procedure.
  for (GuiWindow* w : orphans) w->procedure = qorGUI_DefWindowProc;
  if (!orphans.empty())
    qorConsole_Print("qorGUI: %d window(s) of the closed GUI library '%s' now use the default procedure",
                     (int)orphans.size(), s.libraryPath);
  ForgetLibrary();
  return S_OK;
}
}  // namespace

void FinishPendingFree() { qorutils::FinishPendingFree(State().callDepth, &State().pendingFree); }

}  // namespace qorgui

using namespace qorgui;

HRESULT qorGUI_OpenGUILibrary(const char* name) {
  if (!name || !name[0]) {
    qorGUI_CloseGUILibrary();
    return S_OK;
  }
  // The library's file in the program folder; on a failure path holds the name
  // as far as it was formed.
  char path[kPathSize] = "";
  HMODULE library = qorutils::OpenLibraryInProgramFolder(name, path, sizeof path);
  if (!library) {
    NotFound(path[0] ? path : name);
    return E_FAIL;
  }
  static const char* const kNames[4] = {"Login", "Logout", "Update", "Render"};
  FARPROC procs[4];
  std::string missing;
  for (int i = 0; i < 4; ++i) {
    procs[i] = GetProcAddress(library, kNames[i]);
    if (!procs[i]) missing += std::string(kNames[i]) + "(...)\n";
  }
  if (!missing.empty()) {
    ErrorBox(("Proc(s) Not Found:\n\n" + missing).c_str());
    FreeLibrary(library);
    return E_FAIL;
  }
  GuiState& s = State();
  CloseLibrary(library == s.library);
  s.library = library;
  std::snprintf(s.libraryPath, sizeof s.libraryPath, "%s", path);
  s.login = reinterpret_cast<GuiLoginProc>(procs[0]);
  s.logout = reinterpret_cast<GuiLogoutProc>(procs[1]);
  s.update = reinterpret_cast<GuiUpdateProc>(procs[2]);
  s.render = reinterpret_cast<GuiRenderProc>(procs[3]);
  ++s.callDepth;
  s.login(0, 0);
  --s.callDepth;
  FinishPendingFree();
  return S_OK;
}

HRESULT qorGUI_CloseGUILibrary() {
  const HRESULT result = CloseLibrary(false);
  FinishPendingFree();
  return result;
}
