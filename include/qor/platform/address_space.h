#pragma once
// What a program needs of its address space, checked when it starts against the
// limit it runs under (ulimit -v, RLIMIT_AS). A program that cannot run within
// the limit ends at once, naming the limit and its need, instead of failing
// somewhere in its work (in the GL driver, which does not survive an
// allocation that fails) and leaving its files half written.
#include "qor/platform/types.h"

// A program's need, in MB (1,000,000 bytes), as measured: the smallest limit
// under which its work succeeds, with a margin. A program that draws with GL
// runs Mesa's software rasteriser, whose threads (one per processor the
// program may run on, or LP_NUM_THREADS, at most 32) each start two threads of
// their own: the need then adds two thread stacks per rasteriser thread, and
// threadedMB more for the rasteriser's threaded frames.
struct QorAddressSpaceNeed {
  unsigned programMB;   // the work with no rasteriser threads (or drawing nothing)
  unsigned threadedMB;  // more once the rasteriser runs threads; 0 when drawing nothing
  bool drawsWithGL;     // whether the rasteriser's threads are counted
};

// The threads Mesa's software rasteriser starts for this process.
QORPLATFORM_API int qorSystem_RasteriserThreads();
// The address space the program needs (bytes), with its threads counted.
QORPLATFORM_API double qorSystem_AddressSpaceNeed(const QorAddressSpaceNeed& need);
// True when the program can run: no address-space limit, or one at or above its
// need. Otherwise prints on standard error "PROGRAM: needs about N MB of address
// space (...); its address-space limit (ulimit -v) is M MB ..." and answers
// false: the program then ends with exit code 1, before it writes anything.
// Under a limit it also keeps the C library's allocator to one arena: each
// thread's own arena reserves 64 MB of address space, which a limit counts
// whole, and which made the need vary from run to run with the threads'
// timing. Called first thing in main, before any thread is started.
QORPLATFORM_API bool qorSystem_FitsAddressSpace(const char* program, const QorAddressSpaceNeed& need);
