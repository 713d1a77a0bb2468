#pragma once
// A device that passes every call on to the platform's null device and
// records the calls a frame trace needs: state-block recording (what each
// block holds), block applications, texture binds and draws.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "support/forwarding_device.h"

namespace terraintest {

struct TraceEvent {
  enum Kind { kApply, kDraw, kDrawBuffer, kSetTexture, kRenderState } kind;
  DWORD a = 0, b = 0;        // block handle; stage or state; primitive
  const void* pointer = nullptr;  // indices of a draw; texture of a bind
  DWORD count = 0;           // vertices of a draw; value of a render state
  // Of an indexed draw: its vertex array (a draw from memory) or its first
  // vertex in the buffer (a buffer draw), and its index count.
  const void* vertices = nullptr;
  DWORD start = 0, indexCount = 0;
};

// What one recorded block sets: (stage, stage state) -> value, textures by stage, transforms.
struct BlockContents {
  std::map<std::pair<DWORD, DWORD>, DWORD> stage;
  std::map<DWORD, const void*> textures;
  std::map<DWORD, D3DMATRIX> transforms;
};

class RecordingDevice : public qortest::ForwardingDevice {
 public:
  using ForwardingDevice::ForwardingDevice;

  std::vector<TraceEvent> events;
  std::map<DWORD, BlockContents> blocks;
  std::vector<DWORD> deleted;
  int live() const { return int(blocks.size()) - int(deleted.size()); }
  void Clear() { events.clear(); }

  HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) override {
    if (recording_) current_.transforms[s] = *m;
    return ForwardingDevice::SetTransform(s, m);
  }
  HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
    if (!recording_) events.push_back({TraceEvent::kRenderState, DWORD(s), 0, nullptr, v});
    return ForwardingDevice::SetRenderState(s, v);
  }
  HRESULT SetTextureStageState(DWORD st, D3DTEXTURESTAGESTATETYPE s, DWORD v) override {
    if (recording_) current_.stage[{st, DWORD(s)}] = v;
    return ForwardingDevice::SetTextureStageState(st, s, v);
  }
  HRESULT SetTexture(DWORD st, IDirectDrawSurface7* t) override {
    if (recording_) current_.textures[st] = t;
    else events.push_back({TraceEvent::kSetTexture, st, 0, t, 0});
    return ForwardingDevice::SetTexture(st, t);
  }
  HRESULT BeginStateBlock() override {
    recording_ = true;
    current_ = BlockContents{};
    return ForwardingDevice::BeginStateBlock();
  }
  HRESULT EndStateBlock(DWORD* h) override {
    recording_ = false;
    HRESULT hr = ForwardingDevice::EndStateBlock(h);
    if (SUCCEEDED(hr)) blocks[*h] = current_;
    return hr;
  }
  HRESULT ApplyStateBlock(DWORD h) override {
    events.push_back({TraceEvent::kApply, h, 0, nullptr, 0});
    return ForwardingDevice::ApplyStateBlock(h);
  }
  HRESULT DeleteStateBlock(DWORD h) override {
    deleted.push_back(h);
    return ForwardingDevice::DeleteStateBlock(h);
  }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE t, DWORD fvf, void* v, DWORD n, DWORD f) override {
    events.push_back({TraceEvent::kDraw, DWORD(t), fvf, nullptr, n});
    return ForwardingDevice::DrawPrimitive(t, fvf, v, n, f);
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE t, DWORD fvf, void* v, DWORD n, WORD* i, DWORD ni,
                               DWORD f) override {
    events.push_back({TraceEvent::kDraw, DWORD(t), fvf, i, n, v, 0, ni});
    return ForwardingDevice::DrawIndexedPrimitive(t, fvf, v, n, i, ni, f);
  }
  HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE t, IDirect3DVertexBuffer7* b, DWORD s, DWORD n, DWORD f) override {
    events.push_back({TraceEvent::kDrawBuffer, DWORD(t), 0, nullptr, n});
    return ForwardingDevice::DrawPrimitiveVB(t, b, s, n, f);
  }
  HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE t, IDirect3DVertexBuffer7* b, DWORD s, DWORD n, WORD* i,
                                 DWORD ni, DWORD f) override {
    events.push_back({TraceEvent::kDrawBuffer, DWORD(t), 0, i, n, nullptr, s, ni});
    return ForwardingDevice::DrawIndexedPrimitiveVB(t, b, s, n, i, ni, f);
  }

 private:
  bool recording_ = false;
  BlockContents current_;
};

// The null device wrapped by a recorder, published as the kernel's device for
// as long as this object lives.
using RecordedNullDevice = qortest::ForwardedNullDevice<RecordingDevice>;

}  // namespace terraintest
