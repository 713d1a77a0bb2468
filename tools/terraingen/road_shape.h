#pragma once
// The sample road of terraingen, the road tests and the build benchmark: control
// points in height-field samples over a square field. The open road runs in a
// gentle S from the west edge to the east edge; the closed road is a loop
// around the centre whose first point is repeated as its last.
#include <cmath>
#include <vector>

#include "qor/platform/types.h"

namespace terraingen {

inline std::vector<POINT> RoadControlPoints(int samples, bool closed) {
  std::vector<POINT> points;
  const double last = double(samples - 1), mid = last / 2.0;
  if (!closed) {
    const int n = 9;
    for (int i = 0; i < n; ++i) {
      double f = double(i) / double(n - 1);
      double x = last * (0.04 + 0.92 * f);
      double y = mid + last * 0.15 * std::sin(f * 2.0 * 3.14159265358979);
      points.push_back({LONG(std::lround(x)), LONG(std::lround(y))});
    }
  } else {
    const int n = 16;
    for (int i = 0; i < n; ++i) {
      double a = 2.0 * 3.14159265358979 * double(i) / double(n);
      points.push_back({LONG(std::lround(mid + last * 0.30 * std::cos(a))), LONG(std::lround(mid + last * 0.25 * std::sin(a)))});
    }
    points.push_back(points.front());
  }
  return points;
}

// The sample road's width in world units for a terrain of that size.
inline float RoadWidth(float size) { return std::fmax(8.0f, size / 80.0f); }

}  // namespace terraingen
