// Culling and drawing of terrain objects: the culling buffers, the cull of one
// object (view volume in one device call, then line of sight cached between
// refreshes), the pass walk, and the drawing of specials, omni lights (flares)
// and spot lights (beams). Model objects draw in terrain_object_model.cpp;
// user objects call their owner's callbacks.
#include "terrain_object_draw.h"

#include "module/frame_culling.h"
#include "module/module_internal.h"
#include "module/terrain_device.h"
#include "objects_internal.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/stream3d.h"
#include "qor/model/model.h"
#include "records/records_internal.h"
#include "sight/sight_internal.h"

namespace qorterrain {

namespace {

// A clip-status result with any of these bits set lies outside the view volume.
constexpr DWORD kOutsideBits = 0x01FFF000u;

// Three parallel arrays, where entry k of each belongs to the same sphere. capacity is set only
// after all three exist, so a nonzero value means each holds that many entries.
struct CullBuffers {
  uint32_t capacity = 0;
  D3DVECTOR* centres = nullptr;
  float* radii = nullptr;
  DWORD* results = nullptr;
};
// Made by ObjectRenderBuffers as the module starts, released as it ends.
CullBuffers g_cull;

float Distance(const Vec3& a, const D3DVECTOR& b) { return qorutils::Distance(a, Vec3{b.x, b.y, b.z}); }

// Relies on x, y and z of Vec3 lying one after another as plain floats.
const float* F(const Vec3& v) { return &v.x; }

// The callers pass the points in pairs, bottom then top of one edge and then of the other. sort
// may be null, and the face then goes to the stream without a sort point.
void PushFace(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3* sort, DWORD colour,
              float u0, float v0, float u1, float v1) {
  qor3DStream_SFPush(F(p0), F(p1), F(p2), F(p3), sort ? F(*sort) : nullptr, colour, u0, v0, u1, v1);
}

// ---- specials --------------------------------------------------------------------------------

void DrawSpecial(TerrainObject* object, ObjectInstance* instance, int) {
  Specials* s = static_cast<Specials*>(object);
  SpecialsInstance* i = static_cast<SpecialsInstance*>(instance);
  const ModuleState& st = State();
  // The bias scales the distance, so a larger one fades earlier: at a bias of 2, a special 50 away
  // is treated as if it were 100 away.
  float d = Distance(i->position, st.cameraPosition) * Objects().specialLodBias;
  int cross = 255, billboard = 0;
  // The two alphas add up to 255: near the camera only the cross is drawn, far away only the
  // billboard, and in the fade range both.
  SpecialsFadeAlphas(s, d, &cross, &billboard);
  const uint32_t rgb = s->colour & 0xFFFFFFu;
  const float vs = s->uv[1], ve = s->uv[3], us = s->uv[0], ue = s->uv[2], uc = s->uvCentre[0];
  const Vec3 &B = i->bottom[0], &T = i->top[0];
  if (cross) {
    DWORD c = uint32_t(cross) << 24 | rgb;
    // Each half plane runs from an outer edge to the axis B-T and takes half of the picture: +x
    // spans us to uc and -x spans ue to uc, so together they show its full width. As separate
    // faces, each half is sorted by its own middle.
    PushFace(i->bottom[1], i->top[1], B, T, &i->middle[1], c, us, vs, uc, ve);  // +x
    PushFace(i->bottom[3], i->top[3], B, T, &i->middle[3], c, ue, vs, uc, ve);  // -x
    PushFace(i->bottom[2], i->top[2], B, T, &i->middle[2], c, us, vs, uc, ve);  // +z
    PushFace(i->bottom[4], i->top[4], B, T, &i->middle[4], c, ue, vs, uc, ve);  // -z
  }
  if (billboard) {
    const D3DVECTOR& cam = st.cameraPosition;
    // The cross product is square to both the line to the camera and the up vector, so the
    // billboard turns about its own axis to face the camera.
    Vec3 right = Cross(Sub({cam.x, cam.y, cam.z}, i->middle[0]), i->up);
    float length = Length(right);
    // A camera in line with the axis gives length 0; the width then becomes 0 instead of a
    // division by zero. Otherwise the vector is scaled to halfWidth: 2 over a length of 8 gives k
    // = 0.25.
    float k = length > 0 ? s->halfWidth / length : 0.0f;
    right = {right.x * k, right.y * k, right.z * k};
    DWORD c = uint32_t(billboard) << 24 | rgb;
    if (!cross) {
      // Without the cross, one face covers the whole width and is sorted by the centre.
      PushFace(Sub(B, right), Sub(T, right), Add(B, right), Add(T, right), &i->middle[0], c, us, vs, ue, ve);
    } else {
      // During the fade the billboard is split at B-T, the line where the cross's half planes
      // meet, and is pushed without a sort point.
      PushFace(Sub(B, right), Sub(T, right), B, T, nullptr, c, us, vs, uc, ve);
      PushFace(Add(B, right), Add(T, right), B, T, nullptr, c, ue, vs, uc, ve);
    }
  }
}

// ---- omni lights -----------------------------------------------------------------------------

void DrawOmni(TerrainObject* object, ObjectInstance* instance, int) {
  OmniLight* o = static_cast<OmniLight*>(object);
  // Only pushes the sprite: RenderObjectPasses has already set the flare texture and blending and
  // opened the sprite stream, so this must run between its SBegin and SEnd.
  qor3DStream_SPushUV(F(instance->position), instance->radius, instance->radius, o->colour, 0.0f, o->flareUv[0],
                      o->flareUv[1], o->flareUv[2], o->flareUv[3]);
}

// ---- spot lights -----------------------------------------------------------------------------

void BeginSpot(TerrainObject* object, int) {
  SpotLight* s = static_cast<SpotLight*>(object);
  if (!s->textureTried) {
    // Marked before the load, so a texture that cannot be made is tried once and not at every
    // draw.
    s->textureTried = 1;
    if (s->textureName[0]) {
      TextureHandle texture = nullptr;
      if (SUCCEEDED(qor3DAPI_CreateTexture(s->textureName, &texture, 1, D3DX_SF_UNKNOWN, 1))) s->texture = texture;
    }
  }
  // Also set when it is null, so a beam without a texture does not inherit the one bound before
  // it.
  qor3DAPI_SetTexture(0, s->texture);
}

void DrawSpot(TerrainObject* object, ObjectInstance* instance, int) {
  SpotLight* s = static_cast<SpotLight*>(object);
  SpotLightInstance* i = static_cast<SpotLightInstance*>(instance);
  // A beam that was switched off keeps its counts but has no arrays: nothing to draw.
  const int32_t vertices = s->HeldVertices();
  if (!vertices || !i->vertices || !s->beamIndices || s->indexCount <= 0) return;
  DevDraw(D3DPT_TRIANGLELIST, QORFVF_WORLDVERTEX, i->vertices, uint32_t(vertices), s->beamIndices,
          uint32_t(s->indexCount));
}

// Unbinds the beam's texture so that it does not stay on stage 0 for whatever draws next.
void EndSpot(TerrainObject*, int) { qor3DAPI_SetTexture(0, nullptr); }

// ---- model objects ---------------------------------------------------------------------------

void PrepareModel(TerrainObject* object, ObjectInstance* instance) {
  PrepareModelInstance(static_cast<TerrainModelObject*>(object), static_cast<ModelObjectInstance*>(instance));
}
void DrawModel(TerrainObject* object, ObjectInstance* instance, int pass) {
  DrawModelInstance(static_cast<TerrainModelObject*>(object), static_cast<ModelObjectInstance*>(instance), pass);
}

}  // namespace

// Null entries are steps a kind does not need. User objects have no table here because they draw
// through the callbacks kept by qorTerrain_SetupUserObjectRenderer.
void InstallObjectDrawing() {
  const ObjectDrawHooks specials{nullptr, DrawSpecial, nullptr, nullptr};
  const ObjectDrawHooks omni{nullptr, DrawOmni, nullptr, nullptr};
  const ObjectDrawHooks spot{BeginSpot, DrawSpot, EndSpot, nullptr};
  const ObjectDrawHooks model{nullptr, DrawModel, nullptr, PrepareModel};
  SetObjectDrawHooks(kObjectSpecials, &specials);
  SetObjectDrawHooks(kObjectOmniLight, &omni);
  SetObjectDrawHooks(kObjectSpotLight, &spot);
  SetObjectDrawHooks(kObjectModel, &model);
}

void SpecialsFadeAlphas(const Specials* s, float d, int* cross, int* billboard) {
  *cross = 255, *billboard = 0;
  // Written as a negated test so that a distance that is not a number also keeps the full cross.
  if (!s->fadeOn || !(d > s->fadeStart)) return;
  if (d >= s->fadeEnd) {
    *cross = 0, *billboard = 255;
    return;
  }
  // With fadeStart 100, fadeFactor 0.02 and d = 110 this gives 10 * 255 * 0.02 = 51, so the
  // billboard gets 51 and the cross 204.
  float a = (d - s->fadeStart) * 255.0f * s->fadeFactor;
  // The limit to 0..255 matters because DrawSpecial shifts both values into the top byte of a
  // colour.
  int b = a >= 255.0f ? 255 : a > 0.0f ? int(a) : 0;
  *billboard = b;
  *cross = 255 - b;
}

void ReleaseSpotTexture(SpotLight* light) {
  if (light->texture) {
    TextureHandle texture = light->texture;
    qor3DAPI_DestroyTexture(&texture);
  }
  light->texture = nullptr;
  // Clearing the mark lets BeginSpot load the texture again at the next draw.
  light->textureTried = 0;
}

// ---- culling buffers -------------------------------------------------------------------------

bool ObjectRenderBuffers(uint32_t n) {
  // The old arrays go first and their contents are not carried over. A size of 0 just releases
  // them and counts as success.
  ReleaseObjectRenderBuffers();
  if (n == 0) return true;
  g_cull.centres = NewArray<D3DVECTOR>(n);
  g_cull.radii = NewArray<float>(n);
  g_cull.results = NewArray<DWORD>(n);
  // If one array is missing, the others are released too, so a failure leaves no buffers and a
  // capacity of 0.
  if (!g_cull.centres || !g_cull.radii || !g_cull.results) {
    ReleaseObjectRenderBuffers();
    return false;
  }
  g_cull.capacity = n;
  return true;
}

void ReleaseObjectRenderBuffers() {
  FreeArrayPtr(g_cull.centres);
  FreeArrayPtr(g_cull.radii);
  FreeArrayPtr(g_cull.results);
  g_cull.capacity = 0;
}

uint32_t ObjectRenderBufferCapacity() { return g_cull.capacity; }

// Holds until the next UpdateObjectRefresh, which overwrites the flag either way.
void SetObjectRefresh(int refresh) { Objects().run.objectRefresh = refresh; }
int ObjectRefresh() { return Objects().run.objectRefresh; }

// ---- cull and passes -------------------------------------------------------------------------

void CullObject(TerrainObject* object) {
  ObjectsState& os = Objects();
  ModuleState& st = State();
  Terrain* t = st.current;
  const Vec3 eye{st.cameraPosition.x, st.cameraPosition.y, st.cameraPosition.z};
  // "SpecialVisTest" 0 spares specials the line-of-sight test: in view is visible.
  const bool sightTest = object->type != kObjectSpecials || os.specialVisTest;
  for (CellInstanceList* list = object->renderChain; list; list = list->renderNext) {
    // Testing the cell first spares a whole list its sphere tests; a list without a cell counts as
    // out of view.
    list->cellVisible = list->cell && Culling(t).InFrustum(t, list->cell) ? 1 : 0;
    // Instances of a skipped list keep their earlier inView and visible values, so those count
    // only together with cellVisible.
    if (!list->cellVisible) continue;
    // A list longer than the buffers first sizes them to its length; the
    // spheres are then gathered from the list's instance array.
    uint32_t count = 0;
    ObjectInstance* const* flat = list->Flat(&count);
    if (count == 0) continue;
    // A failed growth leaves the capacity at 0, so this list is passed over and the next one tries
    // again with its own length.
    if (count > g_cull.capacity && !ObjectRenderBuffers(count)) continue;
    // Read only now, because the growth above may have replaced the arrays.
    D3DVECTOR* centres = g_cull.centres;
    float* radii = g_cull.radii;
    for (uint32_t k = 0; k < count; ++k) {
      const ObjectInstance* i = flat[k];
      centres[k] = {i->position.x, i->position.y, i->position.z};
      radii[k] = i->radius;
    }
    DevCullSpheres(&st.culling, centres, radii, count, reinterpret_cast<uint32_t*>(g_cull.results));
    const DWORD* results = g_cull.results;
    for (uint32_t k = 0; k < count; ++k) {
      ObjectInstance* i = flat[k];
      i->inView = (results[k] & kOutsideBits) == 0 ? 1 : 0;
      // An instance out of view keeps its visible value, which is used again if it comes back
      // between two refreshes.
      if (!i->inView) continue;
      if (!sightTest) {
        i->visible = 1;
      } else if (os.run.objectRefresh || !i->visible) {
        // The sight line goes to the top of the sphere: at y 10 with radius 4 it aims at y 14, so
        // an object that only shows its top over a ridge still counts as visible.
        Vec3 top{i->position.x, i->position.y + i->radius, i->position.z};
        i->visible = t && LineOfSight(t, eye, top) ? 1 : 0;
      }
      if (i->visible) object->PrepareInstance(i);
    }
  }
}

void RenderTerrainObjects(TerrainObject* first, int32_t type, int pass) {
  for (TerrainObject* o = first; o; o = o->Next()) {
    if (o->type != type) continue;
    // Only these two passes cull. The model and sprite passes draw by the flags left from the
    // kPassCull walk, so that walk has to come first.
    if (pass == kPassCullAndDraw || pass == kPassCull) CullObject(o);
    if (pass != kPassCull) o->DrawPass(pass);
  }
}

void ClearRenderChains(TerrainObject* first) {
  for (TerrainObject* o = first; o; o = o->Next()) o->ClearRenderChain();
}

void UpdateObjectRefresh(uint32_t now) {
  ObjectsState& os = Objects();
  // The unsigned difference stays right when the clock wraps: from 0xFFFFFF00 to 0x00000100 is
  // 512, which is over 500 and refreshes. The flag lasts until the next call.
  if (now - os.run.objectRefreshStamp > 500) {
    os.run.objectRefreshStamp = now;
    os.run.objectRefresh = 1;
  } else {
    os.run.objectRefresh = 0;
  }
}

void RegisterVisibleObjectLists(Terrain* t) {
  const FrameCulling& culling = Culling(t);
  // A null pvs ends the loop before its first step, so no list is registered then.
  for (int32_t k = 0; culling.pvs && k < culling.pvsCount; ++k) {
    TerrainCell* cell = culling.pvs[k];
    if (!cell || !culling.InFrustum(t, cell)) continue;
    // Has to happen before RenderObjectPasses, which walks the objects' render chains and clears
    // them at its end.
    for (CellInstanceList* list = cell->instanceLists; list; list = list->Next()) list->Register();
  }
}

void RenderObjectPasses(TerrainObject* first, const ObjectPassBlocks& blocks, TextureHandle spriteTexture,
                        TextureHandle flareTexture) {
  constexpr DWORD kWrap = 1, kClamp = 3, kCullNone = 1, kCullCcw = 3, kGreater = 5;
  auto apply = [](void (*block)()) {
    if (block) block();
  };
  // a: model objects choose their level, sprite and fade.
  RenderTerrainObjects(first, kObjectModel, kPassCull);
  // b: models.
  apply(blocks.applyFogWhite);
  qorModel_SetMaxStages(1);
  qor3DAPI_SetTexAddress(0, kWrap);
  qor3DAPI_SetLightingEnabled(1);
  RenderTerrainObjects(first, kObjectModel, kPassModels);
  // c: specials, sorted with the model sprites of d.
  qorModel_SetMaxStages(8);
  qor3DAPI_SetLightingEnabled(0);
  apply(blocks.applyBase);
  apply(blocks.applyFogWhite);
  // With the specialTexture setting at 0 the specials are drawn without a texture.
  qor3DAPI_SetTexture(0, Objects().specialTexture ? spriteTexture : nullptr);
  // Faces of the cross and the billboards can be seen from either side, so neither side may be
  // culled.
  qor3DAPI_SetCullMode(kCullNone);
  // Drops pixels whose alpha is 0, so the empty parts of a sprite write neither colour nor depth.
  qor3DAPI_SetupAlphaFunc(1, kGreater, 0);
  qor3DAPI_SetTexAddress(0, kClamp);
  // One sorted batch stays open over the specials and the model sprites, so the two kinds are
  // ordered among each other; closing it between them would lose that.
  qor3DStream_SFBegin(0);
  RenderTerrainObjects(first, kObjectSpecials, kPassCullAndDraw);
  // d: sprites of sprite-degraded model instances.
  RenderTerrainObjects(first, kObjectModel, kPassSprites);
  // e: spot light beams.
  qor3DStream_SFEnd();
  apply(blocks.applyBase);
  qor3DAPI_SetupBlending(QOR3DAPI_BLEND_ALPHAADD);
  // Beams add light and must not write depth, or a near beam would hide what is drawn behind it
  // later.
  qor3DAPI_SetZWriteEnabled(0);
  RenderTerrainObjects(first, kObjectSpotLight, kPassCullAndDraw);
  // f: omni light flares.
  qor3DAPI_SetZWriteEnabled(1);
  qor3DAPI_SetupBlending(QOR3DAPI_BLEND_ADD);
  qor3DAPI_SetTexture(0, flareTexture);
  qor3DStream_SBegin(0);
  RenderTerrainObjects(first, kObjectOmniLight, kPassCullAndDraw);
  // g: user objects.
  qor3DStream_SEnd();
  qor3DAPI_SetupBlending(QOR3DAPI_BLEND_ALPHA);
  RenderTerrainObjects(first, kObjectUser, kPassCullAndDraw);
  // Cleared only after the last pass, since each culling pass above walks these chains.
  ClearRenderChains(first);
  // Puts back culling, alpha test and texture addressing for what draws next; the blending stays
  // at QOR3DAPI_BLEND_ALPHA from the user pass unless a callback changed it.
  qor3DAPI_SetCullMode(kCullCcw);
  qor3DAPI_SetupAlphaFunc(0, kGreater, 0);
  qor3DAPI_SetTexAddress(0, kWrap);
}

}  // namespace qorterrain
