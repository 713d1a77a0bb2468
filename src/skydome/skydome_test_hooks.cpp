// Test hooks: views of the current sky dome and switches of the renderer.
#include <cstring>

#include "qor/skydome/skydome_test.h"
#include "skydome_device.h"
#include "skydome_internal.h"

using namespace qorsky;

namespace {
QorSkyVertexView View(const SkyVertex& v) {
  return {v.x, v.y, v.z, v.diffuse, v.specular, v.gradient, v.u, v.v};
}
// Copies the fields that all part kinds share and touches nothing else in the view, so the caller
// has to clear it first. The copy length comes from the destination's list array.
void Base(const SkyPart& p, QorSkyPartView* o) {
  std::memcpy(o->list, p.list, sizeof(o->list));
  o->textureCount = p.textureCount;
  o->loaded = p.loaded;
  o->tiled = p.tiled;
  o->uScale = p.uScale;
  o->vScale = p.vScale;
  o->uSpeed = p.uSpeed;
  o->vSpeed = p.vSpeed;
  o->parallax = p.parallax;
  o->color = p.color;
  o->srcBlend = p.srcBlend;
  o->dstBlend = p.dstBlend;
  o->addressU = p.addressU;
  o->addressV = p.addressV;
}
}  // namespace

// No length is passed, so the caller must supply a buffer big enough for all that EncodeSettings
// writes.
void qorSkyDomeTest_CurrentSettings(uint8_t* out) { EncodeSettings(State().s, out); }

// Any nonzero ground value picks the ground vertices, zero the dome's. The bound is the vector's
// present size, so an empty vector refuses each index, and a refusal leaves out unwritten.
bool qorSkyDomeTest_Vertex(int ground, int index, QorSkyVertexView* out) {
  const auto& v = ground ? State().ground : State().dome;
  if (index < 0 || size_t(index) >= v.size()) return false;
  *out = View(v[size_t(index)]);
  return true;
}

// The view is reset before kind and index are checked, so even a false return overwrites what the
// caller had in it.
bool qorSkyDomeTest_Part(int kind, int index, QorSkyPartView* out) {
  SkyDomeState& g = State();
  *out = QorSkyPartView{};
  // Slot 0 is a valid texture index, so -1 has to stand for a face without a matching texture.
  for (int& f : out->faceTexture) f = -1;
  // Checks against the capacity of the array, not the number of parts in use: a slot with nothing
  // loaded still returns true, and its loaded field is reported as it stands.
  auto in = [&](int cap) { return index >= 0 && index < cap; };
  switch (kind) {
    case kSkyScreen: if (!in(QORSKYDOME_MAX_SCREENS)) return false; Base(g.screens[index], out); return true;
    case kSkySky: if (!in(QORSKYDOME_MAX_SKIES)) return false; Base(g.skies[index], out); return true;
    case kSkyCloud: if (!in(QORSKYDOME_MAX_CLOUDS)) return false; Base(g.clouds[index], out); return true;
    case kSkyEarth: if (!in(QORSKYDOME_MAX_EARTHS)) return false; Base(g.earths[index], out); return true;
    case kSkyFog: if (!in(QORSKYDOME_MAX_FOGS)) return false; Base(g.fogs[index], out); return true;
    case kSkyBox: {
      if (!in(QORSKYDOME_MAX_BOXES)) return false;
      const BoxPart& b = g.boxes[index];
      Base(b, out);
      out->halfBox = b.halfBox;
      // Turns each face's texture pointer into an index by searching the part's own textures: if
      // faces[2] equals textures[1], faceTexture[2] becomes 1. The null test keeps an unset face
      // from matching an empty texture slot.
      for (int face = 0; face < kFaceCount; ++face)
        for (int t = 0; t < kMaxTextures; ++t)
          if (b.faces[face] && b.faces[face] == b.textures[t]) {
            // The lowest matching slot wins when one texture sits in several.
            out->faceTexture[face] = t;
            break;
          }
      return true;
    }
    case kSkyBody:
    case kSkyHorizon: {
      // Both kinds use the same part type and differ only in array and capacity; the pointer is
      // not indexed until the check below has passed.
      const SkyMeshPart* parts = kind == kSkyBody ? g.bodies : g.horizon;
      if (!in(kind == kSkyBody ? QORSKYDOME_MAX_BODIES : QORSKYDOME_MAX_HORIZON_PIECES)) return false;
      Base(parts[index], out);
      for (int i = 0; i < 4; ++i) out->corners[i] = View(parts[index].corners[i]);
      return true;
    }
    case kSkyLuminary: {
      if (!in(QORSKYDOME_MAX_LUMINARIES)) return false;
      const LuminaryPart& l = g.luminaries[index];
      Base(l, out);
      out->size = l.size;
      std::memcpy(out->position, l.position, sizeof(out->position));
      out->glareIntensity = l.glareIntensity;
      out->dazzle = l.dazzle;
      return true;
    }
    default: return false;
  }
}

bool qorSkyDomeTest_Flare(int index, QorSkyFlareView* out) {
  if (index < 0 || index >= QORSKYDOME_MAX_FLARES) return false;
  const SkyFlare& f = State().flares[index];
  *out = {f.uMin, f.vMin, f.uMax, f.vMax, f.position, f.size, f.color};
  return true;
}

bool qorSkyDomeTest_ColorKey(int index, float out[5]) {
  if (index < 0 || index >= QORSKYDOME_MAX_COLOR_KEYS) return false;
  const DomeColorKey& k = State().keys[index];
  out[0] = k.position;
  out[1] = k.red;
  out[2] = k.green;
  out[3] = k.blue;
  out[4] = k.alpha;
  return true;
}

// The 64 bytes are the sixteen floats of out.
void qorSkyDomeTest_CustomProjection(float out[16]) { std::memcpy(out, &State().customMatrix, 64); }

int qorSkyDomeTest_ParseList(const char* list, char (*out)[256], int maxNames) {
  return ParseTextureList(list, out, maxNames);
}

void qorSkyDomeTest_ForceFullscreen(IDirectDrawSurface7* depth, IDirectDrawSurface7* back) {
  DevForceFullscreen(depth, back);
}

void qorSkyDomeTest_ResetFrameClock() { ResetFrameClock(); }
float qorSkyDomeTest_FrameTime() { return FrameTime(); }
qorSkyDomeDoor qorSkyDomeTest_Door() { return State().terrain; }
