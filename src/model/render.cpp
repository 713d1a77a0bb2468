// The walks over a model's hierarchy: render, simulate, enumerations, box and
// vertex processing.
#include <cstring>

#include "model_internal.h"
#include "qor/model/particle.h"
#include "qor/platform/d3dxmath.h"

// Walks a model's linked list of renderables to draw, simulate, enumerate, measure or rewrite
// them. The hierarchy is implied by list order and levels, so the transform walks reset
// currentLevel to -1, push a base matrix, call UpdateTransform on each renderable in turn and
// finish with EndWalk. UpdateTransform finds its model through State().current, which the entry
// points therefore set before walking. The box and vertex passes skip the matrix stack and read
// the mesh subsets directly.
HRESULT ModelData::Render(uint32_t mask) {
  if (!loaded) return S_OK;
  ModuleState& st = State();
  float savedOpacity = st.opacity;
  // A negative opacity means the model has none of its own and keeps the module's current value.
  bool replaced = opacity >= 0.0f;
  if (replaced) st.opacity = opacity;
  D3DMATRIX world, m;
  DevGetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  m = world;
  if (matrixSet) {
    // Vectors are rows here, so the model's matrix applies first and the caller's world after it.
    m = qorMatrix_Product(matrix, world);
    DevSetTransform(D3DTRANSFORMSTATE_WORLD, &m);
  }
  Push(m);
  currentLevel = -1;
  Renderable* r = renderables;
  for (uint32_t i = 0; i < h.renderableCount && r; ++i, r = static_cast<Renderable*>(r->next)) {
    // Runs for hidden and masked-out renderables too, because their children build on the world
    // matrix and level it leaves behind.
    r->UpdateTransform(nullptr);
    if ((mask & r->classId) && r->IsVisible()) r->Render();
  }
  EndWalk();
  if (matrixSet) DevSetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  if (replaced) st.opacity = savedOpacity;
  return S_OK;
}

// Advances animation and world matrices as Render does, but draws nothing and ignores the mask.
HRESULT ModelData::Simulate(uint32_t) {
  currentLevel = -1;
  PushWorld(D3DTRANSFORMSTATE_WORLD);
  DevGetTransform(D3DTRANSFORMSTATE_VIEW, &State().view);
  Renderable* r = renderables;
  for (uint32_t i = 0; i < h.renderableCount && r; ++i, r = static_cast<Renderable*>(r->next))
    r->UpdateTransform(nullptr);
  EndWalk();
  return S_OK;
}

HRESULT qorModel_RenderModel(ModelData* model, DWORD mask, int paused) {
  if (!model) return E_FAIL;
  ModuleState& st = State();
  st.current = model;
  if (!model->loaded) qorModel_LoadModelToMemory(model);
  // Animate reads this flag: at 0 the pose is still computed, but time stands still.
  st.animationAdvance = paused ? 0 : 1;
  DevGetTransform(D3DTRANSFORMSTATE_VIEW, &st.view);
  qorParticle_PrepareToRender();
  model->Render(mask);
  return S_OK;
}

HRESULT qorModel_RenderModelSimulate(ModelData* model, DWORD mask, int paused) {
  if (!model) return E_FAIL;
  ModuleState& st = State();
  st.current = model;
  st.animationAdvance = paused ? 0 : 1;
  DevGetTransform(D3DTRANSFORMSTATE_VIEW, &st.view);
  qorParticle_PrepareToRender();
  model->Simulate(mask);
  return S_OK;
}

// Draws one renderable outside a walk: UpdateTransform is not called, so it appears under whatever
// world transform the device holds. The current model is put back afterwards.
HRESULT qorModel_RenderModelRenderable(ModelData* model, Renderable* renderable) {
  if (!model || !renderable) return E_FAIL;
  ModuleState& st = State();
  ModelData* saved = st.current;
  st.current = model;
  if (!model->loaded) qorModel_LoadModelToMemory(model);
  renderable->Render();
  st.current = saved;
  return S_OK;
}

// The next link is read after the callback returns, so the callback must not free the renderable
// it is given.
HRESULT qorModel_EnumerateRenderables(ModelData* model, DWORD mask, qorModelEnumCallback callback, void* context) {
  if (!model || !callback) return E_FAIL;
  Renderable* r = model->renderables;
  for (uint32_t i = 0; i < model->h.renderableCount && r; ++i, r = static_cast<Renderable*>(r->next))
    if (mask & r->classId) callback(r, context);
  return S_OK;
}

HRESULT qorModel_EnumerateRenderablesH(ModelData* model, DWORD mask, qorModelEnumCallbackH callback,
                                       void* context) {
  if (!model || !callback) return E_FAIL;
  ModuleState& st = State();
  ModelData* saved = st.current;
  // Without a current model UpdateTransform would fail and leave the matrix for the callback
  // unset.
  st.current = model;
  model->currentLevel = -1;
  MatrixIdentity(&st.view);
  // The walk starts from the caller's world transform and gives it back afterwards.
  D3DMATRIX world;
  DevGetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  D3DMATRIX identity;
  MatrixIdentity(&identity);
  model->Push(identity);
  Renderable* r = model->renderables;
  for (uint32_t i = 0; i < model->h.renderableCount && r; ++i, r = static_cast<Renderable*>(r->next)) {
    D3DMATRIX m;
    // The matrix lives for one pass of the loop; a callback that needs it later must copy it.
    r->UpdateTransform(&m);
    if (mask & r->classId) callback(r, &m, context);
  }
  model->EndWalk();
  DevSetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  st.current = saved;
  return S_OK;
}

HRESULT qorModel_ModelBoundingBox(ModelData* model, float* box) {
  if (!model || !box) return E_FAIL;
  // Both corners start at the origin, so the box is measured from there, and a model without
  // meshes gives six zeros.
  D3DVECTOR mn = {0, 0, 0}, mx = {0, 0, 0};
  Renderable* r = model->renderables;
  for (uint32_t i = 0; i < model->h.renderableCount && r; ++i, r = static_cast<Renderable*>(r->next)) {
    if (r->classId != kClassMesh) continue;
    Mesh* mesh = static_cast<Mesh*>(r);
    for (uint32_t s = 0; s < mesh->mh.subsetCount; ++s) {
      const MeshSubset& sub = mesh->subsets[s];
      for (uint32_t v = 0; v < sub.h.vertexCount; ++v) {
        D3DVECTOR p;
        // The position is taken from the first 12 bytes of each vertex; the stride comes from the
        // subset, as formats differ.
        std::memcpy(&p, sub.vertices + size_t(v) * sub.h.vertexSize, 12);
        TransformCoord(&p, &p, &mesh->h.local);
        ExtendBox(&mn, &mx, p);
      }
    }
  }
  box[0] = mn.x, box[1] = mn.y, box[2] = mn.z, box[3] = mx.x, box[4] = mx.y, box[5] = mx.z;
  return S_OK;
}

// The callback may edit the vertices in place, or return a new array through its last argument to
// change the format too.
HRESULT qorModel_ProcessVertices(ModelData* model, qorModelVertexCallback callback) {
  if (!model) return E_FAIL;
  if (!callback) return S_OK;
  ModuleState& st = State();
  ModelData* saved = st.current;
  st.current = model;
  for (Renderable* r = model->renderables; r; r = static_cast<Renderable*>(r->next)) {
    if (r->classId != kClassMesh) continue;
    Mesh* mesh = static_cast<Mesh*>(r);
    for (uint32_t s = 0; s < mesh->mh.subsetCount; ++s) {
      MeshSubset& sub = mesh->subsets[s];
      Material* material = sub.GetMaterial();
      DWORD fvf = 0;
      void* vertices = nullptr;
      callback(sub.h.vertexCount, material ? &material->h.material : nullptr, sub.h.fvf, sub.vertices, &fvf,
               &vertices);
      // The subset takes ownership of the returned array and frees the old one, so the new array
      // must suit FreeArray. It must also hold as many vertices as before, since vertexCount stays
      // unchanged; the stride follows from the new format.
      if (vertices) {
        FreeArray(sub.vertices);
        sub.vertices = static_cast<uint8_t*>(vertices);
        sub.h.fvf = fvf;
        sub.h.vertexSize = uint32_t(qorModel_VertexSize(fvf));
      }
    }
  }
  st.current = saved;
  return S_OK;
}
