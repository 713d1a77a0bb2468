// Sky frames per second with every part enabled (dome gradient, screens, sky,
// box, clouds, earth, fog, a body, a ring of horizon pieces, a luminary with
// flares and glare) beside raw GL drawing the same number of triangles of the
// same dome in the same run. Counter "vs_raw_gl": raw GL time over sky time per
// frame (ours/baseline as a speed, higher is better).
// Run headless: QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen qorSkyDomeBench
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <ctime>
#include <vector>

#include "qor/kernel/glport.h"
#include "qor/kernel/globals.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/device.h"
#include "qor/skydome/skydome.h"
#include "qor/skydome/skydome_test.h"
#include "support/test_device.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

HRESULT NoTerrain(const D3DVECTOR*, D3DVECTOR*, float, int* hit, D3DVECTOR*, int*) {
  *hit = 0;
  return S_OK;
}

double Nanos() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

void BuildSky() {
  qorSkyDome_SetupGeometry(32, 90, 20, 5, 7);
  qorSkyDome_EnableFading(200, 100, 50, 2, 1);
  qorSkyDome_BeginDomeGradient();
  qorSkyDome_AddDomeColor(0, 20, 40, 200);
  qorSkyDome_AddDomeColor(100, 200, 160, 120);
  qorSkyDome_EndDomeGradient();
  qorSkyDome_CreateScreen("rain.bmp", 2, 2, 50);
  qorSkyDome_CreateSky("day.bmp;night.bmp", 3, 4, 1);
  qorSkyDome_CreateBox("s_ft.bmp;s_bk.bmp", 1);
  qorSkyDome_CreateClouds("clouds.bmp", 10, 2, 2, 5, 6, 3);
  qorSkyDome_CreateEarth("earth.bmp", 4, 4);
  qorSkyDome_CreateFog("fog.bmp", 10, 1, 1, 1, 2, 4);
  qorSkyDome_CreateBody("moon.bmp", 45, 30, 12, 80);
  qorSkyDome_CreateHorizont("a.bmp;b.bmp", 70);
  qorSkyDome_CreateLuminary("sun.bmp", 0, 20, 10, 255, 240, 200, 40, 8, 0);
  qorSkyDome_SetFlaresTexture("flares.bmp", 4, 4);
  qorSkyDome_BeginFlares();
  for (int i = 0; i < 8; ++i) qorSkyDome_AddFlare(1 + i % 4, 1 + i / 4, 100 - 30 * i, 5, 255, 200, 100);
  qorSkyDome_EndFlares();
  qorSkyDome_EnableReflections(1, 1, 1, 0);
}

void BM_SkyFrameEveryPart(benchmark::State& state) {
  qortest::WindowDevice device;
  if (!device.Open(kWidth, kHeight, "sky dome bench")) {
    state.SkipWithError("no device");
    return;
  }
  ID3DXContext* context = device.Context();
  GLPort_Initialize();
  qorSkyDome_Initialize();
  BuildSky();
  SkyDomeTerrainDoor door{NoTerrain};
  qorSkyDome_SetTerrainDoor(&door);
  D3DXMATRIX view, projection;
  D3DXVECTOR3 eye(0, 0, 0), at(0, 0.3f, 1), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 1.2f, float(kWidth) / kHeight, 1.0f, 1000.0f);
  g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
  g_pD3DDev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);

  auto frame = [&] {
    context->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    g_pD3DDev->BeginScene();
    qorSkyDome_Render();
    qorSkyDome_RenderLuminaries();
    g_pD3DDev->EndScene();
    glFinish();
  };
  frame();
  qorDevice_ResetCounters(g_pD3DDev);
  frame();
  QorDeviceCounters current{}, last{};
  qorDevice_GetCounters(g_pD3DDev, &current, &last);
  const uint32_t triangles = current.primitives;

  int64_t frames = 0;
  const double start = Nanos();
  for (auto _ : state) {
    frame();
    ++frames;
  }
  const double skyNs = (Nanos() - start) / double(frames ? frames : 1);
  state.counters["triangles"] = double(triangles);
  state.counters["sky_frames_per_s"] = 1e9 / skyNs;

  // Raw GL: as many screen triangles cut from the same dome, coloured, blended,
  // drawn from one client array per frame.
  // The dome's own fan and strips, repeated until the sky's triangle count is reached.
  std::vector<QorSkyVertexView> dome;
  for (QorSkyVertexView v{}; qorSkyDomeTest_Vertex(0, int(dome.size()), &v);) dome.push_back(v);
  const int n = 32, m = 8;
  std::vector<int> pass;
  auto ring = [&](int r, int s) { return 1 + (r - 1) * n + s % n; };
  for (int s = 0; s < n; ++s) pass.insert(pass.end(), {0, ring(1, s), ring(1, s + 1)});
  for (int r = 2; r <= m; ++r)
    for (int s = 0; s < n; ++s)
      pass.insert(pass.end(), {ring(r - 1, s), ring(r, s), ring(r - 1, s + 1), ring(r - 1, s + 1), ring(r, s),
                               ring(r, s + 1)});
  std::vector<float> xyz;
  std::vector<uint32_t> colors;
  for (size_t i = 0; i < size_t(triangles) * 3 && size_t(m * n + 1) == dome.size(); ++i) {
    const QorSkyVertexView& v = dome[size_t(pass[i % pass.size()])];
    xyz.insert(xyz.end(), {v.x, v.y, v.z});
    colors.push_back(v.gradient | 0xFF000000u);
  }
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(&projection._11);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(&view._11);
  glViewport(0, 0, kWidth, kHeight);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, xyz.data());
  glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 0, colors.data());
  int rawFrames = 0;
  const double rawStart = Nanos();
  double now = rawStart;
  do {
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(colors.size()));
    glFinish();
    ++rawFrames;
    now = Nanos();
  } while (now - rawStart < 5e8);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  const double rawNs = (now - rawStart) / double(rawFrames);
  state.counters["raw_gl_frames_per_s"] = 1e9 / rawNs;
  state.counters["vs_raw_gl"] = rawNs / skyNs;
  state.counters["raw_gl_triangles"] = double(colors.size() / 3);

  qorSkyDome_SetTerrainDoor(nullptr);
  qorSkyDome_ReleaseTextures();
  qorSkyDome_Finalize();
  GLPort_Finalize();
  device.Close();
}

BENCHMARK(BM_SkyFrameEveryPart)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
