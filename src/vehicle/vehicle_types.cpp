// Vehicle types: the definition protocol over the one open type, the levels of
// detail, weapon and effect slots, and the type queries.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "qor/kernel/console.h"
#include "vehicle_device.h"
#include "vehicle_internal.h"

namespace qorvehicle {

namespace {

// Builds vehicle types one at a time and answers queries about the finished ones.
// qorVehicle_BeginVehicle allocates the open type, the definition calls fill it, and
// qorVehicle_EndVehicle moves it to the tail of the module's list, where lookup, drawing and
// picking find it. The hull has to come before levels of detail and slots, because levels are
// chained behind it and slots take their matrices from its nodes. The list owns its types, and
// DeleteType frees one with all that hangs on it.
constexpr DWORD kDummyClass = 16;

Type* Open() { return State().open; }

// The hull is the first level of the chain. Before one is loaded this is null, which ModelNode
// accepts and answers with null.
ModelData* Hull(Type* type) { return type->lods ? type->lods->model : nullptr; }

// The hull's renderable of that name, with its matrix in hull-model space;
// null when none.
Renderable* HullNode(Type* type, const char* name, D3DMATRIX* matrix) {
  return ModelNode(Hull(type), name, matrix);
}

// The previous texture is released first, so a type can be given a shadow more than once. A null
// file is stored as an empty name, which qorVehicle_EndVehicle takes as no choice and replaces
// with the default.
void SetupShadow(Type* type, const char* file) {
  CopyName(type->shadowName, file, sizeof(type->shadowName));
  ReleaseTexture(&type->shadow);
  type->shadow = LoadShadowTexture(type->shadowName);
}

}  // namespace

// The matrix is meaningful only when a node is returned: a missing model, name, node or matrix all
// end in null.
Renderable* ModelNode(ModelData* model, const char* name, D3DMATRIX* matrix) {
  Renderable* node = nullptr;
  if (!model || !name || FAILED(qorModel_GetRenderable(model, name, &node)) || !node) return nullptr;
  // From the model's own matrices: no walk, so a hull's clocks stay where they
  // are while its type is defined, and a collapsed hull's baked node keeps
  // the matrix that places it in the model.
  if (FAILED(qorModel_GetRenderableModelMatrix(model, node, matrix))) return nullptr;
  return node;
}

// The link is read before its level is deleted. The hull goes too, being the first link, and
// levels that never got a model are skipped.
void DeleteLODs(VehicleLOD* lod) {
  while (lod) {
    VehicleLOD* next = lod->next;
    if (lod->model) qorModel_CloseHandle(lod->model);
    delete lod;
    lod = next;
  }
}

ModelData* LoadModel(const char* file) {
  ModelData* model = nullptr;
  if (!file || FAILED(qorModel_LoadModel(file, &model))) return nullptr;
  return model;
}

void ReportUnusableModel(const char* owner, const char* what, const char* file, const char* outcome) {
  // The reader's last error is fetched here, so call this straight after the failed load, before
  // another load can replace the text.
  const char* reason = file ? qorModel_LastReadError() : "no file name was given";
  char line[1024];
  std::snprintf(line, sizeof line, "%s: the %s %s cannot be used: %s. %s", owner, what, file ? file : "(none)",
                reason && reason[0] ? reason : "it could not be read", outcome);
  qorConsole_Print("\n%s", line);
  std::fprintf(stderr, "%s\n", line);
}

namespace {

void ReportModel(const Type* type, const char* what, const char* file, const char* outcome) {
  // The length is bounded by the array, so the read cannot run past the name's storage.
  const std::string owner = "Vehicle type " + std::string(type->name, strnlen(type->name, sizeof type->name));
  ReportUnusableModel(owner.c_str(), what, file, outcome);
}

}  // namespace

// Searches finished types only. The open type is not on this list, so it cannot be found by name
// until it is ended.
Type* FindType(const char* name) {
  if (!name) return nullptr;
  for (Type* type = State().types; type; type = type->next)
    if (SameName(type->name, name)) return type;
  return nullptr;
}

// The caller must have taken the type off the module's list already, as qorVehicle_Finalize does;
// nothing here repairs that list.
void DeleteType(Type* type) {
  // Instances go first, while the slots, levels and physics record of their type still exist. Each
  // is unlinked before it is deleted, so the loop never reads a freed link.
  while (Instance* instance = type->instances) {
    type->instances = instance->next;
    DeleteInstance(instance);
  }
  // The whole arrays are walked, not just the counted part, which relies on unused entries being
  // null; deleting null does nothing.
  for (auto& slots : type->weaponSlots)
    for (WeaponSlotRecord*& slot : slots) delete slot;
  for (EffectSlotRecord* slot : type->effectSlots) delete slot;
  DeleteLODs(type->lods);
  ReleaseTexture(&type->shadow);
  if (type->physic) DoorPhysicDestroyVehicle(type->physic);
  delete type;
}

// Moves on while the distance lies beyond the start of the next level. With levels at 0, 50 and
// 200, a distance of 50 still gives the first, 51 the second and 300 the third. The walk stops at
// the first level not yet reached, so levels must be chained by rising distance. Gives null for a
// type without a hull.
VehicleLOD* ChooseLOD(Type* type, float distance) {
  VehicleLOD* lod = type->lods;
  while (lod && lod->next && distance > lod->next->distance) lod = lod->next;
  return lod;
}

}  // namespace qorvehicle

using namespace qorvehicle;

// ---------------------------------------------------------------- the protocol

HRESULT qorVehicle_BeginVehicle(const char* name) {
  ModuleState& st = State();
  // One type is open at a time, and a name already finished is refused, ignoring case.
  if (!st.initialized || st.open || !name || FindType(name)) return E_FAIL;
  Type* type = new Type;
  CopyName(type->name, name, sizeof(type->name));
  // Until it is ended the type is reachable only through this pointer, so qorVehicle_Finalize
  // deletes a type left open separately from the list.
  st.open = type;
  return S_OK;
}

HRESULT qorVehicle_FullName(const char* text) {
  if (!Open() || !text) return E_FAIL;
  CopyName(Open()->fullName, text, sizeof(Open()->fullName));
  return S_OK;
}

HRESULT qorVehicle_Hull(const char* modelFile) {
  Type* type = Open();
  if (!type) return E_FAIL;
  // A hull that cannot be loaded leaves the type as it was, and is named.
  ModelData* model = LoadModel(modelFile);
  if (!model) {
    ReportModel(type, "hull", modelFile,
                type->lods ? "The type keeps the hull it had." : "Its vehicles have no hull and are not drawn.");
    return E_FAIL;
  }
  // The whole chain goes with the old hull, so further levels have to be given again after a
  // second hull.
  DeleteLODs(type->lods);
  type->lods = new VehicleLOD{model, 0.0f, nullptr};
  D3DVECTOR lo{}, hi{};
  if (SUCCEEDED(qorModel_GetAABB(model, &lo, &hi))) {
    const float dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
    // Half the diagonal of the model box: a box of 4 by 2 by 4 has a diagonal of 6 and a radius of
    // 3. The shadow callback receives this value.
    type->radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  D3DMATRIX eye{};
  // The eye is the translation row of the node's matrix. A hull without that node leaves the eye
  // unchanged.
  if (HullNode(type, "eye_point", &eye)) {
    type->eye[0] = eye._41;
    type->eye[1] = eye._42;
    type->eye[2] = eye._43;
  }
  return S_OK;
}

// Both calls only check that a type is open. They keep no state, so qorVehicle_LOD works without
// them.
HRESULT qorVehicle_BeginLODs() { return Open() ? S_OK : E_FAIL; }
HRESULT qorVehicle_EndLODs() { return Open() ? S_OK : E_FAIL; }

// Levels are appended in call order and not sorted, so give them from near to far, as ChooseLOD
// expects. The hull must be there first, as it is the level at distance 0.
HRESULT qorVehicle_LOD(float distance, const char* modelFile) {
  Type* type = Open();
  if (!type || !type->lods) return E_FAIL;
  VehicleLOD* last = type->lods;
  while (last->next) last = last->next;
  // A level whose model cannot be loaded stays in the chain without a model,
  // and is named: nothing is drawn at that level.
  ModelData* model = LoadModel(modelFile);
  if (!model) {
    char outcome[160];
    std::snprintf(outcome, sizeof outcome, "Its vehicles are not drawn at that level (from %g units).",
                  double(distance));
    ReportModel(type, "level of detail", modelFile, outcome);
  }
  last->next = new VehicleLOD{model, distance, nullptr};
  return S_OK;
}

HRESULT qorVehicle_WeaponSlot(const char* nodeName, int32_t weaponClass) {
  Type* type = Open();
  if (!type || !Hull(type) || !nodeName || weaponClass < 0 || weaponClass >= kClasses) return E_FAIL;
  // A reference, so the increment at the end advances the type's own count. Slots fill from 0
  // without gaps, and the loops over a class depend on that.
  uint32_t& count = type->weaponSlotCount[weaponClass];
  if (count >= uint32_t(kSlots)) return E_FAIL;
  // A node serves once per class but may serve in another class too. Names alike in their first 31
  // characters count as the same.
  for (uint32_t i = 0; i < count; ++i)
    if (strncasecmp(type->weaponSlots[weaponClass][i]->node, nodeName, 31) == 0) return E_FAIL;
  D3DMATRIX matrix{};
  Renderable* node = HullNode(type, nodeName, &matrix);
  DWORD classId = 0;
  // A weapon slot needs a node of this one class, while an effect slot takes a node of whatever
  // class. All checks come before the allocation, so a refusal leaves nothing behind.
  if (!node || FAILED(qorModel_GetRenderableClass(node, &classId)) || classId != kDummyClass) return E_FAIL;
  WeaponSlotRecord* slot = new WeaponSlotRecord{};
  CopyName(slot->node, nodeName, sizeof(slot->node));
  slot->matrix = matrix;
  type->weaponSlots[weaponClass][count++] = slot;
  return S_OK;
}

HRESULT qorVehicle_EffectSlot(const char* nodeName, int32_t effectClass, const char* blockName,
                              uint32_t parameter) {
  Type* type = Open();
  // Effect slots share one array whatever their effect class, unlike weapon slots, which are
  // counted per class. The same node may carry several effects.
  if (!type || !Hull(type) || type->effectSlotCount >= kEffectSlots) return E_FAIL;
  D3DMATRIX matrix{};
  if (!HullNode(type, nodeName, &matrix)) return E_FAIL;
  EffectSlotRecord* slot = new EffectSlotRecord{};
  CopyName(slot->block, blockName, sizeof(slot->block));
  slot->matrix = matrix;
  slot->effectClass = effectClass;
  slot->parameter = parameter;
  type->effectSlots[type->effectSlotCount++] = slot;
  return S_OK;
}

HRESULT qorVehicle_DamageDepth(int32_t depth) {
  if (!Open()) return E_FAIL;
  // Held to 0..1000: -5 becomes 0 and 1500 becomes 1000.
  Open()->damageDepth = depth < 0 ? 0 : depth > 1000 ? 1000 : depth;
  return S_OK;
}

HRESULT qorVehicle_HitPoints(int32_t hitPoints) {
  if (!Open()) return E_FAIL;
  // Zero keeps the value the type has, and the call still succeeds.
  if (hitPoints != 0) Open()->hitPoints = hitPoints;
  return S_OK;
}

HRESULT qorVehicle_DestructionEffectBlock(const char* blockName) {
  if (!Open()) return E_FAIL;
  CopyName(Open()->destructionBlock, blockName, sizeof(Open()->destructionBlock));
  return S_OK;
}

HRESULT qorVehicle_SetupShadowTexture(const char* textureFile) {
  if (!Open()) return E_FAIL;
  SetupShadow(Open(), textureFile);
  return S_OK;
}

HRESULT qorVehicle_PhysicParams(const void* block, uint32_t size) {
  if (!Open()) return E_FAIL;
  // Only the pointer is kept, so the caller's block must stay valid until qorVehicle_EndVehicle
  // has read it.
  Open()->params = block;
  Open()->paramsSize = block ? size : 0;
  return S_OK;
}

HRESULT qorVehicle_EndVehicle() {
  ModuleState& st = State();
  Type* type = st.open;
  if (!type) return E_FAIL;
  if (!type->shadowName[0]) SetupShadow(type, "models\\defshadow.dds");
  DoorPhysicCreateVehicle(type, type->params, type->paramsSize, &type->physic);
  // The block belongs to the caller and is not read again.
  type->params = nullptr;
  type->paramsSize = 0;
  st.open = nullptr;
  // Appending at the tail keeps the order of definition, which drawing and the console's list of
  // vehicles follow.
  if (!st.types) {
    st.types = type;
  } else {
    Type* last = st.types;
    while (last->next) last = last->next;
    last->next = type;
  }
  return S_OK;
}

// These four store nothing and succeed even with no type open; the description and icon queries
// accordingly answer with an empty text and a null texture.
HRESULT qorVehicle_Description(const char*, int32_t) { return S_OK; }
HRESULT qorVehicle_Icon(const char*) { return S_OK; }
HRESULT qorVehicle_Skins(const char**, int32_t) { return S_OK; }
HRESULT qorVehicle_DefaultWeapon(const char*) { return S_OK; }

// ---------------------------------------------------------------- queries

HRESULT qorVehicle_FindVehicle(const char* name, VehicleType* type) {
  Type* found = FindType(name);
  // Written on a miss as well, so the caller gets null and not an old handle. Pass null to ask
  // only whether the name exists.
  if (type) *type = found;
  return found ? S_OK : E_FAIL;
}

HRESULT qorVehicle_GetVehicleFullName(VehicleType type, char* buffer, int32_t size) {
  // A size of 0 must be refused here, because CopyName subtracts one from an unsigned size and
  // would wrap.
  if (!type || !buffer || size <= 0) return E_FAIL;
  CopyName(buffer, AsType(type)->fullName, size_t(size));
  return S_OK;
}

HRESULT qorVehicle_GetVehicleDescription(VehicleType type, char* buffer, int32_t size) {
  if (!type) return E_FAIL;
  if (buffer && size > 0) buffer[0] = 0;
  return S_OK;
}

HRESULT qorVehicle_GetVehicleIcon(VehicleType type, TextureHandle* texture) {
  if (!type) return E_FAIL;
  if (texture) *texture = nullptr;
  return S_OK;
}

HRESULT qorVehicle_GetVehicleModel(VehicleType type, float distance, ModelData** model) {
  if (!type || !model) return E_FAIL;
  // Scaled as in drawing, so the answer matches the level drawn: at a bias of 2, a distance of 100
  // is looked up as 200. The call succeeds with a null model when there is no hull or the level
  // has none.
  VehicleLOD* lod = ChooseLOD(AsType(type), distance * State().lodBias);
  *model = lod ? lod->model : nullptr;
  return S_OK;
}

HRESULT qorVehicle_GetVehiclePhysicData(VehicleType type, VehiclePhysicData** record) {
  if (!type || !record) return E_FAIL;
  *record = AsType(type)->physic;
  return S_OK;
}
