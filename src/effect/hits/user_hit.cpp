// The user hit effect: each hit starts an instance of a user effect at the
// hit point once its delay has passed and ends it when its life is over.
#include <cstring>

#include "user/user_effects.h"

namespace qoreffect {

// Only a key made from the user effect's name is kept. The effect itself is looked up in the first
// Update, so it may be created after this one.
UserHitEffect::UserHitEffect(const char* name, uint32_t f, uint32_t delayMs, float offset, uint32_t lifeMs,
                             const char* userEffectName)
    : ActiveEffect(name, f, uint32_t(sizeof(UserHitNode))),
      delay(delayMs),
      life(lifeMs),
      normalOffset(offset),
      userEffectKey(MakeEffectKey(userEffectName)) {}

// appData is the node that Update lends to the play context, so the node has to outlive the user
// instance that is placed from it.
int UserHitEffect::PlacementCallback(float* position, float* axisA, float* axisB, void* appData) {
  const UserHitNode* node = static_cast<const UserHitNode*>(appData);
  std::memcpy(position, node->position, sizeof(node->position));
  std::memcpy(axisA, node->axisA, sizeof(node->axisA));
  std::memcpy(axisB, node->axisB, sizeof(node->axisB));
  return 1;
}

void* UserHitEffect::Spawn() {
  if (lookedUp && !userEffect) return nullptr;  // the user effect does not exist
  UserHitNode* node = static_cast<UserHitNode*>(AcquireInstance());
  if (!node) return nullptr;
  const PlayContext& play = State().play;
  node->age = 0;
  for (int i = 0; i < 3; ++i) node->position[i] = play.position[i] + normalOffset * play.normal[i];
  const float xAxis[3] = {1, 0, 0}, zAxis[3] = {0, 0, 1};
  float across[3];
  Cross(play.normal, xAxis, across);
  // axisA is a unit vector across the normal: (0, 1, 0) gives (0, 0, -1). A normal of (1, 0, 0)
  // has a zero cross product with x, so z takes over and gives (0, -1, 0).
  if (!Normalized(across, node->axisA)) {  // a normal along x
    Cross(play.normal, zAxis, across);
    if (!Normalized(across, node->axisA)) std::memcpy(node->axisA, zAxis, sizeof(zAxis));
  }
  std::memcpy(node->axisB, play.normal, sizeof(node->axisB));
  node->instance = nullptr;
  return nullptr;
}

void UserHitEffect::Update() {
  if (!lookedUp) {
    EffectBase* found = nullptr;
    for (EffectBase* e = State().lists[kUserList]; e && !found; e = e->next)
      if (e->nameKey == userEffectKey) found = e;
    userEffect = dynamic_cast<UserEffect*>(found);
    lookedUp = true;
  }
  if (!userEffect || BeginIteration()) return;
  const uint32_t frameMs = State().clock.ms;
  while (ActiveNode* active = NextInstance()) {
    UserHitNode* node = static_cast<UserHitNode*>(active);
    node->age += frameMs;
    // If Spawn returns null, instance stays null and the start is tried again on the next update.
    if (node->age > delay && !node->instance) {
      // The user effect is started through the shared play context, so three of its fields are
      // replaced for this one call and put back for whatever plays next.
      PlayContext& play = State().play;
      const uint32_t savedMode = play.playMode;
      const UBPositionCallback savedCallback = play.positionCallback;
      void* const savedData = play.appData;
      play.playMode = QOREFFECT_PLAYMODE_ON;
      play.positionCallback = PlacementCallback;
      play.appData = node;
      node->instance = static_cast<UserEffectInstance*>(userEffect->Spawn());
      play.playMode = savedMode, play.positionCallback = savedCallback, play.appData = savedData;
    }
    // Life counts from the hit, not from the start: a delay of 200 and a life of 1000 leave the
    // user effect about 800 ms.
    if (node->age > life) ReleaseInstance(node);
  }
}

// Ends the user instance first, while the node it was placed from is still held, and only then
// gives the node back.
void UserHitEffect::ReleaseInstance(ActiveNode* active) {
  if (!active) return;
  UserHitNode* node = static_cast<UserHitNode*>(active);
  // The user effect unlinks the instance and frees it.
  if (node->instance && userEffect) userEffect->Release(node->instance);
  node->instance = nullptr;
  ActiveEffect::ReleaseInstance(active);
}

}  // namespace qoreffect

using namespace qoreffect;

HRESULT qorEffect_CreateUserHitEffect(const char* name, uint32_t delayMs, float normalOffset, uint32_t lifeMs,
                                      const char* userEffect, uint32_t flags, uint32_t poolSize) {
  if (FAILED(CheckCreation(kHitList, name, {normalOffset})) || !userEffect) return E_FAIL;
  return FinishCreation(kHitList, new UserHitEffect(name, flags, delayMs, normalOffset, lifeMs, userEffect),
                        poolSize, 0);
}
