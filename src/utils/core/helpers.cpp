/*
 * Small helpers for component-wise bounds, splitting a row-vector matrix into its rows, and
 * shortening a path.
 */
#include "qor/utils/helpers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

// Each component is read before it is written, so out may be a or b.
void VectorMin(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b) {
  out->x = std::min(a->x, b->x);
  out->y = std::min(a->y, b->y);
  out->z = std::min(a->z, b->z);
}

void VectorMax(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b) {
  out->x = std::max(a->x, b->x);
  out->y = std::max(a->y, b->y);
  out->z = std::max(a->z, b->z);
}

void MatrixToAxes(const D3DMATRIX* m, D3DVECTOR* xAxis, D3DVECTOR* yAxis, D3DVECTOR* zAxis,
                  D3DVECTOR* position) {
  *xAxis = {m->_11, m->_12, m->_13};
  *yAxis = {m->_21, m->_22, m->_23};
  *zAxis = {m->_31, m->_32, m->_33};
  *position = {m->_41, m->_42, m->_43};
}

// Lower-cases the caller's string in place and returns a pointer into it, not a copy:
// "C:\Base\Maps" gives "base\maps".
char* StripBaseFolder(char* path) {
  if (!path) return nullptr;
  for (char* p = path; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  char* base = std::strstr(path, "base\\");
  return base ? base : path;
}
