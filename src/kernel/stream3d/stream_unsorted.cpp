// The 3D stream's buffers and its unsorted sprite, face and line batches.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera/camera_internal.h"
#include "camera/kernel_links.h"
#include "qor/kernel/camera.h"
#include "qor/platform/assert.h"
#include "qor/platform/system.h"
#include "qor/utils/fastmath.h"
#include "qor/utils/memory.h"
#include "qor/utils/vec3.h"
#include "stream3d/stream_internal.h"

namespace qorstream {

namespace {

// Gathers sprites, faces and lines into vertex storage and draws each family in batches. A Begin
// picks the storage, either the family's memory block or its locked device buffer; each accepted
// push writes at write plus the pending count; Render draws and starts over, and End draws the
// rest. A full sprite, face or line batch is drawn by the push that finds no room. The sorted
// stream shares this storage, the gap rule and the flush functions. qor3DStream_Initialize must
// succeed before the Begin, push, Render and End calls, which otherwise return E_FAIL.
int s_clippingSwitched = 0;
// Handle of the moveable memory behind s.lines.block. The block is only its locked address, so the
// handle is needed to unlock and free it.
HGLOBAL s_lineMemory = nullptr;

inline bool Finite3(const float* p) {
  return p && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Fills the index list that both draw paths reuse for each batch. Corners run (u0, v1), (u0, v0),
// (u1, v1), (u1, v0), and the triangles 0-1-2 and 2-1-3 share the diagonal. The pushes must write
// their four vertices in this same order.
template <class Vertex>
void PresetQuads(Vertex* block, WORD* indices, int quads) {
  for (int q = 0; q < quads; ++q) {
    Vertex* v = block + 4 * q;
    v[0].u = 0; v[0].v = 1;
    v[1].u = 0; v[1].v = 0;
    v[2].u = 1; v[2].v = 1;
    v[3].u = 1; v[3].v = 0;
    WORD* i = indices + 6 * q;
    // Quad 1 gets indices 4, 5, 6, 6, 5, 7. The largest index, for 1024 sprites, is 4095, well
    // within a WORD.
    const WORD b = static_cast<WORD>(4 * q);
    i[0] = b; i[1] = b + 1; i[2] = b + 2; i[3] = b + 2; i[4] = b + 1; i[5] = b + 3;
  }
}

// Chooses where the next batch is written. The block is set first, so it stays in use when device
// buffers are switched off, the buffer is missing or the lock fails.
template <class Vertex>
void StartStorage(Family<Vertex>& f) {
  Stream& s = State();
  f.count = 0;
  f.usingBuffer = 0;
  f.write = f.block;
  if (!s.settings.useVertexBuffers || !f.buffer) return;  // no device buffer: the block serves
  // A buffer still locked from an earlier start is reused through its saved mapping rather than
  // locked twice.
  if (!f.locked) {
    void* p = qorlink::LockVertexBuffer(f.buffer);
    if (!p) return;
    f.locked = 1;
    f.mapped = static_cast<Vertex*>(p);
  }
  f.write = f.mapped;
  f.usingBuffer = 1;
}

template <class Vertex>
void Unlock(Family<Vertex>& f) {
  // Does nothing on an unlocked buffer, so the End functions can call it whether or not a draw has
  // already unlocked it.
  if (f.locked) {
    qorlink::UnlockVertexBuffer(f.buffer);
    f.locked = 0;
  }
}

// Draws n pending quads (indexed) or lines of a family.
template <class Vertex>
void Draw(Family<Vertex>& f, DWORD format, bool quads) {
  const DWORD n = static_cast<DWORD>(f.count);
  // Direct3D cannot draw from a locked vertex buffer, so the unlock comes first. It also precedes
  // the empty test, so that an empty batch does not leave the buffer locked.
  if (f.usingBuffer) Unlock(f);
  if (n == 0) return;
  if (f.usingBuffer) {
    // Each quad has 4 vertices and 6 indices, so 3 quads pass 12 and 18; each line has 2 vertices
    // and needs no indices.
    if (quads)
      qorlink::DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, f.buffer, 0, 4 * n, f.indices, 6 * n);
    else
      qorlink::DrawPrimitiveVB(D3DPT_LINELIST, f.buffer, 0, 2 * n);
  } else {
    if (quads)
      qorlink::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, format, f.block, 4 * n, f.indices, 6 * n);
    else
      qorlink::DrawPrimitive(D3DPT_LINELIST, format, f.block, 2 * n);
  }
}

// Starts the family's storage over after a draw.
template <class Vertex>
void Restart(Family<Vertex>& f, int relock) {
  f.count = 0;
  if (f.usingBuffer) {
    f.usingBuffer = 0;
    f.write = f.block;
    // Relocking lets the same batch carry on in the device buffer. With relock at 0 later pushes
    // go to the block, as they do when the batch was in the block already.
    if (relock) StartStorage(f);
    return;
  }
  f.write = f.block;
}

// Draws what a family holds, counts it as one batch of its primitives and starts
// its storage over.
template <class Vertex>
void DrawAndRestart(Family<Vertex>& f, DWORD format, bool quads, Counter primitives, Counter batches, int relock) {
  Stream& s = State();
  // Read before Restart sets the count to zero, since the statistics below need it.
  const int n = f.count;
  Draw(f, format, quads);
  // A direct Render with nothing pending still adds one batch here, whereas the End functions skip
  // the draw when the count is 0.
  if (Counting()) {
    s.counters[primitives] += static_cast<uint32_t>(n);
    s.counters[batches] += 1;
  }
  Restart(f, relock);
}

// End of a face or line batch: draws what is pending, leaves the buffer unlocked.
template <class Vertex>
HRESULT EndBatch(Family<Vertex>& f, HRESULT (*render)(int)) {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  // No relock is asked for because the batch is over. The Unlock after it covers a Begin that
  // locked the buffer but received no primitive.
  if (f.count) render(0);
  Unlock(f);
  return S_OK;
}

// The upper bound keeps writes inside the block and the device buffer, both made for kMaxSprites
// quads, whatever the setting holds.
int SpriteCapacity() { return std::clamp<int32_t>(State().settings.spritesBatch, 10, kMaxSprites); }

// Not initialised, thinned out, or room made: returns false with the result.
bool OpenSpritePush(HRESULT* result) {
  Stream& s = State();
  *result = S_OK;
  if (!s.initialized) {
    *result = E_FAIL;
    return false;
  }
  // Tested before the room check, so a push that the gap rule drops does not force a draw. The
  // caller then returns S_OK, as for a kept push.
  if (!KeepPush()) return false;
  // At or above, not just equal, because the SpritesBatch command can lower the limit while more
  // sprites than that are pending.
  if (s.sprites.count >= SpriteCapacity()) qor3DStream_SRender(1);
  return true;
}

// Writes one sprite; corners or depths that give no number drop it.
void PutSprite(const float corners[4][2], float z, float rhw, DWORD color, float tu0, float tv0, float tu1,
               float tv1) {
  Stream& s = State();
  // The whole sprite is checked before its first vertex is written, and the count rises only after
  // the fourth, so a dropped sprite leaves no partial quad.
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(corners[i][0]) || !std::isfinite(corners[i][1])) return;
  if (!std::isfinite(z) || !std::isfinite(rhw)) return;
  ScreenVertex* v = s.sprites.write + 4 * s.sprites.count;
  // Corners come in the order of the preset indices: left with larger y, left with smaller y, then
  // the same on the right. tv1 therefore goes with the larger y.
  const float us[4] = {tu0, tu0, tu1, tu1}, vs[4] = {tv1, tv0, tv1, tv0};
  for (int i = 0; i < 4; ++i) v[i] = ScreenVertex{corners[i][0], corners[i][1], z, rhw, color, us[i], vs[i]};
  ++s.sprites.count;
}

// Corner offsets (-w, +h), (-w, -h), (+w, +h), (+w, -h) rotated about (x, y).
void RotatedCorners(float x, float y, float w, float h, float angle, float out[4][2]) {
  // With y growing downwards on screen, a quarter turn takes the offset (-w, h) to (-h, -w).
  const float c = std::cos(angle), sn = std::sin(angle);
  const float off[4][2] = {{-w, h}, {-w, -h}, {w, h}, {w, -h}};
  for (int i = 0; i < 4; ++i) {
    out[i][0] = x + off[i][0] * c - off[i][1] * sn;
    out[i][1] = y + off[i][0] * sn + off[i][1] * c;
  }
}

// The angle is in radians. NaN fails both comparisons and so takes the rotated path, where its
// corners become NaN and PutSprite drops the sprite.
inline bool Unrotated(float angle) { return angle > -0.0001f && angle < 0.0001f; }

// A sprite after the camera transform. SPushUV and SPushLTRB use w and h as distances from the
// centre to the edges.
struct Projected {
  float rhw, x, y, z, w, h;
};

bool Project(const float* position, float width, float height, Projected* p) {
  return qorKernel_TransformSprite(position, width, height, &p->rhw, &p->x, &p->y, &p->z, &p->w, &p->h) != 0;
}

// The face counterpart of OpenSpritePush, with the same order of checks but a fixed limit of
// kMaxFaces.
bool OpenFacePush(HRESULT* result) {
  Stream& s = State();
  *result = S_OK;
  if (!s.initialized) {
    *result = E_FAIL;
    return false;
  }
  if (!KeepPush()) return false;
  if (s.faces.count >= kMaxFaces) qor3DStream_FRender(1);
  return true;
}

HRESULT PushFace(const float* p0, const float* p1, const float* p2, const float* p3, DWORD c01, DWORD c23,
                 float tu0, float tv0, float tu1, float tv1) {
  Stream& s = State();
  HRESULT result;
  if (!OpenFacePush(&result)) return result;
  // Corners that give no number are dropped.
  if (!Finite3(p0) || !Finite3(p1) || !Finite3(p2) || !Finite3(p3)) return S_OK;
  WorldVertex* v = s.faces.write + 4 * s.faces.count;
  // The first two corners share c01 and tu0 and the last two c23 and tu1, so colour and u run from
  // the p0-p1 edge to the p2-p3 edge.
  v[0] = WorldVertex{p0[0], p0[1], p0[2], c01, tu0, tv1};
  v[1] = WorldVertex{p1[0], p1[1], p1[2], c01, tu0, tv0};
  v[2] = WorldVertex{p2[0], p2[1], p2[2], c23, tu1, tv1};
  v[3] = WorldVertex{p3[0], p3[1], p3[2], c23, tu1, tv0};
  ++s.faces.count;
  return S_OK;
}

// Fast-path vector helpers for the volume faces.
struct Vec {
  float x, y, z;
};
inline Vec operator+(Vec a, Vec b) { return qorutils::Add(a, b); }
inline Vec operator-(Vec a, Vec b) { return qorutils::Sub(a, b); }
inline Vec operator*(Vec a, float k) { return qorutils::Scale(a, k); }
using qorutils::Cross;
// Length and direction through the table-driven square roots.
inline float Len(Vec a) {
  const D3DVECTOR d{a.x, a.y, a.z};
  return VectorLength(&d);
}
inline Vec Normalized(Vec a) {
  D3DVECTOR d{a.x, a.y, a.z};
  VectorNormalize(&d);
  return {d.x, d.y, d.z};
}

}  // namespace

bool KeepPush() {
  Stream& s = State();
  if (s.gapOff) return true;
  // Counted before the test, so with a gap of 3 pushes 1 and 2 are dropped and push 3 is kept,
  // then 6, 9 and so on. A gap of 1 keeps them all.
  ++s.gapCounter;
  // Clamping to at least 1 also rules out a division by zero in the modulo.
  const uint32_t gap = static_cast<uint32_t>(std::clamp<int32_t>(s.settings.gap, 1, 32));
  return s.gapCounter % gap == 0;
}

void StartGap(int allowGap) {
  Stream& s = State();
  s.gapCounter = 0;
  // A zero allowGap turns thinning off for the batch whatever the Gap setting says.
  s.gapOff = allowGap == 0;
}

void BeginSprites(int allowGap) {
  Stream& s = State();
  StartStorage(s.sprites);
  StartGap(allowGap);
  s_clippingSwitched = 0;
  if (s.settings.clipping == 0) {
    // The device's clipping state is saved so that RestoreClipping can put it back; if it cannot
    // be read, it is taken as on. There is a single saved value, so sprite batches must not be
    // nested.
    int enabled = 1;
    if (qorlink::GetClipping(&enabled)) s.savedClipping = enabled;
    else s.savedClipping = 1;
    qorlink::SetClipping(0);
    s_clippingSwitched = 1;
  }
}

void RestoreClipping() {
  Stream& s = State();
  // Tests the flag rather than the setting, because the Clipping command may change the setting
  // between Begin and End.
  if (s_clippingSwitched) {
    qorlink::SetClipping(s.savedClipping);
    s_clippingSwitched = 0;
  }
  // Needed when the batch locked its buffer but nothing was drawn; otherwise Draw has already
  // unlocked it.
  Unlock(s.sprites);
}

void FlushSprites(int relock, Counter primitives, Counter batches) {
  Stream& s = State();
  DrawAndRestart(s.sprites, QORFVF_SCREENVERTEX, true, primitives, batches, relock);
}

// Takes lists of counters because one flush may count under two headings, as sorted faces do.
void FlushFaces(int relock, bool draw, const Counter* primitives, const Counter* batches, int counterCount) {
  Stream& s = State();
  const int n = s.faces.count;
  // When drawing is skipped the buffer must still be unlocked, which Draw would have done.
  if (draw)
    Draw(s.faces, QORFVF_WORLDVERTEX, true);
  else
    Unlock(s.faces);
  if (Counting())
    for (int i = 0; i < counterCount; ++i) {
      s.counters[primitives[i]] += static_cast<uint32_t>(n);
      s.counters[batches[i]] += 1;
    }
  Restart(s.faces, relock);
}

void BeginFaces(int allowGap) {
  Stream& s = State();
  StartStorage(s.faces);
  // The eye of volume faces: the translation of the inverse of the device's view.
  D3DMATRIX view, inverse;
  // The device's view comes first; the kernel's own view matrix serves when the device cannot give
  // one.
  if (!qorlink::GetApiTransform(D3DTRANSFORMSTATE_VIEW, &view)) qorKernel_GetViewMatrix(&view, nullptr);
  // Vectors are rows here, so the inverse holds the eye in its fourth row: a view that only
  // translates by (0, 0, 5) gives an eye at (0, 0, -5). If Inverse fails, the eye keeps its
  // previous value. Sorted faces measure their keys from this eye too.
  if (qorcam::Inverse(view, &inverse)) {
    s.eye[0] = inverse._41;
    s.eye[1] = inverse._42;
    s.eye[2] = inverse._43;
  }
  StartGap(allowGap);
}

}  // namespace qorstream

using namespace qorstream;

HRESULT qor3DStream_Initialize() {
  Stream& s = State();
  // A repeated call changes nothing, so live batches and settings survive it.
  if (s.initialized) return S_OK;
  s.sprites.block = static_cast<ScreenVertex*>(AllocBlock(sizeof(ScreenVertex) * 4 * kMaxSprites));
  s.sprites.indices = static_cast<WORD*>(AllocBlock(sizeof(WORD) * 6 * kMaxSprites));
  QOR_ASSERT(s.sprites.block && s.sprites.indices);
  if (!s.sprites.block || !s.sprites.indices) return E_FAIL;
  PresetQuads(s.sprites.block, s.sprites.indices, kMaxSprites);

  s.faces.block = static_cast<WorldVertex*>(AllocBlock(sizeof(WorldVertex) * 4 * kMaxFaces));
  s.faces.indices = static_cast<WORD*>(AllocBlock(sizeof(WORD) * 6 * kMaxFaces));
  QOR_ASSERT(s.faces.block && s.faces.indices);
  if (!s.faces.block || !s.faces.indices) return E_FAIL;
  PresetQuads(s.faces.block, s.faces.indices, kMaxFaces);

  // Moveable memory yields a handle, not an address, so it has to be locked before lines can be
  // written.
  s_lineMemory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(WorldVertex) * 2 * kMaxLines);
  s.lines.block = s_lineMemory ? static_cast<WorldVertex*>(GlobalLock(s_lineMemory)) : nullptr;
  QOR_ASSERT(s.lines.block);
  if (!s.lines.block) return E_FAIL;
  for (int i = 0; i < 2 * kMaxLines; ++i) {
    s.lines.block[i].color = 0xFFFFFFFF;
    // Alternates 0 and 1, the start and end of each line; qor3DStream_LPush later writes its own
    // values over these.
    s.lines.block[i].u = static_cast<float>(i & 1);
  }

  // A null buffer is allowed, as StartStorage then stays with the block. Sprite vertices are
  // already in screen space, and their buffer is created as one that is not to be clipped.
  s.sprites.buffer = qorlink::CreateVertexBuffer(QORFVF_SCREENVERTEX, 4 * kMaxSprites, D3DVBCAPS_DONOTCLIP);
  s.faces.buffer = qorlink::CreateVertexBuffer(QORFVF_WORLDVERTEX, 4 * kMaxFaces, 0);
  s.lines.buffer = qorlink::CreateVertexBuffer(QORFVF_WORLDVERTEX, kLineBufferVertices, 0);
  // Checked only when a device exists, so the stream can also start without one and run from the
  // blocks.
  if (qorlink::HasDevice()) QOR_ASSERT(s.sprites.buffer && s.faces.buffer && s.lines.buffer);

  s.sprites.write = s.sprites.block;
  s.faces.write = s.faces.block;
  s.lines.write = s.lines.block;
  s.sprites.count = s.faces.count = s.lines.count = 0;
  // Sorted entries live outside State(), so whatever remained from an earlier run is dropped
  // separately.
  ResetSortedSprites();
  ResetSortedFaces();

  RegisterCommands();
  // Only these three settings return to their defaults; the others keep their values across
  // Finalize and a new Initialize.
  s.settings.showStatistic = 0;
  s.settings.gap = 1;
  s.settings.statDelay = 1000;
  // Set last, so the other entry points refuse to work until the storage is complete.
  s.initialized = 1;
  return S_OK;
}

HRESULT qor3DStream_Finalize() {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  Family<ScreenVertex>& sp = s.sprites;
  Family<WorldVertex>* worlds[2] = {&s.faces, &s.lines};
  // A buffer may still be locked if a batch was never ended, so it is unlocked before its release.
  if (sp.locked) qorlink::UnlockVertexBuffer(sp.buffer);
  qorlink::ReleaseVertexBuffer(sp.buffer);
  FreeBlock(sp.block);
  FreeBlock(sp.indices);
  sp = Family<ScreenVertex>{};
  for (Family<WorldVertex>* f : worlds) {
    if (f->locked) qorlink::UnlockVertexBuffer(f->buffer);
    qorlink::ReleaseVertexBuffer(f->buffer);
  }
  FreeBlock(s.faces.block);
  FreeBlock(s.faces.indices);
  // The line block came from GlobalAlloc, so it is given back through its handle and not through
  // FreeBlock.
  GlobalUnlock(s_lineMemory);
  GlobalFree(s_lineMemory);
  s_lineMemory = nullptr;
  // Cleared only now because the steps above still read the pointers. A later Initialize then
  // starts from empty families.
  for (Family<WorldVertex>* f : worlds) *f = Family<WorldVertex>{};
  s.initialized = 0;
  return S_OK;
}

// ---- sprites ----

HRESULT qor3DStream_SBegin(int allowGap) {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  BeginSprites(allowGap);
  return S_OK;
}

HRESULT qor3DStream_SPushUV(const float* position, float width, float height, DWORD color, float angle, float tu0,
                            float tv0, float tu1, float tv1) {
  HRESULT result;
  if (!OpenSpritePush(&result)) return result;
  Projected p;
  if (!Project(position, width, height, &p)) return S_OK;
  float c[4][2];
  if (Unrotated(angle)) {
    // Skips the sine and cosine for the common upright case. A centre of (100, 50) with w 8 and h
    // 4 spans x 92 to 108 and y 46 to 54.
    const float k[4][2] = {{p.x - p.w, p.y + p.h}, {p.x - p.w, p.y - p.h}, {p.x + p.w, p.y + p.h},
                           {p.x + p.w, p.y - p.h}};
    std::memcpy(c, k, sizeof c);
  } else {
    RotatedCorners(p.x, p.y, p.w, p.h, angle, c);
  }
  PutSprite(c, p.z, p.rhw, color, tu0, tv0, tu1, tv1);
  return S_OK;
}

HRESULT qor3DStream_SPushLTRB(const float* position, float width, float height, DWORD color, float angle,
                              float left, float top, float right, float bottom) {
  HRESULT result;
  if (!OpenSpritePush(&result)) return result;
  Projected p;
  if (!Project(position, width, height, &p)) return S_OK;
  float c[4][2];
  if (Unrotated(angle)) {
    // For an upright sprite each factor scales the distance from the centre to one edge: with x
    // 100, w 8 and left 0.5 the left edge is at 96. Factors of 1 give the same corners as SPushUV.
    const float x0 = p.x - left * p.w, x1 = p.x + right * p.w;
    const float yv0 = p.y - bottom * p.h, yv1 = p.y + top * p.h;
    const float k[4][2] = {{x0, yv1}, {x0, yv0}, {x1, yv1}, {x1, yv0}};
    std::memcpy(c, k, sizeof c);
  } else {
    RotatedCorners(p.x, p.y, p.w, p.h, angle, c);
  }
  PutSprite(c, p.z, p.rhw, color, 0, 0, 1, 1);
  return S_OK;
}

HRESULT qor3DStream_SPushOriented(const float* position, float width, float height, DWORD color, float angle) {
  HRESULT result;
  if (!OpenSpritePush(&result)) return result;
  Projected p;
  if (!Project(position, width, height, &p)) return S_OK;
  float unit[4][2];
  // Turns a unit square first and scales it afterwards, so width and height stay tied to the
  // screen axes. After a quarter turn the quad covers the same rectangle with its texture turned.
  RotatedCorners(0, 0, 1, 1, angle, unit);
  float c[4][2];
  for (int i = 0; i < 4; ++i) {
    // The extra half makes this sprite half as wide and high as SPushUV gives for the same
    // arguments: w 8 reaches 4 to each side.
    c[i][0] = p.x + 0.5f * p.w * unit[i][0];
    c[i][1] = p.y + 0.5f * p.h * unit[i][1];
  }
  PutSprite(c, p.z, p.rhw, color, 0, 0, 1, 1);
  return S_OK;
}

HRESULT qor3DStream_SPushXYZ(float x, float y, float z, float rhw, float tu0, float tv0, float tu1, float tv1,
                             float width, float height, DWORD color, float angle) {
  HRESULT result;
  if (!OpenSpritePush(&result)) return result;
  float c[4][2];
  // No projection here: the position is already in screen space, and width and height reach from
  // the centre to the edges. The sorted sprites are replayed through this function.
  RotatedCorners(x, y, width, height, angle, c);
  PutSprite(c, z, rhw, color, tu0, tv0, tu1, tv1);
  return S_OK;
}

HRESULT qor3DStream_SPushXYZRect(float left, float top, float right, float bottom, float z, float rhw, float tu0,
                                 float tv0, float tu1, float tv1, DWORD color) {
  HRESULT result;
  if (!OpenSpritePush(&result)) return result;
  // The edges are used exactly as given, in the corner order of the preset indices, with no centre
  // or rotation.
  const float c[4][2] = {{left, bottom}, {left, top}, {right, bottom}, {right, top}};
  PutSprite(c, z, rhw, color, tu0, tv0, tu1, tv1);
  return S_OK;
}

HRESULT qor3DStream_SEnd() {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  // Draws before RestoreClipping, so the last sprites get the same clipping state as the rest of
  // the batch.
  if (s.sprites.count) qor3DStream_SRender(0);
  RestoreClipping();
  return S_OK;
}

HRESULT qor3DStream_SRender(int relock) {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  FlushSprites(relock, kSprites, kSpriteBatches);
  return S_OK;
}

// ---- faces ----

HRESULT qor3DStream_FBegin(int allowGap) {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  BeginFaces(allowGap);
  return S_OK;
}

HRESULT qor3DStream_FPush(const float* p0, const float* p1, const float* p2, const float* p3, DWORD color,
                          float tu0, float tv0, float tu1, float tv1) {
  return PushFace(p0, p1, p2, p3, color, color, tu0, tv0, tu1, tv1);
}

HRESULT qor3DStream_FPush(const float* p0, const float* p1, const float* p2, const float* p3, DWORD color1,
                          DWORD color2) {
  return PushFace(p0, p1, p2, p3, color1, color2, 0, 0, 1, 1);
}

HRESULT qor3DStream_FPush(const float* p0, const float* p1, const float* p2, const float* p3, DWORD color1,
                          DWORD color2, float tu0, float tv0, float tu1, float tv1) {
  return PushFace(p0, p1, p2, p3, color1, color2, tu0, tv0, tu1, tv1);
}

HRESULT qor3DStream_FPushVolume(const float* from, const float* to, float width, DWORD color) {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  if (!KeepPush()) return S_OK;
  if (!Finite3(from) || !Finite3(to)) return S_OK;
  const Vec a{from[0], from[1], from[2]}, b{to[0], to[1], to[2]};
  const Vec center = (a + b) * 0.5f;
  const Vec d = b - a;
  const float length = Len(d);
  // Equal end points leave a zero axis instead of dividing by zero; the overload called below then
  // takes its fallback for a vanishing side vector.
  const Vec axis = length > 0 ? d * (1.0f / length) : Vec{0, 0, 0};
  const float c[3] = {center.x, center.y, center.z}, ax[3] = {axis.x, axis.y, axis.z};
  return qor3DStream_FPushVolume(c, ax, width, length, color);
}

HRESULT qor3DStream_FPushVolume(const float* center, const float* axis, float width, float length, DWORD color) {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  if (!KeepPush()) return S_OK;
  if (!Finite3(center) || !Finite3(axis)) return S_OK;
  const Vec c{center[0], center[1], center[2]}, ax{axis[0], axis[1], axis[2]};
  // The quad is turned towards the eye stored by BeginFaces, so a camera moved after the Begin has
  // no effect until the next one.
  const Vec view = Normalized(c - Vec{s.eye[0], s.eye[1], s.eye[2]});
  Vec side = Cross(view, ax);
  // For a unit axis this is the sine of the angle between the view direction and the axis: near 1
  // seen from the side, near 0 seen end-on.
  const float k = Len(side);
  // Seen end-on, the cross product has almost no length and no usable direction, so a side
  // perpendicular to the view is built from the world's y axis.
  if (k < 1e-5f) side = Cross(view, Cross(view, Vec{0, 1, 0}));
  const Vec n = Normalized(side);
  // The sine shortens the quad as the axis turns towards the eye, and width is added as a cap.
  // With length 10, width 1 and 30 degrees between view and axis, it reaches about 6 each way from
  // the centre.
  const Vec along = Cross(n, view) * (length * k + width);
  side = n * width;
  const Vec q0 = c - side + along, q1 = c - side - along, q2 = c + side + along, q3 = c + side - along;
  const float p0[3] = {q0.x, q0.y, q0.z}, p1[3] = {q1.x, q1.y, q1.z}, p2[3] = {q2.x, q2.y, q2.z},
              p3[3] = {q3.x, q3.y, q3.z};
  return qor3DStream_FPush(p0, p1, p2, p3, color, 0.0f, 0.0f, 1.0f, 1.0f);
}

HRESULT qor3DStream_FEnd() { return EndBatch(State().faces, qor3DStream_FRender); }

HRESULT qor3DStream_FRender(int relock) {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  const Counter prim = kFaces, batch = kFaceBatches;
  // Passes a single counter pair, so faces drawn here count as plain faces only.
  FlushFaces(relock, true, &prim, &batch, 1);
  return S_OK;
}

// ---- lines ----

HRESULT qor3DStream_LBegin(int allowGap) {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  StartStorage(s.lines);
  StartGap(allowGap);
  return S_OK;
}

HRESULT qor3DStream_LPush(const float* from, const float* to, DWORD color1, DWORD color2, float tuFrom, float tuTo) {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  if (!KeepPush()) return S_OK;
  // Makes room with relock set, so a batch of more than 256 lines continues in the same kind of
  // storage after the draw.
  if (s.lines.count >= kMaxLines) qor3DStream_LRender(1);
  if (!Finite3(from) || !Finite3(to)) return S_OK;
  WorldVertex* v = s.lines.write + 2 * s.lines.count;
  // A line has no width, so only u varies along it and v stays 0.
  v[0] = WorldVertex{from[0], from[1], from[2], color1, tuFrom, 0};
  v[1] = WorldVertex{to[0], to[1], to[2], color2, tuTo, 0};
  ++s.lines.count;
  return S_OK;
}

HRESULT qor3DStream_LEnd() { return EndBatch(State().lines, qor3DStream_LRender); }

HRESULT qor3DStream_LRender(int relock) {
  Stream& s = State();
  if (!s.initialized) return E_FAIL;
  // Lines are drawn without indices; their family has no index list.
  DrawAndRestart(s.lines, QORFVF_WORLDVERTEX, false, kLines, kLineBatches, relock);
  return S_OK;
}
