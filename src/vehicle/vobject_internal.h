#pragma once
// Records of the vehicle objects: definitions of every kind with their levels
// of detail, the weapon definition, and the instances (all kinds in one chain).
#include <cstdint>
#include <string>

#include "qor/vehicle/vobject.h"
#include "vehicle_internal.h"

namespace qorvehicle {

// An object's levels of detail are chained like a vehicle's.
using VObjectLOD = VehicleLOD;

class WeaponInstance;

// The definition of every kind.
class ObjectDef {
 public:
  explicit ObjectDef(int32_t kind) : kind(kind) {}
  virtual ~ObjectDef();
  ObjectDef(const ObjectDef&) = delete;
  ObjectDef& operator=(const ObjectDef&) = delete;
  // The first level (distance 0), replacing the chain.
  virtual void Model(const char* file);
  // Appends a level; nothing without a first level.
  virtual void LOD(float distance, const char* file);
  // The level for a distance: each next level from its distance on.
  ModelData* ModelAt(float distance) const;
  // "Vehicle object NAME", for the messages about its models.
  std::string Owner() const;

  char name[kNameSize] = {};
  ObjectDef* next = nullptr;
  const int32_t kind;
  VObjectLOD* lods = nullptr;
  char fullName[64] = {};
  char* description = nullptr;
  char** skins = nullptr;
  int32_t skinCount = 0;
  TextureHandle icon = nullptr;

 protected:
  // The level just made by Model or LOD (null when LOD added none).
  VObjectLOD* last = nullptr;
};

constexpr size_t kKeySize = 9;  // an 8-character effect key and a zero

class WeaponDef : public ObjectDef {
 public:
  WeaponDef() : ObjectDef(QORVOBJECT_WEAPON) {}
  void Model(const char* file) override;
  void LOD(float distance, const char* file) override;
  // One shot from the slot's frame: the fire point, then the shot effects.
  void Fire(WeaponInstance* instance, const float* position, const float* direction, const float* up);

  uint32_t interval = 500;  // ms between shots
  float firePoint[3] = {0, 0, 0};
  float shellPoint[3] = {0, 0, 0};
  int32_t damage = 100;
  char fireBlock[kKeySize] = {};
  char ammoBlock[kKeySize] = {};
  char reactionBlock[kKeySize] = {};
  char flyBlocks[QORVOBJECT_FLY_BLOCKS][kKeySize] = {};
  char hitBlocks[QORVOBJECT_HIT_BLOCKS][kKeySize] = {};

 private:
  // Takes the fire and shell points from the level just made.
  void TakePoints();
};

class ObjectInstance {
 public:
  explicit ObjectInstance(ObjectDef* def) : def(def) {}
  virtual ~ObjectInstance() = default;
  ObjectInstance(const ObjectInstance&) = delete;
  ObjectInstance& operator=(const ObjectInstance&) = delete;
  // The per-frame update (the object clock's milliseconds and current tick).
  virtual void Update(uint32_t, DWORD) {}
  virtual WeaponInstance* AsWeapon() { return nullptr; }

  ObjectInstance* next = nullptr;
  ObjectDef* const def;
};

class WeaponInstance : public ObjectInstance {
 public:
  WeaponInstance(WeaponDef* def, WeaponSlotQueryCallback query, void* user) : ObjectInstance(def), query(query), user(user) {}
  ~WeaponInstance() override;
  void Update(uint32_t frameMs, DWORD tick) override;
  WeaponInstance* AsWeapon() override { return this; }
  void SetFiring(int32_t on, float phase);
  WeaponDef* Weapon() const { return static_cast<WeaponDef*>(def); }
  // The slot's position, direction and up now.
  void QuerySlot(float* position, float* direction, float* up) const;

  WeaponSlotQueryCallback const query;
  void* const user;
  UBInstance* ammo = nullptr;
  int32_t firing = 0;
  uint32_t sinceShot = 1000;   // ms since the last shot
  uint32_t startDelay = 0;     // ms of firing before the first shot
  uint32_t sinceFiring = 0;    // ms since firing began
  DWORD lastShot = 0;          // tick of the last shot
  uint32_t vehicle = 0;        // the id of the vehicle whose slot holds it (0: none)
};

// The object clock's rule for a frame: its whole length, not clamped.
constexpr qorutils::FrameRule kObjectFrames = qorutils::FrameRule::Whole();

struct ObjectState {
  ObjectDef* chains[QORVOBJECT_KINDS] = {};
  ObjectDef* open = nullptr;
  ObjectInstance* instances = nullptr;
  ObjectInstance* cursor = nullptr;  // the next instance qorVObject_Render updates
  ObjectInstance* updating = nullptr;  // the instance in its update
  bool updatingEnded = false;          // it was destroyed there: deleted after the update
  // The object clock: every frame stepped whole, however long.
  qorutils::FrameClock clock{kObjectFrames};
};

ObjectState& Objects();

inline ObjectInstance* AsObjectInstance(VObjectInstance instance) { return static_cast<ObjectInstance*>(instance); }
inline ObjectDef* AsObjectDef(VObject object) { return static_cast<ObjectDef*>(object); }

// Position + side x p.x + up x p.y + direction x p.z, side the normalised
// up x direction: a point of the weapon's model placed at its slot.
void PlaceWeaponPoint(const float* point, float* position, const float* direction, const float* up);

// Ends every object instance and definition (the vehicle module's finalisation).
void ReleaseObjects();

// Is the vehicle instance alive (in a type's chain and not being destroyed)?
bool VehicleAlive(const Instance* instance);

}  // namespace qorvehicle
