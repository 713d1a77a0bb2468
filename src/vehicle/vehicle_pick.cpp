// Picking: the nearest vehicle a segment crosses, for projectile collisions.
// Each vehicle is first tried against the world box around its hull and only
// then, in the hull model's own space, against the model box. A projectile's
// path never hits the vehicle that fired it.
#include <initializer_list>

#include "qor/effect/effect.h"
#include "qor/platform/d3dxmath.h"
#include "vehicle_internal.h"

namespace qorvehicle {

namespace {

constexpr float kNoHit = 1e38f;
constexpr float kParallel = 0.0001f;  // a direction component this small tests no planes
constexpr float kGrow = 0.001f;       // hit points may lie this far outside the box

bool Inside(const float* p, const D3DVECTOR& lo, const D3DVECTOR& hi, float grow) {
  return p[0] >= lo.x - grow && p[0] <= hi.x + grow && p[1] >= lo.y - grow && p[1] <= hi.y + grow &&
         p[2] >= lo.z - grow && p[2] <= hi.z + grow;
}

// The smallest t in 0..1 where start + (end - start) x t meets a face of the
// box; false when the segment meets none.
bool SegmentBox(const float* start, const float* end, const D3DVECTOR& lo, const D3DVECTOR& hi, float* t) {
  const float d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
  const float los[3] = {lo.x, lo.y, lo.z}, his[3] = {hi.x, hi.y, hi.z};
  float best = kNoHit;
  bool hit = false;
  for (int axis = 0; axis < 3; ++axis) {
    if (d[axis] > -kParallel && d[axis] < kParallel) continue;
    for (float plane : {los[axis], his[axis]}) {
      const float candidate = (plane - start[axis]) / d[axis];
      if (candidate > best || candidate < 0 || candidate > 1) continue;
      const float p[3] = {start[0] + d[0] * candidate, start[1] + d[1] * candidate, start[2] + d[2] * candidate};
      if (!Inside(p, lo, hi, kGrow)) continue;
      best = candidate;
      hit = true;
    }
  }
  if (hit) *t = best;
  return hit;
}

void ToModel(const D3DXMATRIX& inverse, const float* point, float* out) {
  const D3DXVECTOR3 v(point[0], point[1], point[2]);
  D3DXVECTOR3 w;
  D3DXVec3TransformCoord(&w, &v, &inverse);
  out[0] = w.x, out[1] = w.y, out[2] = w.z;
}

// The nearest instance of the type on the segment, but for the one whose id
// is passBy; a type without hull has nothing to hit.
Instance* QueryType(Type* type, const float* start, const float* end, uint32_t passBy, float* best) {
  Instance* hit = nullptr;
  *best = kNoHit;
  for (Instance* instance = type->instances; instance; instance = instance->next) {
    if (passBy != 0 && instance->id == passBy) continue;
    D3DMATRIX world{};
    D3DVECTOR modelLo, modelHi, worldLo, worldHi;
    qorVehicle_GetWorldMatrix(instance, &world);
    if (!HullBoxes(type, world, &modelLo, &modelHi, &worldLo, &worldHi)) return nullptr;
    // A segment from inside (a projectile leaving its own vehicle) never hits it.
    if (Inside(start, worldLo, worldHi, 0)) continue;
    float t = 0;
    if (!SegmentBox(start, end, worldLo, worldHi, &t) || t > *best) continue;
    D3DXMATRIX inverse;
    const D3DXMATRIX w(world);
    if (!D3DXMatrixInverse(&inverse, nullptr, &w)) continue;
    float from[3], to[3];
    ToModel(inverse, start, from);
    ToModel(inverse, end, to);
    if (!SegmentBox(from, to, modelLo, modelHi, &t) || t >= *best) continue;
    *best = t;
    hit = instance;
  }
  return hit;
}

}  // namespace

}  // namespace qorvehicle

using namespace qorvehicle;

HRESULT qorVehicle_FindIntersection(const float* start, float* end, float* normal, VehicleInstance* instance) {
  ModuleState& st = State();
  if (!st.initialized || !start || !end) return E_FAIL;
  // The path of a projectile leaves out the vehicle that fired it, wherever
  // that vehicle has moved since the launch.
  const uint32_t firer = qorEffect_GetCollisionSource();
  float best = kNoHit;
  Instance* hit = nullptr;
  for (Type* type = st.types; type; type = type->next) {
    float t = kNoHit;
    Instance* found = QueryType(type, start, end, firer, &t);
    if (found && t < best) {
      best = t;
      hit = found;
    }
  }
  if (!hit) return S_OK;
  for (int i = 0; i < 3; ++i) end[i] = start[i] + (end[i] - start[i]) * best;
  if (normal) normal[0] = 0, normal[1] = 1, normal[2] = 0;
  if (instance) *instance = hit;
  return S_OK;
}
