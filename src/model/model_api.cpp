// The exported functions of the model library and the "Model" console group.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model_internal.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/fileio.h"
#include "qor/utils/container.h"

namespace {

// Turns handles, names and indices given by callers into work on a ModelData and its chain of
// renderables. Loading goes from a name to a file path, through ModelData::Read, and on to the
// vertex buffer steps that the header asks for. Module-wide switches, the clocks, the current
// model and a super model under construction live in the one State() object, which the console
// commands change through the same setters that callers use. A super model needs its begin call
// first, then the add calls, then the end call. Loaded, cloned and finished super models belong to
// the caller, who releases them with qorModel_CloseHandle.
constexpr size_t kPathSize = 256;

// Copies name and appends ".qorModel" when it has no "." at all; false when it does not fit.
bool ModelFileName(const char* name, char* out) {
  // out must hold kPathSize bytes. "tank" becomes "tank.qorModel", while "tank.old" is kept as it
  // is; a dot in a folder name counts too, so "v1.2/tank" gets no suffix.
  if (!name) return false;
  size_t length = strnlen(name, kPathSize);
  if (length >= kPathSize) return false;
  std::memcpy(out, name, length + 1);
  if (!std::strchr(out, '.')) {
    // The suffix has 9 characters and the copy below takes 10 with its terminator. A name of 246
    // characters gives 255 and just fits; 247 gives 256 and is refused.
    if (length + 9 >= kPathSize) return false;
    std::memcpy(out + length, ".qorModel", 10);
  }
  return true;
}

void ModelConsoleHandler(uint32_t id, int argc, const char** argv) {
  // The range has to match the ids registered in qorModel_Initialize and the cases below, so a new
  // command means changing all three places.
  if (id < 7000 || id > 7006 || argc < 1 || !argv || !argv[0]) return;
  // Text that is not a number reads as 0, which turns a switch off. Opacity parses the argument
  // again as a float, because "0.5" would be 0 here.
  int value = std::atoi(argv[0]);
  switch (id) {
    case 7000: qorModel_EnableTextures(value); break;
    case 7001: qorModel_EnableMaps(value); break;
    case 7002: qorModel_EnableMaterials(value); break;
    case 7003: qorModel_SetMaxStages(value); break;
    case 7004: qorModel_EnableLighting(value); break;
    case 7005: qorModel_SetOpacity(float(std::atof(argv[0]))); break;
    case 7006: qorModel_EnableRenderDummies(value); break;
  }
}

// f returns true to end the walk and false to go on to the next dummy. The walk stops at the
// header's count or at the end of the chain, whichever comes first.
template <class F>
void ForEachDummy(ModelData* model, F f) {
  Renderable* r = model->renderables;
  for (uint32_t i = 0; i < model->h.renderableCount && r; ++i, r = static_cast<Renderable*>(r->next))
    if (r->classId & kClassDummy)
      if (f(static_cast<Dummy*>(r))) return;
}

// The name as qorModel_GetRenderableName hands it out.
bool DummyNamed(Dummy* d, const char* name, bool ignoreCase) {
  // The stored name may fill all kNameSize bytes without a terminator. The extra zeroed byte ends
  // the string for the comparisons.
  char buffer[kNameSize + 1] = {};
  std::memcpy(buffer, d->h.name, kNameSize);
  return ignoreCase ? strcasecmp(buffer, name) == 0 : std::strcmp(buffer, name) == 0;
}

}  // namespace

// ---- module and settings ----------------------------------------------------------------

HRESULT qorModel_Initialize() {
  ModuleState& st = State();
  if (st.initialized) return S_OK;
  // A failure here leaves initialized at 0, so a later call tries everything again. After a
  // success further calls return at once and keep the settings the caller has made since.
  if (FAILED(DevInitialize())) return E_FAIL;
  st.textureCreationReport = 0;
  st.texturesEnabled = st.mapsEnabled = st.materialsEnabled = 1;
  st.showDummies = 0;
  st.maxStages = 8;
  st.lightingEnabled = 1;
  static const QorConsoleCommand kCommands[] = {
      {"Textures", 7000, 1}, {"Maps", 7001, 1},     {"Materials", 7002, 1},   {"MaxStages", 7003, 1},
      {"Lighting", 7004, 1}, {"Opacity", 7005, 1},  {"ShowDummies", 7006, 1},
  };
  qorConsole_RegisterCommands("Model", kCommands, ModelConsoleHandler);
  st.initialized = 1;
  return S_OK;
}

HRESULT qorModel_Finalize() {
  ModuleState& st = State();
  if (!st.initialized) return E_FAIL;
  st.initialized = 0;
  // Only the clocks are reset; the switches keep their values until the next qorModel_Initialize
  // writes the defaults again.
  st.clocks.Reset();
  return S_OK;
}

HRESULT qorModel_RestartClock(DWORD lastTick) {
  State().clocks.Restart(lastTick);
  return S_OK;
}

// The comma expression stores the value and then yields S_OK as the result. The same form serves
// the other plain setters below.
HRESULT qorModel_EnableTextures(int enable) { return State().texturesEnabled = enable, S_OK; }
HRESULT qorModel_EnableMaps(int enable) { return State().mapsEnabled = enable, S_OK; }
HRESULT qorModel_EnableMaterials(int enable) {
  State().materialsEnabled = enable;
  // The default material goes to the device at once, whether materials are being switched on or
  // off. Without a device only the switch is stored.
  if (DevicePresent()) DevSetMaterial(&State().defaultMaterial);
  return S_OK;
}
HRESULT qorModel_SetMaxStages(int stages) { return State().maxStages = stages, S_OK; }
HRESULT qorModel_EnableLighting(int enable) { return State().lightingEnabled = enable, S_OK; }
HRESULT qorModel_EnableRenderDummies(int enable) { return State().showDummies = enable, S_OK; }
HRESULT qorModel_EnableTextureCreationReport(int enable) { return State().textureCreationReport = enable, S_OK; }
HRESULT qorModel_SetOpacity(float opacity) {
  // Clamps to the range 0 to 1, so 1.5 is stored as 1 and -0.2 as 0. This is the module-wide
  // value; the overload that takes a model writes to that model instead.
  State().opacity = opacity < 0.0f ? 0.0f : opacity > 1.0f ? 1.0f : opacity;
  return S_OK;
}
void qorModel_InterpreteError(HRESULT) {}

// ---- loading, saving, lifetime ------------------------------------------------------------

HRESULT qorModel_FindModelFile(const char* name, char* path) {
  char file[kPathSize];
  // path must have room for kPathSize bytes, since that is the size passed to the finder.
  if (!path || !ModelFileName(name, file)) return E_FAIL;
  return FindTextureFile(file, path, kPathSize);
}

HRESULT qorModel_LoadModel(const char* name, ModelData** model) {
  // Starts the error record before the first check, so that the argument errors below already
  // belong to this load.
  BeginRead();
  char file[kPathSize], path[kPathSize];
  if (!model) return ReadError("no place for the model was given");
  if (!name) return ReadError("no model name was given");
  // The limit in the message is 256 - 10 = 246, the longest name that still has room for the
  // suffix and the terminator.
  if (!ModelFileName(name, file)) return ReadError("the model name is longer than %zu characters", kPathSize - 10);
  if (FAILED(FindTextureFile(file, path, kPathSize))) {
    // Nothing the finder takes for a file: what stands there instead, if anything.
    char where[kPathSize], kind[64];
    if (SUCCEEDED(qor3DAPI_DescribeTextureFile(file, where, sizeof where, kind, sizeof kind)) && kind[0])
      return ReadError("%s is %s, not a model file (%s)", file, kind, where);
    return ReadError("there is no file %s in the texture path's folders", file);
  }
  HANDLE handle = qorCreateFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // The reason for the failure is fetched right after the open, before the path calls below do
    // further work.
    const int error = qorFileIO_LastOpenError();
    const char* kind = qorFileIO_LastOpenKind();
    // Where it stands, in the system's spelling.
    char where[kPathSize];
    if (!qorFileIO_Resolve(path, where, sizeof where)) qorFileIO_LinuxPath(path, where, sizeof where);
    if (kind) return ReadError("%s is %s, not a model file (%s)", file, kind, where);
    return ReadError("%s cannot be opened (%s): %s", file, where, std::strerror(error));
  }
  char folder[kPathSize];
  std::memcpy(folder, path, kPathSize);
  // Cuts after the last backslash and keeps it, so "a\b\tank.qorModel" leaves "a\b\". The folder
  // is added before the model is read, so that searches made during the read can already use it.
  if (char* slash = std::strrchr(folder, '\\')) slash[1] = 0;
  AddTexturePath(folder);
  HRESULT hr = qorModel_ReadModel(handle, model);
  // qorModel_ReadModel leaves the handle open, so it is closed here whether the read succeeded or
  // not.
  qorCloseHandle(handle);
  // The path is recorded here and not in qorModel_ReadModel, which sees only a handle.
  // qorModel_GetFileName later returns this text.
  if (SUCCEEDED(hr)) std::memcpy((*model)->path, path, kPathSize);
  return hr;
}

HRESULT qorModel_ReadModel(HANDLE file, ModelData** model) {
  if (!model) return E_FAIL;
  BeginRead();
  ModelData* m = new ModelData;
  // Read appends each material and renderable to the model before filling it, so after a failure
  // partway the delete below also frees the pieces read so far. The caller's pointer is written
  // only on success.
  if (FAILED(m->Read(file))) {
    ReportReadFailure();
    delete m;
    return E_FAIL;
  }
  // Read sets loaded only when a device is present, so without one no vertex buffers are built
  // here. The two header flags come from the file and ask for the steps to be run again on this
  // machine's device.
  if (m->loaded) {
    if (m->h.supportTL == 1) qorModel_SupportTL(m);
    if (m->h.optimize == 1) qorModel_Optimize(m);
  }
  *model = m;
  return S_OK;
}

HRESULT qorModel_WriteModel(HANDLE file, ModelData* model) {
  if (!model) return E_FAIL;
  return model->Write(file);
}

HRESULT qorModel_SaveModel(ModelData* model, const char* path) {
  if (!model) return E_FAIL;
  char name[kPathSize];
  // The header name may lack a terminator, hence the extra zeroed byte. It names the file when no
  // path is given, and either name gets the suffix if it has no dot.
  char header[kNameSize + 1] = {};
  std::memcpy(header, model->h.name, kNameSize);
  if (!ModelFileName(path ? path : header, name)) return E_FAIL;
  // The model goes to a file beside the target, which it replaces only when
  // every byte was written.
  const auto write = [](HANDLE file, void* data) { return SUCCEEDED(static_cast<ModelData*>(data)->Write(file)); };
  return qorFileIO_Save(name, write, model) ? S_OK : E_FAIL;
}

HRESULT qorModel_CloseHandle(ModelData* model) {
  // The shared current pointer is cleared first, so it does not go on pointing at a deleted model.
  // A null model is accepted, as deleting null does nothing.
  if (State().current == model) State().current = nullptr;
  delete model;
  return S_OK;
}

HRESULT qorModel_Clone(ModelData* model, ModelData** copy) {
  if (!model || !copy) return E_FAIL;
  ModelData* c = static_cast<ModelData*>(model->Clone());
  if (!c) return E_FAIL;
  *copy = c;
  return S_OK;
}

HRESULT qorModel_GetFileName(ModelData* model, char* buffer, int length) {
  if (!model || !buffer || length <= 0) return E_FAIL;
  size_t n = strnlen(model->path, sizeof(model->path));
  // Too long a path is cut to leave room for the terminator: with length 8, a path of 12
  // characters gives its first 7 and a zero.
  if (n >= size_t(length)) n = size_t(length) - 1;
  std::memcpy(buffer, model->path, n);
  buffer[n] = 0;
  return S_OK;
}

HRESULT qorModel_LoadModelToMemory(ModelData* model) {
  if (!model) return E_FAIL;
  model->LoadToMemory();
  // The textures come first, then the buffer steps in the same order as in qorModel_ReadModel:
  // creation before optimization.
  if (model->h.supportTL == 1) qorModel_SupportTL(model);
  if (model->h.optimize == 1) qorModel_Optimize(model);
  return S_OK;
}

HRESULT qorModel_UnloadModelFromMemory(ModelData* model) {
  if (!model) return E_FAIL;
  model->UnloadFromMemory();
  return S_OK;
}

int qorModel_IsModelLoadedIntoMemory(ModelData* model) { return model ? model->loaded : 0; }

namespace {
// Runs one vertex-buffer step on every renderable, stopping at the first
// failure, and records in the header that the step ran.
HRESULT BufferStep(ModelData* model, HRESULT (Renderable::*step)(), uint32_t ModelHeader::*flag) {
  if (!model) return E_FAIL;
  HRESULT hr = S_OK;
  for (Renderable* r = model->renderables; r; r = static_cast<Renderable*>(r->next)) {
    hr = (r->*step)();
    if (FAILED(hr)) {
      QOR_ASSERT(!"vertex buffer step failed");
      break;
    }
  }
  // The flag is part of the header that Write saves, so a model saved after this step has the step
  // run again when it is next loaded with a device.
  model->h.*flag = 1;
  return hr;
}
}  // namespace

HRESULT qorModel_SupportTL(ModelData* model) {
  return BufferStep(model, &Renderable::CreateVertexBuffers, &ModelHeader::supportTL);
}

HRESULT qorModel_Optimize(ModelData* model) {
  return BufferStep(model, &Renderable::OptimizeVertexBuffers, &ModelHeader::optimize);
}

HRESULT qorModel_UpdateModel(ModelData*) { return S_OK; }

// ---- super models --------------------------------------------------------------------------

HRESULT qorModel_BeginSuperModel(const char*) {
  ModuleState& st = State();
  // Only one super model can be under construction at a time; a second begin fails until
  // qorModel_EndSuperModel has run.
  if (st.superModel) return E_FAIL;
  st.superModel = 1;
  return S_OK;
}

HRESULT qorModel_AddSuperModelClone(ModelData* model) {
  ModuleState& st = State();
  if (!st.superModel) return E_FAIL;
  // The node holds the pointer itself, not a copy, so the model must stay alive until the end
  // call.
  ListNode* node = new ListNode(model);
  if (st.superModels)
    st.superModels->Append(node);
  else
    st.superModels = node;
  return S_OK;
}

HRESULT qorModel_EndSuperModel(ModelData** model) {
  ModuleState& st = State();
  if (!st.superModel) return E_FAIL;
  QOR_ASSERT(st.superModels != nullptr);
  ModelData* result = nullptr;
  if (st.superModels && st.superModels->value) {
    // The first model is the pattern and the rest are merged into its clone. With A, B and C
    // added, the result is a clone of A with B and C merged in, and the loop closes B and C, so
    // the caller must not use those two afterwards.
    result = static_cast<ModelData*>(static_cast<ModelData*>(st.superModels->value)->Clone());
    for (ListNode* node = st.superModels->next; node; node = node->next) {
      ModelData* other = static_cast<ModelData*>(node->value);
      if (!other) continue;
      // Renderables are paired by their position in the chain, and a model with a different stamp
      // is refused. Clone copies the stamp, so the models added must stem from one and the same
      // model.
      result->MergeClone(other);
      qorModel_CloseHandle(other);
      node->value = nullptr;
    }
  }
  // The state is cleared even when nothing was added, so the next begin call can succeed. In that
  // case the result handed out is null.
  st.superModel = 0;
  delete st.superModels;
  st.superModels = nullptr;
  if (model) *model = result;
  else delete result;
  return S_OK;
}

// ---- transform, bounds, geometry ------------------------------------------------------------

HRESULT qorModel_SetTransform(ModelData* model, const D3DMATRIX* matrix) {
  if (!model) return E_FAIL;
  // Null means no transform: identity with matrixSet at 0. An identity matrix passed in by the
  // caller still sets matrixSet to 1.
  if (!matrix) {
    MatrixIdentity(&model->matrix);
    model->matrixSet = 0;
  } else {
    model->matrix = *matrix;
    model->matrixSet = 1;
  }
  return S_OK;
}

HRESULT qorModel_GetTransform(ModelData* model, D3DMATRIX* matrix) {
  if (!model || !matrix) return E_FAIL;
  *matrix = model->matrix;
  return S_OK;
}

HRESULT qorModel_ApplyTransform(ModelData* model) {
  if (!model) return E_FAIL;
  // Multiplies the model matrix into the root renderables only, because lower levels take it over
  // through their parents. The model matrix then becomes identity, so a second call does not move
  // the model again.
  model->ApplyTransform();
  return S_OK;
}

HRESULT qorModel_Collapse(ModelData* model) {
  if (!model) return E_FAIL;
  // Each renderable's matrix is multiplied with those of its parents and stored as its own, and it
  // becomes a root. Animation is freed along the way, so the call cannot be undone.
  return model->Collapse();
}

HRESULT qorModel_GetAABB(ModelData* model, D3DVECTOR* minimum, D3DVECTOR* maximum) {
  // PostLoad takes this box in model space, so the matrix from qorModel_SetTransform is not in it.
  // For a model without renderables the minimum stays at 1e38 and the maximum at -1e38, which
  // marks an empty box.
  if (!model || !minimum || !maximum) return E_FAIL;
  *minimum = model->boxMin, *maximum = model->boxMax;
  return S_OK;
}

// The radius is measured from the model's origin, not from the centre of the box: the longer of
// the two corner vectors. Corners (-1,0,0) and (3,4,0) have lengths 1 and 5, so PostLoad stores 5.
float qorModel_GetModelRadius(ModelData* model) { return model ? model->radius : 0.0f; }

HRESULT qorModel_GetFacesVerticesCount(ModelData* model, DWORD& faces, DWORD& vertices) {
  if (!model) return E_FAIL;
  faces = vertices = 0;
  for (Renderable* r = model->renderables; r; r = static_cast<Renderable*>(r->next)) {
    if (!(r->classId & kClassMesh)) continue;
    Mesh* mesh = static_cast<Mesh*>(r);
    for (uint32_t s = 0; s < mesh->mh.subsetCount; ++s) {
      vertices += mesh->subsets[s].h.vertexCount;
      // Three indices make one face, so 36 indices count as 12 faces. Hidden subsets are counted
      // as well.
      faces += mesh->subsets[s].h.indexCount / 3;
    }
  }
  return S_OK;
}

namespace {
MeshSubset* FindSubset(ModelData* model, int renderable, int subset) {
  // The renderable index counts the whole chain, not just the meshes: a mesh that follows two
  // dummies has index 2. Anything out of range or not a mesh gives null, which the callers turn
  // into E_FAIL.
  if (!model || renderable < 0 || subset < 0 || uint32_t(renderable) >= model->h.renderableCount) return nullptr;
  Renderable* r = ListElementAt(model->renderables, uint32_t(renderable));
  if (!r || r->classId != kClassMesh) return nullptr;
  Mesh* mesh = static_cast<Mesh*>(r);
  if (uint32_t(subset) >= mesh->mh.subsetCount) return nullptr;
  return &mesh->subsets[subset];
}
}  // namespace

HRESULT qorModel_GetVertices(ModelData* model, int renderable, int subset, void** vertices, DWORD* vertexCount,
                             DWORD* fvf) {
  MeshSubset* s = FindSubset(model, renderable, subset);
  if (!s) return E_FAIL;
  // Hands out the model's own array, not a copy, so writes change the model and the pointer must
  // not outlive it. A null output argument is simply skipped.
  if (vertices) *vertices = s->vertices;
  if (vertexCount) *vertexCount = s->h.vertexCount;
  if (fvf) *fvf = s->h.fvf;
  return S_OK;
}

HRESULT qorModel_ShowPrimitive(ModelData* model, int renderable, int subset, int show) {
  MeshSubset* s = FindSubset(model, renderable, subset);
  if (!s) return E_FAIL;
  s->hidden = show ? 0 : 1;
  return S_OK;
}

int qorModel_VertexSize(DWORD fvf) { return int(FvfVertexSize(fvf)); }

// ---- renderables and dummies -------------------------------------------------------------------

HRESULT qorModel_GetRenderable(ModelData* model, const char* name, Renderable** renderable) {
  if (!model || !renderable) return E_FAIL;
  // The search ignores case and returns the first match; a null name finds nothing. The renderable
  // stays owned by the model.
  Renderable* r = model->FindRenderable(name);
  if (!r) return E_FAIL;
  *renderable = r;
  return S_OK;
}

HRESULT qorModel_GetRenderableName(Renderable* renderable, char* buffer, int length) {
  if (!renderable || !buffer || length < 0) return E_FAIL;
  size_t n = size_t(length) < kNameSize ? size_t(length) : kNameSize;
  strncpy(buffer, renderable->h.name, n);
  return S_OK;
}

HRESULT qorModel_GetRenderableClass(Renderable* renderable, DWORD* classId) {
  if (!renderable || !classId) return E_FAIL;
  *classId = renderable->classId;
  return S_OK;
}

HRESULT qorModel_GetRenderableMatrix(Renderable* renderable, D3DMATRIX* matrix) {
  if (!renderable || !matrix) return E_FAIL;
  *matrix = renderable->h.local;
  return S_OK;
}

HRESULT qorModel_GetRenderableModelMatrix(ModelData* model, Renderable* renderable, D3DMATRIX* matrix) {
  if (!model || !renderable || !matrix) return E_FAIL;
  // The walk's stack of parents, without the device: the parent of a
  // renderable is the nearest earlier one of a lower level that a walk
  // pushes; a baked one pushes nothing and makes the walk forget the others.
  struct Parent {
    uint32_t level;
    D3DMATRIX world;
  } parents[kMatrixStackSize];
  // The walk has to start at the first renderable, because parents are known only from order and
  // level. With levels 0, 1, 2, 1, the fourth entry drops the stored levels 2 and 1, which leaves
  // the root as its parent.
  int depth = 0;
  Renderable* r = model->renderables;
  for (uint32_t i = 0; i < model->h.renderableCount && r; ++i, r = static_cast<Renderable*>(r->next)) {
    while (depth > 0 && parents[depth - 1].level >= r->h.level) --depth;
    D3DMATRIX world = r->h.local;
    if (r->h.baked) {
      depth = 0;
    } else {
      // The own matrix comes first and the parent's second, as Direct3D's row vectors require.
      // Swapping them would apply the parent's transform before the child's.
      if (depth > 0) world = qorMatrix_Product(r->h.local, parents[depth - 1].world);
      if (depth < kMatrixStackSize) parents[depth++] = {r->h.level, world};
    }
    // Compared by address, so a renderable from another model runs through the whole chain and
    // ends in E_FAIL. The model's own matrix is not part of the result.
    if (r == renderable) {
      *matrix = world;
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT qorModel_GetDummyCoords(Renderable* renderable, D3DVECTOR* position, D3DVECTOR* forward, D3DVECTOR* up) {
  if (!renderable) return E_FAIL;
  // Copies stored values and computes nothing, so the result is as recent as the last update of
  // the renderable. The class is not checked, and any output may be null.
  if (position) *position = renderable->worldPosition;
  if (forward) *forward = renderable->worldForward;
  if (up) *up = renderable->worldUp;
  return S_OK;
}

HRESULT qorModel_SetDummyModel(ModelData* model, const char* dummy, ModelData* attached) {
  if (!model || !dummy) return E_FAIL;
  HRESULT hr = E_FAIL;
  ForEachDummy(model, [&](Dummy* d) {
    // Case is ignored here, while the box and highlight calls below need an exact match. The first
    // match ends the walk; without one hr stays E_FAIL.
    if (!DummyNamed(d, dummy, true)) return false;
    d->attached = attached;
    // Detaching gives the dummy a small default box, 0.2 wide on each axis. The overload that
    // takes a renderable leaves the box alone.
    if (!attached) d->boxMin = {-0.1f, -0.1f, -0.1f}, d->boxMax = {0.1f, 0.1f, 0.1f};
    hr = S_OK;
    return true;
  });
  return hr;
}

HRESULT qorModel_SetDummyModel(ModelData* model, Renderable* dummy, ModelData* attached) {
  // The class test must come before the cast, since the caller may pass a renderable of another
  // class.
  if (!model || !dummy || !(dummy->classId & kClassDummy)) return E_FAIL;
  static_cast<Dummy*>(dummy)->attached = attached;
  return S_OK;
}

HRESULT qorModel_SetDummyBox(ModelData* model, const char* dummy, const float* box) {
  if (!model || !dummy || !box) return E_FAIL;
  HRESULT hr = E_FAIL;
  ForEachDummy(model, [&](Dummy* d) {
    if (!DummyNamed(d, dummy, false)) return false;
    // box holds six floats, the minimum corner and then the maximum: {-1,0,-1, 1,2,1} gives
    // (-1,0,-1) and (1,2,1).
    d->boxMin = {box[0], box[1], box[2]}, d->boxMax = {box[3], box[4], box[5]};
    hr = S_OK;
    return true;
  });
  return hr;
}

HRESULT qorModel_SetDummyHighlight(ModelData* model, const char* dummy, int highlight) {
  if (!model || !dummy) return E_FAIL;
  HRESULT hr = E_FAIL;
  ForEachDummy(model, [&](Dummy* d) {
    if (!DummyNamed(d, dummy, false)) return false;
    d->highlight = highlight;
    hr = S_OK;
    return true;
  });
  return hr;
}

HRESULT qorModel_SetDummiesHighlightToOff(ModelData* model) {
  if (!model) return E_FAIL;
  ForEachDummy(model, [](Dummy* d) {
    d->highlight = 0;
    // False keeps the walk going, so every dummy is reset and not just the first.
    return false;
  });
  return S_OK;
}

HRESULT qorModel_SetOpacity(ModelData* model, float opacity) {
  if (!model) return E_FAIL;
  model->opacity = opacity;
  return S_OK;
}

// ---- animation -------------------------------------------------------------------------------------

HRESULT qorModel_GetAnimationsCount(ModelData* model, int& count) {
  if (!model) return E_FAIL;
  // The first renderable speaks for the whole model in the count, name, current index and time
  // queries; the others may have fewer sequences.
  count = model->renderables ? int(model->renderables->h.sequenceCount) : 0;
  return S_OK;
}

HRESULT qorModel_GetAnimationName(ModelData* model, char* buffer, int index) {
  if (!model || !buffer || !model->renderables) return E_FAIL;
  Renderable* first = model->renderables;
  if (index < 0 || uint32_t(index) >= first->h.sequenceCount || !first->sequences) return E_FAIL;
  // buffer must hold kSequenceNameSize bytes, because strncpy fills the rest with zeros after a
  // shorter name.
  strncpy(buffer, first->sequences[index].h.name, kSequenceNameSize);
  return S_OK;
}

HRESULT qorModel_GetCurrentAnimation(ModelData* model, int& index) {
  if (!model) return E_FAIL;
  index = 0;
  if (model->renderables) index = model->renderables->currentSequence;
  return S_OK;
}

HRESULT qorModel_SetCurrentAnimation(ModelData* model, int index) {
  if (!model) return E_FAIL;
  // A negative index is accepted and changes nothing. For index 2, a renderable with three
  // sequences switches and one with a single sequence keeps its current one. The playing time is
  // not touched.
  if (index < 0) return S_OK;
  for (Renderable* r = model->renderables; r; r = static_cast<Renderable*>(r->next))
    if (r->h.sequenceCount > uint32_t(index)) r->currentSequence = index;
  return S_OK;
}

HRESULT qorModel_GetCurrentAnimTime(ModelData* model, float& time) {
  if (!model) return E_FAIL;
  // Without renderables time keeps the caller's value and the call still succeeds.
  if (model->renderables) time = model->renderables->time;
  return S_OK;
}

HRESULT qorModel_AnimGoToTime(ModelData* model, float time) {
  if (!model) return E_FAIL;
  for (Renderable* r = model->renderables; r; r = static_cast<Renderable*>(r->next))
    if (r->HasCurrentSequence()) r->time = time;
  return S_OK;
}

namespace {
// Calls f with the first and last key time of every track of interest.
template <class F>
void ForEachTrack(ModelData* model, bool sequencesOnlyForAll, F f) {
  for (Renderable* r = model->renderables; r; r = static_cast<Renderable*>(r->next)) {
    bool current = r->HasCurrentSequence() && r->sequences;
    if (current) {
      const AnimSequence& s = r->sequences[r->currentSequence];
      // Only the first and last keys are read, so the tracks must be sorted by time.
      if (s.h.positionCount && s.positions) f(s.positions[0].time, s.positions[s.h.positionCount - 1].time);
      if (s.h.rotationCount && s.rotations) f(s.rotations[0].time, s.rotations[s.h.rotationCount - 1].time);
      if (s.h.scaleCount && s.scales) f(s.scales[0].time, s.scales[s.h.scaleCount - 1].time);
    }
    // This separates the two callers. If one renderable plays a sequence from 2 to 5 and another
    // has only visibility keys from 0 to 8, the start query skips the second and gives 2, while
    // the end query includes it and gives 8.
    if (!current && sequencesOnlyForAll) continue;
    if (r->h.visibilityCount && r->visibilityKeys)
      f(r->visibilityKeys[0].time, r->visibilityKeys[r->h.visibilityCount - 1].time);
    if (r->classId == kClassMesh) {
      Mesh* m = static_cast<Mesh*>(r);
      if (m->mh.morphStageCount && m->morphTimes) f(m->morphTimes[0], m->morphTimes[m->mh.morphStageCount - 1]);
    }
  }
}
}  // namespace

HRESULT qorModel_GetCurrentAnimStart(ModelData* model, float& time) {
  if (!model) return E_FAIL;
  // The flag lets the first track set the value whatever it is. Comparing with the initial 0 alone
  // would miss a start of 2. With no track found, time is left as it was.
  bool found = false;
  float start = 0.0f;
  ForEachTrack(model, true, [&](float first, float) {
    if (!found || first < start) start = first;
    found = true;
  });
  if (found) time = start;
  return S_OK;
}

HRESULT qorModel_GetCurrentAnimEnd(ModelData* model, float& time) {
  if (!model) return E_FAIL;
  // Needed here for tracks that end before zero: a last key at -1 would never exceed the initial
  // 0.
  bool found = false;
  float end = 0.0f;
  ForEachTrack(model, false, [&](float, float last) {
    if (!found || last > end) end = last;
    found = true;
  });
  if (found) time = end;
  return S_OK;
}

HRESULT qorModel_DestroyAnimation(ModelData* model) {
  if (!model) return E_FAIL;
  model->DestroyAnimation();
  return S_OK;
}

HRESULT qorModel_SetAnimationPhase(ModelData* model, float) { return model ? S_OK : E_FAIL; }

HRESULT qorModel_SelectSkin(ModelData*, char**, int, int) { return S_OK; }
