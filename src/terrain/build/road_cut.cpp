// The road's cut through the terrain's triangle trees: the road test that
// marks leaves and records road and side references, the polylines of the
// references, their packing into the cells, the fans and closing triangles of
// cut leaves, their normals, the links of the leaves to the road triangles
// above them, and the passes that plug all of it into the build stages.
#include <algorithm>
#include <cmath>
#include <memory>

#include "road_builder.h"

namespace qorterrain::build {

namespace {

constexpr uint16_t kCrossA = 0x2, kCrossB = 0x4, kCrossC = 0x8;

// A road reference while the build runs.
struct RefBuild {
  BuildNode* leaf = nullptr;
  int side = 0;
  int32_t segment[2] = {};
  Vec3 point[2] = {};
  int outside = 0;
  std::vector<uint16_t> sideVertices;  // empty until the polyline is built (or when it failed)
  RoadReference* out = nullptr;
};

struct CellRoads {
  std::vector<RefBuild> refs;
  std::vector<BuildNode*> sides;  // leaves of the side references (1-based index = position + 1)
};

struct RoadWork {
  Terrain* t = nullptr;
  RoadBuilder* road = nullptr;
  std::vector<CellRoads> cells;
  int finishErrors = 0;  // triangles facing down, found while the sides were stitched
  int refsRefused = 0;
};

std::unique_ptr<RoadWork> g_work;

int RoundToInt(float v) { return v >= 0 ? int(v + 0.5f) : -int(-v + 0.5f); }

CellRoads& CellOf(const BuildNode* n) { return g_work->cells[size_t(n->cell)]; }

// A triangle of the fan or the closing triangle, in the terrain's winding.
void EmitUp(CellWork& w, BuildNode* n, uint16_t a, uint16_t b, uint16_t c) {
  const std::vector<Vec3>& p = ScratchPositions();
  Vec3 nn = Cross(Sub(p[b], p[a]), Sub(p[c], p[a]));
  if (nn.y < 0) std::swap(b, c);
  EmitRecord(w, n, a, b, c);
}

Vec3 UpNormal(const Vec3& a, const Vec3& b, const Vec3& c) {
  Vec3 n = Unit(Cross(Sub(c, a), Sub(b, a)));
  return n.y < 0 ? Scale(n, -1.0f) : n;
}

// The closing triangle of a cut leaf by its road flags; false for the cases
// whose fan covers the whole ground part.
bool ClosingTriangle(uint16_t flags2, const uint16_t corner[3], uint16_t first, uint16_t last, uint16_t out[3]) {
  switch (flags2 & kFlags2SplitCase) {
    case 0x20A: out[0] = corner[2], out[1] = first, out[2] = corner[0]; return true;
    case 0x20C: out[0] = corner[1], out[1] = corner[0], out[2] = last; return true;
    case 0x40C: out[0] = corner[1], out[1] = corner[0], out[2] = first; return true;
    case 0x416: out[0] = corner[2], out[1] = corner[1], out[2] = last; return true;
    case 0x80A: out[0] = corner[2], out[1] = last, out[2] = corner[0]; return true;
    case 0x816: out[0] = corner[2], out[1] = corner[1], out[2] = first; return true;
    default: return false;
  }
}

// ---- the road test ---------------------------------------------------------------------------------

int RoadTestPass(BuildNode* n, int markOnly) {
  RoadBuilder* road = g_work ? g_work->road : nullptr;
  if (!road) return 1;
  Vec3 c[3];
  Corners(n, &c[0], &c[1], &c[2]);
  // Far from the centre line every edge lies beyond the same side: nothing to classify.
  const float x0 = std::fmin(c[0].x, std::fmin(c[1].x, c[2].x)), x1 = std::fmax(c[0].x, std::fmax(c[1].x, c[2].x));
  const float z0 = std::fmin(c[0].z, std::fmin(c[1].z, c[2].z)), z1 = std::fmax(c[0].z, std::fmax(c[1].z, c[2].z));
  if (!road->NearRoad(x0, z0, x1, z1)) return 1;
  Vec3 pt[3] = {};
  int32_t sg[3] = {};
  const uint32_t A = road->ClassifyEdge(c[1], c[0], &pt[0], &sg[0]);
  const uint32_t B = road->ClassifyEdge(c[2], c[0], &pt[1], &sg[1]);
  const uint32_t C = road->ClassifyEdge(c[1], c[2], &pt[2], &sg[2]);
  if (A == B && B == C && A != 0 && !(A & 0x11)) return 1;
  // Codes that differ without any crossing come from the open ends of a road
  // (past its last points both sides see the inside) or from a curve query
  // that could not decide: the corners' distances from the centre line decide.
  // Wholly within half the width counts as inside; anything else stays
  // outside the road (the road's mesh ends at its last side vertices).
  bool allInside = A == 0x11 && B == 0x11 && C == 0x11;
  if (!allInside && !((A | B | C) & 0x3700)) {
    if (!road->WithinRoad(c[0]) || !road->WithinRoad(c[1]) || !road->WithinRoad(c[2])) return 1;
    allInside = true;
  }
  n->flags2 |= kRoadTouched | kRoadUnfinished;
  if (markOnly) return 1;
  CellRoads& cell = CellOf(n);
  if (!n->sideRef) {
    if (cell.sides.size() >= 65535) {
      if (!g_work->refsRefused++) LogMessage("qorTerrain: a cell holds 65,535 road side references; further cuts stay open");
      return 1;
    }
    cell.sides.push_back(n);
    n->sideRef = uint16_t(cell.sides.size());
  }
  if (allInside) {
    n->flags2 |= kFlags2InsideRoad;
    return 1;
  }
  const uint32_t all = A | B | C;
  if (all & 0x700) return 0;
  if ((all & 0x3000) == 0x3000) return 0;
  const bool xa = A & 0x3000, xb = B & 0x3000, xc = C & 0x3000;
  const int crossings = int(xa) + int(xb) + int(xc);
  if (crossings != 2) {
    QOR_ASSERT(crossings != 0);
    return 0;
  }
  const int side = xa ? ((A & 0x2000) ? 1 : 0) : ((B & 0x2000) ? 1 : 0);
  const bool in[3] = {(A & 0x10) != 0, (A & 0x01) != 0, (B & 0x01) != 0};
  int tip, other[2], e1, e2;  // e1, e2: the edges whose crossings are first and second
  bool tipInside;
  if (xa && xc) {
    tip = 1, other[0] = 0, other[1] = 2;
    tipInside = in[1];
    e1 = tipInside ? 2 : 0, e2 = tipInside ? 0 : 2;
  } else if (xa && xb) {
    tip = 0, other[0] = 1, other[1] = 2;
    tipInside = in[0];
    e1 = tipInside ? 0 : 1, e2 = tipInside ? 1 : 0;
  } else {
    tip = 2, other[0] = 0, other[1] = 1;
    tipInside = in[2];
    e1 = tipInside ? 1 : 2, e2 = tipInside ? 2 : 1;
  }
  int outside = tip;
  if (tipInside) {
    const float t0 = road->SectionTurn(c[other[0]], side, pt[e1], pt[e2], sg[e1], sg[e2]);
    const float t1 = road->SectionTurn(c[other[1]], side, pt[e1], pt[e2], sg[e1], sg[e2]);
    if (t0 < 0 && t1 < 0) return 0;
    outside = t0 > t1 ? other[0] : other[1];
  }
  if (cell.refs.size() >= 65535) {
    if (!g_work->refsRefused++) LogMessage("qorTerrain: a cell holds 65,535 road references; further cuts stay open");
    return 1;
  }
  n->flags2 |= uint16_t((in[0] ? 0x10 : 0) | (in[1] ? 0x20 : 0) | (in[2] ? 0x40 : 0));
  n->flags2 |= uint16_t((xa ? kCrossA : 0) | (xb ? kCrossB : 0) | (xc ? kCrossC : 0));
  n->flags2 |= uint16_t(0x200 << outside);
  n->flags2 &= uint16_t(~kRoadUnfinished);
  RefBuild r;
  r.leaf = n, r.side = side, r.outside = outside;
  r.segment[0] = sg[e1], r.segment[1] = sg[e2];
  r.point[0] = pt[e1], r.point[1] = pt[e2];
  cell.refs.push_back(std::move(r));
  n->roadRef = uint16_t(cell.refs.size());
  return 1;
}

// ---- polylines, packing ---------------------------------------------------------------------------

void BuildPolyline(BuildNode* leaf) {
  RoadBuilder* road = g_work ? g_work->road : nullptr;
  if (!road || !leaf->roadRef) return;
  RefBuild& r = CellOf(leaf).refs[leaf->roadRef - 1u];
  const float length = road->LengthBetween(r.side, r.point[0], r.point[1], r.segment[0], r.segment[1]);
  int n = RoundToInt(length / 5.0f) + 1;
  n = n < 2 ? 2 : n > 64 ? 64 : n;
  std::vector<Vec3> points(static_cast<size_t>(n));
  if (n == 2) {
    points[0] = r.point[0], points[1] = r.point[1];
  } else {
    road->Resample(r.side, length, r.point[0], r.point[1], r.segment[0], r.segment[1], n, points.data());
  }
  r.sideVertices.clear();
  for (const Vec3& p : points) {
    uint16_t i = road->AddSideVertex(p, r.side);
    if (i == 0xFFFF) {
      r.sideVertices.clear();
      return;
    }
    r.sideVertices.push_back(i);
  }
}

void PackCell(TerrainCell* cell) {
  if (!g_work) return;
  Terrain* t = g_work->t;
  CellRoads& w = g_work->cells[size_t(cell - t->cells)];
  // Road references: kept when their leaf stayed a leaf and has its polyline.
  int32_t kept = 0;
  for (RefBuild& r : w.refs) {
    if (!r.leaf->IsSplit() && r.leaf->roadRef && !r.sideVertices.empty()) {
      ++kept;
    } else if (!r.leaf->IsSplit() && r.leaf->roadRef) {
      r.leaf->flags2 |= kRoadUnfinished;  // a cut without a polyline stays open
      r.leaf->roadRef = 0;
    } else {
      r.leaf->roadRef = 0;
    }
  }
  if (kept > 0) cell->roadRefs = NewArray<RoadReference*>(uint64_t(kept));
  int32_t at = 0;
  for (RefBuild& r : w.refs) {
    if (r.sideVertices.empty() || r.leaf->IsSplit() || !r.leaf->roadRef || !cell->roadRefs) continue;
    RoadReference* out = new RoadReference;
    out->n = uint32_t(r.sideVertices.size());
    out->link = uint16_t(at + 1);
    out->rim = NewArray<uint16_t>(out->n);
    out->normals = NewArray<Vec3>(out->n - 1);
    cell->roadRefs[at++] = out;
    r.out = out;
    r.leaf->roadRef = out->link;
  }
  cell->h.roadRefCount = cell->roadRefsHeld = at;
  // Side references: kept when their leaf stayed a leaf.
  std::vector<BuildNode*> sides;
  for (BuildNode* leaf : w.sides) {
    if (leaf->IsSplit()) {
      leaf->sideRef = 0;
      continue;
    }
    sides.push_back(leaf);
  }
  if (!sides.empty()) cell->sideRefs = NewArray<RoadSideReference*>(sides.size());
  int32_t count = 0;
  for (BuildNode* leaf : sides) {
    if (!cell->sideRefs) {
      leaf->sideRef = 0;
      continue;
    }
    RoadSideReference* s = new RoadSideReference;
    s->road = g_work->road;
    s->link = uint16_t(count + 1);
    cell->sideRefs[count++] = s;
    leaf->sideRef = s->link;
  }
  cell->h.sideRefCount = cell->sideRefsHeld = count;
  w.sides.swap(sides);
}

// ---- fans, normals, links --------------------------------------------------------------------------

void EmitLeaves(int cellIndex, CellWork& cw) {
  if (!g_work) return;
  RoadBuilder* road = g_work->road;
  CellRoads& w = g_work->cells[size_t(cellIndex)];
  for (RefBuild& r : w.refs) {
    if (!r.out || !r.out->rim) continue;
    BuildNode* leaf = r.leaf;
    const uint32_t n = r.out->n;
    for (uint32_t k = 0; k < n; ++k) r.out->rim[k] = Lookups().free(road->SideVertex(r.side, r.sideVertices[k]).p);
    const uint16_t apex = leaf->vi[r.outside];
    r.out->apex = apex;
    for (uint32_t k = 0; k + 1 < n; ++k) EmitUp(cw, leaf, apex, r.out->rim[k], r.out->rim[k + 1]);
    uint16_t closing[3];
    if (ClosingTriangle(leaf->flags2, leaf->vi, r.out->rim[0], r.out->rim[n - 1], closing))
      EmitUp(cw, leaf, closing[0], closing[1], closing[2]);
  }
}

void LeafNormals(BuildNode* leaf, const Vec3* positions) {
  if (!g_work) return;
  TerrainCell* cell = &g_work->t->cells[leaf->cell];
  if (leaf->roadRef < 1 || leaf->roadRef > cell->h.roadRefCount) return;
  RoadReference* r = cell->roadRefs[leaf->roadRef - 1];
  if (!r->rim) return;
  uint16_t closing[3];
  if (ClosingTriangle(leaf->flags2, leaf->vi, r->rim[0], r->rim[r->n - 1], closing)) {
    Vec3 n = UpNormal(positions[closing[0]], positions[closing[1]], positions[closing[2]]);
    leaf->normal[0] = n.x, leaf->normal[1] = n.y, leaf->normal[2] = n.z;
  }
  for (uint32_t k = 1; r->normals && k < r->n; ++k)
    r->normals[k - 1] = UpNormal(positions[r->apex], positions[r->rim[k]], positions[r->rim[k - 1]]);
}

float LeafStation(RoadBuilder* road, const Vec3& p) { return road->StationOf(p); }

void LinkSides(BuildNode* leaf) {
  if (!g_work || !leaf->sideRef) return;
  RoadBuilder* road = g_work->road;
  TerrainCell* cell = &g_work->t->cells[leaf->cell];
  if (leaf->sideRef > cell->h.sideRefCount) return;
  RoadSideReference* s = cell->sideRefs[leaf->sideRef - 1];
  Vec3 c[3];
  Corners(leaf, &c[0], &c[1], &c[2]);
  float st[3] = {LeafStation(road, c[0]), LeafStation(road, c[1]), LeafStation(road, c[2])};
  float lo = std::fmin(st[0], std::fmin(st[1], st[2])), hi = std::fmax(st[0], std::fmax(st[1], st[2]));
  if (hi - lo > 500) {
    for (float& v : st)
      if (v < 500) v += 1000;
    lo = std::fmin(st[0], std::fmin(st[1], st[2])), hi = std::fmax(st[0], std::fmax(st[1], st[2]));
  }
  std::vector<uint16_t> found;
  road->TrianglesInRange(lo, hi, &found);
  if (found.size() > 65535) found.resize(65535);
  FreeArrayPtr(s->triangles);
  s->count = uint16_t(found.size());
  if (!found.empty()) {
    s->triangles = NewArray<uint16_t>(found.size());
    if (s->triangles) std::copy(found.begin(), found.end(), s->triangles); else s->count = 0;
  }
}

void MarkLeaves(TerrainCell* cell, TriangleNode* n) {
  if (!n) return;
  if (n->Split()) {
    MarkLeaves(cell, n->Left());
    MarkLeaves(cell, n->Right());
    return;
  }
  if (n->r.roadRef && n->r.roadRef <= cell->h.roadRefCount) cell->roadRefs[n->r.roadRef - 1]->leaf = n;
  if (n->r.sideRef && n->r.sideRef <= cell->h.sideRefCount) cell->sideRefs[n->r.sideRef - 1]->leaf = n;
}

void ExportCell(TerrainCell* cell) {
  MarkLeaves(cell, cell->root0);
  MarkLeaves(cell, cell->root1);
}

// ---- the stages over every road ----------------------------------------------------------------------

void BeginBuild(Terrain* t) {
  ModuleState& st = State();
  if (st.openRoad) {
    RoadBuilder* open = static_cast<RoadBuilder*>(st.openRoad);
    LogFormat("qorTerrain: road \"%s\" was never ended; the build goes on without it", open->name);
    delete open;
    st.openRoad = nullptr;
  }
  g_work = std::make_unique<RoadWork>();
  g_work->t = t;
  g_work->road = FirstRoad(t);
  g_work->cells.resize(size_t(t->h.cellCount));
  DebugRoad() = g_work->road;
}

void EndBuild() {
  g_work.reset();
  DebugRoad() = nullptr;
}

void FinishSidesPass(Terrain* t) {
  const int before = Context() ? Context()->roadErrors : 0;
  for (TerrainRoad* r = t->roads; r; r = r->Next())
    if (RoadBuilder* b = dynamic_cast<RoadBuilder*>(r)) b->FinishSides(t);
  if (g_work && Context()) g_work->finishErrors = Context()->roadErrors - before;
}

void CreatePiecesPass(Terrain* t) {
  // The stage resets the count before the pieces: the downward triangles the
  // stitching left out are counted again here, so that the log reports them.
  if (g_work && Context()) Context()->roadErrors += g_work->finishErrors;
  for (TerrainRoad* r = t->roads; r; r = r->Next())
    if (RoadBuilder* b = dynamic_cast<RoadBuilder*>(r)) b->CreatePieces(t);
}

void BlendPass(TerrainCell*, Vec3* positions, int count) {
  if (!g_work) return;
  for (TerrainRoad* r = g_work->t->roads; r; r = r->Next())
    if (RoadBuilder* b = dynamic_cast<RoadBuilder*>(r)) b->BlendHeights(positions, count);
}

}  // namespace

RoadBuilder* FirstRoad(Terrain* t) { return t ? dynamic_cast<RoadBuilder*>(t->roads) : nullptr; }

void CountRoadError() {
  if (Context()) ++Context()->roadErrors;
}

void InstallRoadPasses() {
  RoadPasses& p = Roads();
  p.finishSides = FinishSidesPass;
  p.roadTest = RoadTestPass;
  p.verifyLeaf = BuildPolyline;
  p.packCell = PackCell;
  p.blendHeights = BlendPass;
  p.createPieces = CreatePiecesPass;
  p.linkSides = LinkSides;
  p.beginBuild = BeginBuild;
  p.endBuild = EndBuild;
  p.emitLeaves = EmitLeaves;
  p.leafNormals = LeafNormals;
  p.exportCell = ExportCell;
}

namespace {
// The passes are in place as soon as the library is loaded.
const bool g_installed = (InstallRoadPasses(), true);
}  // namespace

}  // namespace qorterrain::build
