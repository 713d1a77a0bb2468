// Reference pictures: PNG reading and writing through stb, and the comparison.
#include "support/reference_image.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <filesystem>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "stb_image.h"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

namespace qortest {

namespace {
// Turns the GL frame into 0xAARRGGBB words and either compares such words with a stored PNG or
// stores them as that PNG. ReadFrame supplies the words and needs a current GL context;
// MatchesReference takes them, and both of its writes, a new reference and the frame of a failed
// comparison, go through WritePng. Alpha never counts: it is opaque in what is read and written,
// and the comparison skips it.
std::vector<uint8_t> ToRgba(const std::vector<uint32_t>& argb) {
  std::vector<uint8_t> rgba(argb.size() * 4);
  for (size_t i = 0; i < argb.size(); ++i) {
    rgba[4 * i + 0] = uint8_t(argb[i] >> 16);
    rgba[4 * i + 1] = uint8_t(argb[i] >> 8);
    rgba[4 * i + 2] = uint8_t(argb[i]);
    rgba[4 * i + 3] = 255;
  }
  return rgba;
}

bool WritePng(const std::filesystem::path& path, int width, int height, const std::vector<uint32_t>& argb) {
  std::filesystem::create_directories(path.parent_path());
  const std::vector<uint8_t> rgba = ToRgba(argb);
  return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}
}  // namespace

std::vector<uint32_t> ReadFrame(int width, int height) {
  std::vector<uint8_t> rgba((size_t)width * height * 4);
  // Rows are packed without padding, as the buffer is sized; an alignment of 8 would pad rows of
  // odd width.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  std::vector<uint32_t> argb((size_t)width * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // GL returns the bottom row first, so rows are flipped: at height 480, y = 0 takes row 479.
      const uint8_t* p = &rgba[((size_t)(height - 1 - y) * width + x) * 4];
      argb[(size_t)y * width + x] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
  return argb;
}

::testing::AssertionResult MatchesReference(const std::string& name, int width, int height,
                                            const std::vector<uint32_t>& argb, int tolerance,
                                            double maxBadFraction) {
  const std::filesystem::path reference = std::filesystem::path(QOR_TEST_DATA_DIR) / (name + ".png");
  const char* update = std::getenv("QOR_UPDATE_REFERENCES");
  // Only exactly "1" updates, and it returns before the load, so a missing or differently sized
  // reference is no obstacle.
  if (update && std::string(update) == "1") {
    if (!WritePng(reference, width, height, argb))
      return ::testing::AssertionFailure() << "cannot write " << reference;
    return ::testing::AssertionSuccess() << "wrote " << reference;
  }
  int w = 0, h = 0, channels = 0;
  // Asking for 4 channels makes pixel i start at 4 * i whatever the PNG holds.
  stbi_uc* pixels = stbi_load(reference.c_str(), &w, &h, &channels, 4);
  if (!pixels)
    return ::testing::AssertionFailure() << "no reference " << reference
                                         << " (QOR_UPDATE_REFERENCES=1 writes it)";
  // Must precede the loop, which indexes the reference by argb's length; argb must hold width *
  // height words.
  if (w != width || h != height) {
    stbi_image_free(pixels);
    return ::testing::AssertionFailure() << "reference is " << w << "x" << h << ", frame " << width << "x" << height;
  }
  size_t bad = 0;
  int worst = 0;
  for (size_t i = 0; i < argb.size(); ++i) {
    const int channel[3] = {int(argb[i] >> 16) & 255, int(argb[i] >> 8) & 255, int(argb[i]) & 255};
    int diff = 0;
    // The largest channel difference decides, not the sum: at tolerance 8, (8, 8, 8) passes and
    // (9, 0, 0) is bad.
    for (int c = 0; c < 3; ++c) diff = std::max(diff, std::abs(channel[c] - int(pixels[4 * i + c])));
    worst = std::max(worst, diff);
    bad += diff > tolerance;
  }
  stbi_image_free(pixels);
  // At 640x480 and 0.002, 614 bad pixels pass and 615 fail. An empty frame avoids 0/0 and counts
  // as matching.
  const double fraction = argb.empty() ? 0.0 : double(bad) / double(argb.size());
  if (fraction <= maxBadFraction) return ::testing::AssertionSuccess();
  // Only the last part of name is kept, so "a/b" gives b.actual.png in the working folder.
  const std::filesystem::path actual = std::filesystem::current_path() / (std::filesystem::path(name).filename().string() + ".actual.png");
  WritePng(actual, width, height, argb);
  return ::testing::AssertionFailure() << bad << " of " << argb.size() << " pixels differ by more than " << tolerance
                                       << " (worst " << worst << ") from " << reference << "; frame written to "
                                       << actual;
}

}  // namespace qortest
