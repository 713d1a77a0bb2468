// The model object: file record, clone and merge, textures in memory, bounds,
// hierarchy operations and the matrix stack of the walks.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "model_internal.h"
#include "qor/platform/assert.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/system.h"
#include "qor/utils/container.h"
#include "qor/utils/vec3.h"

// ---- lists ------------------------------------------------------------------------

ModelObject::~ModelObject() { DeleteChain(next); }

namespace qormodel {

ModuleState& State() {
  static ModuleState state;
  return state;
}

float StepSeconds(uint32_t* lastTick) { return float(State().clocks.Step(GetTickCount(), lastTick)) / 1000.0f; }

}  // namespace qormodel

// ---- model ------------------------------------------------------------------------

ModelData::ModelData() : ModelObject(kClassModel), stamp(GetTickCount()) { MatrixIdentity(&matrix); }

ModelData::~ModelData() {
  delete materials;
  materials = nullptr;
  delete renderables;
  renderables = nullptr;
  FreeArray(blob);
  blob = nullptr;
}

HRESULT ModelData::Write(HANDLE file) {
  if (FAILED(WriteBytes(file, kModelTag, kTagSize)) || FAILED(WriteRecord(file, h))) return E_FAIL;
  if (h.blobSize) {
    if (!blob || FAILED(WriteBytes(file, blob, h.blobSize))) return E_FAIL;
  }
  Material* material = materials;
  for (uint32_t i = 0; i < h.materialCount; ++i, material = static_cast<Material*>(material->next)) {
    if (!material || FAILED(material->Write(file))) return E_FAIL;
  }
  Renderable* renderable = renderables;
  for (uint32_t i = 0; i < h.renderableCount; ++i, renderable = static_cast<Renderable*>(renderable->next)) {
    if (!renderable) return E_FAIL;
    uint8_t id[4];
    Encode io{id};
    io.u32(renderable->classId);
    if (FAILED(WriteBytes(file, id, 4)) || FAILED(renderable->Write(file))) return E_FAIL;
  }
  return S_OK;
}

HRESULT ModelData::Read(HANDLE file) {
  char tag[kTagSize];
  if (FAILED(ReadBytes(file, tag, kTagSize))) return E_FAIL;
  if (std::memcmp(tag, kModelTag, kTagSize) != 0) return ReadError("not a model file (wrong tag)");
  if (FAILED(ReadRecord(file, h))) return E_FAIL;
  if (!NameTerminated(h.name, kNameSize, "the model name")) return E_FAIL;
  // Flags of run-time work are rebuilt from the geometry, not trusted.
  if (h.blobSize) {
    if (!FitsInFile(file, h.blobSize, 1, "texture folders")) return E_FAIL;
    blob = static_cast<char*>(AllocArray(h.blobSize, 1));
    if (!blob) return ReadError("texture folders: out of memory");
    if (FAILED(ReadBytes(file, blob, h.blobSize))) return E_FAIL;
    blob[h.blobSize - 1] = 0;
  }
  if (!FitsInFile(file, h.materialCount, kRecordHeaderSize, "materials")) return E_FAIL;
  for (uint32_t i = 0; i < h.materialCount; ++i) {
    Material* material = new Material;
    ListAppend(&materials, material);
    if (FAILED(material->Read(file))) return E_FAIL;
  }
  if (!FitsInFile(file, h.renderableCount, 4, "renderables")) return E_FAIL;
  // The deepest level the next renderable may take: the first is a root, each
  // later one at most one below the one before it. A particle holder stores no
  // level (it reads back as a root), so each holder in a row may have stood
  // one level deeper still.
  uint32_t deepest = 0;
  for (uint32_t i = 0; i < h.renderableCount; ++i) {
    uint8_t bytes[4];
    if (FAILED(ReadBytes(file, bytes, 4))) return E_FAIL;
    uint32_t id;
    Decode io{bytes};
    io.u32(id);
    Renderable* renderable = nullptr;
    switch (id) {
      case kClassMesh: renderable = new Mesh; break;
      case kClassFlare: renderable = new Flare; break;
      case kClassParticle: renderable = new ParticleRenderable; break;
      case kClassDummy: renderable = new Dummy; break;
      default: return ReadError("renderable %u has the unknown class id %u", i, id);
    }
    ListAppend(&renderables, renderable);
    if (FAILED(renderable->Read(file))) return E_FAIL;
    // Levels may go up several at once (back to an ancestor's sibling); a level
    // deeper than a walk's matrix stack can carry is refused.
    uint32_t level = renderable->h.level;
    if (level > kMaxLevel)
      return ReadError("renderable %u: hierarchy level %u is deeper than %u", i, level, kMaxLevel);
    if (id == kClassParticle) {
      ++deepest;
      continue;
    }
    // A level more than one deeper than its predecessor has no parent in the
    // pre-order list. A baked renderable is drawn with the model's matrix and
    // makes the walk forget the matrices pushed before it: below the roots
    // (only collapsing bakes, and it makes every renderable a root) that would
    // leave the walk's matrix stack unbalanced.
    if (level > deepest)
      return ReadError("renderable %u: hierarchy level %u is more than one deeper than the level before it", i,
                       level);
    if (renderable->h.baked && level != 0)
      return ReadError("renderable %u: baked at hierarchy level %u, not at a root", i, level);
    deepest = level + 1;
  }
  loaded = DevicePresent() ? 1 : 0;
  PostLoad();
  return S_OK;
}

void ModelData::PostLoad() {
  ModelData* saved = State().current;
  State().current = this;
  currentLevel = -1;
  // Bounds are taken in model space; the caller's world transform is put back.
  D3DMATRIX world, identity;
  DevGetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  MatrixIdentity(&identity);
  DevSetTransform(D3DTRANSFORMSTATE_WORLD, &identity);
  MatrixIdentity(&State().view);
  Push(identity);
  D3DVECTOR min = {1e38f, 1e38f, 1e38f}, max = {-1e38f, -1e38f, -1e38f};
  Renderable* r = renderables;
  for (uint32_t i = 0; i < h.renderableCount && r; ++i, r = static_cast<Renderable*>(r->next)) {
    r->UpdateTransform(nullptr);
    r->ExtendWorldBox(&min, &max);
  }
  EndWalk();
  DevSetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  boxMin = min, boxMax = max;
  float a = qorutils::Length(min);
  float b = qorutils::Length(max);
  radius = a > b ? a : b;
  State().current = saved;
}

ModelObject* ModelData::Clone() {
  ModelData* copy = new ModelData;
  copy->stamp = stamp;
  copy->loaded = loaded;
  copy->h = h;
  if (h.blobSize) {
    copy->blob = static_cast<char*>(AllocArray(h.blobSize, 1));
    if (copy->blob && blob) std::memcpy(copy->blob, blob, h.blobSize);
  }
  for (ModelObject* m = materials; m; m = m->next) {
    Material* c = static_cast<Material*>(m->Clone());
    QOR_ASSERT(c != nullptr);
    ListAppend(&copy->materials, c);
  }
  for (Renderable* r = renderables; r; r = static_cast<Renderable*>(r->next)) {
    Renderable* c = static_cast<Renderable*>(r->Clone());
    if (!c && r->classId == kClassParticle) {
      // A particle holder copies as an empty holder in its place, so the
      // hierarchy and the renderable count of the copy stay as they were.
      ParticleRenderable* holder = new ParticleRenderable;
      r->CopyHeader(holder);
      c = holder;
    }
    QOR_ASSERT(c != nullptr);
    ListAppend(&copy->renderables, c);
  }
  return copy;
}

HRESULT ModelData::MergeClone(ModelData* other) {
  if (!other || other->stamp != stamp) return E_FAIL;
  Renderable* b = other->renderables;
  for (Renderable* a = renderables; a; a = static_cast<Renderable*>(a->next)) {
    if (!b) {
      QOR_ASSERT(!"merge counterpart missing");
      break;
    }
    a->Merge(b);
    b = static_cast<Renderable*>(b->next);
  }
  return S_OK;
}

void ModelData::LoadToMemory() {
  if (loaded) return;
  for (ModelObject* m = materials; m; m = m->next) static_cast<Material*>(m)->LoadTextures();
  loaded = 1;
}

void ModelData::UnloadFromMemory() {
  if (!loaded) return;
  for (ModelObject* m = materials; m; m = m->next) static_cast<Material*>(m)->UnloadTextures();
  loaded = 0;
}

Renderable* ModelData::FindRenderable(const char* name) {
  if (!name) return nullptr;
  for (Renderable* r = renderables; r; r = static_cast<Renderable*>(r->next))
    if (strncasecmp(r->h.name, name, kNameSize) == 0) return r;
  return nullptr;
}

void ModelData::DestroyAnimation() {
  for (Renderable* r = renderables; r; r = static_cast<Renderable*>(r->next)) r->FreeAnimation();
}

void ModelData::ApplyTransform() {
  for (Renderable* r = renderables; r; r = static_cast<Renderable*>(r->next)) {
    if (r->h.level != 0) continue;
    r->h.local = qorMatrix_Product(r->h.local, matrix);
    r->TransformBaked(&matrix);
  }
  MatrixIdentity(&matrix);
  matrixSet = 0;
}

HRESULT ModelData::Collapse() {
  D3DMATRIX stackOf[kMatrixStackSize + 1];
  int levelOf[kMatrixStackSize + 1];
  int top = 0;
  MatrixIdentity(&stackOf[0]);
  levelOf[0] = -1;
  for (Renderable* r = renderables; r; r = static_cast<Renderable*>(r->next)) {
    int level = r->h.level;
    // Back to the parent: the nearest earlier renderable of a lower level (as in a walk).
    while (top > 0 && levelOf[top] >= level) --top;
    if (top + 1 > kMatrixStackSize) {
      QOR_ASSERT(!"hierarchy too deep to collapse");
      return E_FAIL;
    }
    stackOf[top + 1] = stackOf[top];
    ++top;
    levelOf[top] = level;
    stackOf[top] = qorMatrix_Product(r->h.local, stackOf[top]);
    r->h.local = stackOf[top];
    r->h.level = 0;
    r->FreeAnimation();
    r->BakeMatrix();
  }
  h.collapsed = 1;
  return S_OK;
}

// ---- matrix stack -------------------------------------------------------------------

void ModelData::Push(const D3DMATRIX& m) {
  if (depth >= kMatrixStackSize) {
    QOR_ASSERT(!"matrix stack full");
    return;
  }
  stack[depth++] = m;
}

bool ModelData::Pop(D3DMATRIX* m) {
  if (depth <= 0) {
    QOR_ASSERT(!"matrix stack empty");
    return false;
  }
  *m = stack[--depth];
  return true;
}

void ModelData::Drop() {
  if (depth <= 0) {
    QOR_ASSERT(!"matrix stack empty");
    return;
  }
  --depth;
}

void ModelData::PushWorld(uint32_t state) {
  D3DMATRIX m;
  DevGetTransform(state, &m);
  Push(m);
}

void ModelData::PopWorld(uint32_t state) {
  D3DMATRIX m;
  if (Pop(&m)) DevSetTransform(state, &m);
}

void ModelData::EndWalk() {
  for (int i = 0; i < currentLevel + 1; ++i) Drop();
  PopWorld(D3DTRANSFORMSTATE_WORLD);
  QOR_ASSERT(depth == 0);
}
