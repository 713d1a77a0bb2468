// The console window: showing and hiding, its window procedure, the input line
// with editing keys, history and completion, and the wait for a key (paging).
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "console/console_internal.h"
#include "console/console_platform.h"
#include "conwin_internal.h"
#include "qor/kernel/kernel.h"

namespace qorwin {

namespace {

bool g_waitWhenHeadless = false;  // tests: run the key wait's loop without a display

int InputLength() { return int(std::strlen(State().input)); }

// The input line becomes text (at most 126 characters), the cursor at its end.
void SetInput(const char* text) {
  WindowState& w = State();
  const size_t n = std::min(std::strlen(text ? text : ""), size_t(kInputMax));
  if (n) std::memmove(w.input, text, n);
  w.input[n] = 0;
  w.cursor = int(n);
}

void RestartBlink() {
  WindowState& w = State();
  w.cursorVisible = 1;
  w.blinkTick = qorcon::Tick();
}

void RestoreProcedure() {
  WindowState& w = State();
  if (!w.procInstalled) return;
  if (IsWindow(w.window)) SetWindowLongPtr(w.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(w.savedProc));
  w.procInstalled = false;
}

LRESULT PassOn(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = State().savedProc;
  if (!proc || proc == ConsoleWindowProc) return DefWindowProcA(window, message, wParam, lParam);
  return CallWindowProc(proc, window, message, wParam, lParam);
}

// Takes the character of the key that is going down off the queue, when it
// waits there: the window layer queues a key's character right after its
// key-down, so it is the next key message for the window. A key without a
// character (a dead key) leaves the queue alone: the kernel has the window
// layer drop the console key's composition as the key goes down, so the
// character typed after it comes as typed.
void DropKeyCharacter(HWND window) {
  if (!window || !IsWindow(window)) return;
  MSG next;
  if (PeekMessageA(&next, window, WM_KEYDOWN, WM_CHAR, PM_NOREMOVE) && next.message == WM_CHAR)
    PeekMessageA(&next, window, WM_CHAR, WM_CHAR, PM_REMOVE);
}

// The input line takes the character at the cursor while it has room.
void Insert(char c) {
  WindowState& w = State();
  const int length = InputLength();
  if (length >= kInputMax) return;
  w.cursor = std::clamp(w.cursor, 0, length);
  std::memmove(w.input + w.cursor + 1, w.input + w.cursor, size_t(length - w.cursor) + 1);
  w.input[w.cursor++] = c;
}

// The console key while shown: without Shift it hides the console, with Shift
// it types a "~", whatever character the keyboard's layout gives the key (a
// "`", a "~", a "^" or none); that character is typed neither into the line
// nor, once the console hides, into the game.
void ConsoleKey(HWND window) {
  DropKeyCharacter(window);
  if (GetKeyState(VK_SHIFT) < 0) {
    Insert('~');
    RestartBlink();
    LayoutInput();
  } else {
    EditKey(VK_OEM_3);
  }
}

void EnterInput() {
  char line[kInputSize];
  std::memcpy(line, State().input, sizeof(line));
  line[kInputSize - 1] = 0;
  SetInput("");
  LayoutInput();
  qorcon::EnterLine(line);
  LayoutInput();
}

std::string Trimmed(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  return text.substr(a, b - a);
}

// ----------------------------------------------------------------- hooks for the console

void ListMetrics(int* width, int* height, int* charWidth, int* charHeight) {
  RECT client, console;
  if (ConsoleRect(&client, &console)) {
    if (width) *width = console.right - console.left;
    if (height) *height = console.bottom - console.top;
  }
  if (HasFont()) {
    if (charWidth) *charWidth = int(State().charWidth);
    if (charHeight) *charHeight = int(State().charHeight);
  }
}

// Paging: a message loop of its own (with frames) until a character ends the
// wait, WM_CLOSE cancels it or WM_QUIT arrives; the quit is passed on to the
// main loop. Only while the console's window procedure takes the keyboard, and
// never without a display.
void WaitKey(char key) {
  WindowState& w = State();
  if ((qorSystem_IsHeadless() && !g_waitWhenHeadless) || !w.procInstalled || w.waiting) return;
  w.waiting = true;
  w.awaited = key;
  MSG msg;
  while (w.waiting && w.procInstalled) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(int(msg.wParam));
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      HRESULT hr = qorKernel_Render();
      if (FAILED(hr)) {
        qorKernel_InterpreteError(hr);
        PostQuitMessage(0);
      }
    }
  }
  w.waiting = false;
  w.awaited = 0;
}

void Finalize() {
  RestoreProcedure();
  ReleaseFont();
  FreeBuffers();
  State() = WindowState();
}

const qorcon::ConsoleWindowHooks kHooks = {LayoutText, LayoutInput, ListMetrics, WaitKey, Finalize};

struct HookInstaller {
  HookInstaller() { qorcon::SetWindowHooks(&kHooks); }
};
const HookInstaller g_installer;

}  // namespace

void SetWaitWhenHeadless(bool wait) { g_waitWhenHeadless = wait; }

WindowState& State() {
  static WindowState* state = new WindowState();  // never freed: outlives every static user
  return *state;
}

// ----------------------------------------------------------------- input line

void InputChar(unsigned code) {
  if (code == '`') {
    LayoutText();
    LayoutInput();
    return;
  }
  if (code == 13) {
    EnterInput();
    return;
  }
  const bool tilde = code == '~';  // typed though the font has no glyph for it
  if (code > 255 || (!tilde && !GlyphCell(static_cast<unsigned char>(code), nullptr, nullptr))) return;
  Insert(char(code));
  LayoutInput();
}

void EditKey(int key) {
  WindowState& w = State();
  qorcon::ConsoleState& s = qorcon::State();
  const int length = InputLength();
  w.cursor = std::clamp(w.cursor, 0, length);
  switch (key) {
    case VK_BACK:
      if (w.cursor > 0) {
        std::memmove(w.input + w.cursor - 1, w.input + w.cursor, size_t(length - w.cursor) + 1);
        --w.cursor;
      }
      break;
    case VK_TAB:
      Complete();
      break;
    case VK_ESCAPE:
      SetInput("");
      break;
    case VK_PRIOR:
      if (s.scroll < qorcon::kTextSize) ++s.scroll;  // the layout cuts it to the pages there are
      LayoutText();
      break;
    case VK_NEXT:
      if (s.scroll > 0) --s.scroll;
      LayoutText();
      break;
    case VK_END:
      w.cursor = length;
      break;
    case VK_HOME:
      w.cursor = 0;
      break;
    case VK_LEFT:
      if (w.cursor > 0) --w.cursor;
      break;
    case VK_RIGHT:
      if (w.cursor < length) ++w.cursor;
      break;
    case VK_UP:
      SetInput(qorcon::HistoryBrowse(-1));
      break;
    case VK_DOWN:
      SetInput(qorcon::HistoryBrowse(1));
      break;
    case VK_DELETE:
      if (w.cursor < length) std::memmove(w.input + w.cursor, w.input + w.cursor + 1, size_t(length - w.cursor));
      break;
    case VK_OEM_3:
      qorConsole_Hide();
      break;
    default:
      break;
  }
  RestartBlink();
  LayoutInput();
}

// TAB: completes the word of the input line to a command of its group (or of
// the root group), or to a group name followed by ":".
void Complete() {
  WindowState& w = State();
  const qorcon::ConsoleState& s = qorcon::State();
  const std::string line = Trimmed(w.input);
  const size_t colon = line.find(':');
  const bool hasGroup = colon != std::string::npos;
  std::string group = hasGroup ? Trimmed(line.substr(0, colon)) : std::string(s.currentGroup);
  size_t wordStart = hasGroup ? colon + 1 : 0;
  while (wordStart < line.size() && (line[wordStart] == ' ' || line[wordStart] == '\t')) ++wordStart;
  if (wordStart < line.size() && (line[wordStart] == '+' || line[wordStart] == '-')) ++wordStart;
  const std::string word = line.substr(wordStart);
  if (!word.empty()) {
    char groupName[qorcon::kGroupLen];
    qorcon::CopyBounded(groupName, sizeof(groupName), group.c_str());
    const std::string prefix = line.substr(0, wordStart);
    if (qorcon::ConsoleCommand* c = qorcon::FindCommandPrefix(groupName, word.c_str())) {
      if (std::strlen(c->name) > word.size()) SetInput((prefix + c->name + " ").c_str());
    } else if (!hasGroup) {
      for (qorcon::ConsoleCommand* g : qorcon::Commands()) {
        if (g->module[0] && strncasecmp(g->module, word.c_str(), word.size()) == 0) {
          SetInput((prefix + g->module + ":").c_str());
          break;
        }
      }
    }
  }
  w.cursor = InputLength();
}

}  // namespace qorwin

using namespace qorwin;

HRESULT qorConsole_Show() {
  qorcon::ConsoleState& s = qorcon::State();
  WindowState& w = State();
  if (!s.initialized || s.shown) return E_FAIL;
  s.shown = 1;
  qorcon::UrgentClear();
  qorcon::ReleaseHeldBinds();
  w.window = KernelWindow();
  // Shown by the console key (it is down as of the key message being handled):
  // its character is not typed.
  if (GetKeyState(VK_OEM_3) < 0) DropKeyCharacter(w.window);
  if (!w.procInstalled && w.window && IsWindow(w.window)) {
    LONG_PTR previous = SetWindowLongPtr(w.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ConsoleWindowProc));
    if (previous) {
      w.savedProc = reinterpret_cast<WNDPROC>(previous);
      w.procInstalled = true;
    }
  }
  w.direction = 1;
  w.animationStart = qorcon::Tick();
  RestartBlink();
  LayoutText();
  LayoutInput();
  return S_OK;
}

HRESULT qorConsole_Hide() {
  qorcon::ConsoleState& s = qorcon::State();
  WindowState& w = State();
  if (!s.initialized || !s.shown || w.direction == 0) return E_FAIL;
  RestoreProcedure();
  w.direction = 0;
  w.animationStart = qorcon::Tick();
  return S_OK;
}

HRESULT qorConsole_IsShow(int* shown) {
  const qorcon::ConsoleState& s = qorcon::State();
  if (!s.initialized) {
    if (shown) *shown = 0;
    return E_FAIL;
  }
  if (shown) *shown = s.shown ? 1 : 0;
  return S_OK;
}

int qorConsole_IsVisible() { return qorcon::State().shown ? 1 : 0; }

LRESULT ConsoleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowState& w = State();
  const qorcon::ConsoleState& s = qorcon::State();
  switch (message) {
    case WM_SIZE:
      LayoutText();
      LayoutInput();
      break;
    case WM_CLOSE:
      if (w.waiting) {
        w.waiting = false;
        return 1;
      }
      break;
    case WM_KEYDOWN:
      if (!w.waiting) {
        if (s.bindTestMode)
          qorcon::BindPress(int(wParam & 0xFF));
        else if (wParam == VK_OEM_3)
          ConsoleKey(window);
        else
          EditKey(int(wParam));
      }
      return 0;
    case WM_KEYUP:
      if (s.bindTestMode) qorcon::BindRelease(int(wParam & 0xFF));
      return 0;
    case WM_CHAR:
      if (w.waiting) {
        if (!w.awaited || char(wParam) == w.awaited) w.waiting = false;
      } else {
        InputChar(unsigned(wParam));
      }
      return 0;
    default:
      break;
  }
  return PassOn(window, message, wParam, lParam);
}
