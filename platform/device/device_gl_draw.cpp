// The device's draws: vertex arrays and pointers, pre-transformed positions,
// the draw calls, and Clear.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/gl_shadow.h"

namespace qorplatform {

// Feeds vertices to OpenGL's fixed-function arrays and clears the render target. GLDraw applies
// the state first, because the pointer setup reads each unit's textureOn and coordSet, which
// GLApplyStage fills in. It then compares the pointers it needs with those in the shadow, and on a
// mismatch GLSetPointers sets them, toggles the client arrays and gives attributes without an
// array their defaults. Clear stands apart from that path: it changes write masks and the scissor
// directly, so it corrects the shadow's record of the depth mask, stencil mask and scissor.
void Device::GLSetPointers(const FVFLayout& l, const uint8_t* base) {
  GLShadow& shadow = *glc_;
  const GLsizei stride = GLsizei(l.size);
  // These bits index both shadow.arrays and shadow.defaultAttribs. Texture unit u uses 8 << u, so
  // units 0, 1 and 2 take 8, 16 and 32, above the three fixed arrays.
  enum : unsigned { kNormal = 1, kColor = 2, kSecondary = 4, kTex0 = 8 };
  unsigned want = 0;
  if (l.normal >= 0) {
    want |= kNormal;
    glNormalPointer(GL_FLOAT, stride, base + l.normal);
  }
  if (l.diffuse >= 0) {
    want |= kColor;
    // GL_BGRA as the size lets GL read a D3DCOLOR as it lies in little-endian memory, blue byte
    // first, with no conversion on the CPU.
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, base + l.diffuse);
  }
  if (l.specular >= 0) {
    want |= kSecondary;
    glSecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, base + l.specular);
  }
  int units = std::min(gl_->maxUnits, QOR_D3D_MAX_STAGES);
  for (int u = 0; u < units; ++u) {
    UnitShadow& us = shadow.units[u];
    const unsigned bit = kTex0 << u;
    // GLApplyStage stores -1 for generated coordinates and for sets the vertex lacks, so those
    // units need no array either.
    int set = us.textureOn ? us.coordSet : -1;
    // While the enabled arrays are unknown, had is made the opposite of has, which forces the
    // enable or disable call below.
    const bool has = set >= 0, had = shadow.arraysKnown ? (shadow.arrays & bit) != 0 : !has;
    if (has) {
      want |= bit;
      shadow.SelectClientUnit(u);
      glTexCoordPointer(l.texDims[set], GL_FLOAT, stride, base + l.texOffset[set]);
    }
    if (had != has) {
      shadow.SelectClientUnit(u);
      if (has)
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      else
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // After a draw from an array the current coordinate is undefined: set it
    // again for units that read none.
    if (has) {
      us.defaultCoord = false;
    } else if (!us.defaultCoord) {
      glMultiTexCoord4f(GL_TEXTURE0 + GLenum(u), 0, 0, 0, 1);
      us.defaultCoord = true;
    }
  }
  auto toggle = [&](unsigned bit, GLenum array) {
    const bool has = (want & bit) != 0, had = shadow.arraysKnown ? (shadow.arrays & bit) != 0 : !has;
    if (had == has) return;
    if (has)
      glEnableClientState(array);
    else
      glDisableClientState(array);
  };
  toggle(kNormal, GL_NORMAL_ARRAY);
  toggle(kColor, GL_COLOR_ARRAY);
  toggle(kSecondary, GL_SECONDARY_COLOR_ARRAY);
  // Attributes without an array take their defaults, set again only after a
  // draw that read them from an array.
  shadow.defaultAttribs &= ~want;
  if (!(want & kNormal) && !(shadow.defaultAttribs & kNormal)) glNormal3f(0, 0, 0), shadow.defaultAttribs |= kNormal;
  if (!(want & kColor) && !(shadow.defaultAttribs & kColor)) glColor4f(1, 1, 1, 1), shadow.defaultAttribs |= kColor;
  if (!(want & kSecondary) && !(shadow.defaultAttribs & kSecondary))
    glSecondaryColor3f(0, 0, 0), shadow.defaultAttribs |= kSecondary;
  // The new set is recorded last, since the toggles above compare with the old one.
  shadow.arrays = want;
  shadow.arraysKnown = true;
}

// With vbo zero the vertices come from data, moved on by startVertex alone; first counts only for
// a buffer. A pre-transformed layout reads its positions from data even when vbo is set, so data
// must then point at the buffer's vertex number first.
void Device::GLDraw(D3DPRIMITIVETYPE type, const FVFLayout& layout, const uint8_t* data, GLuint vbo, DWORD first,
                    DWORD startVertex, DWORD vertexCount, const WORD* indices, DWORD indexCount,
                    const VertexTraits* traits) {
  if (!glReady_) return;
  GLApplyState(layout, traits);
  GLShadow& shadow = *glc_;
  // From a GL buffer the arrays start at the buffer's vertex 0 and a draw
  // names its vertices by a base vertex where GL takes one, so successive
  // draws from one GL buffer set no pointer.
  const DWORD run = first + startVertex;
  // glDrawArrays takes a start vertex by itself, so only indexed draws depend on gl_->baseVertex.
  // With first 100, startVertex 20 and 32-byte vertices, the offset is 0 and the draw names vertex
  // 120; without base vertices the offset is 120 * 32 = 3840 and the draw starts at 0.
  const bool baseVertex = vbo && !layout.rhw && (!indices || gl_->baseVertex);
  const size_t offset = vbo ? size_t(baseVertex ? 0 : run) * layout.size : 0;
  GLShadow::Pointers want;
  if (vbo && !layout.rhw) {
    want.valid = true, want.vbo = vbo, want.offset = offset, want.fvf = layout.fvf;
    const int units = std::min(gl_->maxUnits, QOR_D3D_MAX_STAGES);
    // The coordinate sets are part of the comparison because switching a texture on or off changes
    // the arrays needed, even with the same buffer and format.
    for (int u = 0; u < QOR_D3D_MAX_STAGES; ++u)
      want.sets[u] = u < units && shadow.units[u].textureOn ? shadow.units[u].coordSet : -1;
  }
  if (!(want == shadow.pointers)) {
    const uint8_t* base = vbo ? reinterpret_cast<const uint8_t*>(offset) : data + size_t(startVertex) * layout.size;
    // The pointers name offsets in the bound buffer; client memory is read
    // with none bound.
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    GLSetPointers(layout, base);
    if (layout.rhw) {
      // Pre-transformed: (x/rhw, y/rhw, z/rhw, 1/rhw) from client memory.
      std::vector<float>& p = shadow.rhwPositions;
      // GL reads this memory only at the draw call, so the vector lives in the shadow and must not
      // be resized before then.
      p.resize(size_t(vertexCount) * 4);
      const uint8_t* src = data + size_t(startVertex) * layout.size;
      for (DWORD i = 0; i < vertexCount; ++i) {
        float v[4];
        std::memcpy(v, src + size_t(i) * layout.size, 16);
        // The fourth float is 1/w. An rhw of 0.5 gives w = 2, so (100, 50, 0.5) is sent as (200,
        // 100, 1, 2), and GL's divide restores the point while keeping w for perspective. Zero,
        // negative, infinite and NaN values use w = 1.
        float w = (v[3] > 0.0f && std::isfinite(v[3])) ? 1.0f / v[3] : 1.0f;
        p[i * 4 + 0] = v[0] * w, p[i * 4 + 1] = v[1] * w, p[i * 4 + 2] = v[2] * w, p[i * 4 + 3] = w;
      }
      // Each pointer keeps the buffer bound when it was set, so unbinding here affects the
      // positions alone.
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      glVertexPointer(4, GL_FLOAT, 0, p.data());
    } else {
      glVertexPointer(3, GL_FLOAT, GLsizei(layout.size), base);
    }
    shadow.pointers = want;
  }
  GLenum mode = GL_TRIANGLES;
  switch (type) {
    case D3DPT_POINTLIST: mode = GL_POINTS; break;
    case D3DPT_LINELIST: mode = GL_LINES; break;
    case D3DPT_LINESTRIP: mode = GL_LINE_STRIP; break;
    case D3DPT_TRIANGLELIST: mode = GL_TRIANGLES; break;
    case D3DPT_TRIANGLESTRIP: mode = GL_TRIANGLE_STRIP; break;
    case D3DPT_TRIANGLEFAN: mode = GL_TRIANGLE_FAN; break;
  }
  if (indices && baseVertex)
    glDrawRangeElementsBaseVertex(mode, 0, vertexCount - 1, GLsizei(indexCount), GL_UNSIGNED_SHORT, indices,
                                  GLint(run));
  else if (indices)
    glDrawRangeElements(mode, 0, vertexCount - 1, GLsizei(indexCount), GL_UNSIGNED_SHORT, indices);
  else
    glDrawArrays(mode, baseVertex ? GLint(run) : 0, GLsizei(vertexCount));
}

// The arguments are checked before GL is touched. Without a usable context the call returns D3D_OK
// and clears nothing.
HRESULT Device::Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if (count && !rects) return DDERR_INVALIDPARAMS;
  if (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) return DDERR_INVALIDPARAMS;
  if ((flags & D3DCLEAR_ZBUFFER) && !gl_->depthBits) return D3DERR_ZBUFFER_NOTPRESENT;
  if ((flags & D3DCLEAR_STENCIL) && !gl_->stencilBits) return D3DERR_STENCILBUFFER_NOTPRESENT;
  if (!gl_->MakeCurrent() || !glReady_) return D3D_OK;
  DWORD W, H;
  gl_->TargetSize(&W, &H);
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    float c[4];
    ArgbToFloats(color, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & D3DCLEAR_ZBUFFER) {
    glClearDepth(std::clamp(z, 0.0f, 1.0f));
    // glClear obeys the write mask, so it is opened here and the shadowed state is marked invalid,
    // as the unit no longer holds the application's value.
    glDepthMask(GL_TRUE);
    glc_->rsValid[D3DRENDERSTATE_ZWRITEENABLE] = false;
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (flags & D3DCLEAR_STENCIL) {
    glClearStencil(GLint(stencil));
    glStencilMask(0xFFFFFFFFu);
    glc_->rsValid[D3DRENDERSTATE_STENCILWRITEMASK] = false;
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  // glClear ignores the viewport and is bounded by the scissor, so each rectangle, or the whole
  // viewport when count is 0, becomes a scissor box.
  glEnable(GL_SCISSOR_TEST);
  D3DRECT whole{LONG(vp_.dwX), LONG(vp_.dwY), LONG(vp_.dwX + vp_.dwWidth), LONG(vp_.dwY + vp_.dwHeight)};
  DWORD n = count ? count : 1;
  for (DWORD i = 0; i < n; ++i) {
    D3DRECT r = count ? rects[i] : whole;
    LONG x1 = std::max(r.x1, whole.x1), y1 = std::max(r.y1, whole.y1);
    LONG x2 = std::min(r.x2, whole.x2), y2 = std::min(r.y2, whole.y2);
    // A rectangle outside the viewport is skipped, since glScissor rejects a negative width or
    // height.
    if (x2 <= x1 || y2 <= y1) continue;
    // GL counts rows from the bottom: on a target 480 high, rows 100 to 200 give y = 480 - 200 =
    // 280 and a height of 100.
    glScissor(x1, GLint(H) - y2, x2 - x1, y2 - y1);
    glClear(mask);
  }
  glDisable(GL_SCISSOR_TEST);
  glc_->scissor = 0;
  return D3D_OK;
}

}  // namespace qorplatform
