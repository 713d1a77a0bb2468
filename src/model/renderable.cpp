// Renderables: the common file part, key-frame animation, visibility keys and
// the transform step of every walk.
#include <cstring>

#include "model_internal.h"
#include "qor/platform/assert.h"
#include "qor/platform/d3dxmath.h"

// Loads, saves, animates and places the nodes of a model. Animate turns the current sequence's
// keys into h.local, and UpdateTransform, called once per node in list order, combines that with
// the parent's world using the level stack kept in ModelData. IsVisible reads the time Animate
// advances, so it belongs after UpdateTransform. The counts in h describe the arrays actually
// held, and freeing and writing rely on them.
Renderable::Renderable(uint32_t id) : ModelObject(id) { MatrixIdentity(&h.local); }

Renderable::~Renderable() { FreeAnimation(); }

// sequenceCount must still match the array on entry, since it drives the loop. Pointers and counts
// are cleared afterwards, so a second call does nothing.
void Renderable::FreeAnimation() {
  if (sequences) {
    for (uint32_t i = 0; i < h.sequenceCount; ++i) {
      FreeArray(sequences[i].positions);
      FreeArray(sequences[i].scales);
      FreeArray(sequences[i].rotations);
    }
    delete[] sequences;
  }
  sequences = nullptr;
  FreeArray(visibilityKeys);
  visibilityKeys = nullptr;
  h.sequenceCount = 0;
  h.visibilityCount = 0;
  currentSequence = 0;
}

// The order of header, positions, rotations, scales and finally visibility keys must match Read.
// Counts are in words: three position keys make 15.
HRESULT Renderable::Write(HANDLE file) {
  if (FAILED(WriteRecord(file, h))) return E_FAIL;
  for (uint32_t i = 0; i < h.sequenceCount; ++i) {
    AnimSequence& s = sequences[i];
    if (FAILED(WriteRecord(file, s.h))) return E_FAIL;
    if (FAILED(WriteWords(file, s.positions, s.h.positionCount * 5))) return E_FAIL;
    if (FAILED(WriteWords(file, s.rotations, s.h.rotationCount * 6))) return E_FAIL;
    if (FAILED(WriteWords(file, s.scales, s.h.scaleCount * 5))) return E_FAIL;
  }
  return WriteWords(file, visibilityKeys, h.visibilityCount * 2);
}

HRESULT Renderable::Read(HANDLE file) {
  if (FAILED(ReadRecord(file, h))) return E_FAIL;
  // The file's counts wait in locals, so that a failure part way leaves an object the destructor
  // can still free.
  uint32_t sequenceCount = h.sequenceCount, visibilityCount = h.visibilityCount;
  h.sequenceCount = h.visibilityCount = 0;  // counts what exists while reading
  if (!NameTerminated(h.name, kNameSize, "a renderable name")) return E_FAIL;
  if (sequenceCount) {
    // Checked before allocating, so a count too large for the file fails here instead of asking
    // for a huge array.
    if (!FitsInFile(file, sequenceCount, 64, "animation sequences")) return E_FAIL;
    sequences = new AnimSequence[sequenceCount];
    h.sequenceCount = sequenceCount;
  }
  for (uint32_t i = 0; i < sequenceCount; ++i) {
    AnimSequence& s = sequences[i];
    SequenceHeader sh;
    if (FAILED(ReadRecord(file, sh))) return E_FAIL;
    if (!NameTerminated(sh.name, kSequenceNameSize, "a sequence name")) return E_FAIL;
    if (FAILED(ReadArray(file, &s.positions, sh.positionCount, "position keys"))) return E_FAIL;
    s.h.positionCount = sh.positionCount;
    if (FAILED(ReadArray(file, &s.rotations, sh.rotationCount, "rotation keys"))) return E_FAIL;
    s.h.rotationCount = sh.rotationCount;
    if (FAILED(ReadArray(file, &s.scales, sh.scaleCount, "scale keys"))) return E_FAIL;
    // The whole header is taken over only once all three arrays are in; until then each count is
    // set after its own array.
    s.h = sh;
    s.positionCursor = s.rotationCursor = s.scaleCursor = 0;
  }
  if (FAILED(ReadArray(file, &visibilityKeys, visibilityCount, "visibility keys"))) return E_FAIL;
  h.visibilityCount = visibilityCount;
  return S_OK;
}

// The key arrays stay with the source, so the copy must not claim them. The target should have no
// sequences of its own, as the zeroed count would hide their keys from FreeAnimation.
void Renderable::CopyHeader(Renderable* target) const {
  target->h = h;
  target->h.sequenceCount = 0;
  target->h.visibilityCount = 0;
}

void Renderable::Animate() {
  if (!HasCurrentSequence() || !sequences) return;
  // Measured even while paused, so the length of the pause is not added in one jump on resuming.
  float dt = StepSeconds(&lastTick);
  if (State().animationAdvance) time += dt;
  AnimSequence& s = sequences[currentSequence];
  // A disabled sequence has still advanced time by now, and the visibility keys depend on that.
  if (!s.h.enabled) return;
  float f;
  if (s.h.positionCount && s.positions) {
    const VectorKey* k = s.positions;
    uint32_t n = s.h.positionCount;
    float u = LoopedTime(time, k[0].time, k[n - 1].time, n);
    uint32_t i = FindKey(k, n, u, &s.positionCursor, &f);
    // A negative f means there is no next key to blend with, so key i is used alone and k[i + 1]
    // is not read. Otherwise, x going from 2 to 6 at f = 0.25 gives 3.
    if (f < 0.0f) {
      h.local._41 = k[i].x, h.local._42 = k[i].y, h.local._43 = k[i].z;
    } else {
      h.local._41 = k[i].x + (k[i + 1].x - k[i].x) * f;
      h.local._42 = k[i].y + (k[i + 1].y - k[i].y) * f;
      h.local._43 = k[i].z + (k[i + 1].z - k[i].z) * f;
    }
  }
  if (s.h.rotationCount && s.rotations) {
    const RotationKey* k = s.rotations;
    uint32_t n = s.h.rotationCount;
    float u = LoopedTime(time, k[0].time, k[n - 1].time, n);
    uint32_t i = FindKey(k, n, u, &s.rotationCursor, &f);
    float q[4] = {k[i].x, k[i].y, k[i].z, k[i].w};
    if (f >= 0.0f) {
      float a[4] = {k[i].x, k[i].y, k[i].z, k[i].w};
      float b[4] = {k[i + 1].x, k[i + 1].y, k[i + 1].z, k[i + 1].w};
      QuaternionSlerp(q, a, b, f);
    }
    D3DMATRIX r;
    MatrixFromQuaternion(&r, q[0], q[1], q[2], q[3]);
    // Twelve floats cover the first three rows, so the translation set above in the fourth row
    // survives.
    std::memcpy(&h.local._11, &r._11, sizeof(float) * 12);
  }
  if (s.h.scaleCount && s.scales) {
    const VectorKey* k = s.scales;
    uint32_t n = s.h.scaleCount;
    float u = LoopedTime(time, k[0].time, k[n - 1].time, n);
    uint32_t i = FindKey(k, n, u, &s.scaleCursor, &f);
    float sx = k[i].x, sy = k[i].y, sz = k[i].z;
    if (f >= 0.0f) {
      sx += (k[i + 1].x - k[i].x) * f;
      sy += (k[i + 1].y - k[i].y) * f;
      sz += (k[i + 1].z - k[i].z) * f;
    }
    float* m = &h.local._11;
    // Must follow the rotation, whose copy would overwrite it. Each row is one of the object's own
    // axes, so sx stretches along its x axis whichever way it is turned.
    for (int c = 0; c < 3; ++c) m[c] *= sx, m[4 + c] *= sy, m[8 + c] *= sz;
  }
}

// No keys means visible. Visibility does not blend: the key found holds as it is and the fraction
// is ignored.
int Renderable::IsVisible() {
  if (!visibilityKeys || h.visibilityCount == 0) return 1;
  const VisibilityKey* k = visibilityKeys;
  uint32_t n = h.visibilityCount;
  float u = LoopedTime(time, k[0].time, k[n - 1].time, n);
  float f;
  uint32_t i = FindKey(k, n, u, &visibilityCursor, &f);
  return k[i].visible ? 1 : 0;
}

HRESULT Renderable::UpdateTransform(D3DMATRIX* out) {
  Animate();
  ModelData* model = State().current;
  if (!model) return E_FAIL;
  // Back to the parent's world: the parent is the nearest earlier renderable of
  // a lower level. When the levels step down one at a time this pops (current
  // level - level + 1) times; a file may also go down several levels at once
  // (a particle holder stores no level and reads back as a root), and then the
  // levels of the renderables pushed so far decide.
  int pops = 0;
  while (pops <= model->currentLevel && model->walkLevels[model->currentLevel - pops] >= h.level) ++pops;
  // With levels 0, 1, 2 on the stack and a renderable of level 1, the entries 2 and 1 are popped
  // and 0 remains as its parent.
  for (int i = 0; i < pops; ++i) model->PopWorld(D3DTRANSFORMSTATE_WORLD);
  model->currentLevel -= pops;
  // A baked renderable takes the world as it stands: h.local is not applied, nothing is pushed,
  // and the world axes and position fields keep their earlier values.
  if (h.baked) {
    model->currentLevel = -1;
    if (out) DevGetTransform(D3DTRANSFORMSTATE_WORLD, out);
    return S_OK;
  }
  QOR_ASSERT(model->currentLevel + 1 < kMatrixStackSize);
  if (model->currentLevel + 1 < kMatrixStackSize) model->walkLevels[++model->currentLevel] = h.level;
  D3DMATRIX world, m;
  DevGetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  m = qorMatrix_Product(h.local, world);
  // Pushed before the new matrix is set, so the stack holds the parent's world for a later sibling
  // to pop back to.
  model->PushWorld(D3DTRANSFORMSTATE_WORLD);
  DevSetTransform(D3DTRANSFORMSTATE_WORLD, &m);
  // The rows of the matrix are the axes in world space, with any scale still in their lengths.
  worldRight = {m._11, m._12, m._13};
  worldUp = {m._21, m._22, m._23};
  worldForward = {m._31, m._32, m._33};
  worldPosition = {m._41, m._42, m._43};
  if (out) *out = m;
  return S_OK;
}
