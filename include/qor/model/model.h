#pragma once
// The model library qorModel: models loaded from ".qorModel" files, their
// materials and renderables (meshes, flares, particle holders, dummies), their
// rendering and the "Model" console group.
//
// Models and renderables travel as handles that only this library dereferences.
// Results are 0 on success and E_FAIL for a refusal unless noted.
#include "qor/export.h"
#include "qor/platform/d3dtypes.h"
#include "qor/platform/types.h"

#define QORMODEL_API QOR_EXPORT

class ModelData;
class Renderable;

// Renderable class ids; render and enumeration calls take a mask of them.
#define QORMODEL_CLASS_MESH 2u
#define QORMODEL_CLASS_FLARE 4u
#define QORMODEL_CLASS_PARTICLE 8u
#define QORMODEL_CLASS_DUMMY 16u
#define QORMODEL_CLASS_ALL 0xFFFFFFFFu

// Flat enumeration: the result is ignored.
typedef int (*qorModelEnumCallback)(Renderable* renderable, void* context);
// Hierarchical enumeration: the renderable's world matrix.
typedef void (*qorModelEnumCallbackH)(Renderable* renderable, D3DMATRIX* matrix, void* context);
// Vertex processing: a subset's vertices and its material. To replace the
// vertices, store a block of the block allocator (AllocBlock) holding
// vertexCount vertices in *outVertices and their format in *outFvf.
typedef void (*qorModelVertexCallback)(DWORD vertexCount, D3DMATERIAL7* material, DWORD fvf, void* vertices,
                                       DWORD* outFvf, void** outVertices);

// ---- module and settings ----
QORMODEL_API HRESULT qorModel_Initialize();
QORMODEL_API HRESULT qorModel_Finalize();
// The animation clocks (key tracks of renderables and materials, scrolling
// maps) of every object that last stepped before lastTick (a GetTickCount
// reading) count from it: the time between is not stepped. Always 0.
QORMODEL_API HRESULT qorModel_RestartClock(DWORD lastTick);
QORMODEL_API HRESULT qorModel_EnableTextures(int enable);
QORMODEL_API HRESULT qorModel_EnableMaps(int enable);
QORMODEL_API HRESULT qorModel_EnableMaterials(int enable);
QORMODEL_API HRESULT qorModel_SetMaxStages(int stages);
QORMODEL_API HRESULT qorModel_EnableLighting(int enable);
QORMODEL_API HRESULT qorModel_EnableRenderDummies(int enable);
QORMODEL_API HRESULT qorModel_EnableTextureCreationReport(int enable);
// Global opacity, clamped to 0..1.
QORMODEL_API HRESULT qorModel_SetOpacity(float opacity);
QORMODEL_API void qorModel_InterpreteError(HRESULT status);

// ---- loading, saving, lifetime ----
// name gets ".qorModel" when it has no "."; path receives at least 256 characters.
QORMODEL_API HRESULT qorModel_FindModelFile(const char* name, char* path);
QORMODEL_API HRESULT qorModel_LoadModel(const char* name, ModelData** model);
// Reads a model at the handle's current position; the handle is not moved past it.
QORMODEL_API HRESULT qorModel_ReadModel(HANDLE file, ModelData** model);
QORMODEL_API HRESULT qorModel_WriteModel(HANDLE file, ModelData* model);
// path null: the model's name. The file is replaced only when the whole write succeeded.
QORMODEL_API HRESULT qorModel_SaveModel(ModelData* model, const char* path);
QORMODEL_API HRESULT qorModel_CloseHandle(ModelData* model);
QORMODEL_API HRESULT qorModel_Clone(ModelData* model, ModelData** copy);
QORMODEL_API HRESULT qorModel_GetFileName(ModelData* model, char* buffer, int length);
QORMODEL_API HRESULT qorModel_LoadModelToMemory(ModelData* model);
QORMODEL_API HRESULT qorModel_UnloadModelFromMemory(ModelData* model);
// 0 for a null model.
QORMODEL_API int qorModel_IsModelLoadedIntoMemory(ModelData* model);
QORMODEL_API HRESULT qorModel_SupportTL(ModelData* model);
QORMODEL_API HRESULT qorModel_Optimize(ModelData* model);
QORMODEL_API HRESULT qorModel_UpdateModel(ModelData* model);

// ---- super models ----
QORMODEL_API HRESULT qorModel_BeginSuperModel(const char* name);
QORMODEL_API HRESULT qorModel_AddSuperModelClone(ModelData* model);
QORMODEL_API HRESULT qorModel_EndSuperModel(ModelData** model);

// ---- transform, bounds, geometry ----
QORMODEL_API HRESULT qorModel_SetTransform(ModelData* model, const D3DMATRIX* matrix);
QORMODEL_API HRESULT qorModel_GetTransform(ModelData* model, D3DMATRIX* matrix);
QORMODEL_API HRESULT qorModel_ApplyTransform(ModelData* model);
QORMODEL_API HRESULT qorModel_Collapse(ModelData* model);
QORMODEL_API HRESULT qorModel_GetAABB(ModelData* model, D3DVECTOR* minimum, D3DVECTOR* maximum);
// 0 for a null model.
QORMODEL_API float qorModel_GetModelRadius(ModelData* model);
// box: minimum x, y, z, maximum x, y, z.
QORMODEL_API HRESULT qorModel_ModelBoundingBox(ModelData* model, float* box);
QORMODEL_API HRESULT qorModel_GetFacesVerticesCount(ModelData* model, DWORD& faces, DWORD& vertices);
QORMODEL_API HRESULT qorModel_GetVertices(ModelData* model, int renderable, int subset, void** vertices,
                                          DWORD* vertexCount, DWORD* fvf);
QORMODEL_API HRESULT qorModel_ShowPrimitive(ModelData* model, int renderable, int subset, int show);
QORMODEL_API HRESULT qorModel_ProcessVertices(ModelData* model, qorModelVertexCallback callback);
QORMODEL_API int qorModel_VertexSize(DWORD fvf);

// ---- renderables and dummies ----
QORMODEL_API HRESULT qorModel_GetRenderable(ModelData* model, const char* name, Renderable** renderable);
QORMODEL_API HRESULT qorModel_GetRenderableName(Renderable* renderable, char* buffer, int length);
QORMODEL_API HRESULT qorModel_GetRenderableClass(Renderable* renderable, DWORD* classId);
QORMODEL_API HRESULT qorModel_GetRenderableMatrix(Renderable* renderable, D3DMATRIX* matrix);
// The renderable's matrix in its model's space, from the renderables' own
// matrices alone: its matrix (relative to its parent) composed with its
// parents' as a walk composes them, a baked renderable (after a collapse,
// every one) and what hangs under it relative to the model. No walk runs: no
// animation clock moves and no device transform is read; the model's own
// matrix (qorModel_SetTransform) is not applied. E_FAIL when a pointer is null
// or the renderable is not one of the model's.
QORMODEL_API HRESULT qorModel_GetRenderableModelMatrix(ModelData* model, Renderable* renderable, D3DMATRIX* matrix);
QORMODEL_API HRESULT qorModel_EnumerateRenderables(ModelData* model, DWORD mask, qorModelEnumCallback callback,
                                                   void* context);
QORMODEL_API HRESULT qorModel_EnumerateRenderablesH(ModelData* model, DWORD mask, qorModelEnumCallbackH callback,
                                                    void* context);
QORMODEL_API HRESULT qorModel_GetDummyCoords(Renderable* renderable, D3DVECTOR* position, D3DVECTOR* forward,
                                             D3DVECTOR* up);
QORMODEL_API HRESULT qorModel_SetDummyModel(ModelData* model, const char* dummy, ModelData* attached);
QORMODEL_API HRESULT qorModel_SetDummyModel(ModelData* model, Renderable* dummy, ModelData* attached);
// box: minimum x, y, z, maximum x, y, z.
QORMODEL_API HRESULT qorModel_SetDummyBox(ModelData* model, const char* dummy, const float* box);
QORMODEL_API HRESULT qorModel_SetDummyHighlight(ModelData* model, const char* dummy, int highlight);
QORMODEL_API HRESULT qorModel_SetDummiesHighlightToOff(ModelData* model);

// ---- rendering ----
QORMODEL_API HRESULT qorModel_RenderModel(ModelData* model, DWORD mask, int paused);
QORMODEL_API HRESULT qorModel_RenderModelSimulate(ModelData* model, DWORD mask, int paused);
QORMODEL_API HRESULT qorModel_RenderModelRenderable(ModelData* model, Renderable* renderable);
// Opacity of one model; negative means none (the global opacity applies).
QORMODEL_API HRESULT qorModel_SetOpacity(ModelData* model, float opacity);

// ---- animation ----
QORMODEL_API HRESULT qorModel_GetAnimationsCount(ModelData* model, int& count);
QORMODEL_API HRESULT qorModel_GetAnimationName(ModelData* model, char* buffer, int index);
QORMODEL_API HRESULT qorModel_GetCurrentAnimation(ModelData* model, int& index);
QORMODEL_API HRESULT qorModel_SetCurrentAnimation(ModelData* model, int index);
QORMODEL_API HRESULT qorModel_GetCurrentAnimTime(ModelData* model, float& time);
QORMODEL_API HRESULT qorModel_AnimGoToTime(ModelData* model, float time);
QORMODEL_API HRESULT qorModel_GetCurrentAnimStart(ModelData* model, float& time);
QORMODEL_API HRESULT qorModel_GetCurrentAnimEnd(ModelData* model, float& time);
QORMODEL_API HRESULT qorModel_DestroyAnimation(ModelData* model);
QORMODEL_API HRESULT qorModel_SetAnimationPhase(ModelData* model, float phase);
QORMODEL_API HRESULT qorModel_SelectSkin(ModelData* model, char** names, int count, int flag);

// ---- helpers other modules share ----
// Replaces the box (minimum, maximum) by the axis-aligned box around its eight
// corners transformed by matrix. Any null pointer: nothing changes.
QORMODEL_API void qorModel_TransformBox(D3DVECTOR* minimum, D3DVECTOR* maximum, const D3DMATRIX* matrix);
// Per channel a + t (b - a) on values scaled to 0..1; at or above 1 gives 255,
// above 0 trunc(value × 255 + 0.5), else 0.
QORMODEL_API DWORD qorModel_LerpArgb(DWORD a, DWORD b, float t);

// ---- diagnostics ----
// Why the last failed read refused its file ("" after a successful read).
QORMODEL_API const char* qorModel_LastReadError();
