/*
 * Wraps one device in another that hands each call straight to it, and lends the wrapper to the
 * kernel for the span of a scope. Two reference counts are in play: the wrapper counts its own
 * users, and holds a single reference on the inner device from its constructor to its destructor.
 * The scope object makes the null device, wraps it, publishes the wrapper and drops its own
 * creation references, so the wrapper alone carries its hold on the device from then on. On the
 * way out it withdraws the publication before it lets the wrapper go.
 */
#pragma once
// A device that passes every call on to another device (the platform's null
// device in tests), for test devices that watch some of the calls: derive from
// ForwardingDevice, override the calls to watch and call the base's version.
// ForwardedNullDevice<D> wraps the null device in a D and publishes it as the
// kernel's device for as long as it lives.
#include "qor/kernel/kernel_test.h"
#include "qor/platform/device.h"

namespace qortest {

// Objects must come from new, because the last Release deletes them. The maker owns the first
// reference and gives it back with Release.
class ForwardingDevice : public IDirect3DDevice7 {
 public:
  explicit ForwardingDevice(IDirect3DDevice7* inner) : inner_(inner) { inner_->AddRef(); }
  // A copy would share inner_ without a reference of its own, and the two destructors would
  // release it twice.
  ForwardingDevice(const ForwardingDevice&) = delete;
  ForwardingDevice& operator=(const ForwardingDevice&) = delete;

  // The answer comes from the inner device, which does not know of this wrapper.
  HRESULT QueryInterface(REFIID riid, void** object) override { return inner_->QueryInterface(riid, object); }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetCaps(D3DDEVICEDESC7* d) override { return inner_->GetCaps(d); }
  HRESULT GetDirect3D(IDirect3D7** d) override { return inner_->GetDirect3D(d); }
  HRESULT GetRenderTarget(IDirectDrawSurface7** t) override { return inner_->GetRenderTarget(t); }
  HRESULT BeginScene() override { return inner_->BeginScene(); }
  HRESULT EndScene() override { return inner_->EndScene(); }
  HRESULT Clear(DWORD n, D3DRECT* r, DWORD f, D3DCOLOR c, float z, DWORD s) override {
    return inner_->Clear(n, r, f, c, z, s);
  }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) override { return inner_->SetTransform(s, m); }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) override { return inner_->GetTransform(s, m); }
  // Goes to the inner device as a call of its own, so an override of SetTransform does not see it.
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) override {
    return inner_->MultiplyTransform(s, m);
  }
  HRESULT SetViewport(D3DVIEWPORT7* v) override { return inner_->SetViewport(v); }
  HRESULT GetViewport(D3DVIEWPORT7* v) override { return inner_->GetViewport(v); }
  HRESULT SetMaterial(D3DMATERIAL7* m) override { return inner_->SetMaterial(m); }
  HRESULT GetMaterial(D3DMATERIAL7* m) override { return inner_->GetMaterial(m); }
  HRESULT SetLight(DWORD i, D3DLIGHT7* l) override { return inner_->SetLight(i, l); }
  HRESULT GetLight(DWORD i, D3DLIGHT7* l) override { return inner_->GetLight(i, l); }
  HRESULT LightEnable(DWORD i, BOOL e) override { return inner_->LightEnable(i, e); }
  HRESULT GetLightEnable(DWORD i, BOOL* e) override { return inner_->GetLightEnable(i, e); }
  HRESULT SetClipPlane(DWORD i, float* p) override { return inner_->SetClipPlane(i, p); }
  HRESULT GetClipPlane(DWORD i, float* p) override { return inner_->GetClipPlane(i, p); }
  HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override { return inner_->SetRenderState(s, v); }
  HRESULT GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) override { return inner_->GetRenderState(s, v); }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE s, DWORD v) override {
    return inner_->SetTextureStageState(stage, s, v);
  }
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE s, DWORD* v) override {
    return inner_->GetTextureStageState(stage, s, v);
  }
  HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* t) override { return inner_->SetTexture(stage, t); }
  HRESULT GetTexture(DWORD stage, IDirectDrawSurface7** t) override { return inner_->GetTexture(stage, t); }
  HRESULT PreLoad(IDirectDrawSurface7* t) override { return inner_->PreLoad(t); }
  HRESULT ValidateDevice(DWORD* p) override { return inner_->ValidateDevice(p); }
  HRESULT BeginStateBlock() override { return inner_->BeginStateBlock(); }
  HRESULT EndStateBlock(DWORD* h) override { return inner_->EndStateBlock(h); }
  // States the block sets change inside the inner device and do not pass through SetRenderState or
  // the other setters here.
  HRESULT ApplyStateBlock(DWORD h) override { return inner_->ApplyStateBlock(h); }
  HRESULT CaptureStateBlock(DWORD h) override { return inner_->CaptureStateBlock(h); }
  HRESULT DeleteStateBlock(DWORD h) override { return inner_->DeleteStateBlock(h); }
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE t, DWORD* h) override { return inner_->CreateStateBlock(t, h); }
  // The four draw calls are forwarded separately; a device that watches all drawing must override
  // each of them.
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE t, DWORD fvf, void* v, DWORD n, DWORD f) override {
    return inner_->DrawPrimitive(t, fvf, v, n, f);
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE t, DWORD fvf, void* v, DWORD n, WORD* i, DWORD ni,
                               DWORD f) override {
    return inner_->DrawIndexedPrimitive(t, fvf, v, n, i, ni, f);
  }
  HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE t, IDirect3DVertexBuffer7* b, DWORD s, DWORD n, DWORD f) override {
    return inner_->DrawPrimitiveVB(t, b, s, n, f);
  }
  HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE t, IDirect3DVertexBuffer7* b, DWORD s, DWORD n, WORD* i,
                                 DWORD ni, DWORD f) override {
    return inner_->DrawIndexedPrimitiveVB(t, b, s, n, i, ni, f);
  }
  HRESULT ComputeSphereVisibility(D3DVECTOR* c, float* r, DWORD n, DWORD f, DWORD* res) override {
    return inner_->ComputeSphereVisibility(c, r, n, f, res);
  }
  HRESULT SetClipStatus(D3DCLIPSTATUS* s) override { return inner_->SetClipStatus(s); }
  HRESULT GetClipStatus(D3DCLIPSTATUS* s) override { return inner_->GetClipStatus(s); }

 protected:
  ~ForwardingDevice() override { inner_->Release(); }

 private:
  IDirect3DDevice7* inner_;
  // Starts at 1 for the maker, so new followed by one Release destroys the object.
  ULONG refs_ = 1;
};

// The null device wrapped by a D (a ForwardingDevice), published as the
// kernel's device for as long as this object lives. get() is null when the
// null device could not be made.
template <class D>
class ForwardedNullDevice {
 public:
  ForwardedNullDevice() {
    IDirectDraw7* dd = nullptr;
    IDirect3D7* d3d = nullptr;
    IDirect3DDevice7* device = nullptr;
    if (SUCCEEDED(qorDevice_CreateNull(&dd, &d3d, &device))) {
      // D takes its own reference here: a device made with a count of 1 goes to 2, and the Release
      // below brings it back to 1, held by the wrapper.
      device_ = new D(device);
      qorKernelTest_PublishDevices(dd, d3d, device_);
    }
    // Runs after failure too, hence the null checks; device_ then stays null and nothing has been
    // published.
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (dd) dd->Release();
  }
  // A second copy would release device_ again and withdraw the publication while the first still
  // lives.
  ForwardedNullDevice(const ForwardedNullDevice&) = delete;
  ForwardedNullDevice& operator=(const ForwardedNullDevice&) = delete;
  ~ForwardedNullDevice() {
    // Withdrawn first, so that the kernel is not left with a pointer to a deleted device. This
    // happens even if construction failed, and it publishes nulls, not whatever was there before.
    qorKernelTest_PublishDevices(nullptr, nullptr, nullptr);
    if (device_) device_->Release();
  }
  // Not checked for null; test get() before the first use.
  D* operator->() const { return device_; }
  // Lends the pointer without adding a reference, so a caller who keeps it beyond this object
  // needs its own AddRef.
  D* get() const { return device_; }

 private:
  D* device_ = nullptr;
};

}  // namespace qortest
