#pragma once
// A polyline in the horizontal x, z plane, open or closed, with the queries and
// edits roads need: lengths and points along it, the nearest point, the side a
// point lies on, crossings with a segment, parallel curves, removal of
// degenerate segments and loops, and resampling. Sides, crossings and boxes use
// x and z; lengths and distances use all three coordinates. A point lies on the
// positive side of a segment A -> B when (p - A).x (B - A).z - (p - A).z (B - A).x
// > 0: the right-hand side of the direction of travel seen from above.
#include <cstdint>

#include "qor/platform/d3dtypes.h"
#include "qor/utils/quadtree.h"

// IntersectSegment flags.
#define QORUTILS_CURVE_A_POSITIVE 16u
#define QORUTILS_CURVE_B_POSITIVE 32u
#define QORUTILS_CURVE_CROSS_ONCE 0x200u
#define QORUTILS_CURVE_CROSS_MANY 0x400u
#define QORUTILS_CURVE_OTHER_SIDE 0x800u
#define QORUTILS_CURVE_POSITIVE_SIDE 0x1000u

// Called when a segment passes empty leaves on both sides of a curve without
// reaching a segment (a damaged tree). The result is ignored.
typedef int (*CurveFailureHandler)(const D3DVECTOR* start, const D3DVECTOR* end);
// null restores the default (a debug assertion).
void SetCurveFailureHandler(CurveFailureHandler handler);

class Curve {
 public:
  int32_t count = 0;
  int32_t closed = 0;
  int32_t orientation = 0;
  float length = 0;
  float bounds[4] = {};  // x min, z min, x max, z max
  D3DVECTOR* points = nullptr;
  float* lengths = nullptr;
  QuadTree* tree = nullptr;
  uint8_t* hits = nullptr;
  float searchStep = 10.0f;

  Curve() = default;
  Curve(const Curve&) = delete;
  Curve& operator=(const Curve&) = delete;
  virtual ~Curve() { Free(); }

  // Copies the points; a curve that still holds points releases them first.
  // A null array or a count below 1 leaves the curve empty (debug assertion).
  void SetPoints(const D3DVECTOR* source, int32_t n, int32_t isClosed);
  void Free();
  int32_t GetPointCount() const { return count; }
  D3DVECTOR* GetPoints() const { return points; }
  float GetLength() const { return length; }
  int32_t GetOrientation() const { return orientation; }
  QuadTree* GetQuadTree() const { return tree; }
  void SetSearchStep(float step) { searchStep = step; }

  void BuildQuadTree(float minimumSize);
  int SegmentInBox(int32_t i, float xMin, float zMin, float xMax, float zMax) const;
  float DistanceAlong(const D3DVECTOR* p, float* distance = nullptr, D3DVECTOR* nearest = nullptr,
                      int32_t* segment = nullptr);
  // Writes nothing for a distance at or beyond the length.
  void PointAt(D3DVECTOR* out, float d) const;
  int SideOf(const D3DVECTOR* p);
  // Flags of a -> b against the curve (CURVE_*). Without a crossing both ends
  // normally share one side (QORUTILS_CURVE_OTHER_SIDE or QORUTILS_CURVE_POSITIVE_SIDE). An end
  // beyond an open end of the curve has no defined side: a segment that goes
  // round the end may answer only QORUTILS_CURVE_A_POSITIVE and QORUTILS_CURVE_B_POSITIVE. Ends
  // on different sides without a crossing anywhere else are a debug assertion.
  uint32_t IntersectSegment(const D3DVECTOR* a, const D3DVECTOR* b, D3DVECTOR* crossing, int32_t* segment = nullptr);
  int SegmentsIntersect(int32_t i, int32_t j, D3DVECTOR* out) const;
  float LengthBetween(const D3DVECTOR* pA, const D3DVECTOR* pB, int32_t i, int32_t j) const;
  // With a turn that changes sign along the section the walk stops and the sum so far is the result.
  float SectionTurn(const D3DVECTOR* p, const D3DVECTOR* pA, const D3DVECTOR* pB, int32_t i, int32_t j) const;
  int Resample(const D3DVECTOR* pA, const D3DVECTOR* pB, int32_t i, int32_t j, float sectionLength, int32_t n,
               D3DVECTOR* out) const;
  void Offset(float d, Curve* out) const;
  void OffsetRight(float d, Curve* out) const { Offset(d, out); }
  void OffsetLeft(float d, Curve* out) const { Offset(-d, out); }
  void Correct();
  void RemoveZeroSegments();
  void CutLoops();
  int CutLoop(int32_t i);
  void RemovePoint(int32_t i);

 private:
  void ComputeLengthsAndBounds();
  void ComputeOrientation();
  // Whether p, nearest to segment i, lies beyond the first or last point of an open curve.
  bool BeyondOpenEnd(const D3DVECTOR& p, int32_t i) const;
};

float PointSegmentDistance(const D3DVECTOR* p, const D3DVECTOR* a, const D3DVECTOR* b, D3DVECTOR* nearest);
int SegmentCross2D(const D3DVECTOR* p0, const D3DVECTOR* p1, const D3DVECTOR* q0, const D3DVECTOR* q1,
                   D3DVECTOR* out);
uint32_t SegmentIntersect2D(const D3DVECTOR* a0, const D3DVECTOR* a1, const D3DVECTOR* b0, const D3DVECTOR* b1,
                            D3DVECTOR* out, float* distanceA0, float* distanceA1);
float TurnOf(const D3DVECTOR* p, const D3DVECTOR* a, const D3DVECTOR* b);
int SectionDirection(int32_t i, int32_t j, int32_t n);
