#pragma once
// The 3D API layer: render states over the device, the texture cache and the
// texture search path.
//
// Render-state calls are thin wrappers over the device (g_pD3DDev); they may be
// called whenever the device exists. Texture calls share every texture loaded
// from a file through a reference-counted cache keyed by the resolved path and
// the texture format.
#include "qor/handles.h"
#include "qor/kernel/kernel_api.h"
#include "qor/platform/d3dtypes.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/types.h"

// A texture (TextureHandle, qor/handles.h) is the device's texture surface,
// passed as an untyped pointer.

QORKERNEL_API HRESULT qor3DAPI_Initialize();
QORKERNEL_API HRESULT qor3DAPI_Finalize();
QORKERNEL_API HRESULT qor3DAPI_DestroyMipMaps(TextureHandle* texture);

// ---- Render states --------------------------------------------------------

// Source and destination blend factors set by qor3DAPI_SetupBlending.
enum QOR3DAPI_BLENDMODE : int {
  QOR3DAPI_BLEND_ADD = 1,          // ONE, ONE
  QOR3DAPI_BLEND_COLOR = 2,        // SRCCOLOR, INVSRCCOLOR
  QOR3DAPI_BLEND_ALPHA = 3,        // SRCALPHA, INVSRCALPHA
  QOR3DAPI_BLEND_ALPHAADD = 4,     // SRCALPHA, ONE
  QOR3DAPI_BLEND_DESTCOLORADD = 5, // DESTCOLOR, ONE
  QOR3DAPI_BLEND_OPAQUE = 6,       // ONE, ZERO
};

QORKERNEL_API HRESULT qor3DAPI_SetZEnabled(int enabled);
QORKERNEL_API HRESULT qor3DAPI_GetZEnabled(int* enabled);
QORKERNEL_API HRESULT qor3DAPI_SetZWriteEnabled(int enabled);
QORKERNEL_API HRESULT qor3DAPI_GetZWriteEnabled(int* enabled);
QORKERNEL_API HRESULT qor3DAPI_SetAlphaBlendEnabled(int enabled);
QORKERNEL_API HRESULT qor3DAPI_GetAlphaBlendEnabled(int* enabled);
QORKERNEL_API HRESULT qor3DAPI_SetCullMode(DWORD cullMode);
QORKERNEL_API HRESULT qor3DAPI_GetCullMode(DWORD* cullMode);
QORKERNEL_API HRESULT qor3DAPI_SetClipping(int enabled);
QORKERNEL_API HRESULT qor3DAPI_GetClipping(int* enabled);
QORKERNEL_API HRESULT qor3DAPI_SetLightingEnabled(int enabled);
QORKERNEL_API HRESULT qor3DAPI_GetLightingEnabled(int* enabled);

// Modes outside 1..6 set nothing. Blending itself is switched with
// qor3DAPI_SetAlphaBlendEnabled.
QORKERNEL_API HRESULT qor3DAPI_SetupBlending(QOR3DAPI_BLENDMODE mode);
// A disabled test leaves function and reference as they were.
QORKERNEL_API HRESULT qor3DAPI_SetupAlphaFunc(int enable, DWORD function, DWORD reference);

// Texture stages (0 is the first).
QORKERNEL_API HRESULT qor3DAPI_SetColorOp(DWORD stage, DWORD op);
QORKERNEL_API HRESULT qor3DAPI_SetAlphaOp(DWORD stage, DWORD op);
QORKERNEL_API HRESULT qor3DAPI_SetupShading(DWORD stage, DWORD colorArg1, DWORD colorArg2, DWORD colorOp,
                                            DWORD alphaArg1, DWORD alphaArg2, DWORD alphaOp);
QORKERNEL_API HRESULT qor3DAPI_SetTexAddress(DWORD stage, DWORD address);
QORKERNEL_API HRESULT qor3DAPI_SetTexAddress(DWORD stage, DWORD addressU, DWORD addressV);
QORKERNEL_API HRESULT qor3DAPI_SetTexFiltering(DWORD stage, DWORD minFilter, DWORD magFilter, DWORD mipFilter);
QORKERNEL_API HRESULT qor3DAPI_SetTexTransform(DWORD stage, DWORD texCoordIndex, DWORD transformFlags);
QORKERNEL_API HRESULT qor3DAPI_SetTexture(DWORD stage, TextureHandle texture);
// The device adds a reference to the texture it hands back; the caller owns it.
QORKERNEL_API HRESULT qor3DAPI_GetTexture(DWORD stage, TextureHandle* texture);

// Transforms (world 1, view 2, projection 3, ...) and the viewport.
QORKERNEL_API HRESULT qor3DAPI_SetTransform(DWORD state, const D3DMATRIX* matrix);
QORKERNEL_API HRESULT qor3DAPI_GetTransform(DWORD state, D3DMATRIX* matrix);
QORKERNEL_API HRESULT qor3DAPI_SetViewport(DWORD x, DWORD y, DWORD width, DWORD height);
QORKERNEL_API HRESULT qor3DAPI_GetViewport(DWORD* x, DWORD* y, DWORD* width, DWORD* height);
QORKERNEL_API HRESULT qor3DAPI_SetViewportDepth(float minZ, float maxZ);
QORKERNEL_API HRESULT qor3DAPI_GetViewportDepth(float* minZ, float* maxZ);

// State blocks and the scene bracket: the device's result passes through.
QORKERNEL_API HRESULT qor3DAPI_BeginStateBlock();
QORKERNEL_API HRESULT qor3DAPI_EndStateBlock(DWORD* handle);
QORKERNEL_API HRESULT qor3DAPI_ApplyStateBlock(DWORD handle);
QORKERNEL_API HRESULT qor3DAPI_DeleteStateBlock(DWORD handle);
QORKERNEL_API HRESULT qor3DAPI_BeginScene();
QORKERNEL_API HRESULT qor3DAPI_EndScene();

// One clip-status word per sphere into results. With a view matrix the spheres
// are tested against that view and the device's view transform is restored.
QORKERNEL_API HRESULT qor3DAPI_ComputeSphereVisibility(D3DVECTOR* centres, float* radii, DWORD count,
                                                       DWORD* results, const D3DMATRIX* viewMatrix);

// ---- Texture search path --------------------------------------------------

// Adds folder unless its text already occurs in the path.
QORKERNEL_API HRESULT qor3DAPI_AddTexturePath(const char* folder);
// Adds a folder, exactly as qor3DAPI_AddTexturePath; the path is not cleared.
QORKERNEL_API HRESULT qor3DAPI_SetTexturePath(const char* folder);
// Copies the path ("" when there is none) into buffer of size bytes. E_FAIL (and
// "" when size allows) when it does not fit.
QORKERNEL_API HRESULT qor3DAPI_GetTexturePath(char* buffer, DWORD size);
// Resolves name to an existing file along the search path; the full path goes
// into result (resultSize bytes, terminator included). Each component of the
// name takes the entry of exactly its spelling where there is one, and only
// otherwise an entry of the same letters in another case; a name found as it
// stands comes back in the spelling of the entries found.
QORKERNEL_API HRESULT qor3DAPI_FindTextureFile(const char* name, char* result, DWORD resultSize = MAX_PATH);
// What stands where the finder looks for name, for a message that says why it
// cannot be read: the entry the finder gives, else an entry of that name as it
// stands or in a folder of the search path that the finder passes over for its
// kind. S_OK with its path (system form, "/") in path and, in kind, "" for a
// regular file or its kind in words: the file layer's ("a folder", "a named
// pipe", "a character device", "a block device", "a socket"), "a loop of
// symbolic links" or "a symbolic link to nothing". E_FAIL (both "") when there
// is no entry of that name. Either buffer is cut to its size.
QORKERNEL_API HRESULT qor3DAPI_DescribeTextureFile(const char* name, char* path, DWORD pathSize, char* kind,
                                                   DWORD kindSize);

// ---- Textures -------------------------------------------------------------

// With search not 0 the name is found on the search path and the texture is
// shared through the cache (an empty name gives S_OK and no texture). mipMaps 0
// creates a single level.
QORKERNEL_API HRESULT qor3DAPI_CreateTexture(const char* name, TextureHandle* texture, int search,
                                             D3DX_SURFACEFORMAT preferredFormat, int mipMaps);
QORKERNEL_API HRESULT qor3DAPI_AddTextureRef(TextureHandle texture);
// A cached texture loses one user (the caller's variable keeps its value); any
// other texture is released and the variable set to null.
QORKERNEL_API HRESULT qor3DAPI_DestroyTexture(TextureHandle* texture);
// An uncached texture of the asked size and format, with a full mip-map chain,
// filled from pixels of srcFormat with srcPitch bytes a row.
QORKERNEL_API HRESULT qor3DAPI_CreateTextureFromMemory(const void* pixels, TextureHandle* texture, DWORD width,
                                                       DWORD height, D3DX_SURFACEFORMAT format,
                                                       D3DX_SURFACEFORMAT srcFormat, DWORD srcPitch, int mipMaps);
QORKERNEL_API HRESULT qor3DAPI_GetTextureSize(TextureHandle texture, DWORD* width, DWORD* height);
// A new mip-mapped texture whose smaller levels fade towards the average colour
// of level 0 (times brightness) along (level / (levels - 1)) ^ power. The
// source's levels 1 and beyond are recoloured in place. red, green, blue (may be
// null) receive the average.
QORKERNEL_API HRESULT qor3DAPI_FadeMipMaps(TextureHandle source, float brightness, float power,
                                           TextureHandle* texture, D3DX_SURFACEFORMAT format, BYTE* red,
                                           BYTE* green, BYTE* blue);

// The kernel's file loader, shaped like the D3DX texture-from-file loader.
QORKERNEL_API HRESULT qor3DAPI_LoadTextureFile(IDirect3DDevice7* device, DWORD* flags, DWORD* width,
                                               DWORD* height, D3DX_SURFACEFORMAT* format,
                                               PALETTEENTRY* palette, IDirectDrawSurface7** texture,
                                               DWORD* mipCount, const char* fileName, D3DX_FILTERTYPE filter);
// The D3DX surface format of a DirectDraw pixel format; 0 (with an
// "Unknown surface format" box) when there is none.
QORKERNEL_API D3DX_SURFACEFORMAT qor3DAPI_PixelFormatToSurfaceFormat(const DDPIXELFORMAT* format);
