#pragma once
#include "qor/export.h"
#define QORKERNEL_API QOR_EXPORT
