// The road test of the build's leaves: how the road meets a leaf (not at
// all, wholly inside, or cutting across it), the marks it leaves on the leaf
// and the road and side references it records for the cell.
#include "qor/platform/assert.h"
#include "records/records_internal.h"
#include "road_builder.h"
#include "road_cut.h"

namespace qorterrain::builder {

namespace {

// A leaf's edges against the road: edge A (corner 1 - corner 0), B (corner 2
// - corner 0) and C (corner 1 - corner 2), each with its edge code and, when it
// crosses one side once, the crossing point and the crossed segment.
struct LeafEdges {
  Vec3 c[3];
  uint32_t code[3] = {};
  Vec3 point[3] = {};
  int32_t segment[3] = {};
};

// How the road meets a leaf: not at all, wholly inside, or cutting across it.
enum class RoadContact { kNone, kInside, kCut };

RoadContact ClassifyLeaf(const BuildContext& bc, RoadBuilder* road, BuildNode* n, LeafEdges* e) {
  const Vec3* c = e->c;
  Corners(bc, n, &e->c[0], &e->c[1], &e->c[2]);
  // Far from the centre line every edge lies beyond the same side: nothing to classify.
  const Box2 box = BoxOf(c);
  if (!road->NearRoad(box.x0, box.z0, box.x1, box.z1)) return RoadContact::kNone;
  const uint32_t A = e->code[0] = road->ClassifyEdge(c[1], c[0], &e->point[0], &e->segment[0]);
  const uint32_t B = e->code[1] = road->ClassifyEdge(c[2], c[0], &e->point[1], &e->segment[1]);
  const uint32_t C = e->code[2] = road->ClassifyEdge(c[1], c[2], &e->point[2], &e->segment[2]);
  if (A == B && B == C && A != 0 && !(A & kEdgeAnyEndInside)) return RoadContact::kNone;
  // Codes that differ without any crossing come from the open ends of a road
  // (past its last points both sides see the inside) or from a curve query
  // that could not decide: the corners' distances from the centre line decide.
  // Wholly within half the width counts as inside; anything else stays
  // outside the road (the road's mesh ends at its last side vertices).
  if (A == kEdgeAnyEndInside && B == kEdgeAnyEndInside && C == kEdgeAnyEndInside) return RoadContact::kInside;
  if ((A | B | C) & kEdgeCrosses) return RoadContact::kCut;
  if (!road->WithinRoad(c[0]) || !road->WithinRoad(c[1]) || !road->WithinRoad(c[2])) return RoadContact::kNone;
  return RoadContact::kInside;
}

// Gives a touched leaf its side reference; false when the cell holds no more.
bool KeepSideRef(RoadWork& work, CellRoads& cell, BuildNode* n) {
  if (n->sideRef) return true;
  if (cell.sides.size() >= 65535) {
    if (!work.refsRefused++) LogMessage("qorTerrain: a cell holds 65,535 road side references; further cuts stay open");
    return false;
  }
  cell.sides.push_back(n);
  n->sideRef = uint16_t(cell.sides.size());
  return true;
}

// How one side of the road cuts a leaf: the side, the edges it crosses,
// the corners inside the road, the apex of the fan (a corner outside) and the
// edges whose crossings are the cut's first and second points.
struct LeafCut {
  int side = 0, outside = 0, e1 = 0, e2 = 0;
  bool cross[3] = {}, in[3] = {};
};

// The corner where the two crossed edges meet (the tip), the other two, and
// the edges whose crossings are the cut's first and second points.
struct CutTip {
  int tip, other[2], e1, e2;
};
CutTip TipOf(const bool cross[3], const bool in[3]) {
  if (cross[0] && cross[2]) return in[1] ? CutTip{1, {0, 2}, 2, 0} : CutTip{1, {0, 2}, 0, 2};
  if (cross[0] && cross[1]) return in[0] ? CutTip{0, {1, 2}, 0, 1} : CutTip{0, {1, 2}, 1, 0};
  return in[2] ? CutTip{2, {0, 1}, 1, 2} : CutTip{2, {0, 1}, 2, 1};
}

// The cut of a leaf whose edges cross one side of the road; false when the
// leaf must be split (its edges cross both sides, or a side more than once).
bool CutOf(RoadBuilder* road, const LeafEdges& e, LeafCut* cut) {
  const uint32_t A = e.code[0], B = e.code[1], C = e.code[2], all = A | B | C;
  if (all & kEdgeUncuttable) return false;
  if ((all & kEdgeCrossesOnce) == kEdgeCrossesOnce) return false;
  const bool xa = A & kEdgeCrossesOnce, xb = B & kEdgeCrossesOnce, xc = C & kEdgeCrossesOnce;
  const int crossings = int(xa) + int(xb) + int(xc);
  if (crossings != 2) {
    QOR_ASSERT(crossings != 0);
    return false;
  }
  cut->cross[0] = xa, cut->cross[1] = xb, cut->cross[2] = xc;
  cut->side = xa ? ((A & kEdgeCrossesSecond) ? 1 : 0) : ((B & kEdgeCrossesSecond) ? 1 : 0);
  cut->in[0] = (A & kEdgeEndInside) != 0, cut->in[1] = (A & kEdgeStartInside) != 0;
  cut->in[2] = (B & kEdgeStartInside) != 0;
  const CutTip t = TipOf(cut->cross, cut->in);
  int outside = t.tip;
  if (cut->in[t.tip]) {
    const int side = cut->side, e1 = t.e1, e2 = t.e2;
    const float t0 = road->SectionTurn(e.c[t.other[0]], side, e.point[e1], e.point[e2], e.segment[e1], e.segment[e2]);
    const float t1 = road->SectionTurn(e.c[t.other[1]], side, e.point[e1], e.point[e2], e.segment[e1], e.segment[e2]);
    if (t0 < 0 && t1 < 0) return false;
    outside = t0 > t1 ? t.other[0] : t.other[1];
  }
  cut->outside = outside, cut->e1 = t.e1, cut->e2 = t.e2;
  return true;
}

// Marks the leaf as cut and records its road reference; the cut stays open
// when the cell holds no more references.
void RecordCut(RoadWork& work, CellRoads& cell, BuildNode* n, const LeafEdges& e, const LeafCut& cut) {
  if (cell.refs.size() >= 65535) {
    if (!work.refsRefused++) LogMessage("qorTerrain: a cell holds 65,535 road references; further cuts stay open");
    return;
  }
  const bool *in = cut.in, *x = cut.cross;
  n->flags2 |= uint16_t((in[0] ? kFlags2InsideA : 0) | (in[1] ? kFlags2InsideB : 0) | (in[2] ? kFlags2InsideC : 0));
  n->flags2 |= uint16_t((x[0] ? kFlags2CrossA : 0) | (x[1] ? kFlags2CrossB : 0) | (x[2] ? kFlags2CrossC : 0));
  n->flags2 |= uint16_t(kFlags2ApexA << cut.outside);
  n->flags2 &= uint16_t(~kFlags2Unfinished);
  RoadRefBuild r;
  r.leaf = n, r.side = cut.side, r.outside = cut.outside;
  r.segment[0] = e.segment[cut.e1], r.segment[1] = e.segment[cut.e2];
  r.point[0] = e.point[cut.e1], r.point[1] = e.point[cut.e2];
  cell.refs.push_back(std::move(r));
  n->roadRef = uint16_t(cell.refs.size());
}

}  // namespace

int RoadTestLeaf(BuildContext& c, BuildNode* n, int markOnly) {
  RoadBuilder* road = c.roads.road;
  if (!road) return 1;
  LeafEdges e;
  const RoadContact contact = ClassifyLeaf(c, road, n, &e);
  if (contact == RoadContact::kNone) return 1;
  n->flags2 |= kFlags2Road | kFlags2Unfinished;
  if (markOnly) return 1;
  CellRoads& cell = CellRoadsOf(c, n);
  if (!KeepSideRef(c.roads, cell, n)) return 1;
  if (contact == RoadContact::kInside) {
    n->flags2 |= kFlags2InsideRoad;
    return 1;
  }
  LeafCut cut;
  if (!CutOf(road, e, &cut)) return 0;
  RecordCut(c.roads, cell, n, e, cut);
  return 1;
}
}  // namespace qorterrain::builder
