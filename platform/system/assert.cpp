/*
 * Reports each failed assertion on standard error and counts it in an atomic that tests can read
 * or reset; execution then continues.
 */
#include "qor/platform/assert.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<unsigned> g_assertCount{0};
}

void qorAssertReport(const char* file, int line, const char* expr) {
  ++g_assertCount;
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr ? expr : "?", file ? file : "?", line);
}

unsigned qorAssertCount() { return g_assertCount.load(); }
void qorAssertResetCount() { g_assertCount = 0; }
