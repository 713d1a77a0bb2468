#pragma once
// Windows that record what they receive, a fake clock, recorded message boxes
// and the test GUI libraries, for the GUI host's tests.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qor/gui/gui.h"
#include "qor/gui/gui_test.h"
#include "qor/platform/system.h"

namespace guitest {

struct Received {
  void* window;
  int message;
  int32_t value;           // keys, characters, show argument
  GuiMouseRecord mouse;    // mouse messages
  const void* param1;
};

inline std::vector<Received> g_received;
inline std::vector<std::string> g_boxes;
inline DWORD g_tick = 1000;

inline DWORD FakeTick() { return g_tick; }

inline int RecordBox(const char* caption, const char* text, UINT) {
  g_boxes.push_back(std::string(caption) + "|" + text);
  return IDOK;
}

inline int32_t RecordingProc(void* window, QORGUI_WINMSG message, void* param1, void* param2) {
  Received r{window, message, 0, {}, param1};
  if (message >= 100 && message <= 102 && param1) r.value = *static_cast<int32_t*>(param1);
  if (message == 302 && param1) r.value = *static_cast<int*>(param1);
  if (message >= 201 && message <= 209 && param1) r.mouse = *static_cast<GuiMouseRecord*>(param1);
  g_received.push_back(r);
  return qorGUI_DefWindowProc(window, message, param1, param2);
}

// The messages a window received, in order.
inline std::vector<int> MessagesOf(void* window) {
  std::vector<int> out;
  for (const Received& r : g_received)
    if (r.window == window) out.push_back(r.message);
  return out;
}

inline int CountOf(void* window, int message) {
  int n = 0;
  for (const Received& r : g_received) n += r.window == window && r.message == message;
  return n;
}

// What a test GUI library recorded (see libs/test_gui_lib.cpp).
struct LibraryRecord {
  int logins, loginA, loginB;
  int logouts, updates, renders;
  uint32_t lastElapsed;
  int messages;
  char log[512];
};

// The file of a library in the program folder ("qorTestGUIFull.so").
inline std::string ProgramFile(const std::string& stem) {
  char folder[512] = "";
  qorSystem_GetProgramFolder(folder, sizeof folder);
  std::string path = folder;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path + stem + ".so";
}

inline std::string LibraryFile(const char* kind) { return ProgramFile(std::string("qorTestGUI") + kind); }

// An export of a loaded library of the program folder; null when it is not loaded.
inline void* ExportOf(const std::string& stem, const char* name) {
  void* handle = dlopen(ProgramFile(stem).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return nullptr;
  void* symbol = dlsym(handle, name);
  dlclose(handle);
  return symbol;
}

inline void* LibraryExport(const char* kind, const char* name) {
  return ExportOf(std::string("qorTestGUI") + kind, name);
}

inline bool LibraryLoaded(const char* kind) {
  void* handle = dlopen(LibraryFile(kind).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

inline LibraryRecord* Record(const char* kind = "Full") {
  auto fn = reinterpret_cast<void* (*)()>(LibraryExport(kind, "TestGui_Record"));
  return fn ? static_cast<LibraryRecord*>(fn()) : nullptr;
}

// A fresh desktop of 640 x 480 sample units on a 640 x 480 screen, a fake
// clock, recorded boxes; everything a test leaves is closed and destroyed.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_received.clear();
    g_boxes.clear();
    g_tick = 1000;
    qorSystem_SetTickSource(FakeTick);
    qorSystem_SetMessageBoxHook(RecordBox);
    qorGUITest_ResetClock();
    qorGUI_Initialize();
    qorGUI_SetupScreenResolution(640, 480);
    qorGUI_SetupSampleResolution(640, 480);
  }
  void TearDown() override {
    qorGUI_CloseGUILibrary();
    qorGUI_SetCapture(nullptr);
    qorGUI_SetFocus(nullptr);
    void* desktop = qorGUITest_Desktop();
    while (qorGUI_GetNumChildren(desktop) > 0) qorGUI_DestroyWindow(qorGUI_GetChild(desktop, 0));
    qorGUI_Finalize();
    qorSystem_SetMessageBoxHook(nullptr);
    qorSystem_SetTickSource(nullptr);
  }

  // A recording window.
  static void* Make(uint32_t style, int x, int y, int w, int h, void* parent = nullptr) {
    return qorGUI_CreateWindow(style, x, y, w, h, parent, RecordingProc, nullptr, 0);
  }
  // Opens the complete test library (so frames run) and runs its first frame,
  // which starts the clock.
  static void OpenLibrary() {
    ASSERT_EQ(qorGUI_OpenGUILibrary("qorTestGUIFull"), S_OK);
    qorGUI_Render();
  }
  // One frame, after the clock moved on by ms.
  static void Frame(uint32_t ms) {
    g_tick += ms;
    qorGUI_Render();
  }
};

}  // namespace guitest
