#pragma once
// Lattice gradient noise in one, two and three dimensions. The tables are
// filled on the first call (or by NoiseInit) from the library's generator
// (qorRand): seed it with qorSRand and call NoiseInit for repeatable noise.

float Noise1(float x);
float Noise2(const float* v);  // x, y
float Noise3(const float* v);  // x, y, z
void NoiseInit();
