// The model builder refuses calls outside their brackets and input past its
// limits: E_FAIL or a message (never a blocking one), and no overrun.
#include <functional>
#include <string>

#include "model/builder/builder_test_util.h"
#include "qor/platform/assert.h"
#include "qor/platform/system.h"
#include "qor/platform/system_test.h"
#include "qor/utils/memory.h"

using namespace buildertest;

namespace {

// Collects message boxes as "caption: text" for the tests that expect the builder to report bad
// input. SetUp clears it, so counts cover one test only.
std::vector<std::string> g_messages;
// Stands in for the real message box: it records the text and answers IDOK straight away, so a
// reported error cannot stop the test run.
int RecordMessage(const char* caption, const char* text, UINT) {
  g_messages.push_back(std::string(caption) + ": " + text);
  return IDOK;
}

// Adds message recording around the shared builder fixture. The base is set up first and torn down
// last, so the hook is in place only while the base fixture is ready.
class BuilderBadInput : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    g_messages.clear();
    qorSystemTest_SetMessageBoxHook(RecordMessage);
  }
  void TearDown() override {
    qorSystemTest_SetMessageBoxHook(nullptr);
    BuilderTest::TearDown();
  }
  // A model with one extra material, and a mesh open.
  void OpenMesh(int level = 0) {
    ASSERT_EQ(qorModelBuilder_BeginModel("bad"), S_OK);
    // This material is index 0 for Face and Primitive but index 1 in the finished model, because
    // each model starts with a default material at 0. Index -1 selects that default. So a face
    // given material n ends up in a subset with material n + 1.
    ASSERT_EQ(qorModelBuilder_BeginMaterial("one"), S_OK);
    ASSERT_EQ(qorModelBuilder_EndMaterial(), S_OK);
    ASSERT_EQ(qorModelBuilder_BeginMesh("mesh", level), S_OK);
  }
};

// Pairs a builder call, its arguments already fixed, with a name for failure output. The callable
// can be run repeatedly, which lets the same list be tried in different builder states.
struct Call {
  const char* name;
  std::function<HRESULT()> call;
};

// Serves as all four vectors of the Matrix call. At namespace scope it can be used by lambdas that
// capture nothing.
const float kAxis[3] = {1, 0, 0};

// Calls that need a bracket; each fails when only the model bracket is open.
std::vector<Call> BracketCalls() {
  // Leave out calls that are legal directly inside a model, such as BeginMaterial, BeginMesh or
  // TexturePath: the second loop of CallsOutsideTheirBracketFail expects E_FAIL from each entry
  // with a model open. Such calls are checked one by one there, without a model.
  return {
      {"MaterialAmbient", [] { return qorModelBuilder_MaterialAmbient(1, 1, 1); }},
      {"MaterialSelfIllumination", [] { return qorModelBuilder_MaterialSelfIllumination(0.5f); }},
      {"MaterialOpacity", [] { return qorModelBuilder_MaterialOpacity(0.5f); }},
      {"MaterialWire", [] { return qorModelBuilder_MaterialWire(1); }},
      {"MaterialRenderState", [] { return qorModelBuilder_MaterialRenderState(7, 1); }},
      {"EndMaterial", [] { return qorModelBuilder_EndMaterial(); }},
      {"MaterialBeginAnimKeys", [] { return qorModelBuilder_MaterialBeginAnimKeys(); }},
      {"MaterialDiffuseKey", [] { return qorModelBuilder_MaterialDiffuseKey(0, 1, 1, 1, 1); }},
      {"MaterialOpacityKey", [] { return qorModelBuilder_MaterialOpacityKey(0, 1); }},
      {"MaterialEndAnimKeys", [] { return qorModelBuilder_MaterialEndAnimKeys(); }},
      {"BeginMap", [] { return qorModelBuilder_BeginMap(); }},
      {"MapTexture", [] { return qorModelBuilder_MapTexture("t.dds"); }},
      {"MapScale", [] { return qorModelBuilder_MapScale(1, 1, 1); }},
      {"MapTextureStageState", [] { return qorModelBuilder_MapTextureStageState(1, 4); }},
      {"EndMap", [] { return qorModelBuilder_EndMap(); }},
      {"AddLODLevel", [] { return qorModelBuilder_AddLODLevel("x", 1); }},
      {"EndLODChain", [] { return qorModelBuilder_EndLODChain(); }},
      {"BeginAnimSequence", [] { return qorModelBuilder_BeginAnimSequence("s"); }},
      {"AnimKeyPosition", [] { return qorModelBuilder_AnimKeyPosition(0, 0, 0, 0, 0); }},
      {"EndAnimSequence", [] { return qorModelBuilder_EndAnimSequence(); }},
      {"BeginVisibilityKeys", [] { return qorModelBuilder_BeginVisibilityKeys(); }},
      {"VisibilityKey", [] { return qorModelBuilder_VisibilityKey(0, 1); }},
      {"Matrix", [] { return qorModelBuilder_Matrix(kAxis, kAxis, kAxis, kAxis); }},
      {"Vertex", [] { return qorModelBuilder_Vertex(0, 0, 0); }},
      {"Face", [] { return qorModelBuilder_Face(0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0); }},
      {"BeginMapChannel", [] { return qorModelBuilder_BeginMapChannel(); }},
      {"MapChannelFace", [] { return qorModelBuilder_MapChannelFace(0, 0, 0, 0, 0, 0); }},
      {"EndMapChannel", [] { return qorModelBulider_EndMapChannel(); }},
      {"BeginMorphStage", [] { return qorModelBuilder_BeginMorphStage(0); }},
      {"MorphStageVertex", [] { return qorModelBuilder_MorphStageVertex(0, 0, 0); }},
      {"Primitive", [] { return qorModelBuilder_Primitive(4, 0x112, nullptr, 0, nullptr, 0, -1); }},
      {"EndMesh", [] { return qorModelBuilder_EndMesh(); }},
      {"FlareColor", [] { return qorModelBuilder_FlareColor(0); }},
      {"EndFlare", [] { return qorModelBuilder_EndFlare(); }},
      {"ParticleHandle", [] { return qorModelBuilder_ParticleHandle(nullptr); }},
      {"EndParticle", [] { return qorModelBuilder_EndParticle(); }},
      {"EndDummy", [] { return qorModelBuilder_EndDummy(); }},
  };
}

TEST_F(BuilderBadInput, CallsOutsideTheirBracketFail) {
  // Without a model, every call of the builder fails, also the ones that open brackets.
  for (const Call& c : BracketCalls()) EXPECT_EQ(c.call(), E_FAIL) << c.name;
  EXPECT_EQ(qorModelBuilder_BeginMaterial("m"), E_FAIL);
  EXPECT_EQ(qorModelBuilder_BeginLODChain(), E_FAIL);
  EXPECT_EQ(qorModelBuilder_BeginMesh("m", 0), E_FAIL);
  EXPECT_EQ(qorModelBuilder_TexturePath("x"), E_FAIL);
  ModelData* model = nullptr;
  EXPECT_EQ(qorModelBuilder_EndModel(&model), E_FAIL);
  // A failed EndModel must not hand out a model, so the caller's pointer is still null.
  EXPECT_EQ(model, nullptr);
  // With only the model open, the inner calls still fail.
  ASSERT_EQ(qorModelBuilder_BeginModel("outside"), S_OK);
  for (const Call& c : BracketCalls()) EXPECT_EQ(c.call(), E_FAIL) << c.name;
  // The model closes normally after all those refusals, holding just its default material and no
  // nodes. None of the failed calls left anything behind.
  ModelRec m = EndAndParse();
  EXPECT_EQ(m.materials.size(), 1u);
  EXPECT_TRUE(m.nodes.empty());
}

// Walks down through the brackets and tries to open each a second time. The matching End succeeds
// after each refusal, which shows that a failed Begin or End leaves the open bracket as it was.
// The order matters: an outer bracket can close only after the inner ones.
TEST_F(BuilderBadInput, SecondBeginFails) {
  ASSERT_EQ(qorModelBuilder_BeginModel("first"), S_OK);
  EXPECT_EQ(qorModelBuilder_BeginModel("second"), E_FAIL);
  ASSERT_EQ(qorModelBuilder_BeginMaterial("m"), S_OK);
  EXPECT_EQ(qorModelBuilder_BeginMaterial("n"), E_FAIL);
  ASSERT_EQ(qorModelBuilder_MaterialBeginAnimKeys(), S_OK);
  EXPECT_EQ(qorModelBuilder_MaterialBeginAnimKeys(), E_FAIL);
  ASSERT_EQ(qorModelBuilder_MaterialEndAnimKeys(), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMap(), S_OK);
  EXPECT_EQ(qorModelBuilder_BeginMap(), E_FAIL);
  EXPECT_EQ(qorModelBuilder_EndMaterial(), E_FAIL);  // a map is open
  ASSERT_EQ(qorModelBuilder_EndMap(), S_OK);
  ModelData* model = nullptr;
  EXPECT_EQ(qorModelBuilder_EndModel(&model), E_FAIL);  // a material is open
  ASSERT_EQ(qorModelBuilder_EndMaterial(), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginDummy("d", 0), S_OK);
  // Flares, dummies and meshes share one renderable slot, so a different kind is refused as well
  // while the dummy is open.
  EXPECT_EQ(qorModelBuilder_BeginFlare("f", 0), E_FAIL);
  EXPECT_EQ(qorModelBuilder_EndMesh(), E_FAIL);  // a dummy, not a mesh, is open
  ASSERT_EQ(qorModelBuilder_BeginVisibilityKeys(), S_OK);
  EXPECT_EQ(qorModelBuilder_BeginVisibilityKeys(), E_FAIL);
  ASSERT_EQ(qorModelBuilder_EndVisibilityKeys(), S_OK);
  EXPECT_EQ(qorModelBuilder_EndModel(&model), E_FAIL);  // a renderable is open
  ASSERT_EQ(qorModelBuilder_EndDummy(), S_OK);
  // A null out handle keeps the model open.
  int asserts = qorAssertCount();
  EXPECT_EQ(qorModelBuilder_EndModel(nullptr), E_FAIL);
  // The null handle must raise an assert besides failing. The check is for growth, not for an
  // exact number, since the count runs on from earlier calls.
  EXPECT_GT(qorAssertCount(), asserts);
  ModelRec m = EndAndParse();
  EXPECT_EQ(m.name, "first");
  // The default material and "m"; the refused "n" was not added.
  EXPECT_EQ(m.materials.size(), 2u);
  EXPECT_EQ(m.nodes.size(), 1u);
}

// Vertex indexes are checked late: Face accepts them, and EndMesh drops the bad faces and still
// succeeds. A maintainer must not rely on the result of Face to find a bad index.
TEST_F(BuilderBadInput, FaceIndexPastTheVerticesIsDroppedWithAMessage) {
  OpenMesh();
  // Places the corners at (0,0), (1,1) and (2,4). They are not on one line, so the triangle has an
  // area.
  for (int i = 0; i < 3; ++i) qorModelBuilder_Vertex(float(i), float(i * i), 0);
  ASSERT_EQ(qorModelBuilder_Face(0, 1, 2, 1, 1, 1, 1, -1, 0, 0, 0, 0, 0, 0), S_OK);
  ASSERT_EQ(qorModelBuilder_Face(0, 1, 3, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0), S_OK);  // vertex 3 is missing
  // The largest index guards against a bounds check that adds to the index and wraps round to a
  // small number.
  ASSERT_EQ(qorModelBuilder_Face(0xFFFFFFFFu, 1, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0), S_OK);
  EXPECT_EQ(qorModelBuilder_EndMesh(), S_OK);
  // Two faces were bad but the mesh reports once, not once per face.
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "Error: Face vertex index outside boundaries");
  ModelRec m = EndAndParse();
  // Only the good face remains, and only its material's subset.
  ASSERT_EQ(m.nodes[0].subsets.size(), 1u);
  // The good face used -1, which gives model material 0, while both bad ones used 0, which gives
  // 1. A subset left over from a dropped face would therefore show up as a second one.
  EXPECT_EQ(m.nodes[0].subsets[0].material, 0u);
  EXPECT_EQ(m.nodes[0].subsets[0].indexCount, 3u);
}

// Unlike vertex indexes, a material index is checked in the call itself, against the materials
// that exist at that moment.
TEST_F(BuilderBadInput, MaterialPastTheMaterialsIsRefused) {
  OpenMesh();
  for (int i = 0; i < 3; ++i) qorModelBuilder_Vertex(float(i), float(i * i), 0);
  // Index 1 would be model material 2, but the model so far has only the default and "one",
  // numbers 0 and 1.
  EXPECT_EQ(qorModelBuilder_Face(0, 1, 2, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0), E_FAIL);  // model material 2
  EXPECT_EQ(qorModelBuilder_Face(0, 1, 2, 1, 1, 1, 1, 1000000, 0, 0, 0, 0, 0, 0), E_FAIL);
  // Room for three positions of three floats: 3 * 12 = 36 bytes. A refused Primitive leaves the
  // block with the caller, so the same block can be offered again below.
  auto* v = static_cast<float*>(AllocBlock(36));
  EXPECT_EQ(qorModelBuilder_Primitive(4, 0x002, v, 3, nullptr, 0, 1), E_FAIL);
  // -1 is the lowest valid index, standing for the default material; -2 lies just below it.
  EXPECT_EQ(qorModelBuilder_Primitive(4, 0x002, v, 3, nullptr, 0, -2), E_FAIL);
  // A material still open is not a material of the model yet.
  ASSERT_EQ(qorModelBuilder_BeginMaterial("open"), S_OK);
  EXPECT_EQ(qorModelBuilder_Face(0, 1, 2, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0), E_FAIL);
  ASSERT_EQ(qorModelBuilder_EndMaterial(), S_OK);
  // The same face that failed twice now passes, since ending the material made index 1 valid.
  EXPECT_EQ(qorModelBuilder_Face(0, 1, 2, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0), S_OK);
  EXPECT_EQ(qorModelBuilder_Primitive(4, 0x002, v, 3, nullptr, 0, 1), S_OK);  // the mesh takes the block
  EXPECT_EQ(qorModelBuilder_EndMesh(), S_OK);
  ModelRec m = EndAndParse();
  // The face and the ready primitive use the same material yet stay separate subsets. The
  // primitive's comes second.
  ASSERT_EQ(m.nodes[0].subsets.size(), 2u);
  EXPECT_EQ(m.nodes[0].subsets[1].material, 2u);
}

// Reuses one pair of blocks through a row of refusals, which works because a failed Primitive does
// not take them over.
TEST_F(BuilderBadInput, PrimitiveArraysAreChecked) {
  OpenMesh();
  auto* v = static_cast<float*>(AllocBlock(3 * 12));
  auto* idx = static_cast<WORD*>(AllocBlock(3 * 2));
  idx[0] = 0, idx[1] = 1, idx[2] = 3;  // past the three vertices
  EXPECT_EQ(qorModelBuilder_Primitive(4, 0x002, v, 3, idx, 3, -1), E_FAIL);
  idx[2] = 2;
  // Four vertices need 4 * 12 = 48 bytes, and the block has 36. The count is measured against the
  // size of the allocated block.
  EXPECT_EQ(qorModelBuilder_Primitive(4, 0x002, v, 4, idx, 3, -1), E_FAIL);  // more vertices than the block
  // Four indexes of two bytes need 8 bytes, and the block has 6.
  EXPECT_EQ(qorModelBuilder_Primitive(4, 0x002, v, 3, idx, 4, -1), E_FAIL);  // more indices than the block
  EXPECT_EQ(qorModelBuilder_Primitive(9, 0x002, v, 3, idx, 3, -1), E_FAIL);  // no such primitive
  EXPECT_EQ(qorModelBuilder_Primitive(4, 0x010, v, 3, idx, 3, -1), E_FAIL);  // no position
  EXPECT_EQ(qorModelBuilder_Primitive(4, 0x002, nullptr, 3, nullptr, 0, -1), E_FAIL);
  // The refused calls with blocks each differ from this one in a single argument or index, so its
  // success shows that the changed value was the cause.
  EXPECT_EQ(qorModelBuilder_Primitive(4, 0x002, v, 3, idx, 3, -1), S_OK);
  EXPECT_EQ(qorModelBuilder_BeginMorphStage(0), E_FAIL);  // ready primitives have no targets
  EXPECT_EQ(qorModelBuilder_EndMesh(), S_OK);
  ModelRec m = EndAndParse();
  EXPECT_EQ(m.nodes[0].subsets.size(), 1u);
}

// Starting a morph stage freezes the mesh's vertex count, because each stage holds one target
// position per vertex. Vertices must therefore be complete before the first stage, and they stay
// locked after it ends.
TEST_F(BuilderBadInput, MorphStageLimits) {
  OpenMesh();
  qorModelBuilder_Vertex(0, 0, 0);
  qorModelBuilder_Vertex(1, 0, 0);
  qorModelBuilder_Vertex(0, 1, 0);
  ASSERT_EQ(qorModelBuilder_Face(0, 1, 2, 1, 1, 1, 1, -1, 0, 0, 0, 0, 0, 0), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMorphStage(1.0f), S_OK);
  EXPECT_EQ(qorModelBuilder_Vertex(5, 5, 5), E_FAIL);  // the stage was sized for three
  for (int i = 0; i < 3; ++i) EXPECT_EQ(qorModelBuilder_MorphStageVertex(1, 1, 1), S_OK);
  int asserts = qorAssertCount();
  // The fourth target has no vertex to belong to, since the mesh has three. It is refused with an
  // assert and not written past the stage's array.
  EXPECT_EQ(qorModelBuilder_MorphStageVertex(1, 1, 1), E_FAIL);
  EXPECT_GT(qorAssertCount(), asserts);
  EXPECT_EQ(qorModelBuilder_EndMesh(), E_FAIL);  // the stage is open
  ASSERT_EQ(qorModelBuilder_EndMorphStage(), S_OK);
  EXPECT_EQ(qorModelBuilder_Vertex(5, 5, 5), E_FAIL);  // also after the stage
  // A stage at 1.0 exists already, so an equal time is refused too: each stage must be strictly
  // later than the one before.
  EXPECT_EQ(qorModelBuilder_BeginMorphStage(1.0f), E_FAIL);  // times increase
  auto* v = static_cast<float*>(AllocBlock(36));
  // Morph stages and ready primitives exclude each other in both orders. The refused block still
  // belongs to the test, which has to free it.
  EXPECT_EQ(qorModelBuilder_Primitive(4, 0x112, v, 1, nullptr, 0, -1), E_FAIL);
  FreeBlock(v);
  // Adds 255 stages at times 2 to 256, which makes 256 with the first. They receive no target
  // vertices, and ending such a stage is still allowed.
  for (uint32_t k = 1; k < 256; ++k) {
    ASSERT_EQ(qorModelBuilder_BeginMorphStage(1.0f + float(k)), S_OK) << k;
    ASSERT_EQ(qorModelBuilder_EndMorphStage(), S_OK);
  }
  // Time 1000 is later than the last stage at 256, so the order of times cannot be the reason for
  // this refusal.
  EXPECT_EQ(qorModelBuilder_BeginMorphStage(1000.0f), E_FAIL);  // 256 stages at most
  EXPECT_EQ(qorModelBuilder_EndMesh(), S_OK);
  ModelRec m = EndAndParse();
  EXPECT_EQ(m.nodes[0].morphStageCount, 256u);
  // Even the stages left without targets have their own position set in the subset, so the two
  // counts agree.
  EXPECT_EQ(m.nodes[0].subsets[0].morphPositions.size(), 256u);
}

// A map channel takes at most one entry per face of the mesh. With one face the first entry fits
// and the second is refused, and the channel can still be closed normally.
TEST_F(BuilderBadInput, MapChannelPastTheFaces) {
  OpenMesh();
  for (int i = 0; i < 3; ++i) qorModelBuilder_Vertex(float(i), float(i * i), 0);
  ASSERT_EQ(qorModelBuilder_Face(0, 1, 2, 1, 1, 1, 1, -1, 0, 0, 0, 0, 0, 0), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMapChannel(), S_OK);
  EXPECT_EQ(qorModelBuilder_MapChannelFace(0, 0, 0, 0, 0, 0), S_OK);
  EXPECT_EQ(qorModelBuilder_MapChannelFace(0, 0, 0, 0, 0, 0), E_FAIL);
  EXPECT_EQ(qorModelBuilder_EndMesh(), E_FAIL);  // the channel is open
  EXPECT_EQ(qorModelBulider_EndMapChannel(), S_OK);
  EXPECT_EQ(qorModelBuilder_EndMesh(), S_OK);
}

// Overlong text is cut silently: the calls succeed, and the stored name is one character shorter
// than its field to leave room for the terminator. The different limits below show that each field
// is cut to its own size.
TEST_F(BuilderBadInput, LongNamesAreCutToTheirFields) {
  const std::string longName(300, 'n');
  ASSERT_EQ(qorModelBuilder_BeginModel(longName.c_str()), S_OK);
  EXPECT_EQ(qorModelBuilder_TexturePath(std::string(400, 'p').c_str()), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMaterial(longName.c_str()), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginMap(), S_OK);
  EXPECT_EQ(qorModelBuilder_MapTexture(longName.c_str()), S_OK);
  EXPECT_EQ(qorModelBuilder_EndMap(), S_OK);
  ASSERT_EQ(qorModelBuilder_EndMaterial(), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginFlare(longName.c_str(), 0), S_OK);
  EXPECT_EQ(qorModelBuilder_FlareTexture(longName.c_str()), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginAnimSequence(longName.c_str()), S_OK);
  ASSERT_EQ(qorModelBuilder_EndAnimSequence(), S_OK);
  ASSERT_EQ(qorModelBuilder_EndFlare(), S_OK);
  ModelData* model = End();
  ASSERT_NE(model, nullptr);
  ModelRec m = Parse(model);
  EXPECT_EQ(m.name, std::string(99, 'n'));
  // The 400-character path is cut to 255, and the blob holds 2 bytes beyond that, 257 in all.
  EXPECT_EQ(m.blobSize, 255u + 2u);
  EXPECT_EQ(m.materials[1].name, std::string(99, 'n'));
  EXPECT_EQ(m.materials[1].maps[0].frames[0], std::string(99, 'n'));
  EXPECT_EQ(m.nodes[0].name, std::string(99, 'n'));
  EXPECT_EQ(m.nodes[0].texture, std::string(99, 'n'));
  // Sequence names have a shorter field than the others, keeping 31 characters instead of 99.
  EXPECT_EQ(m.nodes[0].sequences[0].name, std::string(31, 'n'));
  // Every name holds its terminating zero, so the library reads the file back.
  std::string path = TempPath("long.qorModel");
  ASSERT_EQ(qorModel_SaveModel(model, path.c_str()), S_OK);
  ModelData* loaded = nullptr;
  HANDLE file = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(qorModel_ReadModel(file, &loaded), S_OK);
  qorCloseHandle(file);
  qorModel_CloseHandle(loaded);
}

// Reaches each limit exactly, then tries one step more. Going to the limit first matters: it shows
// that the last permitted item works and that the refusal is not off by one.
TEST_F(BuilderBadInput, LimitsOfPathsMapsLevelsAndMaterials) {
  ASSERT_EQ(qorModelBuilder_BeginModel("limits"), S_OK);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(qorModelBuilder_TexturePath("p"), S_OK);
  EXPECT_EQ(qorModelBuilder_TexturePath("p"), E_FAIL);
  // 1,030 materials; one mesh may use 1,024 of them.
  for (int i = 0; i < 1030; ++i) {
    ASSERT_EQ(qorModelBuilder_BeginMaterial("m"), S_OK);
    ASSERT_EQ(qorModelBuilder_EndMaterial(), S_OK);
  }
  ASSERT_EQ(qorModelBuilder_BeginMesh("many", 0), S_OK);
  for (int i = 0; i < 3; ++i) qorModelBuilder_Vertex(float(i), float(i * i), 0);
  for (int i = 0; i < 1024; ++i)
    ASSERT_EQ(qorModelBuilder_Face(0, 1, 2, 1, 1, 1, 1, i, 0, 0, 0, 0, 0, 0), S_OK) << i;
  // Index 1024 names an existing material, as 1,030 were made, so it is refused only for being the
  // 1,025th different one in this mesh.
  EXPECT_EQ(qorModelBuilder_Face(0, 1, 2, 1, 1, 1, 1, 1024, 0, 0, 0, 0, 0, 0), E_FAIL);
  EXPECT_EQ(qorModelBuilder_Face(0, 1, 2, 1, 1, 1, 1, 5, 0, 0, 0, 0, 0, 0), S_OK);  // one already used
  ASSERT_EQ(qorModelBuilder_EndMesh(), S_OK);
  // Meshes for 101 LOD levels; hierarchy deeper than the walks carry is refused.
  for (int i = 0; i < 101; ++i) {
    ASSERT_EQ(qorModelBuilder_BeginMesh(("lod" + std::to_string(i)).c_str(), 0), S_OK);
    ASSERT_EQ(qorModelBuilder_EndMesh(), S_OK);
  }
  ASSERT_EQ(qorModelBuilder_BeginLODChain(), S_OK);
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(qorModelBuilder_AddLODLevel(("lod" + std::to_string(i)).c_str(), float(i + 1)), S_OK);
  // The mesh exists and its distance is greater than the last one, 100, so only the number of
  // levels stands in the way.
  EXPECT_EQ(qorModelBuilder_AddLODLevel("lod100", 1000.0f), E_FAIL);
  ASSERT_EQ(qorModelBuilder_EndLODChain(), S_OK);
  int level = 0;
  // Finds the depth limit by trying: each dummy goes one level below the last until BeginDummy
  // refuses. The test fixes no exact limit, only that it is above 8. The assert on 1000 ends the
  // loop if no refusal comes.
  while (qorModelBuilder_BeginDummy("deep", level) == S_OK) {
    ASSERT_EQ(qorModelBuilder_EndDummy(), S_OK);
    ++level;
    ASSERT_LT(level, 1000);
  }
  EXPECT_GT(level, 8);
  ModelData* model = End();
  ASSERT_NE(model, nullptr);
  ModelRec m = Parse(model);
  EXPECT_EQ(m.nodes[0].subsets.size(), 1024u);
  EXPECT_EQ(m.nodes[100].nextLod, 0u);  // lod99, the last level
  // A refused level must not have altered the mesh it named.
  EXPECT_EQ(m.nodes[101].lodFar, 0.0f);  // lod100 never joined
  // The library reads the deepest hierarchy the builder allows.
  std::string path = TempPath("deep.qorModel");
  ASSERT_EQ(qorModel_SaveModel(model, path.c_str()), S_OK);
  HANDLE file = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ModelData* loaded = nullptr;
  EXPECT_EQ(qorModel_ReadModel(file, &loaded), S_OK);
  qorCloseHandle(file);
  qorModel_CloseHandle(loaded);
}

TEST_F(BuilderBadInput, SubsetOfMoreThan65536VerticesIsRefused) {
  OpenMesh();
  // 21,846 separate triangles: 65,538 output vertices in one subset.
  const DWORD faces = 21846;
  // The x and y values repeat the corners (0,0), (1,0) and (2,1), while z is the triangle's
  // number. No two positions are equal, so none can be merged and the count stays at 65,538.
  for (DWORD v = 0; v < faces * 3; ++v) qorModelBuilder_Vertex(float(v % 3), float(v % 3 == 2), float(v / 3));
  for (DWORD f = 0; f < faces; ++f)
    ASSERT_EQ(qorModelBuilder_Face(3 * f, 3 * f + 1, 3 * f + 2, 1, 1, 1, 1, -1, 0, 0, 0, 0, 0, 0), S_OK);
  // Here the whole mesh fails, unlike a bad face index, where EndMesh drops the face and succeeds.
  EXPECT_EQ(qorModelBuilder_EndMesh(), E_FAIL);
  ASSERT_EQ(g_messages.size(), 1u);
  // The mesh is discarded and the model goes on.
  ASSERT_EQ(qorModelBuilder_BeginDummy("after", 0), S_OK);
  ASSERT_EQ(qorModelBuilder_EndDummy(), S_OK);
  ModelRec m = EndAndParse();
  // The only node is the dummy, so nothing of the refused mesh was kept, and its bracket was
  // closed despite the failure.
  ASSERT_EQ(m.nodes.size(), 1u);
  EXPECT_EQ(m.nodes[0].classId, 16u);
}

TEST_F(BuilderBadInput, SequenceAndMatrixInputs) {
  ASSERT_EQ(qorModelBuilder_BeginModel("inputs"), S_OK);
  ASSERT_EQ(qorModelBuilder_BeginDummy("d", 0), S_OK);
  EXPECT_EQ(qorModelBuilder_Matrix(nullptr, kAxis, kAxis, kAxis), E_FAIL);
  const float zero[3] = {0, 0, 0};
  EXPECT_EQ(qorModelBuilder_Matrix(zero, zero, zero, zero), E_FAIL);  // no frame to invert
  EXPECT_EQ(qorModelBuilder_FindMapTextureStageState(1, nullptr), E_FAIL);
  // A null sequence name is accepted and stored as an empty one, as the last check shows.
  ASSERT_EQ(qorModelBuilder_BeginAnimSequence(nullptr), S_OK);
  ASSERT_EQ(qorModelBuilder_EndAnimSequence(), S_OK);
  ASSERT_EQ(qorModelBuilder_EndDummy(), S_OK);
  // A sequence belongs to the open renderable. Once that has ended, the model bracket alone is not
  // enough, and the count below stays at one.
  EXPECT_EQ(qorModelBuilder_BeginAnimSequence("late"), E_FAIL);  // the renderable has ended
  ModelRec m = EndAndParse();
  EXPECT_EQ(m.nodes[0].sequences.size(), 1u);
  EXPECT_EQ(m.nodes[0].sequences[0].name, "");
}

}  // namespace
