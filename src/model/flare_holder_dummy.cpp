// Renderables without geometry of their own: flares, particle holders and
// dummies (file records, clones and drawing).
#include <cmath>

#include "model_internal.h"
#include "qor/model/particle.h"
#include "qor/platform/d3dxmath.h"

// Blends two packed ARGB colours one byte at a time, alpha included; t = 0 gives a and t = 1 gives
// b. Flare::Render fades from 0 this way: a byte of 200 at t = 0.5 becomes 0.392 and packs as 100.
DWORD qorModel_LerpArgb(DWORD a, DWORD b, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    float x = float((a >> shift) & 0xFF) / 255.0f, y = float((b >> shift) & 0xFF) / 255.0f;
    float v = x + t * (y - x);
    // A t outside 0 to 1 can push v past either end, so it is clamped before the cast; the added
    // 0.5 rounds to the nearest byte.
    uint32_t c = v >= 1.0f ? 255u : v > 0.0f ? uint32_t(v * 255.0f + 0.5f) : 0u;
    if (c > 255) c = 255;
    out |= c << shift;
  }
  return out;
}

// ---- flare ---------------------------------------------------------------------------

Flare::~Flare() {
  if (texture) TexDestroy(&texture);
}

HRESULT Flare::Write(HANDLE file) {
  if (FAILED(Renderable::Write(file))) return E_FAIL;
  return WriteRecord(file, fh);
}

HRESULT Flare::Read(HANDLE file) {
  if (FAILED(Renderable::Read(file)) || FAILED(ReadRecord(file, fh))) return E_FAIL;
  // The name has to end inside its field before TexCreate reads it as a string.
  if (!NameTerminated(fh.texture, kNameSize, "a flare texture name")) return E_FAIL;
  // A texture that can't be made doesn't fail the read; the flare stays usable with a null handle.
  if (fh.texture[0] && FAILED(TexCreate(fh.texture, &texture, 0, 1))) texture = nullptr;
  return S_OK;
}

ModelObject* Flare::Clone() {
  Flare* copy = new Flare;
  copy->fh = fh;
  copy->texture = texture;
  // Both flares hold the same handle and each gives it up in its destructor, so the clone needs a
  // reference of its own.
  if (texture) TexAddRef(texture);
  CopyHeader(copy);
  return copy;
}

HRESULT Flare::Render() {
  ModuleState& st = State();
  D3DMATRIX world, worldView;
  DevGetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  worldView = qorMatrix_Product(world, st.view);
  float rhw, x, y, z, w, hh;
  visible = DevTransformSprite(worldPosition, fh.halfWidth, fh.halfHeight, &rhw, &x, &y, &z, &w, &hh);
  if (!visible) return S_OK;
  if (fh.power > 0.0f) {
    // The second row of world * view is the flare's local y axis in view space, and c is the
    // cosine between it and view z. An axis turned away gives a negative c and nothing is drawn;
    // otherwise the size shrinks with the angle: c = 0.5 with power 2 gives a quarter of the width
    // and height.
    float ax = worldView._21, ay = worldView._22, az = worldView._23;
    float length = std::sqrt(ax * ax + ay * ay + az * az);
    float c = length > 0.0f ? az / length : 0.0f;
    if (c < 0.0f) return S_OK;
    float scale = std::pow(c, fh.power);
    w *= scale, hh *= scale;
  }
  TLVertex* v = fh.vertices;
  const float corners[4][2] = {{x - w, y + hh}, {x - w, y - hh}, {x + w, y + hh}, {x + w, y - hh}};
  for (int i = 0; i < 4; ++i) v[i].sx = corners[i][0], v[i].sy = corners[i][1], v[i].sz = z, v[i].rhw = rhw;
  TLVertex faded[4];
  TLVertex* draw = v;
  // The fade goes into a copy, so fh.vertices keep their full colours and repeated draws don't
  // darken them further.
  if (st.opacity < 1.0f) {
    for (int i = 0; i < 4; ++i) faded[i] = v[i], faded[i].color = qorModel_LerpArgb(0, v[i].color, st.opacity);
    draw = faded;
  }
  if (st.texturesEnabled) TexSet(0, texture);
  DevSetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
  DevSetRenderState(D3DRENDERSTATE_ZWRITEENABLE, FALSE);
  // The source colour is multiplied by itself and added to the target, so black adds nothing and a
  // flare faded to 0 disappears.
  DevSetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCCOLOR);
  DevSetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
  DevSetStageState(0, D3DTSS_COLOROP,
                   fh.modulate == 1 ? D3DTOP_MODULATE2X : fh.modulate == 2 ? D3DTOP_MODULATE4X : D3DTOP_MODULATE);
  DevSetRenderState(D3DRENDERSTATE_ZENABLE, fh.depthTest);
  DevDraw(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, draw, 4, nullptr, 0);
  // These are fixed values, not ones read before the draw: whatever is drawn next finds them,
  // whatever was set earlier. Lighting alone follows the module's switch.
  DevSetStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  DevSetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  DevSetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  DevSetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
  DevSetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
  DevSetRenderState(D3DRENDERSTATE_LIGHTING, uint32_t(st.lightingEnabled));
  if (st.texturesEnabled) TexSet(0, nullptr);
  return S_OK;
}

// ---- particle holder ------------------------------------------------------------------

ParticleRenderable::~ParticleRenderable() {
  if (particleSystem) qorParticle_CloseHandle(particleSystem);
}

HRESULT ParticleRenderable::Render() {
  qorParticle_RenderParticle(particleSystem);
  return S_OK;
}

// ---- dummy -------------------------------------------------------------------------------

ModelObject* Dummy::Clone() {
  Dummy* copy = new Dummy;
  CopyHeader(copy);
  return copy;
}

HRESULT Dummy::Render() {
  ModuleState& st = State();
  if (attached) {
    // Subsets look up their materials in st.current, so the attached model has to be current while
    // it renders, and the outer model must be put back for the renderables that follow.
    ModelData* saved = st.current;
    st.current = attached;
    attached->Render(0xFFFFFFEFu);
    st.current = saved;
  }
  if (!st.showDummies) return S_OK;
  // An attached model stands in for the box, which is then drawn only as a highlight.
  if (attached && !highlight) return S_OK;
  DrawDummyBox(boxMin, boxMax, highlight ? 0xFFFFFFFFu : 0xFF808080u);
  return S_OK;
}

void DrawDummyBox(const D3DVECTOR& mn, const D3DVECTOR& mx, uint32_t color) {
  QORWORLDVERTEX v[12] = {
      {mn.x, mn.y, mx.z, color, 0, 0}, {mn.x, mn.y, mn.z, color, 0, 0}, {mx.x, mn.y, mn.z, color, 0, 0},
      {mx.x, mn.y, mx.z, color, 0, 0}, {mn.x, mx.y, mx.z, color, 0, 0}, {mn.x, mx.y, mn.z, color, 0, 0},
      {mx.x, mx.y, mn.z, color, 0, 0}, {mx.x, mx.y, mx.z, color, 0, 0}, {0, 0, 0, 0xFFFFFFFFu, 0, 0},
      {mx.x - mn.x, 0, 0, 0xFFFF0000u, 0, 0}, {0, mx.y - mn.y, 0, 0xFF00FF00u, 0, 0},
      {0, 0, mx.z - mn.z, 0xFF0000FFu, 0, 0},
  };
  // Twelve box edges from corners 0 to 7, then three lines from vertex 8, the local origin: x red,
  // y green, z blue, each as long as the box on that axis. That makes 15 lines, 30 indices.
  uint16_t indices[30] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7, 8, 9, 8, 10, 8, 11};
  TextureHandle texture = TexGet(0);
  uint32_t lighting = DevGetRenderState(D3DRENDERSTATE_LIGHTING);
  TexSet(0, nullptr);
  DevSetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
  DevDraw(D3DPT_LINELIST, QORFVF_WORLDVERTEX, v, 12, indices, 30);
  TexSet(0, texture);
  TexRelease(texture);
  DevSetRenderState(D3DRENDERSTATE_LIGHTING, lighting);
}
