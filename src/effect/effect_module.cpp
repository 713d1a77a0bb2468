// The effects module: its state and lifecycle, the effect lists with their
// keys, registration and sorting, the shared sprite texture, the terrain
// callbacks with the particle deflector, and the "Effect" console group.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "effect_internal.h"
#include "qor/kernel/console.h"
#include "qor/platform/assert.h"
#include "qor/utils/random.h"
#include "screen/screen_colour.h"

namespace qoreffect {

// Every cell starts as the whole texture, so the table holds usable coordinates before a sprite
// texture is set.
ModuleState::ModuleState() {
  for (auto& rect : spriteRects) rect[0] = 0, rect[1] = 0, rect[2] = 1, rect[3] = 1;
}

ModuleState& State() {
  static ModuleState state;
  return state;
}

// ---------------------------------------------------------------- keys and lists

EffectKey MakeEffectKey(const char* name) {
  // Unsigned bytes keep characters above 127 from sign-extending into their neighbours when
  // shifted. Names that agree in their first 8 characters share a key: "explosion1" and
  // "explosion2" both become "explosio". A null name gives the same zero key as an empty one.
  unsigned char bytes[8] = {};
  if (name) std::memcpy(bytes, name, strnlen(name, 8));
  EffectKey key;
  key.low = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  key.high = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24;
  return key;
}

EffectBase* FindEffect(ListId list, const char* name) {
  // Refused here because the key of a null name would match an effect with an empty name.
  if (!name) return nullptr;
  EffectKey key = MakeEffectKey(name);
  for (EffectBase* effect = State().lists[list]; effect; effect = effect->next)
    if (effect->nameKey == key) return effect;
  return nullptr;
}

void AddEffect(ListId list, EffectBase* effect) {
  // A reference to the list slot, so that assigning head below changes the module state itself.
  EffectBase*& head = State().lists[list];
  if (!head) {
    head = effect;
    return;
  }
  EffectBase* last = head;
  while (last->next) last = last->next;
  last->next = effect;
}

HRESULT CheckCreation(ListId list, const char* name, std::initializer_list<float> floats) {
  // The duplicate test compares keys, so a new name must differ from the others in its list within
  // the first 8 characters.
  if (!State().initialized || !name || !AllFinite(floats)) return E_FAIL;
  return FindEffect(list, name) ? E_FAIL : S_OK;
}

// Takes ownership of the effect: afterwards it belongs to the list or, on a pool failure, is
// already deleted, so the caller must not touch it after E_FAIL.
HRESULT FinishCreation(ListId list, EffectBase* effect, uint32_t poolSize, uint32_t sortKey) {
  if (!effect) return E_FAIL;
  if (poolSize != kNoPool && FAILED(effect->AllocatePool(poolSize))) {
    QOR_ASSERT(!"effect pool could not be allocated");
    delete effect;
    return E_FAIL;
  }
  // The effect goes to the tail whatever its sort key; the key takes effect when SortEffectList
  // next runs on this list.
  AddEffect(list, effect);
  effect->SetSortKey(sortKey);
  return S_OK;
}

namespace {

int CompareSortKeys(const void* a, const void* b) {
  uint32_t ka = (*static_cast<EffectBase* const*>(a))->sortKey;
  uint32_t kb = (*static_cast<EffectBase* const*>(b))->sortKey;
  // Compared instead of subtracted: the difference of 0xFFFFFFFF and 0 would read as -1 in an int
  // and reverse the order.
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

}  // namespace

// Copies the chain into an array, sorts that and relinks it. qsort is not stable, so effects with
// equal keys may end up in either order.
void SortEffectList(ListId list) {
  EffectBase*& head = State().lists[list];
  uint32_t count = 0;
  for (EffectBase* effect = head; effect; effect = effect->next) ++count;
  if (count == 0) return;
  EffectBase** array = new EffectBase*[count];
  uint32_t i = 0;
  for (EffectBase* effect = head; effect; effect = effect->next) array[i++] = effect;
  // Clearing every link first makes the last effect end the chain, since the relinking loop stops
  // one short of it. A stale link there could close a cycle.
  for (i = 0; i < count; ++i) array[i]->next = nullptr;
  std::qsort(array, count, sizeof(EffectBase*), CompareSortKeys);
  for (i = 0; i + 1 < count; ++i) array[i]->next = array[i + 1];
  head = array[0];
  delete[] array;
}

void UpdateEffectList(EffectBase* head) {
  for (EffectBase* effect = head; effect;) {
    effect->Update();
    // Read after Update, so an effect appended during the walk is still reached. The current
    // effect must therefore outlive its own Update.
    effect = effect->next;
  }
}

// ---------------------------------------------------------------- console

namespace {

constexpr uint32_t kFirstCommand = 6001;
constexpr uint32_t kLastCommand = 6009;
// One switch a command (the switches in id order), then the gap.
const QorConsoleCommand kCommands[] = {
    {"Enable", 6001, 1},     {"EnableGamma", 6002, 1},   {"EnableHit", 6003, 1},
    {"EnableFly", 6004, 1},  {"EnableSyncPS", 6005, 1},  {"EnableAsyncPS", 6006, 1},
    {"EnableFire", 6007, 1}, {"EnableUser", 6008, 1},    {"Gap", kLastCommand, 1},
};
// The handler turns ids into switch indices by subtraction, so the table must have one entry for
// each id in the range.
static_assert(sizeof(kCommands) / sizeof(kCommands[0]) == kLastCommand - kFirstCommand + 1);

void EffectConsoleHandler(uint32_t id, int argc, const char** argv) {
  if (id < kFirstCommand || id > kLastCommand) return;
  // A decimal number; a word that is no number reads 0, a huge one is cut to the int range.
  long parsed = (argc >= 1 && argv && argv[0]) ? std::strtol(argv[0], nullptr, 10) : 0;
  // Where long is no wider than int, strtol has already limited the value and neither bound
  // applies.
  int value = parsed > INT_MAX ? INT_MAX : parsed < INT_MIN ? INT_MIN : int(parsed);
  ModuleState& st = State();
  if (id == kLastCommand) {
    // Kept within 1 to 32: "Gap 0" gives 1 and "Gap 50" gives 32.
    st.gap = value < 1 ? 1 : value > 32 ? 32 : value;
    return;
  }
  // EnableFly, id 6004, lands on index 3, kSwitchFly. A command without an argument reads as 0 and
  // turns its switch off.
  st.switches[id - kFirstCommand] = value != 0 ? 1 : 0;
}

}  // namespace

}  // namespace qoreffect

using namespace qoreffect;

// ---------------------------------------------------------------- lifecycle

HRESULT qorEffect_Initialize() {
  ModuleState& st = State();
  // A repeated call changes nothing: effects, switches and callbacks stay as they are.
  if (st.initialized) return S_OK;
  AcquireGammaControl(&st.gamma);
  ResetScreenColour();
  qorEffect_EnableTerrain(1);
  st.initialized = 1;
  st.clock.Reset();
  st.flightGeneration = 0;  // Finalize deleted every flight: no node still holds a generation
  // The effects' random spreads, spins and lives: a start after a
  // finalisation draws what the first start drew.
  SeedRandom(QOR_RAND_FIRST_SEED);
  qorConsole_RegisterCommands("Effect", kCommands, EffectConsoleHandler);
  // Console settings from an earlier run do not carry over into this one.
  for (int& on : st.switches) on = 1;
  st.gap = 1;
  // Clears all four callbacks, so the application has to install its own after initialisation, not
  // before.
  qorEffect_SetupTerrainCallbacks(nullptr, nullptr, nullptr, nullptr);
  return S_OK;
}

HRESULT qorEffect_Finalize() {
  ModuleState& st = State();
  if (!st.initialized) return E_FAIL;
  ReleaseGammaControl(&st.gamma);
  // Must name each list once. An id added to the enum but left out here would leave a zero entry,
  // which is kColourList, and the new list would not be deleted.
  static const ListId kOrder[kListCount] = {kHitList,        kSuperList, kColourList, kFireList,  kUserList,
                                            kControllerList, kFlyList,   kSyncList,   kAsyncList, kOverlayList};
  for (ListId list : kOrder) {
    // Deleting the head deletes the whole list, because each effect owns the ones behind it.
    delete st.lists[list];
    st.lists[list] = nullptr;
  }
  DeleteBlocks();
  ReleaseEffectTexture(&st.spriteTexture);
  // Drops the application pointers and callbacks left by the last play.
  st.play = PlayContext{};
  // The lines are forgotten, not freed: they remain the caller's.
  st.customLines = nullptr;
  st.customCount = 0;
  st.initialized = 0;
  return S_OK;
}

HRESULT qorEffect_BeginEffectsCreation() { return State().initialized ? S_OK : E_FAIL; }

HRESULT qorEffect_EndEffectsCreation() {
  if (!State().initialized) return E_FAIL;
  // The six lists not sorted here keep their creation order. An effect created after this call
  // stays at the tail of its list until the next call.
  SortEffectList(kColourList);
  SortEffectList(kHitList);
  SortEffectList(kFlyList);
  SortEffectList(kFireList);
  return S_OK;
}

// ---------------------------------------------------------------- sprite texture

HRESULT qorEffect_SetSpritesTexture(const char* textureName, int countA, int countB) {
  ModuleState& st = State();
  if (!st.initialized || !textureName) return E_FAIL;
  // The new texture is made before the old one is released, so a failed load leaves the previous
  // texture and its cells in use.
  TextureHandle texture = CreateEffectTexture(textureName);
  if (!texture) return E_FAIL;
  ReleaseEffectTexture(&st.spriteTexture);
  // Limiting both counts to 1 to 4 rules out a division by zero below and keeps the table to 16 of
  // its 64 entries.
  countA = countA < 1 ? 1 : countA > 4 ? 4 : countA;
  countB = countB < 1 ? 1 : countB > 4 ? 4 : countB;
  st.spriteTexture = texture;
  st.spriteColumns = countA;
  st.spriteRows = countB;
  st.spriteCount = countA * countB;
  // Entry row * columns + column covers that cell: columns run along u.
  for (int i = 0; i < st.spriteCount; ++i) {
    int column = i % countA, row = i / countA;
    // With 4 columns and 2 rows, entry 5 is column 1, row 1: u runs from 0.25 to 0.5 and v from
    // 0.5 to 1.
    st.spriteRects[i][0] = float(column) / float(countA);
    st.spriteRects[i][1] = float(row) / float(countB);
    st.spriteRects[i][2] = float(column + 1) / float(countA);
    st.spriteRects[i][3] = float(row + 1) / float(countB);
  }
  return S_OK;
}

// ---------------------------------------------------------------- terrain callbacks

HRESULT qorEffect_SetupTerrainCallbacks(EffectPathCallback path, EffectPickAreaCallback pickArea,
                                        EffectProjectionCallback projection,
                                        EffectIntersectionCallback intersection) {
  ModuleState& st = State();
  // All four are replaced together, so passing null for one removes it.
  st.pathCallback = path;
  st.pickAreaCallback = pickArea;
  st.projectionCallback = projection;
  st.intersectionCallback = intersection;
  return S_OK;
}

uint32_t qorEffect_GetCollisionSource() { return State().collisionSource; }

HRESULT qorEffect_EnableTerrain(int) { return S_OK; }

int32_t qorEffect_TerrainDeflector(void* from, void* to, void* normal, void*) {
  ModuleState& st = State();
  // Without a path callback particles pass through the terrain undisturbed.
  if (!st.pathCallback || !from || !to || !normal) return QOREFFECT_DEFLRES_KEEP;
  // Both start at zero, so a callback that writes nothing counts as no contact.
  int hit = 0;
  uint32_t surface = 0;
  float* target = static_cast<float*>(to);
  float* surfaceNormal = static_cast<float*>(normal);
  st.pathCallback(static_cast<float*>(from), target, 0.1f, &hit, surfaceNormal, &surface);
  if (!hit) return QOREFFECT_DEFLRES_KEEP;
  if (surface == QORTERRAIN_SURFACE_WATER) {
    // The splash is placed at whatever target holds after the path test. The result is ignored:
    // the particle ends even if the block cannot be played.
    qorEffect_PlayHitBlock("ammo_wat", target, nullptr, surfaceNormal);
    return QOREFFECT_DEFLRES_KILL;
  }
  return QOREFFECT_DEFLRES_BOUNCE;
}

HRESULT qorEffect_SetCustomParameters(char** lines, int count) {
  ModuleState& st = State();
  if (!st.initialized) return E_FAIL;
  // Just the pointer is stored, so the caller must keep the lines alive until they are replaced or
  // the module is finalised.
  st.customLines = lines;
  st.customCount = count;
  return S_OK;
}
