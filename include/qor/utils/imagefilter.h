#pragma once
// Image routines on raw pixel arrays: a filtered rescale of 8-bit single-channel
// images, convolution of 8-bit images with fixed square kernels (8- or 16-bit
// output) and an integer box downsample of 24-bit images.
//
// Images are width and height in pixels, a span (bytes from one row to the
// next) and a pointer to the first pixel of row 0. None of the routines is
// re-entrant: the progress callback slot is shared by the whole file.
#include <cstdint>

// Progress report: the fraction done, 0..1.
typedef void (*ImageProgressCallback)(float fraction);
// Reconstruction filter: weight at a distance x in source pixels.
typedef double (*ImageFilterFunction)(double x);

// A work image of the rescale: pixels are one byte, span = bytes per row.
struct FilterImage {
  int xsize;
  int ysize;
  uint8_t* data;
  int span;
};

// Filter kinds of ImageResize.
enum QORUTILS_IMAGEFILTER {
  QORUTILS_IMAGEFILTER_BOX = 1,
  QORUTILS_IMAGEFILTER_TRIANGLE = 2,
  QORUTILS_IMAGEFILTER_BELL = 3,
  QORUTILS_IMAGEFILTER_BSPLINE = 4,
  QORUTILS_IMAGEFILTER_CUBIC = 5,
  QORUTILS_IMAGEFILTER_LANCZOS3 = 6,
  QORUTILS_IMAGEFILTER_MITCHELL = 7,
};

// The filter function and support of a kind; any unknown kind is the cubic.
void ImageFilterForKind(int kind, ImageFilterFunction* filter, double* support);

// Rescales an 8-bit image into another with the given filter kind. With wrap
// set the image repeats past its edges, otherwise it mirrors.
void ImageResize(int srcWidth, int srcHeight, int srcSpan, const uint8_t* src, int dstWidth, int dstHeight,
                 int dstSpan, uint8_t* dst, int filterKind, int wrap, ImageProgressCallback progress);
// The two-pass rescale under ImageResize.
void ImageZoom(FilterImage* dst, const FilterImage* src, ImageFilterFunction filter, double support, int wrap);

// Convolves an 8-bit image with kernel 0..16 into 8-bit pixels. 0.
int ImageConvolve(int width, int height, int srcSpan, const uint8_t* src, int dstSpan, uint8_t* dst, int kernel,
                  ImageProgressCallback progress);
// The same into 16-bit pixels (dstSpan in bytes); each source byte goes through
// lookup (256 floats) when given. 0.
int ImageConvolve(int width, int height, int srcSpan, const uint8_t* src, int dstSpan, uint16_t* dst, int kernel,
                  ImageProgressCallback progress, const float* lookup);

// The table of kernel index (row by row) and its row and column counts. An
// index outside 0..16 is a debug assertion and leaves the outputs unset.
void ConvolutionKernel(int index, const float** table, int* rows, int* columns);

// Shrinks a 24-bit image by an integer factor (at least 1): each destination
// byte is the truncated mean of its factor x factor source bytes. Leftover rows
// and columns are ignored. 0.
int BoxDownsample(int width, int height, int srcSpan, const uint8_t* src, int dstSpan, uint8_t* dst, int factor);
