// The model builder: model and texture folders, LOD chains, materials, their
// key tracks and texture maps.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "builder_state.h"
#include "qor/model/builder.h"
#include "qor/platform/system.h"

namespace qormodel::builder {

// The builder calls share this one state object, so a single model can be under construction at a
// time. Its open flags form nested brackets: a model holds materials, and a material holds maps
// and key blocks. A setter called outside its bracket answers E_FAIL. No call here takes a lock,
// so callers on several threads must take turns.
BuilderState& State() {
  static BuilderState* state = new BuilderState;  // lives for the process, like module globals
  return *state;
}

// Cuts text to fit a fixed field and keeps it zero terminated. Size must be at least 1, and text
// must not point into field, because the field is cleared before the copy. A null text is stored
// as an empty name.
void CopyName(char* field, uint32_t size, const char* text, const char* what) {
  if (!text) text = "";
  // strnlen stops at size, so an overlong text is not scanned to its end. With size 8, "abcdefgh"
  // gives length 8, which is cut to 7 to leave a byte for the terminator.
  size_t length = strnlen(text, size);
  if (length >= size) {
    length = size - 1;
    std::fprintf(stderr, "qorModelBuilder: %s longer than %u characters, cut to \"%.*s\"\n", what, size - 1,
                 int(length), text);
  }
  std::memset(field, 0, size);
  std::memcpy(field, text, length);
}

void ReportError(const char* text) { MessageBoxA(nullptr, text, "Error", MB_OK); }

namespace {

constexpr uint32_t kRenderStateNormalize = 143;
constexpr uint32_t kRenderStateCull = 22;
constexpr uint32_t kStageColorOp = 1;
constexpr uint32_t kStageTexCoordIndex = 11;
constexpr uint32_t kStageTransformFlags = 24;

// Adds (state, value, 0) to a record array, or replaces the value of the state's record.
bool SetStateRecord(StateRecord** records, uint32_t* count, uint32_t state, uint32_t value) {
  for (uint32_t i = 0; i < *count; ++i)
    if ((*records)[i].state == state) {
      (*records)[i].value = value;
      return true;
    }
  if (!GrowBlock(records, *count, 5)) return false;
  (*records)[(*count)++] = StateRecord{state, value, 0};
  return true;
}

// Tests only that a record exists; a record whose value is 0 counts as present.
bool HasStateRecord(const StateRecord* records, uint32_t count, uint32_t state) {
  for (uint32_t i = 0; i < count; ++i)
    if (records[i].state == state) return true;
  return false;
}

// The open material, or null when no material is open.
Material* OpenMaterial() {
  BuilderState& b = State();
  return b.materialOpen ? b.material : nullptr;
}

// Free must run before the reset, which would otherwise overwrite the pointers it works from.
void ClearMap(BuilderState& b) {
  b.map.Free();
  b.map = TextureMap{};
}

void ClearKeyBlock(BuilderState& b) {
  for (auto& k : b.colorKeys) k.clear();
  b.opacityKeys.clear();
  b.selfIllumKeys.clear();
}

// Forgets whatever an earlier model left open (an LOD chain is never wired
// into another model).
void ResetBrackets(BuilderState& b) {
  b.lodOpen = false;
  b.lodLevels.clear();
  b.keyBlockOpen = false;
  ClearKeyBlock(b);
  b.sequenceOpen = false;
  b.sequence = PendingSequence{};
  b.visibilityOpen = false;
  b.visibility.clear();
  ClearGeometry();
}

// The member pointer picks which of the material's colours to write. Alpha is left alone, so a
// diffuse colour set after MaterialOpacity keeps the transparency already stored in diffuse.a.
HRESULT SetColor(D3DCOLORVALUE D3DMATERIAL7::*field, float r, float g, float b) {
  Material* m = OpenMaterial();
  if (!m) return E_FAIL;
  D3DCOLORVALUE& c = m->h.material.*field;
  c.r = r, c.g = g, c.b = b;
  return S_OK;
}

HRESULT SetFlag(uint32_t MaterialBuildFlags::*flag, int value) {
  if (!OpenMaterial()) return E_FAIL;
  State().flags.*flag = uint32_t(value);
  return S_OK;
}

// Keys go to the pending tracks in State, not to the material; MaterialEndAnimKeys copies them
// over. They stay in call order, with no sorting and no removal of equal times, so the caller
// supplies the order.
HRESULT AddColorKey(int track, float time, float r, float g, float b, float a) {
  BuilderState& s = State();
  if (!s.keyBlockOpen) return E_FAIL;
  s.colorKeys[track].push_back(ColorKey{time, r, g, b, a});
  return S_OK;
}

HRESULT AddFloatKey(std::vector<FloatKey>& track, float time, float value) {
  if (!State().keyBlockOpen) return E_FAIL;
  track.push_back(FloatKey{time, value});
  return S_OK;
}

// The open map, or null.
TextureMap* OpenMap() {
  BuilderState& b = State();
  return b.mapOpen ? &b.map : nullptr;
}

template <class T, class V>
HRESULT SetMapField(T MapHeader::*field, V value) {
  TextureMap* map = OpenMap();
  if (!map) return E_FAIL;
  map->h.*field = T(value);
  return S_OK;
}

// The scale or offset of the open map's coordinates.
HRESULT SetMapTransform(float* target, float u, float v, float w) {
  // The target is the scale or offset in State, and the values are not used until EndMap.
  // transformSet goes up even when they equal the defaults.
  if (!OpenMap()) return E_FAIL;
  target[0] = u, target[1] = v, target[2] = w;
  State().transformSet = true;
  return S_OK;
}

// Appends a frame (name and texture) to the open map.
HRESULT AddFrame(const char* name, TextureHandle texture) {
  TextureMap* map = OpenMap();
  if (!map) return E_FAIL;
  // names and textures are parallel arrays indexed by frame. frameCount moves only after both have
  // room, so a failure in the second growth leaves no half-added frame counted.
  uint32_t n = map->h.frameCount;
  if (!GrowBlock(&map->names, n, 5) || !GrowBlock(&map->textures, n, 5)) return E_FAIL;
  CopyName(map->names[n], kNameSize, name, "a map texture name");
  map->textures[n] = texture;
  map->h.frameCount = n + 1;
  return S_OK;
}

}  // namespace
}  // namespace qormodel::builder

using namespace qormodel::builder;

namespace {

constexpr DWORD kOpModulate = 4, kOpAdd = 7;

// The diffuse and ambient shortcuts: a diffuse colour, then a map of one
// texture combined by op. Whatever a step answers, the shortcut answers 0.
HRESULT ColorMap(const char* fileName, float diffuse, DWORD op) {
  qorModelBuilder_MaterialDiffuse(diffuse, diffuse, diffuse);
  if (SUCCEEDED(qorModelBuilder_BeginMap())) {
    qorModelBuilder_MapTexture(fileName);
    qorModelBuilder_MapTextureStageState(kStageColorOp, op);
    qorModelBuilder_EndMap();
  }
  return S_OK;
}

}  // namespace

// ---- model ----------------------------------------------------------------------------------

HRESULT qorModelBuilder_BeginModel(const char* name) {
  BuilderState& b = builder::State();
  if (b.modelOpen) return E_FAIL;
  ResetBrackets(b);
  b.modelOpen = true;
  b.texturePathCount = 0;
  // Cleared before the default material is built, so that entry i of flagRecords describes
  // material i of this model.
  b.flagRecords.clear();
  b.model = new ModelData;
  CopyName(b.model->h.name, kNameSize, name, "a model name");
  // The default material goes through the public calls and so becomes material 0. This needs
  // modelOpen and model set beforehand, since BeginMaterial checks the one and EndMaterial appends
  // to the other.
  qorModelBuilder_BeginMaterial("<default material>");
  // Ambient is set here because BeginMaterial gives defaults for the other colours but writes only
  // the alpha of ambient.
  qorModelBuilder_MaterialAmbient(1, 1, 1);
  qorModelBuilder_MaterialDiffuse(1, 1, 1);
  qorModelBuilder_MaterialSpecular(1, 1, 1);
  qorModelBuilder_MaterialSelfIllumination(0, 0, 0);
  qorModelBuilder_MaterialOpacity(0.0f);
  qorModelBuilder_MaterialSpecularLevel(1.0f);
  qorModelBuilder_MaterialGlossiness(0.2f);
  qorModelBuilder_EndMaterial();
  return S_OK;
}

// Up to kMaxTexturePaths folders are held in State, in call order; a further one is refused and
// the earlier ones stay. EndModel joins them into the model.
HRESULT qorModelBuilder_TexturePath(const char* folder) {
  BuilderState& b = builder::State();
  if (!b.modelOpen || b.texturePathCount >= kMaxTexturePaths) return E_FAIL;
  CopyName(b.texturePaths[b.texturePathCount++], kTexturePathSize, folder, "a texture folder");
  return S_OK;
}

// Hands the finished model to the caller and clears the builder's pointer to it, so the caller
// owns it from then on. The failure exits leave an open model open, and the call can be repeated
// once the open material or renderable is closed.
HRESULT qorModelBuilder_EndModel(ModelData** out) {
  BuilderState& b = builder::State();
  if (!b.modelOpen || b.materialOpen || b.renderableOpen) return E_FAIL;
  if (!out) {
    QOR_ASSERT(!"qorModelBuilder_EndModel needs an out handle");
    return E_FAIL;
  }
  ModelData* model = b.model;
  if (b.texturePathCount) {
    // Starts at 1 for the terminating zero, then adds each folder plus its semicolon. Folders "a"
    // and "bc" give 1 + 2 + 3 = 6 bytes, which hold "a;bc;" and the zero.
    uint32_t size = 1;
    for (uint32_t i = 0; i < b.texturePathCount; ++i) size += uint32_t(std::strlen(b.texturePaths[i])) + 1;
    char* blob = static_cast<char*>(AllocArray(size, 1));
    if (!blob) return E_FAIL;
    char* at = blob;
    for (uint32_t i = 0; i < b.texturePathCount; ++i) {
      size_t n = std::strlen(b.texturePaths[i]);
      std::memcpy(at, b.texturePaths[i], n);
      at += n;
      *at++ = ';';
    }
    *at = 0;
    FreeArray(model->blob);
    model->blob = blob;
    model->h.blobSize = size;
  }
  // Map textures were created as the maps closed, which takes a device; without
  // one the first render creates them, as for a model read from a file.
  model->loaded = DevicePresent() ? 1 : 0;
  *out = model;
  b.model = nullptr;
  b.flagRecords.clear();
  b.texturePathCount = 0;
  // A chain left open belongs to this model only.
  b.lodOpen = false;
  b.lodLevels.clear();
  b.modelOpen = false;
  return S_OK;
}

// ---- LOD chains ---------------------------------------------------------------------------

HRESULT qorModelBuilder_BeginLODChain() {
  BuilderState& b = builder::State();
  if (!b.modelOpen || b.lodOpen) return E_FAIL;
  b.lodLevels.clear();
  b.lodOpen = true;
  return S_OK;
}

// Finds the named renderable among those already ended, since EndRenderable is what puts one on
// the list, and records its list position. The comparison ignores case, and the first match
// decides: if it is no mesh the call fails, even when a later mesh has the same name.
HRESULT qorModelBuilder_AddLODLevel(const char* name, float distance) {
  BuilderState& b = builder::State();
  if (!b.lodOpen || !b.modelOpen || !name || b.lodLevels.size() >= kMaxLodLevels) return E_FAIL;
  // Distances must rise strictly, so equal ones are refused; writing the test as a negated
  // greater-than refuses NaN here as well. After 10, a level at 10 fails and one at 25 passes.
  if (!b.lodLevels.empty() && !(distance > b.lodLevels.back().distance)) return E_FAIL;
  int32_t index = 0;
  for (Renderable* r = b.model->renderables; r; r = static_cast<Renderable*>(r->next), ++index) {
    char stored[kNameSize + 1] = {};
    std::memcpy(stored, r->h.name, kNameSize);
    if (strcasecmp(stored, name) != 0) continue;
    // Only meshes carry level-of-detail fields.
    if (r->classId != kClassMesh) return E_FAIL;
    b.lodLevels.push_back(LodLevel{index, distance});
    return S_OK;
  }
  return E_FAIL;
}

HRESULT qorModelBuilder_EndLODChain() {
  BuilderState& b = builder::State();
  if (!b.lodOpen) return E_FAIL;
  size_t n = b.lodLevels.size();
  for (size_t i = 0; b.model && i < n; ++i) {
    Mesh* mesh = static_cast<Mesh*>(ListElementAt(b.model->renderables, uint32_t(b.lodLevels[i].renderable)));
    if (!mesh || mesh->classId != kClassMesh) continue;
    // Each level covers the range from the previous distance to its own. Distances 10, 25 and 60
    // give 0 to 10, 10 to 25 and 25 to 60.
    mesh->mh.lodFar = b.lodLevels[i].distance;
    mesh->mh.lodNear = i ? b.lodLevels[i - 1].distance : 0.0f;
    // Links are stored as list position plus one, leaving 0 to mean no neighbour. A next level at
    // position 3 is stored as 4.
    mesh->mh.nextLod = i + 1 < n ? uint32_t(b.lodLevels[i + 1].renderable) + 1 : 0;
    mesh->mh.previousLod = i ? uint32_t(b.lodLevels[i - 1].renderable) + 1 : 0;
  }
  b.lodLevels.clear();
  b.lodOpen = false;
  return S_OK;
}

// ---- materials ----------------------------------------------------------------------------

HRESULT qorModelBuilder_BeginMaterial(const char* name) {
  BuilderState& b = builder::State();
  if (!b.modelOpen || b.materialOpen) return E_FAIL;
  Material* m = new Material;
  CopyName(m->h.name, kNameSize, name, "a material name");
  m->h.material.diffuse.a = 1.0f;
  m->h.material.ambient.a = 1.0f;
  b.material = m;
  // Raised before the default setters run, because they refuse to write without an open material.
  b.materialOpen = true;
  b.flags = MaterialBuildFlags{};
  qorModelBuilder_MaterialDiffuse(1, 1, 1);
  qorModelBuilder_MaterialSpecular(1, 1, 1);
  qorModelBuilder_MaterialSelfIllumination(0, 0, 0);
  qorModelBuilder_MaterialOpacity(0.0f);
  qorModelBuilder_MaterialSpecularLevel(1.0f);
  qorModelBuilder_MaterialGlossiness(0.2f);
  return S_OK;
}

HRESULT qorModelBuilder_MaterialAmbient(float r, float g, float b) { return SetColor(&D3DMATERIAL7::ambient, r, g, b); }
HRESULT qorModelBuilder_MaterialDiffuse(float r, float g, float b) { return SetColor(&D3DMATERIAL7::diffuse, r, g, b); }
HRESULT qorModelBuilder_MaterialSpecular(float r, float g, float b) {
  return SetColor(&D3DMATERIAL7::specular, r, g, b);
}
HRESULT qorModelBuilder_MaterialSelfIllumination(float r, float g, float b) {
  return SetColor(&D3DMATERIAL7::emissive, r, g, b);
}
// Scales the diffuse colour as it stands at this moment, so MaterialDiffuse has to come first. A
// diffuse red of 0.8 with amount 0.5 gives an emissive red of 0.4; a later diffuse change does not
// update it.
HRESULT qorModelBuilder_MaterialSelfIllumination(float amount) {
  Material* m = OpenMaterial();
  if (!m) return E_FAIL;
  const D3DCOLORVALUE& d = m->h.material.diffuse;
  return SetColor(&D3DMATERIAL7::emissive, d.r * amount, d.g * amount, d.b * amount);
}
// Takes a transparency despite its name: 0 gives alpha 1, fully opaque, and 0.25 gives alpha 0.75.
// The value is not clamped.
HRESULT qorModelBuilder_MaterialOpacity(float transparency) {
  Material* m = OpenMaterial();
  if (!m) return E_FAIL;
  m->h.material.diffuse.a = 1.0f - transparency;
  return S_OK;
}
// Kept in State until EndMaterial multiplies it into the specular colour, so level and colour may
// be set in either order.
HRESULT qorModelBuilder_MaterialSpecularLevel(float level) {
  if (!OpenMaterial()) return E_FAIL;
  builder::State().specularLevel = level;
  return S_OK;
}
HRESULT qorModelBuilder_MaterialGlossiness(float glossiness) {
  if (!OpenMaterial()) return E_FAIL;
  builder::State().glossiness = glossiness;
  return S_OK;
}
HRESULT qorModelBuilder_MaterialTwoSided(int f) { return SetFlag(&MaterialBuildFlags::twoSided, f); }
HRESULT qorModelBuilder_MaterialWire(int f) { return SetFlag(&MaterialBuildFlags::wire, f); }
HRESULT qorModelBuilder_MaterialFaceted(int f) { return SetFlag(&MaterialBuildFlags::faceted, f); }
HRESULT qorModelBuilder_MaterialFaceMap(int f) { return SetFlag(&MaterialBuildFlags::faceMap, f); }
HRESULT qorModelBuilder_MaterialCollapseMatrix(int f) { return SetFlag(&MaterialBuildFlags::collapseMatrix, f); }
HRESULT qorModelBuilder_MaterialSortFaces(int f) { return SetFlag(&MaterialBuildFlags::sortFaces, f); }

HRESULT qorModelBuilder_MaterialRenderState(DWORD state, DWORD value) {
  Material* m = OpenMaterial();
  if (!m) return E_FAIL;
  return SetStateRecord(&m->renderStates, &m->h.renderStateCount, state, value) ? S_OK : E_FAIL;
}

// Folds the pending level, glossiness and flags into the material and appends it to the model.
// Render states the caller gave for normalizing, and for culling on a two-sided material, are
// replaced here.
HRESULT qorModelBuilder_EndMaterial() {
  BuilderState& b = builder::State();
  Material* m = OpenMaterial();
  // A key block must close into its own material first.
  if (!m || b.mapOpen || b.keyBlockOpen || !b.modelOpen) return E_FAIL;
  // The steps that can fail come before the specular scaling below. A failure leaves the material
  // open, and a repeated call must not multiply the colour twice.
  if (!SetStateRecord(&m->renderStates, &m->h.renderStateCount, kRenderStateNormalize, 1)) return E_FAIL;
  // Cull value 1 is D3DCULL_NONE in Direct3D 7, so both sides of a face are drawn.
  if (b.flags.twoSided && !SetStateRecord(&m->renderStates, &m->h.renderStateCount, kRenderStateCull, 1))
    return E_FAIL;
  D3DMATERIAL7& d = m->h.material;
  // Glossiness maps exponentially to the specular exponent: 0 gives 4, the default 0.2 gives 4 *
  // 2^2 = 16, and 1 gives 4096.
  d.power = 4.0f * std::pow(2.0f, 10.0f * b.glossiness);
  d.specular.r *= b.specularLevel;
  d.specular.g *= b.specularLevel;
  d.specular.b *= b.specularLevel;
  m->h.normalizeNormals = HasStateRecord(m->renderStates, m->h.renderStateCount, kRenderStateNormalize) ? 1 : 0;
  ListAppend(&b.model->materials, m);
  b.model->h.materialCount++;
  b.flagRecords.push_back(b.flags);
  b.material = nullptr;
  b.materialOpen = false;
  return S_OK;
}

// ---- material key tracks -------------------------------------------------------------------

HRESULT qorModelBuilder_MaterialBeginAnimKeys() {
  BuilderState& b = builder::State();
  if (b.keyBlockOpen || !b.modelOpen || !b.materialOpen) return E_FAIL;
  ClearKeyBlock(b);
  b.keyBlockOpen = true;
  return S_OK;
}

HRESULT qorModelBuilder_MaterialDiffuseKey(float t, float r, float g, float b, float a) {
  return AddColorKey(kDiffuse, t, r, g, b, a);
}
HRESULT qorModelBuilder_MaterialAmbientKey(float t, float r, float g, float b, float a) {
  return AddColorKey(kAmbient, t, r, g, b, a);
}
HRESULT qorModelBuilder_MaterialSpecularKey(float t, float r, float g, float b, float a) {
  return AddColorKey(kSpecular, t, r, g, b, a);
}
HRESULT qorModelBuilder_MaterialEmissiveKey(float t, float r, float g, float b, float a) {
  return AddColorKey(kEmissive, t, r, g, b, a);
}
HRESULT qorModelBuilder_MaterialOpacityKey(float t, float v) { return AddFloatKey(builder::State().opacityKeys, t, v); }
HRESULT qorModelBuilder_MaterialEmissiveFloatKey(float t, float v) {
  return AddFloatKey(builder::State().selfIllumKeys, t, v);
}

// Replaces all six tracks with what this block collected; a track without keys in this block ends
// with count 0, even if an earlier block had filled it.
HRESULT qorModelBuilder_MaterialEndAnimKeys() {
  BuilderState& b = builder::State();
  Material* m = OpenMaterial();
  if (!b.keyBlockOpen || !m) return E_FAIL;
  m->FreeKeys();
  for (int k = 0; k < 4; ++k) {
    m->colorKeys[k] = BlockCopy(b.colorKeys[k]);
    m->keys.counts[k] = uint32_t(b.colorKeys[k].size());
  }
  m->opacityKeys = BlockCopy(b.opacityKeys);
  m->keys.counts[kOpacity] = uint32_t(b.opacityKeys.size());
  m->selfIllumKeys = BlockCopy(b.selfIllumKeys);
  m->keys.counts[kSelfIllum] = uint32_t(b.selfIllumKeys.size());
  m->h.keyTracks = 1;
  ClearKeyBlock(b);
  b.keyBlockOpen = false;
  return S_OK;
}

// ---- texture maps ---------------------------------------------------------------------------

HRESULT qorModelBuilder_BeginMap() {
  BuilderState& b = builder::State();
  Material* m = OpenMaterial();
  if (!m || b.mapOpen || m->h.mapCount >= kMaxMaps) return E_FAIL;
  // The map is built in State and reaches the material only in EndMap, so the settings an earlier
  // map used are put back to defaults here.
  ClearMap(b);
  MatrixIdentity(&b.map.h.textureMatrix);
  b.map.h.preferredFormat = 0;
  b.map.h.generateMipMaps = 1;
  b.mapScale[0] = b.mapScale[1] = b.mapScale[2] = 1.0f;
  b.mapOffset[0] = b.mapOffset[1] = b.mapOffset[2] = 0.0f;
  b.mapAngle = 0.0f;
  b.transformSet = false;
  b.mapOpen = true;
  return S_OK;
}

HRESULT qorModelBuilder_MapTexture(const char* fileName) { return AddFrame(fileName, nullptr); }
HRESULT qorModelBuilder_MapSurface(void* surface) { return AddFrame("", surface); }

// A negative rate becomes 0, for which EndMap sets a frame period of 0.
HRESULT qorModelBuilder_MapFrameRate(int fps) { return SetMapField(&MapHeader::frameRate, fps < 0 ? 0 : fps); }
HRESULT qorModelBuilder_MapPrefferedFormat(D3DX_SURFACEFORMAT format) {
  return SetMapField(&MapHeader::preferredFormat, format);
}
HRESULT qorModelBuilder_MapGenerateMipMaps(int flag) { return SetMapField(&MapHeader::generateMipMaps, flag); }
HRESULT qorModelBuilder_MapFadeMipmaps(int flag, float first, float second) {
  TextureMap* map = OpenMap();
  if (!map) return E_FAIL;
  map->h.fadeMipMaps = uint32_t(flag);
  map->h.fade1 = first, map->h.fade2 = second;
  return S_OK;
}
HRESULT qorModelBuilder_MapScale(float u, float v, float w) { return SetMapTransform(builder::State().mapScale, u, v, w); }
HRESULT qorModelBuilder_MapOffset(float u, float v, float w) { return SetMapTransform(builder::State().mapOffset, u, v, w); }
HRESULT qorModelBuilder_MapAngle(float radians) {
  BuilderState& b = builder::State();
  if (!OpenMap()) return E_FAIL;
  b.mapAngle = radians;
  b.transformSet = true;
  return S_OK;
}
// Raises scrolling even for zero speeds. EndMap then stores scale, offset and angle but builds no
// texture matrix from them.
HRESULT qorModelBuilder_MapSpeeds(float uSpeed, float vSpeed, float wSpeed, float rotationSpeed) {
  TextureMap* map = OpenMap();
  if (!map) return E_FAIL;
  map->h.uSpeed = uSpeed, map->h.vSpeed = vSpeed, map->h.wSpeed = wSpeed, map->h.rotationSpeed = rotationSpeed;
  map->h.scrolling = 1;
  return S_OK;
}
HRESULT qorModelBuilder_MapTextureStageState(DWORD state, DWORD value) {
  TextureMap* map = OpenMap();
  if (!map) return E_FAIL;
  return SetStateRecord(&map->stageStates, &map->h.stageStateCount, state, value) ? S_OK : E_FAIL;
}
// Gives out a pointer into the record block itself, so the caller can change the value in place.
// Adding another state can replace the block, so the pointer should be used before then.
HRESULT qorModelBuilder_FindMapTextureStageState(DWORD state, DWORD** value) {
  TextureMap* map = OpenMap();
  if (!map || !value) return E_FAIL;
  for (uint32_t i = 0; i < map->h.stageStateCount; ++i)
    if (map->stageStates[i].state == state) {
      *value = &map->stageStates[i].value;
      return S_OK;
    }
  return E_FAIL;
}

HRESULT qorModelBuilder_EndMap() {
  BuilderState& b = builder::State();
  Material* m = OpenMaterial();
  TextureMap* map = OpenMap();
  if (!map || !m) return E_FAIL;
  MapHeader& h = map->h;
  // Scrolling and transformed maps both need the stage to apply a texture matrix to two
  // coordinates. This replaces any value the caller gave for the transform flags.
  if ((h.scrolling || b.transformSet) &&
      !SetStateRecord(&map->stageStates, &h.stageStateCount, kStageTransformFlags, 2))
    return E_FAIL;
  map->CreateTextures();
  if (h.scrolling) b.transformSet = false;
  h.currentFrame = 0;
  h.lastChange = 0;
  // Whole milliseconds per frame: 30 frames a second give 1000 / 30 = 33. The test avoids a
  // division by zero.
  h.framePeriod = h.frameRate ? 1000 / h.frameRate : 0;
  h.lastScroll = 0;
  h.uOffset = b.mapOffset[0], h.vOffset = b.mapOffset[1], h.wOffset = b.mapOffset[2];
  h.uScale = b.mapScale[0], h.vScale = b.mapScale[1], h.wScale = b.mapScale[2];
  h.angle = b.mapAngle;
  if (b.transformSet) {
    h.textureMatrixFlag = 1;
    MatrixIdentity(&h.textureMatrix);
    float c = std::cos(b.mapAngle), s = std::sin(b.mapAngle);
    float su = b.mapScale[0], sv = b.mapScale[1];
    D3DMATRIX& t = h.textureMatrix;
    t._11 = su * c, t._12 = -sv * s;
    t._21 = su * s, t._22 = sv * c;
    // At scale 1 these terms keep the centre (0.5, 0.5) fixed while the map turns. A quarter turn
    // has c = 0 and s = 1, so without an offset tu = 0 and tv = 1, and (u, v) becomes (v, 1 - u).
    float tu = 0.5f - (c + s) * 0.5f + b.mapOffset[0];
    float tv = 0.5f - (c - s) * 0.5f + b.mapOffset[1];
    // The presence of a TexCoordIndex record, not its value, moves the translation to the fourth
    // row. Without one it goes to the third row, because Direct3D extends plain two-part
    // coordinates with a third component of 1.
    if (HasStateRecord(map->stageStates, h.stageStateCount, kStageTexCoordIndex))
      t._41 = tu, t._42 = tv;
    else
      t._31 = tu, t._32 = tv;
  }
  // The material's maps grow by one.
  TextureMap* maps = new TextureMap[m->h.mapCount + 1];
  for (uint32_t i = 0; i < m->h.mapCount; ++i) maps[i] = m->maps[i];
  maps[m->h.mapCount] = *map;
  delete[] m->maps;
  m->maps = maps;
  m->h.mapCount++;
  b.map = TextureMap{};  // now owned by the material
  b.mapOpen = false;
  return S_OK;
}

HRESULT qorModelBuilder_DiffuseMap(const char* fileName) { return ColorMap(fileName, 1.0f, kOpModulate); }
HRESULT qorModelBuilder_AmbientMap(const char* fileName) { return ColorMap(fileName, 0.0f, kOpAdd); }

// Adds the map's colour and leaves the diffuse colour alone. The scale and offset turn coordinates
// from -1..1 into 0..1 with v flipped: x = -1 gives u = -0.5 + 0.5 = 0, and y = 1 gives v = -0.5 +
// 0.5 = 0. The TexCoordIndex record makes EndMap put the offset in the fourth row.
HRESULT qorModelBuilder_ReflectionMap(const char* fileName) {
  if (SUCCEEDED(qorModelBuilder_BeginMap())) {
    qorModelBuilder_MapTexture(fileName);
    qorModelBuilder_MapTextureStageState(kStageTexCoordIndex, 0x10000);
    qorModelBuilder_MapTextureStageState(kStageTransformFlags, 2);
    qorModelBuilder_MapTextureStageState(kStageColorOp, kOpAdd);
    qorModelBuilder_MapScale(0.5f, -0.5f, 1.0f);
    qorModelBuilder_MapOffset(0.5f, 0.5f, 0.0f);
    qorModelBuilder_EndMap();
  }
  return S_OK;
}

HRESULT qorModelBuilder_SelfIllumMap(const char*) { return E_FAIL; }
HRESULT qorModelBuilder_OpacityMap(const char*) { return E_FAIL; }
HRESULT qorModelBuilder_SpecularMap(const char*) { return E_FAIL; }
HRESULT qorModelBuilder_GlossinessMap(const char*) { return E_FAIL; }
HRESULT qorModelBuilder_SpecularLevelMap(const char*) { return E_FAIL; }
HRESULT qorModelBuilder_FilterColorMap(const char*) { return E_FAIL; }
HRESULT qorModelBuilder_BumpMap(const char*) { return E_FAIL; }
HRESULT qorModelBuilder_RefractionMap(const char*) { return E_FAIL; }
HRESULT qorModelBuilder_ReliefMap(const char*) { return E_FAIL; }
HRESULT qorModelBuilder_SortTranslucent() { return E_FAIL; }
