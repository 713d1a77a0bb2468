/*
 * Takes one terrain definition from begin to end and keeps what the builder reports on the way. A
 * test passes a BuildSpec to Describe, may add more to the open definition, such as roads, and
 * then calls End; Build does both at once. The flag building_ is set between the two, so that
 * TearDown can end a definition a test left open. FieldHeight works out expected heights from the
 * same samples the builder was given, so it needs the spec that Describe had.
 */
#pragma once
// Shared pieces of the terrain builder tests: a fixture that records the
// progress and log callbacks and the completion message, and a helper that
// describes and builds a terrain from a seeded noise field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qor/platform/assert.h"
#include "qor/platform/system_test.h"
#include "qor/utils/memory.h"
#include "qor/terrain/builder.h"
#include "qor/terrain/builder_test.h"
#include "terrain/terrain_test_util.h"
#include "terraingen/height_noise.h"

namespace terraintest {

struct ProgressCall {
  std::string title;  // "<null>" for a step report
  float fraction;
};

// The defaults give cells of 1024 / 8 = 128 units, each spanning 256 / 8 = 32 sample steps of 4
// units. With texCells at 0, Describe sets no texture cells.
struct BuildSpec {
  uint32_t seed = 7;
  int samples = 257;
  float size = 1024.0f;
  int cells = 8;
  float minHeight = -30.0f, maxHeight = 70.0f;
  float minEdge = 0.0f, maxEdge = 64.0f, maxError = 1.5f;
  int texCells = 2;
  float detailRepeat = 8.0f, waterRepeat = 16.0f;
  int reflection = 0;
};

class BuildTest : public TerrainTest {
 protected:
  void SetUp() override {
    TerrainTest::SetUp();
    // The callbacks are plain function pointers and can capture nothing, so they reach the fixture
    // through this static, which must be set before they are registered.
    self_ = this;
    qorTerrain_SetProgressCallback([](const char* title, float f) {
      self_->progress.push_back({title ? title : "<null>", f});
    });
    qorTerrain_SetLogCallback([](const char* text) { self_->log.push_back(text); });
    qorSystemTest_SetMessageBoxHook([](const char* caption, const char* text, UINT type) {
      self_->boxes.push_back(std::string(caption) + "|" + text);
      self_->boxType = type;
      return 1;
    });
  }
  void TearDown() override {
    qorSystemTest_SetMessageBoxHook(nullptr);
    qorSystemTest_SetTickSource(nullptr);
    // Reached with building_ set when a test stops before End, for instance at a failed assertion.
    if (qorTerrainTest_Current() && building_) {
      TerrainHandle t = nullptr;
      qorTerrain_EndTerrain(&t);
      if (t) qorTerrain_CloseHandle(t);
    }
    TerrainTest::TearDown();
    // Cleared last, because the progress and log callbacks are not removed here and dereference
    // it.
    self_ = nullptr;
  }

  // Begins a definition and describes everything but the end.
  void Describe(const BuildSpec& s) {
    field_ = terraingen::NoiseField(s.seed, s.samples);
    ASSERT_EQ(qorTerrain_BeginTerrain("noise"), S_OK);
    // Set at once, so that a failed assertion further down still leaves TearDown to end the
    // definition.
    building_ = true;
    ASSERT_EQ(qorTerrain_HeightFieldSize(s.size, s.size, s.minHeight, s.maxHeight), S_OK);
    ASSERT_EQ(qorTerrain_HeightFieldBitmap(s.samples, s.samples, 0, 16, field_.data()), S_OK);
    ASSERT_EQ(qorTerrain_Cells(s.cells, s.cells), S_OK);
    ASSERT_EQ(qorTerrain_Tolerance(s.minEdge, s.maxEdge, s.maxError), S_OK);
    ASSERT_EQ(qorTerrain_Frustrum(60.0f, 1.0f, 600.0f, 20.0f), S_OK);
    if (s.texCells > 0) {
      std::vector<void*> bitmaps;
      for (int i = 0; i < s.texCells * s.texCells; ++i) {
        void* b = AllocBlock(4 * 4 * 3);
        // Each 48-byte bitmap gets its own fill, 0x40 to 0x43 for the default 2 x 2 cells.
        std::memset(b, 0x40 + i, 4 * 4 * 3);
        bitmaps.push_back(b);
      }
      ASSERT_EQ(qorTerrain_TextureCells(s.texCells, s.texCells, 4, 4, 0, bitmaps.data()), S_OK);
    }
    ASSERT_EQ(qorTerrain_DetailTexture("base\\detail.dds", s.detailRepeat, 1), S_OK);
    ASSERT_EQ(qorTerrain_SetupWater(0x3060A0, "water.dds", s.waterRepeat, 160, 0.1f, 0.2f, 0.3f, 0.4f), S_OK);
    ASSERT_EQ(qorTerrain_EnableReflection(s.reflection), S_OK);
  }

  // The settings terraingen builds a noise field with.
  static BuildSpec TerraingenSpec(uint32_t seed, int samples, float size, int cells) {
    BuildSpec s;
    s.seed = seed, s.samples = samples, s.size = size, s.cells = cells;
    // For a size of 1024 and 8 cells, maxEdge is 1024 / 8 / 4 = 32.
    s.maxEdge = size / float(cells) / 4.0f, s.maxError = 1.0f;
    s.reflection = 1;
    return s;
  }
  // Begins a definition as terraingen does, with water drawn.
  void DescribeAsTerraingen(const BuildSpec& s) {
    Describe(s);
    // A failed ASSERT returns from Describe alone, so the caller has to check and stop.
    if (HasFatalFailure()) return;
    ASSERT_EQ(qorTerrain_EnableWaterSubdivision(1), S_OK);
  }

  // Ends the definition; the built terrain is selected and closed by the fixture.
  TerrainHandle End(HRESULT expect = S_OK) {
    TerrainHandle t = reinterpret_cast<TerrainHandle>(1);
    EXPECT_EQ(qorTerrain_EndTerrain(&t), expect);
    // Cleared whatever the result, so TearDown does not end the definition a second time.
    building_ = false;
    if (FAILED(expect)) return nullptr;
    if (t) {
      open_.push_back(t);
      EXPECT_EQ(qorTerrain_SelectTerrain(t), S_OK);
    }
    return t;
  }

  TerrainHandle Build(const BuildSpec& s) {
    Describe(s);
    if (HasFatalFailure()) return nullptr;
    return End();
  }

  // Takes the sample at or below the position on each axis, without interpolating. By default x =
  // 3 gives (3 / 1024 + 0.5) * 256 = 128.75, so column 128; positions outside the field use its
  // border samples. Sample 0 maps to minHeight and 65535 to maxHeight.
  float FieldHeight(const BuildSpec& s, float x, float z) const {
    auto index = [&](float v) {
      float f = (v / s.size + 0.5f) * float(s.samples - 1);
      int i = f > 0 ? int(f) : 0;
      return i > s.samples - 1 ? s.samples - 1 : i;
    };
    float sample = field_[size_t(index(z)) * size_t(s.samples) + size_t(index(x))];
    return sample * (s.maxHeight - s.minHeight) / 65535.0f + s.minHeight;
  }

  // Compares whole lines, so leading spaces and the prefix must match.
  bool Logged(const std::string& line) const {
    for (const std::string& l : log)
      if (l == line) return true;
    return false;
  }

  std::vector<ProgressCall> progress;
  std::vector<std::string> log;
  std::vector<std::string> boxes;
  // Holds the type of the latest box only, while boxes keeps them all.
  UINT boxType = 0;
  std::vector<uint16_t> field_;
  bool building_ = false;
  static inline BuildTest* self_ = nullptr;
};

}  // namespace terraintest
