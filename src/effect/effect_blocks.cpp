// Effect blocks: the four kinds with their Begin/Add/End protocol, the play
// exports that write the play context and play a block by name, user-block
// instances with their play modes, and the fire blocks' application data.
#include <cstring>

#include "effect_internal.h"
#include "qor/platform/assert.h"
#include "qor/platform/system.h"
#include "qor/utils/degrees.h"
#include "qor/utils/memory.h"

using namespace qoreffect;

// ---------------------------------------------------------------- block classes

HitBlock::HitBlock(const char* name) : key(MakeEffectKey(name)), effects(new ValueList(nullptr)) {}

// The destructor takes the rest of the block list with it, so deleting the head of a list frees
// each block after it. A block that must outlive its neighbour has to be unlinked first.
HitBlock::~HitBlock() {
  // The value list holds pointers to effects that live in the module's own effect lists; a block
  // refers to them and another block may name the same effect.
  effects->Delete();
  HitBlock* node = next;
  next = nullptr;
  while (node) {  // the rest of the block list, without nesting
    HitBlock* after = node->next;
    // With next cleared, the destructor run by the delete below finds no rest to walk. Otherwise
    // each block would destroy its successor from inside its own destructor, and the depth would
    // grow with the list.
    node->next = nullptr;
    delete node;
    node = after;
  }
}

// The list starts with a head node whose value is null, so the search begins at the node after it;
// a block without effects has none and holds nothing.
bool HitBlock::Holds(const EffectBase* effect) const { return effects->next && effects->next->Contains(effect); }

// Appends without a duplicate test, which AddToBlock makes beforehand. The count must stay equal
// to the number of nodes after the head, because user-block instances size and index their arrays
// by it.
void HitBlock::Add(EffectBase* effect) {
  effects->Append(new ValueList(effect));
  ++count;
}

// Spawns the effects in the order they were added. Position, direction and callbacks are not
// passed along: the play exports must have written them to the play context before this runs.
HRESULT HitBlock::Play() {
  for (ValueList* node = effects->next; node; node = node->next)
    if (node->value) static_cast<EffectBase*>(node->value)->Spawn();
  return S_OK;
}

// Spawns the flight from the controller first and the block's effects second, with currentFlight
// naming the new flight in between. A block that was ended without a controller fails here, not
// when it is built.
HRESULT TFlyBlock::Play() {
  if (!controller) return E_FAIL;
  if (DeferFlightPlay(this)) return S_OK;  // a hit callback's play: made after the walk
  PlayContext& play = State().play;
  FlightNode* flight = static_cast<FlightNode*>(controller->Spawn());
  if (!flight) return E_FAIL;
  play.currentFlight = flight;
  flight->appData = play.appData;
  flight->hitCallback = play.hitCallback;
  flight->source = play.source;
  HitBlock::Play();
  // Cleared once the effects are spawned, so that a later spawn outside this play does not find
  // this flight in the context.
  play.currentFlight = nullptr;
  return S_OK;
}

// The instance owns only the pointer array. The effect instances it points to are handed back by
// qorEffect_FreeUBInstance before the delete.
UBInstance::~UBInstance() {
  if (effectInstances) FreeBlock(effectInstances);
}

UserBlock::~UserBlock() { delete instances; }

namespace qoreffect {

namespace {

HitBlock* MakeBlock(BlockKind kind, const char* name) {
  switch (kind) {
    case kHitBlock: return new HitBlock(name);
    case kTFlyBlock: return new TFlyBlock(name);
    case kFireBlock: return new FireBlock(name);
    default: return new UserBlock(name);
  }
}

// Each kind has its own slot for an open block, so a hit block and a fire block may be under
// construction together, but not two hit blocks. The name test looks at finished blocks of the
// same kind only; equal names in different kinds do not clash.
HRESULT BeginBlock(BlockKind kind, const char* name) {
  ModuleState& st = State();
  if (!st.initialized || !name || st.open[kind] || FindBlock(kind, name)) return E_FAIL;
  st.open[kind] = MakeBlock(kind, name);
  return S_OK;
}

// Adds the first effect found in the lists (in order) to the open block.
HRESULT AddToBlock(BlockKind kind, const char* effectName, std::initializer_list<ListId> lists) {
  HitBlock* block = State().open[kind];
  if (!block || !effectName) return E_FAIL;
  EffectBase* effect = nullptr;
  // The order of the lists decides between equal names: with {kHitList, kSuperList}, an effect in
  // the first list hides one of that name in the second.
  for (ListId list : lists)
    if ((effect = FindEffect(list, effectName))) break;
  // Adding the same effect twice is an error, and the block stays open and unchanged, so the
  // caller may go on with other names.
  if (!effect || block->Holds(effect)) return E_FAIL;
  block->Add(effect);
  return S_OK;
}

// Moves the open block to the end of its kind's list, and only then can FindBlock see it. The
// block handed out through the optional pointer stays in the list, which deletes it in
// DeleteBlocks.
HRESULT EndBlock(BlockKind kind, HitBlock** out) {
  ModuleState& st = State();
  HitBlock* block = st.open[kind];
  if (!block) return E_FAIL;
  if (!st.blocks[kind]) {
    st.blocks[kind] = block;
  } else {
    HitBlock* last = st.blocks[kind];
    while (last->next) last = last->next;
    last->next = block;
  }
  // Emptying the slot lets the next Begin of this kind succeed, and it leaves the list as the one
  // place from which the block is deleted.
  st.open[kind] = nullptr;
  if (out) *out = block;
  return S_OK;
}

bool VectorUsable(const float* v) { return v && VectorFinite(v); }

void Copy3(float* out, const float* in) { std::memcpy(out, in, 3 * sizeof(float)); }

void TFlyBox(const char* text) { MessageBoxA(GetActiveWindow(), text, "qorEffect", MB_OK | MB_ICONSTOP); }

}  // namespace

HitBlock* FindBlock(BlockKind kind, const char* name) {
  if (!name) return nullptr;
  // Names are compared as keys, so the name goes through the same MakeEffectKey as in the block's
  // constructor.
  EffectKey key = MakeEffectKey(name);
  for (HitBlock* block = State().blocks[kind]; block; block = block->next)
    if (block->key == key) return block;
  return nullptr;
}

// One delete per kind is enough for the finished blocks, since the head's destructor frees the
// rest. A block begun but never ended is in no list and needs its own delete.
void DeleteBlocks() {
  ModuleState& st = State();
  for (int kind = 0; kind < kBlockKindCount; ++kind) {
    delete st.blocks[kind];
    st.blocks[kind] = nullptr;
    delete st.open[kind];
    st.open[kind] = nullptr;
  }
}

// Looks for the instance in the lists of all finished user blocks by comparing addresses, without
// reading through the pointer. The exports call it before they use a handle, so one that is in no
// list gives null and is not dereferenced.
UserBlock* OwnerOfInstance(const UBInstance* instance) {
  if (!instance) return nullptr;
  for (HitBlock* block = State().blocks[kUserBlock]; block; block = block->next) {
    UserBlock* user = static_cast<UserBlock*>(block);
    for (ListNode* node = user->instances; node; node = node->next)
      if (node == instance) return user;
  }
  return nullptr;
}

}  // namespace qoreffect

// ---------------------------------------------------------------- protocol

HRESULT qorEffect_BeginHitBlock(const char* name) { return BeginBlock(kHitBlock, name); }
HRESULT qorEffect_AddHitEffectHit(const char* name) { return AddToBlock(kHitBlock, name, {kHitList, kSuperList}); }
HRESULT qorEffect_AddHitEffectGamma(const char* name) { return AddToBlock(kHitBlock, name, {kColourList}); }
HRESULT qorEffect_EndHitBlock(HitBlock** block) { return EndBlock(kHitBlock, block); }

// Makes the same tests as BeginBlock beforehand, to name the reason in a message box, which holds
// up the caller until it is closed. A null name fails without a box.
HRESULT qorEffect_BeginTFlyBlock(const char* name) {
  ModuleState& st = State();
  if (!st.initialized) {
    TFlyBox("Not Initialized");
    return E_FAIL;
  }
  if (st.open[kTFlyBlock]) {
    TFlyBox("Block under construction");
    return E_FAIL;
  }
  if (!name) return E_FAIL;
  if (FindBlock(kTFlyBlock, name)) {
    TFlyBox("Block found");
    return E_FAIL;
  }
  return BeginBlock(kTFlyBlock, name);
}

// Needs an open block. A second call replaces the controller set by the first, and an unknown name
// leaves the earlier one in place.
HRESULT qorEffect_SetTFlyBlockController(const char* name) {
  TFlyBlock* block = static_cast<TFlyBlock*>(State().open[kTFlyBlock]);
  if (!block || !name) return E_FAIL;
  // The controller list holds flight controllers only.
  TFlyControl* controller = static_cast<TFlyControl*>(FindControllerEffect(name));
  if (!controller) return E_FAIL;
  block->controller = controller;
  return S_OK;
}

HRESULT qorEffect_AddTFlyEffect(const char* name) { return AddToBlock(kTFlyBlock, name, {kFlyList}); }
HRESULT qorEffect_EndTFlyBlock(HitBlock** block) { return EndBlock(kTFlyBlock, block); }

HRESULT qorEffect_BeginFireBlock(const char* name) { return BeginBlock(kFireBlock, name); }
HRESULT qorEffect_AddFireEffectFire(const char* name) { return AddToBlock(kFireBlock, name, {kFireList, kHitList}); }
HRESULT qorEffect_AddFireEffectGamma(const char* name) { return AddToBlock(kFireBlock, name, {kColourList}); }
HRESULT qorEffect_EndFireBlock(HitBlock** block) { return EndBlock(kFireBlock, block); }

HRESULT qorEffect_BeginUserBlock(const char* name) { return BeginBlock(kUserBlock, name); }
HRESULT qorEffect_AddUserEffectUser(const char* name) { return AddToBlock(kUserBlock, name, {kUserList, kHitList}); }
HRESULT qorEffect_EndUserBlock(HitBlock** block) { return EndBlock(kUserBlock, block); }

// ---------------------------------------------------------------- plays

HRESULT qorEffect_PlayHitBlock(const char* name, const float* position, const float* direction,
                               const float* normal) {
  // All input is tested and the block found before the context is written, so a refused play
  // leaves the context of the previous one as it was. The direction may be null, but not
  // non-finite.
  ModuleState& st = State();
  if (!st.initialized || !VectorUsable(position) || !VectorUsable(normal)) return E_FAIL;
  if (direction && !VectorFinite(direction)) return E_FAIL;
  HitBlock* block = FindBlock(kHitBlock, name);
  if (!block) return E_FAIL;
  PlayContext& play = st.play;
  Copy3(play.position, position);
  Copy3(play.normal, normal);
  if (direction) {
    Copy3(play.direction, direction);
  } else {
    // The x axis across the normal; for a normal along x the z axis across it.
    static const float kX[3] = {1, 0, 0}, kZ[3] = {0, 0, 1};
    // For a normal of (0,1,0) the product with the x axis lies along z. For (1,0,0) that product
    // is zero and the z axis gives a direction along y. A zero normal fails both times and ends
    // with the z axis itself.
    float across[3];
    Cross(kX, normal, across);
    if (!Normalized(across, play.direction)) {
      Cross(kZ, normal, across);
      if (!Normalized(across, play.direction)) Copy3(play.direction, kZ);
    }
  }
  return block->Play();
}

HRESULT qorEffect_PlayTFlyBlock(const char* name, const float* position, const float* direction, const float* up,
                                void* appData, TFlyHitCallback hit) {
  return qorEffect_PlayTFlyBlockFrom(name, position, direction, up, appData, hit, 0);
}

HRESULT qorEffect_PlayTFlyBlockFrom(const char* name, const float* position, const float* direction, const float* up,
                                    void* appData, TFlyHitCallback hit, uint32_t source) {
  ModuleState& st = State();
  if (!st.initialized || !VectorUsable(position) || !VectorUsable(direction) || !VectorUsable(up)) return E_FAIL;
  HitBlock* block = FindBlock(kTFlyBlock, name);
  if (!block) return E_FAIL;
  PlayContext& play = st.play;
  Copy3(play.position, position);
  Copy3(play.direction, direction);
  // The context has no separate up vector: flights and fire effects find theirs in the field that
  // holds the surface normal for hit blocks.
  Copy3(play.normal, up);
  play.appData = appData;
  play.hitCallback = hit;
  play.source = source;
  const HRESULT played = block->Play();
  // Reset even when the play failed, so the source does not leak into a later play that names
  // none.
  play.source = 0;
  return played;
}

HRESULT qorEffect_PlayFireBlock(const char* name, const float* position, const float* direction, const float* up,
                                FireCallback callback, void* appData) {
  ModuleState& st = State();
  if (!st.initialized || !VectorUsable(position) || !VectorUsable(direction) || !VectorUsable(up)) return E_FAIL;
  HitBlock* block = FindBlock(kFireBlock, name);
  if (!block) return E_FAIL;
  PlayContext& play = st.play;
  Copy3(play.position, position);
  Copy3(play.direction, direction);
  Copy3(play.normal, up);
  // Drawn once per play in whole degrees and stored as radians, so the effects of one block share
  // the same angle: 90 becomes about 1.571.
  play.spinAngle = float(RandomInt(0, 360)) * kDegreesToRadians;
  play.fireCallback = callback;
  play.appData = appData;
  return block->Play();
}

HRESULT qorEffect_ResetFireBlockAppData(const char* name, void* appData) {
  if (!State().initialized) return E_FAIL;
  HitBlock* block = FindBlock(kFireBlock, name);
  if (!block) return E_FAIL;
  // A fire block may also hold hit and colour effects; the cast skips these, since only fire
  // effects carry application data to replace.
  for (ValueList* node = block->effects->next; node; node = node->next)
    if (FireEffect* fire = dynamic_cast<FireEffect*>(static_cast<EffectBase*>(node->value)))
      fire->ResetAppData(appData);
  return S_OK;
}

// ---------------------------------------------------------------- user-block instances

HRESULT qorEffect_QueryUBInstance(const char* blockName, UBPositionCallback positionCallback, void* appData,
                                  UBInstance** instance) {
  ModuleState& st = State();
  if (!st.initialized || !blockName || !blockName[0] || !instance) return E_FAIL;
  UserBlock* block = static_cast<UserBlock*>(FindBlock(kUserBlock, blockName));
  if (!block) return E_FAIL;
  PlayContext& play = st.play;
  // The context must be complete before the loop below spawns the effects, as Spawn takes no
  // arguments. Play mode 0 is the starting mode.
  play.positionCallback = positionCallback;
  play.appData = appData;
  play.playMode = 0;
  void** effectInstances = nullptr;
  // A block without effects gets an instance with a null array. The loops over it run to count,
  // which is 0, and do not touch the array.
  if (block->count) {
    effectInstances = static_cast<void**>(AllocBlock(block->count * uint32_t(sizeof(void*))));
    if (!effectInstances) return E_FAIL;
  }
  // Slot i belongs to the i-th effect of the block. qorEffect_FreeUBInstance walks both in the
  // same step to find the effect that must take each instance back.
  uint32_t i = 0;
  for (ValueList* node = block->effects->next; node && i < block->count; node = node->next, ++i) {
    QOR_ASSERT(node->value != nullptr);
    // Members found through the hit-list fallback are not user effects: they
    // get no instance here, and the play and free exports pass them by.
    if (UserEffect* user = dynamic_cast<UserEffect*>(static_cast<EffectBase*>(node->value)))
      effectInstances[i] = user->Spawn();
  }
  UBInstance* made = new UBInstance(block, effectInstances);
  if (block->instances)
    block->instances->Append(made);
  else
    block->instances = made;
  *instance = made;
  return S_OK;
}

HRESULT qorEffect_PlayUBInstance(UBInstance* instance, uint32_t mode) {
  if (!instance || !OwnerOfInstance(instance)) return E_FAIL;
  // The mode is written in three places: the play context, the instance for
  // qorEffect_GetUBInstancePlayMode, and each user effect instance.
  State().play.playMode = mode;
  instance->playMode = mode;
  for (uint32_t i = 0; i < instance->block->count; ++i)
    if (instance->effectInstances[i]) static_cast<UserEffectInstance*>(instance->effectInstances[i])->playMode = mode;
  return S_OK;
}

HRESULT qorEffect_GetUBInstancePlayMode(UBInstance* instance, uint32_t* mode) {
  if (!instance || !mode || !OwnerOfInstance(instance)) return E_FAIL;
  *mode = instance->playMode;
  return S_OK;
}

HRESULT qorEffect_FreeUBInstance(UBInstance* instance) {
  if (!instance) return S_OK;
  UserBlock* block = OwnerOfInstance(instance);
  if (!block) {
    QOR_ASSERT(!"user-block instance is not live");
    return E_FAIL;
  }
  // Taken out of the list first; Remove returns the head, which changes when the first instance
  // goes. After this the handle is no longer found by OwnerOfInstance.
  block->instances = static_cast<UBInstance*>(ListNode::Remove(block->instances, instance));
  uint32_t i = 0;
  for (ValueList* node = block->effects->next; node && i < block->count; node = node->next, ++i) {
    if (!instance->effectInstances[i]) continue;
    if (UserEffect* user = dynamic_cast<UserEffect*>(static_cast<EffectBase*>(node->value)))
      user->RemoveInstance(static_cast<UserEffectInstance*>(instance->effectInstances[i]));
  }
  // Comes last because the loop above still reads the pointer array, which the destructor frees.
  delete instance;
  return S_OK;
}
