// Drawing the sky, the luminaries and their lens flares through the GL-like port.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "qor/kernel/glport.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/device.h"
#include "qor/platform/system.h"
#include "qor/utils/degrees.h"
#include "qor/utils/frame_clock.h"
#include "skydome_device.h"
#include "skydome_internal.h"

namespace qorsky {

namespace {

constexpr uint32_t kFmtScreenTextured = GLPORT_NOCLIP | QORFVF_SCREENVERTEX;  // 0x80000144
constexpr uint32_t kFmtScreen = GLPORT_NOCLIP | QORFVF_SCREENCOLORVERTEX;     // 0x80000044
constexpr int kProbe = 10;  // half size of a luminary's visibility window in pixels

// The sky's frame clock: a frame over a second steps nothing (and so does the
// first, from the tick 0); the world's start, resume and load restart it.
constexpr qorutils::FrameRule kSkyFrames = qorutils::FrameRule::NothingOver(1000);

// Per-frame values of the renderer.
struct Frame {
  float frameTime = 0;
  qorutils::FrameClock clock{kSkyFrames};
  D3DMATRIX view = {}, projection = {}, sky = {};
  int centreX = 0, centreY = 0;
  float left = 0, right = 0, top = 0, bottom = 0, halfWidth = 0, halfHeight = 0;
  float camera[3] = {}, forward[3] = {};
  // Where the camera looks: the view's third column under a projection that
  // looks along +z, its negation under one that looks along -z (the kernel's).
  float looking[3] = {};
  float corners[4][3] = {};
  uint32_t diffuseMask = 0xFFFFFFFFu;
} f;

// Projects p into screen x, y, z and reciprocal w.
void Project(const float p[3], float* sx, float* sy, float* sz, float* rhw) {
  const D3DMATRIX& m = f.sky;
  const float x = p[0] * m._11 + p[1] * m._21 + p[2] * m._31 + m._41;
  const float y = p[0] * m._12 + p[1] * m._22 + p[2] * m._32 + m._42;
  const float z = p[0] * m._13 + p[1] * m._23 + p[2] * m._33 + m._43;
  const float w = p[0] * m._14 + p[1] * m._24 + p[2] * m._34 + m._44;
  const float r = w != 0 ? 1.0f / w : 0.0f;
  *rhw = r;
  *sx = x * r * f.halfWidth + float(f.centreX);
  *sy = -y * r * f.halfHeight + float(f.centreY);
  *sz = z * r;
}

void ProjectVertex(SkyVertex& v) {
  const float p[3] = {v.x, v.y, v.z};
  Project(p, &v.sx, &v.sy, &v.sz, &v.rhw);
}

void ProjectAll() {
  for (SkyVertex& v : State().dome) ProjectVertex(v);
  for (SkyVertex& v : State().ground) ProjectVertex(v);
}

// Sky geometry surrounds the camera, so triangles cross the camera plane: the
// device does not clip pre-transformed vertices behind the eye, so every
// triangle is clipped here against the near plane (clip z >= 0, w > 0) before
// it is projected and handed to the port as a triangle list.
struct ClipVertex {
  float c[4];  // clip-space x, y, z, w
  uint32_t diffuse, specular;
  float tu, tv;
};

ClipVertex ToClip(const float p[3], uint32_t diffuse, uint32_t specular, float tu, float tv) {
  const D3DMATRIX& m = f.sky;
  ClipVertex v;
  v.c[0] = p[0] * m._11 + p[1] * m._21 + p[2] * m._31 + m._41;
  v.c[1] = p[0] * m._12 + p[1] * m._22 + p[2] * m._32 + m._42;
  v.c[2] = p[0] * m._13 + p[1] * m._23 + p[2] * m._33 + m._43;
  v.c[3] = p[0] * m._14 + p[1] * m._24 + p[2] * m._34 + m._44;
  v.diffuse = diffuse;
  v.specular = specular;
  v.tu = tu;
  v.tv = tv;
  return v;
}

uint32_t LerpColor(uint32_t a, uint32_t b, float t) {
  // A vertex far off (or not a number) in the data gives any t: kept to 0..1.
  t = t > 0 ? (t < 1 ? t : 1) : 0;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float x = float((a >> shift) & 0xFF), y = float((b >> shift) & 0xFF);
    out |= uint32_t(x + (y - x) * t + 0.5f) << shift;
  }
  return out;
}

ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t) {
  ClipVertex v;
  for (int i = 0; i < 4; ++i) v.c[i] = a.c[i] + (b.c[i] - a.c[i]) * t;
  v.diffuse = LerpColor(a.diffuse, b.diffuse, t);
  v.specular = LerpColor(a.specular, b.specular, t);
  v.tu = a.tu + (b.tu - a.tu) * t;
  v.tv = a.tv + (b.tv - a.tv) * t;
  return v;
}

// Collects fans, strips, quads and lists as one triangle list of the port:
// Begin opens it, Next starts another primitive in the same list (same states
// and texture), End draws it. Triangles wholly outside the view are dropped,
// the others clipped against the near plane; a list that fills the port's
// buffer is drawn and continued.
class TriangleSink {
 public:
  void Begin(uint32_t type) {
    Next(type);
    GLPort_BeginPrimitive(D3DPT_TRIANGLELIST);
    emitted_ = 0;
    capacity_ = GLPort_GetMaxNumVertices();
  }
  void Next(uint32_t type) {
    type_ = type;
    strip_.clear();
  }
  void Add(const ClipVertex& v) {
    strip_.push_back(v);
    const size_t n = strip_.size();
    switch (type_) {
      case D3DPT_TRIANGLEFAN:
        if (n >= 3) Triangle(strip_[0], strip_[n - 2], strip_[n - 1]);
        break;
      case D3DPT_TRIANGLESTRIP:
        if (n >= 3) Triangle(strip_[n - 3], strip_[n - 2], strip_[n - 1]);
        break;
      case GLPORT_QUADS:
        if (n == 4) {
          Triangle(strip_[0], strip_[1], strip_[2]);
          Triangle(strip_[0], strip_[2], strip_[3]);
          strip_.clear();
        }
        break;
      default:  // triangle list
        if (n == 3) {
          Triangle(strip_[0], strip_[1], strip_[2]);
          strip_.clear();
        }
        break;
    }
  }
  void End() { GLPort_EndPrimitive(); }

 private:
  // Outcodes of a clip-space vertex: left, right, below, above, near, far.
  static unsigned Outside(const ClipVertex& v) {
    const float x = v.c[0], y = v.c[1], z = v.c[2], w = v.c[3];
    return (x < -w ? 1u : 0u) | (x > w ? 2u : 0u) | (y < -w ? 4u : 0u) | (y > w ? 8u : 0u) |
           (z < 0 ? 16u : 0u) | (z > w ? 32u : 0u);
  }
  static float Distance(const ClipVertex& v, int plane) { return plane == 0 ? v.c[2] : v.c[3] - 1e-4f; }

  void Triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
    const unsigned oa = Outside(a), ob = Outside(b), oc = Outside(c);
    if (oa & ob & oc) return;  // all beyond one plane: nothing of it shows
    if (!((oa | ob | oc) & 16u) && a.c[3] >= 1e-4f && b.c[3] >= 1e-4f && c.c[3] >= 1e-4f) {
      Emit(a, b, c);  // wholly in front of the eye
      return;
    }
    ClipVertex in[9] = {a, b, c}, out[9];
    int count = 3;
    for (int plane = 0; plane < 2 && count > 0; ++plane) {
      int n = 0;
      for (int i = 0; i < count; ++i) {
        const ClipVertex& p = in[i];
        const ClipVertex& q = in[(i + 1) % count];
        const float dp = Distance(p, plane), dq = Distance(q, plane);
        if (dp >= 0) out[n++] = p;
        if ((dp >= 0) != (dq >= 0) && n < 9) out[n++] = Lerp(p, q, dp / (dp - dq));
      }
      count = n;
      for (int i = 0; i < count; ++i) in[i] = out[i];
    }
    for (int i = 1; i + 1 < count; ++i) Emit(in[0], in[i], in[i + 1]);
  }

  void Emit(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
    if (emitted_ + 3 > capacity_) {  // the port's buffer is full: draw it and go on
      GLPort_EndPrimitive();
      GLPort_BeginPrimitive(D3DPT_TRIANGLELIST);
      emitted_ = 0;
    }
    Put(a);
    Put(b);
    Put(c);
    emitted_ += 3;
  }

  static void Put(const ClipVertex& v) {
    const float rhw = 1.0f / v.c[3];
    GLPort_DiffuseSpecular(v.diffuse, v.specular);
    GLPort_TexCoords1(v.tu, v.tv, 0, 0);
    GLPort_Vertex(v.c[0] * rhw * f.halfWidth + float(f.centreX), -v.c[1] * rhw * f.halfHeight + float(f.centreY),
                  v.c[2] * rhw, rhw);
  }

  uint32_t type_ = D3DPT_TRIANGLELIST;
  uint32_t emitted_ = 0, capacity_ = 0;
  std::vector<ClipVertex> strip_;
};

TriangleSink sink;

ClipVertex Clip(const SkyVertex& v, uint32_t diffuse, uint32_t specular, float tu, float tv) {
  const float p[3] = {v.x, v.y, v.z};
  return ToClip(p, diffuse, specular, tu, tv);
}

// Whether a ring geometry can be walked: every index it uses lies in the array.
bool Walkable(const std::vector<SkyVertex>& v, int segments, int rings) {
  return segments >= 1 && rings >= 1 && int64_t(segments) * rings + 1 <= int64_t(v.size());
}

const SkyVertex& At(const std::vector<SkyVertex>& v, int ring, int segment, int segments) {
  return v[size_t(1 + (ring - 1) * segments + segment)];
}

// The fan and strips over a ring geometry; vertex() sets the attributes of one
// vertex (tu, tv are its own u and v) before it is emitted.
template <typename Attr>
void DrawRings(const std::vector<SkyVertex>& v, int n, int m, Attr attr) {
  if (!Walkable(v, n, m)) return;
  sink.Begin(D3DPT_TRIANGLEFAN);
  attr(v[0], v[0].u, v[0].v);
  for (int s = 0; s <= n; ++s) {
    const SkyVertex& x = At(v, 1, s % n, n);
    attr(x, x.u, x.v);
  }
  for (int r = 2; r <= m; ++r) {
    sink.Next(D3DPT_TRIANGLESTRIP);
    for (int s = 0; s <= n; ++s) {
      const SkyVertex& a = At(v, r - 1, s % n, n);
      const SkyVertex& b = At(v, r, s % n, n);
      attr(a, a.u, a.v);
      attr(b, b.u, b.v);
    }
  }
  sink.End();
}

void GradientDome() {
  const SkyDomeState& g = State();
  GLPort_SetBlendFunctions(D3DBLEND_ONE, D3DBLEND_ONE);
  GLPort_SetVertexFormat(QORFVF_SCREENCOLORVERTEX);
  DrawRings(g.dome, g.s.domeSegments, g.s.domeRings,
            [](const SkyVertex& x, float, float) { sink.Add(Clip(x, x.gradient, 0, 0, 0)); });
}

void EnsureLoaded(SkyPart& p) {
  if (!p.loaded) p.Apply();
}

// Sky and earth kinds: textured, specular, diffuse under the mask.
void TexturedLayer(SkyPart& p, const std::vector<SkyVertex>& v, int n, int m) {
  EnsureLoaded(p);
  const float ou = f.camera[0] * p.parallax + p.uOffset;
  const float ov = f.camera[2] * p.parallax + p.vOffset;
  p.SetRenderState(f.frameTime);
  GLPort_SetVertexFormat(D3DFVF_TLVERTEX);
  auto attr = [&](const SkyVertex& x, float tu, float tv) {
    sink.Add(Clip(x, x.diffuse & f.diffuseMask, x.specular, p.uScale * tu + ou, p.vScale * tv + ov));
  };
  if (p.tiled) {
    p.BindTexture(0);
    DrawRings(v, n, m, attr);
    return;
  }
  if (!Walkable(v, n, m)) return;
  // Quarters of q segments, one texture each; with n not a multiple of four the
  // last segments of every ring stay undrawn.
  const int q = n / 4;
  if (q < 1) return;
  const float fq = float(q), fm = float(m);
  for (int k = 0; k < 4; ++k) {
    p.BindTexture(k);
    sink.Begin(D3DPT_TRIANGLELIST);
    for (int j = 1; j <= q - 1; ++j) {
      attr(v[0], float(j - 1) / fq, 0);
      attr(v[size_t(k * q + j)], float(j - 1) / fq, 1 / fm);
      attr(v[size_t(k * q + j + 1)], float(j) / fq, 1 / fm);
    }
    attr(v[0], float(q - 1) / fq, 0);
    attr(v[size_t(k * q + q)], float(q - 1) / fq, 1 / fm);
    attr(v[k == 3 ? 1 : size_t(k * q + q + 1)], 1, 1 / fm);
    for (int r = 1; r <= m - 1; ++r) {
      sink.Next(D3DPT_TRIANGLESTRIP);
      for (int i = 0; i < q; ++i) {
        attr(At(v, r, k * q + i, n), float(i) / fq, float(r) / fm);
        attr(At(v, r + 1, k * q + i, n), float(i) / fq, float(r + 1) / fm);
      }
      const int next = k == 3 ? 0 : (k + 1) * q;
      attr(At(v, r, next, n), 1, float(r) / fm);
      attr(At(v, r + 1, next, n), 1, float(r + 1) / fm);
    }
    sink.End();
  }
}

// Cloud and fog kinds: tiled, one texture, no specular, unmasked diffuse.
void PlainLayer(SkyPart& p, const std::vector<SkyVertex>& v, int n, int m) {
  EnsureLoaded(p);
  const float ou = f.camera[0] * p.parallax + p.uOffset;
  const float ov = f.camera[2] * p.parallax + p.vOffset;
  p.SetRenderState(f.frameTime);
  GLPort_SetVertexFormat(QORFVF_SCREENVERTEX);
  p.BindTexture(0);
  DrawRings(v, n, m, [&](const SkyVertex& x, float tu, float tv) {
    sink.Add(Clip(x, x.diffuse, 0, p.uScale * tu + ou, p.vScale * tv + ov));
  });
}

void RenderMesh(SkyMeshPart& p) {
  EnsureLoaded(p);
  p.SetRenderState(f.frameTime);
  p.BindTexture(0);
  for (SkyVertex& c : p.corners) ProjectVertex(c);
  GLPort_SetVertexFormat(QORFVF_SCREENVERTEX);
  sink.Begin(GLPORT_QUADS);
  for (const SkyVertex& c : p.corners) sink.Add(Clip(c, p.color, 0, c.u, c.v));
  sink.End();
}

void RenderBox(BoxPart& box) {
  if (!box.loaded) box.ApplyBox();
  GLPort_SetVertexFormat(QORFVF_SCREENVERTEX);
  GLPort_Diffuse(f.diffuseMask);
  GLPort_SetTextureAddress(box.addressU, box.addressV);
  const float lo = box.halfBox ? 0.0f : -50.0f;
  struct Face {
    BoxFace face;
    float c[4][3];
  };
  const Face faces[] = {
      {kFront, {{50, 50, 50}, {50, lo, 50}, {-50, lo, 50}, {-50, 50, 50}}},
      {kRight, {{50, 50, -50}, {50, lo, -50}, {50, lo, 50}, {50, 50, 50}}},
      {kBack, {{-50, 50, -50}, {-50, lo, -50}, {50, lo, -50}, {50, 50, -50}}},
      {kLeft, {{-50, 50, 50}, {-50, lo, 50}, {-50, lo, -50}, {-50, 50, -50}}},
      {kUp, {{-50, 50, -50}, {50, 50, -50}, {50, 50, 50}, {-50, 50, 50}}},
      {kDown, {{50, -50, -50}, {-50, -50, -50}, {-50, -50, 50}, {50, -50, 50}}},
  };
  const float tu[4] = {0, 0, 1, 1}, tv[4] = {0, 1, 1, 0};
  for (const Face& face : faces) {
    if (face.face == kDown && box.halfBox) continue;
    TexBind(box.faces[face.face]);
    sink.Begin(GLPORT_QUADS);
    for (int i = 0; i < 4; ++i) sink.Add(ToClip(face.c[i], f.diffuseMask, 0, tu[i], tv[i]));
    sink.End();
  }
}

void Screens() {
  SkyDomeState& g = State();
  const D3DMATRIX& v = f.view;
  const D3DMATRIX& p = f.projection;
  const float fx = std::atan(1.0f / p._11) / kTwoPi;
  const float fy = std::atan(1.0f / p._22) / kTwoPi;
  const float yaw = std::atan2(v._33, v._13) / kTwoPi;
  float s23 = v._23 < -1 ? -1 : (v._23 > 1 ? 1 : v._23);
  const float pitch = std::asin(s23) / kTwoPi;
  const float D[3] = {-(yaw + 0.5f), -(pitch + 0.5f), 0};
  // The world's down vector turned by the view's rotation.
  float L = -v._21, M = -v._22;
  const float l = std::sqrt(L * L + M * M);
  if (l > 0) {
    L /= l;
    M /= l;
  }
  const float E[3] = {fx * -M, fx * -L, 0};
  const float F[3] = {fy * -L, fy * M, 0};
  const float se[4] = {-1, 1, 1, -1}, sf[4] = {-1, -1, 1, 1};
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 3; ++i) f.corners[c][i] = D[i] + se[c] * E[i] + sf[c] * F[i];
  const float px[4] = {f.left, f.right, f.right, f.left}, py[4] = {f.top, f.top, f.bottom, f.bottom};
  for (int i = 0; i < g.s.screenCount && i < QORSKYDOME_MAX_SCREENS; ++i) {
    SkyPart& s = g.screens[i];
    EnsureLoaded(s);
    s.SetRenderState(f.frameTime);
    s.BindTexture(0);
    GLPort_SetVertexFormat(kFmtScreenTextured);
    GLPort_BeginPrimitive(GLPORT_QUADS);
    for (int c = 0; c < 4; ++c) {
      GLPort_TexCoords1(s.uScale * f.corners[c][0], s.vScale * f.corners[c][1], 0, 0);
      GLPort_Vertex(px[c], py[c], 0, 0.5f);
    }
    GLPort_EndPrimitive();
  }
}

void SkyLayersAndBoxes(bool halfBoxesOnly) {
  SkyDomeState& g = State();
  for (int i = 0; i < g.s.skyCount && i < QORSKYDOME_MAX_SKIES; ++i)
    TexturedLayer(g.skies[i], g.dome, g.s.domeSegments, g.s.domeRings);
  for (int i = 0; i < g.s.boxCount && i < QORSKYDOME_MAX_BOXES; ++i)
    if (!halfBoxesOnly || g.boxes[i].halfBox) RenderBox(g.boxes[i]);
}

void Bodies() {
  SkyDomeState& g = State();
  for (int i = 0; i < g.s.bodyCount && i < QORSKYDOME_MAX_BODIES; ++i) RenderMesh(g.bodies[i]);
}

void Clouds() {
  SkyDomeState& g = State();
  for (int i = 0; i < g.s.cloudCount && i < QORSKYDOME_MAX_CLOUDS; ++i)
    PlainLayer(g.clouds[i], g.dome, g.s.domeSegments, g.s.domeRings);
}

void MirroredPass() {
  SkyDomeState& g = State();
  f.view._21 = -f.view._21;
  f.view._22 = -f.view._22;
  f.view._23 = -f.view._23;
  f.sky = qorMatrix_Product(f.view, f.projection);
  for (SkyVertex& v : g.dome) ProjectVertex(v);
  f.diffuseMask = 0x80FFFFFFu;
  if (g.s.reflectSky) SkyLayersAndBoxes(true);
  if (g.s.reflectBodies) Bodies();
  if (g.s.reflectClouds) Clouds();
  f.diffuseMask = 0xFFFFFFFFu;
  // Horizon pieces and luminaries are drawn with the normal view again.
  f.view._21 = -f.view._21;
  f.view._22 = -f.view._22;
  f.view._23 = -f.view._23;
  f.sky = qorMatrix_Product(f.view, f.projection);
  for (SkyVertex& v : g.dome) ProjectVertex(v);
}

void RestoreStates() {
  DevSetCullCCW();
  GLPort_SetBlendFunctions(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  GLPort_SetCap(D3DRENDERSTATE_ZWRITEENABLE, 1);
  GLPort_SetTextureAddress(D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
  GLPort_EnableCap(D3DRENDERSTATE_LIGHTING);
  // What is drawn next brings its own textures; a model without maps must not
  // pick up the last sky part's.
  TexBind(nullptr);
}

// Pixels of the luminary's window that nothing covers; -1 when it is not drawn at all.
int VisibleCount(const LuminaryPart& l, int ix, int iy, int r0, int r1, int c0, int c1) {
  if (!DevFullscreen()) {
    const qorSkyDomeDoor& t = State().terrain;
    if (!t.findIntersection) return 0;  // no terrain runtime: treated as hidden
    D3DVECTOR start{f.camera[0], f.camera[1], f.camera[2]};
    D3DVECTOR end{f.camera[0] + l.position[0] * 1000.0f, f.camera[1] + l.position[1] * 1000.0f,
                  f.camera[2] + l.position[2] * 1000.0f};
    int hit = 0;
    D3DVECTOR normal{};
    if (FAILED(t.findIntersection(&start, &end, 0.0f, &hit, &normal, nullptr))) return 0;
    return hit ? 0 : (c1 - c0) * (r1 - r0);
  }
  LockedSurface z;
  if (!DevLockDepth(&z)) return -1;
  auto far = [&](int x, int y) -> bool {
    if (x < 0 || y < 0 || x >= z.width || y >= z.height) return false;
    const uint8_t* p = z.bits + size_t(y) * size_t(z.pitch) + size_t(x) * size_t(z.bytesPerPixel);
    uint32_t value = 0;
    if (z.bytesPerPixel == 2) {
      uint16_t s;
      std::memcpy(&s, p, 2);
      value = s;
    } else {
      std::memcpy(&value, p, 4);
    }
    return (value & z.depthMask) == z.depthMask;
  };
  if (!far(ix, iy)) {
    DevUnlockDepth();
    return -1;
  }
  int n = 0;
  for (int y = r0; y <= r1; ++y)
    for (int x = c0; x <= c1; ++x)
      if (far(x, y)) ++n;
  DevUnlockDepth();
  return n;
}

void Adapt(LuminaryPart& l, int ix, int iy, bool* ok) {
  LockedSurface b;
  if (!DevLockBackBuffer(&b)) {
    *ok = false;
    return;
  }
  float brightness = 0;
  if (ix >= 0 && iy >= 0 && ix < b.width && iy < b.height) {
    const uint8_t* p = b.bits + size_t(iy) * size_t(b.pitch) + size_t(ix) * size_t(b.bytesPerPixel);
    if (b.bytesPerPixel == 2) {
      uint16_t px;
      std::memcpy(&px, p, 2);
      brightness = float(((px >> 8) & 0xF8) + ((px & 0x7C0) >> 3) + ((px & 0x1F) << 3));
    } else {
      uint32_t px;
      std::memcpy(&px, p, 4);
      brightness = float(((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF));
    }
  }
  DevUnlockBackBuffer();
  float target = 1.0f - brightness * l.dazzleSensitivity * 0.0013071896f;
  target = target < 0 ? 0 : (target > 1 ? 1 : target);
  const float step = target - l.dazzle;
  l.dazzle += step > 0.005f ? 0.005f : (step < -0.005f ? -0.005f : step);
}

uint32_t AlphaByte(float a) {
  if (!(a > 0)) return 0;
  return a >= 1.0f ? 255u : uint32_t(a * 255.0f);
}

void RenderLuminary(LuminaryPart& l) {
  SkyDomeState& g = State();
  EnsureLoaded(l);
  l.SetRenderState(f.frameTime);
  l.BindTexture(0);
  float sx, sy, sz, rhw;
  Project(l.position, &sx, &sy, &sz, &rhw);
  // Written so that a position that is not a number is left out too.
  if (!(rhw >= 0 && sz >= 0 && sx >= f.left && sx <= f.right && sy >= f.top && sy <= f.bottom)) return;
  const int ix = int(sx), iy = int(sy);
  const int r0 = std::max(int(f.top), iy - kProbe), r1 = std::min(int(f.bottom), iy + kProbe);
  const int c0 = std::max(int(f.left), ix - kProbe), c1 = std::min(int(f.right), ix + kProbe);
  const int visible = VisibleCount(l, ix, iy, r0, r1, c0, c1);
  if (visible < 0) return;
  float v = float(visible) / 200.0f - 1.0f;
  v = v < 0 ? 0 : (v > 1 ? 1 : v);
  if (v == 0) return;
  if (l.dazzleProbe && DevFullscreen()) {
    bool ok = true;
    Adapt(l, ix, iy, &ok);
    if (!ok) return;
    v *= l.dazzle;
  }
  // The sprite.
  const float s = v * float(f.centreX) * l.size;
  const float x = float(ix), y = float(iy);
  GLPort_SetVertexFormat(kFmtScreenTextured);
  GLPort_Diffuse(l.color);
  GLPort_BeginPrimitive(D3DPT_TRIANGLESTRIP);
  GLPort_TexCoords1(0, 1, 0, 0);
  GLPort_Vertex(x - s, y + s, 0, 0.5f);
  GLPort_TexCoords1(0, 0, 0, 0);
  GLPort_Vertex(x - s, y - s, 0, 0.5f);
  GLPort_TexCoords1(1, 1, 0, 0);
  GLPort_Vertex(x + s, y + s, 0, 0.5f);
  GLPort_TexCoords1(1, 0, 0, 0);
  GLPort_Vertex(x + s, y - s, 0, 0.5f);
  GLPort_EndPrimitive();

  float c = l.direction[0] * f.looking[0] + l.direction[1] * f.looking[1] + l.direction[2] * f.looking[2];
  if (c < 0) c = 0;
  // Flares and glare whose alpha comes to 0 would leave every pixel as it is.
  const uint32_t flareAlpha = AlphaByte(std::pow(c, l.flareExponent) * v);
  if (g.s.flareCount > 0 && flareAlpha > 0) {
    if (!g.flareTexture && g.s.flareTexture[0]) TexLoad(g.s.flareTexture, &g.flareTexture);
    GLPort_SetBlendFunctions(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    TexBind(g.flareTexture);
    const uint32_t alpha = flareAlpha << 24;
    for (int i = 0; i < g.s.flareCount && i < QORSKYDOME_MAX_FLARES; ++i) {
      const SkyFlare& fl = g.flares[i];
      const float fx = (x - float(f.centreX)) * fl.position + float(f.centreX);
      const float fy = (y - float(f.centreY)) * fl.position + float(f.centreY);
      const float h = float(f.centreX) * fl.size;
      GLPort_Diffuse(alpha | (fl.color & 0x00FFFFFFu));
      GLPort_BeginPrimitive(D3DPT_TRIANGLESTRIP);
      GLPort_TexCoords1(fl.uMin, fl.vMax, 0, 0);
      GLPort_Vertex(fx - h, fy + h, 0, 0.5f);
      GLPort_TexCoords1(fl.uMin, fl.vMin, 0, 0);
      GLPort_Vertex(fx - h, fy - h, 0, 0.5f);
      GLPort_TexCoords1(fl.uMax, fl.vMax, 0, 0);
      GLPort_Vertex(fx + h, fy + h, 0, 0.5f);
      GLPort_TexCoords1(fl.uMax, fl.vMin, 0, 0);
      GLPort_Vertex(fx + h, fy - h, 0, 0.5f);
      GLPort_EndPrimitive();
    }
  }
  // The glare over the whole viewport.
  GLPort_SetBlendFunctions(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  GLPort_SetVertexFormat(kFmtScreen);
  const uint32_t glareAlpha = AlphaByte(std::pow(c, l.glareExponent) * l.dazzle * l.glareIntensity);
  if (glareAlpha == 0) return;
  GLPort_Diffuse((glareAlpha << 24) | (l.color & 0x00FFFFFFu));
  GLPort_BeginPrimitive(D3DPT_TRIANGLESTRIP);
  GLPort_Vertex(f.left, f.bottom, 0, 0.5f);
  GLPort_Vertex(f.left, f.top, 0, 0.5f);
  GLPort_Vertex(f.right, f.bottom, 0, 0.5f);
  GLPort_Vertex(f.right, f.top, 0, 0.5f);
  GLPort_EndPrimitive();
}

}  // namespace

void ResetFrameClock() { f.clock.Reset(), f.frameTime = 0; }
void RestartFrameClock(uint32_t from) { f.clock.Restart(from); }
float FrameTime() { return f.frameTime; }

}  // namespace qorsky

using namespace qorsky;

void qorSkyDome_Render() {
  SkyDomeState& g = State();
  if (g.disabled) return;
  f.clock.Step(GetTickCount());
  f.frameTime = float(f.clock.ms) * 0.001f;
  if (!DevPresent()) return;

  DevGetView(&f.view);
  if (!g.s.customProjection)
    DevGetProjection(&f.projection);
  else
    f.projection = g.customMatrix;
  int left, top, width, height;
  DevGetViewport(&left, &top, &width, &height);
  f.centreX = left + width / 2;
  f.centreY = top + height / 2;
  f.left = float(left);
  f.right = float(left + width);
  f.top = float(top);
  f.bottom = float(top + height);
  f.halfWidth = float(width) * 0.5f;
  f.halfHeight = float(height) * 0.5f;

  D3DXMATRIX inverse;
  D3DXMATRIX view;
  std::memcpy(&view, &f.view, sizeof(D3DMATRIX));
  float det = 0;
  if (D3DXMatrixInverse(&inverse, &det, &view)) {
    f.camera[0] = inverse._41;
    f.camera[1] = inverse._42;
    f.camera[2] = inverse._43;
  }
  f.forward[0] = f.view._13;
  f.forward[1] = f.view._23;
  f.forward[2] = f.view._33;
  const float towards = f.projection._34 < 0 ? -1.0f : 1.0f;
  for (int k = 0; k < 3; ++k) f.looking[k] = towards * f.forward[k];
  f.view._23 += f.view._23 <= 0 ? -0.00001f : 0.00001f;
  f.view._41 = -f.forward[0];
  f.view._42 = 0;
  f.view._43 = -f.forward[2];
  f.sky = qorMatrix_Product(f.view, f.projection);
  f.diffuseMask = 0xFFFFFFFFu;

  DevSetStage0AddressWrap();
  ProjectAll();
  GLPort_SetCap(D3DRENDERSTATE_ZWRITEENABLE, 0);
  DevSetStage0AlphaModulate();

  if (g.s.screenCount > 0) Screens();
  if (g.s.gradientApplied)
    GradientDome();
  else
    SkyLayersAndBoxes(false);
  Bodies();
  Clouds();
  if (g.s.reflectAny && g.reflectionsAllowed) MirroredPass();
  for (int i = 0; i < g.s.horizonPieceCount && i < QORSKYDOME_MAX_HORIZON_PIECES; ++i) RenderMesh(g.horizon[i]);
  for (int i = 0; i < g.s.earthCount && i < QORSKYDOME_MAX_EARTHS; ++i)
    TexturedLayer(g.earths[i], g.ground, g.s.groundSegments, g.s.groundRings);
  for (int i = 0; i < g.s.fogCount && i < QORSKYDOME_MAX_FOGS; ++i)
    PlainLayer(g.fogs[i], g.ground, g.s.groundSegments, g.s.groundRings);
  RestoreStates();
}

void qorSkyDome_RenderLuminaries() {
  SkyDomeState& g = State();
  if (g.s.luminaryCount <= 0 || !DevPresent()) return;
  GLPort_SetCap(D3DRENDERSTATE_ZWRITEENABLE, 0);
  DevSetStage0AlphaModulate();
  for (int i = 0; i < g.s.luminaryCount && i < QORSKYDOME_MAX_LUMINARIES; ++i) RenderLuminary(g.luminaries[i]);
  GLPort_SetBlendFunctions(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  GLPort_SetCap(D3DRENDERSTATE_ZWRITEENABLE, 1);
  GLPort_SetTextureAddress(D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
  GLPort_EnableCap(D3DRENDERSTATE_LIGHTING);
  TexBind(nullptr);
}
