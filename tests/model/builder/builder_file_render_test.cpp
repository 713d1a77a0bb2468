// Built models through the library: save, read back and save again byte for
// byte; and drawn on a device, read back from the frame.
#include "kernel/camera/render_fixture.h"
#include "model/builder/builder_test_util.h"
#include "qor/platform/d3dxmath.h"

using namespace buildertest;

namespace {

// A model that takes every record the builder makes: texture folders, materials
// with states, keys and maps, a mirrored hierarchy with sequences and
// visibility keys, a flare, a particle holder, dummies, a wire material, a
// morphing mesh and an LOD chain.
void BuildRichModel() {
  // Materials come first, so that faces can name them by index; then the renderables, parents
  // before children; the LOD chain comes last, because AddLODLevel looks its meshes up by name and
  // fails for one it does not find.
  ASSERT_EQ(qorModelBuilder_BeginModel("rich"), S_OK);
  qorModelBuilder_TexturePath("textures\\");
  qorModelBuilder_TexturePath("base\\models\\");
  ASSERT_EQ(qorModelBuilder_BeginMaterial("keyed"), S_OK);
  qorModelBuilder_MaterialDiffuse(0.5f, 0.25f, 1);
  qorModelBuilder_MaterialRenderState(27, 1);
  qorModelBuilder_MaterialBeginAnimKeys();
  qorModelBuilder_MaterialDiffuseKey(0, 1, 0, 0, 1);
  qorModelBuilder_MaterialDiffuseKey(2, 0, 0, 1, 1);
  qorModelBuilder_MaterialOpacityKey(0, 1);
  qorModelBuilder_MaterialEmissiveFloatKey(1, 0.5f);
  qorModelBuilder_MaterialEndAnimKeys();
  qorModelBuilder_DiffuseMap("wall.dds");
  qorModelBuilder_BeginMap();
  qorModelBuilder_MapTexture("a.dds");
  qorModelBuilder_MapTexture("b.dds");
  qorModelBuilder_MapFrameRate(4);
  qorModelBuilder_MapSpeeds(0.5f, 0, 0, 0.25f);
  qorModelBuilder_EndMap();
  qorModelBuilder_ReflectionMap("env.dds");
  ASSERT_EQ(qorModelBuilder_EndMaterial(), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMaterial("lines"), S_OK);
  qorModelBuilder_MaterialWire(1);
  qorModelBuilder_MaterialTwoSided(1);
  ASSERT_EQ(qorModelBuilder_EndMaterial(), S_OK);

  // The X row points backwards while Y and Z keep their axes, so the determinant is -1 and Body
  // counts as mirrored; the test reads that flag from node 0.
  const float x[3] = {-1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, p[3] = {0, 1, 0};
  ASSERT_EQ(qorModelBuilder_BeginMesh("Body", 0), S_OK);
  qorModelBuilder_Matrix(x, y, z, p);
  // Side s takes smoothing group 1 << s, so no two sides share a bit and the cube keeps its hard
  // edges; the 0 is the first material, "keyed".
  CubeGeometry([](int s) { return DWORD(1u << s); }, 0);
  qorModelBuilder_BeginAnimSequence("walk");
  qorModelBuilder_AnimKeyPosition(0, 0, 1, 0, 1);
  qorModelBuilder_AnimKeyPosition(2, 0, 1, 4, 2);
  qorModelBuilder_AnimKeyRotation(0, 0, 0, 0, 1, 3);
  qorModelBuilder_AnimKeyScale(0, 1, 1, 1, 4);
  qorModelBuilder_EnableAnimSequence(0);  // reading a model poses it: a disabled sequence keeps the frame
  qorModelBuilder_EndAnimSequence();
  qorModelBuilder_BeginVisibilityKeys();
  qorModelBuilder_VisibilityKey(0, 1);
  qorModelBuilder_VisibilityKey(1, 0);
  qorModelBuilder_EndVisibilityKeys();
  ASSERT_EQ(qorModelBuilder_EndMesh(), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginDummy("gun0", 1), S_OK);
  // Rows Z, Y, X of the mirrored frame make (0, 0, 1), (0, 1, 0), (-1, 0, 0), whose determinant is
  // +1: a plain rotation, so whatever mirroring the dummy has comes from its parent Body.
  qorModelBuilder_Matrix(z, y, x, p);
  ASSERT_EQ(qorModelBuilder_EndDummy(), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginFlare("Glow", 1), S_OK);
  qorModelBuilder_FlareTexture("flare.dds");
  qorModelBuilder_FlareColor(0xFFFF8000u);
  qorModelBuilder_FlareOpacity(75);
  qorModelBuilder_FlareSize(2, 2);
  qorModelBuilder_BeginAnimSequence("still");  // an enabled sequence whose pose is the frame
  // No Matrix call is made for the flare. Position 0, the rotation (0, 0, 0, 1) and scale 1
  // together are the identity, so posing the model while it is read changes nothing that the
  // second save would write.
  qorModelBuilder_AnimKeyPosition(0, 0, 0, 0, 9);
  qorModelBuilder_AnimKeyRotation(0, 0, 0, 0, 1, 9);
  qorModelBuilder_AnimKeyScale(0, 1, 1, 1, 9);
  qorModelBuilder_EnableAnimSequence(1);
  qorModelBuilder_EndAnimSequence();
  ASSERT_EQ(qorModelBuilder_EndFlare(), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginParticle("smoke", 0), S_OK);
  ASSERT_EQ(qorModelBuilder_EndParticle(), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMesh("Blob", 0), S_OK);
  qorModelBuilder_Vertex(0, 0, 0);
  qorModelBuilder_Vertex(1, 0, 0);
  qorModelBuilder_Vertex(0, 1, 0);
  // Material 1 is "lines", so this face ends in a wire subset; the next face has the opposite
  // winding, its own smoothing group and -1, the default material. The mesh thus carries two
  // subsets that morph together.
  qorModelBuilder_Face(0, 1, 2, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 1);
  qorModelBuilder_Face(0, 2, 1, 2, 1, 1, 1, -1, 0, 0, 1, 0, 0, 1);
  for (int k = 0; k < 2; ++k) {
    qorModelBuilder_BeginMorphStage(float(k));
    // Vertices are given in mesh order: vertex 0 stays at the origin, vertex 1 lies at x = k + 1,
    // so 1 and then 2, and vertex 2 at y = 1.
    for (int v = 0; v < 3; ++v) qorModelBuilder_MorphStageVertex(float(v == 1) * (k + 1), float(v == 2), 0);
    qorModelBuilder_EndMorphStage();
  }
  ASSERT_EQ(qorModelBuilder_EndMesh(), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMesh("BlobFar", 0), S_OK);
  ASSERT_EQ(qorModelBuilder_EndMesh(), S_OK);
  qorModelBuilder_BeginLODChain();
  // Names match in any case, so "blob" finds Blob. Distances must increase: Blob covers 0 to 20
  // and BlobFar 20 to 80.
  qorModelBuilder_AddLODLevel("blob", 20);
  qorModelBuilder_AddLODLevel("blobfar", 80);
  qorModelBuilder_EndLODChain();
}

// Opens a saved file, reads the model and closes the file again. The caller owns the result and
// closes it or puts it into models_. EXPECT is used because ASSERT cannot stand in a function that
// returns a value; callers therefore check the result for null.
ModelData* ReadBack(const std::string& path) {
  HANDLE file = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  ModelData* model = nullptr;
  EXPECT_EQ(qorModel_ReadModel(file, &model), S_OK) << qorModel_LastReadError();
  qorCloseHandle(file);
  return model;
}

}  // namespace

TEST_F(BuilderTest, BuildSaveLoadSaveGivesTheSameBytes) {
  BuildRichModel();
  ModelData* built = End();
  ASSERT_NE(built, nullptr);
  std::string first = TempPath("first.qorModel"), second = TempPath("second.qorModel");
  ASSERT_EQ(qorModel_SaveModel(built, first.c_str()), S_OK);
  ModelData* loaded = ReadBack(first);
  ASSERT_NE(loaded, nullptr);
  models_.push_back(loaded);
  ASSERT_EQ(qorModel_SaveModel(loaded, second.c_str()), S_OK);
  std::vector<uint8_t> a = FileBytes(first), b = FileBytes(second);
  // FileBytes gives an empty vector for a missing file, and two empty vectors would compare equal.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  ModelRec rec = ModelReader(a).Read();
  ASSERT_TRUE(rec.ok);
  EXPECT_EQ(rec.materials.size(), 3u);
  EXPECT_EQ(rec.nodes.size(), 6u);
  EXPECT_EQ(rec.nodes[0].mirrored, 1u);
  // LOD links hold a node index plus one, with 0 for none: Blob is node 4 and BlobFar node 5,
  // hence 6.
  EXPECT_EQ(rec.nodes[4].nextLod, 6u);
  // The library sees the same hierarchy.
  Renderable* gun = nullptr;
  ASSERT_EQ(qorModel_GetRenderable(loaded, "GUN0", &gun), S_OK);
  DWORD classId = 0;
  EXPECT_EQ(qorModel_GetRenderableClass(gun, &classId), S_OK);
  EXPECT_EQ(classId, QORMODEL_CLASS_DUMMY);
}

// The pixel positions in ExpectCubes rest on the cube frames in BuildCubes and the camera in Draw;
// change them together.
class BuilderRender : public qortest::RenderTest {
 protected:
  // model_ is closed first, while the fixture's device still stands.
  void TearDown() override {
    qorModel_CloseHandle(model_);
    CloseEverything();
    qortest::RenderTest::TearDown();
  }
  // Two cubes: a green one left, a red one right, lit by their emissive colours only.
  void BuildCubes() {
    ASSERT_EQ(qorModelBuilder_BeginModel("cubes"), S_OK);
    const float colors[2][3] = {{0, 1, 0}, {1, 0, 0}};
    for (auto& c : colors) {
      ASSERT_EQ(qorModelBuilder_BeginMaterial("glow"), S_OK);
      // New materials start with white diffuse and specular, so both are set to black. The
      // self-illumination takes three numbers, because the form with one number scales the diffuse
      // colour, which would give black here.
      qorModelBuilder_MaterialDiffuse(0, 0, 0);
      qorModelBuilder_MaterialSpecular(0, 0, 0);
      qorModelBuilder_MaterialSelfIllumination(c[0], c[1], c[2]);
      ASSERT_EQ(qorModelBuilder_EndMaterial(), S_OK);
    }
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(qorModelBuilder_BeginMesh(i ? "right" : "left", 0), S_OK);
      const float p[3] = {i ? 2.0f : -2.0f, 0, 5};
      ASSERT_EQ(qorModelBuilder_Matrix(x, y, z, p), S_OK);
      // The mesh index doubles as the material index: left takes 0, green, and right takes 1, red.
      CubeGeometry([](int) { return DWORD(1); }, i);
      ASSERT_EQ(qorModelBuilder_EndMesh(), S_OK);
    }
    ASSERT_EQ(qorModelBuilder_EndModel(&model_), S_OK);
  }
  void Draw(ModelData* model) {
    BeginFrame();
    D3DXMATRIX identity, projection;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixPerspectiveFovLH(&projection, 1.5707963f, float(kWidth) / kHeight, 1.0f, 100.0f);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_WORLD, &identity);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_VIEW, &identity);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_AMBIENT, 0);
    // EXPECT rather than ASSERT, so that EndFrame still runs after a failure and the frame does
    // not stay open.
    EXPECT_EQ(qorModel_RenderModel(model, QORMODEL_CLASS_ALL, 1), S_OK);
    EndFrame();
  }
  void ExpectCubes() {
    // With the frame's middle at (80, 60) and a view angle of 90 degrees, half the height, 60
    // pixels, spans a slope of 1. A cube centre at x = ±2, z = 5 then falls 2 / 5 × 60 = 24 pixels
    // aside: columns 56 and 104.
    EXPECT_EQ(Pixel(56, 60), 0xFF00FF00u);
    EXPECT_EQ(Pixel(104, 60), 0xFFFF0000u);
    EXPECT_EQ(Pixel(80, 60), 0xFF000000u);
    EXPECT_EQ(Pixel(5, 5), 0xFF000000u);
    EXPECT_GT(CountNear(0xFF00FF00u), 200);
    EXPECT_GT(CountNear(0xFFFF0000u), 200);
  }
  // Owned by the fixture: BuildCubes fills it and TearDown closes it.
  ModelData* model_ = nullptr;
};

TEST_F(BuilderRender, BuiltModelDraws) {
  BuildCubes();
  ASSERT_NE(model_, nullptr);
  EXPECT_EQ(qorModel_IsModelLoadedIntoMemory(model_), 1);
  Draw(model_);
  ExpectCubes();
}

TEST_F(BuilderRender, SavedAndReadModelDrawsTheSame) {
  BuildCubes();
  ASSERT_NE(model_, nullptr);
  std::string path = TempPath("cubes.qorModel");
  ASSERT_EQ(qorModel_SaveModel(model_, path.c_str()), S_OK);
  ModelData* loaded = ReadBack(path);
  ASSERT_NE(loaded, nullptr);
  Draw(loaded);
  ExpectCubes();
  // TearDown closes model_ and not this second model.
  qorModel_CloseHandle(loaded);
}

namespace {

// Every shape of hierarchy the builder accepts, saved and read back: the
// library reads each file it saved, with the same renderables in the same
// order, and writes it out again byte for byte.
struct Piece {
  char kind;  // 'M' mesh, 'D' dummy, 'F' flare, 'P' particle holder
  const char* name;
  // 0 is a root. The first piece must be a root, and a piece may lie at most one level below the
  // piece before it, or the builder refuses it.
  int level;
};

struct Shape {
  const char* label;
  std::vector<Piece> pieces;
  std::vector<const char*> lodChain;  // meshes of one chain, near to far; empty for none
};
// GoogleTest finds this function by argument-dependent lookup and prints the label for a failing
// parameter, instead of the raw bytes of the object.
void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.label; }

std::vector<Shape> Shapes() {
  std::vector<Piece> deep;
  // The kind repeats as mesh, dummy, flare, dummy: level 0 is 'M', level 13 is 'D' and level 14 is
  // 'F'. The names repeat too, so they do not tell these pieces apart.
  for (int level = 0; level <= 14; ++level)
    deep.push_back({"MDFD"[level % 4], level % 4 == 2 ? "glow" : "link", level});
  deep.push_back({'P', "tip", 14});
  return {
      {"OneMesh", {{'M', "body", 0}}, {}},
      {"RootsOfEveryKind", {{'M', "body", 0}, {'D', "mark", 0}, {'F', "glow", 0}, {'P', "smoke", 0}}, {}},
      {"NestedChildrenAndBackUp",
       {{'M', "body", 0}, {'M', "arm", 1}, {'M', "hand", 2}, {'D', "grip", 3}, {'F', "lamp", 2}, {'D', "tail", 1},
        {'M', "other", 0}, {'D', "top", 1}},
       {}},
      {"DummyUnderParticleHolder", {{'M', "body", 0}, {'P', "smoke", 1}, {'D', "nozzle", 2}}, {}},
      {"SubtreeUnderParticleHolder",
       {{'M', "body", 0}, {'P', "smoke", 1}, {'D', "nozzle", 2}, {'M', "cap", 3}, {'F', "spark", 4},
        {'F', "glint", 2}, {'D', "after", 1}, {'M', "next", 0}},
       {}},
      {"ParticleHolderAsRootWithChildren", {{'P', "smoke", 0}, {'D', "a", 1}, {'M', "b", 2}, {'D', "c", 0}}, {}},
      {"ParticleHoldersUnderEachOther",
       {{'D', "base", 0}, {'P', "p1", 1}, {'P', "p2", 2}, {'P', "p3", 3}, {'D', "end", 4}, {'D', "back", 1}},
       {}},
      {"FlareUnderParticleHolderDeepInAChain",
       {{'M', "body", 0}, {'D', "d1", 1}, {'D', "d2", 2}, {'P', "smoke", 3}, {'F', "glow", 4}, {'D', "side", 3},
        {'M', "last", 1}},
       {}},
      {"LodChainOfRoots", {{'M', "near", 0}, {'M', "mid", 0}, {'M', "far", 0}}, {"near", "mid", "far"}},
      {"LodChainUnderADummy", {{'D', "holder", 0}, {'M', "near", 1}, {'M', "far", 1}}, {"near", "far"}},
      {"LodChainAroundAParticleHolderSubtree",
       {{'M', "near", 0}, {'P', "smoke", 1}, {'D', "nozzle", 2}, {'M', "far", 0}},
       {"near", "far"}},
      {"DeepestChainTheBuilderTakes", deep, {}},
  };
}

void BuildShape(const Shape& shape) {
  ASSERT_EQ(qorModelBuilder_BeginModel(shape.label), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMaterial("plain"), S_OK);
  ASSERT_EQ(qorModelBuilder_EndMaterial(), S_OK);
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  int index = 0;
  for (const Piece& p : shape.pieces) {
    SCOPED_TRACE(p.name);
    // The x position is the piece's index, so a reader of the file can tell which piece a node
    // came from even where names repeat; the test compares it with local[12].
    const float at[3] = {float(index), float(p.level), 1.0f};
    ++index;
    switch (p.kind) {
      case 'M':
        ASSERT_EQ(qorModelBuilder_BeginMesh(p.name, p.level), S_OK);
        qorModelBuilder_Matrix(x, y, z, at);
        qorModelBuilder_Vertex(0, 0, 0);
        qorModelBuilder_Vertex(1, 0, 0);
        qorModelBuilder_Vertex(0, 1, 0);
        qorModelBuilder_Face(0, 1, 2, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1);
        ASSERT_EQ(qorModelBuilder_EndMesh(), S_OK);
        break;
      case 'D':
        ASSERT_EQ(qorModelBuilder_BeginDummy(p.name, p.level), S_OK);
        qorModelBuilder_Matrix(x, y, z, at);
        ASSERT_EQ(qorModelBuilder_EndDummy(), S_OK);
        break;
      case 'F':
        ASSERT_EQ(qorModelBuilder_BeginFlare(p.name, p.level), S_OK);
        qorModelBuilder_Matrix(x, y, z, at);
        qorModelBuilder_FlareSize(2, 1);
        qorModelBuilder_FlareColor(0xFF8040C0u);
        qorModelBuilder_FlareOpacity(50);
        ASSERT_EQ(qorModelBuilder_EndFlare(), S_OK);
        break;
      default:
        ASSERT_EQ(qorModelBuilder_BeginParticle(p.name, p.level), S_OK);
        ASSERT_EQ(qorModelBuilder_EndParticle(), S_OK);
        break;
    }
  }
  if (!shape.lodChain.empty()) {
    ASSERT_EQ(qorModelBuilder_BeginLODChain(), S_OK);
    // Doubled before each use: 20, 40, 80, which keeps the distances increasing as AddLODLevel
    // requires.
    float distance = 10;
    for (const char* mesh : shape.lodChain) ASSERT_EQ(qorModelBuilder_AddLODLevel(mesh, distance *= 2), S_OK);
    ASSERT_EQ(qorModelBuilder_EndLODChain(), S_OK);
  }
}

class BuilderRoundTrip : public BuilderTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(BuilderRoundTrip, SavedModelReadsBackWithTheSameRenderables) {
  const Shape& shape = GetParam();
  BuildShape(shape);
  // An ASSERT that fails inside BuildShape leaves BuildShape alone; without this check the test
  // would go on with a half-built model.
  ASSERT_FALSE(HasFatalFailure());
  ModelData* built = End();
  ASSERT_NE(built, nullptr);
  std::string first = TempPath("shape.qorModel"), second = TempPath("again.qorModel");
  ASSERT_EQ(qorModel_SaveModel(built, first.c_str()), S_OK);
  ModelData* loaded = ReadBack(first);
  ASSERT_NE(loaded, nullptr);
  models_.push_back(loaded);

  // The saved renderables, in order: class, name and level as built; a particle
  // holder is its class id alone.
  std::vector<uint8_t> saved = FileBytes(first);
  ModelRec rec = ModelReader(saved).Read();
  ASSERT_TRUE(rec.ok);
  ASSERT_EQ(rec.nodes.size(), shape.pieces.size());
  for (size_t i = 0; i < shape.pieces.size(); ++i) {
    const Piece& p = shape.pieces[i];
    SCOPED_TRACE(p.name);
    const uint32_t classId = p.kind == 'M' ? 2u : p.kind == 'F' ? 4u : p.kind == 'P' ? 8u : 16u;
    EXPECT_EQ(rec.nodes[i].classId, classId);
    if (classId == 8) continue;
    EXPECT_EQ(rec.nodes[i].name, p.name);
    EXPECT_EQ(rec.nodes[i].level, p.level);
    EXPECT_FLOAT_EQ(rec.nodes[i].local[12], float(i));
  }

  // The library holds the same renderables: each reads back under its name and
  // class, every one is enumerated in order, and writing gives the same bytes.
  std::vector<DWORD> classes;
  // The lambda captures nothing, so that it converts to a function pointer; the vector travels
  // through the context argument. Returning 1 goes on to the next renderable.
  qorModel_EnumerateRenderables(
      loaded, QORMODEL_CLASS_ALL,
      [](Renderable* r, void* context) {
        DWORD id = 0;
        qorModel_GetRenderableClass(r, &id);
        static_cast<std::vector<DWORD>*>(context)->push_back(id);
        return 1;
      },
      &classes);
  ASSERT_EQ(classes.size(), rec.nodes.size());
  for (size_t i = 0; i < classes.size(); ++i) EXPECT_EQ(classes[i], rec.nodes[i].classId) << i;
  for (const Piece& p : shape.pieces) {
    if (p.kind == 'P') continue;
    Renderable* r = nullptr;
    EXPECT_EQ(qorModel_GetRenderable(loaded, p.name, &r), S_OK) << p.name;
  }
  ASSERT_EQ(qorModel_SaveModel(loaded, second.c_str()), S_OK);
  EXPECT_EQ(FileBytes(second), saved);
}

// GoogleTest makes the label part of the test's name, so labels must be unique and hold letters,
// digits and underscores alone.
INSTANTIATE_TEST_SUITE_P(Shapes, BuilderRoundTrip, ::testing::ValuesIn(Shapes()),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.label); });

}  // namespace
