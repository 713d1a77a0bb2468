// The console window's drawing: the console font, text and input-line layout
// into quads, the per-frame drawing with the slide, the urgent overlay, and
// qorConsole_DrawText.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console_internal.h"
#include "console/console_platform.h"
#include "console/console_text.h"
#include "camera/kernel_links.h"
#include "conwin_internal.h"
#include "debug_text.h"
#include "qor/kernel/kernel.h"
#include "qor/utils/degrees.h"

namespace qorwin {

namespace {

int Advance() { return int(State().charWidth) - 5; }

// Adds the glyph of c at a text position (column, line; line 0 is the bottom
// line of the console, -1 the input line).
void AddGlyph(QuadBuffer& buffer, unsigned char c, int column, int line, uint32_t color) {
  const WindowState& w = State();
  int cellColumn = 0, cellRow = 0;
  if (!GlyphCell(c, &cellColumn, &cellRow)) return;
  const float cw = float(w.charWidth), ch = float(w.charHeight);
  const float x = float(w.console.left + column * Advance() + 4);
  const float y = float(w.console.bottom) - float(line + 1) * (ch + 2.0f) + 2.0f;
  buffer.Add(x, y, x + cw, y + ch, color, float(cellColumn) / 32.0f, float(cellRow) / 4.0f,
             float(cellColumn + 1) / 32.0f, float(cellRow + 1) / 4.0f);
}

// One drawn line of a text: the characters [start, end). A line ends at its
// new line (not drawn) or, where the next glyph or tab would pass the last
// column, before that character: a long line wraps onto the next.
struct DrawnLine {
  int start, end;
};

// The drawn lines of a text, walked by its pieces (console/console_text.h) so
// that colour bytes never count as line ends or glyphs.
std::vector<DrawnLine> DrawnLines(const char* text, int length, int columns) {
  std::vector<DrawnLine> lines;
  int start = 0, column = 0;
  qorcon::WalkPieces(text, length, 0, length, true, [&](int at, qorcon::Piece piece) {
    if (piece.kind == qorcon::PieceKind::kCode) return true;
    const unsigned char c = static_cast<unsigned char>(text[at]);  // a quoted tilde: its "~"
    if (c == '\n') {
      lines.push_back({start, at});
      start = at + 1;
      column = 0;
    } else if (c == '\t' || GlyphCell(c, nullptr, nullptr)) {
      const int next = c == '\t' ? (column / 8 + 1) * 8 : column + 1;
      if (next > columns && column > 0) {
        lines.push_back({start, at});  // the character starts the next line
        start = at;
        column = std::min(c == '\t' ? 8 : 1, columns);
        return true;
      }
      column = std::min(next, columns);
    }
    return true;
  });
  lines.push_back({start, length});
  return lines;
}

// Columns of the console text: glyphs stay left of the scroll bar.
int TextColumns() {
  const WindowState& w = State();
  const int room = int(w.console.right - w.console.left) - 4 - 24 - int(w.charWidth);
  return std::max(1, room / std::max(1, Advance()) + 1);
}

// Lays out the drawn line [start, end) of text on line number line, starting
// in colour; returns the colour at its end.
uint32_t LayoutLine(const char* text, int length, int start, int end, int line, uint32_t color, bool colorFromText) {
  WindowState& w = State();
  int column = 0;
  qorcon::WalkPieces(text, length, start, end, true, [&](int at, qorcon::Piece piece) {
    if (piece.kind == qorcon::PieceKind::kCode) {
      if (colorFromText) color = qorcon::CodeColour(text + at);
      return true;
    }
    const unsigned char c = static_cast<unsigned char>(text[at]);  // a quoted tilde: its "~"
    if (c == '\t') {
      column = (column / 8 + 1) * 8;
    } else if (GlyphCell(c, nullptr, nullptr)) {
      AddGlyph(w.text, c, column, line, color);
      ++column;
    }
    return true;
  });
  return color;
}

// Lays out the drawn lines [first, last] of text, the first on line number
// firstLine and each next one line below, the colour at the first taken from
// the codes before it (or given).
void LayoutWindow(const char* text, int length, const std::vector<DrawnLine>& lines, int first, int last,
                  int firstLine, uint32_t color, bool colorFromText) {
  WindowState& w = State();
  if (colorFromText) color = qorcon::ColourBefore(text, length, 0, lines[size_t(first)].start, color);
  w.text.Reserve(lines[size_t(last)].end - lines[size_t(first)].start);
  for (int l = first; l <= last; ++l) {
    const DrawnLine& d = lines[size_t(l)];
    color = LayoutLine(text, length, d.start, d.end, firstLine - (l - first), color, colorFromText);
    // The colour codes between this line's end and the next line's start.
    if (l < last && colorFromText) color = qorcon::ColourBefore(text, length, d.end, lines[size_t(l + 1)].start, color);
  }
}

// ----------------------------------------------------------------- drawing

void AddSolid(QuadBuffer& buffer, float x0, float y0, float x1, float y1, uint32_t color) {
  buffer.Clear();
  buffer.Reserve(1);
  buffer.Add(x0, y0, x1, y1, color, 0, 0, 0, 0);
}

// Draws a buffer's quads in one indexed call, moved up by dy for this call only
// (all vertices, or the bottom edge of each quad).
void DrawQuads(const QuadBuffer& buffer, float dy = 0, bool bottomOnly = false) {
  if (buffer.quads <= 0) return;
  const DWORD vertexCount = DWORD(buffer.quads) * 4, indexCount = DWORD(buffer.quads) * 6;
  Vertex* vertices = const_cast<Vertex*>(buffer.vertices.data());
  static std::vector<Vertex> moved;
  if (dy != 0) {
    moved.assign(buffer.vertices.begin(), buffer.vertices.begin() + vertexCount);
    for (DWORD v = 0; v < vertexCount; ++v)
      if (!bottomOnly || (v & 3) >= 2) moved[v].y -= dy;
    vertices = moved.data();
  }
  qorlink::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, QORFVF_SCREENVERTEX, vertices, vertexCount, buffer.indices.data(),
                                indexCount);
}

// Fill mode and blending as they were before the console drew.
struct SavedStates {
  DWORD fill = D3DFILL_SOLID, blend = TRUE;
  SavedStates() {
    qorlink::GetRenderState(D3DRENDERSTATE_FILLMODE, &fill);
    qorlink::GetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, &blend);
    qorlink::SetRenderState(D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID);
    qorlink::SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    qorlink::SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    qorlink::SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    qorlink::SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    qorlink::SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    qorlink::SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    qorlink::SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  }
  ~SavedStates() {
    qorlink::SetRenderState(D3DRENDERSTATE_FILLMODE, fill);
    qorlink::SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, blend);
  }
  SavedStates(const SavedStates&) = delete;
  SavedStates& operator=(const SavedStates&) = delete;
};

void SetFiltering(bool point) {
  qorlink::SetTextureStageState(0, D3DTSS_MINFILTER, point ? D3DTFN_POINT : D3DTFN_LINEAR);
  qorlink::SetTextureStageState(0, D3DTSS_MAGFILTER, point ? D3DTFG_POINT : D3DTFG_LINEAR);
}

void DrawUrgent() {
  WindowState& w = State();
  SavedStates saved;
  qorlink::BindTexture(0, w.font);
  SetFiltering(true);
  DrawQuads(w.text);
  SetFiltering(false);
  qorlink::UnbindTexture(0);
}

void DrawConsole(uint32_t now, uint32_t elapsed, bool sliding) {
  WindowState& w = State();
  const qorcon::ConsoleState& s = qorcon::State();
  if (uint32_t(now - w.blinkTick) > kBlinkMs) {
    w.cursorVisible = !w.cursorVisible;
    w.blinkTick = now;
  }
  bool caretShown = w.cursorVisible != 0;
  float offset = 0;
  if (sliding) {
    caretShown = false;
    const float t = float(elapsed) / float(s.animationTime);
    const float bottom = float(w.console.bottom);
    offset = w.direction ? bottom * std::cos(2.5f * kPi * t) * std::exp(-3.0f * t) : bottom * 5.0f * t;
  }

  SavedStates saved;
  qorlink::UnbindTexture(0);
  DrawQuads(w.inputBar, offset);
  if (w.backgroundShown) {
    DrawQuads(w.background, offset, true);
    DrawQuads(w.scrollBar, offset, true);
  }
  qorlink::BindTexture(0, w.font);
  SetFiltering(true);
  DrawQuads(w.text, offset);
  DrawQuads(w.inputLine, offset);
  qorlink::UnbindTexture(0);
  SetFiltering(false);
  if (caretShown) DrawQuads(w.caret);
}

}  // namespace

// ----------------------------------------------------------------- quad buffers

void QuadBuffer::Reserve(int need) {
  need = std::clamp(need, 0, kMaxQuadsPerDraw);
  if (quads + need <= capacity) return;
  const int total = std::min(((quads + need) / kQuadStep + 1) * kQuadStep, kMaxQuadsPerDraw);
  vertices.resize(size_t(total) * 4);
  indices.resize(size_t(total) * 6);
  for (int q = capacity; q < total; ++q) {
    static const uint16_t kPattern[6] = {0, 1, 2, 2, 1, 3};
    for (int k = 0; k < 6; ++k) indices[size_t(q) * 6 + size_t(k)] = uint16_t(q * 4 + kPattern[k]);
  }
  capacity = total;
}

void QuadBuffer::Add(float x0, float y0, float x1, float y1, uint32_t color, float u0, float v0, float u1,
                     float v1) {
  if (quads >= capacity) Reserve(1);
  if (quads >= capacity) return;  // the largest buffer one draw can hold is full
  Vertex* v = vertices.data() + size_t(quads) * 4;
  v[0] = {x0, y0, 0.0f, 1.0f, color, u0, v0};
  v[1] = {x1, y0, 0.0f, 1.0f, color, u1, v0};
  v[2] = {x0, y1, 0.0f, 1.0f, color, u0, v1};
  v[3] = {x1, y1, 0.0f, 1.0f, color, u1, v1};
  ++quads;
}

void QuadBuffer::Free() {
  std::vector<Vertex>().swap(vertices);
  std::vector<uint16_t>().swap(indices);
  quads = capacity = 0;
}

// ----------------------------------------------------------------- font

HWND KernelWindow() {
  HWND window = qorcon::State().window;
  return window ? window : qorKernel_GetWindow();
}

bool ConsoleRect(RECT* client, RECT* console) {
  HWND window = KernelWindow();
  if (!window || !GetClientRect(window, client)) return false;
  *console = *client;
  console->bottom = (client->top + client->bottom) / 2;
  return true;
}

bool GlyphCell(unsigned char c, int* column, int* row) {
  int col = 0, r = 0;
  if (c >= 33 && c <= 64) {
    col = c - 33;
    r = 0;
  } else if (c >= 65 && c <= 95) {
    col = c - 65;
    r = 1;
  } else if (c >= 97 && c <= 122) {
    col = c - 97;
    r = 2;
  } else if (c == 32) {
    col = 31;
    r = 3;
  } else {
    return false;
  }
  if (column) *column = col;
  if (row) *row = r;
  return true;
}

bool HasFont() {
  const WindowState& w = State();
  return w.font && w.charWidth > 0 && w.charHeight > 0;
}

void ReleaseFont() {
  WindowState& w = State();
  if (w.font) w.font->Release();
  w.font = nullptr;
  w.charWidth = w.charHeight = 0;
}

void FreeBuffers() {
  WindowState& w = State();
  for (QuadBuffer* b : {&w.text, &w.inputLine, &w.drawText, &w.background, &w.scrollBar, &w.inputBar, &w.caret})
    b->Free();
  w.backgroundShown = false;
}

// ----------------------------------------------------------------- layout

void LayoutText() {
  WindowState& w = State();
  qorcon::ConsoleState& s = qorcon::State();
  w.text.Clear();
  w.background.Clear();
  w.scrollBar.Clear();
  w.backgroundShown = false;
  if (!(s.shown || s.urgentMode) || !HasFont()) return;
  RECT client;
  if (!ConsoleRect(&client, &w.console)) return;
  const int height = w.console.bottom - w.console.top;
  const bool urgent = !s.shown;

  std::string joined;
  const char* text = s.text;
  int length = s.textLen;
  if (urgent) {
    for (size_t i = 0; i < s.urgentLines.size(); ++i) {
      if (i) joined += '\n';
      joined += s.urgentLines[i];
    }
    text = joined.c_str();
    length = int(joined.size());
  }
  int visible = height / int(w.charHeight) - 2;
  if (length > 0 && text[length - 1] == '\n') ++visible;
  visible = std::max(visible, 2);

  const std::vector<DrawnLine> drawn = DrawnLines(text, length, TextColumns());
  const int lines = int(drawn.size());
  int first = 0, last = lines - 1;  // lines of the window
  if (urgent) {
    first = std::max(0, lines - (visible - 1));
  } else {
    s.scroll = std::clamp(s.scroll, 0, (lines - 1) / visible);
    last = lines - 1 - s.scroll * visible;
    first = std::max(0, last - visible + 1);
  }
  // At most the last 1,024 characters of the window are laid out, in whole lines.
  int laidFirst = first;
  while (laidFirst < last && drawn[size_t(last)].end - drawn[size_t(laidFirst)].start > kMaxLaidOut) ++laidFirst;
  const int firstLine = urgent ? visible - 2 - (laidFirst - first) : last - laidFirst;
  LayoutWindow(text, length, drawn, laidFirst, last, firstLine, urgent ? qorcon::kUrgentColor : qorcon::kWhite,
               !urgent);

  if (urgent) return;
  w.backgroundShown = true;
  const RECT& c = w.console;
  AddSolid(w.background, float(c.left), float(c.top), float(c.right), float(c.bottom), s.backgroundColor);
  const int pages = (lines - 1) / (visible - 1) + 1;
  const int thumb = (height - 20) / pages;
  const int thumbTop = (pages - s.scroll - 1) * thumb + 10;
  AddSolid(w.scrollBar, float(c.right - 20), float(c.top + thumbTop), float(c.right - 10),
           float(c.top + thumbTop + thumb), kScrollBarColor);
}

void LayoutInput() {
  WindowState& w = State();
  const qorcon::ConsoleState& s = qorcon::State();
  w.inputLine.Clear();
  w.inputBar.Clear();
  w.caret.Clear();
  if (!s.shown || !HasFont()) return;
  RECT client;
  if (!ConsoleRect(&client, &w.console)) return;
  char line[qorcon::kGroupLen + kInputSize + 2];
  std::snprintf(line, sizeof(line), "%s>%s", s.currentGroup, w.input);
  w.inputLine.Reserve(int(std::strlen(line)));
  int column = 0;
  for (const char* p = line; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!GlyphCell(c, nullptr, nullptr)) continue;
    AddGlyph(w.inputLine, c, column++, -1, qorcon::kWhite);
  }
  const float bottom = float(w.console.bottom), cw = float(w.charWidth), ch = float(w.charHeight);
  AddSolid(w.inputBar, float(client.left), bottom, float(client.right), bottom + ch + 4.0f, kInputBarColor);
  w.cursor = std::clamp(w.cursor, 0, int(std::strlen(w.input)));
  const int c = w.cursor + int(std::strlen(s.currentGroup)) + 1;
  const float x = float(w.console.left + c * Advance());
  AddSolid(w.caret, x + 6.0f, bottom + ch, x + cw + 2.0f, bottom + ch + 3.0f, s.fontColor);
}

// ----------------------------------------------------------------- debug text

namespace {

// The debug text's font: the console font's glyphs drawn at 5/8 of their size
// (10 x 10 pixels for its 16-pixel cells), 6 pixels apart, in lines 12 pixels
// apart. The statistics that the modules lay out by tabs from their places
// across the top of the picture then fit between those places in the
// shell's default window (624 pixels wide: a text of 26 columns from the left
// edge ends before a quarter of it).
struct DebugMetrics {
  int cellWidth, cellHeight, advance, lineStep;
};
DebugMetrics DebugFont() {
  const WindowState& w = State();
  const int cw = int(w.charWidth) * 5 / 8, ch = int(w.charHeight) * 5 / 8;
  return {cw, ch, std::max(1, Advance() * 5 / 8), ch + 2};
}

// Calls glyph(c, column, line) for every character of text that has a glyph,
// at the column and line the debug text gives it.
template <typename Glyph>
void WalkDebugText(const char* text, Glyph glyph) {
  int column = 0, line = 0;
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\n') {
      ++line;
      column = 0;
    } else if (c == '\t') {
      column = (column / 8 + 1) * 8;
    } else {
      if (GlyphCell(c, nullptr, nullptr)) glyph(c, column, line);
      ++column;  // a character without a glyph keeps its place
    }
  }
}

}  // namespace

HRESULT DrawDebugText(const char* text, float x, float y, int width, int height, DWORD color) {
  WindowState& w = State();
  if (!qorcon::State().initialized || !HasFont() || !qorlink::HasDevice() || !text) return E_FAIL;
  if (width <= 0 || height <= 0) return E_FAIL;
  if (!*text) return S_OK;
  const DebugMetrics font = DebugFont();
  const int cw = font.cellWidth, ch = font.cellHeight, advance = font.advance, lineStep = font.lineStep;

  // The extent of the visible glyphs (blanks draw nothing), from the text's corner.
  int right = 0, bottom = 0;
  WalkDebugText(text, [&](unsigned char c, int column, int line) {
    if (c == ' ') return;
    right = std::max(right, column * advance + cw);
    bottom = std::max(bottom, line * lineStep + ch);
  });
  int left = int(x * float(width)), top = int(y * float(height));
  if (left + right > width) left = std::max(0, width - right);
  if (top + bottom > height) top = std::max(0, height - bottom);

  SavedStates saved;
  qorlink::BindTexture(0, w.font);
  SetFiltering(false);  // the glyphs are drawn smaller than their cells
  w.drawText.Clear();
  WalkDebugText(text, [&](unsigned char c, int column, int line) {
    if (w.drawText.quads >= kMaxQuadsPerDraw) {  // one draw holds this many
      DrawQuads(w.drawText);
      w.drawText.Clear();
    }
    int cellColumn = 0, cellRow = 0;
    GlyphCell(c, &cellColumn, &cellRow);
    const float x0 = float(left + column * advance), y0 = float(top + line * lineStep);
    w.drawText.Add(x0, y0, x0 + float(cw), y0 + float(ch), color, float(cellColumn) / 32.0f,
                   float(cellRow) / 4.0f, float(cellColumn + 1) / 32.0f, float(cellRow + 1) / 4.0f);
  });
  DrawQuads(w.drawText);
  qorlink::UnbindTexture(0);
  return S_OK;
}

}  // namespace qorwin

using namespace qorwin;

HRESULT qorConsole_SetFont(TextureHandle texture) {
  if (!qorcon::State().initialized) return E_FAIL;
  WindowState& w = State();
  auto* font = static_cast<IDirectDrawSurface7*>(texture);
  if (font != w.font) {
    ReleaseFont();
    w.font = font;
  }
  w.charWidth = w.charHeight = 0;
  if (font) {
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (SUCCEEDED(font->GetSurfaceDesc(&desc))) {
      w.charWidth = desc.dwWidth / 32;
      w.charHeight = desc.dwHeight / 4;
    }
  }
  LayoutText();
  LayoutInput();
  return S_OK;
}

HRESULT qorConsole_Render() {
  qorcon::ConsoleState& s = qorcon::State();
  WindowState& w = State();
  if (!s.initialized) return E_FAIL;
  if (!s.shown) {
    qorConsole_PollBinds();
    if (!s.urgentMode) return S_OK;
  }
  const uint32_t now = qorcon::Tick();
  const bool device = qorlink::HasDevice();
  if (!s.shown) {
    qorcon::UrgentUpdate(now);
    if (device && HasFont() && s.urgentMode) DrawUrgent();
    return S_OK;
  }
  const uint32_t elapsed = now - w.animationStart;
  const bool sliding = elapsed < s.animationTime;
  if (!sliding && w.direction == 0) {
    s.shown = 0;
    FreeBuffers();
    return S_OK;
  }
  if (device && HasFont()) DrawConsole(now, elapsed, sliding);
  return S_OK;
}

HRESULT qorConsole_DrawText(const char* text, int left, int top, int right, int bottom, DWORD color,
                            QORCONSOLE_TEXTALIGN horizontal, QORCONSOLE_TEXTALIGN vertical, float xScale,
                            float yScale) {
  WindowState& w = State();
  if (!qorcon::State().initialized || !HasFont() || !qorlink::HasDevice() || !text) return E_FAIL;
  const size_t n = std::strlen(text);
  if (n == 0) return S_OK;

  const float cw = float(w.charWidth), ch = float(w.charHeight);
  const float advance = float(Advance()) * xScale;
  const float boxWidth = float(right) - float(left);
  float y0 = float(top), y1 = float(top) + ch * yScale;
  switch (vertical) {
    case 2:
      y1 = float(bottom);
      y0 = float(bottom) - ch * yScale;
      break;
    case 3:
    case 4:
      y0 = (float(top) + float(bottom)) / 2.0f - ch / 2.0f * yScale;
      y1 = y0 + ch * yScale;
      break;
    case 5:
      y0 = float(top);
      y1 = float(bottom);
      break;
    default:
      break;
  }

  SavedStates saved;
  qorlink::BindTexture(0, w.font);
  // Long texts draw in pieces that fit one indexed call.
  for (size_t piece = 0; piece < n; piece += kMaxQuadsPerDraw) {
    const size_t count = std::min(n - piece, size_t(kMaxQuadsPerDraw));
    w.drawText.Clear();
    w.drawText.Reserve(int(count));
    for (size_t k = 0; k < count; ++k) {
      const size_t i = piece + k;
      int column = 0, row = 0;
      if (!GlyphCell(static_cast<unsigned char>(text[i]), &column, &row)) continue;  // a gap
      const float fi = float(i), fn = float(n);
      float x0 = 0, x1 = 0;
      switch (horizontal) {
        case 2:
          x0 = float(right) - (fn - fi) * advance;
          x1 = x0 + cw * xScale;
          break;
        case 3:
          x0 = (float(left) + float(right)) / 2.0f - fn * advance / 2.0f + fi * advance;
          x1 = x0 + cw * xScale;
          break;
        case 4: {
          const float steps = n > 1 ? fn - 1.0f : 1.0f;
          x0 = float(left) + (boxWidth - cw) * xScale * fi / steps;
          x1 = x0 + cw * xScale;
          break;
        }
        case 5: {
          const float cell = boxWidth / fn * xScale;
          x0 = float(left) + fi * cell;
          x1 = x0 + cell;
          break;
        }
        default:
          x0 = float(left) + fi * advance;
          x1 = x0 + cw * xScale;
          break;
      }
      w.drawText.Add(x0, y0, x1, y1, color, float(column) / 32.0f, float(row) / 4.0f, float(column + 1) / 32.0f,
                     float(row + 1) / 4.0f);
    }
    DrawQuads(w.drawText);
  }
  qorlink::UnbindTexture(0);
  return S_OK;
}
