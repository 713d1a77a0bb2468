// The builder's side of the debug viewport: when a curve query of a road meets
// a segment it cannot classify, the road's side curves and the segment are
// drawn in plan view. Headless the picture is written beside the log and the
// build goes on at once.
#include "road_builder.h"

namespace qorterrain::build {

RoadBuilder*& DebugRoad() {
  static RoadBuilder* road = nullptr;
  return road;
}

void RoadCurveFailure(const D3DVECTOR* start, const D3DVECTOR* end) {
  QOR_ASSERT(!"road curve: segment passes empty leaves on both sides without a crossing");
  LogFormat("qorTerrain: road curve query failed for the segment (%.3f, %.3f) - (%.3f, %.3f)", double(start->x),
            double(start->z), double(end->x), double(end->z));
}

}  // namespace qorterrain::build
