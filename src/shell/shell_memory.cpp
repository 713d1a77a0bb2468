// The address space the shell needs for its run, checked against the limit it
// runs under once the command line (the window's size) is read.
#include "qor/platform/address_space.h"
#include "qor/shell/shell.h"
#include "shell_internal.h"

namespace {

// The address space the shell needs, measured as its peak (VmPeak, and the
// smallest limit, ulimit -v, in steps of 1 MB, under which it runs) as
// scripts/run.sh runs it headless on the demo world (the sample mission
// racing, its last frame written as a picture). With the rasteriser running no
// threads (LP_NUM_THREADS=0) the peak is 326 MB in a 320 × 240 window, 330 MB
// in the default 640 × 480, 347 MB at 1280 × 1024, 362 MB at 1920 × 1080 and
// 471 MB at 3840 × 2160: about 325 MB and 17.6 bytes for each pixel of the
// window (the rasteriser's colour and depth buffers, the picture read back and
// encoded). Each rasteriser thread adds its two stacks (16.8 MB), the first
// 1.5 MB more for the pool: 346 MB with one thread, 464 MB with 8, 598 MB with
// 16 and 867 MB with 32 at 640 × 480, whatever the window's size. The same
// for a run of 1 tick or of 600. Its need: those figures with a margin. A
// larger world needs more.
constexpr QorAddressSpaceNeed kAddressSpaceNeed{340, 3, true, 20};

}  // namespace

bool ShellFitsAddressSpace(const ShellOptions& o) {
  return qorSystem_FitsAddressSpace("qorShell", kAddressSpaceNeed, double(o.width) * double(o.height));
}
