// The particles' device calls (through the library's door, model_device.h),
// the clock, the kernel camera and the random generator.
#include <cmath>

#include "model_device.h"
#include "particle/particle_internal.h"
#include "qor/kernel/camera.h"
#include "qor/platform/system.h"
#include "qor/utils/random.h"

namespace qorparticle {

uint32_t Tick() { return GetTickCount(); }

Vec3 CameraPosition() {
  Vec3 c{0, 0, 0};
  qorKernel_GetCameraPosition(&c.x, &c.y, &c.z);
  return c;
}

void DebugText(const char* text) {
  if (ID3DXContext* context = qormodel::Context()) context->DrawDebugText(0.01f, 0.0f, 0xFFFFFFFFu, text);
}

void SetRenderState(uint32_t state, uint32_t value) {
  if (Device()) Device()->SetRenderState(D3DRENDERSTATETYPE(state), value);
}

void SetStageState(uint32_t stage, uint32_t state, uint32_t value) {
  if (Device()) Device()->SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(state), value);
}

void DrawPrimitive(uint32_t primitive, uint32_t fvf, void* vertices, uint32_t count) {
  if (Device() && vertices && count) Device()->DrawPrimitive(D3DPRIMITIVETYPE(primitive), fvf, vertices, count, 0);
}

float RandomUpTo(float v) { return ::RandomUpTo(v); }
int Rand() { return qorRand(); }

// ---- small math ------------------------------------------------------------------------

float Length(Vec3 v) { return std::sqrt(Dot(v, v)); }

Vec3 Normalize(Vec3 v) {
  float l = Length(v);
  return l > 0.0f ? v * (1.0f / l) : v;
}

Mat3 AxisRotation(Vec3 a, float angle) {
  float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  Mat3 r;
  r.m[0][0] = a.x * a.x * t + c, r.m[0][1] = a.x * a.y * t - a.z * s, r.m[0][2] = a.x * a.z * t + a.y * s;
  r.m[1][0] = a.x * a.y * t + a.z * s, r.m[1][1] = a.y * a.y * t + c, r.m[1][2] = a.y * a.z * t - a.x * s;
  r.m[2][0] = a.x * a.z * t - a.y * s, r.m[2][1] = a.y * a.z * t + a.x * s, r.m[2][2] = a.z * a.z * t + c;
  return r;
}

void BuildSpinBlock(SpinBlock* block, Vec3 axis, float spinTime, float phase) {
  // A spin time of 0 gives no rotation per frame rather than an infinite angle.
  float perFrame = spinTime != 0.0f ? 2.0f * float(M_PI) / spinTime : 0.0f;
  if (!std::isfinite(perFrame)) perFrame = 0.0f;
  block->orientation = AxisRotation(axis, phase);
  block->rotation = AxisRotation(axis, perFrame);
}

Vec3 RowTimes(Vec3 v, const Mat3& m) {
  return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
          v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

void AdvanceSpin(SpinBlock* block) {
  Mat3& o = block->orientation;
  for (auto& row : o.m) {
    Vec3 r = RowTimes({row[0], row[1], row[2]}, block->rotation);
    row[0] = r.x, row[1] = r.y, row[2] = r.z;
  }
}

Vec3 TransformPoint(Vec3 p, const D3DMATRIX& m) {
  float x = p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41;
  float y = p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42;
  float z = p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43;
  float w = p.x * m._14 + p.y * m._24 + p.z * m._34 + m._44;
  if (std::fabs(w) >= 0.00001f && w != 1.0f) {
    float r = 1.0f / w;
    x *= r, y *= r, z *= r;
  }
  return {x, y, z};
}

Vec3 TransformDirection(Vec3 d, const D3DMATRIX& m) {
  return {d.x * m._11 + d.y * m._21 + d.z * m._31, d.x * m._12 + d.y * m._22 + d.z * m._32,
          d.x * m._13 + d.y * m._23 + d.z * m._33};
}

namespace {
uint32_t PackChannel(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  return uint32_t(v * 255.0f + 0.5f);
}
}  // namespace

uint32_t PackColor(const D3DCOLORVALUE& c) {
  return (PackChannel(c.a) << 24) | (PackChannel(c.r) << 16) | (PackChannel(c.g) << 8) | PackChannel(c.b);
}

D3DCOLORVALUE UnpackColor(uint32_t argb) {
  return {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
          float(argb >> 24) / 255.0f};
}

}  // namespace qorparticle
