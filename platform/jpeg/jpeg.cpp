// JPEG decoding over libjpeg-turbo, shaped as init / read / free on a properties
// record. libjpeg reports fatal errors through error_exit, which by default ends
// the process; here it jumps back to the read call, which fails with E_FAIL.
// Warnings (premature end of data, corrupt entropy data) count as failures too:
// a truncated or damaged file must not pass as a picture.
#include "qor/platform/jpeg.h"

#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "qor/platform/fileio.h"

namespace {

// Memory the decoder may use for one picture (a progressive stream keeps all its
// coefficients). A file that needs more is refused.
constexpr long kMaxDecoderMemory = 512L * 1024 * 1024;

// Output rows handed to the decoder at once (a row group is at most 16 rows).
constexpr JDIMENSION kRowsPerCall = 16;

struct ErrorManager {
  jpeg_error_mgr pub;  // first: libjpeg passes a pointer to it
  jmp_buf jump;
  char* text;  // the record's error text
  size_t textSize;
};

}  // namespace

struct QorJpegDecoder {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  FILE* file;
  bool created;
};

namespace {

void StoreMessage(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  char buffer[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, buffer);
  if (err->text && err->textSize) {
    std::snprintf(err->text, err->textSize, "%s", buffer);
  }
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  StoreMessage(cinfo);
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) {  // a warning: the data is damaged
    ErrorExit(cinfo);
  }
  // Trace messages are not shown.
}

void OutputMessage(j_common_ptr) {}

void CloseFile(QorJpegDecoder* d) {
  if (d->file) {
    std::fclose(d->file);
    d->file = nullptr;
  }
}

// Makes a fresh decompressor on the record's input. Returns false when the
// input is missing. Must run inside the setjmp guard of the caller.
bool OpenSource(QorJpegProps* p, bool fromFile) {
  QorJpegDecoder* d = p->decoder;
  if (d->created) {
    jpeg_abort_decompress(&d->cinfo);
  } else {
    jpeg_create_decompress(&d->cinfo);
    d->created = true;
    d->cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  }
  CloseFile(d);
  if (fromFile) {
    if (!p->JPGFile) return false;
    // Opened as the file layer opens a file to read: anything but a regular
    // file (a named pipe that would wait for its writer) is refused.
    const int fd = qorFileIO_OpenFileToRead(p->JPGFile);
    if (fd < 0) return false;
    d->file = fdopen(fd, "rb");
    if (!d->file) {
      close(fd);
      return false;
    }
    jpeg_stdio_src(&d->cinfo, d->file);
  } else {
    if (!p->JPGBytes || p->JPGSizeBytes == 0) return false;
    jpeg_mem_src(&d->cinfo, p->JPGBytes, static_cast<unsigned long>(p->JPGSizeBytes));
  }
  return true;
}

uint32_t ColorCode(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_YCbCr: return QOR_JPEG_YCBCR;
    case JCS_GRAYSCALE: return QOR_JPEG_GRAY;
    case JCS_RGB: return QOR_JPEG_RGB;
    default: return QOR_JPEG_OTHER;
  }
}

void SetMessage(QorJpegProps* p, const char* text) {
  std::snprintf(p->errorText, sizeof(p->errorText), "%s", text);
}

}  // namespace

HRESULT qorJpeg_Init(QorJpegProps* props) {
  if (!props) return E_FAIL;
  std::memset(props, 0, sizeof(*props));
  auto* d = static_cast<QorJpegDecoder*>(std::calloc(1, sizeof(QorJpegDecoder)));
  if (!d) return E_FAIL;
  d->cinfo.err = jpeg_std_error(&d->err.pub);
  d->err.pub.error_exit = ErrorExit;
  d->err.pub.emit_message = EmitMessage;
  d->err.pub.output_message = OutputMessage;
  d->err.text = props->errorText;
  d->err.textSize = sizeof(props->errorText);
  props->decoder = d;
  return S_OK;
}

HRESULT qorJpeg_Free(QorJpegProps* props) {
  if (!props || !props->decoder) return S_OK;
  QorJpegDecoder* d = props->decoder;
  if (d->created) jpeg_destroy_decompress(&d->cinfo);
  CloseFile(d);
  std::free(d);
  props->decoder = nullptr;
  return S_OK;
}

// Only plain data lives in this function's frame across setjmp, so a jump back
// skips no destructor.
HRESULT qorJpeg_Read(QorJpegProps* props, int readType) {
  if (!props || !props->decoder) return E_FAIL;
  if (readType < QOR_JPEG_READ_FILE_PARAMS || readType > QOR_JPEG_READ_BUFFER_IMAGE) return E_INVALIDARG;
  QorJpegDecoder* d = props->decoder;
  d->err.text = props->errorText;  // the record may have moved since Init
  d->err.textSize = sizeof(props->errorText);
  props->errorText[0] = 0;
  const bool fromFile = readType == QOR_JPEG_READ_FILE_PARAMS || readType == QOR_JPEG_READ_FILE_IMAGE;
  const bool image = readType == QOR_JPEG_READ_FILE_IMAGE || readType == QOR_JPEG_READ_BUFFER_IMAGE;

  if (setjmp(d->err.jump)) {
    // A fatal error or damaged data: drop the decoder's state and the file.
    if (d->created) jpeg_abort_decompress(&d->cinfo);
    CloseFile(d);
    return E_FAIL;
  }
  if (!OpenSource(props, fromFile)) {
    SetMessage(props, fromFile ? "Can't open the JPEG file." : "No JPEG data.");
    return E_FAIL;
  }
  jpeg_read_header(&d->cinfo, TRUE);
  if (d->cinfo.image_width == 0 || d->cinfo.image_height == 0) {
    SetMessage(props, "Empty JPEG picture.");
    jpeg_abort_decompress(&d->cinfo);
    CloseFile(d);
    return E_FAIL;
  }
  if (!image) {
    props->JPGWidth = d->cinfo.image_width;
    props->JPGHeight = d->cinfo.image_height;
    props->JPGChannels = static_cast<uint32_t>(d->cinfo.num_components);
    props->JPGColor = ColorCode(d->cinfo.jpeg_color_space);
    jpeg_abort_decompress(&d->cinfo);
    CloseFile(d);
    return S_OK;
  }

  // The output must be exactly the picture: no scaling here.
  bool ok = props->DIBBytes && props->DIBWidth == d->cinfo.image_width &&
            props->DIBHeight == d->cinfo.image_height;
  switch (props->JPGColor) {
    case QOR_JPEG_YCBCR: d->cinfo.jpeg_color_space = JCS_YCbCr; break;
    case QOR_JPEG_GRAY: d->cinfo.jpeg_color_space = JCS_GRAYSCALE; break;
    case QOR_JPEG_RGB: d->cinfo.jpeg_color_space = JCS_RGB; break;
    default: break;  // as the stream says
  }
  switch (props->DIBColor) {
    case QOR_JPEG_BGR: d->cinfo.out_color_space = JCS_EXT_BGR; ok = ok && props->DIBChannels == 3; break;
    case QOR_JPEG_RGB: d->cinfo.out_color_space = JCS_RGB; ok = ok && props->DIBChannels == 3; break;
    case QOR_JPEG_GRAY: d->cinfo.out_color_space = JCS_GRAYSCALE; ok = ok && props->DIBChannels == 1; break;
    case QOR_JPEG_BGRA:
      // Colour and grey streams widen to 32-bit pixels with the alpha byte 0xFF.
      d->cinfo.out_color_space = JCS_EXT_BGRA;
      ok = ok && props->DIBChannels == 4 &&
           (d->cinfo.jpeg_color_space == JCS_YCbCr || d->cinfo.jpeg_color_space == JCS_RGB ||
            d->cinfo.jpeg_color_space == JCS_GRAYSCALE);
      break;
    default: d->cinfo.out_color_space = d->cinfo.jpeg_color_space; break;
  }
  if (!ok) {
    SetMessage(props, "JPEG output does not match the picture.");
    jpeg_abort_decompress(&d->cinfo);
    CloseFile(d);
    return E_FAIL;
  }
  jpeg_start_decompress(&d->cinfo);
  if (static_cast<uint32_t>(d->cinfo.output_components) != props->DIBChannels ||
      d->cinfo.output_width != props->DIBWidth || d->cinfo.output_height != props->DIBHeight) {
    SetMessage(props, "JPEG output does not match the picture.");
    jpeg_abort_decompress(&d->cinfo);
    CloseFile(d);
    return E_FAIL;
  }
  const size_t stride = static_cast<size_t>(props->DIBWidth) * props->DIBChannels + props->DIBPadBytes;
  const JDIMENSION height = d->cinfo.output_height;
  // Several scanlines a call: the decoder fills as many as one row group gives.
  JSAMPROW rows[kRowsPerCall];
  while (d->cinfo.output_scanline < height) {
    const JDIMENSION first = d->cinfo.output_scanline;
    const JDIMENSION count = height - first < kRowsPerCall ? height - first : kRowsPerCall;
    for (JDIMENSION i = 0; i < count; ++i) {
      const JDIMENSION y = props->DIBBottomUp ? height - 1 - (first + i) : first + i;
      rows[i] = props->DIBBytes + stride * y;
    }
    if (jpeg_read_scanlines(&d->cinfo, rows, count) == 0) {
      // The source ran dry without an error: a truncated stream.
      SetMessage(props, "Premature end of JPEG data.");
      jpeg_abort_decompress(&d->cinfo);
      CloseFile(d);
      return E_FAIL;
    }
  }
  jpeg_finish_decompress(&d->cinfo);
  CloseFile(d);
  return S_OK;
}
