#pragma once
// What a program needs of its address space, checked when it starts against the
// limit it runs under (ulimit -v, RLIMIT_AS). A program that cannot run within
// the limit ends at once, naming the limit and its need, instead of failing
// somewhere in its work (in the GL driver, which does not survive an
// allocation that fails) and leaving its files half written.
#include "qor/platform/types.h"

// A program's need, in MB (1,000,000 bytes), as measured: the peak of its
// address space (VmPeak) in its work, with a margin. A program that draws with
// GL runs Mesa's software rasteriser, whose threads (one per processor the
// program may run on, or LP_NUM_THREADS, at most 32) each start two threads of
// their own: the need then adds two thread stacks per rasteriser thread, and
// threadedMB once for the rasteriser's thread pool. A program whose window
// size is its user's choice needs bytesPerPixel more for each pixel of it (the
// rasteriser's colour and depth buffers, a picture read back and encoded).
// Mesa does not survive an allocation that fails while it draws (it writes
// through the null pointer it got), so the need must cover every run of the
// program's work: it is the measured peak at the largest step, not a typical one.
struct QorAddressSpaceNeed {
  unsigned programMB;          // the work with no rasteriser threads (or drawing nothing), at no pixels
  unsigned threadedMB;         // more once the rasteriser runs threads; 0 when drawing nothing
  bool drawsWithGL;            // whether the rasteriser's threads are counted
  unsigned bytesPerPixel = 0;  // more for each pixel of the window (0: its size is fixed)
};

// The threads Mesa's software rasteriser starts for this process.
QORPLATFORM_API int qorSystem_RasteriserThreads();
// The address space the program needs (bytes), with its threads counted, for
// a window of the given pixels (width × height; 0 for a program whose window
// size is fixed).
QORPLATFORM_API double qorSystem_AddressSpaceNeed(const QorAddressSpaceNeed& need, double pixels = 0);
// True when the program can run: no address-space limit, or one at or above its
// need. Otherwise prints on standard error "PROGRAM: needs about N MB of address
// space (...); its address-space limit (ulimit -v) is M MB ..." and answers
// false: the program then ends with exit code 1, before it writes anything.
// Under a limit it also keeps the C library's allocator to one arena: each
// thread's own arena reserves 64 MB of address space, which a limit counts
// whole, and which made the need vary from run to run with the threads'
// timing. Called before any thread is started (first thing in main, or, where
// the need depends on the window's size, once the command line is read).
QORPLATFORM_API bool qorSystem_FitsAddressSpace(const char* program, const QorAddressSpaceNeed& need,
                                                double pixels = 0);
