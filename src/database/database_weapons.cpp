// The door to the vehicle module's object protocol (qorVObject_*), through
// which weapons are defined. Tests may put a recorder in its place.
#include "database_internal.h"
#include "qor/vehicle/vobject.h"

namespace qordb {

namespace {

// The protocol takes a list of names; the record holds 64-byte names one after
// another: their addresses make the list.
HRESULT SkinsOf(const char* skins, int32_t count) {
  const char* names[kMaxSkins];
  if (count < 0 || count > kMaxSkins) return E_FAIL;
  for (int32_t i = 0; i < count; ++i) names[i] = skins + size_t(i) * kSkinNameSize;
  return qorVObject_Skins(names, count);
}

const WeaponProtocol kVehicleModule = {
    qorVObject_BeginVObject,         qorVObject_Model,       qorVObject_FireRate,
    qorVObject_FireEffectBlock,      qorVObject_ReactionEffectBlock, qorVObject_AmmoEffectBlock,
    qorVObject_FlyEffectBlock,       qorVObject_HitEffectBlock, qorVObject_BeginLODs,
    qorVObject_LOD,                  qorVObject_EndLODs,     qorVObject_FullName,
    qorVObject_Description,          SkinsOf,                qorVObject_Damage,
    qorVObject_EndVObject};
const WeaponProtocol* g_protocol = &kVehicleModule;

}  // namespace

const WeaponProtocol& Weapons() { return *g_protocol; }

void SetWeaponProtocol(const WeaponProtocol* table) { g_protocol = table ? table : &kVehicleModule; }

}  // namespace qordb
