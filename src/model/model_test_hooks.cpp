// Test hooks (include/qor/model/model_test.h).
#include "model_internal.h"
#include "qor/model/model_test.h"

namespace {
// A null model gives a null material, so the callers need one test for both cases.
Material* MaterialAt(ModelData* model, DWORD index) {
  return model ? ListElementAt(model->materials, index) : nullptr;
}
}  // namespace

HRESULT qorModelTest_ApplyMaterial(ModelData* model, DWORD material, int setMaterial) {
  Material* m = MaterialAt(model, material);
  if (!m) return E_FAIL;
  // The model is made current before Apply runs and stays current afterwards; the hook does not
  // restore the previous one.
  State().current = model;
  m->Apply(setMaterial);
  return S_OK;
}

HRESULT qorModelTest_ResetMaterial(ModelData* model, DWORD material) {
  Material* m = MaterialAt(model, material);
  if (!m) return E_FAIL;
  State().current = model;
  m->Reset();
  return S_OK;
}

HRESULT qorModelTest_MapState(ModelData* model, DWORD material, DWORD map, DWORD* frame, float* uOffset,
                              float* vOffset) {
  Material* m = MaterialAt(model, material);
  // The material is tested before its map count is read. Map indices start at zero, so a count of
  // 2 accepts 0 and 1.
  if (!m || map >= m->h.mapCount) return E_FAIL;
  const MapHeader& h = m->maps[map].h;
  // Each output is optional; a null pointer skips that value.
  if (frame) *frame = h.currentFrame;
  if (uOffset) *uOffset = h.uOffset;
  if (vOffset) *vOffset = h.vOffset;
  return S_OK;
}

HRESULT qorModelTest_MaterialColors(ModelData* model, DWORD material, D3DMATERIAL7* colors) {
  Material* m = MaterialAt(model, material);
  if (!m || !colors) return E_FAIL;
  *colors = m->h.material;
  return S_OK;
}

float qorModelTest_StepSeconds(uint32_t* lastTick) { return lastTick ? qormodel::StepSeconds(lastTick) : 0.0f; }

// A null renderable reports 0, the same answer as a hidden one.
int qorModelTest_IsVisible(Renderable* renderable) { return renderable ? renderable->IsVisible() : 0; }
