// Small services the build stages share: height sampling of the 16-bit height
// field, the log, colour conversion, the completion time text, the math-error
// check and the world position of a packed grid corner.
#include <cfenv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "builder_internal.h"
#include "module/module_internal.h"
#include "records/records_internal.h"

namespace qorterrain::builder {

float HeightFieldValue(int column, int row) {
  const ModuleState& st = State();
  const Terrain* t = st.current;
  if (!st.heightFieldData || !t || st.heightFieldWidth < 1 || st.heightFieldHeight < 1) return 0.0f;
  column = column < 0 ? 0 : column >= st.heightFieldWidth ? st.heightFieldWidth - 1 : column;
  row = row < 0 ? 0 : row >= st.heightFieldHeight ? st.heightFieldHeight - 1 : row;
  float sample = float(st.heightFieldData[size_t(row) * size_t(st.heightFieldWidth) + size_t(column)]);
  return sample * t->h.heightRange / 65535.0f + t->h.minHeight;
}

namespace {
// Nearest lower sample index of a coordinate, clamped to the field.
int SampleIndex(float v, float size, int count) {
  float f = (v / size + 0.5f) * float(count - 1);
  if (!(f > 0.0f)) return 0;
  if (f >= float(count - 1)) return count - 1;
  return int(f);
}
}  // namespace

float HeightFieldSample(float x, float z) {
  const ModuleState& st = State();
  const Terrain* t = st.current;
  if (!t || !(t->h.worldSizeX > 0) || !(t->h.worldSizeZ > 0)) return 0.0f;
  return HeightFieldValue(SampleIndex(x, t->h.worldSizeX, st.heightFieldWidth),
                         SampleIndex(z, t->h.worldSizeZ, st.heightFieldHeight));
}

void LogMessage(const char* text) {
  if (State().logCallback && text) State().logCallback(text);
}

void LogFormat(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  LogMessage(text);
}

void FormatBuildTime(uint32_t ms, char* out, size_t size) {
  int hours = int(ms / 3600000u);
  ms %= 3600000u;
  int minutes = int(ms / 60000u);
  ms %= 60000u;
  int seconds = int(ms / 1000u);
  std::snprintf(out, size, "Time: %02dh:%02dm:%02ds:%04dms", hours, minutes, seconds, int(ms % 1000u));
}

// Domain errors (an invalid operation) and range errors (an overflow); a
// division by zero that gives an infinity the code tests for is not one.
constexpr int kMathErrors = FE_INVALID | FE_OVERFLOW;

void MathErrorsReset() { std::feclearexcept(kMathErrors); }

void MathErrorsReport(const char* stage) {
  int raised = std::fetestexcept(kMathErrors);
  if (!raised) return;
  char text[160];
  std::snprintf(text, sizeof(text), "math error (%s%s) in %s", raised & FE_INVALID ? "domain " : "",
                raised & FE_OVERFLOW ? "range" : "", stage);
  qorAssertReport(__FILE__, __LINE__, text);
  MathErrorsReset();
}

Vec3 GridVertex(const Terrain* t, int cellIndex, uint16_t packed) {
  const TerrainHeader& h = t->h;
  int row = cellIndex / h.cellsX, column = cellIndex % h.cellsX;
  // Whole-terrain lattice coordinates, so that neighbouring cells give their
  // shared border positions the very same floats.
  int64_t gx = int64_t(column) * 255 + (packed & 0xFF), gz = int64_t(row) * 255 + (packed >> 8);
  float x = float(double(gx) * double(h.worldSizeX) / (double(h.cellsX) * 255.0) - double(h.halfX));
  float z = float(double(gz) * double(h.worldSizeZ) / (double(h.cellsZ) * 255.0) - double(h.halfZ));
  return {x, HeightFieldSample(x, z), z};
}

}  // namespace qorterrain::builder
