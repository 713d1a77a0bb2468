#pragma once
// The library's own pseudo-random generator: 0..32767, the sequence of a
// 15-bit linear congruential generator (state * 214013 + 2531011, bits 16..30).
// Every library that links the utilities has its own state, seeded with
// QOR_RAND_FIRST_SEED when it is loaded; a module whose runs draw from it seeds
// it so again when it is started, so that a run after a restart in the same
// process draws what the first one drew.
#include <cstdint>

#include "qor/platform/d3dtypes.h"

#define QOR_RAND_MAX 32767
#define QOR_RAND_FIRST_SEED 1u

int qorRand();
void qorSRand(uint32_t seed);
// The generator's state: code that draws many numbers in a loop of its own
// takes it here, steps it the same way, and puts it back with qorSRand.
uint32_t qorRandState();

// qorRand() * v / 32767: a value in [0, v].
float RandomUpTo(float v);
// x, then y, then z set to 1 - RandomUpTo(2): each in [-1, 1].
void RandomVector(D3DVECTOR* out);
