// The GUI host's walks and mouse moves over 1,000 windows (10 panels of 99
// children), each beside a plain loop doing the same work on flat arrays in
// the same run: ratio = baseline time / host time, higher is better. A mouse
// move is the whole of qorGUI_OnMouseMove on both sides: the position to
// sample units, the window under it, leave and enter messages when that
// window changes, and the move message to it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "qor/platform/system_test.h"
#include "qor/gui/gui.h"
#include "qor/gui/gui_test.h"
#include "qor/platform/system.h"

namespace {

constexpr int kPanels = 10;
constexpr int kChildren = 99;

volatile int g_sink = 0;
DWORD g_tick = 1000;
DWORD Tick() { return g_tick; }

int32_t CountingProc(void*, QORGUI_WINMSG message, void*, void*) {
  g_sink = g_sink + (int)message;
  return 0;
}

// The same window procedure called through a pointer, as the host calls it.
using Proc = int32_t (*)(void*, QORGUI_WINMSG, void*, void*);

struct FlatWindow {
  float factor[3], velocity[3];
  int x, y, w, h, parent;  // parent index, -1 for a panel
  bool visible;
  Proc proc;
};

// What a mouse message carries: the position in sample units and the key flags.
struct FlatMouseRecord {
  int x, y;
  uint32_t flags, reserved;
};

struct Scene {
  std::vector<void*> windows;
  std::vector<FlatWindow> flat;
  // The desktop under every panel, with the host's default procedure.
  FlatWindow desktop{{0, 1, 0}, {0, 0, 0}, 0, 0, 640, 480, -1, true, qorGUI_DefWindowProc};
  FlatWindow* hover = nullptr;

  Scene() {
    qorSystemTest_SetTickSource(Tick);
    qorGUI_Initialize();
    qorGUI_SetupScreenResolution(640, 480);
    qorGUI_SetupSampleResolution(640, 480);
    qorGUI_OpenGUILibrary("qorTestGUIFull");
    for (int p = 0; p < kPanels; ++p) {
      void* panel = qorGUI_CreateWindow(QORGUI_STYLE_VISIBLE, p * 64, 0, 64, 480, nullptr, CountingProc, nullptr, 0);
      windows.push_back(panel);
      flat.push_back({{0, 1, 0}, {1000, 0, 0}, p * 64, 0, 64, 480, -1, true, CountingProc});
      const int panelIndex = (int)flat.size() - 1;
      for (int c = 0; c < kChildren; ++c) {
        const int x = (c % 3) * 20, y = (c / 3) * 14;
        windows.push_back(
            qorGUI_CreateWindow(QORGUI_STYLE_VISIBLE, x, y, 18, 12, panel, CountingProc, nullptr, 0));
        flat.push_back({{0, 1, 0}, {1000, 0, 0}, x, y, 18, 12, panelIndex, true, CountingProc});
      }
    }
    Frame();
    Frame();
  }
  ~Scene() {
    // Each panel goes with its children: the panels are picked out first.
    std::vector<void*> panels;
    for (void* w : windows)
      if (!qorGUI_GetWindowParent(w)) panels.push_back(w);
    for (void* panel : panels) qorGUI_DestroyWindow(panel);
    qorGUI_CloseGUILibrary();
    qorGUI_Finalize();
    qorSystemTest_SetTickSource(nullptr);
  }
  static void Frame() {
    g_tick += 16;
    qorGUI_Render();
  }

  // The same per-frame work on flat arrays: three factors animated per window,
  // an update call to each, a render call to each visible one.
  void BaselineFrame() {
    const float seconds = 0.016f;
    uint32_t elapsed = 16;
    for (FlatWindow& w : flat) {
      for (int i = 0; i < 3; ++i) {
        w.factor[i] += w.velocity[i] * seconds;
        if (w.factor[i] > 1) w.factor[i] = 1, w.velocity[i] = 0;
        else if (w.factor[i] < 0) w.factor[i] = 0, w.velocity[i] = 0;
      }
      w.proc(&w, QORGUI_WM_UPDATE, &elapsed, nullptr);
    }
    for (FlatWindow& w : flat)
      if (w.visible) w.proc(&w, QORGUI_WM_RENDER, nullptr, nullptr);
  }

  // The whole mouse move on flat arrays: x, y (0..1) to sample units, the
  // window under them, leave and enter when it changed, the move message.
  void BaselineMove(float x, float y, unsigned int flags) {
    const float sx = 640.0f * x, sy = 480.0f * y;
    if (!std::isfinite(sx) || !std::isfinite(sy)) return;
    FlatMouseRecord record{int(sx), int(sy), flags, 0};
    const int index = BaselineHit(record.x, record.y);
    FlatWindow* hit = index < 0 ? &desktop : &flat[size_t(index)];
    if (hit != hover) {
      if (hover) hover->proc(hover, QORGUI_WM_MOUSELEAVE, &record, nullptr);
      hover = hit;
      hover->proc(hover, QORGUI_WM_MOUSEENTER, &record, nullptr);
    }
    hover->proc(hover, QORGUI_WM_MOUSEMOVE, &record, nullptr);
  }

  // The window under a point: panels from last to first, then their children.
  int BaselineHit(int px, int py) const {
    for (int n = kPanels - 1; n >= 0; --n) {
      const int p = n * (kChildren + 1);
      const FlatWindow& panel = flat[p];
      if (!panel.visible) continue;
      const int lx = px - panel.x, ly = py - panel.y;
      if (lx < 0 || lx > panel.w || ly < 0 || ly > panel.h) continue;
      for (int c = p + kChildren; c > p; --c) {
        const FlatWindow& w = flat[c];
        if (!w.visible) continue;
        if (lx - w.x >= 0 && lx - w.x <= w.w && ly - w.y >= 0 && ly - w.y <= w.h) return c;
      }
      return p;
    }
    return -1;
  }
};

using Clock = std::chrono::steady_clock;

void BM_WalkFrame(benchmark::State& state) {
  Scene scene;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    Scene::Frame();
    const auto t1 = Clock::now();
    scene.BaselineFrame();
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    baseline += std::chrono::duration<double>(t2 - t1).count();
  }
  const double frames = (double)state.iterations();
  state.counters["us_per_frame"] = ours / frames * 1e6;
  state.counters["baseline_us_per_frame"] = baseline / frames * 1e6;
  state.counters["ratio"] = baseline / ours;
}

void BM_HitTest(benchmark::State& state) {
  Scene scene;
  double ours = 0, baseline = 0;
  int step = 0;
  for (auto _ : state) {
    const int x = (step * 37) % 640, y = (step * 53) % 480;
    ++step;
    const auto t0 = Clock::now();
    qorGUI_OnMouseMove((float)x / 640.0f, (float)y / 480.0f, 0);
    const auto t1 = Clock::now();
    scene.BaselineMove((float)x / 640.0f, (float)y / 480.0f, 0);
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    baseline += std::chrono::duration<double>(t2 - t1).count();
  }
  const double moves = (double)state.iterations();
  state.counters["ns_per_move"] = ours / moves * 1e9;
  state.counters["baseline_ns_per_move"] = baseline / moves * 1e9;
  state.counters["ratio"] = baseline / ours;
}

}  // namespace

BENCHMARK(BM_WalkFrame)->UseRealTime();
BENCHMARK(BM_HitTest)->UseRealTime();

