#pragma once
// The ways a road side divides a cut leaf, by the leaf's split case (the road
// word's kFlags2SplitCase bits), and the triangle of the leaf that the road's
// fan leaves beside it in each: the closing triangle the builder emits and the
// query reads. The fan runs from the leaf's apex along the rim points of the
// cut; in the cases listed here it covers only part of the leaf's ground, and
// the closing triangle covers the rest. Any other case needs none.
#include <cstdint>

#include "qor/terrain/terrain_file.h"

namespace qorterrain {

// A corner of a closing triangle: a corner of the leaf, or the first or last
// rim point of the cut.
enum class RoadCaseCorner : uint8_t { kLeaf0, kLeaf1, kLeaf2, kFirstRim, kLastRim };

struct RoadCase {
  uint16_t split;            // the split case (flags2 & kFlags2SplitCase)
  RoadCaseCorner corner[3];  // slot k: leaf corner k, or the rim point that takes its place
};

inline constexpr RoadCase kRoadCases[] = {
    {kFlags2ApexA | kFlags2CrossA | kFlags2CrossC,
     {RoadCaseCorner::kLeaf0, RoadCaseCorner::kFirstRim, RoadCaseCorner::kLeaf2}},
    {kFlags2ApexA | kFlags2CrossB | kFlags2CrossC,
     {RoadCaseCorner::kLeaf0, RoadCaseCorner::kLeaf1, RoadCaseCorner::kLastRim}},
    {kFlags2ApexB | kFlags2CrossB | kFlags2CrossC,
     {RoadCaseCorner::kLeaf0, RoadCaseCorner::kLeaf1, RoadCaseCorner::kFirstRim}},
    {kFlags2ApexB | kFlags2InsideA | kFlags2CrossA | kFlags2CrossB,
     {RoadCaseCorner::kLastRim, RoadCaseCorner::kLeaf1, RoadCaseCorner::kLeaf2}},
    {kFlags2ApexC | kFlags2CrossA | kFlags2CrossC,
     {RoadCaseCorner::kLeaf0, RoadCaseCorner::kLastRim, RoadCaseCorner::kLeaf2}},
    {kFlags2ApexC | kFlags2InsideA | kFlags2CrossA | kFlags2CrossB,
     {RoadCaseCorner::kFirstRim, RoadCaseCorner::kLeaf1, RoadCaseCorner::kLeaf2}},
};

// The case of a leaf's road word; null when its fan covers its whole ground part.
constexpr const RoadCase* FindRoadCase(uint16_t flags2) {
  for (const RoadCase& c : kRoadCases)
    if (c.split == (flags2 & kFlags2SplitCase)) return &c;
  return nullptr;
}

constexpr bool IsRimPoint(RoadCaseCorner c) { return c == RoadCaseCorner::kFirstRim || c == RoadCaseCorner::kLastRim; }

// The order in which a reader takes a case's three corners: as the table
// lists them (the query's beside-the-road triangle), or wound the other way
// and started at a corner of the leaf (the closing triangle the builder
// emits into the index lists).
enum class RoadCaseOrder { kAsListed, kReversedFromLeaf };

// The case of a leaf's road word as a triangle: its corners taken from
// corners (the leaf's a, b, c, then the first and the last rim point, in the
// order of RoadCaseCorner) in the reader's order. False for the cases that
// need none.
template <class T>
bool RoadCaseTriangle(uint16_t flags2, RoadCaseOrder order, const T (&corners)[5], T out[3]) {
  const RoadCase* rc = FindRoadCase(flags2);
  if (!rc) return false;
  int slot[3] = {0, 1, 2};
  if (order == RoadCaseOrder::kReversedFromLeaf) {
    // Reversed; one step on when that starts at the case's rim point.
    const int reversed[3] = {2, 1, 0};
    const int shift = IsRimPoint(rc->corner[reversed[0]]) ? 1 : 0;
    for (int k = 0; k < 3; ++k) slot[k] = reversed[(k + shift) % 3];
  }
  for (int k = 0; k < 3; ++k) out[k] = corners[int(rc->corner[slot[k]])];
  return true;
}

}  // namespace qorterrain
