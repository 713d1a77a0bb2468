// The device object: its creation with Direct3D 7's default states, its
// interface, capabilities, render target and scene bracket, and the exported
// counters. The rest of the device is in files by concern: the stored state
// (device_state.cpp), state blocks (device_state_blocks.cpp), draw validation
// and counting (device_draw.cpp), sphere visibility (device_visibility.cpp);
// GL work is in device_gl*.cpp.
#include <algorithm>
#include <cstring>

#include "device/gl_shadow.h"
#include "device/internal.h"
#include "device/state_block.h"

namespace qorplatform {

namespace {
// Sets up a device with its default render, stage, transform and viewport state, and gives it back
// through COM reference counting. The constructor takes references on the Direct3D object and the
// target, fills the state arrays and then starts GL if it is live; the destructor returns those
// references. BeginScene and EndScene must alternate, and BeginScene also moves the running
// counters into those of the last frame. The exported functions at the end accept a plain
// interface pointer and reject one that is not this class.
D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}
// Render states are stored as DWORDs, so a float state keeps its bit pattern and not its rounded
// value: 1.0f becomes 0x3F800000. Copying the bytes avoids an aliasing cast.
DWORD Fbits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}
}  // namespace

// The gl parameter has been moved from by the time the body runs, so the body must use gl_. The
// target may be null.
Device::Device(Direct3D* d3d, std::shared_ptr<GLShared> gl, Surface* target)
    : d3d_(d3d), gl_(std::move(gl)), target_(target) {
  d3d_->AddRef();
  if (target_) target_->AddRef();
  // Direct3D 7's defaults.
  rs_[D3DRENDERSTATE_TEXTUREPERSPECTIVE] = TRUE;
  // Depth testing starts on just when the GL target has depth bits.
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
    // Stage 0 multiplies its texture with the current colour, which at the first stage is the
    // diffuse colour. The later stages start disabled, so texturing ends after stage 0 until the
    // caller enables more.
    t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage reads the texture coordinate set with its own number.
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
  // The first viewport covers the full target, with depth from 0 to 1.
  gl_->TargetSize(&w, &h);
  vp_ = {0, 0, w, h, 0.0f, 1.0f};
  clipStatus_.dwFlags = D3DCLIPSTATUS_STATUS;
  clipStatus_.dwStatus = D3DSTATUS_DEFAULT;
  // This comes last so that GLInit runs with all the default states in place.
  if (gl_->live) GLInit();
}

// Textures, state blocks and a recording in progress are let go while gl_ is still held, because
// members are destroyed after this body. The Direct3D object is released last.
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
  // The result is cleared before the interface test, so an unsupported riid leaves null. A
  // successful query adds a reference that the caller must release.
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
  // The count is kept in a local because refs_ no longer exists once the object has deleted
  // itself.
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT Device::GetCaps(D3DDEVICEDESC7* d) {
  if (!d) return DDERR_INVALIDPARAMS;
  // Fields and capability bits not set below stay zero, so they are reported as unsupported.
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
  // Equal to the largest side, so the longest texture may be a single pixel high: with a limit of
  // 4096, 4096 × 1 is within the ratio.
  d->dwMaxTextureAspectRatio = DWORD(gl_->maxTextureSize);
  d->dwMaxAnisotropy = 1;
  d->dwFVFCaps = 8;  // texture coordinate sets
  d->wMaxTextureBlendStages = QOR_D3D_MAX_STAGES;
  // The number of stages with state can exceed the number of GL texture units. With 4 units, at
  // most 4 textures are reported for use at once.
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
  // The caller receives its own reference and must release it.
  d3d_->AddRef();
  *d3d = d3d_;
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(IDirectDrawSurface7** target) {
  if (!target) return DDERR_INVALIDPARAMS;
  *target = target_;
  // Without a target the caller gets null together with DDERR_NOTFOUND, and no reference is added.
  if (!target_) return DDERR_NOTFOUND;
  target_->AddRef();
  return D3D_OK;
}

HRESULT Device::BeginScene() {
  // A nested call fails before anything changes, so the open scene and its counters carry on.
  if (inScene_) return D3DERR_SCENE_IN_SCENE;
  inScene_ = true;
  // GL may have been used between scenes (a caller drawing with GL itself):
  // the scene's first draw gives its vertex arrays again.
  GLForgetArrays();
  // The counters roll over here and not in EndScene. After a scene ends they still show its
  // numbers, and anything counted between scenes belongs to the frame that is closed now.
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

}  // namespace qorplatform

using namespace qorplatform;

// Either output may be null if the caller wants just the other.
HRESULT qorDevice_GetCounters(IDirect3DDevice7* device, QorDeviceCounters* current, QorDeviceCounters* lastFrame) {
  auto* d = dynamic_cast<Device*>(device);
  if (!d) return DDERR_INVALIDPARAMS;
  if (current) *current = d->Counters();
  if (lastFrame) *lastFrame = d->LastFrame();
  return D3D_OK;
}

// The device is checked first, so a null or foreign pointer returns DDERR_INVALIDPARAMS and resets
// nothing.
HRESULT qorDevice_ResetCounters(IDirect3DDevice7* device) {
  auto* d = dynamic_cast<Device*>(device);
  if (!d) return DDERR_INVALIDPARAMS;
  d->ResetCounters();
  return D3D_OK;
}

// A null or foreign pointer also gives 0, so 0 alone does not prove that the pointer is a working
// device.
int qorDevice_IsNull(IDirect3DDevice7* device) {
  auto* d = dynamic_cast<Device*>(device);
  return d && d->IsNull() ? 1 : 0;
}
