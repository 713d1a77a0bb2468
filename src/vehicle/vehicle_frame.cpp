// The vehicle frame: the world's callbacks, the per-frame update with its clock,
// the switching of surface effects and the effect slots' play timers.
#include "qor/platform/system.h"
#include "vehicle_internal.h"
#include "vobject_internal.h"

namespace qorvehicle {

namespace {

constexpr float kAirborneHeight = 5.0f;  // above the ground: no surface effects

// Switches the six effect classes of one surface. With on false all six go off whatever the signs
// are, so the caller can clear a surface without knowing which of them were playing.
void SwitchSurface(Instance* instance, int32_t kind, bool on) {
  if (kind != 1 && kind != 3) return;  // road and airborne have no effects
  // The water classes lie 20 above their ground counterparts, so one list serves both; the class
  // values must keep that distance.
  const int32_t base = kind == 1 ? 0 : 20;
  // Reads the applied signs, while the direction classes read the current ones. The two agree when
  // switching on, because UpdateSurfaceEffects copies them first.
  const bool moving = instance->appliedCruise != 0 || instance->appliedStrafe != 0;
  const int32_t cruise = instance->cruiseSign, strafe = instance->strafeSign;
  SwitchEffectClass(instance, QORVEHICLE_EC_GROUND_STANDING + base, on && !moving);
  SwitchEffectClass(instance, QORVEHICLE_EC_GROUND_MOVING + base, on && moving);
  SwitchEffectClass(instance, QORVEHICLE_EC_GROUND_FORWARD + base, on && cruise > 0);
  SwitchEffectClass(instance, QORVEHICLE_EC_GROUND_BACKWARD + base, on && cruise < 0);
  SwitchEffectClass(instance, QORVEHICLE_EC_GROUND_RIGHT + base, on && strafe > 0);
  SwitchEffectClass(instance, QORVEHICLE_EC_GROUND_LEFT + base, on && strafe < 0);
}

}  // namespace

// Acts on a change of surface or control sign; without a surface callback the instance keeps the
// effects it has.
void UpdateSurfaceEffects(Instance* instance) {
  VehicleSurfaceCallback surface = State().surface;
  if (!surface) return;
  float height = 0, normal[3] = {0, 1, 0};
  uint32_t flags = 0;
  const float* p = instance->frame.position;
  surface(p[0], p[2], &height, normal, &flags);
  // The margin is exclusive: over ground at height 10, a vehicle at 15 still takes the kind from
  // the flags, and one at 15.1 counts as airborne, kind 0.
  const int32_t kind = p[1] > height + kAirborneHeight ? 0 : int32_t(flags);
  if (kind != instance->surface) {
    // The old surface goes off before its kind is overwritten, since nothing else remembers which
    // classes were on.
    SwitchSurface(instance, instance->surface, false);
    instance->surface = kind;
  } else if (instance->appliedCruise == instance->cruiseSign && instance->appliedStrafe == instance->strafeSign) {
    // Nothing changed, so the classes are left alone. Switching them again each frame would reset
    // their timers in SwitchEffectClass, and a play limit would never be reached.
    return;
  }
  instance->appliedCruise = instance->cruiseSign;
  instance->appliedStrafe = instance->strafeSign;
  SwitchSurface(instance, kind, true);
}

// Counts play time for slots that have a limit and are playing now. The timer goes back to zero in
// SwitchEffectClass, not here.
void UpdateEffectTimers(Instance* instance, uint32_t frameMs) {
  for (int32_t i = 0; i < instance->entryCount; ++i) {
    EffectSlotEntry& entry = instance->entries[i];
    if (!entry.ub || entry.slot->parameter == 0) continue;
    uint32_t mode = QOREFFECT_PLAYMODE_OFF;
    if (FAILED(qorEffect_GetUBInstancePlayMode(entry.ub, &mode)) || mode != QOREFFECT_PLAYMODE_ON) continue;
    entry.timer += frameMs;
    // The limit must be exceeded: with a limit of 1,000 and frames of 100 ms, the effect stops on
    // the eleventh frame, at 1,100.
    if (entry.timer > entry.slot->parameter) qorEffect_PlayUBInstance(entry.ub, QOREFFECT_PLAYMODE_OFF);
  }
}

}  // namespace qorvehicle

using namespace qorvehicle;

// Like the three setters below, it fails before initialization and accepts null, which removes the
// callback.
HRESULT qorVehicle_SetValidateCallback(VehicleValidateCallback callback) {
  if (!State().initialized) return E_FAIL;
  State().validate = callback;
  return S_OK;
}

HRESULT qorVehicle_SetSurfaceCallback(VehicleSurfaceCallback callback) {
  if (!State().initialized) return E_FAIL;
  State().surface = callback;
  return S_OK;
}

HRESULT qorVehicle_SetShadowCallback(VehicleShadowCallback callback) {
  if (!State().initialized) return E_FAIL;
  State().shadow = callback;
  return S_OK;
}

HRESULT qorVehicle_SetVisibilityCallback(VehicleVisibilityCallback callback) {
  if (!State().initialized) return E_FAIL;
  State().visibility = callback;
  return S_OK;
}

// Without a callback the outputs keep what the caller put in them, so the caller should preset
// them.
void qorVehicle_Surface(float x, float z, float* height, float* normal, uint32_t* flags) {
  VehicleSurfaceCallback surface = State().surface;
  if (!surface) return;
  // The callback writes all three; scratch space stands in for a null output.
  float h = 0, n[3] = {0, 1, 0};
  uint32_t f = 0;
  surface(x, z, height ? height : &h, normal ? normal : n, flags ? flags : &f);
}

int qorVehicle_Validate(const float* from, const float* to, float radius) {
  VehicleValidateCallback validate = State().validate;
  return validate && from && to ? validate(from, to, radius) : 0;
}

HRESULT qorVehicle_Update() {
  ModuleState& st = State();
  if (!st.initialized) return E_FAIL;
  // A frame the clock skips is still a success; nothing at all is updated in it.
  if (!st.clock.Step(GetTickCount())) return S_OK;
  // The AI runs before the vehicles, so controls it sets are in place for this frame's physics and
  // surface effects.
  DoorAIUpdate(st.clock.seconds);
  for (Type* type = st.types; type; type = type->next) {
    for (Instance* instance = type->instances; instance; instance = instance->next) {
      if (st.physics) DoorPhysicUpdate(instance, st.clock.seconds);
      UpdateSurfaceEffects(instance);
      UpdateEffectTimers(instance, st.clock.ms);
    }
  }
  // Collisions come after the whole loop, once every vehicle has had its own update. The physics
  // switch tested in the loop does not hold this call back.
  DoorPhysicUpdateCollisions(st.clock.seconds);
  return S_OK;
}

HRESULT qorVehicle_RestartClock(DWORD lastTick) {
  ModuleState& st = State();
  if (!st.initialized) return E_FAIL;
  st.clock.Restart(lastTick);
  // The vehicle objects run on a clock of their own, which must restart from the same tick to stay
  // in step with this one.
  Objects().clock.Restart(lastTick);
  return S_OK;
}
