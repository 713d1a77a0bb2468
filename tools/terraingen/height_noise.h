#pragma once
// Seeded height fields for the terrain tool, its tests and benchmarks: fractal
// value noise over a lattice of pseudo-random heights, scaled to the full
// 16-bit range. The same seed and size give the same field everywhere.
#include <cmath>
#include <cstdint>
#include <vector>

namespace terraingen {

// The 15-bit linear congruential generator the engine uses.
class Lcg15 {
 public:
  explicit Lcg15(uint32_t seed) : state_(seed) {}
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return int((state_ >> 16) & 0x7FFF);
  }

 private:
  uint32_t state_;
};

// n x n samples, row by row (row = z, column = x), from 0 to 65535.
inline std::vector<uint16_t> NoiseField(uint32_t seed, int n, int octaves = 5) {
  std::vector<float> sum(size_t(n) * size_t(n), 0.0f);
  Lcg15 random(seed);
  float amplitude = 1.0f;
  int lattice = 4;
  for (int o = 0; o < octaves; ++o, amplitude *= 0.5f, lattice *= 2) {
    const int m = lattice + 1;
    std::vector<float> grid(size_t(m) * size_t(m));
    for (float& g : grid) g = float(random.Next()) / 32767.0f;
    for (int z = 0; z < n; ++z)
      for (int x = 0; x < n; ++x) {
        float fx = float(x) * float(lattice) / float(n > 1 ? n - 1 : 1);
        float fz = float(z) * float(lattice) / float(n > 1 ? n - 1 : 1);
        int ix = fx >= float(lattice) ? lattice - 1 : int(fx), iz = fz >= float(lattice) ? lattice - 1 : int(fz);
        float tx = fx - float(ix), tz = fz - float(iz);
        tx = tx * tx * (3 - 2 * tx), tz = tz * tz * (3 - 2 * tz);
        float a = grid[size_t(iz) * m + ix], b = grid[size_t(iz) * m + ix + 1];
        float c = grid[size_t(iz + 1) * m + ix], d = grid[size_t(iz + 1) * m + ix + 1];
        float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
        sum[size_t(z) * n + x] += amplitude * (top + (bottom - top) * tz);
      }
  }
  float lo = sum.empty() ? 0 : sum[0], hi = lo;
  for (float v : sum) lo = std::fmin(lo, v), hi = std::fmax(hi, v);
  std::vector<uint16_t> out(sum.size());
  for (size_t i = 0; i < sum.size(); ++i)
    out[i] = uint16_t(hi > lo ? std::lround((sum[i] - lo) / (hi - lo) * 65535.0f) : 0);
  return out;
}

}  // namespace terraingen
