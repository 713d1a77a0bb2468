#pragma once
// Lattice gradient noise in one, two and three dimensions. The tables are
// filled on the first call (or by NoiseInit) from the noise's own 15-bit
// generator; NoiseSeed sets that generator and refills the tables.

float Noise1(float x);
float Noise2(const float* v);  // x, y
float Noise3(const float* v);  // x, y, z
void NoiseInit();
// Seeds the generator and refills the tables, for repeatable noise.
void NoiseSeed(unsigned seed);
