#pragma once
// The model library's objects: the model, its materials and texture maps, and
// its renderables (meshes, flares, particle holders, dummies), all derived from
// ModelObject; the module state; the file and device helpers they share.
#include <cstdint>

#include "model_device.h"
#include "model_records.h"
#include "qor/kernel/api3d.h"
#include "qor/model/model.h"
#include "qor/utils/container.h"
#include "qor/utils/frame_clock.h"

namespace qormodel {

// Class ids; the renderable ids are single bits so callers can mask them.
enum ClassId : uint32_t {
  kClassMaterial = 1,
  kClassMesh = 2,
  kClassFlare = 4,
  kClassParticle = 8,
  kClassDummy = 16,
  kClassModel = 32,
};

constexpr int kMatrixStackSize = 16;
// Deepest hierarchy level a walk can carry: one matrix for the walk plus one per level.
constexpr uint32_t kMaxLevel = kMatrixStackSize - 2;

// ---- file helpers (model_file.cpp) ----------------------------------------------
// Each moves exactly count bytes or fails (with an assertion and a read message).
HRESULT ReadBytes(HANDLE file, void* buffer, uint32_t count);
HRESULT WriteBytes(HANDLE file, const void* buffer, uint32_t count);
// Arrays of 32-bit fields, little-endian on disk.
HRESULT ReadWords(HANDLE file, void* buffer, uint32_t count);
HRESULT WriteWords(HANDLE file, const void* buffer, uint32_t count);
HRESULT ReadHalfWords(HANDLE file, uint16_t* buffer, uint32_t count);
HRESULT WriteHalfWords(HANDLE file, const uint16_t* buffer, uint32_t count);

template <class R>
HRESULT ReadRecord(HANDLE file, R& record) {
  uint8_t bytes[RecordSize<R>()];
  HRESULT hr = ReadBytes(file, bytes, sizeof(bytes));
  if (FAILED(hr)) return hr;
  Decode io{bytes};
  Fields(io, record);
  return S_OK;
}
template <class R>
HRESULT WriteRecord(HANDLE file, const R& record) {
  uint8_t bytes[RecordSize<R>()];
  Encode io{bytes};
  Fields(io, const_cast<R&>(record));
  return WriteBytes(file, bytes, sizeof(bytes));
}

// Whether count items of itemSize bytes can still follow in the file (also
// guards the multiplication); records the reason when they cannot.
bool FitsInFile(HANDLE file, uint64_t count, uint64_t itemSize, const char* what);
// Records why a read was refused (the first reason of a read wins).
HRESULT ReadError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A name field must hold its terminating zero.
bool NameTerminated(const char* name, uint32_t size, const char* what);
void BeginRead();    // clears the reason before a model is read
void ReportReadFailure();  // prints the reason on the console

// Block arrays (AllocBlock) with checked sizes; null for 0 elements.
void* AllocArray(uint64_t count, uint64_t itemSize);
void FreeArray(void* block);

// Allocates *array and reads count records of 32-bit fields into it; a count
// of 0 leaves it null.
template <class T>
HRESULT ReadArray(HANDLE file, T** array, uint64_t count, const char* what) {
  static_assert(sizeof(T) % 4 == 0);
  *array = nullptr;
  if (count == 0) return S_OK;
  if (!FitsInFile(file, count, sizeof(T), what)) return E_FAIL;
  *array = static_cast<T*>(AllocArray(count, sizeof(T)));
  if (!*array) return ReadError("%s: out of memory", what);
  return ReadWords(file, *array, uint32_t(count * (sizeof(T) / 4)));
}

// Allocates *entries (null for a count of 0) and reads count entries into it,
// each its header record h followed by what readRest(entry) reads; *held
// counts the entries begun, so the owner frees no more than exist when a read
// fails. Every entry needs at least a header's bytes left in the file.
template <class T, class ReadRest>
HRESULT ReadEntries(HANDLE file, T** entries, uint32_t count, uint32_t* held, const char* what, ReadRest readRest) {
  if (count) {
    if (!FitsInFile(file, count, kRecordHeaderSize, what)) return E_FAIL;
    *entries = new T[count];
  }
  for (uint32_t i = 0; i < count; ++i) {
    T& entry = (*entries)[i];
    *held = i + 1;
    if (FAILED(ReadRecord(file, entry.h)) || FAILED(readRest(entry))) return E_FAIL;
  }
  return S_OK;
}

// ---- math (model_math.cpp) -------------------------------------------------------
void MatrixIdentity(D3DMATRIX* m);
void MatrixFromQuaternion(D3DMATRIX* out, float x, float y, float z, float w);
void QuaternionSlerp(float out[4], const float a[4], const float b[4], float t);
void TransformCoord(D3DVECTOR* out, const D3DVECTOR* v, const D3DMATRIX* m);
void TransformNormal(D3DVECTOR* out, const D3DVECTOR* v, const D3DMATRIX* m);
// The box bounding the eight transformed corners of (min, max).
void TransformBox(D3DVECTOR* outMin, D3DVECTOR* outMax, const D3DVECTOR& min, const D3DVECTOR& max,
                  const D3DMATRIX* m);
void ExtendBox(D3DVECTOR* min, D3DVECTOR* max, const D3DVECTOR& p);
// Looped key time of a track running from first to last (Renderable key rule).
float LoopedTime(float t, float first, float last, uint32_t count);
// Key search over a track of keys with a time field; returns the lower key
// index and sets f, the fraction towards the next key; f < 0 means "use
// key index alone" (before the first or after the last key).
template <class K>
uint32_t FindKey(const K* keys, uint32_t count, float u, int* cursor, float* f) {
  if (count <= 1 || u <= keys[0].time) {
    *cursor = 0, *f = -1.0f;
    return 0;
  }
  if (u >= keys[count - 1].time) {
    *cursor = 0, *f = -1.0f;
    return count - 1;
  }
  uint32_t i = 0;
  if (*cursor >= 0 && uint32_t(*cursor) < count - 1 && keys[*cursor].time <= u) i = uint32_t(*cursor);
  while (i + 1 < count - 1 && u >= keys[i + 1].time) ++i;
  float span = keys[i + 1].time - keys[i].time;
  *f = span > 0.0f ? (u - keys[i].time) / span : 0.0f;
  *cursor = int(i);
  return i;
}

// ---- textures (model_textures.cpp) ------------------------------------------------
HRESULT TexCreate(const char* name, TextureHandle* texture, uint32_t format, int mipMaps);
HRESULT TexFadeMipMaps(TextureHandle source, float a, float b, TextureHandle* texture, uint32_t format);
void TexDestroy(TextureHandle* texture);
void TexAddRef(TextureHandle texture);
HRESULT FindTextureFile(const char* name, char* path, uint32_t size);
HRESULT AddTexturePath(const char* folder);

// ---- meshes (mesh.cpp) ------------------------------------------------------------
// Bytes per vertex of a flexible vertex format; 0 when it names more than 8
// texture coordinate sets.
uint32_t FvfVertexSize(uint32_t fvf);

}  // namespace qormodel

using namespace qormodel;

// ---- objects ----------------------------------------------------------------------
class ModelObject {
 public:
  uint32_t classId;
  ModelObject* next = nullptr;

  explicit ModelObject(uint32_t id) : classId(id) {}
  ModelObject(const ModelObject&) = delete;
  ModelObject& operator=(const ModelObject&) = delete;
  // Destroys the rest of the list too.
  virtual ~ModelObject();
  virtual HRESULT Write(HANDLE file) = 0;
  virtual HRESULT Read(HANDLE file) = 0;
  virtual ModelObject* Clone() { return nullptr; }
};

// The n-th object of a list; null when the list is shorter.
template <class T>
T* ListElementAt(T* head, uint32_t n) {
  ModelObject* o = head;
  while (o && n--) o = o->next;
  return static_cast<T*>(o);
}
// Appends object behind the last element of the list *head.
template <class T>
void ListAppend(T** head, T* object) {
  if (!object) return;
  if (!*head) {
    *head = object;
    return;
  }
  ModelObject* last = *head;
  while (last->next) last = last->next;
  last->next = object;
}

struct TextureMap {
  MapHeader h;
  char (*names)[kNameSize] = nullptr;
  TextureHandle* textures = nullptr;
  StateRecord* stageStates = nullptr;

  HRESULT CreateTextures();
  HRESULT DestroyTextures();
  void Free();
};

class Material : public ModelObject {
 public:
  MaterialHeader h;
  KeyBlock keys;
  ColorKey* colorKeys[4] = {};
  FloatKey* selfIllumKeys = nullptr;
  FloatKey* opacityKeys = nullptr;
  uint32_t lastTick = 0;
  float clock = 0.0f;
  int cursors[6] = {};
  StateRecord* renderStates = nullptr;
  TextureMap* maps = nullptr;

  Material() : ModelObject(kClassMaterial) {}
  ~Material() override;
  HRESULT Write(HANDLE file) override;
  HRESULT Read(HANDLE file) override;
  ModelObject* Clone() override;
  void Apply(int setMaterial);
  void Reset();
  HRESULT LoadTextures();
  HRESULT UnloadTextures();
  void FreeKeys();
};

struct AnimSequence {
  SequenceHeader h;
  VectorKey* positions = nullptr;
  VectorKey* scales = nullptr;
  RotationKey* rotations = nullptr;
  int positionCursor = 0, rotationCursor = 0, scaleCursor = 0;
};

class Renderable : public ModelObject {
 public:
  RenderableHeader h;
  AnimSequence* sequences = nullptr;
  float time = 0.0f;
  uint32_t lastTick = 0;
  int currentSequence = 0;
  VisibilityKey* visibilityKeys = nullptr;
  int visibilityCursor = 0;
  D3DVECTOR worldRight = {}, worldUp = {}, worldForward = {}, worldPosition = {};

  explicit Renderable(uint32_t id);
  ~Renderable() override;
  HRESULT Write(HANDLE file) override;
  HRESULT Read(HANDLE file) override;

  virtual HRESULT Render() = 0;
  virtual void ExtendWorldBox(D3DVECTOR*, D3DVECTOR*) {}
  virtual void BakeMatrix() {}
  virtual void TransformBaked(const D3DMATRIX*) {}
  virtual HRESULT UpdateTransform(D3DMATRIX* out);
  virtual HRESULT Merge(Renderable*) { return S_OK; }
  virtual HRESULT CreateVertexBuffers() { return S_OK; }
  virtual HRESULT OptimizeVertexBuffers() { return S_OK; }

  void Animate();
  int IsVisible();
  void CopyHeader(Renderable* target) const;
  void FreeAnimation();
  bool HasCurrentSequence() const { return currentSequence >= 0 && uint32_t(currentSequence) < h.sequenceCount; }
};

struct MeshSubset {
  SubsetHeader h;
  uint32_t hidden = 0;
  uint8_t* vertices = nullptr;
  uint16_t* indices = nullptr;
  int morphTargetCount = 0;
  float** morphPositions = nullptr;
  float** morphNormals = nullptr;
  void* vertexBuffer = nullptr;

  void Free();
  HRESULT CreateVertexBuffer();
  HRESULT OptimizeVertexBuffer();
  void Transform(const D3DMATRIX* m);
  void ExtendBox(D3DVECTOR* min, D3DVECTOR* max) const;
  HRESULT CopyTo(MeshSubset* target) const;
  HRESULT Merge(const MeshSubset& other);
  Material* GetMaterial() const;
};

class Mesh : public Renderable {
 public:
  MeshHeader mh;
  MeshSubset* subsets = nullptr;
  float* morphTimes = nullptr;
  int morphCursor = 0;
  float* morphSpans = nullptr;
  D3DVECTOR boxMin = {}, boxMax = {};

  Mesh() : Renderable(kClassMesh) {}
  ~Mesh() override;
  HRESULT Write(HANDLE file) override;
  HRESULT Read(HANDLE file) override;
  ModelObject* Clone() override;
  HRESULT Render() override;
  void ExtendWorldBox(D3DVECTOR* min, D3DVECTOR* max) override;
  void BakeMatrix() override;
  void TransformBaked(const D3DMATRIX* m) override;
  HRESULT Merge(Renderable* other) override;
  HRESULT CreateVertexBuffers() override;
  HRESULT OptimizeVertexBuffers() override;

  bool IsLodCulled() const;
  void Morph(MeshSubset* subset);
  void DrawSubset(MeshSubset* subset);
  void ComputeBox();
};

class Flare : public Renderable {
 public:
  FlareHeader fh;
  TextureHandle texture = nullptr;
  int visible = 0;

  Flare() : Renderable(kClassFlare) {}
  ~Flare() override;
  HRESULT Write(HANDLE file) override;
  HRESULT Read(HANDLE file) override;
  ModelObject* Clone() override;
  HRESULT Render() override;
};

class ParticleRenderable : public Renderable {
 public:
  void* particleSystem = nullptr;

  ParticleRenderable() : Renderable(kClassParticle) {}
  ~ParticleRenderable() override;
  HRESULT Write(HANDLE) override { return S_OK; }
  HRESULT Read(HANDLE) override { return S_OK; }
  HRESULT Render() override;
};

class Dummy : public Renderable {
 public:
  ModelData* attached = nullptr;
  D3DVECTOR boxMin = {-0.1f, -0.1f, -0.1f}, boxMax = {0.1f, 0.1f, 0.1f};
  int highlight = 0;

  Dummy() : Renderable(kClassDummy) {}
  ModelObject* Clone() override;
  HRESULT Render() override;
};

void DrawDummyBox(const D3DVECTOR& min, const D3DVECTOR& max, uint32_t color);

namespace qormodel {

// ---- module state ------------------------------------------------------------------
struct ModuleState {
  int initialized = 0;
  int texturesEnabled = 1;
  int mapsEnabled = 1;
  int materialsEnabled = 1;
  int maxStages = 8;
  int lightingEnabled = 1;
  float opacity = 1.0f;
  int showDummies = 0;
  int textureCreationReport = 0;
  D3DMATERIAL7 defaultMaterial = {{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 1.0f};
  ModelData* current = nullptr;
  int superModel = 0;
  ListNode* superModels = nullptr;
  // Rendering.
  int animationAdvance = 1;
  D3DMATRIX view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  TextureHandle savedTextures[8] = {};
  // The animation clocks of every object (each keeps its own last tick): a
  // difference above 100 seconds steps nothing; the world's start, resume and
  // load restart them all (qorModel_RestartClock).
  qorutils::ObjectClocks clocks{kAnimationFrames};
  static constexpr qorutils::FrameRule kAnimationFrames = qorutils::FrameRule::NothingOver(100000);
};
ModuleState& State();

// Seconds since *lastTick, or since the clocks' restart when that came later
// (0 after more than 100 s), updating *lastTick.
float StepSeconds(uint32_t* lastTick);

}  // namespace qormodel

// The object behind a model handle.
class ModelData : public ModelObject {
 public:
  ModelHeader h;
  uint32_t stamp;
  char* blob = nullptr;
  Material* materials = nullptr;
  Renderable* renderables = nullptr;
  int currentLevel = 0;
  // Hierarchy level of each renderable whose parent world a walk has pushed,
  // [0] to [currentLevel]; the levels rise strictly from [0] up.
  uint16_t walkLevels[kMatrixStackSize] = {};
  D3DMATRIX stack[kMatrixStackSize] = {};
  int depth = 0;
  D3DMATRIX matrix;
  int matrixSet = 0;
  int loaded = 0;
  D3DVECTOR boxMin = {}, boxMax = {};
  float radius = 0.0f;
  float opacity = -1.0f;
  char path[256] = {};

  ModelData();
  ~ModelData() override;
  HRESULT Write(HANDLE file) override;
  HRESULT Read(HANDLE file) override;
  ModelObject* Clone() override;

  HRESULT MergeClone(ModelData* other);
  void LoadToMemory();
  void UnloadFromMemory();
  Renderable* FindRenderable(const char* name);
  void DestroyAnimation();
  void ApplyTransform();
  HRESULT Collapse();
  HRESULT Render(uint32_t mask);
  HRESULT Simulate(uint32_t mask);
  void PostLoad();

  // Matrix stack of the walks.
  void Push(const D3DMATRIX& m);
  bool Pop(D3DMATRIX* m);
  void Drop();
  void PushWorld(uint32_t state);
  void PopWorld(uint32_t state);
  // The end of every walk: drop (current level + 1) matrices, pop the last into the world.
  void EndWalk();
};
