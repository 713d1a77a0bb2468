// Quadtree over numbered items in the x, z plane.
#include "qor/utils/quadtree.h"

#include <cstring>

#include "qor/utils/memory.h"

namespace {

// Deepest split: a degenerate minimum size must not recurse without end.
constexpr int kMaxDepth = 32;

// Edges count as inside, so a point on the line shared by two neighbouring nodes lies in both.
bool InBox(float x, float z, float xMin, float zMin, float xMax, float zMax) {
  return xMin <= x && x <= xMax && zMin <= z && z <= zMax;
}

enum QueryKind { kSegment, kPoint, kBox };

// A segment runs from a to b, a point query reads a alone, and a box query takes a as its minimum
// corner and b as its maximum.
struct Query {
  QueryKind kind;
  D3DVECTOR a, b;
  QuadTreeVisitCallback visit;
  uint8_t* hits;
};

// Drops a branch as soon as its bounds miss the query, so nothing below a missed node is tested.
// Returns 1 when at least one touched leaf holds items, otherwise 0.
uint32_t Descend(QuadTreeNode* node, const Query& q) {
  const float* bd = node->bounds;
  bool touches = false;
  switch (q.kind) {
    case kSegment: touches = SegmentInBox(&q.a, &q.b, bd[0], bd[1], bd[2], bd[3]) != 0; break;
    case kPoint: touches = InBox(q.a.x, q.a.z, bd[0], bd[1], bd[2], bd[3]); break;
    case kBox: touches = BoxesOverlap(q.a.x, q.a.z, q.b.x, q.b.z, bd[0], bd[1], bd[2], bd[3]) != 0; break;
  }
  if (!touches) return 0;
  if (!node->IsLeaf()) {
    uint32_t any = 0;
    // The bitwise or keeps the loop going after a hit, because later children may hold further
    // items to mark and leaves to visit.
    for (QuadTreeNode* c : node->children) any |= Descend(c, q);
    return any;
  }
  // An item listed in several leaves sets the same byte again, so it still shows up once.
  for (uint32_t i = 0; i < node->itemCount; ++i) q.hits[node->items[i]] = 1;
  // A touched leaf is visited even when it is empty, and the visitor's result is ignored here; in
  // Walk a zero result stops the traversal.
  if (q.visit) q.visit(bd[0], bd[1], bd[2], bd[3], node->itemCount, node->items, node->leafValue);
  return node->itemCount ? 1 : 0;
}

// Goes depth first through the children in order. A zero from the visitor ends the walk and passes
// up through the levels above, so the caller receives the last result.
uint32_t Walk(QuadTreeNode* node, QuadTreeVisitCallback visit) {
  if (node->IsLeaf())
    return visit(node->bounds[0], node->bounds[1], node->bounds[2], node->bounds[3], node->itemCount, node->items,
                 node->leafValue);
  uint32_t last = 1;
  for (QuadTreeNode* c : node->children) {
    last = Walk(c, visit);
    if (!last) break;
  }
  return last;
}

}  // namespace

QuadTreeNode::QuadTreeNode(QuadTree* owner, QuadTreeNode* up, float xMin, float zMin, float xMax, float zMax)
    : tree(owner), parent(up), bounds{xMin, zMin, xMax, zMax} {}

QuadTreeNode::~QuadTreeNode() {
  for (QuadTreeNode*& c : children) {
    delete c;
    c = nullptr;
  }
  if (items) FreeBlock(items);
}

// Collects the items that pass the test for these bounds, then splits while there are items, the
// shorter side is at least the minimum size and the depth limit is not reached. Returns the number
// collected here, even after the list has moved down to the children.
uint32_t QuadTreeNode::Subdivide(int depth) {
  const uint32_t* candidates = nullptr;
  uint32_t candidateCount = 0;
  if (parent) {
    candidates = parent->items;
    candidateCount = parent->itemCount;
  } else {
    // The root has no parent list, so its candidates are the numbers 0 to itemCount - 1
    // themselves.
    candidateCount = tree->itemCount;
  }
  uint32_t capacity = 0, count = 0;
  uint32_t* list = nullptr;
  for (uint32_t k = 0; k < candidateCount; ++k) {
    uint32_t item = candidates ? candidates[k] : k;
    if (!tree->itemTest(item, bounds[0], bounds[1], bounds[2], bounds[3])) continue;
    if (count == capacity) {  // grows in steps of 100
      // 250 accepted items go through blocks of 100, 200 and 300 entries of four bytes.
      uint32_t* grown = static_cast<uint32_t*>(AllocBlock((capacity + 100) * 4));
      if (!grown) break;
      if (list) {
        std::memcpy(grown, list, count * 4);
        FreeBlock(list);
      }
      list = grown;
      capacity += 100;
    }
    list[count++] = item;
  }
  if (count) {
    items = static_cast<uint32_t*>(AllocBlock(count * 4));
    if (items) std::memcpy(items, list, count * 4);
    itemCount = items ? count : 0;
  }
  if (list) FreeBlock(list);
  // This runs for nodes that split afterwards too, while their own item list still exists.
  if (tree->leafCallback) leafValue = tree->leafCallback(bounds[0], bounds[1], bounds[2], bounds[3], itemCount, items);
  const uint32_t held = itemCount;
  float w = bounds[2] - bounds[0], h = bounds[3] - bounds[1];
  // The node's own size is tested, not that of its children: with a minimum of 10, a 10 by 10 node
  // still splits into 5 by 5 children, which then stay leaves.
  if (itemCount && (w < h ? w : h) >= tree->minimumSize && depth < kMaxDepth) {
    float xc = (bounds[0] + bounds[2]) / 2, zc = (bounds[1] + bounds[3]) / 2;
    children[0] = new QuadTreeNode(tree, this, bounds[0], bounds[1], xc, zc);
    children[1] = new QuadTreeNode(tree, this, xc, bounds[1], bounds[2], zc);
    children[2] = new QuadTreeNode(tree, this, xc, zc, bounds[2], bounds[3]);
    children[3] = new QuadTreeNode(tree, this, bounds[0], zc, xc, bounds[3]);
    uint32_t sum = 0;
    for (QuadTreeNode* c : children) sum += c->Subdivide(depth + 1);
    // Children share their edges and an item may reach into several of them, so the sum can exceed
    // the node's own count.
    QOR_ASSERT(sum >= held);
    // The list can go only now, because the children read their candidates from it while they
    // subdivide.
    if (items) FreeBlock(items);
    itemCount = 0;
  }
  return held;
}

QuadTree::QuadTree(uint32_t count, QuadTreeItemTest test, QuadTreeLeafCallback leaf, uint8_t* hits, float xMin,
                   float zMin, float xMax, float zMax, float minSize)
    : hitFlags(hits), root(nullptr), itemCount(count), itemTest(test), leafCallback(leaf),
      bounds{xMin, zMin, xMax, zMax}, minimumSize(minSize) {
  root = new QuadTreeNode(this, nullptr, xMin, zMin, xMax, zMax);
}

QuadTree::~QuadTree() { delete root; }

uint32_t QuadTree::Build() {
  if (built_ || !itemTest) return 0;  // the owner builds once
  built_ = true;
  // Each node reaches the item test, the leaf callback and the minimum size
  // through its tree: two trees may be built at once.
  return root->Subdivide(0);
}

uint32_t QuadTree::QuerySegment(const D3DVECTOR* a, const D3DVECTOR* b, QuadTreeVisitCallback visit) {
  // One byte belongs to each item, so the buffer needs itemCount bytes; the marks describe the
  // latest query alone.
  if (hitFlags && itemCount) std::memset(hitFlags, 0, itemCount);
  return Descend(root, Query{kSegment, *a, *b, visit, hitFlags});
}

uint32_t QuadTree::QueryPoint(const D3DVECTOR* p, QuadTreeVisitCallback visit) {
  if (hitFlags && itemCount) std::memset(hitFlags, 0, itemCount);
  return Descend(root, Query{kPoint, *p, *p, visit, hitFlags});
}

uint32_t QuadTree::QueryBox(const D3DVECTOR* minimum, const D3DVECTOR* maximum, QuadTreeVisitCallback visit) {
  if (hitFlags && itemCount) std::memset(hitFlags, 0, itemCount);
  return Descend(root, Query{kBox, *minimum, *maximum, visit, hitFlags});
}

uint32_t QuadTree::WalkLeaves(QuadTreeVisitCallback visit) { return visit ? Walk(root, visit) : 0; }

int SegmentInBox(const D3DVECTOR* a, const D3DVECTOR* b, float xMin, float zMin, float xMax, float zMax) {
  if (InBox(a->x, a->z, xMin, zMin, xMax, zMax) || InBox(b->x, b->z, xMin, zMin, xMax, zMax)) return 1;
  float dx = b->x - a->x, dz = b->z - a->z;
  if (dx < -0.0001f || dx > 0.0001f) {
    // Only the edge the segment heads towards needs testing, since a segment that crosses the box
    // must leave it. From x = -5 to 15 against a box of 0 to 10, t is 15 / 20 = 0.75, and z at
    // that point decides.
    float t = ((dx < 0 ? xMin : xMax) - a->x) / dx;
    if (t >= 0 && t <= 1) {
      float z = a->z + t * dz;
      if (zMin <= z && z <= zMax) return 1;
    }
  }
  if (dz < -0.0001f || dz > 0.0001f) {
    float t = ((dz < 0 ? zMin : zMax) - a->z) / dz;
    if (t >= 0 && t <= 1) {
      float x = a->x + t * dx;
      if (xMin <= x && x <= xMax) return 1;
    }
  }
  return 0;
}

int BoxesOverlap(float qxMin, float qzMin, float qxMax, float qzMax, float nxMin, float nzMin, float nxMax,
                 float nzMax) {
  const float q[4][2] = {{qxMin, qzMin}, {qxMin, qzMax}, {qxMax, qzMin}, {qxMax, qzMax}};
  for (auto& c : q)
    if (InBox(c[0], c[1], nxMin, nzMin, nxMax, nzMax)) return 1;
  const float n[4][2] = {{nxMin, nzMin}, {nxMin, nzMax}, {nxMax, nzMin}, {nxMax, nzMax}};
  // The corners are tested the other way round as well, to catch a node that lies wholly inside
  // the query box.
  for (auto& c : n)
    if (InBox(c[0], c[1], qxMin, qzMin, qxMax, qzMax)) return 1;
  return 0;
}
