// Textured user effects: the level of each instance, the flare that shines
// through geometry and the cone strip, with their create exports.
#include <cmath>

#include "qor/kernel/stream3d.h"
#include "qor/utils/degrees.h"
#include "qor/utils/memory.h"
#include "user/user_effects.h"

namespace qoreffect {

// On false, side is not set and the other fields may be partly written, so callers must not use
// the placement.
bool QueryPlacement(UBPositionCallback callback, void* appData, Placement* out) {
  if (!callback || !callback(out->position, out->axisA, out->axisB, appData)) return false;
  Cross(out->axisA, out->axisB, out->side);
  return true;
}

// ---------------------------------------------------------------- levels

TexturedUserEffect::TexturedUserEffect(const char* name, uint32_t f, uint32_t fadeOff, uint32_t fadeOn,
                                       int minPercent, int maxPercent)
    : UserEffect(name, f), fadeOffMs(fadeOff ? fadeOff : 1), fadeOnMs(fadeOn ? fadeOn : 1) {
  // The order of these clamps keeps 0 <= minLevel <= maxLevel <= 1. A minimum of 80 percent with a
  // maximum of 50 gives 0.8 for both.
  minLevel = float(minPercent) / 100.0f;
  minLevel = minLevel < 0.0f ? 0.0f : minLevel > 1.0f ? 1.0f : minLevel;
  maxLevel = float(maxPercent) / 100.0f;
  if (maxLevel < minLevel) maxLevel = minLevel;
  if (maxLevel > 1.0f) maxLevel = 1.0f;
}

// The level moves linearly with the frame time: 16 ms against a fadeOnMs of 400 adds 0.04. In
// other play modes it stays put, apart from the clamp.
void TexturedUserEffect::UpdateLevel(UserEffectInstance* instance) const {
  const ModuleState& st = State();
  if (instance->playMode == QOREFFECT_PLAYMODE_OFF)
    instance->level -= float(st.clock.ms) / float(fadeOffMs);
  else if (instance->playMode == QOREFFECT_PLAYMODE_ON)
    instance->level += float(st.clock.ms) / float(fadeOnMs);
  if (instance->level < minLevel) instance->level = minLevel;
  if (instance->level > maxLevel) instance->level = maxLevel;
}

SpriteUserEffect::SpriteUserEffect(const char* name, uint32_t f, const char* textureName, uint32_t argb,
                                   uint32_t fadeOff, uint32_t fadeOn, int minPercent, int maxPercent)
    : TexturedUserEffect(name, f, fadeOff, fadeOn, minPercent, maxPercent),
      texture(CreateEffectTexture(textureName)),
      colour(argb),
      alpha(argb >> 24),
      red((argb >> 16) & 0xFFu),
      green((argb >> 8) & 0xFFu),
      blue(argb & 0xFFu) {}

SpriteUserEffect::~SpriteUserEffect() { ReleaseEffectTexture(&texture); }

// ---------------------------------------------------------------- flare

void FlareUserEffect::BeginDraw() {
  BeginSpriteStream(texture, 1, 0);
  // Without the depth test the flare shows through geometry in front of it; EndDraw turns the test
  // on again.
  DevSetZEnable(false);
}

void FlareUserEffect::DrawInstance(UserEffectInstance* instance) {
  UpdateLevel(instance);
  // Written as a negated comparison so that a level that is not a number is skipped too.
  if (!(instance->level > 0.0f)) return;
  Placement at;
  if (!QueryPlacement(instance->positionCallback, instance->appData, &at)) return;
  uint32_t drawn = FadeColor(colour, instance->level, flags);
  float spriteSize = size;
  // An exponent of 0 turns off all dependence on the viewing angle, including the test for facing
  // away.
  if (exponent != 0.0f) {
    const float* eye = State().cameraPosition;
    float toward[3] = {eye[0] - at.position[0], eye[1] - at.position[1], eye[2] - at.position[2]};
    float v[3] = {0, 0, 0};
    Normalized(toward, v);
    // With a unit axis A this is the cosine of the angle between the flare's forward direction and
    // the camera: 1 seen head on, 0 from the side.
    float d = Dot(v, at.axisA);
    if (d < -0.0001f) return;  // the flare faces away
    // Slightly negative values pass the test above and count as 0, because a negative base with a
    // fractional exponent gives no number. A cosine of 0.5 with exponent 2 gives 0.25.
    float f = std::pow(d < 0.0f ? 0.0f : d, exponent);
    if (flags & QOREFFECT_FLARE_SIZE_BY_ANGLE) spriteSize *= f;
    if (flags & QOREFFECT_FLARE_FADE_BY_ANGLE) drawn = FadeColor(colour, f, flags);
  }
  qor3DStream_SPushLTRB(at.position, spriteSize, spriteSize, drawn, 0.0f, 1, 1, 1, 1);
}

void FlareUserEffect::EndDraw() {
  EndSpriteStream();
  DevSetZEnable(true);
}

// ---------------------------------------------------------------- cone

ConeUserEffect::ConeUserEffect(const char* name, uint32_t f, const char* textureName, const ConeShape& coneShape,
                               uint32_t fadeOff, uint32_t fadeOn, int minPercent, int maxPercent)
    : SpriteUserEffect(name, (f & ~QOREFFECT_FLAG_BLEND_MASK) | 1u, textureName, coneShape.baseColour, fadeOff,
                       fadeOn, minPercent, maxPercent),
      shape(coneShape) {}

ConeUserEffect::~ConeUserEffect() {
  // The strip came from AllocBlock and goes back through FreeBlock. It is null when BuildStrip
  // failed.
  if (strip) FreeBlock(strip);
}

// Call once, after construction and before any drawing. It fixes the positions; DrawInstance
// rewrites colours and texture coordinates for each instance.
bool ConeUserEffect::BuildStrip() {
  if (shape.segments <= 0) return false;
  // Each edge has a base and a top vertex, and the first edge is repeated at the end to close the
  // ring: 8 segments need 18 vertices.
  uint64_t count = 2 * uint64_t(shape.segments) + 2;
  uint64_t bytes = count * sizeof(ConeVertex);
  // Keeps the size within what the 32-bit cast below can carry.
  if (bytes > 0x7FFFFFFFu) return false;
  strip = static_cast<ConeVertex*>(AllocBlock(uint32_t(bytes)));
  if (!strip) return false;
  vertexCount = uint32_t(count);
  const float step = kTwoPi / float(shape.segments);
  for (uint32_t k = 0; k < vertexCount; ++k) {
    bool base = (k & 1u) == 0;
    // k / 2 is an integer division, so both vertices of an edge share one angle. The half step
    // centres a side on angle 0: 4 segments put edges at 45, 135, 225 and 315 degrees, then 45
    // again.
    float angle = step * 0.5f + float(k / 2) * step;
    float radius = base ? shape.baseRadius : shape.topRadius;
    ConeVertex& v = strip[k];
    // Aspect stretches x and shrinks y by the same factor: radius 1 with aspect 2 reaches 2 in x
    // and 0.5 in y.
    v.x = std::cos(angle) * radius * shape.aspect;
    v.y = std::sin(angle) * radius / shape.aspect;
    v.z = base ? 0.0f : shape.height;
    v.color = base ? shape.baseColour : shape.topColour;
    v.u = v.v = 0;
  }
  return true;
}

void ConeUserEffect::BeginDraw() {
  BeginSpriteBatch(texture, 1, colourOpCode);
  DevSetCull(true);
  // Scrolling and repeating take the coordinates past 1, so the texture has to wrap.
  DevSetStage0Clamp(false);
}

void ConeUserEffect::DrawInstance(UserEffectInstance* base) {
  ConeInstance* instance = static_cast<ConeInstance*>(base);
  UpdateLevel(instance);
  if (!(instance->level > 0.0f)) return;
  Placement at;
  if (!QueryPlacement(instance->positionCallback, instance->appData, &at)) return;
  // The frame's view matrix (x side, y axis B, z axis A at the position), inverted.
  D3DMATRIX view{};
  const float* axes[3] = {at.side, at.axisB, at.axisA};
  for (int c = 0; c < 3; ++c) {
    (&view._11)[c] = axes[c][0];
    (&view._21)[c] = axes[c][1];
    (&view._31)[c] = axes[c][2];
    (&view._41)[c] = -Dot(axes[c], at.position);
  }
  view._44 = 1.0f;
  D3DMATRIX world, saved;
  // The inverse carries the strip from its own space to the object: its origin lands on the
  // position and its height runs along axis A.
  InvertMatrix(view, &world);
  // Kept so that the world matrix can be put back after the draw; otherwise later drawing would be
  // moved along with this cone.
  DevGetWorld(&saved);
  DevSetWorld(world);

  const float dt = State().clock.seconds;
  // The speed is blended by level: 0.1 when off and 0.5 when on give 0.3 per second at level 0.5.
  float vs = instance->vScroll + Lerp(shape.vSpeedOff, shape.vSpeedOn, instance->level) * dt;
  float us = instance->uScroll + Lerp(shape.uSpeedOff, shape.uSpeedOn, instance->level) * dt;
  // Only the fraction is kept, which looks the same on a wrapping texture and stops the value
  // growing until it loses precision: 1.25 becomes 0.25, -0.25 becomes 0.75.
  instance->vScroll = vs - std::floor(vs);
  instance->uScroll = us - std::floor(us);
  // Fades from the shape's colours, not the strip's, since the strip is shared and still holds the
  // last drawn instance's colours.
  const uint32_t baseDrawn = FadeColor(shape.baseColour, instance->level, 1);
  const uint32_t topDrawn = FadeColor(shape.topColour, instance->level, 1);
  // A full turn spans 2 x segments vertices: with 8 segments and a uRepeat of 4 each vertex adds
  // 0.25, so vertex 16 is at 4. A whole uRepeat makes the seam match.
  const float uStep = shape.uRepeat / float(2 * shape.segments);
  for (uint32_t k = 0; k < vertexCount; ++k) {
    bool base = (k & 1u) == 0;
    strip[k].color = base ? baseDrawn : topDrawn;
    strip[k].u = float(k) * uStep + instance->uScroll;
    strip[k].v = (base ? shape.vTop : 0.0f) + instance->vScroll;
  }
  DevDrawColouredStrip(strip, vertexCount);
  DevSetWorld(saved);
}

void ConeUserEffect::EndDraw() {
  EndSpriteBatch();
  DevSetCull(false);
}

}  // namespace qoreffect

using namespace qoreffect;

// ---------------------------------------------------------------- create exports

HRESULT qorEffect_CreateFlareUserEffect(const char* name, const char* texture, float size, float exponent,
                                        uint32_t colour, uint32_t fadeOffMs, uint32_t fadeOnMs, int minLevelPercent,
                                        int maxLevelPercent, uint32_t flags) {
  if (FAILED(CheckCreation(kUserList, name, {size, exponent}))) return E_FAIL;
  return FinishCreation(kUserList,
                        new FlareUserEffect(name, flags, texture, size, exponent, colour, fadeOffMs, fadeOnMs,
                                            minLevelPercent, maxLevelPercent),
                        kNoPool, 0);
}

HRESULT qorEffect_CreateConeUserEffect(const char* name, const char* texture, float baseRadius, float topRadius,
                                       float aspect, float height, int segments, float uRepeat, float vTop,
                                       float uSpeedOff, float uSpeedOn, float vSpeedOff, float vSpeedOn,
                                       uint32_t baseColour, uint32_t topColour, uint32_t fadeOffMs,
                                       uint32_t fadeOnMs, int minLevelPercent, int maxLevelPercent,
                                       uint32_t flags) {
  if (FAILED(CheckCreation(kUserList, name,
                           {baseRadius, topRadius, aspect, height, uRepeat, vTop, uSpeedOff, uSpeedOn, vSpeedOff,
                            vSpeedOn})))
    return E_FAIL;
  // A cone needs at least one side to make a strip of.
  if (segments <= 0) return E_FAIL;
  // The initialisers follow the member order of ConeShape, both off speeds before both on speeds,
  // unlike the parameter order. All are floats, so the compiler would not notice a swap.
  ConeShape shape{baseRadius, topRadius, aspect,   height,    segments,   uRepeat,    vTop,
                  uSpeedOff,  vSpeedOff, uSpeedOn, vSpeedOn, baseColour, topColour};
  ConeUserEffect* cone =
      new ConeUserEffect(name, flags, texture, shape, fadeOffMs, fadeOnMs, minLevelPercent, maxLevelPercent);
  if (!cone->BuildStrip()) {
    // The effect has not been handed to FinishCreation yet, so it is deleted here, and its
    // destructors release the texture.
    delete cone;
    return E_FAIL;
  }
  return FinishCreation(kUserList, cone, kNoPool, 0);
}
