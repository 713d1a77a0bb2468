// Processor kinds that draw points and camera-facing squares: point, facing,
// constant size and facing blur.
#include <cmath>

#include "particle/particle_internal.h"
#include "particle/particle_memory.h"

using namespace qorparticle;

namespace {

// Triples with the texture coordinates (0, 0), (2, 0), (0, 2) and white.
void PrepareTriples(D3DTLVERTEX* v, uint64_t vertexCount) {
  for (uint64_t i = 0; i < vertexCount; ++i) {
    v[i].color = 0xFFFFFFFFu;
    // These values are set once, when the array is made; WriteTriangle leaves texture coordinates
    // alone, so vertex k of a triple must keep its role.
    v[i].tu = (i % 3) == 1 ? 2.0f : 0.0f;
    v[i].tv = (i % 3) == 2 ? 2.0f : 0.0f;
  }
}

// The screen triangle of a square of centre (x, y) and half sizes (hx, hy):
// drawn when one of the corners (x0, y0), (x0, y1), (x1, y0) is strictly
// inside the viewport.
struct Corners {
  float x0, x1, y0, y1;
};
Corners CornersOf(const Projected& p) {
  // Centre 100 and half size 10 give x0 = 90 and x1 = 130. The square from 90 to 110 gets texture
  // coordinates 0 to 1 and fits inside the triangle, its far corner touching the long edge.
  return {p.x - p.halfWidth, p.x + 3.0f * p.halfWidth, p.y - p.halfHeight, p.y + 3.0f * p.halfHeight};
}
bool Inside(float x, float y) {
  const ScreenValues& s = State().screen;
  // A NaN coordinate fails these comparisons and counts as outside.
  return float(s.left) < x && x < float(s.right) && float(s.top) < y && y < float(s.bottom);
}
bool CornerInside(const Corners& c) { return Inside(c.x0, c.y0) || Inside(c.x0, c.y1) || Inside(c.x1, c.y0); }

void WriteTriangle(D3DTLVERTEX* v, const Corners& c, const Projected& p, uint32_t color) {
  // The order must match PrepareTriples: vertex 1 is the far x corner with tu 2, vertex 2 the far
  // y corner with tv 2.
  const float xs[3] = {c.x0, c.x1, c.x0}, ys[3] = {c.y0, c.y0, c.y1};
  for (int k = 0; k < 3; ++k) {
    v[k].sx = xs[k], v[k].sy = ys[k], v[k].sz = p.z, v[k].rhw = p.rhw;
    v[k].color = color;
  }
}

void ScreenStatesOn(bool lighting) {
  // Texture coordinates run to 2, and wrapping would repeat the image in the parts of the triangle
  // beyond the square.
  SetStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_BORDER);
  if (lighting) SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
  SetRenderState(D3DRENDERSTATE_CLIPPING, FALSE);
}
void ScreenStatesOff(bool lighting) {
  // Fixed values are set here, not the ones in force before ScreenStatesOn. Pass the same lighting
  // flag to both, or lighting is left switched.
  SetRenderState(D3DRENDERSTATE_CLIPPING, TRUE);
  if (lighting) SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
  SetStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_WRAP);
}

}  // namespace

// ---- point --------------------------------------------------------------------------------

PointProcessor::~PointProcessor() { Release(vertices); }

HRESULT PointProcessor::CreateRenderData() {
  Release(vertices);
  vertices = AllocArray<D3DLVERTEX>(uint32_t(capacity));
  // A null array is an error only when there were slots to hold; a capacity of 0 succeeds.
  if (!vertices) return capacity ? E_FAIL : S_OK;
  // Colours are written once here, as RenderRange updates only the positions.
  for (int32_t i = 0; i < capacity; ++i) vertices[i].color = 0xFFFFFFFFu;
  return S_OK;
}

void PointProcessor::RenderRange(uint32_t first, uint32_t end) {
  if (!vertices || end <= first) return;
  // Vertex i belongs to slot i, so the live ranges can be drawn separately without disturbing each
  // other.
  for (uint32_t i = first; i < end; ++i) vertices[i].x = positions[i].x, vertices[i].y = positions[i].y,
                                         vertices[i].z = positions[i].z;
  DrawPrimitive(D3DPT_POINTLIST, D3DFVF_LVERTEX, vertices + first, end - first, sizeof(D3DLVERTEX));
}

void PointProcessor::RenderCopies(uint32_t, const Vec3* at, int count) {
  D3DLVERTEX copies[16] = {};
  // The stack array bounds the copies; those past the sixteenth are not drawn.
  if (count > 16) count = 16;
  for (int i = 0; i < count; ++i) copies[i].x = at[i].x, copies[i].y = at[i].y, copies[i].z = at[i].z,
                                  copies[i].color = 0xFFFFFFFFu;
  DrawPrimitive(D3DPT_POINTLIST, D3DFVF_LVERTEX, copies, uint32_t(count), sizeof(D3DLVERTEX));
}

// ---- facing and constant ----------------------------------------------------------------------

FacingProcessor::FacingProcessor() {
  depthWrite = 0;
  applyMaterial = 0;
}

FacingProcessor::~FacingProcessor() { Release(vertices); }

HRESULT FacingProcessor::CreateRenderData() {
  // These squares always face the screen, so their drawing uses no orientation.
  spinning = 0;
  Release(vertices);
  vertexCount = 3 * capacity;
  vertices = AllocArray<D3DTLVERTEX>(uint32_t(vertexCount));
  if (!vertices) return vertexCount ? E_FAIL : S_OK;
  PrepareTriples(vertices, uint32_t(vertexCount));
  return S_OK;
}

void FacingProcessor::BeginRender() { ScreenStatesOn(lighting); }
void FacingProcessor::EndRender() { ScreenStatesOff(lighting); }

bool FacingProcessor::Project(Vec3 p, float s, Projected* out) const { return ProjectParticle(p, s, s, out); }

bool ConstantProcessor::Project(Vec3 p, float s, Projected* out) const {
  bool ok = ProjectPoint(p, out);
  // The size on screen ignores depth. With a widthScale of 2, size 4 gives a half width of 8
  // pixels at any distance.
  out->halfWidth = State().screen.widthScale * s;
  out->halfHeight = State().screen.heightScale * s;
  return ok;
}

void FacingProcessor::RenderRange(uint32_t first, uint32_t end) {
  if (!vertices || end <= first) return;
  // Each range packs its triangles from its own first slot, so two disjoint ranges never share
  // vertices, and at most one triangle per slot keeps the writes in bounds.
  D3DTLVERTEX* out = vertices + 3 * uint64_t(first);
  uint32_t written = 0;
  for (uint32_t i = first; i < end; ++i) {
    Projected p;
    // This drops points beyond the far plane or behind the camera. The negated comparisons also
    // drop NaN.
    if (!Project(positions[i], GetParticleSize(i), &p) || !(p.z <= 1.0f) || !(p.rhw > 0.0f)) continue;
    Corners c = CornersOf(p);
    if (!CornerInside(c)) continue;
    WriteTriangle(out + 3 * written, c, p, ageColor ? GetAgeColor(i) : packedDiffuse);
    // Only drawn particles advance the index, which leaves no gaps and lets one call draw the
    // range.
    ++written;
  }
  if (written) DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, out, 3 * uint64_t(written), sizeof(D3DTLVERTEX));
}

void FacingProcessor::RenderCopies(uint32_t slot, const Vec3* at, int count) {
  if (!vertices) return;
  const float s = GetParticleSize(slot);
  const uint32_t color = ageColor ? GetAgeColor(slot) : packedDiffuse;
  // Copies never outnumber the slots of the array.
  if (int64_t(count) > capacity) count = capacity;
  uint32_t written = 0;
  for (int k = 0; k < count; ++k) {
    Projected p;
    if (!Project(at[k], s, &p) || !(p.z <= 1.0f) || !(p.rhw > 0.0f)) continue;
    Corners c = CornersOf(p);
    if (!CornerInside(c)) continue;
    // Copies reuse the front of the array that RenderRange also fills, which works because each
    // method submits its triangles before returning.
    WriteTriangle(vertices + 3 * written, c, p, color);
    ++written;
  }
  if (written) DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, vertices, 3 * uint64_t(written), sizeof(D3DTLVERTEX));
}

// ---- facing blur ------------------------------------------------------------------------------

FacingBlurProcessor::FacingBlurProcessor() {
  depthWrite = 0;
  applyMaterial = 0;
}

FacingBlurProcessor::~FacingBlurProcessor() {
  Release(trail);
  for (auto& h : history) Release(h);
}

HRESULT FacingBlurProcessor::EnableImageBlur(int count, float amount) {
  // The amount divides; it has to be a positive number.
  if (count < 1 || count > kMaxHistory || !(amount > 0.0f) || !std::isfinite(amount)) return E_FAIL;
  // This only stores numbers; CreateRenderData must run afterwards to allocate buffers for the new
  // count.
  historyCount = count;
  // An amount of 0.5 gives a factor of 4; a larger amount gives fewer, wider-spaced copies.
  copiesFactor = 1.0f / (0.5f * amount);
  return S_OK;
}

HRESULT FacingBlurProcessor::CreateRenderData() {
  spinning = 0;
  Release(trail);
  // The whole table is released, not just historyCount entries, since an earlier count may have
  // been larger.
  for (auto& h : history) Release(h);
  vertexCount = 3 * capacity;
  if (!vertexCount) return S_OK;
  for (int k = 0; k < historyCount; ++k) {
    history[k] = AllocArray<D3DTLVERTEX>(uint32_t(vertexCount));
    if (!history[k]) return E_FAIL;
    PrepareTriples(history[k], uint32_t(vertexCount));
  }
  if (historyCount >= 2) {
    // This is the worst case, with each slot drawing maxCopies triangles: 100 slots and 5 copies
    // need 1500 vertices. EndRender relies on this bound and does not check it again.
    uint64_t n = uint64_t(maxCopies) * uint64_t(vertexCount);
    trail = AllocArray<D3DTLVERTEX>(n);
    if (!trail) return E_FAIL;
    PrepareTriples(trail, n);
  }
  return S_OK;
}

HRESULT FacingBlurProcessor::AfterStep() {
  // The histories form a ring: with three, the index runs 0, 1, 2, 0. Clearing the batch count
  // discards the oldest step before its entry is reused.
  currentHistory = (currentHistory + 1) % historyCount;
  batchCount[currentHistory] = 0;
  drawn = 0;
  // 0 marks what was not recorded, so a step never carries it.
  stepStamp = Tick();
  if (!stepStamp) stepStamp = 1;
  return S_OK;
}

void FacingBlurProcessor::RenderRange(uint32_t first, uint32_t end) {
  const int cur = currentHistory;
  // After EndRender sets drawn, further renders of the same step record nothing and redraw the
  // stored histories.
  if (drawn || batchCount[cur] >= kMaxBatches || !history[cur]) return;
  D3DTLVERTEX* a = history[cur];
  const D3DTLVERTEX* b = history[(cur + historyCount - 1) % historyCount];
  for (uint32_t i = first; i < end; ++i) {
    D3DTLVERTEX* va = a + 3 * uint64_t(i);
    const D3DTLVERTEX* vb = b + 3 * uint64_t(i);
    Projected p;
    float s = GetParticleSize(i);
    // Squares one pixel across or smaller are left out as well.
    bool ok = ProjectParticle(positions[i], s, s, &p) && p.z <= 1.0f && p.rhw > 0.0f && p.halfWidth > 0.5f &&
              p.halfHeight > 0.5f;
    Corners c = CornersOf(p);
    if (!ok || !CornerInside(c)) {
      // Zero in specular marks the triple as not drawn; stamps are never 0, so EndRender cannot
      // match it.
      va[0].specular = 0;
      continue;
    }
    WriteTriangle(va, c, p, ageColor ? GetAgeColor(i) : packedDiffuse);
    // The older triple may be stale or never written; that only skews the copy count here, because
    // EndRender checks its stamp before using it.
    float dx = c.x0 - vb[0].sx, dy = c.y0 - vb[0].sy;
    float d = std::sqrt(dx * dx + dy * dy);
    float w = c.x1 - c.x0;
    // The width is the triangle's leg, four half widths. A move of 60 pixels with a leg of 40 and
    // factor 2 gives 3 copies.
    float copies = d * copiesFactor / w;
    // Converted only once known to lie in 1..maxCopies (a reversed or empty quad gives any number).
    int n = !(copies < float(maxCopies)) ? maxCopies : copies >= 1 ? int(copies) : 1;
    // History triples are never drawn themselves, so the first vertex can carry data for
    // EndRender: sz holds the step between copies (1/3 for 3 copies) and specular the stamp.
    va[0].sz = 1.0f / float(n);
    va[0].specular = stepStamp;
  }
  // EndRender pairs batch k of one step with batch k of the step before, so ranges must arrive in
  // the same order each step.
  const int k = batchCount[cur]++;
  batchFirst[cur][k] = int32_t(3 * first);
  batchVertices[cur][k] = int32_t(3 * (end - first));
  batchStamp[cur][k] = stepStamp;
}

void FacingBlurProcessor::EndRender() {
  ScreenStatesOn(true);
  int a = currentHistory;
  for (;;) {
    const int b = (a + historyCount - 1) % historyCount;
    // The walk goes from the newest step to the oldest and stops when the older partner wraps
    // round to the newest. With three histories and current 1 it pairs 1 with 0, then 0 with 2. A
    // single history has no pair.
    if (b == currentHistory || !trail) break;
    const D3DTLVERTEX* va = history[a];
    const D3DTLVERTEX* vb = history[b];
    for (int k = 0; k < batchCount[a]; ++k) {
      const uint32_t sa = batchStamp[a][k];
      // A batch the older step did not record has no stamp to match.
      const uint32_t sb = k < batchCount[b] ? batchStamp[b][k] : 0;
      if (!sa || !sb) continue;
      uint32_t written = 0;
      const int32_t first = batchFirst[a][k], end = first + batchVertices[a][k];
      for (int32_t j = first; j + 2 < end; j += 3) {
        // Both stamps must match, so a trail joins only steps in which the slot was visible.
        if (va[j].specular != sa || vb[j].specular != sb) continue;
        const float s = va[j].sz;
        if (!(s > 0.0f)) continue;
        int copies = 0;
        // t = 0 is the newer position, and the older end at t = 1 is left out because the next
        // pair starts there. The cap stops rounding in the sum from adding a copy beyond what
        // trail can hold.
        for (float t = 0.0f; t < 1.0f && copies < maxCopies; t += s, ++copies) {
          D3DTLVERTEX* out = trail + written;
          for (int c = 0; c < 3; ++c) {
            out[c].sx = va[j + c].sx + t * (vb[j + c].sx - va[j + c].sx);
            out[c].sy = va[j + c].sy + t * (vb[j + c].sy - va[j + c].sy);
            out[c].rhw = va[j].rhw;
            out[c].color = va[j].color;
          }
          written += 3;
        }
      }
      // Each batch refills trail from the start, so it must be submitted before the next one is
      // built.
      if (written) DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, trail, written, sizeof(D3DTLVERTEX));
    }
    a = b;
  }
  ScreenStatesOff(true);
  drawn = 1;
}
