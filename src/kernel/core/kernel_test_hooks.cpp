// Test hooks of the kernel's core (include/qor/kernel/kernel_test.h).
#include "core_state.h"
#include "kernel_device.h"
#include "qor/kernel/kernel_test.h"

// Lets tests replace the kernel's published objects or set its trace hook. Both publishers release
// the earlier set first; the device variant adds a reference to each non-null interface before
// publishing.
void qorKernelTest_PublishContext(ID3DXContext* context) {
  qorkernel::ReleasePublished();
  qorkernel::PublishContext(context);
}

void qorKernelTest_PublishDevices(IDirectDraw7* dd, IDirect3D7* d3d, IDirect3DDevice7* device) {
  qorkernel::ReleasePublished();
  if (dd) dd->AddRef();
  if (d3d) d3d->AddRef();
  if (device) device->AddRef();
  qorkernel::Publish(nullptr, dd, d3d, device);
}

void qorKernelTest_SetTraceHook(qorKernelTraceHook hook) { qorkernel::SetTraceHook(hook); }
