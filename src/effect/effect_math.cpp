// The effects library's random numbers (its own 15-bit generator, 0..32767)
// and small vector helpers.
#include <cmath>

#include "effect_internal.h"
#include "qor/utils/random.h"

namespace qoreffect {

// Dividing by 32767, the largest draw, lets the result reach v itself; a negative v gives values
// from v up to 0.
float RandomUpTo(float v) { return float(double(qorRand()) * double(v) / 32767.0); }
// The product is 64 bits wide because 32767 * n leaves the int range once n passes 65538. Division
// truncates, so n itself comes up just for the top draw.
int RandomUpToInt(int n) { return int(int64_t(qorRand()) * n / 32767); }
float RandomFloat(float a, float b) { return a + RandomUpTo(b - a); }
int RandomInt(int a, int b) { return a + RandomUpToInt(b - a); }
// Zero counts as negative: -100 to 0 give -1, 1 to 100 give 1.
int RandomSign() { return RandomInt(-100, 100) < 1 ? -1 : 1; }
void SeedRandom(uint32_t seed) { qorSRand(seed); }

bool Normalized(const float* v, float* out) {
  const float length = qorutils::Length(v);
  // Written as a negated test so that a NaN length is refused too.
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
