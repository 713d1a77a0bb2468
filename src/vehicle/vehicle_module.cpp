// The vehicle module: its state and lifecycle, and the "Vehicle" console group.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "qor/kernel/console.h"
#include "vehicle_device.h"
#include "vehicle_internal.h"
#include "vobject_internal.h"

namespace qorvehicle {

ModuleState& State() {
  static ModuleState state;
  return state;
}

void CopyName(char* to, const char* from, size_t size) {
  if (!from) from = "";
  size_t n = strnlen(from, size - 1);
  std::memcpy(to, from, n);
  to[n] = 0;
}

// Names are kept to 255 characters; a longer name given finds its kept part.
bool SameName(const char* a, const char* b) { return strncasecmp(a, b, kNameSize - 1) == 0; }

namespace {

constexpr uint32_t kVehicles = 6001, kShowBoxes = 6002, kLODBias = 6003, kPhysic = 6004, kPointers = 6005;
const char* const kGroup = "Vehicle";
const QorConsoleCommand kCommands[] = {
    {"Vehicles", kVehicles, 0}, {"ShowBoxes", kShowBoxes, 1}, {"LODBias", kLODBias, 1},
    {"Physic", kPhysic, 1},     {"Pointers", kPointers, 1},
};

int IntArgument(const char* text) {
  long value = std::strtol(text ? text : "", nullptr, 10);
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int(value);
}

// As FloatArgument of the physics console: beyond a float's range, the largest float.
float FloatArgument(const char* text) {
  const double value = std::strtod(text, nullptr);
  if (std::isfinite(value) && std::fabs(value) > FLT_MAX) return value < 0 ? -FLT_MAX : FLT_MAX;
  return float(value);
}

void VehicleConsoleHandler(uint32_t id, int argc, const char** argv) {
  ModuleState& st = State();
  const char* arg = (argc >= 1 && argv) ? argv[0] : nullptr;
  switch (id) {
    case kVehicles: {
      qorConsole_Print("\nVehicles:");
      int index = 0;
      for (Type* type = st.types; type; type = type->next, ++index) {
        if (index % 4 == 0) qorConsole_Print("\n");
        qorConsole_Print("\t%s", type->name);
      }
      break;
    }
    case kShowBoxes:
      if (arg) st.showBoxes = IntArgument(arg);
      break;
    case kLODBias:
      if (arg) st.lodBias = FloatArgument(arg);
      break;
    case kPhysic:
      if (arg) st.physics = IntArgument(arg);
      break;
    case kPointers:
      if (arg) st.pointers = IntArgument(arg);
      break;
    default:
      break;
  }
}

}  // namespace

}  // namespace qorvehicle

using namespace qorvehicle;

HRESULT qorVehicle_Initialize() {
  ModuleState& st = State();
  if (st.initialized) return E_FAIL;
  st.initialized = 1;
  st.validate = nullptr;
  st.surface = nullptr;
  st.shadow = nullptr;
  st.visibility = nullptr;
  st.showBoxes = 0;
  // The vehicle clock starts again, as at load: the first update after a
  // restart measures from 0, not from the last update of the previous start.
  st.clock.Reset();
  qorConsole_RegisterCommands(kGroup, kCommands, VehicleConsoleHandler);
  DoorPhysicInitialize();
  st.pointer = LoadPointerTexture("textures\\vpointer.dds");
  return S_OK;
}

HRESULT qorVehicle_Finalize() {
  ModuleState& st = State();
  if (!st.initialized) return E_FAIL;
  if (st.open) {
    DeleteType(st.open);
    st.open = nullptr;
  }
  while (Type* type = st.types) {
    st.types = type->next;
    DeleteType(type);
  }
  // Object definitions hold models and icons of the kernel's caches: they
  // end with the module, after the vehicles that carried their weapons.
  ReleaseObjects();
  ReleaseTexture(&st.pointer);
  st.initialized = 0;
  DoorPhysicFinalize();
  return S_OK;
}
