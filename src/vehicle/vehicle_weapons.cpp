// Weapons on vehicle instances: loading weapons into the type's slots,
// selection by weapon, fire modes and firing per weapon class.
#include "vobject_internal.h"

namespace qorvehicle {

namespace {

// Every weapon in a slot learns where the slot is from the slot's frame,
// which the vehicle's drawing refreshes.
void WeaponSlotQuery(void* user, float* position, float* direction, float* up) {
  // The pointer is the address of a frame inside the instance, handed over by MakeWeapon, so the
  // instance must stay in place as long as its weapons live. The values are those of the last
  // drawing.
  const SlotFrame* frame = static_cast<const SlotFrame*>(user);
  for (int i = 0; i < 3; ++i) {
    position[i] = frame->position[i];
    direction[i] = frame->direction[i];
    up[i] = frame->up[i];
  }
}

// Guards the arrays indexed by class. The slot is not checked here; SelectBy and LoadOne do that.
bool ValidClass(VehicleInstance instance, int32_t weaponClass) {
  return instance && weaponClass >= 0 && weaponClass < kClasses;
}

uint32_t SlotCount(const Instance* instance, int32_t weaponClass) {
  return instance->type->weaponSlotCount[weaponClass];
}

// Flags and count change together: qorVehicle_FireWeapon divides by the count, so it has to match
// the number of flags set.
void ClearSelection(Instance* instance, int32_t c) {
  for (int32_t& flag : instance->selected[c]) flag = 0;
  instance->selectedCount[c] = 0;
}

// Selects every slot of the class that carries the same weapon as slot s.
HRESULT SelectBy(Instance* instance, int32_t c, uint32_t s) {
  const uint32_t count = SlotCount(instance, c);
  // Checked before the old selection is cleared, so choosing an empty or unknown slot leaves the
  // selection as it was.
  if (s >= count || !instance->weapons[c][s]) return E_FAIL;
  ClearSelection(instance, c);
  // With weapons A, B, A in the slots, choosing slot 0 flags slots 0 and 2 and gives a count of 2.
  const VObjectInstance chosen = instance->weapons[c][s];
  for (uint32_t i = 0; i < count; ++i) {
    if (!qorVObject_InstancesEqual(instance->weapons[c][i], chosen)) continue;
    instance->selected[c][i] = 1;
    ++instance->selectedCount[c];
  }
  return S_OK;
}

VObjectInstance MakeWeapon(Instance* instance, int32_t c, uint32_t s, const char* name) {
  VObjectInstance weapon = nullptr;
  if (FAILED(qorVObject_CreateWeaponInstance(name, WeaponSlotQuery, &instance->slotFrames[c][s], &weapon)))
    return nullptr;
  // Its shells leave this vehicle and never hit it.
  if (WeaponInstance* gun = AsObjectInstance(weapon)->AsWeapon()) gun->vehicle = instance->id;
  return weapon;
}

// The slot takes over the new weapon, and the one it held is destroyed first.
void Store(Instance* instance, int32_t c, uint32_t s, VObjectInstance weapon) {
  ReleaseWeaponInstance(&instance->weapons[c][s]);
  instance->weapons[c][s] = weapon;
}

HRESULT LoadAll(Instance* instance, int32_t c, const char* name) {
  const uint32_t count = SlotCount(instance, c);
  if (!name) {
    for (uint32_t s = 0; s < count; ++s) ReleaseWeaponInstance(&instance->weapons[c][s]);
    ClearSelection(instance, c);
    return S_OK;
  }
  for (uint32_t s = 0; s < count; ++s) {
    // Made before the slot's old weapon is released, so a failure leaves this slot and the later
    // ones as they were, while earlier slots already hold the new weapon.
    VObjectInstance weapon = MakeWeapon(instance, c, s, name);
    if (!weapon) return E_FAIL;
    Store(instance, c, s, weapon);
  }
  // All slots now carry the same weapon, so choosing by slot 0 selects them all. In a class
  // without slots this selects nothing and the load still succeeds.
  SelectBy(instance, c, 0);
  return S_OK;
}

HRESULT LoadOne(Instance* instance, int32_t c, uint32_t s, const char* name) {
  const uint32_t count = SlotCount(instance, c);
  if (s >= count) return E_FAIL;
  if (name) {
    VObjectInstance weapon = MakeWeapon(instance, c, s, name);
    if (!weapon) return E_FAIL;
    Store(instance, c, s, weapon);
    // Loading also selects: the new weapon becomes the choice, together with equal weapons in
    // other slots.
    return SelectBy(instance, c, s);
  }
  ReleaseWeaponInstance(&instance->weapons[c][s]);
  // The emptied slot leaves the selection by hand, keeping the count equal to the flags.
  if (instance->selected[c][s]) {
    instance->selected[c][s] = 0;
    --instance->selectedCount[c];
  }
  // A weapon still selected in another slot stays the choice; failing that, the first loaded slot
  // is chosen. With A, B and A selected, emptying slot 0 keeps the A in slot 2, and emptying that
  // too moves the choice to B.
  for (uint32_t i = 0; i < count; ++i)
    if (instance->selected[c][i]) return SelectBy(instance, c, i);
  for (uint32_t i = 0; i < count; ++i)
    if (instance->weapons[c][i]) return SelectBy(instance, c, i);
  return S_OK;
}

}  // namespace

// Takes the slot's address so that the slot becomes null with the weapon's end; the other methods
// test for null to tell whether a slot is loaded.
void ReleaseWeaponInstance(VObjectInstance* weapon) {
  qorVObject_DestroyInstance(*weapon);
  *weapon = nullptr;
}

}  // namespace qorvehicle

using namespace qorvehicle;

HRESULT qorVehicle_LoadWeapon(VehicleInstance instance, int32_t weaponClass, uint16_t slot, const char* weaponName) {
  if (!ValidClass(instance, weaponClass)) return E_FAIL;
  Instance* in = AsInstance(instance);
  if (slot == QORVEHICLE_ALL_SLOTS) return LoadAll(in, weaponClass, weaponName);
  return LoadOne(in, weaponClass, slot, weaponName);
}

HRESULT qorVehicle_SelectWeapon(VehicleInstance instance, int32_t weaponClass, uint16_t slot) {
  if (!ValidClass(instance, weaponClass)) return E_FAIL;
  return SelectBy(AsInstance(instance), weaponClass, slot);
}

HRESULT qorVehicle_SetFireMode(VehicleInstance instance, int32_t weaponClass, int32_t fireMode) {
  if (!ValidClass(instance, weaponClass)) return E_FAIL;
  // Read when firing is switched on, so a change during fire counts from the next start.
  AsInstance(instance)->fireMode[weaponClass] = fireMode;
  return S_OK;
}

HRESULT qorVehicle_GetNumSlots(VehicleInstance instance, int32_t weaponClass, uint16_t* count) {
  if (!ValidClass(instance, weaponClass) || !count) return E_FAIL;
  *count = uint16_t(SlotCount(AsInstance(instance), weaponClass));
  return S_OK;
}

HRESULT qorVehicle_FireWeapon(VehicleInstance instance, int32_t weaponClass, int32_t on) {
  if (!ValidClass(instance, weaponClass)) return E_FAIL;
  Instance* in = AsInstance(instance);
  const int32_t c = weaponClass;
  // A repeated request changes nothing, so holding fire does not work out the phases anew.
  if (in->firing[c] == on) return S_OK;
  const uint32_t count = SlotCount(in, c);
  if (on) {
    // Number the selected loaded slots; k is the one that fired longest ago.
    const float step = in->fireMode[c] == QORVEHICLE_FIRE_TOGETHER || in->selectedCount[c] <= 0
                           ? 0.0f
                           : 1.0f / float(in->selectedCount[c]);
    int32_t k = 0, j = 0;
    uint32_t oldest = 0;
    for (uint32_t s = 0; s < count; ++s) {
      if (!in->selected[c][s] || !in->weapons[c][s]) continue;
      uint32_t tick = 0;
      qorVObject_GetLastFireTime(in->weapons[c][s], &tick);
      // The first weapon counts whatever its tick, and on equal ticks the earlier slot stays.
      if (j == 0 || tick < oldest) {
        oldest = tick;
        k = j;
      }
      ++j;
    }
    // The second pass skips the same slots as the first, so that j numbers the same weapons and
    // can be compared with k.
    j = 0;
    for (uint32_t s = 0; s < count; ++s) {
      if (!in->selected[c][s] || !in->weapons[c][s]) continue;
      // Spreads the weapons over one cycle, starting at the one idle longest. With three selected
      // and k = 1, the step is 1/3 and the phases are 2/3, 0 and 1/3: the first comes out at -1/3
      // and is wrapped by adding 1. When firing together the step is 0, so all get phase 0.
      float phase = float(j - k) * step;
      if (phase < 0) phase += 1.0f;
      qorVObject_Fire(in->weapons[c][s], 1, phase);
      ++j;
    }
  } else {
    for (uint32_t s = 0; s < count; ++s)
      if (in->selected[c][s] && in->weapons[c][s]) qorVObject_Fire(in->weapons[c][s], 0, 0);
  }
  in->firing[c] = on;
  return S_OK;
}
