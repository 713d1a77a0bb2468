// Configuration exports: part creators, flares, reflections, the sky's own projection.
#include <cmath>
#include <cstring>

#include "skydome_internal.h"

#include "qor/utils/degrees.h"

using namespace qorsky;

namespace {

// Both angles are in degrees. Height comes from the elevation alone and x and z from the azimuth
// alone, so azimuth 0 with elevation 30 gives about (0, 50, 100), and azimuth 90 with elevation 0
// about (100, 0, 0).
D3DVECTOR SkyPosition(float azimuth, float elevation) {
  return {100.0f * std::sin(azimuth * kDegreesToRadians), 100.0f * std::sin(elevation * kDegreesToRadians),
          100.0f * std::cos(azimuth * kDegreesToRadians)};
}

// The next free element of a part array; null when it is full.
template <typename T, size_t N>
T* NextPart(T (&parts)[N], int count) {
  // The count doubles as the index of the free slot: with N = 8, a count of 7 gives the last
  // element and 8 gives null. The slot is not taken until the caller raises the count.
  return count >= 0 && count < int(N) ? &parts[count] : nullptr;
}

// Turns a colour value into a byte by cutting the fraction: 254.9 becomes 254, and 255 or more
// becomes 255. The test is written as a negation so that NaN gives 0 too, since converting NaN or
// a negative float to unsigned is undefined.
uint32_t Channel(float value) {
  if (!(value > 0)) return 0;
  return value >= 255.0f ? 255u : uint32_t(value);
}

}  // namespace

// The part is set up in a local and copied into its slot only on success, so a refused call leaves
// the array and its count as they were. The other creators follow the same pattern. A screen needs
// neither dome nor ground.
HRESULT qorSkyDome_CreateScreen(const char* textures, float uScale, float vScale, float brightness) {
  SkyDomeState& g = State();
  SkyPart* p = NextPart(g.screens, g.s.screenCount);
  if (!p) return E_FAIL;
  SkyPart part;
  // Brightness is a percentage used for red, green and blue alike: 50 passes 0.5 three times.
  const float b = brightness / 100.0f;
  if (!part.Setup(textures, 0, uScale, vScale, 0, 0, b, b, b, 0, 1, 1)) return E_FAIL;
  *p = part;
  ++g.s.screenCount;
  return S_OK;
}

// Needs a dome to exist first, and fails without one even when a slot is free.
HRESULT qorSkyDome_CreateSky(const char* textures, float uScale, float vScale, int tiled) {
  SkyDomeState& g = State();
  SkyPart* p = NextPart(g.skies, g.s.skyCount);
  if (!g.s.hasDome || !p) return E_FAIL;
  SkyPart part;
  // The caller's scales count only for a tiled sky; otherwise both are replaced by 1.
  if (!part.Setup(textures, 0, tiled ? uScale : 1.0f, tiled ? vScale : 1.0f, 0, 0, 1, 1, 1, 1, 3, tiled))
    return E_FAIL;
  *p = part;
  ++g.s.skyCount;
  return S_OK;
}

HRESULT qorSkyDome_CreateBox(const char* textures, int halfBox) {
  SkyDomeState& g = State();
  BoxPart* p = NextPart(g.boxes, g.s.boxCount);
  if (!p) return E_FAIL;
  BoxPart part;
  if (!part.SetupBox(textures, halfBox)) return E_FAIL;
  *p = part;
  ++g.s.boxCount;
  return S_OK;
}

HRESULT qorSkyDome_CreateClouds(const char* textures, float parallax, float uScale, float vScale, float uSpeed,
                                float vSpeed, SD_BLEND_MODE mode) {
  SkyDomeState& g = State();
  SkyPart* p = NextPart(g.clouds, g.s.cloudCount);
  if (!g.s.hasDome || !p) return E_FAIL;
  SkyPart part;
  // Parallax is halved and taken relative to the dome radius, so 10 on a radius of 1000 passes
  // 0.005. Speeds are percentages: 5 passes 0.05. The dome test above comes first because the
  // radius belongs to that dome.
  if (!part.Setup(textures, parallax * 0.5f / g.s.domeRadius, uScale, vScale, uSpeed / 100.0f, vSpeed / 100.0f, 1,
                  1, 1, 1, mode, 1))
    return E_FAIL;
  *p = part;
  ++g.s.cloudCount;
  return S_OK;
}

HRESULT qorSkyDome_CreateEarth(const char* textures, float uScale, float vScale) {
  SkyDomeState& g = State();
  SkyPart* p = NextPart(g.earths, g.s.earthCount);
  // Earth layers depend on the ground geometry, not on the dome.
  if (!g.s.hasGround || !p) return E_FAIL;
  SkyPart part;
  if (!part.Setup(textures, 0, uScale, vScale, 0, 0, 1, 1, 1, 1, 5, 1)) return E_FAIL;
  *p = part;
  ++g.s.earthCount;
  return S_OK;
}

HRESULT qorSkyDome_CreateFog(const char* textures, float parallax, float uScale, float vScale, float uSpeed,
                             float vSpeed, SD_BLEND_MODE mode) {
  SkyDomeState& g = State();
  SkyPart* p = NextPart(g.fogs, g.s.fogCount);
  if (!g.s.hasGround || !p) return E_FAIL;
  SkyPart part;
  // Scaled as for the clouds, but by the ground radius, which is why this creator asks for the
  // ground.
  if (!part.Setup(textures, parallax * 0.5f / g.s.groundRadius, uScale, vScale, uSpeed / 100.0f, vSpeed / 100.0f,
                  1, 1, 1, 1, mode, 1))
    return E_FAIL;
  *p = part;
  ++g.s.fogCount;
  return S_OK;
}

HRESULT qorSkyDome_CreateBody(const char* textures, float azimuth, float elevation, float size, float opacity) {
  SkyDomeState& g = State();
  SkyMeshPart* p = NextPart(g.bodies, g.s.bodyCount);
  if (!p) return E_FAIL;
  const D3DVECTOR P = SkyPosition(azimuth, elevation);
  SkyMeshPart part;
  // The same point is passed for both vector arguments. Size goes in unscaled, unlike a
  // luminary's, and opacity is a percentage: 100 passes an alpha of 1.
  if (!part.SetupGeometry(textures, P, P, size, size, 1.0f, 1.0f, 0, 0, 1, 1, 1, opacity / 100.0f, 3))
    return E_FAIL;
  *p = part;
  ++g.s.bodyCount;
  return S_OK;
}

HRESULT qorSkyDome_CreateLuminary(const char* textures, float azimuth, float elevation, float size, float red,
                                  float green, float blue, float glareIntensity, float glareExponent,
                                  int dazzleProbe) {
  SkyDomeState& g = State();
  LuminaryPart* p = NextPart(g.luminaries, g.s.luminaryCount);
  if (!p) return E_FAIL;
  // Kept as given (above 100 % too, and saved so); drawing bounds the glare's alpha.
  const float glare = glareIntensity / 100.0f;
  LuminaryPart part;
  // Size is a percentage here and the colours run from 0 to 255, so a size of 50 passes 0.5 and a
  // red of 255 passes 1.
  if (!part.SetupLuminary(textures, SkyPosition(azimuth, elevation), size / 100.0f, red / 255.0f, green / 255.0f,
                          blue / 255.0f, 1.0f, glare, glareExponent, 4, dazzleProbe))
    return E_FAIL;
  *p = part;
  ++g.s.luminaryCount;
  return S_OK;
}

// Everything is checked before the first field changes, so a refused call keeps the earlier
// texture and grid. A null name is stored as an empty one.
HRESULT qorSkyDome_SetFlaresTexture(const char* texture, int rows, int columns) {
  SkyDomeState& g = State();
  if (!g.initialized || rows < 1 || columns < 1) return E_FAIL;
  const char* name = texture ? texture : "";
  const size_t length = std::strlen(name);
  // A name that would leave no room for its closing zero is refused, not cut.
  if (length >= sizeof(g.s.flareTexture)) return E_FAIL;
  g.s.flareRows = rows;
  g.s.flareColumns = columns;
  // The whole field is cleared because the file writer copies all of it; otherwise the tail of a
  // longer earlier name would be saved as well.
  std::memset(g.s.flareTexture, 0, sizeof(g.s.flareTexture));
  std::memcpy(g.s.flareTexture, name, length);
  return S_OK;
}

// Starts a new list: the earlier flares are dropped by setting the count to 0. The order is begin,
// add, end, and a second begin before the end fails without touching the list.
HRESULT qorSkyDome_BeginFlares() {
  SkyDomeState& g = State();
  if (!g.initialized || g.flaresOpen) return E_FAIL;
  g.s.flareCount = 0;
  g.flaresOpen = 1;
  return S_OK;
}

// Cells are turned into texture coordinates with the grid in force at this moment, so the flare
// texture must be set first; a later grid change does not move flares already added.
HRESULT qorSkyDome_AddFlare(int row, int column, float position, float size, float red, float green, float blue) {
  SkyDomeState& g = State();
  if (!g.flaresOpen || g.s.flareCount >= QORSKYDOME_MAX_FLARES) return E_FAIL;
  // Without a grid the cells would divide by zero.
  if (g.s.flareRows < 1 || g.s.flareColumns < 1) return E_FAIL;
  SkyFlare f;
  // Rows and columns count from 1. In a grid of 4 by 4, row 1 and column 2 give u from 0.25 to 0.5
  // and v from 0 to 0.25.
  f.uMin = float(column - 1) / float(g.s.flareColumns);
  f.vMin = float(row - 1) / float(g.s.flareRows);
  f.uMax = float(column) / float(g.s.flareColumns);
  f.vMax = float(row) / float(g.s.flareRows);
  f.position = position / 100.0f;
  f.size = size / 100.0f;
  // Packed as red, green, blue from the high byte down, with the top byte 0: 255, 128, 0 gives
  // 0x00FF8000.
  f.color = (Channel(red) << 16) | (Channel(green) << 8) | Channel(blue);
  g.flares[g.s.flareCount++] = f;
  return S_OK;
}

// Only closes the list. Flares are counted as they are added, so nothing is left to commit here.
HRESULT qorSkyDome_EndFlares() {
  SkyDomeState& g = State();
  if (!g.flaresOpen) return E_FAIL;
  g.flaresOpen = 0;
  return S_OK;
}

HRESULT qorSkyDome_EnableReflections(int sky, int clouds, int bodies, int spare) {
  SkyDomeState& g = State();
  if (!g.initialized) return E_FAIL;
  g.s.reflectSky = sky;
  g.s.reflectClouds = clouds;
  g.s.reflectBodies = bodies;
  g.s.reflectSpare = spare;
  // A bitwise or is nonzero as soon as one of the four is, so one field tells whether there is
  // anything to reflect.
  g.s.reflectAny = sky | clouds | bodies | spare;
  return S_OK;
}

// Turning the projection off leaves the last matrix in place; only the flag changes.
HRESULT qorSkyDome_EnableCustomProjection(int enable, float fieldOfView) {
  SkyDomeState& g = State();
  if (!g.initialized) return E_FAIL;
  g.s.customProjection = enable;
  if (enable) {
    const float f = fieldOfView * kDegreesToRadians;
    // The cotangent of half the angle: 90 degrees gives 1 and 60 degrees about 1.73. It serves
    // both axes, so no aspect ratio enters the matrix.
    const float h = std::cos(f / 2) / std::sin(f / 2);
    D3DMATRIX m{};
    m._11 = h;
    m._22 = h;
    // Near plane 1 and far plane 1000, looking down negative z. At z = -1 the depth is 0 / 1 = 0,
    // and at z = -1000 it is 1000 / 1000 = 1. Changing either distance means changing _33 and _43
    // together.
    m._33 = 1000.0f / (1.0f - 1000.0f);
    m._34 = -1.0f;
    m._43 = 1.0f * 1000.0f / (1.0f - 1000.0f);
    g.customMatrix = m;
  }
  return S_OK;
}
