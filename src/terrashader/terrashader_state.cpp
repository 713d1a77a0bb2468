// The shader's state: set-up exports, lights, fog layers, casters, the height
// field and the preparation every shading call begins with.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "qor/utils/degrees.h"
#include "qor/utils/fastmath.h"
#include "terrashader_internal.h"

namespace qorterrashader {

namespace {

// Gathers the lights, fog layers, casters and height field a caller describes and turns them into
// the terms that shading reads. The set-up calls store the given values in one shared state and
// clear its prepared flags; Prepare later derives the grid scales, then the lights' directions,
// windows, shadow maps and caster terms, redoing what the flags mark as stale. Lights and fog
// layers are accepted between BeginLights and EndLights, casters at any time after Initialize.
// Omni lights, spot lights and casters are lifted by the ground as they are added, so the field
// has to be set before them.
void ColourOf(uint32_t colour, float out[3]) {
  // Red sits in bits 16 to 23, so 0x00FF8000 gives 255, 128 and 0 times kChannel. The top byte is
  // dropped.
  out[0] = float((colour >> 16) & 0xFF) * kChannel;
  out[1] = float((colour >> 8) & 0xFF) * kChannel;
  out[2] = float(colour & 0xFF) * kChannel;
}

// A zero difference gives 0 instead of infinity, so equal inner and outer ranges do not put an
// infinite factor into a light. A tiny difference can still overflow, which is why the caster
// set-up tests its results with isfinite.
float Reciprocal(float difference) { return difference != 0.0f ? 1.0f / difference : 0.0f; }

// Ground height under a world point; false outside the field (both ends
// belong to it). A point on the far edge reads the last column or row.
bool GroundHeight(float x, float z, float& height) {
  const ShaderState& s = State();
  if (!s.hasField) return false;
  const ShaderHeightField& f = s.field;
  const float hx = f.sizeX * 0.5f, hz = f.sizeZ * 0.5f;
  // Written as a negated "inside" test so that a NaN coordinate also counts as outside and never
  // reaches the integer casts.
  if (!(x >= -hx && x <= hx && z >= -hz && z <= hz)) return false;
  // The field is centred on the world origin. With sizeX 100 and width 50, x = 0 gives column 25,
  // and x = 50 gives 50, which the clamp below brings back to 49.
  int32_t column = int32_t((x + hx) * float(f.width) / f.sizeX);
  int32_t row = int32_t((z + hz) * float(f.height) / f.sizeZ);
  if (column > f.width - 1) column = f.width - 1;
  if (row > f.height - 1) row = f.height - 1;
  if (column < 0) column = 0;
  if (row < 0) row = 0;
  height = SampleHeight(column, row);
  return true;
}

// The light's own buffers go first, since they are reachable only through it. The parameter is a
// reference to the slot in the state, so clearing it leaves no stale pointer there. The casters
// array holds this light's terms, not the casters themselves.
void FreeDir(ShaderDirLight*& light) {
  if (!light) return;
  ShaderFree(light->shadowMap);
  ShaderFree(light->casters);
  ShaderFree(light);
  light = nullptr;
}

// Omni and spot lights keep the same buffers.
template <class PointLight>
void FreePointLight(PointLight*& light) {
  if (!light) return;
  ShaderFree(light->shadowMap);
  ShaderFree(light->casterPoints);
  ShaderFree(light);
  light = nullptr;
}

// Releases the lights with their maps and caster terms, then resets the three counts. Fog layers
// and casters are untouched: BeginLights keeps them, while Initialize and Finalize release them in
// loops of their own.
void FreeLights() {
  ShaderState& s = State();
  for (int32_t i = 0; i < s.dirCount; ++i) FreeDir(s.dir[i]);
  for (int32_t i = 0; i < s.omniCount; ++i) FreePointLight(s.omni[i]);
  for (int32_t i = 0; i < s.spotCount; ++i) FreePointLight(s.spot[i]);
  s.dirCount = s.omniCount = s.spotCount = 0;
}

// Works on a copy, so the vector the caller gave stays in the light and can be normalized afresh
// at each preparation.
D3DVECTOR Normalized(D3DVECTOR v) {
  VectorNormalize(&v);
  return v;
}

// The inverse of the upper 3 x 3 of the matrix (adjugate over determinant);
// false when the matrix is singular.
bool Invert3(const D3DMATRIX& m, float inv[9]) {
  const float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
  // These three cofactors serve twice, for the determinant and as the first column of the inverse.
  // A diagonal of 2, 4, 5 has determinant 40 and yields 20/40, 10/40 and 8/40, that is 0.5, 0.25
  // and 0.2.
  const float c0 = e * i - f * h, c1 = f * g - d * i, c2 = d * h - e * g;
  const float det = a * c0 + b * c1 + c * c2;
  if (det == 0.0f || !std::isfinite(det)) {
    std::memset(inv, 0, 9 * sizeof(float));
    return false;
  }
  const float r = 1.0f / det;
  inv[0] = c0 * r, inv[1] = (c * h - b * i) * r, inv[2] = (b * f - c * e) * r;
  inv[3] = c1 * r, inv[4] = (a * i - c * g) * r, inv[5] = (c * d - a * f) * r;
  inv[6] = c2 * r, inv[7] = (b * g - a * h) * r, inv[8] = (a * e - b * d) * r;
  // A very small determinant can pass the test above and still overflow here. The entries are then
  // left as they are, so the result must not be used when this returns false.
  for (int k = 0; k < 9; ++k)
    if (!std::isfinite(inv[k])) return false;
  return true;
}

// Each bit of the corner number picks the maximum on one axis: corner 5 takes maximum x, minimum y
// and maximum z. Rows of the matrix are multiplied with the point and the translation comes from
// the fourth row; ToBoxSpace undoes exactly this mapping, so the two must change together.
D3DVECTOR BoxCorner(const ShaderCaster& c, int corner) {
  const D3DVECTOR p = {(corner & 1) ? c.boxMax.x : c.boxMin.x, (corner & 2) ? c.boxMax.y : c.boxMin.y,
                       (corner & 4) ? c.boxMax.z : c.boxMin.z};
  const D3DMATRIX& m = c.matrix;
  return {m._11 * p.x + m._12 * p.y + m._13 * p.z + m._41, m._21 * p.x + m._22 * p.y + m._23 * p.z + m._42,
          m._31 * p.x + m._32 * p.y + m._33 * p.z + m._43};
}

void PrepareDirLight(ShaderDirLight& l) {
  const ShaderState& s = State();
  l.direction = Normalized(l.given);
  l.toLight = {-l.direction.x, -l.direction.y, -l.direction.z};
  // Grid heights span 65535 units, so m is at least as long as the longest side of the field in
  // grid units. The grid direction is stretched to that length, and gridStep is the fraction of it
  // that covers one grid unit.
  const float m = float(std::max(std::max(s.field.width, s.field.height), 65535));
  D3DVECTOR g = {l.toLight.x * s.grid.worldToGrid.x, l.toLight.y * s.grid.worldToGrid.y,
                 l.toLight.z * s.grid.worldToGrid.z};
  g = Normalized(g);
  l.gridDirection = {g.x * m, g.y * m, g.z * m};
  l.gridStep = 1.0f / m;
  // A light straight down has no lee side.
  l.shadow = (l.direction.x == 0.0f && l.direction.z == 0.0f) ? 0 : l.shadowGiven;
  MakeWindow(l, true);
  // Without a map the light still shines but casts no terrain shadow. shadowGiven keeps the
  // request, so a later preparation of the light tries again.
  if (l.shadow && !MakeMap(l)) l.shadow = 0;
  PrepareSweep(l);
}

// What omni and spot lights share: their grid position, the fall-off between
// the inner and outer ranges, the box the outer range reaches, and the window
// and shadow map around it.
template <class Light>
void PreparePointLight(Light& l) {
  l.grid = WorldToGrid(l.position);
  // The factor is negative when inner is the smaller range. Inner 10 and outer 30 give -0.05, so
  // (distance - outer) * rangeRecip is 1 at distance 10 and 0 at distance 30.
  l.rangeRecip = Reciprocal(l.inner - l.outer);
  l.boxMin = {l.position.x - l.outer, l.position.y - l.outer, l.position.z - l.outer};
  l.boxMax = {l.position.x + l.outer, l.position.y + l.outer, l.position.z + l.outer};
  l.shadow = l.shadowGiven;
  MakeWindow(l, false);
  if (l.shadow && !MakeMap(l)) l.shadow = 0;
}

void PrepareOmniLight(ShaderOmniLight& l) { PreparePointLight(l); }

void PrepareSpotLight(ShaderSpotLight& l) {
  l.direction = Normalized(l.given);
  // The angles are full cone angles in degrees; dividing by 360 instead of 180 halves them on the
  // way to radians. An inner angle of 60 gives cos 30 = 0.866, an outer one of 90 gives cos 45 =
  // 0.707, and coneRecip becomes about 6.29.
  l.cosInner = std::cos(l.innerAngle * kPi / 360.0f);
  l.cosOuter = std::cos(l.outerAngle * kPi / 360.0f);
  l.coneRecip = Reciprocal(l.cosInner - l.cosOuter);
  // Comes last so that the direction and cone terms are already filled in when the window and map
  // are made from this light.
  PreparePointLight(l);
}

void DirCasterTerms(ShaderDirLight& l) {
  const ShaderState& s = State();
  // Casters are only appended while lights exist, so an equal count means the terms are current.
  // One more caster makes the counts differ and the whole array is rebuilt.
  if (l.casterTerms == s.casterCount) return;
  ShaderFree(l.casters);
  l.casters = nullptr;
  l.casterTerms = 0;
  if (s.casterCount == 0) return;
  l.casters = static_cast<DirCasterTerm*>(ShaderAlloc(uint32_t(s.casterCount) * sizeof(DirCasterTerm)));
  if (!l.casters) return;  // no caster darkens this light
  const D3DVECTOR& d = l.direction;
  for (int32_t i = 0; i < s.casterCount; ++i) {
    const ShaderCaster& c = *s.casters[i];
    DirCasterTerm& t = l.casters[i];
    const float* v = c.inverse;
    // A direction has no position, so the translation and box centre used by ToBoxSpace are left
    // out. The half-extent scale stays, which makes the box a cube from -1 to 1 for this ray as
    // well.
    D3DVECTOR u = {(v[0] * d.x + v[1] * d.y + v[2] * d.z) * c.halfRecip.x,
                   (v[3] * d.x + v[4] * d.y + v[5] * d.z) * c.halfRecip.y,
                   (v[6] * d.x + v[7] * d.y + v[8] * d.z) * c.halfRecip.z};
    t.direction = Normalized(u);
    // The bounds start inside out so that the first corner sets all four.
    t.minX = t.minZ = 1e30f;
    t.maxX = t.maxZ = -1e30f;
    for (int k = 0; k < 8; ++k) {
      const D3DVECTOR w = BoxCorner(c, k);
      // Slides the corner along the light to height 0. A corner at x 10, y 20 under direction
      // (0.6, -0.8, 0) has along = -25 and lands at x = 25. The division relies on SetDirectional
      // having turned away directions with y of zero or above.
      const float along = w.y / d.y;
      const float x = w.x - along * d.x, z = w.z - along * d.z;
      t.minX = std::min(t.minX, x), t.maxX = std::max(t.maxX, x);
      t.minZ = std::min(t.minZ, z), t.maxZ = std::max(t.maxZ, z);
    }
  }
  // Set last, so a failed allocation leaves a count of 0 next to the null array.
  l.casterTerms = s.casterCount;
}

// Stores the light's position in the space of each caster's box, under the same count rule as
// DirCasterTerms. If the allocation fails the count stays 0 and the array null.
template <class Light>
void PointCasterTerms(Light& l) {
  const ShaderState& s = State();
  if (l.casterTerms == s.casterCount) return;
  ShaderFree(l.casterPoints);
  l.casterPoints = nullptr;
  l.casterTerms = 0;
  if (s.casterCount == 0) return;
  l.casterPoints = static_cast<D3DVECTOR*>(ShaderAlloc(uint32_t(s.casterCount) * sizeof(D3DVECTOR)));
  if (!l.casterPoints) return;
  for (int32_t i = 0; i < s.casterCount; ++i) l.casterPoints[i] = ToBoxSpace(*s.casters[i], l.position);
  l.casterTerms = s.casterCount;
}

void PrepareGrid() {
  ShaderState& s = State();
  const ShaderHeightField& f = s.field;
  GridSpace& g = s.grid;
  const float range = f.maximum - f.minimum;
  // Width 512 over sizeX 1024 gives 0.5 grid columns per world unit and 2 units per column. A
  // level field has range 0; its height scale is then 0 in both directions, which avoids a
  // division by zero and maps every grid height to the minimum.
  g.worldToGrid = {float(f.width) / f.sizeX, range != 0.0f ? 65535.0f / range : 0.0f, float(f.height) / f.sizeZ};
  g.gridToWorld = {f.sizeX / float(f.width), range / 65535.0f, f.sizeZ / float(f.height)};
  g.origin = {-f.sizeX / 2, f.minimum, -f.sizeZ / 2};
  g.sxy = g.gridToWorld.x * g.gridToWorld.y;
  g.syz = g.gridToWorld.y * g.gridToWorld.z;
  g.sxz = g.gridToWorld.x * g.gridToWorld.z;
  g.rowStride = f.pitch / 2;
  // The last column that still has a neighbour to its right: 510 for a width of 512. A field one
  // sample wide gives -1.
  g.lastColumn = f.width - 2;
  g.lastRow = f.height - 2;
}

// Runs before anything is allocated, so a refused light or fog layer leaves nothing to release.
HRESULT AddCheck(int32_t count, int32_t limit) {
  if (!State().lightsOpen || count >= limit) return E_FAIL;
  return S_OK;
}

}  // namespace

// Clearing the pointer matters because the light lives on: the next preparation or the release of
// the light would otherwise free the same block again.
void FreeShadowMap(ShaderLight* light) {
  if (!light) return;
  ShaderFree(light->shadowMap);
  light->shadowMap = nullptr;
}

// Takes a world point to the box's own axes and scales it so that the box spans -1 to 1. centre
// holds the negated middle, hence the addition: a box from x 2 to 6 has centre.x -4 and
// halfRecip.x 0.5, so local x 6 becomes 1 and 2 becomes -1.
D3DVECTOR ToBoxSpace(const ShaderCaster& c, const D3DVECTOR& world) {
  const D3DVECTOR d = {world.x - c.matrix._41, world.y - c.matrix._42, world.z - c.matrix._43};
  const float* v = c.inverse;
  return {(v[0] * d.x + v[1] * d.y + v[2] * d.z + c.centre.x) * c.halfRecip.x,
          (v[3] * d.x + v[4] * d.y + v[5] * d.z + c.centre.y) * c.halfRecip.y,
          (v[6] * d.x + v[7] * d.y + v[8] * d.z + c.centre.z) * c.halfRecip.z};
}

// Fails only when no height field is set; a light that could not get its map or caster terms does
// not make it fail. Repeated calls are cheap, since both flags are then set and nothing is
// rebuilt.
bool Prepare() {
  ShaderState& s = State();
  if (!s.hasField) return false;
  if (!s.gridPrepared) {
    // Must precede the lights, whose grid positions and directions use these scales.
    PrepareGrid();
    s.gridPrepared = true;
    // Grid positions, windows and maps follow the field.
    for (int32_t i = 0; i < s.dirCount; ++i) s.dir[i]->prepared = 0;
    for (int32_t i = 0; i < s.omniCount; ++i) s.omni[i]->prepared = 0;
    for (int32_t i = 0; i < s.spotCount; ++i) s.spot[i]->prepared = 0;
    s.lightsPrepared = false;
  }
  if (s.lightsPrepared) return true;
  // Recomputed from nothing on each pass; omni and spot lights count towards it, directional ones
  // do not.
  s.anyLocalShadow = false;
  for (int32_t i = 0; i < s.dirCount; ++i) {
    ShaderDirLight& l = *s.dir[i];
    if (!l.prepared) {
      FreeShadowMap(&l);
      PrepareDirLight(l);
      l.prepared = 1;
    }
    // Stands outside the prepared test so that a new caster refreshes the terms of lights whose
    // maps are still valid. It needs the normalized direction, so it follows PrepareDirLight.
    DirCasterTerms(l);
  }
  for (int32_t i = 0; i < s.spotCount; ++i) {
    ShaderSpotLight& l = *s.spot[i];
    if (!l.prepared) {
      FreeShadowMap(&l);
      PrepareSpotLight(l);
      l.prepared = 1;
    }
    PointCasterTerms(l);
    if (l.shadow) s.anyLocalShadow = true;
  }
  for (int32_t i = 0; i < s.omniCount; ++i) {
    ShaderOmniLight& l = *s.omni[i];
    if (!l.prepared) {
      FreeShadowMap(&l);
      PrepareOmniLight(l);
      l.prepared = 1;
    }
    PointCasterTerms(l);
    if (l.shadow) s.anyLocalShadow = true;
  }
  s.lightsPrepared = true;
  return true;
}

}  // namespace qorterrashader

using namespace qorterrashader;

// Fails if called twice without Finalize between. The field, cells and ambient are kept, so a
// field set beforehand survives, whereas a power set beforehand is put back to 1.
HRESULT qorTerraShader_Initialize() {
  ShaderState& s = State();
  if (s.initialized) return E_FAIL;
  FreeLights();
  for (int32_t i = 0; i < s.fogCount; ++i) ShaderFree(s.fog[i]), s.fog[i] = nullptr;
  for (int32_t i = 0; i < s.casterCount; ++i) ShaderFree(s.casters[i]), s.casters[i] = nullptr;
  s.fogCount = s.casterCount = 0;
  s.gridPrepared = s.lightsPrepared = false;
  s.power = 1.0f;
  s.lightsOpen = false;
  s.initialized = true;
  return S_OK;
}

HRESULT qorTerraShader_Finalize() {
  ShaderState& s = State();
  if (!s.initialized) return E_FAIL;
  FreeLights();
  for (int32_t i = 0; i < s.fogCount; ++i) ShaderFree(s.fog[i]), s.fog[i] = nullptr;
  for (int32_t i = 0; i < s.casterCount; ++i) ShaderFree(s.casters[i]), s.casters[i] = nullptr;
  s.fogCount = s.casterCount = 0;
  s.lightsOpen = false;
  s.initialized = false;
  // Back to the state of a fresh start: the samples and texel buffers are the
  // caller's and may be gone, ambient and the below-zero flag start at 0.
  s.ambient[0] = s.ambient[1] = s.ambient[2] = 0.0f;
  s.belowZero = 0;
  s.hasField = s.hasCells = false;
  s.field = {};
  s.cells = {};
  s.gridPrepared = s.lightsPrepared = false;
  return S_OK;
}

// Starts a new set of lights by dropping the old one, and fails if a set is already open. Fog
// layers and casters carry over.
HRESULT qorTerraShader_BeginLights() {
  ShaderState& s = State();
  if (!s.initialized || s.lightsOpen) return E_FAIL;
  FreeLights();
  s.lightsPrepared = false;
  s.lightsOpen = true;
  return S_OK;
}

HRESULT qorTerraShader_EndLights() {
  if (!State().lightsOpen) return E_FAIL;
  State().lightsOpen = false;
  return S_OK;
}

// No flag is cleared, because nothing that Prepare derives depends on the ambient colour.
HRESULT qorTerraShader_SetAmbient(uint32_t colour) {
  if (!State().lightsOpen) return E_FAIL;
  ColourOf(colour, State().ambient);
  return S_OK;
}

HRESULT qorTerraShader_SetPower(float power) {
  State().power = power;
  return S_OK;
}

HRESULT qorTerraShader_SetDirectional(const float direction[3], uint32_t colour, int shadow, float intensity) {
  ShaderState& s = State();
  if (FAILED(AddCheck(s.dirCount, QORTERRASHADER_MAX_DIRLIGHTS)) || !direction) return E_FAIL;
  // Reports success without storing anything, so dirCount can be lower than the number of
  // successful calls.
  if (direction[1] >= 0.0f) return S_OK;  // a light from below or the side lights nothing
  // The block arrives zero-filled, and Prepare depends on it: prepared and casterTerms start at 0
  // and the buffer pointers at null, so the first release of a map finds nothing to free.
  auto* l = static_cast<ShaderDirLight*>(ShaderAlloc(sizeof(ShaderDirLight)));
  if (!l) return E_FAIL;
  l->given = {direction[0], direction[1], direction[2]};
  ColourOf(colour, l->colour);
  l->intensity = intensity;
  // Only the request is stored; whether the light really casts a shadow is decided in its
  // preparation.
  l->shadowGiven = shadow ? 1 : 0;
  s.dir[s.dirCount++] = l;
  s.lightsPrepared = false;
  return S_OK;
}

HRESULT qorTerraShader_SetOmni(const float position[3], float inner, float outer, uint32_t colour, int shadow,
                               float intensity) {
  ShaderState& s = State();
  if (FAILED(AddCheck(s.omniCount, QORTERRASHADER_MAX_OMNILIGHTS)) || !position) return E_FAIL;
  auto* l = static_cast<ShaderOmniLight*>(ShaderAlloc(sizeof(ShaderOmniLight)));
  if (!l) return E_FAIL;
  l->position = {position[0], position[1], position[2]};
  float ground = 0;
  // Inside the field the given y is a height above ground: 5 over ground at 120 is stored as 125.
  // Outside it is taken as a world height. A field set later does not move the light.
  if (GroundHeight(l->position.x, l->position.z, ground)) l->position.y += ground;
  l->inner = inner;
  l->outer = outer;
  ColourOf(colour, l->colour);
  l->intensity = intensity;
  l->shadowGiven = shadow ? 1 : 0;
  s.omni[s.omniCount++] = l;
  s.lightsPrepared = false;
  return S_OK;
}

HRESULT qorTerraShader_SetSpot(const float position[3], const float direction[3], float innerAngle, float outerAngle,
                               float exponent, float innerRange, float outerRange, uint32_t colour, int shadow,
                               float intensity) {
  ShaderState& s = State();
  if (FAILED(AddCheck(s.spotCount, QORTERRASHADER_MAX_SPOTLIGHTS)) || !position || !direction) return E_FAIL;
  auto* l = static_cast<ShaderSpotLight*>(ShaderAlloc(sizeof(ShaderSpotLight)));
  if (!l) return E_FAIL;
  l->position = {position[0], position[1], position[2]};
  float ground = 0;
  if (GroundHeight(l->position.x, l->position.z, ground)) l->position.y += ground;
  l->given = {direction[0], direction[1], direction[2]};
  l->innerAngle = innerAngle;
  l->outerAngle = outerAngle;
  l->exponent = exponent;
  l->inner = innerRange;
  l->outer = outerRange;
  ColourOf(colour, l->colour);
  l->intensity = intensity;
  l->shadowGiven = shadow ? 1 : 0;
  s.spot[s.spotCount++] = l;
  s.lightsPrepared = false;
  return S_OK;
}

// Leaves lightsPrepared alone, since no light term depends on fog. Layers stay until Initialize or
// Finalize, so the limit counts them across several BeginLights calls.
HRESULT qorTerraShader_SetFogLayer(float bottom, float top, float density, float falloff, uint32_t colour, int mode) {
  ShaderState& s = State();
  if (FAILED(AddCheck(s.fogCount, QORTERRASHADER_MAX_FOGLAYERS))) return E_FAIL;
  auto* f = static_cast<ShaderFogLayer*>(ShaderAlloc(sizeof(ShaderFogLayer)));
  if (!f) return E_FAIL;
  f->bottom = bottom;
  f->top = top;
  f->density = density;
  f->falloff = falloff;
  ColourOf(colour, f->colour);
  f->mode = mode;
  s.fog[s.fogCount++] = f;
  return S_OK;
}

HRESULT qorTerraShader_SetShadowCaster(QORTERRASHADER_SHCASTER kind, const D3DMATRIX* matrix, const float box[6]) {
  ShaderState& s = State();
  if (!s.initialized || s.casterCount >= QORTERRASHADER_MAX_CASTERS) return E_FAIL;
  // Other kinds are accepted and ignored, even with null pointers, and take no slot.
  if (kind != QORTERRASHADER_SHCASTER_BOX) return S_OK;
  if (!matrix || !box) return E_FAIL;
  auto* c = static_cast<ShaderCaster*>(ShaderAlloc(sizeof(ShaderCaster)));
  if (!c) return E_FAIL;
  c->kind = kind;
  c->matrix = *matrix;
  float ground = 0;
  if (GroundHeight(c->matrix._41, c->matrix._43, ground)) c->matrix._42 += ground;
  c->boxMin = {box[0], box[1], box[2]};
  c->boxMax = {box[3], box[4], box[5]};
  c->centre = {-(box[0] + box[3]) / 2, -(box[1] + box[4]) / 2, -(box[2] + box[5]) / 2};
  const float ex = box[3] - box[0], ey = box[4] - box[1], ez = box[5] - box[2];
  const bool flat = !(ex != 0.0f && ey != 0.0f && ez != 0.0f);
  c->halfRecip = {Reciprocal(ex / 2), Reciprocal(ey / 2), Reciprocal(ez / 2)};
  const bool invertible = Invert3(c->matrix, c->inverse);
  // A flat box or a singular matrix has no usable box space. Such a caster is stored as inactive
  // and still takes a slot, so casterCount and the indices stay in step with the accepted boxes.
  c->active = (!flat && invertible && std::isfinite(c->halfRecip.x) && std::isfinite(c->halfRecip.y) &&
               std::isfinite(c->halfRecip.z))
                  ? 1
                  : 0;
  s.casters[s.casterCount++] = c;
  // Makes Prepare refresh the caster terms; the lights themselves stay prepared and keep their
  // shadow maps.
  s.lightsPrepared = false;
  return S_OK;
}

HRESULT qorTerraShader_SetHeightField(int width, int height, int pitch, float sizeX, float sizeZ, float minimum,
                                      float maximum, void* samples) {
  // The sizes are tested as "not above zero" so that NaN is refused too.
  if (width < 1 || height < 1 || !(sizeX > 0.0f) || !(sizeZ > 0.0f) || !std::isfinite(sizeX) ||
      !std::isfinite(sizeZ) || !std::isfinite(minimum) || !std::isfinite(maximum) || !samples)
    return E_FAIL;
  ShaderState& s = State();
  // Only the pointer is kept. The samples must stay alive until another field is set or Finalize
  // is called.
  s.field = {width, height, pitch, sizeX, sizeZ, minimum, maximum, static_cast<const uint8_t*>(samples)};
  s.hasField = true;
  s.gridPrepared = false;
  s.lightsPrepared = false;
  return S_OK;
}

HRESULT qorTerraShader_SetCells(int cellsAcross, int cellsDown, int texelsAcross, int texelsDown, int pitch,
                                void** buffers) {
  // A texel takes three bytes, so 256 texels across need a pitch of at least 768. The products are
  // formed in 64 bits so that they cannot wrap before they are compared.
  if (cellsAcross < 1 || cellsDown < 1 || texelsAcross < 1 || texelsDown < 1 || !buffers ||
      int64_t(pitch) < int64_t(texelsAcross) * 3)
    return E_FAIL;
  // Texel columns and rows of the whole set are counted in 32 bits.
  if (int64_t(cellsAcross) * texelsAcross > INT32_MAX || int64_t(cellsDown) * texelsDown > INT32_MAX ||
      int64_t(cellsAcross) * cellsDown > INT32_MAX)
    return E_FAIL;
  State().cells = {cellsAcross, cellsDown, texelsAcross, texelsDown, pitch, buffers};
  State().hasCells = true;
  return S_OK;
}
