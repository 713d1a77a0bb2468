// The fragment of a cell: its positions (grid corners and water crossings),
// the triangles above and below the water plane with their own vertex
// numbering and texture coordinates, the water surface and the mirrored
// geometry of the reflection.
//
// Vertex lookups go through hash tables that give the same answers, in the
// same order, as a search of the scratch from its start: a grid vertex by its
// packed position, a free vertex by the first earlier one within 0.0001 on
// every axis.
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "builder_internal.h"
#include "module/terrain_door.h"
#include "qor/platform/assert.h"
#include "records/records_internal.h"

namespace qorterrain::builder {

namespace {

// Turns the leaves of a cell's two trees into indexed triangles, cuts them at height 0 and writes
// the vertex and index arrays of the fragment. BuildFragment comes first and fills the shared
// FragmentScratch, which it resets for each cell, as well as the cell's triangle records.
// BuildWater and BuildReflection run later from those records and the fragment's own positions, so
// they do not need the scratch. Vertices pass through two numberings: the scratch index, kept in
// positions and records, and a local index by first use, made by Renumber for each drawn list.
uint16_t HashGridVertex(FragmentScratch& s, uint16_t p) {
  int32_t& at = s.gridIndex[p];
  if (at >= 0) return uint16_t(at);
  // The zero position is a placeholder; BuildFragment computes the real one from the packed value
  // once all grid vertices are known.
  uint16_t i = s.Append({0, 0, 0}, p);
  // After an overflow the returned 0 is not a real vertex, so it must not be remembered for this
  // packed position.
  if (!s.overflow) {
    at = i;
    s.touched.push_back(p);
  }
  return i;
}

// Rounds down instead of toward zero, so that the buckets on both sides of 0 stay apart: with
// kSame at 0.0001, 0.00025 falls in bucket 2 and -0.00005 in bucket -1.
int64_t Bucket(float v) { return int64_t(std::floor(double(v) / double(kSame))); }
// Different buckets may share a key. That costs time but no correctness, since the callers compare
// the coordinates of each candidate.
uint64_t BucketKey(int64_t x, int64_t y, int64_t z) {
  return uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(y) * 0xC2B2AE3D27D4EB4Full ^ uint64_t(z) * 0x165667B19E3779F9ull;
}

uint16_t HashFreeVertex(FragmentScratch& s, const Vec3& p) {
  int64_t bx = Bucket(p.x), by = Bucket(p.y), bz = Bucket(p.z);
  uint32_t best = UINT32_MAX;
  for (int64_t dx = -1; dx <= 1; ++dx)
    for (int64_t dy = -1; dy <= 1; ++dy)
      for (int64_t dz = -1; dz <= 1; ++dz) {
        auto it = s.freeBuckets.find(BucketKey(bx + dx, by + dy, bz + dz));
        if (it == s.freeBuckets.end()) continue;
        for (uint32_t i : it->second) {
          const Vec3& q = s.positions[i];
          // The lowest index wins whatever the order of the buckets, which keeps the answer equal
          // to that of a search from the start.
          if (i < best && std::fabs(q.x - p.x) <= kSame && std::fabs(q.y - p.y) <= kSame &&
              std::fabs(q.z - p.z) <= kSame)
            best = i;
        }
      }
  if (best != UINT32_MAX) return uint16_t(best);
  uint16_t at = s.Append(p, 0);
  if (!s.overflow) s.freeBuckets[BucketKey(bx, by, bz)].push_back(at);
  return at;
}

// Both lookups go through the function pointers in s.lookups, so these must be set before
// BuildFragment runs.
uint16_t AddGridVertex(FragmentScratch& s, uint16_t p) { return s.lookups.grid(s, p); }
uint16_t AddFreeVertex(FragmentScratch& s, const Vec3& p) { return s.lookups.free(s, p); }

// Gives indices to leaves only. Leaves that name the same packed corner get the same index, which
// is what joins their triangles.
void AssignVertexIndices(FragmentScratch& s, BuildNode* n) {
  if (n->IsSplit()) {
    AssignVertexIndices(s, n->left);
    AssignVertexIndices(s, n->right);
    return;
  }
  for (int k = 0; k < 3; ++k) n->vi[k] = AddGridVertex(s, n->pc[k]);
}

// Sorts the leaves: plain ground is emitted here, leaves marked ownGround are left to the road
// code, and the others emit nothing. The carve test comes first, so a leaf it accepts is kept even
// when its road flags would drop it further down.
void EmitTriangles(BuildContext& c, CellWork& w, BuildNode* n) {
  if (n->IsSplit()) {
    EmitTriangles(c, w, n->left);
    EmitTriangles(c, w, n->right);
    return;
  }
  // Leaves near a road's open ends and unfinished cuts: the road passes emit
  // the leaf less the road's mesh.
  if (CarvesLeaf(c, n)) {
    n->carved = n->ownGround = true;
    return;
  }
  // Compares with the whole mask, so a leaf that has only part of it goes on to the tests below.
  if ((n->flags2 & kFlags2InsideRoad) == kFlags2InsideRoad) return;   // inside a road
  if ((n->flags2 & kFlags2Road) && (n->flags2 & kFlags2Unfinished)) return;  // unfinished cut
  // Road leaves with a finished cut emit their fan through the road builder.
  if (n->flags2 & kFlags2Road) {
    n->ownGround = true;
    return;
  }
  // Corners go out as 0, 2, 1. BuildWater uses the same order for whole nodes, so water and ground
  // face the same way.
  EmitRecord(c.scratch, w, n, n->vi[0], n->vi[2], n->vi[1]);
}

// Order of first use of the indices of a list, and the list rewritten to it.
struct Renumber {
  std::vector<int32_t> map;  // position -> local, -1 unused
  std::vector<uint16_t> keys;
  explicit Renumber(size_t positions) : map(positions, -1) {}
  uint16_t Take(uint32_t i) {
    if (map[i] < 0) {
      map[i] = int32_t(keys.size());
      keys.push_back(uint16_t(i));
    }
    return uint16_t(map[i]);
  }
};

// Copies raw bytes, so T has to be trivially copyable. An empty vector gives null, and so does a
// failed allocation.
template <class T>
T* CopyOut(const std::vector<T>& v) {
  if (v.empty()) return nullptr;
  T* out = NewArray<T>(v.size());
  if (out) std::memcpy(out, v.data(), v.size() * sizeof(T));
  return out;
}

struct Detail {
  float sizeX = 0, sizeZ = 0;
};

// Picks a whole tile size that nearly fills the cell: a cell of 100 with a repeat of 30 takes 3
// tiles, and 100 / 3 is cut to 33. The coordinate at the far edge is then 100 / 33, about 3.03. A
// size that is cut to 0 also gives coordinates of 0.
Detail DetailSize(float cellX, float cellZ, float repeat) {
  // A repeat of 0 or wider than the cell gives no tiles: coordinates 0.
  Detail d;
  if (!(repeat > 0)) return d;
  float nx = std::trunc(cellX / repeat), nz = std::trunc(cellZ / repeat);
  if (nx >= 1) d.sizeX = std::trunc(cellX / nx);
  if (nz >= 1) d.sizeZ = std::trunc(cellZ / nz);
  return d;
}

void SetVertex(const Terrain* t, const TerrainCell* cell, const Detail& detail, TerrainVertex* v, const Vec3& p,
               bool mirrored) {
  const TerrainHeader& h = t->h;
  // Mirroring changes only the height. The texture coordinates come from x and z, so a mirrored
  // vertex keeps those of its original.
  v->x = p.x, v->y = mirrored ? -p.y : p.y, v->z = p.z;
  v->diffuse = 0xFFFFFFFFu, v->specular = 0;
  v->u0 = v->v0 = v->u1 = v->v1 = 0;
  if (h.texCellSizeX > 0 && h.texCellSizeZ > 0) {
    // Measured from the low edge of the texture cell: in a world of 1000 with texture cells of
    // 250, x = 125 in column 2 gives (125 + 500 - 500) / 250 = 0.5.
    v->u0 = (p.x + h.worldSizeX / 2 - float(cell->h.texColumn) * h.texCellSizeX) / h.texCellSizeX;
    v->v0 = (p.z + h.worldSizeZ / 2 - float(cell->h.texRow) * h.texCellSizeZ) / h.texCellSizeZ;
  }
  if (detail.sizeX > 0) v->u1 = (p.x - cell->h.minX) / detail.sizeX;
  if (detail.sizeZ > 0) v->v1 = (p.z - cell->h.minZ) / detail.sizeZ;
}

}  // namespace

// The table of 65536 entries is filled once. Later resets clear only the entries listed in
// touched, so the cost follows the vertices of the last cell. A gridIndex entry set without being
// added to touched would leak into the next cell.
void FragmentScratch::Reset() {
  if (gridIndex.size() != 65536) gridIndex.assign(65536, -1);
  for (uint16_t p : touched) gridIndex[p] = -1;
  touched.clear();
  positions.clear();
  packed.clear();
  freeBuckets.clear();
  triples.clear();
  firstFree = 0;
  overflow = false;
}

// Resets first, while touched still names the used table entries. Swapping with empty vectors
// gives their memory back, which clear alone would not do.
void FragmentScratch::Release() {
  Reset();
  std::vector<Vec3>().swap(positions);
  std::vector<uint16_t>().swap(packed);
  std::vector<std::array<uint32_t, 3>>().swap(triples);
}

// Holds at most 65535 vertices, numbers 0 to 65534. Beyond that it returns 0, which looks like a
// normal index, so overflow has to be checked before the results are used. The flag stays set
// until Reset. positions and packed grow together and share their index.
uint16_t FragmentScratch::Append(const Vec3& position, uint16_t packedPosition) {
  if (positions.size() >= 65535) {
    overflow = true;
    return 0;
  }
  positions.push_back(position);
  packed.push_back(packedPosition);
  return uint16_t(positions.size() - 1);
}

void EmitRecord(FragmentScratch& s, CellWork& w, BuildNode* n, uint16_t a, uint16_t b, uint16_t c) {
  TriRecord r{};
  r.node = n;
  r.pieces = 1;
  r.tri[0][0] = a, r.tri[0][1] = b, r.tri[0][2] = c;
  // The slot remembers where the triangle sits in triples, so that the water cut can replace it
  // there.
  r.slot[0] = uint32_t(s.triples.size());
  s.triples.push_back({a, b, c});
  w.records.push_back(r);
}

VertexLookups HashedLookups() { return VertexLookups{HashGridVertex, HashFreeVertex}; }

// Grid vertices, their positions, road heights, road leaves, water cuts and output follow each
// other in that order, as each step uses the result of the one before. Returns false only when the
// vertex limit is passed, and then the fragment has not been written yet.
bool BuildFragment(BuildContext& c, int cellIndex, float* lowest, float* highest, float* average) {
  Terrain* t = c.t;
  TerrainCell* cell = &t->cells[cellIndex];
  CellWork& w = c.cells[size_t(cellIndex)];
  FragmentScratch& s = c.scratch;
  s.Reset();
  w.records.clear();
  for (BuildNode* root : w.root) AssignVertexIndices(s, root);
  for (BuildNode* root : w.root) EmitTriangles(c, w, root);
  // Must run while the scratch holds grid vertices only. Free vertices store 0 as their packed
  // position and would be overwritten with a grid corner.
  for (size_t i = 0; i < s.positions.size(); ++i) s.positions[i] = GridVertex(t, cellIndex, s.packed[i]);
  // Heights are blended before the cuts, because the crossings with the water plane are computed
  // from them.
  if (t->roads) BlendRoadHeights(c, s.positions.data(), int(s.positions.size()));
  s.firstFree = uint32_t(s.positions.size());
  if (t->roads) EmitRoadLeaves(c, cellIndex);

  // Cut the triangles that cross the water plane.
  for (TriRecord& r : w.records) {
    const uint16_t* tri = r.tri[0];
    // One bit per corner under the plane. A corner at exactly 0 counts as above, so a triangle
    // that only touches the water from above stays whole.
    r.below = uint8_t((s.positions[tri[0]].y < 0 ? 1 : 0) | (s.positions[tri[1]].y < 0 ? 2 : 0) |
                      (s.positions[tri[2]].y < 0 ? 4 : 0));
    if (!r.below) continue;
    if (r.below == 7) {
      r.node->flags1 |= kFlags1Submerged | kFlags1Water;
      continue;
    }
    r.node->flags1 |= kFlags1CrossesWater | kFlags1Water;
    // Finds the corner that is alone on its side. For 5, corners 0 and 2 are below, so corner 1 is
    // the lone one.
    int lone = (r.below == 1 || r.below == 6) ? 0 : (r.below == 2 || r.below == 5) ? 1 : 2;
    // Taking the corners in cyclic order keeps the winding. They are copied because tri points
    // into r.tri, which is overwritten with the pieces below.
    uint16_t i0 = tri[lone], i1 = tri[(lone + 1) % 3], i2 = tri[(lone + 2) % 3];
    auto crossing = [&](uint16_t ia, uint16_t ib) {
      Vec3 a = s.positions[ia], b = s.positions[ib];
      // One end is below 0 and the other is not, so the divisor cannot be 0. Heights 3 and -1 give
      // u = 3 / 4, three quarters of the way to the second corner. A neighbour may compute the
      // same crossing from the other end; the tolerance of AddFreeVertex absorbs the rounding
      // difference and both share one vertex.
      float u = a.y / (a.y - b.y);
      QOR_ASSERT(u >= -0.0001f && u <= 1.0001f);
      return AddFreeVertex(s, {a.x + u * (b.x - a.x), 0.0f, a.z + u * (b.z - a.z)});
    };
    uint16_t j1 = crossing(i0, i1), j2 = crossing(i0, i2);
    r.node->cross[0] = j1, r.node->cross[1] = j2;
    // The below bits follow the rotated triangle from here on.
    bool loneBelow = (r.below == 1 || r.below == 2 || r.below == 4);
    // After the rotation, 1 means that piece 0 is below and 6 means that pieces 1 and 2 are. The
    // water and reflection passes choose their pieces by these two values.
    r.below = uint8_t(loneBelow ? 1 : 6);
    // The first piece is the tip at the lone corner; the other two split the remaining four-sided
    // part. All three keep the winding of the triangle.
    uint16_t pieces[3][3] = {{i0, j1, j2}, {j1, i1, j2}, {j2, i1, i2}};
    std::memcpy(r.tri, pieces, sizeof(pieces));
    r.pieces = 3;
    // The tip takes over the place of the uncut triangle, so the other slots stay valid, and the
    // two remaining pieces go to the end.
    s.triples[r.slot[0]] = {i0, j1, j2};
    r.slot[1] = uint32_t(s.triples.size());
    s.triples.push_back({j1, i1, j2});
    r.slot[2] = uint32_t(s.triples.size());
    s.triples.push_back({j2, i1, i2});
  }
  if (s.overflow) {
    LogFormat("    cell %d refused: its fragment would exceed 65,535 vertices", cellIndex);
    c.refused = 1;
    return false;
  }

  CellFragment* f = cell->fragment;
  f->positions = CopyOut(s.positions);
  f->h.positionCount = int32_t(s.positions.size());

  // Above and below the water plane, each with its own numbering.
  Renumber above(s.positions.size()), below(s.positions.size());
  std::vector<uint16_t> aboveList, belowList;
  for (const auto& tr : s.triples) {
    float cy = (s.positions[tr[0]].y + s.positions[tr[1]].y + s.positions[tr[2]].y) / 3.0f;
    // After the cuts no triangle reaches across the plane, so the sign of the mean height tells
    // its side. A triangle lying flat at 0 goes to the lower list.
    Renumber& table = cy <= 0 ? below : above;
    std::vector<uint16_t>& list = cy <= 0 ? belowList : aboveList;
    for (uint32_t i : tr) list.push_back(table.Take(i));
  }
  f->groundIndices = CopyOut(aboveList);
  f->secondIndices = CopyOut(belowList);
  f->h.groundIndexCount = int32_t(aboveList.size()), f->h.groundFaceCount = int32_t(aboveList.size() / 3);
  f->h.secondIndexCount = int32_t(belowList.size()), f->h.secondFaceCount = int32_t(belowList.size() / 3);
  f->h.drawVertexCount = int32_t(above.keys.size());
  f->h.secondVertexCount = int32_t(below.keys.size());
  f->h.vertexCount = f->h.drawVertexCount + f->h.secondVertexCount;

  const Detail detail = DetailSize(cell->h.maxX - cell->h.minX, cell->h.maxZ - cell->h.minZ, t->h.detailRepeat);
  float lo = 10000.0f, hi = -10000.0f, sum = 0;
  if (f->h.vertexCount > 0) f->vertices = NewArray<TerrainVertex>(uint64_t(f->h.vertexCount));
  int32_t at = 0;
  // Above-water vertices come first and below-water ones after them, while both index lists start
  // at 0. The lower list therefore counts from drawVertexCount, which is why BuildReflection can
  // move its vertices without rewriting its indices.
  for (const Renumber* table : {&above, &below})
    for (uint16_t key : table->keys) {
      const Vec3& p = s.positions[key];
      if (f->vertices) SetVertex(t, cell, detail, &f->vertices[at], p, false);
      ++at;
      lo = std::fmin(lo, p.y), hi = std::fmax(hi, p.y), sum += p.y;
    }
  *lowest = lo, *highest = hi;
  *average = f->h.vertexCount > 0 ? sum / float(f->h.vertexCount) : 0.0f;
  c.triangles += s.triples.size();
  c.vertices += uint64_t(f->h.vertexCount);
  return true;
}

namespace {

// Index of the first record of every node, for the water and reflection passes.
using RecordIndex = std::unordered_map<const BuildNode*, size_t>;
// emplace keeps the first entry for a node, so the index holds the start of its run of records.
RecordIndex IndexRecords(const CellWork& w) {
  RecordIndex index;
  for (size_t i = 0; i < w.records.size(); ++i) index.emplace(w.records[i].node, i);
  return index;
}

// The records of a node, in emission order (records of a node stay together).
template <class F>
void ForRecordsOf(const CellWork& w, const RecordIndex& first, const BuildNode* n, F f) {
  auto it = first.find(n);
  if (it == first.end()) return;
  for (size_t i = it->second; i < w.records.size() && w.records[i].node == n; ++i) f(w.records[i]);
}

}  // namespace

// Covers the submerged ground with triangles at height 0, using the x and z of the ground below.
// Nodes are gathered only when the fragment has triangles in its lower list. Without such nodes
// and without road parts, the cell gets no water arrays.
void BuildWater(BuildContext& c, int cellIndex) {
  Terrain* t = c.t;
  TerrainCell* cell = &t->cells[cellIndex];
  CellFragment* f = cell->fragment;
  CellWork& w = c.cells[size_t(cellIndex)];
  if (!f) return;
  std::vector<BuildNode*> nodes;
  if (f->h.secondIndexCount > 0)
    for (BuildNode* root : w.root) CollectWaterNodes(root, nodes);
  // The road's own surface below the water plane is covered too.
  std::vector<Vec3> roadParts;
  if (t->roads) RoadWaterParts(c, cellIndex, &roadParts);
  if (nodes.empty() && roadParts.empty()) return;
  const RecordIndex first = IndexRecords(w);
  std::vector<uint16_t> tris;
  for (BuildNode* n : nodes) {
    if ((n->flags1 & kFlags1CrossesWater) || n->ownGround) {
      // The parts of the node's triangles below the plane: the cut pieces of
      // the triangles that cross it and the triangles wholly below it (a road
      // leaf emits several triangles).
      ForRecordsOf(w, first, n, [&tris](const TriRecord& r) {
        if (r.pieces != 3) {
          if (r.below == 7) tris.insert(tris.end(), r.tri[0], r.tri[0] + 3);
        } else if (r.below == 1) {
          // Piece 0 is the tip below the plane; in the other case the tip is above and pieces 1
          // and 2 are below.
          tris.insert(tris.end(), r.tri[0], r.tri[0] + 3);
        } else {
          tris.insert(tris.end(), r.tri[1], r.tri[1] + 3);
          tris.insert(tris.end(), r.tri[2], r.tri[2] + 3);
        }
      });
    } else {
      // A node that is neither cut nor covered by road ground is spanned by one triangle through
      // its own three corners.
      tris.push_back(n->vi[0]), tris.push_back(n->vi[2]), tris.push_back(n->vi[1]);
    }
  }
  Renumber table(size_t(f->h.positionCount));
  std::vector<uint16_t> list;
  for (uint16_t i : tris) {
    QOR_ASSERT(i < f->h.positionCount);
    if (i >= f->h.positionCount) continue;
    list.push_back(table.Take(i));
  }
  // Skipped indices could leave a partial triangle at the end, which is cut off here.
  if (list.size() % 3) list.resize(list.size() - list.size() % 3);
  // The road's parts: their points after the fragment's, shared within 0.0001.
  std::vector<Vec3> points;
  // Copied in the order of table.keys, so the indices already in list match places in points.
  for (uint16_t key : table.keys) points.push_back(f->positions[key]);
  {
    std::unordered_map<uint64_t, std::vector<uint32_t>> buckets;
    // Compares x and z only, because the water lies flat. Only road points enter the buckets, so
    // road points are shared among themselves and not with the ground's points. Returns -1 when
    // 65535 points are in use.
    auto take = [&](const Vec3& p) -> int64_t {
      const int64_t bx = Bucket(p.x), bz = Bucket(p.z);
      for (int64_t dx = -1; dx <= 1; ++dx)
        for (int64_t dz = -1; dz <= 1; ++dz) {
          auto it = buckets.find(BucketKey(bx + dx, 0, bz + dz));
          if (it == buckets.end()) continue;
          for (uint32_t i : it->second)
            if (std::fabs(points[i].x - p.x) <= kSame && std::fabs(points[i].z - p.z) <= kSame) return i;
        }
      if (points.size() >= 65535) return -1;
      points.push_back({p.x, 0.0f, p.z});
      buckets[BucketKey(bx, 0, bz)].push_back(uint32_t(points.size() - 1));
      return int64_t(points.size() - 1);
    };
    for (size_t k = 0; k + 2 < roadParts.size(); k += 3) {
      const int64_t a = take(roadParts[k]), b = take(roadParts[k + 1]), d = take(roadParts[k + 2]);
      // Once a point does not fit, this triangle and the road parts after it are left out, while
      // the ones already added stay.
      if (a < 0 || b < 0 || d < 0) break;
      list.push_back(uint16_t(a)), list.push_back(uint16_t(b)), list.push_back(uint16_t(d));
    }
  }
  const float cellX = cell->h.maxX - cell->h.minX, cellZ = cell->h.maxZ - cell->h.minZ;
  const Detail water = DetailSize(cellX, cellZ, t->h.waterTileSize);
  std::vector<WaterVertex> verts(points.size());
  for (size_t k = 0; k < verts.size(); ++k) {
    const Vec3& p = points[k];
    WaterVertex& v = verts[k];
    v.x = p.x, v.y = 0, v.z = p.z;
    v.diffuse = t->h.waterColor, v.specular = 0;
    v.u = water.sizeX > 0 ? (p.x - cell->h.minX) / water.sizeX : 0.0f;
    v.v = water.sizeZ > 0 ? (p.z - cell->h.minZ) / water.sizeZ : 0.0f;
  }
  // The call takes the address of the first vertex, so the array must not be empty. It works on
  // verts and has to come before the copy into the fragment.
  if (builder::Definition().computeShading && !verts.empty()) {
    const float up[3] = {0, 1, 0};
    DoorLitVertices(DWORD(verts.size()), 0xFFFFFFFFu, t->h.waterColor, 0, &verts[0].x, sizeof(WaterVertex), up, 0,
                    &verts[0].diffuse, sizeof(WaterVertex), 0);
  }
  f->waterVertices = CopyOut(verts);
  f->waterIndices = CopyOut(list);
  f->h.waterVertexCount = int32_t(verts.size());
  f->h.waterIndexCount = int32_t(list.size()), f->h.waterFaceCount = int32_t(list.size() / 3);
}

// Adds mirrored copies of the reflected nodes' triangles to the ground list. It starts from the
// current drawVertexCount and raises it, so it must run only once on a fragment.
void BuildReflection(BuildContext& c, int cellIndex) {
  Terrain* t = c.t;
  TerrainCell* cell = &t->cells[cellIndex];
  CellFragment* f = cell->fragment;
  CellWork& w = c.cells[size_t(cellIndex)];
  if (!f) return;
  std::vector<BuildNode*> nodes;
  for (BuildNode* root : w.root) CollectReflected(c, root, nodes);
  if (nodes.empty()) return;
  std::vector<uint16_t> tris;
  auto take = [&tris](const uint16_t* tri) {  // the mirror turns the winding
    tris.push_back(tri[0]), tris.push_back(tri[2]), tris.push_back(tri[1]);
  };
  const RecordIndex first = IndexRecords(w);
  for (BuildNode* n : nodes)
    ForRecordsOf(w, first, n, [&](const TriRecord& r) {
      // Takes the parts above the plane: pieces 1 and 2 when the tip is below, otherwise piece 0,
      // which is the tip above or the uncut triangle.
      if (r.pieces == 3 && r.below == 1) {
        take(r.tri[1]), take(r.tri[2]);
      } else {
        take(r.tri[0]);
      }
    });
  Renumber table(size_t(f->h.positionCount));
  const int32_t above = f->h.drawVertexCount;
  std::vector<uint16_t> list;
  // Indices start right behind the above-water vertices. The limit test below returns before the
  // list is used if they would not fit in 16 bits.
  for (uint16_t i : tris) list.push_back(uint16_t(above + table.Take(i)));
  const int32_t added = int32_t(table.keys.size());
  if (above + added + f->h.secondVertexCount > 65535) {
    LogFormat("    cell %d: no reflection, the fragment would exceed 65,535 vertices", cellIndex);
    return;
  }
  // The reflected vertices go right after the above-water ones; the below-water ones move up.
  TerrainVertex* verts = NewArray<TerrainVertex>(uint64_t(f->h.vertexCount + added));
  if (!verts) return;
  if (above > 0) std::memcpy(verts, f->vertices, size_t(above) * sizeof(TerrainVertex));
  const Detail detail = DetailSize(cell->h.maxX - cell->h.minX, cell->h.maxZ - cell->h.minZ, t->h.detailRepeat);
  for (int32_t k = 0; k < added; ++k)
    SetVertex(t, cell, detail, &verts[above + k], f->positions[table.keys[size_t(k)]], true);
  if (f->h.secondVertexCount > 0)
    std::memcpy(verts + above + added, f->vertices + above, size_t(f->h.secondVertexCount) * sizeof(TerrainVertex));
  // The old array is freed only after both of its parts have been copied. A failed allocation has
  // returned earlier and left the fragment as it was.
  FreeArrayPtr(f->vertices);
  f->vertices = verts;
  std::vector<uint16_t> ground(f->groundIndices, f->groundIndices + f->h.groundIndexCount);
  // Reflected triangles follow the ground's in the same index array, so the ground's own indices
  // keep their places.
  ground.insert(ground.end(), list.begin(), list.end());
  FreeArrayPtr(f->groundIndices);
  f->groundIndices = CopyOut(ground);
  f->h.reflectionVertexCount = added;
  f->h.reflectionIndexCount = int32_t(list.size()), f->h.reflectionFaceCount = int32_t(list.size() / 3);
  // Raising both counts by the same amount keeps vertexCount equal to drawVertexCount plus
  // secondVertexCount, and drawVertexCount still marks where the below-water vertices begin.
  f->h.vertexCount += added, f->h.drawVertexCount += added, f->h.groundIndexCount += int32_t(list.size());
}

}  // namespace qorterrain::builder
