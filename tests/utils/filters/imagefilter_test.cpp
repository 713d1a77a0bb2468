/*
 * Checks image resizing, convolution to 8-bit and 16-bit output, and block averaging against
 * expectations computed in the tests themselves. Inputs are flat images, tiny hand-sized rows or
 * repeatable pseudo-random bytes, so nearly every pixel comparison can be exact. Several tests
 * make the row span larger than the row's pixels, which separates stepping by span from stepping
 * by width. Progress callbacks append to one shared vector, which a test must clear before the
 * call it measures.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qor/platform/assert.h"
#include "qor/utils/imagefilter.h"

namespace {

// A linear congruential generator, so a seed gives the same bytes on every platform. Bits 16 to 23
// are taken because the low bits of such a generator repeat after very few steps. Seed 1 becomes
// 1103527590, whose shifted value 16838 leaves the byte 198.
std::vector<uint8_t> Random(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 16);
  }
  return v;
}

TEST(ImageResize, ConstantImageStaysConstantForEveryFilter) {
  struct Size {
    int sw, sh, dw, dh;
  } sizes[] = {{7, 5, 13, 11}, {16, 12, 8, 6}, {6, 6, 18, 12}, {9, 9, 9, 9}, {10, 10, 7, 3}, {3, 4, 11, 5}};
  // Kinds 0 and 8 lie outside the seven listed in FiltersHaveTheirShapes and run through the
  // fallback filter.
  for (int kind = 0; kind <= 8; ++kind) {
    for (const Size& s : sizes) {
      for (int wrap : {0, 1}) {
        // A flat image survives only if the weights of each output pixel total one. Value 1
        // catches a total slightly short, which truncation would turn into 0, and 255 catches a
        // total that overflows the byte.
        for (uint8_t value : {uint8_t(1), uint8_t(128), uint8_t(255)}) {
          const int srcSpan = s.sw + 3, dstSpan = s.dw + 1;  // rows with padding
          std::vector<uint8_t> src(size_t(srcSpan) * s.sh, value), dst(size_t(dstSpan) * s.dh, 0);
          ImageResize(s.sw, s.sh, srcSpan, src.data(), s.dw, s.dh, dstSpan, dst.data(), kind, wrap, nullptr);
          for (int y = 0; y < s.dh; ++y)
            for (int x = 0; x < s.dw; ++x)
              ASSERT_EQ(dst[size_t(y) * dstSpan + x], value)
                  << "kind " << kind << " " << s.sw << "x" << s.sh << "->" << s.dw << "x" << s.dh << " wrap "
                  << wrap << " at " << x << "," << y;
          // The target starts at 0 and no tested value is 0, so a write one pixel past the row
          // would show here.
          for (int y = 0; y < s.dh; ++y) EXPECT_EQ(dst[size_t(y) * dstSpan + s.dw], 0) << "padding untouched";
        }
      }
    }
  }
}

TEST(ImageResize, BoxFilterDoublingRepeatsEachPixel) {
  const std::vector<uint8_t> src = {10, 20, 30, 40, 50, 60, 70, 80};  // 4 x 2
  std::vector<uint8_t> dst(8 * 4);
  ImageResize(4, 2, 4, src.data(), 8, 4, 8, dst.data(), QORUTILS_IMAGEFILTER_BOX, 0, nullptr);
  // Halving both coordinates finds the source pixel: output (5, 3) reads index 1 * 4 + 2, which is
  // 70.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst[y * 8 + x], src[(y / 2) * 4 + x / 2]) << x << "," << y;
}

TEST(ImageResize, EdgeRuleMirrorsOrWraps) {
  // Triangle doubling: the last column's centre 3.5 takes pixel 3 and pixel
  // "4", which mirrors to 3 and wraps to 0.
  const std::vector<uint8_t> src = {10, 100, 150, 200};
  std::vector<uint8_t> mirror(8), wrap(8);
  ImageResize(4, 1, 4, src.data(), 8, 1, 8, mirror.data(), QORUTILS_IMAGEFILTER_TRIANGLE, 0, nullptr);
  ImageResize(4, 1, 4, src.data(), 8, 1, 8, wrap.data(), QORUTILS_IMAGEFILTER_TRIANGLE, 1, nullptr);
  EXPECT_EQ(mirror[7], 200);
  EXPECT_EQ(wrap[7], (200 + 10) / 2);
  // Output column i centres on source position i / 2, so column 1 lies at 0.5, midway between 10
  // and 100. No edge is involved, and the result is 55 under either rule.
  EXPECT_EQ(mirror[1], (10 + 100) / 2);
  // Halving with the box filter: centre 0 takes pixels -1 and 0 (weights 0.5
  // each; pixel 1 weighs 0), and -1 mirrors to pixel 1 or wraps to pixel 3.
  // Centre 2 takes pixels 1 and 2.
  std::vector<uint8_t> half(2);
  ImageResize(4, 1, 4, src.data(), 2, 1, 2, half.data(), QORUTILS_IMAGEFILTER_BOX, 0, nullptr);
  EXPECT_EQ(half[0], (100 + 10) / 2);
  EXPECT_EQ(half[1], (100 + 150) / 2);
  ImageResize(4, 1, 4, src.data(), 2, 1, 2, half.data(), QORUTILS_IMAGEFILTER_BOX, 1, nullptr);
  EXPECT_EQ(half[0], (200 + 10) / 2);
}

TEST(ImageResize, UnknownKindsAreTheCubic) {
  const std::vector<uint8_t> src = Random(9 * 7, 3);
  std::vector<uint8_t> cubic(15 * 4), other(15 * 4);
  // Going from 9 x 7 to 15 x 4 enlarges the columns and shrinks the rows, so one call compares
  // both directions of scaling.
  ImageResize(9, 7, 9, src.data(), 15, 4, 15, cubic.data(), QORUTILS_IMAGEFILTER_CUBIC, 0, nullptr);
  for (int kind : {0, 8, -3}) {
    ImageResize(9, 7, 9, src.data(), 15, 4, 15, other.data(), kind, 0, nullptr);
    EXPECT_EQ(other, cubic) << kind;
  }
  ImageFilterFunction f;
  double support;
  ImageFilterForKind(8, &f, &support);
  EXPECT_EQ(support, 1.0);
  EXPECT_EQ(f(0.5), 0.5);
}

TEST(ImageResize, FiltersHaveTheirShapes) {
  struct Case {
    int kind;
    // In each row at0 plus twice at1 is 1, for example 2/3 + 2 * 1/6 and 16/18 + 2 * 1/18.
    double support, at0, at1;
  } cases[] = {{1, 0.5, 1, 0}, {2, 1, 1, 0}, {3, 1.5, 0.75, 0.125}, {4, 2, 2.0 / 3, 1.0 / 6},
               {5, 1, 1, 0},   {6, 3, 1, 0}, {7, 2, 16.0 / 18, 1.0 / 18}};
  for (const Case& c : cases) {
    ImageFilterFunction f;
    double support;
    ImageFilterForKind(c.kind, &f, &support);
    EXPECT_EQ(support, c.support) << c.kind;
    EXPECT_NEAR(f(0), c.at0, 1e-9) << c.kind;
    EXPECT_NEAR(f(1), c.at1, 1e-9) << c.kind;
    EXPECT_NEAR(f(-1), c.at1, 1e-9) << c.kind;
    // Exactly zero, with no tolerance: just outside its support a filter must contribute nothing.
    EXPECT_EQ(f(c.support + 0.01), 0.0) << c.kind;
  }
  ImageFilterFunction box;
  ImageFilterForKind(QORUTILS_IMAGEFILTER_BOX, &box, nullptr);
  // The box includes its right end and excludes its left, so a pixel lying on the border between
  // two boxes is counted once. This is why halving above gives pixel -1 weight and pixel 1 none.
  EXPECT_EQ(box(0.5), 1.0);
  EXPECT_EQ(box(-0.5), 0.0);
}

// The progress callback receives only a float and no context pointer, so its results have to go
// into a global.
std::vector<float> g_reports;
void Record(float f) { g_reports.push_back(f); }

TEST(ImageResize, ReportsProgressInTwoHalves) {
  g_reports.clear();
  const std::vector<uint8_t> src = Random(8 * 6, 1);
  std::vector<uint8_t> dst(4 * 3);
  ImageResize(8, 6, 8, src.data(), 4, 3, 4, dst.data(), QORUTILS_IMAGEFILTER_TRIANGLE, 0, Record);
  // 6 is the source height and 4 the output width. Report 6 is therefore the first of the second
  // pass and must read 0.5.
  ASSERT_EQ(g_reports.size(), size_t(6 + 4));  // one per work row, then one per column
  EXPECT_EQ(g_reports.front(), 0.0f);
  EXPECT_FLOAT_EQ(g_reports[6], 0.5f);
  for (float f : g_reports) {
    EXPECT_GE(f, 0.0f);
    // Resizing never reports 1.0, unlike convolution, which reaches 1.0 and then returns to 0.
    EXPECT_LT(f, 1.0f);
  }
}

TEST(ImageResize, NarrowSourcesStayInside) {
  // Lanczos3 reaches three pixels out: a 1- or 2-pixel source folds repeatedly.
  for (int w : {1, 2}) {
    // With a flat source it does not matter which pixel a folded index lands on, only that it
    // lands inside. For width 1, positions -3 to 3 must all come back to pixel 0.
    const std::vector<uint8_t> src(size_t(w) * 2, 90);
    std::vector<uint8_t> dst(7 * 5);
    for (int wrap : {0, 1}) {
      ImageResize(w, 2, w, src.data(), 7, 5, 7, dst.data(), QORUTILS_IMAGEFILTER_LANCZOS3, wrap, nullptr);
      for (uint8_t v : dst) EXPECT_EQ(v, 90);
    }
  }
}

// The 8-bit result of kernel k on a dark image with one pixel of value v: the
// kernel applied as stored shows up mirrored around the bright pixel.
TEST(ImageConvolve, KernelsOnASingleBrightPixel) {
  // The bright pixel has five pixels on each side and the largest kernel reaches three, so edge
  // handling cannot affect the result.
  const int n = 11, c = 5;
  for (int k = 0; k <= 16; ++k) {
    const float* table = nullptr;
    int rows = 0, columns = 0;
    ConvolutionKernel(k, &table, &rows, &columns);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(rows, columns);
    EXPECT_EQ(rows, (k == 3 || k == 10 || k == 13 || k == 16) ? 7 : (k == 4 || k == 5 || k == 9 || k == 12 || k == 15) ? 5 : 3)
        << k;
    for (uint8_t v : {uint8_t(40), uint8_t(200)}) {
      // The fill values 77 and 7 make a pixel that was never written fail, since zero is expected
      // away from the kernel.
      std::vector<uint8_t> src(n * n, 0), dst(n * n, 77);
      std::vector<uint16_t> dst16(n * n, 7);
      src[c * n + c] = v;
      ImageConvolve(n, n, n, src.data(), n, dst.data(), k, nullptr);
      // The target span counts bytes even for 16-bit output, hence n * 2, while dst16 is indexed
      // in elements.
      ImageConvolve(n, n, n, src.data(), n * 2, dst16.data(), k, nullptr, nullptr);
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          // One pixel right of the bright one, x = 6, a 3 x 3 kernel gives column 1 + 5 - 6 = 0:
          // the left column of the table appears on the right.
          const int r = rows / 2 + c - y, col = columns / 2 + c - x;
          const float w = (r >= 0 && r < rows && col >= 0 && col < columns) ? table[r * columns + col] : 0.0f;
          const float sum = 0.0f + float(v) * w;
          const int want = sum < 0 ? 0 : sum > 255 ? 255 : int(sum);
          // The 16-bit result comes from the unclamped, untruncated sum and not from the 8-bit
          // result. A sum of 127.5 gives 127 and 32767, whereas 127 * 257 would be 32639.
          const float sum16 = sum * 257.0f;
          const int want16 = sum16 < 0 ? 0 : sum16 > 65535 ? 65535 : int(sum16);
          ASSERT_EQ(dst[y * n + x], want) << "kernel " << k << " value " << int(v) << " at " << x << "," << y;
          ASSERT_EQ(dst16[y * n + x], want16) << "kernel " << k << " at " << x << "," << y;
        }
    }
  }
}

TEST(ImageConvolve, KernelTablesAsListed) {
  const float* t;
  int rows, columns;
  ConvolutionKernel(2, &t, &rows, &columns);
  EXPECT_EQ(std::vector<float>(t, t + 9), (std::vector<float>{-2, -1, 0, -1, 0, 1, 0, 1, 2}));
  ConvolutionKernel(3, &t, &rows, &columns);
  EXPECT_EQ(t[2 * 7 + 2], -3.0f);
  EXPECT_EQ(t[4 * 7 + 4], 3.0f);
  EXPECT_EQ(t[6 * 7 + 1], -1.0f);
  ConvolutionKernel(4, &t, &rows, &columns);
  // Index 12 is 2 * 5 + 2, the centre of a 5 x 5 table stored row by row.
  EXPECT_EQ(t[12], 17.0f);
  // The averaging and smoothing kernels sum to about one.
  for (int k : {8, 9, 10, 11, 12, 13, 14, 15, 16}) {
    ConvolutionKernel(k, &t, &rows, &columns);
    float sum = 0;
    for (int i = 0; i < rows * columns; ++i) sum += t[i];
    // A sum within 0.02 of one moves a flat 255 image by about 5 levels at most.
    EXPECT_NEAR(sum, 1.0f, 0.02f) << k;
    // Symmetric: the first rows repeat in reverse.
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) EXPECT_EQ(t[r * columns + c], t[(rows - 1 - r) * columns + c]) << k;
  }
}

TEST(ImageConvolve, IdentityFlatAndSixteenBit) {
  const int w = 6, h = 5, span = 8;
  const std::vector<uint8_t> src = Random(size_t(span) * h, 9);
  std::vector<uint8_t> dst(size_t(w) * h);
  EXPECT_EQ(ImageConvolve(w, h, span, src.data(), w, dst.data(), 0, nullptr), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) EXPECT_EQ(dst[y * w + x], src[y * span + x]);

  const std::vector<uint8_t> flat(size_t(w) * h, 255);
  ImageConvolve(w, h, w, flat.data(), w, dst.data(), 1, nullptr);
  // The border pixels must be 0 too, although part of their neighbourhood lies outside the image.
  for (uint8_t v : dst) EXPECT_EQ(v, 0);
  std::vector<uint16_t> wide(size_t(w) * h);
  ImageConvolve(w, h, w, flat.data(), w * 2, wide.data(), 0, nullptr, nullptr);
  // The factor 257 maps full white exactly: 255 * 257 = 65535.
  for (uint16_t v : wide) EXPECT_EQ(v, 65535);
  // A lookup table maps each byte before the sum.
  std::vector<float> half(256);
  for (int i = 0; i < 256; ++i) half[i] = i / 2.0f;
  ImageConvolve(w, h, w, flat.data(), w * 2, wide.data(), 0, nullptr, half.data());
  // Entry 255 of the table is 127.5, and 127.5 * 257 = 32767.5 truncates to 32767. Rounding the
  // table value to a byte first would give a different number.
  for (uint16_t v : wide) EXPECT_EQ(v, uint16_t(127.5f * 257.0f));
}

TEST(ImageConvolve, ProgressRunsPerRowAndEndsAtZero) {
  g_reports.clear();
  const std::vector<uint8_t> src(4 * 5, 1);
  std::vector<uint8_t> dst(4 * 5);
  ImageConvolve(4, 5, 4, src.data(), 4, dst.data(), 8, Record);
  // One opening report, one for each of the 5 rows, and a closing 0. Entry 2 belongs to row 1 and
  // reads 1 / (5 - 1) = 0.25, so the last row reaches 1.0.
  ASSERT_EQ(g_reports.size(), size_t(1 + 5 + 1));
  EXPECT_EQ(g_reports[0], 0.0f);
  EXPECT_FLOAT_EQ(g_reports[2], 0.25f);
  EXPECT_FLOAT_EQ(g_reports[5], 1.0f);
  EXPECT_EQ(g_reports[6], 0.0f);
}

TEST(ImageConvolve, BadKernelIndexIsReportedAndLeavesOutputs) {
  const unsigned before = qorAssertCount();
  const float* t = nullptr;
  int rows = -1, columns = -1;
  // Valid indices run from 0 to 16, so 17 is the first one refused. The refusal raises the assert
  // count and execution continues, leaving the out parameters as they were.
  ConvolutionKernel(17, &t, &rows, &columns);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(rows, -1);
  EXPECT_GT(qorAssertCount(), before);
  const std::vector<uint8_t> src(4, 9);
  std::vector<uint8_t> dst(4, 3);
  // The return value is 0 here just as on success, so only the unchanged target shows that nothing
  // was done.
  EXPECT_EQ(ImageConvolve(2, 2, 2, src.data(), 2, dst.data(), -1, nullptr), 0);
  EXPECT_EQ(dst, std::vector<uint8_t>(4, 3));
}

TEST(BoxDownsample, AveragesBlocksAndIgnoresLeftovers) {
  // 2 x 2 with bytes 1, 2, 2, 2 in every channel: truncated mean 1.
  const std::vector<uint8_t> two = {1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  std::vector<uint8_t> one(3);
  EXPECT_EQ(BoxDownsample(2, 2, 6, two.data(), 3, one.data(), 2), 0);
  EXPECT_EQ(one, (std::vector<uint8_t>{1, 1, 1}));

  // 5 x 5 by 2: the fifth row and column never count.
  const int span = 5 * 3 + 1;
  std::vector<uint8_t> src(size_t(span) * 5, 0);
  // Leftover pixels are 255 so that including one would visibly raise a mean. The top-left block
  // in channel 0 holds 0, 10, 10 and 20, which average to 10.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c) src[y * span + 3 * x + c] = (x == 4 || y == 4) ? 255 : uint8_t(10 * (x + y) + c);
  const int dspan = 2 * 3 + 2;
  std::vector<uint8_t> dst(size_t(dspan) * 2, 0xEE);
  BoxDownsample(5, 5, span, src.data(), dspan, dst.data(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int j = 0; j < 2; ++j)
          for (int i = 0; i < 2; ++i) sum += src[(2 * y + j) * span + 3 * (2 * x + i) + c];
        EXPECT_EQ(dst[y * dspan + 3 * x + c], sum / 4);
      }
  EXPECT_EQ(dst[6], 0xEE) << "destination padding untouched";
  // Factor 1 copies.
  std::vector<uint8_t> copy(size_t(span) * 5);
  // Only the 15 pixel bytes of each 16-byte row are compared; the padding byte is left open.
  BoxDownsample(5, 5, span, src.data(), span, copy.data(), 1);
  for (int y = 0; y < 5; ++y)
    for (int i = 0; i < 15; ++i) EXPECT_EQ(copy[y * span + i], src[y * span + i]);
}

}  // namespace
