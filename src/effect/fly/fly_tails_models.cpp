// Fly effects that give a projectile a body or a wake: a ribbon tail that
// fades after the flight, a stretched face, a tracer line, a model carried
// along the flight and a tumbling piece of a model.
#include <cmath>
#include <cstring>

#include "flight/flight_controllers.h"
#include "fly/fly_effects.h"
#include "qor/kernel/stream3d.h"
#include "qor/platform/d3dxmath.h"
#include "qor/utils/degrees.h"
#include "qor/utils/memory.h"
#include "qor/utils/vec3.h"

namespace qoreffect {

namespace {

void Copy3(float* out, const float* in) { std::memcpy(out, in, 3 * sizeof(float)); }

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Row vector layout: the three axes fill the first three rows and the position fills the fourth.
// The product orders further down depend on this.
void SetRows(D3DMATRIX* m, const float* x, const float* y, const float* z, const float* p) {
  m->_11 = x[0], m->_12 = x[1], m->_13 = x[2], m->_14 = 0;
  m->_21 = y[0], m->_22 = y[1], m->_23 = y[2], m->_24 = 0;
  m->_31 = z[0], m->_32 = z[1], m->_33 = z[2], m->_34 = 0;
  m->_41 = p[0], m->_42 = p[1], m->_43 = p[2], m->_44 = 1;
}

// The module's drawing state after a model has drawn with its own.
void RestoreEffectStates(const D3DMATRIX& world) {
  // The matrix must be the one saved before the first model was placed. Otherwise whatever draws
  // next would inherit the last projectile's transform.
  DevSetWorld(world);
  DevBeginEffectStates();
  DevSetLighting(false);
}

// Returns null for a missing name as well as for a failed load. The model effects accept that:
// their instances still run and are released, but nothing is drawn.
ModelData* LoadFlyModel(const char* file) {
  ModelData* model = nullptr;
  if (!file || FAILED(qorModel_LoadModel(file, &model))) return nullptr;
  return model;
}

}  // namespace

// ---------------------------------------------------------------- tail

TailFlyEffect::TailFlyEffect(const char* name, const char* textureName, float sample, int32_t count, float width,
                             float repeat, uint32_t startArgb, uint32_t middleArgb, uint32_t endArgb,
                             int middlePercent, float scroll, uint32_t f)
    : FlyEffect(name, f, sizeof(TailFlyNode), textureName, startArgb),
      sampleDistance(sample),
      halfWidth(width / 2),
      pointRate(1.0f / float(count)),
      repeatLength(repeat),
      middleKey(float(middlePercent) * 0.01f),
      scrollSpeed(scroll),
      pointCount(count) {
  // The keys are kept as floats because DrawRibbon blends them at each point. middleKey places the
  // middle colour along the tail as a fraction, so 30 percent is 0.3.
  ColourKeyOf(startArgb, startKey);
  ColourKeyOf(middleArgb, middleColour);
  ColourKeyOf(endArgb, endKey);
  DropMipLevels(&texture);
}

TailFlyEffect::~TailFlyEffect() {
  // One block holds the points of all nodes, so this single call frees them. The nodes'
  // pointBuffer pointers only lead into it.
  if (points) FreeBlock(points);
}

HRESULT TailFlyEffect::AllocatePool(uint32_t count) {
  if (FAILED(ActiveEffect::AllocatePool(count))) return E_FAIL;
  // The product is taken in 64 bits so that it cannot wrap before the limit is tested. A point is
  // five floats, 20 bytes, so 200 nodes of 50 points need 200,000 bytes.
  uint64_t bytes = uint64_t(capacity) * uint64_t(pointCount) * sizeof(TailPoint);
  if (bytes > 0x7FFFFFFFu) return E_FAIL;
  points = static_cast<TailPoint*>(AllocBlock(uint32_t(bytes)));
  if (!points) return E_FAIL;
  std::memset(points, 0, size_t(bytes));
  // Each node gets a fixed slice of the block: with 50 points per tail, node 3 starts at point
  // 150. The pointer is set here once, and Spawn resets only the ring indices, so it must survive
  // reuse of the node.
  for (uint32_t i = 0; i < capacity; ++i)
    static_cast<TailFlyNode*>(NodeAt(i))->pointBuffer = points + size_t(i) * size_t(pointCount);
  return S_OK;
}

// The points form a ring: pointHead is the next slot to write and pointTail is the oldest point
// held.
void TailFlyEffect::AddPoint(TailFlyNode* node, const float* position, float travelledAt) const {
  TailPoint& point = node->pointBuffer[node->pointHead];
  Copy3(point.position, position);
  point.age = 0;
  point.travelledAt = travelledAt;
  node->pointHead = (node->pointHead + 1) % pointCount;
  // When the head catches up, the oldest point is dropped, so equal indices always mean an empty
  // ring and one slot stays unused. With a pointCount of 4, the fourth point moves the head to 0
  // and the tail to 1, leaving three points held.
  if (node->pointHead == node->pointTail) node->pointTail = (node->pointTail + 1) % pointCount;
  // Counts points added, up to pointCount, and does not go down when points are dropped.
  // DrawRibbon uses it to place the points along the colour range.
  if (node->pointTotal < pointCount) ++node->pointTotal;
}

int32_t TailFlyEffect::PointsHeld(const TailFlyNode* node) const {
  // Adding pointCount keeps the difference from going negative once the head has wrapped: head 1,
  // tail 3 and count 5 give 3.
  return (node->pointHead - node->pointTail + pointCount) % pointCount;
}

void* TailFlyEffect::Spawn() {
  auto* node = static_cast<TailFlyNode*>(FlyEffect::Spawn());
  if (!node) return nullptr;
  node->pointTotal = node->pointTail = node->pointHead = 0;
  node->distSincePoint = node->timeSincePoint = node->maxSpeed = 0;
  node->fadeTime = 0;
  node->ended = 0;
  // The launch point is stored at once, so the ribbon starts there and not at the first sample.
  if (node->flight) AddPoint(node, node->flight->position, node->flight->travelled);
  return node;
}

// Walks the ring from the oldest point to the newest, and for a live tail on to the projectile
// itself, drawing one face between each pair of neighbours. For an ended tail the same pass also
// ages the points and moves pointTail, so it must run once per frame.
void TailFlyEffect::DrawRibbon(TailFlyNode* node, bool live) {
  const ModuleState& st = State();
  const FlightNode* flight = node->flight;
  // The age is in milliseconds, hence the 0.001. The offset is added to the distances below and
  // slides the texture along the ribbon.
  float scroll = float(flight->age) * scrollSpeed * 0.001f;
  TailPoint liveEnd{};
  if (live) {
    Copy3(liveEnd.position, flight->position);
    liveEnd.travelledAt = flight->travelled;
  }
  const TailPoint* a = nullptr;
  float startPlus[3], startMinus[3], startU = 0;
  uint32_t startColour = ThreeKeyColor(1.0f, startKey, middleColour, endKey, middleKey);
  int32_t i = 0;
  int32_t index = node->pointTail;
  bool liveDone = !live;
  while (true) {
    TailPoint* b;
    if (index != node->pointHead) {
      b = &node->pointBuffer[index];
      index = (index + 1) % pointCount;
      // All points age by the same step, and only after the flight has ended, so they keep equal
      // ages and the ribbon fades as a whole.
      if (!live) b->age += st.clock.seconds;
    } else if (!liveDone) {
      b = &liveEnd;
      liveDone = true;
    } else {
      break;
    }
    if (a) {
      float fade = live ? 1.0f : 1.0f - a->age / node->fadeTime;
      // Places the point on the colour range, counted back from the newest. With a pointCount of
      // 10 and 4 points added, the faces of a live tail get 0.7, 0.8, 0.9 and 1.0, so a short tail
      // shows only the part of the range next to the projectile.
      float t = float(i) * pointRate + 1.0f - float(node->pointTotal) * pointRate;
      // The side faces the camera: (B - A) x (B - camera), halfWidth long.
      float along[3], view[3];
      for (int k = 0; k < 3; ++k) along[k] = b->position[k] - a->position[k], view[k] = b->position[k] - st.cameraPosition[k];
      float side[3];
      Cross(along, view, side);
      float length = qorutils::Length(side);
      // The side has no length when the two points coincide or the camera is in line with them.
      // The scale is then 0 and the face collapses to a line, where a division would spread NaN.
      float scale = length > 1e-12f && std::isfinite(length) ? halfWidth / length : 0.0f;
      for (float& c : side) c *= scale;
      // Only the first face computes its starting edge. Each later one takes over the end edge of
      // the face before, so the ribbon has no gaps at its bends.
      if (i == 1) {
        for (int k = 0; k < 3; ++k) startPlus[k] = a->position[k] + side[k], startMinus[k] = a->position[k] - side[k];
        startU = (scroll + a->travelledAt) / repeatLength;
      }
      float endPlus[3], endMinus[3];
      for (int k = 0; k < 3; ++k) endPlus[k] = b->position[k] + side[k], endMinus[k] = b->position[k] - side[k];
      // The coordinate follows the distance flown when the point was laid, so the texture stays
      // fixed to the path while old points drop off. Without scroll, a repeatLength of 4 and a
      // distance of 6 give 1.5.
      float endU = (scroll + b->travelledAt) / repeatLength;
      // The argument is 1 at the oldest end and falls toward 0 at the projectile. As fade goes to
      // 0 it rises to 1 along the whole ribbon, which draws every point to the colour of the old
      // end.
      uint32_t endColour = ThreeKeyColor(1.0f - fade * t, startKey, middleColour, endKey, middleKey);
      qor3DStream_FPush(startPlus, startMinus, endPlus, endMinus, startColour, endColour, startU, 0, endU, 1);
      Copy3(startPlus, endPlus);
      Copy3(startMinus, endMinus);
      startU = endU;
      startColour = endColour;
    }
    ++i;
    a = b;
    // A faded point goes (the ages all pass the fade time in one frame).
    if (!live && b != &liveEnd && b->age > node->fadeTime) node->pointTail = (node->pointTail + 1) % pointCount;
  }
}

// Does not use WalkFlyInstances, which would release a node as soon as its projectile ended, while
// a tail has to stay and fade. A node goes through three states: sampling while the flight lives,
// one closing step, then fading until its ring is empty.
void TailFlyEffect::Update() {
  if (BeginIteration()) return;
  const ModuleState& st = State();
  BeginFaceStream(texture, blendCode, colourOpCode);
  // The ribbon's u coordinates pass 1, so the texture has to repeat.
  DevSetStage0Clamp(false);
  while (ActiveNode* active = NextInstance()) {
    auto* node = static_cast<TailFlyNode*>(active);
    const FlightNode* flight = node->flight;
    if (FlyEffect::IsAlive(node)) {
      node->distSincePoint += flight->lastStep;
      node->timeSincePoint += st.clock.seconds;
      // At most one point is added per frame, however far the projectile moved in it. The gap
      // between points can therefore exceed sampleDistance.
      if (node->distSincePoint >= sampleDistance) {
        AddPoint(node, flight->position, flight->travelled);
        // Without elapsed time there is no speed to measure, and the division would fail. The
        // highest speed seen sets the fade time below.
        if (node->timeSincePoint > 0.0f) {
          float speed = node->distSincePoint / node->timeSincePoint;
          if (speed > node->maxSpeed) node->maxSpeed = speed;
        }
        node->distSincePoint = node->timeSincePoint = 0;
      }
      DrawRibbon(node, true);
      continue;
    }
    if (!node->ended) {
      // The fade lasts as long as the projectile at top speed would need for a full tail: 20
      // points of 0.5 at speed 50 give 0.2 seconds. A flight that ended before any speed was
      // measured gets one millisecond, which avoids dividing by zero and removes its tail almost
      // at once.
      node->fadeTime = std::fabs(node->maxSpeed) < 0.0001f
                           ? 0.001f
                           : float(pointCount) * sampleDistance / node->maxSpeed;
      // One last point at the place where the flight ended, so the fading ribbon reaches all the
      // way there.
      if (flight) AddPoint(node, flight->position, flight->travelled);
      node->ended = 1;
    }
    // DrawRibbon reads the flight even for an ended tail, so a node without one is released here
    // and not drawn.
    if (!flight || node->pointHead == node->pointTail) {
      ReleaseInstance(node);
      continue;
    }
    DrawRibbon(node, false);
  }
  EndFaceStream();
}

// ---------------------------------------------------------------- tail segment

TailSegFlyEffect::TailSegFlyEffect(const char* name, const char* textureName, float textureLength, float len,
                                   float width, int backSharePercent, float exponent, uint32_t argb, uint32_t f)
    : FlyEffect(name, f, sizeof(FlyNode), textureName, argb),
      uLength(textureLength),
      length(len),
      backShare(float(backSharePercent) * 0.01f),
      backLength(len * float(backSharePercent) * 0.01f),
      frontLength((1.0f - float(backSharePercent) * 0.01f) * len),
      halfWidth(width / 2),
      viewExponent(exponent) {}

// Draws one flat face along the flight, turned about that line to face the camera as far as it
// can.
void TailSegFlyEffect::Update() {
  if (BeginIteration()) return;
  const ModuleState& st = State();
  DevSetStage0Clamp(true);
  BeginFaceStream(texture, blendCode, colourOpCode);
  WalkFlyInstances<FlyNode>(*this, [&](FlyNode* node) {
    const FlightNode* flight = node->flight;
    const float* p = flight->position;
    const float* d = flight->direction;
    float view[3] = {p[0] - st.cameraPosition[0], p[1] - st.cameraPosition[1], p[2] - st.cameraPosition[2]};
    // The side starts at zero for a flight straight along the view, where no direction across both
    // exists. The face then has no width.
    float cross[3], side[3] = {0, 0, 0};
    Cross(d, view, cross);
    if (Normalized(cross, side))
      for (float& s : side) s *= halfWidth;
    uint32_t colour = creationColour;
    if (viewExponent > 0.0f) {
      float k = std::pow(std::fabs(Dot(d, st.towardCamera)), viewExponent);
      // The weight is reversed: the face is strongest seen from the side and fades as it turns end
      // on, where it would look like a thin strip.
      colour = GetInstanceColor(1.0f - k);
    }
    float back = flight->travelled < backLength ? flight->travelled : backLength;
    // While the back part is still growing, the texture is uncovered and not squeezed. With length
    // 10, an even split and uLength 1, 2 units of flight give (5 - 2) / 10 = 0.3, so 7 units of
    // face show 0.7 of the texture.
    float u0 = length != 0.0f ? (backLength - back) / length * uLength : 0.0f;
    float c[4][3];
    for (int k = 0; k < 3; ++k) {
      c[0][k] = p[k] - side[k] - d[k] * back, c[1][k] = p[k] + side[k] - d[k] * back;
      c[2][k] = p[k] - side[k] + d[k] * frontLength, c[3][k] = p[k] + side[k] + d[k] * frontLength;
    }
    qor3DStream_FPush(c[0], c[1], c[2], c[3], colour, u0, 0, uLength, 1);
  });
  EndFaceStream();
  DevSetStage0Clamp(false);
}

// ---------------------------------------------------------------- trace

TraceFlyEffect::TraceFlyEffect(const char* name, const char* textureName, float repeat, uint32_t argb, uint32_t f)
    : FlyEffect(name, f, sizeof(TraceFlyNode), textureName, argb), repeatRate(1.0f / repeat) {}

void* TraceFlyEffect::Spawn() {
  auto* node = static_cast<TraceFlyNode*>(FlyEffect::Spawn());
  if (!node) return nullptr;
  // Start and end coincide at first, so the line grows out of the muzzle position with the flight.
  Copy3(node->traceStart, State().play.position);
  Copy3(node->traceEnd, State().play.position);
  node->traceLength = 0;
  node->fadeTimer = 0;
  return node;
}

void TraceFlyEffect::Draw(TraceFlyNode* node, float fade) {
  const ModuleState& st = State();
  float middle[3];
  for (int k = 0; k < 3; ++k) middle[k] = (node->traceStart[k] + node->traceEnd[k]) * 0.5f - st.cameraPosition[k];
  float distance = std::sqrt(Dot(middle, middle));
  // Up to 50 units from the camera the line has full strength, and beyond that it weakens with
  // distance: at 100 units the factor is 0.5. The distance is taken to the middle of the line.
  float near = distance > 50.0f ? 50.0f / distance : 1.0f;
  // The line shows the last 50 units of the path, so its first coordinate moves on with the flight
  // and the texture stays in place. After 80 units with a repeat of 10, it runs from 3 to 8.
  float uStart = node->traceLength > 50.0f ? (node->traceLength - 50.0f) * repeatRate : 0.0f;
  qor3DStream_LPush(node->traceStart, node->traceEnd, 0, GetInstanceColor(near * fade), uStart,
                    node->traceLength * repeatRate);
}

// Keeps ended projectiles for a short fade, so it walks the instances itself. The fade draws the
// two ends stored during the flight and no longer reads the flight node.
void TraceFlyEffect::Update() {
  if (BeginIteration()) return;
  const ModuleState& st = State();
  BeginLineStream(texture, blendCode, colourOpCode);
  DevSetStage0Clamp(false);
  while (ActiveNode* active = NextInstance()) {
    auto* node = static_cast<TraceFlyNode*>(active);
    const FlightNode* flight = node->flight;
    if (FlyEffect::IsAlive(node)) {
      Copy3(node->traceEnd, flight->position);
      node->traceLength += flight->lastStep;
      // For the first 50 units the start stays at the launch point. After that it follows 50 units
      // behind the projectile, along its present direction.
      if (node->traceLength > 50.0f)
        for (int k = 0; k < 3; ++k) node->traceStart[k] = node->traceEnd[k] - 50.0f * flight->direction[k];
      Draw(node, 1.0f);
      continue;
    }
    node->fadeTimer += st.clock.ms;
    if (node->fadeTimer >= fadeDuration) {
      ReleaseInstance(node);
      continue;
    }
    // fadeRate has to stay 1 / fadeDuration for the fade to end at 0. With 100 ms and 0.01, a
    // timer of 40 gives 0.6.
    Draw(node, 1.0f - float(node->fadeTimer) * fadeRate);
  }
  EndLineStream();
}

// ---------------------------------------------------------------- model

ModelFlyEffect::ModelFlyEffect(const char* name, const char* modelFile, uint32_t growMs, uint32_t f)
    : FlyEffect(name, f, sizeof(FlyNode), nullptr, 0), model(LoadFlyModel(modelFile)), growTime(growMs) {}

ModelFlyEffect::~ModelFlyEffect() {
  if (model) qorModel_CloseHandle(model);
}

void ModelFlyEffect::WorldOf(const FlightNode* flight, D3DMATRIX* world) const {
  float f[3], x[3], y[3], cross[3];
  FlightHeading(flight, f);
  Cross(flight->up, f, cross);
  // With the heading along up, the cross product vanishes and the flight's own side is used
  // instead, then world x. This keeps the matrix free of rows without a direction.
  if (!Normalized(cross, x) && !Normalized(flight->side, x)) x[0] = 1, x[1] = 0, x[2] = 0;
  Cross(x, f, cross);
  if (!Normalized(cross, y)) y[0] = 0, y[1] = 1, y[2] = 0;
  // The model grows from nothing at launch to full size at growTime: at 50 of 200 ms it has a
  // quarter of its size. Only the axes are scaled, so the position is unaffected, and a growTime
  // of 0 shows the full size at once.
  if (growTime) {
    float scale = float(flight->age) / float(growTime);
    if (scale > 1.0f) scale = 1.0f;
    for (int k = 0; k < 3; ++k) x[k] *= scale, y[k] *= scale, f[k] *= scale;
  }
  SetRows(world, x, y, f, flight->position);
}

void ModelFlyEffect::Update() {
  if (BeginIteration()) return;
  D3DMATRIX saved;
  // Saved before the walk, because each projectile sets its own world matrix.
  DevGetWorld(&saved);
  WalkFlyInstances<FlyNode>(*this, [&](FlyNode* node) {
    // Returning from the draw step, and not from Update, lets the walk go on releasing ended
    // instances when there is no model.
    if (!model) return;
    D3DMATRIX world;
    WorldOf(node->flight, &world);
    DevSetWorld(world);
    qorModel_RenderModel(model, QORMODEL_CLASS_ALL, 0);
  });
  if (model) RestoreEffectStates(saved);
}

// ---------------------------------------------------------------- tumbling model part

namespace {

// Gathers the model's parts during enumeration. The constructor takes over the entries block, so
// this struct does not free it.
struct RenderableTable {
  Renderable** entries = nullptr;
  int32_t count = 0, capacity = 0;
};

void CollectRenderable(Renderable* renderable, D3DMATRIX*, void* context) {
  auto* table = static_cast<RenderableTable*>(context);
  // When the table cannot grow, the part is left out and the enumeration goes on with the next
  // one.
  AppendGrowing(table->entries, table->count, table->capacity, renderable);
}

}  // namespace

// The variance becomes a fixed range once: 90 degrees per second with 20 percent gives 72 to 108,
// stored in radians. Each instance draws its own rate from that range.
Model2FlyEffect::Model2FlyEffect(const char* name, const char* modelFile, int prelitFlag, int randomFlag,
                                 float angularDeg, int variancePercent, uint32_t f)
    : FlyEffect(name, f, sizeof(Model2FlyNode), nullptr, 0),
      model(LoadFlyModel(modelFile)),
      prelit(prelitFlag),
      random(randomFlag),
      minSpin(angularDeg * kDegreesToRadians * (1.0f - float(variancePercent) / 100.0f)),
      maxSpin(angularDeg * kDegreesToRadians * (1.0f + float(variancePercent) / 100.0f)) {
  // Without a model the table stays empty, and PickRenderable then answers -1.
  if (!model) return;
  RenderableTable table;
  qorModel_EnumerateRenderablesH(model, QORMODEL_CLASS_ALL, CollectRenderable, &table);
  TrimTable(table.entries, table.count, table.capacity);
  renderables = table.entries;
  renderableCount = table.count;
}

Model2FlyEffect::~Model2FlyEffect() {
  // Frees only the table of pointers. The parts themselves come from the model, so the table is of
  // use only while the model is open.
  if (renderables) FreeBlock(renderables);
  if (model) qorModel_CloseHandle(model);
}

int32_t Model2FlyEffect::PickRenderable() {
  if (renderableCount <= 0) return -1;  // no parts: nothing to draw
  if (random) return RandomUpToInt(renderableCount - 1);
  // Without the random flag the parts are dealt out in turn across all instances: three parts give
  // 0, 1, 2, 0.
  int32_t pick = nextRenderable;
  if (++nextRenderable >= renderableCount) nextRenderable = 0;
  return pick;
}

void* Model2FlyEffect::Spawn() {
  auto* node = static_cast<Model2FlyNode*>(FlyEffect::Spawn());
  if (!node) return nullptr;
  node->renderable = PickRenderable();
  const PlayContext& play = State().play;
  // Inside a super hit's callback, the direction and normal come from that hit and not from the
  // play context.
  const SuperHitContext* hit = CurrentSuperHit();
  const float* direction = hit ? hit->direction : play.direction;
  const float* normal = hit ? hit->normal : play.normal;
  float x[3];
  Cross(normal, direction, x);
  const float zero[3] = {0, 0, 0};
  // The orientation carries no position. WorldOf adds the flight's place at drawing time, so the
  // turning in Update stays about the piece's own origin.
  SetRows(&node->orientation, x, normal, direction, zero);
  node->spinRate = float(RandomSign()) * RandomFloat(minSpin, maxSpin);
  // Each component lies between -1 and 1. A vector too short to normalise is replaced by the y
  // axis.
  float axis[3] = {1.0f - RandomUpTo(2), 1.0f - RandomUpTo(2), 1.0f - RandomUpTo(2)};
  if (!Normalized(axis, node->spinAxis)) node->spinAxis[0] = 0, node->spinAxis[1] = 1, node->spinAxis[2] = 0;
  return node;
}

// With row vectors the left matrix acts first: the piece is turned about its origin and then
// moved. The other order would swing it around the world origin.
void Model2FlyEffect::WorldOf(const Model2FlyNode* node, D3DMATRIX* world) const {
  D3DMATRIX translation = Identity();
  translation._41 = node->flight->position[0];
  translation._42 = node->flight->position[1];
  translation._43 = node->flight->position[2];
  *world = qorMatrix_Product(node->orientation, translation);
}

void Model2FlyEffect::Update() {
  if (BeginIteration()) return;
  const ModuleState& st = State();
  D3DMATRIX saved;
  if (model) {
    DevGetWorld(&saved);
    // A prelit model is drawn with the library's lighting off. The setting is turned on again
    // after the walk.
    qorModel_EnableLighting(prelit == 0);
  }
  WalkFlyInstances<Model2FlyNode>(*this, [&](Model2FlyNode* node) {
    if (!model) return;
    if (std::fabs(node->spinRate) >= 0.0001f) {
      D3DMATRIX rotation = Identity();
      float rows[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      // The flight's speedFactor scales the tumbling too. At 0.02 seconds, 2 radians per second
      // and a factor of 1, the step is 0.04 radians.
      float a = st.clock.seconds * node->spinRate * node->flight->speedFactor;
      // Turning the three unit axes yields the rows of the rotation matrix.
      for (auto& row : rows) RotateAbout(node->spinAxis, a, row);
      const float zero[3] = {0, 0, 0};
      SetRows(&rotation, rows[0], rows[1], rows[2], zero);
      // The new turn is applied after the orientation so far, so the spin axis stays fixed in the
      // world and does not turn with the piece.
      node->orientation = qorMatrix_Product(node->orientation, rotation);
    }
    // An instance without a part still runs with its projectile, and must not be used to index the
    // table.
    if (node->renderable < 0) return;
    D3DMATRIX world;
    WorldOf(node, &world);
    DevSetWorld(world);
    qorModel_RenderModelRenderable(model, renderables[node->renderable]);
  });
  if (model) {
    qorModel_EnableLighting(1);
    RestoreEffectStates(saved);
  }
}

}  // namespace qoreffect

using namespace qoreffect;

// ---------------------------------------------------------------- creation

HRESULT qorEffect_CreateTailFlyEffect(const char* name, const char* texture, float sampleDistance, int pointCount,
                                      float width, float repeatLength, uint32_t startColour, uint32_t middleColour,
                                      uint32_t endColour, int middleKeyPercent, float scrollSpeed, uint32_t flags,
                                      uint32_t poolSize) {
  // The constructor divides by the count and the ring indices are taken modulo it, so it has to be
  // at least 1.
  if (pointCount < 1) return E_FAIL;
  if (FAILED(CheckCreation(kFlyList, name, {sampleDistance, width, repeatLength, scrollSpeed}))) return E_FAIL;
  return FinishCreation(kFlyList,
                        new TailFlyEffect(name, texture, sampleDistance, pointCount, width, repeatLength, startColour,
                                          middleColour, endColour, middleKeyPercent, scrollSpeed, flags),
                        poolSize, 200);
}

HRESULT qorEffect_CreateTailSegFlyEffect(const char* name, const char* texture, float textureLength, float length,
                                         float width, int backSharePercent, float viewExponent, uint32_t colour,
                                         uint32_t flags, uint32_t poolSize) {
  if (FAILED(CheckCreation(kFlyList, name, {textureLength, length, width, viewExponent}))) return E_FAIL;
  return FinishCreation(kFlyList,
                        new TailSegFlyEffect(name, texture, textureLength, length, width, backSharePercent,
                                             viewExponent, colour, flags),
                        poolSize, 0xFFFFFFFFu);
}

HRESULT qorEffect_CreateTraceFlyEffect(const char* name, const char* texture, float repeatLength, uint32_t colour,
                                       uint32_t flags, uint32_t poolSize) {
  // The repeat length is checked before the constructor takes its reciprocal.
  if (FAILED(CheckCreation(kFlyList, name, {repeatLength}))) return E_FAIL;
  return FinishCreation(kFlyList, new TraceFlyEffect(name, texture, repeatLength, colour, flags), poolSize, 200);
}

HRESULT qorEffect_CreateModelFlyEffect(const char* name, const char* model, uint32_t growTimeMs, uint32_t flags,
                                       uint32_t poolSize) {
  if (FAILED(CheckCreation(kFlyList, name))) return E_FAIL;
  // A model file that does not load leaves the constructed effect with a null model and does not
  // fail at this point.
  return FinishCreation(kFlyList, new ModelFlyEffect(name, model, growTimeMs, flags), poolSize, 50);
}

HRESULT qorEffect_CreateModel2FlyEffect(const char* name, const char* model, int prelit, int random,
                                        float angularVelocity, int angularVariancePercent, uint32_t flags,
                                        uint32_t poolSize) {
  if (FAILED(CheckCreation(kFlyList, name, {angularVelocity}))) return E_FAIL;
  return FinishCreation(
      kFlyList, new Model2FlyEffect(name, model, prelit, random, angularVelocity, angularVariancePercent, flags),
      poolSize, 50);
}
