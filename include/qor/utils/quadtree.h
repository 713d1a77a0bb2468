#pragma once
// A quadtree over a rectangle of the x, z plane that sorts numbered items
// (0 to item count - 1) into its leaves, so that a query by segment, point or
// box reaches only the items near it. The owner supplies the item test (does
// item i touch a box?) and optionally a leaf callback that gives each leaf a
// value when the tree is built; queries mark the items they reach in the
// owner's hit-flag array (one byte per item) and may visit every leaf reached.
#include <cstdint>

#include "qor/platform/d3dtypes.h"

// Non-zero when item touches the box.
typedef int (*QuadTreeItemTest)(uint32_t item, float xMin, float zMin, float xMax, float zMax);
// The leaf value of a leaf with its items.
typedef uint32_t (*QuadTreeLeafCallback)(float xMin, float zMin, float xMax, float zMax, uint32_t count,
                                         const uint32_t* items);
// Called for each leaf a query or walk reaches; the walk stops at the first 0.
typedef uint32_t (*QuadTreeVisitCallback)(float xMin, float zMin, float xMax, float zMax, uint32_t count,
                                          const uint32_t* items, uint32_t leafValue);

class QuadTree;

class QuadTreeNode {
 public:
  QuadTree* tree;
  QuadTreeNode* children[4] = {};
  QuadTreeNode* parent;
  float bounds[4];
  uint32_t* items = nullptr;
  uint32_t itemCount = 0;
  uint32_t leafValue = 0;

  QuadTreeNode(QuadTree* owner, QuadTreeNode* up, float xMin, float zMin, float xMax, float zMax);
  QuadTreeNode(const QuadTreeNode&) = delete;
  QuadTreeNode& operator=(const QuadTreeNode&) = delete;
  virtual ~QuadTreeNode();
  bool IsLeaf() const { return children[0] == nullptr; }
  uint32_t Subdivide(int depth);
};

class QuadTree {
 public:
  uint8_t* hitFlags;
  QuadTreeNode* root;
  uint32_t itemCount;
  QuadTreeItemTest itemTest;
  QuadTreeLeafCallback leafCallback;
  float bounds[4];
  float minimumSize;

  QuadTree(uint32_t count, QuadTreeItemTest test, QuadTreeLeafCallback leaf, uint8_t* hits, float xMin, float zMin,
           float xMax, float zMax, float minSize);
  QuadTree(const QuadTree&) = delete;
  QuadTree& operator=(const QuadTree&) = delete;
  virtual ~QuadTree();

  // Distributes the items; returns the root's item count. A second build is refused (0).
  uint32_t Build();
  // Each clears the hit flags, marks the items of the leaves reached and
  // answers non-zero when a reached leaf holds an item.
  uint32_t QuerySegment(const D3DVECTOR* a, const D3DVECTOR* b, QuadTreeVisitCallback visit);
  uint32_t QueryPoint(const D3DVECTOR* p, QuadTreeVisitCallback visit);
  uint32_t QueryBox(const D3DVECTOR* minimum, const D3DVECTOR* maximum, QuadTreeVisitCallback visit);
  uint32_t WalkLeaves(QuadTreeVisitCallback visit);

 private:
  bool built_ = false;
};

// x, z only; bounds inclusive.
int SegmentInBox(const D3DVECTOR* a, const D3DVECTOR* b, float xMin, float zMin, float xMax, float zMax);
int BoxesOverlap(float qxMin, float qzMin, float qxMax, float qzMax, float nxMin, float nzMin, float nxMax,
                 float nzMax);
