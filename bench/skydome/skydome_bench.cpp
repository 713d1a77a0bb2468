// Sky frames per second with every part enabled (dome gradient, screens, sky,
// box, clouds, earth, fog, a body, a ring of horizon pieces, a luminary with
// flares and glare) beside raw GL drawing the same triangles in the same run:
// the window-space triangles GL receives from one sky frame (captured in GL's
// feedback mode), drawn from one client array with one draw call, with the
// states the sky leaves to every draw (blending, the depth test without depth
// writes, stage 0 modulating a white texture where the sky binds none) and the
// same clears. Counter "vs_raw_gl": raw GL time over sky time per frame
// (ours/baseline as a speed, higher is better).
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

// The baseline: the window-space triangles GL received from one sky frame,
// captured in GL's feedback mode (polygons cut at the viewport edge become
// fans), with a white texture where the sky's stage 0 samples the device's.
class RawSky {
 public:
  // Captures the triangles of one call of drawFrame.
  template <typename DrawFrame>
  void Capture(DrawFrame drawFrame) {
    depthTest_ = glIsEnabled(GL_DEPTH_TEST);
    std::vector<GLfloat> feedback(size_t(1) << 21);
    glFeedbackBuffer(GLsizei(feedback.size()), GL_3D_COLOR_TEXTURE, feedback.data());
    glRenderMode(GL_FEEDBACK);
    drawFrame();
    const GLint used = glRenderMode(GL_RENDER);
    for (GLint i = 0; i < used;) {
      const GLint token = GLint(feedback[size_t(i++)]);
      if (token == GL_POLYGON_TOKEN) {
        const int n = int(feedback[size_t(i++)]);
        const GLfloat* v = &feedback[size_t(i)];
        for (int k = 1; k + 1 < n; ++k) {
          Put(v);
          Put(v + k * kVertexFloats);
          Put(v + (k + 1) * kVertexFloats);
        }
        i += n * kVertexFloats;
      } else if (token == GL_PASS_THROUGH_TOKEN) {
        i += 1;
      } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
        i += 2 * kVertexFloats;
      } else {
        i += kVertexFloats;  // a point, bitmap or pixel operation: one vertex
      }
    }
  }
  size_t Triangles() const { return colours_.size() / 3; }

  // One frame: the same clears and one draw of every triangle, blended, depth
  // tested without depth writes, modulated by a white texture. The device's
  // GL state is saved around it, so that its own state cache stays true.
  // Returns the nanoseconds from the clear to the finished frame.
  double Frame() {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, kWidth, 0, kHeight, 0, -1);  // window x, y; z as the depth value
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    if (!white_) {
      const uint32_t texel = 0xFFFFFFFFu;
      glGenTextures(1, &white_);
      glBindTexture(GL_TEXTURE_2D, white_);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &texel);
    }
    glBindTexture(GL_TEXTURE_2D, white_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    for (GLenum cap : {GL_SCISSOR_TEST, GL_CULL_FACE, GL_LIGHTING, GL_FOG, GL_ALPHA_TEST, GL_COLOR_SUM})
      glDisable(cap);
    if (depthTest_)
      glEnable(GL_DEPTH_TEST);
    else
      glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, kWidth, kHeight);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, xyz_.data());
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 0, colours_.data());
    glTexCoordPointer(2, GL_FLOAT, 0, uv_.data());

    const double start = Nanos();
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthMask(GL_FALSE);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(colours_.size()));
    glFinish();
    const double ns = Nanos() - start;

    for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
      glMatrixMode(mode);
      glPopMatrix();
    }
    glPopClientAttrib();
    glPopAttrib();
    return ns;
  }

  ~RawSky() {
    if (white_) glDeleteTextures(1, &white_);
  }

 private:
  static constexpr int kVertexFloats = 3 + 4 + 4;  // window x, y, z; rgba; s, t, r, q
  void Put(const GLfloat* v) {
    xyz_.insert(xyz_.end(), {v[0], v[1], v[2]});
    const float q = v[10] != 0 ? v[10] : 1.0f;
    uv_.insert(uv_.end(), {v[7] / q, v[8] / q});
    uint32_t c = 0;  // 0xAARRGGBB, as the sky's vertices hold their colours
    for (int i : {3, 0, 1, 2}) c = (c << 8) | uint32_t(std::lround(std::fmin(std::fmax(v[3 + i], 0.0f), 1.0f) * 255));
    colours_.push_back(c);
  }
  std::vector<float> xyz_, uv_;
  std::vector<uint32_t> colours_;
  GLboolean depthTest_ = GL_FALSE;
  GLuint white_ = 0;
};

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
  RawSky raw;
  raw.Capture(frame);
  raw.Frame();

  // Sky and raw frames alternate, so that both see the same load.
  double skyNs = 0, rawNs = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const double start = Nanos();
    frame();
    skyNs += Nanos() - start;
    rawNs += raw.Frame();
    ++frames;
  }
  const double n = double(frames ? frames : 1);
  state.counters["triangles"] = double(current.primitives);
  state.counters["draw_calls"] = double(current.drawCalls);
  state.counters["raw_gl_triangles"] = double(raw.Triangles());
  state.counters["sky_frames_per_s"] = 1e9 * n / skyNs;
  state.counters["raw_gl_frames_per_s"] = 1e9 * n / rawNs;
  state.counters["vs_raw_gl"] = rawNs / skyNs;

  qorSkyDome_SetTerrainDoor(nullptr);
  qorSkyDome_ReleaseTextures();
  qorSkyDome_Finalize();
  GLPort_Finalize();
  device.Close();
}

BENCHMARK(BM_SkyFrameEveryPart)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
