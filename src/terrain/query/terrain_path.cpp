// Path validation: a moving sphere kept on or above the ground.
#include <cmath>

#include "query_internal.h"
#include "records/records_internal.h"

namespace qorterrain {

// Tests the move against the plane of the ground under its end, raised by radius: a crossing
// slides the rest along that plane, otherwise a low end is lifted; 1 means *to changed.
int ValidatePath(Terrain* t, const Vec3& from, Vec3* to, float radius, Vec3* normal, int* surface) {
  const GroundAnswer g = GroundQuery(t, to->x, to->z);
  const Vec3 &ground = g.point, &n = g.normal;
  if (normal) *normal = n;
  if (surface) *surface = g.surface;
  Vec3 d = Sub(*to, from);
  Vec3 anchor = g.corners[0];
  anchor.y += radius;
  // Near 0 the move runs along the plane, and dividing by it would blow s up.
  float den = Dot(d, n);
  if (std::fabs(den) >= 0.0001f) {
    float s = Dot(Sub(anchor, from), n) / den;
    if (InUnitRange(s)) {
      Vec3 p = Add(from, Scale(d, s));
      Vec3 w = Sub(*to, p);
      *to = Add(p, Sub(w, Scale(n, Dot(n, w))));
      to->y += 0.001f;
      return 1;
    }
  }
  // With ground at 2 and radius 0.5, an end at 2.4 becomes 2.501; one at 2.5 stays.
  if (to->y >= ground.y + radius) return 0;
  to->y = ground.y + radius + 0.001f;
  return 1;
}

}  // namespace qorterrain
