// The GL-like immediate-mode port over the device: vertices are assembled in a
// system-memory buffer with the current attributes and drawn at the end of each
// primitive with one DrawPrimitive call.
#include "qor/kernel/glport.h"

#include <cmath>
#include <cstring>

#include "camera/kernel_links.h"
#include "qor/platform/system.h"
#include "qor/platform/vertex_format.h"

namespace {

// Collects vertices one at a time and draws them from a shared buffer. GLPort_Initialize gives
// s_port that buffer and a first format, and GLPort_SetVertexFormat works out the byte offsets and
// the matching device states. Attribute calls only store current values; GLPort_Vertex copies them
// with the position into the next slot, so they must come before the vertex they apply to.
// GLPort_BeginPrimitive resets the count and GLPort_EndPrimitive draws, while a quad run draws
// after each fourth vertex. The cage and diamond helpers use this same path.
constexpr int kNone = -1;

enum class Writer { Generic, XyzNormalTex1, LVertex, TlVertexSpecular, TlDiffuse, TlDiffuseTex1 };

// Byte offsets of the fields within one vertex. kNone marks a field the format lacks, since 0 is a
// real offset, the one a position uses. The entries of texCoords count floats, not bytes.
struct Layout {
  uint32_t format = 0;
  uint32_t size = 0;
  uint32_t maxVertices = 0;
  int position = kNone;     // x, y, z
  int positionRhw = kNone;  // x, y, z, rhw
  int normal = kNone;
  int diffuse = kNone;
  int specular = kNone;
  int texture[8] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
  int texCoords[8] = {};
  int texCount = 0;
  Writer writer = Writer::Generic;
};

// One instance serves the whole port. Normal, colours and texture coordinates keep their values
// from one primitive to the next, and GLPort_Finalize leaves them and the layout as they are.
struct Port {
  int initialized = 0;
  HGLOBAL memory = nullptr;
  uint8_t* buffer = nullptr;
  Layout layout;
  int inside = 0;
  uint32_t primitive = 0;
  int closedLoop = 0;
  int quads = 0;
  uint32_t count = 0;
  float normal[3] = {};
  uint32_t diffuse = 0, specular = 0;
  float blend[5] = {};
  float tex[8][4] = {};
};
Port s_port;

// Builds the layout of a format; false for a format the port refuses.
bool MakeLayout(uint32_t format, Layout* out) {
  const uint32_t position = format & D3DFVF_POSITION_MASK;
  if ((format & D3DFVF_NORMAL) && (format & D3DFVF_XYZRHW)) return false;
  // The two bits set together form the code of D3DFVF_XYZB1 (0x002 | 0x004 = 0x006), a
  // blend-weight position and not a plain one.
  if ((format & D3DFVF_XYZ) && (format & D3DFVF_XYZRHW)) return false;
  // Blend-weight position codes have no caller; the port takes plain and
  // pre-transformed positions only.
  if (position != 0 && position != D3DFVF_XYZ && position != D3DFVF_XYZRHW) return false;
  QORVERTEXLAYOUT v;
  if (!qorVertexFormat_Layout(format, &v)) return false;

  Layout l;
  l.format = format;
  if (position == D3DFVF_XYZ)
    l.position = 0;
  else if (position == D3DFVF_XYZRHW)
    l.positionRhw = 0;
  l.normal = v.normal;
  l.diffuse = v.diffuse;
  l.specular = v.specular;
  for (int t = 0; t < v.texCount; ++t) {
    l.texture[t] = v.texOffset[t];
    l.texCoords[t] = v.texDims[t];
  }
  l.texCount = v.texCount;
  l.size = v.size;
  // Rounds down, so the last counted vertex fits whole; a size of 0 gives room for none and avoids
  // a division by zero.
  l.maxVertices = l.size ? GLPORT_BUFFER_BYTES / l.size : 0;
  // Only an exact match of all format bits picks a fixed writer, because those writers have their
  // offsets written in. One extra bit sends the format to the generic writer, which reads the
  // offsets from the layout.
  switch (format) {
    case D3DFVF_VERTEX: l.writer = Writer::XyzNormalTex1; break;
    case D3DFVF_LVERTEX: l.writer = Writer::LVertex; break;
    case D3DFVF_TLVERTEX: l.writer = Writer::TlVertexSpecular; break;
    case QORFVF_SCREENCOLORVERTEX: l.writer = Writer::TlDiffuse; break;
    case QORFVF_SCREENVERTEX: l.writer = Writer::TlDiffuseTex1; break;
    default: l.writer = Writer::Generic; break;
  }
  *out = l;
  return true;
}

inline void Put(uint8_t* at, const void* data, size_t bytes) { std::memcpy(at, data, bytes); }

void WriteGeneric(uint8_t* v, float x, float y, float z, float w) {
  const Layout& l = s_port.layout;
  if (l.position != kNone) {
    const float p[3] = {x, y, z};
    Put(v + l.position, p, sizeof p);
  }
  if (l.positionRhw != kNone) {
    const float p[4] = {x, y, z, w};
    Put(v + l.positionRhw, p, sizeof p);
  }
  if (l.normal != kNone) Put(v + l.normal, s_port.normal, sizeof s_port.normal);
  if (l.diffuse != kNone) Put(v + l.diffuse, &s_port.diffuse, 4);
  if (l.specular != kNone) Put(v + l.specular, &s_port.specular, 4);
  for (int t = 0; t < l.texCount; ++t) Put(v + l.texture[t], s_port.tex[t], 4 * l.texCoords[t]);
}

// Relies on GLPort_Vertex having checked that the buffer exists and that a slot is free.
void WriteVertex(float x, float y, float z, float w) {
  const Layout& l = s_port.layout;
  uint8_t* v = s_port.buffer + static_cast<size_t>(s_port.count) * l.size;
  switch (l.writer) {
    case Writer::XyzNormalTex1: {
      const float f[8] = {x, y, z, s_port.normal[0], s_port.normal[1], s_port.normal[2], s_port.tex[0][0],
                          s_port.tex[0][1]};
      Put(v, f, sizeof f);
      break;
    }
    case Writer::LVertex: {
      const float p[3] = {x, y, z};
      Put(v, p, 12);
      // The position ends at byte 12 and the colour starts at 16: D3DFVF_LVERTEX has a reserved
      // DWORD in between, which is left unwritten.
      Put(v + 16, &s_port.diffuse, 4);
      Put(v + 20, &s_port.specular, 4);
      Put(v + 24, s_port.tex[0], 8);
      break;
    }
    case Writer::TlVertexSpecular: {
      const float p[4] = {x, y, z, w};
      Put(v, p, 16);
      Put(v + 16, &s_port.diffuse, 4);
      Put(v + 20, &s_port.specular, 4);
      Put(v + 24, s_port.tex[0], 8);
      break;
    }
    case Writer::TlDiffuse: {
      const float p[4] = {x, y, z, w};
      Put(v, p, 16);
      Put(v + 16, &s_port.diffuse, 4);
      break;
    }
    case Writer::TlDiffuseTex1: {
      const float p[4] = {x, y, z, w};
      Put(v, p, 16);
      Put(v + 16, &s_port.diffuse, 4);
      Put(v + 20, s_port.tex[0], 8);
      break;
    }
    case Writer::Generic: WriteGeneric(v, x, y, z, w); break;
  }
  ++s_port.count;
}

void SetTexCoords(int set, float s, float t, float r, float q) {
  float* c = s_port.tex[set];
  c[0] = s;
  c[1] = t;
  c[2] = r;
  c[3] = q;
}

// Clamps to 0..255 and drops the fraction: 0.5 gives 127.5 and so 127. The clamp comes before the
// cast because converting a float outside the range of uint32_t is undefined.
uint32_t Channel(float v) {
  float f = 255.0f * v;
  if (!(f > 0.0f)) return 0;  // also a value that is no number
  if (f >= 255.0f) return 255;
  return static_cast<uint32_t>(f);
}

}  // namespace

HRESULT GLPort_Initialize() {
  if (s_port.initialized) return S_OK;
  s_port.memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, GLPORT_BUFFER_BYTES);
  // A movable block has only a handle until it is locked; the lock is held until GLPort_Finalize,
  // so the buffer pointer stays valid in between.
  s_port.buffer = s_port.memory ? static_cast<uint8_t*>(GlobalLock(s_port.memory)) : nullptr;
  if (!s_port.buffer) {
    if (s_port.memory) GlobalFree(s_port.memory);
    s_port.memory = nullptr;
    return E_FAIL;
  }
  // The empty layout has a maxVertices of 0, with which GLPort_Vertex drops everything, so a
  // usable format is set from the start.
  GLPort_SetVertexFormat(D3DFVF_VERTEX);
  s_port.initialized = 1;
  s_port.inside = 0;
  return S_OK;
}

HRESULT GLPort_Finalize() {
  if (s_port.initialized) {
    GlobalUnlock(s_port.memory);
    GlobalFree(s_port.memory);
    s_port.memory = nullptr;
    s_port.buffer = nullptr;
    s_port.initialized = 0;
    s_port.inside = 0;
    s_port.count = 0;
  }
  return S_OK;
}

int GLPort_InitializedOK() { return s_port.initialized; }

HRESULT GLPort_SetVertexFormat(uint32_t format) {
  Layout layout;
  // The top bit is masked off so it does not reach the layout or DrawPrimitive; the GLPORT_NOCLIP
  // test below reads the unmasked argument. A refused format leaves the earlier layout and the
  // device states untouched.
  if (!MakeLayout(format & 0x7FFFFFFFu, &layout)) return E_FAIL;
  s_port.layout = layout;
  if (qorlink::HasDevice()) {
    // Stages past the last coordinate set are unbound so that a texture from an earlier format
    // does not blend into the new drawing.
    for (int stage = layout.texCount; stage < 8; ++stage) qorlink::UnbindTexture(static_cast<DWORD>(stage));
    // Lighting needs normals, so it is off for formats without them. Pre-transformed vertices are
    // drawn whichever way they wind.
    qorlink::SetRenderState(D3DRENDERSTATE_LIGHTING, (layout.format & D3DFVF_NORMAL) ? 1 : 0);
    qorlink::SetRenderState(D3DRENDERSTATE_CULLMODE, (layout.format & D3DFVF_XYZ) ? D3DCULL_CCW : D3DCULL_NONE);
    qorlink::SetRenderState(D3DRENDERSTATE_CLIPPING, (format & GLPORT_NOCLIP) ? 0 : 1);
    for (int t = 0; t < layout.texCount; ++t)
      qorlink::SetTextureStageState(static_cast<DWORD>(t), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(t));
  }
  return S_OK;
}

uint32_t GLPort_GetVertexFormat() { return s_port.layout.format; }
uint32_t GLPort_GetVertexSize() { return s_port.layout.size; }
uint32_t GLPort_GetMaxNumVertices() { return s_port.layout.maxVertices; }

HRESULT GLPort_BeginPrimitive(uint32_t type) {
  if (s_port.inside || type == 0) return E_FAIL;
  s_port.count = 0;
  s_port.inside = 1;
  if (type == GLPORT_LINELOOP) {
    s_port.primitive = D3DPT_LINESTRIP;
    s_port.closedLoop = 1;
    s_port.quads = 0;
  } else if (type == GLPORT_QUADS) {
    s_port.primitive = D3DPT_TRIANGLESTRIP;
    s_port.quads = 1;
    s_port.closedLoop = 0;
  } else {
    s_port.primitive = type;
    s_port.closedLoop = 0;
    s_port.quads = 0;
  }
  return S_OK;
}

// Vertices past maxVertices, or sent while there is no buffer, are ignored.
void GLPort_Vertex(float x, float y, float z, float w) {
  if (!s_port.buffer || s_port.count >= s_port.layout.maxVertices) return;
  WriteVertex(x, y, z, w);
  if (s_port.quads && s_port.count % 4 == 0) {
    // Corners given around the edge as 1, 2, 3, 4 become the strip 1, 2, 4, 3.
    const uint32_t size = s_port.layout.size;
    // At count 4 these are slots 2 and 3. The swapped strip gives triangles 1, 2, 4 and 2, 4, 3,
    // which together cover the quad; the order 1, 2, 3, 4 would not.
    uint8_t* third = s_port.buffer + static_cast<size_t>(s_port.count - 2) * size;
    uint8_t* fourth = third + size;
    uint8_t scratch[256];
    std::memcpy(scratch, third, size);
    std::memcpy(third, fourth, size);
    std::memcpy(fourth, scratch, size);
    // Each quad is its own draw, since a longer strip would join it to the next. Beginning again
    // clears quads, which is why it is set back to 1 afterwards.
    GLPort_EndPrimitive();
    GLPort_BeginPrimitive(D3DPT_TRIANGLESTRIP);
    s_port.quads = 1;
  }
}

HRESULT GLPort_EndPrimitive() {
  if (!s_port.inside) return E_FAIL;
  s_port.inside = 0;
  // A line strip does not close itself, so the first vertex is repeated at the end: 4 corners
  // become 5 vertices and 4 lines. This needs one free slot in the buffer.
  if (s_port.closedLoop && s_port.count > 0 && s_port.count < s_port.layout.maxVertices) {
    const uint32_t size = s_port.layout.size;
    std::memcpy(s_port.buffer + static_cast<size_t>(s_port.count) * size, s_port.buffer, size);
    ++s_port.count;
  }
  if (s_port.count == 0) return S_OK;  // nothing to draw (a quad run that ended on a full quad)
  return qorlink::DrawPrimitive(s_port.primitive, s_port.layout.format, s_port.buffer, s_port.count);
}

void GLPort_Normal(float x, float y, float z) {
  s_port.normal[0] = x;
  s_port.normal[1] = y;
  s_port.normal[2] = z;
}

void GLPort_Diffuse(uint32_t argb) { s_port.diffuse = argb; }
void GLPort_Diffuse(float r, float g, float b, float a) { s_port.diffuse = GLPort_MakeRGBA(r, g, b, a); }
void GLPort_Specular(uint32_t argb) { s_port.specular = argb; }
void GLPort_Specular(float r, float g, float b, float a) { s_port.specular = GLPort_MakeRGBA(r, g, b, a); }
void GLPort_DiffuseSpecular(uint32_t diffuse, uint32_t specular) {
  s_port.diffuse = diffuse;
  s_port.specular = specular;
}

// All four coordinates are stored whatever the format; the writer takes the ones it needs. Set
// numbers start at 1 in the names and at 0 in the array.
void GLPort_TexCoords1(float s, float t, float r, float q) { SetTexCoords(0, s, t, r, q); }
void GLPort_TexCoords2(float s, float t, float r, float q) { SetTexCoords(1, s, t, r, q); }
void GLPort_TexCoords3(float s, float t, float r, float q) { SetTexCoords(2, s, t, r, q); }
void GLPort_TexCoords4(float s, float t, float r, float q) { SetTexCoords(3, s, t, r, q); }
void GLPort_TexCoords5(float s, float t, float r, float q) { SetTexCoords(4, s, t, r, q); }
void GLPort_TexCoords6(float s, float t, float r, float q) { SetTexCoords(5, s, t, r, q); }
void GLPort_TexCoords7(float s, float t, float r, float q) { SetTexCoords(6, s, t, r, q); }
void GLPort_TexCoords8(float s, float t, float r, float q) { SetTexCoords(7, s, t, r, q); }

void GLPort_BlendValue1(float value, int index) {
  if (index >= 0 && index < 5) s_port.blend[index] = value;
}

uint32_t GLPort_MakeRGBA(float r, float g, float b, float a) {
  // The result is packed as ARGB despite the argument order: (1, 0.5, 0, 1) gives 0xFFFF7F00.
  return (Channel(a) << 24) | (Channel(r) << 16) | (Channel(g) << 8) | Channel(b);
}

HRESULT GLPort_EnableCap(uint32_t state) { return GLPort_SetCap(state, 1); }
HRESULT GLPort_DisableCap(uint32_t state) { return GLPort_SetCap(state, 0); }

HRESULT GLPort_SetCap(uint32_t state, uint32_t value) {
  if (state == 0) return E_FAIL;
  return qorlink::SetRenderState(state, value);
}

HRESULT GLPort_SetBlendFunctions(uint32_t source, uint32_t destination) {
  HRESULT a = qorlink::SetRenderState(D3DRENDERSTATE_SRCBLEND, source);
  HRESULT b = qorlink::SetRenderState(D3DRENDERSTATE_DESTBLEND, destination);
  return (FAILED(a) || FAILED(b)) ? E_FAIL : S_OK;
}

HRESULT GLPort_SetTextureAddress(uint32_t addressU, uint32_t addressV) {
  HRESULT u = qorlink::SetTextureStageState(0, D3DTSS_ADDRESSU, addressU);
  HRESULT v = qorlink::SetTextureStageState(0, D3DTSS_ADDRESSV, addressV);
  if (addressU == addressV) qorlink::SetTextureStageState(0, D3DTSS_ADDRESS, addressU);
  return (FAILED(u) || FAILED(v)) ? E_FAIL : S_OK;
}

namespace {

void Line(const D3DVECTOR& a, const D3DVECTOR& b) {
  GLPort_Vertex(a.x, a.y, a.z, 0.5f);
  GLPort_Vertex(b.x, b.y, b.z, 0.5f);
}

D3DVECTOR Add(const D3DVECTOR& c, float s, float ax, float az, float bx, float bz) {
  return D3DVECTOR{c.x + s * (ax + bx), c.y, c.z + s * (az + bz)};
}

}  // namespace

void GLPort_RenderCage(const D3DVECTOR& lo, const D3DVECTOR& hi, uint32_t color) {
  GLPort_SetVertexFormat(QORFVF_WORLDVERTEX);
  GLPort_Diffuse(color);
  GLPort_BeginPrimitive(D3DPT_LINELIST);
  // The two bits of k pick the corner: in the first loop k = 2 gives ys[0] and zs[1], so lo.y and
  // hi.z. Three groups of four lines make 12 edges, 24 vertices, in one draw.
  const float ys[2] = {lo.y, hi.y}, zs[2] = {lo.z, hi.z}, xs[2] = {lo.x, hi.x};
  // Parallel to x at (y, z) = (min, min), (max, min), (min, max), (max, max).
  for (int k = 0; k < 4; ++k) Line({lo.x, ys[k & 1], zs[k >> 1]}, {hi.x, ys[k & 1], zs[k >> 1]});
  // Parallel to y at (x, z) likewise.
  for (int k = 0; k < 4; ++k) Line({xs[k & 1], lo.y, zs[k >> 1]}, {xs[k & 1], hi.y, zs[k >> 1]});
  // Parallel to z at (x, y) = (min, min), (min, max), (max, min), (max, max).
  for (int k = 0; k < 4; ++k) Line({xs[k >> 1], ys[k & 1], lo.z}, {xs[k >> 1], ys[k & 1], hi.z});
  GLPort_EndPrimitive();
}

void GLPort_RenderDiamond(const D3DVECTOR& c, float size, float angle, uint32_t color) {
  const D3DVECTOR top{c.x, c.y + size, c.z}, bottom{c.x, c.y - size, c.z};
  const float xx = std::cos(angle), xz = -std::sin(angle);  // X' = (cos a, 0, -sin a)
  const float zx = std::sin(angle), zz = std::cos(angle);   // Z' = (sin a, 0, cos a)
  const float h = 0.5f * size;
  // The corners go round the square in order, so neighbours in p share an edge. With size 2 and
  // angle 0 they lie at c plus (1, 1), (1, -1), (-1, -1) and (-1, 1) in x and z.
  const D3DVECTOR p[4] = {Add(c, h, xx, xz, zx, zz), Add(c, h, xx, xz, -zx, -zz), Add(c, h, -xx, -xz, -zx, -zz),
                          Add(c, h, -xx, -xz, zx, zz)};
  GLPort_SetVertexFormat(QORFVF_WORLDVERTEX);
  GLPort_Diffuse(color);
  GLPort_BeginPrimitive(D3DPT_LINELIST);
  for (int i = 0; i < 4; ++i) Line(p[i], p[(i + 1) % 4]);
  for (int i = 0; i < 4; ++i) Line(top, p[i]);
  for (int i = 0; i < 4; ++i) Line(bottom, p[i]);
  GLPort_EndPrimitive();
}
