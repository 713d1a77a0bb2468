// A world that cannot be read, loaded into the running demo as a user does
// from the console ("Shell:LoadWorld cut"): the load is refused with its
// reason on the console and on standard error, and the demo goes on as it
// was: its terrain and sky drawn, its racers driving, no assertion raised.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "demo_run.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/kernel/console_test.h"
#include "qor/platform/assert.h"
#include "qor/vehicle/vehicle.h"
#include "qor/world/world.h"
#include "support/temp_folder.h"
#include "text_count.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> DemoBytes() {
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  std::ifstream in(bin / "base" / "__worlds" / "demo.qorWorld", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Where the demo's sky dome data starts (its tag follows the terrain data).
size_t SkyDomeAt(const std::vector<uint8_t>& demo) {
  const std::string all(demo.begin(), demo.end());
  return all.find(std::string("qorSkyDome File\0", 16), 2902);
}

// What one frame left: the picture's share of sky, grass and black pixels, and
// where the racers are.
struct LoadFrame {
  double sky = 0, grass = 0, black = 0;
  std::vector<float> positions;  // x, z of every vehicle, in enumeration order
  void* world = nullptr;         // the shell's running world
  int state = 0;
};

LoadFrame LookAtLoad(const demorun::Picture& picture) {
  LoadFrame f;
  const size_t pixels = picture.rgb.size() / 3;
  for (size_t k = 0; k < pixels; ++k) {
    const int r = picture.rgb[3 * k], g = picture.rgb[3 * k + 1], b = picture.rgb[3 * k + 2];
    f.sky += b > 150 && b > r + 30 && b >= g;
    f.grass += g > 40 && g > r + 15 && g > b + 15;
    f.black += r < 8 && g < 8 && b < 8;
  }
  if (pixels) f.sky /= double(pixels), f.grass /= double(pixels), f.black /= double(pixels);
  qorVehicle_EnumerateInstances(
      [](const char*, VehicleInstance instance, VehicleType, void* user) {
        float x = 0, y = 0, z = 0;
        qorVehicle_GetPosition(instance, &x, &y, &z);
        static_cast<std::vector<float>*>(user)->insert(static_cast<std::vector<float>*>(user)->end(), {x, z});
        return 1;
      },
      &f.positions);
  f.world = ShellRunning().worldHandle;
  f.state = qorWorld_GetSimulationState();
  return f;
}

// Standard error (the descriptor, as the shell writes it) while f runs.
template <typename F>
std::string StandardErrorOf(F f) {
  std::fflush(stderr);
  FILE* capture = std::tmpfile();
  const int saved = dup(2);
  if (!capture || saved < 0) {
    f();
    return "(standard error could not be captured)";
  }
  dup2(fileno(capture), 2);
  f();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::rewind(capture);
  std::string text;
  for (int c; (c = std::fgetc(capture)) != EOF;) text += char(c);
  std::fclose(capture);
  return text;
}

struct BrokenWorld {
  const char* what;
  // Makes the world file at path from the demo's bytes; false when it could not.
  bool (*make)(const fs::path& path, const std::vector<uint8_t>& demo);
  const char* reason;  // part of the reason the shell prints
};

void PrintTo(const BrokenWorld& world, std::ostream* os) { *os << world.what; }

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(std::min(size, bytes.size())));
  return bool(out);
}

const BrokenWorld kBrokenWorlds[] = {
    {"CutInTheHeader", [](const fs::path& p, const std::vector<uint8_t>& d) { return WriteFile(p, d, 1000); },
     ": the header cannot be read: the file ends inside the header"},
    {"CutInTheTerrain",
     [](const fs::path& p, const std::vector<uint8_t>& d) { return WriteFile(p, d, 2902 + (SkyDomeAt(d) - 2902) / 2); },
     ": the terrain cannot be read: "},
    {"CutInTheSkyDome",
     [](const fs::path& p, const std::vector<uint8_t>& d) { return WriteFile(p, d, SkyDomeAt(d) + 100); },
     ": the sky dome cannot be read: sky dome data refused: "},
    {"TwoThousandBytesShort",
     [](const fs::path& p, const std::vector<uint8_t>& d) { return WriteFile(p, d, d.size() - 2000); },
     ": the sky dome cannot be read: sky dome data refused: data cut short"},
    {"Fifo", [](const fs::path& p, const std::vector<uint8_t>&) { return mkfifo(p.c_str(), 0600) == 0; },
     " is a named pipe, not a world file"},
};

class DemoFailedLoad : public demorun::DemoRun, public ::testing::WithParamInterface<BrokenWorld> {
 protected:
  void SetUp() override {
    demorun::DemoRun::SetUp();
    // The broken world lies in a folder of this test's own, which the load
    // finds along the texture search path (the program's base folder is
    // shared with the tests that copy it).
    folder_ = qortest::MakeTempFolder("qorFailedLoad");
    ASSERT_FALSE(folder_.empty());
    fs::create_directory(folder_ / "__worlds");
    name_ = std::string("broken") + GetParam().what;
    path_ = folder_ / "__worlds" / (name_ + ".qorWorld");
    const std::vector<uint8_t> demo = DemoBytes();
    ASSERT_GT(demo.size(), 4000u) << "the build writes the demo world";
    ASSERT_NE(SkyDomeAt(demo), std::string::npos) << "the demo world has a sky dome";
    ASSERT_TRUE(GetParam().make(path_, demo));
  }
  void TearDown() override {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
    demorun::DemoRun::TearDown();
  }
  std::string name_;
  fs::path folder_, path_;
};

TEST_P(DemoFailedLoad, LeavesTheRunningDemoAsItWas) {
  // Half a second of race, then the load and a second more.
  constexpr int kRun = 25, kAfter = 50;
  const std::string line = "Shell:LoadWorld " + name_;
  std::string errors, console;
  unsigned assertionsBefore = 0, assertionsAfter = 0;
  const std::vector<LoadFrame> frames = PlayWith(
      kRun + kAfter,
      [&](int i) {
        if (i != kRun) return;
        qor3DAPI_AddTexturePath(folder_.c_str());
        assertionsBefore = qorAssertCount();
        errors = StandardErrorOf([&] { qorConsole_ExecuteString(line.c_str()); });
        console = qorConsoleTest_Text();
      },
      [&](const demorun::Picture& picture) {
        assertionsAfter = qorAssertCount();
        return LookAtLoad(picture);
      });
  ASSERT_EQ(frames.size(), size_t(kRun + kAfter));

  // The reason, with the file's name, on standard error and on the console.
  const std::string said = "World: the world '" + name_ + "' cannot be loaded: ";
  EXPECT_NE(errors.find(said), std::string::npos) << errors;
  EXPECT_NE(errors.find(path_.filename().string() + GetParam().reason), std::string::npos) << errors;
  EXPECT_EQ(CountOf(console, said), 1u) << console;
  EXPECT_EQ(CountOf(console, "World loading failure"), 1u) << console;
  EXPECT_EQ(assertionsAfter, assertionsBefore) << "assertions raised after the refused load\n" << errors;

  // The same world runs on, drawn with its terrain and sky, its racers moving.
  const LoadFrame& before = frames[kRun - 1];
  ASSERT_NE(before.world, nullptr);
  ASSERT_EQ(before.positions.size(), 4u) << "two racers";
  ASSERT_GT(before.sky, 0.02);
  ASSERT_GT(before.grass, 0.005);
  for (int i = kRun; i < kRun + kAfter; ++i) {
    const LoadFrame& f = frames[size_t(i)];
    const int tick = i - kRun;
    ASSERT_EQ(f.world, before.world) << "the running world on frame " << tick << " after the load";
    ASSERT_EQ(f.state, QORWORLD_RUNNING) << "frame " << tick;
    EXPECT_GT(f.sky, 0.02) << "sky pixels on frame " << tick;
    EXPECT_GT(f.grass, 0.005) << "grass pixels on frame " << tick;
    EXPECT_LT(f.black, 0.5) << "black pixels on frame " << tick;
    ASSERT_EQ(f.positions.size(), 4u) << "frame " << tick;
  }
  const LoadFrame& last = frames.back();
  for (size_t r = 0; r < 2; ++r) {
    const float moved = std::hypot(last.positions[2 * r] - before.positions[2 * r],
                                   last.positions[2 * r + 1] - before.positions[2 * r + 1]);
    EXPECT_GT(moved, 1.0f) << "racer " << r + 1 << " drove on after the load";
  }
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoFailedLoad, ::testing::ValuesIn(kBrokenWorlds),
                         [](const ::testing::TestParamInfo<BrokenWorld>& info) { return std::string(info.param.what); });

}  // namespace
