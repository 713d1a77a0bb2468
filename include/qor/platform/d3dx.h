#pragma once
// The utility library: a context that creates the device over a window (or a
// null device), texture creation and loading, error texts. Math is in
// d3dxmath.h.
#include "qor/platform/device.h"
#include "qor/platform/d3dxmath.h"

#define D3DX_DEFAULT 0xFFFFFFFFu
#define D3DX_DEFAULT_FLOAT 3.402823466e+38f

// Device levels for the device index of D3DXCreateContext(Ex).
#define D3DX_HWLEVEL_NULL (D3DX_DEFAULT - 1)       // no window, no GL: the null device
#define D3DX_HWLEVEL_REFERENCE (D3DX_DEFAULT - 2)
#define D3DX_HWLEVEL_2D (D3DX_DEFAULT - 3)
#define D3DX_HWLEVEL_RASTER (D3DX_DEFAULT - 4)
#define D3DX_HWLEVEL_TL (D3DX_DEFAULT - 5)

// Context flags
#define D3DX_CONTEXT_FULLSCREEN 0x00000001u
#define D3DX_CONTEXT_OFFSCREEN 0x00000002u

// UpdateFrame flags
#define D3DX_UPDATE_NOVSYNC 0x00000001u

// Texture creation flags
#define D3DX_TEXTURE_NOMIPMAP 0x00000100u
#define D3DX_TEXTURE_STAGE_MASK 0x00000007u

enum D3DX_SURFACEFORMAT : uint32_t {
  D3DX_SF_UNKNOWN = 0,
  D3DX_SF_R8G8B8 = 1,
  D3DX_SF_A8R8G8B8 = 2,
  D3DX_SF_X8R8G8B8 = 3,
  D3DX_SF_R5G6B5 = 4,
  D3DX_SF_R5G5B5 = 5,  // X1R5G5B5
  D3DX_SF_PALETTE4 = 6,
  D3DX_SF_PALETTE8 = 7,
  D3DX_SF_A1R5G5B5 = 8,
  D3DX_SF_X4R4G4B4 = 9,
  D3DX_SF_A4R4G4B4 = 10,
  D3DX_SF_L8 = 11,
  D3DX_SF_A8L8 = 12,
  D3DX_SF_U8V8 = 13,
  D3DX_SF_U5V5L6 = 14,
  D3DX_SF_U8V8L8 = 15,
  D3DX_SF_UYVY = 16,
  D3DX_SF_YUY2 = 17,
  D3DX_SF_DXT1 = 18,
  D3DX_SF_DXT3 = 19,
  D3DX_SF_DXT5 = 20,
  D3DX_SF_R3G3B2 = 21,
  D3DX_SF_A8 = 22,
  D3DX_SF_TEXTUREMAX = 23,
};

enum D3DX_FILTERTYPE : uint32_t {
  D3DX_FT_POINT = 0x01,
  D3DX_FT_LINEAR = 0x02,
  D3DX_FT_DEFAULT = D3DX_DEFAULT,
};

// D3DX status codes
#define D3DXERR_NOMEMORY ((HRESULT)0xC8770BB8u)
#define D3DXERR_NULLPOINTER ((HRESULT)0xC8770BB9u)
#define D3DXERR_INVALIDD3DXDEVICEINDEX ((HRESULT)0xC8770BBAu)
#define D3DXERR_NODIRECTDRAWAVAILABLE ((HRESULT)0xC8770BBBu)
#define D3DXERR_NODIRECT3DAVAILABLE ((HRESULT)0xC8770BBCu)
#define D3DXERR_NODIRECT3DDEVICEAVAILABLE ((HRESULT)0xC8770BBDu)
#define D3DXERR_NOPRIMARYAVAILABLE ((HRESULT)0xC8770BBEu)
#define D3DXERR_NOZBUFFERAVAILABLE ((HRESULT)0xC8770BBFu)
#define D3DXERR_NOBACKBUFFERAVAILABLE ((HRESULT)0xC8770BC0u)
#define D3DXERR_COULDNTUPDATECAPS ((HRESULT)0xC8770BC1u)
#define D3DXERR_NOZBUFFER ((HRESULT)0xC8770BC2u)
#define D3DXERR_INVALIDMODE ((HRESULT)0xC8770BC3u)
#define D3DXERR_INVALIDPARAMETER ((HRESULT)0xC8770BC4u)
#define D3DXERR_INITFAILED ((HRESULT)0xC8770BC5u)
#define D3DXERR_STARTUPFAILED ((HRESULT)0xC8770BC6u)
#define D3DXERR_D3DXNOTSTARTEDYET ((HRESULT)0xC8770BC7u)
#define D3DXERR_NOTINITIALIZED ((HRESULT)0xC8770BC8u)
#define D3DXERR_FAILEDDRAWTEXT ((HRESULT)0xC8770BC9u)
#define D3DXERR_BADD3DXCONTEXT ((HRESULT)0xC8770BCAu)
#define D3DXERR_CAPSNOTSUPPORTED ((HRESULT)0xC8770BCBu)
#define D3DXERR_UNSUPPORTEDFILEFORMAT ((HRESULT)0xC8770BCCu)
#define D3DXERR_IFLERROR ((HRESULT)0xC8770BCDu)
#define D3DXERR_FAILEDGETCAPS ((HRESULT)0xC8770BCEu)
#define D3DXERR_CANNOTRESIZEFULLSCREEN ((HRESULT)0xC8770BCFu)
#define D3DXERR_CANNOTRESIZENONWINDOWED ((HRESULT)0xC8770BD0u)
#define D3DXERR_FRONTBUFFERALREADYEXISTS ((HRESULT)0xC8770BD1u)
#define D3DXERR_FULLSCREENPRIMARYEXISTS ((HRESULT)0xC8770BD2u)
#define D3DXERR_GETDCFAILED ((HRESULT)0xC8770BD3u)
#define D3DXERR_BITBLTFAILED ((HRESULT)0xC8770BD4u)
#define D3DXERR_NOTEXTURE ((HRESULT)0xC8770BD5u)
#define D3DXERR_MIPLEVELABSENT ((HRESULT)0xC8770BD6u)
#define D3DXERR_SURFACENOTPALETTED ((HRESULT)0xC8770BD7u)
#define D3DXERR_ENUMFORMATSFAILED ((HRESULT)0xC8770BD8u)
#define D3DXERR_INVALIDDEPTH ((HRESULT)0xC8770BD9u)
#define D3DXERR_FILENOTFOUND ((HRESULT)0xC8770BDAu)
#define D3DXERR_ALREADYINITIALIZED ((HRESULT)0xC8770BDBu)

// The context: owns the DirectDraw object, the Direct3D object, the device and,
// over a window, the GL context (made current at creation). Getters add a
// reference.
class ID3DXContext : public IUnknown {
 public:
  // The window's buffers as surfaces: the primary (with its gamma control),
  // the back buffers and the depth buffer (locks read and write them through
  // GL). A context over a window has them in full screen and in a window; the
  // null device has none (null).
  virtual IDirectDrawSurface7* GetPrimary() = 0;
  virtual IDirectDrawSurface7* GetZBuffer() = 0;
  virtual IDirectDrawSurface7* GetBackBuffer(DWORD which) = 0;
  virtual IDirect3D7* GetD3D() = 0;
  virtual IDirect3DDevice7* GetD3DDevice() = 0;
  virtual IDirectDraw7* GetDD() = 0;
  virtual HWND GetWindow() = 0;
  virtual DWORD GetDeviceIndex() = 0;
  virtual DWORD GetNumBackBuffers() = 0;
  virtual HRESULT GetNumBits(DWORD* colorBits, DWORD* depthBits, DWORD* alphaBits, DWORD* stencilBits) = 0;
  virtual HRESULT GetBufferSize(DWORD* width, DWORD* height) = 0;
  // Presents the frame (swaps the window's buffers).
  virtual HRESULT UpdateFrame(DWORD flags) = 0;
  // Text at x, y in 0..1 of the render target, through the debug-text hook.
  virtual HRESULT DrawDebugText(float x, float y, D3DCOLOR color, const char* text) = 0;
  virtual HRESULT SetClearColor(D3DCOLOR color) = 0;
  virtual D3DCOLOR GetClearColor() = 0;
  virtual HRESULT SetClearDepth(float z) = 0;
  virtual float GetClearDepth() = 0;
  virtual HRESULT SetClearStencil(DWORD stencil) = 0;
  virtual DWORD GetClearStencil() = 0;
  // Clears the whole render target with the context's clear values (D3DCLEAR_* flags).
  virtual HRESULT Clear(DWORD flags) = 0;
  virtual HRESULT Resize(DWORD width, DWORD height) = 0;
};

QORPLATFORM_API HRESULT D3DXInitialize();
QORPLATFORM_API HRESULT D3DXUninitialize();

// width, height D3DX_DEFAULT: the window's client area.
QORPLATFORM_API HRESULT D3DXCreateContext(DWORD deviceIndex, DWORD flags, HWND window, DWORD width, DWORD height,
                                          ID3DXContext** context);
QORPLATFORM_API HRESULT D3DXCreateContextEx(DWORD deviceIndex, DWORD flags, HWND window, HWND focusWindow,
                                            DWORD colorBits, DWORD alphaBits, DWORD depthBits, DWORD stencilBits,
                                            DWORD backBuffers, DWORD width, DWORD height, DWORD refreshRate,
                                            ID3DXContext** context);

// Adjusts flags, width, height and format (each pointer may be null) to what
// the device creates: D3DX_DEFAULT sizes become 256 (or the other size given),
// sizes are limited to the device's largest texture, DXT sizes become multiples
// of 4 (other sizes stay as asked: no power-of-two rounding), UNKNOWN and
// formats the device lacks become A8R8G8B8 (X8R8G8B8 for formats without
// alpha). A load into an adjusted texture reads the whole level (or destRect)
// from its source: callers load only the part their picture covers.
QORPLATFORM_API HRESULT D3DXCheckTextureRequirements(IDirect3DDevice7* device, DWORD* flags, DWORD* width,
                                                     DWORD* height, D3DX_SURFACEFORMAT* format);
// Creates a texture with a full mip chain, or one level with D3DX_TEXTURE_NOMIPMAP
// (or a mipCount in of 1). The adjusted size and format come back, and the
// level count in mipCount.
QORPLATFORM_API HRESULT D3DXCreateTexture(IDirect3DDevice7* device, DWORD* flags, DWORD* width, DWORD* height,
                                          D3DX_SURFACEFORMAT* format, PALETTEENTRY* palette,
                                          IDirectDrawSurface7** texture, DWORD* mipCount);
// Through the texture file loader hook (the kernel's image readers); without
// a hook, D3DXERR_UNSUPPORTEDFILEFORMAT.
QORPLATFORM_API HRESULT D3DXCreateTextureFromFile(IDirect3DDevice7* device, DWORD* flags, DWORD* width,
                                                  DWORD* height, D3DX_SURFACEFORMAT* format, PALETTEENTRY* palette,
                                                  IDirectDrawSurface7** texture, DWORD* mipCount,
                                                  const char* fileName, D3DX_FILTERTYPE filter);
// Loads level mipLevel (D3DX_DEFAULT: every level, each filtered down from the
// pixels) from pixels in srcFormat with srcPitch bytes per row (0 or
// D3DX_DEFAULT: tightly packed). destRect limits level 0 (null: whole level).
QORPLATFORM_API HRESULT D3DXLoadTextureFromMemory(IDirect3DDevice7* device, IDirectDrawSurface7* texture,
                                                  DWORD mipLevel, void* pixels, PALETTEENTRY* palette,
                                                  D3DX_SURFACEFORMAT srcFormat, DWORD srcPitch, RECT* destRect,
                                                  D3DX_FILTERTYPE filter);
QORPLATFORM_API HRESULT D3DXLoadTextureFromSurface(IDirect3DDevice7* device, IDirectDrawSurface7* texture,
                                                   DWORD mipLevel, IDirectDrawSurface7* source, RECT* srcRect,
                                                   RECT* destRect, D3DX_FILTERTYPE filter);
// The text of a status, cut to length - 1 characters and always terminated.
QORPLATFORM_API HRESULT D3DXGetErrorString(HRESULT status, DWORD length, char* text);

// Bytes per pixel of a format (0 for DXT and palette formats), its pixel format
// record, and the format a pixel format record describes (UNKNOWN if none).
QORPLATFORM_API DWORD qorD3DX_BytesPerPixel(D3DX_SURFACEFORMAT format);
QORPLATFORM_API HRESULT qorD3DX_FormatToPixelFormat(D3DX_SURFACEFORMAT format, DDPIXELFORMAT* pixelFormat);
QORPLATFORM_API D3DX_SURFACEFORMAT qorD3DX_PixelFormatToFormat(const DDPIXELFORMAT* pixelFormat);

// Hooks the kernel installs. The file loader has the arguments of
// D3DXCreateTextureFromFile; the debug-text hook draws a context's text.
typedef HRESULT (*QorD3DXTextureFileLoader)(IDirect3DDevice7* device, DWORD* flags, DWORD* width, DWORD* height,
                                            D3DX_SURFACEFORMAT* format, PALETTEENTRY* palette,
                                            IDirectDrawSurface7** texture, DWORD* mipCount, const char* fileName,
                                            D3DX_FILTERTYPE filter);
typedef HRESULT (*QorD3DXDebugTextHook)(ID3DXContext* context, float x, float y, D3DCOLOR color, const char* text);
QORPLATFORM_API void qorD3DX_SetTextureFileLoader(QorD3DXTextureFileLoader loader);
QORPLATFORM_API void qorD3DX_SetDebugTextHook(QorD3DXDebugTextHook hook);
