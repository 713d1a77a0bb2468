#pragma once
// JPEG decoding for the kernel's JPEG reader, over libjpeg-turbo.
//
// The reader works in three steps on one properties record:
//   qorJpeg_Init(&props);                       // set up the record
//   qorJpeg_Read(&props, QOR_JPEG_READ_*_PARAMS) // header: JPGWidth, JPGHeight, JPGChannels
//   ... set DIBBytes, DIBWidth, DIBHeight, DIBChannels, DIBColor, DIBPadBytes, JPGColor ...
//   qorJpeg_Read(&props, QOR_JPEG_READ_*_IMAGE)  // decode into DIBBytes
//   qorJpeg_Free(&props);                        // release the decoder
// The input is either a file by its Linux path (JPGFile) or bytes in memory
// (JPGBytes, JPGSizeBytes). A corrupt or truncated stream is a failure, never an
// exit of the process.
#include "qor/platform/types.h"

// Read types.
#define QOR_JPEG_READ_FILE_PARAMS 0
#define QOR_JPEG_READ_BUFFER_PARAMS 1
#define QOR_JPEG_READ_FILE_IMAGE 2
#define QOR_JPEG_READ_BUFFER_IMAGE 3

// Colour codes of the input (JPGColor) and the output (DIBColor).
#define QOR_JPEG_RGB 1
#define QOR_JPEG_BGR 2
#define QOR_JPEG_YCBCR 3
#define QOR_JPEG_GRAY 4
#define QOR_JPEG_BGRA 5  // output only: 4 bytes a pixel, blue, green, red, then 0xFF
#define QOR_JPEG_OTHER 255

struct QorJpegDecoder;  // private to the platform layer

struct QorJpegProps {
  // Input.
  const char* JPGFile;           // path for the file read types
  const uint8_t* JPGBytes;       // bytes for the buffer read types
  size_t JPGSizeBytes;
  // Filled by a parameter read.
  uint32_t JPGWidth;
  uint32_t JPGHeight;
  uint32_t JPGChannels;
  uint32_t JPGColor;             // colour of the stream; the caller may override before the image read
  // Output, set by the caller before the image read.
  uint8_t* DIBBytes;
  uint32_t DIBWidth;
  uint32_t DIBHeight;
  uint32_t DIBChannels;          // 4 (BGRA), 3 (RGB/BGR) or 1 (grey)
  uint32_t DIBColor;
  uint32_t DIBPadBytes;          // bytes after each output row
  uint32_t DIBBottomUp;          // non-zero: the first output row is the bottom row of the picture
  // Last error message of the decoder ("" when none).
  char errorText[200];
  QorJpegDecoder* decoder;
};

// 0 on success, E_FAIL on a null record.
QORPLATFORM_API HRESULT qorJpeg_Init(QorJpegProps* props);
// 0 on success; E_FAIL for a missing input, an unreadable, corrupt or truncated
// stream, or an output that does not match the picture.
QORPLATFORM_API HRESULT qorJpeg_Read(QorJpegProps* props, int readType);
// Releases the decoder; the record may be initialised again. 0.
QORPLATFORM_API HRESULT qorJpeg_Free(QorJpegProps* props);

