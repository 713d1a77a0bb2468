// The builder's plan-view window: an RGB canvas with zoom stack, rubber band
// and panning, shown in an SDL window that waits for events, or written as a
// PNG when there is no display.
#include "qor/platform/debug_viewport.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "qor/platform/fileio.h"
#include "qor/utils/picture_file.h"
#include "system_internal.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include "stb_image_write.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

void DebugViewRect::MakeSquare() {
  const float cx = 0.5f * (xMin + xMax), cy = 0.5f * (yMin + yMax);
  const float half = 0.25f * ((xMax - xMin) + (yMax - yMin));
  xMin = cx - half, xMax = cx + half, yMin = cy - half, yMax = cy + half;
}

void DebugViewRect::Shift(float dx, float dy) { xMin += dx, xMax += dx, yMin += dy, yMax += dy; }

namespace {

// The viewport's state: canvas, zoom stack and the registered callback.
struct Viewport {
  int width = 960, height = 718;
  // Rows from the top, one 0xRRGGBB value a pixel; empty before the viewport is created and after
  // it is destroyed, which the drawing and saving code tests for.
  std::vector<uint32_t> pixels;
  // Entry 0 is the whole view and level indexes the current one, so level must stay within 0 to
  // 31.
  DebugViewRect zoom[32] = {};
  int level = 0;
  DebugPaintCallback paint = nullptr;
};

Viewport& State() {
  static Viewport v;
  return v;
}

// Clips every write, so the line and box code may pass coordinates outside the canvas.
void Plot(int x, int y, uint32_t rgb) {
  Viewport& v = State();
  if (x < 0 || y < 0 || x >= v.width || y >= v.height || v.pixels.empty()) return;
  v.pixels[size_t(y) * size_t(v.width) + size_t(x)] = rgb;
}

// Command 0 asks the callback to draw; the function keys send 1 to 12, so the two cannot be
// confused.
void Repaint() {
  qorDebugCanvas_Clear();
  if (State().paint) State().paint(0);
}

// The desktop loop: waits for each event, redraws when something changed.
void RunWindow() {
  Viewport& v = State();
  if (!qorSystem_InitSDL()) return;
  SDL_Window* window = SDL_CreateWindow("qorTerrain debug viewport", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        v.width, v.height, 0);
  if (!window) return;
  const Uint32 id = SDL_GetWindowID(window);
  bool running = true, dirty = true, dragging = false, panning = false;
  int ax = 0, ay = 0, bx = 0, by = 0, px = 0, py = 0;
  while (running) {
    if (dirty) {
      Repaint();
      dirty = false;
    }
    SDL_Surface* screen = SDL_GetWindowSurface(window);
    if (screen) {
      // Wraps the canvas memory without copying it. Made anew on each pass, so no surface holds a
      // stale pointer if a callback has the canvas reallocated; freeing it leaves the pixels
      // alone.
      SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormatFrom(v.pixels.data(), v.width, v.height, 32, v.width * 4,
                                                               SDL_PIXELFORMAT_XRGB8888);
      if (canvas) {
        SDL_BlitSurface(canvas, nullptr, screen, nullptr);
        SDL_FreeSurface(canvas);
      }
      // The rubber band goes on the window's surface only, after the blit: the next pass copies
      // the clean canvas over it, with no repaint needed while dragging.
      if (dragging) {
        // Both ends belong to the band, hence the + 1: from 10 to 14 is 5 pixels wide.
        SDL_Rect r{std::min(ax, bx), std::min(ay, by), std::abs(bx - ax) + 1, std::abs(by - ay) + 1};
        SDL_Rect edges[4] = {{r.x, r.y, r.w, 1}, {r.x, r.y + r.h - 1, r.w, 1}, {r.x, r.y, 1, r.h}, {r.x + r.w - 1, r.y, 1, r.h}};
        SDL_FillRects(screen, edges, 4, SDL_MapRGB(screen->format, 0, 0, 0));
      }
      SDL_UpdateWindowSurface(window);
    }
    SDL_Event e;
    // Blocks until something happens, and marks this thread as the one reading the display's
    // events, which the fault handling in display_end.cpp relies on.
    if (!qorplatform::WaitForDisplayEvent(&e)) break;
    switch (e.type) {
      case SDL_QUIT: running = false; break;
      case SDL_WINDOWEVENT:
        if (e.window.windowID == id && e.window.event == SDL_WINDOWEVENT_CLOSE) running = false;
        break;
      case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_ESCAPE) running = false;
        if (e.key.keysym.sym >= SDLK_F1 && e.key.keysym.sym <= SDLK_F12) {
          qorDebugViewport_Command(int(e.key.keysym.sym - SDLK_F1) + 1);
          dirty = true;
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        // Both corners start at the press, so a click without movement leaves a band of no size,
        // which the zoom ignores.
        if (e.button.button == SDL_BUTTON_LEFT) dragging = true, ax = bx = e.button.x, ay = by = e.button.y;
        if (e.button.button == SDL_BUTTON_RIGHT) qorDebugViewport_Back(), dirty = true;
        if (e.button.button == SDL_BUTTON_MIDDLE) panning = true, px = e.button.x, py = e.button.y;
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT && dragging) {
          dragging = false;
          qorDebugViewport_ZoomToBand(std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by));
          dirty = true;
        }
        if (e.button.button == SDL_BUTTON_MIDDLE) panning = false;
        break;
      case SDL_MOUSEMOTION:
        if (dragging) {
          // Held to the canvas because the pointer may leave it during a drag, and the zoom turns
          // these pixels into view coordinates.
          bx = std::clamp(e.motion.x, 0, v.width - 1), by = std::clamp(e.motion.y, 0, v.height - 1);
        } else if (panning) {
          qorDebugViewport_Pan(px, py, e.motion.x, e.motion.y);
          // The start point follows the pointer, so each motion event pans by its own step and not
          // by the whole drag again.
          px = e.motion.x, py = e.motion.y;
          dirty = true;
        }
        break;
      default: break;
    }
  }
  SDL_DestroyWindow(window);
}

}  // namespace

HRESULT CreateDebugViewport(int width, int height) {
  Viewport& v = State();
  // A refused size returns before anything is changed, so an existing canvas and its zoom survive.
  if (width < 1 || height < 1 || width > 8192 || height > 8192) return E_FAIL;
  v.width = width, v.height = height;
  v.pixels.assign(size_t(width) * size_t(height), 0xFFFFFFu);
  v.level = 0;
  v.zoom[0] = {0, 1, 0, 1};
  return S_OK;
}

void DestroyDebugViewport() {
  Viewport& v = State();
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  // Width and height stay, so a later run creates a canvas of the same size.
  std::vector<uint32_t>().swap(v.pixels);
  v.paint = nullptr;
}

int RunDebugViewport(DebugPaintCallback paint, const char* pngPath) {
  Viewport& v = State();
  if (v.pixels.empty()) CreateDebugViewport(v.width, v.height);
  // Stays registered after the run returns, so commands still reach it until the viewport is
  // destroyed.
  v.paint = paint;
  if (qorSystem_IsHeadless()) {
    Repaint();
    if (pngPath) qorDebugCanvas_SavePng(pngPath);
    return 0;
  }
  RunWindow();
  return 0;
}

void qorDebugViewport_Command(int command) {
  if (State().paint) State().paint(command);
}

int DebugViewToPixelX(float nx) {
  const Viewport& v = State();
  const DebugViewRect& r = v.zoom[v.level];
  // With a width of 960 and a view of 0.25 to 0.75, 0.5 maps to 960 / 0.5 * 0.25 = 480. The clamp
  // allows 100 pixels past either edge and keeps the conversion to int in range.
  float px = float(v.width) / (r.xMax - r.xMin) * (nx - r.xMin);
  px = std::clamp(px, -100.0f, float(v.width + 100));
  return int(px);
}

int DebugViewToPixelY(float ny) {
  const Viewport& v = State();
  const DebugViewRect& r = v.zoom[v.level];
  float py = float(v.height) / (r.yMax - r.yMin) * (ny - r.yMin);
  py = std::clamp(py, -100.0f, float(v.height + 100));
  return int(py);
}

void qorDebugViewport_ZoomToBand(int x0, int y0, int x1, int y1) {
  Viewport& v = State();
  // A click would otherwise push an empty rectangle, and the pixel mapping divides by its extent.
  if (x1 == x0 || y1 == y0) return;
  const DebugViewRect r = v.zoom[v.level];
  // At level 31 the new view replaces the deepest one, so going back from there leads to level 30.
  const int next = std::min(v.level + 1, 31);
  DebugViewRect z;
  // The band is a fraction of the current view: pixels 240 to 480 of 960 in a view of 0 to 1 give
  // 0.25 to 0.5, before the view is made square.
  z.xMin = float(x0) / float(v.width) * (r.xMax - r.xMin) + r.xMin;
  z.xMax = float(x1) / float(v.width) * (r.xMax - r.xMin) + r.xMin;
  z.yMin = float(y0) / float(v.height) * (r.yMax - r.yMin) + r.yMin;
  z.yMax = float(y1) / float(v.height) * (r.yMax - r.yMin) + r.yMin;
  z.MakeSquare();
  v.zoom[next] = z;
  v.level = next;
}

void qorDebugViewport_Back() {
  Viewport& v = State();
  if (v.level > 0) --v.level;
}

void qorDebugViewport_Pan(int fromX, int fromY, int toX, int toY) {
  Viewport& v = State();
  DebugViewRect& r = v.zoom[v.level];
  // A pixel moves the view by a thousandth of its extent, whatever the canvas size: dragging 100
  // pixels left in a view of 0.2 to 0.6 shifts it by 0.04, to 0.24 to 0.64.
  float dx = float(fromX - toX) * 0.001f * (r.xMax - r.xMin);
  float dy = float(fromY - toY) * 0.001f * (r.yMax - r.yMin);
  // The step is shortened, not the rectangle, so the view stops at the border with its size
  // unchanged: at xMin 0.02 a step of -0.05 becomes -0.02.
  if (r.xMin + dx < 0) dx = -r.xMin;
  if (r.yMin + dy < 0) dy = -r.yMin;
  if (r.xMax + dx > 1) dx = 1 - r.xMax;
  if (r.yMax + dy > 1) dy = 1 - r.yMax;
  r.Shift(dx, dy);
}

namespace qorplatform {
int DebugViewportLevel() { return State().level; }
DebugViewRect DebugViewportRect() { return State().zoom[State().level]; }
}  // namespace qorplatform

int qorDebugCanvas_Width() { return State().width; }
int qorDebugCanvas_Height() { return State().height; }

void qorDebugCanvas_Clear() {
  Viewport& v = State();
  v.pixels.assign(size_t(v.width) * size_t(v.height), 0xFFFFFFu);
}

void qorDebugCanvas_Line(int x0, int y0, int x1, int y1, uint32_t rgb, int width) {
  // Bresenham's line, with dy kept negative so one error term serves both axes. From (0,0) to
  // (4,2) it plots (0,0), (1,1), (2,1), (3,2) and (4,2).
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  // The brush reaches half to each side of the centre, so an even width draws one pixel wider: 2
  // gives 3, and 4 gives 5.
  const int half = width > 1 ? width / 2 : 0;
  // Bounds the work for far-off end points: the line is cut after 100,000 steps.
  for (int guard = 0; guard < 100000; ++guard) {
    for (int oy = -half; oy <= half; ++oy)
      for (int ox = -half; ox <= half; ++ox) Plot(x0 + ox, y0 + oy, rgb);
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

void qorDebugCanvas_FillBox(int x0, int y0, int x1, int y1, uint32_t rgb) {
  // Corners may come in any order, and both belong to the box.
  for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) Plot(x, y, rgb);
}

void qorDebugCanvas_Frame(int x0, int y0, int x1, int y1, uint32_t rgb) {
  qorDebugCanvas_Line(x0, y0, x1, y0, rgb, 1), qorDebugCanvas_Line(x1, y0, x1, y1, rgb, 1);
  qorDebugCanvas_Line(x1, y1, x0, y1, rgb, 1), qorDebugCanvas_Line(x0, y1, x0, y0, rgb, 1);
}

uint32_t qorDebugCanvas_Pixel(int x, int y) {
  const Viewport& v = State();
  // Outside the canvas the answer is 0, which is also what a black pixel gives.
  if (x < 0 || y < 0 || x >= v.width || y >= v.height || v.pixels.empty()) return 0;
  return v.pixels[size_t(y) * size_t(v.width) + size_t(x)];
}

BOOL qorDebugCanvas_SavePng(const char* path) {
  const Viewport& v = State();
  if (!path || v.pixels.empty()) return FALSE;
  std::vector<uint8_t> rgb(v.pixels.size() * 3);
  for (size_t i = 0; i < v.pixels.size(); ++i) {
    // Written byte by byte as red, green, blue, whatever the machine's byte order: 0x123456
    // becomes 0x12, 0x34, 0x56.
    rgb[3 * i] = uint8_t(v.pixels[i] >> 16), rgb[3 * i + 1] = uint8_t(v.pixels[i] >> 8), rgb[3 * i + 2] = uint8_t(v.pixels[i]);
  }
  // Encoded whole, then saved through the file layer like every file written.
  std::vector<uint8_t> png;
  // Encoded before the save begins, so a failed encoding never touches the file.
  if (!qorutils::EncodePicture(qorutils::PictureFormat::kPng, rgb, v.width, v.height, stbi_write_png_to_func, &png))
    return FALSE;
  HANDLE file = INVALID_HANDLE_VALUE;
  QorSave* save = qorFileIO_BeginSave(path, QOR_SAVE_AS_GIVEN, &file);
  if (!save) return FALSE;
  DWORD done = 0;
  // A short write counts as a failure too; the save is ended either way and told which it was.
  const bool wrote = qorWriteFile(file, png.data(), DWORD(png.size()), &done, nullptr) && done == png.size();
  return qorFileIO_EndSave(save, wrote) ? TRUE : FALSE;
}
