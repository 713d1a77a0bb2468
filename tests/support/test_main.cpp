// The main of every test program: GoogleTest's, and, when the tests run in a
// shuffled order (GTEST_SHUFFLE=1 or --gtest_shuffle), the order's seed said
// at the start of the program's output and, should a test fail, the command
// that runs the program again in the same order, with the environment it ran
// in. A test that passes only after another shows up in some order; its seed
// makes that order again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// text in single quotes for the shell.
std::string Quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class ShuffleSeed : public ::testing::EmptyTestEventListener {
 public:
  ShuffleSeed(int argc, char** argv) {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here)) folder_ = here;
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    program_ = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
    for (int i = 1; i < argc; ++i) arguments_ += " " + Quoted(argv[i]);
  }

  void OnTestIterationStart(const ::testing::UnitTest& unit, int) override {
    seed_ = unit.random_seed();
    if (!Shuffled()) return;
    std::printf("Tests shuffled with seed %d (GTEST_RANDOM_SEED=%d).\n", seed_, seed_);
    std::fflush(stdout);
  }

  void OnTestIterationEnd(const ::testing::UnitTest& unit, int) override {
    if (!Shuffled() || unit.Passed()) return;
    std::string line = "cd " + Quoted(folder_) + " && env";
    for (const char* name : {"QOR_HEADLESS", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "LP_NUM_THREADS", "LD_PRELOAD",
                             "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "GTEST_TOTAL_SHARDS",
                             "GTEST_SHARD_INDEX"})
      if (const char* value = std::getenv(name)) line += std::string(" ") + name + "=" + Quoted(value);
    line += " GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=" + std::to_string(seed_) + " " + Quoted(program_) + arguments_;
    std::printf("A test failed in the order of seed %d. The same order again:\n  %s\n", seed_, line.c_str());
    std::fflush(stdout);
  }

 private:
  static bool Shuffled() { return GTEST_FLAG_GET(shuffle); }

  std::string folder_ = ".", program_, arguments_;
  int seed_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  auto* seed = new ShuffleSeed(argc, argv);  // the arguments as given, GoogleTest's own among them
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(seed);
  return RUN_ALL_TESTS();
}
