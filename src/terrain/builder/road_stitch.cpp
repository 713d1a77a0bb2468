// The road mesh stitched from both sides: each side's vertices in order along
// the road with their texture coordinates, smoothed heights and pieces, the
// mesh vertices (and for a closed road the copies at its seam), the zipper
// that joins both sides into triangles, the mesh published to the road, its
// triangles' station ranges and its lit colours.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "module/terrain_door.h"
#include "records/records_internal.h"
#include "road_builder.h"

namespace qorterrain::builder {

namespace {

// Farther than any two side vertices that the zipper may join.
constexpr float kFar = 100000.0f;

// The mesh vertex that mesh vertex i of a mesh of meshSize vertices stands
// for: itself, or for a copy at the seam of a closed road (the last
// seamCopyOf.size() vertices) its original.
uint16_t SeamOriginal(const std::vector<uint16_t>& seamCopyOf, size_t meshSize, uint16_t i) {
  const size_t sideVertices = meshSize - seamCopyOf.size();
  return i < sideVertices ? i : seamCopyOf[i - sideVertices];
}

}  // namespace

// ---- stitching -------------------------------------------------------------------------------------

uint16_t RoadBuilder::MeshOriginal(uint16_t i) const { return SeamOriginal(seamCopyOf_, mesh_.size(), i); }

const RoadSideVertex& RoadBuilder::MeshSideVertex(uint16_t i) const {
  const size_t count1 = list_[1].size();
  i = MeshOriginal(i);
  return i < count1 ? sides_[1][list_[1][i]] : sides_[0][list_[0][i - count1]];
}

bool RoadBuilder::AddRoadTriangle(uint16_t i0, uint16_t i1, uint16_t i2) {
  auto P = [this](uint16_t i) { return Vec3{mesh_[i].x, mesh_[i].y, mesh_[i].z}; };
  const Vec3 p0 = P(i0), p1 = P(i1), p2 = P(i2);
  // Up is the winding of the terrain's own triangles: clockwise seen from above.
  Vec3 n = Cross(Sub(p1, p0), Sub(p2, p0));
  const float len = Length(n);
  if (len > -0.0001f && len < 0.0001f) return true;
  n = Scale(n, 1.0f / len);
  if (n.y < 0) return false;
  tris_.push_back(i0), tris_.push_back(i1), tris_.push_back(i2);
  faceNormals_.push_back(n);
  return true;
}

void RoadBuilder::StationRanges() {
  const size_t count = tris_.size() / 3;
  ranges_.assign(2 * count, 0.0f);
  for (size_t k = 0; k < count; ++k) {
    auto station = [&](int c) { return MeshSideVertex(tris_[3 * k + size_t(c)]).station; };
    const StationRange r = StationsOf(station(0), station(1), station(2));
    ranges_[2 * k] = r.low, ranges_[2 * k + 1] = r.high;
  }
  byLow_.resize(count);
  maxSpan_ = 0;
  for (size_t k = 0; k < count; ++k) {
    byLow_[k] = uint16_t(k);
    maxSpan_ = std::fmax(maxSpan_, ranges_[2 * k + 1] - ranges_[2 * k]);
  }
  std::stable_sort(byLow_.begin(), byLow_.end(),
                   [this](uint16_t a, uint16_t b2) { return ranges_[2 * a] < ranges_[2 * b2]; });
}

// ---- the road mesh from both sides ------------------------------------------------------------

namespace {

// The repeat length of a layer on a closed road of the given length: the one
// nearest to the layer's own that the loop holds a whole number of times (an
// even number for a layer drawn mirrored, whose texture comes back to its
// start only after two repeats), so that the texture meets itself at the
// seam. An open road keeps the layer's own repeat length.
float WholeLoopRepeat(float length, float repeat, bool mirrored) {
  if (!(length > 0)) return repeat;
  const double per = mirrored ? 2.0 : 1.0;
  const double times = per * std::fmax(1.0, std::nearbyint(double(length) / (per * double(repeat))));
  return float(double(length) / times);
}

// The along-road texture coordinates of both layers, from each vertex's station.
void SetAlongRoadCoordinates(std::vector<RoadSideVertex>& verts, float length, const float (&repeat)[2]) {
  for (RoadSideVertex& v : verts) {
    const float d = v.station * length / kStations;
    v.t1 = d / repeat[0], v.t2 = d / repeat[1];
  }
}

// The order of a side's vertices along the road: by station, and at one station
// the vertex further along the texture first.
auto AlongRoad(const std::vector<RoadSideVertex>& verts) {
  return [&verts](uint16_t a, uint16_t b2) {
    if (verts[a].station != verts[b2].station) return verts[a].station < verts[b2].station;
    return verts[a].t1 > verts[b2].t1;
  };
}

// The side's vertex indices in the order along the road.
void ListAlongRoad(const std::vector<RoadSideVertex>& verts, std::vector<uint16_t>& list) {
  list.resize(verts.size());
  for (size_t i = 0; i < list.size(); ++i) list[i] = uint16_t(i);
  std::stable_sort(list.begin(), list.end(), AlongRoad(verts));
}

// Five smoothing passes along the side; the new heights of a pass are written after it.
void SmoothSideHeights(std::vector<RoadSideVertex>& verts, const std::vector<uint16_t>& list) {
  std::vector<float> y(list.size());
  for (int pass = 0; pass < 5; ++pass) {
    for (size_t k = 0; k < list.size(); ++k) {
      const RoadSideVertex& v = verts[list[k]];
      const RoadSideVertex& p = verts[list[k == 0 ? list.size() - 1 : k - 1]];
      const RoadSideVertex& q = verts[list[k + 1 == list.size() ? 0 : k + 1]];
      const float dp = Length(Sub(p.p, v.p)), dq = Length(Sub(q.p, v.p)), sum = dp + dq;
      y[k] = sum > 0 ? (2 * (1 - dp / sum) * p.p.y + v.p.y + 2 * (1 - dq / sum) * q.p.y) / 3.0f : v.p.y;
    }
    for (size_t k = 0; k < list.size(); ++k) verts[list[k]].p.y = y[k];
  }
}

// Pieces of 20 repeats: a vertex past the end of a piece also starts the next
// one (a copy, listed in its place along the road).
void CutIntoPieces(std::vector<RoadSideVertex>& verts, std::vector<uint16_t>& list) {
  float offset = 0;
  int piece = 0;
  const size_t listed = list.size();
  bool copies = false;
  for (size_t k = 0; k < listed; ++k) {
    if (verts.size() >= 65535) break;
    RoadSideVertex& v = verts[list[k]];
    v.t1 -= offset;
    v.piece = piece;
    if (v.t1 >= 20.0f) {
      offset += 20.0f, ++piece;
      RoadSideVertex copy = v;
      copy.t1 -= 20.0f, copy.piece = piece;
      verts.push_back(copy);
      list.push_back(uint16_t(verts.size() - 1));
      copies = true;
    }
  }
  if (copies) std::stable_sort(list.begin(), list.end(), AlongRoad(verts));
}

// One side made ready for stitching: texture coordinates, order, heights, pieces.
void PrepareSide(std::vector<RoadSideVertex>& verts, std::vector<uint16_t>& list, float length,
                 const float (&repeat)[2]) {
  SetAlongRoadCoordinates(verts, length, repeat);
  ListAlongRoad(verts, list);
  SmoothSideHeights(verts, list);
  CutIntoPieces(verts, list);
}

// The mesh vertices: the second side's in order along the road, then the
// first side's; the first vertex of each side is marked red.
void MeshVertices(const std::vector<RoadSideVertex> (&sides)[2], const std::vector<uint16_t> (&lists)[2],
                  const float (&scale)[2], std::vector<TerrainVertex>& mesh) {
  mesh.clear();
  for (int s : {1, 0}) {
    const float factor = s == 1 ? 1.0f : 0.0f;
    for (size_t k = 0; k < lists[s].size(); ++k) {
      const RoadSideVertex& v = sides[s][lists[s][k]];
      TerrainVertex m{};
      m.x = v.p.x, m.y = v.p.y, m.z = v.p.z;
      m.diffuse = k == 0 ? 0xFFFF0000u : 0xFFFFFFFFu;
      m.u0 = scale[0] * factor, m.v0 = v.t1, m.u1 = scale[1] * factor, m.v1 = v.t2;
      mesh.push_back(m);
    }
  }
}

// A closed road's seam: a copy of the first mesh vertex of each side (the
// second side's first) appended to the mesh, whose along-road coordinates in
// both layers go on from the side's last vertex by the distance along the
// road from it to the first, as the last vertex of a piece goes on past the
// piece's end. The closing pair joins the last vertices to these copies, so
// the textures run on across the seam instead of back over the whole road.
// With the repeat lengths fitted to the loop (WholeLoopRepeat) a copy's
// coordinates lie a whole number of repeats from its original's, so the
// texture meets itself there. Returns the mesh index of each copy's original.
std::vector<uint16_t> AppendSeamCopies(const std::vector<RoadSideVertex> (&sides)[2],
                                       const std::vector<uint16_t> (&lists)[2], float length,
                                       const float (&repeat)[2], std::vector<TerrainVertex>& mesh) {
  const size_t count1 = lists[1].size(), count2 = lists[0].size();
  std::vector<uint16_t> originals;
  for (int s : {1, 0}) {
    const size_t first = s == 1 ? 0 : count1, last = s == 1 ? count1 - 1 : count1 + count2 - 1;
    const float gap =
        (sides[s][lists[s].front()].station + kStations - sides[s][lists[s].back()].station) * length / kStations;
    TerrainVertex copy = mesh[first];
    copy.v0 = mesh[last].v0 + gap / repeat[0];
    copy.v1 = mesh[last].v1 + gap / repeat[1];
    mesh.push_back(copy);
    originals.push_back(uint16_t(first));
  }
  return originals;
}

// The zipper along both sides: the shorter of the two next diagonals makes the
// next triangle; the closing pair then joins the last vertices of both sides to
// the first ones, the mesh vertices start1 (the second side's first) and
// start0 (the first side's): for an open road the first mesh vertex of each
// side, for a closed one their copies at the seam. Mesh indices as
// MeshVertices gives them.
template <class AddTriangle>
void ZipSides(const std::vector<RoadSideVertex> (&sides)[2], const std::vector<uint16_t> (&lists)[2],
              uint16_t start1, uint16_t start0, AddTriangle addTriangle) {
  const size_t count1 = lists[1].size(), count2 = lists[0].size();
  auto distance = [&sides, &lists](int s1, size_t i, int s0, size_t j) {
    if (i >= lists[s1].size() || j >= lists[s0].size()) return kFar;
    const RoadSideVertex &a = sides[s1][lists[s1][i]], &b2 = sides[s0][lists[s0][j]];
    if (a.piece != b2.piece) return kFar;
    return Length(Sub(a.p, b2.p));
  };
  const uint16_t c1 = uint16_t(count1);
  size_t i = 0, j = 0;
  while (i + 1 < count1 || j + 1 < count2) {
    const float d1 = distance(1, i + 1, 0, j), d2 = distance(1, i, 0, j + 1);
    if (d2 < d1) {
      addTriangle(uint16_t(c1 + j), uint16_t(c1 + j + 1), uint16_t(i));
      ++j;
    } else if (d1 < d2) {
      addTriangle(uint16_t(c1 + j), uint16_t(i + 1), uint16_t(i));
      ++i;
    } else {
      ++i, ++j;
    }
  }
  // The walk may end past a list: the closing pair uses the last entries.
  i = std::min(i, count1 - 1), j = std::min(j, count2 - 1);
  auto plain = [&sides, &lists](int s1, size_t a, int s0, size_t b2) {
    return Length(Sub(sides[s1][lists[s1][a]].p, sides[s0][lists[s0][b2]].p));
  };
  const float da = plain(1, 0, 0, count2 - 1), db = plain(1, count1 - 1, 0, 0);
  if (db <= da) {
    addTriangle(uint16_t(c1 + j), start0, uint16_t(i));
    addTriangle(start0, start1, uint16_t(i));
  } else {
    addTriangle(uint16_t(c1 + j), start1, uint16_t(i));
    addTriangle(uint16_t(c1 + j), start0, start1);
  }
}

// The road's published arrays (positions, face normals, indices) in place of the old ones.
void PublishMesh(TerrainRoad& road, const std::vector<TerrainVertex>& mesh, const std::vector<uint16_t>& tris,
                 const std::vector<Vec3>& faceNormals) {
  const size_t triangles = tris.size() / 3;
  FreeArrayPtr(road.vertices), FreeArrayPtr(road.normals), FreeArrayPtr(road.indices);
  road.b.vertexCount = int32_t(mesh.size()), road.b.triangleCount = int32_t(triangles);
  road.vertices = NewArray<Vec3>(mesh.size());
  for (size_t k = 0; road.vertices && k < mesh.size(); ++k) road.vertices[k] = {mesh[k].x, mesh[k].y, mesh[k].z};
  if (triangles > 0) {
    road.normals = NewArray<Vec3>(triangles);
    road.indices = NewArray<uint16_t>(tris.size());
    if (road.normals) std::memcpy(road.normals, faceNormals.data(), triangles * sizeof(Vec3));
    if (road.indices) std::memcpy(road.indices, tris.data(), tris.size() * sizeof(uint16_t));
  }
}

// The lit colours of the mesh vertices, with vertex normals that are the
// normalised sums of the face normals around each vertex. A seam copy (the
// last mesh vertices, one per entry of seamCopyOf) is one vertex with its
// original: the faces of both go to the original, and the copy takes its
// normal, so both are lit alike.
void ShadeMesh(std::vector<TerrainVertex>& mesh, const std::vector<uint16_t>& seamCopyOf,
               const std::vector<uint16_t>& tris, const std::vector<Vec3>& faceNormals, uint32_t colour) {
  const size_t triangles = tris.size() / 3, sideVertices = mesh.size() - seamCopyOf.size();
  auto original = [&](uint16_t i) { return SeamOriginal(seamCopyOf, mesh.size(), i); };
  std::vector<Vec3> vn(mesh.size(), Vec3{0, 0, 0});
  for (size_t k = 0; k < triangles; ++k)
    for (int c = 0; c < 3; ++c) {
      const uint16_t i = original(tris[3 * k + size_t(c)]);
      vn[i] = Add(vn[i], faceNormals[k]);
    }
  for (size_t i = sideVertices; i < mesh.size(); ++i) vn[i] = vn[seamCopyOf[i - sideVertices]];
  for (Vec3& n : vn) n = Normalized(n);
  DoorLitVertices(DWORD(mesh.size()), 0xFFFFFFFFu, colour, 0, &mesh[0].x, sizeof(TerrainVertex), &vn[0].x,
                  sizeof(Vec3), &mesh[0].diffuse, sizeof(TerrainVertex), 0);
}

}  // namespace

int RoadBuilder::FinishSides() {
  openEndsMade_ = false;  // the ends follow the mesh made here
  if (sides_[0].empty() && sides_[1].empty()) return 0;
  if (sides_[0].size() < 2 || sides_[1].size() < 2) {
    LogFormat("qorTerrain: road \"%s\": sides of %d and %d vertices cannot be stitched; the road gets no mesh", name,
              int(sides_[1].size()), int(sides_[0].size()));
    return 0;
  }
  const float length = centreCurve.GetLength();
  const bool closed = centreCurve.closed != 0;
  float repeat[2] = {repeat_[0], repeat_[1]};
  if (closed)
    for (int layer = 0; layer < 2; ++layer)
      repeat[layer] = WholeLoopRepeat(length, repeat_[layer], b.slots[layer].mirror != 0);
  for (int s = 0; s < 2; ++s) PrepareSide(sides_[s], list_[s], length, repeat);
  const size_t count1 = list_[1].size(), count2 = list_[0].size();
  // A closed road's mesh holds two more: the seam copies of both sides' first vertices.
  const size_t vertices = count1 + count2 + (closed ? 2 : 0);
  if (vertices > 65535) {
    LogFormat("qorTerrain: road \"%s\": a mesh of %d vertices cannot be indexed with 16 bits; the road gets no mesh",
              name, int(vertices));
    meshRefused = 1;
    list_[0].clear(), list_[1].clear();
    return 0;
  }
  MeshVertices(sides_, list_, scale_, mesh_);
  seamCopyOf_.clear();
  if (closed) seamCopyOf_ = AppendSeamCopies(sides_, list_, length, repeat, mesh_);
  const uint16_t start1 = closed ? uint16_t(count1 + count2) : 0;
  const uint16_t start0 = closed ? uint16_t(count1 + count2 + 1) : uint16_t(count1);
  int errors = 0;
  ZipSides(sides_, list_, start1, start0,
           [this, &errors](uint16_t i0, uint16_t i1, uint16_t i2) { errors += AddRoadTriangle(i0, i1, i2) ? 0 : 1; });
  const size_t triangles = tris_.size() / 3;
  if (triangles > 65535) {
    LogFormat("qorTerrain: road \"%s\": %d triangles cannot be named with 16 bits; the road gets no mesh", name,
              int(triangles));
    meshRefused = 1;
    tris_.clear(), faceNormals_.clear();
    return errors;
  }
  PublishMesh(*this, mesh_, tris_, faceNormals_);
  StationRanges();
  if (builder::Definition().computeShading && !mesh_.empty()) ShadeMesh(mesh_, seamCopyOf_, tris_, faceNormals_, b.colour);
  return errors;
}

}  // namespace qorterrain::builder
