// Test hooks of the projectile kinds (declared in qor/effect/effect_fly_test.h).
#include <cmath>
#include <cstring>

#include "effect_params.h"
#include "flight/flight_controllers.h"
#include "fly/fly_effects.h"
#include "qor/effect/effect_fly_test.h"

using namespace qoreffect;

namespace {

void Copy3(float* out, const float* in) { std::memcpy(out, in, 3 * sizeof(float)); }

int32_t CountNonFinite(const float* v, int n) {
  int32_t bad = 0;
  // isfinite is false for NaN and for both infinities, and each such value adds 1.
  for (int i = 0; i < n; ++i) bad += !std::isfinite(v[i]);
  return bad;
}

void FillFlight(const FlightNode* node, QorEffectTestFlight* out) {
  Copy3(out->position, node->position);
  Copy3(out->direction, node->direction);
  Copy3(out->up, node->up);
  Copy3(out->side, node->side);
  Copy3(out->previousPosition, node->previousPosition);
  out->travelled = node->travelled;
  out->lastStep = node->lastStep;
  out->speedFactor = node->speedFactor;
  out->spinAngle = node->spinAngle;
  out->age = node->age;
  out->collideTimer = node->collideTimer;
}

// The kind of the effect decides the kind of the node: each dynamic_cast on the effect justifies
// the static_cast on its node. Fields that do not apply to the kind keep their zero from the
// reset, and renderable keeps -1.
void FillInstance(FlyEffect* effect, FlyNode* node, QorEffectTestFlyInstance* out) {
  *out = QorEffectTestFlyInstance{};
  out->alive = FlyEffect::IsAlive(node);
  out->renderable = -1;
  if (auto* tail = dynamic_cast<TailFlyEffect*>(effect)) {
    auto* t = static_cast<TailFlyNode*>(node);
    out->pointsHeld = tail->PointsHeld(t);
    out->fadeTime = t->fadeTime;
    // The oldest point sits at pointTail. The slot is read only when points are held, as an empty
    // ring has no valid one there.
    if (out->pointsHeld) Copy3(out->firstPoint, t->pointBuffer[t->pointTail].position);
  } else if (dynamic_cast<TraceFlyEffect*>(effect)) {
    auto* t = static_cast<TraceFlyNode*>(node);
    Copy3(out->traceStart, t->traceStart);
    Copy3(out->traceEnd, t->traceEnd);
    out->traceLength = t->traceLength;
  } else if (auto* model = dynamic_cast<ModelFlyEffect*>(effect)) {
    D3DMATRIX world;
    model->WorldOf(node->flight, &world);
    std::memcpy(out->world, &world, sizeof(out->world));
    // The length of the matrix's first row: a rotation keeps that row at length 1, so what remains
    // is the scale. A row of (0,0,2) gives 2.
    out->scale = std::sqrt(world._11 * world._11 + world._12 * world._12 + world._13 * world._13);
  } else if (auto* model2 = dynamic_cast<Model2FlyEffect*>(effect)) {
    auto* m = static_cast<Model2FlyNode*>(node);
    D3DMATRIX world;
    model2->WorldOf(m, &world);
    std::memcpy(out->world, &world, sizeof(out->world));
    out->renderable = m->renderable;
  } else if (auto* volume = dynamic_cast<VolumeFlyEffect*>(effect)) {
    out->beamLength = volume->BeamLength(node->flight);
  } else if (auto* flare = dynamic_cast<FlareFlyEffect*>(effect)) {
    out->size = static_cast<FlareFlyNode*>(node)->size;
    out->colour = flare->DrawColour(node->flight);
  }
}

}  // namespace

// Returns the number of live flights, not the number written. With 5 flights and max 3, three
// entries are filled and 5 comes back, so the caller can see that its array was too short. An
// unknown controller gives 0.
int32_t qorEffectFlyTest_Flights(const char* controller, QorEffectTestFlight* out, int32_t max) {
  auto* effect = dynamic_cast<TFlyControl*>(FindEffect(kControllerList, controller));
  if (!effect) return 0;
  int32_t n = 0;
  for (ActiveNode* node = effect->activeHead; node; node = node->next, ++n)
    if (n < max) FillFlight(static_cast<FlightNode*>(node), &out[n]);
  return n;
}

// Counts and fills like qorEffectFlyTest_Flights: the result may exceed max, and the entries past
// it are not written.
int32_t qorEffectFlyTest_Instances(const char* name, QorEffectTestFlyInstance* out, int32_t max) {
  auto* effect = dynamic_cast<FlyEffect*>(FindEffect(kFlyList, name));
  if (!effect) return 0;
  int32_t n = 0;
  for (ActiveNode* node = effect->activeHead; node; node = node->next, ++n)
    if (n < max) FillInstance(effect, static_cast<FlyNode*>(node), &out[n]);
  return n;
}

int32_t qorEffectFlyTest_TrailParticles(const char* name, float* positions, int32_t max) {
  auto* effect = dynamic_cast<PSFlyEffect*>(FindEffect(kFlyList, name));
  // An unknown name, an effect of another kind and one without a trail all give -1, which keeps
  // them apart from an empty trail with 0 particles.
  if (!effect || !effect->trail) return -1;
  PSTrailEffect* trail = effect->trail;
  int32_t n = 0;
  // The particles form a ring from tail up to, but without, head. Equal indices mean empty, and a
  // ring without capacity is not walked at all. Each particle takes 3 floats in the output, so
  // number 2 starts at index 6.
  for (uint32_t i = trail->tail; trail->capacity && i != trail->head; i = trail->Advance(i), ++n)
    if (n < max) Copy3(positions + 3 * n, static_cast<TrailParticle*>(trail->InstanceAt(i))->position);
  return n;
}

uint32_t qorEffectFlyTest_TrailDropped() {
  uint32_t dropped = 0;
  // Trails are effects of their own in the sync list, so the sum covers each trail there,
  // whichever projectile feeds it.
  for (EffectBase* effect = State().lists[kSyncList]; effect; effect = effect->next)
    if (auto* trail = dynamic_cast<PSTrailEffect*>(effect)) dropped += trail->dropped;
  return dropped;
}

// Sums non-finite values over live flights, projectile instances and trail particles. The result
// counts values, not objects: one position with three NaNs adds 3.
int32_t qorEffectFlyTest_NonFiniteCount() {
  int32_t bad = 0;
  for (EffectBase* effect = State().lists[kControllerList]; effect; effect = effect->next) {
    auto* controller = dynamic_cast<TFlyControl*>(effect);
    if (!controller) continue;
    for (ActiveNode* node = controller->activeHead; node; node = node->next) {
      QorEffectTestFlight f;
      FillFlight(static_cast<FlightNode*>(node), &f);
      // Reads 19 floats in a row from position on, so it depends on the field order of
      // QorEffectTestFlight. A field moved or inserted there changes what is checked.
      bad += CountNonFinite(f.position, 19);
    }
  }
  for (EffectBase* effect = State().lists[kFlyList]; effect; effect = effect->next) {
    auto* fly = dynamic_cast<FlyEffect*>(effect);
    if (!fly) continue;
    auto* tail = dynamic_cast<TailFlyEffect*>(fly);
    for (ActiveNode* node = fly->activeHead; node; node = node->next) {
      QorEffectTestFlyInstance instance;
      FillInstance(fly, static_cast<FlyNode*>(node), &instance);
      // The 7 floats are the two trace end points with 3 each and the length, which must follow
      // one another in the struct. Fields of other kinds are zero after FillInstance and add
      // nothing.
      bad += CountNonFinite(instance.traceStart, 7) + CountNonFinite(instance.world, 16) +
             CountNonFinite(&instance.size, 1) + CountNonFinite(&instance.beamLength, 1);
      if (tail) {
        auto* t = static_cast<TailFlyNode*>(node);
        // The index wraps at the effect's pointCount: with 8 slots, tail 6 and head 1 the loop
        // visits 6, 7 and 0.
        for (int32_t i = t->pointTail; i != t->pointHead; i = (i + 1) % tail->pointCount)
          bad += CountNonFinite(t->pointBuffer[i].position, 3) + CountNonFinite(&t->pointBuffer[i].age, 2);
      }
    }
  }
  for (EffectBase* effect = State().lists[kSyncList]; effect; effect = effect->next) {
    auto* trail = dynamic_cast<PSTrailEffect*>(effect);
    if (!trail) continue;
    for (uint32_t i = trail->tail; trail->capacity && i != trail->head; i = trail->Advance(i)) {
      auto* p = static_cast<TrailParticle*>(trail->InstanceAt(i));
      bad += CountNonFinite(p->position, 3) + CountNonFinite(p->velocity, 3) + CountNonFinite(&p->size, 1);
    }
  }
  return bad;
}

// The number goes both ways: its value on entry is converted to the reader's type and serves as
// the start value, and the variable's value after the read is written back. Kind 0 uses text and
// leaves number alone; kinds outside 0 to 3 read a float.
int32_t qorEffectFlyTest_ReadParam(char** lines, int32_t count, const char* key, int32_t kind, char* text,
                                   int32_t textSize, double* number) {
  StringParams params(lines, count);
  switch (kind) {
    case 0: return params.GetString(key, text, textSize);
    case 1: {
      int v = int(*number);
      int r = params.GetInt(key, &v);
      *number = v;
      return r;
    }
    case 2: {
      long v = long(*number);
      int r = params.GetLong(key, &v);
      *number = double(v);
      return r;
    }
    case 3: {
      // The step through a signed 64-bit integer matters, since converting a negative double
      // straight to unsigned is undefined in C++. A start of -1 becomes 0xFFFFFFFF and is written
      // back as 4294967295 if the reader leaves it.
      uint32_t v = uint32_t(int64_t(*number));  // a negative start wraps as the word it is
      int r = params.GetHex(key, &v);
      *number = v;
      return r;
    }
    default: {
      float v = float(*number);
      int r = params.GetFloat(key, &v);
      *number = v;
      return r;
    }
  }
}

// Returns how many parameters the text was split into, not whether the key was found; that shows
// only in the text buffer.
int32_t qorEffectFlyTest_ReadTextParam(const char* textIn, const char* key, char* text, int32_t textSize) {
  StringParams params(textIn);
  params.GetString(key, text, textSize);
  return params.Count();
}

void qorEffectFlyTest_SplitLine(const char* line, char* key, char* value) { StringParams::SplitLine(line, key, value); }

// Returns -1 for a missing effect or another kind, so 0 means a matching effect with nothing
// renderable.
int32_t qorEffectFlyTest_RenderableCount(const char* name) {
  auto* effect = dynamic_cast<Model2FlyEffect*>(FindEffect(kFlyList, name));
  return effect ? effect->renderableCount : -1;
}
