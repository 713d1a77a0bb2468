// The terrain definition bracket's exports up to the build: qorTerrain_BeginTerrain
// opens a definition, the settings fill its header and the module's build
// state, and qorTerrain_EndTerrain (builder_api.cpp) builds it.
#include "builder_internal.h"
#include "module/module_internal.h"
#include "qor/platform/assert.h"
#include "qor/platform/system.h"
#include "qor/terrain/builder.h"
#include "records/records_internal.h"

using namespace qorterrain;

// Refuses when a definition is already open, so a second call cannot replace the terrain being
// built. Of the definition's settings, the height field flag, shading and the PVS switch are
// cleared here; the tolerances and the track density keep their earlier values until their own
// setters run.
HRESULT qorTerrain_BeginTerrain(const char* name) {
  builder::DefinitionState& def = builder::Definition();
  ModuleState& st = State();
  if (!st.initialized || st.buildOpen) return E_FAIL;
  def.buildStartTick = GetTickCount();
  CopyName(def.terrainName, sizeof(def.terrainName), name);
  st.current = new Terrain;
  st.heightFieldSet = 0, def.computeShading = 0, def.pvsDbEnabled = 0;
  st.buildOpen = 1;
  return S_OK;
}

HRESULT qorTerrain_HeightFieldSize(float sizeX, float sizeZ, float minHeight, float maxHeight) {
  Terrain* t = Building();
  // Written as !(size > 0) so that NaN fails too. Equal heights pass: the range is then 0 and
  // every sample reads as minHeight.
  if (!t || !(sizeX > 0) || !(sizeZ > 0) || !Finite(sizeX) || !Finite(sizeZ) || !Finite(minHeight) ||
      !Finite(maxHeight) || !(maxHeight >= minHeight))
    return E_FAIL;
  t->h.worldSizeX = sizeX, t->h.worldSizeZ = sizeZ;
  // HeightFieldValue scales samples by heightRange: with heights 10 to 110, sample 0 gives 10 and
  // sample 65535 gives 100 + 10 = 110.
  t->h.minHeight = minHeight, t->h.maxHeight = maxHeight, t->h.heightRange = maxHeight - minHeight;
  return S_OK;
}

HRESULT qorTerrain_HeightFieldBitmap(int width, int height, int third, int bits, const void* data) {
  builder::DefinitionState& def = builder::Definition();
  ModuleState& st = State();
  // Only 16 bits per sample are accepted, because the data is read as uint16_t.
  if (!Building() || bits != 16 || !data || width < 1 || height < 1) return E_FAIL;
  st.heightFieldWidth = width, st.heightFieldHeight = height, def.heightFieldThird = third;
  // The pointer is kept and the samples are not copied, so the caller's buffer must stay valid for
  // as long as heights are sampled.
  def.heightFieldBits = bits, st.heightFieldData = static_cast<const uint16_t*>(data);
  // RoadBuilder::SetSpline refuses control points until this flag is set, so the bitmap must come
  // before any road's spline.
  st.heightFieldSet = 1;
  return S_OK;
}

HRESULT qorTerrain_Cells(int x, int z) {
  Terrain* t = Building();
  return t ? t->SetCellCounts(x, z) : E_FAIL;
}

HRESULT qorTerrain_TextureCells(int x, int z, int width, int height, int, void** bitmaps) {
  Terrain* t = Building();
  // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass. The limit
  // keeps x * z below within int32_t.
  if (!t || x < 0 || z < 0 || width < 0 || height < 0 || int64_t(x) * z > 0x7FFFFFFF) return E_FAIL;
  if (int64_t(x) * z > 0 && !bitmaps) return E_FAIL;
  if (t->texCellBitmaps || t->cells) return E_FAIL;  // taken once, before the cells exist
  int32_t count = x * z;
  if (count > 0) {
    t->texCellBitmaps = NewArray<uint8_t*>(uint64_t(count));
    if (!t->texCellBitmaps) return E_FAIL;
    // The terrain takes over the caller's blocks.
    for (int32_t i = 0; i < count; ++i) t->texCellBitmaps[i] = static_cast<uint8_t*>(bitmaps[i]);
    t->bitmapsHeld = count;
  }
  // Written after the array is filled, so a failed allocation leaves the header's counts
  // unchanged.
  t->h.texCellsX = x, t->h.texCellsZ = z, t->h.texCellCount = count;
  t->h.texCellWidth = width, t->h.texCellHeight = height;
  return S_OK;
}

HRESULT qorTerrain_Tolerance(float a, float b, float c) {
  builder::DefinitionState& def = builder::Definition();
  // NaN compares false with < 0, so the Finite tests are what reject it. Zero is a valid
  // tolerance.
  if (!Building() || !Finite(a) || !Finite(b) || !Finite(c) || a < 0 || b < 0 || c < 0) return E_FAIL;
  def.tolerances[0] = a, def.tolerances[1] = b, def.tolerances[2] = c;
  return S_OK;
}

HRESULT qorTerrain_Frustrum(float fov, float nearPlane, float farPlane, float fogPercent) {
  Terrain* t = Building();
  if (!t) return E_FAIL;
  // Near needs no finite test of its own: far must be finite and greater than near, which rules
  // out an infinite near plane.
  if (!(fov > 0 && fov < 180) || !(nearPlane > 0) || !(farPlane > nearPlane) || !Finite(farPlane) ||
      !Finite(fogPercent)) {
    QOR_ASSERT(!"qorTerrain_Frustrum: bad frustum");
    return E_FAIL;
  }
  t->SetFrustum(fov, nearPlane, farPlane, fogPercent);
  return S_OK;
}

HRESULT qorTerrain_DetailTexture(const char* name, float repeat, int flag) {
  Terrain* t = Building();
  if (!t || !Finite(repeat)) return E_FAIL;
  CopyStripped(t->h.detailTextureName, sizeof(t->h.detailTextureName), name);
  // Giving a detail texture also switches the terrain's vertex format to two textures, whatever
  // the name holds.
  t->h.detailRepeat = repeat, t->h.detailTextureSet = 1, t->h.vertexFormat = kFvfTwoTextures;
  t->h.detailFlag = flag;
  return S_OK;
}

HRESULT qorTerrain_EnableDetailFading(int on, int level, float value) {
  Terrain* t = Building();
  if (!t) return E_FAIL;
  t->h.detailFading = uint32_t(on), t->h.detailFadeLevel = level, t->h.detailFadeValue = value;
  return S_OK;
}

// Each generated export stores its flag unnormalised, so readers should test for nonzero, not for
// 1.
#define QOR_TERRAIN_FLAG_SETTER(Export, field) \
  HRESULT Export(int flag) {                   \
    Terrain* t = Building();                   \
    if (!t) return E_FAIL;                     \
    t->h.field = uint32_t(flag);               \
    return S_OK;                               \
  }
QOR_TERRAIN_FLAG_SETTER(qorTerrain_EnableSkyDome, skyDomeEnabled)
QOR_TERRAIN_FLAG_SETTER(qorTerrain_EnableReflection, reflectionEnabled)
QOR_TERRAIN_FLAG_SETTER(qorTerrain_EnableWaterSubdivision, waterSubdivision)
QOR_TERRAIN_FLAG_SETTER(qorTerrain_EnableCaustic, causticEnabled)
#undef QOR_TERRAIN_FLAG_SETTER

HRESULT qorTerrain_SetupWater(DWORD colour, const char* texture, float tileSize, int alpha, float scroll1u,
                              float scroll1v, float scroll2u, float scroll2v) {
  Terrain* t = Building();
  if (!t || !Finite(tileSize)) return E_FAIL;
  CopyName(t->h.waterTextureName, sizeof(t->h.waterTextureName), texture);
  // The alpha argument replaces the colour's own top byte: alpha 128 with colour 0xFF102030 gives
  // 0x80102030.
  t->h.waterColor = uint32_t(alpha) << 24 | (colour & 0xFFFFFF);
  t->h.waterTileSize = tileSize;
  t->h.waterScroll[0] = scroll1u, t->h.waterScroll[1] = scroll1v;
  t->h.waterScroll[2] = scroll2u, t->h.waterScroll[3] = scroll2v;
  return S_OK;
}

HRESULT qorTerrain_EnableVolumeFog(int on, DWORD colour, float a, float b) {
  Terrain* t = Building();
  if (!t) return E_FAIL;
  // The fog colour is stored with its top byte as passed, unlike the plankton colour, which is
  // forced opaque.
  t->h.volumeFogEnabled = uint32_t(on), t->h.volumeFogColor = colour;
  t->h.volumeFogParam1 = a, t->h.volumeFogParam2 = b;
  return S_OK;
}

HRESULT qorTerrain_EnablePlankton(int on, DWORD colour) {
  Terrain* t = Building();
  if (!t) return E_FAIL;
  // Forces full alpha, so a plain RGB value works: 0x00204060 becomes 0xFF204060.
  t->h.planktonEnabled = uint32_t(on), t->h.planktonColor = colour | 0xFF000000u;
  return S_OK;
}

HRESULT qorTerrain_EnableBubbles(int on, const char* texture) {
  Terrain* t = Building();
  if (!t) return E_FAIL;
  t->h.bubblesEnabled = uint32_t(on);
  // The name is stored even when the effect is switched off.
  CopyStripped(t->h.bubblesTextureName, sizeof(t->h.bubblesTextureName), texture);
  return S_OK;
}

HRESULT qorTerrain_ComputeShading(int flag) {
  if (!Building()) return E_FAIL;
  // qorTerrain_BeginTerrain sets this back to 0, so it has to be given again inside each
  // definition.
  builder::Definition().computeShading = flag;
  return S_OK;
}

HRESULT qorTerrain_EnablePVSDatabase(int on, float step, int roadCellsOnly, float targetStep, float eyeHeight) {
  builder::DefinitionState& def = builder::Definition();
  if (!Building()) return E_FAIL;
  // A new definition clears only the enable flag; the steps, the road-cells choice and the eye
  // height stay until the next call here.
  def.pvsDbEnabled = on, def.pvsDbStep = step, def.pvsDbRoadCellsOnly = roadCellsOnly;
  def.pvsDbTargetStep = targetStep, def.pvsDbEyeHeight = eyeHeight;
  return S_OK;
}

// Needs no open definition, unlike the other setters. qorTerrain_BeginTerrain does not reset the
// density, so a value set beforehand still holds inside the bracket.
HRESULT qorTerrain_SetupTrackDensity(float density) {
  builder::Definition().trackDensity = density;
  return S_OK;
}
