// The effects library's random numbers (its own 15-bit generator, 0..32767)
// and small vector helpers.
#include <cmath>

#include "effect_internal.h"
#include "qor/utils/random.h"

namespace qoreffect {

float RandomUpTo(float v) { return float(double(qorRand()) * double(v) / 32767.0); }
int RandomUpToInt(int n) { return int(int64_t(qorRand()) * n / 32767); }
float RandomFloat(float a, float b) { return a + RandomUpTo(b - a); }
int RandomInt(int a, int b) { return a + RandomUpToInt(b - a); }
int RandomSign() { return RandomInt(-100, 100) < 1 ? -1 : 1; }
void SeedRandom(uint32_t seed) { qorSRand(seed); }

void Cross(const float* a, const float* b, float* out) {
  float x = a[1] * b[2] - a[2] * b[1];
  float y = a[2] * b[0] - a[0] * b[2];
  float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x, out[1] = y, out[2] = z;
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool Normalize(const float* v, float* out) {
  float length = std::sqrt(Dot(v, v));
  if (!(length > 1e-12f) || !std::isfinite(length)) return false;
  out[0] = v[0] / length, out[1] = v[1] / length, out[2] = v[2] / length;
  return true;
}

bool AllFinite(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

bool VectorFinite(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace qoreffect
