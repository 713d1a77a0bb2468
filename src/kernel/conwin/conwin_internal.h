#pragma once
// The drop-down console window inside qorKernel: its own state (font, quad
// buffers, slide, input line, key wait) beside the console state it draws.
#include <cstdint>
#include <vector>

#include "kernel_device.h"
#include "qor/kernel/console_window.h"
#include "qor/platform/system.h"

class IDirectDrawSurface7;

namespace qorwin {

constexpr int kInputSize = 128;   // input line buffer
constexpr int kInputMax = 126;    // at most 126 characters are typed
constexpr int kMaxLaidOut = 1024; // at most this many characters of the text window are laid out
constexpr int kQuadStep = 100;    // quad buffers grow in steps of 100 quads
constexpr int kMaxQuadsPerDraw = 10000;  // 16-bit indices: one draw holds at most this many quads
constexpr uint32_t kBlinkMs = 200;
constexpr uint32_t kScrollBarColor = 0xCECECECEu;
constexpr uint32_t kInputBarColor = 0xAF00AAAAu;

// A pre-transformed, coloured, textured vertex (QORFVF_SCREENVERTEX).
using Vertex = QORSCREENVERTEX;

// Quads as an indexed triangle list: 4 vertices and the indices 0,1,2,2,1,3 each.
struct QuadBuffer {
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;
  int quads = 0;     // quads in use
  int capacity = 0;  // quads the arrays hold

  void Clear() { quads = 0; }
  // Grows (never shrinks) to the next multiple of 100 quads above the need.
  void Reserve(int need);
  void Add(float x0, float y0, float x1, float y1, uint32_t color, float u0, float v0, float u1, float v1);
  void Free();
};

struct WindowState {
  IDirectDrawSurface7* font = nullptr;  // owned: one reference
  uint32_t charWidth = 0, charHeight = 0;

  RECT console = {0, 0, 0, 0};  // client rectangle with bottom at the middle
  uint32_t blinkTick = 0;
  int cursorVisible = 1;
  uint32_t animationStart = 0;
  int direction = 0;  // 1 sliding in or shown, 0 sliding out

  char input[kInputSize] = {};
  int cursor = 0;

  HWND window = nullptr;       // window whose procedure is replaced
  WNDPROC savedProc = nullptr;
  bool procInstalled = false;

  bool waiting = false;  // a key is awaited (paging)
  char awaited = 0;      // 0: any key

  QuadBuffer text, inputLine, drawText;
  QuadBuffer background, scrollBar, inputBar, caret;  // one quad each
  bool backgroundShown = false;  // normal mode lays out the background and scroll bar
};

WindowState& State();
// Tests: the key wait runs its message loop even without a display.
void SetWaitWhenHeadless(bool wait);

// The kernel's window (the one handed to the console, else the kernel's own).
HWND KernelWindow();
// The console rectangle: the client rectangle with its bottom at the middle.
bool ConsoleRect(RECT* client, RECT* console);

// Layout (console_draw.cpp).
void LayoutText();
void LayoutInput();
void FreeBuffers();
void ReleaseFont();
bool HasFont();

// Glyph cell of a character; false when it has none.
bool GlyphCell(unsigned char c, int* column, int* row);

// Input line (console_window.cpp). A "~" (code 126) is typed though the font
// has no glyph for it (it takes no room on the line): the console key with
// Shift types it, and a path or a word may hold one.
void InputChar(unsigned code);
void EditKey(int key);
void Complete();

}  // namespace qorwin
