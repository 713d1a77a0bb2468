// Test hooks of the kernel's core (include/qor/kernel/kernel_test.h).
#include "core_state.h"
#include "kernel_device.h"
#include "qor/kernel/kernel_test.h"

void qorKernelTest_PublishContext(ID3DXContext* context) {
  kdevice::ReleasePublished();
  kcore::PublishContext(context);
}

void qorKernelTest_PublishDevices(IDirectDraw7* dd, IDirect3D7* d3d, IDirect3DDevice7* device) {
  kdevice::ReleasePublished();
  if (dd) dd->AddRef();
  if (d3d) d3d->AddRef();
  if (device) device->AddRef();
  kdevice::Publish(nullptr, dd, d3d, device);
}
