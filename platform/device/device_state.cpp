// The device's stored state: transforms, viewport, material, lights and clip
// planes; render and stage states and textures. While a state block records,
// the setters write into it instead (state_block.h). GL is brought up to this
// state at each draw (device_gl*.cpp).
#include <array>
#include <cstring>

#include "device/gl_shadow.h"
#include "device/internal.h"
#include "device/state_block.h"
#include "qor/platform/d3dxmath.h"

namespace qorplatform {

// ---------------------------------------------------------------------------
// Transforms, viewport, material, lights, clip planes
int Device::TransformIndex(D3DTRANSFORMSTATETYPE state) {
  // A valid state serves as its own index into xf_: 1 to 6, and 16 to 23 for the texture matrices.
  // Anything else gives -1, which callers turn into an error.
  DWORD s = DWORD(state);
  if ((s >= 1 && s <= 6) || (s >= 16 && s <= 23)) return int(s);
  return -1;
}

// Stores without a check, for SetTransform and StateBlock::Apply, so the index must be one that
// TransformIndex accepts.
void Device::SetTransformIndex(DWORD index, const D3DMATRIX& m) { xf_[index] = m; }

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  int i = TransformIndex(state);
  if (i < 0 || !matrix) return DDERR_INVALIDPARAMS;
  if (recording_) {
    // Recording leaves xf_ alone, so GetTransform still returns the old matrix. Setting the same
    // transform twice keeps the last value.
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
  // The given matrix goes on the left, which with row vectors applies it before the current one.
  // The current one is read from xf_ even while recording, and SetTransform then decides where the
  // product goes.
  D3DMATRIX m = qorMatrix_Product(*matrix, xf_[i]);
  return SetTransform(state, &m);
}

HRESULT Device::SetViewport(D3DVIEWPORT7* viewport) {
  if (!viewport) return DDERR_INVALIDPARAMS;
  // An empty viewport or a depth range outside 0 to 1 is refused, while equal dvMinZ and dvMaxZ
  // are accepted.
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
    // A recorded light can hold parameters, an enable flag or both, so each half has its own flag
    // and Apply changes just what was recorded.
    auto& rec = recording_->lights[index];
    rec.hasLight = true, rec.light = *light;
    return D3D_OK;
  }
  Light& l = lights_[index];
  l.light = *light;
  // Marks the parameters as given, so LightEnable will not replace them with the default light.
  // The enabled flag is left as it was.
  l.set = true;
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT7* light) {
  if (!light) return DDERR_INVALIDPARAMS;
  auto it = lights_.find(index);
  // An entry can exist without parameters, for example after LightEnable hit the limit or a state
  // block applied only an enable flag, so set is checked too.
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
  // Only a change from off to on is held against the limit, so enabling a light that is already on
  // succeeds even when the limit is reached. The count also visits l, which is off and adds
  // nothing.
  if (enable && !l.enabled) {
    int on = 0;
    for (auto& [i, x] : lights_) on += x.enabled ? 1 : 0;
    if (on >= D3DMAXLIGHTS_ACTIVE) return D3DERR_LIGHT_SET_FAILED;
  }
  // This runs when disabling too, so GetLight then finds a light at this index.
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
    // The four floats are copied, so the block does not depend on the caller's array after the
    // call.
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

// Points are row vectors, so the product reads left to right in the order the transforms act:
// world, view, projection.
D3DMATRIX Device::WorldViewProjection() const {
  return qorMatrix_Product(qorMatrix_Product(xf_[D3DTRANSFORMSTATE_WORLD], xf_[D3DTRANSFORMSTATE_VIEW]),
                  xf_[D3DTRANSFORMSTATE_PROJECTION]);
}

// Writes four floats to out: screen x, y, depth and 1/w. They are written even when the result is
// false, which means w is not positive.
bool Device::TransformToScreen(const float* p, float* out) const {
  D3DMATRIX m = WorldViewProjection();
  const float* a = &m._11;
  float c[4];
  // The point's w is taken as 1, so elements 12 to 15, the translation row, are added unscaled.
  for (int j = 0; j < 4; ++j) c[j] = p[0] * a[j] + p[1] * a[4 + j] + p[2] * a[8 + j] + a[12 + j];
  // A w of 0 gives rhw 0 instead of a division by zero; x and y then land on the viewport's centre
  // and the function returns false.
  float rhw = c[3] != 0.0f ? 1.0f / c[3] : 0.0f;
  // Maps -1..1 onto the viewport: with dwX 0 and width 640, a projected x of 0.5 gives 1.5 * 0.5 *
  // 640 = 480. The next line flips y, because screen rows grow downwards.
  out[0] = float(vp_.dwX) + (c[0] * rhw + 1.0f) * 0.5f * float(vp_.dwWidth);
  out[1] = float(vp_.dwY) + (1.0f - c[1] * rhw) * 0.5f * float(vp_.dwHeight);
  out[2] = vp_.dvMinZ + c[2] * rhw * (vp_.dvMaxZ - vp_.dvMinZ);
  out[3] = rhw;
  return c[3] > 0.0f;
}

// ---------------------------------------------------------------------------
// Render and stage states, textures
void Device::SetRS(DWORD state, DWORD value) { rs_[state] = value; }

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  // State 0 is refused along with values past the table, so SetRS can index rs_ without a check.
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

// Block replay also comes through here, so a recorded ADDRESS is spread to both directions when it
// is applied, not when it is recorded.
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

// The device holds one reference on each bound texture. Setting the same surface again returns
// early and leaves the references, the bind counter and the known GL binding untouched.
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
    // The root surface is what gets bound, so GetTexture can return a different interface from the
    // one passed in.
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
  // The caller receives its own reference and must release it; an empty stage gives null and no
  // reference.
  if (tex_[stage]) tex_[stage]->AddRef();
  return D3D_OK;
}

HRESULT Device::PreLoad(IDirectDrawSurface7* texture) {
  // This checks only the object's type and uploads nothing. Null fails too, since dynamic_cast of
  // a null pointer gives null.
  return dynamic_cast<Surface*>(texture) ? D3D_OK : DDERR_INVALIDPARAMS;
}

HRESULT Device::ValidateDevice(DWORD* passes) {
  if (recording_) return D3DERR_INBEGINSTATEBLOCK;
  // The pass count is written before the stages are checked, so it is 1 even when an error
  // follows.
  if (passes) *passes = 1;
  for (DWORD s = 0; s < QOR_D3D_MAX_STAGES; ++s) {
    // Stages after the first disabled one are not checked, matching GLApplyStages, which switches
    // them off.
    if (tss_[s][D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    if (tss_[s][D3DTSS_COLOROP] > D3DTOP_DOTPRODUCT3) return D3DERR_UNSUPPORTEDCOLOROPERATION;
    if (tss_[s][D3DTSS_ALPHAOP] > D3DTOP_DOTPRODUCT3) return D3DERR_UNSUPPORTEDALPHAOPERATION;
    // Stages count from 0, so with two units an enabled stage 2 is already one too many.
    if (int(s) >= gl_->maxUnits) return D3DERR_TOOMANYOPERATIONS;
  }
  return D3D_OK;
}

}  // namespace qorplatform
