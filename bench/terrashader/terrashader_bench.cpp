// Baking the cells of a 1,025 x 1,025 height field lit by four lights that
// cast shadows (a sun, a second directional light, an omni and a spot light)
// with a box caster and a fog layer: texels per second on the caller's thread
// (the baseline) and with the texel rows split over the machine's cores. The
// shadow stages (sweeps, shadow pass, smoothing) stay serial in both. Before
// timing, the split bake is checked to give the same bytes as the serial one.
// At the end the ratio split / serial of texels per second is printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "qor/terrashader/terrashader.h"
#include "qor/terrashader/terrashader_test.h"

namespace {

constexpr int kSamples = 1025;
constexpr int kCells = 8, kTexels = 128;  // 1,024 x 1,024 texels
constexpr float kSize = 2048.0f;

struct Scene {
  std::vector<uint16_t> samples;
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<void*> pointers;
  bool ok = false;

  Scene() : samples(size_t(kSamples) * kSamples) {
    for (int z = 0; z < kSamples; ++z)
      for (int x = 0; x < kSamples; ++x) {
        const double h = 0.5 + 0.25 * std::sin(x * 0.013) * std::cos(z * 0.011) + 0.15 * std::sin(x * 0.051 + z * 0.037) +
                         0.05 * std::cos(x * 0.17 - z * 0.13);
        samples[size_t(z) * kSamples + x] = uint16_t(std::lround(std::fmin(std::fmax(h, 0.0), 1.0) * 65535));
      }
    for (int i = 0; i < kCells * kCells; ++i) buffers.emplace_back(size_t(kTexels) * kTexels * 3, 0);
    for (auto& b : buffers) pointers.push_back(b.data());
    ok = qorTerraShader_Initialize() == S_OK &&
         qorTerraShader_SetHeightField(kSamples, kSamples, kSamples * 2, kSize, kSize, -20, 300, samples.data()) ==
             S_OK &&
         qorTerraShader_SetCells(kCells, kCells, kTexels, kTexels, kTexels * 3, pointers.data()) == S_OK &&
         qorTerraShader_BeginLights() == S_OK && qorTerraShader_SetAmbient(0x303840) == S_OK;
    const float sun[3] = {0.6f, -0.5f, 0.35f}, sky[3] = {-0.3f, -1.0f, -0.2f};
    const float omni[3] = {-200, 30, 150}, spot[3] = {300, 80, -250}, axis[3] = {-0.4f, -1.0f, 0.3f};
    ok = ok && qorTerraShader_SetDirectional(sun, 0xFFF4E0, 1, 0.9f) == S_OK &&
         qorTerraShader_SetDirectional(sky, 0x6080A0, 1, 0.4f) == S_OK &&
         qorTerraShader_SetOmni(omni, 40, 250, 0xFF9040, 1, 1.2f) == S_OK &&
         qorTerraShader_SetSpot(spot, axis, 40, 70, 2, 60, 300, 0xA0FFA0, 1, 1.0f) == S_OK &&
         qorTerraShader_SetFogLayer(-20, 60, 0.5f, 0.03f, 0xB0B8C8, -1) == S_OK && qorTerraShader_EndLights() == S_OK;
    const D3DMATRIX m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 20, 100, 1};
    const float box[6] = {-15, -10, -15, 15, 10, 15};
    ok = ok && qorTerraShader_SetShadowCaster(QORTERRASHADER_SHCASTER_BOX, &m, box) == S_OK;
  }
  ~Scene() { qorTerraShader_Finalize(); }
  void Fill() {
    for (auto& b : buffers) std::memset(b.data(), 200, b.size());
  }
  std::vector<uint8_t> All() const {
    std::vector<uint8_t> all;
    for (const auto& b : buffers) all.insert(all.end(), b.begin(), b.end());
    return all;
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

int Threads() { return int(std::max(1u, std::thread::hardware_concurrency())); }

void Bake(benchmark::State& state, bool split) {
  Scene& scene = TheScene();
  if (!scene.ok) {
    state.SkipWithError("the scene could not be set up");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    scene.Fill();
    state.ResumeTiming();
    const HRESULT hr = split ? qorTerraShaderTest_RenderCellsSplit(0, Threads()) : qorTerraShader_RenderCells(0, nullptr);
    if (hr != S_OK) state.SkipWithError("baking failed");
  }
  const double texels = double(kCells * kTexels) * double(kCells * kTexels);
  state.counters["texels/s"] = benchmark::Counter(texels * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["threads"] = split ? Threads() : 1;
}

// Keeps each run's time per iteration and prints the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      // With repetitions, the mean stands for the run; other aggregates are passed over.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "mean") continue;
      times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto serial = times_.find("bake/serial"), split = times_.find("bake/split");
    if (serial != times_.end() && split != times_.end() && split->second > 0)
      std::printf("\ntexels per second, rows split over %d threads / serial (higher is better): %.2f\n", Threads(),
                  serial->second / split->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  Scene& scene = TheScene();
  if (!scene.ok) {
    std::fprintf(stderr, "the scene could not be set up\n");
    return 1;
  }
  // The split bake must give the serial bake's bytes.
  scene.Fill();
  qorTerraShader_RenderCells(0, nullptr);
  const std::vector<uint8_t> serial = scene.All();
  scene.Fill();
  qorTerraShaderTest_RenderCellsSplit(0, Threads());
  if (scene.All() != serial) {
    std::fprintf(stderr, "the split bake differs from the serial bake\n");
    return 1;
  }
  std::printf("split bake over %d threads is bit-identical to the serial bake\n", Threads());

  benchmark::RegisterBenchmark("bake/serial", Bake, false)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("bake/split", Bake, true)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
