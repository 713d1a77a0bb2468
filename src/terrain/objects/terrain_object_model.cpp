// Model objects: the building bracket (levels of detail, bounds, flat and
// per-instance shading, sprite degrade, animation, placement), the vertex
// shading callbacks, and their drawing (level-of-detail and sprite choice per
// instance, the models pass and the sprites pass).
#include <cmath>
#include <cstring>

#include "module/module_internal.h"
#include "module/terrain_device.h"
#include "module/terrain_door.h"
#include "objects_internal.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/kernel/stream3d.h"
#include "qor/model/model.h"
#include "qor/platform/assert.h"
#include "qor/utils/memory.h"
#include "records/records_internal.h"
#include "terrain_object_draw.h"

namespace qorterrain {

namespace {

// The model's vertices are D3DFVF_VERTEX (position, normal, one texture pair)
// and their shaded copies QORFVF_WORLDVERTEX (position, diffuse colour, one
// texture pair).
constexpr int32_t kCopyStep = 10;

// The colour the flat copies are shaded with (alpha 0xFF) is Objects().run.flatColour,
// set just before they are made; Objects().run.openPlaced tells whether the open model
// object was placed (its instances joined the current terrain).

uint32_t Byte(float v) {
  // Clamping comes before the cast because converting an out-of-range float to an unsigned integer
  // is undefined. 0.5 gives 127 (127.5 truncated); negative values and NaN fail both comparisons
  // and give 0.
  float s = v * 255.0f;
  return s >= 255.0f ? 255u : s > 0.0f ? uint32_t(s) : 0u;
}
// ARGB of a material colour, each component times 255, truncated.
uint32_t Argb(const D3DCOLORVALUE& c) { return Byte(c.a) << 24 | Byte(c.r) << 16 | Byte(c.g) << 8 | Byte(c.b); }

// Multiplies two ARGB colours channel by channel, alpha included, truncating each product: 127
// with 128 gives 127 * (128 / 255) = 63.7, stored as 63.
uint32_t Modulate(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    out |= uint32_t(float(x) * (float(y) / 255.0f)) << shift;
  }
  return out;
}

// A new block of count shaded vertices with the positions and texture pairs of
// the model vertices, their colours left to the caller; the model library takes
// it over.
QORWORLDVERTEX* LitCopy(DWORD count, const void* vertices) {
  // The size is computed in 64 bits so that a huge count meets the block limit instead of wrapping
  // round to a small allocation.
  uint64_t bytes = uint64_t(count) * sizeof(QORWORLDVERTEX);
  if (count == 0 || bytes > QOR_BLOCK_MAX_SIZE) return nullptr;
  QORWORLDVERTEX* out = static_cast<QORWORLDVERTEX*>(AllocBlock(uint32_t(bytes)));
  if (!out) return nullptr;
  const D3DVERTEX* in = static_cast<const D3DVERTEX*>(vertices);
  for (DWORD v = 0; v < count; ++v) {
    out[v].x = in[v].x, out[v].y = in[v].y, out[v].z = in[v].z;
    out[v].u = in[v].tu, out[v].v = in[v].tv;
  }
  return out;
}

// Vertex callback for qorModel_ProcessVertices. One colour, the material's diffuse modulated by
// run.flatColour, goes to all vertices, so the normals play no part. The outputs are written last:
// any early return leaves them as the caller set them.
void ShadeVerticesFlat(DWORD count, D3DMATERIAL7* material, DWORD fvf, void* vertices, DWORD* outFvf,
                       void** outVertices) {
  if (fvf != D3DFVF_VERTEX || !vertices) return;
  QORWORLDVERTEX* out = LitCopy(count, vertices);
  if (!out) return;
  uint32_t colour = Modulate(material ? Argb(material->diffuse) : 0xFFFFFFFFu, Objects().run.flatColour);
  for (DWORD v = 0; v < count; ++v) out[v].color = colour;
  *outFvf = QORFVF_WORLDVERTEX;
  *outVertices = out;
}

// Vertex callback for the per-instance copies, with the same contract as ShadeVerticesFlat.
// Expects vertices already moved to their place in the world, since lighting depends on position
// and normal.
void ShadeVerticesLit(DWORD count, D3DMATERIAL7* material, DWORD fvf, void* vertices, DWORD* outFvf,
                      void** outVertices) {
  if (fvf != D3DFVF_VERTEX || !vertices) return;
  QORWORLDVERTEX* out = LitCopy(count, vertices);
  if (!out) return;
  // Used when the model gives no material: white diffuse, ambient and specular, black emissive, so
  // the light alone decides the colour.
  const D3DMATERIAL7 white{{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, 0};
  const D3DMATERIAL7& m = material ? *material : white;
  const D3DVERTEX* in = static_cast<const D3DVERTEX*>(vertices);
  // Normals are read from the source vertices, because the shaded format has no room for them; the
  // strides let the colours land directly in the copy's colour fields.
  if (FAILED(DoorLitVertices(count, Argb(m.ambient), Argb(m.diffuse), Argb(m.emissive), &in->x, sizeof(D3DVERTEX),
                             &in->nx, sizeof(D3DVERTEX), &out->color, sizeof(QORWORLDVERTEX), 0))) {
    // No terrain shader: the copy keeps its unlit vertices.
    FreeBlock(out);
    return;
  }
  *outFvf = QORFVF_WORLDVERTEX;
  *outVertices = out;
}

// The first three of the four floats in row r, counted from 0. Row 1 of a placement is the
// instance's up axis, which the sprites use.
Vec3 Row(const D3DMATRIX& m, int r) {
  const float* f = &m._11 + r * 4;
  return {f[0], f[1], f[2]};
}

// The first level's current animation gives the range the instances play.
void TakeAnimationRange(TerrainModelObject* o) {
  // Cleared first, so an object whose first level has no model ends with length 0, which
  // ModelAnimationTime takes as nothing to play.
  o->animStart = o->animEnd = o->animLength = 0;
  if (!o->lods || !o->lods->model) return;
  qorModel_GetCurrentAnimStart(o->lods->model, o->animStart);
  qorModel_GetCurrentAnimEnd(o->lods->model, o->animEnd);
  o->animLength = o->animEnd - o->animStart;
}

// The open object, or null both before initialisation and outside the bracket, so the building
// calls need a single test.
TerrainModelObject* Open() { return State().initialized ? Objects().openModelObject : nullptr; }

}  // namespace

// ---- placement copies and writing -----------------------------------------------------------

HRESULT MakeInstanceCopies(TerrainModelObject* o, ModelObjectInstance* instance, const D3DMATRIX* m) {
  int32_t lods = o->lods ? int32_t(o->lods->Count()) : 0;
  // shadedLodLimit is the last shaded index, not a count. With 4 levels, -1 gives 0 copies, 1
  // gives 2 and 9 gives 4. Comparing before adding 1 keeps a limit of the largest int from
  // overflowing.
  int32_t count = o->shadedLodLimit < 0 ? 0 : o->shadedLodLimit >= lods ? lods : o->shadedLodLimit + 1;
  if (count == 0) return S_OK;
  // Rounded up to a whole multiple of kCopyStep: 3 copies take 10 slots, 11 take 20.
  int32_t capacity = (count + kCopyStep - 1) / kCopyStep * kCopyStep;
  instance->copies = NewArray<ModelCopy>(uint64_t(capacity));
  if (!instance->copies) return E_FAIL;
  TerrainModelLOD* l = o->lods;
  for (int32_t i = 0; i < count; ++i, l = l->Next()) {
    // A level without a model still takes an entry, empty and not present, so that the index into
    // copies stays equal to the level index PrepareModelInstance uses.
    ModelCopy entry{nullptr, 0};
    if (l->loaded && l->model) {
      if (FAILED(qorModel_Clone(l->model, &entry.model)) || !entry.model) {
        QOR_ASSERT(!"model object: an instance copy could not be made");
        return E_FAIL;
      }
      // The placement is applied before shading so that the light is computed at the instance's
      // own position. It also means the copy is later drawn without a world transform; see
      // usesOwnCopy in DrawModelInstance.
      qorModel_SetTransform(entry.model, m);
      qorModel_ApplyTransform(entry.model);
      qorModel_ProcessVertices(entry.model, ShadeVerticesLit);
      entry.present = 1;
    }
    instance->copies[i] = entry;
    // Raised entry by entry, so that after a failed clone it covers just the entries already
    // filled.
    instance->copyCount = i + 1;
  }
  return S_OK;
}

bool ModelObjectWritable(TerrainModelObject* o) {
  int index = 0;
  for (TerrainModelLOD* l = o->lods; l; l = l->Next(), ++index) {
    // A level that was never loaded does not block writing, but it still counts in index, so the
    // number printed is the position in the chain.
    if (!l->loaded) continue;
    if (!l->model || !l->flat) {
      qorConsole_Print(
          "\nqorTerrain: model object \"%s\" cannot be written: level of detail %d has no %s "
          "(qorTerrain_ModelObjectShading makes the flat copies)\n",
          o->name, index, l->model ? "flat copy" : "model");
      return false;
    }
  }
  return true;
}

bool TerrainObjectsWritable(Terrain* t) {
  for (TerrainObject* o = t->objects; o; o = o->Next())
    if (o->type == kObjectModel && !ModelObjectWritable(static_cast<TerrainModelObject*>(o))) return false;
  return true;
}

// ---- drawing ---------------------------------------------------------------------------------

float ModelAnimationTime(TerrainModelObject* o, ModelObjectInstance* i, uint32_t now) {
  float elapsed = 0;
  // A stamp of -1 marks a clock that has not started. The phase is a fraction of the range: 0.25
  // in a range of 10 to 30 starts at 15.
  if (i->lastStamp == -1) {
    i->animationTime = i->phase * o->animLength + o->animStart;
  } else {
    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to 4 is
    // 20 ms.
    elapsed = float(now - uint32_t(i->lastStamp));
  }
  i->lastStamp = int32_t(now);
  // Stamps are milliseconds and speed is animation time per second: 500 ms at speed 4 adds 2. In a
  // range of 0 to 10, a result of 37 overran by 27, so three lengths come off and 7 remains.
  float t = i->animationTime + elapsed * i->speed * 0.001f;
  if (!(o->animLength > 0) || !std::isfinite(t)) {
    t = o->animStart;  // no range to play (or a clock gone wild): hold the start
  } else if (t > o->animEnd) {
    // Wrap back into the range in one step, as many lengths as it overran.
    t -= std::ceil((t - o->animEnd) / o->animLength) * o->animLength;
    // With very large values float rounding can defeat the wrap; the start is taken then.
    if (t > o->animEnd || t < o->animStart - o->animLength) t = o->animStart;
  }
  i->animationTime = t;
  return t;
}

void PrepareModelInstance(TerrainModelObject* o, ModelObjectInstance* i) {
  const ModuleState& st = State();
  // All per-frame choices are reset here, as both passes of DrawModelInstance read them and would
  // otherwise see those of an earlier frame.
  i->currentModel = nullptr;
  i->usesOwnCopy = i->lit = i->spriteOn = i->modelOn = 0;
  i->opacity = 1.0f;
  i->spriteColour = (o->shadingColour & 0xFFFFFFu) | 0xFF000000u;
  float dx = i->position.x - st.cameraPosition.x, dy = i->position.y - st.cameraPosition.y,
        dz = i->position.z - st.cameraPosition.z;
  // The bias scales the distance for levels and sprites alike: a bias of 2 makes an instance 100
  // away count as 200, so coarser levels and sprites come sooner.
  float d = std::sqrt(dx * dx + dy * dy + dz * dz) * Objects().modelLodBias;
  TerrainModelLOD* l = o->lods;
  // Needs the levels chained by rising distance, as the walk stops at the first one not nearer
  // than d. For 0, 50 and 200, d = 60 picks index 1 and d = 50 still index 0. The first level's
  // own distance is not tested.
  int index = 0;
  while (l && l->Next() && l->Next()->distance < d) l = l->Next(), ++index;
  if (l) {
    ModelData* own = index < i->copyCount && i->copies && i->copies[index].present ? i->copies[index].model : nullptr;
    i->lit = index <= o->shadedLodLimit && o->shadingMode == 3 ? 1 : 0;
    i->usesOwnCopy = own ? 1 : 0;
    // An own copy wins, then the source model under device lighting (mode 3, up to the limit),
    // then the flat copy. If the chosen one is null, modelOn stays 0 and the models pass draws
    // nothing.
    i->currentModel = own ? own : i->lit ? l->model : l->flat;
    i->modelOn = i->currentModel ? 1 : 0;
  }
  // Model and sprite cross-fade over spriteFade. With start 100 and fade 50, d = 125 gives sprite
  // alpha 127 and model opacity 0.5; from 150 on the sprite is opaque. A fade of 0 never reaches
  // the division.
  if (o->spriteDegrade && d >= o->spriteStart) {
    i->spriteOn = 1;
    float t = d - o->spriteStart;
    if (t < o->spriteFade) {
      float f = t / o->spriteFade;
      float a = f * 255.0f;
      uint32_t alpha = a >= 255.0f ? 255u : a > 0.0f ? uint32_t(a) : 0u;
      float opacity = 1.0f - f;
      i->opacity = opacity < 0 ? 0.0f : opacity > 1 ? 1.0f : opacity;
      i->spriteColour = alpha << 24 | (o->shadingColour & 0xFFFFFFu);
    } else {
      i->modelOn = 0;  // beyond the fade only the model's flares remain
    }
  }
}

void DrawModelInstance(TerrainModelObject* o, ModelObjectInstance* i, int pass) {
  if (pass == kPassModels) {
    if (!i->currentModel) return;
    const DWORD mask = i->modelOn ? QORMODEL_CLASS_ALL : QORMODEL_CLASS_FLARE;
    qor3DAPI_SetLightingEnabled(i->lit);
    const bool faded = i->opacity < 1.0f && mask != QORMODEL_CLASS_FLARE;
    // The opacity travels in the alpha of the texture factor, over white so that colours are
    // unchanged. Stage 1 must be set back after the draw, or the following instances would fade
    // too.
    if (faded) {
      DevSetStageState(1, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
      DevSetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, uint32_t(i->opacity * 255.0f) << 24 | 0xFFFFFFu);
    }
    // The clock moves on just when an instance is drawn in this pass; after a time out of view the
    // next draw adds the whole gap at once.
    const float time = o->animationOn ? ModelAnimationTime(o, i, State().frameStart) : 0.0f;
    if (i->usesOwnCopy) {
      if (o->animationOn) qorModel_AnimGoToTime(i->currentModel, time);
      qorModel_RenderModel(i->currentModel, mask, 1);
    } else {
      // Level models are shared between instances, so placement and pose are set right before the
      // draw, and the world matrix is put back for whatever is drawn next.
      D3DMATRIX saved;
      DevGetTransform(D3DTRANSFORMSTATE_WORLD, &saved);
      DevSetTransform(D3DTRANSFORMSTATE_WORLD, &i->placement);
      if (o->animationOn) qorModel_AnimGoToTime(i->currentModel, time);
      qorModel_RenderModel(i->currentModel, mask, 1);
      DevSetTransform(D3DTRANSFORMSTATE_WORLD, &saved);
    }
    if (faded) DevSetStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  } else if (pass == kPassSprites) {
    if (!i->spriteOn) return;
    // The sprite turns about the instance's own up axis: r is perpendicular to that axis and to
    // the direction of the camera, scaled to the half width. The push needs the sorted-face batch
    // the caller has opened.
    const D3DVECTOR& cam = State().cameraPosition;
    Vec3 to{cam.x - i->position.x, cam.y - i->position.y, cam.z - i->position.z}, up = Row(i->placement, 1);
    Vec3 r = Cross(to, up);
    float length = Length(r);
    // The cross product is zero when the camera is in line with the up axis; the quad then
    // collapses to a line instead of dividing by zero.
    float k = length > 0 ? i->spriteHalfWidth / length : 0.0f;
    r = Scale(r, k);
    const Vec3 &b = i->spriteBottom, &t = i->spriteTop;
    const float p0[3] = {b.x - r.x, b.y - r.y, b.z - r.z}, p1[3] = {t.x - r.x, t.y - r.y, t.z - r.z};
    const float p2[3] = {b.x + r.x, b.y + r.y, b.z + r.z}, p3[3] = {t.x + r.x, t.y + r.y, t.z + r.z};
    qor3DStream_SFPush(p0, p1, p2, p3, nullptr, i->spriteColour, o->spriteUv[0], o->spriteUv[1], o->spriteUv[2],
                       o->spriteUv[3]);
  }
}

}  // namespace qorterrain

using namespace qorterrain;

// ---- the building bracket ----------------------------------------------------------------------

HRESULT qorTerrain_BeginModelObject(const char* name) {
  ObjectsState& os = Objects();
  ModuleState& st = State();
  if (!st.initialized || os.openModelObject) return E_FAIL;
  os.openModelObject = new TerrainModelObject(name ? name : "");
  os.run.openPlaced = false;
  return S_OK;
}

// Changes nothing; it just reports whether a model object is open.
HRESULT qorTerrain_ModelObjectBeginLODs() { return Open() ? S_OK : E_FAIL; }

HRESULT qorTerrain_ModelObjectLOD(float distance, const char* file) {
  TerrainModelObject* o = Open();
  if (!o) return E_FAIL;
  // The level is added even when no file is given or loading fails, and the call still succeeds,
  // so later levels keep their indices. Call in order of rising distance, as PrepareModelInstance
  // relies on it.
  TerrainModelLOD* l = new TerrainModelLOD;
  l->distance = distance;
  if (file) {
    std::strncpy(l->fileName, file, sizeof(l->fileName) - 1);
    ModelData* model = nullptr;
    if (SUCCEEDED(qorModel_LoadModel(file, &model)) && model) l->model = model, l->loaded = 1;
  }
  if (o->lods) o->lods->Append(l); else o->lods = l;
  return S_OK;
}

HRESULT qorTerrain_ModelObjectEndLODs() {
  TerrainModelObject* o = Open();
  if (!o) return E_FAIL;
  if (o->lods && o->lods->model) {
    D3DVECTOR mn{}, mx{};
    if (SUCCEEDED(qorModel_GetAABB(o->lods->model, &mn, &mx))) {
      o->boxMin = {mn.x, mn.y, mn.z}, o->boxMax = {mx.x, mx.y, mx.z};
      o->centre = {(mn.x + mx.x) * 0.5f, (mn.y + mx.y) * 0.5f, (mn.z + mx.z) * 0.5f};
      Vec3 d{mx.x - mn.x, mx.y - mn.y, mx.z - mn.z};
      o->radius = Length(d) * 0.5f;
      // Half the mean of the two horizontal extents. A box of 2 by 6 by 4 gives 1.5 here, a height
      // factor of 6 and a radius of 3.74, half its diagonal.
      o->spriteWidthFactor = (d.x + d.z) * 0.25f;
      o->spriteHeightFactor = d.y;
    }
  }
  TakeAnimationRange(o);
  return S_OK;
}

HRESULT qorTerrain_ModelObjectShading(int mode, int limit, DWORD colour) {
  TerrainModelObject* o = Open();
  if (!o) return E_FAIL;
  o->shadingMode = mode, o->shadedLodLimit = limit, o->shadingColour = colour;
  // Must be set before the loop, because ShadeVerticesFlat reads it from there. Only levels
  // already added get a flat copy, so this call belongs after the levels.
  Objects().run.flatColour = colour | 0xFF000000u;
  for (TerrainModelLOD* l = o->lods; l; l = l->Next()) {
    if (!l->loaded || !l->model) continue;
    // A repeated call replaces the earlier copy. If the new clone fails, flat stays null and
    // ModelObjectWritable refuses the object.
    if (l->flat) qorModel_CloseHandle(l->flat);
    l->flat = nullptr;
    if (SUCCEEDED(qorModel_Clone(l->model, &l->flat)) && l->flat) qorModel_ProcessVertices(l->flat, ShadeVerticesFlat);
  }
  return S_OK;
}

HRESULT qorTerrain_ModelObjectSpriteDegrade(int on, int column, int row, float start, float fade) {
  TerrainModelObject* o = Open();
  Terrain* t = Current();
  if (!o || !t) return E_FAIL;
  o->spriteDegrade = on, o->spriteColumn = column, o->spriteRow = row;
  o->spriteStart = start, o->spriteFade = fade;
  // The texture rectangle comes from the current terrain, which is why this call fails without one
  // while the other shading settings do not need it.
  t->SpecialsTextureRect(column, row, o->spriteUv);
  return S_OK;
}

HRESULT qorTerrain_ModelObjectAnimation(int on) {
  TerrainModelObject* o = Open();
  if (!o) return E_FAIL;
  o->animationOn = on;
  return S_OK;
}

HRESULT qorTerrain_ModelObjectInstances(DWORD count, D3DMATRIX* matrices, const char** texts,
                                        const int* phases, const int* speeds) {
  TerrainModelObject* o = Open();
  // Instances stand on built cells: refused while a build is open.
  Terrain* t = State().buildOpen ? nullptr : Current();
  if (t && !t->cells) t = nullptr;
  // One placement per object: a second would list the object in the terrain twice.
  if (!o || !t || Objects().run.openPlaced || count > 0x7FFFFFFFu || (count && !matrices)) return E_FAIL;
  float* phase = phases && count ? NewArray<float>(count) : nullptr;
  float* speed = speeds && count ? NewArray<float>(count) : nullptr;
  for (DWORD i = 0; i < count; ++i) {
    if (phase) phase[i] = float(phases[i]);
    if (speed) speed[i] = float(speeds[i]);
  }
  AddObjectInstances(t, o, int(count), matrices, texts, phase, speed);
  FreeArrayPtr(phase);
  FreeArrayPtr(speed);
  // Set for a count of 0 too: the object cannot be placed again, and qorTerrain_EndModelObject
  // will not delete it.
  Objects().run.openPlaced = true;
  return S_OK;
}

HRESULT qorTerrain_EndModelObject() {
  ObjectsState& os = Objects();
  ModuleState& st = State();
  if (!st.initialized || !os.openModelObject) return E_FAIL;
  // Placed, the object belongs to its terrain; never placed, nothing else holds it.
  if (!os.run.openPlaced) delete os.openModelObject;
  os.openModelObject = nullptr;
  os.run.openPlaced = false;
  return S_OK;
}
