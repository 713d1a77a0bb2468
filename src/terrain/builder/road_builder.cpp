// The road builder: control points to the centre curve, the side curves at
// half the width, the classification of terrain edges against the sides, the
// side vertices the cuts leave, the road triangles by station, the mesh as
// the cut and the water see it, the road pieces of the cells and the height
// blending beside roads. The stitching of both sides into the road mesh is
// in road_stitch.cpp.
#include "road_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "module/module_internal.h"
#include "qor/platform/assert.h"
#include "query/plane_geometry.h"
#include "records/records_internal.h"

namespace qorterrain::builder {

namespace {

D3DVECTOR D(const Vec3& v) { return {v.x, v.y, v.z}; }
Vec3 V(const D3DVECTOR& v) { return {v.x, v.y, v.z}; }


// Horizontal distance from p to the segment a - b, with the nearest point.
float SegmentDistance2D(float px, float pz, const D3DVECTOR& a, const D3DVECTOR& b, Vec3* nearest) {
  const SegmentPoint<float> s = NearestOnSegment<float>(a, b, px, pz);
  const Vec3 q{s.x, 0.0f, s.z};
  if (nearest) *nearest = q;
  const float ex = px - q.x, ez = pz - q.z;
  return std::sqrt(ex * ex + ez * ez);
}

// Whether the segments p0 - p1 and q0 - q1 cross in x, z (touching ends do not count).
bool ProperCross(const D3DVECTOR& p0, const D3DVECTOR& p1, const D3DVECTOR& q0, const D3DVECTOR& q1) {
  auto orient = [](const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& c) {
    return SignBeyond(Cross2(a, b, c), 1e-6f);
  };
  int a = orient(p0, p1, q0), b = orient(p0, p1, q1), c = orient(q0, q1, p0), d = orient(q0, q1, p1);
  return a * b < 0 && c * d < 0;
}

// Where the spline builder's points go while a road's centre line is shaped.
// The spline's vertex callback takes no context (its signature, and its one
// spline at a time, are the spline builder's), so the callback finds the
// points' list here; a SplineRun sets it and the callback for one run and
// clears both however the run ends.
struct SplineSink {
  std::vector<Vec3>* out = nullptr;
  bool cut = false;  // points beyond kQorRoadMaxCentrePoints were dropped
};
SplineSink g_spline;

int OnSplinePoint(int, float x, float y, float z) {
  if (!g_spline.out) return 0;
  if (g_spline.out->size() >= size_t(kQorRoadMaxCentrePoints)) {
    g_spline.cut = true;
    return 0;
  }
  g_spline.out->push_back({x, y, z});
  return 1;
}

class SplineRun {
 public:
  explicit SplineRun(std::vector<Vec3>* out) {
    g_spline = SplineSink{out, false};
    Spline_SetVertexCallback(OnSplinePoint);
  }
  ~SplineRun() {
    Spline_SetVertexCallback(nullptr);
    g_spline = SplineSink{};
  }
  SplineRun(const SplineRun&) = delete;
  SplineRun& operator=(const SplineRun&) = delete;
  // Whether the run dropped points past the centre line's limit.
  bool Cut() const { return g_spline.cut; }
};

uint64_t VertexKey(int64_t bx, int64_t bz) { return uint64_t(bx) * 0x9E3779B97F4A7C15ull ^ uint64_t(bz); }
int64_t VertexBucket(float v) { return int64_t(std::floor(double(v) / double(kSame))); }

Vec3* CopyPoints(const Curve& c, int32_t* count) {
  *count = c.GetPointCount();
  if (*count <= 0) return nullptr;
  Vec3* out = NewArray<Vec3>(uint64_t(*count));
  if (!out) {
    *count = 0;
    return nullptr;
  }
  for (int32_t i = 0; i < *count; ++i) out[i] = {c.points[i].x, 0.0f, c.points[i].z};
  return out;
}

}  // namespace

StationRange StationsOf(float s0, float s1, float s2) {
  float s[3] = {s0, s1, s2};
  float lo = std::fmin(s[0], std::fmin(s[1], s[2])), hi = std::fmax(s[0], std::fmax(s[1], s[2]));
  if (hi - lo > kStationWrap) {
    for (float& v : s)
      if (v < kStationWrap) v += kStations;
    lo = std::fmin(s[0], std::fmin(s[1], s[2])), hi = std::fmax(s[0], std::fmax(s[1], s[2]));
  }
  return {lo, hi};
}

// ---- segment grid ------------------------------------------------------------------------------

void SegmentGrid::Clear() {
  points_ = nullptr, segments_ = 0, columns_ = rows_ = 0;
  cells_.clear();
}

void SegmentGrid::Build(const D3DVECTOR* points, int32_t count, float bucket) {
  Clear();
  if (!points || count < 2) return;
  float x0 = points[0].x, x1 = x0, z0 = points[0].z, z1 = z0;
  for (int32_t i = 1; i < count; ++i) {
    x0 = std::fmin(x0, points[i].x), x1 = std::fmax(x1, points[i].x);
    z0 = std::fmin(z0, points[i].z), z1 = std::fmax(z1, points[i].z);
  }
  if (!(bucket > 0)) bucket = 1;
  // At most about a million buckets.
  while ((x1 - x0) / bucket * (z1 - z0) / bucket > 1.0e6f) bucket *= 2;
  points_ = points, segments_ = count - 1, bucket_ = bucket, x0_ = x0, z0_ = z0;
  columns_ = int((x1 - x0) / bucket) + 1, rows_ = int((z1 - z0) / bucket) + 1;
  cells_.assign(size_t(columns_) * size_t(rows_), {});
  for (int32_t s = 0; s < segments_; ++s) {
    const D3DVECTOR &a = points[s], &b = points[s + 1];
    int c0 = int((std::fmin(a.x, b.x) - x0) / bucket), c1 = int((std::fmax(a.x, b.x) - x0) / bucket);
    int r0 = int((std::fmin(a.z, b.z) - z0) / bucket), r1 = int((std::fmax(a.z, b.z) - z0) / bucket);
    for (int r = r0; r <= r1 && r < rows_; ++r)
      for (int c = c0; c <= c1 && c < columns_; ++c) cells_[size_t(r) * size_t(columns_) + size_t(c)].push_back(s);
  }
}

bool SegmentGrid::Nearest(float x, float z, float radius, Vec3* point, float* distance, int32_t* segment) const {
  float best = radius;
  int32_t bestSegment = -1;
  Vec3 bestPoint{};
  ForEachNear(x - radius, z - radius, x + radius, z + radius, [&](int32_t s) {
    Vec3 q;
    float d = SegmentDistance2D(x, z, points_[s], points_[s + 1], &q);
    if (d < best || (d == best && bestSegment >= 0 && s < bestSegment) || (d <= radius && bestSegment < 0)) {
      best = d, bestSegment = s, bestPoint = q;
    }
  });
  if (bestSegment < 0) return false;
  *point = bestPoint, *distance = best;
  if (segment) *segment = bestSegment;
  return true;
}

bool SegmentGrid::AnyNear(float x0, float z0, float x1, float z1) const {
  bool any = false;
  ForEachNear(x0, z0, x1, z1, [&](int32_t s) {
    if (any) return;
    const D3DVECTOR &a = points_[s], &b = points_[s + 1];
    any = std::fmax(a.x, b.x) >= x0 && std::fmin(a.x, b.x) <= x1 && std::fmax(a.z, b.z) >= z0 &&
          std::fmin(a.z, b.z) <= z1;
  });
  return any;
}

// ---- shaping the road ---------------------------------------------------------------------------

RoadBuilder::RoadBuilder(const char* name) : TerrainRoad(name) { b.width = 20.0f, halfWidth = 10.0f; }

RoadBuilder::~RoadBuilder() = default;

void RoadBuilder::FreeBuilt() {
  centreCurve.Free(), sideCurve[0].Free(), sideCurve[1].Free();
  centreGrid_.Clear();
  openEnds_.clear(), openEndsMade_ = false;
  for (int s = 0; s < 2; ++s) sides_[s].clear(), sideIndex_[s].clear(), list_[s].clear();
  mesh_.clear(), seamCopyOf_.clear(), tris_.clear(), faceNormals_.clear(), ranges_.clear(), byLow_.clear();
  FreeArrayPtr(vertices), FreeArrayPtr(normals), FreeArrayPtr(indices);
  FreeArrayPtr(centre), FreeArrayPtr(leftSide), FreeArrayPtr(rightSide);
  b.vertexCount = b.triangleCount = b.centreCount = b.leftCount = b.rightCount = b.orientation = 0;
  hasSpline_ = hasWidth_ = false;
}

HRESULT RoadBuilder::SetSpline(int count, const POINT* points, int closed) {
  const ModuleState& st = State();
  const Terrain* t = st.current;
  if (!t || !st.heightFieldSet || st.heightFieldWidth < 2 || st.heightFieldHeight < 2) {
    LogFormat("qorTerrain: road \"%s\": the height field must be given before the spline", name);
    return E_FAIL;
  }
  if (!points || count < 2) {
    LogFormat("qorTerrain: road \"%s\": a spline needs at least 2 control points (%d given)", name, count);
    return E_FAIL;
  }
  for (int i = 0; i < count; ++i)
    if (points[i].x < 0 || points[i].x > st.heightFieldWidth - 1 || points[i].y < 0 ||
        points[i].y > st.heightFieldHeight - 1) {
      LogFormat("qorTerrain: road \"%s\": control point %d (%d, %d) lies outside the %d x %d height field", name,
                i + 1, int(points[i].x), int(points[i].y), st.heightFieldWidth, st.heightFieldHeight);
      return E_FAIL;
    }
  std::vector<Vec3> out;
  bool cut = false;
  {
    SplineRun run(&out);
    Spline_SetParameter(2.5f);
    if (FAILED(Spline_Begin())) return E_FAIL;
    for (int i = 0; i < count; ++i) {
      float x = (float(points[i].x) / float(st.heightFieldWidth) - 0.5f) * t->h.worldSizeX;
      float z = (float(points[i].y) / float(st.heightFieldHeight) - 0.5f) * t->h.worldSizeZ;
      if (FAILED(Spline_AddPoint(x, 0.0f, z))) {
        Spline_SetVertexCallback(nullptr);  // the abandoned spline emits nothing
        Spline_End();
        LogFormat("qorTerrain: road \"%s\": a spline holds at most %d control points", name,
                  kQorRoadMaxControlPoints);
        return E_FAIL;
      }
    }
    Spline_SetClosed(closed);
    Spline_SetEmitMode(1);
    Spline_End();
    cut = run.Cut();
  }
  if (out.size() < 2) {
    LogFormat("qorTerrain: road \"%s\": the control points give no centre line", name);
    return E_FAIL;
  }
  if (cut)
    LogFormat("qorTerrain: road \"%s\": the centre line is cut off at %d points", name, kQorRoadMaxCentrePoints);
  std::vector<D3DVECTOR> pts(out.size());
  for (size_t i = 0; i < out.size(); ++i) pts[i] = D(out[i]);
  // A centre line that crosses itself cannot be cut into the terrain.
  SegmentGrid grid;
  grid.Build(pts.data(), int32_t(pts.size()), 10.0f);
  const int32_t segments = int32_t(pts.size()) - 1;
  for (int32_t i = 0; i < segments; ++i) {
    const D3DVECTOR &a = pts[size_t(i)], &b2 = pts[size_t(i) + 1];
    bool crossed = false;
    int32_t other = -1;
    grid.ForEachNear(std::fmin(a.x, b2.x), std::fmin(a.z, b2.z), std::fmax(a.x, b2.x), std::fmax(a.z, b2.z),
                     [&](int32_t j) {
                       if (crossed || j <= i + 1) return;
                       if (closed && i == 0 && j == segments - 1) return;
                       if (ProperCross(a, b2, pts[size_t(j)], pts[size_t(j) + 1])) crossed = true, other = j;
                     });
    if (crossed) {
      LogFormat("qorTerrain: road \"%s\": the centre line crosses itself (segments %d and %d)", name, i, other);
      return E_FAIL;
    }
  }
  FreeBuilt();
  overflowed = cut ? 1 : 0;
  centreCurve.SetPoints(pts.data(), int32_t(pts.size()), closed ? 1 : 0);
  centre = CopyPoints(centreCurve, &b.centreCount);
  b.orientation = centreCurve.GetOrientation();
  hasSpline_ = centreCurve.GetPointCount() >= 2;
  return hasSpline_ ? S_OK : E_FAIL;
}

HRESULT RoadBuilder::SetWidth(float width) {
  if (!Finite(width) || !(width > 0)) {
    LogFormat("qorTerrain: road \"%s\": width %g refused (it must be above 0)", name, double(width));
    return E_FAIL;
  }
  if (!hasSpline_) {
    LogFormat("qorTerrain: road \"%s\": the width needs the spline first", name);
    return E_FAIL;
  }
  b.width = width, halfWidth = 0.5f * width;
  openEndsMade_ = false;
  ProgressStage("qorTerrain: Creating Outlines...");
  centreCurve.OffsetLeft(halfWidth, &sideCurve[0]);
  centreCurve.OffsetRight(halfWidth, &sideCurve[1]);
  ProgressStage("qorTerrain: Correcting...");
  sideCurve[0].Correct();
  sideCurve[1].Correct();
  for (Curve* c : {&centreCurve, &sideCurve[0], &sideCurve[1]}) c->SetSearchStep(width);
  ProgressStage("qorTerrain: Creating Quads...");
  for (Curve* c : {&centreCurve, &sideCurve[0], &sideCurve[1]}) c->BuildQuadTree(2.0f * width);
  ProgressStage(nullptr);
  FreeArrayPtr(leftSide), FreeArrayPtr(rightSide);
  leftSide = CopyPoints(sideCurve[0], &b.leftCount);
  rightSide = CopyPoints(sideCurve[1], &b.rightCount);
  centreGrid_.Build(centreCurve.points, centreCurve.GetPointCount(), std::fmax(2.0f * width, 8.0f));
  hasWidth_ = sideCurve[0].GetPointCount() >= 2 && sideCurve[1].GetPointCount() >= 2;
  if (!hasWidth_) LogFormat("qorTerrain: road \"%s\": the side curves vanished when corrected", name);
  return S_OK;
}

HRESULT RoadBuilder::SetLayer(int layer, const char* texture, float scale, float repeat, int flag) {
  if (layer != 0 && layer != 1) {
    QOR_ASSERT(!"unknown road texture layer");
    return E_FAIL;
  }
  if (!Finite(repeat) || !(repeat > 0) || !Finite(scale)) {
    LogFormat("qorTerrain: road \"%s\": texture layer %d repeat %g refused (it must be above 0)", name, layer,
              double(repeat));
    return E_FAIL;
  }
  RoadTextureSlot& s = b.slots[layer];
  std::memset(s.name, 0, sizeof(s.name));
  if (texture) std::strncpy(s.name, texture, sizeof(s.name) - 1);
  s.mirror = uint32_t(flag);
  scale_[layer] = scale, repeat_[layer] = repeat;
  return S_OK;
}

bool RoadBuilder::Complete() const { return hasSpline_ && hasWidth_; }

// ---- queries of the cut --------------------------------------------------------------------------

uint32_t RoadBuilder::ClassifyEdge(const Vec3& a, const Vec3& b2, Vec3* point, int32_t* segment) {
  D3DVECTOR pa = D(a), pb = D(b2), p1{}, p2{};
  pa.y = pb.y = 0;
  int32_t s1 = 0, s2 = 0;
  const uint32_t cross = QORUTILS_CURVE_CROSS_ONCE | QORUTILS_CURVE_CROSS_MANY;
  // A segment outside the box of an open side curve meets none of its tree's
  // leaves: that curve is not crossed.
  auto meets = [&pa, &pb](const Curve& c) {
    return std::fmax(pa.x, pb.x) >= c.bounds[0] && std::fmin(pa.x, pb.x) <= c.bounds[2] &&
           std::fmax(pa.z, pb.z) >= c.bounds[1] && std::fmin(pa.z, pb.z) <= c.bounds[3];
  };
  const bool in1 = sideCurve[0].closed || meets(sideCurve[0]), in2 = sideCurve[1].closed || meets(sideCurve[1]);
  uint32_t r1 = in1 ? sideCurve[0].IntersectSegment(&pa, &pb, &p1, &s1) : 0;
  uint32_t r2 = in2 ? sideCurve[1].IntersectSegment(&pa, &pb, &p2, &s2) : 0;
  // Without a crossing both ends share one state. The trees' answer for a
  // segment that reaches no curve segment comes from the side of a leaf's
  // centre, which can be wrong for a leaf wider than the road; the state is
  // taken from the centre line instead: within half the width inside, else
  // beyond the side curve on that side (the second lies on the positive side).
  if (!(r1 & cross) && !(r2 & cross)) {
    const int state = PointState(a);
    return EdgeStates(state, state);
  }
  if ((r1 & QORUTILS_CURVE_CROSS_MANY) || (r2 & QORUTILS_CURVE_CROSS_MANY))
    return ((r1 & QORUTILS_CURVE_CROSS_MANY) ? kEdgeCrossesFirstMany : 0u) |
           ((r2 & QORUTILS_CURVE_CROSS_MANY) ? kEdgeCrossesSecondMany : 0u);
  if ((r1 & QORUTILS_CURVE_CROSS_ONCE) && (r2 & QORUTILS_CURVE_CROSS_ONCE)) return kEdgeCrossesBoth;
  if (r1 & QORUTILS_CURVE_CROSS_ONCE) {
    *point = V(p1), *segment = s1;
    return kEdgeCrossesFirst | ((r1 & QORUTILS_CURVE_A_POSITIVE) ? EdgeStates(kPointInside, kPointBeyondFirst)
                                                                 : EdgeStates(kPointBeyondFirst, kPointInside));
  }
  if (r2 & QORUTILS_CURVE_CROSS_ONCE) {
    *point = V(p2), *segment = s2;
    return kEdgeCrossesSecond | ((r2 & QORUTILS_CURVE_A_POSITIVE) ? EdgeStates(kPointBeyondSecond, kPointInside)
                                                                  : EdgeStates(kPointInside, kPointBeyondSecond));
  }
  QOR_ASSERT(!"road edge that fits no class");
  return 0;
}

bool RoadBuilder::NearRoad(float x0, float z0, float x1, float z1) const {
  const float m = 2.0f * halfWidth + 1.0f;
  return centreGrid_.AnyNear(x0 - m, z0 - m, x1 + m, z1 + m);
}

int RoadBuilder::PointState(const Vec3& p) const {
  Vec3 q;
  float distance;
  int32_t segment = -1;
  for (float r = 2.0f * halfWidth + 1.0f; segment < 0 && r < 16.0f * halfWidth + 64.0f; r *= 2)
    centreGrid_.Nearest(p.x, p.z, r, &q, &distance, &segment);
  if (segment < 0) {
    D3DVECTOR pp{p.x, 0.0f, p.z};
    return const_cast<Curve&>(centreCurve).SideOf(&pp) ? kPointBeyondSecond : kPointBeyondFirst;
  }
  if (distance <= halfWidth) return kPointInside;
  const D3DVECTOR &a = centreCurve.points[segment], &b2 = centreCurve.points[segment + 1];
  const bool positive = Cross2(a, p, b2) > 0;
  return positive ? kPointBeyondSecond : kPointBeyondFirst;
}

bool RoadBuilder::WithinRoad(const Vec3& p) const {
  Vec3 q;
  float distance;
  return centreGrid_.Nearest(p.x, p.z, halfWidth, &q, &distance);
}

float RoadBuilder::SectionTurn(const Vec3& corner, int s, const Vec3& p1, const Vec3& p2, int32_t s1,
                               int32_t s2) const {
  D3DVECTOR c = D(corner), a = D(p1), b2 = D(p2);
  c.y = a.y = b2.y = 0;
  return sideCurve[s == 1 ? 1 : 0].SectionTurn(&c, &a, &b2, s1, s2);
}

float RoadBuilder::LengthBetween(int s, const Vec3& p1, const Vec3& p2, int32_t s1, int32_t s2) const {
  D3DVECTOR a = D(p1), b2 = D(p2);
  return sideCurve[s == 1 ? 1 : 0].LengthBetween(&a, &b2, s1, s2);
}

void RoadBuilder::Resample(int s, float length, const Vec3& p1, const Vec3& p2, int32_t s1, int32_t s2, int n,
                           Vec3* out) const {
  D3DVECTOR a = D(p1), b2 = D(p2);
  std::vector<D3DVECTOR> pts(static_cast<size_t>(n));
  sideCurve[s == 1 ? 1 : 0].Resample(&a, &b2, s1, s2, length, n, pts.data());
  for (int i = 0; i < n; ++i) out[i] = V(pts[size_t(i)]);
}

float RoadBuilder::StationOf(const Vec3& p) {
  const float length = centreCurve.GetLength();
  if (!(length > 0)) return 0.0f;
  // The grid finds the nearest centre segment near the road; farther points ask the curve.
  Vec3 q;
  float distance;
  int32_t seg = -1;
  for (float r = 2.0f * halfWidth + 1.0f; r < 8.0f * halfWidth + 8.0f; r *= 2) {
    if (!centreGrid_.Nearest(p.x, p.z, r, &q, &distance, &seg)) continue;
    float along = 0;
    for (int32_t i = 0; i < seg; ++i) along += centreCurve.lengths[i];
    const D3DVECTOR& a = centreCurve.points[seg];
    along += std::sqrt((q.x - a.x) * (q.x - a.x) + (q.z - a.z) * (q.z - a.z));
    return along * kStations / length;
  }
  D3DVECTOR pp{p.x, 0.0f, p.z};
  return centreCurve.DistanceAlong(&pp) * kStations / length;
}

uint16_t RoadBuilder::AddSideVertex(const Vec3& point, int s) {
  s = s == 1 ? 1 : 0;
  std::vector<RoadSideVertex>& verts = sides_[s];
  const int64_t bx = VertexBucket(point.x), bz = VertexBucket(point.z);
  uint32_t found = UINT32_MAX;
  if (plainLookups)
    for (size_t i = 0; i < verts.size() && found == UINT32_MAX; ++i)
      if (std::fabs(verts[i].p.x - point.x) <= kSame && std::fabs(verts[i].p.z - point.z) <= kSame) found = uint32_t(i);
  for (int64_t dx = -1; dx <= 1 && !plainLookups; ++dx)
    for (int64_t dz = -1; dz <= 1; ++dz) {
      auto it = sideIndex_[s].find(VertexKey(bx + dx, bz + dz));
      if (it == sideIndex_[s].end()) continue;
      for (uint16_t i : it->second)
        if (i < found && std::fabs(verts[i].p.x - point.x) <= kSame && std::fabs(verts[i].p.z - point.z) <= kSame)
          found = i;
    }
  if (found != UINT32_MAX) return uint16_t(found);
  if (verts.size() >= 65535) {
    if (!meshRefused)
      LogFormat("qorTerrain: road \"%s\": a side would hold more than 65,535 vertices; further cuts stay open",
                name);
    meshRefused = 1;
    return 0xFFFF;
  }
  RoadSideVertex v;
  v.station = StationOf(point);
  // The height under the centre point at the same distance: the road is level across.
  // A distance at the very end of the curve gives its last point.
  D3DVECTOR c = centreCurve.points[centreCurve.GetPointCount() - 1];
  const float along = v.station * centreCurve.GetLength() / kStations;
  if (along < centreCurve.GetLength()) centreCurve.PointAt(&c, along);
  v.p = {point.x, HeightFieldSample(c.x, c.z), point.z};
  verts.push_back(v);
  const uint16_t at = uint16_t(verts.size() - 1);
  sideIndex_[s][VertexKey(bx, bz)].push_back(at);
  return at;
}

void RoadBuilder::TrianglesInRangeSlow(float low, float high, std::vector<uint16_t>* out) const {
  out->clear();
  const size_t count = ranges_.size() / 2;
  for (size_t k = 0; k < count; ++k)
    if (StationsMeet({ranges_[2 * k], ranges_[2 * k + 1]}, low, high)) out->push_back(uint16_t(k));
}

void RoadBuilder::TrianglesInRange(float low, float high, std::vector<uint16_t>* out) const {
  if (plainLookups) {
    TrianglesInRangeSlow(low, high, out);
    return;
  }
  out->clear();
  const float eps = 0.01f;
  // Candidates by their lowest station (no range is longer than maxSpan_),
  // then the exact test of the plain walk.
  auto gather = [&](float lo, float hi) {
    auto first = std::lower_bound(byLow_.begin(), byLow_.end(), lo,
                                  [&](uint16_t k, float v) { return ranges_[2 * k] < v; });
    for (auto it = first; it != byLow_.end() && ranges_[2 * *it] <= hi; ++it) out->push_back(*it);
  };
  gather(low - maxSpan_ - eps, high + eps);
  if (high >= kStations) gather(low - kStations - maxSpan_ - eps, high - kStations + eps);
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
  out->erase(std::remove_if(out->begin(), out->end(),
                            [&](uint16_t k) {
                              return !StationsMeet({ranges_[2 * k], ranges_[2 * k + 1]}, low, high);
                            }),
             out->end());
}

// ---- the mesh as the cut and the water see it ------------------------------------------------------

void RoadBuilder::MeshTriangle(uint32_t k, Vec3 out[3]) const {
  for (int c = 0; c < 3; ++c) {
    const TerrainVertex& v = mesh_[tris_[3 * size_t(k) + size_t(c)]];
    out[c] = {v.x, v.y, v.z};
  }
}

void RoadBuilder::MeshTrianglesNear(float x0, float z0, float x1, float z1, std::vector<uint32_t>* out) {
  out->clear();
  const uint32_t count = MeshTriangleCount();
  if (count == 0) return;
  auto bin = [this](float v) { return int64_t(std::floor(double(v) / double(meshBucket_))); };
  auto key = [](int64_t bx, int64_t bz) { return uint64_t(bx) * 0x9E3779B97F4A7C15ull ^ uint64_t(bz); };
  if (meshGrid_.empty()) {
    for (uint32_t k = 0; k < count; ++k) {
      Vec3 p[3];
      MeshTriangle(k, p);
      const int64_t c0 = bin(std::fmin(p[0].x, std::fmin(p[1].x, p[2].x)));
      const int64_t c1 = bin(std::fmax(p[0].x, std::fmax(p[1].x, p[2].x)));
      const int64_t r0 = bin(std::fmin(p[0].z, std::fmin(p[1].z, p[2].z)));
      const int64_t r1 = bin(std::fmax(p[0].z, std::fmax(p[1].z, p[2].z)));
      for (int64_t r = r0; r <= r1; ++r)
        for (int64_t c = c0; c <= c1; ++c) meshGrid_[key(c, r)].push_back(k);
    }
  }
  for (int64_t r = bin(z0); r <= bin(z1); ++r)
    for (int64_t c = bin(x0); c <= bin(x1); ++c) {
      auto it = meshGrid_.find(key(c, r));
      if (it != meshGrid_.end()) out->insert(out->end(), it->second.begin(), it->second.end());
    }
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
}

void RoadBuilder::WaterParts(Terrain* t, int cellIndex, std::vector<Vec3>* out) {
  const uint32_t count = MeshTriangleCount();
  if (count == 0 || cellIndex < 0 || cellIndex >= t->h.cellCount) return;
  if (byCell_.empty()) {
    byCell_.resize(size_t(t->h.cellCount));
    for (uint32_t k = 0; k < count; ++k) {
      Vec3 p[3];
      MeshTriangle(k, p);
      TerrainCell* cell = t->CellAtPosition((p[0].x + p[1].x + p[2].x) / 3.0f, (p[0].z + p[1].z + p[2].z) / 3.0f);
      if (cell) byCell_[size_t(cell - t->cells)].push_back(k);
    }
  }
  for (uint32_t k : byCell_[size_t(cellIndex)]) {
    Vec3 p[3];
    MeshTriangle(k, p);
    // The triangle clipped to y <= 0: three or four points.
    Vec3 poly[4];
    int n = 0;
    for (int a = 0; a < 3; ++a) {
      const Vec3 &u = p[a], &v = p[(a + 1) % 3];
      if (u.y <= 0) poly[n++] = u;
      if ((u.y < 0) != (v.y < 0) && u.y != v.y && n < 4) {
        const float f = u.y / (u.y - v.y);
        if (f > 0 && f < 1) poly[n++] = {u.x + f * (v.x - u.x), 0.0f, u.z + f * (v.z - u.z)};
      }
    }
    if (n < 3) continue;
    for (int i = 1; i + 1 < n; ++i) {
      Vec3 a{poly[0].x, 0, poly[0].z}, b2{poly[i].x, 0, poly[i].z}, c{poly[i + 1].x, 0, poly[i + 1].z};
      const float y = Cross(Sub(b2, a), Sub(c, a)).y;
      if (std::fabs(y) < 1e-6f) continue;
      if (y < 0) std::swap(b2, c);
      out->push_back(a), out->push_back(b2), out->push_back(c);
    }
  }
}

// ---- pieces and blending ---------------------------------------------------------------------------

void RoadBuilder::CreatePieces(Terrain* t) {
  const size_t triangles = tris_.size() / 3;
  if (triangles == 0) return;
  std::vector<std::vector<uint16_t>> pending(size_t(t->h.cellCount));
  for (size_t k = 0; k < triangles; ++k) {
    const TerrainVertex &a = mesh_[tris_[3 * k]], &b2 = mesh_[tris_[3 * k + 1]], &c = mesh_[tris_[3 * k + 2]];
    TerrainCell* cell = t->CellAtPosition((a.x + b2.x + c.x) / 3.0f, (a.z + b2.z + c.z) / 3.0f);
    QOR_ASSERT(cell != nullptr);
    if (!cell) continue;
    std::vector<uint16_t>& p = pending[size_t(cell - t->cells)];
    p.insert(p.end(), &tris_[3 * k], &tris_[3 * k] + 3);
  }
  std::vector<int32_t> number(mesh_.size(), -1);
  for (int ci = 0; ci < t->h.cellCount; ++ci) {
    std::vector<uint16_t>& p = pending[size_t(ci)];
    if (p.empty()) continue;
    TerrainCell* cell = &t->cells[ci];
    State().currentCell = cell;
    // The road vertices the triangles use, numbered in order of first use.
    std::vector<uint16_t> used;
    for (uint16_t& i : p) {
      if (number[i] < 0) number[i] = int32_t(used.size()), used.push_back(i);
      i = uint16_t(number[i]);
    }
    RoadPiece* piece = new RoadPiece;
    piece->road = this;
    piece->b.vertexCount = int32_t(used.size()), piece->b.indexCount = int32_t(p.size());
    piece->vertices = NewArray<TerrainVertex>(used.size());
    piece->indices = NewArray<uint16_t>(p.size());
    if (piece->vertices)
      for (size_t k = 0; k < used.size(); ++k) piece->vertices[k] = mesh_[used[k]];
    if (piece->indices) std::memcpy(piece->indices, p.data(), p.size() * sizeof(uint16_t));
    if (!piece->vertices || !piece->indices) piece->b.vertexCount = piece->b.indexCount = 0;
    for (uint16_t i : used) number[i] = -1;
    if (cell->roadPieces) AppendToChain<ListNode>(cell->roadPieces, piece); else cell->roadPieces = piece;
  }
  State().currentCell = nullptr;
}

// Past an open end no road lies over the ground, though the end point is the
// nearest centre point there: the ground past the end line (where the mesh
// ends) and beside its corners is blended like the ground beside the road, by
// its distance from the end line, towards the road's height on that line (the
// field's height under the end point for a road without a mesh). Without that
// the half disc past the end keeps the field's height and stands against the
// road's end as a wall wherever the road runs over a slope.
void RoadBuilder::MakeOpenEnds() {
  if (openEndsMade_) return;
  openEndsMade_ = true;
  openEnds_.clear();
  const int32_t n = centreCurve.GetPointCount();
  if (centreCurve.closed || n < 2 || !centreCurve.points) return;
  const bool meshed = !tris_.empty() && !list_[0].empty() && !list_[1].empty();
  for (const bool last : {false, true}) {
    const D3DVECTOR& e = centreCurve.points[last ? n - 1 : 0];
    const D3DVECTOR& before = centreCurve.points[last ? n - 2 : 1];
    float dx = e.x - before.x, dz = e.z - before.z;
    const float len = std::sqrt(dx * dx + dz * dz);
    if (!(len > 0)) continue;
    dx /= len, dz /= len;
    OpenEnd end;
    end.last = last, end.meshed = meshed;
    end.height = HeightFieldSample(e.x, e.z);
    if (meshed) {
      end.a = sides_[0][last ? list_[0].back() : list_[0].front()].p;
      end.b = sides_[1][last ? list_[1].back() : list_[1].front()].p;
    } else {
      end.a = {e.x - dz * halfWidth, 0.0f, e.z + dx * halfWidth};
      end.b = {e.x + dz * halfWidth, 0.0f, e.z - dx * halfWidth};
    }
    // Out of the road: across the end line, on the side the curve leaves by.
    float ox = end.b.z - end.a.z, oz = -(end.b.x - end.a.x);
    const float olen = std::sqrt(ox * ox + oz * oz);
    if (olen > 1e-4f) {
      ox /= olen, oz /= olen;
      if (ox * dx + oz * dz < 0) ox = -ox, oz = -oz;
    } else {
      ox = dx, oz = dz;
    }
    end.outX = ox, end.outZ = oz;
    Vec3 q;
    float distance = 0;
    int32_t segment = last ? n - 2 : 0;
    centreGrid_.Nearest(0.5f * (end.a.x + end.b.x), 0.5f * (end.a.z + end.b.z), 4.0f * halfWidth, &q, &distance,
                        &segment);
    end.segment = segment;
    openEnds_.push_back(end);
  }
}

// The road's height at a point of its end line: the drawn end's, straight
// between its two corners; the field's under the end point without a mesh.
float RoadBuilder::EndHeight(const OpenEnd& end, const Vec3& onLine) const {
  if (!end.meshed) return end.height;
  const float t = NearestOnSegment<float>(end.a, end.b, onLine.x, onLine.z).t;
  return end.a.y + t * (end.b.y - end.a.y);
}

const RoadBuilder::OpenEnd* RoadBuilder::PastOpenEnd(const Vec3& p, int32_t segment) const {
  for (const OpenEnd& end : openEnds_) {
    // Only near the end along the curve: elsewhere a vertex belongs to the road beside it.
    if (end.last ? segment + 1 < end.segment : segment > end.segment + 1) continue;
    if ((p.x - end.a.x) * end.outX + (p.z - end.a.z) * end.outZ > 0) return &end;
  }
  return nullptr;
}

void RoadBuilder::BlendHeights(Vec3* positions, int count) {
  if (!hasWidth_ || !(halfWidth > 0)) return;
  MakeOpenEnds();
  for (int k = 0; k < count; ++k) {
    Vec3& p = positions[k];
    Vec3 q;
    float distance;
    int32_t segment = -1;
    if (!centreGrid_.Nearest(p.x, p.z, 2.0f * halfWidth, &q, &distance, &segment)) continue;
    if (const OpenEnd* end = PastOpenEnd(p, segment)) {
      Vec3 onLine;
      const float e = SegmentDistance2D(p.x, p.z, D(end->a), D(end->b), &onLine);
      if (e > halfWidth) continue;
      const float w = 1.0f - e / halfWidth;
      p.y += w * w * (EndHeight(*end, onLine) - p.y);
      continue;
    }
    const float e = distance - halfWidth;
    if (e < 0 || e > halfWidth) continue;
    const float w = 1.0f - e / halfWidth;
    p.y += w * w * (HeightFieldSample(q.x, q.z) - p.y);
  }
}

}  // namespace qorterrain::builder
