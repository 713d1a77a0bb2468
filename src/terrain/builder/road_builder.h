#pragma once
// The road builder: a road's centre and side curves, the side vertices that
// the cuts of the terrain triangles leave along both sides, the road mesh
// stitched from them, and the lookups that keep the build of a long road over
// a large field from searching whole arrays (side vertices by position, road
// triangles by station, centre segments by area).
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "builder_internal.h"
#include "qor/terrain/builder.h"
#include "qor/utils/curve.h"
#include "records/records_internal.h"

namespace qorterrain::builder {

// Stations measure the way along the centre curve: 0 at its first point,
// kStations at its last. A triangle whose corners' stations lie more than
// kStationWrap apart straddles the start of a closed road: the corners below
// kStationWrap are taken a whole road (kStations) further on.
constexpr float kStations = 1000.0f;
constexpr float kStationWrap = 500.0f;
// The lowest and highest station of a triangle's corners, past the start of
// a closed road where the triangle straddles it.
struct StationRange {
  float low, high;
};
StationRange StationsOf(float s0, float s1, float s2);
// Whether the range (low, high) of a triangle meets the range asked for; a
// range starting below the one asked for is taken kStations further when the
// asked one reaches kStations.
inline bool StationsMeet(StationRange r, float low, float high) {
  if (high >= kStations && r.low < low) r.low += kStations, r.high += kStations;
  return r.low <= high && r.high >= low;
}

// One side vertex: position, station along the centre curve (0..kStations), the
// along-road texture coordinates of the two layers and the piece number.
struct RoadSideVertex {
  Vec3 p;
  float station = 0;
  float t1 = 0, t2 = 0;
  int piece = 0;
};

// Segments of a polyline sorted into square buckets of the x, z plane.
class SegmentGrid {
 public:
  void Build(const D3DVECTOR* points, int32_t count, float bucket);
  void Clear();
  bool Empty() const { return segments_ == 0; }
  // Calls f(segment) for every segment whose box meets the box (repeats possible).
  template <class F>
  void ForEachNear(float x0, float z0, float x1, float z1, F f) const;
  // The nearest point of the polyline within radius of (x, z) (horizontal);
  // false when no segment comes that close.
  bool Nearest(float x, float z, float radius, Vec3* point, float* distance, int32_t* segment = nullptr) const;
  // Whether any segment's box meets the box.
  bool AnyNear(float x0, float z0, float x1, float z1) const;

 private:
  const D3DVECTOR* points_ = nullptr;
  int32_t segments_ = 0;
  float bucket_ = 1, x0_ = 0, z0_ = 0;
  int columns_ = 0, rows_ = 0;
  std::vector<std::vector<int32_t>> cells_;
};

template <class F>
void SegmentGrid::ForEachNear(float x0, float z0, float x1, float z1, F f) const {
  if (segments_ == 0) return;
  int c0 = int((x0 - x0_) / bucket_), c1 = int((x1 - x0_) / bucket_);
  int r0 = int((z0 - z0_) / bucket_), r1 = int((z1 - z0_) / bucket_);
  if (!(x1 >= x0_) || !(z1 >= z0_)) return;
  c0 = c0 < 0 ? 0 : c0, r0 = r0 < 0 ? 0 : r0;
  c1 = c1 >= columns_ ? columns_ - 1 : c1, r1 = r1 >= rows_ ? rows_ - 1 : r1;
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c)
      for (int32_t s : cells_[size_t(r) * size_t(columns_) + size_t(c)]) f(s);
}

// Where a point lies against the road (RoadBuilder::PointState).
constexpr int kPointInside = 1;        // within half the width of the centre line
constexpr int kPointBeyondFirst = 2;   // beyond the first side curve (the negative side)
constexpr int kPointBeyondSecond = 4;  // beyond the second side curve (the positive side)

// The edge code of a - b against the side curves (RoadBuilder::ClassifyEdge).
// An edge that crosses no curve carries its ends' states, a's in bits 0-3 and
// b's in bits 4-7 (both the same then). An edge that crosses one curve once
// carries the crossed curve's bit with its ends' states (one inside, the
// other beyond that curve). An edge that crosses both curves, or one of them
// more than once, carries only that bit: no fan can cut its leaf.
constexpr int kEdgeEndShift = 4;  // the state of b: state << kEdgeEndShift
constexpr uint32_t EdgeStates(int a, int b) { return uint32_t(a) | uint32_t(b) << kEdgeEndShift; }
constexpr uint32_t kEdgeStartInside = EdgeStates(kPointInside, 0);  // 0x01
constexpr uint32_t kEdgeEndInside = EdgeStates(0, kPointInside);    // 0x10
constexpr uint32_t kEdgeAnyEndInside = kEdgeStartInside | kEdgeEndInside;
constexpr uint32_t kEdgeCrossesBoth = 0x100;        // each curve once
constexpr uint32_t kEdgeCrossesFirstMany = 0x200;   // the first curve more than once
constexpr uint32_t kEdgeCrossesSecondMany = 0x400;  // the second curve more than once
constexpr uint32_t kEdgeCrossesFirst = 0x1000;      // the first curve once, the second not
constexpr uint32_t kEdgeCrossesSecond = 0x2000;     // the second curve once, the first not
constexpr uint32_t kEdgeUncuttable = kEdgeCrossesBoth | kEdgeCrossesFirstMany | kEdgeCrossesSecondMany;
constexpr uint32_t kEdgeCrossesOnce = kEdgeCrossesFirst | kEdgeCrossesSecond;
constexpr uint32_t kEdgeCrosses = kEdgeUncuttable | kEdgeCrossesOnce;  // any crossing
static_assert(kEdgeAnyEndInside == 0x11 && kEdgeUncuttable == 0x700 && kEdgeCrosses == 0x3700);

class RoadBuilder : public TerrainRoad {
 public:
  explicit RoadBuilder(const char* name);
  ~RoadBuilder() override;

  // Control points in height-field samples; E_FAIL (message logged) for bad input.
  HRESULT SetSpline(int count, const POINT* points, int closed);
  HRESULT SetWidth(float width);
  HRESULT SetLayer(int layer, const char* texture, float scale, float repeat, int flag);
  bool Complete() const;

  // The edge code of a - b against the side curves (kEdge*), with the
  // crossing point and its segment index on the crossed curve.
  uint32_t ClassifyEdge(const Vec3& a, const Vec3& b, Vec3* point, int32_t* segment);
  // Whether the box (grown by the road width) comes near the centre line.
  bool NearRoad(float x0, float z0, float x1, float z1) const;
  // kPointInside within half the width of the centre line, kPointBeyondFirst
  // beyond it on the first (negative) side, kPointBeyondSecond on the second.
  int PointState(const Vec3& p) const;
  // Whether the point lies within half the width of the centre line (horizontally).
  bool WithinRoad(const Vec3& p) const;
  float SectionTurn(const Vec3& corner, int side, const Vec3& p1, const Vec3& p2, int32_t s1, int32_t s2) const;
  float LengthBetween(int side, const Vec3& p1, const Vec3& p2, int32_t s1, int32_t s2) const;
  void Resample(int side, float length, const Vec3& p1, const Vec3& p2, int32_t s1, int32_t s2, int n,
                Vec3* out) const;
  // Station (0..kStations) of a point on the centre curve.
  float StationOf(const Vec3& p);
  uint16_t AddSideVertex(const Vec3& point, int side);
  const RoadSideVertex& SideVertex(int side, uint16_t i) const { return sides_[side][i]; }

  // Stitches the mesh from both sides; returns the road errors: the
  // triangles facing down, left out.
  int FinishSides();
  void CreatePieces(Terrain* t);
  void BlendHeights(Vec3* positions, int count);
  // Road triangles whose station range meets the range (low, high), in index
  // order (StationsMeet).
  void TrianglesInRange(float low, float high, std::vector<uint16_t>* out) const;
  // The road triangles that a plain test of every triangle would give (test builds compare).
  void TrianglesInRangeSlow(float low, float high, std::vector<uint16_t>* out) const;

  // The mesh triangles (from FinishSides on) whose x, z box meets the box, in
  // index order; the corners of one of them.
  void MeshTrianglesNear(float x0, float z0, float x1, float z1, std::vector<uint32_t>* out);
  uint32_t MeshTriangleCount() const { return uint32_t(tris_.size() / 3); }
  void MeshTriangle(uint32_t k, Vec3 out[3]) const;
  // The parts below the water plane, at y = 0, of the mesh triangles that go
  // to the cell (by their centroid, as the pieces), each in the terrain's winding.
  void WaterParts(Terrain* t, int cellIndex, std::vector<Vec3>* out);

  Curve centreCurve, sideCurve[2];
  float halfWidth = 10.0f;
  int overflowed = 0;   // the spline gave more centre points than a road holds
  // Plain walks over whole arrays in place of the indexed side-vertex and
  // station lookups (a test switch, set as the build starts).
  bool plainLookups = false;
  int meshRefused = 0;  // the mesh would need more than 16-bit indices

 private:
  // An end of an open road as the blending sees it: the line across the road
  // where its mesh ends, between the last side vertices of both sides (or,
  // for a road without a mesh, across the centre curve's end point), the unit
  // direction out of the road across that line, the centre segment nearest
  // to the line's middle, and the field's height under the curve's end point
  // (what a road without a mesh blends towards).
  struct OpenEnd {
    Vec3 a, b;
    float outX = 0, outZ = 0;
    int32_t segment = 0;
    bool last = false;    // the end at the curve's last point (else its first)
    bool meshed = false;  // a and b are the mesh's corners, with the road's heights
    float height = 0;
  };
  void FreeBuilt();
  void MakeOpenEnds();
  // The open end that the grid vertex at p lies past, whose nearest centre
  // point is on the given segment; null when none.
  const OpenEnd* PastOpenEnd(const Vec3& p, int32_t segment) const;
  float EndHeight(const OpenEnd& end, const Vec3& onLine) const;
  // Adds a mesh triangle facing up; false for one facing down (a road error),
  // left out like a degenerate one.
  bool AddRoadTriangle(uint16_t i0, uint16_t i1, uint16_t i2);
  // The mesh vertex a mesh vertex stands for: itself, or for a copy at the
  // seam of a closed road the first vertex of its side.
  uint16_t MeshOriginal(uint16_t i) const;
  const RoadSideVertex& MeshSideVertex(uint16_t i) const;
  void StationRanges();

  float scale_[2] = {1.0f, 1.0f}, repeat_[2] = {10.0f, 10.0f};
  bool hasSpline_ = false, hasWidth_ = false;
  std::vector<RoadSideVertex> sides_[2];
  std::unordered_map<uint64_t, std::vector<uint16_t>> sideIndex_[2];
  std::vector<uint16_t> list_[2];
  std::vector<TerrainVertex> mesh_;
  // A closed road's mesh ends with copies of the first vertex of each side
  // (the second side's first), whose texture coordinates go on from the
  // last vertices across the seam: the mesh index of each copy's original.
  std::vector<uint16_t> seamCopyOf_;
  std::vector<uint16_t> tris_;
  std::vector<Vec3> faceNormals_;
  std::vector<float> ranges_;        // low, high per triangle
  std::vector<uint16_t> byLow_;  // triangles by lowest station
  float maxSpan_ = 0;            // longest station range of a triangle
  SegmentGrid centreGrid_;
  std::vector<OpenEnd> openEnds_;
  bool openEndsMade_ = false;
  // Mesh triangles by square buckets, and by the cell of their centroid (made on first use).
  float meshBucket_ = 8.0f;
  std::unordered_map<uint64_t, std::vector<uint32_t>> meshGrid_;
  std::vector<std::vector<uint32_t>> byCell_;
};

// The first road of the terrain's list, as a builder (null when none or not built here).
RoadBuilder* FirstRoad(Terrain* t);
// The road the debug viewport draws (the road being cut), or null.
RoadBuilder*& DebugRoad();

}  // namespace qorterrain::builder
