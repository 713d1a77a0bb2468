// Vehicle instances: creation, placement, controls and their effect classes,
// damage levels and the destruction sequence.
#include <cstring>

#include "qor/kernel/console.h"
#include "qor/utils/vec3.h"
#include "vehicle_internal.h"

namespace qorvehicle {

namespace {

// A null on either side skips the copy. ReadFrame and WriteFrame rely on this to let callers leave
// out vectors.
void Copy3(float* to, const float* from) {
  if (to && from) std::memcpy(to, from, 3 * sizeof(float));
}

using qorutils::Cross;
using qorutils::Dot;

// Zero gives 0, and so does a NaN, for which both comparisons are false.
int Sign(float value) { return value > 0 ? 1 : value < 0 ? -1 : 0; }

// Placement of a slot's user effect: the slot's current vectors; drawn while
// the vehicle is render-enabled and was visible at its last visibility test.
int VehicleEffectSlotQuery(float* position, float* axisA, float* axisB, void* appData) {
  EffectSlotEntry* entry = static_cast<EffectSlotEntry*>(appData);
  Copy3(position, entry->position);
  Copy3(axisA, entry->direction);
  Copy3(axisB, entry->up);
  return entry->instance->renderEnabled && entry->instance->visible ? 1 : 0;
}

// Frees every slot's user-block instance and the entry block.
void ReleaseEffectSlots(Instance* instance) {
  // The user-block instances go before the entries, because each was created with the address of
  // its entry as callback data. Afterwards the null pointer and zero count make SwitchEffectClass
  // a loop over nothing.
  for (int32_t i = 0; i < instance->entryCount; ++i)
    if (instance->entries[i].ub) qorEffect_FreeUBInstance(instance->entries[i].ub);
  delete[] instance->entries;
  instance->entries = nullptr;
  instance->entryCount = 0;
}

void ReleaseWeapons(Instance* instance) {
  for (auto& weapons : instance->weapons)
    for (VObjectInstance& weapon : weapons) ReleaseWeaponInstance(&weapon);
}

// Walks the links rather than the instances, so the head of the chain needs no case of its own. An
// instance that is not in the chain leaves it unchanged.
void Unlink(Instance* instance) {
  Instance** link = &instance->type->instances;
  while (*link && *link != instance) link = &(*link)->next;
  if (*link) *link = instance->next;
  instance->next = nullptr;
}

// Runs one of the mission's hooks. The console hands a command as many
// arguments as it was registered to take, so every call passes the most a
// command can have (the rest empty): a hook registered for more than the
// vehicle gives reads empty words, never past the call's arguments.
void MissionHook(const char* word, const char* first, const char* second) {
  qorConsole_ExecuteCommand(word, first, second, "", "", "", "", "", "", "", "", "", "", "", "", "", "");
}

// The destruction sequence, with the mission's hooks around it. The hooks run
// console commands inside this call; one that destroys the same vehicle again
// finds it being destroyed and leaves it alone.
void DestroySequence(Instance* instance) {
  if (instance->beingDestroyed) return;
  // Set before the first hook runs, since that hook may already try to destroy this vehicle or add
  // damage to it.
  instance->beingDestroyed = true;
  Type* type = instance->type;
  // At this point the vehicle is still linked and complete, so the hook can find it by name.
  // Looking it up by id already gives null.
  MissionHook("Mission:StartVehicleDestruction", type->name, instance->name);
  if (type->destructionBlock[0]) {
    // The effect is handed copies, so none of its arguments point into the instance that is freed
    // below.
    float position[3], direction[3], up[3];
    Copy3(position, instance->frame.position);
    Copy3(direction, instance->frame.direction);
    Copy3(up, instance->frame.up);
    qorEffect_PlayHitBlock(type->destructionBlock, position, direction, up);
  }
  // DeleteInstance does not touch the chain, so the instance has to leave it first; otherwise the
  // next walk over the type's instances would read freed memory.
  Unlink(instance);
  DeleteInstance(instance);
  // The vehicle is gone by now, so the closing hook gets empty words instead of its names.
  MissionHook("Mission:EndVehicleDestruction", "", "");
}

// The answer of physics is dropped: a control call succeeds and switches its effects even when the
// physics module is missing.
void SendControl(Instance* instance, int32_t action, float value, void* pointer) {
  DoorPhysicAction(instance, action, value, pointer);
}

// Stores the exact percentage but switches effects by level: from 15 it is level 1, from 45 level
// 2, from 75 level 3 and from 95 level 4. For example, 80 gives level 3.
void SetDamageLevel(Instance* instance, float percent) {
  instance->damage = percent;
  const int32_t level = percent >= 95 ? 4 : percent >= 75 ? 3 : percent >= 45 ? 2 : percent >= 15 ? 1 : 0;
  // Within the same level the effects keep playing; switching them again would reset their timers.
  if (level == instance->damageLevel) return;
  instance->damageLevel = level;
  const int32_t depth = instance->type->damageDepth;
  // Class 101 + k is on at level k + 1, and at deeper levels while the depth reaches back to it.
  for (int32_t k = 0; k < 4; ++k) {
    // How many levels back this class lies. At level 3 with depth 1, class k = 0 is 2 behind and
    // goes off, k = 1 is 1 behind and stays on, k = 2 is the current level and is on, and k = 3 is
    // not reached yet. With depth 0 just the current level's class plays.
    const int32_t behind = level - (k + 1);
    const bool on = level >= k + 1 && depth >= behind;
    SwitchEffectClass(instance, QORVEHICLE_EC_DAMAGE1 + k, on);
  }
}

}  // namespace

// Searches the instances of all types, which makes a vehicle name unique across the library, as
// creation refuses a name found here.
Instance* FindInstance(const char* name) {
  if (!name) return nullptr;
  for (Type* type = State().types; type; type = type->next)
    for (Instance* instance = type->instances; instance; instance = instance->next)
      if (SameName(instance->name, name)) return instance;
  return nullptr;
}

void DeleteInstance(Instance* instance) {
  // DestroySequence has set this already, but a type being deleted comes here directly. With the
  // flag set, lookup by id and added damage ignore the vehicle while the modules are being told.
  instance->beingDestroyed = true;
  // Its weapons and its effect slots' instances first, then the modules that
  // keep it are told, so nothing keeps pointing at it.
  ReleaseWeapons(instance);
  ReleaseEffectSlots(instance);
  // The modules are told while the instance's memory is still valid, but its weapons and effect
  // entries are already gone. They must drop their pointers during these calls, as the instance is
  // freed at the end.
  DoorWorldOnVehicleDestruction(instance);
  DoorPhysicOnVehicleDestruction(instance);
  DoorAIOnVehicleDestruction(instance);
  // The record is destroyed after physics has been told about the vehicle. It is null when physics
  // never supplied one, and then there is nothing to destroy.
  if (instance->physic) DoorPhysicDestroyInstance(instance->physic);
  instance->physic = nullptr;
  delete instance;
}

// Several slots may share a class, and all of them are switched. Slots whose effect could not be
// created have a null ub and are passed over.
void SwitchEffectClass(Instance* instance, int32_t effectClass, bool on) {
  for (int32_t i = 0; i < instance->entryCount; ++i) {
    EffectSlotEntry& entry = instance->entries[i];
    if (!entry.ub || entry.slot->effectClass != effectClass) continue;
    qorEffect_PlayUBInstance(entry.ub, on ? QOREFFECT_PLAYMODE_ON : QOREFFECT_PLAYMODE_OFF);
    // Reset in both directions, so the play limit counts from the latest switch. Switching on a
    // class that is already on therefore extends its play.
    entry.timer = 0;
  }
}

}  // namespace qorvehicle

using namespace qorvehicle;

// ---------------------------------------------------------------- creation and lookup

HRESULT qorVehicle_CreateInstance(const char* typeName, const char* instanceName, VehicleInstance* out) {
  ModuleState& st = State();
  // An instance name already in use by any type is refused, since lookup by name returns the first
  // match.
  if (!st.initialized || !out || !typeName || !instanceName || FindInstance(instanceName)) return E_FAIL;
  Type* type = FindType(typeName);
  if (!type) {
    // An unknown type gets one chance to be compiled by the database. The result of that call is
    // ignored; whether the type can be found afterwards decides.
    DoorDatabaseCompileVehicle(typeName);
    type = FindType(typeName);
    if (!type) return E_FAIL;
  }
  Instance* instance = new Instance;
  CopyName(instance->name, instanceName, sizeof(instance->name));
  instance->type = type;
  // The eye point and hit points are copied, so each vehicle has its own from here on; the type's
  // hit points remain the full amount that damage is measured against.
  Copy3(instance->eye, type->eye);
  instance->hitPoints = type->hitPoints;
  // Ids start at 1 and rise with each creation. That leaves 0 to mean no vehicle, and
  // qorVehicle_EnumerateInstances relies on the rising order.
  instance->id = st.nextId++;
  if (type->effectSlotCount > 0) {
    instance->entryCount = type->effectSlotCount;
    // Allocated once at its final size: each effect keeps the address of its entry as callback
    // data, so the block must not be moved or regrown while the effects live.
    instance->entries = new EffectSlotEntry[size_t(instance->entryCount)];
    for (int32_t i = 0; i < instance->entryCount; ++i) {
      EffectSlotEntry& entry = instance->entries[i];
      entry.instance = instance;
      entry.slot = type->effectSlots[i];
      // A slot whose effect cannot be created does not fail the vehicle. Its null ub makes
      // switching, timers and release skip it.
      if (FAILED(qorEffect_QueryUBInstance(entry.slot->block, VehicleEffectSlotQuery, &entry, &entry.ub)))
        entry.ub = nullptr;
    }
  }
  // New instances go to the end of the chain, which keeps it in order of id. Inserting at the head
  // would break the way enumeration resumes after its callback.
  if (!type->instances) {
    type->instances = instance;
  } else {
    Instance* last = type->instances;
    while (last->next) last = last->next;
    last->next = instance;
  }
  // Comes last, when the instance is filled in and linked, so physics can read it. The result is
  // not checked: without physics the vehicle exists with a null record.
  DoorPhysicCreateInstance(type, instance, &instance->physic);
  *out = instance;
  return S_OK;
}

HRESULT qorVehicle_FindInstance(const char* name, VehicleInstance* instance) {
  if (!State().initialized) return E_FAIL;
  Instance* found = FindInstance(name);
  // Written on failure as well, so the caller gets null for an unknown name.
  if (instance) *instance = found;
  return found ? S_OK : E_FAIL;
}

HRESULT qorVehicle_EnumerateInstances(VehicleEnumCallback callback, void* user) {
  if (!callback) return S_OK;
  for (Type* type = State().types; type; type = type->next)
    for (Instance* instance = type->instances; instance;) {
      // Read before the callback, because the instance may be freed when it returns.
      const uint32_t id = instance->id;
      // A zero from the callback ends the whole enumeration, not just this type, and still counts
      // as success.
      if (!callback(instance->name, instance, type, user)) return S_OK;
      // The callback may destroy vehicles, this one included: go on from the
      // first one created after it (a chain is in creation order).
      instance = type->instances;
      while (instance && instance->id <= id) instance = instance->next;
    }
  return S_OK;
}

HRESULT qorVehicle_DestroyInstance(VehicleInstance instance) {
  if (instance) DestroySequence(AsInstance(instance));
  return S_OK;
}

uint32_t qorVehicle_GetInstanceId(VehicleInstance instance) { return instance ? AsInstance(instance)->id : 0; }

// Lets a caller keep an id in place of a pointer: a vehicle that is gone, or on its way out, gives
// null.
VehicleInstance qorVehicle_InstanceFromId(uint32_t id) {
  if (id == 0) return nullptr;
  for (Type* type = State().types; type; type = type->next)
    for (Instance* instance = type->instances; instance; instance = instance->next)
      if (instance->id == id) return instance->beingDestroyed ? nullptr : instance;
  return nullptr;
}

// ---------------------------------------------------------------- placement

HRESULT qorVehicle_SetPosition(VehicleInstance instance, float x, float y, float z) {
  if (!State().initialized || !instance) return E_FAIL;
  float* p = AsInstance(instance)->frame.position;
  p[0] = x;
  p[1] = y;
  p[2] = z;
  // Physics is reset after the new position is stored, so it can pick it up from the instance.
  // SetDirection and SetInstanceCoords change the frame without this call.
  DoorPhysicResetInstance(instance);
  return S_OK;
}

HRESULT qorVehicle_GetPosition(VehicleInstance instance, float* x, float* y, float* z) {
  if (!instance || !x || !y || !z) return E_FAIL;
  const float* p = AsInstance(instance)->frame.position;
  *x = p[0];
  *y = p[1];
  *z = p[2];
  return S_OK;
}

HRESULT qorVehicle_GetDirection(VehicleInstance instance, float* x, float* y, float* z) {
  if (!instance || !x || !y || !z) return E_FAIL;
  const float* d = AsInstance(instance)->frame.direction;
  *x = d[0];
  *y = d[1];
  *z = d[2];
  return S_OK;
}

HRESULT qorVehicle_SetDirection(VehicleInstance instance, float x, float y, float z) {
  if (!State().initialized || !instance) return E_FAIL;
  // The direction is stored as given, without normalizing; the right and up vectors are brought to
  // unit length.
  Vec3Frame& f = AsInstance(instance)->frame;
  f.direction[0] = x;
  f.direction[1] = y;
  f.direction[2] = z;
  const float worldUp[3] = {0, 1, 0};
  // Right is made from the world's up and the direction, then up from direction and right, so the
  // order matters. Direction (0, 0, 1) gives right (1, 0, 0) and up (0, 1, 0), the default frame.
  Cross(worldUp, f.direction, f.right);
  qorutils::NormalizeByDivision(f.right);
  Cross(f.direction, f.right, f.up);
  qorutils::NormalizeByDivision(f.up);
  return S_OK;
}

namespace {
// Reads or writes one of the instance's two frames (a null vector is skipped).
HRESULT ReadFrame(VehicleInstance instance, Vec3Frame Instance::*which, float* right, float* up, float* direction,
                  float* position) {
  if (!instance) return E_FAIL;
  // The member pointer picks the frame or the pivot, so both pairs of accessors share this code.
  const Vec3Frame& f = AsInstance(instance)->*which;
  Copy3(right, f.right);
  Copy3(up, f.up);
  Copy3(direction, f.direction);
  Copy3(position, f.position);
  return S_OK;
}
// Vectors left null keep their old value. Nothing here checks that the axes are perpendicular or
// of unit length, which the view matrix counts on, so that is up to the caller.
HRESULT WriteFrame(VehicleInstance instance, Vec3Frame Instance::*which, const float* right, const float* up,
                   const float* direction, const float* position) {
  if (!instance) return E_FAIL;
  Vec3Frame& f = AsInstance(instance)->*which;
  Copy3(f.right, right);
  Copy3(f.up, up);
  Copy3(f.direction, direction);
  Copy3(f.position, position);
  return S_OK;
}
}  // namespace

HRESULT qorVehicle_GetInstanceCoords(VehicleInstance instance, float* right, float* up, float* direction,
                                     float* position) {
  return ReadFrame(instance, &Instance::frame, right, up, direction, position);
}

HRESULT qorVehicle_SetInstanceCoords(VehicleInstance instance, const float* right, const float* up,
                                     const float* direction, const float* position) {
  return WriteFrame(instance, &Instance::frame, right, up, direction, position);
}

HRESULT qorVehicle_GetInstancePivot(VehicleInstance instance, float* right, float* up, float* direction,
                                    float* position) {
  return ReadFrame(instance, &Instance::pivot, right, up, direction, position);
}

HRESULT qorVehicle_SetInstancePivot(VehicleInstance instance, const float* right, const float* up,
                                    const float* direction, const float* position) {
  return WriteFrame(instance, &Instance::pivot, right, up, direction, position);
}

HRESULT qorVehicle_GetWorldMatrix(VehicleInstance instance, D3DMATRIX* matrix) {
  if (!instance || !matrix) return E_FAIL;
  const Vec3Frame& f = AsInstance(instance)->frame;
  const Vec3Frame& p = AsInstance(instance)->pivot;
  // Rows of the frame; the pivot rotation has the pivot's axes as its columns.
  const float* rows[3] = {f.right, f.up, f.direction};
  // With the default pivot this is the identity and the result is the plain frame. A pivot with
  // right (0, 0, -1), up (0, 1, 0) and direction (1, 0, 0) makes the first row the frame's
  // direction and the third its negated right. The pivot's position is not used.
  const float pivot[3][3] = {{p.right[0], p.up[0], p.direction[0]},
                             {p.right[1], p.up[1], p.direction[1]},
                             {p.right[2], p.up[2], p.direction[2]}};
  float out[4][4] = {};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      out[r][c] = pivot[r][0] * rows[0][c] + pivot[r][1] * rows[1][c] + pivot[r][2] * rows[2][c];
  // The position fills the fourth row, as Direct3D's row-vector matrices expect.
  for (int c = 0; c < 3; ++c) out[3][c] = f.position[c];
  out[3][3] = 1;
  std::memcpy(matrix, out, sizeof(out));
  return S_OK;
}

HRESULT qorVehicle_GetViewMatrix(VehicleInstance instance, D3DMATRIX* matrix) {
  if (!instance || !matrix) return E_FAIL;
  const Instance* in = AsInstance(instance);
  const Vec3Frame& f = in->frame;
  float eye[3], back[3];
  for (int i = 0; i < 3; ++i) {
    // The eye offset is given along the vehicle's own axes, so it turns with the vehicle. In the
    // default frame at (10, 0, 0), an eye of (0, 2, 0) lands at (10, 2, 0).
    eye[i] = f.position[i] + f.right[i] * in->eye[0] + f.up[i] * in->eye[1] + f.direction[i] * in->eye[2];
    // The third axis points backwards, so what lies ahead of the vehicle has a negative z in view
    // space.
    back[i] = -f.direction[i];
  }
  const float* axes[3] = {f.right, f.up, back};
  float out[4][4] = {};
  for (int c = 0; c < 3; ++c) {
    // The axes go into columns, the transpose of a world matrix, which inverts the rotation as
    // long as they are perpendicular unit vectors. The fourth row then moves the eye to the
    // origin: an eye at (10, 2, 0) in the default frame gives -10, -2, 0.
    for (int r = 0; r < 3; ++r) out[r][c] = axes[c][r];
    out[3][c] = -Dot(eye, axes[c]);
  }
  out[3][3] = 1;
  std::memcpy(matrix, out, sizeof(out));
  return S_OK;
}

HRESULT qorVehicle_EnableRender(VehicleInstance instance, int32_t enable) {
  if (!instance) return E_FAIL;
  // VehicleEffectSlotQuery reads this flag too, so disabling the vehicle also hides the effects on
  // its slots.
  AsInstance(instance)->renderEnabled = enable;
  return S_OK;
}

HRESULT qorVehicle_GetAABB(VehicleInstance instance, D3DVECTOR* minimum, D3DVECTOR* maximum) {
  if (!instance || !minimum || !maximum) return E_FAIL;
  const Type* type = AsInstance(instance)->type;
  // The first level of detail is the hull. Its box is returned without the vehicle's placement
  // applied, and a type without a hull gives a zero box and a failure.
  ModelData* hull = type->lods ? type->lods->model : nullptr;
  if (!hull || FAILED(qorModel_GetAABB(hull, minimum, maximum))) {
    *minimum = D3DVECTOR{0, 0, 0};
    *maximum = D3DVECTOR{0, 0, 0};
    return E_FAIL;
  }
  return S_OK;
}

// ---------------------------------------------------------------- controls

HRESULT qorVehicle_Cruise(VehicleInstance instance, float value) {
  if (!instance) return S_OK;
  Instance* in = AsInstance(instance);
  SendControl(in, QORVEHICLE_ACTION_CRUISE, value, nullptr);
  // Kept for UpdateSurfaceEffects, which notices the new sign at the next update and switches the
  // ground or water effects. The cruise classes below are switched at once.
  in->cruiseSign = Sign(value);
  // Both directions are set on every call, so reversing turns the old one off and a value of 0
  // stops both.
  SwitchEffectClass(in, QORVEHICLE_EC_CRUISE_FORWARD, value > 0);
  SwitchEffectClass(in, QORVEHICLE_EC_CRUISE_BACKWARD, value < 0);
  return S_OK;
}

HRESULT qorVehicle_Strafe(VehicleInstance instance, float value) {
  if (!instance) return S_OK;
  Instance* in = AsInstance(instance);
  // Plays the same part for sideways movement as cruiseSign does for forward movement.
  in->strafeSign = Sign(value);
  SendControl(in, QORVEHICLE_ACTION_STRAFE, value, nullptr);
  SwitchEffectClass(in, QORVEHICLE_EC_STRAFE_RIGHT, value > 0);
  SwitchEffectClass(in, QORVEHICLE_EC_STRAFE_LEFT, value < 0);
  return S_OK;
}

HRESULT qorVehicle_Yaw(VehicleInstance instance, float value) {
  if (!instance) return S_OK;
  Instance* in = AsInstance(instance);
  // No sign is stored for yaw, because the surface effects depend on cruise and strafe alone.
  SendControl(in, QORVEHICLE_ACTION_YAW, value, nullptr);
  SwitchEffectClass(in, QORVEHICLE_EC_YAW_RIGHT, value > 0);
  SwitchEffectClass(in, QORVEHICLE_EC_YAW_LEFT, value < 0);
  return S_OK;
}

HRESULT qorVehicle_Pitch(VehicleInstance instance, float value) {
  // Pitch, roll and altitude go to physics and switch no effects.
  if (instance) SendControl(AsInstance(instance), QORVEHICLE_ACTION_PITCH, value, nullptr);
  return S_OK;
}

HRESULT qorVehicle_Roll(VehicleInstance instance, float value) {
  if (instance) SendControl(AsInstance(instance), QORVEHICLE_ACTION_ROLL, value, nullptr);
  return S_OK;
}

HRESULT qorVehicle_Alt(VehicleInstance instance, float value) {
  if (instance) SendControl(AsInstance(instance), QORVEHICLE_ACTION_ALT, value, nullptr);
  return S_OK;
}

// The address passed on is that of this function's own parameter, so it is valid just for the
// duration of the call; physics has to read the target before it returns.
HRESULT qorVehicle_Aim(VehicleInstance instance, float value, void* target) {
  // Physics is handed the address of the caller's target pointer.
  if (instance) SendControl(AsInstance(instance), QORVEHICLE_ACTION_AIM, value, &target);
  return S_OK;
}

// ---------------------------------------------------------------- damage

HRESULT qorVehicle_SetDamage(VehicleInstance instance, float percent) {
  if (!instance) return E_FAIL;
  // Sets the percentage and its effects without touching the hit points or starting a destruction.
  // The next qorVehicle_AddDamage works the percentage out from the hit points again and replaces
  // this value.
  SetDamageLevel(AsInstance(instance), percent);
  return S_OK;
}

HRESULT qorVehicle_GetDamage(VehicleInstance instance, float* percent) {
  if (!instance || !percent) return E_FAIL;
  *percent = AsInstance(instance)->damage;
  return S_OK;
}

HRESULT qorVehicle_AddDamage(VehicleInstance instance, int32_t points) {
  if (!instance) return S_OK;
  Instance* in = AsInstance(instance);
  // A hook of the destruction sequence may add damage to the same vehicle; by then it no longer
  // counts.
  if (in->beingDestroyed) return S_OK;
  // Wide enough that no sum of points overflows.
  const int64_t left = int64_t(in->hitPoints) - points;
  // Negative points repair. They may lift the vehicle above its type's hit points, which gives a
  // negative percentage and so damage level 0.
  in->hitPoints = int32_t(left < INT32_MIN ? INT32_MIN : left > INT32_MAX ? INT32_MAX : left);
  // The share of hit points left: 20,000 of 100,000 gives 0.2, so the damage is 80 percent and the
  // level 3.
  const float ratio = float(double(in->hitPoints) / double(in->type->hitPoints));
  // Destruction needs less than zero: with exactly 0 points left the vehicle stays, at 100 percent
  // and level 4. The sequence frees the instance, so the function must return without touching it
  // again.
  if (ratio < 0) {
    DestroySequence(in);
    return S_OK;
  }
  SetDamageLevel(in, (1.0f - ratio) * 100.0f);
  return S_OK;
}

// The record still belongs to the instance and goes away with it in DeleteInstance. The call
// succeeds with null when physics gave none, so the caller has to check.
HRESULT qorVehicle_GetVehicleInstPhysicData(VehicleInstance instance, VehicleInstPhysicData** record) {
  if (!instance || !record) return E_FAIL;
  *record = AsInstance(instance)->physic;
  return S_OK;
}

HRESULT qorVehicle_SetClosestTarget(VehicleInstance instance) { return instance ? S_OK : E_FAIL; }
HRESULT qorVehicle_SetNextTarget(VehicleInstance instance) { return instance ? S_OK : E_FAIL; }
HRESULT qorVehicle_GetCurrentTarget(VehicleInstance instance, VehicleInstance* target) {
  if (!instance) return E_FAIL;
  if (target) *target = nullptr;
  return S_OK;
}
