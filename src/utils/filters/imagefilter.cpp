// Filtered rescale, convolution and box downsample of raw pixel arrays.
#include "qor/utils/imagefilter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qor/platform/assert.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The file-wide progress slot, set by ImageResize and ImageConvolve.
ImageProgressCallback g_progress = nullptr;

void Report(float fraction) {
  if (g_progress) g_progress(fraction);
}

// The interval is open on one side, so a sample exactly between two pixels counts for one of them:
// 0.5 is in, -0.5 is out.
double BoxFilter(double x) { return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0; }

// Falls linearly from 1 at the centre to 0 at distance 1, which amounts to linear interpolation
// when enlarging.
double TriangleFilter(double x) {
  const double t = std::fabs(x);
  return t < 1.0 ? 1.0 - t : 0.0;
}

// Two parabolas that meet at 0.5, where both give 0.5, and reach zero at 1.5.
double BellFilter(double x) {
  const double t = std::fabs(x);
  if (t < 0.5) return 0.75 - t * t;
  if (t < 1.5) return 0.5 * (t - 1.5) * (t - 1.5);
  return 0.0;
}

// The two cubic pieces meet at distance 1, where both give 1/6; the peak is 2/3, so even a sample
// on the centre mixes in its neighbours.
double BSplineFilter(double x) {
  const double t = std::fabs(x);
  if (t < 1.0) return 0.5 * t * t * t - t * t + 2.0 / 3.0;
  if (t < 2.0) return (2.0 - t) * (2.0 - t) * (2.0 - t) / 6.0;
  return 0.0;
}

// The curve 2t^3 - 3t^2 + 1 runs from 1 at the centre through 0.5 at distance 0.5 to 0 at distance
// 1, with a flat slope at both ends.
double CubicFilter(double x) {
  const double t = std::fabs(x);
  return t < 1.0 ? (2.0 * t - 3.0) * t * t + 1.0 : 0.0;
}

double Sinc(double u) {
  // The limit at zero is returned directly, as the division below would be 0 / 0.
  if (u == 0.0) return 1.0;
  u *= kPi;
  return std::sin(u) / u;
}

// The curve dips below zero between its crossings, so a weighted sum can leave 0..255; ClampByte
// brings it back.
double Lanczos3Filter(double x) {
  const double t = std::fabs(x);
  return t < 3.0 ? Sinc(t) * Sinc(t / 3.0) : 0.0;
}

// The pieces meet at distance 1 with the value 1/18. The outer piece is negative further out,
// which sharpens edges and can push sums out of byte range.
double MitchellFilter(double x) {
  const double t = std::fabs(x);
  if (t < 1.0) return (7.0 * t * t * t - 12.0 * t * t + 16.0 / 3.0) / 6.0;
  if (t < 2.0) return (-(7.0 / 3.0) * t * t * t + 12.0 * t * t - 20.0 * t + 32.0 / 3.0) / 6.0;
  return 0.0;
}

struct Contributor {
  int pixel;
  double weight;
};

// The first n entries of p are in use. Each list owns its own block, which FreeContributors
// releases.
struct ContributorList {
  int n;
  Contributor* p;
};

// A count of zero still asks for one element, so a null result means that the allocation failed.
void* AllocZeroed(size_t count, size_t size) {
  void* p = std::calloc(count ? count : 1, size);
  QOR_ASSERT(p != nullptr);
  return p;
}

// Brings a contributor index into 0..size-1: wrap repeats the image, otherwise
// it mirrors at the edges. A source narrower than the filter's reach folds again
// until the index lies inside.
int EdgeIndex(int j, int size, int wrap) {
  if (wrap) {
    j %= size;
    // The remainder keeps the sign of j: for size 10, -1 stays -1 and becomes 9.
    return j < 0 ? j + size : j;
  }
  // With size 2, -3 folds to 3 and then to 0. The limit of 64 folds bounds the loop, and the line
  // below clamps whatever is still outside.
  for (int i = 0; i < 64 && (j < 0 || j >= size); ++i) j = j < 0 ? -j : 2 * size - j - 1;
  return j < 0 ? 0 : (j >= size ? size - 1 : j);
}

// The contributors of each of count destination positions for a source of
// size pixels at scale.
ContributorList* MakeContributors(int count, int size, double scale, ImageFilterFunction filter, double support,
                                  int wrap) {
  // The zeroed memory matters: n starts at 0 and p at null, so a list whose block cannot be
  // allocated simply has no contributors.
  auto* lists = static_cast<ContributorList*>(AllocZeroed(size_t(count), sizeof(ContributorList)));
  if (!lists) return nullptr;
  // When shrinking, the filter is stretched over the source so that skipped pixels still count:
  // support 1 at scale 0.5 reaches 2 source pixels to either side.
  const double width = scale < 1.0 ? support / scale : support;
  // A reach of 2 covers at most 5 whole positions and gives a capacity of 6, so there is one entry
  // to spare.
  const int capacity = int(2.0 * width + 1.0) + 1;
  for (int i = 0; i < count; ++i) {
    ContributorList& list = lists[i];
    list.p = static_cast<Contributor*>(AllocZeroed(size_t(capacity), sizeof(Contributor)));
    if (!list.p) continue;
    // Destination position 3 at scale 0.5 is centred on source position 6; with a reach of 2 it
    // draws on pixels 4 to 8.
    const double centre = double(i) / scale;
    const int left = int(std::ceil(centre - width));
    const int right = int(std::floor(centre + width));
    double total = 0.0;
    for (int j = left; j <= right && list.n < capacity; ++j) {
      // For that example the triangle filter gives 0, 0.25, 0.5, 0.25 and 0, which sum to one. The
      // distance is scaled back to the filter's own units before the call.
      const double weight = scale < 1.0 ? filter((centre - j) * scale) * scale : filter(centre - j);
      list.p[list.n].pixel = EdgeIndex(j, size, wrap);
      list.p[list.n].weight = weight;
      total += weight;
      ++list.n;
    }
    // The sampled weights sum to one only for some filters and scales (a box
    // shrinking 10 to 7 samples 0.7 or 1.4): scale them so a flat image stays flat.
    if (total > 1e-9) {
      // The guard above also keeps a list with a zero total from being divided by it.
      for (int k = 0; k < list.n; ++k) list.p[k].weight /= total;
    }
  }
  return lists;
}

// The count must be the one given to MakeContributors, as it says how many lists own a block. Null
// is accepted.
void FreeContributors(ContributorList* lists, int count) {
  if (!lists) return;
  for (int i = 0; i < count; ++i) std::free(lists[i].p);
  std::free(lists);
}

// The limits are applied before the cast because converting an out-of-range double to a byte is
// undefined. Fractions are cut off, not rounded: 99.9 gives 99.
uint8_t ClampByte(double v) {
  if (v < 0.0) return 0;
  if (v > 255.0) return 255;
  return uint8_t(v);
}

// A rescaled pixel: the integer part of its sum, with a hair of slack so that
// a sum that is whole but for rounding (254.9999999 for 255) keeps its value.
uint8_t ZoomByte(double sum) { return ClampByte(sum + 1e-6); }

// Kernels 0..16, row by row.
float g_kernel8[9];
float g_kernel9[25];
float g_kernel10[49];

// A single 1 in the middle returns the image unchanged.
const float kKernel0[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
// The weights sum to zero, so a flat area turns black and only differences between neighbours
// remain.
const float kKernel1[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
const float kKernel2[9] = {-2, -1, 0, -1, 0, 1, 0, 1, 2};
// Each row mirrors its left half with the opposite sign. Brightness that rises from left to right
// gives a positive sum; a fall gives a negative one, which the stores cut to 0.
const float kKernel3[49] = {0,  -1, -1, 0, 1, 1, 0,  -1, -2, -2, 0, 2, 2, 1,  -1, -2, -3, 0, 3, 2, 1,
                            -1, -2, -3, 0, 3, 2, 1,  -1, -2, -3, 0, 3, 2, 1, -1, -2, -2, 0, 2, 2, 1,
                            0,  -1, -1, 0, 1, 1, 0};
// The negative weights add up to -16 against 17 in the middle, so the total of 1 keeps flat areas
// while edges are strengthened.
const float kKernel4[25] = {0, 0, -1, 0, 0, 0, -1, -2, -1, 0, -1, -2, 17, -2, -1, 0, -1, -2, -1, 0, 0, 0, -1, 0, 0};
const float kKernel5[25] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 25,
                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
const float kKernel6[9] = {-1, -1, -1, -1, 9, -1, -1, -1, -1};
const float kKernel7[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
// The weights fall off from the centre and sum to 1, so this smooths without changing a flat
// area's brightness beyond rounding.
const float kKernel11[9] = {0, 0.159f, 0, 0.159f, 0.364f, 0.159f, 0, 0.159f, 0};
const float kKernel12[25] = {0,     0,     0.046f, 0,     0,     0,     0.082f, 0.095f, 0.082f,
                             0,     0.046f, 0.095f, 0.106f, 0.095f, 0.046f, 0,     0.082f, 0.095f,
                             0.082f, 0,     0,     0,     0.046f, 0,     0};
const float kKernel13[49] = {
    0,      0,      0.013f, 0.018f, 0.013f, 0,      0,      0,      0.022f, 0.031f, 0.033f, 0.031f, 0.022f,
    0,      0.013f, 0.031f, 0.038f, 0.04f,  0.038f, 0.031f, 0.013f, 0.018f, 0.033f, 0.04f,  0.042f, 0.04f,
    0.033f, 0.018f, 0.013f, 0.031f, 0.038f, 0.04f,  0.038f, 0.031f, 0.013f, 0,      0.022f, 0.031f, 0.033f,
    0.031f, 0.022f, 0,      0,      0,      0.013f, 0.018f, 0.013f, 0,      0};
// These rounded weights sum to 1.001: a flat 200 becomes 200.2 and is stored as 200, and a flat
// 255 is held by the clamp.
const float kKernel14[9] = {0.097f, 0.119f, 0.097f, 0.119f, 0.137f, 0.119f, 0.097f, 0.119f, 0.097f};
const float kKernel15[25] = {0.033f, 0.038f, 0.04f,  0.038f, 0.033f, 0.038f, 0.043f, 0.045f, 0.043f,
                             0.038f, 0.04f,  0.045f, 0.046f, 0.045f, 0.04f,  0.038f, 0.043f, 0.045f,
                             0.043f, 0.038f, 0.033f, 0.038f, 0.04f,  0.038f, 0.033f};
const float kKernel16[49] = {
    0.016f, 0.019f, 0.02f,  0.02f,  0.02f,  0.019f, 0.016f, 0.019f, 0.02f,  0.022f, 0.022f, 0.022f, 0.02f,
    0.019f, 0.02f,  0.022f, 0.023f, 0.023f, 0.023f, 0.022f, 0.02f,  0.02f,  0.022f, 0.023f, 0.023f, 0.023f,
    0.022f, 0.02f,  0.02f,  0.022f, 0.023f, 0.023f, 0.023f, 0.022f, 0.02f,  0.019f, 0.02f,  0.022f, 0.022f,
    0.022f, 0.02f,  0.019f, 0.016f, 0.019f, 0.02f,  0.02f,  0.02f,  0.019f, 0.016f};

// The averaging kernels are filled when the library loads.
struct AverageKernels {
  AverageKernels() {
    // Equal weights that sum to one give the plain mean of the 3 by 3 neighbourhood; the two
    // larger tables follow the same rule.
    for (float& v : g_kernel8) v = 1.0f / 9.0f;
    for (float& v : g_kernel9) v = 0.04f;
    for (float& v : g_kernel10) v = 1.0f / 49.0f;
  }
} g_fillAverageKernels;

struct KernelEntry {
  const float* table;
  int size;
};
// Indexed by kernel number, so the order is part of the interface. The entries hold addresses, so
// the averaging tables may be filled after this array is set up.
const KernelEntry kKernels[17] = {
    {kKernel0, 3},  {kKernel1, 3},  {kKernel2, 3},   {kKernel3, 7},   {kKernel4, 5},   {kKernel5, 5},
    {kKernel6, 3},  {kKernel7, 3},  {g_kernel8, 3},  {g_kernel9, 5},  {g_kernel10, 7}, {kKernel11, 3},
    {kKernel12, 5}, {kKernel13, 7}, {kKernel14, 3},  {kKernel15, 5},  {kKernel16, 7},
};

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The convolution sum at (x, y), edge pixels repeating; each source byte goes
// through lookup when given.
float ConvolveAt(int width, int height, int span, const uint8_t* src, int x, int y, const float* table, int rows,
                 int columns, const float* lookup) {
  float sum = 0.0f;
  for (int r = 0; r < rows; ++r) {
    // The table is centred by its half size: a 5 by 5 kernel reaches from -2 to +2, and at y = 0
    // its first three rows all read source row 0.
    const int sy = Clamp(y + r - rows / 2, 0, height - 1);
    const uint8_t* row = src + ptrdiff_t(sy) * span;
    for (int c = 0; c < columns; ++c) {
      const int sx = Clamp(x + c - columns / 2, 0, width - 1);
      // The byte itself is the index, so a lookup table needs 256 entries.
      const float v = lookup ? lookup[row[sx]] : float(row[sx]);
      sum += v * table[r * columns + c];
    }
  }
  return sum;
}

// The last row reports 1; a single-row image does so at once, which also avoids a division by
// zero.
float RowProgress(int y, int height) { return height > 1 ? float(y) / float(height - 1) : 1.0f; }

}  // namespace

// An unknown kind gets the cubic filter with support 1. Either output pointer may be null.
void ImageFilterForKind(int kind, ImageFilterFunction* filter, double* support) {
  ImageFilterFunction f = CubicFilter;
  double s = 1.0;
  switch (kind) {
    case QORUTILS_IMAGEFILTER_BOX: f = BoxFilter; s = 0.5; break;
    case QORUTILS_IMAGEFILTER_TRIANGLE: f = TriangleFilter; s = 1.0; break;
    case QORUTILS_IMAGEFILTER_BELL: f = BellFilter; s = 1.5; break;
    case QORUTILS_IMAGEFILTER_BSPLINE: f = BSplineFilter; s = 2.0; break;
    case QORUTILS_IMAGEFILTER_CUBIC: f = CubicFilter; s = 1.0; break;
    case QORUTILS_IMAGEFILTER_LANCZOS3: f = Lanczos3Filter; s = 3.0; break;
    case QORUTILS_IMAGEFILTER_MITCHELL: f = MitchellFilter; s = 2.0; break;
    default: break;
  }
  if (filter) *filter = f;
  if (support) *support = s;
}

// Rescales in two passes: rows first, into a work image of destination width and source height,
// then columns from there into dst. Splitting the axes costs the sum of the two filter widths per
// pixel rather than their product.
void ImageZoom(FilterImage* dst, const FilterImage* src, ImageFilterFunction filter, double support, int wrap) {
  if (!dst || !src || !filter || !dst->data || !src->data) return;
  if (dst->xsize <= 0 || dst->ysize <= 0 || src->xsize <= 0 || src->ysize <= 0) return;
  FilterImage work{dst->xsize, src->ysize, nullptr, dst->xsize};
  work.data = static_cast<uint8_t*>(AllocZeroed(size_t(work.xsize) * size_t(work.ysize), 1));
  if (!work.data) return;
  const double xscale = double(dst->xsize) / double(src->xsize);
  const double yscale = double(dst->ysize) / double(src->ysize);

  ContributorList* columns = MakeContributors(dst->xsize, src->xsize, xscale, filter, support, wrap);
  if (columns) {
    for (int k = 0; k < work.ysize; ++k) {
      // The horizontal pass reports the range from 0 to 0.5 and the vertical pass continues from
      // 0.5.
      Report(float(0.5 * k / work.ysize));
      const uint8_t* row = src->data + ptrdiff_t(k) * src->span;
      uint8_t* out = work.data + ptrdiff_t(k) * work.span;
      for (int i = 0; i < work.xsize; ++i) {
        double sum = 0.0;
        for (int j = 0; j < columns[i].n; ++j) sum += row[columns[i].p[j].pixel] * columns[i].p[j].weight;
        out[i] = ZoomByte(sum);
      }
    }
    FreeContributors(columns, dst->xsize);
  }

  ContributorList* rows = MakeContributors(dst->ysize, src->ysize, yscale, filter, support, wrap);
  if (rows) {
    for (int k = 0; k < work.xsize; ++k) {
      Report(float(0.5 * k / work.xsize + 0.5));
      for (int i = 0; i < dst->ysize; ++i) {
        double sum = 0.0;
        for (int j = 0; j < rows[i].n; ++j) sum += work.data[ptrdiff_t(rows[i].p[j].pixel) * work.span + k] * rows[i].p[j].weight;
        dst->data[ptrdiff_t(i) * dst->span + k] = ZoomByte(sum);
      }
    }
    FreeContributors(rows, dst->ysize);
  }
  std::free(work.data);
}

void ImageResize(int srcWidth, int srcHeight, int srcSpan, const uint8_t* src, int dstWidth, int dstHeight,
                 int dstSpan, uint8_t* dst, int filterKind, int wrap, ImageProgressCallback progress) {
  // The cast only fits the pointer into FilterImage; ImageZoom reads the source and does not write
  // to it.
  FilterImage s{srcWidth, srcHeight, const_cast<uint8_t*>(src), srcSpan};
  FilterImage d{dstWidth, dstHeight, dst, dstSpan};
  // The slot keeps this callback until the next resize or convolution replaces it.
  g_progress = progress;
  ImageFilterFunction filter;
  double support;
  ImageFilterForKind(filterKind, &filter, &support);
  ImageZoom(&d, &s, filter, support, wrap);
}

void ConvolutionKernel(int index, const float** table, int* rows, int* columns) {
  QOR_ASSERT(index >= 0 && index <= 16);
  // The outputs stay untouched for a bad index; Convolve relies on this and recognises the failure
  // by its table still being null.
  if (index < 0 || index > 16) return;
  if (table) *table = kKernels[index].table;
  if (rows) *rows = kKernels[index].size;
  if (columns) *columns = kKernels[index].size;
}

namespace {

// Convolves into rows of dstSpan bytes; store writes one pixel from its sum.
template <typename Store>
int Convolve(int width, int height, int srcSpan, const uint8_t* src, int dstSpan, uint8_t* dst, int kernel,
             ImageProgressCallback progress, const float* lookup, Store store) {
  g_progress = progress;
  const float* table = nullptr;
  int rows = 0, columns = 0;
  ConvolutionKernel(kernel, &table, &rows, &columns);
  if (!table || !src || !dst || width <= 0 || height <= 0) return 0;  // a bad kernel leaves dst as it is
  Report(0.0f);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = dst + ptrdiff_t(y) * dstSpan;
    // Neighbouring source pixels are read after earlier results have been stored, so dst must not
    // overlap src.
    for (int x = 0; x < width; ++x) store(row, x, ConvolveAt(width, height, srcSpan, src, x, y, table, rows, columns, lookup));
    Report(RowProgress(y, height));
  }
  // Progress ends by going back to 0 after the last row has reported 1.
  Report(0.0f);
  return 0;
}

}  // namespace

int ImageConvolve(int width, int height, int srcSpan, const uint8_t* src, int dstSpan, uint8_t* dst, int kernel,
                  ImageProgressCallback progress) {
  return Convolve(width, height, srcSpan, src, dstSpan, dst, kernel, progress, nullptr,
                  [](uint8_t* row, int x, float sum) { row[x] = ClampByte(sum); });
}

// dstSpan counts bytes here too, not 16-bit pixels, because the rows are stepped through a byte
// pointer.
int ImageConvolve(int width, int height, int srcSpan, const uint8_t* src, int dstSpan, uint16_t* dst, int kernel,
                  ImageProgressCallback progress, const float* lookup) {
  return Convolve(width, height, srcSpan, src, dstSpan, reinterpret_cast<uint8_t*>(dst), kernel, progress, lookup,
                  [](uint8_t* row, int x, float sum) {
                    // 257 maps the byte range exactly onto 16 bits: 255 * 257 = 65535. Values from
                    // lookup are scaled in the same way.
                    sum *= 257.0f;
                    const uint16_t v = sum < 0.0f ? 0 : (sum > 65535.0f ? 65535 : uint16_t(sum));
                    // Copying the bytes works for a row that starts at an odd address, where a
                    // direct 16-bit store might not.
                    std::memcpy(row + 2 * x, &v, 2);
                  });
}

// Averages blocks of factor by factor pixels, with three interleaved bytes per pixel and each
// channel summed on its own.
int BoxDownsample(int width, int height, int srcSpan, const uint8_t* src, int dstSpan, uint8_t* dst, int factor) {
  QOR_ASSERT(factor >= 1);
  if (factor < 1 || !src || !dst) return 0;
  // Pixels that do not fill a whole block are dropped: a width of 10 with factor 3 gives 3 pixels
  // and ignores the last column.
  const int dw = width / factor, dh = height / factor;
  const int area = factor * factor;
  for (int y = 0; y < dh; ++y) {
    for (int x = 0; x < dw; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int j = 0; j < factor; ++j) {
          const uint8_t* row = src + ptrdiff_t(factor * y + j) * srcSpan;
          for (int i = 0; i < factor; ++i) sum += row[3 * (factor * x + i) + c];
        }
        // The mean is cut to a whole number: 10, 20, 30 and 41 sum to 101 and give 25.
        dst[ptrdiff_t(y) * dstSpan + 3 * x + c] = uint8_t(sum / area);
      }
    }
  }
  return 0;
}
