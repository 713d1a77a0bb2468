// Projection and clipping of the sky's geometry: vertices projected by the
// frame's sky matrix, and the triangle sink that clips what it collects
// against the near plane and hands it to the GL-like port.
#include <vector>

#include "qor/kernel/glport.h"
#include "qor/platform/device.h"
#include "skydome_draw.h"
#include "skydome_internal.h"

namespace qorsky {

void Project(const float p[3], float* sx, float* sy, float* sz, float* rhw) {
  const SkyFrame& f = Frame();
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
ClipVertex ToClip(const float p[3], uint32_t diffuse, uint32_t specular, float tu, float tv) {
  const D3DMATRIX& m = Frame().sky;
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

ClipVertex Clip(const SkyVertex& v, uint32_t diffuse, uint32_t specular, float tu, float tv) {
  const float p[3] = {v.x, v.y, v.z};
  return ToClip(p, diffuse, specular, tu, tv);
}

bool Walkable(const std::vector<SkyVertex>& v, int segments, int rings) {
  return segments >= 1 && rings >= 1 && int64_t(segments) * rings + 1 <= int64_t(v.size());
}

namespace {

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

// Outcodes of a clip-space vertex: left, right, below, above, near, far.
unsigned Outside(const ClipVertex& v) {
  const float x = v.c[0], y = v.c[1], z = v.c[2], w = v.c[3];
  return (x < -w ? 1u : 0u) | (x > w ? 2u : 0u) | (y < -w ? 4u : 0u) | (y > w ? 8u : 0u) | (z < 0 ? 16u : 0u) |
         (z > w ? 32u : 0u);
}

float Distance(const ClipVertex& v, int plane) { return plane == 0 ? v.c[2] : v.c[3] - 1e-4f; }

void Put(const ClipVertex& v) {
  const SkyFrame& f = Frame();
  const float rhw = 1.0f / v.c[3];
  GLPort_DiffuseSpecular(v.diffuse, v.specular);
  GLPort_TexCoords1(v.tu, v.tv, 0, 0);
  GLPort_Vertex(v.c[0] * rhw * f.halfWidth + float(f.centreX), -v.c[1] * rhw * f.halfHeight + float(f.centreY),
                v.c[2] * rhw, rhw);
}

}  // namespace

void TriangleSink::Begin(uint32_t type) {
  Next(type);
  GLPort_BeginPrimitive(D3DPT_TRIANGLELIST);
  emitted_ = 0;
  capacity_ = GLPort_GetMaxNumVertices();
}

void TriangleSink::Next(uint32_t type) {
  type_ = type;
  strip_.clear();
}

void TriangleSink::Add(const ClipVertex& v) {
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

void TriangleSink::End() { GLPort_EndPrimitive(); }

void TriangleSink::Triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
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

void TriangleSink::Emit(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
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

}  // namespace qorsky
