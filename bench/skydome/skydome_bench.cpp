// Sky frames per second with every part enabled (dome gradient, screens, sky,
// box, clouds, earth, fog, a body, a ring of horizon pieces, a luminary with
// flares and glare) beside raw GL drawing the same triangles in the same run:
// the triangles the sky hands GL in one frame (recorded at GL's draw calls,
// before GL clips them), drawn from one client array with one draw call, with
// the sky's textures (none here: its files are not there, so it draws with
// texturing off), blending, the depth test without depth writes, and the same
// clears. The sky changes blend factors between its parts (added light for
// the gradient and the flares); the raw draw blends every triangle by source
// alpha, the same work per pixel, so the pictures differ a little:
// "picture_difference" is their mean channel difference (0..255). The raw
// frame sets its own state every frame (timed) and puts back only what it
// changed (untimed), so that the device's state cache stays true. Counter
// "vs_raw_gl": raw GL time over sky time per frame (higher is better);
// "raw_gl_triangles" equals "triangles" (the benchmark fails otherwise).
// Run headless: QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen qorSkyDomeBench
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// The baseline: the triangles GL receives from one sky frame, recorded by
// wrapping libepoxy's entry points of the draw calls while one frame is drawn.
// Each vertex is kept in clip space (as GL gets it from the position, the
// modelview and the projection in force, before clipping), with its colour and
// first texture coordinates; strips and fans become lists.
class RawSky {
 public:
  // Records the triangles of one call of drawFrame.
  template <typename DrawFrame>
  void Capture(DrawFrame drawFrame) {
    // Resolve the entry points first (a first call through libepoxy replaces
    // its pointer), with draws of nothing.
    glDrawArrays(GL_TRIANGLES, 0, 0);
    glDrawElements(GL_TRIANGLES, 0, GL_UNSIGNED_SHORT, nullptr);
    glDrawRangeElements(GL_TRIANGLES, 0, 0, 0, GL_UNSIGNED_SHORT, nullptr);
    s_recorder = this;
    s_drawArrays = epoxy_glDrawArrays;
    s_drawElements = epoxy_glDrawElements;
    s_drawRangeElements = epoxy_glDrawRangeElements;
    epoxy_glDrawArrays = RecordArrays;
    epoxy_glDrawElements = RecordElements;
    epoxy_glDrawRangeElements = RecordRangeElements;
    drawFrame();
    epoxy_glDrawArrays = s_drawArrays;
    epoxy_glDrawElements = s_drawElements;
    epoxy_glDrawRangeElements = s_drawRangeElements;
    s_recorder = nullptr;
    // The state the sky's frame leaves behind, put back after every raw frame.
    for (size_t k = 0; k < kCaps.size(); ++k) after_.caps[k] = glIsEnabled(kCaps[k]);
    for (size_t k = 0; k < kArrays.size(); ++k) after_.arrays[k] = glIsEnabled(kArrays[k]);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &after_.activeTexture);
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &after_.clientActiveTexture);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    after_.texture2D = glIsEnabled(GL_TEXTURE_2D);
    after_.texCoordArray = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &after_.boundTexture);
    glActiveTexture(GLenum(after_.activeTexture));
    glClientActiveTexture(GLenum(after_.clientActiveTexture));
    glGetIntegerv(GL_BLEND_SRC, &after_.blendSource);
    glGetIntegerv(GL_BLEND_DST, &after_.blendDestination);
    glGetIntegerv(GL_DEPTH_FUNC, &after_.depthFunction);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &after_.depthMask);
    glGetFloatv(GL_PROJECTION_MATRIX, after_.projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, after_.modelview);
    glGetIntegerv(GL_MATRIX_MODE, &after_.matrixMode);
  }
  size_t Triangles() const { return colours_.size() / 3; }
  int TexturedDraws() const { return texturedDraws_; }
  int Draws() const { return draws_; }

  // One frame: its state, the same clears and one draw of every triangle,
  // blended, depth tested (as the sky's draws were) without depth writes,
  // textured as the sky's draws were. Returns the nanoseconds from its first
  // state call to the finished frame; the state the sky left is put back
  // afterwards, untimed.
  double Frame() {
    const double start = Nanos();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    if (textured_) {
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, GLuint(texture_));
    } else {
      glDisable(GL_TEXTURE_2D);
    }
    for (GLenum cap : kCaps) glDisable(cap);
    if (depthTest_) glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (GLenum array : kArrays) glDisableClientState(array);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(4, GL_FLOAT, 0, clip_.data());
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 0, colours_.data());
    glTexCoordPointer(2, GL_FLOAT, 0, uv_.data());
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthMask(GL_FALSE);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(colours_.size()));
    glFinish();
    const double ns = Nanos() - start;
    PutBack();
    return ns;
  }

 private:
  // Capabilities the raw frame switches off (then depth test and blending on).
  static constexpr std::array<GLenum, 9> kCaps{GL_SCISSOR_TEST, GL_CULL_FACE, GL_LIGHTING,    GL_FOG,       GL_ALPHA_TEST,
                                               GL_COLOR_SUM,    GL_BLEND,     GL_DEPTH_TEST,  GL_STENCIL_TEST};
  static constexpr std::array<GLenum, 5> kArrays{GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY,
                                                 GL_SECONDARY_COLOR_ARRAY, GL_FOG_COORD_ARRAY};
  struct After {
    GLboolean caps[kCaps.size()]{}, arrays[kArrays.size()]{};
    GLint activeTexture = GL_TEXTURE0, clientActiveTexture = GL_TEXTURE0, boundTexture = 0;
    GLboolean texture2D = GL_FALSE, texCoordArray = GL_FALSE, depthMask = GL_TRUE;
    GLint blendSource = GL_ONE, blendDestination = GL_ZERO, depthFunction = GL_LESS, matrixMode = GL_MODELVIEW;
    GLfloat projection[16]{}, modelview[16]{};
  };

  void PutBack() {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(after_.projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(after_.modelview);
    glMatrixMode(GLenum(after_.matrixMode));
    for (size_t k = 0; k < kCaps.size(); ++k) after_.caps[k] ? glEnable(kCaps[k]) : glDisable(kCaps[k]);
    for (size_t k = 0; k < kArrays.size(); ++k)
      after_.arrays[k] ? glEnableClientState(kArrays[k]) : glDisableClientState(kArrays[k]);
    after_.texture2D ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
    after_.texCoordArray ? glEnableClientState(GL_TEXTURE_COORD_ARRAY) : glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindTexture(GL_TEXTURE_2D, GLuint(after_.boundTexture));
    glActiveTexture(GLenum(after_.activeTexture));
    glClientActiveTexture(GLenum(after_.clientActiveTexture));
    glBlendFunc(GLenum(after_.blendSource), GLenum(after_.blendDestination));
    glDepthFunc(GLenum(after_.depthFunction));
    glDepthMask(after_.depthMask);
  }

  // An enabled client array as GL reads it, its buffer object's bytes copied
  // when one is bound.
  struct Source {
    bool on = false;
    GLint size = 0;
    GLenum type = GL_FLOAT;
    size_t stride = 0;
    const uint8_t* base = nullptr;
    std::vector<uint8_t> copy;
    const uint8_t* At(GLint i) const { return base + size_t(i) * stride; }
  };
  static const uint8_t* BufferBytes(GLenum target, GLenum bindingQuery, GLint name, std::vector<uint8_t>* copy) {
    GLint previous = 0, bytes = 0;
    glGetIntegerv(bindingQuery, &previous);
    glBindBuffer(target, GLuint(name));
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &bytes);
    copy->resize(size_t(bytes));
    if (bytes > 0) glGetBufferSubData(target, 0, bytes, copy->data());
    glBindBuffer(target, GLuint(previous));
    return copy->data();
  }
  static Source Read(GLenum array, GLenum sizeQuery, GLenum typeQuery, GLenum strideQuery, GLenum pointerQuery,
                     GLenum bindingQuery) {
    Source src;
    src.on = glIsEnabled(array);
    if (!src.on) return src;
    GLint type = GL_FLOAT, stride = 0, buffer = 0;
    glGetIntegerv(sizeQuery, &src.size);
    glGetIntegerv(typeQuery, &type);
    glGetIntegerv(strideQuery, &stride);
    glGetIntegerv(bindingQuery, &buffer);
    void* pointer = nullptr;
    glGetPointerv(pointerQuery, &pointer);
    src.type = GLenum(type);
    const size_t component = src.type == GL_FLOAT ? 4 : src.type == GL_UNSIGNED_BYTE ? 1 : 0;
    const size_t count = src.size == GL_BGRA ? 4 : size_t(src.size);
    src.stride = stride ? size_t(stride) : component * count;
    if (buffer)
      src.base = BufferBytes(GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING, buffer, &src.copy) +
                 reinterpret_cast<uintptr_t>(pointer);
    else
      src.base = static_cast<const uint8_t*>(pointer);
    if (!component) src.on = false;  // a type the sky does not use
    return src;
  }

  // The vertices of a draw's triangles, in drawing order.
  void Record(GLenum mode, const std::vector<GLint>& order) {
    ++draws_;
    std::vector<GLint> list;
    if (mode == GL_TRIANGLES) {
      list.assign(order.begin(), order.end() - GLsizei(order.size() % 3));
    } else if (mode == GL_TRIANGLE_STRIP) {
      for (size_t k = 2; k < order.size(); ++k)
        if (k % 2 == 0)
          list.insert(list.end(), {order[k - 2], order[k - 1], order[k]});
        else
          list.insert(list.end(), {order[k - 1], order[k - 2], order[k]});
    } else if (mode == GL_TRIANGLE_FAN) {
      for (size_t k = 2; k < order.size(); ++k) list.insert(list.end(), {order[0], order[k - 1], order[k]});
    } else {
      return;  // points and lines: the sky draws none
    }
    GLint activeTexture = GL_TEXTURE0, clientActiveTexture = GL_TEXTURE0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &clientActiveTexture);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    const bool textured = glIsEnabled(GL_TEXTURE_2D);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    const Source uv = Read(GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY_SIZE, GL_TEXTURE_COORD_ARRAY_TYPE,
                           GL_TEXTURE_COORD_ARRAY_STRIDE, GL_TEXTURE_COORD_ARRAY_POINTER,
                           GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING);
    glActiveTexture(GLenum(activeTexture));
    glClientActiveTexture(GLenum(clientActiveTexture));
    if (textured && !list.empty()) {
      ++texturedDraws_;
      textured_ = true;
      texture_ = bound;
    }
    if (glIsEnabled(GL_DEPTH_TEST)) depthTest_ = true;
    const Source xyz = Read(GL_VERTEX_ARRAY, GL_VERTEX_ARRAY_SIZE, GL_VERTEX_ARRAY_TYPE, GL_VERTEX_ARRAY_STRIDE,
                            GL_VERTEX_ARRAY_POINTER, GL_VERTEX_ARRAY_BUFFER_BINDING);
    const Source colour = Read(GL_COLOR_ARRAY, GL_COLOR_ARRAY_SIZE, GL_COLOR_ARRAY_TYPE, GL_COLOR_ARRAY_STRIDE,
                               GL_COLOR_ARRAY_POINTER, GL_COLOR_ARRAY_BUFFER_BINDING);
    GLfloat current[4] = {1, 1, 1, 1}, modelview[16], projection[16];
    glGetFloatv(GL_CURRENT_COLOR, current);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    for (GLint i : list) {
      float v[4] = {0, 0, 0, 1};
      if (xyz.on) {
        const uint8_t* at = xyz.At(i);
        for (int k = 0; k < xyz.size && k < 4; ++k) std::memcpy(&v[k], at + 4 * k, 4);
      }
      float eye[4], clip[4];
      for (int r = 0; r < 4; ++r)
        eye[r] = modelview[r] * v[0] + modelview[4 + r] * v[1] + modelview[8 + r] * v[2] + modelview[12 + r] * v[3];
      for (int r = 0; r < 4; ++r)
        clip[r] = projection[r] * eye[0] + projection[4 + r] * eye[1] + projection[8 + r] * eye[2] +
                  projection[12 + r] * eye[3];
      clip_.insert(clip_.end(), clip, clip + 4);
      float rgba[4] = {current[0], current[1], current[2], current[3]};
      if (colour.on) {
        const uint8_t* at = colour.At(i);
        if (colour.size == GL_BGRA && colour.type == GL_UNSIGNED_BYTE) {
          const float b = at[0] / 255.0f, g = at[1] / 255.0f, r = at[2] / 255.0f, a = at[3] / 255.0f;
          rgba[0] = r, rgba[1] = g, rgba[2] = b, rgba[3] = a;
        } else {
          for (int k = 0; k < colour.size && k < 4; ++k)
            rgba[k] = colour.type == GL_FLOAT ? *reinterpret_cast<const float*>(at + 4 * k) : at[k] / 255.0f;
        }
      }
      uint32_t argb = 0;
      for (int k : {3, 0, 1, 2}) argb = (argb << 8) | uint32_t(std::lround(std::fmin(std::fmax(rgba[k], 0.0f), 1.0f) * 255));
      colours_.push_back(argb);
      float st[2] = {0, 0};
      if (uv.on && uv.type == GL_FLOAT)
        for (int k = 0; k < uv.size && k < 2; ++k) std::memcpy(&st[k], uv.At(i) + 4 * k, 4);
      uv_.insert(uv_.end(), st, st + 2);
    }
  }
  static std::vector<GLint> Indices(GLsizei count, GLenum type, const void* indices) {
    std::vector<GLint> order(size_t(count > 0 ? count : 0));
    GLint buffer = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &buffer);
    std::vector<uint8_t> copy;
    const uint8_t* base = static_cast<const uint8_t*>(indices);
    if (buffer)
      base = BufferBytes(GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING, buffer, &copy) +
             reinterpret_cast<uintptr_t>(indices);
    for (size_t k = 0; k < order.size(); ++k) {
      if (type == GL_UNSIGNED_SHORT) {
        uint16_t x;
        std::memcpy(&x, base + 2 * k, 2);
        order[k] = x;
      } else if (type == GL_UNSIGNED_INT) {
        uint32_t x;
        std::memcpy(&x, base + 4 * k, 4);
        order[k] = GLint(x);
      } else {
        order[k] = base[k];
      }
    }
    return order;
  }
  static void EPOXY_CALLSPEC RecordArrays(GLenum mode, GLint first, GLsizei count) {
    std::vector<GLint> order(size_t(count > 0 ? count : 0));
    for (size_t k = 0; k < order.size(); ++k) order[k] = first + GLint(k);
    s_recorder->Record(mode, order);
    s_drawArrays(mode, first, count);
  }
  static void EPOXY_CALLSPEC RecordElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    s_recorder->Record(mode, Indices(count, type, indices));
    s_drawElements(mode, count, type, indices);
  }
  static void EPOXY_CALLSPEC RecordRangeElements(GLenum mode, GLuint first, GLuint last, GLsizei count, GLenum type,
                                                 const void* indices) {
    s_recorder->Record(mode, Indices(count, type, indices));
    s_drawRangeElements(mode, first, last, count, type, indices);
  }

  static inline RawSky* s_recorder = nullptr;
  static inline decltype(epoxy_glDrawArrays) s_drawArrays = nullptr;
  static inline decltype(epoxy_glDrawElements) s_drawElements = nullptr;
  static inline decltype(epoxy_glDrawRangeElements) s_drawRangeElements = nullptr;

  std::vector<float> clip_, uv_;
  std::vector<uint32_t> colours_;
  bool depthTest_ = false, textured_ = false;
  GLint texture_ = 0;
  int draws_ = 0, texturedDraws_ = 0;
  After after_;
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
  qorSkyDomeDoor door{NoTerrain};
  qorSkyDome_ConnectModules(&door);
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
  if (raw.Triangles() != current.primitives) state.SkipWithError("the raw frame does not draw the sky's triangles");
  // Both draw the same picture: the mean difference of the channels, 0..255.
  std::vector<uint8_t> skyPixels(size_t(kWidth) * kHeight * 4), rawPixels(skyPixels.size());
  frame();
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, skyPixels.data());
  raw.Frame();
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rawPixels.data());
  double difference = 0;
  for (size_t k = 0; k < skyPixels.size(); ++k) difference += std::abs(int(skyPixels[k]) - int(rawPixels[k]));
  difference /= double(skyPixels.size());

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
  state.counters["sky_textured_draws"] = raw.TexturedDraws();
  state.counters["picture_difference"] = difference;
  state.counters["sky_frames_per_s"] = 1e9 * n / skyNs;
  state.counters["raw_gl_frames_per_s"] = 1e9 * n / rawNs;
  state.counters["vs_raw_gl"] = rawNs / skyNs;

  qorSkyDome_ConnectModules(nullptr);
  qorSkyDome_ReleaseTextures();
  qorSkyDome_Finalize();
  GLPort_Finalize();
  device.Close();
}

BENCHMARK(BM_SkyFrameEveryPart)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
