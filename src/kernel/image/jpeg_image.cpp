// JPEG reader over the platform's JPEG decoder.
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "image/image_internal.h"
#include "qor/kernel/image.h"
#include "qor/platform/fileio.h"
#include "qor/platform/jpeg.h"

using namespace qor_image;

JpegImage::JpegImage() : m_width(0), m_height(0) { SetTypeName("Jpeg"); }

JpegImage::~JpegImage() = default;

uint32_t JpegImage::GetWidth() { return m_width; }
uint32_t JpegImage::GetHeight() { return m_height; }

HRESULT JpegImage::Load(const char* name, HANDLE file) {
  if (!name && (!file || file == INVALID_HANDLE_VALUE)) return E_FAIL;
  std::vector<uint8_t> bytes;
  if (name) {
    struct stat st;
    if (::stat(name, &st) == 0 && S_ISREG(st.st_mode)) {
      return Decode(name, nullptr, 0);  // the decoder reads the file itself
    }
    if (qorGetFileAttributes(name) == INVALID_FILE_ATTRIBUTES) {
      SetErrorText(kErrCantFind);
      return E_FAIL;
    }
    HANDLE own = OpenRead(name);
    if (own == INVALID_HANDLE_VALUE || !own) {
      SetErrorText(kErrCantFind);
      return E_FAIL;
    }
    const bool read = ReadRest(own, bytes);
    qorCloseHandle(own);
    if (!read) {
      SetErrorText(kErrLoading);
      return E_FAIL;
    }
    return Decode(nullptr, bytes.data(), bytes.size());
  }
  if (qorFileIO_IsZip(file)) {
    // An archive entry: the handle is the address of its bytes.
    DWORD high = 0;
    const DWORD size = qorGetFileSize(file, &high);
    if (size == INVALID_FILE_SIZE || high != 0) {
      SetErrorText(kErrLoading);
      return E_FAIL;
    }
    return Decode(nullptr, static_cast<const uint8_t*>(file), size);
  }
  if (!ReadRest(file, bytes)) {
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  return Decode(nullptr, bytes.data(), bytes.size());
}

HRESULT JpegImage::LoadMemory(const uint8_t* data, size_t size) {
  if (!data || size == 0) {
    Free();
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  return Decode(nullptr, data, size);
}

HRESULT JpegImage::Decode(const char* path, const uint8_t* data, size_t size) {
  Free();
  m_width = m_height = 0;
  QorJpegProps props;
  if (FAILED(qorJpeg_Init(&props))) return E_FAIL;
  props.JPGFile = path;
  props.JPGBytes = data;
  props.JPGSizeBytes = size;
  if (FAILED(qorJpeg_Read(&props, path ? QOR_JPEG_READ_FILE_PARAMS : QOR_JPEG_READ_BUFFER_PARAMS)) ||
      !SizeOk(props.JPGWidth, props.JPGHeight)) {
    qorJpeg_Free(&props);
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  const uint32_t width = props.JPGWidth, height = props.JPGHeight;
  auto* rgb = static_cast<uint8_t*>(std::malloc(size_t(width) * height * 3));
  if (!rgb) {
    qorJpeg_Free(&props);
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  props.DIBBytes = rgb;
  props.DIBWidth = width;
  props.DIBHeight = height;
  props.DIBChannels = 3;
  props.DIBColor = QOR_JPEG_BGR;
  props.DIBPadBytes = 0;
  switch (props.JPGChannels) {
    case 3: props.JPGColor = QOR_JPEG_YCBCR; break;
    case 1: props.JPGColor = QOR_JPEG_GRAY; break;
    default: props.JPGColor = QOR_JPEG_OTHER; props.DIBColor = QOR_JPEG_OTHER; break;
  }
  const HRESULT hr = qorJpeg_Read(&props, path ? QOR_JPEG_READ_FILE_IMAGE : QOR_JPEG_READ_BUFFER_IMAGE);
  qorJpeg_Free(&props);
  if (FAILED(hr) || !AllocPixels(width, height)) {
    std::free(rgb);
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  // The decoder's rows run from the top; the pixel buffer starts at the bottom.
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = rgb + size_t(y) * width * 3;
    uint32_t* dst = m_pixels + size_t(height - 1 - y) * width;
    for (uint32_t x = 0; x < width; ++x, src += 3) {
      dst[x] = uint32_t(src[0]) | (uint32_t(src[1]) << 8) | (uint32_t(src[2]) << 16) | 0xFF000000u;
    }
  }
  std::free(rgb);
  m_width = width;
  m_height = height;
  return S_OK;
}
