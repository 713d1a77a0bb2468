// GUI model views: models shown in a window's rectangle with a 3D viewport and
// a camera of their own.

#include "gui_internal.h"
#include "qor/kernel/camera.h"
#include "qor/model/model.h"
#include "qor/platform/d3dxmath.h"

namespace qorgui {

namespace {
// A model entry named by its file path and shared by everyone who asks for that path. A loaded
// entry owns its handle and closes it when deleted; a borrowed one leaves that to the handle's
// owner. The handle can be null after a failed load, which is why the destructor tests it.
class GuiModel : public NamedNode {
 public:
  GuiModel(const char* path, ModelData* handle_, int borrowed_) : NamedNode(path), handle(handle_), borrowed(borrowed_) {}
  ~GuiModel() override {
    if (!borrowed && handle) qorModel_CloseHandle(handle);
  }
  ModelData* handle;
  int borrowed;
};

GuiModel* AsModel(void* handle) { return static_cast<GuiModel*>(handle); }

// Searches the live chain only. A path whose entry was retired by qorGUI_DestroyModel is not
// found, so asking for it again makes a new entry.
GuiModel* FindModel(const char* name) {
  NamedNode* head = State().models;
  return head ? static_cast<GuiModel*>(head->Find(name, QOR_NAME_SIZE)) : nullptr;
}

void AppendModel(GuiModel* model) {
  GuiState& s = State();
  if (s.models)
    s.models->Append(model);
  else
    s.models = model;
}

// Negates row 2, column 2 of the world transform; twice undoes it.
void ApplyMirror() {
  D3DMATRIX world{};
  qor3DAPI_GetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  world._22 = -world._22;
  qor3DAPI_SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
}
}  // namespace

}  // namespace qorgui

using namespace qorgui;

void* qorGUI_LoadModel(const char* file) {
  if (!file) return nullptr;
  char path[QOR_NAME_SIZE] = "";
  // The name is resolved to a path before the lookup, so different spellings that resolve to the
  // same path share one entry.
  if (FAILED(qorModel_FindModelFile(file, path))) return nullptr;
  path[QOR_NAME_SIZE - 1] = 0;
  if (GuiModel* found = FindModel(path)) return found;
  ModelData* handle = nullptr;
  qorModel_LoadModel(path, &handle);  // a model that does not load renders nothing
  auto* model = new GuiModel(path, handle, 0);
  AppendModel(model);
  return model;
}

void* qorGUI_CreateModelIndirect(void* modelHandle) {
  if (!modelHandle) return nullptr;
  char name[QOR_NAME_SIZE] = "";
  // The size passed is one less than the buffer, which starts zeroed, so the last byte remains a
  // terminator.
  qorModel_GetFileName(static_cast<ModelData*>(modelHandle), name, QOR_NAME_SIZE - 1);
  // The match is by file name alone, and an entry found keeps its own handle and ownership.
  if (GuiModel* found = FindModel(name)) return found;
  // Marked as borrowed, so the caller must keep the model open for as long as the entry is used.
  auto* model = new GuiModel(name, static_cast<ModelData*>(modelHandle), 1);
  AppendModel(model);
  return model;
}

void qorGUI_DestroyModel(void* handle) {
  // Taken out of the chain only: every holder of the same file keeps using it.
  if (GuiModel* model = AsModel(handle)) {
    NamedNode* node = model;
    // A handle already retired is no longer in the live chain and returns here, so it cannot be
    // added to the retired chain twice.
    if (!Unlink(State().models, node)) return;
    GuiState& s = State();
    if (s.retiredModels)
      s.retiredModels->Append(node);
    else
      s.retiredModels = node;
  }
}

void qorGUI_RenderModel(void* handle, float opacity, uint32_t classMask) {
  GuiModel* model = AsModel(handle);
  if (!model) return;
  // Mirroring negates one axis, which reverses the winding of every triangle, so the opposite side
  // has to be culled.
  qor3DAPI_SetCullMode(State().mirror ? D3DCULL_CW : D3DCULL_CCW);
  qorKernel_EnableLinkedCamera(1);
  const bool faded = opacity < 1.0f;
  // This overload names no model, so the opacity must go back to 1 after the draw or it would
  // carry over to later models.
  if (faded) qorModel_SetOpacity(opacity);
  qorModel_RenderModel(model->handle, classMask, 0);
  if (faded) qorModel_SetOpacity(1.0f);
  qor3DAPI_SetCullMode(D3DCULL_CCW);
}

void qorGUI_SetModelOffset(void* handle, float x, float y, float z) {
  GuiModel* model = AsModel(handle);
  if (!model) return;
  // The matrix is a pure translation: a new offset does not add to an earlier one. It is set on
  // the shared handle, so all holders of the entry see the model move.
  D3DMATRIX m;
  D3DXMatrixTranslation(reinterpret_cast<D3DXMATRIX*>(&m), x, y, z);
  qorModel_SetTransform(model->handle, &m);
}

float qorGUI_GetModelRadius(void* handle) {
  GuiModel* model = AsModel(handle);
  return model && model->handle ? qorModel_GetModelRadius(model->handle) : 0.0f;
}

// When the box cannot be read, min and max are left untouched, so a caller should fill them
// beforehand.
void qorGUI_GetModelBox(void* handle, float* min, float* max) {
  GuiModel* model = AsModel(handle);
  if (!model || !min || !max) return;
  D3DVECTOR lo{}, hi{};
  if (FAILED(qorModel_GetAABB(model->handle, &lo, &hi))) return;
  min[0] = lo.x, min[1] = lo.y, min[2] = lo.z;
  max[0] = hi.x, max[1] = hi.y, max[2] = hi.z;
}

// Takes the model handle itself, not an entry from qorGUI_LoadModel. The answer is 1 only when the
// lookup succeeds and also yields a renderable.
int qorGUI_FindDummyIndirect(void* modelHandle, const char* name) {
  Renderable* renderable = nullptr;
  return modelHandle && name &&
                 SUCCEEDED(qorModel_GetRenderable(static_cast<ModelData*>(modelHandle), name, &renderable)) &&
                 renderable
             ? 1
             : 0;
}

// The two handles differ in kind: handle is an entry from this module, while attachHandle is a
// bare model handle.
HRESULT qorGUI_SetDummyModelIndirect(void* handle, const char* dummy, void* attachHandle) {
  GuiModel* model = AsModel(handle);
  if (!model || !dummy) return E_FAIL;
  Renderable* renderable = nullptr;
  if (FAILED(qorModel_GetRenderable(model->handle, dummy, &renderable)) || !renderable) return E_FAIL;
  qorModel_SetDummyModel(model->handle, renderable, static_cast<ModelData*>(attachHandle));
  return S_OK;
}

HRESULT qorGUI_SetModelOpacityIndirect(void* modelHandle, float opacity) {
  return qorModel_SetOpacity(static_cast<ModelData*>(modelHandle), opacity);
}

void qorGUI_SetViewport(void* window, int x1, int y1, int x2, int y2, float fieldOfView, float nearPlane,
                        float farPlane, const float* eye, const float* target, const float* up) {
  if (!eye) return;
  static const float kOrigin[3] = {0, 0, 0}, kUp[3] = {0, 1, 0};
  if (!target) target = kOrigin;
  if (!up) up = kUp;
  GuiState& s = State();
  // Saved only by the first call after a restore. Further views set in a row would otherwise
  // overwrite the kernel's own viewport and camera with those of the previous view.
  if (!s.viewportSaved) {
    float* c = s.savedCamera;
    qorKernel_GetConfiguration(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10], &c[11]);
    qor3DAPI_GetViewport(&s.savedViewport[0], &s.savedViewport[1], &s.savedViewport[2], &s.savedViewport[3]);
    s.viewportSaved = 1;
  }
  const ScreenRect r = ToScreenRect(window, x1, y1, x2, y2);
  // Going through int keeps a negative edge defined, as converting a negative float straight to an
  // unsigned type is not. Fractions are cut off: edges 10.6 and 20.4 give left 10 and width 9.
  qor3DAPI_SetViewport((DWORD)(int)r.left, (DWORD)(int)r.top, (DWORD)(int)(r.right - r.left),
                       (DWORD)(int)(r.bottom - r.top));
  qorKernel_SetConfiguration(fieldOfView, nearPlane, farPlane, eye[0], eye[1], eye[2], target[0], target[1],
                             target[2], up[0], up[1], up[2]);
  // ApplyMirror flips a sign rather than setting it, so this step relies on the world transform
  // being unmirrored at this point.
  if (s.mirror) ApplyMirror();
}

void qorGUI_RestoreViewport() {
  GuiState& s = State();
  // Without a saved state there is nothing to put back, so an extra call does nothing. Clearing
  // the flag at the end lets the next qorGUI_SetViewport save afresh.
  if (!s.viewportSaved) return;
  qor3DAPI_SetViewport(s.savedViewport[0], s.savedViewport[1], s.savedViewport[2], s.savedViewport[3]);
  const float* c = s.savedCamera;
  qorKernel_SetConfiguration(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11]);
  s.viewportSaved = 0;
}

void qorGUI_SetViewportDepth(float minZ, float maxZ) { qor3DAPI_SetViewportDepth(minZ, maxZ); }

void qorGUI_MirrorViewport(int mirror) {
  GuiState& s = State();
  // An unchanged flag must return early, because a second flip would undo the mirror.
  if (mirror == s.mirror) return;
  s.mirror = mirror;
  ApplyMirror();
}
