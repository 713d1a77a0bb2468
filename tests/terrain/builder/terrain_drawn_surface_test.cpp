// The terrain's queries answer the surface the renderer draws. Terrains are
// made as terraingen and demoworld make them (noise with water; an open road,
// a closed road, a road ending in the sea, no road), and the reference is the
// triangles a draw sends: each cell's ground list above the water (its
// reflection copy left out) and its second list below it, the cells' road
// pieces and the water (y = 0). At a point the reference is the topmost drawn
// triangle there: its plane's height, its unit up-facing normal and its kind
// (ground 1, road 2, water 3 at y = 0). The checks:
// - qorTerrain_Pick and a vertical qorTerrain_FindIntersection give that
//   height, normal and surface code on a lattice over the terrain, densely
//   about each open road end and in a corridor along the road; with a radius
//   the vertical hit lies the radius above it;
// - slanted segments and exact line of sight agree with a brute force over
//   the drawn triangles;
// - qorTerrain_ValidatePath keeps a sphere on or above the drawn surface;
// - qorTerrain_PickArea writes triangles that lie on the drawn surface, and
//   with FullProj 1 drawn triangles;
// - the drawn ground and road meet without a vertical step;
// - the reproductions of faults seen on such terrains, one by one.
// Points within 0.001 of a drawn edge may take either side and are not
// judged; segments grazing a drawn edge are counted apart.
//
// QOR_SURFACE_SAMPLES sets the lattice's points per side (256 by default);
// the dense points, the segments and the other probes scale with it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "builder_fixture.h"
#include "demo_terrain.h"
#include "drawn_triangles.h"
#include "qor/kernel/console.h"
#include "qor/terrain/builder_roads_test.h"
#include "qor/terrain/terrain_test.h"
#include "support/case_name.h"
#include "terrain/allocation_count.h"
#include "terraingen/road_shape.h"

namespace terraintest {
namespace {

constexpr float kEdge = 1e-3f;        // points this near a drawn edge may take either side
constexpr float kHeightTol = 0.01f;   // height and normal components
constexpr float kSegmentTol = 0.05f;  // slanted segments' hit points
constexpr float kStepTol = 0.002f;    // ground and road meeting at a vertex
constexpr float kLift = 0.05f;        // the area pick's lift

enum Kind { kGround = 1, kRoad = 2, kWater = 3 };
enum class RoadKind { kNone, kOpen, kClosed };
enum class Source { kTerraingen, kDemo };

struct SurfaceCase {
  const char* what;
  Source source;
  uint32_t seed;
  int samples;
  float size;
  int cells;
  RoadKind road;
};

// terraingen's arguments: --seed, --samples, --size, --cells, --road.
const SurfaceCase kTerrains[] = {
    {"seed 1, 513 samples, open road", Source::kTerraingen, 1, 513, 1024.0f, 8, RoadKind::kOpen},
    {"seed 1, 513 samples, closed road", Source::kTerraingen, 1, 513, 1024.0f, 8, RoadKind::kClosed},
    {"seed 9, 513 samples, 512 units, 4 cells, closed road", Source::kTerraingen, 9, 513, 512.0f, 4, RoadKind::kClosed},
    {"seed 5, 257 samples, open road ending in the sea", Source::kTerraingen, 5, 257, 1024.0f, 8, RoadKind::kOpen},
    {"seed 9, 513 samples, 512 units, 4 cells, no road", Source::kTerraingen, 9, 513, 512.0f, 4, RoadKind::kNone},
    {"seed 3, 1025 samples, open road", Source::kTerraingen, 3, 1025, 1024.0f, 8, RoadKind::kOpen},
    {"the demo world", Source::kDemo, 0, 513, 2048.0f, 16, RoadKind::kClosed},
};

void PrintTo(const SurfaceCase& k, std::ostream* os) { *os << k.what; }

int LatticeSide() {
  const char* v = std::getenv("QOR_SURFACE_SAMPLES");
  const int n = v ? std::atoi(v) : 0;
  return n >= 16 ? std::min(n, 4096) : 256;
}

// ---- small vector helpers ------------------------------------------------------------------
__attribute__((format(printf, 1, 2))) std::string Fmt(const char* f, ...) {
  char buf[320];
  va_list args;
  va_start(args, f);
  std::vsnprintf(buf, sizeof buf, f, args);
  va_end(args);
  return buf;
}

// The unit up-facing normal of a triangle.
std::array<float, 3> UpNormal(const Tri& t) {
  const double e1[3] = {t.p[1][0] - t.p[0][0], t.p[1][1] - t.p[0][1], t.p[1][2] - t.p[0][2]};
  const double e2[3] = {t.p[2][0] - t.p[0][0], t.p[2][1] - t.p[0][1], t.p[2][2] - t.p[0][2]};
  double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  const double s = (n[1] < 0 ? -1.0 : 1.0) / (len > 0 ? len : 1.0);
  return {float(n[0] * s), float(n[1] * s), float(n[2] * s)};
}

// A check's tally: points judged, failures, the largest error, the first failures.
struct Tally {
  std::string name;
  long judged = 0, failed = 0, excluded = 0;
  long over = 0;    // failures off by more than 0.05, misses among them
  long misses = 0;  // hit against miss
  double worst = 0;
  std::vector<std::string> first;
  // A failure off by error; error < 0: a hit where none is drawn, or a miss where something is.
  void Fail(double error, const std::string& what) {
    ++failed;
    if (error > 0.05 || error < 0) ++over;
    if (error < 0)
      ++misses;
    else
      worst = std::max(worst, error);
    if (first.size() < 5) first.push_back(what);
  }
  void Judge() { ++judged; }
  std::string Summary() const {
    std::ostringstream o;
    o << name << ": " << failed << " of " << judged << " fail";
    if (failed) o << " (" << over << " by more than 0.05, " << misses << " hit against miss)";
    if (failed > misses) o << ", worst " << worst;
    if (excluded) o << " (" << excluded << " grazing an edge left out)";
    for (const std::string& f : first) o << "\n      " << f;
    return o.str();
  }
};

// The topmost drawn surface at a point.
struct Top {
  bool clear = true;   // no drawn edge within kEdge
  bool drawn = false;  // some drawn triangle holds the point
  int covers = 0;      // ground and road triangles holding it
  float y = 0;
  std::array<float, 3> n{0, 1, 0};
  int surface = 0;
  float groundY = -1e30f;  // the highest ground or road drawn at the point (under the water too)
  // The topmost triangle's plane, continued to (x, z).
  float PlaneAt(float x0, float z0, float x, float z) const {
    return n[1] > 1e-6f ? y - (n[0] * (x - x0) + n[2] * (z - z0)) / n[1] : y;
  }
};

// The first hit of a segment on the drawn triangles.
struct Brute {
  bool hit = false;
  bool grazing = false;  // a drawn edge within kEdge of a hit no later than the first clear one
  double t = 2;
  float point[3] = {};
  std::array<float, 3> n{0, 1, 0};
  int surface = 0;
};

class DrawnSurface : public BuildTest {
 protected:
  void TearDown() override {
    qorConsole_ExecuteString("Terrain:FullProj 0");
    BuildTest::TearDown();
  }

  // Builds the terrain of the case as its tool does and gathers what is drawn.
  void BuildAndGather(const SurfaceCase& k) {
    k_ = k;
    half_ = k.size / 2;
    if (k.source == Source::kDemo) {
      DescribeDemo(k);
    } else {
      DescribeAsTerraingen(TerraingenSpec(k.seed, k.samples, k.size, k.cells));
      if (HasFatalFailure()) return;
      if (k.road != RoadKind::kNone) {
        const bool closed = k.road == RoadKind::kClosed;
        const std::vector<POINT> points = terraingen::RoadControlPoints(k.samples, closed);
        AddRoad(points, closed, terraingen::RoadWidth(k.size));
      }
    }
    if (HasFatalFailure()) return;
    ASSERT_NE(End(), nullptr);
    Gather();
    if (HasFatalFailure()) return;
    groundIndex_ = std::make_unique<TriIndex>(ground_, half_, 4.0f);
    roadIndex_ = std::make_unique<TriIndex>(road_, half_, 4.0f);
    waterIndex_ = std::make_unique<TriIndex>(water_, half_, 4.0f);
    if (k.road != RoadKind::kNone) {
      qorTerrainBuildTestRoad r{};
      ASSERT_EQ(qorTerrainBuildTest_Road(0, &r), S_OK);
      ASSERT_GT(r.centreCount, 2);
      for (int i = 0; i < r.centreCount; ++i)
        centre_.push_back({r.centre[3 * i], r.centre[3 * i + 1], r.centre[3 * i + 2]});
    }
  }

  void AddRoad(const std::vector<POINT>& points, bool closed, float width) {
    ASSERT_EQ(qorTerrain_BeginRoad("road"), S_OK);
    ASSERT_EQ(qorTerrain_RoadSpline(int(points.size()), points.data(), closed ? 1 : 0), S_OK);
    ASSERT_EQ(qorTerrain_RoadWidth(width), S_OK);
    ASSERT_EQ(qorTerrain_RoadTexture("road.dds", 1.0f, 16.0f, 0), S_OK);
    ASSERT_EQ(qorTerrain_EndRoad(), S_OK);
  }

  // The demo world's terrain as demoworld describes it (its light bake and
  // trees change no ground).
  void DescribeDemo(const SurfaceCase& k) {
    field_ = DemoSamples(k.samples, k.size);
    building_ = true;
    DescribeDemoGround(field_, k.samples, k.size, k.cells);
    if (HasFatalFailure()) return;
    AddRoad(DemoRing(k.samples, k.size), true, 8.0f);
  }

  // Every cell's ground lists (the reflection copy left out), its water and
  // its road pieces, as a draw sends them.
  void Gather() {
    std::set<const void*> pieces;
    for (int r = 0; r < k_.cells; ++r)
      for (int c = 0; c < k_.cells; ++c) {
        GatherCellTriangles(r, c, &ground_, &water_);
        if (HasFatalFailure()) return;
        Tri t;
        int corner = 0;
        ForEachDrawnRoadCorner(r * k_.cells + c, &pieces, [this, &t, &corner](const float* f) {
          std::copy(f, f + 3, t.p[corner]);
          if (++corner == 3) road_.push_back(t), corner = 0;
        });
        if (HasFatalFailure()) return;
      }
    ASSERT_GT(ground_.size(), 1000u);
    if (k_.road != RoadKind::kNone) {
      ASSERT_GT(road_.size(), 50u);
    }
  }

  // ---- the reference -----------------------------------------------------------------------
  Top TopAt(float x, float z) const {
    Top top;
    float best = -1e30f;
    auto offer = [&](const std::vector<Tri>& tris, int kind) {
      return [&, kind](uint32_t k, float y) {
        if (kind != kWater) ++top.covers, top.groundY = std::max(top.groundY, y);
        if (kind == kWater) y = 0;
        top.drawn = true;
        if (y > best) {
          best = y, top.y = y, top.surface = kind;
          top.n = kind == kWater ? std::array<float, 3>{0, 1, 0} : UpNormal(tris[k]);
        }
      };
    };
    top.clear = groundIndex_->Holding(x, z, kEdge, offer(ground_, kGround));
    top.clear = roadIndex_->Holding(x, z, kEdge, offer(road_, kRoad)) && top.clear;
    top.clear = waterIndex_->Holding(x, z, kEdge, offer(water_, kWater)) && top.clear;
    return top;
  }

  // Heights of the drawn surface at a point, edges included (within eps):
  // every ground and road triangle's, and 0 where water is drawn (with what
  // lies below the water left out).
  std::vector<float> HeightsNear(float x, float z, float eps) const {
    std::vector<float> out;
    bool wet = false;
    auto scan = [&](const TriIndex& index, bool water) {
      for (uint32_t k : index.Bucket(x, z)) {
        const Tri& t = index.Triangles()[k];
        const float ax = t.p[0][0], az = t.p[0][2];
        const float e1x = t.p[1][0] - ax, e1z = t.p[1][2] - az, e2x = t.p[2][0] - ax, e2z = t.p[2][2] - az;
        const float det = e1x * e2z - e1z * e2x;
        if (std::fabs(det) < 1e-9f) continue;
        const float u = ((x - ax) * e2z - (z - az) * e2x) / det, v = (e1x * (z - az) - e1z * (x - ax)) / det;
        // Distances to the edge lines in world units.
        const float l0 = std::hypot(e2x, e2z), l1 = std::hypot(e1x, e1z);
        const float l2 = std::hypot(e2x - e1x, e2z - e1z);
        const float m = std::min({u * std::fabs(det) / l0, v * std::fabs(det) / l1, (1 - u - v) * std::fabs(det) / l2});
        if (m < -eps) continue;
        if (water)
          wet = true;
        else
          out.push_back(t.p[0][1] + u * (t.p[1][1] - t.p[0][1]) + v * (t.p[2][1] - t.p[0][1]));
      }
    };
    scan(*groundIndex_, false);
    scan(*roadIndex_, false);
    scan(*waterIndex_, true);
    if (wet) {
      out.erase(std::remove_if(out.begin(), out.end(), [](float y) { return y < -kStepTol; }), out.end());
      out.push_back(0);
    }
    return out;
  }

  // The first hit of start..end on the drawn triangles lifted by radius.
  Brute BruteSegment(const float a[3], const float b[3], float radius) const {
    Brute out;
    const double d[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    double graze = 2;
    auto scan = [&](const TriIndex& index, int kind) {
      index.AlongSegment(a[0], a[2], b[0], b[2], [&](const std::vector<uint32_t>& bucket) {
        for (uint32_t k : bucket) {
          const Tri& t = index.Triangles()[k];
          double p[3][3];
          for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) p[i][j] = t.p[i][j];
          // The ground is met lifted by the radius, the water at y = 0 by a segment going down.
          if (kind == kWater && !(d[1] < 0)) continue;
          for (int i = 0; i < 3; ++i) p[i][1] = kind == kWater ? 0.0 : p[i][1] + radius;
          const double e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
          const double e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
          const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                               e1[0] * e2[1] - e1[1] * e2[0]};
          const double den = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
          const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
          const double dd = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
          if (std::fabs(den) <= 1e-9 * nn * dd) continue;
          const double tt = (n[0] * (p[0][0] - a[0]) + n[1] * (p[0][1] - a[1]) + n[2] * (p[0][2] - a[2])) / den;
          if (tt < 0 || tt > 1) continue;
          const double x = a[0] + d[0] * tt, z = a[2] + d[2] * tt;
          // Signed distances of the hit's x, z from the edges (inside positive).
          const double det = e1[0] * e2[2] - e1[2] * e2[0];
          if (std::fabs(det) < 1e-12) continue;
          const double u = ((x - p[0][0]) * e2[2] - (z - p[0][2]) * e2[0]) / det;
          const double v = (e1[0] * (z - p[0][2]) - e1[2] * (x - p[0][0])) / det;
          const double l0 = std::hypot(e2[0], e2[2]), l1 = std::hypot(e1[0], e1[2]);
          const double l2 = std::hypot(e2[0] - e1[0], e2[2] - e1[2]);
          const double m =
              std::min({u * std::fabs(det) / l0, v * std::fabs(det) / l1, (1 - u - v) * std::fabs(det) / l2});
          if (m < -kEdge) continue;
          if (m < kEdge) {
            graze = std::min(graze, tt);
            continue;
          }
          if (tt < out.t || (tt == out.t && kind != kWater && out.surface == kWater)) {
            out.hit = true, out.t = tt, out.surface = kind;
            out.point[0] = float(x), out.point[1] = float(a[1] + d[1] * tt), out.point[2] = float(z);
            out.n = kind == kWater ? std::array<float, 3>{0, 1, 0} : UpNormal(t);
          }
        }
      });
    };
    scan(*groundIndex_, kGround);
    scan(*roadIndex_, kRoad);
    scan(*waterIndex_, kWater);
    // A drawn edge grazed before (or about where) the first clear hit leaves the answer open.
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    out.grazing = graze <= out.t + (len > 0 ? 1e-3 / len : 0) || (!out.hit && graze <= 1);
    return out;
  }

  // ---- the checks ----------------------------------------------------------------------------
  // Pick and vertical segments (radius 0 and 0.5) at one point.
  void CheckPoint(float x, float z, bool withRadius) {
    const Top top = TopAt(x, z);
    if (!top.clear) {
      ++pick_.excluded;
      return;
    }
    coverage_.Judge();
    if (!top.drawn)
      coverage_.Fail(1, Fmt("(%.3f, %.3f): nothing drawn", x, z));
    else if (top.covers > 1)
      coverage_.Fail(top.covers, Fmt("(%.3f, %.3f): %d ground and road triangles", x, z, top.covers));
    if (!top.drawn) return;
    const std::string ref =
        Fmt("drawn y %.4f n (%.4f, %.4f, %.4f) surface %d", top.y, top.n[0], top.n[1], top.n[2], top.surface);
    // Pick.
    D3DVECTOR p{}, n{};
    int surface = 0;
    pick_.Judge();
    if (qorTerrain_Pick(x, z, &p, &n, &surface) != S_OK) {
      pick_.Fail(-1, Fmt("Pick(%.4f, %.4f) refused", x, z));
    } else {
      const double dy = std::fabs(double(p.y) - top.y);
      const double dn = std::max({std::fabs(n.x - top.n[0]), std::fabs(n.y - top.n[1]), std::fabs(n.z - top.n[2])});
      if (dy > kHeightTol || dn > kHeightTol || surface != top.surface)
        pick_.Fail(dy, Fmt("Pick(%.4f, %.4f) = y %.4f n (%.4f, %.4f, %.4f)", x, z, p.y, n.x, n.y, n.z) +
                           Fmt(" surface %d; ", surface) + ref);
    }
    // The vertical segment.
    for (float radius : {0.0f, 0.5f}) {
      if (radius > 0 && !withRadius) continue;
      Tally& tally = radius > 0 ? verticalRadius_ : vertical_;
      tally.Judge();
      D3DVECTOR start{x, 500, z}, end{x, -500, z}, vn{};
      int hit = 0, vs = 0;
      if (qorTerrain_FindIntersection(&start, &end, radius, &hit, &vn, &vs) != S_OK || !hit) {
        tally.Fail(-1, Fmt("vertical segment at (%.4f, %.4f) radius %g misses; ", x, z, radius) + ref);
        continue;
      }
      // The ground lifted by the radius; the water at y = 0 unless the ground
      // under it, lifted, rises above it.
      const float expectY = top.surface == kWater ? std::max(0.0f, top.groundY + radius) : top.y + radius;
      const double dy = std::fabs(double(end.y) - expectY);
      const double dn = std::max({std::fabs(vn.x - top.n[0]), std::fabs(vn.y - top.n[1]), std::fabs(vn.z - top.n[2])});
      const bool off = radius > 0 ? dy > kHeightTol : (dy > kHeightTol || dn > kHeightTol || vs != top.surface);
      if (off)
        tally.Fail(dy, Fmt("vertical segment at (%.4f, %.4f) radius %g hits y %.4f", x, z, radius, end.y) +
                           Fmt(" n (%.4f, %.4f, %.4f) surface %d; ", vn.x, vn.y, vn.z, vs) + ref);
    }
  }

  // A slanted segment against the brute force, and exact line of sight along it.
  void CheckSegment(const float a[3], const float b[3], float radius) {
    const Brute ref = BruteSegment(a, b, radius);
    D3DVECTOR start{a[0], a[1], a[2]}, end{b[0], b[1], b[2]}, n{};
    int hit = 0, surface = 0;
    ASSERT_EQ(qorTerrain_FindIntersection(&start, &end, radius, &hit, &n, &surface), S_OK);
    const std::string what = Fmt("(%.4f, %.4f, %.4f)", a[0], a[1], a[2]) +
                             Fmt(" -> (%.4f, %.4f, %.4f)", b[0], b[1], b[2]) + Fmt(" radius %g: ", radius);
    const std::string drawn =
        ref.hit ? Fmt("drawn hit (%.4f, %.4f, %.4f) surface %d", ref.point[0], ref.point[1], ref.point[2], ref.surface)
                : std::string("no drawn hit");
    bool agree = bool(hit) == ref.hit;
    double error = agree ? 0 : -1;
    if (agree && hit) {
      const double dx = end.x - ref.point[0], dy = end.y - ref.point[1], dz = end.z - ref.point[2];
      error = std::sqrt(dx * dx + dy * dy + dz * dz);
      // Along a shallow segment a height within the tolerance moves the hit further.
      const double dl = std::sqrt(double(b[0] - a[0]) * (b[0] - a[0]) + double(b[1] - a[1]) * (b[1] - a[1]) +
                                  double(b[2] - a[2]) * (b[2] - a[2]));
      const double cosine =
          std::fabs(((b[0] - a[0]) * ref.n[0] + (b[1] - a[1]) * ref.n[1] + (b[2] - a[2]) * ref.n[2]) / dl);
      const double room = kSegmentTol / std::max(cosine, 0.02);
      const std::vector<float> heights = HeightsNear(end.x, end.z, kEdge);
      double gap = 1e9;
      for (float h : heights) gap = std::min(gap, std::fabs(double(end.y) - (h + radius)));
      if (surface == kWater) gap = std::min(gap, std::fabs(double(end.y)));  // the water is not lifted
      // The hit lies on the drawn surface (lifted by the radius) and no later
      // than the first drawn hit (a segment that passes within the tolerance
      // above the surface before it may be taken to touch it there).
      const double ex = end.x - a[0], ey = end.y - a[1], ez = end.z - a[2];
      const double later = std::sqrt(ex * ex + ey * ey + ez * ez) - ref.t * dl;
      agree = error <= kSegmentTol || (gap <= kSegmentTol && later <= room);
      if (!agree) error = gap > kSegmentTol ? gap : later;
    }
    Tally& tally = radius > 0 ? segmentsRadius_ : segments_;
    tally.Judge();
    if (!agree) {
      if (ref.grazing)
        ++tally.excluded;
      else
        tally.Fail(error, what +
                              (hit ? Fmt("hits (%.4f, %.4f, %.4f)", end.x, end.y, end.z) + Fmt(" surface %d; ", surface)
                                   : std::string("misses; ")) +
                              drawn);
    }
    if (radius != 0) return;
    D3DVECTOR eye{a[0], a[1], a[2]}, target{b[0], b[1], b[2]};
    int visible = -1;
    ASSERT_EQ(qorTerrain_TestVisibility(&target, &eye, 0.0f, &visible, 1), S_OK);
    sight_.Judge();
    if (bool(visible) == ref.hit) {
      if (ref.grazing)
        ++sight_.excluded;
      else
        sight_.Fail(-1, what + "exact line of sight says " + (visible ? "visible" : "hidden") + "; " + drawn);
    }
  }

  // A sphere pushed from above to below the drawn surface comes back on or above it.
  void CheckPath(float x, float z) {
    const Top top = TopAt(x, z);
    if (!top.clear || !top.drawn) return;
    const float radius = 0.5f;
    D3DVECTOR from{x, top.y + 5, z}, to{x, top.y - 1, z}, n{};
    int corrected = 0, surface = 0;
    ASSERT_EQ(qorTerrain_ValidatePath(&from, &to, radius, &corrected, &n, &surface), S_OK);
    path_.Judge();
    // Pushed out along the plane under it: on or above that plane lifted by the radius.
    const float surfaceY = top.PlaneAt(x, z, to.x, to.z);
    const double below = double(surfaceY) + radius - to.y;
    if (below > kHeightTol)
      path_.Fail(below,
                 Fmt("ValidatePath down at (%.4f, %.4f) radius 0.5 gives (%.4f, %.4f, %.4f)", x, z, to.x, to.y, to.z) +
                     Fmt(" corrected %d; drawn y %.4f there, surface %d", corrected, surfaceY, top.surface));
  }

  // Triangles written by the area pick lie on the drawn surface (lifted by 0.05).
  void CheckArea(float x, float z, float radius) {
    std::vector<float> out(3 * 3 * 6000);
    DWORD count = 0;
    D3DVECTOR centre{x, 0, z};
    ASSERT_EQ(qorTerrain_PickArea(&centre, radius, out.data(), 12, 3 * 6000, &count, 1, 0), S_OK);
    for (DWORD t = 0; t + 2 < count; t += 3) {
      area_.Judge();
      float c[3] = {0, 0, 0};
      double worst = 0;
      std::string bad;
      auto judge = [&](const float* v) {
        const std::vector<float> heights = HeightsNear(v[0], v[2], 2 * kEdge);
        double gap = 1e9;
        for (float h : heights) gap = std::min(gap, std::fabs(double(v[1]) - (h + kLift)));
        if (gap > 0.06 && gap > worst) {
          worst = gap;
          bad = Fmt("area pick at (%.3f, %.3f) writes (%.4f, %.4f, %.4f)", x, z, v[0], v[1], v[2]) +
                (heights.empty() ? std::string("; nothing drawn there") : Fmt("; drawn y %.4f", heights.front()));
        }
      };
      for (int k = 0; k < 3; ++k) {
        const float* v = &out[(t + k) * 3];
        judge(v);
        for (int j = 0; j < 3; ++j) c[j] += v[j] / 3;
      }
      judge(c);
      if (worst > 0) area_.Fail(worst, bad);
    }
  }

  // With FullProj 1 the area pick writes whole drawn triangles, lifted by 0.05
  // (the ground below the water at the water plane).
  void CheckFullArea(float x, float z, float radius) {
    std::vector<float> out(3 * 3 * 6000);
    DWORD count = 0;
    D3DVECTOR centre{x, 0, z};
    ASSERT_EQ(qorTerrain_PickArea(&centre, radius, out.data(), 12, 3 * 6000, &count, 1, 0), S_OK);
    for (DWORD t = 0; t + 2 < count; t += 3) {
      fullArea_.Judge();
      const float* v = &out[t * 3];
      const float cx = (v[0] + v[3] + v[6]) / 3, cz = (v[2] + v[5] + v[8]) / 3;
      bool found = false;
      auto match = [&](const TriIndex& index, bool water) {
        for (uint32_t k : index.Bucket(cx, cz)) {
          const Tri& d = index.Triangles()[k];
          bool all = true;
          for (int i = 0; i < 3 && all; ++i) {
            bool one = false;
            for (int j = 0; j < 3 && !one; ++j) {
              const float y = (water ? 0.0f : std::max(d.p[j][1], 0.0f)) + kLift;
              one = std::fabs(v[3 * i] - d.p[j][0]) < 1e-3f && std::fabs(v[3 * i + 2] - d.p[j][2]) < 1e-3f &&
                    std::fabs(v[3 * i + 1] - y) < 1e-3f;
            }
            all = one;
          }
          if (all) return true;
        }
        return false;
      };
      found = match(*groundIndex_, false) || match(*roadIndex_, false) || match(*waterIndex_, true);
      if (!found)
        fullArea_.Fail(1, Fmt("FullProj area pick at (%.3f, %.3f) writes (%.3f, %.3f, %.3f)", x, z, v[0], v[1], v[2]) +
                              Fmt(" (%.3f, %.3f, %.3f)", v[3], v[4], v[5]) +
                              Fmt(" (%.3f, %.3f, %.3f), no drawn triangle", v[6], v[7], v[8]));
    }
  }

  // Every drawn vertex of one kind lying on an edge of a drawn triangle of the
  // other kind has that edge's height there.
  void CheckSteps(const std::vector<Tri>& vertices, const TriIndex& other, const char* what) {
    for (const Tri& t : vertices)
      for (int i = 0; i < 3; ++i) {
        const float* p = t.p[i];
        for (uint32_t k : other.Bucket(p[0], p[2])) {
          const Tri& o = other.Triangles()[k];
          for (int e = 0; e < 3; ++e) {
            const float* u = o.p[e];
            const float* v = o.p[(e + 1) % 3];
            const double ex = double(v[0]) - u[0], ez = double(v[2]) - u[2];
            const double ll = ex * ex + ez * ez;
            if (ll < 1e-12) continue;
            const double s = ((p[0] - u[0]) * ex + (p[2] - u[2]) * ez) / ll;
            if (s < 0 || s > 1) continue;
            const double dx = u[0] + s * ex - p[0], dz = u[2] + s * ez - p[2];
            if (dx * dx + dz * dz > double(kEdge) * kEdge) continue;
            steps_.Judge();
            const double h = u[1] + s * (double(v[1]) - u[1]);
            const double step = std::fabs(h - p[1]);
            if (step > kStepTol)
              steps_.Fail(step, std::string(what) + Fmt(" vertex (%.4f, %.4f, %.4f) ", p[0], p[1], p[2]) +
                                    Fmt("on an edge at height %.4f", h));
          }
        }
      }
  }

  void Report() {
    std::string all;
    for (Tally* t : {&coverage_, &pick_, &vertical_, &verticalRadius_, &segments_, &segmentsRadius_, &sight_, &path_,
                     &area_, &fullArea_, &steps_})
      all += "\n  " + t->Summary();
    std::printf("[ drawn surface ] %s (%zu ground, %zu road, %zu water triangles):%s\n", k_.what, ground_.size(),
                road_.size(), water_.size(), all.c_str());
    std::fflush(stdout);
    for (Tally* t : {&coverage_, &pick_, &vertical_, &verticalRadius_, &segments_, &segmentsRadius_, &sight_, &path_,
                     &area_, &fullArea_, &steps_})
      EXPECT_EQ(t->failed, 0) << k_.what << ": " << t->name << " (worst " << t->worst << "; first failures above)";
  }

  SurfaceCase k_{};
  float half_ = 0;
  std::vector<Tri> ground_, road_, water_;
  std::unique_ptr<TriIndex> groundIndex_, roadIndex_, waterIndex_;
  std::vector<std::array<float, 3>> centre_;
  Tally coverage_{"drawn once"}, pick_{"Pick"}, vertical_{"vertical segment"},
      verticalRadius_{"vertical segment, radius 0.5"}, segments_{"slanted segments"},
      segmentsRadius_{"slanted segments, radius 1"}, sight_{"exact line of sight"}, path_{"ValidatePath"},
      area_{"area pick"}, fullArea_{"area pick, FullProj 1"}, steps_{"ground/road steps"};
};

class DrawnSurfaceTerrains : public DrawnSurface, public ::testing::WithParamInterface<SurfaceCase> {};

TEST_P(DrawnSurfaceTerrains, QueriesAnswerTheDrawnTriangles) {
  const SurfaceCase& k = GetParam();
  BuildAndGather(k);
  if (HasFatalFailure()) return;
  const int side = LatticeSide();
  const double scale = double(side) * side / (256.0 * 256.0);
  std::mt19937 random(k.seed * 7919u + uint32_t(k.samples));
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  const float step = k.size / float(side);
  const float inner = half_ - 1e-3f;
  auto inside = [&](float x, float z) { return std::fabs(x) < inner && std::fabs(z) < inner; };

  // The lattice over the whole terrain (offset from the height field's grid).
  std::vector<std::array<float, 2>> sea;
  int row = 0;
  for (float z = -half_ + 0.37f * step; z < half_; z += step, ++row) {
    int column = 0;
    for (float x = -half_ + 0.61f * step; x < half_; x += step, ++column) {
      CheckPoint(x, z, true);
      if (row % 4 == 0 && column % 4 == 0) CheckPath(x, z);
      const Top top = TopAt(x, z);
      if (top.clear && top.surface == kWater && sea.size() < 4000) sea.push_back({x, z});
    }
  }
  // Dense points about each open road end, a corridor along the road.
  const float dense = float(0.5 / std::sqrt(scale));
  std::vector<std::array<float, 3>> ends;
  if (k.road == RoadKind::kOpen) ends = {centre_.front(), centre_.back()};
  for (const auto& e : ends)
    for (float dz = -100; dz <= 100; dz += dense)
      for (float dx = -100; dx <= 100; dx += dense) {
        const float x = e[0] + dx + 0.013f, z = e[2] + dz + 0.029f;
        if (dx * dx + dz * dz <= 100 * 100 && inside(x, z)) CheckPoint(x, z, false);
      }
  for (size_t i = 0; i + 1 < centre_.size(); ++i) {
    const auto &c = centre_[i], &d = centre_[i + 1];
    const float ax = d[0] - c[0], az = d[2] - c[2], len = std::hypot(ax, az);
    if (len < 1e-3f) continue;
    const float px = -az / len, pz = ax / len;
    for (float s = -20; s <= 20; s += 0.5f) {
      const float x = c[0] + px * s + 0.007f, z = c[2] + pz * s + 0.011f;
      if (!inside(x, z)) continue;
      CheckPoint(x, z, true);
      if (int(s * 2) % 4 == 0) CheckPath(x, z);
    }
  }
  for (const auto& s : sea) CheckPath(s[0], s[1]);

  // Slanted segments: random, entering from outside, aimed at the sea, along
  // the road, grazing the surface; a share of them with a radius.
  const int each = int(400 * scale) + 1;
  auto segment = [&](float ax, float ay, float az, float bx, float by, float bz, float radius) {
    const float a[3] = {ax, ay, az}, b[3] = {bx, by, bz};
    // Segments start above the drawn surface (lifted by the radius); one from
    // outside the terrain enters it above the surface (the drawn surface has
    // no wall at the terrain's edge).
    float enter = 0;
    for (int axis : {0, 2}) {
      const float lo = -(inner - 0.01f), hi = inner - 0.01f, d = b[axis] - a[axis];
      if (a[axis] < lo || a[axis] > hi) {
        if (std::fabs(d) < 1e-6f) return;
        enter = std::max(enter, ((a[axis] < lo ? lo : hi) - a[axis]) / d);
      }
    }
    if (enter > 1) return;
    const float ex = a[0] + enter * (b[0] - a[0]), ey = a[1] + enter * (b[1] - a[1]), ez = a[2] + enter * (b[2] - a[2]);
    if (!inside(ex, ez)) return;  // passes the terrain by
    const std::vector<float> heights = HeightsNear(ex, ez, kEdge);
    if (heights.empty() || ey <= *std::max_element(heights.begin(), heights.end()) + radius + 0.001f) return;
    CheckSegment(a, b, radius);
  };
  for (int i = 0; i < each && !HasFatalFailure(); ++i) {
    const float radius = i % 5 == 4 ? 1.0f : 0.0f;
    segment(uniform(-half_, half_), uniform(40, 120), uniform(-half_, half_), uniform(-half_, half_), uniform(-40, 20),
            uniform(-half_, half_), radius);
    // From outside the terrain, over an edge, into it.
    const float a = uniform(0, 6.2831853f), out = half_ + uniform(5, 60);
    segment(out * std::cos(a), uniform(20, 120), out * std::sin(a), uniform(-half_, half_) * 0.8f, uniform(-30, 10),
            uniform(-half_, half_) * 0.8f, radius);
    if (!sea.empty()) {
      const auto& s = sea[size_t(random() % sea.size())];
      const float b = uniform(0, 6.2831853f), r = uniform(10, 120);
      segment(s[0] + r * std::cos(b), uniform(2, 60), s[1] + r * std::sin(b), s[0], uniform(-20, -0.5f), s[1], radius);
    }
    if (!centre_.empty()) {
      const size_t c0 = size_t(random() % centre_.size()), c1 = std::min(centre_.size() - 1, c0 + 1 + random() % 30);
      const float o0 = uniform(-8, 8), o1 = uniform(-8, 8);
      segment(centre_[c0][0] + o0, centre_[c0][1] + uniform(0.3f, 3), centre_[c0][2] + o1, centre_[c1][0] - o1,
              centre_[c1][1] - uniform(0.3f, 3), centre_[c1][2] + o0, radius);
    }
    // Across a cell edge, meeting the surface a hair past it (within the
    // widening of the walk's exit point), shallow and steep.
    {
      const float cell = k.size / float(k.cells);
      const float line = -half_ + cell * float(1 + random() % uint32_t(k.cells - 1));
      const float along = uniform(-inner, inner), past = (random() % 2 ? 1 : -1) * uniform(0.0001f, 0.0009f);
      const bool acrossX = random() % 2;
      const float px = acrossX ? line + past : along, pz = acrossX ? along : line + past;
      const Top at = TopAt(px, pz);
      if (at.drawn) {
        // Horizontal direction crossing the edge towards the point, at an angle to it.
        const float sign = past > 0 ? 1.0f : -1.0f, slant = uniform(-1.5f, 1.5f);
        const float ux = acrossX ? sign : slant, uz = acrossX ? slant : sign;
        const float len = std::hypot(ux, uz), drop = random() % 2 ? uniform(0.02f, 0.2f) : uniform(1.0f, 8.0f);
        const float reach = uniform(2, 30), yAt = at.y + radius;
        segment(px - ux / len * reach, yAt + drop * reach, pz - uz / len * reach, px + ux / len * reach,
                yAt - drop * reach, pz + uz / len * reach, radius);
      }
    }
    // Grazing: from just above the surface to just below it some way off.
    const float gx = uniform(-inner, inner), gz = uniform(-inner, inner), gb = uniform(0, 6.2831853f);
    const float hx = std::clamp(gx + 60 * std::cos(gb), -inner, inner),
                hz = std::clamp(gz + 60 * std::sin(gb), -inner, inner);
    const Top g0 = TopAt(gx, gz), g1 = TopAt(hx, hz);
    if (g0.drawn && g1.drawn)
      segment(gx, g0.y + radius + uniform(0.01f, 0.5f), gz, hx, g1.y + radius - uniform(0.01f, 0.5f), hz, radius);
  }

  // The area pick about the road ends, along the road, at sea and anywhere.
  std::vector<std::array<float, 2>> centres;
  for (const auto& e : ends) centres.push_back({e[0], e[2]});
  for (size_t i = 0; i < centre_.size(); i += std::max<size_t>(1, centre_.size() / 20))
    centres.push_back({centre_[i][0], centre_[i][2]});
  for (size_t i = 0; i < sea.size(); i += std::max<size_t>(1, sea.size() / 10)) centres.push_back(sea[i]);
  for (int i = 0; i < 20; ++i) centres.push_back({uniform(-inner, inner), uniform(-inner, inner)});
  for (const auto& c : centres) CheckArea(c[0], c[1], 6.0f);
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:FullProj 1"), S_OK);
  for (const auto& c : centres) CheckFullArea(c[0], c[1], 3.0f);
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:FullProj 0"), S_OK);

  CheckSteps(road_, *groundIndex_, "road");
  CheckSteps(ground_, *roadIndex_, "ground");
  Report();
}

INSTANTIATE_TEST_SUITE_P(Terrains, DrawnSurfaceTerrains, ::testing::ValuesIn(kTerrains), qortest::NameFromWhat());

// ---- the index, made with the build ---------------------------------------------------------

// Picks and segments (with and without a radius) over a lattice: the number of picks answered.
int QueryLattice(float half) {
  int answered = 0;
  for (float z = -half + 2.3f; z < half; z += 37.1f)
    for (float x = -half + 1.9f; x < half; x += 41.3f) {
      D3DVECTOR p, n, start{x, 300, z}, end{x, -300, z}, slantStart{x - 30, 80, z - 20}, slantEnd{x + 25, -30, z + 15};
      int surface = 0, hit = 0;
      answered += qorTerrain_Pick(x, z, &p, &n, &surface) == S_OK;
      qorTerrain_FindIntersection(&start, &end, 0.5f, &hit, &n, &surface);
      qorTerrain_FindIntersection(&slantStart, &slantEnd, 0, &hit, &n, &surface);
    }
  return answered;
}

// The end of a build makes the drawn surface's index: the queries after it
// allocate nothing. When memory runs out for it, the build still ends, the
// module says so once and the trees answer.
TEST_F(DrawnSurface, TheIndexIsMadeAtTheEndOfABuild) {
  BuildSpec s;
  s.reflection = 1;
  Describe(s);
  if (HasFatalFailure()) return;
  TerrainHandle t = End();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(qorTerrainTest_HasDrawnIndex(t), 1);
  long before = AllocationCount();
  EXPECT_GT(QueryLattice(s.size / 2), 500);
  EXPECT_EQ(AllocationCount() - before, 0);

  auto indexLines = [this] {
    return std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("index") != l.npos; });
  };
  EXPECT_EQ(indexLines(), 0);
  Describe(s);
  if (HasFatalFailure()) return;
  qorTerrainTest_FailNextIndexAllocation();
  TerrainHandle bare = End();
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(qorTerrainTest_HasDrawnIndex(bare), 0);
  EXPECT_EQ(indexLines(), 1);
  before = AllocationCount();
  EXPECT_GT(QueryLattice(s.size / 2), 500);
  EXPECT_EQ(AllocationCount() - before, 0);
  EXPECT_EQ(qorTerrainTest_HasDrawnIndex(bare), 0);
  EXPECT_EQ(indexLines(), 1);
}

// ---- the reproductions -----------------------------------------------------------------------
enum class Probe { kPick, kSegment };

struct Reproduction {
  const char* what;
  SurfaceCase terrain;
  Probe probe;
  float a[3], b[3];  // Pick: a's x, z
  int surface;       // the kind drawn there
  float drawnY;      // the height seen drawn there (for the record)
};

const Reproduction kReproductions[] = {
    {"closed road seed 9, Pick on the road", kTerrains[2], Probe::kPick, {152.305f, 0, -7.815f}, {}, kRoad, 34.25f},
    {"closed road seed 9, vertical segment on the road",
     kTerrains[2],
     Probe::kSegment,
     {152.305f, 500, -7.815f},
     {152.305f, -500, -7.815f},
     kRoad,
     34.25f},
    {"closed road seed 1, vertical segment on the road",
     kTerrains[1],
     Probe::kSegment,
     {303.61f, 500, -13.63f},
     {303.61f, -500, -13.63f},
     kRoad,
     24.18f},
    {"open road seed 1, segment onto the ground by the end",
     kTerrains[0],
     Probe::kSegment,
     {467.1f, 60, 3.3f},
     {467.1f, -20, 3.3f},
     kGround,
     9.57f},
    {"open road seed 1, Pick on the road by the end",
     kTerrains[0],
     Probe::kPick,
     {474.86f, 0, -4.985f},
     {},
     kRoad,
     10.25f},
    {"open road seed 5, segment into the sea",
     kTerrains[3],
     Probe::kSegment,
     {470.74f, 30, -3.36f},
     {470.74f, -30, -3.36f},
     kWater,
     0.0f},
    {"no road seed 9, Pick on the ground", kTerrains[4], Probe::kPick, {96.305f, 0, 31.685f}, {}, kGround, 32.19f},
};

void PrintTo(const Reproduction& r, std::ostream* os) { *os << r.what; }

class DrawnSurfaceReproductions : public DrawnSurface, public ::testing::WithParamInterface<Reproduction> {};

TEST_P(DrawnSurfaceReproductions, AnswersWhatIsDrawn) {
  const Reproduction& r = GetParam();
  BuildAndGather(r.terrain);
  if (HasFatalFailure()) return;
  const float x = r.a[0], z = r.a[2];
  const Top top = TopAt(x, z);
  ASSERT_TRUE(top.drawn) << "nothing drawn at (" << x << ", " << z << ")";
  EXPECT_EQ(top.surface, r.surface) << "the kind drawn at (" << x << ", " << z << ")";
  if (std::fabs(top.y - r.drawnY) > 0.05f)
    std::printf("[ drawn surface ] %s: drawn at %.4f (%.2f when reported)\n", r.what, double(top.y), double(r.drawnY));
  if (r.probe == Probe::kPick) {
    CheckPoint(x, z, true);
    // A point on an edge still answers one of the heights drawn there.
    if (!top.clear) {
      D3DVECTOR p{}, n{};
      int surface = 0;
      ASSERT_EQ(qorTerrain_Pick(x, z, &p, &n, &surface), S_OK);
      const std::vector<float> heights = HeightsNear(x, z, kEdge);
      double gap = 1e9;
      for (float h : heights) gap = std::min(gap, std::fabs(double(p.y) - h));
      EXPECT_LE(gap, kHeightTol) << "Pick(" << x << ", " << z << ") = " << p.y << ", drawn y " << top.y;
    }
  } else {
    CheckSegment(r.a, r.b, 0.0f);
    CheckSegment(r.a, r.b, 0.5f);
  }
  Report();
}

INSTANTIATE_TEST_SUITE_P(Found, DrawnSurfaceReproductions, ::testing::ValuesIn(kReproductions),
                         qortest::NameFromWhat());

}  // namespace
}  // namespace terraintest
