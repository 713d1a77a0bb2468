// The device's texture units: each draw compares every stage's texture,
// sampler, combiners, coordinate source and texture matrix with what the unit
// holds (gl_shadow.h) and sends what differs.
#include <algorithm>
#include <cstring>

#include "device/gl_shadow.h"

namespace qorplatform {

namespace {

GLenum GLWrap(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
  }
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
  const int units = std::min(gl_->maxUnits, QOR_D3D_MAX_STAGES);
  // Stages from the first disabled one on are off.
  int enabled = units;
  for (int u = 0; u < units; ++u)
    if (tss_[u][D3DTSS_COLOROP] == D3DTOP_DISABLE) {
      enabled = u;
      break;
    }
  for (int u = 0; u < units; ++u) GLApplyStage(u, u < enabled, layout);
}

void Device::GLApplyStage(int u, bool on, const FVFLayout& layout) {
  GLShadow& shadow = *glc_;
  UnitShadow& us = shadow.units[u];
  const DWORD* t = tss_[u];
  // Such a stage is left to GL as a unit that is off: GL hands the colour
  // through a disabled unit to the next, and samples nothing for it.
  if (on && !tex_[u] && KeepsCurrent(t[D3DTSS_COLOROP], t[D3DTSS_COLORARG1], t[D3DTSS_COLORARG2], u == 0) &&
      KeepsCurrent(t[D3DTSS_ALPHAOP], t[D3DTSS_ALPHAARG1], t[D3DTSS_ALPHAARG2], u == 0))
    on = false;
  if (!on) {
    if (us.textureOn || !us.valid) {
      shadow.SelectUnit(u);
      glDisable(GL_TEXTURE_2D);
      glDisable(GL_TEXTURE_GEN_S), glDisable(GL_TEXTURE_GEN_T), glDisable(GL_TEXTURE_GEN_R);
      us.textureOn = false;
      us.gen = 0;
      us.combineValid = false;
      us.valid = true;
    }
    return;
  }
  if (!us.valid || !us.textureOn) {
    shadow.SelectUnit(u);
    glEnable(GL_TEXTURE_2D);
    us.textureOn = us.valid = true;
  }
  GLApplyStageTexture(u);
  // Combiners.
  const UnitShadow::Combine combine{t[D3DTSS_COLOROP],  t[D3DTSS_COLORARG1], t[D3DTSS_COLORARG2],
                                    t[D3DTSS_ALPHAOP],  t[D3DTSS_ALPHAARG1], t[D3DTSS_ALPHAARG2],
                                    rs_[D3DRENDERSTATE_TEXTUREFACTOR]};
  if (!us.combineValid || !(us.combine == combine)) {
    shadow.SelectUnit(u);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    SetupCombine(false, combine.colorOp, combine.colorArg1, combine.colorArg2);
    SetupCombine(true, combine.alphaOp, combine.alphaArg1, combine.alphaArg2);
    float factor[4];
    ArgbToFloats(combine.factor, factor);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
    us.combine = combine;
    us.combineValid = true;
  }
  // Coordinate source: generated, a vertex set, or none.
  DWORD tci = t[D3DTSS_TEXCOORDINDEX];
  int gen = layout.rhw ? 0 : int(tci >> 16);
  if (gen != us.gen) {
    shadow.SelectUnit(u);
    if (gen >= 1 && gen <= 3) {
      GLint m = gen == 1 ? GL_NORMAL_MAP : gen == 2 ? GL_EYE_LINEAR : GL_REFLECTION_MAP;
      for (GLenum c : {GL_S, GL_T, GL_R}) glTexGeni(c, GL_TEXTURE_GEN_MODE, m);
      glEnable(GL_TEXTURE_GEN_S), glEnable(GL_TEXTURE_GEN_T), glEnable(GL_TEXTURE_GEN_R);
    } else {
      glDisable(GL_TEXTURE_GEN_S), glDisable(GL_TEXTURE_GEN_T), glDisable(GL_TEXTURE_GEN_R);
    }
    us.gen = gen;
  }
  int set = int(tci & 0xFFFF);
  int coordSet = gen ? -1 : (set < layout.texCount ? set : -1);
  us.coordSet = coordSet;
  GLApplyStageMatrix(u, gen, coordSet, layout);
}

void Device::GLApplyStageTexture(int u) {
  GLShadow& shadow = *glc_;
  UnitShadow& us = shadow.units[u];
  // A texture waiting for an upload, or whose sampler state another stage
  // changed, is bound again.
  if (Surface* tex = tex_[u]) {
    const StageSampler s = SamplerOf(tss_[u]);
    if (us.textureKnown && us.texture == tex &&
        tex->BindIsCurrent(s.wrapS, s.wrapT, s.minFilter, s.magFilter, s.border, s.maxMipLevel))
      return;
    shadow.SelectUnit(u);
    tex->BindGL(s.wrapS, s.wrapT, s.minFilter, s.magFilter, s.border, s.maxMipLevel);
  } else {
    if (us.textureKnown && !us.texture) return;
    shadow.SelectUnit(u);
    glBindTexture(GL_TEXTURE_2D, gl_->whiteTexture);
  }
  us.texture = tex_[u];
  us.textureKnown = true;
}

void Device::GLApplyStageMatrix(int u, int gen, int coordSet, const FVFLayout& layout) {
  UnitShadow& us = glc_->units[u];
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
  if (!us.matrixValid || std::memcmp(us.matrix, g, sizeof(g)) != 0) {
    glc_->SelectUnit(u);
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(&g[0][0]);
    glMatrixMode(GL_MODELVIEW);
    std::memcpy(us.matrix, g, sizeof(g));
    us.matrixValid = true;
  }
}

}  // namespace qorplatform
