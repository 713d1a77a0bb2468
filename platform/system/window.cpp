// Window classes and windows over SDL: creation, destruction, showing, sizes
// and positions, window data, the cursor, capture and focus.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "window_state.h"

using namespace qorplatform;

namespace {

// AdoptWindow stores the window record on its SDL window under this key and WindowFromSDL reads it
// back, which is how an SDL event finds its HWND. DestroyWindow clears it before the record is
// freed, because an SDL window the record does not own lives on.
const char* const kWindowDataKey = "qor.hwnd";

// The name is either an atom in pointer form or a string compared without regard to case. A class
// of the same instance wins at once; otherwise the first match of another instance is the answer,
// unless exactInstance is set. The pointer leads into the class list, so it goes stale once a
// class is added or erased.
ClassRec* FindClass(const char* name, HINSTANCE instance, bool exactInstance) {
  auto& cls = State().classes;
  ClassRec* any = nullptr;
  for (auto& c : cls) {
    bool match = IS_INTRESOURCE(name) ? c.atom == (ATOM)(uintptr_t)name : strcasecmp(c.name.c_str(), name) == 0;
    if (!match) continue;
    if (c.wc.hInstance == instance) return &c;
    if (!any) any = &c;
  }
  return exactInstance ? nullptr : any;
}

// Widening an empty rectangle leaves the frame's thickness in its sides, left and top as negative
// numbers. A style with WS_CAPTION and WS_THICKFRAME gives {-8, -31, 8, 8}, so callers subtract
// left and top to get from the outer corner to the client corner.
RECT FrameOf(DWORD style, DWORD exStyle) {
  RECT r{0, 0, 0, 0};
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  return r;
}

LPARAM SizeParam(int w, int h) { return MAKELPARAM(w, h); }

}  // namespace

namespace qorplatform {

WindowSystemState& State() {
  static WindowSystemState* s = new WindowSystemState;  // kept to the end of the process
  return *s;
}

// The stored pointer counts only while it is in the list of live windows.
HWND WindowFromSDL(SDL_Window* w) {
  if (!w) return nullptr;
  auto* rec = static_cast<HWND>(SDL_GetWindowData(w, kWindowDataKey));
  return IsLiveWindow(rec) ? rec : nullptr;
}

HWND WindowFromID(Uint32 id) { return id ? WindowFromSDL(SDL_GetWindowFromID(id)) : nullptr; }

// AdoptWindow appends, so the front is the oldest window still alive.
HWND FirstWindow() { return State().windows.empty() ? nullptr : State().windows.front(); }

void ClientSize(HWND w, int& cw, int& ch) {
  cw = ch = 0;
  if (w->sdl) SDL_GetWindowSize(w->sdl, &cw, &ch);
}

// Reports the client size when it differs from the last one reported.
void PostSizeIfChanged(HWND w, WPARAM kind) {
  int cw, ch;
  ClientSize(w, cw, ch);
  // A minimized window is reported as 0 by 0 whatever SDL says, so the size it is restored to
  // differs from the last one and is reported again.
  if (kind == SIZE_MINIMIZED) cw = ch = 0;
  SysWindow* s = Sys(w);
  if (cw == s->lastW && ch == s->lastH) return;
  s->lastW = cw;
  s->lastH = ch;
  Post(w, WM_SIZE, kind, SizeParam(cw, ch));
}

}  // namespace qorplatform

namespace {

// Unlike PostSizeIfChanged this sends at once, even for an unchanged size. The size is recorded
// first, so an SDL event that later brings the same size posts no second message. The window
// procedure may destroy the window, so callers must check IsLiveWindow before they touch it again.
void SendSize(HWND w, WPARAM kind) {
  int cw, ch;
  ClientSize(w, cw, ch);
  if (kind == SIZE_MINIMIZED) cw = ch = 0;
  Sys(w)->lastW = cw;
  Sys(w)->lastH = ch;
  Send(w, WM_SIZE, kind, SizeParam(cw, ch));
}

}  // namespace

// ================================================================ internal

bool qorplatform::IsLiveWindow(HWND window) {
  if (!window) return false;
  const auto& ws = State().windows;
  // The handle is compared and not dereferenced, so one that has already been destroyed may be
  // passed in.
  return std::find(ws.begin(), ws.end(), window) != ws.end();
}

// An SDL window that already has a record gets that one back, and owns and style are then ignored.
// A new record and its SysWindow last until DestroyWindow deletes both; owns decides whether the
// SDL window is destroyed with them.
HWND qorplatform::AdoptWindow(SDL_Window* sdl, bool owns, DWORD style) {
  if (!sdl) return nullptr;
  if (HWND existing = WindowFromSDL(sdl)) return existing;
  auto* rec = new QorWindowRec;
  auto* s = new SysWindow;
  rec->sdl = sdl;
  rec->ownsWindow = owns;
  rec->system = s;
  s->style = style;
  s->visible = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0;
  SDL_SetWindowData(sdl, kWindowDataKey, rec);
  State().windows.push_back(rec);
  return rec;
}

// ================================================================ classes

ATOM RegisterClassA(const WNDCLASSA* wc) {
  // The name must be a string, since the atom is handed out here. The lower bound on cbWndExtra
  // matters later: CreateWindowExA converts it to size_t, where a negative count would become a
  // huge one.
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
      !wc->lpszClassName[0] || wc->cbWndExtra < 0 || wc->cbWndExtra > 4096) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A name is unique per instance, without regard to case: "Main" and "MAIN" collide within one
  // instance but may be registered by two.
  if (FindClass(wc->lpszClassName, wc->hInstance, true)) {
    SetError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  WindowSystemState& s = State();
  ClassRec c;
  c.name = wc->lpszClassName;
  c.atom = s.nextAtom++;
  c.wc = *wc;
  c.wc.lpszClassName = nullptr;  // the copy in name is the one kept
  c.wc.lpszMenuName = nullptr;
  s.classes.push_back(c);
  return c.atom;
}

BOOL UnregisterClassA(const char* className, HINSTANCE instance) {
  if (!className) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ClassRec* c = FindClass(className, instance, true);
  if (!c) {
    SetError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Refused while a window still carries the atom, so the class of an existing window stays
  // registered.
  for (HWND w : State().windows)
    if (Sys(w)->classAtom == c->atom) {
      SetError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  auto& cls = State().classes;
  // The pointer's distance from the start of the list is the index to erase: the third class gives
  // 2.
  cls.erase(cls.begin() + (c - cls.data()));
  return TRUE;
}

// ================================================================ windows

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  if (!className) {
    SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A class registered by another instance will do when this instance has none of that name.
  ClassRec* cls = FindClass(className, instance, false);
  if (!cls) {
    SetError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  if (!qorSystem_InitSDL() || !VideoReady()) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (width == CW_USEDEFAULT) width = 640;
  if (height == CW_USEDEFAULT) height = 480;
  RECT frame = FrameOf(style, exStyle);
  // The caller gives the outer size, SDL takes the client size, so the frame comes off, with at
  // least one pixel left. The default 640 by 480 with a caption and a sizing border becomes 624 by
  // 441 (640 - 16 and 480 - 39).
  int cw = std::max(1, width - (frame.right - frame.left));
  int ch = std::max(1, height - (frame.bottom - frame.top));
  int sx = x == CW_USEDEFAULT ? (int)SDL_WINDOWPOS_UNDEFINED : x - frame.left;
  // x decides for both coordinates: when it is CW_USEDEFAULT, y is not used, as in Win32.
  int sy = x == CW_USEDEFAULT ? (int)SDL_WINDOWPOS_UNDEFINED : y - frame.top;
  // Created hidden whatever the style says; ShowWindow shows it at the end, after WM_CREATE,
  // WM_SIZE and WM_MOVE have gone out.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be set to count as a caption.
  // A popup with WS_BORDER alone is borderless to SDL.
  if ((style & WS_CAPTION) != WS_CAPTION && (style & WS_POPUP)) flags |= SDL_WINDOW_BORDERLESS;
  // On X11 the window's visual fixes the depth and stencil the GL context can
  // have later: ask for the most the device will use.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_Window* sdl = SDL_CreateWindow(title ? title : "", sx, sy, cw, ch, flags);
  if (!sdl) {
    std::fprintf(stderr, "qorPlatform: CreateWindowEx: %s\n", SDL_GetError());
    SetError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  WatchDisplayOf(sdl);
  // WS_VISIBLE is kept out of the stored style: the visible flag holds that state, and
  // GetWindowLongPtrA adds the bit back.
  HWND w = AdoptWindow(sdl, true, style & ~WS_VISIBLE);
  SysWindow* s = Sys(w);
  // All class data is copied before WM_CREATE is sent: the procedure must be in place for it, and
  // cls may go stale if the handler registers or unregisters a class.
  s->classAtom = cls->atom;
  s->classStyle = cls->wc.style;
  s->proc = cls->wc.lpfnWndProc;
  s->exStyle = exStyle;
  s->instance = instance;
  s->id = (LONG_PTR)(uintptr_t)menu;
  s->extra.assign((size_t)cls->wc.cbWndExtra, 0);
  s->visible = false;

  // The procedure sees the outer size with defaults filled in, but x, y and style as the caller
  // passed them, so x may still be CW_USEDEFAULT.
  CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, (LONG)style, title, className, exStyle};
  // A result of -1 refuses the window. The handler may also have destroyed it itself, so it is
  // looked up again before anything else is done with it, as after each later message.
  if (Send(w, WM_CREATE, 0, (LPARAM)&cs) == -1 && IsLiveWindow(w)) {
    DestroyWindow(w);
    return nullptr;
  }
  if (!IsLiveWindow(w)) return nullptr;
  SendSize(w, SIZE_RESTORED);
  if (!IsLiveWindow(w)) return nullptr;
  int px = 0, py = 0;
  SDL_GetWindowPosition(sdl, &px, &py);
  Send(w, WM_MOVE, 0, MAKELPARAM(px, py));
  if ((style & WS_VISIBLE) && IsLiveWindow(w)) ShowWindow(w, SW_SHOW);
  return IsLiveWindow(w) ? w : nullptr;
}

BOOL DestroyWindow(HWND window) {
  // The destroying flag makes a nested call, say from a WM_DESTROY handler, fail instead of
  // tearing the window down twice.
  if (!IsLiveWindow(window) || Sys(window)->destroying) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  WindowSystemState& s = State();
  Sys(window)->destroying = true;
  // Released while the window is still live, so it gets WM_CAPTURECHANGED before WM_DESTROY.
  if (s.capture == window) ReleaseCapture();
  Send(window, WM_DESTROY, 0, 0);
  Send(window, WM_NCDESTROY, 0, 0);
  // Listeners still find the window and its SDL window; one may remove itself
  // or others while being told.
  auto listeners = s.destroyListeners;
  for (auto& l : listeners) l.first(window, l.second);
  // Handlers and listeners above may have taken focus or capture again, so both are cleared here,
  // without messages, before the record goes.
  if (s.focus == window) s.focus = nullptr;
  if (s.capture == window) s.capture = nullptr;
  s.windows.erase(std::find(s.windows.begin(), s.windows.end(), window));
  // Messages still queued for the window would otherwise name a freed record.
  s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(), [&](const MSG& m) { return m.hwnd == window; }),
                s.queue.end());
  if (window->sdl) {
    SDL_SetWindowData(window->sdl, kWindowDataKey, nullptr);
    // On a display that went away, SDL's hiding of the window would wait for
    // ever for the server's word that it is hidden: the window goes with the
    // display instead.
    if (window->ownsWindow && !qorSystem_DisplayLost()) SDL_DestroyWindow(window->sdl);
  }
  // The SysWindow is reached through the record, so it must go first.
  delete Sys(window);
  delete window;
  return TRUE;
}

// Function and user pointer together identify a listener: adding the same pair twice has it called
// once, and removal needs the same pair.
void qorSystem_AddWindowDestroyListener(QorWindowDestroyListener listener, void* user) {
  auto& ls = State().destroyListeners;
  if (listener && std::find(ls.begin(), ls.end(), std::make_pair(listener, user)) == ls.end())
    ls.emplace_back(listener, user);
}

void qorSystem_RemoveWindowDestroyListener(QorWindowDestroyListener listener, void* user) {
  auto& ls = State().destroyListeners;
  ls.erase(std::remove(ls.begin(), ls.end(), std::make_pair(listener, user)), ls.end());
}

BOOL IsWindow(HWND window) { return IsLiveWindow(window) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND window) { return IsLiveWindow(window) && Sys(window)->visible ? TRUE : FALSE; }

// Returns whether the window was visible before, not whether the command succeeded. The handle is
// checked again after messages, as a handler may destroy the window.
BOOL ShowWindow(HWND window, int command) {
  if (!IsLiveWindow(window)) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  SysWindow* s = Sys(window);
  SDL_Window* sdl = window->sdl;
  BOOL wasVisible = s->visible ? TRUE : FALSE;
  if (command == SW_HIDE) {
    if (s->visible) {
      if (sdl) SDL_HideWindow(sdl);
      s->visible = false;
      Send(window, WM_SHOWWINDOW, FALSE, 0);
    }
    return wasVisible;
  }
  if (sdl) {
    SDL_ShowWindow(sdl);
    switch (command) {
      case SW_SHOWMINIMIZED: case SW_MINIMIZE: case SW_SHOWMINNOACTIVE: SDL_MinimizeWindow(sdl); break;
      case SW_SHOWMAXIMIZED: SDL_MaximizeWindow(sdl); break;
      case SW_RESTORE: SDL_RestoreWindow(sdl); break;
      default: break;
    }
  }
  s->visible = true;
  if (!wasVisible) Send(window, WM_SHOWWINDOW, TRUE, 0);
  if (!IsLiveWindow(window)) return wasVisible;
  WPARAM kind = SIZE_RESTORED;
  if (command == SW_SHOWMINIMIZED || command == SW_MINIMIZE || command == SW_SHOWMINNOACTIVE) kind = SIZE_MINIMIZED;
  if (command == SW_SHOWMAXIMIZED) kind = SIZE_MAXIMIZED;
  // Showing a window that is already visible with SW_SHOW sends no WM_SIZE; a first showing,
  // minimizing, maximizing and SW_RESTORE do, even at an unchanged size.
  if (!wasVisible || kind != SIZE_RESTORED || command == SW_RESTORE) SendSize(window, kind);
  bool activate = command != SW_SHOWNOACTIVATE && command != SW_SHOWNA && command != SW_SHOWMINNOACTIVE &&
                  kind != SIZE_MINIMIZED;
  // SetFocus records the focus here, so SDL's later focus event for the same window finds nothing
  // to change and posts no second activation.
  if (activate && IsLiveWindow(window) && State().focus != window) {
    Send(window, WM_ACTIVATE, WA_ACTIVE, 0);
    if (IsLiveWindow(window)) SetFocus(window);
  }
  return wasVisible;
}

BOOL UpdateWindow(HWND window) {
  if (!IsLiveWindow(window)) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  if (!IsLiveWindow(window) || !rect) {
    SetError(rect ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int cw, ch;
  ClientSize(window, cw, ch);
  *rect = RECT{0, 0, cw, ch};
  return TRUE;
}

// The outer rectangle is worked out from the stored style, not asked of SDL. A client area of 624
// by 441 at (108, 131) with a caption and a sizing border gives (100, 100) to (740, 580), the
// reverse of the sums in CreateWindowExA.
BOOL GetWindowRect(HWND window, RECT* rect) {
  if (!IsLiveWindow(window) || !rect) {
    SetError(rect ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int cw, ch, x = 0, y = 0;
  ClientSize(window, cw, ch);
  if (window->sdl) SDL_GetWindowPosition(window->sdl, &x, &y);
  RECT r{x, y, x + cw, y + ch};
  AdjustWindowRectEx(&r, Sys(window)->style, FALSE, Sys(window)->exStyle);
  *rect = r;
  return TRUE;
}

// The frame of a style: a sizing border of 8, a fixed one of 3 or a line of 1,
// a caption of 23 and a menu bar of 20 pixels (the sizes of a current desktop).
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int border = 0;
  // The first match wins, so a captioned window with WS_THICKFRAME gets 8 and one without it gets
  // 3.
  if (style & WS_THICKFRAME) border = 8;
  else if (style & WS_DLGFRAME) border = 3;
  else if (style & WS_BORDER) border = 1;
  if (exStyle & WS_EX_CLIENTEDGE) border += 2;
  int top = border;
  if ((style & WS_CAPTION) == WS_CAPTION) top += 23;
  if (menu) top += 20;
  rect->left -= border;
  rect->top -= top;
  rect->right += border;
  rect->bottom += border;
  return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

// Position and size are those of the outer window, as in CreateWindowExA. WM_MOVE carries the
// client corner.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  if (!IsLiveWindow(window) || !window->sdl) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RECT frame = FrameOf(Sys(window)->style, Sys(window)->exStyle);
  int cw = std::max(1, width - (frame.right - frame.left));
  int ch = std::max(1, height - (frame.bottom - frame.top));
  SDL_SetWindowPosition(window->sdl, x - frame.left, y - frame.top);
  SDL_SetWindowSize(window->sdl, cw, ch);
  Send(window, WM_MOVE, 0, MAKELPARAM(x - frame.left, y - frame.top));
  if (IsLiveWindow(window)) {
    int nw, nh;
    ClientSize(window, nw, nh);
    // SDL is asked for the size it really has, and WM_SIZE goes out only when that differs from
    // the last one reported.
    if (nw != Sys(window)->lastW || nh != Sys(window)->lastH) SendSize(window, SIZE_RESTORED);
  }
  return TRUE;
}

BOOL SetWindowTextA(HWND window, const char* text) {
  if (!IsLiveWindow(window)) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (window->sdl) SDL_SetWindowTitle(window->sdl, text ? text : "");
  return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
  if (!IsLiveWindow(window) || !point) return FALSE;
  int x = 0, y = 0;
  if (window->sdl) SDL_GetWindowPosition(window->sdl, &x, &y);
  point->x += x;
  point->y += y;
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  if (!IsLiveWindow(window) || !point) return FALSE;
  int x = 0, y = 0;
  if (window->sdl) SDL_GetWindowPosition(window->sdl, &x, &y);
  point->x -= x;
  point->y -= y;
  return TRUE;
}

BOOL GetCursorPos(POINT* point) {
  if (!point) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *point = State().cursorScreen;
  return TRUE;
}

// Shows and hides are counted, and the cursor is visible from 0 up. Two hides from 0 give -2, and
// one show then gives -1, still hidden.
int ShowCursor(BOOL show) {
  int& count = State().cursorCount;
  count += show ? 1 : -1;
  if (VideoReady()) SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return count;
}

int GetSystemMetrics(int index) {
  if ((index != SM_CXSCREEN && index != SM_CYSCREEN) || !qorSystem_InitSDL() || !VideoReady()) return 0;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
  return index == SM_CXSCREEN ? mode.w : mode.h;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  if (!IsLiveWindow(window)) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  SysWindow* s = Sys(window);
  switch (index) {
    case GWLP_WNDPROC: return (LONG_PTR)s->proc;
    case GWLP_USERDATA: return s->userData;
    case GWL_STYLE: return (LONG_PTR)(s->style | (s->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE: return (LONG_PTR)s->exStyle;
    case GWLP_HINSTANCE: return (LONG_PTR)s->instance;
    case GWLP_ID: return s->id;
    default: break;
  }
  // From 0 up the index is a byte offset into the extra bytes, and the whole value must fit. With
  // 16 bytes and an 8-byte LONG_PTR, 8 is the last valid index. The sign is tested first because
  // the cast would turn a negative index into a huge one.
  if (index < 0 || (size_t)index + sizeof(LONG_PTR) > s->extra.size()) {
    SetError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG_PTR v;
  // Copied bytewise, since the offset need not be aligned.
  std::memcpy(&v, s->extra.data() + index, sizeof v);
  return v;
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  if (!IsLiveWindow(window)) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  SysWindow* s = Sys(window);
  LONG_PTR old = 0;
  // Cleared first so that a caller can tell an old value of 0 from a failure.
  SetError(ERROR_SUCCESS);
  switch (index) {
    case GWLP_WNDPROC:
      if (!value) {
        SetError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = (LONG_PTR)s->proc;
      s->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_USERDATA: old = s->userData; s->userData = value; return old;
    case GWL_STYLE: old = (LONG_PTR)s->style; s->style = (DWORD)value & ~WS_VISIBLE; return old;
    case GWL_EXSTYLE: old = (LONG_PTR)s->exStyle; s->exStyle = (DWORD)value; return old;
    case GWLP_ID: old = s->id; s->id = value; return old;
    case GWLP_HINSTANCE: old = (LONG_PTR)s->instance; s->instance = (HINSTANCE)value; return old;
    default: break;
  }
  if (index < 0 || (size_t)index + sizeof(LONG_PTR) > s->extra.size()) {
    SetError(ERROR_INVALID_INDEX);
    return 0;
  }
  std::memcpy(&old, s->extra.data() + index, sizeof old);
  std::memcpy(s->extra.data() + index, &value, sizeof value);
  return old;
}

namespace {
// Only the addresses are used, as distinct non-null handles: 0 is the icon, 1 the cursor, and 2 to
// 7 are stock objects 0 to 5.
int g_stockTokens[8];
}

// Icons, cursors and brushes are tokens: nothing draws with them.
HICON LoadIconA(HINSTANCE, const char* name) { return name ? (HICON)&g_stockTokens[0] : nullptr; }
HCURSOR LoadCursorA(HINSTANCE, const char* name) { return name ? (HCURSOR)&g_stockTokens[1] : nullptr; }
HGDIOBJ GetStockObject(int object) {
  return object >= 0 && object <= 5 ? (HGDIOBJ)&g_stockTokens[2 + object] : nullptr;
}

// ================================================================ capture, focus

HWND SetCapture(HWND window) {
  if (!IsLiveWindow(window)) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  WindowSystemState& s = State();
  HWND old = IsLiveWindow(s.capture) ? s.capture : nullptr;
  s.capture = window;
  if (VideoReady()) SDL_CaptureMouse(SDL_TRUE);  // refused without a desktop; capture is kept anyway
  if (old && old != window) Send(old, WM_CAPTURECHANGED, 0, (LPARAM)window);
  return old;
}

BOOL ReleaseCapture() {
  WindowSystemState& s = State();
  HWND old = IsLiveWindow(s.capture) ? s.capture : nullptr;
  // Cleared before the message goes out, so a handler that calls ReleaseCapture again finds
  // nothing to release and the calls do not recurse.
  s.capture = nullptr;
  if (old) {
    if (VideoReady()) SDL_CaptureMouse(SDL_FALSE);
    Send(old, WM_CAPTURECHANGED, 0, 0);
  }
  return TRUE;
}

HWND GetCapture() { return IsLiveWindow(State().capture) ? State().capture : nullptr; }

HWND GetFocus() { return IsLiveWindow(State().focus) ? State().focus : nullptr; }

// One top-level window takes the input at a time: the active window is the
// focus window.
HWND GetActiveWindow() { return GetFocus(); }

HWND SetFocus(HWND window) {
  if (window && !IsLiveWindow(window)) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  WindowSystemState& s = State();
  HWND old = GetFocus();
  if (old == window) return old;
  // Set before the messages, so GetFocus already names the new window inside both handlers. A null
  // window just takes the focus away.
  s.focus = window;
  if (old) Send(old, WM_KILLFOCUS, (WPARAM)window, 0);
  if (window && IsLiveWindow(window)) Send(window, WM_SETFOCUS, (WPARAM)old, 0);
  return old;
}
