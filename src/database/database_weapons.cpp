// The door to the vehicle module's object protocol (qorVObject_*), through
// which weapons are defined. Until the vehicle module offers that protocol
// the table is empty and a weapon's Begin counts as refused: nothing is
// defined, as for any refused definition.
#include "database_internal.h"

namespace qordb {

namespace {

const WeaponProtocol kVehicleModule = {};
const WeaponProtocol* g_protocol = &kVehicleModule;

}  // namespace

const WeaponProtocol& Weapons() { return *g_protocol; }

void SetWeaponProtocol(const WeaponProtocol* table) { g_protocol = table ? table : &kVehicleModule; }

}  // namespace qordb
