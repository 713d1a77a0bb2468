// The texture manager: the reference-counted cache of textures loaded from
// files, the kernel's own file loader, textures from memory, mip-map fading and
// single-level copies.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "api3d_internal.h"
#include "kernel_device.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/kernel/image.h"
#include "qor/platform/assert.h"
#include "qor/platform/fileio.h"

namespace {

// One loaded file in one format, shared by every user.
struct TextureCacheEntry {
  char name[MAX_PATH] = {};  // the resolved path
  TextureCacheEntry* next = nullptr;
  IDirectDrawSurface7* texture = nullptr;
  D3DX_SURFACEFORMAT format = D3DX_SF_UNKNOWN;
  int32_t refs = 1;

  TextureCacheEntry(const char* path, IDirectDrawSurface7* surface, D3DX_SURFACEFORMAT fmt)
      : texture(surface), format(fmt) {
    QOR_ASSERT(surface != nullptr);
    qor3dapi::CopyText(name, sizeof(name), path);
    if (texture) texture->AddRef();
  }
  TextureCacheEntry(const TextureCacheEntry&) = delete;
  TextureCacheEntry& operator=(const TextureCacheEntry&) = delete;

  // The cache owns two references: its own and the one creation handed to the
  // first user (later users share that one). Dropping both destroys the surface
  // unless the device still has it bound, in which case it goes when unbound.
  ~TextureCacheEntry() {
    if (texture) {
      texture->Release();
      texture->Release();
    }
  }

  // The first entry, in chain order, of the path (letter case ignored) and the
  // format, where UNKNOWN matches any format.
  static TextureCacheEntry* FindByPath(const char* path, D3DX_SURFACEFORMAT fmt);
};

TextureCacheEntry* g_cacheHead = nullptr;

// Look-ups beside the chain: the entries of each resolved path in chain order,
// and the entry of each surface. The finder gives a file's path in the spelling
// of its entries, the same for a name written in any letter case, so paths are
// compared exactly: two files whose names differ only in case stay apart.
std::unordered_map<std::string, std::vector<TextureCacheEntry*>> g_byPath;
std::unordered_map<IDirectDrawSurface7*, TextureCacheEntry*> g_byTexture;

std::string PathKey(const char* path) { return std::string(path); }

TextureCacheEntry* TextureCacheEntry::FindByPath(const char* path, D3DX_SURFACEFORMAT fmt) {
  const auto it = g_byPath.find(PathKey(path));
  if (it == g_byPath.end()) return nullptr;
  for (TextureCacheEntry* e : it->second)
    if (fmt == D3DX_SF_UNKNOWN || e->format == fmt) return e;
  return nullptr;
}

TextureCacheEntry* FindCacheEntryByTexture(IDirectDrawSurface7* texture) {
  const auto it = g_byTexture.find(texture);
  return it == g_byTexture.end() ? nullptr : it->second;
}

void AppendEntry(TextureCacheEntry* entry) {
  g_byPath[PathKey(entry->name)].push_back(entry);
  g_byTexture[entry->texture] = entry;
  if (!g_cacheHead) {
    g_cacheHead = entry;
    return;
  }
  TextureCacheEntry* tail = g_cacheHead;
  while (tail->next) tail = tail->next;
  tail->next = entry;
}

// Unlinks an entry from the chain and the look-ups (it is not deleted).
void RemoveEntry(TextureCacheEntry* entry) {
  if (g_cacheHead == entry) {
    g_cacheHead = entry->next;
  } else {
    for (TextureCacheEntry* e = g_cacheHead; e; e = e->next)
      if (e->next == entry) {
        e->next = entry->next;
        break;
      }
  }
  entry->next = nullptr;
  const auto it = g_byPath.find(PathKey(entry->name));
  if (it != g_byPath.end()) {
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), entry), list.end());
    if (list.empty()) g_byPath.erase(it);
  }
  g_byTexture.erase(entry->texture);
}

// Platform names of the D3DX surface formats, indexed by value.
constexpr const char* kFormatNames[] = {
    "D3DX_SF_UNKNOWN",  "D3DX_SF_R8G8B8",   "D3DX_SF_A8R8G8B8", "D3DX_SF_X8R8G8B8", "D3DX_SF_R5G6B5",
    "D3DX_SF_R5G5B5",   "D3DX_SF_PALETTE4", "D3DX_SF_PALETTE8", "D3DX_SF_A1R5G5B5", "D3DX_SF_X4R4G4B4",
    "D3DX_SF_A4R4G4B4", "D3DX_SF_L8",       "D3DX_SF_A8L8",     "D3DX_SF_U8V8",     "D3DX_SF_U5V5L6",
    "D3DX_SF_U8V8L8",   "D3DX_SF_UYVY",     "D3DX_SF_YUY2",     "D3DX_SF_DXT1",     "D3DX_SF_DXT3",
    "D3DX_SF_DXT5",     "D3DX_SF_R3G3B2",   "D3DX_SF_A8",       "D3DX_SF_TEXTUREMAX",
};
static_assert(sizeof(kFormatNames) / sizeof(kFormatNames[0]) == 24);

const char* FormatName(D3DX_SURFACEFORMAT format) {
  const unsigned v = (unsigned)format;
  QOR_ASSERT(v < 24);
  return v < 24 ? kFormatNames[v] : "?";
}

void ReportCreationFailure(const char* name, D3DX_SURFACEFORMAT preferred, D3DX_SURFACEFORMAT created,
                           DWORD mipCount, HRESULT result) {
  char resultText[101] = "Ok!";
  if (FAILED(result)) {
    resultText[0] = 0;
    D3DXGetErrorString(result, sizeof(resultText), resultText);
    resultText[sizeof(resultText) - 1] = 0;
  }
  char text[1024];
  std::snprintf(text, sizeof(text),
                "File\t\t: '%s'\nPreffered format\t: %s\nCreation format\t: %s\nNum mipmaps\t: %ld\nResult\t\t: %s",
                name, FormatName(preferred), FormatName(created), (long)mipCount, resultText);
  qor3dapi::ShowInfo("DEBUG: qor3DAPI_CreateTexture()", text);
}

// A texture name that finds something other than a file: one line, on the
// console and on standard error, naming it as given and what it found. False
// (nothing said) when name finds a regular file or nothing at all.
bool ReportNotAFile(const char* name) {
  char where[MAX_PATH * 2], kind[64];
  if (FAILED(qor3DAPI_DescribeTextureFile(name, where, sizeof where, kind, sizeof kind)) || !kind[0]) return false;
  char line[MAX_PATH * 4];
  std::snprintf(line, sizeof line, "Texture %s is %s, not a picture file (%s)", name, kind, where);
  qorConsole_Print("%s\n", line);
  std::fprintf(stderr, "%s\n", line);
  return true;
}

bool MasksEqual(const DDPIXELFORMAT& pf, DWORD a, DWORD r, DWORD g, DWORD b) {
  return pf.dwRGBAlphaBitMask == a && pf.dwRBitMask == r && pf.dwGBitMask == g && pf.dwBBitMask == b;
}

// Bytes of pixel data that a surface of this format and size needs at its
// default pitch; 0 for a format the loader does not take.
size_t RequiredBytes(D3DX_SURFACEFORMAT format, DWORD width, DWORD height) {
  const size_t w = width, h = height;
  switch (format) {
    case D3DX_SF_DXT1: return ((w + 3) / 4) * ((h + 3) / 4) * 8;
    case D3DX_SF_DXT3:
    case D3DX_SF_DXT5: return ((w + 3) / 4) * ((h + 3) / 4) * 16;
    case D3DX_SF_R8G8B8: return w * h * 3;
    case D3DX_SF_A8R8G8B8:
    case D3DX_SF_X8R8G8B8: return w * h * 4;
    case D3DX_SF_R5G6B5:
    case D3DX_SF_R5G5B5:
    case D3DX_SF_A1R5G5B5:
    case D3DX_SF_A4R4G4B4: return w * h * 2;
    default: return 0;
  }
}

// Bytes the image reader delivered for a description.
size_t DeliveredBytes(const DDSURFACEDESC2& desc) {
  if (desc.dwFlags & DDSD_LINEARSIZE) return desc.dwLinearSize;
  return (size_t)desc.dwWidth * (desc.ddpfPixelFormat.dwRGBBitCount / 8) * desc.dwHeight;
}

inline BYTE Clamp255(long v) { return (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v); }
// The same for a product of floats, clamped before it is converted: a fade
// power from a file can make it infinite or not a number (which gives 0).
inline BYTE Clamp255(float v) { return (BYTE)(v > 0 ? (v < 255 ? v : 255) : 0); }

// Bytes of one row of a picture width pixels wide (of 4-pixel block rows for DXT).
DWORD RowBytes(D3DX_SURFACEFORMAT format, DWORD width) {
  switch (format) {
    case D3DX_SF_DXT1: return ((width + 3) / 4) * 8;
    case D3DX_SF_DXT3:
    case D3DX_SF_DXT5: return ((width + 3) / 4) * 16;
    default: return width * qorD3DX_BytesPerPixel(format);
  }
}

// Fills every level of a new texture from a picture of srcWidth x srcHeight.
// D3DX may have made the texture another size (DXT sizes round up to 4): only
// the part both share is loaded, so the picture is never read past its end.
HRESULT LoadAllLevels(IDirect3DDevice7* device, IDirectDrawSurface7* texture, const void* pixels,
                      D3DX_SURFACEFORMAT srcFormat, DWORD srcWidth, DWORD srcHeight, DWORD srcPitch,
                      D3DX_FILTERTYPE filter) {
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  if (FAILED(texture->GetSurfaceDesc(&desc))) return E_FAIL;
  if (srcPitch == 0 || srcPitch == D3DX_DEFAULT) srcPitch = RowBytes(srcFormat, srcWidth);
  RECT part = {0, 0, (LONG)(desc.dwWidth < srcWidth ? desc.dwWidth : srcWidth),
               (LONG)(desc.dwHeight < srcHeight ? desc.dwHeight : srcHeight)};
  const bool whole = (DWORD)part.right == desc.dwWidth && (DWORD)part.bottom == desc.dwHeight;
  return D3DXLoadTextureFromMemory(device, texture, D3DX_DEFAULT, const_cast<void*>(pixels), nullptr, srcFormat,
                                   srcPitch, whole ? nullptr : &part, filter);
}

}  // namespace

// ---- The loader and the cache's end ------------------------------------

void qor3dapi::InstallFileLoader() { qorD3DX_SetTextureFileLoader(qor3DAPI_LoadTextureFile); }

void qor3dapi::DestroyCache() {
  while (g_cacheHead) {
    TextureCacheEntry* e = g_cacheHead;
    g_cacheHead = e->next;
    delete e;
  }
  g_byPath.clear();
  g_byTexture.clear();
}

// ---- Formats ------------------------------------------------------------

D3DX_SURFACEFORMAT qor3DAPI_PixelFormatToSurfaceFormat(const DDPIXELFORMAT* pf) {
  if (pf) {
    if (pf->dwFlags & DDPF_FOURCC) {
      if (pf->dwFourCC == FOURCC_DXT1) return D3DX_SF_DXT1;
      if (pf->dwFourCC == FOURCC_DXT3) return D3DX_SF_DXT3;
      if (pf->dwFourCC == FOURCC_DXT5) return D3DX_SF_DXT5;
    } else {
      if (MasksEqual(*pf, 0, 0xFF0000, 0xFF00, 0xFF))
        return pf->dwRGBBitCount == 24 ? D3DX_SF_R8G8B8 : D3DX_SF_X8R8G8B8;
      if (MasksEqual(*pf, 0xFF000000, 0xFF0000, 0xFF00, 0xFF)) return D3DX_SF_A8R8G8B8;
      if (MasksEqual(*pf, 0, 0x7C00, 0x3E0, 0x1F)) return D3DX_SF_R5G5B5;
      if (MasksEqual(*pf, 0x8000, 0x7C00, 0x3E0, 0x1F)) return D3DX_SF_A1R5G5B5;
      if (MasksEqual(*pf, 0xF000, 0xF00, 0xF0, 0xF)) return D3DX_SF_A4R4G4B4;
      if (MasksEqual(*pf, 0, 0xF800, 0x7E0, 0x1F)) return D3DX_SF_R5G6B5;
    }
  }
  qor3dapi::ShowInfo("qorModel", "Unknown surface format");
  return D3DX_SF_UNKNOWN;
}

// ---- Loading ------------------------------------------------------------

HRESULT qor3DAPI_LoadTextureFile(IDirect3DDevice7* device, DWORD* flags, DWORD* width, DWORD* height,
                                 D3DX_SURFACEFORMAT* format, PALETTEENTRY* palette,
                                 IDirectDrawSurface7** texture, DWORD* mipCount, const char* fileName,
                                 D3DX_FILTERTYPE filter) {
  if (!device || !texture || !fileName) return E_FAIL;
  *texture = nullptr;
  HANDLE file = qorCreateFile(fileName, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return E_FAIL;
  DDSURFACEDESC2 desc{};
  const HRESULT read = qorImage_ReadSurfaceFile(file, &desc);
  qorCloseHandle(file);
  if (FAILED(read)) return E_FAIL;

  const D3DX_SURFACEFORMAT imageFormat = qor3DAPI_PixelFormatToSurfaceFormat(&desc.ddpfPixelFormat);
  // The pixel data must cover the whole picture in the format it claims.
  const size_t needed = RequiredBytes(imageFormat, desc.dwWidth, desc.dwHeight);
  if (imageFormat == D3DX_SF_UNKNOWN || needed == 0 || DeliveredBytes(desc) < needed || !desc.lpSurface) {
    qorImage_FreeSurface(&desc);
    return E_FAIL;
  }

  DWORD createFlags = flags ? *flags : 0;
  DWORD w = desc.dwWidth, h = desc.dwHeight;
  D3DX_SURFACEFORMAT createFormat = (format && *format != D3DX_SF_UNKNOWN) ? *format : imageFormat;
  DWORD mips = 0;
  IDirectDrawSurface7* created = nullptr;
  if (FAILED(D3DXCreateTexture(device, &createFlags, &w, &h, &createFormat, palette, &created, &mips)) ||
      !created) {
    qorImage_FreeSurface(&desc);
    return E_FAIL;
  }
  if (FAILED(LoadAllLevels(device, created, desc.lpSurface, imageFormat, desc.dwWidth, desc.dwHeight, D3DX_DEFAULT,
                           filter))) {
    qorImage_FreeSurface(&desc);
    created->Release();
    return E_FAIL;
  }
  qorImage_FreeSurface(&desc);
  if (flags) *flags = createFlags;
  if (width) *width = w;
  if (height) *height = h;
  if (format) *format = createFormat;
  if (mipCount) *mipCount = mips;
  *texture = created;
  return S_OK;
}

HRESULT qor3DAPI_CreateTexture(const char* name, TextureHandle* texture, int search,
                               D3DX_SURFACEFORMAT preferredFormat, int mipMaps) {
  if (!texture) return E_FAIL;
  *texture = nullptr;
  if (!name) return E_FAIL;
  char resolved[MAX_PATH] = {};
  const char* path = name;
  if (search) {
    if (name[0] == 0) return S_OK;
    if (FAILED(qor3DAPI_FindTextureFile(name, resolved, sizeof(resolved)))) {
      ReportNotAFile(name);
      return E_FAIL;
    }
    path = resolved;
  }
  const DWORD createFlags = mipMaps ? 0 : D3DX_TEXTURE_NOMIPMAP;
  IDirect3DDevice7* device = qorkernel::Device();
  if (!device) return E_FAIL;

  if (search) {
    D3DX_SURFACEFORMAT lookup = preferredFormat;
    if (lookup != D3DX_SF_UNKNOWN) {
      DWORD checkFlags = createFlags;
      const HRESULT check = D3DXCheckTextureRequirements(device, &checkFlags, nullptr, nullptr, &lookup);
      QOR_ASSERT(SUCCEEDED(check));
    }
    if (TextureCacheEntry* hit = TextureCacheEntry::FindByPath(path, lookup)) {
      ++hit->refs;
      *texture = hit->texture;
      return S_OK;
    }
  }

  DWORD flags = createFlags;
  D3DX_SURFACEFORMAT format = preferredFormat;
  DWORD mipCount = 0;
  IDirectDrawSurface7* surface = nullptr;
  HRESULT hr;
  if (search) {
    hr = qor3DAPI_LoadTextureFile(device, &flags, nullptr, nullptr, &format, nullptr, &surface, &mipCount, path,
                                  D3DX_FT_LINEAR);
  } else {
    hr = D3DXCreateTextureFromFile(device, &flags, nullptr, nullptr, &format, nullptr, &surface, &mipCount, path,
                                   D3DX_FT_LINEAR);
  }
  if (SUCCEEDED(hr) && surface) {
    if (search) AppendEntry(new TextureCacheEntry(path, surface, format));
    *texture = surface;
    return hr;
  }
  if (SUCCEEDED(hr)) hr = E_FAIL;
  // A name that is no file (a FIFO, a device, a folder, a loop of links) is
  // named with its kind; a file that is not a picture gets the whole report.
  if (search && ReportNotAFile(name)) return hr;
  ReportCreationFailure(search ? name : "<resource>", preferredFormat, format, mipCount, hr);
  return hr;
}

HRESULT qor3DAPI_AddTextureRef(TextureHandle texture) {
  if (!texture) return E_FAIL;
  auto* surface = (IDirectDrawSurface7*)texture;
  if (TextureCacheEntry* e = FindCacheEntryByTexture(surface))
    ++e->refs;
  else
    surface->AddRef();
  return S_OK;
}

HRESULT qor3DAPI_DestroyTexture(TextureHandle* texture) {
  if (!qor3dapi::Initialized() || !texture || !*texture) return E_FAIL;
  auto* surface = (IDirectDrawSurface7*)*texture;
  TextureCacheEntry* e = FindCacheEntryByTexture(surface);
  if (!e) {
    surface->Release();
    *texture = nullptr;
    return S_OK;
  }
  if (--e->refs <= 0) {
    RemoveEntry(e);
    delete e;
  }
  return S_OK;
}

HRESULT qor3DAPI_CreateTextureFromMemory(const void* pixels, TextureHandle* texture, DWORD width, DWORD height,
                                         D3DX_SURFACEFORMAT format, D3DX_SURFACEFORMAT srcFormat, DWORD srcPitch,
                                         int mipMaps) {
  if (!texture) return E_FAIL;
  *texture = nullptr;
  IDirect3DDevice7* device = qorkernel::Device();
  if (!pixels || !device) return E_FAIL;
  DWORD flags = mipMaps ? 0 : D3DX_TEXTURE_NOMIPMAP;
  DWORD w = width, h = height;
  D3DX_SURFACEFORMAT fmt = format;
  IDirectDrawSurface7* created = nullptr;
  if (FAILED(D3DXCreateTexture(device, &flags, &w, &h, &fmt, nullptr, &created, nullptr)) || !created)
    return E_FAIL;
  if (FAILED(LoadAllLevels(device, created, pixels, srcFormat, width, height, srcPitch, D3DX_FT_LINEAR))) {
    created->Release();
    return E_FAIL;
  }
  *texture = created;
  return S_OK;
}

HRESULT qor3DAPI_GetTextureSize(TextureHandle texture, DWORD* width, DWORD* height) {
  if (!texture) return E_FAIL;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  if (FAILED(((IDirectDrawSurface7*)texture)->GetSurfaceDesc(&desc))) return E_FAIL;
  if (width) *width = desc.dwWidth;
  if (height) *height = desc.dwHeight;
  return S_OK;
}

// ---- Mip maps -----------------------------------------------------------

namespace {

// The mip levels of a W x H picture: down to one pixel along the shorter side.
int MipLevelCount(DWORD W, DWORD H) {
  int levels = 0;
  for (DWORD v = W < H ? W : H; v; v >>= 1) ++levels;
  return levels;
}

// The average colour of level 0 (blue, green, red) times brightness, over the
// first columns of each row. Only the pixels that exist in the source are
// summed, so an adjusted size of the new texture never reads past a row.
// false when the level cannot be locked or has no 24- or 32-bit pixels.
bool AverageColour(IDirectDrawSurface7* source, DWORD columns, float brightness, long (&average)[3]) {
  DDSURFACEDESC2 lock{};
  lock.dwSize = sizeof(lock);
  if (FAILED(source->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr))) return false;
  const DWORD bpp = lock.ddpfPixelFormat.dwRGBBitCount / 8;
  if ((bpp != 3 && bpp != 4) || !lock.lpSurface) {
    source->Unlock(nullptr);
    return false;
  }
  const DWORD cols = columns < lock.dwWidth ? columns : lock.dwWidth;
  const DWORD rows = lock.dwHeight;
  uint64_t sum[3] = {0, 0, 0};
  for (DWORD y = 0; y < rows; ++y) {
    const BYTE* p = (const BYTE*)lock.lpSurface + (size_t)y * lock.lPitch;
    for (DWORD x = 0; x < cols; ++x, p += bpp) {
      sum[0] += p[0];
      sum[1] += p[1];
      sum[2] += p[2];
    }
  }
  source->Unlock(nullptr);
  const double count = (double)cols * rows;
  for (int c = 0; c < 3; ++c) average[c] = count > 0 ? (long)((double)sum[c] * brightness / count) : 0;
  return true;
}

// The tables of one level's fade: each channel value blended towards the
// average times t (towards black where the average is zero).
void FadeTables(const long (&average)[3], float t, BYTE (&table)[3][256]) {
  for (int c = 0; c < 3; ++c) {
    const long target = Clamp255((float)average[c] * t);
    for (long v = 0; v < 256; ++v) {
      long value;
      if (average[c] != 0)
        value = target + v * (average[c] - target) / average[c];
      else  // the same blend towards black
        value = Clamp255((float)v * (1.0f - t));
      table[c][v] = Clamp255(value);
    }
  }
}

// Fades one level in place by t (0: unchanged, 1: the average colour); a level
// without 24- or 32-bit pixels stays as it is. false when it cannot be locked.
bool FadeLevel(IDirectDrawSurface7* level, const long (&average)[3], float t) {
  BYTE table[3][256];
  FadeTables(average, t, table);
  DDSURFACEDESC2 lock{};
  lock.dwSize = sizeof(lock);
  if (FAILED(level->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr))) return false;
  const DWORD bpp = lock.ddpfPixelFormat.dwRGBBitCount / 8;
  if ((bpp == 3 || bpp == 4) && lock.lpSurface) {
    for (DWORD y = 0; y < lock.dwHeight; ++y) {
      BYTE* p = (BYTE*)lock.lpSurface + (size_t)y * lock.lPitch;
      for (DWORD x = 0; x < lock.dwWidth; ++x, p += bpp) {
        p[0] = table[0][p[0]];
        p[1] = table[1][p[1]];
        p[2] = table[2][p[2]];
      }
    }
  }
  level->Unlock(nullptr);
  return true;
}

}  // namespace

HRESULT qor3DAPI_FadeMipMaps(TextureHandle sourceHandle, float brightness, float power, TextureHandle* out,
                             D3DX_SURFACEFORMAT format, BYTE* red, BYTE* green, BYTE* blue) {
  if (!qor3dapi::Initialized() || !sourceHandle || !out) return E_FAIL;
  IDirect3DDevice7* device = qorkernel::Device();
  if (!device) return E_FAIL;
  auto* source = (IDirectDrawSurface7*)sourceHandle;

  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  if (FAILED(source->GetSurfaceDesc(&desc))) return E_FAIL;
  const DWORD W = desc.dwWidth, H = desc.dwHeight;
  DWORD flags = 0, w2 = W, h2 = H;
  D3DX_SURFACEFORMAT fmt = format;
  IDirectDrawSurface7* created = nullptr;
  if (FAILED(D3DXCreateTexture(device, &flags, &w2, &h2, &fmt, nullptr, &created, nullptr)) || !created)
    return E_FAIL;
  auto fail = [&]() {
    created->Release();
    return E_FAIL;
  };

  const int levels = MipLevelCount(W, H);
  long average[3] = {0, 0, 0};  // blue, green, red
  if (!AverageColour(source, w2, brightness, average)) return fail();
  if (blue) *blue = Clamp255(average[0]);
  if (green) *green = Clamp255(average[1]);
  if (red) *red = Clamp255(average[2]);

  // Level 0 goes as it is; level i is faded by (i / (levels - 1)) ^ power.
  IDirectDrawSurface7* level = source;
  level->AddRef();
  for (DWORD i = 0; level; ++i) {
    if (i >= 1) {
      const float t = std::pow((float)i / (float)(levels > 1 ? levels - 1 : 1), power);
      if (!FadeLevel(level, average, t)) {
        level->Release();
        return fail();
      }
    }
    if (FAILED(D3DXLoadTextureFromSurface(device, created, i, level, nullptr, nullptr, D3DX_FT_LINEAR))) {
      level->Release();
      return fail();
    }
    DDSCAPS2 caps{};
    caps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP;
    IDirectDrawSurface7* next = nullptr;
    if (FAILED(level->GetAttachedSurface(&caps, &next))) next = nullptr;
    level->Release();
    level = next;
  }
  *out = created;
  return S_OK;
}

HRESULT qor3DAPI_DestroyMipMaps(TextureHandle* texture) {
  if (!qor3dapi::Initialized() || !texture || !*texture) return E_FAIL;
  auto* old = (IDirectDrawSurface7*)*texture;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  const HRESULT got = old->GetSurfaceDesc(&desc);
  QOR_ASSERT(SUCCEEDED(got));
  if (FAILED(got) || !qorkernel::DirectDraw()) return E_FAIL;

  DDSURFACEDESC2 single{};
  single.dwSize = sizeof(single);
  single.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  single.dwWidth = desc.dwWidth;
  single.dwHeight = desc.dwHeight;
  single.ddpfPixelFormat = desc.ddpfPixelFormat;
  single.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
  single.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
  IDirectDrawSurface7* copy = nullptr;
  const HRESULT made = qorkernel::DirectDraw()->CreateSurface(&single, &copy, nullptr);
  QOR_ASSERT(SUCCEEDED(made));
  if (FAILED(made) || !copy) return E_FAIL;
  const HRESULT blt = copy->BltFast(0, 0, old, nullptr, DDBLTFAST_WAIT);
  QOR_ASSERT(SUCCEEDED(blt));
  if (FAILED(blt)) {
    copy->Release();
    return E_FAIL;
  }
  qor3DAPI_DestroyTexture(texture);
  *texture = copy;
  return S_OK;
}
