#pragma once
// The head of a 32-bit DDS texture with alpha (A8R8G8B8, no mip levels), as the
// sample tools write their small textures: the magic "DDS " and the surface
// description of width x height pixels. The caller appends the pixels, rows
// from the top, 4 bytes each: blue, green, red, alpha.
#include <cstdint>
#include <vector>

#include "qor/platform/d3dtypes.h"

namespace qortool {

inline std::vector<uint8_t> ArgbDdsHeader(int width, int height) {
  DDSURFACEDESC2 d{};
  d.dwSize = QOR_DDSD_FILE_SIZE;
  d.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
  d.dwWidth = DWORD(width), d.dwHeight = DWORD(height);
  d.lPitch = width * 4;
  d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  d.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
  d.ddpfPixelFormat.dwRGBBitCount = 32;
  d.ddpfPixelFormat.dwRBitMask = 0x00FF0000, d.ddpfPixelFormat.dwGBitMask = 0x0000FF00;
  d.ddpfPixelFormat.dwBBitMask = 0x000000FF, d.ddpfPixelFormat.dwRGBAlphaBitMask = 0xFF000000;
  d.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
  std::vector<uint8_t> bytes = {'D', 'D', 'S', ' '};
  bytes.resize(4 + QOR_DDSD_FILE_SIZE);
  qorDDSD_ToBytes(&d, bytes.data() + 4);
  return bytes;
}

}  // namespace qortool
