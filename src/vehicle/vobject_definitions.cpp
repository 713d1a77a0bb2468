// Vehicle object definitions: the definition protocol over the one open
// definition, levels of detail with a weapon's fire and shell points, and the
// definition queries.
#include <cstdio>
#include <cstring>
#include <string>

#include "vehicle_device.h"
#include "vobject_internal.h"

namespace qorvehicle {

namespace {

// Leaves a null list and a zero count, so it can run again on the same definition, from
// qorVObject_Skins as well as from the destructor.
void FreeSkins(ObjectDef* def) {
  for (int32_t i = 0; i < def->skinCount; ++i) delete[] def->skins[i];
  delete[] def->skins;
  def->skins = nullptr;
  def->skinCount = 0;
}

// Copies at most length characters and stops earlier at a zero: "turbo" with length 3 becomes
// "tur" in 4 bytes. A null text gives an empty string, never null. The caller owns the copy and
// frees it with delete[].
char* CopyText(const char* text, size_t length) {
  if (!text) text = "";
  const size_t n = strnlen(text, length);
  char* copy = new char[n + 1];
  std::memcpy(copy, text, n);
  copy[n] = 0;
  return copy;
}

ObjectDef* Open() { return Objects().open; }

// The open definition when it is a weapon.
WeaponDef* OpenWeapon() {
  ObjectDef* def = Open();
  // The cast holds because qorVObject_BeginVObject makes a WeaponDef for exactly this kind.
  return def && def->kind == QORVOBJECT_WEAPON ? static_cast<WeaponDef*>(def) : nullptr;
}

// A renderable's position in the model; false when the model has no such renderable.
bool NodePoint(ModelData* model, const char* name, float* point) {
  D3DMATRIX matrix{};
  // A missing renderable leaves the point as it was, so a weapon keeps the value of an earlier
  // level or the zero default.
  if (!ModelNode(model, name, &matrix)) return false;
  point[0] = matrix._41;
  point[1] = matrix._42;
  point[2] = matrix._43;
  return true;
}

// A block name of the open weapon: keys(weapon)[index] for index below count
// (other indices are ignored).
template <class Keys>
HRESULT SetWeaponBlock(int32_t index, int32_t count, Keys keys, const char* name) {
  // Fails when nothing is open and also when the open definition is of another kind.
  WeaponDef* weapon = OpenWeapon();
  if (!weapon) return E_FAIL;
  if (index >= 0 && index < count) CopyName(keys(weapon)[index], name, kKeySize);
  return S_OK;
}

}  // namespace

ObjectState& Objects() {
  static ObjectState state;
  return state;
}

// Does not unlink the definition from its kind's chain; ReleaseObjects moves the chain head on
// before it deletes.
ObjectDef::~ObjectDef() {
  DeleteLODs(lods);
  delete[] description;
  FreeSkins(this);
  ReleaseTexture(&icon);
}

void ObjectDef::Model(const char* file) {
  DeleteLODs(lods);
  ModelData* model = LoadModel(file);
  if (!model) ReportUnusableModel(Owner().c_str(), "model", file, "It is not drawn.");
  // The level is made even when loading failed, with a null model, so that later LOD calls still
  // find a first level to append to.
  lods = new VObjectLOD{model, 0.0f, nullptr};
  last = lods;
}

void ObjectDef::LOD(float distance, const char* file) {
  // Cleared before the early return: WeaponDef::LOD calls TakePoints afterwards, which must not
  // read the points of an older level again.
  last = nullptr;
  if (!lods) return;
  VObjectLOD* tail = lods;
  while (tail->next) tail = tail->next;
  ModelData* model = LoadModel(file);
  if (!model) {
    char outcome[160];
    std::snprintf(outcome, sizeof outcome, "It is not drawn at that level (from %g units).", double(distance));
    ReportUnusableModel(Owner().c_str(), "level of detail", file, outcome);
  }
  // Levels stay in the order of the calls and are not sorted, while ModelAt expects rising
  // distances. A level that failed to load is kept with a null model, so nothing is drawn from its
  // distance on instead of the level before it.
  tail->next = new VObjectLOD{model, distance, nullptr};
  last = tail->next;
}

std::string ObjectDef::Owner() const {
  return std::string("Vehicle object ") + std::string(name, strnlen(name, sizeof name));
}

// Walks on while the next level's distance has been reached. With levels at 0, 50 and 200, a
// distance of 120 gives the second level, exactly 200 gives the third, and a negative distance
// gives the first. The result is null without levels or when the chosen level's model failed to
// load.
ModelData* ObjectDef::ModelAt(float distance) const {
  const VObjectLOD* lod = lods;
  while (lod && lod->next && distance >= lod->next->distance) lod = lod->next;
  return lod ? lod->model : nullptr;
}

// Runs after each new level, so the last level that has a point decides it, and the two points may
// come from different levels.
void WeaponDef::TakePoints() {
  if (!last) return;
  NodePoint(last->model, "fire_point", firePoint);
  NodePoint(last->model, "shell_point", shellPoint);
}

void WeaponDef::Model(const char* file) {
  ObjectDef::Model(file);
  TakePoints();
}

void WeaponDef::LOD(float distance, const char* file) {
  ObjectDef::LOD(distance, file);
  TakePoints();
}

void ReleaseObjects() {
  ObjectState& st = Objects();
  // Instances must go before the definitions, because the destructor of a weapon instance reads
  // the fire block of its definition.
  while (ObjectInstance* instance = st.instances) {
    st.instances = instance->next;
    delete instance;
  }
  // The loop variable is a reference, so moving it on also empties the chain head in the state.
  for (ObjectDef*& chain : st.chains) {
    while (ObjectDef* def = chain) {
      chain = def->next;
      delete def;
    }
  }
  // The open definition was in one of the chains and is deleted by now.
  st.open = nullptr;
  // The object clock starts again with the next start, as at load.
  st.clock.Reset();
}

}  // namespace qorvehicle

using namespace qorvehicle;

// ---------------------------------------------------------------- the protocol

HRESULT qorVObject_BeginVObject(int32_t kind, const char* name) {
  ObjectState& st = Objects();
  if (st.open || !name) return E_FAIL;
  // An unknown kind reports success but opens nothing, so the calls that follow,
  // qorVObject_EndVObject included, return E_FAIL.
  if (kind < 0 || kind >= QORVOBJECT_KINDS) return S_OK;
  ObjectDef* def = kind == QORVOBJECT_WEAPON ? new WeaponDef : new ObjectDef(kind);
  CopyName(def->name, name, sizeof(def->name));
  // Appending at the end lets the earlier of two definitions with the same name win in
  // qorVObject_FindObject. The definition can be found from here on, before it is closed.
  ObjectDef** link = &st.chains[kind];
  while (*link) link = &(*link)->next;
  *link = def;
  st.open = def;
  return S_OK;
}

HRESULT qorVObject_EndVObject() {
  if (!Open()) return E_FAIL;
  // Only the open pointer is cleared; the definition stays in its chain until ReleaseObjects.
  Objects().open = nullptr;
  return S_OK;
}

HRESULT qorVObject_BeginLODs() { return Open() ? S_OK : E_FAIL; }
HRESULT qorVObject_EndLODs() { return Open() ? S_OK : E_FAIL; }

HRESULT qorVObject_Model(const char* modelFile) {
  if (!Open()) return E_FAIL;
  // The call is virtual: an open weapon also takes its fire and shell points from the model.
  Open()->Model(modelFile);
  return S_OK;
}

HRESULT qorVObject_LOD(float distance, const char* modelFile) {
  if (!Open()) return E_FAIL;
  Open()->LOD(distance, modelFile);
  return S_OK;
}

HRESULT qorVObject_FullName(const char* text) {
  if (!Open() || !text) return E_FAIL;
  CopyName(Open()->fullName, text, sizeof(Open()->fullName));
  return S_OK;
}

HRESULT qorVObject_Description(const char* text, int32_t length) {
  ObjectDef* def = Open();
  if (!def) return E_FAIL;
  delete[] def->description;
  // A length of zero or less removes the description.
  def->description = length > 0 ? CopyText(text, size_t(length)) : nullptr;
  return S_OK;
}

HRESULT qorVObject_Icon(const char* textureFile) {
  ObjectDef* def = Open();
  if (!def) return E_FAIL;
  // The old icon is released first in every case, so a null file name just clears it.
  ReleaseTexture(&def->icon);
  if (textureFile) def->icon = LoadIconTexture(textureFile);
  return S_OK;
}

HRESULT qorVObject_Skins(const char** names, int32_t count) {
  ObjectDef* def = Open();
  if (!def) return E_FAIL;
  // The old list goes before the arguments are checked, so a zero count or null names clears the
  // skins and still succeeds.
  FreeSkins(def);
  if (count <= 0 || !names) return S_OK;
  def->skins = new char*[size_t(count)];
  def->skinCount = count;
  // A null entry becomes an empty string, so each of the count entries can be read and freed
  // alike.
  for (int32_t i = 0; i < count; ++i) def->skins[i] = CopyText(names[i], kNameSize - 1);
  return S_OK;
}

HRESULT qorVObject_FireRate(int32_t shotsPerMinute) {
  WeaponDef* weapon = OpenWeapon();
  if (!weapon) return E_FAIL;
  // Whole milliseconds, rounded down: 600 shots per minute give 100 ms and 700 give 85. Zero,
  // negative rates and rates above 60000 give 0, and WeaponInstance::Update then fires in each
  // frame that adds time once the start delay is over.
  weapon->interval = shotsPerMinute > 0 ? uint32_t(60000 / shotsPerMinute) : 0;
  return S_OK;
}

HRESULT qorVObject_Damage(int32_t damage) {
  WeaponDef* weapon = OpenWeapon();
  if (!weapon) return E_FAIL;
  // Zero keeps the damage set before, or the default of 100; a negative value is stored as it is.
  if (damage != 0) weapon->damage = damage;
  return S_OK;
}

HRESULT qorVObject_FireEffectBlock(int32_t index, const char* blockName) {
  // The lambda returns the address of the single block, so with a count of 1 only index 0 reaches
  // it.
  return SetWeaponBlock(index, 1, [](WeaponDef* w) { return &w->fireBlock; }, blockName);
}

HRESULT qorVObject_AmmoEffectBlock(int32_t index, const char* blockName) {
  return SetWeaponBlock(index, 1, [](WeaponDef* w) { return &w->ammoBlock; }, blockName);
}

HRESULT qorVObject_ReactionEffectBlock(int32_t index, const char* blockName) {
  return SetWeaponBlock(index, 1, [](WeaponDef* w) { return &w->reactionBlock; }, blockName);
}

HRESULT qorVObject_FlyEffectBlock(int32_t index, const char* blockName) {
  // Every fly block is stored, but a shot launches only the one at index 0.
  return SetWeaponBlock(index, QORVOBJECT_FLY_BLOCKS, [](WeaponDef* w) { return w->flyBlocks; }, blockName);
}

HRESULT qorVObject_HitEffectBlock(int32_t index, const char* blockName) {
  // The index is the hit type with which WeaponHitCallback picks the block to play.
  return SetWeaponBlock(index, QORVOBJECT_HIT_BLOCKS, [](WeaponDef* w) { return w->hitBlocks; }, blockName);
}

// ---------------------------------------------------------------- queries

HRESULT qorVObject_FindObject(int32_t kind, const char* name, VObject* object) {
  ObjectDef* found = nullptr;
  if (kind >= 0 && kind < QORVOBJECT_KINDS && name)
    for (ObjectDef* def = Objects().chains[kind]; def && !found; def = def->next)
      if (SameName(def->name, name)) found = def;
  // Null is written on failure, which FindOrCompileVObject relies on after its second search. The
  // output is optional, so a call can merely test whether a name exists.
  if (object) *object = found;
  return found ? S_OK : E_FAIL;
}

HRESULT qorVObject_GetObjectModel(VObject object, float distance, ModelData** model) {
  // Success does not promise a model: the result can still be null, as ModelAt describes.
  if (!object || !model) return E_FAIL;
  *model = AsObjectDef(object)->ModelAt(distance);
  return S_OK;
}

HRESULT qorVObject_GetModel(VObjectInstance instance, float distance, ModelData** model) {
  if (!instance) return E_FAIL;
  return qorVObject_GetObjectModel(AsObjectInstance(instance)->def, distance, model);
}

HRESULT qorVObject_GetObjectFullName(VObject object, char* buffer, int32_t size) {
  if (!object || !buffer || size <= 0) return E_FAIL;
  CopyName(buffer, AsObjectDef(object)->fullName, size_t(size));
  return S_OK;
}

HRESULT qorVObject_GetObjectDescription(VObject object, char* buffer, int32_t size) {
  if (!object || !buffer || size <= 0) return E_FAIL;
  CopyName(buffer, AsObjectDef(object)->description, size_t(size));
  return S_OK;
}

HRESULT qorVObject_GetObjectIcon(VObject object, TextureHandle* texture) {
  // A definition without an icon succeeds with a null texture.
  if (!object || !texture) return E_FAIL;
  *texture = AsObjectDef(object)->icon;
  return S_OK;
}
