#pragma once
// A window and device with the kernel's 3D API, GL-like port and 3D stream
// running, a texture folder on the search path, and the GUI at 160 x 120
// pixels for a sample resolution of 320 x 240 (one pixel per two units).
#include "gui_fixture.h"
#include "kernel/api3d/image_files.h"
#include "kernel/api3d/texture_folder.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/camera.h"
#include "qor/kernel/console.h"
#include "qor/kernel/glport.h"
#include "qor/kernel/stream3d.h"
#include "support/test_device.h"

namespace guitest {

constexpr int kScreenW = 160, kScreenH = 120;

// A window of width x height pixels with the kernel parts the GUI draws
// through (console, 3D API, GL-like port, 3D stream), as the GUI's screen.
class KernelDrawing {
 public:
  void Open(int width, int height) {
    ASSERT_TRUE(device_.Open(width, height));
    ASSERT_EQ(qorConsole_Initialize(), S_OK);
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    ASSERT_EQ(GLPort_Initialize(), S_OK);
    ASSERT_EQ(qor3DStream_Initialize(), S_OK);
    ASSERT_EQ(qorConsole_ExecuteString("3DStream:UseVertexBuffers 0"), S_OK);
    qorGUI_SetupScreenResolution(width, height);
  }
  // Finalises the GUI's lists first, while the kernel can still release textures.
  void Close() {
    qorGUI_Finalize();
    qor3DAPI_SetTexture(0, nullptr);
    qor3DAPI_SetTexture(1, nullptr);
    qor3DStream_Finalize();
    GLPort_Finalize();
    qor3DAPI_Finalize();
    qorConsole_Finalize();
    device_.Close();
  }
  qortest::WindowDevice device_;
};

class DrawTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(kernel_.Open(kScreenW, kScreenH));
    ASSERT_NO_FATAL_FAILURE(folder_.Create());
    qorGUI_SetupSampleResolution(2 * kScreenW, 2 * kScreenH);
  }
  void TearDown() override {
    qorGUI_Finalize();
    folder_.Remove();
    kernel_.Close();
    GuiTest::TearDown();
  }
  // Clears to black and opens a scene with the kernel's frame states.
  void Begin(uint32_t clear = 0xFF000000) {
    device_.Context()->SetClearColor(clear);
    device_.Context()->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    ASSERT_EQ(g_pD3DDev->BeginScene(), S_OK);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    qor3DAPI_SetupBlending(QOR3DAPI_BLEND_ALPHA);
    qor3DAPI_SetupShading(0, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE,
                          D3DTOP_MODULATE);
  }
  void End() { g_pD3DDev->EndScene(); }
  uint32_t Pixel(int x, int y) const { return device_.ReadPixel(x, y) & 0xFFFFFF; }
  // A GUI texture made from a picture written to the texture folder.
  void* Texture(const std::string& name, const qortest::Picture& picture, int rows = 1, int columns = 1,
                QORGUI_FRAMEORDER order = QORGUI_FRAMEORDER_ROWS) {
    folder_.Put(name, qortest::Bmp24(picture));
    return qorGUI_CreateTexture(name.c_str(), 0, 1, rows, columns, order);
  }

  KernelDrawing kernel_;
  qortest::WindowDevice& device_ = kernel_.device_;
  qortest::TextureFolder folder_;
};

}  // namespace guitest
