// Quadtree: splitting down to the minimum size, empty regions as large leaves,
// and the segment, point and box queries.
#include <gtest/gtest.h>

#include <vector>

#include "qor/utils/quadtree.h"

namespace {

// Item tests receive an item's index and a region's bounds, and return nonzero when the item
// touches that region.
int TouchesAll(uint32_t, float, float, float, float) { return 1; }
int TouchesNone(uint32_t, float, float, float, float) { return 0; }

// Item i is the unit square at (10 i, 10 i).
int Squares(uint32_t i, float xMin, float zMin, float xMax, float zMax) {
  float x = 10.0f * i, z = 10.0f * i;
  // The comparisons include the edges, so a square that only meets a region's border belongs to it
  // as well.
  return x + 1 >= xMin && x <= xMax && z + 1 >= zMin && z <= zMax;
}

// The leaf callbacks get no context argument, so they count in this global, which must be reset
// before each walk.
uint32_t g_leaves = 0;
uint32_t CountLeaves(float, float, float, float, uint32_t, const uint32_t*, uint32_t) { return ++g_leaves, 1; }
uint32_t StopAtThird(float, float, float, float, uint32_t, const uint32_t*, uint32_t) {
  // Returning 0 ends the walk early, and WalkLeaves then returns 0 too.
  return ++g_leaves == 3 ? 0 : 1;
}

TEST(QuadTree, ItemTouchingEverythingSplitsToTheMinimumSize) {
  uint8_t hits[1] = {};
  QuadTree tree(1, TouchesAll, nullptr, hits, 0, 0, 100, 100, 30);
  EXPECT_EQ(tree.Build(), 1u);
  g_leaves = 0;
  tree.WalkLeaves(CountLeaves);
  // The side halves from 100 to 50 to 25, which is the first size not above the minimum of 30.
  // That makes 4 by 4 leaves.
  EXPECT_EQ(g_leaves, 16u);
  D3DVECTOR p{60, 0, 60};
  EXPECT_EQ(tree.QueryPoint(&p, nullptr), 1u);
  EXPECT_EQ(hits[0], 1);
  EXPECT_EQ(tree.Build(), 0u);  // built once
  g_leaves = 0;
  EXPECT_EQ(tree.WalkLeaves(StopAtThird), 0u);
  EXPECT_EQ(g_leaves, 3u);
}

TEST(QuadTree, ItemsTouchingNothingLeaveOneLeaf) {
  // The nonzero start values show that the flags have been cleared by the end of the query, even
  // when nothing is hit.
  uint8_t hits[3] = {9, 9, 9};
  QuadTree tree(3, TouchesNone, nullptr, hits, 0, 0, 100, 100, 10);
  EXPECT_EQ(tree.Build(), 0u);
  g_leaves = 0;
  tree.WalkLeaves(CountLeaves);
  EXPECT_EQ(g_leaves, 1u);
  D3DVECTOR a{0, 0, 0}, b{100, 0, 100};
  EXPECT_EQ(tree.QuerySegment(&a, &b, nullptr), 0u);
  EXPECT_EQ(std::vector<uint8_t>(hits, hits + 3), std::vector<uint8_t>(3, 0));
}

TEST(QuadTree, QueriesReachOnlyNearItems) {
  uint8_t hits[8] = {};
  QuadTree tree(8, Squares, nullptr, hits, 0, 0, 80, 80, 5);
  EXPECT_EQ(tree.Build(), 8u);
  // Square 3 spans z from 30 to 31, so the line at 30.5 runs through it, starting outside the
  // tree's area.
  D3DVECTOR a{-5, 0, 30.5f}, b{80, 0, 30.5f};  // crosses the row of square 3 only
  EXPECT_EQ(tree.QuerySegment(&a, &b, nullptr), 1u);
  EXPECT_EQ(hits[3], 1);
  EXPECT_EQ(hits[0] + hits[7], 0);
  // This box surrounds square 7, which spans 70 to 71 on both axes.
  D3DVECTOR lo{69, 0, 69}, hi{72, 0, 72};
  EXPECT_EQ(tree.QueryBox(&lo, &hi, nullptr), 1u);
  EXPECT_EQ(hits[7], 1);
  EXPECT_EQ(hits[3], 0);  // each query clears the flags
}

struct SegmentCase {
  const char* name;
  D3DVECTOR a, b;
  int expected;
};

class SegmentBox : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(SegmentBox, Classified) {
  const SegmentCase& c = GetParam();
  EXPECT_EQ(SegmentInBox(&c.a, &c.b, 0, 0, 10, 10), c.expected);
}

// In the passing cases both ends lie outside the box, so testing the ends alone would not do. The
// last case moves only 0.00005 in x over 20 in z, a slope of about 400000, which tries the nearly
// parallel path.
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentBox,
    ::testing::Values(SegmentCase{"EndInside", {5, 0, 5}, {50, 0, 50}, 1},
                      SegmentCase{"PassesThrough", {-5, 0, 5}, {15, 0, 5}, 1},
                      SegmentCase{"PassesBackwards", {15, 0, 5}, {-5, 0, 5}, 1},
                      SegmentCase{"Misses", {-5, 0, 15}, {15, 0, 12}, 0},
                      SegmentCase{"ParallelToXAlongZ", {5, 0, -5}, {5.00005f, 0, 15}, 1}),
    [](const ::testing::TestParamInfo<SegmentCase>& info) { return std::string(info.param.name); });

TEST(QuadTree, BoxesCrossingLikeAPlusDoNotOverlap) {
  EXPECT_EQ(BoxesOverlap(2, 2, 3, 3, 0, 0, 10, 10), 1);   // inside
  // Each box reaches past the other on one axis, so neither has a corner inside the other, and the
  // expected answer is 0.
  EXPECT_EQ(BoxesOverlap(-5, 4, 15, 6, 0, 0, 10, 10), 0);  // a plus sign
}

}  // namespace
