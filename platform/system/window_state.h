#pragma once
// What the window, input and message-queue parts of the system layer share:
// the window records' system part, the one state of windows, keys and queue,
// and the few steps each part takes from the others. Private to the platform
// layer; one thread (the main loop's) owns all of it.
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "system_internal.h"

namespace qorplatform {

struct ClassRec {
  std::string name;
  ATOM atom = 0;
  WNDCLASSA wc{};
};

// The system layer's part of a window record.
struct SysWindow {
  ATOM classAtom = 0;
  UINT classStyle = 0;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  std::vector<unsigned char> extra;
  bool visible = false;
  bool destroying = false;
  int lastW = -1, lastH = -1;
};

struct WindowSystemState {
  std::vector<ClassRec> classes;
  ATOM nextAtom = 0xC000;
  std::vector<HWND> windows;  // live windows, oldest first
  std::deque<MSG> queue;
  bool quitPending = false;
  int quitCode = 0;
  bool keyDown[256] = {};
  bool keyPressedSinceQuery[256] = {};
  bool keyToggled[256] = {};
  // The key state as of the key messages taken off the queue so far (what
  // GetKeyState reads): a message's handler sees the keys as they were when
  // its key went down, however many later events one pump translated.
  bool keyDownAtMessage[256] = {};
  bool keyToggledAtMessage[256] = {};
  HWND capture = nullptr;
  HWND focus = nullptr;
  POINT cursorScreen{0, 0};
  int cursorCount = 0;
  int sdlState = 0;  // 0 not tried, 1 video, 2 events only, 3 nothing
  std::vector<std::pair<QorWindowDestroyListener, void*>> destroyListeners;
};

// The one state, kept to the end of the process.
WindowSystemState& State();
inline SysWindow* Sys(HWND w) { return static_cast<SysWindow*>(w->system); }

// ---- windows (window.cpp)
// The live window behind an SDL window or SDL window id; null when none.
HWND WindowFromSDL(SDL_Window* w);
HWND WindowFromID(Uint32 id);
// The oldest live window, or null.
HWND FirstWindow();
// Client size of the window's SDL window (0 × 0 without one).
void ClientSize(HWND w, int& cw, int& ch);
// Reports the client size when it differs from the last one reported.
void PostSizeIfChanged(HWND w, WPARAM kind);

// ---- message queue (message_queue.cpp)
// Queues a message for the window with the current time and cursor position.
void Post(HWND w, UINT message, WPARAM wp, LPARAM lp);
// Calls the window's procedure now (DefWindowProc without one); 0 for a window
// that is gone.
LRESULT Send(HWND w, UINT message, WPARAM wp, LPARAM lp);
// Whether a WM_CLOSE for the window waits in the queue.
bool CloseQueued(HWND w);

// ---- keys (window_input.cpp)
// A key message taken off the queue: its key's change enters the state that
// GetKeyState reads.
void TakeKeyMessage(const MSG& m);

}  // namespace qorplatform
