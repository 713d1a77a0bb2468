#pragma once
// Shared state of the sky dome module: the current sky dome, its parts and the
// records they are stored in.
#include <cstdint>
#include <vector>

#include "qor/kernel/api3d.h"
#include "qor/platform/d3dtypes.h"
#include "qor/skydome/skydome.h"
#include "qor/utils/frame_clock.h"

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

// ---- the frame being drawn (skydome_render.cpp and the drawing's files) ---------------
// The sky's frame clock: a frame over a second steps nothing (and so does the
// first, from the tick 0); the world's start, resume and load restart it.
constexpr qorutils::FrameRule kSkyFrames = qorutils::FrameRule::NothingOver(1000);

// A vertex in clip space, as the sky's triangles are clipped before they are
// projected.
struct ClipVertex {
  float c[4];  // clip-space x, y, z, w
  uint32_t diffuse, specular;
  float tu, tv;
};

// Collects fans, strips, quads and lists as one triangle list of the port:
// Begin opens it, Next starts another primitive in the same list (same states
// and texture), End draws it. Triangles wholly outside the view are dropped,
// the others clipped against the near plane; a list that fills the port's
// buffer is drawn and continued (skydome_projection.cpp).
class TriangleSink {
 public:
  void Begin(uint32_t type);
  void Next(uint32_t type);
  void Add(const ClipVertex& v);
  void End();

 private:
  void Triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c);
  void Emit(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c);

  uint32_t type_ = 0;  // the primitive being collected: Begin and Next set it
  uint32_t emitted_ = 0, capacity_ = 0;
  std::vector<ClipVertex> strip_;
};

// What the sky's drawing takes from the device each frame and the frame's
// time; a new start of the module begins it afresh.
struct SkyFrame {
  float frameTime = 0;
  qorutils::FrameClock clock{kSkyFrames};
  D3DMATRIX view = {}, projection = {}, sky = {};
  int centreX = 0, centreY = 0;
  float left = 0, right = 0, top = 0, bottom = 0, halfWidth = 0, halfHeight = 0;
  float camera[3] = {}, forward[3] = {};
  // Where the camera looks: the view's third column under a projection that
  // looks along +z, its negation under one that looks along -z (the kernel's).
  float looking[3] = {};
  float corners[4][3] = {};
  uint32_t diffuseMask = 0xFFFFFFFFu;
  TriangleSink sink;
};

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
  SkyFrame frame;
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

// ---- drawing (skydome_render.cpp; its parts in skydome_draw.h) -----------------------
// The frame, its clock with it: back to its start (no previous frame), or
// counting the next frame from the tick `from`.
void ResetFrameClock();
void RestartFrameClock(uint32_t from);
float FrameTime();

}  // namespace qorsky

namespace qorsky {
HRESULT WriteHandle(const Handle& h, HANDLE file);
HRESULT ReadHandle(HANDLE file, Handle* h);
}  // namespace qorsky
