// The device's GL side: stored state is sent to GL lazily at draw time,
// compared state by state with what GL holds (gl_shadow.h). This file: the
// shadow's life, transforms and lights, render states, blending, lighting and
// the pixel switches; the texture units are in device_gl_stages.cpp, the
// vertex arrays, draws and Clear in device_gl_draw.cpp.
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

#include <algorithm>
#include <cstring>

#include "device/gl_shadow.h"
#include "qor/utils/degrees.h"

namespace qorplatform {

namespace {

// Fraction of a pixel by which pixel-exact geometry moves up so that ties on
// horizontal edges break as in D3D.
constexpr float kTieNudge = 1.0f / 128.0f;

// D3DCMP_ALWAYS and unknown values both end in the default, so an odd value lets pixels through
// rather than dropping them.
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

// The two BOTH... factors have no case here and come out as GL_ONE; GLApplyBlend replaces both
// factors for them afterwards.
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

// The SAT operations clamp at the ends of the stencil range, as GL_INCR and GL_DECR do; the plain
// ones wrap round. Anything unknown keeps the stored value.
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

// Float render states are kept as their bit pattern in a DWORD: 0x3F800000 is 1.0. A numeric cast
// would give about 1.07e9 instead, and memcpy avoids an aliasing violation.
float AsFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

// The shadows live beside their devices.
std::map<const Device*, GLShadow>& Shadows() {
  // Entries of a std::map stay where they are when others are added or erased, so each device can
  // hold a plain pointer to its own shadow in glc_.
  static std::map<const Device*, GLShadow> s;
  return s;
}

}  // namespace

// The output order is red, green, blue, alpha, as GL's vector calls take it: 0xFF804020 gives
// about 0.502, 0.251, 0.125 and 1.
void ArgbToFloats(DWORD c, float out[4]) {
  out[0] = float((c >> 16) & 255) / 255.0f;
  out[1] = float((c >> 8) & 255) / 255.0f;
  out[2] = float(c & 255) / 255.0f;
  out[3] = float(c >> 24) / 255.0f;
}

// The device's glc_ points into the erased entry, so the functions that use the shadow must not
// run for this device again before GLInit has set a new one.
void ForgetGLShadow(const Device* device) { Shadows().erase(device); }

// Sets the GL state that the draw-time functions here take for granted, then clears the shadow.
// Without a current context it returns early and leaves glReady_ as it was.
void Device::GLInit() {
  if (!gl_->MakeCurrent()) return;
  glc_ = &Shadows()[this];
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glFrontFace(GL_CW);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
  // Flat shading in D3D takes the colour of a triangle's first vertex, while GL's default is the
  // last one.
  if (gl_->provokingFirst) glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  // The texture is kept with the context object, so it is made only if that object has none yet.
  // The nearest filter matters: GL's default minifying filter needs mipmaps, and a texture with
  // one level would count as incomplete.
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
  // The calls above changed bindings and matrices behind the shadow's back, so it must start
  // afresh before the first draw compares against it.
  InvalidateGL();
  glReady_ = true;
}

// Drops only the record of the vertex pointers and leaves the rest of the shadow in force; without
// a shadow it does nothing.
void Device::GLForgetArrays() {
  if (glc_) glc_->pointers = {};
}

// For use when GL's state may no longer match the record. rhwPositions is carried across the
// reset, since assigning a new shadow would otherwise discard it.
void Device::InvalidateGL() {
  if (!glc_) return;
  auto keep = std::move(glc_->rhwPositions);
  *glc_ = GLShadow{};
  glc_->rhwPositions = std::move(keep);
}

// Sends the whole transform state without comparing; GLApplyTransformState decides whether that is
// needed. For untransformed vertices the order is fixed: projection, view, lights and clip planes,
// then world.
void Device::GLApplyTransforms(bool rhw) {
  DWORD W, H;
  gl_->TargetSize(&W, &H);
  if (rhw) {
    // Pixel projection: D3D pixel centres (integers) onto GL's (half-integers),
    // y down, depth 0..1. Column-major. The small upward nudge makes pixel
    // centres that lie exactly on a horizontal edge fall to D3D's side (top
    // edges in, bottom edges out); GL breaks such ties the other way.
    const float w = float(W), h = float(H);
    // On a target 640 wide, x = 0 gives 1/640 - 1, which is the centre of GL's first column. In y,
    // a pixel centre lands at y + 0.5 - 1/128 from the top. Depth becomes 2z - 1.
    const float p[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, 2.0f, 0,
                         1.0f / w - 1.0f, 1.0f - (1.0f - 2.0f * kTieNudge) / h, -1.0f, 1.0f};
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(p);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The whole target is used, not vp_, because the vertices are already in target pixels.
    // Limiting them to the D3D viewport is left to the scissor in GLApplyPixelState.
    glViewport(0, 0, GLsizei(W), GLsizei(H));
    glDepthRange(0.0, 1.0);
    // User clip planes don't apply to pre-transformed vertices. Since the rhw flag is part of the
    // shadow's comparison, the next transformed draw comes back through here and enables them
    // again.
    for (int i = 0; i < 6; ++i) glDisable(GL_CLIP_PLANE0 + GLenum(i));
    return;
  }
  // Depth 0..1 onto GL's −1..1, and the viewport's half-pixel shift: D3D puts
  // pixel centres on integers, GL on half-integers.
  const float vw = float(std::max(vp_.dwWidth, 1u)), vh = float(std::max(vp_.dwHeight, 1u));
  // The offsets sit in the column multiplied by w, so they survive the perspective division: in a
  // viewport 640 wide a pixel spans 2/640, and 1/640 is half of it. Depth becomes 2z - w, which is
  // 2z/w - 1 after division. The maxima above keep an empty viewport from dividing by zero.
  const float fix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 1.0f / vw, -(1.0f - 2.0f * kTieNudge) / vh, -1, 1};
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(fix);
  // glMultMatrixf multiplies on the right, so a vertex meets the D3D projection first and the
  // remap after it.
  glMultMatrixf(&xf_[D3DTRANSFORMSTATE_PROJECTION]._11);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(&xf_[D3DTRANSFORMSTATE_VIEW]._11);
  // Lights and clip planes are given in world space: set them under the view.
  if (!GLLightsCurrent()) GLApplyLights();
  for (int i = 0; i < 6; ++i) {
    if (rs_[D3DRENDERSTATE_CLIPPLANEENABLE] & (1u << i)) {
      const double eq[4] = {clip_[i][0], clip_[i][1], clip_[i][2], clip_[i][3]};
      // GL carries the plane into eye space through the modelview in force at this call, so the
      // planes have to be sent again whenever the view changes.
      glClipPlane(GL_CLIP_PLANE0 + GLenum(i), eq);
      glEnable(GL_CLIP_PLANE0 + GLenum(i));
    } else {
      glDisable(GL_CLIP_PLANE0 + GLenum(i));
    }
  }
  // World comes last so that the modelview is complete for the vertices only; multiplied in
  // earlier, it would also move the lights and clip planes set above.
  glMultMatrixf(&xf_[D3DTRANSFORMSTATE_WORLD]._11);
  // Viewport: D3D's origin is the top-left corner.
  GLint y = GLint(H) - GLint(vp_.dwY) - GLint(vp_.dwHeight);
  // GL counts rows from the bottom: on a target 480 high, a viewport at dwY 10 with height 100
  // starts at 480 - 10 - 100 = 370.
  glViewport(GLint(vp_.dwX), y, GLsizei(vp_.dwWidth), GLsizei(vp_.dwHeight));
  glDepthRange(vp_.dvMinZ, vp_.dvMaxZ);
}

// Walks the enabled lights in the same order and with the same limit as GLApplyLights, so slot n
// here is the light sent to GL_LIGHT0 + n. Edits to disabled lights cause no resend.
bool Device::GLLightsCurrent() const {
  const TransformShadow& t = glc_->transforms;
  // GL stores light positions in eye space, so a new view matrix makes them stale even if no light
  // was touched.
  if (!t.lightsValid || std::memcmp(&t.lightsView, &xf_[D3DTRANSFORMSTATE_VIEW], sizeof(D3DMATRIX)) != 0) return false;
  int slot = 0;
  for (auto& [index, l] : lights_) {
    if (!l.enabled || slot >= D3DMAXLIGHTS_ACTIVE) continue;
    if (slot >= t.lightCount || std::memcmp(&t.lights[slot], &l.light, sizeof(D3DLIGHT7)) != 0) return false;
    ++slot;
  }
  // Catches lights that were switched off at the end: with two sent and one still enabled, the
  // loop finds no difference but slot stops at 1.
  return slot == t.lightCount;
}

// Must run with the view alone in the modelview. Enabled lights are packed into consecutive GL
// slots whatever their D3D index, and those past D3DMAXLIGHTS_ACTIVE are left out.
void Device::GLApplyLights() {
  TransformShadow& t = glc_->transforms;
  int slot = 0;
  for (auto& [index, l] : lights_) {
    if (!l.enabled || slot >= D3DMAXLIGHTS_ACTIVE) continue;
    t.lights[slot] = l.light;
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
      // The zero in w makes this a direction, not a position. The cutoff and attenuation are reset
      // because the slot may have held a spot or point light before.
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
    // All-zero factors would make GL divide by zero; a constant of 1 leaves the light
    // unattenuated.
    if (a0 == 0.0f && a1 == 0.0f && a2 == 0.0f) a0 = 1.0f;
    glLightf(g, GL_CONSTANT_ATTENUATION, a0);
    glLightf(g, GL_LINEAR_ATTENUATION, a1);
    glLightf(g, GL_QUADRATIC_ATTENUATION, a2);
    if (d.dltType == D3DLIGHT_SPOT) {
      const float dir[3] = {d.dvDirection.x, d.dvDirection.y, d.dvDirection.z};
      glLightfv(g, GL_SPOT_DIRECTION, dir);
      // dvPhi is the full cone angle in radians, while GL takes the half angle in degrees: a phi
      // of pi/2 becomes 45. Apart from the special value 180, GL accepts only 0 to 90.
      float cutoff = std::clamp(d.dvPhi * 0.5f * kDegreesPerRadian, 0.0f, 90.0f);
      glLightf(g, GL_SPOT_CUTOFF, cutoff);
      glLightf(g, GL_SPOT_EXPONENT, std::clamp(d.dvFalloff, 0.0f, 128.0f));
    } else {
      // A cutoff of 180 means no cone, which undoes what a spot light may have left in this slot.
      glLightf(g, GL_SPOT_CUTOFF, 180.0f);
    }
  }
  // Turns off slots the previous call used and this one doesn't: going from three lights to one
  // disables slots 1 and 2.
  for (int i = slot; i < t.lightsEnabled; ++i) glDisable(GL_LIGHT0 + GLenum(i));
  t.lightCount = t.lightsEnabled = slot;
  t.lightsView = xf_[D3DTRANSFORMSTATE_VIEW];
  t.lightsValid = true;
}

// Brings GL in line with the stored state for one draw. The steps here compare with the shadow
// before sending. traits may be null, which means nothing is known of the vertex colours, so the
// shortcuts resting on them are not taken.
void Device::GLApplyState(const FVFLayout& layout, const VertexTraits* traits) {
  GLApplyTransformState(layout);
  GLApplyRasterState();
  GLApplyBlend(layout, traits);
  GLApplyLightingState(layout);
  GLApplyPixelState(layout, traits);
  GLApplyStages(layout);
}

void Device::GLApplyTransformState(const FVFLayout& layout) {
  TransformShadow& t = glc_->transforms;
  const DWORD clipEnable = rs_[D3DRENDERSTATE_CLIPPLANEENABLE];
  // The lights are left out of the test for pre-transformed vertices, which are never lit. A light
  // changed during such draws is still sent later, because going back to transformed vertices
  // changes the rhw flag.
  if (t.valid && t.rhw == layout.rhw && t.clipEnable == clipEnable &&
      std::memcmp(&t.projection, &xf_[D3DTRANSFORMSTATE_PROJECTION], sizeof(D3DMATRIX)) == 0 &&
      std::memcmp(&t.view, &xf_[D3DTRANSFORMSTATE_VIEW], sizeof(D3DMATRIX)) == 0 &&
      std::memcmp(&t.world, &xf_[D3DTRANSFORMSTATE_WORLD], sizeof(D3DMATRIX)) == 0 &&
      std::memcmp(&t.viewport, &vp_, sizeof(vp_)) == 0 && std::memcmp(t.clip, clip_, sizeof(clip_)) == 0 &&
      (layout.rhw || GLLightsCurrent()))
    return;
  GLApplyTransforms(layout.rhw);
  // What is recorded must match what is compared above; a value tested but not stored would cause
  // a resend at each draw or hide a change. The lights are recorded by GLApplyLights itself.
  t.valid = true;
  t.rhw = layout.rhw;
  t.projection = xf_[D3DTRANSFORMSTATE_PROJECTION];
  t.view = xf_[D3DTRANSFORMSTATE_VIEW];
  t.world = xf_[D3DTRANSFORMSTATE_WORLD];
  t.viewport = vp_;
  t.clipEnable = clipEnable;
  std::memcpy(t.clip, clip_, sizeof(clip_));
}

// Compares and records in one step, so a caller that gets true must send the states at once: the
// next call with them returns false. States that go into one GL call are listed together, and a
// change in one records them all.
bool Device::GLStatesChanged(std::initializer_list<DWORD> states) {
  bool c = false;
  for (DWORD s : states)
    if (!glc_->rsValid[s] || glc_->rs[s] != rs_[s]) c = true;
  if (c)
    for (DWORD s : states) glc_->rsValid[s] = true, glc_->rs[s] = rs_[s];
  return c;
}

// Table fog takes precedence: the vertex mode counts only while the table mode is zero. The result
// may still be D3DFOG_NONE with fog enabled, if both modes are zero.
DWORD Device::FogMode() const {
  if (!rs_[D3DRENDERSTATE_FOGENABLE]) return D3DFOG_NONE;
  return rs_[D3DRENDERSTATE_FOGTABLEMODE] ? rs_[D3DRENDERSTATE_FOGTABLEMODE] : rs_[D3DRENDERSTATE_FOGVERTEXMODE];
}

void Device::GLApplyRasterState() {
  GLApplyDepthAndFillStates();
  GLApplyBlendAndTestStates();
  GLApplyStencilAndFogStates();
  GLApplyLightModelStates();
}

void Device::GLApplyDepthAndFillStates() {
  // Without depth bits the test stays off whatever the state asks for. depthBits is not part of
  // the comparison, so a change in it alone doesn't bring the code back here.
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
    // The offset is negative so that a larger bias brings polygons nearer to the viewer: 3 becomes
    // -3 depth units. The slope factor is zero, and only filled polygons are shifted.
    DWORD bias = rs_[D3DRENDERSTATE_ZBIAS];
    if (bias) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(0.0f, -float(bias));
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
  }
}

// Follows the alpha through the texture stages, tracking only whether it is known to be 1. False
// means "not proven" and merely keeps blending on; a wrong true would change the picture, so
// doubtful cases answer false.
bool Device::GLSourceAlphaIsOne(const FVFLayout& layout, const VertexTraits* traits) {
  // Lit colours take their alpha from the material: not looked into.
  if (rs_[D3DRENDERSTATE_LIGHTING] && !layout.rhw) return false;
  // A format with no diffuse colour counts as opaque; one that has it needs the traits to say that
  // its alphas are all full.
  const bool diffuse = layout.diffuse < 0 || (traits && traits->opaqueDiffuse);
  bool current = diffuse;  // the first stage's current value is the diffuse colour
  const int units = std::min(gl_->maxUnits, QOR_D3D_MAX_STAGES);
  for (int u = 0; u < units; ++u) {
    const DWORD* t = tss_[u];
    // The first stage with its colour operation disabled ends the chain, so later stages can't
    // affect the alpha.
    if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    auto one = [&](DWORD arg) {
      // The complement of 1 is 0, so a complemented argument never counts as one.
      if (arg & D3DTA_COMPLEMENT) return false;
      switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: return diffuse;
        case D3DTA_CURRENT: return current;
        case D3DTA_TFACTOR: return (rs_[D3DRENDERSTATE_TEXTUREFACTOR] >> 24) == 0xFF;
        case D3DTA_TEXTURE: {
          Surface* tex = tex_[u];
          if (!tex) return true;  // the white texture
          // With border addressing, samples outside the texture take the border colour, so its
          // alpha must be full as well: 0xFF000000 passes, 0x80FFFFFF doesn't.
          const bool border = t[D3DTSS_ADDRESSU] == D3DTADDRESS_BORDER || t[D3DTSS_ADDRESSV] == D3DTADDRESS_BORDER;
          if (border && (t[D3DTSS_BORDERCOLOR] >> 24) != 0xFF) return false;
          return tex->OpaqueAlpha();
        }
        default: return false;
      }
    };
    switch (t[D3DTSS_ALPHAOP]) {
      // A disabled alpha operation passes the current alpha on unchanged, so what was known of it
      // still holds.
      case D3DTOP_DISABLE: break;
      case D3DTOP_SELECTARG1: current = one(t[D3DTSS_ALPHAARG1]); break;
      case D3DTOP_SELECTARG2: current = one(t[D3DTSS_ALPHAARG2]); break;
      // A product is known to be 1 only if both factors are. Other operations are not analysed and
      // fall to the default.
      case D3DTOP_MODULATE: current = one(t[D3DTSS_ALPHAARG1]) && one(t[D3DTSS_ALPHAARG2]); break;
      default: current = false; break;
    }
    if (!current) return false;
  }
  return current;
}

void Device::GLApplyBlend(const FVFLayout& layout, const VertexTraits* traits) {
  GLShadow& shadow = *glc_;
  bool on = rs_[D3DRENDERSTATE_ALPHABLENDENABLE] != 0;
  const DWORD s = rs_[D3DRENDERSTATE_SRCBLEND], d = rs_[D3DRENDERSTATE_DESTBLEND];
  GLenum gs = GLBlend(s), gd = GLBlend(d);
  // These source values set both factors, whatever D3DRENDERSTATE_DESTBLEND holds.
  if (s == D3DBLEND_BOTHSRCALPHA) gs = GL_SRC_ALPHA, gd = GL_ONE_MINUS_SRC_ALPHA;
  if (s == D3DBLEND_BOTHINVSRCALPHA) gs = GL_ONE_MINUS_SRC_ALPHA, gd = GL_SRC_ALPHA;
  // Blending that gives the source colour unchanged is left off: the same
  // pixels without reading the target.
  if (on && gs == GL_ONE && gd == GL_ZERO) on = false;
  // With a source alpha of 1 the sum is source × 1 + target × 0. This can differ between draws
  // with the same render states, as it depends on the textures and vertex colours, so it is worked
  // out afresh for each draw.
  if (on && gs == GL_SRC_ALPHA && gd == GL_ONE_MINUS_SRC_ALPHA && GLSourceAlphaIsOne(layout, traits)) on = false;
  if (shadow.blend != int(on)) {
    if (on)
      glEnable(GL_BLEND);
    else
      glDisable(GL_BLEND);
    shadow.blend = int(on);
  }
  // The factors are sent only while blending is on. While it is off the shadow keeps the last pair
  // sent, so turning it on again still compares with what GL really holds.
  if (on && (gs != shadow.blendSrc || gd != shadow.blendDst)) {
    glBlendFunc(gs, gd);
    shadow.blendSrc = gs, shadow.blendDst = gd;
  }
}

void Device::GLApplyBlendAndTestStates() {
  // The function and reference are sent only while the test is on. Changes made while it is off
  // aren't lost: enabling it is itself a change in the group. Only the low byte of the reference
  // counts, so 0x80 gives about 0.502.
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
    // Needs stencil bits in the target as well as the render state. The eight states are compared
    // as one group, so enabling the test sends the function and operations too.
    if (rs_[D3DRENDERSTATE_STENCILENABLE] && gl_->stencilBits) {
      glEnable(GL_STENCIL_TEST);
      glStencilFunc(GLCompare(rs_[D3DRENDERSTATE_STENCILFUNC]), GLint(rs_[D3DRENDERSTATE_STENCILREF]),
                    rs_[D3DRENDERSTATE_STENCILMASK]);
      glStencilOp(GLStencilOpOf(rs_[D3DRENDERSTATE_STENCILFAIL]), GLStencilOpOf(rs_[D3DRENDERSTATE_STENCILZFAIL]),
                  GLStencilOpOf(rs_[D3DRENDERSTATE_STENCILPASS]));
    } else {
      glDisable(GL_STENCIL_TEST);
    }
    // Sent even when the test is off, because GL applies the stencil write mask to clears as well.
    glStencilMask(rs_[D3DRENDERSTATE_STENCILWRITEMASK]);
  }
  // Only the fog's parameters are set here. GL_FOG itself also depends on the vertex format and is
  // switched in GLApplyPixelState.
  if (GLStatesChanged({D3DRENDERSTATE_FOGENABLE, D3DRENDERSTATE_FOGTABLEMODE, D3DRENDERSTATE_FOGVERTEXMODE,
                       D3DRENDERSTATE_FOGCOLOR, D3DRENDERSTATE_FOGSTART, D3DRENDERSTATE_FOGEND,
                       D3DRENDERSTATE_FOGDENSITY})) {
    const DWORD fogMode = FogMode();
    if (fogMode != D3DFOG_NONE) {
      // Modes other than the two exponential ones come out as linear, which uses start and end;
      // the exponential ones use the density.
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
    // Scaling in the world or view matrix changes the length of normals; GL_NORMALIZE brings them
    // back to unit length before lighting.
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
  // Separate specular is added after texturing, so highlights aren't darkened by the texture. The
  // setting matters only for lit vertices; unlit ones go through GL_COLOR_SUM in
  // GLApplyPixelState.
  if (GLStatesChanged({D3DRENDERSTATE_SPECULARENABLE}))
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL,
                  rs_[D3DRENDERSTATE_SPECULARENABLE] ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
}

// Sets the lighting switch, then colour tracking, then the material. The order matters: ending
// colour tracking marks the material as stale, and the block after it sends it again in the same
// call.
void Device::GLApplyLightingState(const FVFLayout& layout) {
  GLShadow& shadow = *glc_;
  // Lighting and colour sources depend on the vertex format.
  bool lit = rs_[D3DRENDERSTATE_LIGHTING] && !layout.rhw;
  if (lit != shadow.lighting || !shadow.lightingValid) {
    if (lit)
      glEnable(GL_LIGHTING);
    else
      glDisable(GL_LIGHTING);
    shadow.lighting = lit;
    shadow.lightingValid = true;
  }
  GLenum cm = 0;
  if (lit && rs_[D3DRENDERSTATE_COLORVERTEX] && layout.diffuse >= 0) {
    bool d = rs_[D3DRENDERSTATE_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1;
    bool a = rs_[D3DRENDERSTATE_AMBIENTMATERIALSOURCE] == D3DMCS_COLOR1;
    bool e = rs_[D3DRENDERSTATE_EMISSIVEMATERIALSOURCE] == D3DMCS_COLOR1;
    bool s = rs_[D3DRENDERSTATE_SPECULARMATERIALSOURCE] == D3DMCS_COLOR1;
    // GL tracks the vertex colour into one property, or into ambient and diffuse together, so the
    // first match wins: with diffuse and specular both on D3DMCS_COLOR1, only diffuse follows the
    // vertices. Zero means no tracking.
    cm = d && a ? GL_AMBIENT_AND_DIFFUSE : d ? GL_DIFFUSE : a ? GL_AMBIENT : e ? GL_EMISSION : s ? GL_SPECULAR : 0;
  }
  if (cm) {
    // The mode goes before the enable: once tracking is on, GL copies the current colour into the
    // tracked property at once, and under the old mode that would overwrite the wrong one.
    if (cm != shadow.colorMaterialMode) glColorMaterial(GL_FRONT_AND_BACK, cm), shadow.colorMaterialMode = cm;
    if (shadow.colorMaterial != 1) glEnable(GL_COLOR_MATERIAL), shadow.colorMaterial = 1;
  } else if (shadow.colorMaterial != 0) {
    glDisable(GL_COLOR_MATERIAL);
    shadow.colorMaterial = 0;
    shadow.materialValid = false;  // colour tracking overwrote the material
  }
  const bool specularOn = rs_[D3DRENDERSTATE_SPECULARENABLE] != 0;
  // The specular switch is compared along with the material because it decides which specular
  // colour is sent: the same D3D material gives different GL values with it on and off.
  if (!shadow.materialValid || shadow.materialSpecular != specularOn ||
      std::memcmp(&shadow.material, &mat_, sizeof(mat_)) != 0) {
    const D3DMATERIAL7& m = mat_;
    const float diffuse[4] = {m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a};
    const float ambient[4] = {m.ambient.r, m.ambient.g, m.ambient.b, m.ambient.a};
    const float emissive[4] = {m.emissive.r, m.emissive.g, m.emissive.b, m.emissive.a};
    // GL's lighting has no switch for the specular term, so a black specular material removes it.
    const float off[4] = {0, 0, 0, 1};
    const float specular[4] = {m.specular.r, m.specular.g, m.specular.b, m.specular.a};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emissive);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specularOn ? specular : off);
    // GL accepts shininess only from 0 to 128 and rejects the call otherwise, which would leave
    // the old value in place.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m.power, 0.0f, 128.0f));
    shadow.material = mat_;
    shadow.materialSpecular = specularOn;
    shadow.materialValid = true;
  }
}

void Device::GLApplyPixelState(const FVFLayout& layout, const VertexTraits* traits) {
  GLShadow& shadow = *glc_;
  // Fog by distance applies to transformed vertices; pre-transformed ones
  // would carry their fog in the specular alpha, which is not drawn.
  bool fog = FogMode() != D3DFOG_NONE && !layout.rhw;
  // The switch depends on the vertex format as well as on render states, so it has its own shadow
  // entry and isn't tracked by GLStatesChanged.
  if (fog != shadow.fog || !shadow.fogValid) {
    if (fog)
      glEnable(GL_FOG);
    else
      glDisable(GL_FOG);
    shadow.fog = fog;
    shadow.fogValid = true;
  }
  // Pre-transformed vertices are drawn over the whole target; with clipping on
  // they are clipped to the viewport, as transformed ones are by GL.
  bool scissor = layout.rhw && rs_[D3DRENDERSTATE_CLIPPING];
  // The rectangle is sent when the scissor comes on or the viewport has changed while it was on.
  // Its y is turned over as for glViewport, since GL's origin is the bottom-left corner.
  if (scissor && (shadow.scissor != 1 || std::memcmp(&shadow.scissorRect, &vp_, sizeof(vp_)) != 0)) {
    DWORD W, H;
    gl_->TargetSize(&W, &H);
    glScissor(GLint(vp_.dwX), GLint(H) - GLint(vp_.dwY) - GLint(vp_.dwHeight), GLsizei(vp_.dwWidth),
              GLsizei(vp_.dwHeight));
    shadow.scissorRect = vp_;
  }
  // Also switches the scissor off again for transformed vertices and for draws with clipping off;
  // left on, it would cut them to an old rectangle.
  if (int(scissor) != shadow.scissor) {
    if (scissor)
      glEnable(GL_SCISSOR_TEST);
    else
      glDisable(GL_SCISSOR_TEST);
    shadow.scissor = int(scissor);
  }
  // Colour sum adds the vertices' own specular colour to unlit draws. With lighting on, the
  // specular comes from the light model instead, so the switch stays off.
  bool lit = rs_[D3DRENDERSTATE_LIGHTING] && !layout.rhw;
  // A black specular colour adds nothing.
  bool colorSum = !lit && rs_[D3DRENDERSTATE_SPECULARENABLE] && layout.specular >= 0 && !(traits && traits->blackSpecular);
  if (int(colorSum) != shadow.colorSum) {
    if (colorSum)
      glEnable(GL_COLOR_SUM);
    else
      glDisable(GL_COLOR_SUM);
    shadow.colorSum = int(colorSum);
  }
}

}  // namespace qorplatform
