/*
 * Approximates square roots and reciprocal square roots by splitting a float's bits: integer
 * arithmetic halves the exponent, and a table supplies the mantissa. The index is the lowest
 * exponent bit with the top nine mantissa bits, so odd and even exponents get their own halves of
 * a table. The vector functions feed a squared length into these roots and answer 0 for a null
 * vector.
 */
#include "qor/utils/fastmath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

float FromBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

constexpr uint32_t kMantissaBits = 0x007FE000u;  // mantissa bits 22..13

// The two tables of mantissas: entry i describes the float (i << 14) | 0x3F000000,
// a value in [0.5, 2).
struct FastMathTables {
  uint32_t sqrtTable[1024];
  uint32_t rsqrtTable[1024];

  FastMathTables() {
    BuildSqrtTable();
    BuildRSqrtTable();
  }
  static double Entry(uint32_t i) { return FromBits((i << 14) | 0x3F000000u); }
  void BuildSqrtTable() {
    for (uint32_t i = 0; i < 1024; ++i) {
      float root = static_cast<float>(std::sqrt(Entry(i)));
      sqrtTable[i] = root == 1.0f ? 0 : Bits(root) & kMantissaBits;
    }
  }
  void BuildRSqrtTable() {
    for (uint32_t i = 0; i < 1024; ++i) {
      float root = static_cast<float>(1.0 / std::sqrt(Entry(i)));
      // For an input of 1 FastRSqrt's exponent is already that of [0.5, 1), so the mantissa is all
      // ones: 0.9995, where 0 would give 0.5.
      rsqrtTable[i] = root == 1.0f ? kMantissaBits : Bits(root) & kMantissaBits;
    }
  }
};

// Built on first use, so a caller running during another library's start-up
// never sees empty tables.
const FastMathTables& Tables() {
  static const FastMathTables tables;
  return tables;
}

float SquaredLength(const D3DVECTOR* v) {
  return static_cast<float>(static_cast<double>(v->x) * v->x + static_cast<double>(v->y) * v->y +
                            static_cast<double>(v->z) * v->z);
}

}  // namespace

float FastSqrt(float x) {
  const uint32_t b = Bits(x);
  // For 4.0 this gives the exponent of 2.0 and entry 512 adds nothing: 2.0. The sign is masked
  // off, so -4.0 gives 2.0 too.
  const uint32_t exponent = (((b & 0x7F800000u) + 0x3F800000u) >> 1) & 0x7F800000u;
  return FromBits(exponent | Tables().sqrtTable[(b >> 14) & 0x3FF]);
}

float FastRSqrt(float x) {
  const uint32_t b = Bits(x);
  const uint32_t exponent = ((0xBE000000u - (b & 0x7F800000u)) >> 1) & 0x7F800000u;
  return FromBits(exponent | Tables().rsqrtTable[(b >> 14) & 0x3FF]);
}

float FastSqrtRefined(float x) {
  const float a = std::fabs(x);
  if (a == 0.0f) return 0.0f;  // the Newton step would divide by zero
  const float y = FastSqrt(a);
  // For 2.0 the table gives 1.4140625 and this step 1.4142135.
  return (3.0f - y * y / a) * y * 0.5f;
}

float VectorLength(const D3DVECTOR* v) { return v ? FastSqrt(SquaredLength(v)) : 0.0f; }
float VectorLengthRefined(const D3DVECTOR* v) { return v ? FastSqrtRefined(SquaredLength(v)) : 0.0f; }
float VectorReciprocalLength(const D3DVECTOR* v) { return v ? FastRSqrt(SquaredLength(v)) : 0.0f; }

void VectorNormalize(D3DVECTOR* v) {
  if (!v) return;
  // A zero vector gets a large but finite scale, so it stays zero and no NaN appears.
  const float scale = VectorReciprocalLength(v);
  v->x *= scale;
  v->y *= scale;
  v->z *= scale;
}
