// A library that is no mission: it lacks ProcessTick.
#include <cstdint>

#include "qor/export.h"

QOR_EXTERN_C int32_t SomethingElse(int32_t value) { return value; }
