// Curve: lengths, points along it, nearest points and sides, offsets,
// corrections, crossings and resampling, with and without a segment tree.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <tuple>

#include "qor/platform/assert.h"
#include "qor/utils/curve.h"
#include "support/case_name.h"

namespace {

class CurveL : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    const D3DVECTOR p[3] = {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}};
    curve.SetPoints(p, 3, 0);
    if (GetParam()) curve.BuildQuadTree(2);
  }
  Curve curve;
};

TEST_P(CurveL, LengthsAndPoints) {
  EXPECT_FLOAT_EQ(curve.GetLength(), 20);
  EXPECT_EQ(curve.GetOrientation(), 0);
  EXPECT_FLOAT_EQ(curve.bounds[0], 0); EXPECT_FLOAT_EQ(curve.bounds[3], 10);
  D3DVECTOR out{-1, -1, -1};
  curve.PointAt(&out, 15);
  EXPECT_FLOAT_EQ(out.x, 5);
  EXPECT_FLOAT_EQ(out.z, 10);
  D3DVECTOR untouched{-7, -7, -7};
  curve.PointAt(&untouched, 20);  // at the length: nothing written
  EXPECT_EQ(untouched.x, -7.0f);
}

TEST_P(CurveL, NearestPointAndSide) {
  D3DVECTOR p{3, 0, 5}, nearest;
  float distance = 0;
  int32_t segment = -1;
  EXPECT_FLOAT_EQ(curve.DistanceAlong(&p, &distance, &nearest, &segment), 5);
  EXPECT_FLOAT_EQ(distance, 3);
  EXPECT_EQ(segment, 0);
  D3DVECTOR q{5, 0, 12};
  EXPECT_FLOAT_EQ(curve.DistanceAlong(&q, &distance, nullptr, &segment), 15);
  EXPECT_FLOAT_EQ(distance, 2);
  EXPECT_EQ(segment, 1);
  D3DVECTOR right{3, 0, 5}, left{-3, 0, 5};
  EXPECT_EQ(curve.SideOf(&right), 1);
  EXPECT_EQ(curve.SideOf(&left), 0);
}

TEST_P(CurveL, SegmentsAgainstTheCurve) {
  D3DVECTOR a{-3, 0, 5}, b{3, 0, 5}, x{};
  int32_t segment = -1;
  uint32_t flags = curve.IntersectSegment(&a, &b, &x, &segment);
  EXPECT_TRUE(flags & QORUTILS_CURVE_CROSS_ONCE) << flags;
  EXPECT_TRUE(flags & QORUTILS_CURVE_B_POSITIVE);
  EXPECT_FALSE(flags & QORUTILS_CURVE_A_POSITIVE);
  EXPECT_FLOAT_EQ(x.x, 0); EXPECT_FLOAT_EQ(x.z, 5);
  EXPECT_EQ(segment, 0);
  D3DVECTOR c{2, 0, 2}, d{4, 0, 6};
  EXPECT_TRUE(curve.IntersectSegment(&c, &d, nullptr) & QORUTILS_CURVE_POSITIVE_SIDE);
}

INSTANTIATE_TEST_SUITE_P(Tree, CurveL, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "WithTree" : "Plain"; });

TEST(Curve, OffsetRightMovesToThePositiveSide) {
  const D3DVECTOR p[3] = {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}};
  Curve curve, right;
  curve.SetPoints(p, 3, 0);
  curve.OffsetRight(1, &right);
  ASSERT_EQ(right.GetPointCount(), 3);
  const D3DVECTOR* r = right.GetPoints();
  EXPECT_NEAR(r[0].x, 1, 1e-5f); EXPECT_NEAR(r[0].z, 0, 1e-5f);
  EXPECT_NEAR(r[1].x, 0.7071f, 1e-4f); EXPECT_NEAR(r[1].z, 9.2929f, 1e-4f);
  EXPECT_NEAR(r[2].x, 10, 1e-5f); EXPECT_NEAR(r[2].z, 9, 1e-5f);
}

TEST(Curve, CorrectMergesPointsAndCutsLoops) {
  const D3DVECTOR twin[4] = {{0, 0, 0}, {0, 0, 5}, {0, 0, 5}, {0, 0, 10}};
  Curve c;
  c.SetPoints(twin, 4, 0);
  c.Correct();
  EXPECT_EQ(c.GetPointCount(), 3);
  EXPECT_FLOAT_EQ(c.GetLength(), 10);
  // A figure eight: segment 0 crosses segment 2; the loop between goes and
  // the crossing point replaces the loop's first point.
  const D3DVECTOR eight[5] = {{0, 0, 0}, {10, 0, 10}, {10, 0, 0}, {0, 0, 10}, {0, 0, 20}};
  Curve e;
  e.SetPoints(eight, 5, 0);
  e.Correct();
  ASSERT_EQ(e.GetPointCount(), 4);
  EXPECT_NEAR(e.GetPoints()[1].x, 5, 1e-4f);
  EXPECT_NEAR(e.GetPoints()[1].z, 5, 1e-4f);
  EXPECT_FLOAT_EQ(e.GetPoints()[2].z, 10);
  EXPECT_FLOAT_EQ(e.GetPoints()[3].z, 20);
  EXPECT_NEAR(e.GetLength(), std::sqrt(50.0f) * 2 + 10, 1e-4f);
}

TEST(Curve, CrossingsIncludeEndsAndNeverParallels) {
  D3DVECTOR a{0, 0, 0}, b{10, 0, 0}, c{10, 0, 0}, d{10, 0, 10}, x;
  EXPECT_EQ(SegmentCross2D(&a, &b, &c, &d, &x), 1);
  D3DVECTOR e{0, 0, 1}, f{10, 0, 1};
  EXPECT_EQ(SegmentCross2D(&a, &b, &e, &f, &x), 0);
}

TEST(Curve, ResampleOfTwoIsItsEnds) {
  const D3DVECTOR p[5] = {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 20}, {10, 0, 30}};
  Curve curve;
  curve.SetPoints(p, 5, 0);
  D3DVECTOR pA{0, 0, 2}, pB{6, 0, 10}, out[5];
  float length = curve.LengthBetween(&pA, &pB, 0, 1);
  EXPECT_FLOAT_EQ(length, 14);
  ASSERT_EQ(curve.Resample(&pA, &pB, 0, 1, length, 2, out), 1);
  EXPECT_FLOAT_EQ(out[0].z, 2); EXPECT_FLOAT_EQ(out[1].x, 6);
  ASSERT_EQ(curve.Resample(&pA, &pB, 0, 1, length, 5, out), 1);
  EXPECT_NEAR(out[2].z, 9, 1e-4f);  // 7 along: 2 + 7 = 9 on the first segment
  EXPECT_NEAR(out[3].x, 2.5f, 1e-4f);
}

TEST(Curve, ClosedOrientation) {
  const D3DVECTOR clockwise[5] = {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}, {0, 0, 0}};
  const D3DVECTOR counter[5] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}, {0, 0, 0}};
  Curve a, b;
  a.SetPoints(clockwise, 5, 1);
  b.SetPoints(counter, 5, 1);
  EXPECT_NE(a.GetOrientation(), b.GetOrientation());
}

// Segments that reach past an open end of the L curve (0,0)-(0,10)-(10,10).
// Past an end the side comes from the end segment's line extended, so a
// segment that goes round the end changes side without crossing anything: the
// query answers only the end flags, and reports nothing. Within the curve's
// span the consistency check still speaks.
struct EndCase {
  const char* what;
  D3DVECTOR a, b;
  uint32_t flags;  // expected result
  unsigned alarms;  // debug assertions expected
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

class CurveEnds : public ::testing::TestWithParam<std::tuple<EndCase, bool>> {
 protected:
  void SetUp() override {
    const D3DVECTOR p[3] = {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}};
    curve.SetPoints(p, 3, 0);
    if (std::get<1>(GetParam())) curve.BuildQuadTree(2);
  }
  Curve curve;
};

TEST_P(CurveEnds, SidesPastAnOpenEnd) {
  const EndCase& c = std::get<0>(GetParam());
  qorAssertResetCount();
  D3DVECTOR x{-99, -99, -99};
  int32_t segment = -1;
  EXPECT_EQ(curve.IntersectSegment(&c.a, &c.b, &x, &segment), c.flags);
  EXPECT_EQ(qorAssertCount(), c.alarms);
  if (c.flags & QORUTILS_CURVE_CROSS_ONCE) {
    EXPECT_EQ(segment, 0);
    EXPECT_NEAR(x.x, 0, 1e-5f);
    EXPECT_NEAR(x.z, 0.5f, 1e-5f);
  }
  // Reversed, the end flags swap and nothing else changes.
  const uint32_t swapped = (c.flags & ~(QORUTILS_CURVE_A_POSITIVE | QORUTILS_CURVE_B_POSITIVE)) |
                           ((c.flags & QORUTILS_CURVE_A_POSITIVE) ? QORUTILS_CURVE_B_POSITIVE : 0u) |
                           ((c.flags & QORUTILS_CURVE_B_POSITIVE) ? QORUTILS_CURVE_A_POSITIVE : 0u);
  EXPECT_EQ(curve.IntersectSegment(&c.b, &c.a, &x, &segment), swapped);
  EXPECT_EQ(qorAssertCount(), 2 * c.alarms);
}

const EndCase kEndCases[] = {
    // From beyond the first point (left of the line extended) to the right of
    // the first segment, passing 0.08 below the first point.
    {"round the first point", {-1, 0, -1.2f}, {4, 0, 4.4f}, QORUTILS_CURVE_B_POSITIVE, 0},
    // The same round the last point: from beyond it (above the line extended)
    // to below the second segment, passing 0.08 beyond the last point.
    {"round the last point", {11.2f, 0, 11}, {5.6f, 0, 6}, QORUTILS_CURVE_B_POSITIVE, 0},
    // Reaching past the first point but crossing the first segment at (0, 0.5).
    {"past the first point across the curve", {-1, 0, -0.5f}, {3, 0, 3.5f},
     QORUTILS_CURVE_CROSS_ONCE | QORUTILS_CURVE_B_POSITIVE, 0},
    // Within the span a crossing so shallow that it counts as parallel is missed:
    // the ends still disagree, and that is reported.
    {"shallow crossing within the span", {-0.000001f, 0, 2}, {0.000001f, 0, 8}, QORUTILS_CURVE_B_POSITIVE, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, CurveEnds, ::testing::Combine(::testing::ValuesIn(kEndCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<EndCase, bool>>& info) {
                           return qortest::CaseName(std::get<0>(info.param).what) +
                                  (std::get<1>(info.param) ? "_WithTree" : "_Plain");
                         });

}  // namespace
