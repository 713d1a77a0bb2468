#pragma once
// Hooks of the kernel's core that only tests and benchmarks call. They are built
// into the test build of the kernel (qorKernelTest), never into the shipping
// library.
#include "qor/kernel/globals.h"
#include "qor/kernel/kernel_api.h"

// Publishes a D3DX context opened by a test as the kernel's start-up does:
// g_pD3DDev, g_pD3D and g_pDD each hold a reference of their own; g_pD3DX
// borrows the caller's, so the caller releases the context after publishing null.
// Null releases what an earlier call published and clears the four globals.
QORKERNEL_API void qorKernelTest_PublishContext(ID3DXContext* context);

// Publishes devices made without a context (the null device): each non-null
// object gets a reference of its own. Three nulls release and clear them.
QORKERNEL_API void qorKernelTest_PublishDevices(IDirectDraw7* dd, IDirect3D7* d3d, IDirect3DDevice7* device);
