#pragma once
// A device that passes every call on to the platform's null device and
// records the calls a frame trace needs: state-block recording (what each
// block holds), block applications, texture binds and draws.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "qor/kernel/kernel_test.h"
#include "qor/platform/device.h"

namespace terraintest {

struct TraceEvent {
  enum Kind { kApply, kDraw, kDrawBuffer, kSetTexture, kRenderState } kind;
  DWORD a = 0, b = 0;        // block handle; stage or state; primitive
  const void* pointer = nullptr;  // indices of a draw; texture of a bind
  DWORD count = 0;           // vertices of a draw; value of a render state
};

// What one recorded block sets: (stage, stage state) -> value, textures by stage, transforms.
struct BlockContents {
  std::map<std::pair<DWORD, DWORD>, DWORD> stage;
  std::map<DWORD, const void*> textures;
  std::map<DWORD, D3DMATRIX> transforms;
};

class RecordingDevice : public IDirect3DDevice7 {
 public:
  explicit RecordingDevice(IDirect3DDevice7* inner) : in_(inner) { in_->AddRef(); }

  std::vector<TraceEvent> events;
  std::map<DWORD, BlockContents> blocks;
  std::vector<DWORD> deleted;
  int live() const { return int(blocks.size()) - int(deleted.size()); }
  void Clear() { events.clear(); }

  HRESULT QueryInterface(REFIID riid, void** object) override { return in_->QueryInterface(riid, object); }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG r = --refs_;
    if (!r) {
      in_->Release();
      delete this;
    }
    return r;
  }
  HRESULT GetCaps(D3DDEVICEDESC7* d) override { return in_->GetCaps(d); }
  HRESULT GetDirect3D(IDirect3D7** d) override { return in_->GetDirect3D(d); }
  HRESULT GetRenderTarget(IDirectDrawSurface7** t) override { return in_->GetRenderTarget(t); }
  HRESULT BeginScene() override { return in_->BeginScene(); }
  HRESULT EndScene() override { return in_->EndScene(); }
  HRESULT Clear(DWORD n, D3DRECT* r, DWORD f, D3DCOLOR c, float z, DWORD s) override {
    return in_->Clear(n, r, f, c, z, s);
  }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) override {
    if (recording_) current_.transforms[s] = *m;
    return in_->SetTransform(s, m);
  }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) override { return in_->GetTransform(s, m); }
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) override { return in_->MultiplyTransform(s, m); }
  HRESULT SetViewport(D3DVIEWPORT7* v) override { return in_->SetViewport(v); }
  HRESULT GetViewport(D3DVIEWPORT7* v) override { return in_->GetViewport(v); }
  HRESULT SetMaterial(D3DMATERIAL7* m) override { return in_->SetMaterial(m); }
  HRESULT GetMaterial(D3DMATERIAL7* m) override { return in_->GetMaterial(m); }
  HRESULT SetLight(DWORD i, D3DLIGHT7* l) override { return in_->SetLight(i, l); }
  HRESULT GetLight(DWORD i, D3DLIGHT7* l) override { return in_->GetLight(i, l); }
  HRESULT LightEnable(DWORD i, BOOL e) override { return in_->LightEnable(i, e); }
  HRESULT GetLightEnable(DWORD i, BOOL* e) override { return in_->GetLightEnable(i, e); }
  HRESULT SetClipPlane(DWORD i, float* p) override { return in_->SetClipPlane(i, p); }
  HRESULT GetClipPlane(DWORD i, float* p) override { return in_->GetClipPlane(i, p); }
  HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
    if (!recording_) events.push_back({TraceEvent::kRenderState, DWORD(s), 0, nullptr, v});
    return in_->SetRenderState(s, v);
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) override { return in_->GetRenderState(s, v); }
  HRESULT SetTextureStageState(DWORD st, D3DTEXTURESTAGESTATETYPE s, DWORD v) override {
    if (recording_) current_.stage[{st, DWORD(s)}] = v;
    return in_->SetTextureStageState(st, s, v);
  }
  HRESULT GetTextureStageState(DWORD st, D3DTEXTURESTAGESTATETYPE s, DWORD* v) override {
    return in_->GetTextureStageState(st, s, v);
  }
  HRESULT SetTexture(DWORD st, IDirectDrawSurface7* t) override {
    if (recording_) current_.textures[st] = t;
    else events.push_back({TraceEvent::kSetTexture, st, 0, t, 0});
    return in_->SetTexture(st, t);
  }
  HRESULT GetTexture(DWORD st, IDirectDrawSurface7** t) override { return in_->GetTexture(st, t); }
  HRESULT PreLoad(IDirectDrawSurface7* t) override { return in_->PreLoad(t); }
  HRESULT ValidateDevice(DWORD* p) override { return in_->ValidateDevice(p); }
  HRESULT BeginStateBlock() override {
    recording_ = true;
    current_ = BlockContents{};
    return in_->BeginStateBlock();
  }
  HRESULT EndStateBlock(DWORD* h) override {
    recording_ = false;
    HRESULT hr = in_->EndStateBlock(h);
    if (SUCCEEDED(hr)) blocks[*h] = current_;
    return hr;
  }
  HRESULT ApplyStateBlock(DWORD h) override {
    events.push_back({TraceEvent::kApply, h, 0, nullptr, 0});
    return in_->ApplyStateBlock(h);
  }
  HRESULT CaptureStateBlock(DWORD h) override { return in_->CaptureStateBlock(h); }
  HRESULT DeleteStateBlock(DWORD h) override {
    deleted.push_back(h);
    return in_->DeleteStateBlock(h);
  }
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE t, DWORD* h) override { return in_->CreateStateBlock(t, h); }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE t, DWORD fvf, void* v, DWORD n, DWORD f) override {
    events.push_back({TraceEvent::kDraw, DWORD(t), fvf, nullptr, n});
    return in_->DrawPrimitive(t, fvf, v, n, f);
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE t, DWORD fvf, void* v, DWORD n, WORD* i, DWORD ni,
                               DWORD f) override {
    events.push_back({TraceEvent::kDraw, DWORD(t), fvf, i, n});
    return in_->DrawIndexedPrimitive(t, fvf, v, n, i, ni, f);
  }
  HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE t, IDirect3DVertexBuffer7* b, DWORD s, DWORD n, DWORD f) override {
    events.push_back({TraceEvent::kDrawBuffer, DWORD(t), 0, nullptr, n});
    return in_->DrawPrimitiveVB(t, b, s, n, f);
  }
  HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE t, IDirect3DVertexBuffer7* b, DWORD s, DWORD n, WORD* i,
                                 DWORD ni, DWORD f) override {
    events.push_back({TraceEvent::kDrawBuffer, DWORD(t), 0, i, n});
    return in_->DrawIndexedPrimitiveVB(t, b, s, n, i, ni, f);
  }
  HRESULT ComputeSphereVisibility(D3DVECTOR* c, float* r, DWORD n, DWORD f, DWORD* res) override {
    return in_->ComputeSphereVisibility(c, r, n, f, res);
  }
  HRESULT SetClipStatus(D3DCLIPSTATUS* s) override { return in_->SetClipStatus(s); }
  HRESULT GetClipStatus(D3DCLIPSTATUS* s) override { return in_->GetClipStatus(s); }

 private:
  ~RecordingDevice() override = default;
  IDirect3DDevice7* in_;
  ULONG refs_ = 1;
  bool recording_ = false;
  BlockContents current_;
};

// The null device wrapped by a recorder, published as the kernel's device for
// as long as this object lives.
class RecordedNullDevice {
 public:
  RecordedNullDevice() {
    IDirectDraw7* dd = nullptr;
    IDirect3D7* d3d = nullptr;
    IDirect3DDevice7* device = nullptr;
    if (SUCCEEDED(qorDevice_CreateNull(&dd, &d3d, &device))) {
      recorder_ = new RecordingDevice(device);
      qorKernelTest_PublishDevices(dd, d3d, recorder_);
    }
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (dd) dd->Release();
  }
  RecordedNullDevice(const RecordedNullDevice&) = delete;
  RecordedNullDevice& operator=(const RecordedNullDevice&) = delete;
  ~RecordedNullDevice() {
    qorKernelTest_PublishDevices(nullptr, nullptr, nullptr);
    if (recorder_) recorder_->Release();
  }
  RecordingDevice* operator->() const { return recorder_; }
  RecordingDevice* get() const { return recorder_; }

 private:
  RecordingDevice* recorder_ = nullptr;
};

}  // namespace terraintest
