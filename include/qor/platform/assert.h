#pragma once
// Debug assertions: report the source file and line on standard error and carry
// on. They mark programming errors; they never abort. Tests can count them.
#include "qor/platform/types.h"

QORPLATFORM_API void qorAssertReport(const char* file, int line, const char* expr);
// Number of assertions reported since start (or since the last reset).
QORPLATFORM_API unsigned qorAssertCount();
QORPLATFORM_API void qorAssertResetCount();

#define QOR_ASSERT(cond) \
  do { if (!(cond)) qorAssertReport(__FILE__, __LINE__, #cond); } while (0)
