// Lattice gradient noise: a shuffled permutation of 256 lattice indices with
// random gradients at the lattice points, blended with a cubic ease curve.
#include "qor/utils/noise.h"

#include "qor/utils/random.h"

#include <cmath>

namespace {

constexpr int kB = 256;
constexpr int kMask = 255;
// The second half repeats the first, so the sum of a permutation value and a lattice index, at
// most 255 + 255 = 510, can be used without masking.
constexpr int kTable = kB + kB + 2;  // 514

int g_perm[kTable];
float g_g1[kTable];
float g_g2[kTable][2];
float g_g3[kTable][3];
bool g_start = true;

// A random component in -1 .. 0.99609375 from the library's generator.
float RandomComponent() { return float((qorRand() & (kB + kB - 1)) - kB) / float(kB); }

// Scales a gradient to unit length; a zero gradient becomes the first axis.
template <int N>
void Normalized(float (&v)[N]) {
  float len = 0.0f;
  for (float c : v) len += c * c;
  len = std::sqrt(len);
  if (len == 0.0f) {
    for (float& c : v) c = 0.0f;
    v[0] = 1.0f;
    return;
  }
  for (float& c : v) c /= len;
}

// Runs from 0 to 1 with zero slope at both ends, so neighbouring cells join without a visible
// crease.
float SCurve(float t) { return t * t * (3.0f - 2.0f * t); }
float Lerp(float t, float a, float b) { return a + t * (b - a); }

struct Lattice {
  int b0, b1;
  float r0, r1;
};

// Splits a coordinate into its two lattice indices and the distances to them: 257.25 gives indices
// 1 and 2 with distances 0.25 and -0.75. The mask makes the pattern repeat every 256 units.
Lattice Setup(float t) {
  const int n = int(t);  // truncation towards zero
  Lattice l;
  l.b0 = n & kMask;
  l.b1 = (l.b0 + 1) & kMask;
  l.r0 = t - float(n);
  l.r1 = l.r0 - 1.0f;
  return l;
}

// Fills the tables at the first noise call unless NoiseInit has already run.
void EnsureInit() {
  if (g_start) {
    g_start = false;
    NoiseInit();
  }
}

}  // namespace

// The tables depend on the generator's state and on the order of the draws here, so changing that
// order changes the noise. Calling it again replaces the pattern.
void NoiseInit() {
  g_start = false;
  for (int i = 0; i < kB; ++i) {
    g_perm[i] = i;
    g_g1[i] = RandomComponent();
    for (float& c : g_g2[i]) c = RandomComponent();
    Normalized(g_g2[i]);
    for (float& c : g_g3[i]) c = RandomComponent();
    Normalized(g_g3[i]);
  }
  // Entries are only swapped, so the table still holds each index from 0 to 255 once.
  for (int i = kB - 1; i > 0; --i) {
    const int j = qorRand() & kMask;
    const int k = g_perm[i];
    g_perm[i] = g_perm[j];
    g_perm[j] = k;
  }
  // The loop must run upwards: its last two steps read entries 256 and 257, which its first two
  // steps wrote.
  for (int i = 0; i < kB + 2; ++i) {
    g_perm[kB + i] = g_perm[i];
    g_g1[kB + i] = g_g1[i];
    g_g2[kB + i][0] = g_g2[i][0];
    g_g2[kB + i][1] = g_g2[i][1];
    for (int c = 0; c < 3; ++c) g_g3[kB + i][c] = g_g3[i][c];
  }
}

// At a whole number both the distance and the blend weight are zero, so the result there is 0.
float Noise1(float x) {
  EnsureInit();
  const Lattice l = Setup(x);
  const float u = l.r0 * g_g1[g_perm[l.b0]];
  const float v = l.r1 * g_g1[g_perm[l.b1]];
  return Lerp(SCurve(l.r0), u, v);
}

float Noise2(const float* vec) {
  EnsureInit();
  const Lattice x = Setup(vec[0]), y = Setup(vec[1]);
  // The x index is hashed first and the y index added before the second lookup, which gives each
  // corner of the cell its own gradient.
  const int i = g_perm[x.b0], j = g_perm[x.b1];
  const int b00 = g_perm[i + y.b0], b10 = g_perm[j + y.b0];
  const int b01 = g_perm[i + y.b1], b11 = g_perm[j + y.b1];
  auto at = [](float rx, float ry, const float* g) { return rx * g[0] + ry * g[1]; };
  const float sx = SCurve(x.r0), sy = SCurve(y.r0);
  const float a = Lerp(sx, at(x.r0, y.r0, g_g2[b00]), at(x.r1, y.r0, g_g2[b10]));
  const float b = Lerp(sx, at(x.r0, y.r1, g_g2[b01]), at(x.r1, y.r1, g_g2[b11]));
  return Lerp(sy, a, b);
}

float Noise3(const float* vec) {
  EnsureInit();
  const Lattice x = Setup(vec[0]), y = Setup(vec[1]), z = Setup(vec[2]);
  const int i = g_perm[x.b0], j = g_perm[x.b1];
  const int b00 = g_perm[i + y.b0], b10 = g_perm[j + y.b0];
  const int b01 = g_perm[i + y.b1], b11 = g_perm[j + y.b1];
  auto at = [](float rx, float ry, float rz, const float* g) { return rx * g[0] + ry * g[1] + rz * g[2]; };
  const float sx = SCurve(x.r0), sy = SCurve(y.r0), sz = SCurve(z.r0);
  // The z index is added straight into the gradient table without another permutation lookup. The
  // near z face is blended first, then a and b are reused for the far one.
  float a = Lerp(sx, at(x.r0, y.r0, z.r0, g_g3[b00 + z.b0]), at(x.r1, y.r0, z.r0, g_g3[b10 + z.b0]));
  float b = Lerp(sx, at(x.r0, y.r1, z.r0, g_g3[b01 + z.b0]), at(x.r1, y.r1, z.r0, g_g3[b11 + z.b0]));
  const float c = Lerp(sy, a, b);
  a = Lerp(sx, at(x.r0, y.r0, z.r1, g_g3[b00 + z.b1]), at(x.r1, y.r0, z.r1, g_g3[b10 + z.b1]));
  b = Lerp(sx, at(x.r0, y.r1, z.r1, g_g3[b01 + z.b1]), at(x.r1, y.r1, z.r1, g_g3[b11 + z.b1]));
  const float d = Lerp(sy, a, b);
  return Lerp(sz, c, d);
}
