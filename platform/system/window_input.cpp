// Input translation: SDL's keyboard, text, mouse and window events become the
// Win32 messages of the queue, and the key state the key queries read.
//
// SDL events become messages when the queue is pumped: PeekMessage pumps
// before it looks.
#include <cstring>

#include "qor/platform/sdlwindow.h"
#include "window_state.h"

using namespace qorplatform;

namespace {

// Keyboard input goes to the window SDL names, else the focus window, else the
// oldest window.
HWND KeyTarget(Uint32 id) {
  if (HWND w = WindowFromID(id)) return w;
  if (IsLiveWindow(State().focus)) return State().focus;
  return FirstWindow();
}

// ---------------------------------------------------------------- keys

int VkFromScancode(SDL_Scancode sc) {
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

bool IsExtendedKey(SDL_Scancode sc) {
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
int GenericOf(int vk) {
  switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return vk;
  }
}

// A key goes down or up in a key state: the left and right keys move their
// plain key with them, and a key that goes down toggles.
void ApplyKey(bool* keyDown, bool* keyToggled, int vk, bool down) {
  if (down && !keyDown[vk]) keyToggled[vk] = !keyToggled[vk];
  keyDown[vk] = down;
  int g = GenericOf(vk);
  if (g != vk) {
    bool any = false;
    if (g == VK_SHIFT) any = keyDown[VK_LSHIFT] || keyDown[VK_RSHIFT];
    if (g == VK_CONTROL) any = keyDown[VK_LCONTROL] || keyDown[VK_RCONTROL];
    if (g == VK_MENU) any = keyDown[VK_LMENU] || keyDown[VK_RMENU];
    if (any && !keyDown[g]) keyToggled[g] = !keyToggled[g];
    keyDown[g] = any;
  }
}

void SetKey(int vk, bool down) {
  WindowSystemState& s = State();
  if (down) {
    s.keyPressedSinceQuery[vk] = true;
    s.keyPressedSinceQuery[GenericOf(vk)] = true;
  }
  ApplyKey(s.keyDown, s.keyToggled, vk, down);
}

// The scan codes that tell the left Shift from the right one in a key
// message's lParam (bits 16 to 23); Control and Alt tell theirs by the
// extended-key bit.
constexpr int kLeftShiftScan = 0x2A;
constexpr int kRightShiftScan = 0x36;

int ScanCodeOf(int vk) {
  if (vk == VK_LSHIFT) return kLeftShiftScan;
  if (vk == VK_RSHIFT) return kRightShiftScan;
  return 0;
}

WPARAM MouseKeyFlags() {
  const WindowSystemState& s = State();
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
int ControlChar(int vk, bool ctrl) {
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

void OnKey(const SDL_KeyboardEvent& e) {
  int vk = VkFromScancode(e.keysym.scancode);
  if (!vk) return;
  WindowSystemState& s = State();
  bool down = e.type == SDL_KEYDOWN;
  bool wasDown = s.keyDown[vk];
  SetKey(vk, down);
  int msgVk = GenericOf(vk);
  bool alt = s.keyDown[VK_MENU] || msgVk == VK_MENU;
  bool ctrl = s.keyDown[VK_CONTROL];
  bool sysKey = (alt && !ctrl) || msgVk == VK_F10;
  LPARAM lp = 1 | (LPARAM(ScanCodeOf(vk)) << 16);
  if (IsExtendedKey(e.keysym.scancode)) lp |= LPARAM(1) << 24;
  if (alt) lp |= LPARAM(1) << 29;
  if (!down || e.repeat || wasDown) lp |= LPARAM(1) << 30;
  if (!down) lp |= LPARAM(1) << 31;
  lp = (LPARAM)(DWORD)lp;
  HWND target = KeyTarget(e.windowID);
  if (!target) return;
  UINT msg = down ? (sysKey ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sysKey ? WM_SYSKEYUP : WM_KEYUP);
  Post(target, msg, (WPARAM)msgVk, lp);
  if (down && !s.keyDown[VK_MENU]) {
    int ch = ControlChar(msgVk, ctrl);
    if (ch) Post(target, WM_CHAR, (WPARAM)ch, lp);
  }
}

// Characters of SDL text input, one message per character that fits a byte.
// A character typed with the left Alt (and no Control) is a system character,
// as Alt with a key is a shortcut; one typed with the right Alt is an ordinary
// character: on the layouts that have one the right Alt is AltGr, which makes
// characters ("@", "~", "{" on many layouts), and on the others it leaves the
// key's own character.
void OnText(const SDL_TextInputEvent& e) {
  HWND target = KeyTarget(e.windowID);
  if (!target) return;
  WindowSystemState& s = State();
  UINT msg = (s.keyDown[VK_LMENU] && !s.keyDown[VK_CONTROL]) ? WM_SYSCHAR : WM_CHAR;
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
    Post(target, msg, (WPARAM)cp, 1);
  }
}

// ---------------------------------------------------------------- mouse

HWND MouseTarget(Uint32 id, int& x, int& y) {
  HWND w = WindowFromID(id);
  HWND cap = IsLiveWindow(State().capture) ? State().capture : nullptr;
  if (cap && cap != w) {
    POINT p{x, y};
    if (w) ClientToScreen(w, &p);
    ScreenToClient(cap, &p);
    x = p.x;
    y = p.y;
    return cap;
  }
  if (!w && !id) w = FirstWindow();
  return w;
}

void TrackCursor(HWND w, int x, int y) {
  POINT p{x, y};
  ClientToScreen(w, &p);
  State().cursorScreen = p;
}

void OnMotion(const SDL_MouseMotionEvent& e) {
  int x = e.x, y = e.y;
  HWND w = MouseTarget(e.windowID, x, y);
  if (!w) return;
  TrackCursor(w, x, y);
  Post(w, WM_MOUSEMOVE, MouseKeyFlags(), MAKELPARAM(x, y));
}

void OnButton(const SDL_MouseButtonEvent& e) {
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
  SetKey(vk, pressed);
  int x = e.x, y = e.y;
  HWND w = MouseTarget(e.windowID, x, y);
  if (!w || !down) return;
  TrackCursor(w, x, y);
  UINT msg = pressed ? down : up;
  if (pressed && e.clicks >= 2 && e.clicks % 2 == 0 && (Sys(w)->classStyle & CS_DBLCLKS)) msg = dbl;
  Post(w, msg, MouseKeyFlags(), MAKELPARAM(x, y));
}

void OnWheel(const SDL_MouseWheelEvent& e) {
  int dummyX = 0, dummyY = 0;
  HWND w = MouseTarget(e.windowID, dummyX, dummyY);
  if (!w) return;
  int delta = e.y * WHEEL_DELTA;
  if (e.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
  POINT p = State().cursorScreen;
  Post(w, WM_MOUSEWHEEL, (WPARAM)(DWORD)MAKELONG(MouseKeyFlags(), delta), MAKELPARAM(p.x, p.y));
}

// ---------------------------------------------------------------- window events

void OnWindowEvent(const SDL_WindowEvent& e) {
  HWND w = WindowFromID(e.windowID);
  if (!w) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      if (!CloseQueued(w)) Post(w, WM_CLOSE, 0, 0);
      break;
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED: {
      Uint32 flags = w->sdl ? SDL_GetWindowFlags(w->sdl) : 0;
      if (flags & SDL_WINDOW_MINIMIZED) break;
      PostSizeIfChanged(w, (flags & SDL_WINDOW_MAXIMIZED) ? SIZE_MAXIMIZED : SIZE_RESTORED);
      break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
      PostSizeIfChanged(w, SIZE_MINIMIZED);
      break;
    case SDL_WINDOWEVENT_MOVED:
      Post(w, WM_MOVE, 0, MAKELPARAM(e.data1, e.data2));
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      if (State().focus != w) {
        HWND old = IsLiveWindow(State().focus) ? State().focus : nullptr;
        State().focus = w;
        if (old) Post(old, WM_KILLFOCUS, (WPARAM)w, 0);
        Post(w, WM_ACTIVATE, WA_ACTIVE, 0);
        Post(w, WM_SETFOCUS, (WPARAM)old, 0);
      }
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // Key releases made elsewhere never arrive: nothing counts as held any more.
      std::memset(State().keyDown, 0, sizeof State().keyDown);
      std::memset(State().keyDownAtMessage, 0, sizeof State().keyDownAtMessage);
      if (State().focus == w) {
        State().focus = nullptr;
        Post(w, WM_ACTIVATE, WA_INACTIVE, 0);
        Post(w, WM_KILLFOCUS, 0, 0);
      }
      break;
    default:
      break;
  }
}

void Translate(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: {
      // A request to end the program (a signal, the desktop): the main window
      // is asked to close, as its close box would.
      HWND w = nullptr;
      for (HWND c : State().windows)
        if (c->ownsWindow) { w = c; break; }
      if (!w) PostQuitMessage(0);
      else if (!CloseQueued(w)) Post(w, WM_CLOSE, 0, 0);
      break;
    }
    case SDL_WINDOWEVENT: OnWindowEvent(e.window); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: OnKey(e.key); break;
    case SDL_TEXTINPUT: OnText(e.text); break;
    case SDL_MOUSEMOTION: OnMotion(e.motion); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: OnButton(e.button); break;
    case SDL_MOUSEWHEEL: OnWheel(e.wheel); break;
    default: break;
  }
}

// ---------------------------------------------------------------- composition

int g_uncomposedKey = 0;

// Seen as SDL makes each event, while it still reads the display's later
// events: a dead key's composition is dropped before the key after it can
// complete it. Restarting text input resets the input method's composition.
int DropComposition(void*, SDL_Event* e) {
  if (e->type == SDL_KEYDOWN && g_uncomposedKey && VkFromScancode(e->key.keysym.scancode) == g_uncomposedKey &&
      SDL_IsTextInputActive())
    SDL_StartTextInput();
  return 1;
}

}  // namespace

// ================================================================ SDL

void qorSystem_SetUncomposedKey(int virtualKey) {
  g_uncomposedKey = virtualKey > 0 && virtualKey < 256 ? virtualKey : 0;
  SDL_DelEventWatch(DropComposition, nullptr);
  if (g_uncomposedKey && qorSystem_InitSDL()) SDL_AddEventWatch(DropComposition, nullptr);
}

void qorSystem_PumpEvents() {
  if (!qorSystem_InitSDL()) return;
  qorSystem_PumpSDLEvents();
  SDL_Event e;
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) Translate(e);
  QuitIfDisplayLost();
}

void qorplatform::TakeKeyMessage(const MSG& m) {
  const bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
  if (!down && m.message != WM_KEYUP && m.message != WM_SYSKEYUP) return;
  int vk = int(m.wParam & 0xFF);
  if (!vk) return;
  const bool extended = (m.lParam >> 24) & 1;
  if (vk == VK_SHIFT) vk = ((m.lParam >> 16) & 0xFF) == kRightShiftScan ? VK_RSHIFT : VK_LSHIFT;
  if (vk == VK_CONTROL) vk = extended ? VK_RCONTROL : VK_LCONTROL;
  if (vk == VK_MENU) vk = extended ? VK_RMENU : VK_LMENU;
  WindowSystemState& s = State();
  ApplyKey(s.keyDownAtMessage, s.keyToggledAtMessage, vk, down);
}

void qorplatform::ResetInput() {
  WindowSystemState& s = State();
  if (s.sdlState == 1 || s.sdlState == 2) {
    qorSystem_PumpSDLEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  s.queue.clear();
  s.quitPending = false;
  s.quitCode = 0;
  std::memset(s.keyDown, 0, sizeof s.keyDown);
  std::memset(s.keyPressedSinceQuery, 0, sizeof s.keyPressedSinceQuery);
  std::memset(s.keyToggled, 0, sizeof s.keyToggled);
  std::memset(s.keyDownAtMessage, 0, sizeof s.keyDownAtMessage);
  std::memset(s.keyToggledAtMessage, 0, sizeof s.keyToggledAtMessage);
  if (s.capture) SDL_CaptureMouse(SDL_FALSE);
  s.capture = nullptr;
  s.cursorScreen = POINT{0, 0};
}

// ================================================================ keys

SHORT GetAsyncKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  WindowSystemState& s = State();
  unsigned r = s.keyDown[virtualKey] ? 0x8000u : 0u;
  if (s.keyPressedSinceQuery[virtualKey]) r |= 1u;
  s.keyPressedSinceQuery[virtualKey] = false;
  return (SHORT)(uint16_t)r;
}

// As of the key messages taken so far, not of the events translated so far.
SHORT GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  const WindowSystemState& s = State();
  unsigned r = (s.keyDownAtMessage[virtualKey] ? 0x8000u : 0u) | (s.keyToggledAtMessage[virtualKey] ? 1u : 0u);
  return (SHORT)(uint16_t)r;
}
