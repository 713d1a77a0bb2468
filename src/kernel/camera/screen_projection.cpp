// Projection of world points onto the screen, for sprites and flares.
#include "camera/camera_internal.h"
#include "camera/kernel_links.h"

namespace {

// Kept between calls: qorKernel_UpdateScreenProjection fills it and qorKernel_TransformSprite
// reads it. With these defaults the depth works out as -1, so no point counts as visible before
// the first update.
struct ScreenProjection {
  float centerX = 0, centerY = 0;
  float left = 0, right = 0, top = 0, bottom = 0;
  float halfWidth = 0, halfHeight = 0;
  float scaleX = 0, scaleY = 0;
  float p33 = 1, p34 = -1, p43 = 0;
};
ScreenProjection s_screen;

}  // namespace

// Must run again after the viewport or the projection changes; the view matrix is read afresh for
// each sprite and needs no update.
void qorKernel_UpdateScreenProjection() {
  D3DVIEWPORT7 vp{};
  if (!qorlink::GetViewport(&vp)) vp = D3DVIEWPORT7{};
  ScreenProjection& s = s_screen;
  s.centerX = static_cast<float>(vp.dwX + vp.dwWidth / 2);
  s.centerY = static_cast<float>(vp.dwY + vp.dwHeight / 2);
  s.left = static_cast<float>(vp.dwX);
  s.right = static_cast<float>(vp.dwX + vp.dwWidth);
  s.top = static_cast<float>(vp.dwY);
  s.bottom = static_cast<float>(vp.dwY + vp.dwHeight);
  s.halfWidth = vp.dwWidth * 0.5f;
  s.halfHeight = vp.dwHeight * 0.5f;
  const D3DMATRIX& p = qorcam::State().proj;
  s.scaleX = p._11 * s.halfWidth;
  s.scaleY = p._22 * s.halfHeight;
  s.p33 = p._33;
  s.p34 = p._34;
  s.p43 = p._43;
}

int qorKernel_TransformSprite(const float* position, float width, float height, float* rhw, float* x, float* y,
                              float* z, float* screenWidth, float* screenHeight) {
  const ScreenProjection& s = s_screen;
  const D3DMATRIX& v = qorcam::State().view;
  float px = position ? position[0] : 0.0f, py = position ? position[1] : 0.0f, pz = position ? position[2] : 0.0f;
  float xv = px * v._11 + py * v._21 + pz * v._31 + v._41;
  float yv = px * v._12 + py * v._22 + pz * v._32 + v._42;
  float zv = px * v._13 + py * v._23 + pz * v._33 + v._43;
  // Reciprocal of clip w, taken as p34 * zv alone, so the projection has to be a perspective one.
  // A zv of 0 gives infinity, which the finite checks below turn into 0.
  float r = 1.0f / (s.p34 * zv);
  float depth = (s.p33 * zv + s.p43) * r;
  float sx = s.scaleX * r, sy = s.scaleY * r;
  float outX = sx * xv + s.centerX;
  float outY = -sy * yv + s.centerY;
  // World size times pixels per unit at this depth: scaleX 480, r 0.25 and width 2 give 240
  // pixels.
  float outW = sx * width, outH = sy * height;
  // The results are written even when 0 is returned, and may then be infinite or NaN.
  if (rhw) *rhw = r;
  if (x) *x = outX;
  if (y) *y = outY;
  if (z) *z = depth;
  if (screenWidth) *screenWidth = outW;
  if (screenHeight) *screenHeight = outH;
  // A point that gives no number (no position, on the eye plane) is never visible.
  if (!position || !std::isfinite(r) || !std::isfinite(depth) || !std::isfinite(outX) || !std::isfinite(outY) ||
      !std::isfinite(outW) || !std::isfinite(outH))
    return 0;
  // Behind the eye the depth formula turns positive again; rhw tells.
  if (r <= 0 || depth <= 0 || outX < s.left || outX > s.right || outY < s.top || outY > s.bottom) return 0;
  // Only the centre point was tested, so a sprite centred just off screen gives 0 even if part of
  // it would show.
  return 1;
}
