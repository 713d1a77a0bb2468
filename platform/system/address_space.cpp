// The start-up check of a program's address space against its limit.
#include "qor/platform/address_space.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Mesa's software rasteriser starts no more threads than this (LP_MAX_THREADS).
constexpr int kMaxRasteriserThreads = 32;

// The stack each new thread reserves: the C library's default for threads
// (the stack limit, ulimit -s, when one is set).
double ThreadStackBytes() {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size ? double(size) : 8.0 * 1024 * 1024;
}

double MB(double bytes) { return bytes / 1e6; }

}  // namespace

int qorSystem_RasteriserThreads() {
  // As llvmpipe counts them: the processors this process may run on (none
  // when there is only one), unless LP_NUM_THREADS gives a number.
  cpu_set_t set;
  int processors = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0) processors = CPU_COUNT(&set);
  long threads = processors > 1 ? processors : 0;
  if (const char* text = std::getenv("LP_NUM_THREADS"); text && text[0]) {
    char* end = nullptr;
    errno = 0;
    const long asked = std::strtol(text, &end, 0);
    // As Mesa reads it: a number in any base C reads; a negative one wraps
    // to the most it starts.
    if (errno == 0 && end != text) threads = asked < 0 ? kMaxRasteriserThreads : asked;
  }
  return int(threads < kMaxRasteriserThreads ? threads : kMaxRasteriserThreads);
}

double qorSystem_AddressSpaceNeed(const QorAddressSpaceNeed& need, double pixels) {
  double bytes = need.programMB * 1e6 + need.bytesPerPixel * pixels;
  if (!need.drawsWithGL) return bytes;
  const int threads = qorSystem_RasteriserThreads();
  if (threads > 0) bytes += need.threadedMB * 1e6 + threads * 2 * ThreadStackBytes();
  return bytes;
}

bool qorSystem_FitsAddressSpace(const char* program, const QorAddressSpaceNeed& need, double pixels) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  mallopt(M_ARENA_MAX, 1);
  const double needed = qorSystem_AddressSpaceNeed(need, pixels);
  const double allowed = double(limit.rlim_cur);
  if (allowed >= needed) return true;
  const int threads = need.drawsWithGL ? qorSystem_RasteriserThreads() : 0;
  // What the need is made of, where it is more than the program alone.
  std::string parts;
  if (need.bytesPerPixel && pixels > 0) {
    char window[96];
    std::snprintf(window, sizeof window, ", its window's %.0f pixels %.0f MB", pixels,
                  std::ceil(MB(need.bytesPerPixel * pixels)));
    parts += window;
  }
  if (threads > 0 && need.threadedMB) parts += ", its threaded frames " + std::to_string(need.threadedMB) + " MB";
  if (threads > 0) {
    char each[96];
    if (threads == 1)
      std::snprintf(each, sizeof each, ", and %.0f MB for the one thread of the GL rasteriser",
                    MB(2 * ThreadStackBytes()));
    else
      std::snprintf(each, sizeof each, ", and %.0f MB for each of the %d threads of the GL rasteriser",
                    MB(2 * ThreadStackBytes()), threads);
    parts += each;
  }
  if (!parts.empty()) parts = " (the program " + std::to_string(need.programMB) + " MB" + parts + ")";
  std::fprintf(stderr, "%s: needs about %.0f MB of address space%s; its address-space limit (ulimit -v) is %.0f MB%s\n",
               program, std::ceil(MB(needed)), parts.c_str(), std::floor(MB(allowed)),
               threads > 0 ? ": raise the limit, or run fewer rasteriser threads (LP_NUM_THREADS)" : "");
  return false;
}
