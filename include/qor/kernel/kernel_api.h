#pragma once
// Export macro of the kernel library qorKernel.
#include "qor/export.h"
#include "qor/platform/types.h"

#define QORKERNEL_API QOR_EXPORT
