// Headless presenting: the engine's offscreen present, which sends each frame
// to the software rasteriser and waits for the frame before, against three
// baselines: no wait at all (the present leaves the frame in the rasteriser's
// bins, so frames are drawn only when the bins fill, and llvmpipe queues
// scenes without bound), each frame sent to the rasteriser without a wait
// (glFlush), and the wait for each frame as it is presented (nothing
// prepared while the rasteriser draws). Each program runs as a child process
// set up as scripts/run.sh sets up the shell without a display (QOR_HEADLESS,
// the offscreen video driver, the rasteriser's threads as the machine gives
// them: LP_NUM_THREADS is taken from the environment); the baselines run on
// the test build of the platform (its library put first on the library path),
// which takes the present's wait from QOR_TEST_PRESENT_WAIT.
//
// - BM_HeadlessShell: the shell on the demo world at 1024 x 768, its sample
//   mission racing for the short and the long run's ticks (600 and 6,000).
//   Counters: the frame rates the mission reports for the long run
//   (fps_fence, fps_no_wait, fps_send_no_wait, fps_frame_wait), ours over
//   each baseline (rate_vs_*, goal >= 0.9), the same from the runs' whole
//   times (drawn_fps_*, drawn_rate_vs_*), the peak resident memory (VmHWM,
//   MB) of the short and the long run of each, and peak_long_vs_short (ours:
//   goal <= 1.1).
// - BM_HeadlessEditorWindow: vehicleeditorwindow drawing 300 and 3,000 frames
//   offscreen; the rate is the frames between the two runs over the time
//   between them (the start cancels out), with the same counters.
// Each run is repeated QOR_BENCH_ROUNDS times (2), the modes taking turns; the
// best rate and the highest peak of each are kept.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum Mode { kFence, kNoWait, kSendOnly, kFrameWait, kModes };
const char* const kModeNames[] = {"fence", "no_wait", "send_no_wait", "frame_wait"};
const char* const kModeWaits[] = {nullptr, "none", "send", "frame"};

// The build's bin folder: this program lives in its bench folder.
fs::path BinFolder() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

struct ChildResult {
  bool ok = false;
  double seconds = 0;
  double peakMB = 0;  // VmHWM
  std::string why;
};

// A folder whose libqorPlatform.so is the test build of the platform.
fs::path TestPlatformFolder(const fs::path& work) {
  const fs::path folder = work / "testplatform";
  fs::create_directories(folder);
  std::error_code ec;
  fs::remove(folder / "libqorPlatform.so", ec);
  fs::create_symlink(BinFolder() / "libqorPlatformTest.so", folder / "libqorPlatform.so");
  return folder;
}

// Runs argv in folder as the shell runs headless, the present waiting as mode
// says; standard output and error go to log.
ChildResult RunChild(const std::vector<std::string>& arguments, const fs::path& folder, Mode mode, const fs::path& work,
                     const fs::path& log) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    static const char* const kDropped[] = {
        "DISPLAY=",         "WAYLAND_DISPLAY=", "LP_NUM_THREADS=", "QOR_HEADLESS=",
        "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "QOR_TEST_",       "LD_LIBRARY_PATH="};
    bool dropped = false;
    for (const char* d : kDropped) dropped = dropped || v.rfind(d, 0) == 0;
    if (!dropped) env.push_back(v);
  }
  env.insert(env.end(), {"QOR_HEADLESS=1", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
  if (mode != kFence) {
    env.push_back("LD_LIBRARY_PATH=" + TestPlatformFolder(work).string());
    env.push_back(std::string("QOR_TEST_PRESENT_WAIT=") + kModeWaits[mode]);
  }
  std::vector<std::string> args = arguments;
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string logPath = log.string(), folderPath = folder.string();
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(folderPath.c_str()) != 0) _exit(120);
    execve(argv[0], argv.data(), envp.data());
    _exit(121);
  }
  ChildResult r;
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) {
    r.why = "the child could not be started";
    return r;
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakMB = double(usage.ru_maxrss) / 1024.0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!r.ok) r.why = arguments[0] + " ended with status " + std::to_string(status) + " (see " + logPath + ")";
  return r;
}

int Rounds() {
  const char* text = std::getenv("QOR_BENCH_ROUNDS");
  const int n = text ? std::atoi(text) : 0;
  return n >= 1 && n <= 20 ? n : 2;
}

// A private folder in the build tree (the shell's working folder: its
// command line and console split paths at dashes and blanks).
struct Work {
  fs::path path;
  Work() {
    std::string name = (BinFolder().parent_path() / "presentbenchXXXXXX").string();
    if (mkdtemp(name.data())) path = name;
  }
  ~Work() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

struct Measure {
  double rate = 0;       // best
  double drawnRate = 0;  // best, from the runs' whole times
  double peakShort = 0;  // highest
  double peakLong = 0;
};

// Reports the modes' measures as counters.
void Report(benchmark::State& state, const Measure (&m)[kModes]) {
  for (int mode = 0; mode < kModes; ++mode) {
    state.counters[std::string("fps_") + kModeNames[mode]] = m[mode].rate;
    state.counters[std::string("peak_short_MB_") + kModeNames[mode]] = m[mode].peakShort;
    state.counters[std::string("peak_long_MB_") + kModeNames[mode]] = m[mode].peakLong;
    if (m[mode].drawnRate > 0) state.counters[std::string("drawn_fps_") + kModeNames[mode]] = m[mode].drawnRate;
  }
  if (m[kNoWait].drawnRate > 0)
    state.counters["drawn_rate_vs_no_wait"] = m[kFence].drawnRate / m[kNoWait].drawnRate;
  state.counters["rate_vs_no_wait"] = m[kNoWait].rate > 0 ? m[kFence].rate / m[kNoWait].rate : 0;
  state.counters["rate_vs_send_no_wait"] = m[kSendOnly].rate > 0 ? m[kFence].rate / m[kSendOnly].rate : 0;
  if (m[kSendOnly].drawnRate > 0)
    state.counters["drawn_rate_vs_send_no_wait"] = m[kFence].drawnRate / m[kSendOnly].drawnRate;
  state.counters["rate_vs_frame_wait"] = m[kFrameWait].rate > 0 ? m[kFence].rate / m[kFrameWait].rate : 0;
  state.counters["peak_long_vs_short"] = m[kFence].peakShort > 0 ? m[kFence].peakLong / m[kFence].peakShort : 0;
}

void BM_HeadlessShell(benchmark::State& state) {
  const fs::path bin = BinFolder();
  const fs::path tree = bin.parent_path();
  if (!fs::exists(bin / "qorShell") || !fs::exists(bin / "base/__worlds/demo.qorWorld")) {
    state.SkipWithError("no qorShell or demo world in the build (build the target qorRun)");
    return;
  }
  const int ticks[2] = {600, 6000};
  Measure m[kModes];
  for (auto _ : state) {
    Work work;
    const std::string priv = work.path.filename().string();
    for (int round = 0; round < Rounds(); ++round) {
      double seconds[kModes][2] = {};
      for (int length = 0; length < 2; ++length)
        for (int mode = 0; mode < kModes; ++mode) {
          const fs::path script = work.path / "run.cfg", console = work.path / "console.log";
          std::ofstream(script) << "console:SetLogFile " << priv << "/console.log\n"
                                << "Mission:EndAfter " << ticks[length] << "\nAlias EndRun Shell:Quit\n"
                                << "Mission:Alias EndRun \"Mission:EndAfter " << ticks[length] << "\"\nEndRun\n";
          fs::remove(console);
          const ChildResult r = RunChild({(bin / "qorShell").string(), "-windowed", "1", "-width", "1024", "-height",
                                          "768", "-world", "demo", "-sctipt", priv + "/run.cfg"},
                                         tree, Mode(mode), work.path, work.path / "out.txt");
          if (!r.ok) {
            state.SkipWithError(r.why.c_str());
            return;
          }
          std::ifstream in(console);
          std::stringstream text;
          text << in.rdbuf();
          // The mission's last report of its rate.
          const std::string said = text.str();
          const std::regex reported("Sample mission: ([0-9.]+) frames a second");
          double rate = 0;
          for (std::sregex_iterator it(said.begin(), said.end(), reported), end; it != end; ++it)
            rate = std::stod((*it)[1]);
          if (rate <= 0) {
            state.SkipWithError("the shell's run gave no frame rate (see its console log)");
            return;
          }
          Measure& mm = m[mode];
          if (length == 1) mm.rate = std::max(mm.rate, rate);
          double& peak = length == 0 ? mm.peakShort : mm.peakLong;
          peak = std::max(peak, r.peakMB);
          seconds[mode][length] = r.seconds;
        }
      // The rate from the runs' whole times: the extra ticks of the long run
      // over the extra time its whole process took (start-up cancels out).
      for (int mode = 0; mode < kModes; ++mode)
        if (seconds[mode][1] > seconds[mode][0])
          m[mode].drawnRate =
              std::max(m[mode].drawnRate, (ticks[1] - ticks[0]) / (seconds[mode][1] - seconds[mode][0]));
    }
  }
  Report(state, m);
}

void BM_HeadlessEditorWindow(benchmark::State& state) {
  const fs::path bin = BinFolder();
  if (!fs::exists(bin / "vehicleeditorwindow")) {
    state.SkipWithError("no vehicleeditorwindow in the build");
    return;
  }
  const int frames[2] = {300, 3000};
  Measure m[kModes];
  for (auto _ : state) {
    Work work;
    for (int round = 0; round < Rounds(); ++round)
      for (int mode = 0; mode < kModes; ++mode) {
        double seconds[2] = {};
        for (int length = 0; length < 2; ++length) {
          const ChildResult r =
              RunChild({(bin / "vehicleeditorwindow").string(), "--quiet", "--frames", std::to_string(frames[length])},
                       work.path, Mode(mode), work.path, work.path / "out.txt");
          if (!r.ok) {
            state.SkipWithError(r.why.c_str());
            return;
          }
          seconds[length] = r.seconds;
          double& peak = length == 0 ? m[mode].peakShort : m[mode].peakLong;
          peak = std::max(peak, r.peakMB);
        }
        if (seconds[1] > seconds[0])
          m[mode].rate = std::max(m[mode].rate, (frames[1] - frames[0]) / (seconds[1] - seconds[0]));
      }
  }
  Report(state, m);
}

BENCHMARK(BM_HeadlessShell)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_HeadlessEditorWindow)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
