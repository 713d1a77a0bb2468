// The file layer's test hooks: saves that name their temporary files, and a
// stop in the middle of a copy in place. Built into qorPlatformTest only.
#include <atomic>

#include "qor/platform/platform_test.h"

namespace qorplatform {
extern std::atomic<bool> g_namedTemporaries;
extern std::atomic<void (*)(void*)> g_linkedCopyStop;
extern std::atomic<void*> g_linkedCopyStopContext;
}  // namespace qorplatform

void qorPlatformTest_NameTemporaryFiles(int on) { qorplatform::g_namedTemporaries = on != 0; }

void qorPlatformTest_StopLinkedCopy(QorSaveStopCallback stop, void* context) {
  qorplatform::g_linkedCopyStopContext = context;
  qorplatform::g_linkedCopyStop = stop;
}
