// The main every test program shares (test_main.cpp), tried as a user meets
// it: this program started again with probe tests in it, shuffled, filtered,
// sharded and repeated; the line it prints on a failure run; the seeds it
// takes and those it refuses, and those scripts/test.sh takes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#ifndef QOR_SOURCE_DIR
#error "QOR_SOURCE_DIR names the source tree"
#endif

extern char** environ;

namespace {

// With QOR_TEST_MAIN_PROBE set the program holds the probe tests Probe.P0 to
// Probe.P9 and Probe.DISABLED_Off, which fail when it is "fail" (so that the
// program prints its line) and pass otherwise; the tests below then do
// nothing, so that no run they start starts runs of its own.
const char* Probing() { return std::getenv("QOR_TEST_MAIN_PROBE"); }

class Probe : public ::testing::Test {
  void TestBody() override {
    if (std::strcmp(Probing(), "fail") == 0) ADD_FAILURE() << "a probe that fails";
  }
};

[[maybe_unused]] const bool kProbesRegistered = [] {
  if (!Probing()) return false;
  std::vector<std::string> names = {"DISABLED_Off"};
  for (int i = 0; i < 10; ++i) names.push_back("P" + std::to_string(i));
  for (const std::string& name : names)
    ::testing::RegisterTest("Probe", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new Probe; });
  return true;
}();

std::string Quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Ran {
  int code = -1;
  std::string output;  // standard output and error
};

Ran Shell(const std::string& command) {
  Ran ran;
  FILE* pipe = popen(("exec 2>&1; " + command).c_str(), "r");
  if (!pipe) return ran;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) ran.output.append(buffer, n);
  const int status = pclose(pipe);
  if (WIFEXITED(status)) ran.code = WEXITSTATUS(status);
  return ran;
}

// The start of a command that runs with none of GoogleTest's variables of
// this run, no leak checks (the shell and env are sanitized too, under the
// sanitizers) and the probes in: then the given variables.
std::string Clean() {
  std::string env = "env";
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, "GTEST_", 6) == 0) env += " -u " + std::string(*entry, std::strchr(*entry, '=') - *entry);
  if (const char* options = std::getenv("ASAN_OPTIONS"))
    env += " ASAN_OPTIONS=" + Quoted(std::string(options) + ":detect_leaks=0");
  return env;
}

std::string Self() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, size_t(n)) : std::string();
}

// The tests a run ran, in their order.
std::vector<std::string> TestsRun(const std::string& output) {
  std::vector<std::string> tests;
  const std::string mark = "[ RUN      ] ";
  for (size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1)) {
    const size_t from = at + mark.size();
    tests.push_back(output.substr(from, output.find('\n', from) - from));
  }
  return tests;
}

// The command a failing run printed to run it again (the line after its words).
std::string RepeatLine(const std::string& output) {
  for (const char* words : {"The same order again:\n  ", "That run again:\n  "}) {
    const size_t at = output.find(words);
    if (at != std::string::npos) {
      const size_t from = at + std::strlen(words);
      return output.substr(from, output.find('\n', from) - from);
    }
  }
  return std::string();
}

struct OrderCase {
  const char* what;
  const char* environment;  // besides GTEST_SHUFFLE=1
  const char* arguments;
  std::vector<std::string> each_repeat;  // the tests each repeat runs, in any order
  int repeats;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.what; }

class TestMainOrders : public ::testing::TestWithParam<OrderCase> {};

TEST_P(TestMainOrders, TheLineAFailingRunPrintsRunsTheSameTestsInTheSameOrder) {
  if (Probing()) GTEST_SKIP() << "a probe run";
  const OrderCase& c = GetParam();
  const std::string probes = Clean() + " QOR_TEST_MAIN_PROBE=fail";
  const Ran first = Shell(probes + " GTEST_SHUFFLE=1 " + c.environment + " " + Quoted(Self()) + " " + c.arguments);
  ASSERT_EQ(first.code, 1) << first.output;
  const std::vector<std::string> order = TestsRun(first.output);
  ASSERT_EQ(order.size(), c.each_repeat.size() * size_t(c.repeats)) << first.output;
  std::vector<std::string> expected = c.each_repeat;
  std::sort(expected.begin(), expected.end());
  for (int r = 0; r < c.repeats; ++r) {
    std::vector<std::string> ran(order.begin() + r * long(expected.size()),
                                 order.begin() + (r + 1) * long(expected.size()));
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, expected) << "repeat " << r + 1 << " of " << first.output;
  }
  const std::string line = RepeatLine(first.output);
  ASSERT_FALSE(line.empty()) << first.output;
  const Ran again = Shell(probes + " sh -c " + Quoted(line));
  EXPECT_EQ(again.code, 1) << again.output;
  EXPECT_EQ(TestsRun(again.output), order) << line << "\n" << again.output;
  EXPECT_EQ(RepeatLine(again.output), line) << again.output;
}

INSTANTIATE_TEST_SUITE_P(
    , TestMainOrders,
    ::testing::Values(OrderCase{"a filter in the environment",
                                "GTEST_FILTER='Probe.P1:Probe.P3:Probe.P5:Probe.P7' GTEST_RANDOM_SEED=4242",
                                "",
                                {"Probe.P1", "Probe.P3", "Probe.P5", "Probe.P7"},
                                1},
                      OrderCase{"the filter and the seed as arguments",
                                "",
                                "--gtest_filter='Probe.P*-Probe.P0' --gtest_random_seed=77",
                                {"Probe.P1", "Probe.P2", "Probe.P3", "Probe.P4", "Probe.P5", "Probe.P6", "Probe.P7",
                                 "Probe.P8", "Probe.P9"},
                                1},
                      // GoogleTest deals the tests the filter lets through to the shards in turn.
                      OrderCase{"one shard of three",
                                "GTEST_FILTER='Probe.*' GTEST_TOTAL_SHARDS=3 GTEST_SHARD_INDEX=1 GTEST_RANDOM_SEED=9",
                                "",
                                {"Probe.P1", "Probe.P4", "Probe.P7"},
                                1},
                      OrderCase{"repeats",
                                "GTEST_FILTER='Probe.P2:Probe.P6:Probe.P8' GTEST_REPEAT=3 GTEST_RANDOM_SEED=5",
                                "",
                                {"Probe.P2", "Probe.P6", "Probe.P8"},
                                3},
                      OrderCase{
                          "disabled tests too",
                          "GTEST_FILTER='Probe.*Off:Probe.P9' GTEST_ALSO_RUN_DISABLED_TESTS=1 GTEST_RANDOM_SEED=31",
                          "",
                          {"Probe.DISABLED_Off", "Probe.P9"},
                          1}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return "Case" + std::to_string(info.index); });

// A seed as given, and whether it is taken: GoogleTest's fixed seeds are 1 to
// 99999, and 0 has it draw one (said at the start).
struct SeedCase {
  const char* given;
  bool taken;
};

const SeedCase kSeeds[] = {{"1", true},       {"99999", true},       {"4242", true},        {"0", true},
                           {"100000", false}, {"042", false},        {"-1", false},         {"abc", false},
                           {"12a", false},    {"2147483648", false}, {"4294967297", false}, {"", false},
                           {" 5", false}};

// The seed a run said it was shuffled with ("Tests shuffled with seed N"), -1 without one.
int SaidSeed(const std::string& output) {
  const std::string words = "Tests shuffled with seed ";
  const size_t at = output.find(words);
  return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + words.size());
}

TEST(TestMainSeeds, AProgramTakesOnlySeedsAndSaysTheOneItRuns) {
  if (Probing()) GTEST_SKIP() << "a probe run";
  const std::string probes = Clean() + " QOR_TEST_MAIN_PROBE=pass GTEST_SHUFFLE=1 GTEST_FILTER='Probe.P*' ";
  for (const SeedCase& seed : kSeeds)
    for (const bool as_argument : {false, true}) {
      const std::string run = as_argument ? probes + Quoted(Self()) + " --gtest_random_seed=" + Quoted(seed.given)
                                          : probes + "GTEST_RANDOM_SEED=" + Quoted(seed.given) + " " + Quoted(Self());
      const Ran ran = Shell(run);
      SCOPED_TRACE(run + "\n" + ran.output);
      if (!seed.taken) {
        EXPECT_EQ(ran.code, 2);
        EXPECT_NE(ran.output.find("must be a number from 1 to 99999"), std::string::npos);
        EXPECT_TRUE(TestsRun(ran.output).empty());
        continue;
      }
      EXPECT_EQ(ran.code, 0);
      EXPECT_EQ(TestsRun(ran.output).size(), 10u);
      const int said = SaidSeed(ran.output);
      if (std::strcmp(seed.given, "0") == 0) {
        EXPECT_GE(said, 1);
        EXPECT_LE(said, 99999);
      } else {
        EXPECT_EQ(said, std::atoi(seed.given));
      }
    }
}

// scripts/test.sh looks at the seed before anything else: a run with a seed
// it refuses ends with that line; with one it takes, it goes on to its
// arguments (here a preset it does not know, so that it stops there).
TEST(TestMainSeeds, TheTestScriptTakesOnlySeeds) {
  if (Probing()) GTEST_SKIP() << "a probe run";
  for (const SeedCase& seed : kSeeds) {
    if (std::strcmp(seed.given, "") == 0) continue;  // no seed given: the script draws one
    const bool taken = seed.taken && std::strcmp(seed.given, "0") != 0;
    const std::string run = Clean() + " QOR_TEST_SEED=" + Quoted(seed.given) +
                            " bash '" QOR_SOURCE_DIR "/scripts/test.sh' --orders 1 --preset none";
    const Ran ran = Shell(run);
    SCOPED_TRACE(run + "\n" + ran.output);
    EXPECT_EQ(ran.code, 2);
    EXPECT_EQ(ran.output.find("QOR_TEST_SEED must be a number from 1 to 99999") == std::string::npos, taken);
    EXPECT_EQ(ran.output.find("usage:") != std::string::npos, taken);
  }
}

}  // namespace
