// The carved pieces of a cell emitted: each piece's ring with the vertices
// found on its edges, cut into triangles as a fan or ear by ear, so that the
// carved ground has no crack at any height its vertices take.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include "query/plane_geometry.h"
#include "records/records_internal.h"
#include "road_cut.h"

namespace qorterrain::builder {

namespace {

// The carved vertices of a cell by square buckets of x, z.
struct VertexBuckets {
  static constexpr float kBucket = 2.0f;
  const std::vector<Vec3>& p;  // the scratch's positions
  std::unordered_map<uint64_t, std::vector<uint16_t>> buckets;

  static int64_t Bin(float v) { return int64_t(std::floor(double(v) / kBucket)); }
  VertexBuckets(const std::vector<Vec3>& positions, const std::vector<uint16_t>& vertices) : p(positions) {
    for (uint16_t i : vertices) {
      const Vec3 q = p[i];
      buckets[CarvedCell::Key(Bin(q.x), Bin(q.z))].push_back(i);
    }
  }
  // The vertices other than ia and ib that lie on the edge ia - ib short of
  // its ends, with where they lie along it (0 at ia, 1 at ib).
  std::vector<std::pair<double, uint16_t>> OnEdge(uint16_t ia, uint16_t ib) const {
    const Vec3 a = p[ia], b = p[ib];
    std::vector<std::pair<double, uint16_t>> on;
    const int64_t x0 = Bin(std::fmin(a.x, b.x) - kOnPieceEdge), x1 = Bin(std::fmax(a.x, b.x) + kOnPieceEdge);
    const int64_t z0 = Bin(std::fmin(a.z, b.z) - kOnPieceEdge), z1 = Bin(std::fmax(a.z, b.z) + kOnPieceEdge);
    for (int64_t bx = x0; bx <= x1; ++bx)
      for (int64_t bz = z0; bz <= z1; ++bz) {
        auto it = buckets.find(CarvedCell::Key(bx, bz));
        if (it == buckets.end()) continue;
        for (uint16_t i : it->second) {
          if (i == ia || i == ib) continue;
          const Vec3 q = p[i];
          double t = 0;
          if (OnSegment<double>(a, b, q.x, q.z, kOnPieceEdge2, SegmentEnds::kOpen, EmptySegment::kHoldsNone, &t))
            on.push_back({t, i});
        }
      }
    return on;
  }
};

// The piece's vertices with those found on its edges, in order along each edge.
std::vector<uint16_t> RingOf(const CarvedPiece& piece, const VertexBuckets& buckets) {
  const size_t n = piece.ids.size();
  std::vector<uint16_t> ring;
  for (size_t k = 0; k < n; ++k) {
    ring.push_back(piece.ids[k]);
    std::vector<std::pair<double, uint16_t>> on = buckets.OnEdge(piece.ids[k], piece.ids[(k + 1) % n]);
    std::sort(on.begin(), on.end());
    for (const auto& [t, i] : on)
      if (ring.back() != i) ring.push_back(i);
  }
  return ring;
}

// The vertices' places in x, z; p: the scratch's positions.
P2 PlaceOf(const std::vector<Vec3>& p, uint16_t i) {
  const Vec3& q = p[i];
  return {q.x, q.z};
}

// Twice the signed area of the triangle of three vertices, in x, z.
double Area2(const std::vector<Vec3>& p, uint16_t a, uint16_t b, uint16_t c) {
  return Cross2(PlaceOf(p, a), PlaceOf(p, b), PlaceOf(p, c));
}

// The squared length of the edge u - v in x, z.
double Length2(const std::vector<Vec3>& p, uint16_t u, uint16_t v) {
  const P2 a = PlaceOf(p, u), b = PlaceOf(p, v);
  const double dx = b.x - a.x, dz = b.z - a.z;
  return dx * dx + dz * dz;
}

// Whether vertex q lies on the segment a - b (within kOnPieceEdge; any point
// lies on a segment of no length).
bool Between(const std::vector<Vec3>& p, uint16_t a, uint16_t q, uint16_t b) {
  return OnSegment<double>(p[a], p[b], p[q].x, p[q].z, kOnPieceEdge2, SegmentEnds::kClosed, EmptySegment::kHoldsAll);
}

// A triangle of a carved piece, unless two of its corners are one or it has no area.
void EmitPieceTriangle(FragmentScratch& s, CellWork& cw, BuildNode* leaf, uint16_t a, uint16_t b, uint16_t c) {
  constexpr double kNoArea = 2 * kSliver * 0.01;
  if (a == b || b == c || a == c) return;
  if (std::fabs(Area2(s.positions, a, b, c)) <= kNoArea) return;
  EmitUp(s, cw, leaf, a, b, c);
}

void EmitFan(FragmentScratch& s, CellWork& cw, BuildNode* leaf, const std::vector<uint16_t>& ring) {
  for (size_t i = 1; i + 1 < ring.size(); ++i) EmitPieceTriangle(s, cw, leaf, ring[0], ring[i], ring[i + 1]);
}

// Whether a vertex of the ring lies on the line between its neighbours.
bool HasStraightCorner(const std::vector<Vec3>& p, const std::vector<uint16_t>& ring) {
  const size_t n = ring.size();
  for (size_t k = 0; k < n; ++k)
    if (Between(p, ring[(k + n - 1) % n], ring[k], ring[(k + 1) % n])) return true;
  return false;
}

// Whether the ear a, b, c may be cut off: its new edge a - c passes no other
// vertex of the ring, nor its own tip b unless flat ears are allowed.
bool EarClear(const std::vector<Vec3>& p, const std::vector<uint16_t>& r, uint16_t a, uint16_t b, uint16_t c,
              bool flat) {
  bool clear = flat || !Between(p, a, b, c);
  for (size_t j = 0; j < r.size() && clear; ++j)
    if (r[j] != a && r[j] != b && r[j] != c) clear = !Between(p, a, r[j], c);
  return clear;
}

// The tip of the best shaped ear to cut from the ring (sense: the ring's
// winding, total: its area so far), whose cut leaves the rest an area; flat
// ears only when no other is clear. r.size() when none can be cut.
size_t BestEar(const std::vector<Vec3>& p, const std::vector<uint16_t>& r, double sense, double total) {
  constexpr double kFlat = 1e-9;
  const size_t m = r.size();
  size_t best = m;
  double bestShape = -1;
  for (int pass = 0; pass < 2 && best == m; ++pass) {
    for (size_t i = 0; i < m; ++i) {
      const uint16_t a = r[(i + m - 1) % m], b = r[i], c = r[(i + 1) % m];
      const double ar = sense * Area2(p, a, b, c);
      if (ar <= kFlat || sense * total - ar <= kFlat) continue;
      if (!EarClear(p, r, a, b, c, pass == 1)) continue;
      const double shape = ar / std::fmax(Length2(p, a, b), std::fmax(Length2(p, b, c), Length2(p, a, c)));
      if (shape > bestShape) bestShape = shape, best = i;
    }
  }
  return best;
}

// Ears, best shaped first, each cut off where its new edge passes no vertex
// (its own tip included: a flat ear leaves its tip on the edge the next
// triangle takes) and what remains keeps an area; flat ears only when
// nothing else is left; what no ear can take, as a fan.
void EmitEars(FragmentScratch& s, CellWork& cw, BuildNode* leaf, std::vector<uint16_t> r) {
  const std::vector<Vec3>& p = s.positions;
  double total = 0;
  for (size_t i = 0; i < r.size(); ++i) total += Area2(p, r[0], r[i], r[(i + 1) % r.size()]);
  const double sense = total < 0 ? -1.0 : 1.0;
  while (r.size() > 3) {
    const size_t m = r.size(), best = BestEar(p, r, sense, total);
    if (best == m) break;
    const uint16_t a = r[(best + m - 1) % m], b = r[best], c = r[(best + 1) % m];
    EmitPieceTriangle(s, cw, leaf, a, b, c);
    total -= sense * sense * Area2(p, a, b, c);
    r.erase(r.begin() + std::ptrdiff_t(best));
  }
  EmitFan(s, cw, leaf, r);
}

}  // namespace

// Emits the carved pieces of a cell. A vertex of any piece that lies on
// another piece's edge (a corner of the piece beside it, or of the carved
// leaf across a leaf edge) becomes a vertex of that edge too, so that no edge
// passes a vertex at another height: the ground has no crack at any height
// the vertices take. A piece is its own fan when nothing was found on its
// sides and no vertex of it lies on the line between its neighbours.
void EmitCarved(CellWork& cw, CarvedCell& cc) {
  const VertexBuckets buckets(cc.s.positions, cc.vertices);
  for (const CarvedPiece& piece : cc.pieces) {
    std::vector<uint16_t> ring = RingOf(piece, buckets);
    if (ring.size() == piece.ids.size() && !HasStraightCorner(cc.s.positions, ring))
      EmitFan(cc.s, cw, piece.leaf, ring);
    else
      EmitEars(cc.s, cw, piece.leaf, std::move(ring));
  }
}

}  // namespace qorterrain::builder
