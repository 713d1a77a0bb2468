// Emitters: where in the object's local frame a particle starts and which way
// it leaves. Spray windows, planes and volumes with a spread cone.
#include <cmath>

#include "particles/particle_emitters.h"
#include "qor/platform/d3dxmath.h"
#include "qor/utils/degrees.h"

namespace qoreffect {

// Each Generate call draws fresh random numbers and writes one start position and one direction in
// local coordinates. The spray picks its direction first and places the particle along it, while
// the plane scatters positions and sends them along +y. The volumes share ShapeEmitter::Generate,
// which asks the subclass for a position and then turns a random cone vector by the matrix built
// once in the constructor, so Generate itself changes no member.
void SprayEmitter::Generate(float* position, float* direction) {
  float polar = polarCentre - polarSpread + RandomUpTo(2.0f * polarSpread);
  float azimuth = azimuthCentre - azimuthSpread + RandomUpTo(2.0f * azimuthSpread);
  float d[3] = {std::sin(azimuth) * std::sin(polar), std::cos(polar), std::cos(azimuth) * std::sin(polar)};
  if (!Normalized(d, direction)) direction[0] = 0, direction[1] = 1, direction[2] = 0;
  for (int i = 0; i < 3; ++i) position[i] = distance * direction[i];
}

void PlaneEmitter::Generate(float* position, float* direction) {
  position[0] = RandomUpTo(width) - halfWidth;
  position[1] = 0;
  position[2] = RandomUpTo(depth) - halfDepth;
  direction[0] = 0, direction[1] = 1, direction[2] = 0;
}

ShapeEmitter::ShapeEmitter(float w, float d, float h, const float* givenAxis, float spreadRad)
    : width(w),
      halfWidth(w * 0.5f),
      depth(d),
      halfDepth(d * 0.5f),
      height(h),
      halfHeight(h * 0.5f),
      spread(spreadRad),
      halfSpread(spreadRad * 0.5f) {
  float a[3] = {givenAxis[0], givenAxis[1], givenAxis[2]};
  // An axis whose components are all within 0.0001 of zero has no usable direction, so +y stands
  // in for it before normalizing.
  if (std::fabs(a[0]) <= 0.0001f && std::fabs(a[1]) <= 0.0001f && std::fabs(a[2]) <= 0.0001f) a[1] = 1.0f;
  if (!Normalized(a, axis)) axis[0] = 0, axis[1] = 1, axis[2] = 0;
  // A view from the origin toward the negated axis with a random roll,
  // inverted: local +z runs along the negated axis.
  D3DXVECTOR3 eye(0, 0, 0), at(-axis[0], -axis[1], -axis[2]);
  // Components between -1 and 1 give the view a random roll, which turns the cone about its axis
  // without changing where it points.
  D3DXVECTOR3 up(1.0f - RandomUpTo(2.0f), 1.0f - RandomUpTo(2.0f), 1.0f - RandomUpTo(2.0f));
  D3DXMATRIX view, inverse;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  if (D3DXMatrixInverse(&inverse, nullptr, &view))
    rotation = inverse;
  else
    rotation = view;
}

void ShapeEmitter::Generate(float* position, float* direction) {
  GeneratePosition(position);
  // b tilts away from local +z by 0 to spread, so the full cone is 2 x spread wide; a turns that
  // tilt around the axis.
  float a = RandomUpTo(kTwoPi), b = RandomUpTo(spread);
  D3DXVECTOR3 local(std::sin(a) * std::sin(b), std::cos(a) * std::sin(b), std::cos(b)), out;
  D3DXMATRIX m(rotation);
  D3DXVec3TransformNormal(&out, &local, &m);
  direction[0] = out.x, direction[1] = out.y, direction[2] = out.z;
}

void BoxEmitter::GeneratePosition(float* position) {
  position[0] = RandomUpTo(width) - halfWidth;
  position[1] = RandomUpTo(height) - halfHeight;
  position[2] = RandomUpTo(depth) - halfDepth;
}

void EllipsoidEmitter::GeneratePosition(float* position) {
  float x, y, z;
  // Points outside the unit sphere are drawn again, which keeps the density even before the half
  // sizes stretch the sphere.
  do {
    x = RandomUpTo(2.0f) - 1.0f, y = RandomUpTo(2.0f) - 1.0f, z = RandomUpTo(2.0f) - 1.0f;
  } while (x * x + y * y + z * z > 1.0f);
  position[0] = x * halfWidth, position[1] = y * halfHeight, position[2] = z * halfDepth;
}

void DiscEmitter::GeneratePosition(float* position) {
  float x, z;
  do {
    x = RandomUpTo(2.0f) - 1.0f, z = RandomUpTo(2.0f) - 1.0f;
  } while (x * x + z * z > 1.0f);
  position[0] = x * halfWidth;
  position[1] = RandomUpTo(height) - halfHeight;
  position[2] = z * halfDepth;
}

}  // namespace qoreffect
