// Every program under an address-space limit it cannot run in (ulimit -v) ends
// at once with exit code 1 and a message naming the limit and what it needs,
// never with a signal, and writes nothing; just over its need, where a run is
// cheap, it does its work. The programs run as children of the test with the
// limit set (setrlimit) before they start, the GL programs with two rasteriser
// threads, whose stacks their need counts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct Program {
  std::string what;
  const char* path;
  std::vector<std::string> arguments;  // "FONT" stands for a font
  const char* output;                  // what a run writes in its folder (null: none asked for)
  bool cheap;                          // whether a whole run just over the need is quick
  double low;                          // a limit it loads in (its libraries mapped), far below what its work needs
  const char* modelsIn = nullptr;      // a folder (in the run's) that must hold the sample models before a run
};
void PrintTo(const Program& p, std::ostream* os) { *os << p.what; }

struct ChildRun {
  int code = -1;    // exit code, -1 when a signal ended it
  int signal = 0;   // the signal that ended it
  std::string err;  // standard error
};

// Runs program in folder under an address-space limit of limitBytes (none
// when it is 0), without a display, with the rasteriser's threads given.
ChildRun RunUnderLimit(const Program& p, const fs::path& folder, double limitBytes, int rasteriserThreads) {
  std::vector<std::string> args = {p.path};
  for (const std::string& a : p.arguments) args.push_back(a == "FONT" ? QOR_TEST_FONT : a);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("LP_NUM_THREADS=", 0) == 0)
      continue;
    env.push_back(v);
  }
  env.push_back("LP_NUM_THREADS=" + std::to_string(rasteriserThreads));
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string errPath = (folder.parent_path() / "err").string();
  const std::string folderPath = folder.string();
  const rlimit limit{rlim_t(limitBytes), rlim_t(limitBytes)};
  const pid_t child = fork();
  if (child == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (devnull < 0 || err < 0 || dup2(devnull, 1) < 0 || dup2(err, 2) < 0 || chdir(folderPath.c_str()) != 0 ||
        (limitBytes > 0 && setrlimit(RLIMIT_AS, &limit) != 0))
      _exit(120);
    execve(argv[0], argv.data(), envp.data());
    _exit(121);
  }
  ChildRun r;
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return r;
  if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.err = qortest::ReadWholeFile(folder.parent_path() / "err");
  return r;
}

// The need a refusal names, in bytes (0 when it names none).
double NeedNamed(const std::string& err) {
  std::smatch m;
  if (!std::regex_search(err, m, std::regex("needs about ([0-9]+) MB of address space"))) return 0;
  return std::stod(m[1]) * 1e6;
}

// The files and folders under folder, by their paths from it.
std::set<std::string> EntriesIn(const fs::path& folder) {
  std::set<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(folder)) entries.insert(fs::relative(e.path(), folder).string());
  return entries;
}

class AddressSpaceLimit : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitized program reserves its shadow memory before main: no limit of this size holds it";
#endif
    root_ = qortest::MakeTempFolder("qorlimit.");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }
  // A fresh folder for one run: empty, or with the sample models where the
  // program reads them (written by modelexport without a limit).
  fs::path Folder(const std::string& name) {
    const fs::path f = root_ / name;
    fs::create_directory(f);
    if (const char* models = GetParam().modelsIn) {
      const Program modelexport{"modelexport", QOR_TOOL_MODELEXPORT, {"--quiet", models}, nullptr, true, 0};
      fs::create_directories(f / models);
      const ChildRun r = RunUnderLimit(modelexport, f, 0, 1);
      EXPECT_EQ(r.code, 0) << r.err;
    }
    return f;
  }
  fs::path root_;
};

TEST_P(AddressSpaceLimit, JustUnderItsNeedEndsWithOneNamingBothAndWritesNothing) {
  const Program& p = GetParam();
  constexpr int kThreads = 2;
  // Under a limit far below what its work needs, the refusal names the need.
  const double low = p.low;
  const ChildRun first = RunUnderLimit(p, Folder("low"), low, kThreads);
  ASSERT_EQ(first.signal, 0) << first.err;
  ASSERT_EQ(first.code, 1) << first.err;
  const double need = NeedNamed(first.err);
  ASSERT_GT(need, 0) << "no need named: " << first.err;
  // Just under the need, and at a tenth of the way down from it.
  for (const double limit : {need - 1e6, need * 0.9}) {
    if (limit < low) continue;
    SCOPED_TRACE("limit " + std::to_string(limit / 1e6) + " MB");
    const fs::path folder = Folder("under" + std::to_string(long(limit)));
    const std::set<std::string> before = EntriesIn(folder);
    const ChildRun r = RunUnderLimit(p, folder, limit, kThreads);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err.rfind(p.what + ": needs about ", 0), 0u) << r.err;
    EXPECT_EQ(NeedNamed(r.err), need) << r.err;
    const std::string named = "its address-space limit (ulimit -v) is " + std::to_string(long(limit / 1e6)) + " MB";
    EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
    EXPECT_EQ(EntriesIn(folder), before) << "a refused run wrote into its folder";
  }
  if (!p.cheap) return;
  // Just over the need the work is done.
  const fs::path folder = Folder("over");
  const ChildRun r = RunUnderLimit(p, folder, need + 1e6, kThreads);
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.code, 0) << r.err;
  if (p.output) {
    EXPECT_TRUE(fs::exists(folder / p.output)) << r.err;
  }
}

std::vector<Program> Programs() {
  std::vector<Program> programs = {
      {"fontgen", QOR_TOOL_FONTGEN, {"--quiet", "FONT", "font.cpp", "font.dds"}, "font.dds", true, 29e6},
      {"guifontgen", QOR_TOOL_GUIFONTGEN, {"--quiet", "FONT", "22", "font.tga", "font.txt"}, "font.tga", true, 28e6},
      {"modelexport", QOR_TOOL_MODELEXPORT, {"--quiet", "models"}, "models", true, 28e6},
      {"vehicleeditor", QOR_TOOL_VEHICLEEDITOR, {"--quiet", "out.qorVehicles"}, "out.qorVehicles", true, 28e6},
      {"demoworld", QOR_TOOL_DEMOWORLD, {"--quiet", "base"}, "base/__worlds/demo.qorWorld", true, 150e6,
       "base/models"},
      // The shell's work is a world; its start is what is checked.
      {"qorShell", QOR_PROGRAM_SHELL, {"-windowed", "1", "-world", "demo"}, nullptr, false, 150e6},
  };
#ifdef QOR_TOOL_VEHICLEEDITORWINDOW
  programs.push_back({"vehicleeditorwindow",
                      QOR_TOOL_VEHICLEEDITORWINDOW,
                      {"--quiet", "--frames", "3", "--screenshot", "shot.png"},
                      "shot.png",
                      true,
                      150e6});
#endif
  return programs;
}

INSTANTIATE_TEST_SUITE_P(Programs, AddressSpaceLimit, ::testing::ValuesIn(Programs()), qortest::NameFromWhat());

}  // namespace
