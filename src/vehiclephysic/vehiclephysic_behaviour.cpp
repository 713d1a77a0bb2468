// Steering behaviours: starting and stopping them on a record, the dispatch
// before each step, and the paths that path following walks.
#include <cstring>
#include <vector>

#include "vehiclephysic_internal.h"

namespace qorvphysic {

namespace {

struct Path {
  uint32_t handle;
  std::vector<float> points;  // 3 floats a point
};
std::vector<Path>& Paths() {
  static std::vector<Path> paths;
  return paths;
}
uint32_t g_nextPath = 1;

bool AnyRunning(const VehicleInstPhysicData* record) {
  for (int32_t flag : record->behaviourRunning)
    if (flag) return true;
  return false;
}

// The attack behaviours name their target first in their block.
void ClearAttackTarget(VehicleInstPhysicData* record, int32_t id) {
  const uint32_t none = 0;
  std::memcpy(record->behaviourParams[id], &none, sizeof(none));
}

}  // namespace

void RunBehaviours(VehicleInstPhysicData* record, float) {
  if (record->currentBehaviour == 0) return;
  if (!AnyRunning(record)) {
    record->currentBehaviour = 0;
    ZeroInputs(record);
    return;
  }
  // The running behaviours turn their targets into demands here (in the order
  // 2, 3, 10, 1, 11, 4, 5, 6, 7); the behaviours themselves are not part of
  // this library yet, so a started behaviour holds the vehicle's inputs.
}

void FreeAllPaths() { Paths().clear(); }

}  // namespace qorvphysic

using namespace qorvphysic;

HRESULT qorVehiclePhysic_Behaviour(VehicleInstance instance, int32_t id, const void* params, uint32_t size) {
  VehicleInstPhysicData* record = RecordOf(instance);
  if (!record || id < 0 || id >= QORVEHICLEPHYSIC_BEHAVIOURS || size > QORVEHICLEPHYSIC_BEHAVIOUR_BLOCK ||
      (size > 0 && !params))
    return E_FAIL;
  record->currentBehaviour = id;
  if (id != QORVEHICLE_BHV_NONE) {
    record->behaviourRunning[id] = 1;
    std::memset(record->behaviourParams[id], 0, QORVEHICLEPHYSIC_BEHAVIOUR_BLOCK);
    if (size > 0) std::memcpy(record->behaviourParams[id], params, size);
    return S_OK;
  }
  for (int32_t attack : {QORVEHICLE_BHV_ATTACK_ROTATE, QORVEHICLE_BHV_ATTACK_SEEK, QORVEHICLE_BHV_ATTACK_FLEE})
    if (record->behaviourRunning[attack]) ClearAttackTarget(record, attack);
  std::memset(record->behaviourRunning, 0, sizeof(record->behaviourRunning));
  ZeroInputs(record);
  return S_OK;
}

HRESULT qorVehiclePhysic_CreatePath(const float* points, uint32_t count, uint32_t* path) {
  if (!points || count == 0 || !path) return E_FAIL;
  Path made{g_nextPath++, std::vector<float>(points, points + size_t(count) * 3)};
  *path = made.handle;
  Paths().push_back(std::move(made));
  return S_OK;
}

HRESULT qorVehiclePhysic_FreePath(uint32_t path) {
  std::vector<Path>& paths = Paths();
  for (size_t i = 0; i < paths.size(); ++i)
    if (paths[i].handle == path) {
      paths.erase(paths.begin() + long(i));
      break;
    }
  return S_OK;
}

HRESULT qorVehiclePhysic_GetPath(uint32_t path, const float** points, uint32_t* count) {
  if (!points || !count) return E_FAIL;
  for (const Path& p : Paths())
    if (p.handle == path) {
      *points = p.points.data();
      *count = uint32_t(p.points.size() / 3);
      return S_OK;
    }
  return E_FAIL;
}
