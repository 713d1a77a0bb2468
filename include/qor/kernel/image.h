#pragma once
// The kernel's image readers: Windows bitmaps, Targa and JPEG files decoded into
// 32-bit pixels, DDS files taken as they are for the texture loader, plus a
// software DDS decoder and a 24-bit DIB view for tools.
//
// Pixels of an Image are 32-bit words, bytes blue, green, red, alpha in memory,
// width x height words without row padding, rows stored from the bottom row of
// the picture upwards. Pixel memory handed out in a surface description is a
// malloc block: free it with free() or qorImage_FreeSurface.
#include <cstddef>
#include <cstdint>

#include "qor/kernel/kernel_api.h"
#include "qor/platform/d3dtypes.h"

class QORKERNEL_API Image {
 public:
  Image();
  virtual ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  virtual uint32_t GetWidth();
  virtual uint32_t GetHeight();
  // With a name the reader opens (and closes) the file through the file layer;
  // with a null name it reads from the handle's current position to its end and
  // leaves the handle open. 0 or E_FAIL (the error text says why).
  virtual HRESULT Load(const char* name, HANDLE file) = 0;
  virtual void Free();
  virtual void FlipVertical();
  virtual bool HasAlpha();
  // Decodes a whole file that is already in memory. 0 or E_FAIL.
  virtual HRESULT LoadMemory(const uint8_t* data, size_t size) = 0;

  uint32_t* GetPixels() const { return m_pixels; }
  // Hands the pixel buffer (malloc'd) to the caller and leaves the image empty.
  uint32_t* TakePixels();
  const char* GetErrorText() const { return m_errorText; }
  const char* GetTypeName() const { return m_typeName; }

 protected:
  void SetErrorText(const char* text);
  void SetTypeName(const char* text);
  // Allocates a zeroed width x height buffer after checking the size; sets
  // "Error Loading File." and returns false for an empty or oversized picture.
  // With clear false the buffer is left as allocated, for a reader that writes
  // every pixel.
  bool AllocPixels(uint32_t width, uint32_t height, bool clear = true);
  // The file side of Load: reads the file (by name through the file layer, or
  // the handle from its position) and decodes it with LoadMemory. A name that
  // the layer's attributes call does not know fails with missingText when that
  // is given; a name that cannot be opened fails with openText.
  HRESULT LoadFile(const char* name, HANDLE file, const char* missingText, const char* openText);

  uint32_t* m_pixels;
  char m_errorText[128];
  char m_typeName[130];
};

class QORKERNEL_API JpegImage : public Image {
 public:
  JpegImage();
  ~JpegImage() override;
  uint32_t GetWidth() override;
  uint32_t GetHeight() override;
  HRESULT Load(const char* name, HANDLE file) override;
  HRESULT LoadMemory(const uint8_t* data, size_t size) override;
  // As LoadMemory, but the pixel rows run from the top row of the picture down
  // (the order of a surface description). 0 or E_FAIL.
  HRESULT LoadMemoryTopDown(const uint8_t* data, size_t size);

 private:
  HRESULT LoadMemoryRows(const uint8_t* data, size_t size, bool topDown);
  HRESULT Decode(const char* path, const uint8_t* data, size_t size, bool topDown);
  uint32_t m_width;
  uint32_t m_height;
};

// The 18-byte Targa header, read field by field.
struct TargaHeader {
  uint8_t idLength;
  uint8_t colorMapType;
  uint8_t imageType;
  uint16_t colorMapFirst;
  uint16_t colorMapLength;
  uint8_t colorMapEntrySize;
  uint16_t xOrigin;
  uint16_t yOrigin;
  uint16_t width;
  uint16_t height;
  uint8_t pixelDepth;
  uint8_t descriptor;
};
#define QOR_TARGA_HEADER_SIZE 18

class QORKERNEL_API TargaImage : public Image {
 public:
  TargaImage();
  ~TargaImage() override;
  uint32_t GetWidth() override;
  uint32_t GetHeight() override;
  HRESULT Load(const char* name, HANDLE file) override;
  HRESULT LoadMemory(const uint8_t* data, size_t size) override;
  // Flips the rows and toggles the header's top-origin bit (0x20).
  void FlipVertical() override;
  bool HasAlpha() override;
  const TargaHeader& GetHeader() const { return m_header; }

 private:
  TargaHeader m_header;
};

class QORKERNEL_API BitmapImage : public Image {
 public:
  BitmapImage();
  ~BitmapImage() override;
  uint32_t GetWidth() override;
  uint32_t GetHeight() override;
  HRESULT Load(const char* name, HANDLE file) override;
  HRESULT LoadMemory(const uint8_t* data, size_t size) override;
  void Free() override;
  // True after a 16- or 32-bit picture with an alpha mask was read.
  bool HasAlpha() override;

 private:
  uint32_t m_width;
  uint32_t m_height;
  bool m_alpha;
};

// Reads a DDS file into 32-bit pixels: 16-bit layouts widened, 24- and 32-bit
// copied, DXT1 to DXT5 decompressed in software. Only the top level is read.
class QORKERNEL_API DDSurfaceImage : public Image {
 public:
  DDSurfaceImage();
  ~DDSurfaceImage() override;
  uint32_t GetWidth() override;
  uint32_t GetHeight() override;
  HRESULT Load(const char* name, HANDLE file) override;
  HRESULT LoadMemory(const uint8_t* data, size_t size) override;
  bool HasAlpha() override;

 private:
  uint32_t m_width;
  uint32_t m_height;
  bool m_alpha;
};

// A 24-bit device-independent bitmap: 40-byte information header and bits with
// rows padded to 4 bytes, bottom row first.
class QORKERNEL_API DibView {
 public:
  DibView();
  ~DibView();
  DibView(const DibView&) = delete;
  DibView& operator=(const DibView&) = delete;

  // Makes a width x height DIB; with fill set every byte of the bits is value.
  HRESULT Create(uint32_t width, uint32_t height, bool fill = false, uint8_t value = 0);
  // Fills the DIB (made anew at the image's size when needed) from an image:
  // mode 0 its colour; for an image with alpha, mode 1 the alpha as grey and
  // mode 2 the colour over an 8 x 8 white and black checkerboard weighted by alpha.
  HRESULT FromImage(Image* image, int mode);
  // Drawing hook of a paint message. The platform has no device-context drawing,
  // so this does nothing; callers upload GetBits() themselves.
  void Paint(HWND window);
  void Free();

  uint32_t GetWidth() const { return m_width; }
  uint32_t GetHeight() const { return m_height; }
  uint32_t GetPitch() const { return m_pitch; }
  // The 40-byte information header as it would be on disk, or null.
  const uint8_t* GetHeader() const { return m_header; }
  const uint8_t* GetBits() const { return m_bits; }

 private:
  uint8_t* m_header;
  uint8_t* m_bits;
  uint32_t m_width;
  uint32_t m_height;
  uint32_t m_pitch;
};

// Recognises an open file by its first bytes and reads it into a surface
// description (DDS as stored, other kinds as 32-bit pixels). The file stays
// open. 0 or E_FAIL.
QORKERNEL_API HRESULT qorImage_ReadSurfaceFile(HANDLE file, DDSURFACEDESC2* desc);
// The same on a whole file in memory.
QORKERNEL_API HRESULT qorImage_ReadSurfaceMemory(const void* data, size_t size, DDSURFACEDESC2* desc);
// Fills a description from a loaded image and moves its pixels into it. 0, or
// E_FAIL for a null argument or an image without pixels.
QORKERNEL_API HRESULT qorImage_ToSurfaceDesc(Image* image, DDSURFACEDESC2* desc);
// Frees the pixel memory of a description and clears its pointer.
QORKERNEL_API void qorImage_FreeSurface(DDSURFACEDESC2* desc);
