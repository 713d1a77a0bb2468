// JPEG reader over the platform's JPEG decoder.
#include <sys/stat.h>


#include "image/image_internal.h"
#include "qor/kernel/image.h"
#include "qor/platform/fileio.h"
#include "qor/platform/jpeg.h"

using namespace qorimage;

JpegImage::JpegImage() : m_width(0), m_height(0) { SetTypeName("Jpeg"); }

JpegImage::~JpegImage() = default;

uint32_t JpegImage::GetWidth() { return m_width; }
uint32_t JpegImage::GetHeight() { return m_height; }

HRESULT JpegImage::Load(const char* name, HANDLE file) {
  if (!name && (!file || file == INVALID_HANDLE_VALUE)) return E_FAIL;
  if (name) {
    struct stat st;
    if (::stat(name, &st) == 0 && S_ISREG(st.st_mode)) {
      return Decode(name, nullptr, 0, false);  // the decoder reads the file itself
    }
    // Only the file layer knows the name: read it into memory.
    return LoadFile(name, nullptr, kErrCantFind, kErrCantFind);
  }
  if (qorFileIO_IsZip(file)) {
    // An archive entry: the handle is the address of its bytes.
    DWORD high = 0;
    const DWORD size = qorGetFileSize(file, &high);
    if (size == INVALID_FILE_SIZE || high != 0) {
      SetErrorText(kErrLoading);
      return E_FAIL;
    }
    return Decode(nullptr, static_cast<const uint8_t*>(file), size, false);
  }
  return LoadFile(nullptr, file, nullptr, nullptr);
}

HRESULT JpegImage::LoadMemory(const uint8_t* data, size_t size) { return LoadMemoryRows(data, size, false); }

HRESULT JpegImage::LoadMemoryTopDown(const uint8_t* data, size_t size) { return LoadMemoryRows(data, size, true); }

HRESULT JpegImage::LoadMemoryRows(const uint8_t* data, size_t size, bool topDown) {
  if (!data || size == 0) {
    Free();
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  return Decode(nullptr, data, size, topDown);
}

HRESULT JpegImage::Decode(const char* path, const uint8_t* data, size_t size, bool topDown) {
  Free();
  m_width = m_height = 0;
  QorJpegProps props;
  if (FAILED(qorJpeg_Init(&props))) return E_FAIL;
  props.JPGFile = path;
  props.JPGBytes = data;
  props.JPGSizeBytes = size;
  if (FAILED(qorJpeg_Read(&props, path ? QOR_JPEG_READ_FILE_PARAMS : QOR_JPEG_READ_BUFFER_PARAMS)) ||
      !SizeOk(props.JPGWidth, props.JPGHeight) || (props.JPGChannels != 3 && props.JPGChannels != 1)) {
    // Only colour (3 channels) and grey streams are read.
    qorJpeg_Free(&props);
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  const uint32_t width = props.JPGWidth, height = props.JPGHeight;
  // Every pixel is written by the decoder: the buffer needs no clearing.
  if (!AllocPixels(width, height, false)) {
    qorJpeg_Free(&props);
    return E_FAIL;
  }
  // 32-bit pixels (blue, green, red, 0xFF) straight from the decoder, its rows
  // laid in the order asked for.
  props.DIBBytes = reinterpret_cast<uint8_t*>(m_pixels);
  props.DIBWidth = width;
  props.DIBHeight = height;
  props.DIBChannels = 4;
  props.DIBColor = QOR_JPEG_BGRA;
  props.DIBPadBytes = 0;
  props.DIBBottomUp = topDown ? 0 : 1;
  props.JPGColor = props.JPGChannels == 3 ? QOR_JPEG_YCBCR : QOR_JPEG_GRAY;
  const HRESULT hr = qorJpeg_Read(&props, path ? QOR_JPEG_READ_FILE_IMAGE : QOR_JPEG_READ_BUFFER_IMAGE);
  qorJpeg_Free(&props);
  if (FAILED(hr)) {
    Free();
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  m_width = width;
  m_height = height;
  return S_OK;
}
