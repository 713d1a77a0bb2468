// Test hooks of the vehicle library (see qor/vehicle/vehicle_test.h).
#include <cstring>

#include "qor/vehicle/vehicle_test.h"
#include "vehicle_internal.h"

using namespace qorvehicle;

// Copies the state of the module, a type or an instance into plain structures that a test can
// inspect, and lets a test override one instance's visible flag. The readers change nothing in the
// library. Each one clears its output only after its arguments pass, so a refused call leaves the
// caller's structure as it was and the counts start from zero.
void qorVehicleTest_GetModule(QorVehicleTestModule* module) {
  if (!module) return;
  // No check for initialization: the state object exists from its first use, so a test can also
  // read it before the start and after the end.
  const ModuleState& st = State();
  *module = QorVehicleTestModule{};
  module->initialized = st.initialized;
  module->showBoxes = st.showBoxes;
  module->physics = st.physics;
  module->pointers = st.pointers;
  module->lodBias = st.lodBias;
  module->lastTick = st.clock.lastTick;
  module->frameMs = st.clock.ms;
  module->frameSeconds = st.clock.seconds;
  module->typeOpen = st.open ? 1 : 0;
  // The order is fixed: validate, surface, shadow, visibility. A callback that is not set reads as
  // null.
  module->callbacks[0] = reinterpret_cast<void*>(st.validate);
  module->callbacks[1] = reinterpret_cast<void*>(st.surface);
  module->callbacks[2] = reinterpret_cast<void*>(st.shadow);
  module->callbacks[3] = reinterpret_cast<void*>(st.visibility);
  module->pointerTexture = st.pointer;
}

HRESULT qorVehicleTest_GetType(VehicleType handle, QorVehicleTestType* out) {
  if (!handle || !out) return E_FAIL;
  const Type* type = AsType(handle);
  *out = QorVehicleTestType{};
  out->radius = type->radius;
  std::memcpy(out->eye, type->eye, sizeof(out->eye));
  // The hull is the first link of this chain, so a type with a hull and two further levels reports
  // 3.
  for (VehicleLOD* lod = type->lods; lod; lod = lod->next) ++out->lodCount;
  for (int c = 0; c < kClasses; ++c) out->weaponSlots[c] = int32_t(type->weaponSlotCount[c]);
  out->effectSlots = type->effectSlotCount;
  // The count above is reported in full, but matrices are copied only as far as the output array
  // reaches.
  for (int32_t i = 0; i < type->effectSlotCount && i < QORVEHICLE_MAX_EFFECTSLOTS; ++i)
    std::memcpy(out->effectSlotMatrices[i], &type->effectSlots[i]->matrix, sizeof(out->effectSlotMatrices[i]));
  out->damageDepth = type->damageDepth;
  out->hitPoints = type->hitPoints;
  std::memcpy(out->shadowName, type->shadowName, sizeof(out->shadowName));
  out->shadowTexture = type->shadow;
  std::memcpy(out->destructionBlock, type->destructionBlock, sizeof(out->destructionBlock));
  for (Instance* instance = type->instances; instance; instance = instance->next) ++out->instanceCount;
  out->physic = type->physic;
  return S_OK;
}

HRESULT qorVehicleTest_GetInstance(VehicleInstance handle, QorVehicleTestInstance* out) {
  if (!handle || !out) return E_FAIL;
  const Instance* in = AsInstance(handle);
  *out = QorVehicleTestInstance{};
  out->damageLevel = in->damageLevel;
  out->hitPoints = in->hitPoints;
  out->cruiseSign = in->cruiseSign;
  out->strafeSign = in->strafeSign;
  out->appliedCruise = in->appliedCruise;
  out->appliedStrafe = in->appliedStrafe;
  out->surface = in->surface;
  out->renderEnabled = in->renderEnabled;
  out->visible = in->visible;
  out->entryCount = in->entryCount;
  for (int32_t i = 0; i < in->entryCount; ++i) {
    out->ub[i] = in->entries[i].ub;
    out->timer[i] = in->entries[i].timer;
  }
  out->id = in->id;
  return S_OK;
}

HRESULT qorVehicleTest_SetVisible(VehicleInstance handle, int32_t visible) {
  if (!handle) return E_FAIL;
  // The flag lasts until the next qorVehicle_Render, which sets it again from the visibility
  // callback, or to 1 without one. Until then qorVehicle_RenderPointers goes by the value set
  // here.
  AsInstance(handle)->visible = visible;
  return S_OK;
}
