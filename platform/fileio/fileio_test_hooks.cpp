// The file layer's test hook: saves that name their temporary files. Built
// into qorPlatformTest only.
#include <atomic>

#include "qor/platform/platform_test.h"

namespace qorplatform {
extern std::atomic<bool> g_namedTemporaries;
}  // namespace qorplatform

void qorPlatformTest_NameTemporaryFiles(int on) { qorplatform::g_namedTemporaries = on != 0; }
