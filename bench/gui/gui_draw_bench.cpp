// GUI drawing throughput: characters drawn per second with word wrap, and
// textured rectangles per second, each beside the same sprites or quads pushed
// straight into the kernel's 3D stream or GL-like port in the same run
// (ratio = baseline time / GUI time, higher is better).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "qor/gui/gui.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/kernel/glport.h"
#include "qor/kernel/stream3d.h"
#include "support/test_device.h"

namespace {

// Times GUI drawing against direct kernel drawing, with both sides run in turn inside each
// iteration so that a slow moment of the machine can touch both. A Scene opens the device, starts
// the kernel and GUI layers and loads the font, texture and text before timing starts. Each side
// draws one frame between Begin and End, and its wall time is summed separately. The sums become
// the throughput and ratio counters after the loop.
constexpr int kW = 640, kH = 480;
using Clock = std::chrono::steady_clock;

struct Scene {
  qortest::WindowDevice device;
  void* font = nullptr;
  void* texture = nullptr;
  void* text = nullptr;
  bool ok = false;

  Scene() {
    // A failed open leaves ok false, and both benchmarks check ok before they draw.
    if (!device.Open(kW, kH)) return;
    qorConsole_Initialize();
    qor3DAPI_Initialize();
    GLPort_Initialize();
    qor3DStream_Initialize();
    qorGUI_Initialize();
    qorGUI_SetupScreenResolution(kW, kH);
    qorGUI_SetupSampleResolution(kW, kH);
    font = qorGUI_CreateFont("fonts\\sans.tga", 1);
    texture = qorGUI_CreateTexture("models\\cube.bmp", 0, 1, 1, 1, QORGUI_FRAMEORDER_ROWS);
    // 40 sentences of 57 characters make 2280; at 60 to a line that is about 38 lines, more than
    // the 30 that fit.
    std::string source;
    for (int i = 0; i < 40; ++i) source += "The quick brown fox jumps over the lazy dog and runs on. ";
    text = qorGUI_LoadText(source.c_str());
    ok = font && texture && text;
    if (ok) {
      qorGUI_SetFont(font, 0xFFFFFFFF);
      qorGUI_SetFontSize(16, 10);
      qorGUI_FormatText(text, font, 16, 10, 600);
    }
  }
  // The layers close in the reverse of their start order. The device is a member, so it is
  // destroyed only after this body has run.
  ~Scene() {
    qorGUI_Finalize();
    qor3DStream_Finalize();
    GLPort_Finalize();
    qor3DAPI_Finalize();
    qorConsole_Finalize();
  }
  void Begin() {
    device.Context()->Clear(D3DCLEAR_TARGET);
    g_pD3DDev->BeginScene();
  }
  // glFinish blocks until the queued GL work is complete, so a clock read after End includes the
  // drawing itself and not just its submission.
  void End() {
    g_pD3DDev->EndScene();
    glFinish();
  }
};

// Characters of the formatted text that fit 480 units (30 lines of 16).
void BM_WrappedText(benchmark::State& state) {
  Scene scene;
  if (!scene.ok) {
    state.SkipWithError("no font: build the sample font first");
    return;
  }
  size_t chars = 0;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    scene.Begin();
    // Wrapping is repeated in every iteration, so this call is timed along with the drawing.
    qorGUI_FormatText(scene.text, scene.font, 16, 10, 600);
    qorGUI_DrawText(nullptr, scene.text, 0, 0, 620, 480, QOR3DAPI_BLEND_ALPHA);
    scene.End();
    const auto t1 = Clock::now();
    // The same number of glyph sprites through the 3D stream directly.
    const size_t glyphs = 30 * 60;
    scene.Begin();
    qor3DAPI_SetTexture(0, nullptr);
    qor3DStream_SBegin(0);
    for (size_t i = 0; i < glyphs; ++i) {
      // Lays sprites out 60 to a row in cells of 10 by 16: i = 61 gives x = 10, y = 16.
      const float x = float(i % 60) * 10, y = float(i / 60) * 16;
      qor3DStream_SPushXYZRect(x, y, x + 9, y + 16, 0.5f, 0.5f, 0, 0, 0.1f, 0.1f, 0xFFFFFFFF);
    }
    qor3DStream_SEnd();
    scene.End();
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    baseline += std::chrono::duration<double>(t2 - t1).count();
    chars += glyphs;
  }
  state.counters["chars_per_s"] = double(chars) / ours;
  state.counters["ratio"] = baseline / ours;
}

void BM_TexturedRects(benchmark::State& state) {
  Scene scene;
  if (!scene.ok) {
    state.SkipWithError("no texture: build the sample models first");
    return;
  }
  constexpr int kRects = 500;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    scene.Begin();
    for (int i = 0; i < kRects; ++i) {
      // Keeps every 40-unit square on the screen: x is at most 599 and y at most 439, so the far
      // edges reach 639 and 479. For i = 17 the corner is (29, 21).
      const int x = (i * 37) % 600, y = (i * 53) % 440;
      qorGUI_DrawRect(nullptr, x, y, x + 40, y + 40, 0xFFFFFFFF, scene.texture, QOR3DAPI_BLEND_ALPHA, 0);
    }
    scene.End();
    const auto t1 = Clock::now();
    scene.Begin();
    TextureHandle handle = nullptr;
    // Creating and destroying the handle falls inside the baseline's timed span, once per frame
    // rather than once per rectangle.
    qor3DAPI_CreateTexture("models\\cube.bmp", &handle, 1, D3DX_SF_R8G8B8, 0);
    for (int i = 0; i < kRects; ++i) {
      const float x = float((i * 37) % 600), y = float((i * 53) % 440);
      // Texture, colour and vertex format are set again for each quad, so the baseline pays for
      // this setup 500 times a frame.
      qor3DAPI_SetTexture(0, handle);
      GLPort_Diffuse(0xFFFFFFFFu);
      // XYZRHW marks positions as already transformed, so x and y are given directly in screen
      // units.
      GLPort_SetVertexFormat(GLPORT_NOCLIP | D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
      GLPort_BeginPrimitive(GLPORT_QUADS);
      // Texture coordinates are set before the vertex they belong to. The corners run bottom left,
      // top left, top right, bottom right, with v = 1 at the bottom.
      GLPort_TexCoords1(0, 1, 0, 0);
      GLPort_Vertex(x, y + 40, 0.5f, 0.5f);
      GLPort_TexCoords1(0, 0, 0, 0);
      GLPort_Vertex(x, y, 0.5f, 0.5f);
      GLPort_TexCoords1(1, 0, 0, 0);
      GLPort_Vertex(x + 40, y, 0.5f, 0.5f);
      GLPort_TexCoords1(1, 1, 0, 0);
      GLPort_Vertex(x + 40, y + 40, 0.5f, 0.5f);
      GLPort_EndPrimitive();
    }
    // Unbinds the texture from stage 0 before its handle is released.
    qor3DAPI_SetTexture(0, nullptr);
    qor3DAPI_DestroyTexture(&handle);
    scene.End();
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    baseline += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["rects_per_s"] = double(kRects) * double(state.iterations()) / ours;
  state.counters["ratio"] = baseline / ours;
}

}  // namespace

// The time reported per iteration covers both sides together; only the counters separate them.
BENCHMARK(BM_WrappedText)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TexturedRects)->UseRealTime()->Unit(benchmark::kMillisecond);
