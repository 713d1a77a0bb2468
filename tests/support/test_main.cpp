// The main of every test program: GoogleTest's, and, when the tests run in a
// shuffled order (GTEST_SHUFFLE=1 or --gtest_shuffle), the order's seed said
// at the start of the program's output and, should a test fail, the command
// that runs the program again in the same order, with the environment it ran
// in. A test that passes only after another shows up in some order; its seed
// makes that order again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr char kSeedFlag[] = "--gtest_random_seed=";

// text in single quotes for the shell.
std::string Quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Whether text is a seed as GoogleTest keeps it: a fixed seed from 1 to 99999
// written plainly, or 0, which has it draw one from the clock (the drawn seed
// is said at the start, so that run is repeatable too). GoogleTest itself
// folds larger numbers into that range and takes what it cannot read (a
// word, a number past 2^31) as 0: a seed given so would not be the seed run.
bool IsSeed(const std::string& text) {
  if (text == "0") return true;
  if (text.empty() || text.size() > 5 || text[0] < '1' || text[0] > '9') return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The seed the run was given, as given (the last --gtest_random_seed= wins
// over GTEST_RANDOM_SEED, as in GoogleTest); false, with a line, when it is
// not a seed.
bool GivenSeedIsOne(int argc, char** argv) {
  const char* given = std::getenv("GTEST_RANDOM_SEED");
  const char* from = "GTEST_RANDOM_SEED";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], kSeedFlag, sizeof kSeedFlag - 1) == 0) {
      given = argv[i] + sizeof kSeedFlag - 1;
      from = "--gtest_random_seed";
    }
  if (!given || IsSeed(given)) return true;
  std::fprintf(stderr, "%s must be a number from 1 to 99999 (or 0 to draw one), not %s.\n", from,
               Quoted(given).c_str());
  return false;
}

// Whether the variable of this environment entry shapes a run: GoogleTest's
// own (the filter, the shards, the repeats ...), the engine's and the tests'
// (QOR_*), the headless drivers and the sanitizers' options and preloads.
bool ShapesTheRun(const std::string& name) {
  if (name == "GTEST_SHUFFLE" || name == "GTEST_RANDOM_SEED") return false;  // the line sets them
  if (name.rfind("GTEST_", 0) == 0 || name.rfind("QOR_", 0) == 0) return true;
  for (const char* other : {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "LP_NUM_THREADS", "LD_PRELOAD", "ASAN_OPTIONS",
                            "LSAN_OPTIONS", "UBSAN_OPTIONS"})
    if (name == other) return true;
  return false;
}

class ShuffleSeed : public ::testing::EmptyTestEventListener {
 public:
  ShuffleSeed(int argc, char** argv) {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here)) folder_ = here;
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    program_ = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
    for (int i = 1; i < argc; ++i)  // the seed is the line's own
      if (std::strncmp(argv[i], kSeedFlag, sizeof kSeedFlag - 1) != 0) arguments_ += " " + Quoted(argv[i]);
    std::vector<std::string> shaping;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const size_t equals = text.find('=');
      if (equals != std::string::npos && ShapesTheRun(text.substr(0, equals)))
        shaping.push_back(text.substr(0, equals) + "=" + Quoted(text.substr(equals + 1)));
    }
    std::sort(shaping.begin(), shaping.end());
    for (const std::string& variable : shaping) environment_ += " " + variable;
  }

  void OnTestIterationStart(const ::testing::UnitTest& unit, int iteration) override {
    seed_ = unit.random_seed();
    if (iteration == 0) first_seed_ = seed_;
    if (!Shuffled()) return;
    std::printf("Tests shuffled with seed %d (GTEST_RANDOM_SEED=%d).\n", seed_, seed_);
    std::fflush(stdout);
  }

  // The line runs the whole run again: each repeat of it draws the next seed
  // from the one before, as this run did.
  void OnTestIterationEnd(const ::testing::UnitTest& unit, int iteration) override {
    if (!Shuffled() || unit.Passed()) return;
    const std::string line = "cd " + Quoted(folder_) + " && env" + environment_ +
                             " GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=" + std::to_string(first_seed_) + " " +
                             Quoted(program_) + arguments_;
    if (iteration == 0)
      std::printf("A test failed in the order of seed %d. The same order again:\n  %s\n", seed_, line.c_str());
    else
      std::printf("A test failed in the order of seed %d, repeat %d of the run from seed %d. That run again:\n  %s\n",
                  seed_, iteration + 1, first_seed_, line.c_str());
    std::fflush(stdout);
  }

 private:
  static bool Shuffled() { return GTEST_FLAG_GET(shuffle); }

  std::string folder_ = ".", program_, arguments_, environment_;
  int seed_ = 0, first_seed_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (!GivenSeedIsOne(argc, argv)) return 2;
  auto* seed = new ShuffleSeed(argc, argv);  // the arguments as given, GoogleTest's own among them
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(seed);
  return RUN_ALL_TESTS();
}
