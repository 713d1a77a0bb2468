// The model builder: renderable brackets, animation sequences, visibility keys,
// the renderable's frame, flares, particle holders and dummies.
#include <cmath>
#include <cstring>

#include "builder_state.h"
#include "qor/model/builder.h"
#include "qor/model/particle.h"
#include "qor/platform/d3dxmath.h"
#include "qor/utils/vec3.h"

namespace qormodel::builder {

// Reads a 32-bit flag out of four header bytes, lowest byte first whatever the machine's byte
// order. SetMirroredFlag writes the same layout, and the two must change together. A flag of 1 is
// stored as 1, 0, 0, 0.
uint32_t MirroredFlag(const Renderable* r) {
  const uint8_t* p = r->h.reserved1;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void SetMirroredFlag(Renderable* r, uint32_t flag) {
  for (int i = 0; i < 4; ++i) r->h.reserved1[i] = uint8_t(flag >> (8 * i));
}

namespace {

// The level the next renderable may take at most; -1 for the first (which must be 0).
int LastLevel(ModelData* model) {
  Renderable* last = nullptr;
  for (Renderable* r = model->renderables; r; r = static_cast<Renderable*>(r->next)) last = r;
  return last ? int(last->h.level) : -1;
}

}  // namespace

// The checks and the naming shared by the four Begin calls; false when the
// renderable may not open (the caller then destroys nothing: it made nothing yet).
bool MayOpenRenderable(int level) {
  BuilderState& b = State();
  if (!b.modelOpen || b.renderableOpen || level < 0) return false;
  // Deeper than the walks' matrix stack could carry, the library would refuse the file.
  if (uint32_t(level) > kMaxLevel) return false;
  // Renderables form a tree written as a flat list, so a level may go down freely but rise by one
  // at most. After level 2, levels 0 to 3 may open and 4 is refused.
  int last = LastLevel(b.model);
  if (last < 0) return level == 0;
  return level <= last + 1;
}

// Names r and makes it the open renderable, dropping sequence and visibility keys left over from
// an earlier one. The caller still has to set the pointer for its own kind, which the setters and
// End calls test.
void OpenRenderable(Renderable* r, const char* name, int level) {
  BuilderState& b = State();
  CopyName(r->h.name, kNameSize, name, "a renderable name");
  r->h.level = uint16_t(level);
  b.renderable = r;
  b.renderableOpen = true;
  b.sequenceOpen = false;
  b.sequence = PendingSequence{};
  b.visibilityOpen = false;
  b.visibility.clear();
}

// Inner brackets must close before their renderable ends.
bool InnerBracketsClosed() {
  BuilderState& b = State();
  return !b.sequenceOpen && !b.visibilityOpen && !b.channelOpen && !b.stageOpen;
}

// Callers check first that a renderable is open and its inner brackets are closed. Appending at
// the end of the list keeps creation order, on which the level rule and the list positions of LOD
// levels depend.
void EndRenderable() {
  BuilderState& b = State();
  Renderable* r = b.renderable;
  if (!b.visibility.empty()) {
    FreeArray(r->visibilityKeys);
    r->visibilityKeys = BlockCopy(b.visibility);
    r->h.visibilityCount = r->visibilityKeys ? uint32_t(b.visibility.size()) : 0;
  }
  b.visibility.clear();
  ListAppend(&b.model->renderables, r);
  b.model->h.renderableCount++;
  b.renderableOpen = false;
  // Clearing the kind pointers keeps a later End or setter for one kind from acting on a
  // renderable of another. b.renderable keeps its old value, so renderableOpen is the test to use.
  b.mesh = nullptr;
  b.flare = nullptr;
  b.particle = nullptr;
  b.dummy = nullptr;
}

}  // namespace qormodel::builder

using namespace qormodel::builder;

// ---- animation sequences ------------------------------------------------------------------

HRESULT qorModelBuilder_BeginAnimSequence(const char* name) {
  BuilderState& b = builder::State();
  if (!b.renderableOpen) return E_FAIL;
  b.sequence = PendingSequence{};  // an open sequence is dropped
  CopyName(b.sequence.record.h.name, kSequenceNameSize, name, "a sequence name");
  b.sequenceOpen = true;
  return S_OK;
}

HRESULT qorModelBuilder_AnimKeyPosition(float time, float x, float y, float z, DWORD tag) {
  BuilderState& b = builder::State();
  if (!b.sequenceOpen) return E_FAIL;
  b.sequence.positions.push_back(VectorKey{time, tag, x, y, z});
  return S_OK;
}

HRESULT qorModelBuilder_AnimKeyScale(float time, float x, float y, float z, DWORD tag) {
  BuilderState& b = builder::State();
  if (!b.sequenceOpen) return E_FAIL;
  b.sequence.scales.push_back(VectorKey{time, tag, x, y, z});
  return S_OK;
}

HRESULT qorModelBuilder_AnimKeyRotation(float time, float x, float y, float z, float w, DWORD tag) {
  BuilderState& b = builder::State();
  if (!b.sequenceOpen) return E_FAIL;
  b.sequence.rotations.push_back(RotationKey{time, tag, x, y, z, w});
  return S_OK;
}

HRESULT qorModelBuilder_EnableAnimSequence(int flag) {
  BuilderState& b = builder::State();
  if (!b.sequenceOpen) return E_FAIL;
  b.sequence.record.h.enabled = uint32_t(flag);
  return S_OK;
}

// Copies the pending keys into blocks and adds the sequence to the open renderable; a sequence
// without keys is added as well.
HRESULT qorModelBuilder_EndAnimSequence() {
  BuilderState& b = builder::State();
  // The sequence belongs to the open renderable only.
  if (!b.sequenceOpen || !b.renderableOpen) return E_FAIL;
  Renderable* r = b.renderable;
  PendingSequence& p = b.sequence;
  AnimSequence s = p.record;
  s.positions = BlockCopy(p.positions);
  s.scales = BlockCopy(p.scales);
  s.rotations = BlockCopy(p.rotations);
  // The counts follow the copied blocks, so a null block has a count of 0.
  s.h.positionCount = s.positions ? uint32_t(p.positions.size()) : 0;
  s.h.scaleCount = s.scales ? uint32_t(p.scales.size()) : 0;
  s.h.rotationCount = s.rotations ? uint32_t(p.rotations.size()) : 0;
  AnimSequence* grown = new AnimSequence[r->h.sequenceCount + 1];
  for (uint32_t i = 0; i < r->h.sequenceCount; ++i) grown[i] = r->sequences[i];
  grown[r->h.sequenceCount] = s;
  delete[] r->sequences;
  r->sequences = grown;
  r->h.sequenceCount++;
  b.sequence = PendingSequence{};
  b.sequenceOpen = false;
  return S_OK;
}

// ---- visibility keys ------------------------------------------------------------------------

HRESULT qorModelBuilder_BeginVisibilityKeys() {
  // Unlike a sequence, a second Begin is refused while a block is open. After an End, a new Begin
  // discards the keys collected so far, so the last block wins.
  BuilderState& b = builder::State();
  if (!b.renderableOpen || b.visibilityOpen) return E_FAIL;
  b.visibility.clear();
  b.visibilityOpen = true;
  return S_OK;
}

HRESULT qorModelBuilder_VisibilityKey(float time, int visible) {
  BuilderState& b = builder::State();
  if (!b.visibilityOpen) return E_FAIL;
  b.visibility.push_back(VisibilityKey{time, uint32_t(visible)});
  return S_OK;
}

HRESULT qorModelBuilder_EndVisibilityKeys() {
  BuilderState& b = builder::State();
  if (!b.visibilityOpen) return E_FAIL;
  // The keys stay in State; EndRenderable copies them to the renderable.
  b.visibilityOpen = false;
  return S_OK;
}

// ---- the renderable's frame ----------------------------------------------------------------

HRESULT qorModelBuilder_Matrix(const float* x, const float* y, const float* z, const float* p) {
  BuilderState& b = builder::State();
  if (!b.renderableOpen || !x || !y || !z || !p) return E_FAIL;
  const float* axes[3] = {x, y, z};
  // M: columns are the axes over their squared lengths, the fourth row -P projected on them.
  D3DXMATRIX m;
  std::memset(&m, 0, sizeof(m));
  float* f = &m._11;
  for (int c = 0; c < 3; ++c) {
    const float* a = axes[c];
    float square = qorutils::Dot(a, a);
    // For x = (2, 0, 0) the square is 4 and the column becomes (0.5, 0, 0); with P = (6, 0, 0) its
    // fourth entry is -12 / 4 = -3, so a point at 6 maps to 0. An axis of zero length gives a zero
    // column, and the inversion below then fails.
    float k = square != 0.0f ? 1.0f / square : 0.0f;
    for (int r = 0; r < 3; ++r) f[r * 4 + c] = a[r] * k;
    f[12 + c] = -qorutils::Dot(p, a) * k;
  }
  f[15] = 1.0f;
  D3DXMATRIX local;
  float determinant = 0.0f;
  // M leads from the outer space into the renderable's own, so the stored frame is its inverse. A
  // failure returns before the renderable is touched.
  if (!D3DXMatrixInverse(&local, &determinant, &m)) return E_FAIL;
  Renderable* r = b.renderable;
  r->h.local = local;
  float cross[3];
  qorutils::Cross(y, z, cross);
  // The triple product is negative when the axes form a mirrored set, as with z = (0, 0, -1)
  // beside the unit x and y, which gives -1.
  uint32_t mirrored = qorutils::Dot(x, cross) < 0.0f ? 1 : 0;
  if (r->h.level >= 1) {
    Renderable* parent = nullptr;
    // The last listed renderable with a lower level is the parent, so the scan runs to the end of
    // the list. Mirroring under a mirrored parent cancels out to 0. The parent's flag already took
    // in its own parent's when its frame was set, so one step up is enough.
    for (Renderable* q = b.model->renderables; q; q = static_cast<Renderable*>(q->next))
      if (q->h.level < r->h.level) parent = q;
    if (parent && MirroredFlag(parent)) mirrored ^= 1;
  }
  SetMirroredFlag(r, mirrored);
  return S_OK;
}

// ---- flares -----------------------------------------------------------------------------------

HRESULT qorModelBuilder_BeginFlare(const char* name, int level) {
  if (!MayOpenRenderable(level)) return E_FAIL;
  Flare* f = new Flare;
  OpenRenderable(f, name, level);
  builder::State().flare = f;
  return S_OK;
}

namespace {
Flare* OpenFlare() {
  BuilderState& b = builder::State();
  return b.renderableOpen ? b.flare : nullptr;
}

template <class T, class V>
HRESULT SetFlareField(T FlareHeader::*field, V value) {
  Flare* f = OpenFlare();
  if (!f) return E_FAIL;
  f->fh.*field = T(value);
  return S_OK;
}
}  // namespace

// The name is kept even if the texture cannot be created, and the call still answers S_OK with a
// null texture. A repeated call destroys the earlier texture first.
HRESULT qorModelBuilder_FlareTexture(const char* fileName) {
  Flare* f = OpenFlare();
  if (!f) return E_FAIL;
  CopyName(f->fh.texture, kNameSize, fileName, "a flare texture name");
  if (f->texture) TexDestroy(&f->texture);
  if (FAILED(TexCreate(f->fh.texture, &f->texture, 0, 1))) f->texture = nullptr;
  return S_OK;
}

HRESULT qorModelBuilder_FlareSize(float width, float height) {
  Flare* f = OpenFlare();
  if (!f) return E_FAIL;
  f->fh.halfWidth = width * 0.5f;
  f->fh.halfHeight = height * 0.5f;
  return S_OK;
}

HRESULT qorModelBuilder_FlareColor(DWORD argb) { return SetFlareField(&FlareHeader::color, argb); }
HRESULT qorModelBuilder_FlareOpacity(float percent) { return SetFlareField(&FlareHeader::opacity, percent); }
HRESULT qorModelBuilder_FlarePower(float power) { return SetFlareField(&FlareHeader::power, power); }
HRESULT qorModelBuilder_FlarePerspective(int flag) { return SetFlareField(&FlareHeader::perspective, flag); }
HRESULT qorModelBuilder_FlareZEnable(int flag) { return SetFlareField(&FlareHeader::depthTest, flag); }
HRESULT qorModelBuilder_FlareModulate(int mode) { return SetFlareField(&FlareHeader::modulate, mode); }

HRESULT qorModelBuilder_EndFlare() {
  Flare* f = OpenFlare();
  if (!f || !InnerBracketsClosed()) return E_FAIL;
  FlareHeader& h = f->fh;
  // Opacity is a percentage, clamped to 0..1 after the division. Applying it only at the end lets
  // colour and opacity be set in either order.
  float o = h.opacity / 100.0f;
  o = o < 0.0f ? 0.0f : o > 1.0f ? 1.0f : o;
  uint32_t color = 0;
  // Opacity is multiplied into the three low bytes, and the top byte becomes 0. At 50 percent
  // 0xFF8040 becomes 0x7F4020, as 127.5 is cut to 127.
  for (int shift = 0; shift < 24; shift += 8) color |= uint32_t(float((h.color >> shift) & 0xFF) * o) << shift;
  h.color = color;
  static const float kCoords[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) {
    h.vertices[i].color = color;
    h.vertices[i].specular = 0;
    h.vertices[i].tu = kCoords[i][0];
    h.vertices[i].tv = kCoords[i][1];
  }
  EndRenderable();
  return S_OK;
}

// ---- particle holders -----------------------------------------------------------------------

HRESULT qorModelBuilder_BeginParticle(const char* name, int level) {
  if (!MayOpenRenderable(level)) return E_FAIL;
  ParticleRenderable* p = new ParticleRenderable;
  OpenRenderable(p, name, level);
  builder::State().particle = p;
  return S_OK;
}

// The holder keeps one system handle. Setting another closes the one it replaces, setting the same
// one again closes nothing, and null closes the old one and leaves the holder empty.
HRESULT qorModelBuilder_ParticleHandle(void* system) {
  BuilderState& b = builder::State();
  if (!b.renderableOpen || !b.particle) return E_FAIL;
  ParticleRenderable* p = b.particle;
  if (p->particleSystem && p->particleSystem != system) qorParticle_CloseHandle(p->particleSystem);
  p->particleSystem = system;
  return S_OK;
}

HRESULT qorModelBuilder_EndParticle() {
  BuilderState& b = builder::State();
  // The particle pointer is null while another kind is open, so this refuses to end a flare or a
  // dummy.
  if (!b.renderableOpen || !b.particle || !InnerBracketsClosed()) return E_FAIL;
  EndRenderable();
  return S_OK;
}

// ---- dummies -----------------------------------------------------------------------------------

HRESULT qorModelBuilder_BeginDummy(const char* name, int level) {
  // The level is checked before the allocation, so a refused dummy leaves nothing to free.
  if (!MayOpenRenderable(level)) return E_FAIL;
  Dummy* d = new Dummy;
  OpenRenderable(d, name, level);
  builder::State().dummy = d;
  return S_OK;
}

HRESULT qorModelBuilder_EndDummy() {
  BuilderState& b = builder::State();
  if (!b.renderableOpen || !b.dummy || !InnerBracketsClosed()) return E_FAIL;
  EndRenderable();
  return S_OK;
}
