// Vehicle drawing: per type, each vehicle at its level of detail with the
// weapons in its slots and its bounding cages, the refresh of the world frames
// of its weapon and effect slots (drawn or not), the shadows through the
// world's callback, and the damage pointers over the vehicles.
#include <cmath>

#include "qor/platform/d3dxmath.h"
#include "vehicle_device.h"
#include "vobject_internal.h"

namespace qorvehicle {

namespace {

constexpr float kVisibilityRadius = 3.0f;
constexpr uint32_t kCageWorld = 0xFFFF0000u;  // red: the world box
constexpr uint32_t kCageModel = 0xFF00FF00u;  // green: the model box
constexpr uint32_t kGreen = 0xFF00FF00u, kYellow = 0xFFFFFF00u, kRed = 0xFFFF0000u;
constexpr DWORD kAllClasses = 0xFFFFFFFFu;

// Up, direction and position: the second, third and fourth rows of m.
void StoreFrame(const D3DMATRIX& m, float* up, float* direction, float* position) {
  up[0] = m._21, up[1] = m._22, up[2] = m._23;
  direction[0] = m._31, direction[1] = m._32, direction[2] = m._33;
  position[0] = m._41, position[1] = m._42, position[2] = m._43;
}

// The component-wise blend of two ARGB colours at t (0..1).
uint32_t Blend(uint32_t from, uint32_t to, float t) {
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float a = float((from >> shift) & 0xFF), b = float((to >> shift) & 0xFF);
    out |= uint32_t(std::lround(a + (b - a) * t)) << shift;
  }
  return out;
}

void DrawCages(const Type* type, const D3DMATRIX& world, const D3DMATRIX& saved) {
  D3DVECTOR modelLo, modelHi, worldLo, worldHi;
  if (!HullBoxes(type, world, &modelLo, &modelHi, &worldLo, &worldHi)) return;
  DevSetWorld(saved);
  DevSetTexture(nullptr);
  DevDrawCage(worldLo, worldHi, kCageWorld);
  DevSetWorld(world);
  DevDrawCage(modelLo, modelHi, kCageModel);
}

// The weapons in the slots: drawn while the vehicle is visible (whether its
// hull is drawn or not); their slot frames are refreshed either way.
void DrawWeapons(Instance* instance, const D3DMATRIX& world, float distance) {
  const Type* type = instance->type;
  for (int c = 0; c < kClasses; ++c) {
    for (uint32_t s = 0; s < type->weaponSlotCount[c]; ++s) {
      VObjectInstance weapon = instance->weapons[c][s];
      if (!weapon) continue;
      const D3DMATRIX m = qorMatrix_Product(type->weaponSlots[c][s]->matrix, world);
      ModelData* model = nullptr;
      if (instance->visible && SUCCEEDED(qorVObject_GetModel(weapon, distance, &model)) && model) {
        DevSetWorld(m);
        qorModel_RenderModel(model, kAllClasses, 0);
      }
      SlotFrame& frame = instance->slotFrames[c][s];
      StoreFrame(m, frame.up, frame.direction, frame.position);
    }
  }
}

void RefreshEffectSlots(Instance* instance, const D3DMATRIX& world) {
  for (int32_t i = 0; i < instance->entryCount; ++i) {
    EffectSlotEntry& entry = instance->entries[i];
    StoreFrame(qorMatrix_Product(entry.slot->matrix, world), entry.up, entry.direction, entry.position);
  }
}

void DrawInstance(Instance* instance, const D3DMATRIX& saved, const float* camera) {
  const ModuleState& st = State();
  D3DMATRIX world{};
  qorVehicle_GetWorldMatrix(instance, &world);
  const float* p = instance->frame.position;
  instance->visible = st.visibility ? st.visibility(p, kVisibilityRadius, 1) : 1;
  const float dx = p[0] - camera[0], dy = p[1] - camera[1], dz = p[2] - camera[2];
  const float distance = st.lodBias * std::sqrt(dx * dx + dy * dy + dz * dz);
  if (instance->visible) {
    if (st.showBoxes) DrawCages(instance->type, world, saved);
    DevSetWorld(world);
    VehicleLOD* lod = ChooseLOD(instance->type, distance);
    if (instance->renderEnabled && lod && lod->model) qorModel_RenderModel(lod->model, kAllClasses, 0);
  }
  DrawWeapons(instance, world, distance);
  RefreshEffectSlots(instance, world);
  DevSetWorld(saved);
  DoorPhysicDebugRender(instance);
}

void DrawType(Type* type, const float* camera) {
  D3DMATRIX saved{};
  DevGetWorld(&saved);
  for (Instance* instance = type->instances; instance; instance = instance->next) DrawInstance(instance, saved, camera);
  VehicleShadowCallback shadow = State().shadow;
  if (!shadow) return;
  DevSetTexture(type->shadow);
  DevSetLighting(false);
  for (Instance* instance = type->instances; instance; instance = instance->next)
    if (instance->renderEnabled && instance->visible)
      shadow(instance->frame.position, instance->frame.direction, instance->frame.up, type->radius);
  DevSetLighting(true);
  // Models without maps drawn next (terrain objects, other hulls) must not
  // pick up the shadow's texture.
  DevSetTexture(nullptr);
}

}  // namespace

bool HullBoxes(const Type* type, const D3DMATRIX& world, D3DVECTOR* modelLo, D3DVECTOR* modelHi, D3DVECTOR* worldLo,
               D3DVECTOR* worldHi) {
  ModelData* hull = type->lods ? type->lods->model : nullptr;
  if (!hull || FAILED(qorModel_GetAABB(hull, modelLo, modelHi))) return false;
  const D3DXMATRIX m(world);
  for (int corner = 0; corner < 8; ++corner) {
    const D3DXVECTOR3 v(corner & 1 ? modelHi->x : modelLo->x, corner & 2 ? modelHi->y : modelLo->y,
                        corner & 4 ? modelHi->z : modelLo->z);
    D3DXVECTOR3 w;
    D3DXVec3TransformCoord(&w, &v, &m);
    if (corner == 0) {
      *worldLo = w;
      *worldHi = w;
      continue;
    }
    worldLo->x = std::fmin(worldLo->x, w.x), worldHi->x = std::fmax(worldHi->x, w.x);
    worldLo->y = std::fmin(worldLo->y, w.y), worldHi->y = std::fmax(worldHi->y, w.y);
    worldLo->z = std::fmin(worldLo->z, w.z), worldHi->z = std::fmax(worldHi->z, w.z);
  }
  return true;
}

uint32_t PointerColour(float damagePercent) {
  const float d = damagePercent * 0.01f;
  return d >= 0.5f ? Blend(kYellow, kRed, (d - 0.5f) / 0.5f) : Blend(kGreen, kYellow, d / 0.5f);
}

}  // namespace qorvehicle

using namespace qorvehicle;

HRESULT qorVehicle_Render() {
  ModuleState& st = State();
  if (!st.initialized) return E_FAIL;
  DevSetLighting(true);
  D3DMATRIX view{};
  DevGetView(&view);
  D3DXMATRIX inverse;
  const D3DXMATRIX v(view);
  if (!D3DXMatrixInverse(&inverse, nullptr, &v)) inverse = D3DXMATRIX(view);
  const float camera[3] = {inverse._41, inverse._42, inverse._43};
  for (Type* type = st.types; type; type = type->next) DrawType(type, camera);
  DevSetLighting(false);
  DoorPhysicRender();
  return S_OK;
}

HRESULT qorVehicle_RenderPointers() {
  ModuleState& st = State();
  if (!st.initialized) return E_FAIL;
  if (!st.pointers) return S_OK;
  DevBeginPointers(st.pointer);
  for (Type* type = st.types; type; type = type->next)
    for (Instance* instance = type->instances; instance; instance = instance->next)
      if (instance->visible) DevPushPointer(instance->frame.position, PointerColour(instance->damage));
  DevEndPointers();
  return S_OK;
}
