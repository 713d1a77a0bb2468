// GUI model views: one object per model file, viewports that save and restore
// the kernel's, and the mirrored view.
#include "gui_draw_fixture.h"
#include "qor/model/model.h"

namespace guitest {
namespace {

class ModelViews : public DrawTest {
 protected:
  // A failed assertion in the base SetUp returns from that function alone, so the check keeps the
  // model module from starting on a half-built fixture.
  void SetUp() override {
    DrawTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(qorModel_Initialize(), S_OK);
  }
  // The order matters: the GUI closes its models through the model module, so it has to finish
  // before that module does.
  void TearDown() override {
    qorGUI_Finalize();  // closes the models it loaded
    qorModel_Finalize();
    DrawTest::TearDown();
  }
  // Reads the world transform back from the device layer, which is where mirroring shows.
  static D3DMATRIX World() {
    D3DMATRIX m{};
    qor3DAPI_GetTransform(D3DTRANSFORMSTATE_WORLD, &m);
    return m;
  }
};

TEST_F(ModelViews, OneFileInAnyLetterCaseIsOneModel) {
  void* a = qorGUI_LoadModel("hull");
  ASSERT_NE(a, nullptr) << "the sample hull of the model exporter";
  EXPECT_EQ(qorGUI_LoadModel("HULL"), a);
  EXPECT_GT(qorGUI_GetModelRadius(a), 0.0f);
  float lo[3] = {}, hi[3] = {};
  qorGUI_GetModelBox(a, lo, hi);
  EXPECT_LT(lo[0], hi[0]);
  qorGUI_DestroyModel(a);
  void* b = qorGUI_LoadModel("hull");
  EXPECT_NE(b, a) << "a model taken out of the chain is not found again";
  EXPECT_EQ(qorGUI_LoadModel("no_such_model"), nullptr);
  EXPECT_EQ(qorGUI_GetModelRadius(nullptr), 0.0f);
}

// The test opens the handle itself and keeps ownership: wrapping it twice gives one GUI object,
// and finalising the GUI must leave the handle open for the test to close.
TEST_F(ModelViews, AWrappedHandleIsFoundByItsFileAndNeverClosed) {
  ModelData* handle = nullptr;
  ASSERT_EQ(qorModel_LoadModel("gun", &handle), S_OK);
  void* wrapped = qorGUI_CreateModelIndirect(handle);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(qorGUI_CreateModelIndirect(handle), wrapped);
  EXPECT_EQ(qorGUI_CreateModelIndirect(nullptr), nullptr);
  qorGUI_Finalize();
  EXPECT_GT(qorModel_GetModelRadius(handle), 0.0f) << "still open after the GUI let go";
  qorModel_CloseHandle(handle);
}

TEST_F(ModelViews, DummiesTakeModelsByName) {
  void* hull = qorGUI_LoadModel("hull");
  ModelData* gun = nullptr;
  ASSERT_EQ(qorModel_LoadModel("gun", &gun), S_OK);
  ModelData* hullHandle = nullptr;
  ASSERT_EQ(qorModel_LoadModel("hull", &hullHandle), S_OK);
  // Finding takes a model handle and answers 1 or 0, while setting takes the GUI's own model and
  // answers S_OK or E_FAIL.
  EXPECT_EQ(qorGUI_FindDummyIndirect(hullHandle, "gun0"), 1);
  EXPECT_EQ(qorGUI_FindDummyIndirect(hullHandle, "nothing"), 0);
  EXPECT_EQ(qorGUI_SetDummyModelIndirect(hull, "gun0", gun), S_OK);
  EXPECT_EQ(qorGUI_SetDummyModelIndirect(hull, "nothing", gun), E_FAIL);
  // Lets go of the hull before the gun is closed, because the hull's dummy was given that handle.
  qorGUI_Finalize();
  qorModel_CloseHandle(hullHandle);
  qorModel_CloseHandle(gun);
}

TEST_F(ModelViews, ViewportsSaveOnceAndRestoreWhatCameBefore) {
  qor3DAPI_SetViewport(0, 0, kScreenW, kScreenH);
  qorKernel_SetConfiguration(60, 1, 1000, 0, 5, -20, 0, 0, 0, 0, 1, 0);
  const float eye[3] = {0, 2, -8};
  // The four numbers are edges, not a size, in sample units at half a pixel each: 20 to 120
  // becomes 10 to 60, so the width is 50, and 20 to 100 gives a height of 40.
  qorGUI_SetViewport(nullptr, 20, 20, 120, 100, 45, 0.5f, 100, eye, nullptr, nullptr);
  DWORD x = 0, y = 0, w = 0, h = 0;
  qor3DAPI_GetViewport(&x, &y, &w, &h);
  EXPECT_EQ(x, 10u);
  EXPECT_EQ(y, 10u);
  EXPECT_EQ(w, 50u);
  EXPECT_EQ(h, 40u);
  // A second set without a restore must not overwrite the saved state, or the restore would bring
  // back the first view's 45 instead of the kernel's 60.
  qorGUI_SetViewport(nullptr, 0, 0, 40, 40, 30, 1, 50, eye, eye, eye);
  qorGUI_RestoreViewport();
  qor3DAPI_GetViewport(&x, &y, &w, &h);
  EXPECT_EQ(w, (DWORD)kScreenW);
  EXPECT_EQ(h, (DWORD)kScreenH);
  float c[12];
  qorKernel_GetConfiguration(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10], &c[11]);
  EXPECT_FLOAT_EQ(c[0], 60);
  EXPECT_FLOAT_EQ(c[4], 5);
  EXPECT_FLOAT_EQ(c[5], -20);
  // Without a saved viewport a restore changes nothing.
  qor3DAPI_SetViewport(1, 2, 3, 4);
  // The restore above used up the saved state, so the width of 3 set here has to survive.
  qorGUI_RestoreViewport();
  qor3DAPI_GetViewport(&x, &y, &w, &h);
  EXPECT_EQ(w, 3u);
}

TEST_F(ModelViews, MirroringTwiceMirrorsOnceAndOffMirrorsBack) {
  D3DMATRIX identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  qor3DAPI_SetTransform(D3DTRANSFORMSTATE_WORLD, &identity);
  qorGUI_MirrorViewport(1);
  // A plain toggle would be back at 1 after this second call; the view remembers that it is
  // already mirrored.
  qorGUI_MirrorViewport(1);
  EXPECT_FLOAT_EQ(World()._22, -1.0f);
  qorGUI_MirrorViewport(0);
  EXPECT_FLOAT_EQ(World()._22, 1.0f);
}

TEST_F(ModelViews, AModelDrawsInsideItsViewport) {
  void* hull = qorGUI_LoadModel("hull");
  ASSERT_NE(hull, nullptr);
  const float radius = qorGUI_GetModelRadius(hull);
  // The eye scales with the radius, about 3.1 radii from the origin, so the view suits a hull of
  // any size.
  const float eye[3] = {radius * 1.5f, radius, -radius * 2.5f};
  Begin(0xFF808080);
  // Sample units 160 to 320 by 0 to 120 are pixels from 80 across and above 60 down, the region
  // the loop counts as inside.
  qorGUI_SetViewport(nullptr, 160, 0, 320, 120, 60, 0.1f, radius * 20, eye, nullptr, nullptr);
  qorGUI_RenderModel(hull, 1.0f, 0xFFFFFFFF);
  qorGUI_RestoreViewport();
  End();
  int inside = 0, outside = 0;
  // Samples every second pixel both ways, so each hit stands for a block of four.
  for (int y = 0; y < kScreenH; y += 2)
    for (int x = 0; x < kScreenW; x += 2) {
      const bool lit = Pixel(x, y) != 0x808080;
      if (x >= 80 && y < 60)
        inside += lit;
      else
        outside += lit;
    }
  // Both checks are needed: the first proves that something was drawn, the second that nothing
  // spilled over the viewport's edges.
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace guitest
