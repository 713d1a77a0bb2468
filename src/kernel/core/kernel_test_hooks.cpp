// Test hooks of the kernel's core (include/qor/kernel/kernel_test.h).
#include "core_links.h"
#include "core_state.h"
#include "qor/kernel/kernel_test.h"
#include "qor/platform/device.h"

namespace {
void ReleasePublished() {
  if (g_pD3DDev) g_pD3DDev->Release();
  if (g_pD3D) g_pD3D->Release();
  if (g_pDD) g_pDD->Release();
  kcore::PublishContext(nullptr);
}
}  // namespace

void qorKernelTest_PublishContext(ID3DXContext* context) {
  ReleasePublished();
  kcore::PublishContext(context);
}

void qorKernelTest_PublishDevices(IDirectDraw7* dd, IDirect3D7* d3d, IDirect3DDevice7* device) {
  ReleasePublished();
  if (dd) dd->AddRef();
  if (d3d) d3d->AddRef();
  if (device) device->AddRef();
  g_pDD = dd;
  g_pD3D = d3d;
  g_pD3DDev = device;
}
