// The device: stored state (render and stage states, textures, transforms,
// viewport, material, lights, clip planes), state blocks, scene bracket,
// draw validation and counting, sphere visibility. GL work is in device_gl*.cpp.
#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "device/gl_shadow.h"
#include "device/internal.h"
#include "qor/utils/vec3.h"

namespace qorplatform {

namespace {
D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}
DWORD Fbits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r;
  const float* x = &a._11;
  const float* y = &b._11;
  float* o = &r._11;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += x[i * 4 + k] * y[k * 4 + j];
      o[i * 4 + j] = s;
    }
  return r;
}

// Which render states a pixel or vertex state block captures.
bool IsPixelRS(DWORD s) {
  switch (s) {
    case D3DRENDERSTATE_ZENABLE: case D3DRENDERSTATE_FILLMODE: case D3DRENDERSTATE_SHADEMODE:
    case D3DRENDERSTATE_LINEPATTERN: case D3DRENDERSTATE_ZWRITEENABLE: case D3DRENDERSTATE_ALPHATESTENABLE:
    case D3DRENDERSTATE_LASTPIXEL: case D3DRENDERSTATE_SRCBLEND: case D3DRENDERSTATE_DESTBLEND:
    case D3DRENDERSTATE_ZFUNC: case D3DRENDERSTATE_ALPHAREF: case D3DRENDERSTATE_ALPHAFUNC:
    case D3DRENDERSTATE_DITHERENABLE: case D3DRENDERSTATE_STIPPLEDALPHA: case D3DRENDERSTATE_FOGSTART:
    case D3DRENDERSTATE_FOGEND: case D3DRENDERSTATE_FOGDENSITY: case D3DRENDERSTATE_EDGEANTIALIAS:
    case D3DRENDERSTATE_ALPHABLENDENABLE: case D3DRENDERSTATE_ZBIAS: case D3DRENDERSTATE_STENCILENABLE:
    case D3DRENDERSTATE_STENCILFAIL: case D3DRENDERSTATE_STENCILZFAIL: case D3DRENDERSTATE_STENCILPASS:
    case D3DRENDERSTATE_STENCILFUNC: case D3DRENDERSTATE_STENCILREF: case D3DRENDERSTATE_STENCILMASK:
    case D3DRENDERSTATE_STENCILWRITEMASK: case D3DRENDERSTATE_TEXTUREFACTOR: case D3DRENDERSTATE_COLORKEYENABLE:
      return true;
    default:
      return s >= D3DRENDERSTATE_WRAP0 && s <= D3DRENDERSTATE_WRAP7;
  }
}
bool IsVertexRS(DWORD s) {
  switch (s) {
    case D3DRENDERSTATE_SHADEMODE: case D3DRENDERSTATE_SPECULARENABLE: case D3DRENDERSTATE_CULLMODE:
    case D3DRENDERSTATE_FOGENABLE: case D3DRENDERSTATE_FOGCOLOR: case D3DRENDERSTATE_FOGTABLEMODE:
    case D3DRENDERSTATE_FOGSTART: case D3DRENDERSTATE_FOGEND: case D3DRENDERSTATE_FOGDENSITY:
    case D3DRENDERSTATE_RANGEFOGENABLE: case D3DRENDERSTATE_AMBIENT: case D3DRENDERSTATE_COLORVERTEX:
    case D3DRENDERSTATE_FOGVERTEXMODE: case D3DRENDERSTATE_CLIPPING: case D3DRENDERSTATE_LIGHTING:
    case D3DRENDERSTATE_NORMALIZENORMALS: case D3DRENDERSTATE_LOCALVIEWER: case D3DRENDERSTATE_EXTENTS:
    case D3DRENDERSTATE_DIFFUSEMATERIALSOURCE: case D3DRENDERSTATE_SPECULARMATERIALSOURCE:
    case D3DRENDERSTATE_AMBIENTMATERIALSOURCE: case D3DRENDERSTATE_EMISSIVEMATERIALSOURCE:
    case D3DRENDERSTATE_VERTEXBLEND: case D3DRENDERSTATE_CLIPPLANEENABLE:
      return true;
    default:
      return false;
  }
}
bool IsVertexTSS(DWORD s) { return s == D3DTSS_TEXCOORDINDEX || s == D3DTSS_TEXTURETRANSFORMFLAGS; }
}  // namespace

// A recorded or captured set of states. Only the entries present are applied.
struct StateBlock {
  struct LightRec {
    bool hasLight = false, hasEnable = false;
    D3DLIGHT7 light{};
    bool enable = false;
  };
  std::map<DWORD, DWORD> rs;
  std::map<std::pair<DWORD, DWORD>, DWORD> tss;
  std::map<DWORD, Surface*> tex;  // holds a reference on each texture
  std::map<DWORD, D3DMATRIX> xf;
  bool hasVP = false, hasMat = false;
  D3DVIEWPORT7 vp{};
  D3DMATERIAL7 mat{};
  std::map<DWORD, LightRec> lights;
  std::map<DWORD, std::array<float, 4>> clip;

  ~StateBlock() {
    for (auto& t : tex)
      if (t.second) t.second->Release();
  }
  void SetTex(DWORD stage, Surface* s) {
    if (s) s->AddRef();
    auto it = tex.find(stage);
    if (it != tex.end()) {
      if (it->second) it->second->Release();
      it->second = s;
    } else {
      tex[stage] = s;
    }
  }
  // The render and stage states in one flat list each, made on the first
  // apply after the maps changed: a block is applied far more often than it
  // is recorded or captured.
  std::vector<std::pair<DWORD, DWORD>> rsList;
  struct StageEntry {
    DWORD stage, state, value;
  };
  std::vector<StageEntry> tssList;
  bool listsValid = false;

  void Apply(Device& d) {
    if (!listsValid) {
      rsList.assign(rs.begin(), rs.end());
      tssList.clear();
      for (auto& [k, v] : tss) tssList.push_back({k.first, k.second, v});
      listsValid = true;
    }
    for (auto& [s, v] : rsList) d.SetRS(s, v);
    for (const StageEntry& e : tssList) d.SetTSS(e.stage, e.state, e.value);
    for (auto& [stage, s] : tex) d.SetTex(stage, s);
    for (auto& [i, m] : xf) d.SetTransformIndex(i, m);
    if (hasVP) d.vp_ = vp;
    if (hasMat) d.mat_ = mat;
    for (auto& [i, l] : lights) {
      Device::Light& dl = d.lights_[i];
      if (l.hasLight) dl.light = l.light, dl.set = true;
      if (l.hasEnable) dl.enabled = l.enable;
    }
    for (auto& [i, p] : clip) std::memcpy(d.clip_[i], p.data(), sizeof(float) * 4);
  }
  // Refreshes every entry present with the device's current value.
  void Capture(Device& d) {
    listsValid = false;
    for (auto& [s, v] : rs) v = d.rs_[s];
    for (auto& [k, v] : tss) v = d.tss_[k.first][k.second];
    for (auto& [stage, s] : tex) {
      Surface* cur = d.tex_[stage];
      if (cur) cur->AddRef();
      if (s) s->Release();
      s = cur;
    }
    for (auto& [i, m] : xf) m = d.xf_[i];
    if (hasVP) vp = d.vp_;
    if (hasMat) mat = d.mat_;
    for (auto& [i, l] : lights) {
      auto it = d.lights_.find(i);
      if (it == d.lights_.end()) continue;
      if (l.hasLight) l.light = it->second.light;
      if (l.hasEnable) l.enable = it->second.enabled;
    }
    for (auto& [i, p] : clip) std::memcpy(p.data(), d.clip_[i], sizeof(float) * 4);
  }
};

Device::Device(Direct3D* d3d, std::shared_ptr<GLShared> gl, Surface* target)
    : d3d_(d3d), gl_(std::move(gl)), target_(target) {
  d3d_->AddRef();
  if (target_) target_->AddRef();
  // Direct3D 7's defaults.
  rs_[D3DRENDERSTATE_TEXTUREPERSPECTIVE] = TRUE;
  rs_[D3DRENDERSTATE_ZENABLE] = gl_->depthBits ? D3DZB_TRUE : D3DZB_FALSE;
  rs_[D3DRENDERSTATE_FILLMODE] = D3DFILL_SOLID;
  rs_[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
  rs_[D3DRENDERSTATE_ZWRITEENABLE] = TRUE;
  rs_[D3DRENDERSTATE_LASTPIXEL] = TRUE;
  rs_[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
  rs_[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
  rs_[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
  rs_[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
  rs_[D3DRENDERSTATE_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs_[D3DRENDERSTATE_FOGEND] = Fbits(1.0f);
  rs_[D3DRENDERSTATE_FOGDENSITY] = Fbits(1.0f);
  rs_[D3DRENDERSTATE_STENCILFAIL] = D3DSTENCILOP_KEEP;
  rs_[D3DRENDERSTATE_STENCILZFAIL] = D3DSTENCILOP_KEEP;
  rs_[D3DRENDERSTATE_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs_[D3DRENDERSTATE_STENCILFUNC] = D3DCMP_ALWAYS;
  rs_[D3DRENDERSTATE_STENCILMASK] = 0xFFFFFFFFu;
  rs_[D3DRENDERSTATE_STENCILWRITEMASK] = 0xFFFFFFFFu;
  rs_[D3DRENDERSTATE_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs_[D3DRENDERSTATE_CLIPPING] = TRUE;
  rs_[D3DRENDERSTATE_LIGHTING] = TRUE;
  rs_[D3DRENDERSTATE_COLORVERTEX] = TRUE;
  rs_[D3DRENDERSTATE_LOCALVIEWER] = TRUE;
  rs_[D3DRENDERSTATE_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs_[D3DRENDERSTATE_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs_[D3DRENDERSTATE_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs_[D3DRENDERSTATE_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
  for (DWORD s = 0; s < QOR_D3D_MAX_STAGES; ++s) {
    DWORD* t = tss_[s];
    t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    t[D3DTSS_TEXCOORDINDEX] = s;
    t[D3DTSS_ADDRESS] = t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    t[D3DTSS_MAGFILTER] = D3DTFG_POINT;
    t[D3DTSS_MINFILTER] = D3DTFN_POINT;
    t[D3DTSS_MIPFILTER] = D3DTFP_NONE;
    t[D3DTSS_MAXANISOTROPY] = 1;
    t[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
  }
  for (auto& m : xf_) m = Identity();
  DWORD w, h;
  gl_->TargetSize(&w, &h);
  vp_ = {0, 0, w, h, 0.0f, 1.0f};
  clipStatus_.dwFlags = D3DCLIPSTATUS_STATUS;
  clipStatus_.dwStatus = D3DSTATUS_DEFAULT;
  if (gl_->live) GLInit();
}

Device::~Device() {
  for (auto*& t : tex_)
    if (t) t->Release(), t = nullptr;
  blocks_.clear();
  recording_.reset();
  if (target_) target_->Release();
  ForgetGLShadow(this);
  d3d_->Release();
}

HRESULT Device::QueryInterface(REFIID riid, void** object) {
  if (!object) return DDERR_INVALIDPARAMS;
  *object = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDirect3DDevice7) {
    AddRef();
    *object = static_cast<IDirect3DDevice7*>(this);
    return D3D_OK;
  }
  return E_NOINTERFACE;
}

ULONG Device::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT Device::GetCaps(D3DDEVICEDESC7* d) {
  if (!d) return DDERR_INVALIDPARAMS;
  std::memset(d, 0, sizeof(*d));
  d->dwDevCaps = D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                 D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
                 D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT |
                 D3DDEVCAPS_HWRASTERIZATION;
  for (D3DPRIMCAPS* p : {&d->dpcLineCaps, &d->dpcTriCaps}) {
    p->dwSize = sizeof(D3DPRIMCAPS);
    p->dwTextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED;
    p->dwZCmpCaps = p->dwAlphaCmpCaps = 0xFF;
    p->dwSrcBlendCaps = p->dwDestBlendCaps = 0x1FFF;
    p->dwTextureAddressCaps = 0x1F;
  }
  d->dwDeviceRenderBitDepth = 0x500;  // 16 and 32 bits
  d->dwDeviceZBufferBitDepth = 0x600;
  d->dwMinTextureWidth = d->dwMinTextureHeight = 1;
  d->dwMaxTextureWidth = d->dwMaxTextureHeight = DWORD(gl_->maxTextureSize);
  d->dwMaxTextureRepeat = 8192;
  d->dwMaxTextureAspectRatio = DWORD(gl_->maxTextureSize);
  d->dwMaxAnisotropy = 1;
  d->dwFVFCaps = 8;  // texture coordinate sets
  d->wMaxTextureBlendStages = QOR_D3D_MAX_STAGES;
  d->wMaxSimultaneousTextures = WORD(std::min(gl_->maxUnits, QOR_D3D_MAX_STAGES));
  d->dwMaxActiveLights = D3DMAXLIGHTS_ACTIVE;
  d->dvMaxVertexW = 1e10f;
  d->deviceGUID = IID_IDirect3DTnLHalDevice;
  d->wMaxUserClipPlanes = 6;
  d->dwVertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                              D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
  return D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D7** d3d) {
  if (!d3d) return DDERR_INVALIDPARAMS;
  d3d_->AddRef();
  *d3d = d3d_;
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(IDirectDrawSurface7** target) {
  if (!target) return DDERR_INVALIDPARAMS;
  *target = target_;
  if (!target_) return DDERR_NOTFOUND;
  target_->AddRef();
  return D3D_OK;
}

HRESULT Device::BeginScene() {
  if (inScene_) return D3DERR_SCENE_IN_SCENE;
  inScene_ = true;
  // GL may have been used between scenes (a caller drawing with GL itself):
  // the scene's first draw gives its vertex arrays again.
  GLForgetArrays();
  lastFrame_ = counters_;
  counters_ = {};
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!inScene_) return D3DERR_SCENE_NOT_IN_SCENE;
  inScene_ = false;
  // No flush here: presenting the frame submits it, and a flush between the
  // scene and what is drawn after it (the kernel's frame-rate text) would
  // make a software rasteriser render the frame in two passes.
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Transforms, viewport, material, lights, clip planes
int Device::TransformIndex(D3DTRANSFORMSTATETYPE state) {
  DWORD s = DWORD(state);
  if ((s >= 1 && s <= 6) || (s >= 16 && s <= 23)) return int(s);
  return -1;
}

void Device::SetTransformIndex(DWORD index, const D3DMATRIX& m) { xf_[index] = m; }

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  int i = TransformIndex(state);
  if (i < 0 || !matrix) return DDERR_INVALIDPARAMS;
  if (recording_) {
    recording_->xf[DWORD(i)] = *matrix;
    return D3D_OK;
  }
  ++counters_.stateChanges;
  SetTransformIndex(DWORD(i), *matrix);
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  int i = TransformIndex(state);
  if (i < 0 || !matrix) return DDERR_INVALIDPARAMS;
  *matrix = xf_[i];
  return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  int i = TransformIndex(state);
  if (i < 0 || !matrix) return DDERR_INVALIDPARAMS;
  D3DMATRIX m = Multiply(*matrix, xf_[i]);
  return SetTransform(state, &m);
}

HRESULT Device::SetViewport(D3DVIEWPORT7* viewport) {
  if (!viewport) return DDERR_INVALIDPARAMS;
  if (viewport->dwWidth == 0 || viewport->dwHeight == 0 || viewport->dvMinZ < 0.0f || viewport->dvMaxZ > 1.0f ||
      viewport->dvMinZ > viewport->dvMaxZ)
    return DDERR_INVALIDPARAMS;
  if (recording_) {
    recording_->hasVP = true, recording_->vp = *viewport;
    return D3D_OK;
  }
  vp_ = *viewport;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT7* viewport) {
  if (!viewport) return DDERR_INVALIDPARAMS;
  *viewport = vp_;
  return D3D_OK;
}

HRESULT Device::SetMaterial(D3DMATERIAL7* material) {
  if (!material) return DDERR_INVALIDPARAMS;
  if (recording_) {
    recording_->hasMat = true, recording_->mat = *material;
    return D3D_OK;
  }
  mat_ = *material;
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL7* material) {
  if (!material) return DDERR_INVALIDPARAMS;
  *material = mat_;
  return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, D3DLIGHT7* light) {
  if (!light) return DDERR_INVALIDPARAMS;
  if (light->dltType < D3DLIGHT_POINT || light->dltType > D3DLIGHT_DIRECTIONAL) return DDERR_INVALIDPARAMS;
  if (recording_) {
    auto& rec = recording_->lights[index];
    rec.hasLight = true, rec.light = *light;
    return D3D_OK;
  }
  Light& l = lights_[index];
  l.light = *light;
  l.set = true;
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT7* light) {
  if (!light) return DDERR_INVALIDPARAMS;
  auto it = lights_.find(index);
  if (it == lights_.end() || !it->second.set) return DDERR_INVALIDPARAMS;
  *light = it->second.light;
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  if (recording_) {
    auto& rec = recording_->lights[index];
    rec.hasEnable = true, rec.enable = enable != 0;
    return D3D_OK;
  }
  Light& l = lights_[index];
  if (enable && !l.enabled) {
    int on = 0;
    for (auto& [i, x] : lights_) on += x.enabled ? 1 : 0;
    if (on >= D3DMAXLIGHTS_ACTIVE) return D3DERR_LIGHT_SET_FAILED;
  }
  if (!l.set) {
    // Enabling a light never set gives Direct3D's default light: a white
    // directional light along +z.
    l.light = D3DLIGHT7{};
    l.light.dltType = D3DLIGHT_DIRECTIONAL;
    l.light.dcvDiffuse = {1, 1, 1, 0};
    l.light.dvDirection = {0, 0, 1};
    l.set = true;
  }
  l.enabled = enable != 0;
  return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  if (!enable) return DDERR_INVALIDPARAMS;
  auto it = lights_.find(index);
  if (it == lights_.end()) return DDERR_INVALIDPARAMS;
  *enable = it->second.enabled ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT Device::SetClipPlane(DWORD index, float* plane) {
  if (!plane || index >= 6) return DDERR_INVALIDPARAMS;
  if (recording_) {
    std::array<float, 4> p{plane[0], plane[1], plane[2], plane[3]};
    recording_->clip[index] = p;
    return D3D_OK;
  }
  std::memcpy(clip_[index], plane, sizeof(float) * 4);
  return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
  if (!plane || index >= 6) return DDERR_INVALIDPARAMS;
  std::memcpy(plane, clip_[index], sizeof(float) * 4);
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Render and stage states, textures
void Device::SetRS(DWORD state, DWORD value) { rs_[state] = value; }

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (DWORD(state) == 0 || DWORD(state) >= QOR_D3D_RENDERSTATE_COUNT) return DDERR_INVALIDPARAMS;
  if (recording_) {
    recording_->rs[state] = value;
    return D3D_OK;
  }
  ++counters_.stateChanges;
  SetRS(state, value);
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (DWORD(state) == 0 || DWORD(state) >= QOR_D3D_RENDERSTATE_COUNT || !value) return DDERR_INVALIDPARAMS;
  *value = rs_[state];
  return D3D_OK;
}

void Device::SetTSS(DWORD stage, DWORD state, DWORD value) {
  DWORD* t = tss_[stage];
  t[state] = value;
  // ADDRESS sets both directions, as on the original.
  if (state == D3DTSS_ADDRESS) t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = value;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) {
  if (stage >= QOR_D3D_MAX_STAGES || DWORD(state) == 0 || DWORD(state) >= QOR_D3D_STAGESTATE_COUNT)
    return DDERR_INVALIDPARAMS;
  if (recording_) {
    recording_->tss[{stage, DWORD(state)}] = value;
    return D3D_OK;
  }
  ++counters_.stateChanges;
  SetTSS(stage, state, value);
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) {
  if (stage >= QOR_D3D_MAX_STAGES || DWORD(state) == 0 || DWORD(state) >= QOR_D3D_STAGESTATE_COUNT || !value)
    return DDERR_INVALIDPARAMS;
  *value = tss_[stage][state];
  return D3D_OK;
}

void Device::SetTex(DWORD stage, Surface* s) {
  if (tex_[stage] == s) return;
  if (s) s->AddRef();
  if (tex_[stage]) tex_[stage]->Release();
  tex_[stage] = s;
  ++counters_.textureBinds;
  // The texture the unit holds may be released now, and a new one may take
  // its place in memory: the unit's binding is no longer known.
  if (glc_) glc_->units[stage].textureKnown = false;
}

HRESULT Device::SetTexture(DWORD stage, IDirectDrawSurface7* texture) {
  if (stage >= QOR_D3D_MAX_STAGES) return DDERR_INVALIDPARAMS;
  Surface* s = nullptr;
  if (texture) {
    s = OwnObject<Surface>(texture);
    if (!s || s->Kind() != SurfaceKind::Texture) return DDERR_INVALIDPARAMS;
    s = s->Root();
  }
  if (recording_) {
    recording_->SetTex(stage, s);
    return D3D_OK;
  }
  SetTex(stage, s);
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirectDrawSurface7** texture) {
  if (stage >= QOR_D3D_MAX_STAGES || !texture) return DDERR_INVALIDPARAMS;
  *texture = tex_[stage];
  if (tex_[stage]) tex_[stage]->AddRef();
  return D3D_OK;
}

HRESULT Device::PreLoad(IDirectDrawSurface7* texture) {
  return dynamic_cast<Surface*>(texture) ? D3D_OK : DDERR_INVALIDPARAMS;
}

HRESULT Device::ValidateDevice(DWORD* passes) {
  if (recording_) return D3DERR_INBEGINSTATEBLOCK;
  if (passes) *passes = 1;
  for (DWORD s = 0; s < QOR_D3D_MAX_STAGES; ++s) {
    if (tss_[s][D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    if (tss_[s][D3DTSS_COLOROP] > D3DTOP_DOTPRODUCT3) return D3DERR_UNSUPPORTEDCOLOROPERATION;
    if (tss_[s][D3DTSS_ALPHAOP] > D3DTOP_DOTPRODUCT3) return D3DERR_UNSUPPORTEDALPHAOPERATION;
    if (int(s) >= gl_->maxUnits) return D3DERR_TOOMANYOPERATIONS;
  }
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// State blocks
HRESULT Device::BeginStateBlock() {
  if (recording_) return D3DERR_INBEGINSTATEBLOCK;
  recording_ = std::make_unique<StateBlock>();
  return D3D_OK;
}

HRESULT Device::EndStateBlock(DWORD* handle) {
  if (!recording_) return D3DERR_NOTINBEGINSTATEBLOCK;
  if (!handle) return DDERR_INVALIDPARAMS;
  DWORD h = nextBlock_++;
  blocks_[h] = std::move(recording_);
  *handle = h;
  return D3D_OK;
}

HRESULT Device::ApplyStateBlock(DWORD handle) {
  if (recording_) return D3DERR_INBEGINSTATEBLOCK;
  auto it = blocks_.find(handle);
  if (it == blocks_.end()) return D3DERR_INVALIDSTATEBLOCK;
  it->second->Apply(*this);
  ++counters_.stateBlockApplies;
  return D3D_OK;
}

HRESULT Device::CaptureStateBlock(DWORD handle) {
  if (recording_) return D3DERR_INBEGINSTATEBLOCK;
  auto it = blocks_.find(handle);
  if (it == blocks_.end()) return D3DERR_INVALIDSTATEBLOCK;
  it->second->Capture(*this);
  return D3D_OK;
}

HRESULT Device::DeleteStateBlock(DWORD handle) {
  if (recording_) return D3DERR_INBEGINSTATEBLOCK;
  if (blocks_.erase(handle) == 0) return D3DERR_INVALIDSTATEBLOCK;
  return D3D_OK;
}

HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* handle) {
  if (!handle) return DDERR_INVALIDPARAMS;
  if (recording_) return D3DERR_INBEGINSTATEBLOCK;
  if (type < D3DSBT_ALL || type > D3DSBT_VERTEXSTATE) return DDERR_INVALIDPARAMS;
  auto b = std::make_unique<StateBlock>();
  bool all = type == D3DSBT_ALL, pixel = type == D3DSBT_PIXELSTATE, vertex = type == D3DSBT_VERTEXSTATE;
  for (DWORD s = 1; s < QOR_D3D_RENDERSTATE_COUNT; ++s)
    if (all || (pixel && IsPixelRS(s)) || (vertex && IsVertexRS(s))) b->rs[s] = 0;
  for (DWORD st = 0; st < QOR_D3D_MAX_STAGES; ++st)
    for (DWORD s = 1; s <= D3DTSS_TEXTURETRANSFORMFLAGS; ++s)
      if (all || (pixel && !IsVertexTSS(s)) || (vertex && IsVertexTSS(s))) b->tss[{st, s}] = 0;
  if (all) {
    for (DWORD st = 0; st < QOR_D3D_MAX_STAGES; ++st) b->tex[st] = nullptr;
    for (DWORD i : {1u, 2u, 3u, 4u, 5u, 6u, 16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u}) b->xf[i] = D3DMATRIX{};
    b->hasVP = b->hasMat = true;
    for (DWORD i = 0; i < 6; ++i) b->clip[i] = {};
  }
  if (all || vertex)
    for (auto& [i, l] : lights_) {
      auto& rec = b->lights[i];
      rec.hasLight = l.set;
      rec.hasEnable = true;
    }
  b->Capture(*this);
  DWORD h = nextBlock_++;
  blocks_[h] = std::move(b);
  *handle = h;
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Drawing
namespace {
// The largest of count indices (0 for none). Every indexed draw checks its
// indices against its vertex count, so this runs over every index drawn:
// eight at a time where SSE2 is there (its 16-bit maximum is signed, so the
// indices are compared with their top bit flipped).
WORD HighestIndex(const WORD* indices, DWORD count) {
  WORD highest = 0;
  DWORD i = 0;
#if defined(__SSE2__)
  if (count >= 8) {
    const __m128i flip = _mm_set1_epi16(INT16_MIN);
    __m128i lanes = flip;  // 0 with its top bit flipped
    for (; i + 8 <= count; i += 8)
      lanes = _mm_max_epi16(lanes, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i)), flip));
    WORD lane[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), _mm_xor_si128(lanes, flip));
    for (WORD v : lane) highest = std::max(highest, v);
  }
#endif
  for (; i < count; ++i) highest = std::max(highest, indices[i]);
  return highest;
}
}  // namespace

HRESULT Device::CheckDraw(D3DPRIMITIVETYPE type, DWORD fvf, DWORD vertexCount, const WORD* indices,
                          DWORD indexCount, FVFLayout* layout) {
  if (recording_) return D3DERR_INBEGINSTATEBLOCK;
  if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDPRIMITIVETYPE;
  if (!DecodeFVF(fvf, layout)) return D3DERR_INVALIDVERTEXFORMAT;
  if (vertexCount > D3DMAXNUMVERTICES) return D3DERR_TOOMANYVERTICES;
  if (indexCount && !indices) return DDERR_INVALIDPARAMS;
  if (indexCount && HighestIndex(indices, indexCount) >= vertexCount) return DDERR_INVALIDPARAMS;
  return D3D_OK;
}

void Device::Count(D3DPRIMITIVETYPE type, DWORD n) {
  DWORD prims = 0;
  switch (type) {
    case D3DPT_POINTLIST: prims = n; break;
    case D3DPT_LINELIST: prims = n / 2; break;
    case D3DPT_LINESTRIP: prims = n >= 2 ? n - 1 : 0; break;
    case D3DPT_TRIANGLELIST: prims = n / 3; break;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: prims = n >= 3 ? n - 2 : 0; break;
  }
  ++counters_.drawCalls;
  counters_.primitives += prims;
  counters_.vertices += n;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD vertexCount, DWORD) {
  FVFLayout layout;
  HRESULT hr = CheckDraw(type, fvf, vertexCount, nullptr, 0, &layout);
  if (FAILED(hr)) return hr;
  if (vertexCount && !vertices) return DDERR_INVALIDPARAMS;
  if (!vertexCount) return D3D_OK;
  Count(type, vertexCount);
  if (gl_->MakeCurrent())
    GLDraw(type, layout, static_cast<const uint8_t*>(vertices), 0, 0, 0, vertexCount, nullptr, 0, nullptr);
  return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD vertexCount,
                                     WORD* indices, DWORD indexCount, DWORD) {
  FVFLayout layout;
  HRESULT hr = CheckDraw(type, fvf, vertexCount, indices, indexCount, &layout);
  if (FAILED(hr)) return hr;
  if (indexCount && !vertices) return DDERR_INVALIDPARAMS;
  if (!indexCount) return D3D_OK;
  Count(type, indexCount);
  if (gl_->MakeCurrent())
    GLDraw(type, layout, static_cast<const uint8_t*>(vertices), 0, 0, 0, vertexCount, indices, indexCount, nullptr);
  return D3D_OK;
}

HRESULT Device::DrawPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* bufferIface, DWORD startVertex,
                                DWORD vertexCount, DWORD) {
  auto* vb = OwnObject<VertexBuffer>(bufferIface);
  if (!vb) return DDERR_INVALIDPARAMS;
  if (vb->Locked()) return D3DERR_VERTEXBUFFERLOCKED;
  FVFLayout layout;
  HRESULT hr = CheckDraw(type, vb->Desc().dwFVF, vertexCount, nullptr, 0, &layout);
  if (FAILED(hr)) return hr;
  if (uint64_t(startVertex) + vertexCount > vb->Desc().dwNumVertices) return DDERR_INVALIDPARAMS;
  if (!vertexCount) return D3D_OK;
  Count(type, vertexCount);
  if (gl_->MakeCurrent()) {
    GLuint vbo = 0;
    DWORD first = 0;
    if (vb->GLBuffer(&vbo, &first))
      GLDraw(type, layout, vb->Data(), vbo, first, startVertex, vertexCount, nullptr, 0,
             &vb->Traits(layout.diffuse, layout.specular));
  }
  return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* bufferIface,
                                       DWORD startVertex, DWORD vertexCount, WORD* indices, DWORD indexCount,
                                       DWORD) {
  auto* vb = OwnObject<VertexBuffer>(bufferIface);
  if (!vb) return DDERR_INVALIDPARAMS;
  if (vb->Locked()) return D3DERR_VERTEXBUFFERLOCKED;
  FVFLayout layout;
  HRESULT hr = CheckDraw(type, vb->Desc().dwFVF, vertexCount, indices, indexCount, &layout);
  if (FAILED(hr)) return hr;
  if (uint64_t(startVertex) + vertexCount > vb->Desc().dwNumVertices) return DDERR_INVALIDPARAMS;
  if (!indexCount) return D3D_OK;
  Count(type, indexCount);
  if (gl_->MakeCurrent()) {
    GLuint vbo = 0;
    DWORD first = 0;
    if (vb->GLBuffer(&vbo, &first))
      GLDraw(type, layout, vb->Data(), vbo, first, startVertex, vertexCount, indices, indexCount,
             &vb->Traits(layout.diffuse, layout.specular));
  }
  return D3D_OK;
}

bool Device::TransformToScreen(const float* p, float* out) const {
  D3DMATRIX m = Multiply(Multiply(xf_[D3DTRANSFORMSTATE_WORLD], xf_[D3DTRANSFORMSTATE_VIEW]),
                         xf_[D3DTRANSFORMSTATE_PROJECTION]);
  const float* a = &m._11;
  float c[4];
  for (int j = 0; j < 4; ++j) c[j] = p[0] * a[j] + p[1] * a[4 + j] + p[2] * a[8 + j] + a[12 + j];
  float rhw = c[3] != 0.0f ? 1.0f / c[3] : 0.0f;
  out[0] = float(vp_.dwX) + (c[0] * rhw + 1.0f) * 0.5f * float(vp_.dwWidth);
  out[1] = float(vp_.dwY) + (1.0f - c[1] * rhw) * 0.5f * float(vp_.dwHeight);
  out[2] = vp_.dvMinZ + c[2] * rhw * (vp_.dvMaxZ - vp_.dvMinZ);
  out[3] = rhw;
  return c[3] > 0.0f;
}

HRESULT Device::ComputeSphereVisibility(D3DVECTOR* centres, float* radii, DWORD count, DWORD,
                                        DWORD* results) {
  if (count && (!centres || !radii || !results)) return DDERR_INVALIDPARAMS;
  D3DMATRIX wvp = Multiply(Multiply(xf_[D3DTRANSFORMSTATE_WORLD], xf_[D3DTRANSFORMSTATE_VIEW]),
                           xf_[D3DTRANSFORMSTATE_PROJECTION]);
  // User planes live in world space; bring them into the spheres' space by the
  // world matrix (a plane transforms by the transpose of the point transform).
  float planes[6][4];
  DWORD n = 0;
  const D3DMATRIX& w = xf_[D3DTRANSFORMSTATE_WORLD];
  const float* wm = &w._11;
  for (DWORD i = 0; i < 6; ++i) {
    if (!(rs_[D3DRENDERSTATE_CLIPPLANEENABLE] & (1u << i))) continue;
    for (int r = 0; r < 4; ++r)
      planes[n][r] = wm[r * 4 + 0] * clip_[i][0] + wm[r * 4 + 1] * clip_[i][1] + wm[r * 4 + 2] * clip_[i][2] +
                     wm[r * 4 + 3] * clip_[i][3];
    ++n;
  }
  SphereVisibility(wvp, planes, n, centres, radii, count, results);
  return D3D_OK;
}

HRESULT Device::SetClipStatus(D3DCLIPSTATUS* status) {
  if (!status) return DDERR_INVALIDPARAMS;
  clipStatus_ = *status;
  return D3D_OK;
}

HRESULT Device::GetClipStatus(D3DCLIPSTATUS* status) {
  if (!status) return DDERR_INVALIDPARAMS;
  *status = clipStatus_;
  return D3D_OK;
}

void SphereVisibility(const D3DMATRIX& wvp, const float (*user)[4], DWORD planeCount, const D3DVECTOR* centres,
                      const float* radii, DWORD count, DWORD* results) {
  const float* m = &wvp._11;
  auto col = [m](int j, int row) { return m[row * 4 + j]; };
  // Frustum planes as (a, b, c, d) over the sphere's space: left, right, top,
  // bottom, front, back.
  float fr[6][4];
  for (int r = 0; r < 4; ++r) {
    fr[0][r] = col(3, r) + col(0, r);
    fr[1][r] = col(3, r) - col(0, r);
    fr[2][r] = col(3, r) - col(1, r);
    fr[3][r] = col(3, r) + col(1, r);
    fr[4][r] = col(2, r);
    fr[5][r] = col(3, r) - col(2, r);
  }
  planeCount = std::min<DWORD>(planeCount, 6);
  // The planes' normal lengths are the same for every sphere.
  auto length = [](const float* p) { return qorutils::Length(p); };
  float frLength[6], userLength[6];
  for (int p = 0; p < 6; ++p) frLength[p] = length(fr[p]);
  for (DWORD p = 0; user && p < planeCount; ++p) userLength[p] = length(user[p]);
  for (DWORD i = 0; i < count; ++i) {
    DWORD bits = 0;
    const D3DVECTOR& c = centres[i];
    float r = radii[i];
    auto test = [&](const float* p, float len, DWORD unionBit, DWORD interBit) {
      if (len <= 0.0f) return;
      float d = (p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3]) / len;
      if (d < -r)
        bits |= unionBit | interBit;
      else if (d < r)
        bits |= unionBit;
    };
    for (int p = 0; p < 6; ++p) test(fr[p], frLength[p], D3DCLIP_LEFT << p, D3DSTATUS_CLIPINTERSECTIONLEFT << p);
    for (DWORD p = 0; user && p < planeCount; ++p)
      test(user[p], userLength[p], D3DCLIP_GEN0 << p, D3DSTATUS_CLIPINTERSECTIONGEN0 << p);
    results[i] = bits;
  }
}

}  // namespace qorplatform

using namespace qorplatform;

HRESULT qorDevice_GetCounters(IDirect3DDevice7* device, QorDeviceCounters* current, QorDeviceCounters* lastFrame) {
  auto* d = dynamic_cast<Device*>(device);
  if (!d) return DDERR_INVALIDPARAMS;
  if (current) *current = d->Counters();
  if (lastFrame) *lastFrame = d->LastFrame();
  return D3D_OK;
}

HRESULT qorDevice_ResetCounters(IDirect3DDevice7* device) {
  auto* d = dynamic_cast<Device*>(device);
  if (!d) return DDERR_INVALIDPARAMS;
  d->ResetCounters();
  return D3D_OK;
}

int qorDevice_IsNull(IDirect3DDevice7* device) {
  auto* d = dynamic_cast<Device*>(device);
  return d && d->IsNull() ? 1 : 0;
}

void qorDevice_SphereVisibility(const D3DMATRIX* wvp, const float (*userPlanes)[4], DWORD planeCount,
                                const D3DVECTOR* centres, const float* radii, DWORD count, DWORD* results) {
  if (!wvp || (count && (!centres || !radii || !results))) return;
  SphereVisibility(*wvp, userPlanes, planeCount, centres, radii, count, results);
}
