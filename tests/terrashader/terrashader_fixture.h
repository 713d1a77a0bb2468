/*
 * Lets a test build shader input in memory, pass it over through the C-style calls and read the
 * baked texels back. HeightField and Cells own their storage and hand the shader raw pointers in
 * Set; baking writes into the Cells buffers, so these must stay alive until it ends. ShaderTest
 * starts and finalises the shader around each test, and the light helpers belong between the begin
 * and end calls that Lights makes.
 */
#pragma once
// Small height fields, cell sets and a fixture that initialises the shader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "qor/terrashader/terrashader.h"
#include "qor/terrashader/terrashader_test.h"

namespace tstest {

// Samples of a height field, row by row, rows exactly 2 x width bytes apart.
struct HeightField {
  int width, height;
  float sizeX, sizeZ, minimum, maximum;
  std::vector<uint16_t> samples;
  HeightField(int w, int h, float sx, float sz, float mn, float mx, uint16_t fill = 0)
      : width(w), height(h), sizeX(sx), sizeZ(sz), minimum(mn), maximum(mx), samples(size_t(w) * h, fill) {}
  uint16_t& At(int x, int z) { return samples[size_t(z) * width + x]; }
  // Sample for a world height.
  uint16_t Units(float worldHeight) const {
    // Maps minimum..maximum onto 0..65535, so 20 in a field from 0 to 100 gives 13107. The height
    // must lie in that range, and the two limits must differ.
    return uint16_t(std::lround((worldHeight - minimum) / (maximum - minimum) * 65535.0f));
  }
  HRESULT Set() {
    return qorTerraShader_SetHeightField(width, height, width * 2, sizeX, sizeZ, minimum, maximum, samples.data());
  }
};

// Cells of texels filled with one blue, green, red colour.
struct Cells {
  int across, down, texelsAcross, texelsDown, pitch;
  std::vector<std::vector<uint8_t>> buffers;
  // Addresses inside buffers. Moving a Cells keeps them valid because the heap blocks move along;
  // a copy would still point at the source's blocks.
  std::vector<void*> pointers;
  Cells(int ca, int cd, int ta, int td, uint8_t b = 255, uint8_t g = 255, uint8_t r = 255)
      : across(ca), down(cd), texelsAcross(ta), texelsDown(td), pitch(ta * 3) {
    for (int i = 0; i < ca * cd; ++i) {
      std::vector<uint8_t> buffer(size_t(pitch) * td);
      // Stepping by 3 across row ends works only because pitch has no padding.
      for (size_t t = 0; t < buffer.size(); t += 3) buffer[t] = b, buffer[t + 1] = g, buffer[t + 2] = r;
      buffers.push_back(std::move(buffer));
    }
    for (auto& b : buffers) pointers.push_back(b.data());
  }
  HRESULT Set() { return qorTerraShader_SetCells(across, down, texelsAcross, texelsDown, pitch, pointers.data()); }
  // Texel (x, z) of the whole set: blue, green, red.
  const uint8_t* Texel(int x, int z) const {
    // With 2 x 2 cells of 32 x 32, texel (40, 35) is in cell 1 + 1 * 2 = 3, at byte 3 * 96 + 8 * 3
    // = 312.
    const auto& b = buffers[size_t(x / texelsAcross + (z / texelsDown) * across)];
    return &b[size_t(z % texelsDown) * pitch + size_t(x % texelsAcross) * 3];
  }
  int Red(int x, int z) const { return Texel(x, z)[2]; }
  int Green(int x, int z) const { return Texel(x, z)[1]; }
  int Blue(int x, int z) const { return Texel(x, z)[0]; }
  // Joined cell by cell, not in rows of the whole map, so compare only sets of the same layout.
  std::vector<uint8_t> All() const {
    std::vector<uint8_t> all;
    for (const auto& b : buffers) all.insert(all.end(), b.begin(), b.end());
    return all;
  }
};

class ShaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qorTerraShaderTest_FailAllocations(0);
    ASSERT_EQ(qorTerraShader_Initialize(), S_OK);
  }
  void TearDown() override {
    qorTerraShaderTest_FailAllocations(0);
    // Result ignored, as Lights has normally closed the list already; this covers a test that
    // stopped in between.
    qorTerraShader_EndLights();
    EXPECT_EQ(qorTerraShader_Finalize(), S_OK);
    EXPECT_EQ(qorTerraShaderTest_BytesHeld(), 0u) << "blocks left after finalising";
  }
  // Opens the lights, runs the adds, closes them; every add must succeed.
  void Lights(uint32_t ambient, const std::function<void()>& adds) {
    ASSERT_EQ(qorTerraShader_BeginLights(), S_OK);
    ASSERT_EQ(qorTerraShader_SetAmbient(ambient), S_OK);
    // A failed assertion in here leaves only the helper or lambda, so the list is still closed
    // below.
    adds();
    ASSERT_EQ(qorTerraShader_EndLights(), S_OK);
  }
};

inline void Directional(float x, float y, float z, uint32_t colour, int shadow, float intensity) {
  const float d[3] = {x, y, z};
  ASSERT_EQ(qorTerraShader_SetDirectional(d, colour, shadow, intensity), S_OK);
}

inline void Omni(float x, float y, float z, float inner, float outer, uint32_t colour, int shadow, float intensity) {
  const float p[3] = {x, y, z};
  ASSERT_EQ(qorTerraShader_SetOmni(p, inner, outer, colour, shadow, intensity), S_OK);
}

// Angles are full cone angles in degrees: 20 puts the edge 10 degrees off the axis.
inline void Spot(float x, float y, float z, float dx, float dy, float dz, float innerAngle, float outerAngle,
                 float exponent, float innerRange, float outerRange, uint32_t colour, int shadow, float intensity) {
  const float p[3] = {x, y, z}, d[3] = {dx, dy, dz};
  ASSERT_EQ(qorTerraShader_SetSpot(p, d, innerAngle, outerAngle, exponent, innerRange, outerRange, colour, shadow,
                                   intensity),
            S_OK);
}

// Direct3D's row-vector layout, with the offset in the fourth row.
inline D3DMATRIX Translation(float x, float y, float z) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

inline double Radians(double degrees) { return degrees * 3.14159265358979 / 180.0; }

}  // namespace tstest
