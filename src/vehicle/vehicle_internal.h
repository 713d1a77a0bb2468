#pragma once
// Records and module state of the vehicle library, shared by its sources.
#include <cstdint>

#include "qor/effect/effect.h"
#include "qor/model/model.h"
#include "qor/utils/frame_clock.h"
#include "qor/vehicle/vehicle.h"

namespace qorvehicle {

constexpr int kClasses = QORVEHICLE_WEAPONCLASSES;
constexpr int kSlots = QORVEHICLE_SLOTS_PER_CLASS;
constexpr int kEffectSlots = QORVEHICLE_MAX_EFFECTSLOTS;
constexpr int kNameSize = 256;

struct WeaponSlotRecord {
  char node[32];  // at most 31 characters kept
  D3DMATRIX matrix;
};

struct EffectSlotRecord {
  char block[9];  // an 8-character effect key and a terminating zero
  D3DMATRIX matrix;
  int32_t effectClass;
  uint32_t parameter;  // longest play in ms once switched on, 0 for no limit
};

struct VehicleLOD {
  ModelData* model = nullptr;
  float distance = 0;
  VehicleLOD* next = nullptr;
};

// The model's renderable of that name, with its matrix in model space (the
// local matrices of its parents applied: a renderable's own matrix is relative
// to its parent, e.g. a gun's dummy on a turret); null when none.
Renderable* ModelNode(ModelData* model, const char* name, D3DMATRIX* matrix);

struct Instance;

struct Type {
  char name[kNameSize] = {};
  Type* next = nullptr;
  char fullName[kNameSize] = {};
  const void* params = nullptr;
  uint32_t paramsSize = 0;
  VehiclePhysicData* physic = nullptr;
  VehicleLOD* lods = nullptr;  // the hull first
  float eye[3] = {0, 0, 0};
  Instance* instances = nullptr;
  WeaponSlotRecord* weaponSlots[kClasses][kSlots] = {};
  uint32_t weaponSlotCount[kClasses] = {};
  EffectSlotRecord* effectSlots[kEffectSlots] = {};
  int32_t effectSlotCount = 0;
  int32_t damageDepth = 0;
  char shadowName[kNameSize] = {};
  TextureHandle shadow = nullptr;
  float radius = 5.0f;
  char destructionBlock[32] = {};
  int32_t hitPoints = 100000;
};

struct Vec3Frame {
  float right[3] = {1, 0, 0};
  float up[3] = {0, 1, 0};
  float direction[3] = {0, 0, 1};
  float position[3] = {0, 0, 0};
};

struct EffectSlotEntry {
  Instance* instance = nullptr;
  const EffectSlotRecord* slot = nullptr;
  UBInstance* ub = nullptr;
  float up[3] = {0, 1, 0}, direction[3] = {0, 0, 1}, position[3] = {0, 0, 0};
  uint32_t timer = 0;
};

struct SlotFrame {
  float up[3], direction[3], position[3];
};

struct Instance {
  char name[kNameSize] = {};
  Instance* next = nullptr;
  Type* type = nullptr;
  VehicleInstPhysicData* physic = nullptr;
  float eye[3] = {0, 0, 0};
  Vec3Frame frame, pivot;
  int32_t renderEnabled = 1;
  int32_t visible = 0;
  VObjectInstance weapons[kClasses][kSlots] = {};
  int32_t selected[kClasses][kSlots] = {};
  int32_t selectedCount[kClasses] = {};
  int32_t fireMode[kClasses] = {2, 2, 2, 2};
  int32_t firing[kClasses] = {};
  SlotFrame slotFrames[kClasses][kSlots] = {};
  EffectSlotEntry* entries = nullptr;
  int32_t entryCount = 0;
  float damage = 0;
  int32_t damageLevel = 0;
  int32_t hitPoints = 0;
  int32_t cruiseSign = 0, strafeSign = 0;
  int32_t appliedCruise = 0, appliedStrafe = 0;
  int32_t surface = 0;  // 0 airborne, 1 ground, 2 road, 3 water
  uint32_t id = 0;
  bool beingDestroyed = false;
};

// The vehicle update's rule for a frame: skipped under 5 ms, clamped to
// 1,000 ms.
constexpr qorutils::FrameRule kVehicleFrames = qorutils::FrameRule::ClampedTo(1000).SkippingUnder(5);

struct ModuleState {
  int initialized = 0;
  VehicleValidateCallback validate = nullptr;
  VehicleSurfaceCallback surface = nullptr;
  VehicleShadowCallback shadow = nullptr;
  VehicleVisibilityCallback visibility = nullptr;
  Type* types = nullptr;
  Type* open = nullptr;
  int32_t showBoxes = 0;
  float lodBias = 1.0f;
  int32_t physics = 1;
  int32_t pointers = 1;
  TextureHandle pointer = nullptr;
  // The vehicle clock: updates closer than 5 ms are skipped (the last tick
  // kept), and a frame longer than 1,000 ms steps 1,000.
  qorutils::FrameClock clock{kVehicleFrames};
  uint32_t nextId = 1;
};

ModuleState& State();

inline Type* AsType(VehicleType type) { return static_cast<Type*>(type); }
inline Instance* AsInstance(VehicleInstance instance) { return static_cast<Instance*>(instance); }

// Copies at most size - 1 characters and a zero.
void CopyName(char* to, const char* from, size_t size);
bool SameName(const char* a, const char* b);

// Types (vehicle_types.cpp).
Type* FindType(const char* name);
// Deletes a type: its instances (without their destruction sequence), slot
// records, levels of detail with their models, shadow texture and physics record.
void DeleteType(Type* type);
// The level of detail for a distance already multiplied by the LOD bias.
VehicleLOD* ChooseLOD(Type* type, float distance);
// A model loaded by file name (null when it cannot be loaded); a chain of
// levels deleted with their models (the vehicle objects' levels as well).
ModelData* LoadModel(const char* file);
// Says on the console and on standard error that a model of a definition did
// not load: "<owner>: the <what> <file> cannot be used: <the reader's reason>.
// <outcome>" (owner: "Vehicle type racer", what: "hull").
void ReportUnusableModel(const char* owner, const char* what, const char* file, const char* outcome);
void DeleteLODs(VehicleLOD* lod);

// Instances (vehicle_instances.cpp).
Instance* FindInstance(const char* name);
// Releases what the instance owns (weapons, user-block instances), tells the
// world, physics and AI, deletes the physics record and frees it: the end of
// its destruction sequence, and of every instance of a type deleted.
void DeleteInstance(Instance* instance);
// Switches every slot of an effect class of the instance on or off.
void SwitchEffectClass(Instance* instance, int32_t effectClass, bool on);

// The frame (vehicle_frame.cpp).
void UpdateSurfaceEffects(Instance* instance);
void UpdateEffectTimers(Instance* instance, uint32_t frameMs);

// Drawing and picking (vehicle_render.cpp, vehicle_pick.cpp).
// The hull's box in model space and the world box around its eight corners
// under the world matrix; false for a type without hull.
bool HullBoxes(const Type* type, const D3DMATRIX& world, D3DVECTOR* modelLo, D3DVECTOR* modelHi, D3DVECTOR* worldLo,
               D3DVECTOR* worldHi);
// The damage pointer's colour (ARGB): green at 0 %, yellow at 50 %, red at 100 %.
uint32_t PointerColour(float damagePercent);

// The door to physics, AI, world and database (vehicle_door.cpp). Each answers
// E_FAIL (and one console line) while its module is missing.
void SetDoor(const qorVehicleDoor* door);
HRESULT DoorPhysicInitialize();
HRESULT DoorPhysicFinalize();
HRESULT DoorPhysicCreateVehicle(VehicleType type, const void* block, uint32_t size, VehiclePhysicData** record);
HRESULT DoorPhysicDestroyVehicle(VehiclePhysicData* record);
HRESULT DoorPhysicCreateInstance(VehicleType type, VehicleInstance instance, VehicleInstPhysicData** record);
HRESULT DoorPhysicDestroyInstance(VehicleInstPhysicData* record);
HRESULT DoorPhysicOnVehicleDestruction(VehicleInstance instance);
HRESULT DoorPhysicResetInstance(VehicleInstance instance);
HRESULT DoorPhysicAction(VehicleInstance instance, int32_t action, float value, void* pointer);
HRESULT DoorPhysicUpdate(VehicleInstance instance, float seconds);
HRESULT DoorPhysicUpdateCollisions(float seconds);
HRESULT DoorAIUpdate(float seconds);
HRESULT DoorAIOnVehicleDestruction(VehicleInstance instance);
HRESULT DoorWorldOnVehicleDestruction(VehicleInstance instance);
HRESULT DoorDatabaseCompileVehicle(const char* name);
HRESULT DoorDatabaseCompileObject(const char* kind, const char* name);
HRESULT DoorPhysicForce(VehicleInstance instance, const float* point, const float* direction, float value);
HRESULT DoorPhysicRender();
HRESULT DoorPhysicDebugRender(VehicleInstance instance);

// Destroys the weapon instance in a slot (null: nothing) and empties the slot
// (vehicle_weapons.cpp).
void ReleaseWeaponInstance(VObjectInstance* weapon);

}  // namespace qorvehicle
