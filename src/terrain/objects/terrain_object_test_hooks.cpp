// Test hooks of the terrain objects' culling and drawing
// (include/qor/terrain/terrain_object_test.h).
#include <cstring>

#include "module/frame_culling.h"
#include "module/module_internal.h"
#include "module/terrain_device.h"
#include "qor/model/model.h"
#include "qor/platform/d3dxmath.h"
#include "qor/terrain/terrain_object_test.h"
#include "records/records_internal.h"
#include "terrain_object_draw.h"

using namespace qorterrain;

namespace {

TerrainObject* Find(const char* name) {
  Terrain* t = Current();
  return t && name ? t->FindObject(name) : nullptr;
}

// The type id is compared before the cast, since static_cast makes no check of its own; a wrong
// kind gives null, just like an unknown name.
template <class T>
T* FindKind(const char* name, int32_t type) {
  TerrainObject* o = Find(name);
  return o && o->type == type ? static_cast<T*>(o) : nullptr;
}

// Test hook state: counted by the hooks' own passes, zeroed by the hook that runs them.
int g_baseCalls = 0, g_fogCalls = 0;
// ObjectPassBlocks takes plain function pointers, which cannot carry state, so the counts go
// through file variables.
void CountBase() { ++g_baseCalls; }
void CountFog() { ++g_fogCalls; }

}  // namespace

HRESULT qorTerrainObjTest_Instance(const char* name, int index, qorTerrainObjTestInstance* out) {
  TerrainObject* o = Find(name);
  ObjectInstance* i = o ? o->InstanceAt(index) : nullptr;
  if (!i || !out) return E_FAIL;
  *out = {};
  // These values hold for any kind; lod stays -1 for other kinds and for a model instance that has
  // no current model.
  out->visible = i->visible, out->inView = i->inView, out->lod = -1;
  if (o->type != kObjectModel) return S_OK;
  TerrainModelObject* m = static_cast<TerrainModelObject*>(o);
  ModelObjectInstance* mi = static_cast<ModelObjectInstance*>(i);
  int k = 0;
  // The level is found by comparing the current model with the source, flat and own models of each
  // level in turn. Empty handles cannot match, because the loop does not run with a null current
  // model.
  for (TerrainModelLOD* l = m->lods; l && mi->currentModel; l = l->Next(), ++k) {
    bool own = k < mi->copyCount && mi->copies[k].model == mi->currentModel;
    if (l->model == mi->currentModel || l->flat == mi->currentModel || own) {
      out->lod = k;
      out->modelIsFlat = l->flat == mi->currentModel;
      out->modelIsOwnCopy = own;
      break;
    }
  }
  out->lit = mi->lit, out->modelOn = mi->modelOn, out->spriteOn = mi->spriteOn;
  out->opacity = mi->opacity, out->spriteColour = mi->spriteColour, out->animationTime = mi->animationTime;
  out->copyCount = mi->copyCount;
  return S_OK;
}

HRESULT qorTerrainObjTest_SetVisible(const char* name, int index, int visible) {
  TerrainObject* o = Find(name);
  ObjectInstance* i = o ? o->InstanceAt(index) : nullptr;
  if (!i) return E_FAIL;
  // Presets the state that line-of-sight testing starts from: on a frame without refresh, a
  // visible instance is not tested again but a hidden one is.
  i->visible = uint8_t(visible ? 1 : 0);
  return S_OK;
}

HRESULT qorTerrainObjTest_SetInstanceHeight(const char* name, int index, float y) {
  TerrainObject* o = Find(name);
  ObjectInstance* i = o ? o->InstanceAt(index) : nullptr;
  if (!i) return E_FAIL;
  // Moves the position alone. The placement matrix and sprite end points keep their values, so
  // distances change while the drawn place does not.
  i->position.y = y;
  return S_OK;
}

HRESULT qorTerrainObjTest_UserObject(const char* name, char* className, int classCapacity, int* hasBegin,
                                     int* hasDraw) {
  UserObject* u = FindKind<UserObject>(name, kObjectUser);
  if (!u) return E_FAIL;
  if (className && classCapacity > 0) {
    // strncpy writes no terminator when the name fills the space, so the last byte is set by hand:
    // "tree" with a capacity of 4 comes back as "tre".
    std::strncpy(className, u->className, size_t(classCapacity) - 1);
    className[classCapacity - 1] = 0;
  }
  if (hasBegin) *hasBegin = u->beginCallback != nullptr;
  if (hasDraw) *hasDraw = u->drawCallback != nullptr;
  return S_OK;
}

HRESULT qorTerrainObjTest_SetUserClass(const char* name, const char* className) {
  UserObject* u = FindKind<UserObject>(name, kObjectUser);
  // A name as long as the array is refused as well, because strcpy also writes the terminating
  // zero.
  if (!u || !className || std::strlen(className) >= sizeof u->className) return E_FAIL;
  std::strcpy(u->className, className);
  return S_OK;
}

HRESULT qorTerrainObjTest_DeleteInstance(const char* name, int index) {
  TerrainObject* o = Find(name);
  ObjectInstance* i = o ? o->InstanceAt(index) : nullptr;
  if (!i) return E_FAIL;
  // Unlinked before it is deleted, and the head is stored again because the removed instance may
  // be the first.
  o->instances = static_cast<ObjectInstance*>(ListNode::Remove(o->instances, i));
  delete i;
  return S_OK;
}

// Stands in for the camera's visibility walk by giving all held cells the same frustum flag. The
// chains are emptied first so that lists from an earlier call are not registered twice; with 0
// they stay empty.
HRESULT qorTerrainObjTest_RegisterAll(int cellsVisible) {
  Terrain* t = Current();
  if (!t) return E_FAIL;
  ClearRenderChains(t->objects);
  FrameCulling& culling = WriteCulling(t);
  for (int32_t c = 0; c < t->cellsHeld; ++c) {
    culling.SetInFrustum(t, &t->cells[c], cellsVisible);
    if (!cellsVisible) continue;
    for (CellInstanceList* list = t->cells[c].instanceLists; list; list = list->Next()) list->Register();
  }
  return S_OK;
}

// Works on the render chains as they are, so qorTerrainObjTest_RegisterAll has to come first if
// anything is to be drawn.
HRESULT qorTerrainObjTest_Pass(int type, int pass) {
  Terrain* t = Current();
  if (!t) return E_FAIL;
  RenderTerrainObjects(t->objects, type, pass);
  return S_OK;
}

// The passes empty the render chains at the end, so the lists must be registered again before
// another call.
HRESULT qorTerrainObjTest_RenderPasses(void* sprite, void* flare, int* baseCalls, int* fogCalls) {
  Terrain* t = Current();
  if (!t) return E_FAIL;
  g_baseCalls = g_fogCalls = 0;
  RenderObjectPasses(t->objects, ObjectPassBlocks{CountBase, CountFog}, sprite, flare);
  if (baseCalls) *baseCalls = g_baseCalls;
  if (fogCalls) *fogCalls = g_fogCalls;
  return S_OK;
}

// Returns the flag as well as setting it. With the last stamp at 1000, 1500 gives 0 and 1501 gives
// 1.
int qorTerrainObjTest_UpdateRefresh(DWORD now) {
  UpdateObjectRefresh(now);
  return ObjectRefresh();
}

HRESULT qorTerrainObjTest_SetRefresh(int refresh) {
  SetObjectRefresh(refresh);
  return S_OK;
}

DWORD qorTerrainObjTest_CullCapacity() { return ObjectRenderBufferCapacity(); }

HRESULT qorTerrainObjTest_SetCamera(const D3DVECTOR* eye, const D3DMATRIX* culling) {
  if (!eye || !culling) return E_FAIL;
  State().cameraPosition = *eye;
  // The culling view is a combined (world-to-clip) matrix: the given view
  // times the device's drawing projection.
  D3DMATRIX projection;
  // The projection is read from the device, so it must be set before this call; a later change
  // does not reach the culling matrix. View comes first in the product because Direct3D uses row
  // vectors.
  DevGetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
  D3DXMATRIX view(*culling), drawing(projection), combined;
  D3DXMatrixMultiply(&combined, &view, &drawing);
  State().culling = combined;
  return S_OK;
}

HRESULT qorTerrainObjTest_SetFrameStamp(DWORD now) {
  // DrawModelInstance passes this stamp to ModelAnimationTime, so a test can step the animation
  // without waiting.
  State().frameStart = now;
  return S_OK;
}

HRESULT qorTerrainObjTest_Beam(const char* name, int* vertexCount, int* indexCount, int* arrays, float* vertices,
                               WORD* indices, int capacity) {
  SpotLight* s = FindKind<SpotLight>(name, kObjectSpotLight);
  if (!s) return E_FAIL;
  if (vertexCount) *vertexCount = s->vertexCount;
  if (indexCount) *indexCount = s->indexCount;
  // Bit 1 stands for the vertex array and bit 2 for the index array, so 3 means both exist.
  if (arrays) *arrays = (s->beamVertices ? 1 : 0) | (s->beamIndices ? 2 : 0);
  // capacity counts vertices, not floats, and six floats go to each, so the buffer needs 6 *
  // capacity. The same number limits the indices below, while the counts above are reported uncut.
  for (int i = 0; vertices && s->beamVertices && i < s->vertexCount && i < capacity; ++i)
    std::memcpy(vertices + 6 * i, &s->beamVertices[i], sizeof(BeamVertex));
  for (int i = 0; indices && s->beamIndices && i < s->indexCount && i < capacity; ++i) indices[i] = s->beamIndices[i];
  return S_OK;
}

HRESULT qorTerrainObjTest_LightDiffuse(const char* name, float* rgba) {
  TerrainObject* o = Find(name);
  // Both light kinds are accepted because diffuse is read through their common Light type.
  if (!o || (o->type != kObjectOmniLight && o->type != kObjectSpotLight) || !rgba) return E_FAIL;
  std::memcpy(rgba, static_cast<Light*>(o)->diffuse, 4 * sizeof(float));
  return S_OK;
}

HRESULT qorTerrainObjTest_SpecialsAlphas(const char* name, float d, int* cross, int* billboard) {
  Specials* s = FindKind<Specials>(name, kObjectSpecials);
  if (!s || !cross || !billboard) return E_FAIL;
  SpecialsFadeAlphas(s, d, cross, billboard);
  return S_OK;
}

HRESULT qorTerrainObjTest_ModelLods(const char* name, int* count, DWORD* flatBits) {
  TerrainModelObject* m = FindKind<TerrainModelObject>(name, kObjectModel);
  if (!m) return E_FAIL;
  int k = 0;
  DWORD bits = 0;
  // Level k sets bit k when it has a flat copy. The mask keeps the shift below 32, so level 32
  // shares bit 0 with the first.
  for (TerrainModelLOD* l = m->lods; l; l = l->Next(), ++k)
    if (l->flat) bits |= 1u << (k & 31);
  if (count) *count = k;
  if (flatBits) *flatBits = bits;
  return S_OK;
}

HRESULT qorTerrainObjTest_DropFlatCopy(const char* name, int index) {
  TerrainModelObject* m = FindKind<TerrainModelObject>(name, kObjectModel);
  TerrainModelLOD* l = m ? m->lods : nullptr;
  // An index past the end leaves l null and fails; a negative one skips the loop and means the
  // first level.
  for (int k = 0; l && k < index; ++k) l = l->Next();
  if (!l || !l->flat) return E_FAIL;
  qorModel_CloseHandle(l->flat);
  // Cleared after closing, so that ModelObjectWritable sees the copy as gone and drawing does not
  // use the closed handle.
  l->flat = nullptr;
  return S_OK;
}

HRESULT qorTerrainObjTest_AnimRange(const char* name, float* start, float* end, float* length, int set) {
  TerrainModelObject* m = FindKind<TerrainModelObject>(name, kObjectModel);
  if (!m) return E_FAIL;
  // Non-zero set writes the caller's values into the object, zero reads them out; all three
  // pointers must be valid either way. The length is taken as given, not derived from start and
  // end.
  if (set) {
    m->animStart = *start, m->animEnd = *end, m->animLength = *length;
  } else {
    *start = m->animStart, *end = m->animEnd, *length = m->animLength;
  }
  return S_OK;
}

int qorTerrainObjTest_RenderChainEmpty(const char* name) {
  TerrainObject* o = Find(name);
  // Three results: 1 for an empty chain, 0 for a filled one and -1 when there is no such object.
  return o ? int(o->renderChain == nullptr) : -1;
}
