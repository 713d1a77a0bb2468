#pragma once
// Plain records and values of DirectDraw 7 and Direct3D 7 that cross modules:
// vectors, matrices, colours, surface descriptions, pixel formats, viewport,
// light and material. The numbers are Direct3D 7's.
#include "qor/platform/types.h"

typedef float D3DVALUE;
typedef uint32_t D3DCOLOR;

#define D3DRGBA(r, g, b, a) \
  ((D3DCOLOR)((((uint32_t)((a) * 255.0f)) << 24) | (((uint32_t)((r) * 255.0f)) << 16) | \
              (((uint32_t)((g) * 255.0f)) << 8) | ((uint32_t)((b) * 255.0f))))
#define D3DRGB(r, g, b) D3DRGBA(r, g, b, 1.0f)
#define RGBA_MAKE(r, g, b, a) ((D3DCOLOR)(((uint32_t)(a) << 24) | ((uint32_t)(r) << 16) | ((uint32_t)(g) << 8) | (uint32_t)(b)))
#define RGB_MAKE(r, g, b) RGBA_MAKE(r, g, b, 0xff)
#define RGBA_GETALPHA(c) ((uint32_t)(c) >> 24)
#define RGBA_GETRED(c) (((uint32_t)(c) >> 16) & 0xff)
#define RGBA_GETGREEN(c) (((uint32_t)(c) >> 8) & 0xff)
#define RGBA_GETBLUE(c) ((uint32_t)(c) & 0xff)

#define MAKEFOURCC(a, b, c, d) \
  ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))

struct D3DVECTOR {
  float x, y, z;
};
static_assert(sizeof(D3DVECTOR) == 12);

// Row-major, row vectors: translation in _41.._43 (elements 12..14).
struct D3DMATRIX {
  float _11, _12, _13, _14;
  float _21, _22, _23, _24;
  float _31, _32, _33, _34;
  float _41, _42, _43, _44;
};
static_assert(sizeof(D3DMATRIX) == 64);

struct D3DCOLORVALUE {
  float r, g, b, a;
};

struct D3DRECT {
  LONG x1, y1, x2, y2;
};

struct D3DVIEWPORT7 {
  DWORD dwX, dwY, dwWidth, dwHeight;
  float dvMinZ, dvMaxZ;
};

struct D3DMATERIAL7 {
  D3DCOLORVALUE diffuse, ambient, specular, emissive;
  float power;
};
static_assert(sizeof(D3DMATERIAL7) == 68);

enum D3DLIGHTTYPE : uint32_t { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

struct D3DLIGHT7 {
  D3DLIGHTTYPE dltType;
  D3DCOLORVALUE dcvDiffuse, dcvSpecular, dcvAmbient;
  D3DVECTOR dvPosition, dvDirection;
  float dvRange, dvFalloff, dvAttenuation0, dvAttenuation1, dvAttenuation2, dvTheta, dvPhi;
};
static_assert(sizeof(D3DLIGHT7) == 104);

struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue, dwColorSpaceHighValue;
};

struct DDPIXELFORMAT {
  DWORD dwSize;  // 32
  DWORD dwFlags;
  DWORD dwFourCC;
  DWORD dwRGBBitCount;
  DWORD dwRBitMask, dwGBitMask, dwBBitMask, dwRGBAlphaBitMask;
};
static_assert(sizeof(DDPIXELFORMAT) == 32);

struct DDSCAPS2 {
  DWORD dwCaps, dwCaps2, dwCaps3, dwCaps4;
};

// In memory the surface pointer is a real pointer, so the record is larger than
// the 124 bytes it takes in a file; use the byte converters for files.
struct DDSURFACEDESC2 {
  DWORD dwSize;  // 124 as on the original
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  union { LONG lPitch; DWORD dwLinearSize; };
  union { DWORD dwBackBufferCount; DWORD dwDepth; };
  union { DWORD dwMipMapCount; DWORD dwRefreshRate; };
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  void* lpSurface;
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  union { DDPIXELFORMAT ddpfPixelFormat; DWORD dwFVF; };
  DDSCAPS2 ddsCaps;
  DWORD dwTextureStage;
};
#define QOR_DDSD_FILE_SIZE 124
// Reads a description from its 124-byte file layout (surface pointer set to null)
// and writes one into that layout (surface pointer written as 0).
QORPLATFORM_API void qorDDSD_FromBytes(const uint8_t bytes[QOR_DDSD_FILE_SIZE], DDSURFACEDESC2* desc);
QORPLATFORM_API void qorDDSD_ToBytes(const DDSURFACEDESC2* desc, uint8_t bytes[QOR_DDSD_FILE_SIZE]);

// Surface description flags
#define DDSD_CAPS 0x00000001u
#define DDSD_HEIGHT 0x00000002u
#define DDSD_WIDTH 0x00000004u
#define DDSD_PITCH 0x00000008u
#define DDSD_BACKBUFFERCOUNT 0x00000020u
#define DDSD_ZBUFFERBITDEPTH 0x00000040u
#define DDSD_ALPHABITDEPTH 0x00000080u
#define DDSD_LPSURFACE 0x00000800u
#define DDSD_PIXELFORMAT 0x00001000u
#define DDSD_CKDESTOVERLAY 0x00002000u
#define DDSD_CKDESTBLT 0x00004000u
#define DDSD_CKSRCOVERLAY 0x00008000u
#define DDSD_CKSRCBLT 0x00010000u
#define DDSD_MIPMAPCOUNT 0x00020000u
#define DDSD_REFRESHRATE 0x00040000u
#define DDSD_LINEARSIZE 0x00080000u
#define DDSD_TEXTURESTAGE 0x00100000u
#define DDSD_FVF 0x00200000u
#define DDSD_SRCVBHANDLE 0x00400000u
#define DDSD_DEPTH 0x00800000u

// Pixel format flags
#define DDPF_ALPHAPIXELS 0x00000001u
#define DDPF_ALPHA 0x00000002u
#define DDPF_FOURCC 0x00000004u
#define DDPF_PALETTEINDEXED8 0x00000020u
#define DDPF_RGB 0x00000040u
#define DDPF_ZBUFFER 0x00000400u
#define DDPF_LUMINANCE 0x00020000u

// Surface capabilities
#define DDSCAPS_ALPHA 0x00000002u
#define DDSCAPS_BACKBUFFER 0x00000004u
#define DDSCAPS_COMPLEX 0x00000008u
#define DDSCAPS_FLIP 0x00000010u
#define DDSCAPS_FRONTBUFFER 0x00000020u
#define DDSCAPS_OFFSCREENPLAIN 0x00000040u
#define DDSCAPS_PRIMARYSURFACE 0x00000200u
#define DDSCAPS_SYSTEMMEMORY 0x00000800u
#define DDSCAPS_TEXTURE 0x00001000u
#define DDSCAPS_3DDEVICE 0x00002000u
#define DDSCAPS_VIDEOMEMORY 0x00004000u
#define DDSCAPS_ZBUFFER 0x00020000u
#define DDSCAPS_MIPMAP 0x00400000u
#define DDSCAPS_LOCALVIDMEM 0x10000000u
#define DDSCAPS2_TEXTUREMANAGE 0x00000010u
#define DDSCAPS2_D3DTEXTUREMANAGE 0x00020000u

#define FOURCC_DXT1 MAKEFOURCC('D', 'X', 'T', '1')
#define FOURCC_DXT2 MAKEFOURCC('D', 'X', 'T', '2')
#define FOURCC_DXT3 MAKEFOURCC('D', 'X', 'T', '3')
#define FOURCC_DXT4 MAKEFOURCC('D', 'X', 'T', '4')
#define FOURCC_DXT5 MAKEFOURCC('D', 'X', 'T', '5')
