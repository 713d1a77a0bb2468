// The calculator's model: simulation steps per second (Step and Commit at
// 0.005 s under steering and throttle), and whole Traces-page runs. Beside the
// model, in the same run, a plain loop does the same arithmetic on loose
// floats: "vs_baseline" is the plain loop's time over the model's (higher is
// better; 1 means equal).
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

#include "qor/calculator/form.h"
#include "qor/calculator/physic.h"

namespace {

using namespace qorcalc;

double ThreadNanos() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

const int kStepsPerBatch = 1000;

// The model's step in flat code: the same forces, accelerations and updates.
struct Plain {
  float px = 0, py = 0, vx = 0, vy = 0, yaw = 0, rate = 0, t = 0;
  void Step(const float* p, float steer, float throttle) {
    const float dt = 0.005f;
    float w0 = rate;
    const float sinYaw = std::sin(yaw), cosYaw = std::cos(yaw);
    float fx = sinYaw, fy = cosYaw, sx = cosYaw, sy = -sinYaw;
    float vf = vx * fx + vy * fy, vs = vx * sx + vy * sy;
    float ff = throttle != 0 ? throttle * p[kForce] - vf * p[kAccelDamp] : -vf * p[kBrakeDamp];
    float fs = -vs * p[kStrafeDamp];
    float alpha = steer * p[kYawAccel] - w0 * p[kYawDamp] + vf * p[kYawStabilizer] * vs;
    float ax = (ff * fx + fs * sx) / p[kMass], ay = (ff * fy + fs * sy) / p[kMass];
    px += dt * (dt * ax / 2 + vx);
    py += dt * (dt * ay / 2 + vy);
    yaw += dt * (dt * alpha / 2 + rate);
    vx += dt * ax;
    vy += dt * ay;
    rate += dt * alpha;
    t += dt;
  }
};

void BM_PhysicSteps(benchmark::State& state) {
  CalculatorForm form;
  TPhysic model;
  model.SetParams(form.params);
  int64_t steps = 0;
  double start = ThreadNanos();
  for (auto _ : state) {
    for (int i = 0; i < kStepsPerBatch; ++i) {
      model.Step(TPhysic::kTimeStep, 0.3f, 1);
      model.Commit();
    }
    benchmark::DoNotOptimize(model.committed.position);
    steps += kStepsPerBatch;
  }
  const double oursNs = (ThreadNanos() - start) / double(steps ? steps : 1);

  Plain plain;
  int64_t plainSteps = 0;
  start = ThreadNanos();
  double now = start;
  do {
    for (int i = 0; i < kStepsPerBatch; ++i) plain.Step(form.params, 0.3f, 1);
    benchmark::DoNotOptimize(plain);
    plainSteps += kStepsPerBatch;
    now = ThreadNanos();
  } while (now - start < 2e8);
  const double plainNs = (now - start) / double(plainSteps);
  // Both ran the same motion: a model that drifted from the plain arithmetic is no result.
  Plain check;
  TPhysic again;
  again.SetParams(form.params);
  for (int i = 0; i < 1000; ++i) {
    check.Step(form.params, 0.3f, 1);
    again.Step(TPhysic::kTimeStep, 0.3f, 1);
    again.Commit();
  }
  if (std::fabs(check.py - again.committed.position.y) > 1e-3f) state.SkipWithError("model and baseline differ");

  state.SetItemsProcessed(steps);
  state.counters["steps_per_second"] = 1e9 / oursNs;
  state.counters["baseline_steps_per_second"] = 1e9 / plainNs;
  state.counters["vs_baseline"] = plainNs / oursNs;
}
BENCHMARK(BM_PhysicSteps);

// Entering the Traces page: two turning runs from 100 km/h, each to the
// quarter turn, with their series.
void BM_TracesPage(benchmark::State& state) {
  CalculatorForm form;
  form.OnShow();
  int64_t steps = 0;
  for (auto _ : state) {
    form.OnPageChange(CalculatorForm::kTraces);
    steps += (int64_t)form.series[3].points.size() * 26;
    benchmark::DoNotOptimize(form.results);
  }
  state.counters["steps_per_second"] = benchmark::Counter((double)steps, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TracesPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
