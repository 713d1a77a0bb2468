// The device's GL side: stored state is sent to GL lazily at draw time, then
// vertices are drawn from client memory or GL buffers.
//
// Conventions mapped here:
// - D3D matrices are row-major with row vectors; loaded into GL as they stand
//   they are the column-vector matrices GL expects. Modelview = world × view,
//   projection = z-remap × projection (D3D depth 0..1 to GL −1..1).
// - D3D fronts are clockwise on screen: glFrontFace(GL_CW); D3DCULL_CCW culls
//   GL's back faces, D3DCULL_CW its front faces.
// - Pre-transformed vertices are pixels (y down, centres on integers) with
//   depth 0..1; they are sent as (x/rhw, y/rhw, z/rhw, 1/rhw) through a pixel
//   projection that adds GL's half-pixel, so texturing stays perspective-correct.
// - Colours are ARGB words: GL_BGRA colour arrays.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/internal.h"
#include "qor/utils/degrees.h"

namespace qorplatform {

namespace {

// Fraction of a pixel by which pixel-exact geometry moves up so that ties on
// horizontal edges break as in D3D.
constexpr float kTieNudge = 1.0f / 128.0f;

GLenum GLCompare(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

GLenum GLBlend(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

GLenum GLStencilOpOf(DWORD op) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

GLenum GLWrap(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
  }
}

void ArgbToFloats(DWORD c, float out[4]) {
  out[0] = float((c >> 16) & 255) / 255.0f;
  out[1] = float((c >> 8) & 255) / 255.0f;
  out[2] = float(c & 255) / 255.0f;
  out[3] = float(c >> 24) / 255.0f;
}

float AsFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

// Source and operand of one texture argument.
void CombineArg(DWORD arg, bool alpha, GLenum* source, GLenum* operand) {
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: *source = GL_PRIMARY_COLOR; break;
    case D3DTA_TEXTURE: *source = GL_TEXTURE; break;
    case D3DTA_TFACTOR: *source = GL_CONSTANT; break;
    case D3DTA_SPECULAR: *source = GL_PRIMARY_COLOR; break;
    default: *source = GL_PREVIOUS; break;
  }
  bool useAlpha = alpha || (arg & D3DTA_ALPHAREPLICATE);
  bool complement = (arg & D3DTA_COMPLEMENT) != 0;
  if (useAlpha)
    *operand = complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
  else
    *operand = complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
}

// One channel (colour or alpha) of a stage through GL_COMBINE.
void SetupCombine(bool alpha, DWORD op, DWORD arg1, DWORD arg2) {
  const GLenum combine = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
  const GLenum src[3] = {GLenum(alpha ? GL_SRC0_ALPHA : GL_SRC0_RGB), GLenum(alpha ? GL_SRC1_ALPHA : GL_SRC1_RGB),
                         GLenum(alpha ? GL_SRC2_ALPHA : GL_SRC2_RGB)};
  const GLenum opd[3] = {GLenum(alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB),
                         GLenum(alpha ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB),
                         GLenum(alpha ? GL_OPERAND2_ALPHA : GL_OPERAND2_RGB)};
  const GLenum scaleName = alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE;
  GLenum s1, o1, s2, o2;
  CombineArg(arg1, alpha, &s1, &o1);
  CombineArg(arg2, alpha, &s2, &o2);
  GLenum mode = GL_MODULATE;
  float scale = 1.0f;
  auto set = [&](int i, GLenum s, GLenum o) {
    glTexEnvi(GL_TEXTURE_ENV, src[i], GLint(s));
    glTexEnvi(GL_TEXTURE_ENV, opd[i], GLint(o));
  };
  auto blendBy = [&](GLenum s) {
    mode = GL_INTERPOLATE;
    set(0, s1, o1);
    set(1, s2, o2);
    set(2, s, GL_SRC_ALPHA);
  };
  switch (op) {
    case D3DTOP_DISABLE:  // alpha only: keep the current alpha
      mode = GL_REPLACE;
      set(0, GL_PREVIOUS, alpha ? GL_SRC_ALPHA : GL_SRC_COLOR);
      break;
    case D3DTOP_SELECTARG1: mode = GL_REPLACE, set(0, s1, o1); break;
    case D3DTOP_SELECTARG2: mode = GL_REPLACE, set(0, s2, o2); break;
    case D3DTOP_MODULATE2X: scale = 2.0f; [[fallthrough]];
    case D3DTOP_MODULATE: mode = GL_MODULATE, set(0, s1, o1), set(1, s2, o2); break;
    case D3DTOP_MODULATE4X: scale = 4.0f, mode = GL_MODULATE, set(0, s1, o1), set(1, s2, o2); break;
    case D3DTOP_ADD:
    case D3DTOP_ADDSMOOTH:
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
      mode = GL_ADD, set(0, s1, o1), set(1, s2, o2);
      break;
    case D3DTOP_ADDSIGNED2X: scale = 2.0f; [[fallthrough]];
    case D3DTOP_ADDSIGNED: mode = GL_ADD_SIGNED, set(0, s1, o1), set(1, s2, o2); break;
    case D3DTOP_SUBTRACT: mode = GL_SUBTRACT, set(0, s1, o1), set(1, s2, o2); break;
    case D3DTOP_BLENDDIFFUSEALPHA: blendBy(GL_PRIMARY_COLOR); break;
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDTEXTUREALPHAPM: blendBy(GL_TEXTURE); break;
    case D3DTOP_BLENDFACTORALPHA: blendBy(GL_CONSTANT); break;
    case D3DTOP_BLENDCURRENTALPHA: blendBy(GL_PREVIOUS); break;
    case D3DTOP_DOTPRODUCT3:
      if (!alpha) {
        mode = GL_DOT3_RGBA, set(0, s1, o1), set(1, s2, o2);
        break;
      }
      [[fallthrough]];
    default: mode = GL_MODULATE, set(0, s1, o1), set(1, s2, o2); break;
  }
  glTexEnvi(GL_TEXTURE_ENV, combine, GLint(mode));
  glTexEnvf(GL_TEXTURE_ENV, scaleName, scale);
}

// Per-unit cache of what GL holds.
struct UnitKey {
  bool active;
  DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, factor;
  bool operator==(const UnitKey& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};

struct UnitCache {
  bool valid = false;
  UnitKey key{};
  bool textureOn = false;
  int gen = -1;  // texgen mode last set
  bool matrixValid = false;
  float matrix[16] = {};
  int coordSet = -2;  // texture set the unit reads, -1 none (current coordinate)
  bool defaultCoord = false;  // the current coordinate is (0, 0, 0, 1)
};

// The parts of a vertex format that the texture units depend on.
struct LayoutKey {
  bool rhw = false;
  int texCount = -1;
  int texDims[8] = {};
  bool operator==(const LayoutKey& o) const {
    return rhw == o.rhw && texCount == o.texCount && std::memcmp(texDims, o.texDims, sizeof(texDims)) == 0;
  }
};

}  // namespace

// Unit caches live beside the device; one per device keeps them simple.
struct DeviceGLCache {
  UnitCache units[QOR_D3D_MAX_STAGES];
  int activeUnit = -1;        // glActiveTexture last selected, -1 unknown
  int clientUnit = -1;        // glClientActiveTexture last selected, -1 unknown
  int enabledStages = -1;     // stages before the first disabled one, -1 unknown
  LayoutKey layout;           // the vertex format the units were set up for
  unsigned defaultAttribs = 0;  // normal, colour, secondary colour set to their defaults
  bool colorMaterial = false;
  GLenum colorMaterialMode = 0;
  bool lighting = false;
  bool colorSum = false;
  bool fog = false, fogValid = false;
  int blend = -1;  // blending GL was last given: 0 off, 1 on, -1 unknown
  GLenum blendSrc = ~0u, blendDst = ~0u;  // ~0u: not known
  bool scissor = false;
  D3DVIEWPORT7 scissorRect{};
  std::vector<float> rhwPositions;
  // The vertex arrays GL was last given: a draw from the same place of the
  // same buffer, in the same format read by the same units, sets no pointer.
  struct Arrays {
    bool valid = false;
    GLuint vbo = 0;
    size_t offset = 0;
    DWORD fvf = 0;
    int sets[QOR_D3D_MAX_STAGES] = {};
    bool operator==(const Arrays& o) const {
      return valid && o.valid && vbo == o.vbo && offset == o.offset && fvf == o.fvf &&
             std::memcmp(sets, o.sets, sizeof(sets)) == 0;
    }
  } arrays;

  void SelectUnit(int u) {
    if (activeUnit != u) glActiveTexture(GL_TEXTURE0 + GLenum(u)), activeUnit = u;
  }
  void SelectClientUnit(int u) {
    if (clientUnit != u) glClientActiveTexture(GL_TEXTURE0 + GLenum(u)), clientUnit = u;
  }
};

namespace {
std::map<const Device*, DeviceGLCache>& Caches() {
  static std::map<const Device*, DeviceGLCache> c;
  return c;
}
}  // namespace

void ForgetGLCache(const Device* device) { Caches().erase(device); }

void Device::GLInit() {
  if (!gl_->MakeCurrent()) return;
  glc_ = &(Caches()[this] = DeviceGLCache{});
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glFrontFace(GL_CW);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
  if (gl_->provokingFirst) glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  if (!gl_->whiteTexture) {
    const uint32_t white = 0xFFFFFFFFu;
    glGenTextures(1, &gl_->whiteTexture);
    glBindTexture(GL_TEXTURE_2D, gl_->whiteTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
  }
  // Eye planes are taken through the modelview in force: set them under the
  // identity so generated coordinates are camera-space positions.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const float planes[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  int units = std::min(gl_->maxUnits, QOR_D3D_MAX_STAGES);
  for (int u = 0; u < units; ++u) {
    glActiveTexture(GL_TEXTURE0 + GLenum(u));
    glTexGenfv(GL_S, GL_EYE_PLANE, planes[0]);
    glTexGenfv(GL_T, GL_EYE_PLANE, planes[1]);
    glTexGenfv(GL_R, GL_EYE_PLANE, planes[2]);
    glTexGenfv(GL_Q, GL_EYE_PLANE, planes[3]);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  }
  glActiveTexture(GL_TEXTURE0);
  glEnableClientState(GL_VERTEX_ARRAY);
  InvalidateGL();
  glReady_ = true;
}

void Device::GLForgetArrays() {
  if (glc_) glc_->arrays = {};
}

void Device::InvalidateGL() {
  std::fill(std::begin(glRSValid_), std::end(glRSValid_), false);
  dirtyRS_ = dirtyXF_ = dirtyLights_ = dirtyMat_ = dirtyVP_ = true;
  dirtyStages_ = kAllStages;
  glMode_ = -1;
  if (glc_) {
    auto keep = std::move(glc_->rhwPositions);
    *glc_ = DeviceGLCache{};
    glc_->rhwPositions = std::move(keep);
  }
}
void Device::GLApplyTransforms(bool rhw) {
  DWORD W, H;
  gl_->TargetSize(&W, &H);
  if (rhw) {
    // Pixel projection: D3D pixel centres (integers) onto GL's (half-integers),
    // y down, depth 0..1. Column-major. The small upward nudge makes pixel
    // centres that lie exactly on a horizontal edge fall to D3D's side (top
    // edges in, bottom edges out); GL breaks such ties the other way.
    const float w = float(W), h = float(H);
    const float p[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, 2.0f, 0,
                         1.0f / w - 1.0f, 1.0f - (1.0f - 2.0f * kTieNudge) / h, -1.0f, 1.0f};
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(p);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, GLsizei(W), GLsizei(H));
    glDepthRange(0.0, 1.0);
    for (int i = 0; i < 6; ++i) glDisable(GL_CLIP_PLANE0 + GLenum(i));
    return;
  }
  // Depth 0..1 onto GL's −1..1, and the viewport's half-pixel shift: D3D puts
  // pixel centres on integers, GL on half-integers.
  const float vw = float(std::max(vp_.dwWidth, 1u)), vh = float(std::max(vp_.dwHeight, 1u));
  const float fix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 1.0f / vw, -(1.0f - 2.0f * kTieNudge) / vh, -1, 1};
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(fix);
  glMultMatrixf(&xf_[D3DTRANSFORMSTATE_PROJECTION]._11);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(&xf_[D3DTRANSFORMSTATE_VIEW]._11);
  // Lights and clip planes are given in world space: set them under the view.
  if (dirtyLights_) GLApplyLights();
  for (int i = 0; i < 6; ++i) {
    if (rs_[D3DRENDERSTATE_CLIPPLANEENABLE] & (1u << i)) {
      const double eq[4] = {clip_[i][0], clip_[i][1], clip_[i][2], clip_[i][3]};
      glClipPlane(GL_CLIP_PLANE0 + GLenum(i), eq);
      glEnable(GL_CLIP_PLANE0 + GLenum(i));
    } else {
      glDisable(GL_CLIP_PLANE0 + GLenum(i));
    }
  }
  glMultMatrixf(&xf_[D3DTRANSFORMSTATE_WORLD]._11);
  // Viewport: D3D's origin is the top-left corner.
  GLint y = GLint(H) - GLint(vp_.dwY) - GLint(vp_.dwHeight);
  glViewport(GLint(vp_.dwX), y, GLsizei(vp_.dwWidth), GLsizei(vp_.dwHeight));
  glDepthRange(vp_.dvMinZ, vp_.dvMaxZ);
}

void Device::GLApplyLights() {
  int slot = 0;
  for (auto& [index, l] : lights_) {
    if (!l.enabled || slot >= D3DMAXLIGHTS_ACTIVE) continue;
    GLenum g = GL_LIGHT0 + GLenum(slot++);
    const D3DLIGHT7& d = l.light;
    glEnable(g);
    const float diffuse[4] = {d.dcvDiffuse.r, d.dcvDiffuse.g, d.dcvDiffuse.b, d.dcvDiffuse.a};
    const float specular[4] = {d.dcvSpecular.r, d.dcvSpecular.g, d.dcvSpecular.b, d.dcvSpecular.a};
    const float ambient[4] = {d.dcvAmbient.r, d.dcvAmbient.g, d.dcvAmbient.b, d.dcvAmbient.a};
    glLightfv(g, GL_DIFFUSE, diffuse);
    glLightfv(g, GL_SPECULAR, specular);
    glLightfv(g, GL_AMBIENT, ambient);
    if (d.dltType == D3DLIGHT_DIRECTIONAL) {
      // GL wants the direction towards the light.
      const float pos[4] = {-d.dvDirection.x, -d.dvDirection.y, -d.dvDirection.z, 0.0f};
      glLightfv(g, GL_POSITION, pos);
      glLightf(g, GL_SPOT_CUTOFF, 180.0f);
      glLightf(g, GL_CONSTANT_ATTENUATION, 1.0f);
      glLightf(g, GL_LINEAR_ATTENUATION, 0.0f);
      glLightf(g, GL_QUADRATIC_ATTENUATION, 0.0f);
      continue;
    }
    const float pos[4] = {d.dvPosition.x, d.dvPosition.y, d.dvPosition.z, 1.0f};
    glLightfv(g, GL_POSITION, pos);
    float a0 = d.dvAttenuation0, a1 = d.dvAttenuation1, a2 = d.dvAttenuation2;
    if (a0 == 0.0f && a1 == 0.0f && a2 == 0.0f) a0 = 1.0f;
    glLightf(g, GL_CONSTANT_ATTENUATION, a0);
    glLightf(g, GL_LINEAR_ATTENUATION, a1);
    glLightf(g, GL_QUADRATIC_ATTENUATION, a2);
    if (d.dltType == D3DLIGHT_SPOT) {
      const float dir[3] = {d.dvDirection.x, d.dvDirection.y, d.dvDirection.z};
      glLightfv(g, GL_SPOT_DIRECTION, dir);
      float cutoff = std::clamp(d.dvPhi * 0.5f * kDegreesPerRadian, 0.0f, 90.0f);
      glLightf(g, GL_SPOT_CUTOFF, cutoff);
      glLightf(g, GL_SPOT_EXPONENT, std::clamp(d.dvFalloff, 0.0f, 128.0f));
    } else {
      glLightf(g, GL_SPOT_CUTOFF, 180.0f);
    }
  }
  for (int i = slot; i < glLightCount_; ++i) glDisable(GL_LIGHT0 + GLenum(i));
  glLightCount_ = slot;
  dirtyLights_ = false;
}

void Device::GLApplyState(const FVFLayout& layout, const VertexTraits* traits) {
  GLApplyTransformState(layout);
  GLApplyRasterState();
  GLApplyBlend(layout, traits);
  GLApplyLightingState(layout);
  GLApplyPixelState(layout, traits);
  GLApplyStages(layout);
}

void Device::GLApplyTransformState(const FVFLayout& layout) {
  int mode = layout.rhw ? 1 : 0;
  if (mode == glMode_ && !dirtyXF_ && !dirtyVP_ && !(dirtyLights_ && !layout.rhw)) return;
  GLApplyTransforms(layout.rhw);
  if (mode != glMode_) {
    // Texture matrices depend on the mode: recompute them.
    for (auto& u : glc_->units) u.matrixValid = false;
    dirtyStages_ = kAllStages;
  }
  glMode_ = mode;
  dirtyXF_ = dirtyVP_ = false;
}

bool Device::GLStatesChanged(std::initializer_list<DWORD> states) {
  bool c = false;
  for (DWORD s : states)
    if (!glRSValid_[s] || glRS_[s] != rs_[s]) c = true;
  if (c)
    for (DWORD s : states) glRSValid_[s] = true, glRS_[s] = rs_[s];
  return c;
}

void Device::GLApplyRasterState() {
  if (!dirtyRS_) return;
  dirtyRS_ = false;
  GLApplyDepthAndFillStates();
  GLApplyBlendAndTestStates();
  GLApplyStencilAndFogStates();
  GLApplyLightModelStates();
}

void Device::GLApplyDepthAndFillStates() {
  if (GLStatesChanged({D3DRENDERSTATE_ZENABLE})) {
    if (rs_[D3DRENDERSTATE_ZENABLE] && gl_->depthBits)
      glEnable(GL_DEPTH_TEST);
    else
      glDisable(GL_DEPTH_TEST);
  }
  if (GLStatesChanged({D3DRENDERSTATE_ZWRITEENABLE}))
    glDepthMask(rs_[D3DRENDERSTATE_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  if (GLStatesChanged({D3DRENDERSTATE_ZFUNC})) glDepthFunc(GLCompare(rs_[D3DRENDERSTATE_ZFUNC]));
  if (GLStatesChanged({D3DRENDERSTATE_FILLMODE})) {
    DWORD f = rs_[D3DRENDERSTATE_FILLMODE];
    glPolygonMode(GL_FRONT_AND_BACK, f == D3DFILL_POINT ? GL_POINT : f == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
  }
  if (GLStatesChanged({D3DRENDERSTATE_SHADEMODE}))
    glShadeModel(rs_[D3DRENDERSTATE_SHADEMODE] == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH);
  if (GLStatesChanged({D3DRENDERSTATE_CULLMODE})) {
    DWORD c = rs_[D3DRENDERSTATE_CULLMODE];
    if (c == D3DCULL_CW || c == D3DCULL_CCW) {
      glEnable(GL_CULL_FACE);
      glCullFace(c == D3DCULL_CCW ? GL_BACK : GL_FRONT);
    } else {
      glDisable(GL_CULL_FACE);
    }
  }
  if (GLStatesChanged({D3DRENDERSTATE_ZBIAS})) {
    DWORD bias = rs_[D3DRENDERSTATE_ZBIAS];
    if (bias) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(0.0f, -float(bias));
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
  }
}

bool Device::GLSourceAlphaIsOne(const FVFLayout& layout, const VertexTraits* traits) {
  // Lit colours take their alpha from the material: not looked into.
  if (rs_[D3DRENDERSTATE_LIGHTING] && !layout.rhw) return false;
  const bool diffuse = layout.diffuse < 0 || (traits && traits->opaqueDiffuse);
  bool current = diffuse;  // the first stage's current value is the diffuse colour
  const int units = std::min(gl_->maxUnits, QOR_D3D_MAX_STAGES);
  for (int u = 0; u < units; ++u) {
    const DWORD* t = tss_[u];
    if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    auto one = [&](DWORD arg) {
      if (arg & D3DTA_COMPLEMENT) return false;
      switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: return diffuse;
        case D3DTA_CURRENT: return current;
        case D3DTA_TFACTOR: return (rs_[D3DRENDERSTATE_TEXTUREFACTOR] >> 24) == 0xFF;
        case D3DTA_TEXTURE: {
          Surface* tex = tex_[u];
          if (!tex) return true;  // the white texture
          const bool border = t[D3DTSS_ADDRESSU] == D3DTADDRESS_BORDER || t[D3DTSS_ADDRESSV] == D3DTADDRESS_BORDER;
          if (border && (t[D3DTSS_BORDERCOLOR] >> 24) != 0xFF) return false;
          return tex->OpaqueAlpha();
        }
        default: return false;
      }
    };
    switch (t[D3DTSS_ALPHAOP]) {
      case D3DTOP_DISABLE: break;
      case D3DTOP_SELECTARG1: current = one(t[D3DTSS_ALPHAARG1]); break;
      case D3DTOP_SELECTARG2: current = one(t[D3DTSS_ALPHAARG2]); break;
      case D3DTOP_MODULATE: current = one(t[D3DTSS_ALPHAARG1]) && one(t[D3DTSS_ALPHAARG2]); break;
      default: current = false; break;
    }
    if (!current) return false;
  }
  return current;
}

void Device::GLApplyBlend(const FVFLayout& layout, const VertexTraits* traits) {
  DeviceGLCache& cache = *glc_;
  bool on = rs_[D3DRENDERSTATE_ALPHABLENDENABLE] != 0;
  const DWORD s = rs_[D3DRENDERSTATE_SRCBLEND], d = rs_[D3DRENDERSTATE_DESTBLEND];
  GLenum gs = GLBlend(s), gd = GLBlend(d);
  if (s == D3DBLEND_BOTHSRCALPHA) gs = GL_SRC_ALPHA, gd = GL_ONE_MINUS_SRC_ALPHA;
  if (s == D3DBLEND_BOTHINVSRCALPHA) gs = GL_ONE_MINUS_SRC_ALPHA, gd = GL_SRC_ALPHA;
  // Blending that gives the source colour unchanged is left off: the same
  // pixels without reading the target.
  if (on && gs == GL_ONE && gd == GL_ZERO) on = false;
  if (on && gs == GL_SRC_ALPHA && gd == GL_ONE_MINUS_SRC_ALPHA && GLSourceAlphaIsOne(layout, traits)) on = false;
  if (cache.blend != int(on)) {
    if (on)
      glEnable(GL_BLEND);
    else
      glDisable(GL_BLEND);
    cache.blend = int(on);
  }
  if (on && (gs != cache.blendSrc || gd != cache.blendDst)) {
    glBlendFunc(gs, gd);
    cache.blendSrc = gs, cache.blendDst = gd;
  }
}

void Device::GLApplyBlendAndTestStates() {
  if (GLStatesChanged({D3DRENDERSTATE_ALPHATESTENABLE, D3DRENDERSTATE_ALPHAFUNC, D3DRENDERSTATE_ALPHAREF})) {
    if (rs_[D3DRENDERSTATE_ALPHATESTENABLE]) {
      glEnable(GL_ALPHA_TEST);
      glAlphaFunc(GLCompare(rs_[D3DRENDERSTATE_ALPHAFUNC]), float(rs_[D3DRENDERSTATE_ALPHAREF] & 255) / 255.0f);
    } else {
      glDisable(GL_ALPHA_TEST);
    }
  }
  if (GLStatesChanged({D3DRENDERSTATE_DITHERENABLE})) {
    if (rs_[D3DRENDERSTATE_DITHERENABLE])
      glEnable(GL_DITHER);
    else
      glDisable(GL_DITHER);
  }
}

void Device::GLApplyStencilAndFogStates() {
  if (GLStatesChanged({D3DRENDERSTATE_STENCILENABLE, D3DRENDERSTATE_STENCILFUNC, D3DRENDERSTATE_STENCILREF,
                       D3DRENDERSTATE_STENCILMASK, D3DRENDERSTATE_STENCILFAIL, D3DRENDERSTATE_STENCILZFAIL,
                       D3DRENDERSTATE_STENCILPASS, D3DRENDERSTATE_STENCILWRITEMASK})) {
    if (rs_[D3DRENDERSTATE_STENCILENABLE] && gl_->stencilBits) {
      glEnable(GL_STENCIL_TEST);
      glStencilFunc(GLCompare(rs_[D3DRENDERSTATE_STENCILFUNC]), GLint(rs_[D3DRENDERSTATE_STENCILREF]),
                    rs_[D3DRENDERSTATE_STENCILMASK]);
      glStencilOp(GLStencilOpOf(rs_[D3DRENDERSTATE_STENCILFAIL]), GLStencilOpOf(rs_[D3DRENDERSTATE_STENCILZFAIL]),
                  GLStencilOpOf(rs_[D3DRENDERSTATE_STENCILPASS]));
    } else {
      glDisable(GL_STENCIL_TEST);
    }
    glStencilMask(rs_[D3DRENDERSTATE_STENCILWRITEMASK]);
  }
  if (GLStatesChanged({D3DRENDERSTATE_FOGENABLE, D3DRENDERSTATE_FOGTABLEMODE, D3DRENDERSTATE_FOGVERTEXMODE,
                       D3DRENDERSTATE_FOGCOLOR, D3DRENDERSTATE_FOGSTART, D3DRENDERSTATE_FOGEND,
                       D3DRENDERSTATE_FOGDENSITY})) {
    DWORD fogMode =
        rs_[D3DRENDERSTATE_FOGTABLEMODE] ? rs_[D3DRENDERSTATE_FOGTABLEMODE] : rs_[D3DRENDERSTATE_FOGVERTEXMODE];
    if (rs_[D3DRENDERSTATE_FOGENABLE] && fogMode != D3DFOG_NONE) {
      glFogi(GL_FOG_MODE, fogMode == D3DFOG_EXP ? GL_EXP : fogMode == D3DFOG_EXP2 ? GL_EXP2 : GL_LINEAR);
      float color[4];
      ArgbToFloats(rs_[D3DRENDERSTATE_FOGCOLOR], color);
      glFogfv(GL_FOG_COLOR, color);
      glFogf(GL_FOG_START, AsFloat(rs_[D3DRENDERSTATE_FOGSTART]));
      glFogf(GL_FOG_END, AsFloat(rs_[D3DRENDERSTATE_FOGEND]));
      glFogf(GL_FOG_DENSITY, AsFloat(rs_[D3DRENDERSTATE_FOGDENSITY]));
    }
  }
}

// The light model's render states (the lighting switch itself depends on the
// vertex format: GLApplyLightingState).
void Device::GLApplyLightModelStates() {
  if (GLStatesChanged({D3DRENDERSTATE_NORMALIZENORMALS})) {
    if (rs_[D3DRENDERSTATE_NORMALIZENORMALS])
      glEnable(GL_NORMALIZE);
    else
      glDisable(GL_NORMALIZE);
  }
  if (GLStatesChanged({D3DRENDERSTATE_AMBIENT})) {
    float a[4];
    ArgbToFloats(rs_[D3DRENDERSTATE_AMBIENT], a);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, a);
  }
  if (GLStatesChanged({D3DRENDERSTATE_LOCALVIEWER}))
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, rs_[D3DRENDERSTATE_LOCALVIEWER] ? GL_TRUE : GL_FALSE);
  if (GLStatesChanged({D3DRENDERSTATE_SPECULARENABLE}))
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL,
                  rs_[D3DRENDERSTATE_SPECULARENABLE] ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
}

void Device::GLApplyLightingState(const FVFLayout& layout) {
  DeviceGLCache& cache = *glc_;
  // Lighting and colour sources depend on the vertex format.
  bool lit = rs_[D3DRENDERSTATE_LIGHTING] && !layout.rhw;
  if (lit != cache.lighting || !glRSValid_[D3DRENDERSTATE_LIGHTING]) {
    if (lit)
      glEnable(GL_LIGHTING);
    else
      glDisable(GL_LIGHTING);
    cache.lighting = lit;
    glRSValid_[D3DRENDERSTATE_LIGHTING] = true;
  }
  GLenum cm = 0;
  if (lit && rs_[D3DRENDERSTATE_COLORVERTEX] && layout.diffuse >= 0) {
    bool d = rs_[D3DRENDERSTATE_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1;
    bool a = rs_[D3DRENDERSTATE_AMBIENTMATERIALSOURCE] == D3DMCS_COLOR1;
    bool e = rs_[D3DRENDERSTATE_EMISSIVEMATERIALSOURCE] == D3DMCS_COLOR1;
    bool s = rs_[D3DRENDERSTATE_SPECULARMATERIALSOURCE] == D3DMCS_COLOR1;
    cm = d && a ? GL_AMBIENT_AND_DIFFUSE : d ? GL_DIFFUSE : a ? GL_AMBIENT : e ? GL_EMISSION : s ? GL_SPECULAR : 0;
  }
  if (cm != cache.colorMaterialMode || cm != 0) {
    if (cm) {
      if (cm != cache.colorMaterialMode) glColorMaterial(GL_FRONT_AND_BACK, cm);
      if (!cache.colorMaterial) glEnable(GL_COLOR_MATERIAL), cache.colorMaterial = true;
    } else if (cache.colorMaterial) {
      glDisable(GL_COLOR_MATERIAL);
      cache.colorMaterial = false;
      dirtyMat_ = true;  // colour tracking overwrote the material
    }
    cache.colorMaterialMode = cm;
  }
  if (dirtyMat_) {
    const D3DMATERIAL7& m = mat_;
    const float diffuse[4] = {m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a};
    const float ambient[4] = {m.ambient.r, m.ambient.g, m.ambient.b, m.ambient.a};
    const float emissive[4] = {m.emissive.r, m.emissive.g, m.emissive.b, m.emissive.a};
    const float off[4] = {0, 0, 0, 1};
    const float specular[4] = {m.specular.r, m.specular.g, m.specular.b, m.specular.a};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emissive);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, rs_[D3DRENDERSTATE_SPECULARENABLE] ? specular : off);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m.power, 0.0f, 128.0f));
    dirtyMat_ = false;
  }
}

void Device::GLApplyPixelState(const FVFLayout& layout, const VertexTraits* traits) {
  DeviceGLCache& cache = *glc_;
  // Fog by distance applies to transformed vertices; pre-transformed ones
  // would carry their fog in the specular alpha, which is not drawn.
  DWORD fogMode = rs_[D3DRENDERSTATE_FOGTABLEMODE] ? rs_[D3DRENDERSTATE_FOGTABLEMODE] : rs_[D3DRENDERSTATE_FOGVERTEXMODE];
  bool fog = rs_[D3DRENDERSTATE_FOGENABLE] && fogMode != D3DFOG_NONE && !layout.rhw;
  if (fog != cache.fog || !cache.fogValid) {
    if (fog)
      glEnable(GL_FOG);
    else
      glDisable(GL_FOG);
    cache.fog = fog;
    cache.fogValid = true;
  }
  // Pre-transformed vertices are drawn over the whole target; with clipping on
  // they are clipped to the viewport, as transformed ones are by GL.
  bool scissor = layout.rhw && rs_[D3DRENDERSTATE_CLIPPING];
  if (scissor && (!cache.scissor || std::memcmp(&cache.scissorRect, &vp_, sizeof(vp_)) != 0)) {
    DWORD W, H;
    gl_->TargetSize(&W, &H);
    glScissor(GLint(vp_.dwX), GLint(H) - GLint(vp_.dwY) - GLint(vp_.dwHeight), GLsizei(vp_.dwWidth),
              GLsizei(vp_.dwHeight));
    cache.scissorRect = vp_;
  }
  if (scissor != cache.scissor) {
    if (scissor)
      glEnable(GL_SCISSOR_TEST);
    else
      glDisable(GL_SCISSOR_TEST);
    cache.scissor = scissor;
  }
  bool lit = rs_[D3DRENDERSTATE_LIGHTING] && !layout.rhw;
  // A black specular colour adds nothing.
  bool colorSum = !lit && rs_[D3DRENDERSTATE_SPECULARENABLE] && layout.specular >= 0 && !(traits && traits->blackSpecular);
  if (colorSum != cache.colorSum) {
    if (colorSum)
      glEnable(GL_COLOR_SUM);
    else
      glDisable(GL_COLOR_SUM);
    cache.colorSum = colorSum;
  }
}

namespace {
// What a stage asks of its texture's sampler.
struct StageSampler {
  GLenum wrapS, wrapT, minFilter, magFilter;
  float border[4];
  DWORD maxMipLevel;
};

StageSampler SamplerOf(const DWORD* t) {
  StageSampler s;
  DWORD minF = t[D3DTSS_MINFILTER], magF = t[D3DTSS_MAGFILTER], mip = t[D3DTSS_MIPFILTER];
  bool linMin = minF != D3DTFN_POINT, linMag = magF != D3DTFG_POINT;
  s.minFilter = linMin ? GL_LINEAR : GL_NEAREST;
  if (mip == D3DTFP_POINT) s.minFilter = linMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  if (mip == D3DTFP_LINEAR) s.minFilter = linMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  s.magFilter = linMag ? GL_LINEAR : GL_NEAREST;
  s.wrapS = GLWrap(t[D3DTSS_ADDRESSU]);
  s.wrapT = GLWrap(t[D3DTSS_ADDRESSV]);
  ArgbToFloats(t[D3DTSS_BORDERCOLOR], s.border);
  s.maxMipLevel = t[D3DTSS_MAXMIPLEVEL];
  return s;
}

// True when one half (colour or alpha) of a stage without a texture hands the
// current value on unchanged: a missing texture reads opaque white, so
// multiplying by it or selecting the current value changes nothing. At the
// first stage the current value is the diffuse one.
bool KeepsCurrent(DWORD op, DWORD arg1, DWORD arg2, bool first) {
  auto current = [first](DWORD a) { return a == D3DTA_CURRENT || (first && a == D3DTA_DIFFUSE); };
  switch (op) {
    case D3DTOP_MODULATE: return (current(arg1) && arg2 == D3DTA_TEXTURE) || (arg1 == D3DTA_TEXTURE && current(arg2));
    case D3DTOP_SELECTARG1: return current(arg1);
    case D3DTOP_SELECTARG2: return current(arg2);
    default: return false;
  }
}
}  // namespace

void Device::GLApplyStages(const FVFLayout& layout) {
  DeviceGLCache& cache = *glc_;
  const int units = std::min(gl_->maxUnits, QOR_D3D_MAX_STAGES);
  // A new vertex format changes every unit's coordinates and matrix.
  LayoutKey key;
  key.rhw = layout.rhw;
  key.texCount = layout.texCount;
  std::memcpy(key.texDims, layout.texDims, sizeof(key.texDims));
  if (!(key == cache.layout)) {
    cache.layout = key;
    dirtyStages_ = kAllStages;
  }
  // Stages from the first disabled one on are off.
  int enabled = units;
  for (int u = 0; u < units; ++u)
    if (tss_[u][D3DTSS_COLOROP] == D3DTOP_DISABLE) {
      enabled = u;
      break;
    }
  if (enabled != cache.enabledStages) {
    const int from = cache.enabledStages < 0 ? 0 : std::min(enabled, cache.enabledStages);
    dirtyStages_ |= kAllStages & ~((1u << from) - 1);
    cache.enabledStages = enabled;
  }
  // A texture that waits for an upload, or whose sampler state another stage
  // changed, is bound again.
  for (int u = 0; u < enabled; ++u) {
    Surface* tex = tex_[u];
    if (!tex || (dirtyStages_ & (1u << u))) continue;
    const StageSampler s = SamplerOf(tss_[u]);
    if (!tex->BindIsCurrent(s.wrapS, s.wrapT, s.minFilter, s.magFilter, s.border, s.maxMipLevel))
      dirtyStages_ |= 1u << u;
  }
  for (int u = 0; u < units && dirtyStages_; ++u) {
    if (!(dirtyStages_ & (1u << u))) continue;
    dirtyStages_ &= ~(1u << u);
    GLApplyStage(u, u < enabled, layout);
  }
  dirtyStages_ = 0;
}

void Device::GLApplyStage(int u, bool on, const FVFLayout& layout) {
  DeviceGLCache& cache = *glc_;
  UnitCache& uc = cache.units[u];
  const DWORD* t = tss_[u];
  // Such a stage is left to GL as a unit that is off: GL hands the colour
  // through a disabled unit to the next, and samples nothing for it.
  if (on && !tex_[u] && KeepsCurrent(t[D3DTSS_COLOROP], t[D3DTSS_COLORARG1], t[D3DTSS_COLORARG2], u == 0) &&
      KeepsCurrent(t[D3DTSS_ALPHAOP], t[D3DTSS_ALPHAARG1], t[D3DTSS_ALPHAARG2], u == 0))
    on = false;
  if (!on) {
    if (uc.textureOn || !uc.valid) {
      cache.SelectUnit(u);
      glDisable(GL_TEXTURE_2D);
      glDisable(GL_TEXTURE_GEN_S), glDisable(GL_TEXTURE_GEN_T), glDisable(GL_TEXTURE_GEN_R);
      uc.textureOn = false;
      uc.gen = 0;
      uc.key.active = false;
      uc.valid = true;
    }
    return;
  }
  cache.SelectUnit(u);
  if (!uc.textureOn) glEnable(GL_TEXTURE_2D), uc.textureOn = true;
  // Texture and sampler state.
  if (Surface* tex = tex_[u]) {
    const StageSampler s = SamplerOf(t);
    tex->BindGL(s.wrapS, s.wrapT, s.minFilter, s.magFilter, s.border, s.maxMipLevel);
  } else {
    glBindTexture(GL_TEXTURE_2D, gl_->whiteTexture);
  }
  // Combiners.
  UnitKey key{true,
              t[D3DTSS_COLOROP],
              t[D3DTSS_COLORARG1],
              t[D3DTSS_COLORARG2],
              t[D3DTSS_ALPHAOP],
              t[D3DTSS_ALPHAARG1],
              t[D3DTSS_ALPHAARG2],
              rs_[D3DRENDERSTATE_TEXTUREFACTOR]};
  if (!uc.valid || !(uc.key == key)) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    SetupCombine(false, key.colorOp, key.colorArg1, key.colorArg2);
    SetupCombine(true, key.alphaOp, key.alphaArg1, key.alphaArg2);
    float factor[4];
    ArgbToFloats(key.factor, factor);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
    uc.key = key;
    uc.valid = true;
  }
  // Coordinate source: generated, a vertex set, or none.
  DWORD tci = t[D3DTSS_TEXCOORDINDEX];
  int gen = layout.rhw ? 0 : int(tci >> 16);
  if (gen != uc.gen) {
    if (gen >= 1 && gen <= 3) {
      GLint m = gen == 1 ? GL_NORMAL_MAP : gen == 2 ? GL_EYE_LINEAR : GL_REFLECTION_MAP;
      for (GLenum c : {GL_S, GL_T, GL_R}) glTexGeni(c, GL_TEXTURE_GEN_MODE, m);
      glEnable(GL_TEXTURE_GEN_S), glEnable(GL_TEXTURE_GEN_T), glEnable(GL_TEXTURE_GEN_R);
    } else {
      glDisable(GL_TEXTURE_GEN_S), glDisable(GL_TEXTURE_GEN_T), glDisable(GL_TEXTURE_GEN_R);
    }
    uc.gen = gen;
  }
  int set = int(tci & 0xFFFF);
  int coordSet = gen ? -1 : (set < layout.texCount ? set : -1);
  uc.coordSet = coordSet;
  GLApplyStageMatrix(u, gen, coordSet, layout);
}

void Device::GLApplyStageMatrix(int u, int gen, int coordSet, const FVFLayout& layout) {
  UnitCache& uc = glc_->units[u];
  const DWORD* t = tss_[u];
  // Texture matrix.
  float g[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  DWORD flags = t[D3DTSS_TEXTURETRANSFORMFLAGS];
  int countOut = int(flags & 0xFF);
  if (!layout.rhw && countOut >= 1 && countOut <= 4) {
    const float* m = &xf_[D3DTRANSFORMSTATE_TEXTURE0 + u]._11;
    int n = gen ? 4 : (coordSet >= 0 ? layout.texDims[coordSet] : 2);
    // D3D pads an n-coordinate input with a 1 after the last coordinate;
    // GL pads with 0s and puts the 1 in q. Move that row to q.
    float r[4][4] = {};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        int src = i < n ? i : (i == 3 ? std::min(n, 3) : -1);
        if (n == 4) src = i;
        r[i][j] = src >= 0 ? m[src * 4 + j] : 0.0f;
      }
    bool projected = (flags & D3DTTFF_PROJECTED) != 0;
    // Outputs beyond the count are 0; q is 1 unless the last output divides.
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 3; ++j) g[i][j] = j < countOut ? r[i][j] : 0.0f;
      g[i][3] = projected ? r[i][countOut - 1] : (i == 3 ? 1.0f : 0.0f);
    }
  }
  if (!uc.matrixValid || std::memcmp(uc.matrix, g, sizeof(g)) != 0) {
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(&g[0][0]);
    glMatrixMode(GL_MODELVIEW);
    std::memcpy(uc.matrix, g, sizeof(g));
    uc.matrixValid = true;
  }
}

void Device::GLSetPointers(const FVFLayout& l, const uint8_t* base) {
  DeviceGLCache& cache = *glc_;
  const GLsizei stride = GLsizei(l.size);
  enum : unsigned { kNormal = 1, kColor = 2, kSecondary = 4, kTex0 = 8 };
  unsigned want = 0;
  if (l.normal >= 0) {
    want |= kNormal;
    glNormalPointer(GL_FLOAT, stride, base + l.normal);
  }
  if (l.diffuse >= 0) {
    want |= kColor;
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, base + l.diffuse);
  }
  if (l.specular >= 0) {
    want |= kSecondary;
    glSecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, base + l.specular);
  }
  int units = std::min(gl_->maxUnits, QOR_D3D_MAX_STAGES);
  for (int u = 0; u < units; ++u) {
    UnitCache& uc = cache.units[u];
    const unsigned bit = kTex0 << u;
    int set = uc.textureOn ? uc.coordSet : -1;
    const bool had = (glArrays_ & bit) != 0, has = set >= 0;
    if (has) {
      want |= bit;
      cache.SelectClientUnit(u);
      glTexCoordPointer(l.texDims[set], GL_FLOAT, stride, base + l.texOffset[set]);
    }
    if (had != has) {
      cache.SelectClientUnit(u);
      if (has)
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      else
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // After a draw from an array the current coordinate is undefined: set it
    // again for units that read none.
    if (has) {
      uc.defaultCoord = false;
    } else if (!uc.defaultCoord) {
      glMultiTexCoord4f(GL_TEXTURE0 + GLenum(u), 0, 0, 0, 1);
      uc.defaultCoord = true;
    }
  }
  auto toggle = [&](unsigned bit, GLenum array) {
    bool had = (glArrays_ & bit) != 0, has = (want & bit) != 0;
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
  cache.defaultAttribs &= ~want;
  if (!(want & kNormal) && !(cache.defaultAttribs & kNormal)) glNormal3f(0, 0, 0), cache.defaultAttribs |= kNormal;
  if (!(want & kColor) && !(cache.defaultAttribs & kColor)) glColor4f(1, 1, 1, 1), cache.defaultAttribs |= kColor;
  if (!(want & kSecondary) && !(cache.defaultAttribs & kSecondary))
    glSecondaryColor3f(0, 0, 0), cache.defaultAttribs |= kSecondary;
  glArrays_ = want;
}

void Device::GLDraw(D3DPRIMITIVETYPE type, const FVFLayout& layout, const uint8_t* data, GLuint vbo, DWORD first,
                    DWORD startVertex, DWORD vertexCount, const WORD* indices, DWORD indexCount,
                    const VertexTraits* traits) {
  if (!glReady_) return;
  GLApplyState(layout, traits);
  DeviceGLCache& cache = *glc_;
  // From a GL buffer the arrays start at the buffer's vertex 0 and a draw
  // names its vertices by a base vertex where GL takes one, so successive
  // draws from one GL buffer set no pointer.
  const DWORD run = first + startVertex;
  const bool baseVertex = vbo && !layout.rhw && (!indices || gl_->baseVertex);
  const size_t offset = vbo ? size_t(baseVertex ? 0 : run) * layout.size : 0;
  DeviceGLCache::Arrays want;
  if (vbo && !layout.rhw) {
    want.valid = true, want.vbo = vbo, want.offset = offset, want.fvf = layout.fvf;
    const int units = std::min(gl_->maxUnits, QOR_D3D_MAX_STAGES);
    for (int u = 0; u < QOR_D3D_MAX_STAGES; ++u)
      want.sets[u] = u < units && cache.units[u].textureOn ? cache.units[u].coordSet : -1;
  }
  if (!(want == cache.arrays)) {
    const uint8_t* base = vbo ? reinterpret_cast<const uint8_t*>(offset) : data + size_t(startVertex) * layout.size;
    // The pointers name offsets in the bound buffer; client memory is read
    // with none bound.
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    GLSetPointers(layout, base);
    if (layout.rhw) {
      // Pre-transformed: (x/rhw, y/rhw, z/rhw, 1/rhw) from client memory.
      std::vector<float>& p = cache.rhwPositions;
      p.resize(size_t(vertexCount) * 4);
      const uint8_t* src = data + size_t(startVertex) * layout.size;
      for (DWORD i = 0; i < vertexCount; ++i) {
        float v[4];
        std::memcpy(v, src + size_t(i) * layout.size, 16);
        float w = (v[3] > 0.0f && std::isfinite(v[3])) ? 1.0f / v[3] : 1.0f;
        p[i * 4 + 0] = v[0] * w, p[i * 4 + 1] = v[1] * w, p[i * 4 + 2] = v[2] * w, p[i * 4 + 3] = w;
      }
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      glVertexPointer(4, GL_FLOAT, 0, p.data());
    } else {
      glVertexPointer(3, GL_FLOAT, GLsizei(layout.size), base);
    }
    cache.arrays = want;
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
    glDepthMask(GL_TRUE);
    glRSValid_[D3DRENDERSTATE_ZWRITEENABLE] = false;
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (flags & D3DCLEAR_STENCIL) {
    glClearStencil(GLint(stencil));
    glStencilMask(0xFFFFFFFFu);
    glRSValid_[D3DRENDERSTATE_STENCILWRITEMASK] = false;
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  dirtyRS_ = true;
  glEnable(GL_SCISSOR_TEST);
  D3DRECT whole{LONG(vp_.dwX), LONG(vp_.dwY), LONG(vp_.dwX + vp_.dwWidth), LONG(vp_.dwY + vp_.dwHeight)};
  DWORD n = count ? count : 1;
  for (DWORD i = 0; i < n; ++i) {
    D3DRECT r = count ? rects[i] : whole;
    LONG x1 = std::max(r.x1, whole.x1), y1 = std::max(r.y1, whole.y1);
    LONG x2 = std::min(r.x2, whole.x2), y2 = std::min(r.y2, whole.y2);
    if (x2 <= x1 || y2 <= y1) continue;
    glScissor(x1, GLint(H) - y2, x2 - x1, y2 - y1);
    glClear(mask);
  }
  glDisable(GL_SCISSOR_TEST);
  if (glc_) glc_->scissor = false;
  return D3D_OK;
}

}  // namespace qorplatform
