// The console font travels inside the kernel as its resource "qorFont" 101 (a
// DDS image of 512 by 64 pixels rendered at build time).
#include <cstddef>

#include "qor/platform/system.h"

extern const unsigned char qorKernelConsoleFont[];
extern const std::size_t qorKernelConsoleFontSize;

namespace {
const QorResourceRegistrar g_consoleFont(qorKernelConsoleFont, "qorFont", MAKEINTRESOURCE(101), qorKernelConsoleFont,
                                         qorKernelConsoleFontSize);
}  // namespace
