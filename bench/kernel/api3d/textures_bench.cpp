// Texture creation: from 1024 x 1024 pixels in memory and from a file through
// the cache, with and without mip maps; and the cost of a cache hit (name
// resolution along the search path and the cache look-up), in microseconds of
// wall time per hit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/api3d/image_files.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/globals.h"
#include "qor/platform/d3dx.h"
#include "support/temp_folder.h"
#include "support/test_device.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSize = 1024;

bool StartDevice() {
  // Opened while it is constructed, so at exit it closes before the platform's own state goes.
  struct Started {
    qortest::WindowDevice device;
    bool ok = device.Open(64, 64, "qor textures bench") && qor3DAPI_Initialize() == S_OK;
  };
  static Started started;
  return started.ok;
}

const std::vector<uint32_t>& Pixels() {
  static std::vector<uint32_t> px = [] {
    std::vector<uint32_t> v((size_t)kSize * kSize);
    for (uint32_t y = 0; y < kSize; ++y)
      for (uint32_t x = 0; x < kSize; ++x) v[(size_t)y * kSize + x] = 0xFF000000u | ((x * 0x10101u) ^ (y << 8));
    return v;
  }();
  return px;
}

// A 1024 x 1024 bitmap in a folder on the search path.
const char* BitmapName() {
  static std::string name;
  if (name.empty()) {
    const std::string templ = qortest::MakeTempFolder("qortexbench_");
    if (templ.empty()) return nullptr;
    qortest::Picture p;
    p.width = p.height = kSize;
    p.argb = Pixels();
    if (!qortest::WriteBytes(templ + "/bench.bmp", qortest::Bmp24(p))) return nullptr;
    std::string folder = templ + "/";
    for (char& c : folder)
      if (c == '/') c = '\\';
    qor3DAPI_AddTexturePath(folder.c_str());
    name = "bench.bmp";
  }
  return name.c_str();
}

void BM_CreateFromMemory(benchmark::State& state) {
  if (!StartDevice()) {
    state.SkipWithError("no device");
    return;
  }
  const int mips = (int)state.range(0);
  for (auto _ : state) {
    TextureHandle t = nullptr;
    if (qor3DAPI_CreateTextureFromMemory(Pixels().data(), &t, kSize, kSize, D3DX_SF_A8R8G8B8, D3DX_SF_A8R8G8B8,
                                         kSize * 4, mips) != S_OK) {
      state.SkipWithError("creation failed");
      return;
    }
    qor3DAPI_DestroyTexture(&t);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * kSize * kSize * 4);
}
BENCHMARK(BM_CreateFromMemory)->ArgName("mips")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CreateFromFile(benchmark::State& state) {
  if (!StartDevice() || !BitmapName()) {
    state.SkipWithError("no device or file");
    return;
  }
  const int mips = (int)state.range(0);
  for (auto _ : state) {
    TextureHandle t = nullptr;
    if (qor3DAPI_CreateTexture(BitmapName(), &t, 1, D3DX_SF_UNKNOWN, mips) != S_OK) {
      state.SkipWithError("creation failed");
      return;
    }
    qor3DAPI_DestroyTexture(&t);  // the only user: the next round loads the file again
  }
}
BENCHMARK(BM_CreateFromFile)->ArgName("mips")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A texture already in the cache asked for again by name: the name is resolved
// along the search path, then found in the cache. Every creation is checked.
void BM_CacheHit(benchmark::State& state) {
  if (!StartDevice() || !BitmapName()) {
    state.SkipWithError("no device or file");
    return;
  }
  TextureHandle first = nullptr;
  if (qor3DAPI_CreateTexture(BitmapName(), &first, 1, D3DX_SF_UNKNOWN, 1) != S_OK || !first) {
    state.SkipWithError("the first creation failed");
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    TextureHandle t = nullptr;
    if (qor3DAPI_CreateTexture(BitmapName(), &t, 1, D3DX_SF_UNKNOWN, 1) != S_OK || t != first) {
      state.SkipWithError("a creation missed the cache");
      break;
    }
    qor3DAPI_DestroyTexture(&t);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  qor3DAPI_DestroyTexture(&first);
  if (state.iterations() > 0) state.counters["us_per_hit"] = seconds * 1e6 / double(state.iterations());
}
BENCHMARK(BM_CacheHit)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
