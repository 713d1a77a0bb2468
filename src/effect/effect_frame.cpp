// The frame routine of the effects (clock, camera, drawing states and the
// lists in their fixed order) and the drawing-state and batch operations
// every effect kind draws through.
#include "effect_internal.h"
#include "qor/kernel/stream3d.h"
#include "qor/platform/assert.h"
#include "qor/platform/system.h"
#include "screen/screen_colour.h"

namespace qoreffect {

namespace {

// Blend code of the flags word to the kernel's blend mode; 0 leaves blending as it is.
int BlendModeOf(uint32_t blendCode) {
  // The codes are single bits and must arrive alone. A combination such as 1 | 4 matches no case
  // and leaves blending unchanged.
  switch (blendCode) {
    case 1: return QOR3DAPI_BLEND_ADD;
    case 2: return QOR3DAPI_BLEND_COLOR;
    case 4: return QOR3DAPI_BLEND_ALPHA;
    case 8: return QOR3DAPI_BLEND_ALPHAADD;
    case 16: return QOR3DAPI_BLEND_DESTCOLORADD;
    default: return 0;
  }
}

uint32_t Channel(float value) {
  if (!(value > 0.0f)) return 0;  // also NaN
  if (value >= 1.0f) return 255;
  // Adding 0.5 rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
  return uint32_t(value * 255.0f + 0.5f);
}

void RunList(ListId list, bool enabled) {
  // A list that is switched off is not walked at all in this frame, so its effects are not updated
  // either.
  if (enabled) UpdateEffectList(State().lists[list]);
}

}  // namespace

// ---------------------------------------------------------------- batches

void BeginSpriteBatch(TextureHandle texture, uint32_t blendCode, uint32_t colourCode) {
  ModuleState& st = State();
  // The codes are kept because EndSpriteBatch takes no arguments and undoes just what they
  // changed. There is one pair in the module state, so batches must not be nested.
  st.batchBlend = blendCode;
  st.batchColour = colourCode;
  if (int mode = BlendModeOf(blendCode)) DevSetBlendMode(mode);
  if (colourCode == QOREFFECT_FLAG_MODULATE2X) DevSetStage0Modulate(2);
  if (colourCode == QOREFFECT_FLAG_MODULATE4X) DevSetStage0Modulate(4);
  DevSetZWrite(false);
  DevSetStage0Texture(texture);
}

void EndSpriteBatch() {
  const ModuleState& st = State();
  switch (st.batchBlend) {
    // Alpha blending is the resting state between batches. Code 4 already left it set and code 0
    // changed nothing, so neither needs a reset.
    case 1: case 2: case 8: case 16: DevSetBlendMode(QOR3DAPI_BLEND_ALPHA); break;
    default: break;
  }
  if (st.batchColour == QOREFFECT_FLAG_MODULATE2X || st.batchColour == QOREFFECT_FLAG_MODULATE4X)
    DevSetStage0Modulate(1);
  DevSetZWrite(true);
  DevClearStage0Texture();
}

void BeginSpriteStream(TextureHandle texture, uint32_t blendCode, uint32_t colourCode) {
  BeginSpriteBatch(texture, blendCode, colourCode);
  qor3DStream_SBegin(1);
}

void EndSpriteStream() {
  // The stream ends before the batch states are put back, so that whatever it still has to draw
  // gets the batch's texture and blending.
  qor3DStream_SEnd();
  EndSpriteBatch();
}

void BeginFaceStream(TextureHandle texture, uint32_t blendCode, uint32_t colourCode) {
  qor3DStream_FBegin(1);
  BeginSpriteBatch(texture, blendCode, colourCode);
  // Turns culling off, so faces show from both sides; EndFaceStream sets counter-clockwise culling
  // again.
  DevSetCull(true);
}

void EndFaceStream() {
  qor3DStream_FEnd();
  EndSpriteBatch();
  DevSetCull(false);
}

void BeginLineStream(TextureHandle texture, uint32_t blendCode, uint32_t colourCode) {
  qor3DStream_LBegin(1);
  BeginSpriteBatch(texture, blendCode, colourCode);
}

void EndLineStream() {
  qor3DStream_LEnd();
  EndSpriteBatch();
}

void BeginSharedSprites() {
  BeginSpriteBatch(State().spriteTexture, 4, 0);
  qor3DStream_SSBegin(1);
}

void EndSharedSprites() {
  qor3DStream_SSEnd();
  EndSpriteBatch();
}

// ---------------------------------------------------------------- colours and cells

void GetSpriteRect(int row, int column, float* u0, float* v0, float* u1, float* v1) {
  const ModuleState& st = State();
  // Any entry of the 64-entry table, also past the sheet's columns; outside the
  // table the whole texture is the safe answer.
  const int64_t entry = int64_t(row) * st.spriteColumns + column;
  // The product is taken in 64 bits so that large rows cannot overflow before the test. With 4
  // columns, row 2 and column 1 give entry 9.
  const bool inside = entry >= 0 && entry < 64;
  QOR_ASSERT(inside);
  const float whole[4] = {0, 0, 1, 1};
  const float* rect = inside ? st.spriteRects[entry] : whole;
  *u0 = rect[0], *v0 = rect[1], *u1 = rect[2], *v1 = rect[3];
}

uint32_t FadeColor(uint32_t argb, float factor, uint32_t flags) {
  if (!(factor > 0.0f)) factor = 0.0f;  // also NaN
  if (factor > 1.0f) factor = 1.0f;
  uint32_t a = argb >> 24, r = (argb >> 16) & 0xFFu, g = (argb >> 8) & 0xFFu, b = argb & 0xFFu;
  // Blend codes 1, 2 and 16 fade through the colour channels, the others through alpha. At factor
  // 0.5, 0xFF804020 becomes 0x00402010 with code 1 and 0x7F804020 with code 4; fractions are cut
  // off.
  if (flags & 0x13u) {
    r = uint32_t(float(r) * factor), g = uint32_t(float(g) * factor), b = uint32_t(float(b) * factor);
    a = 0;
  } else {
    a = uint32_t(float(a) * factor);
  }
  return a << 24 | r << 16 | g << 8 | b;
}

uint32_t ThreeKeyColor(float t, const float* a, const float* b, const float* c, float middle) {
  const float* from = a;
  const float* to = b;
  float s;
  if (t < middle) {
    s = middle > 0.0f ? t / middle : 0.0f;
  } else {
    from = b, to = c;
    s = middle < 1.0f ? (t - middle) / (1.0f - middle) : 1.0f;
  }
  uint32_t channels[4];
  for (int i = 0; i < 4; ++i) channels[i] = Channel(from[i] + (to[i] - from[i]) * s);
  return channels[3] << 24 | channels[0] << 16 | channels[1] << 8 | channels[2];
}

}  // namespace qoreffect

using namespace qoreffect;

// ---------------------------------------------------------------- the frame

HRESULT qorEffect_RestartClock(DWORD lastTick) {
  ModuleState& st = State();
  if (!st.initialized) return E_FAIL;
  // Must run before the clock restarts, as it needs the old tick next to the new one.
  RestartScreenColour(st.clock.lastTick, lastTick);
  st.clock.Restart(lastTick);
  return S_OK;
}

HRESULT qorEffect_Render() {
  ModuleState& st = State();
  if (!st.initialized) return E_FAIL;
  // Switched off counts as success, and the clock is not stepped either.
  if (!st.switches[kSwitchEnable]) return S_OK;

  st.clock.Step(GetTickCount());

  DevGetView(&st.view);
  InvertMatrix(st.view, &st.inverseView);
  // The last row of the inverse view is the camera's place in the world. The third column of the
  // view is its viewing axis, which is negated below to point back at the camera.
  st.cameraPosition[0] = st.inverseView._41;
  st.cameraPosition[1] = st.inverseView._42;
  st.cameraPosition[2] = st.inverseView._43;
  st.towardCamera[0] = -st.view._13;
  st.towardCamera[1] = -st.view._23;
  st.towardCamera[2] = -st.view._33;

  StepScreenColour();

  // Read before it is turned off, so the caller's setting can be restored after the last list.
  bool lighting = DevGetLighting();
  DevSetLighting(false);
  DevBeginEffectStates();

  RunList(kColourList, st.switches[kSwitchGamma]);
  RunList(kHitList, st.switches[kSwitchHit]);
  // Has no switch, so flights go on while the drawing of projectiles is off. It runs before the
  // fly list, whose effects read the flights.
  RunList(kControllerList, true);
  RunList(kFlyList, st.switches[kSwitchFly]);
  BeginSharedSprites();
  RunList(kSyncList, st.switches[kSwitchSyncPS]);
  RunList(kAsyncList, st.switches[kSwitchAsyncPS]);
  EndSharedSprites();
  // Follows the same switch as the asynchronous particles but runs after the shared batch has
  // ended, since that batch fixes one texture and blend mode.
  RunList(kOverlayList, st.switches[kSwitchAsyncPS]);
  RunList(kFireList, st.switches[kSwitchFire]);
  RunList(kUserList, st.switches[kSwitchUser]);

  DevSetLighting(lighting);
  return S_OK;
}
