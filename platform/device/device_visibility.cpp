// Sphere visibility: which frustum and user clip planes a sphere crosses or
// lies behind (ComputeSphereVisibility, and the same test exported for
// callers with a matrix of their own), and the clip status the device keeps.
#include <algorithm>

#include "device/internal.h"
#include "qor/utils/vec3.h"

namespace qorplatform {

HRESULT Device::ComputeSphereVisibility(D3DVECTOR* centres, float* radii, DWORD count, DWORD,
                                        DWORD* results) {
  if (count && (!centres || !radii || !results)) return DDERR_INVALIDPARAMS;
  D3DMATRIX wvp = WorldViewProjection();
  // User planes live in world space; bring them into the spheres' space by the
  // world matrix (a plane transforms by the transpose of the point transform).
  float planes[6][4];
  DWORD n = 0;
  const D3DMATRIX& w = xf_[D3DTRANSFORMSTATE_WORLD];
  const float* wm = &w._11;
  for (DWORD i = 0; i < 6; ++i) {
    if (!(rs_[D3DRENDERSTATE_CLIPPLANEENABLE] & (1u << i))) continue;
    for (int r = 0; r < 4; ++r)
      planes[n][r] = wm[r * 4 + 0] * clip_[i][0] + wm[r * 4 + 1] * clip_[i][1] + wm[r * 4 + 2] * clip_[i][2] +
                     wm[r * 4 + 3] * clip_[i][3];
    ++n;
  }
  SphereVisibility(wvp, planes, n, centres, radii, count, results);
  return D3D_OK;
}

HRESULT Device::SetClipStatus(D3DCLIPSTATUS* status) {
  if (!status) return DDERR_INVALIDPARAMS;
  clipStatus_ = *status;
  return D3D_OK;
}

HRESULT Device::GetClipStatus(D3DCLIPSTATUS* status) {
  if (!status) return DDERR_INVALIDPARAMS;
  *status = clipStatus_;
  return D3D_OK;
}

void SphereVisibility(const D3DMATRIX& wvp, const float (*user)[4], DWORD planeCount, const D3DVECTOR* centres,
                      const float* radii, DWORD count, DWORD* results) {
  const float* m = &wvp._11;
  auto col = [m](int j, int row) { return m[row * 4 + j]; };
  // Frustum planes as (a, b, c, d) over the sphere's space: left, right, top,
  // bottom, front, back.
  float fr[6][4];
  for (int r = 0; r < 4; ++r) {
    fr[0][r] = col(3, r) + col(0, r);
    fr[1][r] = col(3, r) - col(0, r);
    fr[2][r] = col(3, r) - col(1, r);
    fr[3][r] = col(3, r) + col(1, r);
    fr[4][r] = col(2, r);
    fr[5][r] = col(3, r) - col(2, r);
  }
  planeCount = std::min<DWORD>(planeCount, 6);
  // The planes' normal lengths are the same for every sphere.
  auto length = [](const float* p) { return qorutils::Length(p); };
  float frLength[6], userLength[6];
  for (int p = 0; p < 6; ++p) frLength[p] = length(fr[p]);
  for (DWORD p = 0; user && p < planeCount; ++p) userLength[p] = length(user[p]);
  for (DWORD i = 0; i < count; ++i) {
    DWORD bits = 0;
    const D3DVECTOR& c = centres[i];
    float r = radii[i];
    auto test = [&](const float* p, float len, DWORD unionBit, DWORD interBit) {
      if (len <= 0.0f) return;
      float d = (p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3]) / len;
      if (d < -r)
        bits |= unionBit | interBit;
      else if (d < r)
        bits |= unionBit;
    };
    for (int p = 0; p < 6; ++p) test(fr[p], frLength[p], D3DCLIP_LEFT << p, D3DSTATUS_CLIPINTERSECTIONLEFT << p);
    for (DWORD p = 0; user && p < planeCount; ++p)
      test(user[p], userLength[p], D3DCLIP_GEN0 << p, D3DSTATUS_CLIPINTERSECTIONGEN0 << p);
    results[i] = bits;
  }
}

}  // namespace qorplatform

using namespace qorplatform;

void qorDevice_SphereVisibility(const D3DMATRIX* wvp, const float (*userPlanes)[4], DWORD planeCount,
                                const D3DVECTOR* centres, const float* radii, DWORD count, DWORD* results) {
  if (!wvp || (count && (!centres || !radii || !results))) return;
  SphereVisibility(*wvp, userPlanes, planeCount, centres, radii, count, results);
}
