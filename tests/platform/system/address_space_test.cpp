// A program's refusal to start under an address-space limit below its need
// (qorSystem_FitsAddressSpace) names what the need is made of, the
// rasteriser's threads counted as words count them. Each case runs in a
// child process that lowers its limit (the test's own stays as it was), with
// the rasteriser's threads given (LP_NUM_THREADS); the need asked for is far
// above any process's use, so that the limit below it takes nothing the
// child already holds.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "qor/platform/address_space.h"
#include "support/case_name.h"
#include "support/child_output.h"

namespace {

// 4,000,000 GB asked for under a limit of 1,000,000 GB (1 PB).
constexpr QorAddressSpaceNeed kNeed{4000000000u, 2, true, 0};
constexpr double kLimit = 1e15;

// What the refusal says on standard error, from a child with the rasteriser's
// threads given, or "(...)" when the child did not refuse.
std::string RefusalWith(const char* threads) {
  int out[2];
  if (pipe(out) != 0) return "(no pipe)";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    dup2(out[1], 2);
    setenv("LP_NUM_THREADS", threads, 1);
    const rlimit limit{rlim_t(kLimit), rlim_t(kLimit)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    _exit(qorSystem_FitsAddressSpace("program", kNeed) ? 2 : 0);
  }
  close(out[1]);
  int status;
  const std::string said = qortest::ReadToEndAndWait(out[0], child, &status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "(the child ended with " + std::to_string(status) + ")" + said;
  return said;
}

struct ThreadsCase {
  std::string what;
  const char* threads;  // LP_NUM_THREADS
  const char* said;     // what the refusal says of the threads (a regular expression)
};
void PrintTo(const ThreadsCase& c, std::ostream* os) { *os << c.what; }

class AddressSpaceRefusal : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(AddressSpaceRefusal, CountsTheRasteriserThreadsInWords) {
  const ThreadsCase& c = GetParam();
  const std::string said = RefusalWith(c.threads);
  EXPECT_EQ(said.rfind("program: needs about ", 0), 0u) << said;
  EXPECT_TRUE(std::regex_search(said, std::regex(c.said))) << said;
  EXPECT_NE(said.find("its address-space limit (ulimit -v) is 1000000000 MB"), std::string::npos) << said;
  EXPECT_EQ(said.find(" 1 threads"), std::string::npos) << said;
  EXPECT_EQ(said.back(), '\n');
  EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
}

INSTANTIATE_TEST_SUITE_P(
    Threads, AddressSpaceRefusal,
    ::testing::Values(ThreadsCase{"none", "0", "needs about 4000000000 MB of address space; its address-space limit"},
                      ThreadsCase{"one", "1",
                                  "its threaded frames 2 MB, and [0-9]+ MB for the one thread of the GL rasteriser\\)"},
                      ThreadsCase{"two", "2",
                                  "its threaded frames 2 MB, and [0-9]+ MB for each of the 2 threads of the GL "
                                  "rasteriser\\)"},
                      ThreadsCase{"the most Mesa starts", "64",
                                  "and [0-9]+ MB for each of the 32 threads of the GL rasteriser\\)"}),
    qortest::NameFromWhat());

}  // namespace
