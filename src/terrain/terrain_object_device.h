#pragma once
// The terrain objects' door to the device: the few direct device calls their
// drawing makes (stage and render states, the world transform, indexed draws).
// Everything else goes through the kernel's 3D API and 3D stream exports. The
// values are the platform's own Direct3D constants (qor/platform/device.h).
#include <cstdint>

#include "qor/kernel/globals.h"
#include "qor/platform/device.h"

namespace qorterrain {

// Every call does nothing (reads give 0 or identity) while no device is published.
inline bool ObjectDevicePresent() { return g_pD3DDev != nullptr; }

inline void ObjectSetStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t value) {
  if (g_pD3DDev) g_pD3DDev->SetTextureStageState(stage, state, value);
}

inline void ObjectSetRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
  if (g_pD3DDev) g_pD3DDev->SetRenderState(state, value);
}

inline void ObjectGetWorld(D3DMATRIX* m) {
  *m = D3DMATRIX{};
  m->_11 = m->_22 = m->_33 = m->_44 = 1.0f;
  if (g_pD3DDev) g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_WORLD, m);
}

inline void ObjectSetWorld(const D3DMATRIX* m) {
  if (g_pD3DDev) g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_WORLD, const_cast<D3DMATRIX*>(m));
}

// One indexed triangle list of position, colour and one texture pair (24-byte) vertices.
inline HRESULT ObjectDrawColouredTriangles(void* vertices, uint32_t vertexCount, uint16_t* indices,
                                           uint32_t indexCount) {
  if (!g_pD3DDev) return E_FAIL;
  return g_pD3DDev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, vertices,
                                         vertexCount, indices, indexCount, 0);
}

}  // namespace qorterrain
