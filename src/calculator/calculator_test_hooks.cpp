// Test hooks of the calculator (qor/calculator/calculator_test.h).
#include <vector>

#include "calculator_internal.h"
#include "qor/calculator/calculator_test.h"
#include "view.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

// Runs the form's view off a fixed script into a private frame buffer, then hands out the picture.
// The caller's pixels, which need room for width * height values, are written once the view has
// succeeded. A PNG that can't be written still returns -1 after pixels has been filled.
int qorCalculatorTest_RenderForm(int width, int height, int page, int button, int frames, uint32_t* pixels,
                                 const char* pngPath) {
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || frames < 1) return -1;
  std::vector<uint32_t> frame((size_t)width * height);
  qorcalc::ViewScript script;
  script.page = page;
  script.button = button;
  script.frames = frames;
  if (qorcalc::RunView(qorcalc::TheForm(), width, height, &script, frame.data()) < 0) return -1;
  if (pixels) std::copy(frame.begin(), frame.end(), pixels);
  if (pngPath) {
    std::vector<unsigned char> rgba(frame.size() * 4);
    for (size_t i = 0; i < frame.size(); ++i) {
      // Each frame value holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. Alpha is
      // forced to 255 so the picture is opaque.
      rgba[i * 4 + 0] = (unsigned char)(frame[i] >> 16);
      rgba[i * 4 + 1] = (unsigned char)(frame[i] >> 8);
      rgba[i * 4 + 2] = (unsigned char)frame[i];
      rgba[i * 4 + 3] = 255;
    }
    if (!stbi_write_png(pngPath, width, height, 4, rgba.data(), width * 4)) return -1;
  }
  return 0;
}
