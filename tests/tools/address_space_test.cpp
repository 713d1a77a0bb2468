// Every program under an address-space limit it cannot run in (ulimit -v) ends
// at once with exit code 1 and a message naming the limit and what it needs,
// never with a signal, and writes nothing; just over its need it does its work
// and ends with 0. The programs run as children of the test with the limit set
// (setrlimit) before they start, each with the rasteriser running no threads
// (LP_NUM_THREADS=0) and with as many as it starts on this machine
// (LP_NUM_THREADS unset), whose stacks the need counts; the shell also in
// larger windows, whose pixels its need counts. The shell runs the demo world
// for 300 ticks (the racers placed and racing, the world's cells loaded as
// they come in sight, hundreds of frames drawn) and writes its last frame.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct Program {
  std::string what;  // the program's name, as it names itself
  const char* path;
  std::vector<std::string> arguments;  // "FONT" stands for a font
  const char* output;                  // what a run writes in its folder (null: none asked for)
  double low;                          // a limit it loads in (its libraries mapped), far below what its work needs
  const char* modelsIn = nullptr;      // a folder (in the run's) that must hold the sample models before a run
  const char* script = nullptr;        // the shell's run script (QOR_RUN_SCRIPT), which ends the run
  const char* variant = "";            // what tells this run from the program's others
};

// A program's run with the rasteriser's threads: none, or as many as it
// starts on this machine (kMachineThreads).
constexpr int kMachineThreads = -1;
struct LimitCase {
  Program program;
  int threads;
  std::string what;  // the case's name
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.what; }

struct ChildRun {
  int code = -1;    // exit code, -1 when a signal ended it
  int signal = 0;   // the signal that ended it (SIGKILL: stopped after kRunTime)
  std::string err;  // standard error
};

// The longest a run may take (a few seconds here, ten times that on a loaded
// machine): a program still running then is stopped with SIGKILL. (Mesa's
// rasteriser, once an allocation fails, may also spin for ever.)
constexpr int kRunTimeSeconds = 180;

// Runs program in folder under an address-space limit of limitBytes (none
// when it is 0), without a display, with the rasteriser's threads given
// (kMachineThreads: as many as it starts by itself).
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
  if (rasteriserThreads != kMachineThreads) env.push_back("LP_NUM_THREADS=" + std::to_string(rasteriserThreads));
  if (p.script) {
    const fs::path script = folder.parent_path() / "run.cfg";
    std::ofstream(script) << p.script;
    env.push_back("QOR_RUN_SCRIPT=" + script.string());
  }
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
  if (child < 0) return r;
  pid_t ended = 0;
  for (int waited = 0; (ended = waitpid(child, &status, WNOHANG)) == 0; ++waited) {
    if (waited == kRunTimeSeconds * 50) {
      kill(child, SIGKILL);
      ended = waitpid(child, &status, 0);
      break;
    }
    usleep(20000);
  }
  if (ended != child) return r;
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

class AddressSpaceLimit : public ::testing::TestWithParam<LimitCase> {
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
    if (const char* models = GetParam().program.modelsIn) {
      const Program modelexport{"modelexport", QOR_TOOL_MODELEXPORT, {"--quiet", models}, nullptr, 0};
      fs::create_directories(f / models);
      const ChildRun r = RunUnderLimit(modelexport, f, 0, 1);
      EXPECT_EQ(r.code, 0) << r.err;
    }
    return f;
  }
  fs::path root_;
};

TEST_P(AddressSpaceLimit, JustUnderItsNeedEndsWithOneNamingBothAndWritesNothing) {
  const Program& p = GetParam().program;
  const int kThreads = GetParam().threads;
  if (p.script) {
    ASSERT_TRUE(fs::exists(fs::path(p.path).parent_path() / "base" / "__worlds" / "demo.qorWorld"))
        << "the build writes the demo world (the target qorRun)";
  }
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
  // Just over the need the work is done.
  const fs::path folder = Folder("over");
  const ChildRun r = RunUnderLimit(p, folder, need + 1e6, kThreads);
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.code, 0) << r.err;
  if (p.output) {
    EXPECT_TRUE(fs::exists(folder / p.output)) << r.err;
  }
}

// The shell's run: the demo world for 300 ticks, its last frame written.
constexpr const char* kShellRun = "Mission:Snapshot shot.png\nMission:EndAfter 300\n";

std::vector<LimitCase> Cases() {
  std::vector<Program> programs = {
      {"fontgen", QOR_TOOL_FONTGEN, {"--quiet", "FONT", "font.cpp", "font.dds"}, "font.dds", 29e6},
      {"guifontgen", QOR_TOOL_GUIFONTGEN, {"--quiet", "FONT", "22", "font.tga", "font.txt"}, "font.tga", 28e6},
      {"modelexport", QOR_TOOL_MODELEXPORT, {"--quiet", "models"}, "models", 28e6},
      {"vehicleeditor", QOR_TOOL_VEHICLEEDITOR, {"--quiet", "out.qorVehicles"}, "out.qorVehicles", 28e6},
      {"demoworld", QOR_TOOL_DEMOWORLD, {"--quiet", "base"}, "base/__worlds/demo.qorWorld", 150e6, "base/models"},
      {"qorShell", QOR_PROGRAM_SHELL, {"-windowed", "1", "-world", "demo"}, "shot.png", 150e6, nullptr, kShellRun},
      {"qorShell",
       QOR_PROGRAM_SHELL,
       {"-windowed", "1", "-world", "demo", "-width", "1280", "-height", "1024"},
       "shot.png",
       150e6,
       nullptr,
       kShellRun,
       "1280x1024"},
      {"qorShell",
       QOR_PROGRAM_SHELL,
       {"-windowed", "1", "-world", "demo", "-width", "1920", "-height", "1080"},
       "shot.png",
       150e6,
       nullptr,
       kShellRun,
       "1920x1080"},
  };
#ifdef QOR_TOOL_VEHICLEEDITORWINDOW
  programs.push_back({"vehicleeditorwindow",
                      QOR_TOOL_VEHICLEEDITORWINDOW,
                      {"--quiet", "--frames", "3", "--screenshot", "shot.png"},
                      "shot.png",
                      150e6});
#endif
  std::vector<LimitCase> cases;
  for (const Program& p : programs)
    for (const int threads : {0, kMachineThreads}) {
      std::string what = p.what + (p.variant[0] ? std::string("_") + p.variant : std::string());
      what += threads == kMachineThreads ? "_machine_threads" : "_no_threads";
      cases.push_back({p, threads, what});
    }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, AddressSpaceLimit, ::testing::ValuesIn(Cases()), qortest::NameFromWhat());

}  // namespace
