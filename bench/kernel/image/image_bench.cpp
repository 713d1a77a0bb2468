// Decoding one 1024 x 1024 picture stored as BMP, Targa, JPEG and DDS (and a
// 2048 x 2048 one as JPEG) through the kernel's readers and, for the formats it
// reads, through stb_image, on the same bytes in one run. Both give 32-bit
// pixels. At the end the ratios stb time / kernel time are printed per format
// (higher is better: above 1 the kernel is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "image_fixtures.h"
#include "qor/kernel/image.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_JPEG
#include "stb_image.h"

namespace {

constexpr uint32_t kSide = 1024;

// A picture with smooth gradients and a little grain, like a texture.
const imagetest::Picture& Source(uint32_t side) {
  static std::map<uint32_t, imagetest::Picture> pictures;
  auto it = pictures.find(side);
  if (it != pictures.end()) return it->second;
  imagetest::Picture s = imagetest::MakeSmoothPicture(side, side, false);
  const imagetest::Picture grain = imagetest::MakePicture(side, side, 99, false);
  for (size_t i = 0; i < s.px.size(); ++i) s.px[i] ^= grain.px[i] & 0x000F0F0F;
  return pictures.emplace(side, std::move(s)).first->second;
}

const imagetest::Bytes& File(const std::string& kind) {
  static std::map<std::string, imagetest::Bytes> files;
  auto it = files.find(kind);
  if (it != files.end()) return it->second;
  imagetest::Bytes b;
  if (kind == "bmp") b = imagetest::Bmp24(Source(kSide));
  else if (kind == "tga") b = imagetest::Tga(Source(kSide), 24, false, false);
  else if (kind == "tgarle") b = imagetest::Tga(Source(kSide), 24, true, true);
  else if (kind == "jpeg") b = imagetest::Jpeg(Source(kSide), false, 90);
  else if (kind == "jpeg2048") b = imagetest::Jpeg(Source(2 * kSide), false, 90);
  else b = imagetest::DdsDxt(Source(kSide), 1);
  return files.emplace(kind, std::move(b)).first->second;
}

void QorRead(benchmark::State& state, const std::string& kind) {
  const imagetest::Bytes& file = File(kind);
  for (auto _ : state) {
    DDSURFACEDESC2 d{};
    if (qorImage_ReadSurfaceMemory(file.data(), file.size(), &d) != S_OK) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(d.lpSurface);
    qorImage_FreeSurface(&d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void StbRead(benchmark::State& state, const std::string& kind) {
  const imagetest::Bytes& file = File(kind);
  for (auto _ : state) {
    int w, h, n;
    stbi_uc* px = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
    if (!px) {
      state.SkipWithError("stb failed");
      break;
    }
    benchmark::DoNotOptimize(px);
    stbi_image_free(px);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void QorDecompressDds(benchmark::State& state) {
  const imagetest::Bytes& file = File("dds");
  for (auto _ : state) {
    DDSurfaceImage image;
    if (image.LoadMemory(file.data(), file.size()) != S_OK) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(image.GetPixels());
  }
}

// Keeps each run's time per iteration and prints the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      // With repetitions the median stands for the format; else the one run.
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") times_[name] = r.GetAdjustedRealTime(), medians_[name] = true;
      } else if (!medians_[name]) {
        times_[name] = r.GetAdjustedRealTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nstb_image time / kernel reader time (higher is better: above 1 the kernel is faster)\n");
    for (const char* kind : {"bmp", "tga", "tgarle", "jpeg", "jpeg2048"}) {
      const auto q = times_.find(std::string("qor/") + kind), s = times_.find(std::string("stb/") + kind);
      if (q != times_.end() && s != times_.end() && q->second > 0)
        std::printf("  %-9s %.2f\n", std::strcmp(kind, "jpeg") == 0 ? "jpeg1024" : kind, s->second / q->second);
    }
    const auto dds = times_.find("qor/dds"), dec = times_.find("qor/dds_decompress"), bmp = times_.find("qor/bmp");
    if (dds != times_.end() && bmp != times_.end() && dds->second > 0)
      std::printf("  bmp / dds (kept compressed)    %.2f\n", bmp->second / dds->second);
    if (dec != times_.end() && bmp != times_.end() && dec->second > 0)
      std::printf("  bmp / dds decompressed (DXT1)  %.2f\n", bmp->second / dec->second);
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // Each decoder is timed five times and its median kept, so that a busy
  // moment of the machine does not decide a ratio.
  for (const char* kind : {"bmp", "tga", "tgarle", "jpeg", "jpeg2048", "dds"}) {
    benchmark::RegisterBenchmark((std::string("qor/") + kind).c_str(), QorRead, std::string(kind))
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    if (std::string(kind) != "dds")
      benchmark::RegisterBenchmark((std::string("stb/") + kind).c_str(), StbRead, std::string(kind))
          ->UseRealTime()
          ->Repetitions(5)
          ->ReportAggregatesOnly(true)
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("qor/dds_decompress", QorDecompressDds)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
