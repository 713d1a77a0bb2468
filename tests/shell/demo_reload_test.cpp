// The demo world loaded again in a running shell, as a user does from the
// console: "Shell:LoadWorld demo", with or without "Shell:CloseWorld" (or
// "Shell:PauseWorld") first.
// A reload is a new start: two racers on their start, new ones, none of the
// earlier run left beside them, the chase camera on the one behind from the
// first frame on, and the picture the first start showed at the same frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "demo_run.h"
#include "qor/kernel/console.h"
#include "qor/vehicle/vehicle.h"
#include "qor/world/world.h"

namespace {

// What one frame left: the vehicles in the world, the camera and the vehicle
// it follows, the picture.
struct Frame {
  std::vector<std::string> names;  // every vehicle instance's name
  std::vector<uint32_t> ids;       // and its id, in the same order
  int32_t camera = 0;
  uint32_t current = 0;  // the current vehicle's id (0: none)
  std::vector<uint8_t> rgb;
};

Frame Look(const demorun::Picture& picture) {
  Frame f;
  qorVehicle_EnumerateInstances(
      [](const char* name, VehicleInstance instance, VehicleType, void* user) {
        Frame* frame = static_cast<Frame*>(user);
        frame->names.emplace_back(name ? name : "");
        frame->ids.push_back(qorVehicle_GetInstanceId(instance));
        return 1;
      },
      &f);
  qorWorld_GetCameraMode(&f.camera);
  VehicleInstance current = nullptr;
  if (SUCCEEDED(qorWorld_GetCurrentVehicle(&current))) f.current = qorVehicle_GetInstanceId(current);
  f.rgb = picture.rgb;
  return f;
}

uint32_t IdOf(const Frame& f, const std::string& name) {
  for (size_t i = 0; i < f.names.size(); ++i)
    if (f.names[i] == name) return f.ids[i];
  return 0;
}

// The share of pixels whose colour differs by more than a rasteriser's
// rounding in some channel.
double DifferingShare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1.0;
  size_t differ = 0;
  for (size_t k = 0; k + 2 < a.size(); k += 3)
    for (size_t c = 0; c < 3; ++c)
      if (std::abs(int(a[k + c]) - int(b[k + c])) > 24) {
        ++differ;
        break;
      }
  return double(differ) / double(a.size() / 3);
}

struct Reload {
  const char* what;
  std::vector<const char*> lines;  // the console lines of the reload
};

void PrintTo(const Reload& reload, std::ostream* os) { *os << reload.what; }

class DemoReload : public demorun::DemoRun, public ::testing::WithParamInterface<Reload> {};

TEST_P(DemoReload, IsANewStartOfTheSameDemo) {
  // A second of race, far enough for the racers to have left their start;
  // then the reload and frames enough for the chase camera to settle behind
  // the new racer as it did at the first start.
  constexpr int kRun = 50, kAfter = 12;
  const std::vector<const char*> lines = GetParam().lines;
  const std::vector<Frame> frames = PlayWith(
      kRun + kAfter,
      [&lines](int i) {
        if (i != kRun) return;
        for (const char* line : lines) qorConsole_ExecuteString(line);
        // The start put the world's own frame routine in the kernel: the
        // pictures are read behind it again.
        RenderRoutine routine = nullptr;
        qorKernel_GetRenderRoutine(&routine);
        if (routine != demorun::WorldThenRead) {
          demorun::WorldRoutine() = routine;
          qorKernel_SetRenderRoutine(demorun::WorldThenRead);
        }
      },
      Look);
  ASSERT_EQ(frames.size(), size_t(kRun + kAfter));

  // The first start: two racers, the chase camera on racer2.
  const Frame& before = frames[kRun - 1];
  ASSERT_EQ(before.names.size(), 2u);
  const uint32_t oldIds[2] = {IdOf(before, "racer1"), IdOf(before, "racer2")};
  ASSERT_NE(oldIds[0], 0u);
  ASSERT_NE(oldIds[1], 0u);
  ASSERT_EQ(before.camera, QORWORLD_CAMERA_CHASE);
  ASSERT_EQ(before.current, oldIds[1]);

  for (int i = kRun; i < kRun + kAfter; ++i) {
    const Frame& f = frames[size_t(i)];
    const int tick = i - kRun;
    ASSERT_EQ(f.names.size(), 2u) << "vehicles in the world on frame " << tick << " after the reload";
    const uint32_t ids[2] = {IdOf(f, "racer1"), IdOf(f, "racer2")};
    for (int r = 0; r < 2; ++r) {
      EXPECT_NE(ids[r], 0u) << "racer" << r + 1 << " on frame " << tick;
      EXPECT_GT(ids[r], std::max(oldIds[0], oldIds[1])) << "racer" << r + 1 << " of the earlier run on frame " << tick;
    }
    EXPECT_EQ(f.camera, frames[size_t(tick)].camera) << "the camera on frame " << tick << " after the reload";
    EXPECT_EQ(f.current, ids[1]) << "the chased racer on frame " << tick;
  }

  // The same view as the first start at the same frame: only the racers'
  // wander on the road (drawn from the physics' running random numbers) may
  // have moved them apart a little.
  EXPECT_LT(DifferingShare(frames[kRun + kAfter - 1].rgb, frames[kAfter - 1].rgb), 0.02)
      << "the picture " << kAfter << " frames after the reload differs from the first start's";
}

INSTANTIATE_TEST_SUITE_P(
    Demo, DemoReload,
    ::testing::Values(Reload{"LoadWorldWhileItRuns", {"Shell:LoadWorld demo"}},
                      Reload{"CloseWorldThenLoadWorld", {"Shell:CloseWorld", "Shell:LoadWorld demo"}},
                      Reload{"PauseWorldThenLoadWorld", {"Shell:PauseWorld", "Shell:LoadWorld demo"}}),
    [](const ::testing::TestParamInfo<Reload>& info) { return std::string(info.param.what); });

}  // namespace
