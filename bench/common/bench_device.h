#pragma once
// A hidden window with a D3DX context whose device the kernel's globals
// publish, for benchmarks that draw through the engine.
#include "qor/kernel/globals.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/device.h"
#include "qor/platform/system.h"

namespace qorbench {

inline LRESULT BenchWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// Opens the window and the context and publishes the device; false when either fails.
inline bool OpenKernelDevice(const char* className, int width, int height, HWND& window, ID3DXContext*& context) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = BenchWindowProc;
  wc.lpszClassName = className;
  RegisterClassA(&wc);
  window = CreateWindowExA(0, className, "bench", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr,
                           nullptr, nullptr);
  D3DXInitialize();
  if (!window || FAILED(D3DXCreateContext(D3DX_DEFAULT, 0, window, width, height, &context))) return false;
  g_pD3DX = context;
  g_pD3DDev = context->GetD3DDevice();
  g_pD3D = context->GetD3D();
  g_pDD = context->GetDD();
  return g_pD3DDev != nullptr;
}

}  // namespace qorbench
