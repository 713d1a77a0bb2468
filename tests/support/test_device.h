#pragma once
// The one place where tests and benchmarks get a device: a window with a D3DX
// context over it, or the platform's null device, published as the kernel's
// device globals through the kernel's own test hook. Pixels are read back from
// the window's frame with glReadPixels. A device kept in a static object should
// be opened while that object is constructed (or closed by the test run's
// tear-down), so that at exit it closes before the platform's own state goes.
#include <epoxy/gl.h>

#include <cstdint>

#include "qor/kernel/camera.h"
#include "qor/kernel/kernel_test.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/device.h"
#include "qor/platform/system.h"

namespace qortest {

// The kernel's camera at (0, 0, eyeZ) looking at the origin with y up: a field
// of view of fov degrees, planes 1..farPlane world units, no auto plane, the
// matrices reset first.
inline void LookAtOrigin(float eyeZ, float fov = 90.0f, float farPlane = 100.0f) {
  qorKernel_ResetMatrices();
  qorKernel_EnableAutoPlane(0);
  qorKernel_SetConfiguration(fov, 1.0f, farPlane, 0, 0, eyeZ, 0, 0, 0, 0, 1, 0);
}

// The counters of the frame in progress on the published device (zeros without one).
inline QorDeviceCounters FrameCounters() {
  QorDeviceCounters current{}, last{};
  qorDevice_GetCounters(g_pD3DDev, &current, &last);
  return current;
}

inline LRESULT TestDeviceWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// A window whose client area is width x height pixels, with a D3DX context
// whose device the kernel publishes. Open fails (false) when the window or the
// context cannot be made; Close (also run by the destructor) unpublishes and
// releases everything.
class WindowDevice {
 public:
  WindowDevice() = default;
  WindowDevice(const WindowDevice&) = delete;
  WindowDevice& operator=(const WindowDevice&) = delete;
  ~WindowDevice() { Close(); }

  bool Open(int width, int height, const char* title = "qor test") {
    Close();
    WNDCLASSA wc{};
    wc.lpfnWndProc = TestDeviceWindowProc;
    wc.lpszClassName = "QorTestDevice";
    RegisterClassA(&wc);
    RECT r{0, 0, width, height};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    window_ = CreateWindowExA(0, "QorTestDevice", title, WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                              r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    if (!window_) return false;
    if (FAILED(D3DXInitialize()) ||
        FAILED(D3DXCreateContext(D3DX_DEFAULT, 0, window_, (DWORD)width, (DWORD)height, &context_)) || !context_) {
      Close();
      return false;
    }
    width_ = width;
    height_ = height;
    qorKernelTest_PublishContext(context_);
    D3DVIEWPORT7 vp{0, 0, (DWORD)width, (DWORD)height, 0, 1};
    if (g_pD3DDev) g_pD3DDev->SetViewport(&vp);
    return g_pD3DDev != nullptr && g_pDD != nullptr;
  }

  void Close() {
    if (context_) {
      qorKernelTest_PublishContext(nullptr);
      context_->Release();
      context_ = nullptr;
    }
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
  }

  bool IsOpen() const { return context_ != nullptr; }
  ID3DXContext* Context() const { return context_; }
  HWND Window() const { return window_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // 0xAARRGGBB of the pixel at x, y of the back buffer (origin top-left, as
  // the device counts).
  uint32_t ReadPixel(int x, int y) const {
    uint8_t rgba[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, height_ - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return ((uint32_t)rgba[3] << 24) | ((uint32_t)rgba[0] << 16) | ((uint32_t)rgba[1] << 8) | rgba[2];
  }

 private:
  HWND window_ = nullptr;
  ID3DXContext* context_ = nullptr;
  int width_ = 0, height_ = 0;
};

// The platform's null device (states stored, draws counted, no GL) published as
// the kernel's device for as long as this object lives.
class NullDevice {
 public:
  NullDevice() {
    IDirectDraw7* dd = nullptr;
    IDirect3D7* d3d = nullptr;
    IDirect3DDevice7* device = nullptr;
    if (SUCCEEDED(qorDevice_CreateNull(&dd, &d3d, &device))) {
      qorKernelTest_PublishDevices(dd, d3d, device);
      qorDevice_ResetCounters(device);
    }
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (dd) dd->Release();
  }
  NullDevice(const NullDevice&) = delete;
  NullDevice& operator=(const NullDevice&) = delete;
  ~NullDevice() { qorKernelTest_PublishDevices(nullptr, nullptr, nullptr); }

  IDirect3DDevice7* get() const { return g_pD3DDev; }
  static QorDeviceCounters Counters() { return FrameCounters(); }
};

}  // namespace qortest
