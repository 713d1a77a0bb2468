#pragma once
// Shared pieces of the model builder tests: a fixture that leaves no bracket
// open behind a test, the bytes a model writes, and sample geometry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/builder/model_reader.h"
#include "qor/model/builder.h"
#include "qor/platform/fileio.h"
#include "support/temp_folder.h"

namespace buildertest {

// A fresh path in the process's own temporary folder.
inline std::string TempPath(const std::string& name) {
  static int counter = 0;
  return qortest::ProcessTempFolder() + "/" + std::to_string(counter++) + "_" + name;
}

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bytes qorModel_WriteModel produces for the model.
inline std::vector<uint8_t> WrittenBytes(ModelData* model) {
  std::string path = TempPath("written.qorModel");
  HANDLE file = qorCreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(qorModel_WriteModel(file, model), S_OK);
  qorCloseHandle(file);
  std::vector<uint8_t> bytes = FileBytes(path);
  std::filesystem::remove(path);
  return bytes;
}

inline ModelRec Parse(ModelData* model) {
  ModelRec rec = ModelReader(WrittenBytes(model)).Read();
  EXPECT_TRUE(rec.ok) << "the written model does not follow the file layout";
  return rec;
}

// Closes every bracket a failed test may have left open, and the model.
inline void CloseEverything() {
  qorModelBuilder_EndMap();
  qorModelBuilder_MaterialEndAnimKeys();
  qorModelBuilder_EndMaterial();
  qorModelBuilder_EndAnimSequence();
  qorModelBuilder_EndVisibilityKeys();
  qorModelBulider_EndMapChannel();
  qorModelBuilder_EndMorphStage();
  qorModelBuilder_EndMesh();
  qorModelBuilder_EndFlare();
  qorModelBuilder_EndParticle();
  qorModelBuilder_EndDummy();
  qorModelBuilder_EndLODChain();
  ModelData* model = nullptr;
  if (SUCCEEDED(qorModelBuilder_EndModel(&model))) qorModel_CloseHandle(model);
}

class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override { CloseEverything(); }
  void TearDown() override {
    CloseEverything();
    for (ModelData* m : models_) qorModel_CloseHandle(m);
  }
  // Ends the open model; the fixture closes it after the test.
  ModelData* End() {
    ModelData* model = nullptr;
    EXPECT_EQ(qorModelBuilder_EndModel(&model), S_OK);
    if (model) models_.push_back(model);
    return model;
  }
  ModelRec EndAndParse() {
    ModelData* model = End();
    return model ? Parse(model) : ModelRec{};
  }
  std::vector<ModelData*> models_;
};

// A cube of 8 vertices and 12 faces (two per side, every edge of the side
// visible), all texture coordinates 0. smoothing(side) gives each side's groups.
template <class F>
void CubeGeometry(F smoothing, int material = -1) {
  const float p[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                         {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  for (auto& v : p) qorModelBuilder_Vertex(v[0], v[1], v[2]);
  const DWORD sides[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
  for (int s = 0; s < 6; ++s) {
    const DWORD* q = sides[s];
    DWORD g = smoothing(s);
    EXPECT_EQ(qorModelBuilder_Face(q[0], q[1], q[2], g, 1, 1, 0, material, 0, 0, 0, 0, 0, 0), S_OK);
    EXPECT_EQ(qorModelBuilder_Face(q[0], q[2], q[3], g, 0, 1, 1, material, 0, 0, 0, 0, 0, 0), S_OK);
  }
}

}  // namespace buildertest
