#pragma once
// The GL-like immediate-mode port.
#include "qor/kernel/kernel_api.h"
#include "qor/platform/types.h"

QORKERNEL_API HRESULT GLPort_Initialize();
QORKERNEL_API HRESULT GLPort_Finalize();
QORKERNEL_API int GLPort_InitializedOK();
