// Binary triangle trees of the build: error, tessellation, the crack-free
// diamond split, the road test seam, water merging, the choice of reflected
// leaves, corner collection, face normals and the hand-over to the terrain's
// own triangle nodes.
#include <cmath>

#include "builder_internal.h"
#include "qor/platform/assert.h"
#include "records/records_internal.h"

namespace qorterrain::builder {

namespace {

// The packed midpoint of the hypotenuse (corner 1 - corner 2), remainders dropped.
uint16_t Midpoint(const BuildNode* n) {
  int u = ((n->pc[1] & 0xFF) + (n->pc[2] & 0xFF)) / 2, v = ((n->pc[1] >> 8) + (n->pc[2] >> 8)) / 2;
  return uint16_t(v << 8 | u);
}

// A split whose truncated midpoint lands on a corner, or in line with the
// corners of a child, would give a zero-area child: such a split is not made.
int64_t PackedArea2(uint16_t a, uint16_t b, uint16_t c) {
  int64_t ax = a & 0xFF, az = a >> 8, bx = b & 0xFF, bz = b >> 8, cx = c & 0xFF, cz = c >> 8;
  return (bx - ax) * (cz - az) - (cx - ax) * (bz - az);
}
bool Degenerate(const BuildNode* n) {
  uint16_t m = Midpoint(n);
  return PackedArea2(m, n->pc[0], n->pc[1]) == 0 || PackedArea2(m, n->pc[2], n->pc[0]) == 0;
}

BuildNode*& LinkTo(BuildNode* from, const BuildNode* to) {
  static BuildNode* none = nullptr;  // the answer for a link that is missing, null again each time
  if (from->base == to) return from->base;
  if (from->leftN == to) return from->leftN;
  if (from->rightN == to) return from->rightN;
  QOR_ASSERT(!"neighbour without a link back");
  none = nullptr;
  return none;
}

void MakeChildren(BuildContext& c, BuildNode* n) {
  uint16_t m = Midpoint(n);
  BuildNode* l = c.pool.New();
  BuildNode* r = c.pool.New();
  l->cell = r->cell = n->cell;
  l->pc[0] = m, l->pc[1] = n->pc[0], l->pc[2] = n->pc[1];
  r->pc[0] = m, r->pc[1] = n->pc[2], r->pc[2] = n->pc[0];
  const uint16_t f = n->flags1;
  l->flags1 =
      uint16_t(((f & kFlags1BorderLeft) ? kFlags1BorderHyp : 0) | ((f & kFlags1BorderHyp) ? kFlags1BorderRight : 0));
  r->flags1 =
      uint16_t(((f & kFlags1BorderRight) ? kFlags1BorderHyp : 0) | ((f & kFlags1BorderHyp) ? kFlags1BorderLeft : 0));
  n->left = l, n->right = r;
}

}  // namespace

NodePool::~NodePool() {
  for (BuildNode* chunk : chunks_) delete[] chunk;
}

BuildNode* NodePool::New() {
  if (used_ == kChunk) {
    chunks_.push_back(new BuildNode[kChunk]);
    used_ = 0;
  }
  ++count_;
  return &chunks_.back()[used_++];
}

void Corners(const BuildContext& c, const BuildNode* n, Vec3* c0, Vec3* c1, Vec3* c2) {
  const Terrain* t = c.t;
  *c0 = GridVertex(t, n->cell, n->pc[0]);
  *c1 = GridVertex(t, n->cell, n->pc[1]);
  *c2 = GridVertex(t, n->cell, n->pc[2]);
}

float NodeError(const BuildContext& c, const BuildNode* n, float* edgeLength) {
  Vec3 a, b, d;
  Corners(c, n, &a, &b, &d);
  float ex = b.x - a.x, ez = b.z - a.z;
  *edgeLength = std::sqrt(ex * ex + ez * ez);
  if (*edgeLength <= c.minEdge) return 0.0f;
  if (*edgeLength > c.maxEdge) return 100000.0f;
  float lo = std::fmin(a.y, std::fmin(b.y, d.y)), hi = std::fmax(a.y, std::fmax(b.y, d.y));
  if (lo < 0 && hi > 0 && hi - lo > 10.0f) return 100000.0f;
  Vec3 m{(a.x + b.x + d.x) / 3.0f, (a.y + b.y + d.y) / 3.0f, (a.z + b.z + d.z) / 3.0f};
  float e = 0;
  for (const Vec3* p : {&a, &b, &d, &m}) e = std::fmax(e, std::fabs(HeightFieldSample(p->x, p->z) - p->y));
  return e;
}

void Tessellate(BuildContext& c, BuildNode* n) {
  if (n->IsSplit()) {
    QOR_ASSERT(n->left && n->right);
    Tessellate(c, n->left);
    Tessellate(c, n->right);
    return;
  }
  float edge;
  float error = NodeError(c, n, &edge);
  if (edge <= 1.0f) return;
  int roadOk = RoadTest(c, n, 0);
  if ((edge <= c.minEdge && roadOk) || (error < c.maxError && roadOk)) return;
  if (!SplitNode(c, n)) return;
  Tessellate(c, n->left);
  Tessellate(c, n->right);
}

bool SplitNode(BuildContext& c, BuildNode* n, int depth) {
  if (n->IsSplit()) return true;
  if (depth > kMaxForcedSplitDepth || Degenerate(n)) return false;
  BuildNode* b = n->base;
  // A coarser base neighbour is split first, so that the two form a diamond.
  if (b && b->base != n) {
    ++c.forcedSplits;
    if (!SplitNode(c, b, depth + 1)) return false;
    b = n->base;
    QOR_ASSERT(b && b->base == n);
    if (!b || b->base != n) return false;
  }
  if (b && Degenerate(b)) return false;
  MakeChildren(c, n);
  BuildNode *l = n->left, *r = n->right;
  l->leftN = r, l->base = n->leftN;
  r->rightN = l, r->base = n->rightN;
  if (n->leftN) LinkTo(n->leftN, n) = l;
  if (n->rightN) LinkTo(n->rightN, n) = r;
  if (!b) return true;
  MakeChildren(c, b);
  BuildNode *bl = b->left, *br = b->right;
  bl->leftN = br, bl->base = b->leftN;
  br->rightN = bl, br->base = b->rightN;
  if (b->leftN) LinkTo(b->leftN, b) = bl;
  if (b->rightN) LinkTo(b->rightN, b) = br;
  // Across the shared hypotenuse: this node's left child meets the base's right child.
  l->rightN = br, r->leftN = bl;
  bl->rightN = r, br->leftN = l;
  return true;
}

int RoadTest(BuildContext& c, BuildNode* n, int markOnly) {
  n->flags2 |= kFlags2Tested;
  if (!c.t->roads) return 1;
  if (c.tests.roadTest) return c.tests.roadTest(c, n, markOnly);
  return RoadTestLeaf(c, n, markOnly);
}

void VerifyRoadTested(BuildContext& c, BuildNode* n) {
  if (!(n->flags2 & kFlags2Tested)) RoadTest(c, n, n->IsSplit() ? 1 : 0);
  if (!(n->flags2 & kFlags2Road)) return;
  if (n->IsSplit()) {
    VerifyRoadTested(c, n->left);
    VerifyRoadTested(c, n->right);
  } else if (n->roadRef) {
    BuildRoadPolyline(c, n);
  }
}

namespace {
// A leaf whose ground is not its own triangle (a road leaf) never merges: its
// corners would spread the water over the road beside it.
bool DryWater(const BuildNode* n) {
  return (n->flags1 & kFlags1Water) && !(n->flags1 & kFlags1CrossesWater) && !n->ownGround;
}
bool ChildrenWater(const BuildNode* n) { return n->IsSplit() && DryWater(n->left) && DryWater(n->right); }
}  // namespace

BuildNode* MergeWater(BuildNode* n) {
  if (n->flags1 & kFlags1Water) return nullptr;
  if (n->IsSplit()) {
    BuildNode* b = n->base;
    bool can = b ? (b->base == n && ChildrenWater(n) && ChildrenWater(b)) : ChildrenWater(n);
    if (can) {
      n->flags1 |= kFlags1Water;
      if (b) b->flags1 |= kFlags1Water;
      return n;
    }
  }
  if (!n->IsSplit()) return nullptr;
  if (BuildNode* merged = MergeWater(n->left)) return merged;
  return MergeWater(n->right);
}

WaterMerge::WaterMerge(const Terrain& t, std::vector<CellWork>& cells)
    : cells_(cells), columns_(t.h.cellsX), rows_(t.h.cellsZ), unmergeable_(cells.size(), false) {}

BuildNode* WaterMerge::Next() {
  for (size_t i = 0; i < cells_.size(); ++i) {
    if (unmergeable_[i]) continue;
    for (BuildNode* root : cells_[i].root)
      if (BuildNode* merged = MergeWater(root)) {
        Touched(merged->cell);
        if (merged->base) Touched(merged->base->cell);
        return merged;
      }
    unmergeable_[i] = true;
  }
  return nullptr;
}

// Whether a node may merge turns on the node, its children, the node across
// its base and that node's children: a merge of n and its base b changes it
// only for the parents of n and b and the nodes across their bases, which lie
// in the cells of n and b or next to them.
void WaterMerge::Touched(int cell) {
  const int row = cell / columns_, column = cell % columns_;
  for (int r = row - 1; r <= row + 1; ++r)
    for (int c = column - 1; c <= column + 1; ++c)
      if (r >= 0 && r < rows_ && c >= 0 && c < columns_) unmergeable_[size_t(r * columns_ + c)] = false;
}

void CollectWaterNodes(BuildNode* n, std::vector<BuildNode*>& out) {
  if (n->flags1 & kFlags1Water) {
    out.push_back(n);
    return;
  }
  if (n->IsSplit()) {
    CollectWaterNodes(n->left, out);
    CollectWaterNodes(n->right, out);
  }
}

namespace {

// The 2-D crossing of a ray (o, r) with the segment a - b; -1 when none.
float RayCrossing(const Vec3& o, const Vec3& r, const Vec3& a, const Vec3& b) {
  float det = r.x * (b.z - a.z) - r.z * (b.x - a.x);
  if (det > -0.0001f && det < 0.0001f) return -1.0f;
  float ax = a.x - o.x, az = a.z - o.z;
  float t = (ax * (b.z - a.z) - az * (b.x - a.x)) / det;
  float s = (ax * r.z - az * r.x) / det;
  if (t < -0.0001f || s < 0.0f || s >= 1.0f) return -1.0f;
  return t;
}

// Rotation of v about the unit axis k by angle (Rodrigues).
Vec3 Rotate(const Vec3& v, const Vec3& k, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  return Add(Add(Scale(v, c), Scale(Cross(k, v), s)), Scale(k, Dot(k, v) * (1.0f - c)));
}

// Corners of a leaf from its cell's fragment positions (after the fragment build).
void LeafCorners(const BuildContext& c, const BuildNode* n, Vec3* c0, Vec3* c1, Vec3* c2) {
  const CellFragment* f = c.t->cells[n->cell].fragment;
  if (!f || !f->positions) {
    Corners(c, n, c0, c1, c2);
    return;
  }
  *c0 = f->positions[n->vi[0]], *c1 = f->positions[n->vi[1]], *c2 = f->positions[n->vi[2]];
}

// One march from P along dir over the leaves; returns the last height reached
// (at or below 0: the water is reached) and the number of steps taken.
float March(const BuildContext& c, BuildNode* start, const Vec3& P, Vec3 dir, float farPlane, int* steps) {
  BuildNode* cur = start;
  BuildNode* from = nullptr;
  Vec3 pos = P;
  float travelled = 0;
  *steps = 0;
  while (*steps < 1000 && travelled < farPlane && pos.y > 0 && dir.y < 0) {
    ++*steps;
    Vec3 c0, c1, c2;
    LeafCorners(c, cur, &c0, &c1, &c2);
    Vec3 flat{dir.x, 0, dir.z};
    float horizontal = Length(flat);
    if (!(horizontal > 0)) break;
    flat = Scale(flat, 1.0f / horizontal);
    struct Edge {
      BuildNode* next;
      Vec3 a, b;
    } edges[3] = {{cur->base, c1, c2}, {cur->leftN, c0, c1}, {cur->rightN, c2, c0}};
    int crossed = -1;
    float t = 0;
    for (int e = 0; e < 3; ++e) {
      if (edges[e].next == from && from) continue;
      float s = RayCrossing(pos, flat, edges[e].a, edges[e].b);
      if (s < 0) continue;
      crossed = e, t = s < 0.00001f ? 0.0001f : s;
      break;
    }
    if (crossed < 0) break;
    // The ray's point at the crossing, and the ground there.
    Vec3 p = Add(pos, Scale(dir, t / horizontal));
    Vec3 n = Cross(Sub(c2, c0), Sub(c1, c0));
    float ground = n.y != 0 ? c0.y - (n.x * (p.x - c0.x) + n.z * (p.z - c0.z)) / n.y : p.y;
    if (p.y < ground) {
      p.y = ground;
      dir = Normalized(Sub(p, P));
      Vec3 reach = Add(P, Scale(dir, farPlane - travelled));
      if (reach.y > 0) return pos.y;
    }
    travelled += Length(Sub(p, pos));
    pos = p;
    from = cur;
    cur = edges[crossed].next;
    if (!cur) break;
  }
  return pos.y;
}

}  // namespace

void CollectReflected(const BuildContext& c, BuildNode* n, std::vector<BuildNode*>& out) {
  if (n->IsSplit()) {
    CollectReflected(c, n->left, out);
    CollectReflected(c, n->right, out);
    return;
  }
  if (n->flags1 & kFlags1Submerged) return;
  if (n->flags1 & kFlags1CrossesWater) {
    n->flags1 |= kFlags1Reflected;
    out.push_back(n);
    return;
  }
  const float farPlane = c.t->h.farPlane;
  Vec3 c0, c1, c2;
  LeafCorners(c, n, &c0, &c1, &c2);
  Vec3 nn = Normalized(Cross(Sub(c2, c0), Sub(c1, c0)));
  Vec3 t{-nn.z, 0, nn.x};
  if (Length(t) < 0.0001f) return;
  t = Normalized(t);
  Vec3 d = Normalized(Cross(nn, t));
  if (d.y > 0) d = Scale(d, -1.0f);
  Vec3 P{(c0.x + c1.x + c2.x) / 3, (c0.y + c1.y + c2.y) / 3, (c0.z + c1.z + c2.z) / 3};
  if (!(d.y < 0) || !(farPlane > 0)) return;
  // A road leaf (or a leaf the road's mesh covers in part or whole) keeps its
  // water flags on the part it emits: one whose centre lies under the water
  // plane is not reflected.
  if (((n->flags2 & kFlags2Road) || n->ownGround) && P.y < 0) return;
  float s = -P.y / (d.y * farPlane);
  QOR_ASSERT(s >= 0);
  if (s > 1) return;
  Vec3 q = Add(P, Scale(d, s * farPlane));
  if (!c.t->ContainsPoint(q.x, q.z)) return;
  float last = 1.0f;
  Vec3 dir = Rotate(t, nn, 2.0f * c.reflectionStep);
  for (int k = 0; k < c.reflectionSteps && (k == 0 || last > 0); ++k) {
    int steps = 0;
    last = March(c, n, P, dir, farPlane, &steps);
    if (steps > 250) break;
    dir = Rotate(dir, nn, c.reflectionStep);
  }
  if (last <= 0) {
    n->flags1 |= kFlags1Reflected;
    out.push_back(n);
  }
}

void CollectCorners(BuildNode* n) {
  if (!n->IsSplit()) return;
  CollectCorners(n->left);
  CollectCorners(n->right);
  n->vi[0] = n->left->vi[1], n->vi[1] = n->left->vi[2], n->vi[2] = n->right->vi[1];
}

void NodeNormals(BuildContext& c, BuildNode* n, const Vec3* positions) {
  const Vec3 &c0 = positions[n->vi[0]], &c1 = positions[n->vi[1]], &c2 = positions[n->vi[2]];
  Vec3 nn = Normalized(Cross(Sub(c2, c0), Sub(c1, c0)));
  n->normal[0] = nn.x, n->normal[1] = nn.y, n->normal[2] = nn.z;
  if (!n->IsSplit() && n->roadRef) RoadLeafNormals(c, n, positions);
  if (n->IsSplit()) {
    NodeNormals(c, n->left, positions);
    NodeNormals(c, n->right, positions);
  }
}

uint32_t CountNodes(const BuildNode* n) { return n->IsSplit() ? 1 + CountNodes(n->left) + CountNodes(n->right) : 1; }

TriangleNode* ExportTree(const BuildNode* n, TriangleNode* out, int row, int column) {
  NodeData& r = out->r;
  r = NodeData{};
  for (int k = 0; k < 3; ++k) r.normal[k] = n->normal[k], r.corners[k] = n->vi[k];
  r.flags1 = n->flags1, r.flags2 = n->flags2, r.roadRef = n->roadRef, r.sideRef = n->sideRef;
  r.row = uint8_t(row), r.column = uint8_t(column);
  if (!n->IsSplit()) return out + 1;
  // Pre-order: the left subtree right after the node, then the right subtree.
  TriangleNode* right = ExportTree(n->left, out + 1, row, column);
  r.split = 1;
  r.rightOffset = uint32_t(right - out);
  return ExportTree(n->right, right, row, column);
}

}  // namespace qorterrain::builder
