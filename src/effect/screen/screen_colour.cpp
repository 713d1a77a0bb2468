// Screen colour effects: the five colour channels, the 256-entry ramps built
// from them and uploaded through the primary surface's gamma control, their
// animations on the platform tick, and the flashes that hit and fire blocks play.
#include "screen/screen_colour.h"

#include <cmath>
#include <cstring>

#include "qor/platform/system.h"
#include "qor/utils/degrees.h"

namespace qoreffect {

namespace {

// Every colour change passes through SetScreenChannel, which stores the channel's values, refills
// its offset table if it has one, rebuilds the whole ramp and uploads it. Direct setters, timed
// animations and flashes all feed that function, and they share one static ScreenState. Animations
// and flashes pass apply as 0, so the rest values a flash returns to stay as the setters left
// them. ResetScreenColour must run before the first upload, because the magnify factors start at 0
// and would turn the ramp black.
struct Animation {
  float start[4] = {0, 0, 0, 0};
  float target[4] = {0, 0, 0, 0};
  uint32_t duration = 0;  // ms; 0 idle
  uint32_t startTick = 0;
};

// current holds the values last set for each channel, by whatever route; rest holds those last set
// with apply and is where flashes fade back to.
struct ScreenState {
  float current[kScreenChannelCount][4] = {};
  float rest[kScreenChannelCount][4] = {};
  Animation animation[kScreenChannelCount];
  // Per input and colour: the offsets of brightness, contrast and gamma.
  float brightness[256][3] = {};
  float contrast[256][3] = {};
  float gamma[256][3] = {};
  bool reverseActive = false;
};

ScreenState& Screen() {
  static ScreenState screen;
  return screen;
}

float Clamp1(float v) { return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v; }

// A ramp value: below 0 (and NaN) is 0, 255 or more is 255, then truncated.
uint32_t RampLevel(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return uint32_t(v);
}

// The offset is the same for all 256 inputs: 0.2 raises each level by 51, and -1 lowers it by 255.
void FillBrightness(int colour, float value) {
  for (auto& entry : Screen().brightness) entry[colour] = 255.0f * value;
}

void FillContrast(int colour, float value) {
  // k is the slope of a line through level 128. A value of 0 gives tan(45 degrees) = 1 and no
  // offset, and -1 gives slope 0, so every level becomes 128. Near 1 the tangent runs to infinity,
  // so a huge constant replaces it.
  float k = value >= 0.99999f ? 1e38f : std::tan((value + 1.0f) * 0.25f * kPi);
  for (int i = 0; i < 256; ++i) Screen().contrast[i][colour] = float(i - 128) * (k - 1.0f);
}

void FillGamma(int colour, float value) {
  // The exponent is 1 at value 0. A value of -0.5 gives 2, which darkens 0.5 to 0.25, and 0.5
  // gives 0.5, which brightens 0.25 to 0.5. The end cases avoid a division by zero at -1 and a
  // zero exponent at 1, where pow(0, 0) would turn black into white.
  float e;
  if (value <= -0.99999f)
    e = 1e38f;
  else if (value <= 0.0f)
    e = 1.0f / (1.0f + value);
  else if (value < 0.99999f)
    e = 1.0f - value;
  else
    e = 1e-5f;
  for (int i = 0; i < 256; ++i) {
    float x = float(i) / 255.0f;
    // Stored as the difference from the straight line, so that BuildScreenRamp can simply add it
    // to the other offsets.
    Screen().gamma[i][colour] = (std::pow(x, e) - x) * 255.0f;
  }
}

// The ramp is rebuilt from all channels even when one has changed. The control is used unchecked
// here, so callers must test ScreenReady first.
HRESULT Upload() {
  GammaControl& gamma = State().gamma;
  BuildScreenRamp(&gamma.ramp);
  return gamma.control->SetGammaRamp(0, &gamma.ramp);
}

}  // namespace

bool ScreenReady() { return State().gamma.ready != 0 && State().gamma.control != nullptr; }
// The pointer leads into the shared state and its values change with the next set, so code that
// needs a snapshot copies them, as ColourFlash::Spawn does.
const float* ScreenCurrent(ScreenChannel channel) { return Screen().current[channel]; }
const float* ScreenRest(ScreenChannel channel) { return Screen().rest[channel]; }

void ResetScreenColour() {
  if (!ScreenReady()) return;
  ScreenState& screen = Screen();
  // This also drops running animations and the offset tables. Nothing is uploaded, so the display
  // keeps its ramp until the next channel is set.
  screen = ScreenState{};
  // These two channels are factors, for which 1 is neutral; the other three are offsets and are
  // neutral at 0.
  for (int c : {kReverse, kMagnify})
    for (int i = 0; i < 4; ++i) screen.current[c][i] = screen.rest[c][i] = 1.0f;
}

void BuildScreenRamp(DDGAMMARAMP* ramp) {
  const ScreenState& screen = Screen();
  WORD* colours[3] = {ramp->red, ramp->green, ramp->blue};
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 256; ++i) {
      float v = (float(i) + screen.brightness[i][c] + screen.contrast[i][c] + screen.gamma[i][c]) *
                screen.current[kMagnify][c];
      // The 8-bit level goes into the high byte of the 16-bit entry, so 255 is stored as 65280.
      colours[c][i] = WORD(RampLevel(v) * 256u);
    }
  }
  if (!screen.reverseActive) return;
  for (int c = 0; c < 3; ++c) {
    WORD* r = colours[c];
    // k is the weight of an entry against its mirror image: 1 leaves the ramp as it is, -1 gives k
    // = 0 and inverts it, and 0 averages both ends into a flat ramp.
    float k = (1.0f + screen.current[kReverse][c]) * 0.5f;
    for (int i = 0; i < 128; ++i) {
      // Both ends of a pair are read before either is written, and half the table covers all
      // pairs. With k = 0.75, levels 10 and 200 become 57 and 152.
      float a = float(r[i] / 256), b = float(r[255 - i] / 256);
      r[i] = WORD(RampLevel(a * k + b * (1.0f - k)) * 256u);
      r[255 - i] = WORD(RampLevel(b * k + a * (1.0f - k)) * 256u);
    }
  }
}

HRESULT SetScreenChannel(ScreenChannel channel, float r, float g, float b, int apply) {
  if (!ScreenReady()) return E_FAIL;
  ScreenState& screen = Screen();
  float values[3] = {r, g, b};
  // Only the offset channels are limited to -1..1; reverse and magnify factors pass unchanged, and
  // RampLevel bounds what they produce.
  if (channel == kBrightness || channel == kContrast || channel == kGamma)
    for (float& v : values) v = Clamp1(v);
  for (int c = 0; c < 3; ++c) {
    if (channel == kBrightness) FillBrightness(c, values[c]);
    if (channel == kContrast) FillContrast(c, values[c]);
    if (channel == kGamma) FillGamma(c, values[c]);
  }
  // BuildScreenRamp reads these values directly for reverse and magnify; for the other channels it
  // reads the tables filled above.
  float* current = screen.current[channel];
  current[0] = values[0], current[1] = values[1], current[2] = values[2], current[3] = 0.0f;
  if (apply) std::memcpy(screen.rest[channel], current, sizeof(screen.rest[channel]));
  // Factors of exactly 1 would mix in nothing, so the mirror pass is switched off for them.
  if (channel == kReverse) screen.reverseActive = !(r == 1.0f && g == 1.0f && b == 1.0f);
  return Upload();
}

void StepScreenColour() {
  if (!ScreenReady()) return;
  ScreenState& screen = Screen();
  uint32_t now = State().clock.lastTick;
  for (int c = 0; c < kScreenChannelCount; ++c) {
    Animation& a = screen.animation[c];
    if (!a.duration) continue;
    float t = float(now - a.startTick) / float(a.duration);
    if (t < 1.0f) {
      float v[3];
      // A blend from start to target: from 0 to 1 over 400 ms, the value after 100 ms is 0.25.
      for (int i = 0; i < 3; ++i) v[i] = a.target[i] * t + a.start[i] * (1.0f - t);
      SetScreenChannel(ScreenChannel(c), v[0], v[1], v[2], 0);
    } else {
      a.duration = 0;
    }
  }
}

void RestartScreenColour(uint32_t lastFrame, uint32_t from) {
  ScreenState& screen = Screen();
  // Start ticks move forward by the gap so that animations resume where they stood. With lastFrame
  // 1000 and from 5000, a start at 900 becomes 4900, still 100 ms in. One begun inside the gap, at
  // 3000, starts afresh at 5000.
  const uint32_t skipped = from - lastFrame;
  for (Animation& a : screen.animation) {
    if (!a.duration) continue;
    const uint32_t begun = from - a.startTick;  // how long before `from` it began
    if (begun == 0 || begun > UINT32_MAX / 2) continue;  // at or after `from`
    a.startTick = begun >= skipped ? a.startTick + skipped : from;
  }
}

// ---------------------------------------------------------------- flashes

namespace {

// A flash of one channel: fades from the values of its start to the target,
// holds, then fades to the channel's rest values.
class ColourFlash : public GammaEffect {
 public:
  ScreenChannel channel;
  // Times are in ms. fadeOut must not exceed total, since fadeOutStart is their unsigned
  // difference: 1000 and 300 give 700.
  uint32_t total, fadeIn, fadeOut, fadeOutStart;
  uint32_t elapsed = 0;
  bool active = false;
  float target[4], start[4] = {0, 0, 0, 0}, end[4] = {0, 0, 0, 0};

  ColourFlash(const char* name, ScreenChannel c, float r, float g, float b, uint32_t totalMs, uint32_t fadeInMs,
              uint32_t fadeOutMs)
      : GammaEffect(name, 0),
        channel(c),
        total(totalMs),
        fadeIn(fadeInMs),
        fadeOut(fadeOutMs),
        fadeOutStart(totalMs - fadeOutMs),
        target{r, g, b, 0.0f} {}

  // A flash is its own single instance, so spawning it again restarts it from the colours now set.
  // The rest values are copied here, and a change to them during the flash does not alter where it
  // ends.
  void* Spawn() override {
    if (!ScreenReady()) return nullptr;
    elapsed = 0;
    active = true;
    std::memcpy(start, ScreenCurrent(channel), sizeof(start));
    std::memcpy(end, ScreenRest(channel), sizeof(end));
    return this;
  }

  void Update() override {
    if (!active) return;
    elapsed += State().clock.ms;
    // At elapsed equal to total the fade-out below still runs and reaches the end colour; one step
    // later the flash stops after setting that colour exactly.
    if (elapsed > total) {
      active = false;
      SetScreenChannel(channel, end[0], end[1], end[2], 0);
      return;
    }
    float colour[3];
    // A fade-in of 0 ms never enters this branch, so the division cannot be by zero.
    if (elapsed < fadeIn) {
      float t = float(elapsed) / float(fadeIn);
      for (int i = 0; i < 3; ++i) colour[i] = target[i] * t + start[i] * (1.0f - t);
    } else if (elapsed < fadeOutStart) {
      for (int i = 0; i < 3; ++i) colour[i] = target[i];
    } else {
      // A fade-out of 0 ms sits on its last moment: the end colour.
      float t = fadeOut ? 1.0f - float(elapsed - fadeOutStart) / float(fadeOut) : 0.0f;
      // With total 1000 and fadeOut 300, 850 ms gives t = 0.5, halfway between target and end.
      for (int i = 0; i < 3; ++i) colour[i] = target[i] * t + end[i] * (1.0f - t);
    }
    SetScreenChannel(channel, colour[0], colour[1], colour[2], 0);
  }
};

HRESULT CreateFlash(ScreenChannel channel, const char* name, float r, float g, float b, uint32_t total,
                    uint32_t fadeIn, uint32_t fadeOut) {
  if (FAILED(CheckCreation(kColourList, name, {r, g, b}))) return E_FAIL;
  // No pool is asked for, because Spawn hands out the flash object itself.
  return FinishCreation(kColourList, new ColourFlash(name, channel, r, g, b, total, fadeIn, fadeOut), kNoPool, 0);
}

HRESULT Animate(ScreenChannel channel, float r, float g, float b, uint32_t ms) {
  if (!State().initialized || !ScreenReady()) return E_FAIL;
  Animation& a = Screen().animation[channel];
  // A duration of 0 marks the channel idle, so passing 0 ms cancels a running animation and leaves
  // the colours where they are.
  a.duration = ms;
  a.startTick = GetTickCount();
  // Starting from the current values lets a new animation take over from an unfinished one without
  // a jump. Targets are stored unclamped; SetScreenChannel limits the blended values at each step.
  std::memcpy(a.start, ScreenCurrent(channel), sizeof(a.start));
  a.target[0] = r, a.target[1] = g, a.target[2] = b, a.target[3] = 0.0f;
  return S_OK;
}

HRESULT Set(ScreenChannel channel, float r, float g, float b, int apply) {
  if (!State().initialized) return E_FAIL;
  return SetScreenChannel(channel, r, g, b, apply);
}

}  // namespace

}  // namespace qoreffect

using namespace qoreffect;

// The setters act at once and return the upload's result. A nonzero apply also makes the values
// the channel's rest colour.
HRESULT qorEffect_SetBrightness(float r, float g, float b, int apply) { return Set(kBrightness, r, g, b, apply); }
HRESULT qorEffect_SetContrast(float r, float g, float b, int apply) { return Set(kContrast, r, g, b, apply); }
HRESULT qorEffect_SetGamma(float r, float g, float b, int apply) { return Set(kGamma, r, g, b, apply); }
HRESULT qorEffect_ReverseChannels(float r, float g, float b, int apply) { return Set(kReverse, r, g, b, apply); }
HRESULT qorEffect_MagnifyChannels(float r, float g, float b, int apply) { return Set(kMagnify, r, g, b, apply); }

// The Animate calls only record the animation; the screen changes when StepScreenColour next runs.
HRESULT qorEffect_AnimateBrightness(float r, float g, float b, uint32_t ms) { return Animate(kBrightness, r, g, b, ms); }
HRESULT qorEffect_AnimateContrast(float r, float g, float b, uint32_t ms) { return Animate(kContrast, r, g, b, ms); }
HRESULT qorEffect_AnimateGamma(float r, float g, float b, uint32_t ms) { return Animate(kGamma, r, g, b, ms); }
HRESULT qorEffect_AnimateReverse(float r, float g, float b, uint32_t ms) { return Animate(kReverse, r, g, b, ms); }
HRESULT qorEffect_AnimateMagnify(float r, float g, float b, uint32_t ms) { return Animate(kMagnify, r, g, b, ms); }

// The Create calls only register a flash under its name; the colours stay untouched until it is
// spawned and updated.
HRESULT qorEffect_CreateGBrightnessEffect(const char* name, float r, float g, float b, uint32_t total,
                                          uint32_t fadeIn, uint32_t fadeOut) {
  return CreateFlash(kBrightness, name, r, g, b, total, fadeIn, fadeOut);
}
HRESULT qorEffect_CreateGContrastEffect(const char* name, float r, float g, float b, uint32_t total, uint32_t fadeIn,
                                        uint32_t fadeOut) {
  return CreateFlash(kContrast, name, r, g, b, total, fadeIn, fadeOut);
}
HRESULT qorEffect_CreateGGammaEffect(const char* name, float r, float g, float b, uint32_t total, uint32_t fadeIn,
                                     uint32_t fadeOut) {
  return CreateFlash(kGamma, name, r, g, b, total, fadeIn, fadeOut);
}
HRESULT qorEffect_CreateGReverseEffect(const char* name, float r, float g, float b, uint32_t total, uint32_t fadeIn,
                                       uint32_t fadeOut) {
  return CreateFlash(kReverse, name, r, g, b, total, fadeIn, fadeOut);
}
HRESULT qorEffect_CreateGMagnifyEffect(const char* name, float r, float g, float b, uint32_t total, uint32_t fadeIn,
                                       uint32_t fadeOut) {
  return CreateFlash(kMagnify, name, r, g, b, total, fadeIn, fadeOut);
}

HRESULT qorEffect_CreateCustomGammaEffect(const char*, char**, int) { return S_OK; }
