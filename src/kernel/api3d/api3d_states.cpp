// Render states, texture stages, transforms, viewport, state blocks and scene
// bracket over the device. The layer keeps no state of its own.
#include "kernel_device.h"
#include "qor/kernel/api3d.h"

namespace {

// Thin wrappers that fetch the kernel's device anew for each call and pass the request on, so a
// device must exist before they run. Render states go through SetState and GetState, texture stage
// settings through SetStage; these paths report S_OK whatever the device answers, while the
// viewport, state block, scene and sphere visibility calls pass failures back. Viewport setters
// and the sphere test read the device's present value first, so that whatever the caller did not
// mean to change survives.
IDirect3DDevice7* Dev() { return qorkernel::Device(); }

HRESULT SetState(D3DRENDERSTATETYPE state, DWORD value) {
  Dev()->SetRenderState(state, value);
  return S_OK;
}

template <typename T>
HRESULT GetState(D3DRENDERSTATETYPE state, T* value) {
  // Starts at zero, so a read that writes nothing gives the caller 0 and not an undefined value.
  DWORD v = 0;
  Dev()->GetRenderState(state, &v);
  // The device deals in DWORDs; the cast turns the value into the caller's type, int for the
  // switches and DWORD for the cull mode. A null pointer is accepted and the value dropped.
  if (value) *value = (T)v;
  return S_OK;
}

void SetStage(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) {
  Dev()->SetTextureStageState(stage, state, value);
}

struct BlendPair {
  DWORD src, dest;
};
// Indexed by QOR3DAPI_BLENDMODE - 1.
constexpr BlendPair kBlendModes[6] = {
    {D3DBLEND_ONE, D3DBLEND_ONE},          {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {D3DBLEND_DESTCOLOR, D3DBLEND_ONE},    {D3DBLEND_ONE, D3DBLEND_ZERO},
};

}  // namespace

HRESULT qor3DAPI_SetZEnabled(int enabled) { return SetState(D3DRENDERSTATE_ZENABLE, (DWORD)enabled); }
HRESULT qor3DAPI_GetZEnabled(int* enabled) { return GetState(D3DRENDERSTATE_ZENABLE, enabled); }
HRESULT qor3DAPI_SetZWriteEnabled(int enabled) { return SetState(D3DRENDERSTATE_ZWRITEENABLE, (DWORD)enabled); }
HRESULT qor3DAPI_GetZWriteEnabled(int* enabled) { return GetState(D3DRENDERSTATE_ZWRITEENABLE, enabled); }
HRESULT qor3DAPI_SetAlphaBlendEnabled(int enabled) {
  return SetState(D3DRENDERSTATE_ALPHABLENDENABLE, (DWORD)enabled);
}
HRESULT qor3DAPI_GetAlphaBlendEnabled(int* enabled) { return GetState(D3DRENDERSTATE_ALPHABLENDENABLE, enabled); }
HRESULT qor3DAPI_SetCullMode(DWORD cullMode) { return SetState(D3DRENDERSTATE_CULLMODE, cullMode); }
HRESULT qor3DAPI_GetCullMode(DWORD* cullMode) { return GetState(D3DRENDERSTATE_CULLMODE, cullMode); }
HRESULT qor3DAPI_SetClipping(int enabled) { return SetState(D3DRENDERSTATE_CLIPPING, (DWORD)enabled); }
HRESULT qor3DAPI_GetClipping(int* enabled) { return GetState(D3DRENDERSTATE_CLIPPING, enabled); }
HRESULT qor3DAPI_SetLightingEnabled(int enabled) { return SetState(D3DRENDERSTATE_LIGHTING, (DWORD)enabled); }
HRESULT qor3DAPI_GetLightingEnabled(int* enabled) { return GetState(D3DRENDERSTATE_LIGHTING, enabled); }

HRESULT qor3DAPI_SetupBlending(QOR3DAPI_BLENDMODE mode) {
  const int m = (int)mode;
  // A mode outside 1 to 6 leaves both factors as they were and still reports success; the check
  // also keeps m - 1 inside the table, 0 to 5.
  if (m < 1 || m > 6) return S_OK;
  // Mode 3, for example, reads entry 2: SRCALPHA with INVSRCALPHA, ordinary transparency. Only the
  // factors are set; blending itself is switched by qor3DAPI_SetAlphaBlendEnabled.
  SetState(D3DRENDERSTATE_SRCBLEND, kBlendModes[m - 1].src);
  SetState(D3DRENDERSTATE_DESTBLEND, kBlendModes[m - 1].dest);
  return S_OK;
}

HRESULT qor3DAPI_SetupAlphaFunc(int enable, DWORD function, DWORD reference) {
  SetState(D3DRENDERSTATE_ALPHATESTENABLE, (DWORD)enable);
  // With the test off, the comparison and reference have no effect, so the device keeps its former
  // ones and the two arguments are ignored.
  if (enable) {
    SetState(D3DRENDERSTATE_ALPHAFUNC, function);
    SetState(D3DRENDERSTATE_ALPHAREF, reference);
  }
  return S_OK;
}

HRESULT qor3DAPI_SetColorOp(DWORD stage, DWORD op) {
  SetStage(stage, D3DTSS_COLOROP, op);
  return S_OK;
}

HRESULT qor3DAPI_SetAlphaOp(DWORD stage, DWORD op) {
  SetStage(stage, D3DTSS_ALPHAOP, op);
  return S_OK;
}

HRESULT qor3DAPI_SetupShading(DWORD stage, DWORD colorArg1, DWORD colorArg2, DWORD colorOp, DWORD alphaArg1,
                              DWORD alphaArg2, DWORD alphaOp) {
  SetStage(stage, D3DTSS_COLORARG1, colorArg1);
  SetStage(stage, D3DTSS_COLORARG2, colorArg2);
  SetStage(stage, D3DTSS_COLOROP, colorOp);
  SetStage(stage, D3DTSS_ALPHAARG1, alphaArg1);
  SetStage(stage, D3DTSS_ALPHAARG2, alphaArg2);
  SetStage(stage, D3DTSS_ALPHAOP, alphaOp);
  return S_OK;
}

// Giving both axes the same mode makes the three-argument form write D3DTSS_ADDRESS as well.
HRESULT qor3DAPI_SetTexAddress(DWORD stage, DWORD address) { return qor3DAPI_SetTexAddress(stage, address, address); }

HRESULT qor3DAPI_SetTexAddress(DWORD stage, DWORD addressU, DWORD addressV) {
  SetStage(stage, D3DTSS_ADDRESSU, addressU);
  SetStage(stage, D3DTSS_ADDRESSV, addressV);
  // D3DTSS_ADDRESS covers both axes at once, so it is written only when they agree. With U
  // wrapping and V clamping, writing it would overwrite one of the two modes just set.
  if (addressU == addressV) SetStage(stage, D3DTSS_ADDRESS, addressU);
  return S_OK;
}

HRESULT qor3DAPI_SetTexFiltering(DWORD stage, DWORD minFilter, DWORD magFilter, DWORD mipFilter) {
  SetStage(stage, D3DTSS_MINFILTER, minFilter);
  SetStage(stage, D3DTSS_MAGFILTER, magFilter);
  SetStage(stage, D3DTSS_MIPFILTER, mipFilter);
  return S_OK;
}

HRESULT qor3DAPI_SetTexTransform(DWORD stage, DWORD texCoordIndex, DWORD transformFlags) {
  SetStage(stage, D3DTSS_TEXCOORDINDEX, texCoordIndex);
  SetStage(stage, D3DTSS_TEXTURETRANSFORMFLAGS, transformFlags);
  return S_OK;
}

HRESULT qor3DAPI_SetTexture(DWORD stage, TextureHandle texture) {
  // The handle is the surface pointer itself, so a cast is enough; a null handle unbinds the
  // stage.
  Dev()->SetTexture(stage, (IDirectDrawSurface7*)texture);
  return S_OK;
}

HRESULT qor3DAPI_GetTexture(DWORD stage, TextureHandle* texture) {
  IDirectDrawSurface7* surface = nullptr;
  // Direct3D adds a reference to the surface it returns, and that reference passes to the caller
  // with the handle. With nothing bound the handle comes back null.
  Dev()->GetTexture(stage, &surface);
  if (texture) *texture = surface;
  return S_OK;
}

HRESULT qor3DAPI_SetTransform(DWORD state, const D3DMATRIX* matrix) {
  // The device's method takes a non-const pointer though it only reads the matrix, hence the cast.
  Dev()->SetTransform((D3DTRANSFORMSTATETYPE)state, const_cast<D3DMATRIX*>(matrix));
  return S_OK;
}

HRESULT qor3DAPI_GetTransform(DWORD state, D3DMATRIX* matrix) {
  Dev()->GetTransform((D3DTRANSFORMSTATETYPE)state, matrix);
  return S_OK;
}

HRESULT qor3DAPI_SetViewport(DWORD x, DWORD y, DWORD width, DWORD height) {
  D3DVIEWPORT7 vp{};
  // Read first to keep the depth range: vp starts zeroed, so setting it without this read would
  // make both dvMinZ and dvMaxZ 0.
  if (FAILED(Dev()->GetViewport(&vp))) return E_FAIL;
  vp.dwX = x;
  vp.dwY = y;
  vp.dwWidth = width;
  vp.dwHeight = height;
  return Dev()->SetViewport(&vp);
}

HRESULT qor3DAPI_GetViewport(DWORD* x, DWORD* y, DWORD* width, DWORD* height) {
  D3DVIEWPORT7 vp{};
  if (FAILED(Dev()->GetViewport(&vp))) return E_FAIL;
  if (x) *x = vp.dwX;
  if (y) *y = vp.dwY;
  if (width) *width = vp.dwWidth;
  if (height) *height = vp.dwHeight;
  return S_OK;
}

HRESULT qor3DAPI_SetViewportDepth(float minZ, float maxZ) {
  D3DVIEWPORT7 vp{};
  // Here the read keeps the rectangle: a depth range of 0 to 0.5 set on a 640 x 480 viewport
  // leaves it 640 x 480.
  if (FAILED(Dev()->GetViewport(&vp))) return E_FAIL;
  vp.dvMinZ = minZ;
  vp.dvMaxZ = maxZ;
  return Dev()->SetViewport(&vp);
}

HRESULT qor3DAPI_GetViewportDepth(float* minZ, float* maxZ) {
  D3DVIEWPORT7 vp{};
  if (FAILED(Dev()->GetViewport(&vp))) return E_FAIL;
  if (minZ) *minZ = vp.dvMinZ;
  if (maxZ) *maxZ = vp.dvMaxZ;
  return S_OK;
}

// States set from here until qor3DAPI_EndStateBlock are recorded, not applied; the handle that
// call gives is what the apply and delete calls take.
HRESULT qor3DAPI_BeginStateBlock() { return Dev()->BeginStateBlock(); }
HRESULT qor3DAPI_EndStateBlock(DWORD* handle) { return Dev()->EndStateBlock(handle); }
HRESULT qor3DAPI_ApplyStateBlock(DWORD handle) { return Dev()->ApplyStateBlock(handle); }
HRESULT qor3DAPI_DeleteStateBlock(DWORD handle) { return Dev()->DeleteStateBlock(handle); }
HRESULT qor3DAPI_BeginScene() { return Dev()->BeginScene(); }
HRESULT qor3DAPI_EndScene() { return Dev()->EndScene(); }

HRESULT qor3DAPI_ComputeSphereVisibility(D3DVECTOR* centres, float* radii, DWORD count, DWORD* results,
                                         const D3DMATRIX* viewMatrix) {
  D3DMATRIX saved{};
  // The device tests spheres against its own current transforms, so a given view matrix has to
  // stand in for the current one during the call. Null tests with the view already set.
  if (viewMatrix) {
    Dev()->GetTransform(D3DTRANSFORMSTATE_VIEW, &saved);
    Dev()->SetTransform(D3DTRANSFORMSTATE_VIEW, const_cast<D3DMATRIX*>(viewMatrix));
  }
  const HRESULT hr = Dev()->ComputeSphereVisibility(centres, radii, count, 0, results);
  // Restored whether or not the test succeeded, and before returning, so later drawing still uses
  // the former view; hr holds the test's result meanwhile.
  if (viewMatrix) Dev()->SetTransform(D3DTRANSFORMSTATE_VIEW, &saved);
  return hr;
}
