#pragma once
// Test hooks of the terrain objects' culling and drawing: they reach the
// current terrain's objects the way the render path does.
#include "qor/terrain/terrain.h"

// What the last choice left in one instance (the index-th of the object named name).
struct qorTerrainObjTestInstance {
  int visible, inView;
  int lod;             // index of the level of detail whose model, flat copy or own copy is current; -1 none
  int modelIsOwnCopy;  // the current model is the instance's baked copy
  int modelIsFlat;     // the current model is the level's flat copy
  int lit, modelOn, spriteOn;
  float opacity;
  DWORD spriteColour;
  float animationTime;
  int copyCount;
};
QORTERRAIN_API HRESULT qorTerrainObjTest_Instance(const char* name, int index, qorTerrainObjTestInstance* out);
// Overwrites the instance's last line-of-sight result.
QORTERRAIN_API HRESULT qorTerrainObjTest_SetVisible(const char* name, int index, int visible);

// Sets the height (y) of the instance at index of the named object.
QORTERRAIN_API HRESULT qorTerrainObjTest_SetInstanceHeight(const char* name, int index, float y);
// A user object's class name and whether its begin and draw callbacks are
// installed; E_FAIL when the named object is not a user object.
QORTERRAIN_API HRESULT qorTerrainObjTest_UserObject(const char* name, char* className, int classCapacity,
                                                    int* hasBegin, int* hasDraw);
// Renames a user object's class (at most 31 characters).
QORTERRAIN_API HRESULT qorTerrainObjTest_SetUserClass(const char* name, const char* className);
// Deletes the instance at index of the named object; it leaves every cell list
// that held it. E_FAIL when there is no such instance.
QORTERRAIN_API HRESULT qorTerrainObjTest_DeleteInstance(const char* name, int index);

// Empties the render chains, sets every cell's frustum flag and, when set,
// hands every list of every cell to its object's render chain (as the render
// path does for the visible cells of the camera's PVS).
QORTERRAIN_API HRESULT qorTerrainObjTest_RegisterAll(int cellsVisible);
// One object pass over the current terrain's objects of a type id (-1 cull and
// draw, 0 cull, other: draw that pass); the chains stay.
QORTERRAIN_API HRESULT qorTerrainObjTest_Pass(int type, int pass);
// The whole pass sequence after the lists are registered; the two block steps
// only count their calls (baseCalls, fogCalls, may be null).
QORTERRAIN_API HRESULT qorTerrainObjTest_RenderPasses(void* sprite, void* flare, int* baseCalls,
                                                      int* fogCalls);
// The refresh step at frame stamp now (ms); the flag it leaves.
QORTERRAIN_API int qorTerrainObjTest_UpdateRefresh(DWORD now);
QORTERRAIN_API HRESULT qorTerrainObjTest_SetRefresh(int refresh);
// Capacity of the culling buffers.
QORTERRAIN_API DWORD qorTerrainObjTest_CullCapacity();
// The camera position the objects measure distances from and the matrix they
// are culled with (view times projection), set directly.
QORTERRAIN_API HRESULT qorTerrainObjTest_SetCamera(const D3DVECTOR* eye, const D3DMATRIX* culling);
// The frame stamp (ms) the model animation reads.
QORTERRAIN_API HRESULT qorTerrainObjTest_SetFrameStamp(DWORD now);

// A spot light's beam: counts as held, whether the arrays exist, and up to
// capacity vertices (x, y, z, colour, u, v as 6 words each) and indices.
QORTERRAIN_API HRESULT qorTerrainObjTest_Beam(const char* name, int* vertexCount, int* indexCount, int* arrays,
                                              float* vertices, WORD* indices, int capacity);
// An object's light record: diffuse r, g, b, a.
QORTERRAIN_API HRESULT qorTerrainObjTest_LightDiffuse(const char* name, float* rgba);
// A specials object's cross and billboard alphas at biased distance d.
QORTERRAIN_API HRESULT qorTerrainObjTest_SpecialsAlphas(const char* name, float d, int* cross, int* billboard);
// The number of levels of detail of a model object and whether each has a flat copy (bit i).
QORTERRAIN_API HRESULT qorTerrainObjTest_ModelLods(const char* name, int* count, DWORD* flatBits);
// Drops the flat copy of level index (as if the shading call never ran for it).
QORTERRAIN_API HRESULT qorTerrainObjTest_DropFlatCopy(const char* name, int index);
// The animation range of a model object (start, end, length); sets it when set is not 0.
QORTERRAIN_API HRESULT qorTerrainObjTest_AnimRange(const char* name, float* start, float* end, float* length,
                                                   int set);
// 1 when the object's render chain is empty (the passes hand every list back), 0 when not; -1: no such object.
QORTERRAIN_API int qorTerrainObjTest_RenderChainEmpty(const char* name);
