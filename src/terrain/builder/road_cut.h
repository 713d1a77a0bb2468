#pragma once
// What the road cut's files share. The cut of a road through the terrain's
// triangle trees runs in passes the build stages call (builder_internal.h),
// one concern a file:
//   road_test.cpp        the road test that marks leaves and records road and
//                        side references
//   road_refs.cpp        the polylines of the references, their packing into
//                        the cells and the records' leaves once exported
//   road_carve.cpp       the carve of the leaves whose ground is the leaf less
//                        the road's mesh, cut into convex pieces
//   road_carve_emit.cpp  the carved pieces emitted without cracks
//   road_leaves.cpp      the fans and closing triangles of cut leaves, their
//                        normals and the links of the leaves to the road
//                        triangles above them
//   road_stages.cpp      the passes over every road around and between the stages
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "builder_internal.h"
#include "records/records_internal.h"

namespace qorterrain::builder {

// The road work of the cell a node lies in.
inline CellRoads& CellRoadsOf(BuildContext& c, const BuildNode* n) { return c.roads.cells[size_t(n->cell)]; }

// The x, z box of a triangle.
struct Box2 {
  float x0, z0, x1, z1;
};
inline Box2 BoxOf(const Vec3 c[3]) {
  return {std::fmin(c[0].x, std::fmin(c[1].x, c[2].x)), std::fmin(c[0].z, std::fmin(c[1].z, c[2].z)),
          std::fmax(c[0].x, std::fmax(c[1].x, c[2].x)), std::fmax(c[0].z, std::fmax(c[1].z, c[2].z))};
}

// A triangle of the fan or the closing triangle, in the terrain's winding
// (road_leaves.cpp; the carved pieces are emitted through it too).
void EmitUp(FragmentScratch& s, CellWork& w, BuildNode* n, uint16_t a, uint16_t b, uint16_t c);

// ---- carved leaves (road_carve.cpp, road_carve_emit.cpp) ------------------------------------------

// Pieces whose area is below this (square units) are slivers of rounding and dropped.
constexpr double kSliver = 1e-5;
// How near a point must come to an edge of a carved piece to lie on it when
// the pieces are emitted (in double; the squared distance).
constexpr float kOnPieceEdge = 0.001f;
constexpr double kOnPieceEdge2 = double(kOnPieceEdge) * kOnPieceEdge;

// The carved ground of a cell before it is emitted: each piece of each
// carved leaf as the vertices around it, and every vertex once by its place
// in x, z, so that pieces on both sides of an edge share their vertices.
struct CarvedPiece {
  BuildNode* leaf = nullptr;
  std::vector<uint16_t> ids;
};

struct CarvedCell {
  FragmentScratch& s;
  std::vector<CarvedPiece> pieces;
  std::vector<uint16_t> vertices;                                // distinct, in order of first use
  std::unordered_map<uint64_t, std::vector<uint16_t>> byPlace;  // x, z buckets of kSamePlace

  static constexpr float kSamePlace = 0.001f;
  static uint64_t Key(int64_t x, int64_t z) {
    return uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(z) * 0xC2B2AE3D27D4EB4Full;
  }
  static int64_t Bin(float v) { return int64_t(std::floor(double(v) / kSamePlace)); }
  explicit CarvedCell(FragmentScratch& scratch) : s(scratch) {}
  // The vertex already made within kSamePlace of (x, z) in x and z, or 0xFFFF.
  uint16_t Find(float x, float z) const {
    const std::vector<Vec3>& p = s.positions;
    const int64_t bx = Bin(x), bz = Bin(z);
    for (int64_t dx = -1; dx <= 1; ++dx)
      for (int64_t dz = -1; dz <= 1; ++dz) {
        auto it = byPlace.find(Key(bx + dx, bz + dz));
        if (it == byPlace.end()) continue;
        for (uint16_t i : it->second)
          if (std::fabs(p[i].x - x) <= kSamePlace && std::fabs(p[i].z - z) <= kSamePlace) return i;
      }
    return 0xFFFF;
  }
  void Add(uint16_t i) {
    const Vec3 q = s.positions[i];
    std::vector<uint16_t>& b = byPlace[Key(Bin(q.x), Bin(q.z))];
    if (std::find(b.begin(), b.end(), i) != b.end()) return;
    b.push_back(i);
    vertices.push_back(i);
  }
};

class RoadBuilder;
// The carved pieces of the carved leaves of the tree under n, into cc.
void CarveLeaves(RoadBuilder* road, CarvedCell& cc, BuildNode* n);
// Emits the carved pieces of a cell (road_carve_emit.cpp).
void EmitCarved(CellWork& cw, CarvedCell& cc);

}  // namespace qorterrain::builder
