// The message queue: posted messages, the quit request, and sending and
// dispatching to window procedures.
#include <deque>

#include "window_state.h"

using namespace qorplatform;

namespace {

// A window of -1 takes only messages posted to no window, null takes messages of every window, and
// any other handle must match exactly.
bool Matches(const MSG& m, HWND w, UINT lo, UINT hi) {
  if (w == (HWND)(intptr_t)-1) {
    if (m.hwnd) return false;
  } else if (w && m.hwnd != w) {
    return false;
  }
  // Zero for both ends means no range. With lo above 0 and hi 0, nothing matches.
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

}  // namespace

namespace qorplatform {

// Time and cursor position are taken at posting, not when the message is read. The window is not
// checked here; PostMessageA does that before it calls.
void Post(HWND w, UINT message, WPARAM wp, LPARAM lp) {
  MSG m{};
  m.hwnd = w;
  m.message = message;
  m.wParam = wp;
  m.lParam = lp;
  m.time = GetTickCount();
  m.pt = State().cursorScreen;
  State().queue.push_back(m);
}

// Calls the window procedure at once, past the queue, so the result is the procedure's own. A
// window without a procedure gets the default handling.
LRESULT Send(HWND w, UINT message, WPARAM wp, LPARAM lp) {
  if (!IsLiveWindow(w)) return 0;
  WNDPROC proc = Sys(w)->proc;
  return proc ? proc(w, message, wp, lp) : DefWindowProcA(w, message, wp, lp);
}

bool CloseQueued(HWND w) {
  for (const MSG& m : State().queue)
    if (m.hwnd == w && m.message == WM_CLOSE) return true;
  return false;
}

}  // namespace qorplatform

// ================================================================ messages

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool threadOnly = window == (HWND)(intptr_t)-1;
  if (window && !threadOnly && !IsLiveWindow(window)) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Runs before the scan, so a message it posts can be returned by this same call.
  qorSystem_PumpEvents();
  WindowSystemState& s = State();
  for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
    if (!Matches(*it, window, filterMin, filterMax)) continue;
    *msg = *it;
    // The message was copied out first, because erase ends the iterator. A mere peek leaves the
    // queue as it was and skips TakeKeyMessage.
    if (removeFlags & PM_REMOVE) {
      s.queue.erase(it);
      TakeKeyMessage(*msg);
    }
    return TRUE;
  }
  // Reached only when no queued message matched, so posted messages come before the quit. A filter
  // on one window never reports it.
  bool quitInRange = (filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax);
  if (s.quitPending && (!window || threadOnly) && quitInRange) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = (WPARAM)(intptr_t)s.quitCode;
    msg->time = GetTickCount();
    msg->pt = s.cursorScreen;
    // Without PM_REMOVE the request stays pending and the next peek reports it again.
    if (removeFlags & PM_REMOVE) s.quitPending = false;
    return TRUE;
  }
  return FALSE;
}

// Only tells whether the message is a key press; no character message is posted from here.
BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  return msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg || !IsLiveWindow(msg->hwnd)) {
    // A message without a window, as WM_QUIT is, returns 0 and sets no error.
    if (msg && msg->hwnd) SetError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return Send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsLiveWindow(window)) return 0;
  switch (message) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam says Alt was down. The close is posted, not done here, so the window's
      // own procedure sees WM_CLOSE first and may handle it differently.
      if (wParam == VK_F4 && (lParam & (LPARAM(1) << 29))) PostMessageA(window, WM_CLOSE, 0, 0);
      return 0;
    default: return 0;
  }
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!proc) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return proc(window, message, wParam, lParam);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsLiveWindow(window)) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return Send(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window && !IsLiveWindow(window)) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Post(window, message, wParam, lParam);
  return TRUE;
}

// Kept as a flag beside the queue, not as an entry: a second call before it is read only replaces
// the exit code.
void PostQuitMessage(int exitCode) {
  State().quitPending = true;
  State().quitCode = exitCode;
}
