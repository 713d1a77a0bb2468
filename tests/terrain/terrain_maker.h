#pragma once
// Test-support terrain maker: assembles terrain data streams from the library's
// own record layouts — regular cells over analytic height fields, uniform
// triangle trees on a lattice, 36-byte ground vertices, water lists, hand-built
// road leaves (one per road rule), a plain and a user object with instances —
// and remembers where the counts sit so tests can damage them by name.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qor/terrain/terrain_file.h"
#include "qor/utils/degrees.h"

namespace terraintest {

using namespace qorterrain;

// kShallow: a wide basin whose lowest ground (at the centre) lies 4 below the water.
enum class Field { kPlane, kSlope, kBowl, kShallow };

inline float FieldHeight(Field f, float x, float z) {
  switch (f) {
    case Field::kPlane: return 10.0f;
    case Field::kSlope: return 20.0f + 0.1f * x + 0.05f * z;
    case Field::kBowl: return (x * x + z * z) / 64.0f - 15.0f;
    case Field::kShallow: return (x * x + z * z) / 4096.0f - 4.0f;
  }
  return 0;
}

struct MakerOptions {
  Field field = Field::kSlope;
  int cellsX = 2, cellsZ = 2;
  float cellSize = 64.0f;
  int lattice = 2;           // 2^lattice + 1 positions per cell side
  int depth = 4;             // uniform tree depth (at most 2 x lattice)
  float trackDensity = 32.0f;
  bool roads = true;         // hand-built road leaves in cell (0, 0)
  bool plankton = false;     // the header's plankton on, in yellow
  bool insideFan = false;    // the road leaf wholly inside the road has a fan too (over its whole ground)
  bool objects = true;       // a plain object and a user object with instances
  bool pvsDatabase = true;   // a 2 x 3 database in cell (0, 0)
  int texCells = 1;          // texture cells per side (0: none), texSize x texSize pixels each
  int texSize = 2;
  std::vector<Vec3> roadCentre;  // the road's centre points (empty: three in the last cell)
  // Whether the cells draw their leaves (and a water quad): without lists a
  // cell draws nothing, and its trees and road records answer the queries.
  bool drawn = true;
  // Ground triangles cell (0, 0) draws besides its leaves, each with three
  // vertices of its own (as a builder's sliver beside a step would be).
  std::vector<std::array<Vec3, 3>> extraDrawn;
  // Triangles of cell (0, 0)'s second list (the ground under the water), each
  // with three vertices of its own after the drawn ones.
  std::vector<std::array<Vec3, 3>> second;
};

// Positions of the hand-built road cases (cell (0, 0), root1's first leaves).
struct RoadProbes {
  float besideX, besideZ;     // in the beside-the-road triangle
  float fanX, fanZ;           // in the fan only
  float roadX, roadZ;         // on the road triangle of the split leaf
  float insideX, insideZ;     // in the leaf lying wholly inside the road
  float holeX, holeZ;         // covered by no record of the split leaf
  float bareX, bareZ;         // in the road leaf without any record
  float roadLift;             // the road surface above the ground
  Vec3 road0[3];              // road triangle 0, listed by two leaves
};

class Maker {
 public:
  explicit Maker(const MakerOptions& o = {}) : o_(o) {}

  std::vector<uint8_t> bytes;
  std::map<std::string, size_t> at;  // offsets of named fields
  RoadProbes probes{};

  const std::vector<uint8_t>& Build() {
    bytes.clear();
    at.clear();
    n_ = (1 << o_.lattice) + 1;
    TerrainHeader h;
    h.worldSizeX = o_.cellsX * o_.cellSize, h.worldSizeZ = o_.cellsZ * o_.cellSize;
    h.halfX = h.worldSizeX * 0.5f, h.halfZ = h.worldSizeZ * 0.5f;
    h.minHeight = -20, h.maxHeight = 60, h.heightRange = 80;
    h.cellsX = o_.cellsX, h.cellsZ = o_.cellsZ, h.cellCount = o_.cellsX * o_.cellsZ;
    h.cellSizeX = h.cellSizeZ = o_.cellSize;
    h.cellRadius = 0.5f * std::sqrt(2.0f) * o_.cellSize;
    h.fov = 45, h.nearPlane = 0.5f, h.farPlane = 500;
    h.viewRange = 500.0f / std::cos(45.0f * kDegreesToRadians * 0.5f);
    h.pvsRangeX = h.pvsRangeZ = int32_t(std::ceil(h.viewRange / o_.cellSize));
    h.vertexFormat = kFvfOneTexture;
    h.texCellsX = h.texCellsZ = o_.texCells, h.texCellCount = o_.texCells * o_.texCells;
    h.texCellWidth = h.texCellHeight = o_.texCells ? o_.texSize : 0;
    h.texCellsQuality = 1;
    h.fogEnabled = 1, h.fogStartFraction = 0.75f, h.fogStart = 375;
    h.fogMatrix[0] = 1.0f / 500, h.fogMatrix[9] = -1.0f / 500, h.fogMatrix[15] = 1;
    std::strcpy(h.waterTextureName, "water.dds");
    h.trackDensity = o_.trackDensity;
    h.trackColumns = h.trackRows = int32_t(o_.cellSize / o_.trackDensity);
    h.trackScaleX = h.trackScaleZ = h.trackColumns / o_.cellSize;
    h.trackSquareX = h.trackSquareZ = o_.cellSize / h.trackColumns;
    h.specialsColumns = h.specialsRows = 4, h.flaresColumns = h.flaresRows = 1;
    h.objectCount = o_.objects ? 2 : 0;
    if (o_.plankton) h.planktonEnabled = 1, h.planktonColor = 0xFFFFFF40u;
    h_ = h;
    Mark("header");
    Mark("cellsX", 28), Mark("cellsZ", 32), Mark("cellCount", 36), Mark("texCellCount", 88);
    Mark("texCellWidth", 92), Mark("texCellHeight", 96), Mark("objectCount", 1492);
    Mark("trackRows", 1184), Mark("trackColumns", 1188), Mark("cellSizeX", 40);
    Record(h);
    for (int i = 0; i < h.texCellCount; ++i)
      for (int k = 0; k < 3 * o_.texSize * o_.texSize; ++k) U8(uint8_t(i * 16 + k));
    if (o_.objects) Objects();
    Marker(kMarkerRoads);
    Mark("roadCount");
    I32(o_.roads ? 1 : 0);
    if (o_.roads) Road();
    for (int row = 0; row < o_.cellsZ; ++row)
      for (int column = 0; column < o_.cellsX; ++column) Cell(row, column);
    return bytes;
  }

  bool WriteFile(const char* path) const {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
  }

  float Height(float x, float z) const { return FieldHeight(o_.field, x, z); }
  const MakerOptions& options() const { return o_; }

 private:
  struct Node {
    uint16_t a, b, c;
    int depth;
    Node* left = nullptr;
    Node* right = nullptr;
    uint16_t flags2 = 0, roadRef = 0, sideRef = 0;
    ~Node() {
      delete left;
      delete right;
    }
  };

  MakerOptions o_;
  TerrainHeader h_;
  int n_ = 5;
  std::vector<Vec3> pos_;
  uint16_t insideCorners_[3] = {};  // corners a, b, c of the inside leaf of cell (0, 0)

  void Mark(const std::string& name, size_t offset = 0) { at[name] = bytes.size() + offset; }
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) { U8(uint8_t(v)), U8(uint8_t(v >> 8)); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(uint8_t(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(uint32_t(v)); }
  void F32(float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    U32(w);
  }
  void Vec(const Vec3& v) { F32(v.x), F32(v.y), F32(v.z); }
  void Name(const char* s, size_t size = kNameSize) {
    std::vector<uint8_t> b(size, 0);
    std::memcpy(b.data(), s, std::strlen(s));
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  void Marker(const char* s) { Name(s, kMarkerSize); }
  template <class R>
  void Record(const R& r) {
    std::vector<uint8_t> b(RecordSize<R>());
    EncodeRecord(r, b.data());
    bytes.insert(bytes.end(), b.begin(), b.end());
  }

  void Instance(float x, float y, float z, float radius, const char* text) {
    float m[16] = {1, 0, 0, 0, 0, radius, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    for (float f : m) F32(f);
    F32(x), F32(y), F32(z), F32(radius);
    uint32_t length = text ? uint32_t(std::strlen(text) + 1) : 0;
    U32(length), F32(0.0f), F32(1.0f);
    for (uint32_t i = 0; i < length; ++i) U8(uint8_t(text[i]));
  }

  void Objects() {
    // A plain object with two instances, one in each of the first two cells.
    I32(kObjectPlain), Name("stones");
    Mark("stones.instanceCount");
    I32(2);
    Instance(-o_.cellSize * 0.5f * o_.cellsX + 10, Height(0, 0), -o_.cellSize * 0.5f * o_.cellsZ + 10, 2, nullptr);
    Instance(-o_.cellSize * 0.5f * o_.cellsX + o_.cellSize + 10, 0, -o_.cellSize * 0.5f * o_.cellsZ + 10, 2, "b");
    // A user object of class "road_sign" with one instance.
    I32(kObjectUser), Name("signs");
    Name("road_sign", kUserClassSize);
    Mark("signs.dataLength");
    U32(2), U8('a'), U8(0);
    I32(1);
    Instance(-o_.cellSize * 0.5f * o_.cellsX + 20, 0, -o_.cellSize * 0.5f * o_.cellsZ + 20, 1, "STOP");
  }

  // The road mesh: triangle 0 over the split leaf's road part, triangle 1 over the whole inside leaf.
  Vec3 roadVerts_[6];
  Vec3 roadNormals_[2];

  void Road() {
    Name("high road");
    Mark("road.block");
    RoadBlock b;
    b.width = 4;
    b.vertexCount = 6, b.triangleCount = 2;
    std::strcpy(b.slots[0].name, "road.dds");
    b.centreCount = o_.roadCentre.empty() ? 3 : int32_t(o_.roadCentre.size()), b.leftCount = 2, b.rightCount = 2;
    b.colour = 0xFF808080u;
    PrepareRoadLeaves();
    Record(b);
    for (const Vec3& v : roadVerts_) Vec(v);
    for (const Vec3& v : roadNormals_) Vec(v);
    for (uint16_t i = 0; i < 6; ++i) U16(i);
    // On lattice corners of the last cell, where the ground is the field itself.
    const float x0 = h_.halfX - o_.cellSize + 16, z0 = h_.halfZ - o_.cellSize + 16;
    auto at = [&](float dx, float dz) { Vec({x0 + dx, Height(x0 + dx, z0 + dz), z0 + dz}); };
    if (o_.roadCentre.empty())
      at(0, 0), at(16, 16), at(32, 32);
    for (const Vec3& v : o_.roadCentre) Vec(v);
    at(0, 16), at(16, 32);
    at(16, 0), at(32, 0);
  }

  Vec3 Lattice(int cellRow, int cellColumn, int i, int j) const {
    float minX = cellColumn * o_.cellSize - h_.halfX, minZ = cellRow * o_.cellSize - h_.halfZ;
    float x = minX + o_.cellSize * i / (n_ - 1), z = minZ + o_.cellSize * j / (n_ - 1);
    return {x, Height(x, z), z};
  }

  // Leaves of root1 of cell (0, 0) in pre-order: used for the road cases.
  struct LeafInfo {
    Vec3 a, b, c;
  };
  std::vector<LeafInfo> roadLeaves_;

  static Vec3 Mid(const Vec3& p, const Vec3& q) { return {(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2}; }
  static Vec3 Centroid(const Vec3& p, const Vec3& q, const Vec3& r) {
    return {(p.x + q.x + r.x) / 3, (p.y + q.y + r.y) / 3, (p.z + q.z + r.z) / 3};
  }

  // Lattice coordinates of root1's pre-order leaves; computed before the road block is written.
  void CollectLeaves(int ai, int aj, int bi, int bj, int ci, int cj, int depth, std::vector<LeafInfo>& out) {
    if (depth == o_.depth) {
      out.push_back({Lattice(0, 0, ai, aj), Lattice(0, 0, bi, bj), Lattice(0, 0, ci, cj)});
      return;
    }
    int mi = (bi + ci) / 2, mj = (bj + cj) / 2;
    CollectLeaves(mi, mj, ai, aj, bi, bj, depth + 1, out);
    CollectLeaves(mi, mj, ci, cj, ai, aj, depth + 1, out);
  }

  static Vec3 NormalOf(const Vec3& a, const Vec3& b, const Vec3& c) {
    Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
    Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (n.y < 0) l = -l;
    return {n.x / l, n.y / l, n.z / l};
  }

  void PrepareRoadLeaves() {
    roadLeaves_.clear();
    CollectLeaves(0, 0, n_ - 1, 0, 0, n_ - 1, 0, roadLeaves_);
    const float lift = 0.5f;
    const LeafInfo& s = roadLeaves_[0];
    Vec3 p0 = Mid(s.a, s.b), r = Mid(s.b, s.c);
    auto up = [lift](Vec3 v) { return Vec3{v.x, v.y + lift, v.z}; };
    roadVerts_[0] = up(p0), roadVerts_[1] = up(s.b), roadVerts_[2] = up(r);
    const LeafInfo& in = roadLeaves_[3];
    roadVerts_[3] = up(in.a), roadVerts_[4] = up(in.b), roadVerts_[5] = up(in.c);
    roadNormals_[0] = NormalOf(roadVerts_[0], roadVerts_[1], roadVerts_[2]);
    roadNormals_[1] = NormalOf(roadVerts_[3], roadVerts_[4], roadVerts_[5]);
    probes.roadLift = lift;
    for (int k = 0; k < 3; ++k) probes.road0[k] = roadVerts_[k];
    // beside (a, p0, c): near a and c; fan (a, r, p0) outside beside; road (p0, b, r); hole (a, r, c) outside beside.
    Vec3 q = Centroid(s.a, p0, s.c);
    probes.besideX = q.x, probes.besideZ = q.z;
    q = Centroid(s.a, r, p0);
    Vec3 fan = Mid(q, Mid(r, p0));
    probes.fanX = fan.x, probes.fanZ = fan.z;
    q = Centroid(p0, s.b, r);
    probes.roadX = q.x, probes.roadZ = q.z;
    Vec3 hole = Mid(Centroid(s.a, r, s.c), Mid(r, s.c));
    probes.holeX = hole.x, probes.holeZ = hole.z;
    q = Centroid(in.a, in.b, in.c);
    probes.insideX = q.x, probes.insideZ = q.z;
    const LeafInfo& bare = roadLeaves_[6];
    q = Centroid(bare.a, bare.b, bare.c);
    probes.bareX = q.x, probes.bareZ = q.z;
  }

  Node* Tree(uint16_t a, uint16_t b, uint16_t c, int depth) {
    Node* node = new Node{a, b, c, depth};
    if (depth < o_.depth) {
      int bi = b % n_, bj = b / n_, ci = c % n_, cj = c / n_;
      uint16_t m = uint16_t(((bj + cj) / 2) * n_ + (bi + ci) / 2);
      node->left = Tree(m, a, b, depth + 1);
      node->right = Tree(m, c, a, depth + 1);
    }
    return node;
  }

  void Leaves(Node* node, std::vector<Node*>& out) {
    if (!node->left) {
      out.push_back(node);
      return;
    }
    Leaves(node->left, out);
    Leaves(node->right, out);
  }

  void WriteTree(const Node* node, bool root) {
    NodeRecord r;
    const Vec3 &a = pos_[node->a], &b = pos_[node->b], &c = pos_[node->c];
    Vec3 n = NormalOf(a, b, c);
    r.normal[0] = n.x, r.normal[1] = n.y, r.normal[2] = n.z;
    r.corners[0] = node->a, r.corners[1] = node->b, r.corners[2] = node->c;
    r.left = r.right = node->left ? 1 : 0;
    int below = (a.y < 0) + (b.y < 0) + (c.y < 0);
    r.flags1 = uint16_t((below == 3 ? kFlags1Submerged : 0) | (below && below < 3 ? kFlags1CrossesWater : 0) |
                        (root ? kFlags1BorderLeft | kFlags1BorderRight : 0));
    r.flags2 = node->flags2, r.roadRef = node->roadRef, r.sideRef = node->sideRef;
    Record(r);
    if (node->left) WriteTree(node->left, false), WriteTree(node->right, false);
  }

  void Cell(int row, int column) {
    const std::string tag = "cell" + std::to_string(row) + "_" + std::to_string(column) + ".";
    const bool roadCell = o_.roads && row == 0 && column == 0;
    pos_.clear();
    for (int j = 0; j < n_; ++j)
      for (int i = 0; i < n_; ++i) pos_.push_back(Lattice(row, column, i, j));
    const int lattice = int(pos_.size());
    Node* root0 = Tree(uint16_t(n_ * n_ - 1), uint16_t((n_ - 1) * n_), uint16_t(n_ - 1), 0);
    Node* root1 = Tree(0, uint16_t(n_ - 1), uint16_t((n_ - 1) * n_), 0);
    std::vector<Node*> leaves1;
    Leaves(root1, leaves1);
    if (roadCell) {
      // Split leaf: apex a, edges A and C crossed; its rim p0 -> r, road triangle 0 beside it.
      const LeafInfo& s = roadLeaves_[0];
      pos_.push_back(Mid(s.a, s.b));  // p0
      pos_.push_back(Mid(s.b, s.c));  // r
      leaves1[0]->flags2 = uint16_t(kFlags2Road | kFlags2ApexA | kFlags2CrossA | kFlags2CrossC);
      leaves1[0]->roadRef = 1, leaves1[0]->sideRef = 1;
      leaves1[3]->flags2 = uint16_t(kFlags2Road | kFlags2InsideRoad);
      leaves1[3]->sideRef = 2;
      if (o_.insideFan) {
        leaves1[3]->flags2 |= kFlags2ApexA;
        leaves1[3]->roadRef = 2;
        insideCorners_[0] = leaves1[3]->a, insideCorners_[1] = leaves1[3]->b, insideCorners_[2] = leaves1[3]->c;
      }
      leaves1[6]->flags2 = kFlags2Road;  // a road leaf without records
    }
    float minY = 1e30f, maxY = -1e30f;
    for (const Vec3& p : pos_) minY = std::fmin(minY, p.y), maxY = std::fmax(maxY, p.y);

    CellHeader c;
    c.row = row, c.column = column;
    c.minX = column * o_.cellSize - h_.halfX, c.maxX = c.minX + o_.cellSize;
    c.minZ = row * o_.cellSize - h_.halfZ, c.maxZ = c.minZ + o_.cellSize;
    c.minY = minY, c.maxY = maxY;
    for (int k = 0; k < 8; ++k) {
      c.corners[3 * k] = k & 1 ? c.maxX : c.minX;
      c.corners[3 * k + 1] = k & 2 ? maxY : minY;
      c.corners[3 * k + 2] = k & 4 ? c.maxZ : c.minZ;
    }
    c.centre[0] = (c.minX + c.maxX) / 2, c.centre[1] = (minY + maxY) / 2, c.centre[2] = (c.minZ + c.maxZ) / 2;
    if (o_.texCells) {
      c.texRow = row * o_.texCells / o_.cellsZ, c.texColumn = column * o_.texCells / o_.cellsX;
      c.texIndex = c.texRow * o_.texCells + c.texColumn;
    } else {
      c.texIndex = -1;
    }
    const int cells = o_.cellsX * o_.cellsZ;
    c.pvsCount = cells;
    c.roadRefCount = roadCell ? (o_.insideFan ? 2 : 1) : 0;
    c.sideRefCount = roadCell ? 2 : 0;
    const bool db = o_.pvsDatabase && row == 0 && column == 0;
    c.pvsDbRows = db ? 2 : 0, c.pvsDbColumns = db ? 3 : 0, c.pvsDbEyeLimit = db ? 3.0f : 0.0f;
    int lists = 0;
    if (o_.objects && row == 0 && column == 0) lists = 2;
    if (o_.objects && row == 0 && column == 1) lists = 1;
    c.instanceListCount = lists;
    Mark(tag + "header");
    Mark(tag + "pvsCount", 160), Mark(tag + "roadRefCount", 188), Mark(tag + "sideRefCount", 192);
    Mark(tag + "instanceListCount", 208), Mark(tag + "texIndex", 156);
    Record(c);

    // Fragment: one ground vertex per lattice position, the leaves as ground triangles, a water quad under water.
    FragmentHeader f;
    const std::vector<std::array<Vec3, 3>> noExtra;
    const std::vector<std::array<Vec3, 3>>& extra = o_.drawn && row == 0 && column == 0 ? o_.extraDrawn : noExtra;
    const std::vector<std::array<Vec3, 3>>& second = o_.drawn && row == 0 && column == 0 ? o_.second : noExtra;
    f.vertexCount = f.drawVertexCount = lattice + int32_t(3 * extra.size());
    f.secondVertexCount = f.secondIndexCount = int32_t(3 * second.size());
    f.secondFaceCount = int32_t(second.size());
    f.vertexCount += f.secondVertexCount;
    std::vector<Node*> all;
    Leaves(root0, all);
    Leaves(root1, all);
    f.groundIndexCount = o_.drawn ? int32_t((all.size() + extra.size()) * 3) : 0;
    f.groundFaceCount = o_.drawn ? int32_t(all.size() + extra.size()) : 0;
    const bool water = minY < 0 && o_.drawn;
    f.waterVertexCount = water ? 4 : 0;
    f.waterIndexCount = water ? 6 : 0;
    f.waterFaceCount = water ? 2 : 0;
    f.positionCount = int32_t(pos_.size());
    Mark(tag + "fragment");
    Mark(tag + "vertexCount", 0), Mark(tag + "waterVertexCount", 16), Mark(tag + "groundIndexCount", 20);
    Mark(tag + "waterIndexCount", 32), Mark(tag + "positionCount", 52);
    Record(f);
    for (int k = 0; k < lattice; ++k) {
      Vec(pos_[k]);
      U32(0xFF00FF00u), U32(0);
      F32(float(k % n_) / (n_ - 1)), F32(float(k / n_) / (n_ - 1)), F32(0), F32(0);
    }
    for (const auto& t : extra)
      for (const Vec3& p : t) Vec(p), U32(0xFF00FF00u), U32(0), F32(0), F32(0), F32(0), F32(0);
    for (const auto& t : second)
      for (const Vec3& p : t) Vec(p), U32(0xFF0000FFu), U32(0), F32(0), F32(0), F32(0), F32(0);
    if (water)
      for (int k = 0; k < 4; ++k) {
        F32(k & 1 ? c.maxX : c.minX), F32(0), F32(k & 2 ? c.maxZ : c.minZ);
        U32(0x800000FFu), U32(0), F32(float(k & 1)), F32(float(k >> 1));
      }
    Mark(tag + "groundIndices");
    if (o_.drawn)
      for (Node* leaf : all) U16(leaf->a), U16(leaf->b), U16(leaf->c);
    for (size_t k = 0; k < 3 * extra.size(); ++k) U16(uint16_t(lattice + int(k)));
    for (size_t k = 0; k < 3 * second.size(); ++k) U16(uint16_t(k));
    if (water) U16(0), U16(1), U16(2), U16(2), U16(1), U16(3);
    for (const Vec3& p : pos_) Vec(p);

    // PVS list: every cell, farthest grid distance first, ties in flat order.
    std::vector<std::pair<int, int>> order;
    for (int r = 0; r < o_.cellsZ; ++r)
      for (int k = 0; k < o_.cellsX; ++k) order.push_back({r, k});
    std::stable_sort(order.begin(), order.end(), [&](auto p, auto q) {
      int dp = (p.first - row) * (p.first - row) + (p.second - column) * (p.second - column);
      int dq = (q.first - row) * (q.first - row) + (q.second - column) * (q.second - column);
      return dp > dq;
    });
    Mark(tag + "pvsList");
    for (auto& e : order) I32(e.first), I32(e.second);
    for (auto& e : order) {
      float x = e.second * o_.cellSize - h_.halfX + o_.cellSize / 2, z = e.first * o_.cellSize - h_.halfZ + o_.cellSize / 2;
      Vec({x, Height(x, z), z});
    }
    Mark(tag + "root0");
    WriteTree(root0, true);
    WriteTree(root1, true);
    delete root0;
    delete root1;

    Marker(kMarkerPvsDatabase);
    Mark(tag + "pvsDbRows");
    I32(c.pvsDbRows), I32(c.pvsDbColumns);
    for (int k = 0; k < c.pvsDbRows * c.pvsDbColumns; ++k) {
      if (k == 0) Mark(tag + "pvsDbLength");
      // Entry k lists positions k % pvsCount and the cell itself (the last position).
      U32(2), U8(uint8_t(k % cells)), U8(uint8_t(cells - 1));
    }
    Marker(kMarkerType1Models);
    Marker(kMarkerInstanceLists);
    if (lists >= 1) {
      Name("stones");
      Mark(tag + "list0.count");
      I32(1), I32(row == 0 && column == 0 ? 0 : 1);
    }
    if (lists >= 2) {
      Name("signs");
      I32(1), I32(0);
    }
    Marker(kMarkerTrackTable);
    Mark(tag + "trackTable");
    const int tc = h_.trackColumns;
    for (int j = 0; j < tc; ++j)
      for (int i = 0; i < tc; ++i) {
        float low = 1e30f;
        for (int jj = 0; jj < n_; ++jj)
          for (int ii = 0; ii < n_; ++ii) {
            const Vec3& p = pos_[jj * n_ + ii];
            float sx = c.minX + i * h_.trackSquareX, sz = c.minZ + j * h_.trackSquareZ;
            if (p.x >= sx && p.x <= sx + h_.trackSquareX && p.z >= sz && p.z <= sz + h_.trackSquareZ)
              low = std::fmin(low, p.y);
          }
        F32(low);
      }
    Marker(kMarkerCellRoads);
    if (roadCell) {
      Mark(tag + "rimCount");
      U32(2), U16(1);
      Mark(tag + "rim");
      U16(uint16_t(lattice)), U16(uint16_t(lattice + 1));
      const LeafInfo& s = roadLeaves_[0];
      Vec(NormalOf(s.a, pos_[lattice + 1], pos_[lattice]));
      if (o_.insideFan) {
        // One fan triangle (a, c, b): the inside leaf's whole ground.
        const uint16_t* in = insideCorners_;
        U32(2), U16(2), U16(in[1]), U16(in[2]);
        Vec(NormalOf(pos_[in[0]], pos_[in[2]], pos_[in[1]]));
      }
      U16(1), U16(1), Name("high road");
      Mark(tag + "side0.triangle");
      U16(0);
      // The inside leaf lists its own road triangle and, again, triangle 0.
      U16(2), U16(2), Name("high road"), U16(1), U16(0);
      Mark(tag + "pieceCount");
      I32(o_.drawn ? 1 : 0);
    }
    if (roadCell && o_.drawn) {
      PieceBlock piece;
      piece.vertexCount = 3, piece.indexCount = 3;
      Record(piece);
      Name("high road");
      for (int k = 0; k < 3; ++k) {
        Vec(roadVerts_[k]);
        U32(0xFF808080u), U32(0), F32(float(k)), F32(0), F32(0), F32(0);
      }
      Mark(tag + "pieceIndices");
      U16(0), U16(1), U16(2);
    }
    if (!roadCell) I32(0);
  }
};

}  // namespace terraintest
