// The ".qorModel" file: reading files written field by field, writing them back
// byte for byte, particle holders, embedded models, saving.
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include "qor/platform/system_test.h"
#include "model/model_samples.h"
#include "model/model_test_util.h"
#include "qor/kernel/api3d.h"
#include "qor/model/model_test.h"

using namespace modeltest;

namespace {

class ModelFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock stands at 0 whatever an earlier test left: a model read now
    // shows its pose at time 0.
    g_tick = 0;
    qorSystemTest_SetTickSource(FakeTick);
  }
  void TearDown() override {
    qorSystemTest_SetTickSource(nullptr);
    // A test that starts the 3D API stops it again: left running, its texture
    // finds would search this test's removed folders for every later model.
    qor3DAPI_Finalize();
  }
  ScratchFolder folder;
};

TEST_F(ModelFile, RichModelReadsBackAsWrittenAndWritesTheSameBytes) {
  Bytes bytes = WriteModel(RichModel());
  ModelHolder model(ReadModelBytes(folder.Path("rich.qorModel"), bytes.b));
  ASSERT_NE(model.get(), nullptr) << qorModel_LastReadError();

  // Renderables in list order, with their classes and local matrices.
  const char* names[] = {"Root", "Hook", "Glow", "Blob"};
  const DWORD classes[] = {2, 16, 4, 2};
  for (int i = 0; i < 4; ++i) {
    Renderable* r = Find(model.get(), names[i]);
    DWORD id = 0;
    ASSERT_EQ(qorModel_GetRenderableClass(r, &id), S_OK);
    EXPECT_EQ(id, classes[i]) << names[i];
  }
  EXPECT_FLOAT_EQ(LocalOf(Find(model.get(), "Hook"))._43, 2.0f);
  EXPECT_FLOAT_EQ(LocalOf(Find(model.get(), "Root"))._42, 1.0f);

  // Geometry of the morphing mesh: two subsets of 24 vertices, 36 indices each.
  DWORD faces = 0, vertices = 0;
  ASSERT_EQ(qorModel_GetFacesVerticesCount(model.get(), faces, vertices), S_OK);
  EXPECT_EQ(vertices, 3u * 24u);
  EXPECT_EQ(faces, 3u * 12u);
  void* data = nullptr;
  DWORD count = 0, fvf = 0;
  ASSERT_EQ(qorModel_GetVertices(model.get(), 4, 1, &data, &count, &fvf), S_OK);
  EXPECT_EQ(count, 24u);
  EXPECT_EQ(fvf, 0x112u);
  EXPECT_FLOAT_EQ(static_cast<float*>(data)[0], 2.0f);  // the second box starts at x = 2

  // Animation sequences of the first renderable.
  int sequences = 0;
  ASSERT_EQ(qorModel_GetAnimationsCount(model.get(), sequences), S_OK);
  EXPECT_EQ(sequences, 2);
  char name[33] = {};
  ASSERT_EQ(qorModel_GetAnimationName(model.get(), name, 1), S_OK);
  EXPECT_STREQ(name, "idle");

  // Materials: header colours.
  D3DMATERIAL7 colors{};
  ASSERT_EQ(qorModelTest_MaterialColors(model.get(), 1, &colors), S_OK);
  EXPECT_FLOAT_EQ(colors.diffuse.b, 0.6f);
  EXPECT_FLOAT_EQ(colors.diffuse.a, 0.8f);

  // Bounds in model space: the root box (raised by 1) and both morph boxes.
  D3DVECTOR mn{}, mx{};
  ASSERT_EQ(qorModel_GetAABB(model.get(), &mn, &mx), S_OK);
  EXPECT_FLOAT_EQ(mn.x, -1.0f);
  EXPECT_FLOAT_EQ(mn.y, -1.0f + 1.0f);
  EXPECT_FLOAT_EQ(mx.x, 3.0f);
  EXPECT_FLOAT_EQ(mx.y, 2.0f);
  EXPECT_FLOAT_EQ(qorModel_GetModelRadius(model.get()), std::sqrt(9.0f + 4.0f + 1.0f));

  EXPECT_EQ(WrittenBytes(folder.Path("again.qorModel"), model.get()), bytes.b);
}

TEST_F(ModelFile, ParticleHolderIsItsClassIdAloneAndReadsEmpty) {
  Model m;
  m.materials.push_back(Material{});
  m.renderables.push_back(NodeOf(8, "ignored", 0));
  m.renderables.push_back(NodeOf(16, "After", 0, Translation(3, 0, 0)));
  Bytes bytes = WriteModel(m);
  // Tag, header, one material, then 4 bytes of particle holder and a dummy entry.
  EXPECT_EQ(bytes.size(), 18u + 512u + 512u + 4u + (4u + 512u));
  ModelHolder model(ReadModelBytes(folder.Path("p.qorModel"), bytes.b));
  ASSERT_NE(model.get(), nullptr) << qorModel_LastReadError();
  struct Seen {
    std::vector<DWORD> classes;
    std::vector<std::string> names;
  } seen;
  qorModel_EnumerateRenderables(
      model.get(), QORMODEL_CLASS_ALL,
      [](Renderable* r, void* context) {
        auto* s = static_cast<Seen*>(context);
        DWORD id = 0;
        char name[101] = {};
        qorModel_GetRenderableClass(r, &id);
        qorModel_GetRenderableName(r, name, 100);
        s->classes.push_back(id);
        s->names.push_back(name);
        return 0;
      },
      &seen);
  EXPECT_EQ(seen.classes, (std::vector<DWORD>{8, 16}));
  EXPECT_EQ(seen.names, (std::vector<std::string>{"", "After"}));
  EXPECT_FLOAT_EQ(LocalOf(Find(model.get(), "After"))._41, 3.0f);
  EXPECT_EQ(WrittenBytes(folder.Path("again.qorModel"), model.get()), bytes.b);
}

TEST_F(ModelFile, EmbeddedModelLeavesThePositionBehindItsLastRenderable) {
  Bytes model = WriteModel(RichModel());
  std::vector<uint8_t> file = model.b;  // 100 bytes of something else, then the model
  file.insert(file.begin(), 100, uint8_t(0xAB));
  for (char c : std::string("TAIL")) file.push_back(uint8_t(c));
  WriteFile(folder.Path("terrain.bin"), file);

  HANDLE h = qorCreateFile(folder.Path("terrain.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_EQ(qorSetFilePointer(h, 100, nullptr, FILE_BEGIN), 100u);
  ModelData* read = nullptr;
  ASSERT_EQ(qorModel_ReadModel(h, &read), S_OK) << qorModel_LastReadError();
  ModelHolder holder(read);
  EXPECT_EQ(qorSetFilePointer(h, 0, nullptr, FILE_CURRENT), 100u + model.size());
  char tail[4] = {};
  DWORD done = 0;
  EXPECT_TRUE(qorReadFile(h, tail, 4, &done, nullptr));
  EXPECT_EQ(std::string(tail, 4), "TAIL");
  qorCloseHandle(h);
}

TEST_F(ModelFile, BlobEndsInZeroAfterReadingWhateverItsLastByteWas) {
  Model m;
  m.blob = "maps\\;";
  Bytes bytes = WriteModel(m);
  const size_t last = 18 + 512 + m.blob.size();
  bytes.b[last] = 'X';  // the stored terminator is damaged
  ModelHolder model(ReadModelBytes(folder.Path("b.qorModel"), bytes.b));
  ASSERT_NE(model.get(), nullptr) << qorModel_LastReadError();
  std::vector<uint8_t> again = WrittenBytes(folder.Path("again.qorModel"), model.get());
  bytes.b[last] = 0;
  EXPECT_EQ(again, bytes.b);
}

TEST_F(ModelFile, SaveWithoutPathUsesTheModelNameAndReplacesTheOldFile) {
  Model m = RichModel();
  m.name = "Saved";
  Bytes bytes = WriteModel(m);
  ModelHolder model(ReadModelBytes(folder.Path("source.bin"), bytes.b));
  ASSERT_NE(model.get(), nullptr);
  WriteFile(folder.Path("Saved.qorModel"), {1, 2, 3});
  ASSERT_EQ(qorModel_SaveModel(model.get(), nullptr), S_OK);
  EXPECT_EQ(ReadFile(folder.Path("Saved.qorModel")), bytes.b);
  ASSERT_EQ(qorModel_SaveModel(model.get(), "copy"), S_OK);
  EXPECT_EQ(ReadFile(folder.Path("copy.qorModel")), bytes.b);
  // Nothing but the source and the two saves is left behind.
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(folder.Path(""))) files += e.is_regular_file();
  EXPECT_EQ(files, 3u);
}

TEST_F(ModelFile, CloneKeepsGeometryAndDropsRunTimeState) {
  ModelHolder model(ReadModelBytes(folder.Path("rich.qorModel"), WriteModel(RichModel()).b));
  ASSERT_NE(model.get(), nullptr);
  D3DMATRIX placed = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  qorModel_SetTransform(model.get(), &placed);
  qorModel_SetOpacity(model.get(), 0.5f);
  ModelData* copy = nullptr;
  ASSERT_EQ(qorModel_Clone(model.get(), &copy), S_OK);
  ModelHolder holder(copy);
  D3DMATRIX m{};
  qorModel_GetTransform(copy, &m);
  EXPECT_EQ(m._41, 0.0f);
  EXPECT_EQ(m._11, 1.0f);
  D3DVECTOR mn{1, 1, 1}, mx{1, 1, 1};
  qorModel_GetAABB(copy, &mn, &mx);
  EXPECT_EQ(mn.x, 0.0f);
  EXPECT_EQ(mx.x, 0.0f);
  EXPECT_EQ(qorModel_GetModelRadius(copy), 0.0f);
  char path[256] = "x";
  qorModel_GetFileName(copy, path, 256);
  EXPECT_STREQ(path, "");
  // Same hierarchy and vertices; no animation, no morph stages.
  DWORD faces = 0, vertices = 0;
  qorModel_GetFacesVerticesCount(copy, faces, vertices);
  EXPECT_EQ(vertices, 72u);
  int sequences = -1;
  qorModel_GetAnimationsCount(copy, sequences);
  EXPECT_EQ(sequences, 0);
  DWORD id = 0;
  int holders = 0;
  qorModel_EnumerateRenderables(
      copy, QORMODEL_CLASS_PARTICLE,
      [](Renderable*, void* c) { return ++*static_cast<int*>(c); }, &holders);
  EXPECT_EQ(holders, 1);
  ASSERT_EQ(qorModel_GetRenderableClass(Find(copy, "Glow"), &id), S_OK);
  EXPECT_EQ(id, 4u);
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string BackslashFolder(const std::string& path) {
  std::string s = path;
  for (char& c : s)
    if (c == '/') c = '\\';
  if (s.back() != '\\') s += '\\';
  return s;
}

TEST_F(ModelFile, LoadByNameFindsTheFileOnTheTexturePathAndAddsItsFolder) {
  ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
  std::filesystem::create_directories(folder.Path("lib"));
  std::filesystem::create_directories(folder.Path("second"));
  std::filesystem::create_directories(folder.Path("lib.v2"));
  const std::vector<uint8_t> bytes = WriteModel(RichModel()).b;
  WriteFile(folder.Path("lib/Ship.qorModel"), bytes);
  WriteFile(folder.Path("second/Boat.qorModel"), bytes);
  WriteFile(folder.Path("lib.v2/Ship.qorModel"), bytes);
  ASSERT_EQ(qor3DAPI_AddTexturePath(BackslashFolder(folder.Path("lib")).c_str()), S_OK);

  ModelData* ship = nullptr;
  ASSERT_EQ(qorModel_LoadModel("Ship", &ship), S_OK);
  ModelHolder shipHolder(ship);
  char path[256] = {};
  ASSERT_EQ(qorModel_GetFileName(ship, path, 256), S_OK);
  EXPECT_EQ(Lower(path), Lower(BackslashFolder(folder.Path("lib")) + "Ship.qorModel"));
  char shortName[8] = {};
  ASSERT_EQ(qorModel_GetFileName(ship, shortName, 8), S_OK);
  EXPECT_EQ(std::string(shortName), std::string(path).substr(0, 7));

  // Not on the path yet; loaded once through its folder, the folder stays on it.
  ModelData* boat = nullptr;
  EXPECT_EQ(qorModel_LoadModel("Boat", &boat), E_FAIL);
  EXPECT_EQ(boat, nullptr);
  ASSERT_EQ(qorModel_LoadModel(BackslashFolder(folder.Path("second")).append("Boat").c_str(), &boat), S_OK);
  qorModel_CloseHandle(boat);
  boat = nullptr;
  ASSERT_EQ(qorModel_LoadModel("Boat", &boat), S_OK);
  qorModel_CloseHandle(boat);
  char searchPath[4096] = {};
  ASSERT_EQ(qor3DAPI_GetTexturePath(searchPath, sizeof(searchPath)), S_OK);
  EXPECT_NE(Lower(searchPath).find(Lower(BackslashFolder(folder.Path("lib")))), std::string::npos);
  EXPECT_NE(Lower(searchPath).find(Lower(BackslashFolder(folder.Path("second")))), std::string::npos);

  // A point anywhere in the name, also in a folder, means the name is searched as it stands.
  ModelData* other = nullptr;
  EXPECT_EQ(qorModel_LoadModel("lib.v2\\Ship", &other), E_FAIL);
  char found[256] = {};
  EXPECT_EQ(qorModel_FindModelFile("lib.v2\\Ship.qorModel", found), S_OK);
  EXPECT_EQ(qorModel_FindModelFile("Ship", found), S_OK);
  EXPECT_EQ(Lower(found), Lower(BackslashFolder(folder.Path("lib")) + "Ship.qorModel"));
}

}  // namespace

TEST(ModelFileBadInput, FailedSaveLeavesThePreviousFile) {
  ScratchFolder folder;
  Model big = RichModel();
  ModelHolder model(ReadModelBytes(folder.Path("rich.qorModel"), WriteModel(big).b));
  ASSERT_NE(model.get(), nullptr);
  const std::vector<uint8_t> previous = {9, 8, 7, 6};
  WriteFile(folder.Path("target.qorModel"), previous);

  // Writes beyond 2 KB fail, so the save breaks off in the middle of the model.
  void (*old)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 2048;
  setrlimit(RLIMIT_FSIZE, &small);
  HRESULT hr = qorModel_SaveModel(model.get(), "target.qorModel");
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old);

  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(ReadFile(folder.Path("target.qorModel")), previous);
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(folder.Path(""))) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);  // the source and the untouched target

  // A target whose temporary file cannot be created (no descriptor is left
  // for it) fails the same way.
  WriteFile(folder.Path("blocked.qorModel"), previous);
  const int lowest = dup(0);
  close(lowest);
  rlimit descriptors{};
  getrlimit(RLIMIT_NOFILE, &descriptors);
  rlimit none = descriptors;
  none.rlim_cur = rlim_t(lowest);
  setrlimit(RLIMIT_NOFILE, &none);
  hr = qorModel_SaveModel(model.get(), "blocked.qorModel");
  setrlimit(RLIMIT_NOFILE, &descriptors);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(ReadFile(folder.Path("blocked.qorModel")), previous);
}
