#pragma once
// Hooks of the 3D API's texture layer that only tests call. They are built into
// the test build of the kernel (qorKernelTest), never into the shipping library.
#include <cstddef>

#include "qor/kernel/kernel_api.h"
#include "qor/platform/types.h"

// Forgets the texture search path (and the folder listings and finds kept for
// it), so that the next qor3DAPI_Initialize builds the default path as at the
// process's start: a test that searches the default folders alone starts from
// there whatever folders earlier tests put on the path, which qor3DAPI_Finalize
// leaves in place. E_FAIL while the layer is initialised (finalise it first);
// else 0.
QORKERNEL_API HRESULT qor3DAPITest_ClearTexturePath();

// How many folder listings and finds the finder keeps (0 and 0 after
// qor3DAPI_Finalize, which forgets them).
QORKERNEL_API size_t qor3DAPITest_KeptListings();
QORKERNEL_API size_t qor3DAPITest_KeptFinds();
