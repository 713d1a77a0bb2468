/*
 * A linear congruential generator with one global state: the same seed repeats the same sequence.
 */
#include "qor/utils/random.h"

namespace {
uint32_t g_state = QOR_RAND_FIRST_SEED;
}

int qorRand() {
  g_state = g_state * 214013u + 2531011u;
  return static_cast<int>((g_state >> 16) & 0x7FFFu);
}

void qorSRand(uint32_t seed) { g_state = seed; }

uint32_t qorRandState() { return g_state; }

float RandomUpTo(float v) { return static_cast<float>(qorRand()) * v / 32767.0f; }

void RandomVector(D3DVECTOR* out) {
  if (!out) return;
  out->x = 1.0f - RandomUpTo(2.0f);
  // qorRand gives 0 to 32767, so each component lies between -1 and 1.
  out->y = 1.0f - RandomUpTo(2.0f);
  out->z = 1.0f - RandomUpTo(2.0f);
}
