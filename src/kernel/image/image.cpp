// Image base, surface descriptions, and recognition of image files.
#include "qor/kernel/image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/image_internal.h"
#include "qor/platform/fileio.h"

namespace qorimage {

// Holds the pixel buffer the image readers build on and turns image bytes into a surface
// description. Files are read into memory by ReadRest and passed to a reader's LoadMemory, which
// gets its buffer from AllocPixels. For surfaces, qorImage_ReadSurfaceMemory picks the route from
// the leading bytes: DDS data is copied undecoded, while the other formats are decoded to 32 bits
// and give their buffer away. Every pixel buffer here comes from malloc or calloc, and whoever
// holds it last releases it with free.
const char kErrLoading[] = "Error Loading File.";
const char kErrCantFind[] = "Can't find file.";
const char kErrDontFind[] = "Don't find file.";
const char kErrInvalidHandle[] = "Invalid Handle Value.";

bool ReadRest(HANDLE file, std::vector<uint8_t>& out) {
  out.clear();
  if (!file || file == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  const DWORD size = qorGetFileSize(file, &high);
  // A nonzero high word means 4 GB or more, which is refused because the read below takes a 32-bit
  // count.
  if (size == INVALID_FILE_SIZE || high != 0) return false;
  // Moving by zero from the current position only asks where the handle stands.
  const DWORD pos = qorSetFilePointer(file, 0, nullptr, FILE_CURRENT);
  if (pos == INVALID_SET_FILE_POINTER || pos > size) return false;
  const DWORD rest = size - pos;
  out.resize(rest);
  // Nothing left to read counts as success with an empty vector, so the decoders must refuse a
  // size of 0 themselves.
  if (rest == 0) return true;
  DWORD done = 0;
  if (!qorReadFile(file, out.data(), rest, &done, nullptr) || done != rest) {
    out.clear();
    return false;
  }
  return true;
}

HANDLE OpenRead(const char* name) {
  return qorCreateFile(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void FlipRows(uint32_t* pixels, uint32_t width, uint32_t height) {
  if (!pixels) return;
  // Swaps rows from both ends towards the middle, in place. With 5 rows it swaps 0 with 4 and 1
  // with 3, and row 2 stays.
  for (uint32_t r = 0; r < height / 2; ++r) {
    std::swap_ranges(pixels + size_t(r) * width, pixels + size_t(r + 1) * width,
                     pixels + size_t(height - 1 - r) * width);
  }
}

}  // namespace qorimage

using namespace qorimage;

Image::Image() : m_pixels(nullptr), m_errorText{}, m_typeName{} { SetTypeName("undefined"); }

Image::~Image() { std::free(m_pixels); }

uint32_t Image::GetWidth() { return 0; }
uint32_t Image::GetHeight() { return 0; }

// Releases only the pixels. Readers that keep their own width and height must reset those
// themselves.
void Image::Free() {
  std::free(m_pixels);
  m_pixels = nullptr;
}

void Image::FlipVertical() {
  if (!m_pixels) return;
  FlipRows(m_pixels, GetWidth(), GetHeight());
}

bool Image::HasAlpha() { return false; }

// Hands the buffer to the caller, who must release it with std::free. The image forgets it, so its
// destructor does not free it a second time.
uint32_t* Image::TakePixels() {
  uint32_t* p = m_pixels;
  m_pixels = nullptr;
  return p;
}

// Text that is too long is cut to fit and still terminated. Passing it through "%s" keeps percent
// signs in it from being read as formats.
void Image::SetErrorText(const char* text) { std::snprintf(m_errorText, sizeof(m_errorText), "%s", text); }
void Image::SetTypeName(const char* text) { std::snprintf(m_typeName, sizeof(m_typeName), "%s", text); }

// Drops the old buffer before checking the new size, so after a failure the image has no pixels
// and the error text is set; callers need only return. Without clear the contents are undefined,
// and the decoder has to write every pixel.
bool Image::AllocPixels(uint32_t width, uint32_t height, bool clear) {
  Free();
  if (!SizeOk(width, height)) {
    SetErrorText(kErrLoading);
    return false;
  }
  // SizeOk caps the count at 64 M pixels, so four bytes each come to at most 256 MB.
  const size_t count = size_t(width) * height;
  m_pixels = static_cast<uint32_t*>(clear ? std::calloc(count, sizeof(uint32_t)) : std::malloc(count * sizeof(uint32_t)));
  if (!m_pixels) {
    SetErrorText(kErrLoading);
    return false;
  }
  return true;
}

// A name takes precedence over the handle. With neither, the call fails and leaves the error text
// as it was.
HRESULT Image::LoadFile(const char* name, HANDLE file, const char* missingText, const char* openText) {
  if (!name && (!file || file == INVALID_HANDLE_VALUE)) return E_FAIL;
  std::vector<uint8_t> bytes;
  bool read;
  if (name) {
    // The separate check for existence runs only when the reader supplies a text for it; with
    // null, a missing file is reported through openText.
    if (missingText && qorGetFileAttributes(name) == INVALID_FILE_ATTRIBUTES) {
      SetErrorText(missingText);
      return E_FAIL;
    }
    HANDLE own = OpenRead(name);
    if (own == INVALID_HANDLE_VALUE || !own) {
      SetErrorText(openText);
      return E_FAIL;
    }
    read = ReadRest(own, bytes);
    // Only the handle opened here is closed, and before the result is looked at, so a failed read
    // does not leak it. A handle passed in stays open and belongs to the caller.
    qorCloseHandle(own);
  } else {
    read = ReadRest(file, bytes);
  }
  if (!read) {
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  return LoadMemory(bytes.data(), bytes.size());
}

namespace {

// Fills the description from an image whose rows already run from the top.
HRESULT DescribeTopDown(Image* image, DDSURFACEDESC2* desc) {
  std::memset(desc, 0, sizeof(*desc));
  desc->dwSize = QOR_DDSD_FILE_SIZE;
  desc->dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_LPSURFACE | DDSD_PIXELFORMAT;
  desc->dwMipMapCount = 0;
  desc->ddsCaps.dwCaps = DDSCAPS_TEXTURE;
  desc->ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
  desc->dwWidth = image->GetWidth();
  desc->dwHeight = image->GetHeight();
  // Rows are packed without padding, so the pitch is exactly four bytes per pixel.
  desc->lPitch = static_cast<LONG>(desc->dwWidth * 4);
  DDPIXELFORMAT& pf = desc->ddpfPixelFormat;
  pf.dwSize = sizeof(DDPIXELFORMAT);
  pf.dwFlags = DDPF_RGB;
  pf.dwRGBBitCount = 32;
  pf.dwRBitMask = 0xFF0000;
  pf.dwGBitMask = 0xFF00;
  pf.dwBBitMask = 0xFF;
  pf.dwRGBAlphaBitMask = 0;
  if (image->HasAlpha()) {
    pf.dwFlags |= DDPF_ALPHAPIXELS;
    pf.dwRGBAlphaBitMask = 0xFF000000u;
  }
  // Ownership moves into the description, to be released by qorImage_FreeSurface. The image may be
  // destroyed afterwards without harming the surface.
  desc->lpSurface = image->TakePixels();
  return S_OK;
}

}  // namespace

// Consumes the image: on success its pixels belong to the description. The checks come before the
// flip, so a refused call changes neither argument.
HRESULT qorImage_ToSurfaceDesc(Image* image, DDSURFACEDESC2* desc) {
  if (!image || !desc || !image->GetPixels()) return E_FAIL;
  image->FlipVertical();  // the description's first row is the top of the picture
  return DescribeTopDown(image, desc);
}

void qorImage_FreeSurface(DDSURFACEDESC2* desc) {
  if (!desc) return;
  std::free(desc->lpSurface);
  // Clearing the pointer makes a second call on the same description harmless.
  desc->lpSurface = nullptr;
}

namespace {

constexpr size_t kMagicBytes = 20;  // what recognition looks at

// DDS taken as it is: the description from the file and the top level's bytes.
HRESULT ReadDDS(const uint8_t* data, size_t size, DDSURFACEDESC2* desc) {
  if (size < 4 + QOR_DDSD_FILE_SIZE) return E_FAIL;
  DDSURFACEDESC2 d;
  qorDDSD_FromBytes(data + 4, &d);
  const size_t avail = size - 4 - QOR_DDSD_FILE_SIZE;
  uint64_t bytes = 0;
  // Limited sides also keep the + 3 in the block count below from wrapping around.
  if (d.dwWidth == 0 || d.dwHeight == 0 || d.dwWidth > kMaxSide || d.dwHeight > kMaxSide) return E_FAIL;
  const DWORD fourCC = (d.ddpfPixelFormat.dwFlags & DDPF_FOURCC) ? d.ddpfPixelFormat.dwFourCC : 0;
  const uint64_t blockBytes = fourCC == FOURCC_DXT1 ? 8
                              : (fourCC == FOURCC_DXT2 || fourCC == FOURCC_DXT3 || fourCC == FOURCC_DXT4 ||
                                 fourCC == FOURCC_DXT5)
                                  ? 16
                                  : 0;
  // The blocks of a compressed top level: the texture loader reads all of them.
  const uint64_t levelBytes = uint64_t((d.dwWidth + 3) / 4) * ((d.dwHeight + 3) / 4) * blockBytes;
  // The stated size may exceed the top level but not fall short of it: a 256 x 256 DXT1 level
  // needs 64 * 64 * 8 = 32768 bytes.
  if (d.dwFlags & DDSD_LINEARSIZE) {
    bytes = d.dwLinearSize;
    if (bytes < levelBytes) return E_FAIL;
  } else if (blockBytes) {
    bytes = levelBytes;  // compressed without a linear size: the level's own size
  } else {
    const uint32_t bits = d.ddpfPixelFormat.dwRGBBitCount;
    // Only whole bytes per pixel are accepted, up to four. 100 x 50 at 16 bits then gives 100 * 2
    // * 50 = 10000 bytes.
    if (bits == 0 || bits % 8 != 0 || bits > 32) return E_FAIL;
    bytes = uint64_t(d.dwWidth) * (bits / 8) * d.dwHeight;
  }
  // The size may come straight from the header, so it is held against the bytes present before
  // anything is allocated or copied.
  if (bytes == 0 || bytes > avail) return E_FAIL;
  void* surface = std::malloc(static_cast<size_t>(bytes));
  if (!surface) return E_FAIL;
  std::memcpy(surface, data + 4 + QOR_DDSD_FILE_SIZE, static_cast<size_t>(bytes));
  // The pointer must refer to the new copy. The caller's description is written only after this,
  // so it is untouched on failure.
  d.lpSurface = surface;
  *desc = d;
  return S_OK;
}

// The readers deliver the bottom row first; the conversion flips the rows and takes the pixels
// over, leaving the caller's local image an empty shell to destroy.
HRESULT ReadDecoded(Image& image, const uint8_t* data, size_t size, DDSURFACEDESC2* desc) {
  if (FAILED(image.LoadMemory(data, size))) return E_FAIL;
  return qorImage_ToSurfaceDesc(&image, desc);
}

}  // namespace

HRESULT qorImage_ReadSurfaceMemory(const void* bytes, size_t size, DDSURFACEDESC2* desc) {
  if (!desc || !bytes) return E_FAIL;
  const auto* data = static_cast<const uint8_t*>(bytes);
  // This also covers the fixed offsets tested below, the highest of which is 17.
  if (size < kMagicBytes) return E_FAIL;
  if (std::memcmp(data, "DDS ", 4) == 0) return ReadDDS(data, size, desc);
  if (data[0] == 'B' && data[1] == 'M') {
    BitmapImage image;
    return ReadDecoded(image, data, size, desc);
  }
  // Start-of-image marker followed by an APP0 segment, as JFIF files begin.
  if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF && data[3] == 0xE0) {
    // Decoded straight into the description's row order: no flip afterwards.
    JpegImage image;
    if (FAILED(image.LoadMemoryTopDown(data, size))) return E_FAIL;
    return DescribeTopDown(&image, desc);
  }
  // Targa has no signature at its start, so it is tried last and recognised by plausible header
  // fields: true-colour type, plain (2) or run-length (10), a depth of 24 or 32 bits, and one of
  // three descriptor values.
  if ((data[2] == 2 || data[2] == 10) && (data[16] == 24 || data[16] == 32) &&
      (data[17] == 0 || data[17] == 8 || data[17] == 32)) {
    TargaImage image;
    return ReadDecoded(image, data, size, desc);
  }
  return E_FAIL;
}

HRESULT qorImage_ReadSurfaceFile(HANDLE file, DDSURFACEDESC2* desc) {
  if (!desc) return E_FAIL;
  if (!file || file == INVALID_HANDLE_VALUE) return E_FAIL;
  // ReadRest starts at the current position, so the handle is rewound first to make the signature
  // the first bytes read. The handle is left open for the caller.
  if (qorSetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return E_FAIL;
  std::vector<uint8_t> bytes;
  if (!ReadRest(file, bytes)) return E_FAIL;
  return qorImage_ReadSurfaceMemory(bytes.data(), bytes.size(), desc);
}
