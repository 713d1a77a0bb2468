#pragma once
// Reading a flexible vertex format: where each part of a vertex lies and how
// many bytes the whole vertex takes. The device, the GL port and the model's
// meshes all read formats through this one table; each keeps its own list of
// the formats it refuses (this reading refuses only more than eight texture
// sets).
#include <cstdint>

#include "qor/platform/device.h"

// Bytes of the position part by the format's position code (D3DFVF_POSITION_MASK
// >> 1): none, x y z, x y z rhw, then x y z with one to five blend weights.
inline constexpr uint32_t kQorPositionBytes[8] = {0, 12, 16, 16, 20, 24, 28, 32};
// Coordinates of a texture set by its two-bit size code (D3DFVF_TEXCOORDSIZEn).
inline constexpr int kQorTexCoordsOfCode[4] = {2, 3, 4, 1};

struct QORVERTEXLAYOUT {
  uint32_t position = 0;  // the position code: 0, D3DFVF_XYZ, D3DFVF_XYZRHW or D3DFVF_XYZB1..D3DFVF_XYZB5
  int weights = 0;        // blend weights after x, y, z (D3DFVF_XYZB1..D3DFVF_XYZB5: 1..5)
  int normal = -1, diffuse = -1, specular = -1;  // byte offsets, -1 when absent
  int texCount = 0;
  int texOffset[8] = {};
  int texDims[8] = {};  // coordinates of each texture set, 1..4
  uint32_t size = 0;    // bytes of one vertex
};

// The layout of fvf into *out; false (and *out untouched) when the format names
// more than eight texture sets. Reserved bits are passed over, a reserved word
// (D3DFVF_RESERVED1) takes four bytes before the colours.
constexpr bool qorVertexFormat_Layout(uint32_t fvf, QORVERTEXLAYOUT* out) {
  const uint32_t texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (texCount > 8) return false;
  QORVERTEXLAYOUT l;
  l.position = fvf & D3DFVF_POSITION_MASK;
  if (l.position > D3DFVF_XYZRHW) l.weights = int((l.position - D3DFVF_XYZRHW) / 2);
  int offset = int(kQorPositionBytes[l.position >> 1]);
  if (fvf & D3DFVF_NORMAL) l.normal = offset, offset += 12;
  if (fvf & D3DFVF_RESERVED1) offset += 4;
  if (fvf & D3DFVF_DIFFUSE) l.diffuse = offset, offset += 4;
  if (fvf & D3DFVF_SPECULAR) l.specular = offset, offset += 4;
  l.texCount = int(texCount);
  for (uint32_t i = 0; i < texCount; ++i) {
    l.texOffset[i] = offset;
    l.texDims[i] = kQorTexCoordsOfCode[(fvf >> (16 + 2 * i)) & 3];
    offset += 4 * l.texDims[i];
  }
  l.size = uint32_t(offset);
  *out = l;
  return true;
}

// Bytes of one vertex of format fvf, 0 when the format names more than eight
// texture sets; usable in constant expressions, so a vertex record can be tied
// to its format where it is declared.
constexpr uint32_t qorVertexFormat_Size(uint32_t fvf) {
  QORVERTEXLAYOUT l;
  return qorVertexFormat_Layout(fvf, &l) ? l.size : 0;
}

// The fixed-layout vertices and the formats they are read by.
static_assert(sizeof(D3DVERTEX) == qorVertexFormat_Size(D3DFVF_VERTEX));
static_assert(sizeof(D3DLVERTEX) == qorVertexFormat_Size(D3DFVF_LVERTEX));
static_assert(sizeof(D3DTLVERTEX) == qorVertexFormat_Size(D3DFVF_TLVERTEX));
static_assert(sizeof(QORSCREENVERTEX) == qorVertexFormat_Size(QORFVF_SCREENVERTEX));
static_assert(sizeof(QORWORLDVERTEX) == qorVertexFormat_Size(QORFVF_WORLDVERTEX));
