#pragma once
// A device that records the calls the effects frame makes and forwards each
// to the platform's null device: render states, stage states, textures and
// draws, in order. Published as the kernel's device through the shared helper.
#include <cstdint>
#include <vector>

#include "support/forwarding_device.h"

namespace effecttest {

struct TraceEvent {
  enum Kind { kRenderState, kStageState, kTexture, kDraw } kind;
  uint32_t a = 0, b = 0, c = 0;  // state, value / stage, state, value / stage, texture!=null / primitive, count
};

class TraceDevice : public qortest::ForwardingDevice {
 public:
  using ForwardingDevice::ForwardingDevice;
  std::vector<TraceEvent> events;

  HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
    events.push_back({TraceEvent::kRenderState, uint32_t(s), v, 0});
    return ForwardingDevice::SetRenderState(s, v);
  }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE s, DWORD v) override {
    events.push_back({TraceEvent::kStageState, stage, uint32_t(s), v});
    return ForwardingDevice::SetTextureStageState(stage, s, v);
  }
  HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* t) override {
    events.push_back({TraceEvent::kTexture, stage, t != nullptr ? 1u : 0u, 0});
    return ForwardingDevice::SetTexture(stage, t);
  }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE t, DWORD fvf, void* v, DWORD n, DWORD f) override {
    events.push_back({TraceEvent::kDraw, uint32_t(t), n, 0});
    return ForwardingDevice::DrawPrimitive(t, fvf, v, n, f);
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE t, DWORD fvf, void* v, DWORD n, WORD* i, DWORD ni,
                               DWORD f) override {
    events.push_back({TraceEvent::kDraw, uint32_t(t), ni, 0});
    return ForwardingDevice::DrawIndexedPrimitive(t, fvf, v, n, i, ni, f);
  }
  HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE t, IDirect3DVertexBuffer7* b, DWORD s, DWORD n, DWORD f) override {
    events.push_back({TraceEvent::kDraw, uint32_t(t), n, 0});
    return ForwardingDevice::DrawPrimitiveVB(t, b, s, n, f);
  }
  HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE t, IDirect3DVertexBuffer7* b, DWORD s, DWORD n, WORD* i,
                                 DWORD ni, DWORD f) override {
    events.push_back({TraceEvent::kDraw, uint32_t(t), ni, 0});
    return ForwardingDevice::DrawIndexedPrimitiveVB(t, b, s, n, i, ni, f);
  }
};

// The null device behind a trace device, published as the kernel's device for
// as long as this object lives.
class TracedNullDevice : public qortest::ForwardedNullDevice<TraceDevice> {
 public:
  TraceDevice* trace() const { return get(); }
};

}  // namespace effecttest
