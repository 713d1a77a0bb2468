// The demo's chase on uneven frames: runs of long frames (up to 2 s) that
// return to short ones, seeded, with and without Space held, racer1 falling to
// racer2's shells and coming back ahead of it. However the frames come, the
// two hulls' footprints on the ground never come closer than kLeastClearance,
// measured from each hull's own box where the frame leaves it, nor than
// kLeastStepClearance where the physics has stepped both to each of its
// control steps within the frame (docs/demo.md gives both, and the least
// measured). After every return of either racer the chase is back at its
// station within a bound, the returned racer on the road, and the camera
// behind it (DemoReturn, DemoReturnView below).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "qor/kernel/console.h"
#include "qor/terrain/terrain.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehiclephysic/vehiclephysic_test.h"
#include "qor/world/world.h"
#include "shell/demo_run.h"
#include "support/case_name.h"
#include "world/demo_look.h"

namespace {

using namespace demolook;

// Units between the footprints, as docs/demo.md says: on the drawn frames,
// and inside a frame, at the physics' control steps.
constexpr double kLeastClearance = 0.9;
constexpr double kLeastStepClearance = 0.9;

struct Point {
  double x, z;
};

// The hull's footprint: its model box's eight corners, placed by the
// vehicle's axes and position, seen from above (their convex hull, counter-
// clockwise). Empty when the vehicle is not there.
std::vector<Point> Footprint(const char* name) {
  VehicleInstance v = nullptr;
  D3DVECTOR lo{}, hi{};
  float right[3], up[3], forward[3], at[3];
  if (FAILED(qorVehicle_FindInstance(name, &v)) || !v || FAILED(qorVehicle_GetAABB(v, &lo, &hi)) ||
      FAILED(qorVehicle_GetInstanceCoords(v, right, up, forward, at)))
    return {};
  std::vector<Point> corners;
  for (float x : {lo.x, hi.x})
    for (float y : {lo.y, hi.y})
      for (float z : {lo.z, hi.z})
        corners.push_back(Point{at[0] + right[0] * x + up[0] * y + forward[0] * z,
                                at[2] + right[2] * x + up[2] * y + forward[2] * z});
  std::sort(corners.begin(), corners.end(), [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.z < b.z); });
  auto turn = [](const Point& o, const Point& a, const Point& b) { return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x); };
  std::vector<Point> hull(corners.size() * 2);
  size_t k = 0;
  for (size_t i = 0; i < corners.size(); ++i) {
    while (k >= 2 && turn(hull[k - 2], hull[k - 1], corners[i]) <= 0) --k;
    hull[k++] = corners[i];
  }
  for (size_t i = corners.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && turn(hull[k - 2], hull[k - 1], corners[i]) <= 0) --k;
    hull[k++] = corners[i];
  }
  hull.resize(k - 1);
  return hull;
}

double PointToSegment(const Point& p, const Point& a, const Point& b) {
  const double dx = b.x - a.x, dz = b.z - a.z, l2 = dx * dx + dz * dz;
  const double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.z - a.z) * dz) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - a.x - t * dx, p.z - a.z - t * dz);
}

// Whether some edge of a has all of b on its outer side.
bool Separates(const std::vector<Point>& a, const std::vector<Point>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    const Point &p = a[i], &q = a[(i + 1) % a.size()];
    bool all = true;
    for (const Point& r : b) all = all && (q.x - p.x) * (r.z - p.z) - (q.z - p.z) * (r.x - p.x) < 0;
    if (all) return true;
  }
  return false;
}

// The distance between two convex footprints; 0 where they overlap.
double Clearance(const std::vector<Point>& a, const std::vector<Point>& b) {
  if (!Separates(a, b) && !Separates(b, a)) return 0;
  double least = 1e30;
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<Point>& from = pass ? b : a;
    const std::vector<Point>& to = pass ? a : b;
    for (const Point& p : from)
      for (size_t i = 0; i < to.size(); ++i) least = std::min(least, PointToSegment(p, to[i], to[(i + 1) % to.size()]));
  }
  return least;
}

// Each racer where the physics has stepped it before each of its control
// steps within the frame under way (the seconds of the frame stepped), read
// through the mission's control callback, wrapped.
struct StepPlace {
  float stepped = 0;
  std::vector<Point> footprint;
  float at[3] = {};
};
VehiclePhysicControlCallback g_missionControl = nullptr;
std::vector<StepPlace> g_steps[2];

void MeasureStep(VehicleInstance v, float stepped, float seconds) {
  for (int i = 0; i < 2; ++i) {
    VehicleInstance racer = nullptr;
    if (FAILED(qorVehicle_FindInstance(kNames[i], &racer)) || racer != v) continue;
    StepPlace place{stepped, Footprint(kNames[i]), {}};
    qorVehicle_GetInstanceCoords(v, nullptr, nullptr, nullptr, place.at);
    g_steps[i].push_back(place);
  }
  if (g_missionControl) g_missionControl(v, stepped, seconds);
}

// Before a frame: the control callback the mission handed the physics (once
// it has) wrapped, and the frame's control steps forgotten.
void MeasureControlSteps() {
  const VehiclePhysicControlCallback control = qorVehiclePhysicTest_GetControlCallback();
  if (control != MeasureStep) g_missionControl = control, qorVehiclePhysic_SetControlCallback(MeasureStep);
  g_steps[0].clear(), g_steps[1].clear();
}

// How the frames come: runs of long frames, each followed by a run of short
// ones (a stall and the return to the machine's pace), lengths drawn evenly
// from their ranges. A pattern without long frames is short frames only; one
// whose short and long ranges are the same is even.
struct FramePattern {
  const char* what;
  unsigned seed;
  DWORD shortLeastMs, shortMostMs;  // a short frame's length
  DWORD longLeastMs, longMostMs;    // a long frame's length
  int longRunMost;                  // long frames in a run: 1 to this (0: none)
  int shortRunMost;                 // short frames after a run of long ones: 1 to this
  bool space;                       // Space held from the start
};

// A case as its name says it.
void PrintTo(const FramePattern& p, std::ostream* out) { *out << p.what; }

constexpr DWORD kRunMs = 90000;  // of the clock's time, a run

std::vector<DWORD> FrameLengths(const FramePattern& p, DWORD runMs = kRunMs) {
  std::mt19937 random(p.seed);
  auto between = [&](DWORD least, DWORD most) { return least + DWORD(random() % (most - least + 1)); };
  std::vector<DWORD> ms;
  DWORD total = 0;
  while (total < runMs) {
    const int longs = p.longRunMost > 0 ? 1 + int(random() % unsigned(p.longRunMost)) : 0;
    for (int i = 0; i < longs; ++i) ms.push_back(between(p.longLeastMs, p.longMostMs)), total += ms.back();
    const int shorts = 1 + int(random() % unsigned(p.shortRunMost));
    for (int i = 0; i < shorts; ++i) ms.push_back(between(p.shortLeastMs, p.shortMostMs)), total += ms.back();
  }
  return ms;
}

// Before frame i of a run of the given frames: the control steps measured
// afresh; before the first, Space held as the pattern says and the clock
// taken over, after it the clock moved on by the frame's length, returned (0
// for the first).
DWORD NextFrame(const FramePattern& p, const std::vector<DWORD>& lengths, int i) {
  MeasureControlSteps();
  if (i == 0) {
    if (p.space) demorun::Space(true);
    TakeOverTheClock();
    return 0;
  }
  g_now += lengths[size_t(i - 1)];
  return lengths[size_t(i - 1)];
}

// What a frame left: the footprints' clearance (negative: a racer not there)
// and the centres' distance, where the frame left them and the least over the
// frame's control steps (the two racers at the same seconds of the frame).
struct Gap {
  double clearance = -1, centres = 0;
  double stepClearance = -1, stepCentres = 0;
  bool destroyed = false;  // racer1 not there
};

void LeastOverTheControlSteps(Gap* g) {
  for (const StepPlace& a : g_steps[0])
    for (const StepPlace& b : g_steps[1]) {
      if (a.stepped != b.stepped || a.footprint.empty() || b.footprint.empty()) continue;
      const double clearance = Clearance(a.footprint, b.footprint);
      if (g->stepClearance < 0 || clearance < g->stepClearance)
        g->stepClearance = clearance, g->stepCentres = Apart(a.at, b.at);
    }
}

class DemoPace : public demorun::DemoRun, public ::testing::WithParamInterface<FramePattern> {};

TEST_P(DemoPace, TheHullsFootprintsKeepTheirClearanceOnEveryFrame) {
  const FramePattern& pattern = GetParam();
  const std::vector<DWORD> lengths = FrameLengths(pattern);
  const std::vector<Gap> gaps = PlayWith(
      int(lengths.size()) + 1,
      [&](int i) { NextFrame(pattern, lengths, i); },
      [](const demorun::Picture&) {
        Gap g;
        LeastOverTheControlSteps(&g);
        const std::vector<Point> a = Footprint(kNames[0]), b = Footprint(kNames[1]);
        g.destroyed = a.empty();
        if (a.empty() || b.empty()) return g;
        g.clearance = Clearance(a, b);
        const Seen seen = Look();
        g.centres = Apart(seen.racer[0].at, seen.racer[1].at);
        return g;
      });
  ASSERT_EQ(gaps.size(), lengths.size() + 1);
  double least = 1e30, centres = 0, stepLeast = 1e30, stepCentres = 0;
  size_t where = 0, stepWhere = 0, seenBoth = 0, falls = 0, steps = 0;
  DWORD ms = 0, leastMs = 0, stepMs = 0;
  for (size_t i = 0; i < gaps.size(); ++i) {
    if (i > 0) ms += lengths[i - 1];
    if (i > 0 && gaps[i].destroyed && !gaps[i - 1].destroyed) ++falls;
    if (gaps[i].stepClearance >= 0) {
      ++steps;
      if (gaps[i].stepClearance < stepLeast)
        stepLeast = gaps[i].stepClearance, stepCentres = gaps[i].stepCentres, stepWhere = i, stepMs = ms;
    }
    if (gaps[i].clearance < 0) continue;
    ++seenBoth;
    if (gaps[i].clearance < least) least = gaps[i].clearance, centres = gaps[i].centres, where = i, leastMs = ms;
  }
  std::printf("%s: %zu frames, racer1 fell %zu times; footprints at least %.2f apart (centres %.2f), frame %zu at %u ms "
              "of the clock; at the control steps %.2f (centres %.2f), frame %zu at %u ms\n",
              pattern.what, gaps.size(), falls, least, centres, where, unsigned(leastMs), stepLeast, stepCentres,
              stepWhere, unsigned(stepMs));
  ASSERT_GT(seenBoth, gaps.size() / 2) << "both racers race";
  ASSERT_GT(steps, gaps.size() / 2) << "both racers measured at their control steps";
  EXPECT_GE(least, kLeastClearance) << "at frame " << where << " (" << leastMs << " ms of the clock), after a frame of "
                                     << (where > 0 ? lengths[where - 1] : 0) << " ms";
  EXPECT_GE(stepLeast, kLeastStepClearance) << "at a control step of frame " << stepWhere << " (" << stepMs
                                         << " ms of the clock), a frame of "
                                         << (stepWhere > 0 ? lengths[stepWhere - 1] : 0) << " ms";
}

INSTANTIATE_TEST_SUITE_P(
    Demo, DemoPace,
    ::testing::Values(
        // what, seed, short frames (ms), long frames (ms), long run, short run, Space
        FramePattern{"even 16 ms Space held", 0, 16, 16, 16, 16, 0, 1, true},
        FramePattern{"even 25 ms Space held", 0, 25, 25, 25, 25, 0, 1, true},
        FramePattern{"even 600 ms Space held", 0, 600, 600, 600, 600, 0, 1, true},
        FramePattern{"even 2 s", 0, 2000, 2000, 2000, 2000, 0, 1, false},
        FramePattern{"uneven 300 to 900 ms seed 1 Space held", 1, 300, 900, 300, 900, 0, 1, true},
        FramePattern{"uneven 300 to 900 ms seed 2", 2, 300, 900, 300, 900, 0, 1, false},
        FramePattern{"300 to 900 ms returning to 25 ms seed 3 Space held", 3, 25, 25, 300, 900, 4, 20, true},
        FramePattern{"300 to 900 ms returning to 16 to 40 ms seed 4 Space held", 4, 16, 40, 300, 900, 2, 60, true},
        FramePattern{"1 to 2 s returning to 16 ms seed 5 Space held", 5, 16, 16, 1000, 2000, 2, 40, true},
        FramePattern{"16 ms to 2 s returning to 16 to 100 ms seed 6", 6, 16, 100, 16, 2000, 3, 30, false},
        FramePattern{"16 ms to 2 s returning to 16 to 100 ms seed 7 Space held", 7, 16, 100, 16, 2000, 3, 30, true},
        FramePattern{"100 to 600 ms returning to 50 ms seed 8 Space held", 8, 50, 50, 100, 600, 5, 10, true},
        FramePattern{"2 s after 16 ms seed 9", 9, 16, 16, 2000, 2000, 1, 60, false},
        FramePattern{"2 s after 16 ms seed 10 Space held", 10, 16, 16, 2000, 2000, 1, 60, true}),
    qortest::NameFromWhat());

// The same generator over many seeds: the shapes whose long frames end as the
// racers enter a bend (the leader slowing there, the chaser arriving at its
// pace), with and without Space held. A normal run plays the seeds on which a
// chaser that took the leader to drive on at its pace through such a frame
// came within 0.66 units of it on a drawn frame (seed 4), 0.60 at a control
// step (17) and 0.80 on the shorter long frames (7);
// QOR_DEMO_PACE_SEEDS=FIRST-LAST plays that range instead (by hand: each seed
// is three shapes of 90 s of the clock, each played by both tests).
struct SweepShape {
  const char* what;
  FramePattern frames;
};
constexpr SweepShape kSweepShapes[] = {
    {"300 to 900 ms returning to 16 to 40 ms Space held", {"", 0, 16, 40, 300, 900, 2, 60, true}},
    {"1 to 2 s returning to 16 ms Space held", {"", 0, 16, 16, 1000, 2000, 2, 40, true}},
    {"16 ms to 2 s returning to 16 to 100 ms", {"", 0, 16, 100, 16, 2000, 3, 30, false}},
};
constexpr unsigned kSweepSeeds[] = {4, 7, 17};

constexpr unsigned kMostSweptSeeds = 10000;

std::vector<FramePattern> Sweep() {
  std::vector<unsigned> seeds(std::begin(kSweepSeeds), std::end(kSweepSeeds));
  if (const char* range = std::getenv("QOR_DEMO_PACE_SEEDS")) {
    unsigned first = 0, last = 0;
    char end = 0;
    if (std::sscanf(range, "%u-%u%c", &first, &last, &end) != 2 || last < first || last - first >= kMostSweptSeeds) {
      std::fprintf(stderr, "QOR_DEMO_PACE_SEEDS is '%s'; it takes FIRST-LAST, at most %u seeds (the normal ones are "
                   "played)\n", range, kMostSweptSeeds);
    } else {
      seeds.clear();
      for (unsigned seed = first;; ++seed) {
        seeds.push_back(seed);
        if (seed == last) break;
      }
    }
  }
  // The cases' names live as long as the program.
  static std::vector<std::string> names;
  names.reserve(seeds.size() * std::size(kSweepShapes));
  std::vector<FramePattern> patterns;
  for (const SweepShape& shape : kSweepShapes)
    for (unsigned seed : seeds) {
      names.push_back(std::string(shape.what) + " sweep seed " + std::to_string(seed));
      FramePattern p = shape.frames;
      p.what = names.back().c_str(), p.seed = seed;
      patterns.push_back(p);
    }
  return patterns;
}

INSTANTIATE_TEST_SUITE_P(Sweep, DemoPace, ::testing::ValuesIn(Sweep()), qortest::NameFromWhat());

// The road as the terrain gives it (road 0, a closed ring): its middle line,
// and its half-width, the least distance of its sides' points from that line.
struct Ring {
  std::vector<Point> middle;
  double halfWidth = 0;
  bool Read() {
    D3DVECTOR *curve = nullptr, *left = nullptr, *right = nullptr;
    int count = 0, leftCount = 0, rightCount = 0;
    if (FAILED(qorTerrain_GetRoadCurve3D(0, &curve, &count, nullptr)) || !curve || count < 3 ||
        FAILED(qorTerrain_GetRoadSides3D(0, &left, &leftCount, &right, &rightCount)) || !left || !right)
      return false;
    for (int i = 0; i < count; ++i) middle.push_back(Point{curve[i].x, curve[i].z});
    halfWidth = 1e30;
    for (int i = 0; i < leftCount; ++i) halfWidth = std::min(halfWidth, Off(Point{left[i].x, left[i].z}));
    for (int i = 0; i < rightCount; ++i) halfWidth = std::min(halfWidth, Off(Point{right[i].x, right[i].z}));
    return leftCount > 0 && rightCount > 0;
  }
  // How far p is from the middle line.
  double Off(const Point& p) const {
    double least = 1e30;
    for (size_t i = 0; i < middle.size(); ++i)
      least = std::min(least, PointToSegment(p, middle[i], middle[(i + 1) % middle.size()]));
    return least;
  }
  // How far the furthest point of a footprint is from the middle line (the
  // footprint is convex, and the road's sides run along that line, so its
  // corners are its furthest points).
  double Off(const std::vector<Point>& footprint) const {
    double most = 0;
    for (const Point& p : footprint) most = std::max(most, Off(p));
    return most;
  }
  // The furthest a racer's footprint reached from the middle line where the
  // frame left it and at each of its control steps within the frame.
  double Off(int racer) const {
    double most = Off(Footprint(kNames[racer]));
    for (const StepPlace& step : g_steps[racer]) most = std::max(most, Off(step.footprint));
    return most;
  }
};

// How far a racer's footprint strayed from the road's middle line over a
// frame: where the frame left it and at each of its control steps within the
// frame (-1: not there, or not measured, being pushed by a hit).
struct Stray {
  double off[2] = {-1, -1};
  bool back[2] = {};  // it came back to the race this frame
};

constexpr DWORD kFallEveryMs = 6700;  // of the clock's time, between the destructions
constexpr DWORD kHitMs = 3000;        // a racer pushed by a hit is back on the road within this

// Each racer destroyed in turn from the console, again and again, so that
// each returns at many places round the ring, and races back to its station
// (racer2 returns behind racer1, racer1 ahead of racer2: either way racer2
// catches up at the chase's top pace). On every frame, and at every control
// step, each racer's hull keeps on the road: every point of its footprint
// within the road's half-width of its middle line, measured from the road's
// own points and sides. A racer hit by
// a shell (Space held) or pushed by the other's destruction is not measured
// until it is back on the road.
TEST_P(DemoPace, AReturnedRacerCatchingUpKeepsToTheRoadInEveryBend) {
  const FramePattern& pattern = GetParam();
  const std::vector<DWORD> lengths = FrameLengths(pattern);
  Ring ring;
  DWORD clock = 0, nextFall = kFallEveryMs, hitAt[2] = {};
  float damage[2] = {};
  int falls = 0;
  bool there[2] = {true, true};
  const std::vector<Stray> strays = PlayWith(
      int(lengths.size()) + 1,
      [&](int i) {
        clock += NextFrame(pattern, lengths, i);
        if (clock < nextFall) return;
        nextFall += kFallEveryMs;
        const std::string line = std::string("World:DestroyVehicle ") + kNames[1 - falls++ % 2];
        qorConsole_ExecuteString(line.c_str());
      },
      [&](const demorun::Picture&) {
        if (ring.middle.empty()) ring.Read();
        Stray s;
        const Seen seen = Look();
        for (int k = 0; k < 2; ++k) {
          const Racer& r = seen.racer[k];
          s.back[k] = r.there && !there[k];
          if (!r.there && there[k]) hitAt[1 - k] = clock;  // its destruction's blast pushes the other
          there[k] = r.there;
          if (!r.there) {
            damage[k] = 0;
            continue;
          }
          if (r.damage > damage[k]) hitAt[k] = clock;
          damage[k] = r.damage;
          if (hitAt[k] > 0 && clock - hitAt[k] < kHitMs) continue;
          s.off[k] = ring.Off(k);
        }
        return s;
      });
  ASSERT_EQ(strays.size(), lengths.size() + 1);
  ASSERT_FALSE(ring.middle.empty());
  ASSERT_GT(ring.halfWidth, 2.0);
  // From the first return on (before it, the race's start and the shells'
  // hits are the chase test's).
  double most[2] = {};
  size_t where[2] = {}, returns[2] = {}, measured[2] = {}, afterReturn = 0;
  DWORD ms = 0, mostMs[2] = {}, sinceReturn[2] = {}, returnedMs = 0;
  for (size_t i = 0; i < strays.size(); ++i) {
    if (i > 0) ms += lengths[i - 1];
    for (int k = 0; k < 2; ++k)
      if (strays[i].back[k]) ++returns[k], returnedMs = ms;
    if (returns[0] + returns[1] > 0) ++afterReturn;
    for (int k = 0; k < 2; ++k) {
      if (strays[i].off[k] < 0 || returns[0] + returns[1] == 0) continue;
      ++measured[k];
      if (strays[i].off[k] > most[k])
        most[k] = strays[i].off[k], where[k] = i, mostMs[k] = ms, sinceReturn[k] = ms - returnedMs;
    }
  }
  std::printf("%s: road half-width %.2f; returned %zu and %zu times; from the first return on, racer1 at most %.2f off "
              "the middle line (frame %zu at %u ms, %u ms after the last return), racer2 %.2f (frame %zu at %u ms, %u ms "
              "after the last return)\n",
              pattern.what, ring.halfWidth, returns[0], returns[1], most[0], where[0], unsigned(mostMs[0]),
              unsigned(sinceReturn[0]), most[1], where[1], unsigned(mostMs[1]), unsigned(sinceReturn[1]));
  for (int k = 0; k < 2; ++k) {
    ASSERT_GE(returns[k], 4u) << kNames[k] << " destroyed and back in the race";
    ASSERT_GT(measured[k], afterReturn / 3) << kNames[k] << " measured on the road";
    EXPECT_LE(most[k], ring.halfWidth) << kNames[k] << " off the road at frame " << where[k] << " (" << mostMs[k]
                                       << " ms of the clock)";
  }
}


// The time a frame of the given length steps the world: its length, up to a
// second.
DWORD WorldStep(DWORD frameMs) { return std::min<DWORD>(frameMs, 1000); }

// Where a point stands along the ring's middle line, from its first point.
double AlongRing(const Ring& ring, const Point& p) {
  double least = 1e30, along = 0, start = 0;
  for (size_t i = 0; i < ring.middle.size(); ++i) {
    const Point &a = ring.middle[i], &b = ring.middle[(i + 1) % ring.middle.size()];
    const double length = std::hypot(b.x - a.x, b.z - a.z), d = PointToSegment(p, a, b);
    if (d < least) {
      const double t = length > 0 ? std::clamp(((p.x - a.x) * (b.x - a.x) + (p.z - a.z) * (b.z - a.z)) / (length * length), 0.0, 1.0) : 0.0;
      least = d, along = start + t * length;
    }
    start += length;
  }
  return along;
}
double RingLength(const Ring& ring) {
  double length = 0;
  for (size_t i = 0; i < ring.middle.size(); ++i) {
    const Point &a = ring.middle[i], &b = ring.middle[(i + 1) % ring.middle.size()];
    length += std::hypot(b.x - a.x, b.z - a.z);
  }
  return length;
}

// A racer destroyed from the console and back on the road 1.5 s later, on
// frames of a given pattern: after each return of either racer (the one the
// case destroys, and racer1 whenever racer2's shells destroy it), the chase is
// back at its station, the centres within kStation units, within kBackWithin
// of the world's time; the returned racer keeps to the road all the way
// there (every point of its footprint within the road's half-width of its
// middle line, where the frames leave it and at every control step); both
// then race at their pace
// (at least kRacePace units along the road a second of the world's time over
// the kPaceWindow after), and the hulls never touch. A racer jolted by a
// shell's hit (Space held) is measured on the road again once it is back on
// it, kHitMs after the hit at the earliest; a hit on the way does not excuse
// the return from kBackWithin. A fall before the station, or
// the run's end, leaves a return unmeasured unless kBackWithin has passed.
constexpr double kStation = 8.0;       // units between the centres
constexpr DWORD kBackWithin = 10000;   // ms of the world's time
constexpr double kRacePace = 15.0;     // units a second
constexpr DWORD kPaceWindow = 2000;    // ms of the world's time
constexpr DWORD kReturnRun = 52000;    // ms of the world's time, a run
constexpr DWORD kFallsAt[2] = {8000, 30000};  // ms of the world's time: the case's racer destroyed

struct ReturnCase {
  const char* what;
  int racer;  // the one destroyed
  FramePattern frames;
};
void PrintTo(const ReturnCase& c, std::ostream* out) { *out << c.what; }

// What a frame left of the racers for the returns' measures.
struct ReturnFrame {
  DWORD world = 0;  // ms of the world's time at the frame's end
  bool there[2] = {};
  Point at[2] = {};
  double off[2] = {-1, -1};  // the footprint from the road's middle line, the most over the frame's control steps too
  double clearance = -1;     // the footprints', the least over the frame and its control steps (-1: one not there)
  float damage[2] = {};
};

class DemoReturn : public demorun::DemoRun, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(DemoReturn, TheChaseIsBackAtItsStationAfterEveryReturnAndRacesOnAtItsPace) {
  const ReturnCase& run = GetParam();
  std::vector<DWORD> lengths = FrameLengths(run.frames, 4 * kReturnRun);
  {
    DWORD world = 0;
    size_t n = 0;
    while (n < lengths.size() && world < kReturnRun) world += WorldStep(lengths[n++]);
    lengths.resize(n);
  }
  Ring ring;
  DWORD world = 0;
  size_t fallen = 0;
  const std::vector<ReturnFrame> frames = PlayWith(
      int(lengths.size()) + 1,
      [&](int i) {
        NextFrame(run.frames, lengths, i);
        if (i > 0) world += WorldStep(lengths[size_t(i - 1)]);
        if (fallen < 2 && world >= kFallsAt[fallen]) {
          ++fallen;
          const std::string line = std::string("World:DestroyVehicle ") + kNames[run.racer];
          qorConsole_ExecuteString(line.c_str());
        }
      },
      [&](const demorun::Picture&) {
        if (ring.middle.empty()) ring.Read();
        ReturnFrame f;
        f.world = world;
        const Seen seen = Look();
        for (int k = 0; k < 2; ++k) {
          f.there[k] = seen.racer[k].there;
          if (!f.there[k]) continue;
          f.at[k] = Point{seen.racer[k].at[0], seen.racer[k].at[2]};
          f.damage[k] = seen.racer[k].damage;
          f.off[k] = ring.Off(k);
        }
        const std::vector<Point> a = Footprint(kNames[0]), b = Footprint(kNames[1]);
        if (!a.empty() && !b.empty()) {
          Gap g;
          LeastOverTheControlSteps(&g);
          f.clearance = Clearance(a, b);
          if (g.stepClearance >= 0) f.clearance = std::min(f.clearance, g.stepClearance);
        }
        return f;
      });
  ASSERT_EQ(frames.size(), lengths.size() + 1);
  ASSERT_FALSE(ring.middle.empty());
  const double round = RingLength(ring);
  double leastClearance = 1e30;
  for (const ReturnFrame& f : frames)
    if (f.clearance >= 0) leastClearance = std::min(leastClearance, f.clearance);
  EXPECT_GT(leastClearance, 0.0) << "the hulls touch";
  size_t whole[2] = {};
  // The shells' hits on racer1 (Space held), after its first return.
  int hits = 0;
  DWORD firstBack = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    if (firstBack == 0 && frames[i].there[0] && !frames[i - 1].there[0]) firstBack = frames[i].world;
    hits += firstBack > 0 && frames[i].there[0] && frames[i - 1].there[0] && frames[i].damage[0] > frames[i - 1].damage[0];
  }
  std::printf("%s: road half-width %.2f; footprints at least %.2f apart;", run.what, ring.halfWidth, leastClearance);
  if (firstBack > 0)
    std::printf(" racer1 hit %d times in the %.0f s after its first return;", hits, (frames.back().world - firstBack) / 1000.0);
  for (size_t i = 1; i < frames.size(); ++i) {
    int k = 0;
    while (k < 2 && !(frames[i].there[k] && !frames[i - 1].there[k])) ++k;
    if (k == 2) continue;
    // Back on the road at frame i: followed until the chase is at its station
    // or a racer falls.
    const DWORD back = frames[i].world;
    double mostOff = 0;
    // A racer jolted by a hit (Space held) is not measured on the road from
    // the hit until kHitMs later and back on it.
    DWORD hit = 0;
    size_t j = i, station = 0;
    for (; j < frames.size() && frames[j].there[0] && frames[j].there[1]; ++j) {
      const ReturnFrame& f = frames[j];
      if (j > i && f.damage[k] > frames[j - 1].damage[k]) hit = f.world;
      if (hit > 0 && f.world - hit >= kHitMs && f.off[k] <= ring.halfWidth) hit = 0;
      if (hit == 0) mostOff = std::max(mostOff, f.off[k]);
      if (std::hypot(f.at[0].x - f.at[1].x, f.at[0].z - f.at[1].z) <= kStation) {
        station = j;
        break;
      }
    }
    if (station == 0 && j < frames.size()) {
      // A racer fell again first: this return is not followed to its end.
      std::printf(" %s back at %.1f s, not at its station when one fell again at %.1f s (%.1f s);", kNames[k],
                  back / 1000.0, frames[j].world / 1000.0, (frames[j].world - back) / 1000.0);
      if (frames[j].world - back > kBackWithin)
        ADD_FAILURE() << kNames[k] << " back at " << back << " ms: no station";
      continue;
    }
    if (station == 0) {
      // The run ended first.
      std::printf(" %s back at %.1f s, not at its station by the run's end (%.1f s);", kNames[k], back / 1000.0,
                  (frames.back().world - back) / 1000.0);
      if (frames.back().world - back > kBackWithin)
        ADD_FAILURE() << kNames[k] << " back at " << back << " ms of the world's time: never at its station";
      continue;
    }
    const DWORD took = frames[station].world - back;
    EXPECT_LE(took, kBackWithin) << kNames[k] << " back at " << back << " ms of the world's time";
    EXPECT_LE(mostOff, ring.halfWidth) << kNames[k] << " off the road after its return at " << back << " ms";
    // The pace after: along the road over the window, while both race.
    double raced[2] = {};
    DWORD window = 0;
    size_t m = station + 1;
    for (; m < frames.size() && window < kPaceWindow && frames[m].there[0] && frames[m].there[1]; ++m) {
      window += frames[m].world - frames[m - 1].world;
      for (int r = 0; r < 2; ++r) {
        double d = AlongRing(ring, frames[m].at[r]) - AlongRing(ring, frames[m - 1].at[r]);
        if (d < -round / 2) d += round;
        if (d > round / 2) d -= round;
        raced[r] += d;
      }
    }
    std::printf(" %s back at %.1f s, at its station %.1f s later, %.2f at most off the middle line", kNames[k],
                back / 1000.0, took / 1000.0, mostOff);
    if (window >= kPaceWindow) {
      ++whole[k];
      const double pace[2] = {raced[0] * 1000.0 / window, raced[1] * 1000.0 / window};
      std::printf(", then %.1f and %.1f units a second", pace[0], pace[1]);
      for (int r = 0; r < 2; ++r)
        EXPECT_GE(pace[r], kRacePace) << kNames[r] << " after " << kNames[k] << "'s return at " << back << " ms";
    }
    std::printf(";");
  }
  std::printf("\n");
  EXPECT_GE(whole[run.racer], 1u) << kNames[run.racer] << " back at its station and racing on after a return";
}

// Each pattern with each racer destroyed: even frames of 16 to 40 ms, of 600
// ms and of 2 s, uneven ones of 300 to 900 ms and 2 s frames after runs of
// 16 ms ones, with and without Space held.
constexpr FramePattern kEven16{"", 0, 16, 16, 16, 16, 0, 1, false};
constexpr FramePattern kEven20{"", 0, 20, 20, 20, 20, 0, 1, false};
constexpr FramePattern kEven25{"", 0, 25, 25, 25, 25, 0, 1, true};
constexpr FramePattern kEven33{"", 0, 33, 33, 33, 33, 0, 1, false};
constexpr FramePattern kEven40{"", 0, 40, 40, 40, 40, 0, 1, true};
constexpr FramePattern kEven600{"", 0, 600, 600, 600, 600, 0, 1, true};
constexpr FramePattern kUneven{"", 11, 300, 900, 300, 900, 0, 1, false};
constexpr FramePattern kEven2s{"", 0, 2000, 2000, 2000, 2000, 0, 1, false};
constexpr FramePattern kLongAfterShort{"", 12, 16, 16, 2000, 2000, 1, 60, false};
constexpr FramePattern Held(FramePattern p) { return p.space = true, p; }

INSTANTIATE_TEST_SUITE_P(
    Demo, DemoReturn,
    ::testing::Values(ReturnCase{"racer1 on even 16 ms frames", 0, kEven16},
                      ReturnCase{"racer2 on even 16 ms frames", 1, kEven16},
                      ReturnCase{"racer1 on even 20 ms frames", 0, kEven20},
                      ReturnCase{"racer2 on even 20 ms frames Space held", 1, Held(kEven20)},
                      ReturnCase{"racer1 on even 25 ms frames Space held", 0, kEven25},
                      ReturnCase{"racer2 on even 25 ms frames Space held", 1, kEven25},
                      ReturnCase{"racer1 on even 33 ms frames", 0, kEven33},
                      ReturnCase{"racer2 on even 33 ms frames", 1, kEven33},
                      ReturnCase{"racer1 on even 40 ms frames Space held", 0, kEven40},
                      ReturnCase{"racer2 on even 40 ms frames Space held", 1, kEven40},
                      ReturnCase{"racer1 on even 600 ms frames Space held", 0, kEven600},
                      ReturnCase{"racer2 on even 600 ms frames Space held", 1, kEven600},
                      ReturnCase{"racer1 on uneven 300 to 900 ms frames", 0, kUneven},
                      ReturnCase{"racer2 on uneven 300 to 900 ms frames Space held", 1, Held(kUneven)},
                      ReturnCase{"racer1 on even 2 s frames", 0, kEven2s},
                      ReturnCase{"racer2 on even 2 s frames", 1, kEven2s},
                      ReturnCase{"racer1 on 2 s frames after 16 ms ones", 0, kLongAfterShort},
                      ReturnCase{"racer2 on 2 s frames after 16 ms ones Space held", 1, Held(kLongAfterShort)}),
    qortest::NameFromWhat());

// The camera around a fall and a return: a racer followed in a view of its
// own (the chase camera or its own eye point) falls (to damage, as the other's
// shells do it, or from the console); the free camera that stands in while it
// is away is beside the road, out of every racer's path; on its return the
// view it had shows it from behind (the chase camera) or from itself, from the
// first frame drawn in it, never from inside a hull. V pressed while it is away
// makes racer1 current, and F after the return gives back the view that was
// on, in which racer1 is then seen.
struct ViewCase {
  const char* what;
  int racer;      // the one followed, which falls
  int32_t view;   // its view
  bool console;   // destroyed from the console, else by damage
  DWORD frameMs;  // every frame's length
  bool switchTo;  // V pressed while it is away (the fallen one is racer2), F after its return
};
void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.what; }

constexpr DWORD kFollowAt = 2000, kFallAt = 4000, kVAt = 5000, kFAt = 7500, kViewRun = 9000;  // ms of the world's time
constexpr double kHalfLength = 2.5;  // the sample hull's, units
constexpr double kOutOfReach = 4.0;  // units from a racer's centre: beyond its hull's corners
// The chase camera's spring pulls it towards a place kChaseBehind units
// behind the vehicle's centre (the world's default, World:IcReport); behind a
// vehicle on its way it rides further back, by an amount in proportion to the
// vehicle's speed on frames of one length (the spring is linear). That
// proportion is measured in the run itself, in the second before the fall, as
// the spring rides behind the same racer on the same frames; on the return
// the camera rides within kRideSlack of where it rides at the racer's speed
// through the first second, never zooming out (or in) from a place of its
// own.
constexpr double kChaseBehind = 5.0;
constexpr double kRideSlack = 1.0;  // units

struct ViewFrame {
  DWORD world = 0;
  Seen seen;
  float forward[2][3] = {};
  float speed[2] = {};  // units a second, on the ground
  bool leader = false;  // racer1 is the current vehicle
};

class DemoReturnView : public demorun::DemoRun, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(DemoReturnView, TheStandInIsBesideTheRoadAndTheViewIsBackBehindTheReturnedRacer) {
  const ViewCase& run = GetParam();
  const int frames = int(kViewRun / WorldStep(run.frameMs)) + 1;
  Ring ring;
  DWORD world = 0;
  const std::vector<ViewFrame> seen = PlayWith(
      frames,
      [&](int i) {
        if (i == 0) return TakeOverTheClock();
        g_now += run.frameMs;
        const DWORD before = world;
        world += WorldStep(run.frameMs);
        auto at = [&](DWORD ms) { return before < ms && world >= ms; };
        if (at(kFollowAt)) {
          const std::string line = std::string("World:SelectVehicle ") + kNames[run.racer];
          qorConsole_ExecuteString(line.c_str());
          qorWorld_SetCameraMode(run.view);
        }
        if (at(kFallAt)) {
          VehicleInstance racer = nullptr;
          const std::string line = std::string("World:DestroyVehicle ") + kNames[run.racer];
          if (run.console) qorConsole_ExecuteString(line.c_str());
          else if (SUCCEEDED(qorVehicle_FindInstance(kNames[run.racer], &racer)) && racer) qorVehicle_AddDamage(racer, 1000000);
        }
        if (run.switchTo && at(kVAt)) qorConsole_ExecuteString("World:SelectVehicle racer1");
        if (run.switchTo && at(kFAt)) qorConsole_ExecuteString("World:ToggleFreeCamera");
      },
      [&](const demorun::Picture&) {
        if (ring.middle.empty()) ring.Read();
        ViewFrame f;
        f.world = world;
        f.seen = Look();
        for (int k = 0; k < 2; ++k) {
          VehicleInstance v = nullptr, current = nullptr;
          if (FAILED(qorVehicle_FindInstance(kNames[k], &v)) || !v) continue;
          qorVehicle_GetInstanceCoords(v, nullptr, nullptr, f.forward[k], nullptr);
          VehicleInstPhysicData* record = nullptr;
          if (SUCCEEDED(qorVehicle_GetVehicleInstPhysicData(v, &record)) && record)
            f.speed[k] = std::hypot(record->velocity[0], record->velocity[2]);
          if (k == 0) f.leader = SUCCEEDED(qorWorld_GetCurrentVehicle(&current)) && current == v;
        }
        return f;
      });
  ASSERT_EQ(seen.size(), size_t(frames));
  ASSERT_FALSE(ring.middle.empty());
  const int fallen = run.racer, other = 1 - run.racer;
  // How far the chase camera rides beyond kChaseBehind for each unit a
  // second of the racer's speed, in the second before the fall.
  auto ride = [&](const ViewFrame& f) {
    const float* at = f.seen.racer[fallen].at;
    return std::hypot(double(f.seen.eye[0]) - at[0], double(f.seen.eye[2]) - at[2]);
  };
  double perSpeed = 0;
  int rideFrames = 0;
  for (const ViewFrame& f : seen)
    if (run.view == QORWORLD_CAMERA_CHASE && f.world + 1000 >= kFallAt && f.world < kFallAt &&
        f.seen.camera == QORWORLD_CAMERA_CHASE && f.speed[fallen] > 1)
      perSpeed += (ride(f) - kChaseBehind) / f.speed[fallen], ++rideFrames;
  if (rideFrames > 0) perSpeed /= rideFrames;
  size_t away = 0, inView = 0;
  DWORD backAt = 0;
  double leastOff = 1e30, leastFromRacer = 1e30, leastBehind = 1e30, mostOffRide = 0, rideAtWorst = 0, wanted = 0;
  for (size_t i = 1; i < seen.size(); ++i) {
    const ViewFrame& f = seen[i];
    const Point eye{f.seen.eye[0], f.seen.eye[2]};
    if (f.world >= kFallAt && !f.seen.racer[fallen].there) {
      // The stand-in: the free camera, off the road and clear of the racer that races on.
      ++away;
      EXPECT_EQ(f.seen.camera, QORWORLD_CAMERA_FREE) << "frame " << i;
      leastOff = std::min(leastOff, ring.Off(eye) - ring.halfWidth);
      if (f.seen.racer[other].there)
        leastFromRacer = std::min(leastFromRacer, double(std::hypot(eye.x - f.seen.racer[other].at[0], eye.z - f.seen.racer[other].at[2])));
      continue;
    }
    // Back, in its view, for a second: the frames drawn in its view (the view
    // of a frame is set before the mission's tick, which brings it back).
    const Seen& before = seen[i - 1].seen;
    if (f.world <= kFallAt || run.switchTo || before.camera != run.view || !before.racer[fallen].there) continue;
    if (backAt == 0) backAt = f.world;
    if (f.world > backAt + 1000) continue;
    ++inView;
    const float* at = f.seen.racer[fallen].at;
    const float* d = f.forward[fallen];
    const double dl = std::hypot(d[0], d[2]);
    const double along = ((eye.x - at[0]) * d[0] + (eye.z - at[2]) * d[2]) / dl;
    if (run.view == QORWORLD_CAMERA_CHASE) {
      leastBehind = std::min(leastBehind, -along - kHalfLength);
      const double rides = kChaseBehind + perSpeed * f.speed[fallen];
      if (std::fabs(ride(f) - rides) > mostOffRide) mostOffRide = std::fabs(ride(f) - rides), rideAtWorst = ride(f), wanted = rides;
      EXPECT_GE(std::hypot(eye.x - f.seen.racer[other].at[0], eye.z - f.seen.racer[other].at[2]), kOutOfReach)
          << "the chase camera in " << kNames[other] << "'s hull, frame " << i;
    } else {
      EXPECT_LT(std::hypot(eye.x - at[0], eye.z - at[2]), kHalfLength) << "its own view, frame " << i;
    }
  }
  std::printf("%s: road half-width %.2f; %zu frames away, the stand-in at least %.2f beyond the road's side and %.2f from "
              "%s's centre",
              run.what, ring.halfWidth, away, leastOff, leastFromRacer, kNames[other]);
  if (run.view == QORWORLD_CAMERA_CHASE && inView > 0)
    std::printf("; %zu frames back in its view, the chase camera at least %.2f behind its hull; before the fall it rode "
                "%.3f units further back than %.0f for each unit a second of its speed, after the return at most %.2f "
                "from where that places it (%.2f for %.2f)",
                inView, leastBehind, perSpeed, kChaseBehind, mostOffRide, rideAtWorst, wanted);
  std::printf("\n");
  ASSERT_GT(away, 0u) << "the racer fell";
  EXPECT_GT(leastOff, 0.0) << "the free camera stands on the road";
  if (leastFromRacer < 1e30) {
    EXPECT_GE(leastFromRacer, kOutOfReach) << kNames[other] << " drives through the free camera";
  }
  const ViewFrame& last = seen.back();
  if (run.switchTo) {
    EXPECT_TRUE(last.leader) << "racer1, made current while racer2 was away, stays current";
    EXPECT_EQ(last.seen.camera, run.view) << "F gives back the view that was on";
    return;
  }
  ASSERT_GT(inView, 0u) << "back in its view";
  if (run.view == QORWORLD_CAMERA_CHASE) {
    EXPECT_GE(leastBehind, 0.0) << "the chase camera behind the returned racer's hull";
    ASSERT_GT(rideFrames, 0) << "the chase camera measured behind the racer before its fall";
    EXPECT_LE(mostOffRide, kRideSlack) << "the chase camera rides " << rideAtWorst << " behind the returned racer's centre, "
                                        << "where it rides " << wanted << " behind it at its speed";
  }
  EXPECT_EQ(last.seen.camera, run.view);
}

INSTANTIATE_TEST_SUITE_P(
    Demo, DemoReturnView,
    ::testing::Values(
        ViewCase{"racer2 in the chase view by damage on 20 ms frames", 1, QORWORLD_CAMERA_CHASE, false, 20, false},
        ViewCase{"racer2 in the chase view from the console on 16 ms frames", 1, QORWORLD_CAMERA_CHASE, true, 16, false},
        ViewCase{"racer2 in the chase view from the console on 600 ms frames", 1, QORWORLD_CAMERA_CHASE, true, 600, false},
        ViewCase{"racer1 in the chase view by damage on 20 ms frames", 0, QORWORLD_CAMERA_CHASE, false, 20, false},
        ViewCase{"racer1 in the chase view from the console on 2 s frames", 0, QORWORLD_CAMERA_CHASE, true, 2000, false},
        ViewCase{"racer2 in its own view by damage on 25 ms frames", 1, QORWORLD_CAMERA_EYEPOINT, false, 25, false},
        ViewCase{"racer2 in the chase view by damage then V and F", 1, QORWORLD_CAMERA_CHASE, false, 20, true},
        ViewCase{"racer2 in the chase view from the console then V and F", 1, QORWORLD_CAMERA_CHASE, true, 20, true},
        ViewCase{"racer2 in its own view by damage then V and F", 1, QORWORLD_CAMERA_EYEPOINT, false, 20, true}),
    qortest::NameFromWhat());

}  // namespace
