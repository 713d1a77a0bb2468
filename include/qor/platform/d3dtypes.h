/*
 * Gives modules one shared binary layout for graphics data, with almost no logic beyond packing
 * colours and comparing identifiers. Size assertions pin many of the records, so a field added or
 * reordered there stops the build instead of shifting data between modules. Records with a flags
 * field work together with the bit constants: the caller sets bits to say which fields hold
 * values, and the reader looks at those first. Constants belong to one particular field or call,
 * and the same number recurs in different groups, so mixing groups compiles but means something
 * else. The surface description is the exception in layout, since it holds a real pointer and
 * passes through a pair of byte converters for files.
 */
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
// Takes integers 0..255 with alpha last, yet stores alpha highest: RGBA_MAKE(0x12, 0x34, 0x56,
// 0x78) is 0x78123456. The arguments are not masked, so a value above 255 changes the neighbouring
// channel.
#define RGBA_MAKE(r, g, b, a) ((D3DCOLOR)(((uint32_t)(a) << 24) | ((uint32_t)(r) << 16) | ((uint32_t)(g) << 8) | (uint32_t)(b)))
#define RGB_MAKE(r, g, b) RGBA_MAKE(r, g, b, 0xff)
// No mask is needed here: the unsigned shift by 24 leaves just the top eight bits.
#define RGBA_GETALPHA(c) ((uint32_t)(c) >> 24)
#define RGBA_GETRED(c) (((uint32_t)(c) >> 16) & 0xff)
#define RGBA_GETGREEN(c) (((uint32_t)(c) >> 8) & 0xff)
#define RGBA_GETBLUE(c) ((uint32_t)(c) & 0xff)

// The first character lands in the lowest byte, so 'D','X','T','1' gives 0x31545844, which reads
// "DXT1" in little-endian memory. The BYTE casts stop a negative char from sign-extending over the
// higher bytes.
#define MAKEFOURCC(a, b, c, d) \
  ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))

// Interface identifiers (QueryInterface, CreateDevice).
#ifndef QOR_GUID_DEFINED
#define QOR_GUID_DEFINED
struct GUID {
  uint32_t Data1;
  uint16_t Data2, Data3;
  uint8_t Data4[8];
};
// Compares by value, field by field, so two separate copies of an identifier are equal wherever
// they are stored.
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFIID;
typedef const GUID& REFCLSID;
#endif

struct D3DVECTOR {
  float x, y, z;
};
// Three floats without padding, so an array of vectors can be walked as a plain float array with a
// stride of 3.
static_assert(sizeof(D3DVECTOR) == 12);

// Row-major, row vectors: translation in _41.._43 (elements 12..14).
struct D3DMATRIX {
  // Field _RC is element (R - 1) * 4 + (C - 1) of the 16 floats: _43 is 3 * 4 + 2 = 14, the z
  // translation.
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

// The fixed 32-bit base keeps the type at four bytes, which the size of D3DLIGHT7 relies on: 4 + 3
// * 16 + 2 * 12 + 7 * 4 = 104. Values start at 1, so a zero-filled light has no valid type until
// one is set.
enum D3DLIGHTTYPE : uint32_t { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

struct D3DLIGHT7 {
  D3DLIGHTTYPE dltType;
  D3DCOLORVALUE dcvDiffuse, dcvSpecular, dcvAmbient;
  D3DVECTOR dvPosition, dvDirection;
  float dvRange, dvFalloff, dvAttenuation0, dvAttenuation1, dvAttenuation2, dvTheta, dvPhi;
};
static_assert(sizeof(D3DLIGHT7) == 104);

// An inclusive range of raw pixel values in the surface's own format; a key for a single colour
// sets both ends to the same value.
struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue, dwColorSpaceHighValue;
};

struct DDPIXELFORMAT {
  DWORD dwSize;  // 32
  DWORD dwFlags;
  DWORD dwFourCC;
  // Bits of the whole pixel, alpha included: A8R8G8B8 has 32 here, not 24. The masks below then
  // locate each channel within it.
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
  // Do not fill this with sizeof: with 8-byte pointers the record takes 136 bytes in memory,
  // through the wider pointer and its alignment.
  DWORD dwSize;  // 124 as on the original
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  // Each union shares one slot, and dwFlags tells which member is meant: DDSD_PITCH for bytes per
  // row, DDSD_LINEARSIZE for the total bytes of compressed data. Step between rows by the pitch,
  // not by width times pixel size, since rows may be padded.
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
// 31 four-byte values: nine before the pointer, one for the pointer, eight for the colour keys,
// eight for the pixel format, four for the capabilities and one for the texture stage.
#define QOR_DDSD_FILE_SIZE 124
// Reads a description from its 124-byte file layout (surface pointer set to null)
// and writes one into that layout (surface pointer written as 0).
QORPLATFORM_API void qorDDSD_FromBytes(const uint8_t bytes[QOR_DDSD_FILE_SIZE], DDSURFACEDESC2* desc);
QORPLATFORM_API void qorDDSD_ToBytes(const DDSURFACEDESC2* desc, uint8_t bytes[QOR_DDSD_FILE_SIZE]);

// Surface description flags
#define DDSD_CAPS 0x00000001u
// Flags combine with OR: a request giving capabilities, size and pixel format carries 0x1 | 0x2 |
// 0x4 | 0x1000 = 0x1007.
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
// The DDSCAPS2_ bits go into dwCaps2, not dwCaps, where they would be misread: 0x10 there is
// DDSCAPS_FLIP and 0x20000 is DDSCAPS_ZBUFFER.
#define DDSCAPS2_TEXTUREMANAGE 0x00000010u
#define DDSCAPS2_D3DTEXTUREMANAGE 0x00020000u

#define FOURCC_DXT1 MAKEFOURCC('D', 'X', 'T', '1')
#define FOURCC_DXT2 MAKEFOURCC('D', 'X', 'T', '2')
#define FOURCC_DXT3 MAKEFOURCC('D', 'X', 'T', '3')
#define FOURCC_DXT4 MAKEFOURCC('D', 'X', 'T', '4')
#define FOURCC_DXT5 MAKEFOURCC('D', 'X', 'T', '5')

// Further pixel format and surface flags
#define DDPF_ZPIXELS 0x00002000u
#define DDPF_STENCILBUFFER 0x00004000u
#define DDPF_BUMPDUDV 0x00080000u
#define DDSCAPS_OVERLAY 0x00000080u
#define DDSCAPS_OWNDC 0x00040000u
#define DDSCAPS_ALLOCONLOAD 0x04000000u
#define DDSCAPS_NONLOCALVIDMEM 0x20000000u
#define DDSCAPS2_HINTDYNAMIC 0x00000004u
#define DDSCAPS2_HINTSTATIC 0x00000008u
#define DDSCAPS2_MIPMAPSUBLEVEL 0x00010000u
#define DDSCAPS2_CUBEMAP 0x00000200u

// Lock flags
#define DDLOCK_SURFACEMEMORYPTR 0x00000000u
#define DDLOCK_WAIT 0x00000001u
#define DDLOCK_EVENT 0x00000002u
#define DDLOCK_READONLY 0x00000010u
#define DDLOCK_WRITEONLY 0x00000020u
#define DDLOCK_NOSYSLOCK 0x00000800u
#define DDLOCK_NOOVERWRITE 0x00001000u
#define DDLOCK_DISCARDCONTENTS 0x00002000u
// The same bit as DDLOCK_DISCARDCONTENTS, so code that tests it cannot tell the two names apart.
#define DDLOCK_OKTOSWAP 0x00002000u
#define DDLOCK_DONOTWAIT 0x00004000u

// Blit flags
#define DDBLT_COLORFILL 0x00000400u
#define DDBLT_DDFX 0x00000800u
#define DDBLT_KEYDEST 0x00002000u
#define DDBLT_KEYSRC 0x00008000u
#define DDBLT_ROP 0x00020000u
#define DDBLT_WAIT 0x01000000u
#define DDBLT_DEPTHFILL 0x02000000u
#define DDBLT_DONOTWAIT 0x08000000u
// The DDBLTFAST_ flags are a separate set for BltFast: waiting is 0x10 here but 0x01000000 for
// Blt. This one is zero, so it cannot be tested with a bitwise AND.
#define DDBLTFAST_NOCOLORKEY 0x00000000u
#define DDBLTFAST_SRCCOLORKEY 0x00000001u
#define DDBLTFAST_DESTCOLORKEY 0x00000002u
#define DDBLTFAST_WAIT 0x00000010u
#define DDBLTFAST_DONOTWAIT 0x00000020u

// Colour key flags
#define DDCKEY_COLORSPACE 0x00000001u
#define DDCKEY_DESTBLT 0x00000002u
#define DDCKEY_DESTOVERLAY 0x00000004u
#define DDCKEY_SRCBLT 0x00000008u
#define DDCKEY_SRCOVERLAY 0x00000010u

// Flip flags
#define DDFLIP_WAIT 0x00000001u
#define DDFLIP_NOVSYNC 0x00000008u

// Cooperative level flags
#define DDSCL_FULLSCREEN 0x00000001u
#define DDSCL_NORMAL 0x00000008u
// Exclusive mode is requested together with DDSCL_FULLSCREEN, giving 0x11.
#define DDSCL_EXCLUSIVE 0x00000010u

// Red comes first in memory, whereas a D3DCOLOR on a little-endian machine starts with blue, so
// entries must be converted channel by channel rather than copied as 32-bit values.
struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};

struct DDBLTFX {
  DWORD dwSize;  // sizeof(DDBLTFX)
  DWORD dwDDFX;
  DWORD dwROP;
  DWORD dwDDROP;
  DWORD dwRotationAngle;
  DWORD dwZBufferOpCode;
  DWORD dwZBufferLow;
  DWORD dwZBufferHigh;
  DWORD dwZBufferBaseDest;
  DWORD dwZDestConstBitDepth;
  DWORD dwZDestConst;
  DWORD dwZSrcConstBitDepth;
  DWORD dwZSrcConst;
  DWORD dwAlphaEdgeBlendBitDepth;
  DWORD dwAlphaEdgeBlend;
  DWORD dwReserved;
  DWORD dwAlphaDestConstBitDepth;
  DWORD dwAlphaDestConst;
  DWORD dwAlphaSrcConstBitDepth;
  DWORD dwAlphaSrcConst;
  // On an R5G6B5 surface, for example, pure red is 0xF800, not the ARGB value 0xFFFF0000.
  DWORD dwFillColor;  // colour fill in the surface's own pixel format; DDBLT_DEPTHFILL uses dwFillDepth
  DWORD dwFillDepth;
  DDCOLORKEY ddckDestColorkey;
  DDCOLORKEY ddckSrcColorkey;
};

// The 3x256 gamma ramp of the primary surface (16-bit entries).
struct DDGAMMARAMP {
  // Entries span 0..65535, so an unchanged picture needs entry i to be i * 257: 0 stays 0 and 255
  // becomes 65535.
  WORD red[256];
  WORD green[256];
  WORD blue[256];
};
#define DDSGR_CALIBRATE 0x00000001u

// Vertex buffer description (CreateVertexBuffer, GetVertexBufferDesc).
struct D3DVERTEXBUFFERDESC {
  DWORD dwSize;  // 16
  DWORD dwCaps;
  DWORD dwFVF;
  DWORD dwNumVertices;
};
static_assert(sizeof(D3DVERTEXBUFFERDESC) == 16);

struct D3DCLIPSTATUS {
  DWORD dwFlags;
  DWORD dwStatus;
  float minx, maxx, miny, maxy, minz, maxz;
};
#define D3DCLIPSTATUS_STATUS 0x00000001u
#define D3DCLIPSTATUS_EXTENTS2 0x00000002u
#define D3DCLIPSTATUS_EXTENTS3 0x00000004u

// The classic fixed-layout vertices.
struct D3DVERTEX {  // D3DFVF_VERTEX (0x112)
  // The format code is the sum of its parts: position 0x002, normal 0x010 and one texture pair
  // 0x100 make 0x112.
  float x, y, z;
  float nx, ny, nz;
  float tu, tv;
};
static_assert(sizeof(D3DVERTEX) == 32);
struct D3DLVERTEX {  // D3DFVF_LVERTEX (0x1E2)
  float x, y, z;
  // Has its own format bit, 0x020, and must stay in place: it brings the position to 16 bytes, so
  // the colour starts at offset 16.
  DWORD dwReserved;
  D3DCOLOR color, specular;
  float tu, tv;
};
static_assert(sizeof(D3DLVERTEX) == 32);
struct D3DTLVERTEX {  // D3DFVF_TLVERTEX (0x1C4)
  // Already in screen space, so the vertex skips transformation and lighting; rhw is 1/w, which
  // perspective-correct texturing needs.
  float sx, sy, sz, rhw;
  D3DCOLOR color, specular;
  float tu, tv;
};
static_assert(sizeof(D3DTLVERTEX) == 32);
// The engine's screen vertex: a D3DTLVERTEX without specular, the format
// QORFVF_SCREENVERTEX (qor/platform/device.h, 0x144): x, y in pixels, depth z
// 0..1, reciprocal w, ARGB colour, one texture pair.
struct QORSCREENVERTEX {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
// Four bytes shorter than D3DTLVERTEX, so the two need different strides and format codes: 0x1C4
// less the specular bit 0x080 is 0x144.
static_assert(sizeof(QORSCREENVERTEX) == 28);
// The engine's world vertex: a position, an ARGB colour and one texture pair,
// the format QORFVF_WORLDVERTEX (qor/platform/device.h, 0x142).
struct QORWORLDVERTEX {
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};
static_assert(sizeof(QORWORLDVERTEX) == 24);

// Device capabilities, the parts callers read.
struct D3DPRIMCAPS {
  DWORD dwSize;
  DWORD dwMiscCaps, dwRasterCaps, dwZCmpCaps, dwSrcBlendCaps, dwDestBlendCaps, dwAlphaCmpCaps,
      dwShadeCaps, dwTextureCaps, dwTextureFilterCaps, dwTextureBlendCaps, dwTextureAddressCaps,
      dwStippleWidth, dwStippleHeight;
};
struct D3DDEVICEDESC7 {
  DWORD dwDevCaps;
  // Lines and triangles report their abilities separately, so a check made for drawing triangles
  // must read dpcTriCaps.
  D3DPRIMCAPS dpcLineCaps;
  D3DPRIMCAPS dpcTriCaps;
  DWORD dwDeviceRenderBitDepth;
  DWORD dwDeviceZBufferBitDepth;
  DWORD dwMinTextureWidth, dwMinTextureHeight;
  DWORD dwMaxTextureWidth, dwMaxTextureHeight;
  DWORD dwMaxTextureRepeat;
  DWORD dwMaxTextureAspectRatio;
  DWORD dwMaxAnisotropy;
  float dvGuardBandLeft, dvGuardBandTop, dvGuardBandRight, dvGuardBandBottom;
  float dvExtentsAdjust;
  DWORD dwStencilCaps;
  DWORD dwFVFCaps;
  DWORD dwTextureOpCaps;
  // Stages and textures are separate limits: a device may offer more blend stages than textures it
  // can sample in one pass.
  WORD wMaxTextureBlendStages;
  WORD wMaxSimultaneousTextures;
  DWORD dwMaxActiveLights;
  float dvMaxVertexW;
  GUID deviceGUID;
  WORD wMaxUserClipPlanes;
  WORD wMaxVertexBlendMatrices;
  DWORD dwVertexProcessingCaps;
  DWORD dwReserved1, dwReserved2, dwReserved3, dwReserved4;
};
// D3DDEVICEDESC7.dwDevCaps
#define D3DDEVCAPS_FLOATTLVERTEX 0x00000001u
#define D3DDEVCAPS_EXECUTESYSTEMMEMORY 0x00000010u
#define D3DDEVCAPS_TLVERTEXSYSTEMMEMORY 0x00000040u
#define D3DDEVCAPS_TEXTUREVIDEOMEMORY 0x00000200u
#define D3DDEVCAPS_DRAWPRIMTLVERTEX 0x00000400u
#define D3DDEVCAPS_CANRENDERAFTERFLIP 0x00000800u
#define D3DDEVCAPS_DRAWPRIMITIVES2 0x00002000u
#define D3DDEVCAPS_DRAWPRIMITIVES2EX 0x00008000u
#define D3DDEVCAPS_HWTRANSFORMANDLIGHT 0x00010000u
#define D3DDEVCAPS_HWRASTERIZATION 0x00080000u
// D3DPRIMCAPS.dwTextureCaps
#define D3DPTEXTURECAPS_PERSPECTIVE 0x00000001u
#define D3DPTEXTURECAPS_POW2 0x00000002u
#define D3DPTEXTURECAPS_ALPHA 0x00000004u
#define D3DPTEXTURECAPS_SQUAREONLY 0x00000020u
// Read together with D3DPTEXTURECAPS_POW2: when both are set, sizes that are not powers of two are
// allowed under restrictions, such as clamped addressing and no mipmaps.
#define D3DPTEXTURECAPS_NONPOW2CONDITIONAL 0x00000100u
#define D3DPTEXTURECAPS_PROJECTED 0x00000400u
#define D3DPTEXTURECAPS_CUBEMAP 0x00000800u
// D3DDEVICEDESC7.dwVertexProcessingCaps
#define D3DVTXPCAPS_TEXGEN 0x00000001u
#define D3DVTXPCAPS_MATERIALSOURCE7 0x00000002u
#define D3DVTXPCAPS_DIRECTIONALLIGHTS 0x00000008u
#define D3DVTXPCAPS_POSITIONALLIGHTS 0x00000010u
#define D3DVTXPCAPS_LOCALVIEWER 0x00000020u

