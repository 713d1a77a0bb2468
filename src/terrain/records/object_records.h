#pragma once
// The terrain objects' records: the object kinds, their instances and the
// per-cell instance lists, part of the terrain library's internal records
// (records_internal.h). Their operations are the objects' own
// (objects/terrain_objects.cpp, their file form in terrain_objects_file.cpp,
// their placement in terrain_objects_place.cpp; the placement and the draw
// hooks are declared in objects/objects_internal.h).
#include <cstdint>
#include <vector>

#include "qor/platform/d3dtypes.h"
#include "qor/platform/types.h"
#include "qor/terrain/terrain_file.h"
#include "qor/utils/container.h"
#include "terrain_vec.h"

class ModelData;

namespace qorterrain {

class Terrain;
class TerrainCell;
class TerrainObject;
class ObjectInstance;
class CellInstanceList;

class ObjectInstance : public ListNode {
 public:
  TerrainObject* owner;
  // What culling reads and writes every frame sits together, ahead of the matrix.
  Vec3 position = {};
  float radius = 0;
  uint8_t visible = 0, inView = 0;
  D3DMATRIX placement = {};
  uint32_t dataLength = 0;
  float phase = 0, speed = 1.0f;
  char* data = nullptr;
  ListNode* lists = nullptr;  // values: CellInstanceList*

  explicit ObjectInstance(TerrainObject* object);
  ~ObjectInstance() override;
  ObjectInstance* Next() { return static_cast<ObjectInstance*>(next); }
  virtual HRESULT Write(HANDLE file);
  virtual HRESULT Read(HANDLE file);
};

class CellInstanceList : public ListNode {
 public:
  TerrainCell* cell = nullptr;
  ListNode* instances = nullptr;  // values: ObjectInstance*
  CellInstanceList* renderNext = nullptr;
  uint8_t cellVisible = 0;

  explicit CellInstanceList(TerrainObject* object) : ListNode(object) {}
  ~CellInstanceList() override;
  TerrainObject* Owner() const { return static_cast<TerrainObject*>(value); }
  CellInstanceList* Next() { return static_cast<CellInstanceList*>(next); }
  void Add(ObjectInstance* instance);
  void Remove(ObjectInstance* instance);
  int Count() const;
  void Register();
  HRESULT Write(HANDLE file);
  HRESULT Read(HANDLE file);
  // The instances in list order as one array (count at *count), so that the
  // per-frame walks read consecutive pointers instead of following the chain.
  // Rebuilt only after the list changed; valid until the next Add or Remove.
  ObjectInstance* const* Flat(uint32_t* count);

 private:
  std::vector<ObjectInstance*> flat_;
  bool flatStale_ = true;
};

class TerrainObject : public NamedNode {
 public:
  int32_t type;
  int enabled = 1;
  ObjectInstance* instances = nullptr;
  CellInstanceList* renderChain = nullptr;

  TerrainObject(const char* name, int32_t typeId = kObjectPlain) : NamedNode(name), type(typeId) {}
  ~TerrainObject() override;
  TerrainObject* Next() { return static_cast<TerrainObject*>(next); }

  virtual ObjectInstance* CreateInstance() { return new ObjectInstance(this); }
  virtual HRESULT SetupInstance(ObjectInstance* instance, const D3DMATRIX* matrix);
  virtual void DrawInstance(ObjectInstance* instance, int pass);
  virtual void PrepareInstance(ObjectInstance* instance);
  virtual HRESULT Write(HANDLE file);
  virtual HRESULT Read(HANDLE file);
  virtual void BeginDraw(int pass);
  virtual void EndDraw(int pass);

  ObjectInstance* AddInstance(const D3DMATRIX* matrix, const char* text, float phasePercent, float speedPercent);
  int IndexOfInstance(const ObjectInstance* instance) const;
  ObjectInstance* InstanceAt(int index);
  int InstanceCount() const;
  void AddToRenderChain(CellInstanceList* list);
  void ClearRenderChain() { renderChain = nullptr; }
  void DrawPass(int pass);

 protected:
  // The instance count and the instance records.
  HRESULT WriteInstances(HANDLE file);
  HRESULT ReadInstances(HANDLE file);
};

// The reader's factory (terrain_data.cpp): a kind's empty object; null for
// id 2 and any id outside 0..6.
TerrainObject* CreateTerrainObject(int32_t type, const char* name);

// Kinds (read and written by their own; their drawing comes through the hooks).
class Specials : public TerrainObject {
 public:
  float uv[4] = {}, uvCentre[2] = {};
  float halfWidth = 0, height = 0;
  uint32_t colour = 0;
  float fadeDistance = 0, fadeWidth = 0, fadeStart = 0, fadeEnd = 0, fadeFactor = 0;
  int32_t fadeOn = 0;
  uint8_t reserved[68] = {};

  explicit Specials(const char* name) : TerrainObject(name, kObjectSpecials) {}
  ObjectInstance* CreateInstance() override;
  HRESULT SetupInstance(ObjectInstance* instance, const D3DMATRIX* matrix) override;
  HRESULT Write(HANDLE file) override;
  HRESULT Read(HANDLE file) override;
  void SetFade(float distance, float width);
};

class SpecialsInstance : public ObjectInstance {
 public:
  Vec3 top[5] = {}, bottom[5] = {}, middle[5] = {};
  Vec3 up = {};
  explicit SpecialsInstance(TerrainObject* o) : ObjectInstance(o) {}
  HRESULT Write(HANDLE file) override;
  HRESULT Read(HANDLE file) override;
};

class Light : public TerrainObject {
 public:
  // The Direct3D 7 light layout.
  int32_t lightType = 0;
  float diffuse[4] = {}, specular[4] = {}, ambient[4] = {};
  Vec3 position = {}, direction = {0, 0, 1};
  float range = 0, falloff = 0, attenuation[3] = {}, theta = 0, phi = 0;
  uint32_t colour = 0;

  Light(const char* name, int32_t type) : TerrainObject(name, type) {}
  HRESULT Write(HANDLE file) override;
  HRESULT Read(HANDLE file) override;
};

class OmniLight : public Light {
 public:
  int32_t flareSetting = 0;
  float flareSize = 0;
  float flareUv[4] = {};
  explicit OmniLight(const char* name) : Light(name, kObjectOmniLight) {}
  HRESULT SetupInstance(ObjectInstance* instance, const D3DMATRIX* matrix) override;
  HRESULT Write(HANDLE file) override;
  HRESULT Read(HANDLE file) override;
};

using BeamVertex = QORWORLDVERTEX;  // format QORFVF_WORLDVERTEX

class SpotLight : public Light {
 public:
  int32_t beamOn = 0;
  float nearRadius = 0, farRadius = 0, length = 0;
  int32_t segments = 0, textureWraps = 0;
  uint8_t nearAlpha = 0, farAlpha = 0;
  int32_t vertexCount = 0, indexCount = 0;
  BeamVertex* beamVertices = nullptr;
  uint16_t* beamIndices = nullptr;
  char textureName[256] = {};
  void* texture = nullptr;
  int textureTried = 0;

  explicit SpotLight(const char* name) : Light(name, kObjectSpotLight) {}
  ~SpotLight() override;
  ObjectInstance* CreateInstance() override;
  HRESULT SetupInstance(ObjectInstance* instance, const D3DMATRIX* matrix) override;
  HRESULT Write(HANDLE file) override;
  HRESULT Read(HANDLE file) override;
  // Builds the beam arrays from the beam settings; false for a shape that gives none.
  bool BuildBeam();
  // The beam vertices that exist (0 when the beam has no arrays).
  int32_t HeldVertices() const { return beamVertices ? vertexCount : 0; }
};

class SpotLightInstance : public ObjectInstance {
 public:
  BeamVertex* vertices = nullptr;
  explicit SpotLightInstance(TerrainObject* o) : ObjectInstance(o) {}
  ~SpotLightInstance() override;
  HRESULT Write(HANDLE file) override;
  HRESULT Read(HANDLE file) override;
};

typedef void (*UserBeginCallback)();
typedef void (*UserDrawCallback)(void* instance);
typedef void (*UserEndCallback)();

class UserObject : public TerrainObject {
 public:
  char className[kUserClassSize] = {};
  uint32_t dataLength = 0;
  char* data = nullptr;
  UserBeginCallback beginCallback = nullptr;
  UserDrawCallback drawCallback = nullptr;
  UserEndCallback endCallback = nullptr;

  explicit UserObject(const char* name) : TerrainObject(name, kObjectUser) { enabled = 0; }
  ~UserObject() override;
  void DrawInstance(ObjectInstance* instance, int pass) override;
  void BeginDraw(int pass) override;
  void EndDraw(int pass) override;
  HRESULT Write(HANDLE file) override;
  HRESULT Read(HANDLE file) override;
  void SetData(const char* text);
};

class TerrainModelLOD : public ListNode {
 public:
  float distance = 0;
  char fileName[256] = {};
  int32_t reserved = 0;
  int32_t loaded = 0;
  ModelData* model = nullptr;
  ModelData* flat = nullptr;
  ~TerrainModelLOD() override;
  TerrainModelLOD* Next() { return static_cast<TerrainModelLOD*>(next); }
};

class TerrainModelObject : public TerrainObject {
 public:
  TerrainModelLOD* lods = nullptr;
  int32_t spriteDegrade = 0;
  float spriteStart = 100.0f, spriteFade = 20.0f;
  int32_t spriteColumn = 0, spriteRow = 0;
  float spriteUv[4] = {};
  Vec3 boxMin = {-1, -1, -1}, boxMax = {1, 1, 1}, centre = {0, 0, 0};
  float radius = 1.7320508f;
  float spriteWidthFactor = 1.0f, spriteHeightFactor = 1.0f;
  int32_t shadingMode = 0, shadedLodLimit = 1000;
  uint32_t shadingColour = 0xFFFFFF;
  float animStart = 0, animEnd = 0, animLength = 0;
  int32_t animationOn = 0;

  explicit TerrainModelObject(const char* name) : TerrainObject(name, kObjectModel) {}
  ~TerrainModelObject() override;
  ObjectInstance* CreateInstance() override;
  HRESULT SetupInstance(ObjectInstance* instance, const D3DMATRIX* matrix) override;
  HRESULT Write(HANDLE file) override;
  HRESULT Read(HANDLE file) override;
};

struct ModelCopy {
  ModelData* model;
  int32_t present;
};

class ModelObjectInstance : public ObjectInstance {
 public:
  int32_t copyCount = 0;
  ModelCopy* copies = nullptr;
  float spriteHalfWidth = 0, spriteHeight = 0;
  Vec3 spriteBottom = {}, spriteTop = {};
  ModelData* currentModel = nullptr;
  int32_t usesOwnCopy = 0, lit = 0, spriteOn = 0, modelOn = 0;
  float opacity = 1.0f;
  uint32_t spriteColour = 0;
  float animationTime = 0;
  int32_t lastStamp = -1;

  explicit ModelObjectInstance(TerrainObject* o) : ObjectInstance(o) {}
  ~ModelObjectInstance() override;
  HRESULT Write(HANDLE file) override;
  HRESULT Read(HANDLE file) override;
};

}  // namespace qorterrain
