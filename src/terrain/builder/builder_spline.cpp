// The spline builder: control points to a chain of cubic Bezier segments,
// handed out as points through a callback (the road builder's centre line).
#include <cmath>

#include "builder_internal.h"
#include "records/records_internal.h"

namespace qorterrain::builder {

namespace {

constexpr int kMaxPoints = 1024;

// in and out are directions leading away from p, towards the previous and the next point; scaled
// by their weights they give the Bezier handles beside p.
struct SplinePoint {
  Vec3 p, in, out;
  float inWeight = 1.0f, outWeight = 1.0f;
  int inSet = 0, outSet = 0;
};

struct SplineState {
  int begun = 0;
  SplinePoint points[kMaxPoints];
  int count = 0;
  int closed = 0;
  float spacing = 1.0f;
  int filter = 0;
  SplineVertexCallback callback = nullptr;
  Vec3 last = {};
  int first = 1;
};

// The spline builder's own state, owned by its callers from Spline_Begin to
// Spline_End (the settings stay until changed); it needs no started module.
SplineState& State() {
  static SplineState s;
  return s;
}

// Tangent t of neighbour a mirrored onto point p.
Vec3 Mirror(const Vec3& t, const Vec3& a, const Vec3& p) {
  if (Length(t) <= 0.0001f) return Normalized(Sub(a, p));
  Vec3 d = Sub(a, p), m = Scale(Add(a, p), 0.5f);
  float den = Dot(t, d);
  if (den == 0) return Normalized(Sub(a, p));
  // The line of t is cut with the plane halfway between a and p, and the result aims from p at
  // that cut: a = (10, 0, 0), p at the origin and t = (-0.6, 0.8, 0) give q = (5, 6.67, 0) and r =
  // (0.6, 0.8, 0).
  float s = -Dot(Sub(a, m), d) / den;
  Vec3 q = Add(a, Scale(t, s));
  Vec3 r = Normalized(Sub(q, p));
  float s1 = Dot(Normalized(Sub(a, p)), t), s2 = Dot(Normalized(Sub(p, a)), r);
  // A tangent leading away from p must mirror to one leading away from a, so r is turned round
  // when the signs differ.
  if ((s1 < 0) != (s2 < 0)) r = Scale(r, -1.0f);
  return r;
}

// Both tangents run parallel to the line through the neighbours, each handle 2/5 as long as the
// way to its own neighbour: distances of 5 and 10 give weights 2 and 4.
void Interior(SplinePoint& pt, const Vec3& a, const Vec3& b) {
  if (!pt.inSet) pt.in = Normalized(Sub(a, b)), pt.inWeight = Length(Sub(a, pt.p)) / 2.5f;
  if (!pt.outSet) pt.out = Normalized(Sub(b, a)), pt.outWeight = Length(Sub(b, pt.p)) / 2.5f;
}

void Tangents(SplineState& s) {
  const int n = s.count;
  if (n < 2) return;
  // Inner points go first, because the open ends mirror the tangents of the points next to them.
  for (int i = 1; i + 1 < n; ++i) Interior(s.points[i], s.points[i - 1].p, s.points[i + 1].p);
  SplinePoint &first = s.points[0], &last = s.points[n - 1];
  // Closing adds no segment: the joint is smooth when the last point repeats the first, as both
  // then share their tangents.
  if (s.closed && n > 2) {
    Interior(first, s.points[n - 2].p, s.points[1].p);
    last.in = first.in, last.out = first.out, last.inWeight = first.inWeight, last.outWeight = first.outWeight;
  } else {
    if (!first.outSet) {
      first.out = Mirror(s.points[1].in, s.points[1].p, first.p);
      first.outWeight = Length(Sub(s.points[1].p, first.p)) / 4.0f;
    }
    if (!last.inSet) {
      last.in = Mirror(s.points[n - 2].out, s.points[n - 2].p, last.p);
      last.inWeight = Length(Sub(last.p, s.points[n - 2].p)) / 4.0f;
    }
  }
}

Vec3 Bezier(const Vec3* P, float t, float u) {
  float a = u * u * u, b = 3 * t * u * u, c = 3 * t * t * u, d = t * t * t;
  return Add(Add(Scale(P[0], a), Scale(P[1], b)), Add(Scale(P[2], c), Scale(P[3], d)));
}

void Emit(SplineState& s, int segment, const Vec3& p) {
  bool pass = true;
  if (s.filter && !s.first) {
    Vec3 d = Sub(p, s.last);
    pass = Dot(d, d) > 0.001f;
  }
  s.first = 0;
  // Moves on even when the point is held back, so the filter measures from the previous curve
  // point, not from the last one handed out.
  s.last = p;
  if (pass && s.callback) s.callback(segment, p.x, p.y, p.z);
}

}  // namespace

HRESULT Spline_SetVertexCallback(SplineVertexCallback callback) {
  State().callback = callback;
  return S_OK;
}
HRESULT Spline_SetParameter(float spacing) {
  State().spacing = spacing;
  return S_OK;
}
// Spline_End clears the filter, so it has to be set again for each spline that wants it.
HRESULT Spline_SetEmitMode(int filter) {
  State().filter = filter;
  return S_OK;
}
HRESULT Spline_Begin() {
  SplineState& s = State();
  if (s.begun) return E_FAIL;
  s.begun = 1, s.count = 0, s.closed = 0;
  return S_OK;
}
HRESULT Spline_AddPoint(float x, float y, float z) {
  SplineState& s = State();
  if (!s.begun || s.count >= kMaxPoints) return E_FAIL;
  s.points[s.count++] = SplinePoint{{x, y, z}, {0, 0, 0}, {0, 0, 0}};
  return S_OK;
}
HRESULT Spline_SetClosed(int closed) {
  if (!State().begun) return E_FAIL;
  State().closed = closed;
  return S_OK;
}
HRESULT Spline_End() {
  SplineState& s = State();
  if (!s.begun) return E_FAIL;
  s.begun = 0;
  Tangents(s);
  // A spacing that is not a positive number gives one step per segment.
  const float spacing = s.spacing > 0 && Finite(s.spacing) ? s.spacing : 0.0f;
  if (s.callback) {
    s.first = 1;
    for (int i = 0; i + 1 < s.count; ++i) {
      const SplinePoint &a = s.points[i], &b = s.points[i + 1];
      Vec3 P[4] = {a.p, Add(a.p, Scale(a.out, a.outWeight)), Add(b.p, Scale(b.in, b.inWeight)), b.p};
      float length = 0;
      Vec3 prev = Bezier(P, 0, 1);
      float t = 0, u = 1;
      while (t <= 1.0f) {
        Vec3 q = Bezier(P, t, u);
        length += Length(Sub(q, prev));
        prev = q;
        t += 0.01f, u -= 0.01f;
      }
      // Rounded down: a length of 10 at spacing 4 gives 2 steps, hence points at t = 0, 0.5 and 1.
      // The steps are equal in t, not in distance.
      int k = spacing > 0 ? int(length / spacing) : 1;
      if (k < 1) k = 1;
      if (k > 1000000) k = 1000000;
      float step = 1.0f / float(k);
      t = 0, u = 1;
      for (int j = 0; j <= k; ++j) {
        // The summed steps can drift past the ends, hence the clamps. Neighbouring segments share
        // their joint, which is handed out twice unless the filter is on.
        Emit(s, i, Bezier(P, t > 1 ? 1 : t, u < 0 ? 0 : u));
        t += step, u -= step;
      }
    }
  }
  s.filter = 0;
  return S_OK;
}

}  // namespace qorterrain::builder
