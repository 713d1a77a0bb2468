// Test hooks: read the shader's state, fail allocations on demand, bake on threads.
#include <memory>
#include <thread>
#include <vector>

#include "qor/terrashader/terrashader_test.h"
#include "terrashader_internal.h"

using namespace qorterrashader;

namespace {

// Gives tests a view into the shared shader state and a way to run the shadow pass and the bake on
// several threads. The getters copy out what the last set-up or preparation left and never start a
// preparation themselves, so derived values appear only after a shading call has run. Light
// lookups share one bounds-checked helper, and the threaded render splits each of its two passes
// into bands of rows.
ShaderLight* LightAt(QORTERRASHADER_TESTLIGHT kind, int32_t index) {
  const ShaderState& s = State();
  if (index < 0) return nullptr;
  switch (kind) {
    case QORTERRASHADER_TESTLIGHT_DIRECTIONAL: return index < s.dirCount ? s.dir[index] : nullptr;
    case QORTERRASHADER_TESTLIGHT_OMNI: return index < s.omniCount ? s.omni[index] : nullptr;
    case QORTERRASHADER_TESTLIGHT_SPOT: return index < s.spotCount ? s.spot[index] : nullptr;
  }
  return nullptr;
}

}  // namespace

void qorTerraShaderTest_GetState(QorTerraShaderTestState* state) {
  const ShaderState& s = State();
  *state = {s.initialized, s.lightsOpen, s.dirCount, s.omniCount, s.spotCount, s.fogCount, s.casterCount,
            {s.ambient[0], s.ambient[1], s.ambient[2]}, s.power, s.anyLocalShadow};
}

uint32_t qorTerraShaderTest_BytesHeld() { return ShaderBytesHeld(); }

// The next n calls of ShaderAlloc return null, each lowering the count by one. Zero or a negative
// value turns this off.
void qorTerraShaderTest_FailAllocations(int32_t n) { g_failAllocations = n; }

HRESULT qorTerraShaderTest_GetLightVector(QORTERRASHADER_TESTLIGHT kind, int32_t index, float out[3]) {
  ShaderLight* l = LightAt(kind, index);
  if (!l) return E_FAIL;
  D3DVECTOR v{};
  // The normalized direction, which is zero until the light has been prepared. The positions below
  // already include the ground height.
  if (kind == QORTERRASHADER_TESTLIGHT_DIRECTIONAL) v = static_cast<ShaderDirLight*>(l)->direction;
  if (kind == QORTERRASHADER_TESTLIGHT_OMNI) v = static_cast<ShaderOmniLight*>(l)->position;
  if (kind == QORTERRASHADER_TESTLIGHT_SPOT) v = static_cast<ShaderSpotLight*>(l)->position;
  out[0] = v.x, out[1] = v.y, out[2] = v.z;
  return S_OK;
}

// The bytes still belong to the light; the pointer goes stale when the light is prepared again or
// released.
HRESULT qorTerraShaderTest_GetShadowMap(QORTERRASHADER_TESTLIGHT kind, int32_t index, int32_t* shadow,
                                        int32_t* width, int32_t* height, const uint8_t** bytes) {
  ShaderLight* l = LightAt(kind, index);
  if (!l) return E_FAIL;
  *shadow = l->shadow;
  *width = l->mapWidth;
  *height = l->mapHeight;
  *bytes = l->shadowMap;
  return S_OK;
}

HRESULT qorTerraShaderTest_GetCasterTranslation(int32_t index, float out[3]) {
  const ShaderState& s = State();
  if (index < 0 || index >= s.casterCount) return E_FAIL;
  const D3DMATRIX& m = s.casters[index]->matrix;
  out[0] = m._41, out[1] = m._42, out[2] = m._43;
  return S_OK;
}

namespace {

// Runs work(scratch, first, end) over `threads` bands of [0, rows), each band
// on its own thread with its own scratch (one band: on the caller's thread).
template <class Work>
void Split(int32_t rows, int32_t threads, Work work) {
  std::vector<std::unique_ptr<PointScratch>> scratch;
  for (int32_t t = 0; t < threads; ++t) scratch.push_back(std::make_unique<PointScratch>());
  if (threads == 1) {
    work(*scratch[0], 0, rows);
    return;
  }
  std::vector<std::thread> workers;
  for (int32_t t = 0; t < threads; ++t) {
    // Neighbouring bands share their boundary, so no row is skipped or done twice: 10 rows on 3
    // threads give 0-3, 3-6 and 6-10. With more threads than rows some bands are empty.
    const int32_t first = int32_t(int64_t(rows) * t / threads), end = int32_t(int64_t(rows) * (t + 1) / threads);
    PointScratch* own = scratch[size_t(t)].get();
    // The band values are copied because they end with the loop pass; work can be captured by
    // reference because the joins below come before it goes out of scope.
    workers.emplace_back([own, first, end, &work] { work(*own, first, end); });
  }
  for (std::thread& w : workers) w.join();
}

}  // namespace

HRESULT qorTerraShaderTest_RenderCellsSplit(int belowZero, int32_t threads) {
  ShadowPassArea area;
  if (threads < 1 || !BeginShadows(belowZero, area)) return E_FAIL;
  if (area.run)
    Split(State().field.height, threads, [&area](PointScratch& scratch, int32_t first, int32_t end) {
      ShadowPassRows(scratch, area, first, end, nullptr);
    });
  // Split has joined its threads by now, so all shadow rows are finished before the pass is closed
  // and baking starts.
  EndShadows();
  Split(TexelRowCount(), threads,
        [](PointScratch& scratch, int32_t first, int32_t end) { BakeRows(scratch, first, end); });
  return S_OK;
}
