// Fire effects: muzzle sprites and crossed quads that appear when a fire block
// plays and follow the weapon through the fire callback for their life.
#include <cmath>

#include "hits/hit_effects.h"
#include "qor/kernel/stream3d.h"

namespace qoreffect {

namespace {

// One camera-facing sprite, brightest when the muzzle points at the camera.
class FlareFireEffect : public FireEffect {
 public:
  // size is a half extent, since Update passes it for both axes with a factor of 1 on each side.
  // An exponent of 0 or less turns the view-dependent dimming off.
  float size, exponent;
  FlareFireEffect(const char* name, const char* textureName, float s, float e, uint32_t lifeMs, uint32_t fadeOutMs,
                  uint32_t argb, uint32_t f)
      : FireEffect(name, f, sizeof(FireInstance), textureName, lifeMs, fadeOutMs, argb), size(s), exponent(e) {}
  void Update() override {
    if (BeginIteration()) return;
    const ModuleState& st = State();
    BeginSpriteStream(texture, blendCode, colourOpCode);
    AgeInstances<FireInstance>(*this, life, [&](FireInstance* instance) {
      UpdatePlacement(instance);
      float fade = SpriteFade(*this, instance->age);
      // The absolute value makes a muzzle pointing straight away as bright as one pointing at the
      // camera, and keeps pow from getting a negative base, which gives NaN for a fractional
      // exponent. A dot product of 0.5 with exponent 2 leaves a quarter of the fade.
      if (exponent > 0.0f) fade *= std::pow(std::fabs(Dot(instance->direction, st.towardCamera)), exponent);
      qor3DStream_SPushLTRB(instance->position, size, size, GetInstanceColor(fade), instance->spinAngle, 1, 1, 1, 1);
    });
    EndSpriteStream();
  }
};

// Adds the length drawn at random for each shot. The FireInstance part lets the base class code
// work on the same slot.
struct SpecialFireInstance : FireInstance {
  float length;
};

// Two crossed quads stretched along the muzzle direction, fading when seen end-on.
class SpecialFireEffect : public FireEffect {
 public:
  // minLength and maxLength are computed from lengthVariance in the initialiser list, so
  // lengthVariance has to stay declared before them. A length of 10 with 20 percent variance gives
  // 8 to 12.
  float halfWidth1, halfWidth2, length, exponent, lengthVariance, minLength, maxLength;
  SpecialFireEffect(const char* name, const char* textureName, float width1, float width2, float len,
                    int variancePercent, uint32_t lifeMs, uint32_t fadeOutMs, float e, uint32_t argb, uint32_t f)
      : FireEffect(name, f, sizeof(SpecialFireInstance), textureName, lifeMs, fadeOutMs, argb),
        halfWidth1(width1 / 2),
        halfWidth2(width2 / 2),
        length(len),
        exponent(e),
        lengthVariance(float(variancePercent) / 100.0f),
        minLength((1.0f - lengthVariance) * len),
        maxLength((1.0f + lengthVariance) * len) {}
  void* Spawn() override {
    // The cast holds because the constructor passes sizeof(SpecialFireInstance) as the slot size.
    // Null from the base is handed on to the caller.
    auto* instance = static_cast<SpecialFireInstance*>(FireEffect::Spawn());
    if (instance) instance->length = RandomFloat(minLength, maxLength);
    return instance;
  }
  void Update() override {
    if (BeginIteration()) return;
    const ModuleState& st = State();
    BeginFaceStream(texture, blendCode, colourOpCode);
    DevSetStage0Clamp(true);
    AgeInstances<SpecialFireInstance>(*this, life, [&](SpecialFireInstance* instance) {
      UpdatePlacement(instance);
      float fade = SpriteFade(*this, instance->age);
      // The quads start at half size and grow linearly towards full size: age 50 of a 100 ms life
      // gives 0.75.
      float g = 0.5f + 0.5f * float(instance->age) / float(life);
      const float* d = instance->direction;
      const float* up = instance->up;
      float side[3];
      Cross(d, up, side);
      float L[3], U[3], S[3];
      for (int i = 0; i < 3; ++i) {
        L[i] = d[i] * instance->length * g;
        U[i] = up[i] * halfWidth2 * g;
        S[i] = side[i] * halfWidth1 * g;
      }
      // The reverse of the flare's rule: with exponent 1, a dot product of 0.8 leaves 0.2 of the
      // fade, while a view from the side keeps all of it.
      if (exponent > 0.0f) fade *= 1.0f - std::pow(std::fabs(Dot(d, st.towardCamera)), exponent);
      uint32_t colour = GetInstanceColor(fade);
      const float* P = instance->position;
      // Both quads share the line from the muzzle position to position plus L. The first spreads
      // along up by halfWidth2, the second along side by halfWidth1.
      for (const float* across : {U, S}) {
        float a[3], b[3], c[3], e[3];
        for (int i = 0; i < 3; ++i) {
          a[i] = P[i] + across[i];
          b[i] = P[i] - across[i];
          c[i] = a[i] + L[i];
          e[i] = b[i] + L[i];
        }
        qor3DStream_FPush(a, b, c, e, colour, 0.0f, 0.0f, 1.0f, 1.0f);
      }
    });
    EndFaceStream();
    // Clamping is undone only after the stream has ended, so it covers the quads pushed into it.
    DevSetStage0Clamp(false);
  }
};

}  // namespace

}  // namespace qoreffect

using namespace qoreffect;

HRESULT qorEffect_CreateFlareFireEffect(const char* name, const char* texture, float size, float exponent,
                                        uint32_t lifeMs, uint32_t fadeOutMs, uint32_t colour, uint32_t flags,
                                        uint32_t poolSize) {
  // The effect is constructed only once the check has passed, so a refused call has no object to
  // release.
  if (FAILED(CheckCreation(kFireList, name, {size, exponent}))) return E_FAIL;
  return FinishCreation(kFireList, new FlareFireEffect(name, texture, size, exponent, lifeMs, fadeOutMs, colour, flags),
                        poolSize, 0xFFFFFFFFu);
}

HRESULT qorEffect_CreateSpecialFireEffect(const char* name, const char* texture, float width1, float width2,
                                          float length, int lengthVariancePercent, uint32_t lifeMs,
                                          uint32_t fadeOutMs, float exponent, uint32_t colour, uint32_t flags,
                                          uint32_t poolSize) {
  if (FAILED(CheckCreation(kFireList, name, {width1, width2, length, exponent}))) return E_FAIL;
  return FinishCreation(kFireList,
                        new SpecialFireEffect(name, texture, width1, width2, length, lengthVariancePercent, lifeMs,
                                              fadeOutMs, exponent, colour, flags),
                        poolSize, 0xFFFFFFFFu);
}
