#pragma once
// Test hooks of the model library: they reach one material of a model the way
// a subset's draw does, and read a texture map's run-time state.
#include "qor/model/model.h"

// Applies (setMaterial as for a lit subset) or resets material index of model,
// with the model current. E_FAIL when there is no such material.
QORMODEL_API HRESULT qorModelTest_ApplyMaterial(ModelData* model, DWORD material, int setMaterial);
QORMODEL_API HRESULT qorModelTest_ResetMaterial(ModelData* model, DWORD material);
// The current frame and scroll offsets of a texture map.
QORMODEL_API HRESULT qorModelTest_MapState(ModelData* model, DWORD material, DWORD map, DWORD* frame,
                                           float* uOffset, float* vOffset);
// The device material colours a material holds now (after its key tracks ran).
QORMODEL_API HRESULT qorModelTest_MaterialColors(ModelData* model, DWORD material, D3DMATERIAL7* colors);
// The animation step (seconds) of an object whose last step was at *lastTick,
// taken now as a renderable's key tracks take theirs; *lastTick moves on.
QORMODEL_API float qorModelTest_StepSeconds(uint32_t* lastTick);
// 1 when the renderable's visibility keys show it at its current clock.
QORMODEL_API int qorModelTest_IsVisible(Renderable* renderable);
