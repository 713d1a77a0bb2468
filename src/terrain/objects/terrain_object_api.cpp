// The terrain objects' exports: user objects and their instances, the specials'
// and flares' textures, and the placing of specials, lights and user objects on
// a built terrain.
#include <strings.h>

#include "module/module_internal.h"
#include "objects_internal.h"
#include "qor/terrain/terrain.h"
#include "records/records_internal.h"

using namespace qorterrain;

// ---- user objects ---------------------------------------------------------------------------------

HRESULT qorTerrain_EnumerateUserObjects(const char* className, qorTerrainUserObjectCallback callback) {
  // Current() does not look at the started flag, so Initialized() is asked first.
  Terrain* t = Initialized() ? Current() : nullptr;
  if (!t || !className || !callback) return E_FAIL;
  for (TerrainObject* o = t->objects; o; o = o->Next()) {
    if (o->type != kObjectUser) continue;
    UserObject* u = static_cast<UserObject*>(o);
    // The comparison ignores case, so "Tree" also finds objects of class "TREE".
    if (strncasecmp(u->className, className, kUserClassSize) != 0) continue;
    // A callback that returns zero ends the walk, and the result is still S_OK. The next object is
    // read from o after the callback returns, so the callback must not free it.
    if (!callback(u->name, u)) break;
  }
  return S_OK;
}

// Expects a handle such as qorTerrain_EnumerateUserObjects passes to its callback. An object
// without instances gives S_OK and no callback.
HRESULT qorTerrain_EnumerateUserInstances(TerrainUserObject object, qorTerrainUserInstanceCallback callback) {
  if (!object || !callback) return E_FAIL;
  for (ObjectInstance* i = static_cast<TerrainObject*>(object)->instances; i; i = i->Next())
    if (!callback(i)) break;
  return S_OK;
}

HRESULT qorTerrain_GetUserInstancePosition(TerrainObjectInstance instance, D3DVECTOR* position) {
  if (!instance || !position) return E_FAIL;
  const Vec3& p = static_cast<ObjectInstance*>(instance)->position;
  *position = {p.x, p.y, p.z};
  return S_OK;
}

// Hands out the instance's own pointer, not a copy: the caller must not free it, nor use it after
// the instance is gone.
HRESULT qorTerrain_GetUserInstanceData(TerrainObjectInstance instance, char** text) {
  if (!instance || !text) return E_FAIL;
  *text = static_cast<ObjectInstance*>(instance)->data;
  return S_OK;
}

HRESULT qorTerrain_SetupUserObjectRenderer(TerrainUserObject object, qorTerrainUserBegin begin,
                                           qorTerrainUserDraw draw, qorTerrainUserEnd end) {
  if (!object) return E_FAIL;
  TerrainObject* o = static_cast<TerrainObject*>(object);
  // The callback fields belong to UserObject alone, so the kind is tested before the cast down to
  // it.
  if (o->type != kObjectUser) return E_FAIL;
  UserObject* u = static_cast<UserObject*>(o);
  u->beginCallback = begin, u->drawCallback = draw, u->endCallback = end;
  // A null draw callback switches the object off, whatever begin and end are. All three are
  // replaced together, so a later call has to pass each one again.
  u->enabled = draw != nullptr;
  return S_OK;
}


// ---- object textures ------------------------------------------------------------------------------

HRESULT qorTerrain_SpecialsTexture(const char* name, int columns, int rows) {
  Terrain* t = Initialized() ? Current() : nullptr;
  if (!t) return E_FAIL;
  // Only the name and the grid are recorded in the terrain's header; no texture is loaded here.
  CopyStripped(t->h.specialsTextureName, sizeof(t->h.specialsTextureName), name);
  t->h.specialsColumns = columns, t->h.specialsRows = rows;
  return S_OK;
}

HRESULT qorTerrain_FlaresTexture(const char* name, int columns, int rows) {
  Terrain* t = Initialized() ? Current() : nullptr;
  if (!t) return E_FAIL;
  CopyStripped(t->h.flaresTextureName, sizeof(t->h.flaresTextureName), name);
  t->h.flaresColumns = columns, t->h.flaresRows = rows;
  return S_OK;
}

// ---- terrain objects -------------------------------------------------------------------------------

namespace {
// Zero instances are accepted even with null matrices; a negative count, or a positive one without
// matrices, is refused.
bool PlacementOk(int count, const D3DMATRIX* matrices) { return count >= 0 && (count == 0 || matrices); }
// The terrain objects stand on: the current terrain once its cells are built
// (while a build is open the instances would find no ground and no cell).
Terrain* PlacementTerrain() {
  const ModuleState& st = State();
  Terrain* t = Initialized() ? Current() : nullptr;
  return t && t->cells && !st.buildOpen ? t : nullptr;
}
// Red, green, blue, alpha of an ARGB colour, each byte divided by 256 (not 255).
void ColorToFloats(DWORD argb, float out[4]) {
  // 0x80 gives exactly 0.5 and 0xFF gives 0.99609375, so no channel reaches 1.
  out[0] = float((argb >> 16) & 0xFF) / 256.0f, out[1] = float((argb >> 8) & 0xFF) / 256.0f;
  out[2] = float(argb & 0xFF) / 256.0f, out[3] = float((argb >> 24) & 0xFF) / 256.0f;
}
}  // namespace

HRESULT qorTerrain_CreateSpecials(const char* name, int column, int row, int rows, int columns, int subRow,
                                  int subColumn, float halfWidth, float height, DWORD colour, float fadeDistance,
                                  float fadeWidth, int count, D3DMATRIX* matrices, const char** texts) {
  Terrain* t = PlacementTerrain();
  // All checks come before the object is made, so a refused call leaves the terrain as it was.
  // rows and columns are divisors below and must be at least 1.
  if (!t || !PlacementOk(count, matrices) || rows < 1 || columns < 1) return E_FAIL;
  Specials* s = new Specials(name);
  float rect[4];
  t->SpecialsTextureRect(column, row, rect);
  // The chosen texture tile is itself split into rows by columns parts. For a tile from u 0.5 to
  // 0.75 with 2 columns, du is 0.125, and subColumn 1 takes u 0.625 to 0.75 with its centre at
  // 0.6875.
  float du = (rect[2] - rect[0]) / float(columns), dv = (rect[3] - rect[1]) / float(rows);
  s->uv[0] = rect[0] + subColumn * du, s->uv[2] = s->uv[0] + du;
  s->uv[1] = rect[1] + subRow * dv, s->uv[3] = s->uv[1] + dv;
  s->uvCentre[0] = (s->uv[0] + s->uv[2]) * 0.5f, s->uvCentre[1] = (s->uv[1] + s->uv[3]) * 0.5f;
  s->halfWidth = halfWidth, s->height = height;
  // The alpha byte is dropped because DrawSpecial puts its fade alpha there.
  s->colour = colour & 0xFFFFFF;
  s->SetFade(fadeDistance, fadeWidth);
  // Appends the object to the terrain's chain, which is why nothing here deletes it.
  AddObjectInstances(t, s, count, matrices, texts, nullptr, nullptr);
  return S_OK;
}

// The unnamed parameters have no effect on the light that is made.
HRESULT qorTerrain_CreateOmniLightSource(const char* name, DWORD colour, float, float range, int, int,
                                         int flareSetting, float flareSize, int flareColumn, int flareRow, int count,
                                         D3DMATRIX* matrices, const char** texts) {
  Terrain* t = PlacementTerrain();
  if (!t || !PlacementOk(count, matrices)) return E_FAIL;
  OmniLight* o = new OmniLight(name);
  o->lightType = 1;
  ColorToFloats(colour, o->diffuse);
  // The constant has no alpha byte, so the specular colour is near white with alpha 0.
  ColorToFloats(0xFFFFFF, o->specular);
  o->range = range, o->falloff = 0;
  // With the constant term alone, the usual attenuation 1 / (a0 + a1*d + a2*d*d) stays 1 at every
  // distance.
  o->attenuation[0] = 1.0f, o->attenuation[1] = o->attenuation[2] = 0;
  t->FlaresTextureRect(flareColumn, flareRow, o->flareUv);
  o->flareSetting = flareSetting;
  // The flare is drawn with full alpha, while diffuse above took the alpha the caller gave.
  o->colour = colour | 0xFF000000u;
  // The caller gives the full size and half is kept: 6 is stored as 3.
  o->flareSize = 0.5f * flareSize;
  AddObjectInstances(t, o, count, matrices, texts, nullptr, nullptr);
  return S_OK;
}

HRESULT qorTerrain_CreateSpotLightSource(const char* name, DWORD colour, float, float range, float theta,
                                         float phi, int, int, int beamOn, float nearRadius, float farRadius,
                                         float length, int segments, int textureWraps, BYTE nearAlpha,
                                         BYTE farAlpha, const char* texture, int count, D3DMATRIX* matrices,
                                         const char** texts) {
  Terrain* t = PlacementTerrain();
  if (!t || !PlacementOk(count, matrices)) return E_FAIL;
  SpotLight* s = new SpotLight(name);
  s->colour = colour;
  s->lightType = 2;
  ColorToFloats(colour, s->diffuse);
  ColorToFloats(0xFFFFFF, s->specular);
  s->range = range, s->falloff = 1.0f;
  s->attenuation[0] = 1.0f, s->attenuation[1] = s->attenuation[2] = 0;
  s->theta = theta, s->phi = phi;
  // Copied with CopyName, so unlike the specials' and flares' textures it keeps its folder and
  // case. BeginSpot loads it at the first draw.
  CopyName(s->textureName, sizeof(s->textureName), texture);
  s->beamOn = beamOn, s->nearRadius = nearRadius, s->farRadius = farRadius, s->length = length;
  s->segments = segments, s->textureWraps = textureWraps, s->nearAlpha = nearAlpha, s->farAlpha = farAlpha;
  if (beamOn) {
    // BuildBeam takes no arguments, so the radii, length, segments and the other beam fields have
    // to be set before this call.
    s->BuildBeam();
  } else {
    // A strip of segments pieces has segments + 1 pairs of vertices and two triangles a piece: 8
    // segments give 18 vertices and 48 indices.
    s->vertexCount = 2 * (segments + 1), s->indexCount = 6 * segments;  // counts kept, no arrays
  }
  AddObjectInstances(t, s, count, matrices, texts, nullptr, nullptr);
  return S_OK;
}

HRESULT qorTerrain_CreateUsers(const char* name, const char* className, const char* data, int count,
                               D3DMATRIX* matrices, const char** texts) {
  Terrain* t = PlacementTerrain();
  if (!t || !PlacementOk(count, matrices)) return E_FAIL;
  UserObject* u = new UserObject(name);
  // This is the name qorTerrain_EnumerateUserObjects matches; a longer one is cut to the field.
  CopyName(u->className, sizeof(u->className), className);
  if (data) u->SetData(data);
  AddObjectInstances(t, u, count, matrices, texts, nullptr, nullptr);
  return S_OK;
}
