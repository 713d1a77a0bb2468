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

}  // namespace qorterrain
