// Emitters: where particles are born and in which direction they start.
// Births run as one batch per birth range: one run of the library's
// generator held in a local and the kind's generation inlined, so a birth
// costs its arithmetic and no calls.
#include <cmath>

#include "particle/particle_internal.h"
#include "qor/platform/d3dxmath.h"
#include "qor/utils/degrees.h"

using namespace qorparticle;

// Turns emitter settings into particle births. SetParams stores ranges with their halves or
// doubles, GenerateWith draws one position and direction from them, and Emit runs a batch through
// EmitAs, which applies the speed scale and the module's emitter frame. Generate makes a single
// birth that stays in emitter space, unscaled. Because the draws come from one shared generator,
// changing the number or order of draws in a GenerateWith changes the particles that follow.
template <class Kind>
int ParticleEmitter::EmitAs(Kind& kind, int32_t* ages, Vec3* positions, Vec3* velocities, int count) {
  const D3DMATRIX frame = State().emitterFrame;
  const float scale = speedScale;
  // The run spans the whole batch, so GenerateWith must draw from it and not from Rand or
  // RandomUpTo, whose progress would be overwritten when the run ends.
  RandomRun run;
  for (int i = 0; i < count; ++i) {
    Vec3 p, d;
    kind.GenerateWith(run, &p, &d);
    d = d * scale;
    ages[i] = 0;
    float length = Length(d);
    // A zero speed scale gives length 0 and skips the division, leaving a zero velocity instead of
    // NaN. The frame's translation affects positions only.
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
  // The doubled spread is the width of the draw: centre 0.5 and half spread 0.1 draw 0 to 0.2,
  // which GenerateWith shifts to 0.4 to 0.6 radians.
  doubledPolarSpread = 2.0f * polarHalf;
  azimuth = azimuthAngle;
  azimuthSpread = azimuthHalf;
  doubledAzimuthSpread = 2.0f * azimuthHalf;
  return S_OK;
}

inline void SuperSprayEmitter::GenerateWith(RandomRun& run, Vec3* position, Vec3* direction) {
  float a = run.UpTo(doubledAzimuthSpread) + azimuth - azimuthSpread;
  // The polar angle is measured from +y: 0 shoots straight up, and a quarter turn with azimuth 0
  // shoots along +z.
  float b = run.UpTo(doubledPolarSpread) + polarAngle - polarSpread;
  *position = {0, 0, 0};
  *direction = Normalized({std::sin(a) * std::sin(b), std::cos(b), std::cos(a) * std::sin(b)});
}

void SuperSprayEmitter::Generate(Vec3* position, Vec3* direction) {
  RandomRun run;
  GenerateWith(run, position, direction);
}

int SuperSprayEmitter::Emit(int32_t* ages, Vec3* positions, Vec3* velocities, int count) {
  // Passing the concrete type lets EmitAs reach GenerateWith without a virtual call per particle.
  return EmitAs(*this, ages, positions, velocities, count);
}

// ---- blizzard ------------------------------------------------------------------------------

HRESULT BlizzardEmitter::SetParams(float w, float l) {
  width = w, halfWidth = 0.5f * w;
  length = l, halfLength = 0.5f * l;
  return S_OK;
}

inline void BlizzardEmitter::GenerateWith(RandomRun& run, Vec3* position, Vec3* direction) {
  // Width 10 draws 0 to 10 and shifts it to -5 to 5, centring the flat birth area on the origin.
  float x = run.UpTo(width) - halfWidth;
  float z = run.UpTo(length) - halfLength;
  *position = {x, 0, z};
  *direction = {0, -1, 0};
}

void BlizzardEmitter::Generate(Vec3* position, Vec3* direction) {
  RandomRun run;
  GenerateWith(run, position, direction);
}

int BlizzardEmitter::Emit(int32_t* ages, Vec3* positions, Vec3* velocities, int count) {
  return EmitAs(*this, ages, positions, velocities, count);
}

// ---- cloud -----------------------------------------------------------------------------------

HRESULT PCloudEmitter::SetParams(float x, float z, float y, float dx, float dy, float dz, float cone) {
  // The extents arrive in the order x, z, y.
  xExtent = x, halfX = 0.5f * x;
  zExtent = z, halfZ = 0.5f * z;
  yExtent = y, halfY = 0.5f * y;
  // A direction of zero length cannot be normalised: the cloud then shoots along +z.
  Vec3 d{dx, dy, dz};
  direction = Length(d) > 0.0f ? Normalized(d) : Vec3{0, 0, 1};
  coneAngle = cone;
  // A right-handed look-at points its z axis from the target to the eye, so aiming at -direction
  // puts +z on direction. The inverse then carries the cone's local +z there.
  D3DXVECTOR3 eye(0, 0, 0), at(-direction.x, -direction.y, -direction.z), up;
  // The random up vector only sets the roll about the axis, which a full-circle cone does not
  // show. It takes three numbers from the shared generator, so this must not run while a RandomRun
  // is alive.
  up.x = 1.0f - RandomUpTo(2.0f);
  up.y = 1.0f - RandomUpTo(2.0f);
  up.z = 1.0f - RandomUpTo(2.0f);
  D3DXMATRIX look, inverse;
  D3DXMatrixLookAtRH(&look, &eye, &at, &up);
  // A singular look matrix has no inverse; coneFrame then keeps its previous value.
  if (D3DXMatrixInverse(&inverse, nullptr, &look)) coneFrame = inverse;
  return S_OK;
}

inline Vec3 PCloudEmitter::ConeDirection(RandomRun& run) {
  float a = run.UpTo(kTwoPi);
  // The cone angle is measured from the axis to the edge, so 0 sends each particle exactly along
  // direction.
  float b = run.UpTo(coneAngle);
  Vec3 local{std::sin(a) * std::sin(b), std::cos(a) * std::sin(b), std::cos(b)};
  return TransformPoint(local, coneFrame);
}

inline void PCloudBoxEmitter::GenerateWith(RandomRun& run, Vec3* position, Vec3* dir) {
  float x = run.UpTo(xExtent) - halfX;
  float y = run.UpTo(yExtent) - halfY;
  float z = run.UpTo(zExtent) - halfZ;
  *position = {x, y, z};
  *dir = ConeDirection(run);
}

inline void PCloudSphereEmitter::GenerateWith(RandomRun& run, Vec3* position, Vec3* dir) {
  float u, v, w;
  // Points outside the unit ball are drawn again, so the number of draws varies per birth. Scaling
  // by the half extents afterwards turns the ball into an ellipsoid.
  do {
    u = run.UpTo(2.0f) - 1.0f;
    v = run.UpTo(2.0f) - 1.0f;
    w = run.UpTo(2.0f) - 1.0f;
  } while (u * u + v * v + w * w > 1.0f);
  *position = {u * halfX, v * halfY, w * halfZ};
  *dir = ConeDirection(run);
}

inline void PCloudCylinderEmitter::GenerateWith(RandomRun& run, Vec3* position, Vec3* dir) {
  float u, w;
  do {
    u = run.UpTo(2.0f) - 1.0f;
    w = run.UpTo(2.0f) - 1.0f;
  } while (u * u + w * w > 1.0f);
  // Height is drawn after the loop because the rejection test concerns only the round
  // cross-section.
  float y = run.UpTo(yExtent) - halfY;
  *position = {u * halfX, y, w * halfZ};
  *dir = ConeDirection(run);
}

// Each kind needs its own bodies because EmitAs must see the concrete GenerateWith; the shared
// cloud base has none.
#define QOR_CLOUD_KIND(Kind)                                                     \
  void Kind::Generate(Vec3* position, Vec3* direction) {                         \
    RandomRun run;                                                               \
    GenerateWith(run, position, direction);                                      \
  }                                                                              \
  int Kind::Emit(int32_t* ages, Vec3* positions, Vec3* velocities, int count) {  \
    return EmitAs(*this, ages, positions, velocities, count);                    \
  }
QOR_CLOUD_KIND(PCloudBoxEmitter)
QOR_CLOUD_KIND(PCloudSphereEmitter)
QOR_CLOUD_KIND(PCloudCylinderEmitter)
#undef QOR_CLOUD_KIND
