// Window classes, windows and the message queue over SDL.
//
// One thread owns all of this (the thread of the main loop). SDL events become
// Win32 messages when the queue is pumped: PeekMessage pumps before it looks.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "system_internal.h"

namespace {

const char* const kWindowDataKey = "qor.hwnd";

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

struct State {
  std::vector<ClassRec> classes;
  ATOM nextAtom = 0xC000;
  std::vector<HWND> windows;  // live windows, oldest first
  std::deque<MSG> queue;
  bool quitPending = false;
  int quitCode = 0;
  bool keyDown[256] = {};
  bool keyPressedSinceQuery[256] = {};
  bool keyToggled[256] = {};
  HWND capture = nullptr;
  HWND focus = nullptr;
  POINT cursorScreen{0, 0};
  int cursorCount = 0;
  int sdlState = 0;  // 0 not tried, 1 video, 2 events only, 3 nothing
  std::vector<std::pair<QorWindowDestroyListener, void*>> destroyListeners;
};

State& S() {
  static State* s = new State;  // kept to the end of the process
  return *s;
}

SysWindow* sys(HWND w) { return static_cast<SysWindow*>(w->system); }

bool sameName(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

ClassRec* findClass(const char* name, HINSTANCE instance, bool exactInstance) {
  auto& cls = S().classes;
  ClassRec* any = nullptr;
  for (auto& c : cls) {
    bool match = IS_INTRESOURCE(name) ? c.atom == (ATOM)(uintptr_t)name : sameName(c.name, name);
    if (!match) continue;
    if (c.wc.hInstance == instance) return &c;
    if (!any) any = &c;
  }
  return exactInstance ? nullptr : any;
}

HWND windowFromSDL(SDL_Window* w) {
  if (!w) return nullptr;
  auto* rec = static_cast<HWND>(SDL_GetWindowData(w, kWindowDataKey));
  return qorSys_IsLiveWindow(rec) ? rec : nullptr;
}

HWND windowFromID(Uint32 id) { return id ? windowFromSDL(SDL_GetWindowFromID(id)) : nullptr; }

HWND firstWindow() { return S().windows.empty() ? nullptr : S().windows.front(); }

// Keyboard input goes to the window SDL names, else the focus window, else the
// oldest window.
HWND keyTarget(Uint32 id) {
  if (HWND w = windowFromID(id)) return w;
  if (qorSys_IsLiveWindow(S().focus)) return S().focus;
  return firstWindow();
}

void clientSize(HWND w, int& cw, int& ch) {
  cw = ch = 0;
  if (w->sdl) SDL_GetWindowSize(w->sdl, &cw, &ch);
}

RECT frameOf(DWORD style, DWORD exStyle) {
  RECT r{0, 0, 0, 0};
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  return r;
}

void post(HWND w, UINT message, WPARAM wp, LPARAM lp) {
  MSG m{};
  m.hwnd = w;
  m.message = message;
  m.wParam = wp;
  m.lParam = lp;
  m.time = GetTickCount();
  m.pt = S().cursorScreen;
  S().queue.push_back(m);
}

LRESULT send(HWND w, UINT message, WPARAM wp, LPARAM lp) {
  if (!qorSys_IsLiveWindow(w)) return 0;
  WNDPROC proc = sys(w)->proc;
  return proc ? proc(w, message, wp, lp) : DefWindowProcA(w, message, wp, lp);
}

LPARAM sizeParam(int w, int h) { return MAKELPARAM(w, h); }

// Reports the client size when it differs from the last one reported.
void postSizeIfChanged(HWND w, WPARAM kind) {
  int cw, ch;
  clientSize(w, cw, ch);
  if (kind == SIZE_MINIMIZED) cw = ch = 0;
  SysWindow* s = sys(w);
  if (cw == s->lastW && ch == s->lastH) return;
  s->lastW = cw;
  s->lastH = ch;
  post(w, WM_SIZE, kind, sizeParam(cw, ch));
}

void sendSize(HWND w, WPARAM kind) {
  int cw, ch;
  clientSize(w, cw, ch);
  if (kind == SIZE_MINIMIZED) cw = ch = 0;
  sys(w)->lastW = cw;
  sys(w)->lastH = ch;
  send(w, WM_SIZE, kind, sizeParam(cw, ch));
}

// ---------------------------------------------------------------- keys

int vkFromScancode(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + (sc - SDL_SCANCODE_F1);
  if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) return VK_F13 + (sc - SDL_SCANCODE_F13);
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return VK_NUMPAD1 + (sc - SDL_SCANCODE_KP_1);
  switch (sc) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_RETURN: return VK_RETURN;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_NONUSHASH: return VK_OEM_5;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_NONUSBACKSLASH: return VK_OEM_102;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_KP_COMMA: return VK_SEPARATOR;
    case SDL_SCANCODE_APPLICATION: return VK_APPS;
    case SDL_SCANCODE_MENU: return VK_APPS;
    case SDL_SCANCODE_HELP: return VK_HELP;
    case SDL_SCANCODE_SELECT: return VK_SELECT;
    case SDL_SCANCODE_EXECUTE: return VK_EXECUTE;
    case SDL_SCANCODE_CLEAR: return VK_CLEAR;
    case SDL_SCANCODE_SLEEP: return VK_SLEEP;
    case SDL_SCANCODE_MUTE: return VK_VOLUME_MUTE;
    case SDL_SCANCODE_VOLUMEDOWN: return VK_VOLUME_DOWN;
    case SDL_SCANCODE_VOLUMEUP: return VK_VOLUME_UP;
    case SDL_SCANCODE_AUDIONEXT: return VK_MEDIA_NEXT_TRACK;
    case SDL_SCANCODE_AUDIOPREV: return VK_MEDIA_PREV_TRACK;
    case SDL_SCANCODE_AUDIOSTOP: return VK_MEDIA_STOP;
    case SDL_SCANCODE_AUDIOPLAY: return VK_MEDIA_PLAY_PAUSE;
    case SDL_SCANCODE_LCTRL: return VK_LCONTROL;
    case SDL_SCANCODE_RCTRL: return VK_RCONTROL;
    case SDL_SCANCODE_LSHIFT: return VK_LSHIFT;
    case SDL_SCANCODE_RSHIFT: return VK_RSHIFT;
    case SDL_SCANCODE_LALT: return VK_LMENU;
    case SDL_SCANCODE_RALT: return VK_RMENU;
    case SDL_SCANCODE_LGUI: return VK_LWIN;
    case SDL_SCANCODE_RGUI: return VK_RWIN;
    default: return 0;
  }
}

bool isExtendedKey(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_RCTRL: case SDL_SCANCODE_RALT: case SDL_SCANCODE_INSERT: case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_HOME: case SDL_SCANCODE_END: case SDL_SCANCODE_PAGEUP: case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_LEFT: case SDL_SCANCODE_RIGHT: case SDL_SCANCODE_UP: case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_KP_ENTER: case SDL_SCANCODE_KP_DIVIDE: case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_PRINTSCREEN: case SDL_SCANCODE_LGUI: case SDL_SCANCODE_RGUI: case SDL_SCANCODE_APPLICATION:
      return true;
    default:
      return false;
  }
}

// The left and right keys also count as the plain Shift, Control and Alt keys,
// which is what key messages carry.
int genericOf(int vk) {
  switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return vk;
  }
}

void setKey(int vk, bool down) {
  State& s = S();
  if (down && !s.keyDown[vk]) s.keyToggled[vk] = !s.keyToggled[vk];
  if (down) s.keyPressedSinceQuery[vk] = true;
  s.keyDown[vk] = down;
  int g = genericOf(vk);
  if (g != vk) {
    bool any = false;
    if (g == VK_SHIFT) any = s.keyDown[VK_LSHIFT] || s.keyDown[VK_RSHIFT];
    if (g == VK_CONTROL) any = s.keyDown[VK_LCONTROL] || s.keyDown[VK_RCONTROL];
    if (g == VK_MENU) any = s.keyDown[VK_LMENU] || s.keyDown[VK_RMENU];
    if (any && !s.keyDown[g]) s.keyToggled[g] = !s.keyToggled[g];
    if (any && down) s.keyPressedSinceQuery[g] = true;
    s.keyDown[g] = any;
  }
}

WPARAM mouseKeyFlags() {
  const State& s = S();
  WPARAM f = 0;
  if (s.keyDown[VK_LBUTTON]) f |= MK_LBUTTON;
  if (s.keyDown[VK_RBUTTON]) f |= MK_RBUTTON;
  if (s.keyDown[VK_SHIFT]) f |= MK_SHIFT;
  if (s.keyDown[VK_CONTROL]) f |= MK_CONTROL;
  if (s.keyDown[VK_MBUTTON]) f |= MK_MBUTTON;
  if (s.keyDown[VK_XBUTTON1]) f |= MK_XBUTTON1;
  if (s.keyDown[VK_XBUTTON2]) f |= MK_XBUTTON2;
  return f;
}

// The character a key-down gives without SDL text: Enter, Backspace, Tab, Esc
// and Control with a letter. 0 when none.
int controlChar(int vk, bool ctrl) {
  switch (vk) {
    case VK_RETURN: return ctrl ? 10 : 13;
    case VK_BACK: return ctrl ? 127 : 8;
    case VK_TAB: return ctrl ? 0 : 9;
    case VK_ESCAPE: return 27;
    default: break;
  }
  if (ctrl && vk >= 'A' && vk <= 'Z') return vk - 'A' + 1;
  return 0;
}

void onKey(const SDL_KeyboardEvent& e) {
  int vk = vkFromScancode(e.keysym.scancode);
  if (!vk) return;
  State& s = S();
  bool down = e.type == SDL_KEYDOWN;
  bool wasDown = s.keyDown[vk];
  setKey(vk, down);
  int msgVk = genericOf(vk);
  bool alt = s.keyDown[VK_MENU] || msgVk == VK_MENU;
  bool ctrl = s.keyDown[VK_CONTROL];
  bool sysKey = (alt && !ctrl) || msgVk == VK_F10;
  LPARAM lp = 1;
  if (isExtendedKey(e.keysym.scancode)) lp |= LPARAM(1) << 24;
  if (alt) lp |= LPARAM(1) << 29;
  if (!down || e.repeat || wasDown) lp |= LPARAM(1) << 30;
  if (!down) lp |= LPARAM(1) << 31;
  lp = (LPARAM)(DWORD)lp;
  HWND target = keyTarget(e.windowID);
  if (!target) return;
  UINT msg = down ? (sysKey ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sysKey ? WM_SYSKEYUP : WM_KEYUP);
  post(target, msg, (WPARAM)msgVk, lp);
  if (down && !s.keyDown[VK_MENU]) {
    int ch = controlChar(msgVk, ctrl);
    if (ch) post(target, WM_CHAR, (WPARAM)ch, lp);
  }
}

// Characters of SDL text input, one message per character that fits a byte.
void onText(const SDL_TextInputEvent& e) {
  HWND target = keyTarget(e.windowID);
  if (!target) return;
  State& s = S();
  UINT msg = (s.keyDown[VK_MENU] && !s.keyDown[VK_CONTROL]) ? WM_SYSCHAR : WM_CHAR;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(e.text);
  const unsigned char* end = p + strnlen(e.text, sizeof e.text);
  while (p < end) {
    unsigned cp = *p;
    int len = 1;
    if (cp >= 0xF0) { cp &= 0x07; len = 4; }
    else if (cp >= 0xE0) { cp &= 0x0F; len = 3; }
    else if (cp >= 0xC0) { cp &= 0x1F; len = 2; }
    else if (cp >= 0x80) { ++p; continue; }  // stray continuation byte
    if (end - p < len) break;
    bool ok = true;
    for (int i = 1; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    p += ok ? len : 1;
    if (!ok || cp < 32 || cp == 127 || cp > 0xFF) continue;
    post(target, msg, (WPARAM)cp, 1);
  }
}

// ---------------------------------------------------------------- mouse

HWND mouseTarget(Uint32 id, int& x, int& y) {
  HWND w = windowFromID(id);
  HWND cap = qorSys_IsLiveWindow(S().capture) ? S().capture : nullptr;
  if (cap && cap != w) {
    POINT p{x, y};
    if (w) ClientToScreen(w, &p);
    ScreenToClient(cap, &p);
    x = p.x;
    y = p.y;
    return cap;
  }
  if (!w && !id) w = firstWindow();
  return w;
}

void trackCursor(HWND w, int x, int y) {
  POINT p{x, y};
  ClientToScreen(w, &p);
  S().cursorScreen = p;
}

void onMotion(const SDL_MouseMotionEvent& e) {
  int x = e.x, y = e.y;
  HWND w = mouseTarget(e.windowID, x, y);
  if (!w) return;
  trackCursor(w, x, y);
  post(w, WM_MOUSEMOVE, mouseKeyFlags(), MAKELPARAM(x, y));
}

void onButton(const SDL_MouseButtonEvent& e) {
  int vk = 0;
  UINT down = 0, up = 0, dbl = 0;
  switch (e.button) {
    case SDL_BUTTON_LEFT: vk = VK_LBUTTON; down = WM_LBUTTONDOWN; up = WM_LBUTTONUP; dbl = WM_LBUTTONDBLCLK; break;
    case SDL_BUTTON_RIGHT: vk = VK_RBUTTON; down = WM_RBUTTONDOWN; up = WM_RBUTTONUP; dbl = WM_RBUTTONDBLCLK; break;
    case SDL_BUTTON_MIDDLE: vk = VK_MBUTTON; down = WM_MBUTTONDOWN; up = WM_MBUTTONUP; dbl = WM_MBUTTONDBLCLK; break;
    case SDL_BUTTON_X1: vk = VK_XBUTTON1; break;
    case SDL_BUTTON_X2: vk = VK_XBUTTON2; break;
    default: return;
  }
  bool pressed = e.type == SDL_MOUSEBUTTONDOWN;
  setKey(vk, pressed);
  int x = e.x, y = e.y;
  HWND w = mouseTarget(e.windowID, x, y);
  if (!w || !down) return;
  trackCursor(w, x, y);
  UINT msg = pressed ? down : up;
  if (pressed && e.clicks >= 2 && e.clicks % 2 == 0 && (sys(w)->classStyle & CS_DBLCLKS)) msg = dbl;
  post(w, msg, mouseKeyFlags(), MAKELPARAM(x, y));
}

void onWheel(const SDL_MouseWheelEvent& e) {
  int dummyX = 0, dummyY = 0;
  HWND w = mouseTarget(e.windowID, dummyX, dummyY);
  if (!w) return;
  int delta = e.y * WHEEL_DELTA;
  if (e.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
  POINT p = S().cursorScreen;
  post(w, WM_MOUSEWHEEL, (WPARAM)(DWORD)MAKELONG(mouseKeyFlags(), delta), MAKELPARAM(p.x, p.y));
}

// ---------------------------------------------------------------- window events

bool closeQueued(HWND w) {
  for (const MSG& m : S().queue)
    if (m.hwnd == w && m.message == WM_CLOSE) return true;
  return false;
}

void onWindowEvent(const SDL_WindowEvent& e) {
  HWND w = windowFromID(e.windowID);
  if (!w) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      if (!closeQueued(w)) post(w, WM_CLOSE, 0, 0);
      break;
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED: {
      Uint32 flags = w->sdl ? SDL_GetWindowFlags(w->sdl) : 0;
      if (flags & SDL_WINDOW_MINIMIZED) break;
      postSizeIfChanged(w, (flags & SDL_WINDOW_MAXIMIZED) ? SIZE_MAXIMIZED : SIZE_RESTORED);
      break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
      postSizeIfChanged(w, SIZE_MINIMIZED);
      break;
    case SDL_WINDOWEVENT_MOVED:
      post(w, WM_MOVE, 0, MAKELPARAM(e.data1, e.data2));
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      if (S().focus != w) {
        HWND old = qorSys_IsLiveWindow(S().focus) ? S().focus : nullptr;
        S().focus = w;
        if (old) post(old, WM_KILLFOCUS, (WPARAM)w, 0);
        post(w, WM_ACTIVATE, WA_ACTIVE, 0);
        post(w, WM_SETFOCUS, (WPARAM)old, 0);
      }
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // Key releases made elsewhere never arrive: nothing counts as held any more.
      std::memset(S().keyDown, 0, sizeof S().keyDown);
      if (S().focus == w) {
        S().focus = nullptr;
        post(w, WM_ACTIVATE, WA_INACTIVE, 0);
        post(w, WM_KILLFOCUS, 0, 0);
      }
      break;
    default:
      break;
  }
}

void translate(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: {
      // A request to end the program (a signal, the desktop): the main window
      // is asked to close, as its close box would.
      HWND w = nullptr;
      for (HWND c : S().windows)
        if (c->ownsWindow) { w = c; break; }
      if (!w) PostQuitMessage(0);
      else if (!closeQueued(w)) post(w, WM_CLOSE, 0, 0);
      break;
    }
    case SDL_WINDOWEVENT: onWindowEvent(e.window); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: onKey(e.key); break;
    case SDL_TEXTINPUT: onText(e.text); break;
    case SDL_MOUSEMOTION: onMotion(e.motion); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: onButton(e.button); break;
    case SDL_MOUSEWHEEL: onWheel(e.wheel); break;
    default: break;
  }
}

bool matches(const MSG& m, HWND w, UINT lo, UINT hi) {
  if (w == (HWND)(intptr_t)-1) {
    if (m.hwnd) return false;
  } else if (w && m.hwnd != w) {
    return false;
  }
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

}  // namespace

// ================================================================ internal

bool qorSys_IsLiveWindow(HWND window) {
  if (!window) return false;
  const auto& ws = S().windows;
  return std::find(ws.begin(), ws.end(), window) != ws.end();
}

bool qorSys_VideoReady() { return S().sdlState == 1; }

HWND qorSys_AdoptWindow(SDL_Window* sdl, bool owns, DWORD style) {
  if (!sdl) return nullptr;
  if (HWND existing = windowFromSDL(sdl)) return existing;
  auto* rec = new QorWindowRec;
  auto* s = new SysWindow;
  rec->sdl = sdl;
  rec->ownsWindow = owns;
  rec->system = s;
  s->style = style;
  s->visible = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0;
  SDL_SetWindowData(sdl, kWindowDataKey, rec);
  S().windows.push_back(rec);
  return rec;
}

// ================================================================ SDL

BOOL qorSystem_InitSDL() {
  State& s = S();
  if (s.sdlState == 0) {
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      s.sdlState = 1;
    } else {
      std::fprintf(stderr, "qorPlatform: no video (%s); running without windows\n", SDL_GetError());
      s.sdlState = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0 ? 2 : 3;
    }
  }
  return s.sdlState == 1 || s.sdlState == 2;
}

void qorSystem_PumpEvents() {
  if (!qorSystem_InitSDL()) return;
  SDL_PumpEvents();
  SDL_Event e;
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) translate(e);
}

void qorSys_ResetInput() {
  State& s = S();
  if (s.sdlState == 1 || s.sdlState == 2) {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  s.queue.clear();
  s.quitPending = false;
  s.quitCode = 0;
  std::memset(s.keyDown, 0, sizeof s.keyDown);
  std::memset(s.keyPressedSinceQuery, 0, sizeof s.keyPressedSinceQuery);
  std::memset(s.keyToggled, 0, sizeof s.keyToggled);
  if (s.capture) SDL_CaptureMouse(SDL_FALSE);
  s.capture = nullptr;
  s.cursorScreen = POINT{0, 0};
}

// ================================================================ classes

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
      !wc->lpszClassName[0] || wc->cbWndExtra < 0 || wc->cbWndExtra > 4096) {
    qorSys_SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (findClass(wc->lpszClassName, wc->hInstance, true)) {
    qorSys_SetError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  State& s = S();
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
    qorSys_SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ClassRec* c = findClass(className, instance, true);
  if (!c) {
    qorSys_SetError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  for (HWND w : S().windows)
    if (sys(w)->classAtom == c->atom) {
      qorSys_SetError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  auto& cls = S().classes;
  cls.erase(cls.begin() + (c - cls.data()));
  return TRUE;
}

// ================================================================ windows

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  if (!className) {
    qorSys_SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ClassRec* cls = findClass(className, instance, false);
  if (!cls) {
    qorSys_SetError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  if (!qorSystem_InitSDL() || !qorSys_VideoReady()) {
    qorSys_SetError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (width == CW_USEDEFAULT) width = 640;
  if (height == CW_USEDEFAULT) height = 480;
  RECT frame = frameOf(style, exStyle);
  int cw = std::max(1, width - (frame.right - frame.left));
  int ch = std::max(1, height - (frame.bottom - frame.top));
  int sx = x == CW_USEDEFAULT ? (int)SDL_WINDOWPOS_UNDEFINED : x - frame.left;
  int sy = x == CW_USEDEFAULT ? (int)SDL_WINDOWPOS_UNDEFINED : y - frame.top;
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
  if ((style & WS_CAPTION) != WS_CAPTION && (style & WS_POPUP)) flags |= SDL_WINDOW_BORDERLESS;
  // On X11 the window's visual fixes the depth and stencil the GL context can
  // have later: ask for the most the device will use.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_Window* sdl = SDL_CreateWindow(title ? title : "", sx, sy, cw, ch, flags);
  if (!sdl) {
    std::fprintf(stderr, "qorPlatform: CreateWindowEx: %s\n", SDL_GetError());
    qorSys_SetError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HWND w = qorSys_AdoptWindow(sdl, true, style & ~WS_VISIBLE);
  SysWindow* s = sys(w);
  s->classAtom = cls->atom;
  s->classStyle = cls->wc.style;
  s->proc = cls->wc.lpfnWndProc;
  s->exStyle = exStyle;
  s->instance = instance;
  s->id = (LONG_PTR)(uintptr_t)menu;
  s->extra.assign((size_t)cls->wc.cbWndExtra, 0);
  s->visible = false;

  CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, (LONG)style, title, className, exStyle};
  if (send(w, WM_CREATE, 0, (LPARAM)&cs) == -1 && qorSys_IsLiveWindow(w)) {
    DestroyWindow(w);
    return nullptr;
  }
  if (!qorSys_IsLiveWindow(w)) return nullptr;
  sendSize(w, SIZE_RESTORED);
  if (!qorSys_IsLiveWindow(w)) return nullptr;
  int px = 0, py = 0;
  SDL_GetWindowPosition(sdl, &px, &py);
  send(w, WM_MOVE, 0, MAKELPARAM(px, py));
  if ((style & WS_VISIBLE) && qorSys_IsLiveWindow(w)) ShowWindow(w, SW_SHOW);
  return qorSys_IsLiveWindow(w) ? w : nullptr;
}

BOOL DestroyWindow(HWND window) {
  if (!qorSys_IsLiveWindow(window) || sys(window)->destroying) {
    qorSys_SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  State& s = S();
  sys(window)->destroying = true;
  if (s.capture == window) ReleaseCapture();
  send(window, WM_DESTROY, 0, 0);
  send(window, WM_NCDESTROY, 0, 0);
  // Listeners still find the window and its SDL window; one may remove itself
  // or others while being told.
  auto listeners = s.destroyListeners;
  for (auto& l : listeners) l.first(window, l.second);
  if (s.focus == window) s.focus = nullptr;
  if (s.capture == window) s.capture = nullptr;
  s.windows.erase(std::find(s.windows.begin(), s.windows.end(), window));
  s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(), [&](const MSG& m) { return m.hwnd == window; }),
                s.queue.end());
  if (window->sdl) {
    SDL_SetWindowData(window->sdl, kWindowDataKey, nullptr);
    if (window->ownsWindow) SDL_DestroyWindow(window->sdl);
  }
  delete sys(window);
  delete window;
  return TRUE;
}

void qorSystem_AddWindowDestroyListener(QorWindowDestroyListener listener, void* user) {
  auto& ls = S().destroyListeners;
  if (listener && std::find(ls.begin(), ls.end(), std::make_pair(listener, user)) == ls.end())
    ls.emplace_back(listener, user);
}

void qorSystem_RemoveWindowDestroyListener(QorWindowDestroyListener listener, void* user) {
  auto& ls = S().destroyListeners;
  ls.erase(std::remove(ls.begin(), ls.end(), std::make_pair(listener, user)), ls.end());
}

BOOL IsWindow(HWND window) { return qorSys_IsLiveWindow(window) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND window) { return qorSys_IsLiveWindow(window) && sys(window)->visible ? TRUE : FALSE; }

BOOL ShowWindow(HWND window, int command) {
  if (!qorSys_IsLiveWindow(window)) {
    qorSys_SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  SysWindow* s = sys(window);
  SDL_Window* sdl = window->sdl;
  BOOL wasVisible = s->visible ? TRUE : FALSE;
  if (command == SW_HIDE) {
    if (s->visible) {
      if (sdl) SDL_HideWindow(sdl);
      s->visible = false;
      send(window, WM_SHOWWINDOW, FALSE, 0);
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
  if (!wasVisible) send(window, WM_SHOWWINDOW, TRUE, 0);
  if (!qorSys_IsLiveWindow(window)) return wasVisible;
  WPARAM kind = SIZE_RESTORED;
  if (command == SW_SHOWMINIMIZED || command == SW_MINIMIZE || command == SW_SHOWMINNOACTIVE) kind = SIZE_MINIMIZED;
  if (command == SW_SHOWMAXIMIZED) kind = SIZE_MAXIMIZED;
  if (!wasVisible || kind != SIZE_RESTORED || command == SW_RESTORE) sendSize(window, kind);
  bool activate = command != SW_SHOWNOACTIVATE && command != SW_SHOWNA && command != SW_SHOWMINNOACTIVE &&
                  kind != SIZE_MINIMIZED;
  if (activate && qorSys_IsLiveWindow(window) && S().focus != window) {
    send(window, WM_ACTIVATE, WA_ACTIVE, 0);
    if (qorSys_IsLiveWindow(window)) SetFocus(window);
  }
  return wasVisible;
}

BOOL UpdateWindow(HWND window) {
  if (!qorSys_IsLiveWindow(window)) {
    qorSys_SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  if (!qorSys_IsLiveWindow(window) || !rect) {
    qorSys_SetError(rect ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int cw, ch;
  clientSize(window, cw, ch);
  *rect = RECT{0, 0, cw, ch};
  return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  if (!qorSys_IsLiveWindow(window) || !rect) {
    qorSys_SetError(rect ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int cw, ch, x = 0, y = 0;
  clientSize(window, cw, ch);
  if (window->sdl) SDL_GetWindowPosition(window->sdl, &x, &y);
  RECT r{x, y, x + cw, y + ch};
  AdjustWindowRectEx(&r, sys(window)->style, FALSE, sys(window)->exStyle);
  *rect = r;
  return TRUE;
}

// The frame of a style: a sizing border of 8, a fixed one of 3 or a line of 1,
// a caption of 23 and a menu bar of 20 pixels (the sizes of a current desktop).
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) {
    qorSys_SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int border = 0;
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

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  if (!qorSys_IsLiveWindow(window) || !window->sdl) {
    qorSys_SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RECT frame = frameOf(sys(window)->style, sys(window)->exStyle);
  int cw = std::max(1, width - (frame.right - frame.left));
  int ch = std::max(1, height - (frame.bottom - frame.top));
  SDL_SetWindowPosition(window->sdl, x - frame.left, y - frame.top);
  SDL_SetWindowSize(window->sdl, cw, ch);
  send(window, WM_MOVE, 0, MAKELPARAM(x - frame.left, y - frame.top));
  if (qorSys_IsLiveWindow(window)) {
    int nw, nh;
    clientSize(window, nw, nh);
    if (nw != sys(window)->lastW || nh != sys(window)->lastH) sendSize(window, SIZE_RESTORED);
  }
  return TRUE;
}

BOOL SetWindowTextA(HWND window, const char* text) {
  if (!qorSys_IsLiveWindow(window)) {
    qorSys_SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (window->sdl) SDL_SetWindowTitle(window->sdl, text ? text : "");
  return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
  if (!qorSys_IsLiveWindow(window) || !point) return FALSE;
  int x = 0, y = 0;
  if (window->sdl) SDL_GetWindowPosition(window->sdl, &x, &y);
  point->x += x;
  point->y += y;
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  if (!qorSys_IsLiveWindow(window) || !point) return FALSE;
  int x = 0, y = 0;
  if (window->sdl) SDL_GetWindowPosition(window->sdl, &x, &y);
  point->x -= x;
  point->y -= y;
  return TRUE;
}

BOOL GetCursorPos(POINT* point) {
  if (!point) {
    qorSys_SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *point = S().cursorScreen;
  return TRUE;
}

int ShowCursor(BOOL show) {
  int& count = S().cursorCount;
  count += show ? 1 : -1;
  if (qorSys_VideoReady()) SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return count;
}

int GetSystemMetrics(int index) {
  if ((index != SM_CXSCREEN && index != SM_CYSCREEN) || !qorSystem_InitSDL() || !qorSys_VideoReady()) return 0;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
  return index == SM_CXSCREEN ? mode.w : mode.h;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  if (!qorSys_IsLiveWindow(window)) {
    qorSys_SetError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  SysWindow* s = sys(window);
  switch (index) {
    case GWLP_WNDPROC: return (LONG_PTR)s->proc;
    case GWLP_USERDATA: return s->userData;
    case GWL_STYLE: return (LONG_PTR)(s->style | (s->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE: return (LONG_PTR)s->exStyle;
    case GWLP_HINSTANCE: return (LONG_PTR)s->instance;
    case GWLP_ID: return s->id;
    default: break;
  }
  if (index < 0 || (size_t)index + sizeof(LONG_PTR) > s->extra.size()) {
    qorSys_SetError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG_PTR v;
  std::memcpy(&v, s->extra.data() + index, sizeof v);
  return v;
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  if (!qorSys_IsLiveWindow(window)) {
    qorSys_SetError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  SysWindow* s = sys(window);
  LONG_PTR old = 0;
  qorSys_SetError(ERROR_SUCCESS);
  switch (index) {
    case GWLP_WNDPROC:
      if (!value) {
        qorSys_SetError(ERROR_INVALID_PARAMETER);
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
    qorSys_SetError(ERROR_INVALID_INDEX);
    return 0;
  }
  std::memcpy(&old, s->extra.data() + index, sizeof old);
  std::memcpy(s->extra.data() + index, &value, sizeof value);
  return old;
}

namespace {
int g_stockTokens[8];
}

// Icons, cursors and brushes are tokens: nothing draws with them.
HICON LoadIconA(HINSTANCE, const char* name) { return name ? (HICON)&g_stockTokens[0] : nullptr; }
HCURSOR LoadCursorA(HINSTANCE, const char* name) { return name ? (HCURSOR)&g_stockTokens[1] : nullptr; }
HGDIOBJ GetStockObject(int object) {
  return object >= 0 && object <= 5 ? (HGDIOBJ)&g_stockTokens[2 + object] : nullptr;
}

// ================================================================ messages

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg) {
    qorSys_SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool threadOnly = window == (HWND)(intptr_t)-1;
  if (window && !threadOnly && !qorSys_IsLiveWindow(window)) {
    qorSys_SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  qorSystem_PumpEvents();
  State& s = S();
  for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
    if (!matches(*it, window, filterMin, filterMax)) continue;
    *msg = *it;
    if (removeFlags & PM_REMOVE) s.queue.erase(it);
    return TRUE;
  }
  bool quitInRange = (filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax);
  if (s.quitPending && (!window || threadOnly) && quitInRange) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = (WPARAM)(intptr_t)s.quitCode;
    msg->time = GetTickCount();
    msg->pt = s.cursorScreen;
    if (removeFlags & PM_REMOVE) s.quitPending = false;
    return TRUE;
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  return msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg || !qorSys_IsLiveWindow(msg->hwnd)) {
    if (msg && msg->hwnd) qorSys_SetError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!qorSys_IsLiveWindow(window)) return 0;
  switch (message) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (lParam & (LPARAM(1) << 29))) PostMessageA(window, WM_CLOSE, 0, 0);
      return 0;
    default: return 0;
  }
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!proc) {
    qorSys_SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return proc(window, message, wParam, lParam);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!qorSys_IsLiveWindow(window)) {
    qorSys_SetError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return send(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window && !qorSys_IsLiveWindow(window)) {
    qorSys_SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  post(window, message, wParam, lParam);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  S().quitPending = true;
  S().quitCode = exitCode;
}

// ================================================================ keys, capture, focus

SHORT GetAsyncKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  State& s = S();
  unsigned r = s.keyDown[virtualKey] ? 0x8000u : 0u;
  if (s.keyPressedSinceQuery[virtualKey]) r |= 1u;
  s.keyPressedSinceQuery[virtualKey] = false;
  return (SHORT)(uint16_t)r;
}

SHORT GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  const State& s = S();
  unsigned r = (s.keyDown[virtualKey] ? 0x8000u : 0u) | (s.keyToggled[virtualKey] ? 1u : 0u);
  return (SHORT)(uint16_t)r;
}

HWND SetCapture(HWND window) {
  if (!qorSys_IsLiveWindow(window)) {
    qorSys_SetError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  State& s = S();
  HWND old = qorSys_IsLiveWindow(s.capture) ? s.capture : nullptr;
  s.capture = window;
  if (qorSys_VideoReady()) SDL_CaptureMouse(SDL_TRUE);  // refused without a desktop; capture is kept anyway
  if (old && old != window) send(old, WM_CAPTURECHANGED, 0, (LPARAM)window);
  return old;
}

BOOL ReleaseCapture() {
  State& s = S();
  HWND old = qorSys_IsLiveWindow(s.capture) ? s.capture : nullptr;
  s.capture = nullptr;
  if (old) {
    if (qorSys_VideoReady()) SDL_CaptureMouse(SDL_FALSE);
    send(old, WM_CAPTURECHANGED, 0, 0);
  }
  return TRUE;
}

HWND GetCapture() { return qorSys_IsLiveWindow(S().capture) ? S().capture : nullptr; }

HWND GetFocus() { return qorSys_IsLiveWindow(S().focus) ? S().focus : nullptr; }

// One top-level window takes the input at a time: the active window is the
// focus window.
HWND GetActiveWindow() { return GetFocus(); }

HWND SetFocus(HWND window) {
  if (window && !qorSys_IsLiveWindow(window)) {
    qorSys_SetError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  State& s = S();
  HWND old = GetFocus();
  if (old == window) return old;
  s.focus = window;
  if (old) send(old, WM_KILLFOCUS, (WPARAM)window, 0);
  if (window && qorSys_IsLiveWindow(window)) send(window, WM_SETFOCUS, (WPARAM)old, 0);
  return old;
}
