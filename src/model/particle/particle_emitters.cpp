// Emitters: where particles are born and in which direction they start.
#include <cmath>

#include "particle/particle_internal.h"
#include "qor/platform/d3dxmath.h"

using namespace qorparticle;

int ParticleEmitter::Emit(int32_t* ages, Vec3* positions, Vec3* velocities, int count) {
  const D3DMATRIX& frame = State().emitterFrame;
  for (int i = 0; i < count; ++i) {
    Vec3 p, d;
    Generate(&p, &d);
    d = d * speedScale;
    ages[i] = 0;
    float length = Length(d);
    if (length > 0.0f) d = TransformDirection(d * (1.0f / length), frame) * length;
    velocities[i] = d;
    positions[i] = TransformPoint(p, frame);
  }
  return count;
}

// ---- spray ------------------------------------------------------------------------------

HRESULT SuperSprayEmitter::SetParams(float polar, float polarHalf, float azimuthAngle, float azimuthHalf) {
  polarAngle = polar;
  polarSpread = polarHalf;
  doubledPolarSpread = 2.0f * polarHalf;
  azimuth = azimuthAngle;
  azimuthSpread = azimuthHalf;
  doubledAzimuthSpread = 2.0f * azimuthHalf;
  return S_OK;
}

void SuperSprayEmitter::Generate(Vec3* position, Vec3* direction) {
  float a = RandomUpTo(doubledAzimuthSpread) + azimuth - azimuthSpread;
  float b = RandomUpTo(doubledPolarSpread) + polarAngle - polarSpread;
  *position = {0, 0, 0};
  *direction = Normalize({std::sin(a) * std::sin(b), std::cos(b), std::cos(a) * std::sin(b)});
}

// ---- blizzard ------------------------------------------------------------------------------

HRESULT BlizzardEmitter::SetParams(float w, float l) {
  width = w, halfWidth = 0.5f * w;
  length = l, halfLength = 0.5f * l;
  return S_OK;
}

void BlizzardEmitter::Generate(Vec3* position, Vec3* direction) {
  float x = RandomUpTo(width) - halfWidth;
  float z = RandomUpTo(length) - halfLength;
  *position = {x, 0, z};
  *direction = {0, -1, 0};
}

// ---- cloud -----------------------------------------------------------------------------------

HRESULT PCloudEmitter::SetParams(float x, float z, float y, float dx, float dy, float dz, float cone) {
  xExtent = x, halfX = 0.5f * x;
  zExtent = z, halfZ = 0.5f * z;
  yExtent = y, halfY = 0.5f * y;
  // A direction of zero length cannot be normalised: the cloud then shoots along +z.
  Vec3 d{dx, dy, dz};
  direction = Length(d) > 0.0f ? Normalize(d) : Vec3{0, 0, 1};
  coneAngle = cone;
  D3DXVECTOR3 eye(0, 0, 0), at(-direction.x, -direction.y, -direction.z), up;
  up.x = 1.0f - RandomUpTo(2.0f);
  up.y = 1.0f - RandomUpTo(2.0f);
  up.z = 1.0f - RandomUpTo(2.0f);
  D3DXMATRIX look, inverse;
  D3DXMatrixLookAtRH(&look, &eye, &at, &up);
  if (D3DXMatrixInverse(&inverse, nullptr, &look)) coneFrame = inverse;
  return S_OK;
}

Vec3 PCloudEmitter::ConeDirection() {
  float a = RandomUpTo(2.0f * float(M_PI));
  float b = RandomUpTo(coneAngle);
  Vec3 local{std::sin(a) * std::sin(b), std::cos(a) * std::sin(b), std::cos(b)};
  return TransformPoint(local, coneFrame);
}

void PCloudBoxEmitter::Generate(Vec3* position, Vec3* dir) {
  float x = RandomUpTo(xExtent) - halfX;
  float y = RandomUpTo(yExtent) - halfY;
  float z = RandomUpTo(zExtent) - halfZ;
  *position = {x, y, z};
  *dir = ConeDirection();
}

void PCloudSphereEmitter::Generate(Vec3* position, Vec3* dir) {
  float u, v, w;
  do {
    u = RandomUpTo(2.0f) - 1.0f;
    v = RandomUpTo(2.0f) - 1.0f;
    w = RandomUpTo(2.0f) - 1.0f;
  } while (u * u + v * v + w * w > 1.0f);
  *position = {u * halfX, v * halfY, w * halfZ};
  *dir = ConeDirection();
}

void PCloudCylinderEmitter::Generate(Vec3* position, Vec3* dir) {
  float u, w;
  do {
    u = RandomUpTo(2.0f) - 1.0f;
    w = RandomUpTo(2.0f) - 1.0f;
  } while (u * u + w * w > 1.0f);
  float y = RandomUpTo(yExtent) - halfY;
  *position = {u * halfX, y, w * halfZ};
  *dir = ConeDirection();
}
