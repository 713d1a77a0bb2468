// The particles' device calls (through the library's door, model_device.h),
// the clock, the kernel camera and the random generator.
#include <cmath>
#include <cstdio>

#include "model_device.h"
#include "particle/particle_internal.h"
#include "qor/kernel/camera.h"
#include "qor/platform/system.h"
#include "qor/utils/degrees.h"
#include "qor/utils/random.h"

namespace qorparticle {

// Gives the particle code its few outside services and shared math. Device, clock and camera calls
// are thin forwards, while DrawPrimitive also splits long lists and tallies refused draws in
// g_refusals, which ReportRefusedDraws later prints. RandomRun borrows the generator's state for
// its lifetime and writes it back at the end. For spinning, BuildSpinBlock makes a start
// orientation and a step rotation, and each AdvanceSpin applies one step.
uint32_t Tick() { return GetTickCount(); }

Vec3 CameraPosition() {
  Vec3 c{0, 0, 0};
  qorKernel_GetCameraPosition(&c.x, &c.y, &c.z);
  return c;
}

void DebugText(const char* text) {
  qormodel::DevDrawDebugText(0.01f, 0.0f, 0xFFFFFFFFu, text);
}

void SetRenderState(uint32_t state, uint32_t value) {
  qormodel::DevSetRenderState(state, value);
}

void SetStageState(uint32_t stage, uint32_t state, uint32_t value) {
  qormodel::DevSetStageState(stage, state, value);
}

namespace {
DrawRefusals g_refusals;
}  // namespace

void DrawPrimitive(uint32_t primitive, uint32_t fvf, void* vertices, uint64_t count, uint32_t vertexSize) {
  // An empty call, or one without a device, ends here and does not count as a refusal.
  if (!qormodel::DevicePresent() || !vertices || !count) return;
  // The device takes at most D3DMAXNUMVERTICES vertices a draw: lists are cut
  // into draws of whole primitives below that size.
  uint32_t unit = 1;
  if (primitive == D3DPT_TRIANGLELIST)
    unit = 3;
  else if (primitive == D3DPT_LINELIST)
    unit = 2;
  const bool list = primitive == D3DPT_POINTLIST || primitive == D3DPT_LINELIST || primitive == D3DPT_TRIANGLELIST;
  // With a limit of 65535, triangle lists are cut at 65535 and line lists at 65534, so no
  // primitive straddles two draws. Strips and fans cannot be cut this way and go out whole.
  const uint64_t most = list ? D3DMAXNUMVERTICES - D3DMAXNUMVERTICES % unit : count;
  auto* at = static_cast<uint8_t*>(vertices);
  while (count) {
    const uint64_t n = count < most ? count : most;
    HRESULT hr = qormodel::DevDraw(primitive, fvf, at, uint32_t(n > 0xFFFFFFFFu ? 0xFFFFFFFFu : n), nullptr, 0);
    // A refused piece does not stop the loop, so one call can add several refusals.
    if (FAILED(hr)) {
      ++g_refusals.total;
      ++g_refusals.pending;
      g_refusals.lastStatus = hr;
      g_refusals.lastVertices = n;
    }
    // The pointer moves in bytes, so vertexSize must match the layout that fvf describes.
    at += n * vertexSize;
    count -= n;
  }
}

DrawRefusals& Refusals() { return g_refusals; }
void ResetRefusals() { g_refusals = DrawRefusals{}; }

void ReportRefusedDraws(const char* when) {
  DrawRefusals& r = g_refusals;
  if (!r.pending) return;
  char text[200];
  std::snprintf(text, sizeof text,
                "qorParticle: the device refused %u particle draw(s) %s (last: %llu vertices, "
                "status 0x%08X); %llu refused so far\n",
                r.pending, when, static_cast<unsigned long long>(r.lastVertices), static_cast<unsigned>(r.lastStatus),
                static_cast<unsigned long long>(r.total));
  OutputDebugStringA(text);
  // Only pending is cleared; total keeps growing for the "so far" figure.
  r.pending = 0;
}

// The leading :: reaches the global function; without it this would call itself.
float RandomUpTo(float v) { return ::RandomUpTo(v); }
int Rand() { return qorRand(); }

RandomRun::RandomRun() : state_(qorRandState()) {}
// Without this write-back the next run would repeat the same numbers.
RandomRun::~RandomRun() { qorSRand(state_); }

// ---- small math ------------------------------------------------------------------------

Mat3 AxisRotation(Vec3 a, float angle) {
  float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  Mat3 r;
  // The axis must have unit length. With row vectors, axis (0, 1, 0) and a quarter turn take (0,
  // 0, 1) to (-1, 0, 0).
  r.m[0][0] = a.x * a.x * t + c, r.m[0][1] = a.x * a.y * t - a.z * s, r.m[0][2] = a.x * a.z * t + a.y * s;
  r.m[1][0] = a.x * a.y * t + a.z * s, r.m[1][1] = a.y * a.y * t + c, r.m[1][2] = a.y * a.z * t - a.x * s;
  r.m[2][0] = a.x * a.z * t - a.y * s, r.m[2][1] = a.y * a.z * t + a.x * s, r.m[2][2] = a.z * a.z * t + c;
  return r;
}

void BuildSpinBlock(SpinBlock* block, Vec3 axis, float spinTime, float phase) {
  // A spin time of 0 gives no rotation per frame rather than an infinite angle.
  float perFrame = spinTime != 0.0f ? kTwoPi / spinTime : 0.0f;
  // A tiny spin time can overflow the division to infinity, which would fill the matrix with NaN.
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
    // Each row of the product depends on that row alone, so the update can be done in place.
    Vec3 r = RowTimes({row[0], row[1], row[2]}, block->rotation);
    row[0] = r.x, row[1] = r.y, row[2] = r.z;
  }
}

namespace {
uint32_t PackChannel(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  // Adding 0.5 rounds to nearest: 0.5 becomes 128.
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
