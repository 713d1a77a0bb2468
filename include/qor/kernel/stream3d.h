#pragma once
// The 3D stream: batched sprites, faces and lines, unsorted and depth-sorted.
#include "qor/kernel/kernel_api.h"
#include "qor/platform/types.h"

QORKERNEL_API HRESULT qor3DStream_Initialize();
QORKERNEL_API HRESULT qor3DStream_Finalize();
// Per-frame statistics step, after the render routine.
QORKERNEL_API HRESULT qor3DStream_Render();
