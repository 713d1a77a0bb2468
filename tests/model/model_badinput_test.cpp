// Damaged model files: every one is refused with E_FAIL and a reason, nothing
// is overrun or leaked, and models read before are untouched.
#include <functional>

#include "model/model_samples.h"
#include "model/model_test_util.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/api3d_test.h"
#include "qor/platform/assert.h"
#include "support/mutation.h"

using namespace modeltest;

namespace {

struct Damage {
  const char* what;
  std::function<void(Bytes&)> apply;
  const char* reason = "";  // a part of the reason, where the case checks it
};

// A name field filled to its end without a terminating zero.
void Unterminated(Bytes& b, size_t at, size_t size) {
  for (size_t i = 0; i < size; ++i) b.b[at + i] = 'n';
}

std::vector<Damage> Damages() {
  return {
      {"wrong tag", [](Bytes& b) { b.b[4] = 'e'; }},
      {"tag without its zero", [](Bytes& b) { b.b[17] = ' '; }},
      {"material count past the file", [](Bytes& b) { b.put32("materialCount", 0xFFFFFFFFu); }},
      {"renderable count past the file", [](Bytes& b) { b.put32("renderableCount", 0x40000000u); }},
      {"blob size past the file", [](Bytes& b) { b.put32("blobSize", 0xFFFFFFF0u); }},
      {"render states overflowing 32 bits", [](Bytes& b) { b.put32("m0.renderStateCount", 0x15555556u); }},
      {"colour keys overflowing 32 bits", [](Bytes& b) { b.put32("m0.keyCounts", 0xCCCCCCCDu); }},
      {"more maps than stages", [](Bytes& b) { b.put32("m0.mapCount", 9); }},
      {"frame count overflowing", [](Bytes& b) { b.put32("m0.map0.frameCount", 0x028F5C29u); }},
      {"stage states past the file", [](Bytes& b) { b.put32("m0.map1.stageStateCount", 0x01000000u); }},
      {"sequences past the file", [](Bytes& b) { b.put32("r0.sequenceCount", 0x04000000u); }},
      {"position keys overflowing", [](Bytes& b) { b.put32("r0.seq0.positionCount", 0xCCCCCCCDu); }},
      {"visibility keys past the file", [](Bytes& b) { b.put32("r0.visibilityCount", 0x20000000u); }},
      {"subsets past the file", [](Bytes& b) { b.put32("r0.subsetCount", 0x00800000u); }},
      {"morph stages overflowing", [](Bytes& b) { b.put32("r4.morphStageCount", 0x40000001u); }},
      {"vertices overflowing 32 bits", [](Bytes& b) { b.put32("r0.subset0.vertexCount", 0x08000000u); }},
      {"indices past the file", [](Bytes& b) { b.put32("r0.subset0.indexCount", 0x80000001u); }},
      {"index past the vertex count",
       [](Bytes& b) { b.b[b.at("r0.subset0.indices") + 2] = 24, b.b[b.at("r0.subset0.indices") + 3] = 0; }},
      {"vertex format without position", [](Bytes& b) { b.put32("r0.subset0.fvf", 0x110); }},
      {"vertex format with nine coordinate sets", [](Bytes& b) { b.put32("r0.subset0.fvf", 0x912); }},
      {"morph data with another vertex format", [](Bytes& b) { b.put32("r4.subset1.fvf", 0x152); }},
      {"primitive type 0", [](Bytes& b) { b.put32("r0.subset0.primitive", 0); }},
      {"primitive type 7", [](Bytes& b) { b.put32("r4.subset0.primitive", 7); }},
      {"unknown class id", [](Bytes& b) { b.put32("r1.classId", 3); }},
      {"model class id as a renderable", [](Bytes& b) { b.put32("r3.classId", 32); }},
      {"hierarchy level 256", [](Bytes& b) { b.b[b.at("r0.level") + 1] = 1; }},
      // The renderables: Root 0, Hook 1, Glow 1, a particle holder, Blob 0.
      {"first renderable below the roots", [](Bytes& b) { b.b[b.at("r0.level")] = 1; },
       "renderable 0: hierarchy level 1 is more than one deeper"},
      {"hierarchy level rising by two", [](Bytes& b) { b.b[b.at("r1.level")] = 2; },
       "renderable 1: hierarchy level 2 is more than one deeper"},
      {"hierarchy level rising by two past a particle holder", [](Bytes& b) { b.b[b.at("r4.level")] = 4; },
       "renderable 4: hierarchy level 4 is more than one deeper"},
      // The baked flag lies 16 bytes behind the level.
      {"baked dummy below the root", [](Bytes& b) { b.b[b.at("r1.level") + 16] = 0x20; },
       "renderable 1: baked at hierarchy level 1"},
      {"model name without its zero", [](Bytes& b) { Unterminated(b, b.at("name"), 100); }},
      {"material name without its zero", [](Bytes& b) { Unterminated(b, b.at("m1.name"), 100); }},
      {"renderable name without its zero", [](Bytes& b) { Unterminated(b, b.at("r2.name"), 100); }},
      {"sequence name without its zero", [](Bytes& b) { Unterminated(b, b.at("r0.seq1.name"), 32); }},
      {"frame name without its zero", [](Bytes& b) { Unterminated(b, b.at("m0.map0.frames") + 100, 100); }},
      {"flare texture without its zero", [](Bytes& b) { Unterminated(b, b.at("r2.texture"), 100); }},
  };
}

class ModelBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    good = WriteModel(RichModel());
    before.model = ReadModelBytes(folder.Path("before.qorModel"), good.b);
    ASSERT_NE(before.get(), nullptr) << qorModel_LastReadError();
  }
  void TearDown() override {
    // The model read first is whole: it writes the same bytes as before.
    EXPECT_EQ(WrittenBytes(folder.Path("after.qorModel"), before.get()), good.b);
  }

  ScratchFolder folder;
  Bytes good;
  ModelHolder before;
};

TEST_F(ModelBadInput, EveryDamagedFileIsRefusedWithAReason) {
  for (const Damage& d : Damages()) {
    Bytes bad = good;
    d.apply(bad);
    HRESULT hr = S_OK;
    ModelData* model = ReadModelBytes(folder.Path("bad.qorModel"), bad.b, &hr);
    EXPECT_EQ(hr, E_FAIL) << d.what;
    EXPECT_EQ(model, nullptr) << d.what;
    EXPECT_STRNE(qorModel_LastReadError(), "") << d.what;
    EXPECT_NE(std::string(qorModel_LastReadError()).find(d.reason), std::string::npos)
        << d.what << ": " << qorModel_LastReadError();
    qorModel_CloseHandle(model);
  }
}

TEST_F(ModelBadInput, EveryTruncationIsRefused) {
  const std::string path = folder.Path("cut.qorModel");
  WriteFile(path, good.b);
  const unsigned asserts = qorAssertCount();
  for (size_t n = good.size(); n-- > 0;) {
    std::filesystem::resize_file(path, n);
    HANDLE file = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ModelData* model = nullptr;
    HRESULT hr = qorModel_ReadModel(file, &model);
    qorCloseHandle(file);
    ASSERT_EQ(hr, E_FAIL) << "cut at " << n;
    ASSERT_EQ(model, nullptr) << "cut at " << n;
    ASSERT_STRNE(qorModel_LastReadError(), "") << "cut at " << n;
    // The reason is the file's: no debug assertion speaks for it.
    ASSERT_EQ(qorAssertCount(), asserts) << "cut at " << n << ": " << qorModel_LastReadError();
  }
}

TEST_F(ModelBadInput, RefusedHandleLeavesTheOutputAlone) {
  Bytes bad = good;
  bad.b[0] = 'X';
  WriteFile(folder.Path("bad.qorModel"), bad.b);
  HANDLE file = qorCreateFile(folder.Path("bad.qorModel").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ModelData* out = before.get();
  EXPECT_EQ(qorModel_ReadModel(file, &out), E_FAIL);
  EXPECT_EQ(out, before.get());
  qorCloseHandle(file);
  EXPECT_EQ(qorModel_LoadModel("no-such-model", &out), E_FAIL);
  EXPECT_EQ(out, before.get());
}

// Model names searched by the finder of model files (the 3D API's texture
// layer), started afresh on its default search path alone, whatever folders
// earlier tests' models put on it (the path outlives qor3DAPI_Finalize); stopped
// again at the end, so that no later test searches this test's folders.
class ModelSearch : public ModelBadInput {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModelBadInput::SetUp());
    qor3DAPI_Finalize();  // whatever an earlier test left running
    ASSERT_EQ(qor3DAPITest_ClearTexturePath(), S_OK);
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
  }
  void TearDown() override {
    EXPECT_EQ(qor3DAPI_Finalize(), S_OK);
    ModelBadInput::TearDown();
  }
};

// A model name finds the file of exactly its spelling, whatever case variants
// (a damaged file, a folder) stand beside it; a variant asked for by its own
// name is refused with its reason.
TEST_F(ModelSearch, TheExactNameComesBeforeItsCaseVariants) {
  WriteFile(folder.Path("rich.qorModel"), good.b);
  WriteFile(folder.Path("Rich.qorModel"), std::vector<uint8_t>(200, 0x5A));
  std::filesystem::create_directories(folder.Path("RICH.qorModel"));
  ModelData* model = nullptr;
  ASSERT_EQ(qorModel_LoadModel("rich", &model), S_OK) << qorModel_LastReadError();
  {
    ModelHolder loaded(model);
    EXPECT_EQ(WrittenBytes(folder.Path("rich-out.qorModel"), model), good.b);
  }
  const struct {
    const char* name;
    const char* reason;
  } refused[] = {{"Rich", "not a model file (wrong tag)"},
                 {"RICH.qorModel", "RICH.qorModel is a folder, not a model file"}};
  for (const auto& r : refused) {
    model = nullptr;
    EXPECT_EQ(qorModel_LoadModel(r.name, &model), E_FAIL) << r.name;
    EXPECT_EQ(model, nullptr);
    EXPECT_NE(std::string(qorModel_LastReadError()).find(r.reason), std::string::npos) << qorModel_LastReadError();
  }
}

// A model found as named in the data folder is the one read: a case variant
// in the current folder, searched first (a damaged file, a folder), never
// stands in for it.
TEST_F(ModelSearch, TheExactNameInTheDataFolderComesBeforeAVariantInTheCurrentFolder) {
  std::filesystem::create_directories(folder.Path("data"));
  WriteFile(folder.Path("data/lone.qorModel"), good.b);
  WriteFile(folder.Path("Lone.qorModel"), std::vector<uint8_t>(200, 0x5A));
  WriteFile(folder.Path("data/pair.qorModel"), good.b);
  std::filesystem::create_directories(folder.Path("PAIR.qorModel"));
  qorOpenFolder(folder.Path("data").c_str());
  for (const char* name : {"lone", "pair"}) {
    ModelData* model = nullptr;
    EXPECT_EQ(qorModel_LoadModel(name, &model), S_OK) << name << ": " << qorModel_LastReadError();
    ModelHolder loaded(model);
    if (model) {
      EXPECT_EQ(WrittenBytes(folder.Path(std::string(name) + "-out.qorModel"), model), good.b) << name;
    }
  }
  qorCloseFolder();
}

// Walks a model the ways the library walks it: update, the hierarchical
// enumeration, a simulated draw, a clone and a write.
void UseModel(ModelData* model, const std::string& path) {
  EXPECT_EQ(qorModel_UpdateModel(model), S_OK);
  qorModel_EnumerateRenderablesH(
      model, QORMODEL_CLASS_ALL, [](Renderable*, D3DMATRIX*, void*) {}, nullptr);
  qorModel_RenderModelSimulate(model, QORMODEL_CLASS_ALL, 0);
  ModelData* copy = nullptr;
  if (SUCCEEDED(qorModel_Clone(model, &copy))) qorModel_CloseHandle(copy);
  HANDLE file = qorCreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(qorModel_WriteModel(file, model), S_OK);
  qorCloseHandle(file);
}

// Seeded mutations of the model file (bit flips, interesting words, truncation,
// chunks removed or repeated): each is refused with a reason, or read and then
// walked without a debug assertion (a walk whose matrix stack does not come
// back balanced raises one) and closed. QOR_FUZZ_ITERATIONS and QOR_FUZZ_SEED
// run it longer or with other mutants.
TEST_F(ModelBadInput, SeededMutationLoop) {
  const qortest::FuzzRun run = qortest::FuzzSettings(1000, 20261215);
  SCOPED_TRACE(run.Trace());
  std::mt19937 random(run.seed);
  qorAssertResetCount();
  {
    ModelHolder model(ReadModelBytes(folder.Path("good.qorModel"), good.b));
    ASSERT_NE(model.get(), nullptr);
    UseModel(model.get(), folder.Path("good-out.qorModel"));
    ASSERT_EQ(qorAssertCount(), 0u) << "the good model walks cleanly";
  }
  unsigned long refused = 0, read = 0;
  for (unsigned long n = 0; n < run.iterations; ++n) {
    std::vector<uint8_t> bytes = good.b;
    qortest::MutateAny(bytes, random);
    HRESULT hr = S_OK;
    // A refused read gives its reason and raises no assertion; a model that
    // reads raises none, neither while its bounds are walked nor afterwards.
    const unsigned asserts = qorAssertCount();
    ModelData* model = ReadModelBytes(folder.Path("mutant.qorModel"), bytes, &hr);
    if (!model) {
      ++refused;
      ASSERT_EQ(hr, E_FAIL) << "mutant " << n;
      ASSERT_STRNE(qorModel_LastReadError(), "") << "mutant " << n;
      ASSERT_EQ(qorAssertCount(), asserts) << "mutant " << n << " refused: " << qorModel_LastReadError();
      continue;
    }
    ++read;
    UseModel(model, folder.Path("mutant-out.qorModel"));
    qorModel_CloseHandle(model);
    ASSERT_EQ(qorAssertCount(), asserts) << "mutant " << n << " read and walked";
  }
  if (run.Tallied()) {
    EXPECT_GT(refused, 0u);
    EXPECT_GT(read, 0u);
  }
}

// The models the build ships: the sample models of the program folder's
// base/models and the models the demo world carries inside it (its trees'),
// each as the bytes from its tag to where its read ended. Empty when the build
// has not written them.
struct Shipped {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<Shipped> ShippedModels(const ScratchFolder& folder) {
  const std::filesystem::path base = std::filesystem::canonical("/proc/self/exe").parent_path() / "base";
  std::vector<Shipped> models;
  for (const char* name : {"cube", "gun", "hull", "tree"})
    models.push_back({name, ReadFile((base / "models" / (std::string(name) + ".qorModel")).string())});
  const std::vector<uint8_t> world = ReadFile((base / "__worlds" / "demo.qorWorld").string());
  const std::string tag = "QOR Engine Model ";
  const std::string text(world.begin(), world.end());
  for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
    // The world from the tag on: the read stops at the model's end.
    const std::string path = folder.Path("embedded.qorModel");
    WriteFile(path, std::vector<uint8_t>(world.begin() + long(at), world.end()));
    HANDLE file = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ModelData* model = nullptr;
    if (file == INVALID_HANDLE_VALUE) continue;
    if (SUCCEEDED(qorModel_ReadModel(file, &model))) {
      const DWORD end = qorSetFilePointer(file, 0, nullptr, FILE_CURRENT);
      models.push_back({"demo world at " + std::to_string(at),
                        std::vector<uint8_t>(world.begin() + long(at), world.begin() + long(at + end))});
      qorModel_CloseHandle(model);
    }
    qorCloseHandle(file);
  }
  return models;
}

// Seeded mutations (bit flips, large counts among the edge words, truncation,
// chunks removed or repeated) of every shipped model, and every model cut short
// at each of a spread of points: each is refused with its reason or read and
// walked, and none raises a debug assertion.
TEST_F(ModelBadInput, ShippedModelsMutatedGiveReasonsAndNoAssertion) {
  const std::vector<Shipped> models = ShippedModels(folder);
  ASSERT_EQ(models.size(), 6u) << "the four sample models and the demo world's two tree models: the build writes them";
  const qortest::FuzzRun run = qortest::FuzzSettings(300, 20261216);
  SCOPED_TRACE(run.Trace());
  std::mt19937 random(run.seed);
  unsigned long refused = 0, read = 0;
  for (const Shipped& shipped : models) {
    SCOPED_TRACE(shipped.name);
    ASSERT_GT(shipped.bytes.size(), 446u);
    {
      ModelHolder whole(ReadModelBytes(folder.Path("whole.qorModel"), shipped.bytes));
      ASSERT_NE(whole.get(), nullptr) << qorModel_LastReadError();
    }
    // Cut short: at 446 bytes past the tag and at every 97th byte.
    std::vector<size_t> cuts{446};
    for (size_t n = 0; n < shipped.bytes.size(); n += 97) cuts.push_back(n);
    for (size_t cut : cuts) {
      const unsigned asserts = qorAssertCount();
      HRESULT hr = S_OK;
      ModelData* model = ReadModelBytes(folder.Path("cut.qorModel"),
                                        std::vector<uint8_t>(shipped.bytes.begin(), shipped.bytes.begin() + long(cut)), &hr);
      ASSERT_EQ(model, nullptr) << "cut at " << cut;
      ASSERT_STRNE(qorModel_LastReadError(), "") << "cut at " << cut;
      ASSERT_EQ(qorAssertCount(), asserts) << "cut at " << cut << ": " << qorModel_LastReadError();
    }
    for (unsigned long n = 0; n < run.iterations / models.size() + 1; ++n) {
      std::vector<uint8_t> bytes = shipped.bytes;
      qortest::MutateAny(bytes, random);
      const unsigned asserts = qorAssertCount();
      HRESULT hr = S_OK;
      ModelData* model = ReadModelBytes(folder.Path("mutant.qorModel"), bytes, &hr);
      if (!model) {
        ++refused;
        ASSERT_STRNE(qorModel_LastReadError(), "") << "mutant " << n;
      } else {
        ++read;
        UseModel(model, folder.Path("mutant-out.qorModel"));
        qorModel_CloseHandle(model);
      }
      ASSERT_EQ(qorAssertCount(), asserts) << "mutant " << n << ": " << qorModel_LastReadError();
    }
  }
  if (run.Tallied()) {
    EXPECT_GT(refused, 0u);
    EXPECT_GT(read, 0u);
  }
}

}  // namespace
