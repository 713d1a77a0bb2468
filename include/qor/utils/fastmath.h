#pragma once
// Table-driven square roots, good to about one part in a thousand, and the
// vector lengths built on them. Each library has its own tables.
#include "qor/platform/d3dtypes.h"

float FastSqrt(float x);
float FastRSqrt(float x);
// FastSqrt followed by one Newton step.
float FastSqrtRefined(float x);

float VectorLength(const D3DVECTOR* v);
float VectorLengthRefined(const D3DVECTOR* v);
float VectorReciprocalLength(const D3DVECTOR* v);
// Scales v to about unit length; a zero vector stays zero.
void VectorNormalize(D3DVECTOR* v);
