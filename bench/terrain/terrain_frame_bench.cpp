// The terrain frame as the shell draws it, in a real window, beside a peer
// engine and beside raw GL.
//
// The engine starts as qorShell starts it (ShellStartUp: the command line
// "-autoexec 0 -width 640 -height 480", kernel, data folder, every module);
// then terrains are built through the build exports from a fixed seeded
// 16-bit height field (513² and 1,025² samples, 4 units apart, heights 17 to
// 223, cells of 32 sample spans, no water, no fog) with one 1,024² texture cut
// into 8 x 8 texture cells, and drawn with qorTerrain_Render from a render
// routine inside qorKernel_Render, frame after frame, as the world draws it.
// Beside it, in the same process and the same run:
// - the peer: Irrlicht 1.8's terrain scene node on the same heights, texture
//   and camera path, in its own window (built when Irrlicht is installed);
// - raw GL replaying the engine's own triangles of each frame (the ground of
//   the cells it drew) in one draw from buffer objects, with the same pixel
//   work (one texture modulated by the vertex colour, depth test, back
//   faces culled; blending and the specular sum only where the vertices make
//   them count), in the engine's window;
// - raw GL making the draws the engine makes ("cells"): a draw a cell, in
//   the engine's order, each with its texture cell's own texture (clamped,
//   with the same mip levels) and the cells' own texture coordinates, from
//   buffer objects set up once, binding a texture only when it changes. What
//   it costs beyond raw's one draw is what drawing a cell a call with a
//   texture a texture cell costs the driver.
// Each renderer flies the same fixed seeded camera path: 30 warm-up frames,
// then 600 timed frames (QOR_TERRAIN_FRAMES shortens the timed part). The
// engine draws each size twice: at the builder's usual tolerance (maximum
// error 1) and at a maximum error chosen in the run so that its triangles per
// frame come within 10 % of the peer's ("matched"). Three interleaved repeats
// (peer, ours, raw, cells, then the three matched); the counters are medians of
// the three: frames per second, the 95th-percentile frame over the median
// frame, triangles and draws per frame, and the worst 100-frame block's time
// per 1,000 triangles over the run's median, and the process's minor page
// faults per frame (heap given back and touched again). One frame of each
// renderer at the same pose is saved as PPM (QOR_BENCH_PICTURES names the
// folder, else a temporary one) and their mean difference per colour channel
// reported.
//
// Run: xvfb-run -a -s "-screen 0 1024x768x24" env SDL_VIDEODRIVER=x11 QOR_HEADLESS=1 qorTerrainFrameBench
// (QOR_HEADLESS prints the builder's message boxes instead of waiting on them
// and turns the swap interval off, as it does for the shell). Without a
// display the benchmark skips.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "qor/kernel/camera.h"
#include "qor/kernel/kernel.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/device.h"
#include "qor/platform/sdlwindow.h"
#include "qor/platform/system.h"
#include "qor/shell/shell.h"
#include "qor/terrain/builder.h"
#include "qor/terrain/terrain.h"
#include "qor/terrain/terrain_test.h"
#include "qor/utils/degrees.h"
#include "qor/utils/memory.h"
#include "support/temp_folder.h"
#include "terrain/terrain_frame_peer.h"
#include "terraingen/height_noise.h"

namespace {

// The shell's window is 640 x 480 pixels outside; kW x kH is what it draws
// (its client area), and the peer's window draws as many.
int kW = 640, kH = 480;
constexpr float kSpacing = 4.0f, kMinHeight = 17.0f, kMaxHeight = 223.0f;
constexpr float kFovDegrees = 60.0f, kNear = 1.0f, kFar = 1500.0f;
constexpr int kTexels = 1024, kTexCells = 8, kWarmUp = 30, kRepeats = 3, kBlock = 100;

int TimedFrames() {
  if (const char* v = std::getenv("QOR_TERRAIN_FRAMES")) return std::max(kBlock, std::atoi(v));
  return 600;
}

double Nanos() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// ---- the ground: heights, texture, camera path ----------------------------------------

struct Ground {
  int samples = 0;
  float size = 0, half = 0;
  std::vector<uint16_t> heights;  // row = z, column = x
  std::vector<uint8_t> rgb;       // kTexels², row = z, column = x

  explicit Ground(int n) : samples(n), size(float(n - 1) * kSpacing), half(0.5f * float(n - 1) * kSpacing) {
    // Noise octaves down to a lattice whose cells span 32 samples.
    int octaves = 0;
    while ((4 << octaves) < (n - 1) / 16) ++octaves;
    heights = terraingen::NoiseField(29, n, octaves);
    // Colour by height (grass, earth, rock) with a faint grid every 128 texels.
    rgb.resize(size_t(kTexels) * kTexels * 3);
    for (int row = 0; row < kTexels; ++row)
      for (int col = 0; col < kTexels; ++col) {
        const int sx = col * (n - 1) / (kTexels - 1), sz = row * (n - 1) / (kTexels - 1);
        const float h = float(heights[size_t(sz) * size_t(n) + size_t(sx)]) / 65535.0f;
        float r = 60 + 140 * h, g = 140 - 40 * h + 60 * h * h, b = 50 + 120 * h * h;
        if (col % 128 == 0 || row % 128 == 0) r *= 0.6f, g *= 0.6f, b *= 0.6f;
        uint8_t* p = &rgb[(size_t(row) * kTexels + size_t(col)) * 3];
        p[0] = uint8_t(std::min(255.0f, r)), p[1] = uint8_t(std::min(255.0f, g)), p[2] = uint8_t(std::min(255.0f, b));
      }
  }
  // World height at world x, z (bilinear).
  float Height(float x, float z) const {
    float fx = std::clamp((x + half) / kSpacing, 0.0f, float(samples - 1) - 0.001f);
    float fz = std::clamp((z + half) / kSpacing, 0.0f, float(samples - 1) - 0.001f);
    int ix = int(fx), iz = int(fz);
    float tx = fx - float(ix), tz = fz - float(iz);
    auto at = [&](int a, int b) { return float(heights[size_t(b) * size_t(samples) + size_t(a)]); };
    float v = (at(ix, iz) * (1 - tx) + at(ix + 1, iz) * tx) * (1 - tz) +
              (at(ix, iz + 1) * (1 - tx) + at(ix + 1, iz + 1) * tx) * tz;
    return kMinHeight + v / 65535.0f * (kMaxHeight - kMinHeight);
  }
};

// A closed loop through eight seeded points over the inner part of the
// terrain, flown at a fixed height above the highest ground and looking
// ahead and down.
struct Pose {
  D3DXVECTOR3 eye, target;
};
Pose PathPose(const Ground& g, int frame, int frames) {
  terraingen::Lcg15 random(4242);
  D3DXVECTOR3 p[8];
  for (int i = 0; i < 8; ++i) {
    float a = float(i) / 8.0f * 6.2831853f;
    float r = g.half * (0.35f + 0.3f * float(random.Next()) / 32767.0f);
    p[i] = D3DXVECTOR3(r * std::cos(a), 0, r * std::sin(a));
  }
  auto at = [&](float s) {  // Catmull-Rom through the loop, s in [0, 8)
    int i = int(s);
    float t = s - float(i);
    const D3DXVECTOR3 &p0 = p[(i + 7) % 8], &p1 = p[i % 8], &p2 = p[(i + 1) % 8], &p3 = p[(i + 2) % 8];
    D3DXVECTOR3 v;
    for (int k = 0; k < 3; ++k) {
      float a0 = (&p0.x)[k], a1 = (&p1.x)[k], a2 = (&p2.x)[k], a3 = (&p3.x)[k];
      (&v.x)[k] = 0.5f * (2 * a1 + (-a0 + a2) * t + (2 * a0 - 5 * a1 + 4 * a2 - a3) * t * t +
                          (-a0 + 3 * a1 - 3 * a2 + a3) * t * t * t);
    }
    return v;
  };
  float s = float(frame % frames) / float(frames) * 8.0f;
  D3DXVECTOR3 e = at(s), ahead = at(std::fmod(s + 0.05f, 8.0f));
  D3DXVECTOR3 d = ahead - e;
  d.y = 0;
  D3DXVec3Normalize(&d, &d);
  Pose pose;
  pose.eye = D3DXVECTOR3(e.x, kMaxHeight + 40.0f, e.z);
  pose.target = pose.eye + d * 100.0f + D3DXVECTOR3(0, -35.0f, 0);
  return pose;
}

// ---- one run's figures ------------------------------------------------------------------

struct Run {
  std::vector<double> ms;         // per frame
  std::vector<double> triangles;  // per frame
  std::vector<double> draws;      // per frame
  double faults = 0;              // the process's minor page faults over the timed frames
};

// Minor page faults so far: memory the process gave back and touches again
// (the heap trimmed and grown back) shows here.
double PageFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_minflt);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[size_t(p * double(v.size() - 1) + 0.5)];
}
double Mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / double(v.size());
}

struct Figures {
  double fps = 0, p95OverMedian = 0, triangles = 0, draws = 0, worstBlock = 0, medianMs = 0, p95Ms = 0;
  double faults = 0;  // per frame
};
Figures FiguresOf(const Run& r) {
  Figures f;
  f.medianMs = Median(r.ms);
  f.p95Ms = Percentile(r.ms, 0.95);
  f.fps = f.medianMs > 0 ? 1000.0 / f.medianMs : 0;
  f.p95OverMedian = f.medianMs > 0 ? f.p95Ms / f.medianMs : 0;
  f.triangles = Mean(r.triangles);
  f.draws = Mean(r.draws);
  f.faults = r.ms.empty() ? 0 : r.faults / double(r.ms.size());
  // Time per 1,000 triangles: each 100-frame block against the run's median.
  std::vector<double> perK;
  for (size_t i = 0; i < r.ms.size(); ++i)
    if (r.triangles[i] > 0) perK.push_back(r.ms[i] / (r.triangles[i] / 1000.0));
  const double median = Median(perK);
  for (size_t b = 0; b + kBlock <= r.ms.size(); b += kBlock) {
    double ms = 0, tris = 0;
    for (size_t i = b; i < b + kBlock; ++i) ms += r.ms[i], tris += r.triangles[i];
    if (tris > 0 && median > 0) f.worstBlock = std::max(f.worstBlock, ms / (tris / 1000.0) / median);
  }
  return f;
}
Figures MedianOf(const std::vector<Figures>& runs) {
  auto med = [&](double Figures::*m) {
    std::vector<double> v;
    for (const Figures& f : runs) v.push_back(f.*m);
    return Median(v);
  };
  Figures f;
  f.fps = med(&Figures::fps), f.p95OverMedian = med(&Figures::p95OverMedian), f.triangles = med(&Figures::triangles);
  f.draws = med(&Figures::draws), f.worstBlock = med(&Figures::worstBlock), f.medianMs = med(&Figures::medianMs);
  f.p95Ms = med(&Figures::p95Ms);
  f.faults = med(&Figures::faults);
  return f;
}

double PictureDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return -1;
  double sum = 0;
  for (size_t k = 0; k < a.size(); ++k)
    if (k % 4 != 3) sum += std::abs(int(a[k]) - int(b[k]));
  return sum / (double(a.size()) / 4 * 3);
}

void SavePicture(const std::vector<uint8_t>& rgba, const std::string& path) {
  if (rgba.empty()) return;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", kW, kH);
  for (int y = kH - 1; y >= 0; --y)
    for (int x = 0; x < kW; ++x) std::fwrite(&rgba[(size_t(y) * kW + size_t(x)) * 4], 1, 3, f);
  std::fclose(f);
}

// ---- the engine's side ------------------------------------------------------------------

struct Engine {
  bool ok = false;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  D3DXMATRIX projection;

  Engine() {
    const std::string line = "-autoexec 0 -width 640 -height 480";
    if (ShellStartUp(GetModuleHandleA(nullptr), line.c_str()) != 0) return;
    window = SDL_GL_GetCurrentWindow();
    context = SDL_GL_GetCurrentContext();
    if (!window || !context) return;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    if (w <= 0 || h <= 0) return;
    kW = w, kH = h;
    qorKernel_SetProjection(kFovDegrees, kNear, kFar);
    qorKernel_CorrectAspect();
    g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
    ok = true;
  }
  ~Engine() {
    if (window) {
      MakeCurrent();
      ShellShutDown();
    }
  }
  void MakeCurrent() {
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_MakeCurrent(window, context);
  }
};

// A ground vertex as the terrain holds it: position, diffuse, specular, two
// coordinate pairs.
struct GroundVertex {
  float x, y, z;
  uint32_t diffuse, specular;
  float u0, v0, u1, v1;
};
static_assert(sizeof(GroundVertex) == 36);

// What the frame counts and raw GL draws of a cell's ground: its vertices and
// its index list, whose reflection triangles come last.
struct CellGround {
  int vertexCount = 0, groundIndexCount = 0, reflectionIndexCount = 0;
  int texIndex = -1;  // its texture cell
  const GroundVertex* vertices = nullptr;
  const unsigned short* indices = nullptr;
  // The ground indices a frame draws: the reflection triangles only where
  // the cell's line of sight crossed water.
  int Drawn(bool reflected) const { return reflected ? groundIndexCount : groundIndexCount - reflectionIndexCount; }
};

// The engine's terrain at one tolerance, with its cells' ground (read once
// through the test hooks; the arrays stay the terrain's while it is open).
struct OurTerrain {
  TerrainHandle handle = nullptr;
  float maxError = 0;
  std::vector<CellGround> cells;
};

// Reads the cells' ground of the current terrain; false when a cell has none.
bool ReadCells(OurTerrain& t) {
  qorTerrainTestRenderState rs{};
  if (FAILED(qorTerrainTest_RenderState(&rs))) return false;
  t.cells.assign(size_t(rs.cellCount), {});
  for (int c = 0; c < rs.cellCount; ++c) {
    qorTerrainTestCell cell{};
    qorTerrainTestGeometry g{};
    if (FAILED(qorTerrainTest_CellState(c, &cell)) || FAILED(qorTerrainTest_CellGeometry(c, &g))) return false;
    CellGround& ground = t.cells[size_t(c)];
    ground.vertexCount = cell.vertexCount;
    ground.groundIndexCount = g.groundIndexCount, ground.reflectionIndexCount = g.reflectionIndexCount;
    ground.texIndex = g.texIndex;
    ground.vertices = static_cast<const GroundVertex*>(g.groundVertices);
    ground.indices = g.groundIndices;
  }
  return true;
}

// Whether cell drew its reflection triangles in the current terrain's last
// frame (asked only of a cell that has some).
bool Reflected(const OurTerrain& t, int cell) {
  if (t.cells[size_t(cell)].reflectionIndexCount == 0) return false;
  qorTerrainTestCell state{};
  return SUCCEEDED(qorTerrainTest_CellState(cell, &state)) && state.waterOnLine != 0;
}

OurTerrain BuildOurs(const Ground& g, float maxError) {
  OurTerrain t;
  t.maxError = maxError;
  const int cells = (g.samples - 1) / 32, texel = kTexels / kTexCells;
  std::vector<void*> bitmaps(size_t(kTexCells) * kTexCells);
  for (int r = 0; r < kTexCells; ++r)
    for (int k = 0; k < kTexCells; ++k) {
      auto* b = static_cast<uint8_t*>(AllocBlock(uint32_t(texel * texel * 3)));
      // The texture cells hold blue, green, red.
      for (int y = 0; y < texel; ++y)
        for (int x = 0; x < texel; ++x) {
          const uint8_t* from = &g.rgb[((size_t(r) * texel + size_t(y)) * kTexels + size_t(k) * texel + size_t(x)) * 3];
          uint8_t* to = b + (size_t(y) * size_t(texel) + size_t(x)) * 3;
          to[0] = from[2], to[1] = from[1], to[2] = from[0];
        }
      bitmaps[size_t(r) * kTexCells + size_t(k)] = b;
    }
  bool built = SUCCEEDED(qorTerrain_BeginTerrain("frame"));
  built = built && SUCCEEDED(qorTerrain_HeightFieldSize(g.size, g.size, kMinHeight, kMaxHeight));
  built = built && SUCCEEDED(qorTerrain_HeightFieldBitmap(g.samples, g.samples, 0, 16, g.heights.data()));
  built = built && SUCCEEDED(qorTerrain_Cells(cells, cells));
  built = built && SUCCEEDED(qorTerrain_TextureCells(kTexCells, kTexCells, texel, texel, 0, bitmaps.data()));
  built = built && SUCCEEDED(qorTerrain_Tolerance(0.0f, g.size / float(cells) / 4.0f, maxError));
  built = built && SUCCEEDED(qorTerrain_Frustrum(kFovDegrees, kNear, kFar, 0.0f));
  TerrainHandle handle = nullptr;
  if (!built || FAILED(qorTerrain_EndTerrain(&handle))) return t;
  // The build leaves no terrain current; the hooks read the current one.
  if (FAILED(qorTerrain_SelectTerrain(handle)) || !ReadCells(t)) {
    qorTerrain_CloseHandle(handle);
    return t;
  }
  t.handle = handle;
  return t;
}

// What the render routine draws and what it saw.
struct FrameState {
  const Ground* ground = nullptr;
  const OurTerrain* terrain = nullptr;
  int frame = 0, frames = 1;
  double triangles = 0, draws = 0;
  std::vector<uint8_t>* picture = nullptr;
  std::vector<int> visible;  // the frame's visible cells, room for every cell
  int visibleCount = 0;

  // Draws t (selected) from now on.
  void Draw(const Ground& g, const OurTerrain& t, int runFrames) {
    ground = &g, terrain = &t, frames = runFrames;
    visible.resize(std::max(visible.size(), t.cells.size()));
  }
  // The last frame's visible cells, in their drawing order.
  void ReadVisible() {
    visibleCount = 0;
    if (FAILED(qorTerrainTest_VisibleCells(visible.data(), int(visible.size()), &visibleCount))) visibleCount = 0;
    visibleCount = std::min(visibleCount, int(visible.size()));
  }
};
FrameState g_frame;

D3DXMATRIX ViewOf(const Pose& p) {
  D3DXMATRIX view;
  D3DXVECTOR3 up(0, 1, 0);
  // As the world's chase camera makes it: a left-handed look-at with the
  // depth axis turned for the kernel's projection (which looks down -z).
  D3DXMatrixLookAtLH(&view, &p.eye, &p.target, &up);
  view._13 = -view._13, view._23 = -view._23, view._33 = -view._33, view._43 = -view._43;
  return view;
}

// The render routine: the view as the world loads it, then the terrain.
void RenderRoutine(int) {
  FrameState& s = g_frame;
  if (!s.terrain) return;
  const D3DXMATRIX view = ViewOf(PathPose(*s.ground, s.frame, s.frames));
  D3DMATRIX culling = view;  // the terrain culls with z mirrored, as the world hands it
  culling._13 = -view._13, culling._23 = -view._23, culling._33 = -view._33, culling._43 = -view._43;
  qorTerrain_LoadViewMatrix(&culling);
  qorKernel_SetViewMatrix(&view);
  qorTerrain_Render();
  double triangles = 0, draws = 0;
  s.ReadVisible();
  for (int i = 0; i < s.visibleCount; ++i) {
    const int c = s.visible[size_t(i)];
    const int indices = s.terrain->cells[size_t(c)].Drawn(Reflected(*s.terrain, c));
    if (indices <= 0) continue;
    triangles += indices / 3;
    ++draws;
  }
  s.triangles = triangles, s.draws = draws;
  if (s.picture) {
    s.picture->resize(size_t(kW) * kH * 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, s.picture->data());
  }
}

// The shell's main loop, one frame: the waiting messages, then a frame.
void ShellFrame() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  qorKernel_Render();
}

Run RunOurs(const Ground& g, const OurTerrain& t, int frames, int step = 1) {
  Run run;
  qorTerrain_SelectTerrain(t.handle);
  g_frame.Draw(g, t, frames);
  for (int i = 0; i < kWarmUp; ++i) g_frame.frame = i, ShellFrame();
  const double faults = PageFaults();
  double last = Nanos();
  for (int i = 0; i < frames; i += step) {
    g_frame.frame = i;
    ShellFrame();
    const double now = Nanos();
    run.ms.push_back((now - last) / 1e6);
    run.triangles.push_back(g_frame.triangles);
    run.draws.push_back(g_frame.draws);
    last = now;
  }
  run.faults = PageFaults() - faults;
  return run;
}

// ---- raw GL: the engine's triangles of each frame, in one draw or a draw a cell -----------

// A cell the engine drew in a frame, and whether with its reflection triangles.
struct DrawnCell {
  int cell = 0;
  bool reflected = false;
  bool operator==(const DrawnCell&) const = default;
};

// The cells of the current terrain's last frame, in their drawing order.
std::vector<DrawnCell> DrawnCells(const OurTerrain& t) {
  g_frame.ReadVisible();
  std::vector<DrawnCell> cells;
  for (int i = 0; i < g_frame.visibleCount; ++i) {
    const int c = g_frame.visible[size_t(i)];
    cells.push_back({c, Reflected(t, c)});
  }
  return cells;
}

// A square RGB image with its mip levels down to 1 x 1 (each texel the mean
// of four), on the bound texture, in 8-bit texels: as GL holds the engine's
// cell textures on a software rasteriser (and the peer its texture).
void UploadMipChain(std::vector<uint8_t> level, int size) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int levels = 0;; ++levels) {
    glTexImage2D(GL_TEXTURE_2D, levels, GL_RGBA8, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, level.data());
    if (size == 1) break;
    const int half = size / 2;
    std::vector<uint8_t> next(size_t(half) * size_t(half) * 3);
    for (int y = 0; y < half; ++y)
      for (int x = 0; x < half; ++x)
        for (int k = 0; k < 3; ++k) {
          auto at = [&](int a, int b) { return int(level[(size_t(b) * size_t(size) + size_t(a)) * 3 + size_t(k)]); };
          next[(size_t(y) * size_t(half) + size_t(x)) * 3 + size_t(k)] =
              uint8_t((at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4);
        }
    level.swap(next);
    size = half;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// Raw GL drawing what the engine drew in a frame, in one of two ways:
// - one draw: the cells' ground triangles as one index list (sent again only
//   when the cells change) over the whole terrain's texture;
// - a draw a cell ("cells"): the engine's draws made straight on GL, each
//   cell's index list from one element buffer with its first vertex as the
//   base vertex, each cell's texture cell's own texture, clamped, and the
//   cells' own texture coordinates.
struct Raw {
  bool perCell = false;
  GLuint vbo = 0, ibo = 0;
  std::vector<GLuint> textures;  // one draw: the terrain's; a draw a cell: one a texture cell
  std::vector<uint32_t> base;    // per cell: its first vertex in the buffer
  std::vector<size_t> firstIndex;  // a draw a cell: per cell, its first index in the element buffer
  const OurTerrain* terrain = nullptr;
  std::vector<DrawnCell> lastCells;
  std::vector<uint32_t> indices;
  GLsizei count = 0;
  // Blending and the colour sum, only where the vertices make them count
  // (the texture is opaque): a vertex alpha below 255, a specular colour.
  bool blend = false, colourSum = false;

  explicit Raw(bool cells) : perCell(cells) {}

  // All cells' ground vertices: position, the two vertex colours and the
  // texture coordinate (the whole terrain's, or the cell's own).
  void Build(const Ground& g, const OurTerrain& t) {
    struct RawVertex {
      float x, y, z;
      uint32_t diffuse, specular;
      float u, v;
    };
    terrain = &t;
    std::vector<RawVertex> data;
    std::vector<uint16_t> cellIndices;
    base.assign(t.cells.size(), 0);
    firstIndex.assign(t.cells.size(), 0);
    for (size_t c = 0; c < t.cells.size(); ++c) {
      const CellGround& cell = t.cells[c];
      base[c] = uint32_t(data.size());
      for (int i = 0; i < cell.vertexCount; ++i) {
        const GroundVertex& v = cell.vertices[i];
        if (perCell)
          data.push_back({v.x, v.y, v.z, v.diffuse, v.specular, v.u0, v.v0});
        else
          data.push_back({v.x, v.y, v.z, v.diffuse, v.specular, (v.x + g.half) / g.size, (v.z + g.half) / g.size});
        blend = blend || (v.diffuse >> 24) != 0xFF;
        colourSum = colourSum || (v.specular & 0xFFFFFF) != 0;
      }
      firstIndex[c] = cellIndices.size();
      if (perCell) cellIndices.insert(cellIndices.end(), cell.indices, cell.indices + cell.groundIndexCount);
    }
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ibo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(RawVertex)), data.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (perCell) {
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(cellIndices.size() * 2), cellIndices.data(), GL_STATIC_DRAW);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    if (perCell) {
      // The texture cells as the engine's build cuts them from the image.
      const int texel = kTexels / kTexCells;
      textures.assign(size_t(kTexCells) * kTexCells, 0);
      glGenTextures(GLsizei(textures.size()), textures.data());
      std::vector<uint8_t> cell(size_t(texel) * texel * 3);
      for (int r = 0; r < kTexCells; ++r)
        for (int k = 0; k < kTexCells; ++k) {
          for (int y = 0; y < texel; ++y)
            std::memcpy(&cell[size_t(y) * texel * 3],
                        &g.rgb[((size_t(r) * texel + size_t(y)) * kTexels + size_t(k) * texel) * 3], size_t(texel) * 3);
          glBindTexture(GL_TEXTURE_2D, textures[size_t(r) * kTexCells + size_t(k)]);
          UploadMipChain(cell, texel);
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
    } else {
      textures.assign(1, 0);
      glGenTextures(1, textures.data());
      glBindTexture(GL_TEXTURE_2D, textures[0]);
      UploadMipChain(g.rgb, kTexels);
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  }
  void Release() {
    if (vbo) glDeleteBuffers(1, &vbo), glDeleteBuffers(1, &ibo);
    if (!textures.empty()) glDeleteTextures(GLsizei(textures.size()), textures.data());
    vbo = ibo = 0;
    textures.clear();
  }

  // The cells the engine drew for this frame's view; one draw sends them
  // again as one index list only when they changed.
  void Indices(const OurTerrain& t, const std::vector<DrawnCell>& cells) {
    if (!perCell && cells == lastCells && count) return;
    lastCells = cells;
    count = 0;
    for (const DrawnCell& drawn : cells) {
      const int n = t.cells[size_t(drawn.cell)].Drawn(drawn.reflected);
      count += n - n % 3;
    }
    if (perCell) return;
    indices.clear();
    for (const DrawnCell& drawn : cells) {
      const CellGround& cell = t.cells[size_t(drawn.cell)];
      const int n = cell.Drawn(drawn.reflected);
      const uint32_t b = base[size_t(drawn.cell)];
      for (int k = 0; k < n - n % 3; ++k) indices.push_back(b + cell.indices[k]);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STREAM_DRAW);
  }
  int Draws() const { return perCell ? int(lastCells.size()) : 1; }

  // The state of a whole run, set once (and put back after it): the engine's
  // ground pass, texture modulated by the vertex colour, depth test, back
  // faces culled, blending and the specular sum as Build found them needed.
  void Begin(const D3DXMATRIX& projection) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glViewport(0, 0, kW, kH);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    const float depth[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};  // D3D depth 0..1 onto -1..1
    glLoadMatrixf(depth);
    glMultMatrixf(&projection._11);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    if (colourSum)
      glEnable(GL_COLOR_SUM);
    else
      glDisable(GL_COLOR_SUM);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    if (blend)
      glEnable(GL_BLEND);
    else
      glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (int u = 7; u >= 0; --u) {
      glActiveTexture(GL_TEXTURE0 + GLenum(u));
      glDisable(GL_TEXTURE_2D);
      glDisable(GL_TEXTURE_GEN_S), glDisable(GL_TEXTURE_GEN_T), glDisable(GL_TEXTURE_GEN_R);
      glMatrixMode(GL_TEXTURE);
      glPushMatrix();
      glLoadIdentity();
    }
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    bound = textures[0];
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 28, nullptr);
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 28, reinterpret_cast<void*>(12));
    glSecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 28, reinterpret_cast<void*>(16));
    glTexCoordPointer(2, GL_FLOAT, 28, reinterpret_cast<void*>(20));
  }
  void Frame(const D3DXMATRIX& view, std::vector<uint8_t>* picture) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadMatrixf(&view._11);
    if (!perCell) {
      glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
    } else {
      for (const DrawnCell& drawn : lastCells) {
        const CellGround& cell = terrain->cells[size_t(drawn.cell)];
        const int n = cell.Drawn(drawn.reflected);
        if (n < 3) continue;
        const GLuint texture = cell.texIndex >= 0 && size_t(cell.texIndex) < textures.size()
                                   ? textures[size_t(cell.texIndex)]
                                   : textures[0];
        if (texture != bound) glBindTexture(GL_TEXTURE_2D, texture), bound = texture;
        glDrawRangeElementsBaseVertex(GL_TRIANGLES, 0, GLuint(cell.vertexCount - 1), n - n % 3, GL_UNSIGNED_SHORT,
                                      reinterpret_cast<void*>(firstIndex[size_t(drawn.cell)] * 2),
                                      GLint(base[size_t(drawn.cell)]));
      }
    }
    if (picture) {
      picture->resize(size_t(kW) * kH * 4);
      glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, picture->data());
    }
  }
  void End() {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (int u = 7; u >= 0; --u) {
      glActiveTexture(GL_TEXTURE0 + GLenum(u));
      glMatrixMode(GL_TEXTURE);
      glPopMatrix();
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
  }

 private:
  GLuint bound = 0;  // the texture bound during a run
};

// The engine's frames of a run recorded (the cells each drew), then replayed
// by raw GL: the replay's frames are timed alone.
struct Recording {
  std::vector<std::vector<DrawnCell>> cells;
};

Recording Record(const Ground& g, const OurTerrain& t, int frames) {
  Recording r;
  qorTerrain_SelectTerrain(t.handle);
  g_frame.Draw(g, t, frames);
  for (int i = 0; i < frames; ++i) {
    g_frame.frame = i;
    ShellFrame();
    r.cells.push_back(DrawnCells(t));
  }
  return r;
}

Run RunRaw(Raw& raw, const Ground& g, const OurTerrain& t, const Recording& rec, int frames, const D3DXMATRIX& proj,
           SDL_Window* window) {
  Run run;
  auto frame = [&](int i, std::vector<uint8_t>* picture) {
    raw.Indices(t, rec.cells[size_t(i)]);
    raw.Frame(ViewOf(PathPose(g, i, frames)), picture);
    qorSystem_SwapGLWindow(window);  // presented as the engine presents
  };
  raw.lastCells.clear();
  raw.Begin(proj);
  for (int i = 0; i < kWarmUp; ++i) frame(i, nullptr);
  const double faults = PageFaults();
  double last = Nanos();
  for (int i = 0; i < frames; ++i) {
    frame(i, nullptr);
    const double now = Nanos();
    run.ms.push_back((now - last) / 1e6);
    run.triangles.push_back(double(raw.count / 3));
    run.draws.push_back(raw.Draws());
    last = now;
  }
  run.faults = PageFaults() - faults;
  raw.End();
  return run;
}

// ---- the peer ----------------------------------------------------------------------------

qorbench::PeerView PeerViewOf(const Pose& p) {
  qorbench::PeerView v{};
  for (int k = 0; k < 3; ++k) v.eye[k] = (&p.eye.x)[k], v.target[k] = (&p.target.x)[k];
  v.fovRadians = kFovDegrees * kDegreesToRadians;
  v.aspect = float(kW) / float(kH);
  v.nearPlane = kNear, v.farPlane = kFar;
  return v;
}

Run RunPeer(qorbench::TerrainPeer& peer, const Ground& g, int frames, int step = 1) {
  Run run;
  for (int i = 0; i < kWarmUp; ++i) peer.Frame(PeerViewOf(PathPose(g, i, frames)), nullptr);
  const double faults = PageFaults();
  double last = Nanos();
  for (int i = 0; i < frames; i += step) {
    peer.Frame(PeerViewOf(PathPose(g, i, frames)), nullptr);
    const double now = Nanos();
    run.ms.push_back((now - last) / 1e6);
    run.triangles.push_back(peer.Triangles());
    run.draws.push_back(1);  // the node draws its one mesh buffer
    last = now;
  }
  run.faults = PageFaults() - faults;
  return run;
}

// ---- the benchmark -----------------------------------------------------------------------

struct Session {
  Engine engine;
  qorbench::TerrainPeer peer;
  bool peerOpen = false;
  Session() {
    if (!engine.ok) return;
    qorKernel_SetRenderRoutine(RenderRoutine);
    peerOpen = peer.Open(kW, kH);
    engine.MakeCurrent();
  }
};

Session* g_session = nullptr;

std::string PictureFolder() {
  if (const char* v = std::getenv("QOR_BENCH_PICTURES")) return v;
  return qortest::MakeTempFolder("qorterrainframe_");
}

void Report(benchmark::State& state, const char* name, const Figures& f) {
  const std::string n = name;
  state.counters[n + "_fps"] = f.fps;
  state.counters[n + "_p95/med"] = f.p95OverMedian;
  state.counters[n + "_tris"] = f.triangles;
  state.counters[n + "_draws"] = f.draws;
  state.counters[n + "_faults"] = f.faults;
  if (n.rfind("ours", 0) == 0) state.counters[n + "_block"] = f.worstBlock;
}

void BM_TerrainFrame(benchmark::State& state) {
  const int samples = int(state.range(0));
  if (!g_session || !g_session->engine.ok) {
    state.SkipWithError("no display (run under xvfb-run with SDL_VIDEODRIVER=x11)");
    return;
  }
  Session& s = *g_session;
  const int frames = TimedFrames();
  const Ground ground(samples);
  for (auto _ : state) {
    s.engine.MakeCurrent();
    OurTerrain usual = BuildOurs(ground, 1.0f);
    if (!usual.handle) {
      state.SkipWithError("terrain build failed");
      return;
    }
    // The peer's terrain, checked against the ground's heights.
    int slot = -1;
    double peerTriangles = 0;
    if (s.peerOpen) {
      s.peer.MakeCurrent();
      slot = s.peer.AddTerrain(ground.heights, samples, kSpacing, kMinHeight, kMaxHeight, ground.rgb, kTexels);
      if (slot >= 0) {
        s.peer.Show(slot);
        const float x = 0.3f * ground.half, z = -0.2f * ground.half;
        const float error = std::fabs(s.peer.Height(slot, x, z) - ground.Height(x, z));
        if (error > 1.0f) std::printf("peer terrain height off by %.2f at (%.0f, %.0f)\n", error, x, z);
        state.counters["peer_height_error"] = error;
        peerTriangles = Mean(RunPeer(s.peer, ground, frames, 10).triangles);
      }
      s.engine.MakeCurrent();
    }
    // The matched tolerance: the maximum error whose triangles per frame come
    // nearest the peer's (bisection; triangles fall as the error grows).
    OurTerrain matched;
    if (peerTriangles > 0) {
      float lo = 0.25f, hi = 16.0f, best = 0, bestGap = 1e9f;
      for (int i = 0; i < 7; ++i) {
        const float e = std::sqrt(lo * hi);
        OurTerrain probe = BuildOurs(ground, e);
        if (!probe.handle) break;
        const double tris = Mean(RunOurs(ground, probe, frames, 10).triangles);
        qorTerrain_CloseHandle(probe.handle);
        const float gap = float(std::fabs(tris / peerTriangles - 1.0));
        if (gap < bestGap) best = e, bestGap = gap;
        if (gap < 0.03f) break;
        (tris > peerTriangles ? lo : hi) = e;
      }
      if (best > 0) matched = BuildOurs(ground, best);
      if (bestGap > 0.1f)
        std::printf("no maximum error brings our triangles within 10 %% of the peer's (nearest %.0f %% off)\n",
                    bestGap * 100.0f);
      state.counters["matched_max_error"] = best;
    }
    s.engine.MakeCurrent();
    // Raw GL in one draw and a draw a cell, at both tolerances.
    Raw rawUsual(false), rawMatched(false), cellsUsual(true), cellsMatched(true);
    rawUsual.Build(ground, usual);
    cellsUsual.Build(ground, usual);
    if (matched.handle) rawMatched.Build(ground, matched), cellsMatched.Build(ground, matched);
    Recording recUsual = Record(ground, usual, frames), recMatched;
    if (matched.handle) recMatched = Record(ground, matched, frames);

    std::vector<Figures> peerF, oursF, rawF, cellsF, oursMF, rawMF, cellsMF;
    auto runRaw = [&](Raw& raw, const OurTerrain& t, const Recording& rec) {
      return FiguresOf(RunRaw(raw, ground, t, rec, frames, s.engine.projection, s.engine.window));
    };
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
      if (slot >= 0) {
        s.peer.MakeCurrent();
        peerF.push_back(FiguresOf(RunPeer(s.peer, ground, frames)));
        s.engine.MakeCurrent();
      }
      oursF.push_back(FiguresOf(RunOurs(ground, usual, frames)));
      rawF.push_back(runRaw(rawUsual, usual, recUsual));
      cellsF.push_back(runRaw(cellsUsual, usual, recUsual));
      if (matched.handle) {
        oursMF.push_back(FiguresOf(RunOurs(ground, matched, frames)));
        rawMF.push_back(runRaw(rawMatched, matched, recMatched));
        cellsMF.push_back(runRaw(cellsMatched, matched, recMatched));
      }
    }
    const Figures peer = MedianOf(peerF), ours = MedianOf(oursF), raw = MedianOf(rawF), cells = MedianOf(cellsF);
    Report(state, "ours", ours);
    Report(state, "raw", raw);
    Report(state, "cells", cells);
    state.counters["vs_raw"] = raw.fps > 0 ? ours.fps / raw.fps : 0;
    state.counters["vs_cells"] = cells.fps > 0 ? ours.fps / cells.fps : 0;
    if (!peerF.empty()) {
      Report(state, "peer", peer);
      state.counters["vs_peer"] = ours.fps / peer.fps;
    }
    if (!oursMF.empty()) {
      const Figures oursM = MedianOf(oursMF), rawM = MedianOf(rawMF), cellsM = MedianOf(cellsMF);
      Report(state, "oursM", oursM);
      Report(state, "rawM", rawM);
      Report(state, "cellsM", cellsM);
      if (!peerF.empty()) state.counters["M_vs_peer"] = oursM.fps / peer.fps;
      state.counters["M_vs_raw"] = rawM.fps > 0 ? oursM.fps / rawM.fps : 0;
      state.counters["M_vs_cells"] = cellsM.fps > 0 ? oursM.fps / cellsM.fps : 0;
    }
    std::printf(
        "\n%d²: renderer      fps   median_ms  p95_ms  p95/med  tris/frame  draws/frame  worst_block  faults/frame\n",
        samples);
    auto line = [&](const char* name, const std::vector<Figures>& runs) {
      for (size_t k = 0; k < runs.size(); ++k)
        std::printf("  %-12s r%zu %7.1f %9.2f %7.2f %8.2f %11.0f %12.1f %12.2f %13.1f\n", name, k + 1, runs[k].fps,
                    runs[k].medianMs, runs[k].p95Ms, runs[k].p95OverMedian, runs[k].triangles, runs[k].draws,
                    runs[k].worstBlock, runs[k].faults);
    };
    line("peer", peerF), line("ours e=1", oursF), line("raw e=1", rawF), line("cells e=1", cellsF);
    line("ours match", oursMF), line("raw match", rawMF), line("cells match", cellsMF);

    // One frame of each renderer at the same pose.
    const int pose = frames / 3;
    const std::string folder = PictureFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const OurTerrain& shown = matched.handle ? matched : usual;
    std::vector<uint8_t> oursPicture, rawPicture, cellsPicture, peerPicture;
    qorTerrain_SelectTerrain(shown.handle);
    g_frame.Draw(ground, shown, frames);
    g_frame.frame = pose, g_frame.picture = &oursPicture;
    ShellFrame();
    g_frame.picture = nullptr;
    const std::vector<DrawnCell> shownCells = DrawnCells(shown);
    auto rawPictureOf = [&](Raw& raw, std::vector<uint8_t>* picture) {
      raw.lastCells.clear();
      raw.Begin(s.engine.projection);
      raw.Indices(shown, shownCells);
      raw.Frame(ViewOf(PathPose(ground, pose, frames)), picture);
      raw.End();
      qorSystem_SwapGLWindow(s.engine.window);
    };
    rawPictureOf(matched.handle ? rawMatched : rawUsual, &rawPicture);
    rawPictureOf(matched.handle ? cellsMatched : cellsUsual, &cellsPicture);
    const std::string tag = folder + "/terrain_frame_" + std::to_string(samples);
    SavePicture(oursPicture, tag + "_ours.ppm");
    SavePicture(rawPicture, tag + "_raw.ppm");
    SavePicture(cellsPicture, tag + "_cells.ppm");
    state.counters["picture_diff_raw"] = PictureDifference(oursPicture, rawPicture);
    state.counters["picture_diff_cells"] = PictureDifference(oursPicture, cellsPicture);
    if (slot >= 0) {
      s.peer.MakeCurrent();
      s.peer.Frame(PeerViewOf(PathPose(ground, pose, frames)), &peerPicture);
      s.engine.MakeCurrent();
      SavePicture(peerPicture, tag + "_peer.ppm");
      state.counters["picture_diff_peer"] = PictureDifference(oursPicture, peerPicture);
    }
    std::printf("  pictures at frame %d: %s_{ours,raw,cells,peer}.ppm\n", pose, tag.c_str());
    rawUsual.Release(), rawMatched.Release(), cellsUsual.Release(), cellsMatched.Release();
    g_frame.terrain = nullptr;
    qorTerrain_CloseHandle(usual.handle);
    if (matched.handle) qorTerrain_CloseHandle(matched.handle);
    if (slot >= 0) s.peer.Show(-1);
  }
}
BENCHMARK(BM_TerrainFrame)->Arg(513)->Arg(1025)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    Session session;
    g_session = &session;
    benchmark::RunSpecifiedBenchmarks();
    g_session = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
