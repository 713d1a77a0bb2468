// A GUI library for the host's tests. Built twice: complete (all four entry
// points) and partial (only Login and Render, TEST_GUI_PARTIAL). It records
// what the host calls and offers windows whose procedure lies in this image.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "qor/gui/gui.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
struct Record {
  int logins = 0, loginA = -1, loginB = -1;
  int logouts = 0, updates = 0, renders = 0;
  uint32_t lastElapsed = 0xFFFFFFFFu;
  int messages = 0;
  char log[512] = "";
} g_record;

void Log(const char* event) {
  const size_t used = std::strlen(g_record.log);
  std::snprintf(g_record.log + used, sizeof g_record.log - used, "%s ", event);
}

// Counts what it receives; key 'C' closes the GUI library from inside.
int32_t LibraryProc(void* window, QORGUI_WINMSG message, void* param1, void* param2) {
  ++g_record.messages;
  if (message == QORGUI_WM_KEYDOWN && *static_cast<int32_t*>(param1) == 'C') qorGUI_CloseGUILibrary();
  return qorGUI_DefWindowProc(window, message, param1, param2);
}
}  // namespace

EXPORT void Login(int a, int b) {
  ++g_record.logins;
  g_record.loginA = a;
  g_record.loginB = b;
  Log("login");
}

EXPORT void Render() {
  ++g_record.renders;
  Log("render");
}

#ifndef TEST_GUI_PARTIAL
EXPORT void Logout() {
  ++g_record.logouts;
  Log("logout");
}

EXPORT void Update(uint32_t elapsed) {
  ++g_record.updates;
  g_record.lastElapsed = elapsed;
  Log("update");
}
#endif

EXPORT void* TestGui_Record() { return &g_record; }
EXPORT void* TestGui_CreateWindow(uint32_t style, int x, int y, int w, int h, void* parent) {
  return qorGUI_CreateWindow(style, x, y, w, h, parent, LibraryProc, nullptr, 0);
}
