#pragma once
// Shared state of the sky dome module: the current sky dome, its parts and the
// records they are stored in.
#include <cstdint>
#include <vector>

#include "qor/kernel/api3d.h"
#include "qor/platform/d3dtypes.h"
#include "qor/skydome/skydome.h"

namespace qorsky {

// ---- sky vertex (48 bytes in the file) --------------------------------------------
struct SkyVertex {
  float x = 0, y = 0, z = 0;
  uint32_t diffuse = 0x00FFFFFFu;
  uint32_t specular = 0;
  uint32_t gradient = 0x000000FFu;
  float sx = 0, sy = 0, sz = 0, rhw = 0;  // projected every frame
  float u = 0, v = 0;
};
constexpr uint32_t kVertexBytes = 48;

struct DomeColorKey {
  float position = 0, red = 0, green = 0, blue = 0, alpha = 0;
};
constexpr uint32_t kColorKeyBytes = 20;

struct SkyFlare {
  float uMin = 0, vMin = 0, uMax = 0, vMax = 0, position = 0, size = 0;
  uint32_t color = 0;
};
constexpr uint32_t kFlareBytes = 28;

// ---- parts -------------------------------------------------------------------
constexpr int kListBytes = 256;
constexpr int kMaxTextures = 16;
constexpr int kMaxNames = 32;
constexpr uint32_t kLayerBytes = 512;
constexpr uint32_t kExtendedBytes = 768;

// One textured layer (screens, sky, clouds, earth, fog) and the base of every part.
struct SkyPart {
  char list[kListBytes] = {};
  int32_t textureCount = 0;
  float uScale = 1.0f, vScale = 1.0f;
  float uSpeed = 0, vSpeed = 0;
  float uOffset = 0, vOffset = 0;
  uint32_t color = 0;
  uint32_t srcBlend = 0, dstBlend = 0;
  uint32_t addressU = 0, addressV = 0;
  float parallax = 0;
  int32_t tiled = 1;
  // run-time only, never stored
  TextureHandle textures[kMaxTextures] = {};
  int32_t loaded = 0;

  // False when the list does not fit its field (nothing changes then).
  bool Setup(const char* textureList, float parallax, float uScale, float vScale, float uSpeed, float vSpeed,
             float r, float g, float b, float a, int blendMode, int tiled);
  void SetRenderState(float frameTime);
  void Apply();
  void BindTexture(int index) const;
  void ReleaseTexture();
  // Drops the texture references without releasing them (copies of parts whose
  // textures belong to someone else).
  void ForgetTextures();
};

// Bodies and horizon pieces: a quad in the sky.
struct SkyMeshPart : SkyPart {
  SkyVertex corners[4];
  bool SetupGeometry(const char* textureList, const D3DVECTOR& centre, const D3DVECTOR& direction, float width,
                     float height, float uScale, float vScale, float uSpeed, float vSpeed, float r, float g, float b,
                     float a, int blendMode);
};

struct LuminaryPart : SkyPart {
  float size = 0;
  float position[3] = {};
  float direction[3] = {};
  float glareExponent = 0, glareIntensity = 0;
  float flareExponent = 10.0f;
  float dazzle = 1.0f, dazzleSensitivity = 2.0f;
  int32_t dazzleProbe = 0;
  bool SetupLuminary(const char* textureList, const D3DVECTOR& position, float size, float r, float g, float b,
                     float a, float glareIntensity, float glareExponent, int blendMode, int probe);
};

enum BoxFace { kBack, kDown, kFront, kLeft, kRight, kUp, kFaceCount };
struct BoxPart : SkyPart {
  int32_t halfBox = 0;
  TextureHandle faces[kFaceCount] = {};  // borrowed from textures[], never stored
  bool SetupBox(const char* textureList, int halfBox);
  void ApplyBox();
  void ForgetBoxTextures() {
    ForgetTextures();
    for (auto& f : faces) f = nullptr;
  }
};

// Blend factors of a blend mode.
void BlendOfMode(int mode, uint32_t* src, uint32_t* dst);

// Texture list: names[i] receives the directory part followed by name i; at most
// maxNames names are taken and each full name is cut to kListBytes - 1
// characters. Returns the number of names.
int ParseTextureList(const char* list, char (*names)[kListBytes], int maxNames);

// ---- settings ------------------------------------------------------------------
struct Settings {
  int32_t hasDome = 0, hasGround = 0, hasHorizon = 0;
  int32_t domeVertexCount = 0, domeSegments = 0, domeRings = 0;
  float domeRadius = 100.0f;
  int32_t groundSegments = 0, groundRings = 0, groundVertexCount = 0;
  float groundRadius = 100.0f;
  int32_t horizonSegments = 0;
  float horizonRadius = 100.0f, horizonHeight = 0;
  float horizonCentre[3] = {};
  int32_t colorKeyCount = 0, gradientOpen = 0, gradientApplied = 0;
  float spare = 2.0f;
  int32_t screenCount = 0, skyCount = 0, cloudCount = 0, fogCount = 0, bodyCount = 0, luminaryCount = 0,
          horizonPieceCount = 0, earthCount = 0, flareCount = 0, flareRows = 0, flareColumns = 0, boxCount = 0;
  int32_t customProjection = 0;
  int32_t reflectSky = 0, reflectClouds = 0, reflectBodies = 0, reflectSpare = 0, reflectAny = 0;
  char flareTexture[256] = {};
};
constexpr uint32_t kSettingsBytes = 1024;
constexpr uint32_t kTagBytes = 16;

// ---- the current sky dome ---------------------------------------------------------
struct SkyDomeState {
  Settings s;
  std::vector<SkyVertex> dome, ground;
  SkyPart screens[QORSKYDOME_MAX_SCREENS];
  SkyPart skies[QORSKYDOME_MAX_SKIES];
  BoxPart boxes[QORSKYDOME_MAX_BOXES];
  SkyPart clouds[QORSKYDOME_MAX_CLOUDS];
  SkyMeshPart bodies[QORSKYDOME_MAX_BODIES];
  LuminaryPart luminaries[QORSKYDOME_MAX_LUMINARIES];
  SkyMeshPart horizon[QORSKYDOME_MAX_HORIZON_PIECES];
  SkyPart earths[QORSKYDOME_MAX_EARTHS];
  SkyPart fogs[QORSKYDOME_MAX_FOGS];
  DomeColorKey keys[QORSKYDOME_MAX_COLOR_KEYS];
  SkyFlare flares[QORSKYDOME_MAX_FLARES];
  TextureHandle flareTexture = nullptr;
  int flaresOpen = 0;
  int initialized = 0;
  int disabled = 0;
  int reflectionsAllowed = 1;
  D3DMATRIX customMatrix = {};
  qorSkyDomeDoor terrain = {};
};
SkyDomeState& State();

// ---- handles ---------------------------------------------------------------------
struct Handle {
  Settings s;
  std::vector<SkyVertex> dome, ground;
  std::vector<SkyPart> screens, skies, clouds, earths, fogs;
  std::vector<BoxPart> boxes;
  std::vector<SkyMeshPart> bodies, horizon;
  std::vector<LuminaryPart> luminaries;
  std::vector<DomeColorKey> keys;
  std::vector<SkyFlare> flares;
};

// Counts of a settings block within the current sky dome's capacities.
bool CountsFit(const Settings& s);
void ResetCurrent();

// ---- records (skydome_file.cpp) ------------------------------------------------------
void EncodeSettings(const Settings& s, uint8_t* out);  // kSettingsBytes
void DecodeSettings(const uint8_t* in, Settings* s);
void EncodeVertex(const SkyVertex& v, uint8_t* out);  // kVertexBytes
void DecodeVertex(const uint8_t* in, SkyVertex* v);

// ---- geometry (skydome_geometry.cpp) ------------------------------------------------
void SetupDome(int segments, float angle, float offset);
void SetupGround(int segments, float offset);

// ---- drawing (skydome_render.cpp) ---------------------------------------------------
// The frame clock: back to its start (no previous frame), or counting the next
// frame from the tick `from`.
void ResetFrameClock();
void RestartFrameClock(uint32_t from);
float FrameTime();

}  // namespace qorsky

namespace qorsky {
HRESULT WriteHandle(const Handle& h, HANDLE file);
HRESULT ReadHandle(HANDLE file, Handle* h);
}  // namespace qorsky
