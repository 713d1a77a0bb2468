// A sample GUI library: a main menu of three buttons that run console lines, a
// text box that takes typed characters, and a model view. Drawing comes from the
// host's 2D drawing exports; until those exist the windows draw nothing but
// still take input.
#include <cstdint>
#include <cstring>

#include "qor/gui/gui.h"
#include "qor/kernel/console.h"

namespace {

constexpr int kSampleWidth = 640;
constexpr int kSampleHeight = 480;
constexpr uint32_t kStyle = QORGUI_STYLE_VISIBLE | QORGUI_STYLE_TABSTOP;

struct Button {
  const char* label;
  const char* command;  // the console line a click runs
  void* window;
  int pressed;
};

Button g_buttons[3] = {
    {"Start", "Shell:LoadWorld demo", nullptr, 0},
    {"Console", "Print Sample GUI: console button", nullptr, 0},
    {"Quit", "Shell:Quit", nullptr, 0},
};

void* g_menu = nullptr;
void* g_textBox = nullptr;
void* g_modelView = nullptr;
char g_text[64] = "";

bool Inside(void* window, const GuiMouseRecord* mouse) {
  int x = 0, y = 0, w = 0, h = 0;
  qorGUI_GetWindowPos(window, &x, &y);
  qorGUI_GetWindowSize(window, &w, &h);
  return mouse->x >= x && mouse->x <= x + w && mouse->y >= y && mouse->y <= y + h;
}

int32_t ButtonProc(void* window, QORGUI_WINMSG message, void* param1, void* param2) {
  auto* button = static_cast<Button*>(param2);
  switch (message) {
    case QORGUI_WM_LBUTTONDOWN:
      button->pressed = 1;
      qorGUI_SetCapture(window);
      qorGUI_SetFocus(window);
      return 0;
    case QORGUI_WM_LBUTTONUP: {
      const bool click = button->pressed && Inside(window, static_cast<GuiMouseRecord*>(param1));
      button->pressed = 0;
      qorGUI_ReleaseCapture(window);
      if (click) qorConsole_ExecuteString(button->command);
      return 0;
    }
    case QORGUI_WM_KEYDOWN:
      if (*static_cast<int32_t*>(param1) == 13) qorConsole_ExecuteString(button->command);
      return 0;
    default:
      return qorGUI_DefWindowProc(window, message, param1, param2);
  }
}

int32_t TextBoxProc(void* window, QORGUI_WINMSG message, void* param1, void* param2) {
  if (message == QORGUI_WM_LBUTTONDOWN) {
    qorGUI_SetFocus(window);
    return 0;
  }
  if (message == QORGUI_WM_CHAR) {
    const int32_t c = *static_cast<int32_t*>(param1);
    const size_t length = std::strlen(g_text);
    if (c == 8) {
      if (length) g_text[length - 1] = 0;
    } else if (c == 9) {
      qorGUI_SetFocusNext();
    } else if (c >= 32 && c < 127 && length + 1 < sizeof g_text) {
      g_text[length] = (char)c;
      g_text[length + 1] = 0;
    }
    return 0;
  }
  return qorGUI_DefWindowProc(window, message, param1, param2);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void Login(int, int) {
  qorGUI_SetupSampleResolution(kSampleWidth, kSampleHeight);
  qorGUI_SetDesktopColor(0xFF203040u);
  g_menu = qorGUI_CreateWindow(QORGUI_STYLE_VISIBLE, 220, 120, 200, 240, nullptr, nullptr, nullptr, 1);
  for (int i = 0; i < 3; ++i)
    g_buttons[i].window =
        qorGUI_CreateWindow(kStyle, 20, 20 + 50 * i, 160, 40, g_menu, ButtonProc, &g_buttons[i], 10 + i);
  g_textBox = qorGUI_CreateWindow(kStyle, 20, 170, 160, 24, g_menu, TextBoxProc, nullptr, 20);
  g_modelView = qorGUI_CreateWindow(QORGUI_STYLE_VISIBLE, 440, 120, 160, 160, nullptr, nullptr, nullptr, 30);
  g_text[0] = 0;
  qorGUI_SelectWindow(g_menu, 1);
}

__attribute__((visibility("default"))) void Logout() {
  qorGUI_SetFocus(nullptr);
  if (g_modelView) qorGUI_DestroyWindow(g_modelView);
  if (g_menu) qorGUI_DestroyWindow(g_menu);
  g_menu = g_textBox = g_modelView = nullptr;
  for (Button& b : g_buttons) b.window = nullptr;
}

__attribute__((visibility("default"))) void Update(uint32_t) {}

__attribute__((visibility("default"))) void Render() {}

// What the text box holds (for a look from the console or a test).
__attribute__((visibility("default"))) const char* SampleGUI_Text() { return g_text; }
}
