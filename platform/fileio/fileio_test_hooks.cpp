// The file layer's test hooks: saves that name their temporary files, a
// stop in the middle of a copy in place, and files without a birth. Built into qorPlatformTest only.
#include "fileio_save_internal.h"
#include "qor/platform/platform_test.h"

void qorPlatformTest_NameTemporaryFiles(int on) { qorfileio::Switches().namedTemporaries = on != 0; }

void qorPlatformTest_StopLinkedCopy(QorSaveStopCallback stop, void* context) {
  qorfileio::Switches().stopContext = context;
  qorfileio::Switches().stop = stop;
}

void qorPlatformTest_NoFileBirths(int on) { qorfileio::Switches().noBirths = on != 0; }
