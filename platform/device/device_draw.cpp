// The device's draws: each checked (no state block recording, a known
// primitive, a format with a position, the vertex limit, every index within
// the vertices) and counted, then handed to GL (device_gl_draw.cpp).
#include <algorithm>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "device/internal.h"

namespace qorplatform {

namespace {
// The largest of count indices (0 for none). Every indexed draw checks its
// indices against its vertex count, so this runs over every index drawn:
// eight at a time where SSE2 is there (its 16-bit maximum is signed, so the
// indices are compared with their top bit flipped).
WORD HighestIndex(const WORD* indices, DWORD count) {
  WORD highest = 0;
  DWORD i = 0;
#if defined(__SSE2__)
  // Runs shorter than eight go straight to the tail loop. With count 19, two blocks cover indices
  // 0 to 15 and the tail takes 16 to 18.
  if (count >= 8) {
    // Flipping the top bit maps 0..65535 onto -32768..32767 in the same order: 0xFFFF becomes
    // 0x7FFF and 1 becomes 0x8001, so the signed maximum picks 0xFFFF.
    const __m128i flip = _mm_set1_epi16(INT16_MIN);
    __m128i lanes = flip;  // 0 with its top bit flipped
    for (; i + 8 <= count; i += 8)
      lanes = _mm_max_epi16(lanes, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i)), flip));
    WORD lane[8];
    // The lanes are flipped back before they are compared as unsigned WORDs; the running maximum
    // of the eight lanes then carries on into the tail.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), _mm_xor_si128(lanes, flip));
    for (WORD v : lane) highest = std::max(highest, v);
  }
#endif
  for (; i < count; ++i) highest = std::max(highest, indices[i]);
  return highest;
}
}  // namespace

// The order of the tests decides which error a call with several faults gets. The layout may be
// used only after D3D_OK. Draws without indices pass null and 0, which skips both index tests.
HRESULT Device::CheckDraw(D3DPRIMITIVETYPE type, DWORD fvf, DWORD vertexCount, const WORD* indices,
                          DWORD indexCount, FVFLayout* layout) {
  if (recording_) return D3DERR_INBEGINSTATEBLOCK;
  if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDPRIMITIVETYPE;
  if (!DecodeFVF(fvf, layout)) return D3DERR_INVALIDVERTEXFORMAT;
  if (vertexCount > D3DMAXNUMVERTICES) return D3DERR_TOOMANYVERTICES;
  if (indexCount && !indices) return DDERR_INVALIDPARAMS;
  // With 4 vertices an index of 3 passes and 4 fails. With no vertices every index fails, so an
  // indexed draw that passes has at least one vertex.
  if (indexCount && HighestIndex(indices, indexCount) >= vertexCount) return DDERR_INVALIDPARAMS;
  return D3D_OK;
}

// Here n is the number of vertices walked: the vertex count, or the index count for indexed draws.
// Leftovers make no primitive: 7 gives 2 list triangles or 5 strip triangles. The strip and fan
// guards keep the unsigned subtraction from wrapping when n is too small.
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
  // Tested after CheckDraw, so a bad type or format is reported first; a null pointer with no
  // vertices is accepted as an empty draw.
  if (vertexCount && !vertices) return DDERR_INVALIDPARAMS;
  if (!vertexCount) return D3D_OK;
  Count(type, vertexCount);
  // The draw is already counted here, and D3D_OK is returned even if the context can't be made
  // current and nothing is drawn.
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
  // The sum is taken in 64 bits: a start of 0xFFFFFFFF plus 2 vertices would wrap to 1 in 32 bits
  // and pass.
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
  // CheckDraw has held each index below vertexCount, so this test also keeps startVertex plus
  // index inside the buffer: start 10 with 4 vertices reaches 13 at most.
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

}  // namespace qorplatform
