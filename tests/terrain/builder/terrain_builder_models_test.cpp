// Models on a built terrain: type-1 models merged per cell, and the
// model-object bracket (levels of detail loaded by name, flat copies,
// placement), with the terrain's data written, read and written again.
#include <algorithm>
#include <filesystem>

#include "model/model_samples.h"
#include "qor/model/model.h"
#include "terrain/builder/builder_fixture.h"

namespace terraintest {
namespace {

// Each test starts with a built terrain of 256 units in 2 by 2 cells, so a cell is 128 units wide,
// and with one sample model file on disk. A fatal failure in SetUp keeps the test body from
// running, so tests may use terrain_ unchecked.
class BuildModels : public BuildTest {
 protected:
  void SetUp() override {
    BuildTest::SetUp();
    ASSERT_EQ(qorModel_Initialize(), S_OK);
    BuildSpec s;
    s.samples = 33, s.size = 256, s.cells = 2, s.texCells = 0;
    terrain_ = Build(s);
    ASSERT_NE(terrain_, nullptr);
    modelPath_ = Path("tree.qorModel");
    modeltest::Bytes bytes = modeltest::WriteModel(modeltest::RichModel());
    terraintest::WriteBytes(modelPath_, bytes.b);
  }
  void TearDown() override {
    // Every pointer still in models_ is closed here, so a test in which the library has already
    // closed a model must take it out of the list first.
    for (ModelData* m : models_) qorModel_CloseHandle(m);
    BuildTest::TearDown();
    // The model library goes last: a model object left open by a test still holds loaded models
    // when the terrain side is torn down.
    qorModel_Finalize();
  }
  // Reads the file anew on each call, so each caller gets a model of its own to transform. A
  // failed read is recorded without ending the test, and callers must check for null.
  ModelData* LoadModel() {
    HANDLE file = qorCreateFile(modelPath_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    ModelData* m = nullptr;
    EXPECT_EQ(qorModel_ReadModel(file, &m), S_OK);
    qorCloseHandle(file);
    if (m) models_.push_back(m);
    return m;
  }
  // The model file's name as the model library looks it up: backslashes, no extension.
  std::string ModelName() const {
    // For example, /tmp/x/tree.qorModel becomes \tmp\x\tree.
    std::string s = (std::filesystem::path(modelPath_).parent_path() / "tree").string();
    for (char& c : s)
      if (c == '/') c = '\\';
    return s;
  }
  TerrainHandle terrain_ = nullptr;
  std::string modelPath_;
  std::vector<ModelData*> models_;
};

TEST_F(BuildModels, Type1ModelsMergeIntoOneModelPerCell) {
  ModelData* a = LoadModel();
  ModelData* b = LoadModel();
  ModelData* c = LoadModel();
  ASSERT_TRUE(a && b && c);
  // The translation sits in the last row: a stands at x -100, z -100, in cell (0, 0) of a ground
  // that runs from -128 to 128.
  D3DMATRIX m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -100, 0, -100, 1};
  ASSERT_EQ(qorModel_SetTransform(a, &m), S_OK);
  // Only x changes, so b stands at (-60, -100), in the same cell as a.
  m._41 = -60;
  ASSERT_EQ(qorModel_SetTransform(b, &m), S_OK);
  // c goes to the opposite corner, cell (1, 1), and has nothing to merge with.
  m._41 = 100, m._43 = 100;
  ASSERT_EQ(qorModel_SetTransform(c, &m), S_OK);
  EXPECT_EQ(qorTerrain_AddType1Clone(a), E_FAIL) << "no bracket open";
  ASSERT_EQ(qorTerrain_BeginType1Model("trees"), S_OK);
  // The refused call leaves the first bracket open: the clones below still go into it.
  EXPECT_EQ(qorTerrain_BeginType1Model("again"), E_FAIL);
  ASSERT_EQ(qorTerrain_AddType1Clone(a), S_OK);
  ASSERT_EQ(qorTerrain_AddType1Clone(b), S_OK);
  ASSERT_EQ(qorTerrain_AddType1Clone(c), S_OK);
  ASSERT_EQ(qorTerrain_EndType1Model(0), S_OK);
  // The merge closed every model of a cell after the first: b is gone.
  models_.erase(std::find(models_.begin(), models_.end(), b));
  qorTerrainBuildTestCell cell;
  ASSERT_EQ(qorTerrainBuildTest_Cell(0, 0, &cell), S_OK);
  // Both a and b fell into this cell, yet it holds one model.
  EXPECT_EQ(cell.type1ModelCount, 1);
  ASSERT_EQ(qorTerrainBuildTest_Cell(1, 1, &cell), S_OK);
  EXPECT_EQ(cell.type1ModelCount, 1);
  ASSERT_EQ(qorTerrainBuildTest_Cell(0, 1, &cell), S_OK);
  EXPECT_EQ(cell.type1ModelCount, 0);
  std::vector<uint8_t> first = Written(terrain_, "type1.qorTerrain");
  TerrainHandle back = ReadTerrain(first, nullptr, "type1back.qorTerrain");
  ASSERT_NE(back, nullptr) << qorTerrain_LastReadError();
  // Equal bytes after a read and a second write show that the merged models survive the round
  // trip.
  EXPECT_EQ(Written(back, "type1again.qorTerrain"), first);
}

TEST_F(BuildModels, ModelObjectBracketPlacesItsInstances) {
  EXPECT_EQ(qorTerrain_ModelObjectLOD(10, ModelName().c_str()), E_FAIL) << "no object open";
  ASSERT_EQ(qorTerrain_BeginModelObject("trees"), S_OK);
  EXPECT_EQ(qorTerrain_BeginModelObject("other"), E_FAIL);
  ASSERT_EQ(qorTerrain_ModelObjectBeginLODs(), S_OK);
  ASSERT_EQ(qorTerrain_ModelObjectLOD(50, ModelName().c_str()), S_OK);
  ASSERT_EQ(qorTerrain_ModelObjectLOD(150, ModelName().c_str()), S_OK);
  ASSERT_EQ(qorTerrain_ModelObjectEndLODs(), S_OK);
  ASSERT_EQ(qorTerrain_ModelObjectShading(1, 1, 0x80FF80), S_OK);
  ASSERT_EQ(qorTerrain_ModelObjectSpriteDegrade(1, 0, 0, 200, 30), S_OK);
  ASSERT_EQ(qorTerrain_ModelObjectAnimation(1), S_OK);
  D3DMATRIX m[2] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -20, 0, 30, 1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 90, 1, -90, 1}};
  const int phases[2] = {10, 20}, speeds[2] = {100, 50};
  D3DVECTOR ground[2], normal;
  // The ground heights are taken before placement, which overwrites the matrices' _42.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(qorTerrain_Pick(m[i]._41, m[i]._43, &ground[i], &normal, nullptr), S_OK);
  ASSERT_EQ(qorTerrain_ModelObjectInstances(2, m, nullptr, phases, speeds), S_OK);
  // The matrices come back standing on the ground.
  EXPECT_FLOAT_EQ(m[0]._42, 0 + ground[0].y);
  // The height passed in counts as an offset above the ground: 1 here, 0 for the first instance.
  EXPECT_FLOAT_EQ(m[1]._42, 1 + ground[1].y);
  EXPECT_EQ(qorTerrain_ModelObjectInstances(2, m, nullptr, phases, speeds), E_FAIL) << "placed once";
  // A second lift would have given 1 + 2 * ground[1].y.
  EXPECT_FLOAT_EQ(m[1]._42, 1 + ground[1].y) << "a refused placement leaves the matrices";
  ASSERT_EQ(qorTerrain_EndModelObject(), S_OK);
  EXPECT_EQ(qorTerrain_EndModelObject(), E_FAIL);
  ASSERT_NE(qorTerrainTest_FindObject("trees"), nullptr);
  std::vector<uint8_t> first = Written(terrain_, "objects.qorTerrain");
  TerrainHandle back = ReadTerrain(first, nullptr, "objectsback.qorTerrain");
  ASSERT_NE(back, nullptr) << qorTerrain_LastReadError();
  EXPECT_EQ(Written(back, "objectsagain.qorTerrain"), first);
}

TEST_F(BuildModels, UnplacedModelObjectGoesWithItsBracket) {
  ASSERT_EQ(qorTerrain_BeginModelObject("lost"), S_OK);
  ASSERT_EQ(qorTerrain_ModelObjectLOD(10, ModelName().c_str()), S_OK);
  // A name with no model behind it is still accepted, and the bracket closes normally after it.
  ASSERT_EQ(qorTerrain_ModelObjectLOD(20, "no such model"), S_OK);
  ASSERT_EQ(qorTerrain_EndModelObject(), S_OK);
  // Without a ModelObjectInstances call, ending the bracket succeeds but leaves no object to find
  // by name.
  EXPECT_EQ(qorTerrainTest_FindObject("lost"), nullptr);
  // One left open at the module's end goes too (the sanitizer build checks for leaks).
  ASSERT_EQ(qorTerrain_BeginModelObject("open"), S_OK);
}

}  // namespace
}  // namespace terraintest
