// The demo's chase played in this process (the shell on the demo world):
// racer2 keeps behind racer1 along the road and racer1 keeps to it, on frames
// of any length (the fixed 20 ms clock, stalled frames, every frame 100 ms to
// 2 s, a loaded machine's), with and without Space held; a racer put off the
// road comes back without driving into the other; a pause moves nothing; and
// the mission puts back the physics settings it changed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "qor/kernel/console.h"
#include "qor/terrain/terrain.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "shell/demo_run.h"
#include "support/case_name.h"
#include "world/demo_look.h"

namespace {

using namespace demolook;

// The road's middle line as the test reads it from the terrain (road 0, a
// closed ring): where a point stands along it and how far from it.
struct Road {
  std::vector<float> x, z, start;  // the points, and each point's distance along the road
  float length = 0;                // round the ring
  bool Read() {
    D3DVECTOR* curve = nullptr;
    int count = 0;
    if (FAILED(qorTerrain_GetRoadCurve3D(0, &curve, &count, nullptr)) || !curve || count < 3) return false;
    for (int i = 0; i < count; ++i) {
      if (i > 0) length += std::hypot(curve[i].x - x.back(), curve[i].z - z.back());
      start.push_back(length);
      x.push_back(curve[i].x), z.push_back(curve[i].z);
    }
    length += std::hypot(x.front() - x.back(), z.front() - z.back());
    return true;
  }
  // The nearest point of the middle line to (px, pz): its distance along the
  // road and from the point.
  void Locate(const float* at, float* along, float* off) const {
    *off = 1e30f;
    const size_t n = x.size();
    for (size_t i = 0; i < n; ++i) {
      const size_t j = (i + 1) % n;
      const float dx = x[j] - x[i], dz = z[j] - z[i], l2 = dx * dx + dz * dz;
      float t = l2 > 0 ? ((at[0] - x[i]) * dx + (at[2] - z[i]) * dz) / l2 : 0;
      t = std::fmin(1.0f, std::fmax(0.0f, t));
      const float d = std::hypot(at[0] - (x[i] + t * dx), at[2] - (z[i] + t * dz));
      if (d < *off) *off = d, *along = start[i] + t * std::sqrt(l2);
    }
  }
  // How far b is ahead of a along the road, in (-length / 2, length / 2].
  float Ahead(float a, float b) const {
    float d = std::fmod(b - a, length);
    if (d > length / 2) d -= length;
    if (d <= -length / 2) d += length;
    return d;
  }
};

// What each frame left of the chase: the racers, and the clock.
struct ChaseFrame {
  Seen seen;
  DWORD ms = 0;
};

// The time a frame of the given length steps the world: its length up to a
// second.
constexpr DWORD kLongestStep = 1000;  // ms
DWORD Stepped(DWORD frameMs) { return frameMs < kLongestStep ? frameMs : kLongestStep; }

// The chase over a run: the racers' places along the road while both race,
// how far each raced, the leader's hits and how far it strays from the road's
// middle line. Times are the world's: each frame counts the time it steps.
struct Chase {
  float leastGap = 1e30f, mostGap = -1e30f;  // along the road, racer1 ahead of racer2, settled
  float leastApart = 1e30f;                  // between the centres, while both race
  float mostOff = 0;                         // racer1 from the middle line, any time
  float mostOffLate = 0;                     // the same, more than kBack after its last hit
  float raced[2] = {};                       // along the road while it races, each racer
  double racing[2] = {};                     // seconds of world time it raced
  int hits = 0;
  std::vector<double> destroyed;  // seconds of world time into the run
  std::string worst, farthest, closest, late;  // where the least and the most gap, the closest centres and
                                              // racer1 furthest off the road late after a hit were seen
  // Units along the road a second of the world's time that racer k raced.
  double Pace(int k) const { return racing[k] > 0 ? raced[k] / racing[k] : 0; }
};

constexpr float kHull = 5.0f;         // the sample hull's length
constexpr DWORD kSettleMs = 6000;     // a (re)started race's time to close up
constexpr DWORD kBackMs = 3000;       // a racer pushed off the road is back on it within this

std::string Where(size_t frame, DWORD ms) { return "frame " + std::to_string(frame) + " at " + std::to_string(ms) + " ms"; }

Chase Follow(const Road& road, const std::vector<ChaseFrame>& frames) {
  Chase c;
  DWORD world = 0, raceFrom = 0, lastHit = 0;  // the world's time; when both last began to race; racer1's last hit
  bool both = false;
  for (size_t i = 1; i < frames.size(); ++i) {
    const Seen& f = frames[i].seen;
    const Seen& before = frames[i - 1].seen;
    const DWORD step = Stepped(frames[i].ms - frames[i - 1].ms);
    world += step;
    const DWORD ms = world;
    if (!f.racer[0].there && before.racer[0].there) c.destroyed.push_back(ms / 1000.0);
    if (f.racer[0].there && before.racer[0].there && f.racer[0].damage > before.racer[0].damage)
      ++c.hits, lastHit = ms;
    for (int k = 0; k < 2; ++k) {
      const Racer &now = f.racer[k], &then = before.racer[k];
      if (!now.there || !then.there || !now.racing || !then.racing) continue;
      float along[2] = {}, off[2] = {};
      road.Locate(then.at, &along[0], &off[0]);
      road.Locate(now.at, &along[1], &off[1]);
      c.raced[k] += road.Ahead(along[0], along[1]);
      c.racing[k] += step / 1000.0;
    }
    const bool racing = f.racer[0].there && f.racer[1].there && f.racer[0].racing && f.racer[1].racing;
    if (racing && !both) raceFrom = ms;
    both = racing;
    if (!racing) continue;
    float along[2] = {}, off[2] = {};
    for (int k = 0; k < 2; ++k) road.Locate(f.racer[k].at, &along[k], &off[k]);
    c.mostOff = std::fmax(c.mostOff, off[0]);
    if (c.hits > 0 && ms - lastHit > kBackMs && off[0] > c.mostOffLate)
      c.mostOffLate = off[0], c.late = Where(i, ms) + ", " + std::to_string(ms - lastHit) + " ms after a hit";
    const float apart = Apart(f.racer[0].at, f.racer[1].at);
    if (apart < c.leastApart) c.leastApart = apart, c.closest = Where(i, ms);
    const float gap = road.Ahead(along[1], along[0]);
    if (gap < c.leastGap) c.leastGap = gap, c.worst = Where(i, ms);
    if (ms - raceFrom > kSettleMs && gap > c.mostGap)
      c.mostGap = gap, c.farthest = Where(i, ms) + ", " + std::to_string(ms - raceFrom) + " ms into the race";
  }
  return c;
}

// How the frames come.
enum class Frames {
  kFixed,    // the fixed 20 ms clock, 3,000 frames
  kStalled,  // 15 ms frames with one in ten of 100 to 300 ms, 3,000 frames (seeded)
  kEvery,    // every frame the same length (ms), two minutes of frames
  kLoaded,   // a loaded machine's frames, two minutes of them (seeded): mostly 100 to 200 ms,
             // one in ten up to 400 ms, one in fifty up to 1.7 s
};
struct ChaseCase {
  const char* what;
  bool space;    // held from the start
  Frames frames;
  unsigned value;  // kEvery: the frames' length in ms; kStalled, kLoaded: the seed
};

constexpr DWORD kRunMs = 120000;  // two minutes of frame time

// The length of each frame of a run after its first (none for the fixed clock).
std::vector<DWORD> FrameLengths(const ChaseCase& run) {
  std::vector<DWORD> ms;
  std::mt19937 random(run.value);
  switch (run.frames) {
    case Frames::kFixed:
      break;
    case Frames::kStalled:
      for (int i = 0; i < 3000; ++i) ms.push_back(random() % 10 == 0 ? DWORD(100 + random() % 201) : 15);
      break;
    case Frames::kEvery:
      for (DWORD t = 0; t < kRunMs; t += run.value) ms.push_back(run.value);
      break;
    case Frames::kLoaded:
      for (DWORD t = 0; t < kRunMs; t += ms.back()) {
        const unsigned kind = random() % 50;
        ms.push_back(kind == 0 ? DWORD(400 + random() % 1301) : kind < 5 ? DWORD(200 + random() % 201)
                                                                           : DWORD(100 + random() % 101));
      }
      break;
  }
  return ms;
}

class DemoChase : public demorun::DemoRun, public ::testing::WithParamInterface<ChaseCase> {};

TEST_P(DemoChase, TheChaserKeepsBehindTheLeaderAlongTheRoadAndTheLeaderKeepsToIt) {
  const ChaseCase& run = GetParam();
  const std::vector<DWORD> lengths = FrameLengths(run);
  const int frameCount = run.frames == Frames::kFixed ? 3000 : int(lengths.size()) + 1;
  Road road;
  const std::vector<ChaseFrame> frames = PlayWith(
      frameCount,
      [&](int i) {
        if (i == 0 && run.space) demorun::Space(true);
        if (run.frames == Frames::kFixed) return;
        if (i == 0) TakeOverTheClock();
        else g_now += lengths[size_t(i - 1)];
      },
      [&](const demorun::Picture&) {
        if (road.x.empty()) road.Read();
        return ChaseFrame{Look(), GetTickCount()};
      });
  ASSERT_EQ(frames.size(), size_t(frameCount));
  ASSERT_FALSE(road.x.empty());
  const Chase c = Follow(road, frames);
  std::printf("%s: racer1 %.0f units in %.0f s, racer2 %.0f in %.0f s; gap along the road %.2f to %.2f (least at %s, most at %s), "
              "centres at least %.2f apart (%s); racer1 at most %.2f from the middle line, %.2f later than %.1f s after a hit (%s); "
              "%d hits; destroyed at",
              run.what, c.raced[0], c.racing[0], c.raced[1], c.racing[1], c.leastGap, c.mostGap, c.worst.c_str(),
              c.farthest.c_str(), c.leastApart, c.closest.c_str(), c.mostOff, c.mostOffLate, kBackMs / 1000.0, c.late.c_str(), c.hits);
  for (double t : c.destroyed) std::printf(" %.2f", t);
  std::printf(" s\n");
  for (int k = 0; k < 2; ++k)
    EXPECT_GE(c.Pace(k), 5.0) << kNames[k] << " races along the road (units a second of the world's time)";
  EXPECT_GE(c.leastApart, kHull) << "racer2 drives into racer1";
  EXPECT_LE(c.mostOffLate, 4.0f) << "racer1 stays off the road (half its width) after a hit";
  if (run.frames == Frames::kFixed || run.frames == Frames::kStalled) {
    // The band: 5 to 10 units along the road. Frames of up to 300 ms, over
    // which a racer drives some 6 units on the pace of the frame's start,
    // widen it by a unit either side.
    const float slack = run.frames == Frames::kFixed ? 0.0f : 1.0f;
    EXPECT_GE(c.leastGap, 5.0f - slack) << "racer2 closes up to less than 5 units along the road";
    EXPECT_LE(c.mostGap, 10.0f + slack) << "racer2 falls back more than 10 units once the race has settled";
  }
  if (run.space && (run.frames == Frames::kFixed || run.frames == Frames::kStalled)) {
    EXPECT_GE(c.destroyed.size(), 3u) << "the fight destroys racer1 again and again";
  } else if (run.space && !(run.frames == Frames::kEvery && run.value >= 600)) {
    // Frames of up to 300 ms: the shells fly and strike. On frames of 600 ms
    // racer2 keeps 7.3 units or more behind along the road, and its shells,
    // stepped in a few long steps, strike nothing in two minutes. A frame of
    // 900 ms steps a shell once, by its speed 900 ms into its arc, which points
    // it down into the ground within some two units of the muzzle: it strikes
    // only a hull that racer2's all but touches (the effects step nothing for
    // a frame over a second).
    EXPECT_GE(c.destroyed.size(), 1u) << "the fight destroys racer1";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Demo, DemoChase,
    ::testing::Values(ChaseCase{"fixed clock", false, Frames::kFixed, 0},
                      ChaseCase{"fixed clock Space held", true, Frames::kFixed, 0},
                      ChaseCase{"uneven frames seed 1 Space held", true, Frames::kStalled, 1},
                      ChaseCase{"uneven frames seed 2", false, Frames::kStalled, 2},
                      ChaseCase{"uneven frames seed 3 Space held", true, Frames::kStalled, 3},
                      ChaseCase{"every frame 100 ms", false, Frames::kEvery, 100},
                      ChaseCase{"every frame 300 ms", false, Frames::kEvery, 300},
                      ChaseCase{"every frame 600 ms", false, Frames::kEvery, 600},
                      ChaseCase{"every frame 900 ms", false, Frames::kEvery, 900},
                      ChaseCase{"every frame 1200 ms", false, Frames::kEvery, 1200},
                      ChaseCase{"every frame 2000 ms", false, Frames::kEvery, 2000},
                      ChaseCase{"every frame 100 ms Space held", true, Frames::kEvery, 100},
                      ChaseCase{"every frame 300 ms Space held", true, Frames::kEvery, 300},
                      ChaseCase{"every frame 600 ms Space held", true, Frames::kEvery, 600},
                      ChaseCase{"every frame 900 ms Space held", true, Frames::kEvery, 900},
                      ChaseCase{"loaded machine seed 1", false, Frames::kLoaded, 1},
                      ChaseCase{"loaded machine seed 2 Space held", true, Frames::kLoaded, 2},
                      ChaseCase{"loaded machine seed 3 Space held", true, Frames::kLoaded, 3}),
    qortest::NameFromWhat());

// A racer put far off the road (beyond the mission's 20 units, so that it
// races as if alone) comes back to it, wherever that brings it beside the
// other: on the fixed clock and on a loaded machine's frames, neither racer
// drives into or through the other, and both race on along the road.
struct OffRoadCase {
  const char* what;
  int racer;      // the one put off the road
  unsigned seed;  // 0: the fixed 20 ms clock; else a loaded machine's frames
};

class DemoOffRoad : public demorun::DemoRun, public ::testing::WithParamInterface<OffRoadCase> {};

TEST_P(DemoOffRoad, ARacerComingBackToTheRoadNeverDrivesThroughTheOther) {
  constexpr DWORD kPutOffMs = 15000, kRunMs = 60000;  // of frame time
  constexpr float kOff = 25.0f;                       // units off the road's middle line
  const OffRoadCase& run = GetParam();
  ChaseCase frames{run.what, false, run.seed ? Frames::kLoaded : Frames::kEvery, run.seed ? run.seed : 20};
  std::vector<DWORD> lengths = FrameLengths(frames);
  DWORD total = 0;
  size_t count = 0;
  while (count < lengths.size() && total < kRunMs) total += lengths[count++];
  lengths.resize(count);
  Road road;
  DWORD elapsed = 0;
  bool putOff = false;
  const std::vector<ChaseFrame> seen = PlayWith(
      int(lengths.size()) + 1,
      [&](int i) {
        if (i == 0) return TakeOverTheClock();
        g_now += lengths[size_t(i - 1)], elapsed += lengths[size_t(i - 1)];
        if (putOff || elapsed < kPutOffMs) return;
        // Straight out from the ring's centre, kOff units from the road, on
        // the ground, facing as it did.
        VehicleInstance v = nullptr;
        float at[3] = {};
        if (FAILED(qorVehicle_FindInstance(kNames[run.racer], &v)) || !v ||
            FAILED(qorVehicle_GetInstanceCoords(v, nullptr, nullptr, nullptr, at)))
          return;
        float along = 0, off = 0;
        road.Locate(at, &along, &off);
        const float r = std::hypot(at[0], at[2]), scale = (r + kOff) / r;
        D3DVECTOR from{}, to{}, normal{};
        qorTerrain_Pick(at[0], at[2], &from, &normal, nullptr);
        qorTerrain_Pick(at[0] * scale, at[2] * scale, &to, &normal, nullptr);
        qorVehicle_SetPosition(v, at[0] * scale, to.y + (at[1] - from.y), at[2] * scale);
        putOff = true;
      },
      [&](const demorun::Picture&) {
        if (road.x.empty()) road.Read();
        return ChaseFrame{Look(), GetTickCount()};
      });
  ASSERT_EQ(seen.size(), lengths.size() + 1);
  ASSERT_TRUE(putOff);
  const Chase c = Follow(road, seen);
  // How far off the road the racer went, and that it came back.
  float mostOff = 0, lastOff = 0, along = 0;
  for (const ChaseFrame& f : seen) {
    road.Locate(f.seen.racer[run.racer].at, &along, &lastOff);
    mostOff = std::fmax(mostOff, lastOff);
  }
  std::printf("%s: racer1 %.0f units in %.0f s, racer2 %.0f in %.0f s; %s at most %.1f off the road, %.1f at the end; "
              "centres at least %.2f apart (%s)\n",
              run.what, c.raced[0], c.racing[0], c.raced[1], c.racing[1], kNames[run.racer], mostOff, lastOff,
              c.leastApart, c.closest.c_str());
  EXPECT_GT(mostOff, 20.0f) << "put off the road, out of the race";
  EXPECT_LT(lastOff, 4.0f) << "back on the road";
  EXPECT_GE(c.leastApart, kHull) << "one racer drives into the other";
  for (int k = 0; k < 2; ++k) EXPECT_GE(c.Pace(k), 5.0) << kNames[k] << " races along the road";
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoOffRoad,
                         ::testing::Values(OffRoadCase{"racer1 put off on the fixed clock", 0, 0},
                                           OffRoadCase{"racer2 put off on the fixed clock", 1, 0},
                                           OffRoadCase{"racer1 put off on a loaded machine seed 4", 0, 4},
                                           OffRoadCase{"racer2 put off on a loaded machine seed 5", 1, 5}),
                         qortest::NameFromWhat());

// A pause does not elapse: after Shell:ResumeWorld the racers move on by
// one frame's drive, however long the pause was.
struct PauseCase {
  const char* what;
  DWORD pausedMs;  // the clock's advance while paused, over 25 frames
};

class DemoPause : public demorun::DemoRun, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(DemoPause, TheRacersMoveOnByOneFrameAfterAResume) {
  constexpr int kPause = 150, kResume = 175, kFrames = 190;
  const std::vector<Seen> seen = PlayWith(
      kFrames,
      [&](int i) { PauseBetween(i, kPause, kResume, GetParam().pausedMs); },
      [](const demorun::Picture&) { return Look(); });
  ASSERT_EQ(seen.size(), size_t(kFrames));
  for (int k = 0; k < 2; ++k) {
    // The most a racer drove in one 20 ms frame before the pause.
    float most = 0;
    for (int i = kPause - 30; i < kPause; ++i) most = std::fmax(most, Apart(seen[i].racer[k].at, seen[i - 1].racer[k].at));
    ASSERT_GT(most, 0.1f) << kNames[k] << " races before the pause";
    EXPECT_LT(Apart(seen[kPause + 1].racer[k].at, seen[kPause - 1].racer[k].at), most * 1.5f)
        << kNames[k] << " stands still while paused";
    EXPECT_LT(Apart(seen[kResume].racer[k].at, seen[kResume - 1].racer[k].at), most * 1.5f)
        << kNames[k] << "'s first step after the resume";
    for (int i = kResume + 1; i < kFrames; ++i)
      EXPECT_LT(Apart(seen[i].racer[k].at, seen[i - 1].racer[k].at), most * 1.5f) << kNames[k] << " frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoPause,
                         ::testing::Values(PauseCase{"half a second", 500}, PauseCase{"a minute", 60000}),
                         qortest::NameFromWhat());

// The physics settings the sample mission changes for its race (the laps the
// demo's script asks for, no wandering about the road's middle line) are the
// physics' own again once the world is closed and the mission unloaded.
class DemoSettings : public demorun::DemoRun {};

TEST_F(DemoSettings, TheMissionPutsBackThePhysicsSettingsItChangedWhenItIsUnloaded) {
  struct Settings {
    int32_t laps, wander;
  };
  constexpr int kClose = 60, kFrames = 70;
  const std::vector<Settings> seen = PlayWith(
      kFrames,
      [](int i) {
        // Settings of the user's own before the mission places its racers.
        if (i == 0) qorConsole_ExecuteString("VPhysic:LoopNum 3"), qorConsole_ExecuteString("VPhysic:IsWonder 2");
        if (i == kClose) qorConsole_ExecuteString("Shell:CloseWorld");
      },
      [](const demorun::Picture&) { return Settings{qorVehiclePhysic_GetLoopNum(), qorVehiclePhysic_GetWander()}; });
  ASSERT_EQ(seen.size(), size_t(kFrames));
  EXPECT_EQ(seen[kClose - 1].laps, 1000000) << "the race's laps (the demo's script)";
  EXPECT_EQ(seen[kClose - 1].wander, 0) << "the racers keep to the middle line";
  EXPECT_EQ(seen[kClose].laps, 3) << "put back as the mission unloads";
  EXPECT_EQ(seen[kClose].wander, 2);
}

}  // namespace
