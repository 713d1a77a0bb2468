#pragma once
// Small vector, matrix and path helpers.
#include "qor/platform/d3dtypes.h"

void VectorMin(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b);
void VectorMax(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b);
// Rows 1..3 of the matrix (first three elements) into the axes, row 4 into position.
void MatrixToAxes(const D3DMATRIX* m, D3DVECTOR* xAxis, D3DVECTOR* yAxis, D3DVECTOR* zAxis,
                  D3DVECTOR* position);
// Turns path to lower case in place; returns its first "base\" or path itself.
char* StripBaseFolder(char* path);
