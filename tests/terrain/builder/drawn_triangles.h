#pragma once
// Triangles as a draw sends them (x, y, z of the corners) and a bucket index
// over their x, z boxes for point and segment lookups: the reference the
// terrain's built surfaces are checked against.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "qor/terrain/builder_test.h"
#include "qor/terrain/terrain_test.h"

namespace terraintest {

struct Tri {
  float p[3][3];  // x, y, z of the corners
};

// Triangles bucketed by their x, z box for point lookups.
class TriIndex {
 public:
  TriIndex(const std::vector<Tri>& tris, float half, float bucket) : tris_(tris), half_(half), bucket_(bucket) {
    n_ = int(std::ceil(2 * half / bucket));
    cells_.resize(size_t(n_) * size_t(n_));
    for (size_t k = 0; k < tris.size(); ++k) {
      const Tri& t = tris[k];
      float x0 = std::min({t.p[0][0], t.p[1][0], t.p[2][0]}), x1 = std::max({t.p[0][0], t.p[1][0], t.p[2][0]});
      float z0 = std::min({t.p[0][2], t.p[1][2], t.p[2][2]}), z1 = std::max({t.p[0][2], t.p[1][2], t.p[2][2]});
      for (int r = Bin(z0); r <= Bin(z1); ++r)
        for (int c = Bin(x0); c <= Bin(x1); ++c) cells_[size_t(r) * size_t(n_) + size_t(c)].push_back(uint32_t(k));
    }
  }
  // Calls f(triangle, height) for each triangle that holds (x, z) clearly
  // inside; returns false when (x, z) lies within eps of an edge of a triangle
  // that holds it (the point is then not judged).
  template <class F>
  bool Holding(float x, float z, float eps, F f) const {
    bool clear = true;
    for (uint32_t k : Bucket(x, z)) {
      const Tri& t = tris_[k];
      const float ax = t.p[0][0], az = t.p[0][2];
      const float e1x = t.p[1][0] - ax, e1z = t.p[1][2] - az, e2x = t.p[2][0] - ax, e2z = t.p[2][2] - az;
      const float det = e1x * e2z - e1z * e2x;
      if (std::fabs(det) < 1e-9f) continue;
      const float u = ((x - ax) * e2z - (z - az) * e2x) / det, v = (e1x * (z - az) - e1z * (x - ax)) / det;
      const float w = 1 - u - v;
      // Distances to the edges in world units, to judge points near an edge.
      const float scale = std::sqrt(std::fabs(det));
      const float m = std::min({u, v, w}) * scale;
      if (m < -eps) continue;
      if (m < eps) {
        clear = false;
        continue;
      }
      f(k, t.p[0][1] + u * (t.p[1][1] - t.p[0][1]) + v * (t.p[2][1] - t.p[0][1]));
    }
    return clear;
  }
  // The triangles listed in the bucket of (x, z).
  const std::vector<uint32_t>& Bucket(float x, float z) const {
    return cells_[size_t(Bin(z)) * size_t(n_) + size_t(Bin(x))];
  }
  // Calls f(bucket) for every bucket the x, z path of the segment a..b may
  // pass (with a bucket of room on each side); a bucket may come more than once.
  template <class F>
  void AlongSegment(float ax, float az, float bx, float bz, F f) const {
    const int r0 = Bin(std::min(az, bz)), r1 = Bin(std::max(az, bz));
    for (int r = r0; r <= r1; ++r) {
      // The x range of the path within the row's z range.
      const float z0 = -half_ + float(r) * bucket_, z1 = z0 + bucket_;
      float xlo = std::min(ax, bx), xhi = std::max(ax, bx);
      if (std::fabs(bz - az) > 1e-6f) {
        const float s0 = std::clamp((z0 - az) / (bz - az), 0.0f, 1.0f),
                    s1 = std::clamp((z1 - az) / (bz - az), 0.0f, 1.0f);
        const float xa = ax + (bx - ax) * s0, xb = ax + (bx - ax) * s1;
        xlo = std::min(xa, xb), xhi = std::max(xa, xb);
      }
      const int c0 = std::max(0, Bin(xlo) - 1), c1 = std::min(n_ - 1, Bin(xhi) + 1);
      for (int rr = std::max(0, r - 1); rr <= std::min(n_ - 1, r + 1); ++rr)
        for (int c = c0; c <= c1; ++c) f(cells_[size_t(rr) * size_t(n_) + size_t(c)]);
    }
  }
  const std::vector<Tri>& Triangles() const { return tris_; }

 private:
  int Bin(float v) const {
    int b = int(std::floor((v + half_) / bucket_));
    return b < 0 ? 0 : b >= n_ ? n_ - 1 : b;
  }
  const std::vector<Tri>& tris_;
  float half_, bucket_;
  int n_;
  std::vector<std::vector<uint32_t>> cells_;
};

inline double Area(const Tri& t) {
  return 0.5 * std::fabs(double(t.p[1][0] - t.p[0][0]) * double(t.p[2][2] - t.p[0][2]) -
                         double(t.p[1][2] - t.p[0][2]) * double(t.p[2][0] - t.p[0][0]));
}

// The triangles one built cell draws, from the build's hooks: its ground
// above the water (the reflection copy left out) and below it into ground,
// its water into water.
inline void GatherCellTriangles(int row, int column, std::vector<Tri>* ground, std::vector<Tri>* water) {
  qorTerrainBuildTestCell cell{};
  ASSERT_EQ(qorTerrainBuildTest_Cell(row, column, &cell), S_OK);
  auto vertex = [&](int i, float* out) {
    ASSERT_TRUE(i >= 0 && i < cell.vertexCount);
    std::copy(cell.vertices + 9 * i, cell.vertices + 9 * i + 3, out);
  };
  const int above = cell.aboveIndexCount - cell.reflectionIndexCount;
  for (int i = 0; i + 2 < above; i += 3) {
    Tri t;
    for (int j = 0; j < 3; ++j) vertex(cell.aboveIndices[i + j], t.p[j]);
    ground->push_back(t);
  }
  for (int i = 0; i + 2 < cell.belowIndexCount; i += 3) {
    Tri t;
    for (int j = 0; j < 3; ++j) vertex(cell.aboveVertexCount + cell.belowIndices[i + j], t.p[j]);
    ground->push_back(t);
  }
  for (int i = 0; i + 2 < cell.waterIndexCount; i += 3) {
    Tri t;
    for (int j = 0; j < 3; ++j) {
      const int w = cell.waterIndices[i + j];
      ASSERT_TRUE(w >= 0 && w < cell.waterVertexCount);
      std::copy(cell.waterVertices + 7 * w, cell.waterVertices + 7 * w + 3, t.p[j]);
    }
    water->push_back(t);
  }
}

// Calls f(vertex) for each corner of each triangle that the cell's road pieces
// draw, three corners a triangle, in the order a draw sends them; a vertex is
// nine floats (x, y, z, diffuse, specular, u1, v1, u2, v2). A piece already in
// seen (listed by another cell) is passed over.
template <class F>
void ForEachDrawnRoadCorner(int cell, std::set<const void*>* seen, F f) {
  qorTerrainTestGeometry g{};
  ASSERT_EQ(qorTerrainTest_CellGeometry(cell, &g), S_OK);
  for (int p = 0; p < g.roadPieces; ++p) {
    int vertexCount = 0, indexCount = 0;
    const void* vertices = nullptr;
    const unsigned short* indices = nullptr;
    ASSERT_EQ(qorTerrainTest_RoadPieceGeometry(cell, p, &vertexCount, &indexCount, &vertices, &indices), S_OK);
    if (!seen->insert(vertices).second) continue;
    const float* v = static_cast<const float*>(vertices);
    for (int i = 0; i + 2 < indexCount; i += 3)
      for (int j = i; j < i + 3; ++j) {
        ASSERT_LT(indices[j], vertexCount);
        f(v + 9 * indices[j]);
      }
  }
}

}  // namespace terraintest
