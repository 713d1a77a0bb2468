// A sample GUI library: a main menu of three buttons that run console lines, a
// text box that takes typed characters, and a model view of the sample hull
// turning on its stand. It draws with the host's 2D drawing, text and model
// exports, in the font the build renders into base/fonts.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "qor/gui/gui.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"

namespace {

// Login builds the windows and hands each one its procedure; from then on the host drives
// everything by sending messages to those procedures. They share the file's globals: the window
// handles, the typed text, the font, the hull and a clock that Update advances and the model view
// reads. A button carries its own record as the window's user pointer, so one procedure serves all
// three. Logout takes the windows down and clears the handles, after which Login can build them
// again.
constexpr int kSampleWidth = 640;
constexpr int kSampleHeight = 480;
constexpr uint32_t kStyle = QORGUI_STYLE_VISIBLE | QORGUI_STYLE_TABSTOP;

struct Button {
  const char* label;
  const char* command;  // the console line a click runs
  void* window;
  int pressed;
  int hovered;
};

// Login walks this table by index, so the order here sets each button's place in the menu and its
// window id.
Button g_buttons[3] = {
    {"Start", "Shell:LoadWorld demo", nullptr, 0, 0},
    {"Console", "Print Sample GUI: console button", nullptr, 0, 0},
    {"Quit", "Shell:Quit", nullptr, 0, 0},
};

void* g_menu = nullptr;
void* g_textBox = nullptr;
void* g_modelView = nullptr;
// Holds at most 63 characters and the terminator; TextBoxProc keeps it terminated after each edit.
char g_text[64] = "";
void* g_font = nullptr;
void* g_hull = nullptr;
uint32_t g_time = 0;  // milliseconds since login, for the turning model

// Font, size and alignment are set before each draw, so a label does not depend on what was drawn
// before it.
void Label(void* window, const char* text, int w, int h, QORGUI_TEXTALIGN align, uint32_t colour) {
  qorGUI_SetFont(g_font, colour);
  qorGUI_SetFontSize(22, 15);
  qorGUI_SetFontAlign(align, QORGUI_ALIGN_CENTRE);
  qorGUI_DrawString(window, text, 8, 0, w - 8, h, QOR3DAPI_BLEND_ALPHA, 1);
}

int32_t MenuProc(void* window, QORGUI_WINMSG message, void* param1, void* param2) {
  if (message == QORGUI_WM_RENDER) {
    int w = 0, h = 0;
    qorGUI_GetWindowSize(window, &w, &h);
    qorGUI_DrawRect(window, 0, 0, w, h, 0xE0203040u, nullptr, QOR3DAPI_BLEND_ALPHA, 0);
    qorGUI_DrawFrame(window, 0, 0, w, h, 0xFFC0D0E0u, 0.0f);
    return 0;
  }
  return qorGUI_DefWindowProc(window, message, param1, param2);
}

int32_t ModelViewProc(void* window, QORGUI_WINMSG message, void* param1, void* param2) {
  if (message == QORGUI_WM_RENDER) {
    int w = 0, h = 0;
    qorGUI_GetWindowSize(window, &w, &h);
    qorGUI_DrawRect(window, 0, 0, w, h, 0xFF101820u, nullptr, QOR3DAPI_BLEND_ALPHA, 0);
    qorGUI_DrawFrame(window, 0, 0, w, h, 0xFFC0D0E0u, 0.0f);
    if (g_hull) {
      const float r = qorGUI_GetModelRadius(g_hull);
      // The remainder is taken on the integer, so the float stays precise however long the session
      // runs. One turn takes 12 seconds: at 15000 ms the remainder is 3000, a quarter turn, which
      // puts the eye at (2.2r, 0.9r, 0). The eye circles while the hull stays still.
      const float turn = (float)(g_time % 12000u) / 12000.0f * 6.2831853f;
      const float eye[3] = {std::sin(turn) * r * 2.2f, r * 0.9f, -std::cos(turn) * r * 2.2f};
      // The inset of 2 keeps the view off the frame drawn above. Eye and distances scale with the
      // radius, so a hull of another size is framed alike.
      qorGUI_SetViewport(window, 2, 2, w - 2, h - 2, 60.0f, r * 0.05f, r * 20.0f, eye, nullptr, nullptr);
      qorGUI_RenderModel(g_hull, 1.0f, 0xFFFFFFFFu);
      qorGUI_RestoreViewport();
    }
    return 0;
  }
  return qorGUI_DefWindowProc(window, message, param1, param2);
}

// Both edges count as inside: with x 20 and w 160, 20 through 180 are accepted.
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
      // With the mouse captured, the release reaches this button even when the pointer has left
      // it, so pressed gets cleared.
      qorGUI_SetCapture(window);
      qorGUI_SetFocus(window);
      return 0;
    case QORGUI_WM_LBUTTONUP: {
      // A click needs the press and the release on the same button; dragging off before letting go
      // cancels it. This is read before pressed is cleared below.
      const bool click = button->pressed && Inside(window, static_cast<GuiMouseRecord*>(param1));
      button->pressed = 0;
      qorGUI_ReleaseCapture(window);
      // Runs last, so the button is already at rest and the capture given up whatever the command
      // does.
      if (click) qorConsole_ExecuteString(button->command);
      return 0;
    }
    case QORGUI_WM_KEYDOWN:
      // 13 is Enter, which runs the command without a press or release.
      if (*static_cast<int32_t*>(param1) == 13) qorConsole_ExecuteString(button->command);
      return 0;
    case QORGUI_WM_MOUSEENTER:
      button->hovered = 1;
      return 0;
    case QORGUI_WM_MOUSELEAVE:
      button->hovered = 0;
      return 0;
    case QORGUI_WM_RENDER: {
      int w = 0, h = 0;
      qorGUI_GetWindowSize(window, &w, &h);
      // Pressed wins over hovered.
      const uint32_t face = button->pressed ? 0xFF5070A0u : button->hovered ? 0xFF406090u : 0xFF304870u;
      qorGUI_DrawRect(window, 0, 0, w, h, face, nullptr, QOR3DAPI_BLEND_ALPHA, 0);
      if (qorGUI_IsWindowFocused(window)) qorGUI_DrawFrame(window, 1, 1, w - 1, h - 1, 0xFFFFE080u, 0.0f);
      Label(window, button->label, w, h, QORGUI_ALIGN_CENTRE, 0xFFFFFFFFu);
      return 0;
    }
    default:
      return qorGUI_DefWindowProc(window, message, param1, param2);
  }
}

int32_t TextBoxProc(void* window, QORGUI_WINMSG message, void* param1, void* param2) {
  if (message == QORGUI_WM_LBUTTONDOWN) {
    qorGUI_SetFocus(window);
    return 0;
  }
  if (message == QORGUI_WM_RENDER) {
    int w = 0, h = 0;
    qorGUI_GetWindowSize(window, &w, &h);
    qorGUI_DrawRect(window, 0, 0, w, h, 0xFFE8E8E8u, nullptr, QOR3DAPI_BLEND_ALPHA, 0);
    // One byte more than the text, for the cursor: 63 characters, the underscore and the
    // terminator fill it exactly.
    char shown[sizeof g_text + 1];
    std::snprintf(shown, sizeof shown, "%s%s", g_text, qorGUI_IsWindowFocused(window) ? "_" : "");
    if (shown[0]) Label(window, shown, w, h, QORGUI_ALIGN_LEFT_TOP, 0xFF000000u);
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
  g_font = qorGUI_CreateFont("fonts\\sans.tga", 1);
  g_hull = qorGUI_LoadModel("hull");
  g_time = 0;
  // Created before the buttons and the text box, which take it as their parent.
  g_menu = qorGUI_CreateWindow(QORGUI_STYLE_VISIBLE, 60, 120, 200, 240, nullptr, MenuProc, nullptr, 1);
  for (int i = 0; i < 3; ++i)
    g_buttons[i].window =
        qorGUI_CreateWindow(kStyle, 20, 20 + 50 * i, 160, 40, g_menu, ButtonProc, &g_buttons[i], 10 + i);
  g_textBox = qorGUI_CreateWindow(kStyle, 20, 170, 160, 24, g_menu, TextBoxProc, nullptr, 20);
  g_modelView = qorGUI_CreateWindow(QORGUI_STYLE_VISIBLE, 320, 120, 260, 240, nullptr, ModelViewProc, nullptr, 30);
  g_text[0] = 0;
  qorGUI_SelectWindow(g_menu, 1);
}

__attribute__((visibility("default"))) void Logout() {
  // Focus is dropped while the windows still exist. The buttons and text box get no destroy call
  // of their own, being children of the menu.
  qorGUI_SetFocus(nullptr);
  if (g_modelView) qorGUI_DestroyWindow(g_modelView);
  if (g_menu) qorGUI_DestroyWindow(g_menu);
  g_menu = g_textBox = g_modelView = nullptr;
  for (Button& b : g_buttons) b.window = nullptr;
  // The font goes after the windows, whose procedures draw with it.
  if (g_font) qorGUI_DestroyFont(g_font);
  g_font = nullptr;
  g_hull = nullptr;  // the host keeps its models until it is finalised
}

__attribute__((visibility("default"))) void Update(uint32_t elapsed) { g_time += elapsed; }

// Empty because each window paints itself on QORGUI_WM_RENDER.
__attribute__((visibility("default"))) void Render() {}

// What the text box holds (for a look from the console or a test).
__attribute__((visibility("default"))) const char* SampleGUI_Text() { return g_text; }
}
