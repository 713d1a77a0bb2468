// The model-object bracket of the terrain builder: a terrain model object with
// its levels of detail, flat-shaded copies, sprite degradation and animation
// setting, placed on the current terrain by its instances.
#include <cmath>
#include <cstring>
#include <vector>

#include "build_internal.h"
#include "qor/model/model.h"
#include "qor/terrain/build.h"
#include "qor/utils/memory.h"

using namespace qorterrain;

namespace {

// The object in the bracket joins the terrain once its instances are placed;
// until then it is the bracket's.
bool g_placed = false;
// Kept at file level because the ShadeVerticesFlat callback has no parameter for it;
// qorTerrain_ModelObjectShading sets it before it processes any vertices.
uint32_t g_flatColour = 0xFFFFFFFFu;

// Null both before the module is initialised and outside a bracket, so one null test covers both
// refusals.
TerrainModelObject* Open() { return State().initialised ? State().openModelObject : nullptr; }

// Position, normal, one texture pair (32 bytes) -> position, one colour, one texture pair (24 bytes).
constexpr DWORD kFvfLit = 0x112, kFvfFlat = 0x142;

// Packs the colour with alpha in the top byte, then red, green and blue. Channels are clamped to
// 0..1 and truncated, so 0.5 gives 127.
uint32_t MaterialArgb(const D3DCOLORVALUE& c) {
  auto byte = [](float v) { return uint32_t(v < 0 ? 0 : v > 1 ? 255 : int(v * 255.0f)); };
  return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// Callback for qorModel_ProcessVertices that bakes one colour into every vertex. On other formats,
// missing input or a failed allocation it returns without setting the two outputs.
void ShadeVerticesFlat(DWORD count, D3DMATERIAL7* material, DWORD fvf, void* vertices, DWORD* outFvf,
                       void** outVertices) {
  if (fvf != kFvfLit || !material || !vertices || count == 0) return;
  uint32_t diffuse = MaterialArgb(material->diffuse), colour = 0;
  // Multiplies the colours channel by channel and truncates: 200 with 128 gives 200 * 128 / 255 =
  // 100, while 255 leaves a channel unchanged.
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t a = (diffuse >> shift) & 0xFF, b = (g_flatColour >> shift) & 0xFF;
    colour |= uint32_t(float(a) * (float(b) / 255.0f)) << shift;
  }
  uint8_t* out = static_cast<uint8_t*>(AllocBlock(count * 24));
  if (!out) return;
  const uint8_t* in = static_cast<const uint8_t*>(vertices);
  for (DWORD i = 0; i < count; ++i) {
    // The position keeps its place, the colour goes in at byte 12, and the texture pair moves from
    // byte 24 to byte 16; the normal is dropped.
    std::memcpy(out + 24 * i, in + 32 * i, 12);
    std::memcpy(out + 24 * i + 12, &colour, 4);
    std::memcpy(out + 24 * i + 16, in + 32 * i + 24, 8);
  }
  *outFvf = kFvfFlat;
  *outVertices = out;
}

}  // namespace

// Brackets do not nest: a second begin fails until qorTerrain_EndModelObject has run.
HRESULT qorTerrain_BeginModelObject(const char* name) {
  ModuleState& st = State();
  if (!st.initialised || st.openModelObject || !name) return E_FAIL;
  st.openModelObject = new TerrainModelObject(name);
  g_placed = false;
  return S_OK;
}

HRESULT qorTerrain_ModelObjectBeginLODs() { return Open() ? S_OK : E_FAIL; }

// Levels are kept in call order. One whose model fails to load is still appended, marked as not
// loaded, and the call returns S_OK.
HRESULT qorTerrain_ModelObjectLOD(float distance, const char* model) {
  TerrainModelObject* o = Open();
  if (!o || !model || !Finite(distance)) return E_FAIL;
  TerrainModelLOD* l = new TerrainModelLOD;
  l->distance = distance;
  std::strncpy(l->fileName, model, sizeof(l->fileName) - 1);
  l->loaded = SUCCEEDED(qorModel_LoadModel(model, &l->model)) && l->model ? 1 : 0;
  // Other code here tests the pointer itself, so a failed load must not leave a value in it.
  if (!l->loaded) l->model = nullptr;
  if (o->lods) o->lods->Append(l); else o->lods = l;
  return S_OK;
}

// Takes the bounds from the first level alone; if that has no model, they stay as they were and
// the call still succeeds.
HRESULT qorTerrain_ModelObjectEndLODs() {
  TerrainModelObject* o = Open();
  if (!o) return E_FAIL;
  D3DVECTOR lo, hi;
  if (o->lods && o->lods->model && SUCCEEDED(qorModel_GetAABB(o->lods->model, &lo, &hi))) {
    o->boxMin = {lo.x, lo.y, lo.z}, o->boxMax = {hi.x, hi.y, hi.z};
    o->centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    Vec3 d{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    // Half the box diagonal: a box of 4 x 6 x 6 gives sqrt(88) / 2, about 4.69. Its width factor
    // below is (4 + 6) / 4 = 2.5 and its height factor 6.
    o->radius = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) / 2;
    o->spriteWidthFactor = (d.x + d.z) / 4, o->spriteHeightFactor = d.y;
  }
  return S_OK;
}

// Makes flat copies only for levels already in the list, so it belongs after the
// qorTerrain_ModelObjectLOD calls. The limit is just stored: every loaded level is processed.
HRESULT qorTerrain_ModelObjectShading(int mode, int limit, DWORD colour) {
  TerrainModelObject* o = Open();
  if (!o) return E_FAIL;
  o->shadingMode = mode, o->shadedLodLimit = limit, o->shadingColour = colour;
  // Full alpha here lets the material's own alpha pass through the multiplication unchanged.
  g_flatColour = colour | 0xFF000000u;
  for (TerrainModelLOD* l = o->lods; l; l = l->Next()) {
    if (!l->loaded || !l->model) continue;
    // A repeated call replaces the earlier copy; clearing the pointer keeps a failed clone from
    // leaving a closed handle behind.
    if (l->flat) qorModel_CloseHandle(l->flat);
    l->flat = nullptr;
    // Works on a clone so that l->model keeps its normals and its lit format.
    if (SUCCEEDED(qorModel_Clone(l->model, &l->flat)) && l->flat) qorModel_ProcessVertices(l->flat, ShadeVerticesFlat);
  }
  return S_OK;
}

// Needs a current terrain as well as an open object, because the sprite's texture rectangle is
// looked up there from column and row.
HRESULT qorTerrain_ModelObjectSpriteDegrade(int on, int column, int row, float start, float fade) {
  TerrainModelObject* o = Open();
  Terrain* t = Current();
  if (!o || !t || !Finite(start) || !Finite(fade)) return E_FAIL;
  o->spriteDegrade = on, o->spriteColumn = column, o->spriteRow = row;
  o->spriteStart = start, o->spriteFade = fade;
  t->SpecialsTextureRect(column, row, o->spriteUv);
  return S_OK;
}

HRESULT qorTerrain_ModelObjectAnimation(int on) {
  TerrainModelObject* o = Open();
  if (!o) return E_FAIL;
  o->animationOn = on;
  return S_OK;
}

// Succeeds once per bracket. A count of zero is accepted without matrices and still marks the
// object as placed.
HRESULT qorTerrain_ModelObjectInstances(DWORD count, D3DMATRIX* matrices, const char** texts, const int* phases,
                                        const int* speeds) {
  TerrainModelObject* o = Open();
  Terrain* t = Current();
  if (!o || !t || !t->cells || g_placed || count > 0x7FFFFFFF || (count > 0 && !matrices)) return E_FAIL;
  // The integer arrays are converted to floats in local vectors that last only for this call; an
  // array not given is passed on as null.
  std::vector<float> phase, speed;
  if (phases) phase.assign(phases, phases + count);
  if (speeds) speed.assign(speeds, speeds + count);
  AddObjectInstances(t, o, int(count), matrices, texts, phases ? phase.data() : nullptr,
                     speeds ? speed.data() : nullptr);
  // From here qorTerrain_EndModelObject no longer deletes the object.
  g_placed = true;
  return S_OK;
}

HRESULT qorTerrain_EndModelObject() {
  ModuleState& st = State();
  TerrainModelObject* o = Open();
  if (!o) return E_FAIL;
  // An object whose instances were never placed belongs to no terrain: it goes with the bracket.
  if (!g_placed) delete o;
  st.openModelObject = nullptr;
  g_placed = false;
  return S_OK;
}
