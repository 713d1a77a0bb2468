// The least of the terrain builder's services that the run time calls:
// progress reporting and the height-field range of a rectangle.

#include "module_internal.h"
#include "qor/platform/assert.h"
#include "records/records_internal.h"

namespace qorterrain {

void ProgressStage(const char* title) {
  ModuleState& st = State();
  if (st.progressCallback) st.progressCallback(title ? title : "", 0.0f);
  if (st.logCallback && title) st.logCallback(title);
}

void ProgressSetSteps(int steps) {
  if (!State().progressCallback) return;
  QOR_ASSERT(steps > 0);
  // The step count of the stage in progress; kept while no progress callback is set.
  State().run.progressSteps = steps > 0 ? steps : 1;
  ProgressStep(0);
}

void ProgressStep(int step) {
  if (!State().progressCallback) return;
  float fraction = float(step) / float(State().run.progressSteps);
  QOR_ASSERT(fraction <= 1.0f);
  State().progressCallback(nullptr, fraction);
}

void HeightFieldRange(float x0, float z0, float x1, float z1, float* lowest, float* highest) {
  *lowest = 10000.0f, *highest = -10000.0f;
  const ModuleState& st = State();
  Terrain* t = st.current;
  if (!st.heightFieldSet || !st.heightFieldData || !t || st.heightFieldWidth < 1 || st.heightFieldHeight < 1) return;
  const TerrainHeader& h = t->h;
  if (!(h.worldSizeX > 0) || !(h.worldSizeZ > 0)) return;
  const int w = st.heightFieldWidth, hh = st.heightFieldHeight;
  auto index = [](float v, float size, int count) {
    float f = (v / size + 0.5f) * float(count - 1);
    if (!(f > 0)) return 0;
    if (f > float(count - 1)) return count - 1;
    return int(f);
  };
  int i0 = index(x0, h.worldSizeX, w), i1 = index(x1, h.worldSizeX, w);
  int j0 = index(z0, h.worldSizeZ, hh), j1 = index(z1, h.worldSizeZ, hh);
  for (int j = j0; j < j1; ++j)
    for (int i = i0; i < i1; ++i) {
      float y = h.minHeight + st.heightFieldData[size_t(j) * w + i] * h.heightRange / 65535.0f;
      if (y < *lowest) *lowest = y;
      if (y > *highest) *highest = y;
    }
}

}  // namespace qorterrain
