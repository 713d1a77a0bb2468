// The vehicle update (qorVehiclePhysic_Update: behaviours and the integration
// step with six ground queries a substep) for 1, 10 and 100 vehicles (and 500
// with QOR_BENCH_LARGE=1) at frame times of 16.7, 33 and 1000 ms over a
// 513 x 513 noise height field (2 units between samples, heights 0..40).
//
// Beside it in the same run, Bullet's btRaycastVehicle drives the same number
// of vehicles over the same ground as a btHeightfieldTerrainShape, stepped at
// 1/60 s with the same frame times: for about 0.2 s of its own time (at least
// three frames; ours runs at least 0.2 s too), or with QOR_BENCH_LARGE=1 for
// as many frames as ours ran (ours for Google Benchmark's usual 0.5 s). Both sides are counted per vehicle and substep:
// "us_per_vehicle_substep" is ours, "baseline_us" Bullet's, and "vs_baseline"
// Bullet's time over ours (higher is better; 2 means half). Each run's label
// says which ground each side drives on. Without Bullet the baseline is left
// out.
//
// BM_VehicleUpdate: ours asks a surface callback over the samples (the
// field's two triangles per square), Bullet gets the same samples.
// BM_VehicleUpdateOnTerrain: ours asks the terrain runtime (qorTerrain_Pick on
// a terrain the builder made from the samples, 16 x 16 cells, as the world's
// surface callback does); Bullet gets that terrain's ground, picked at every
// sample point ("terrain_vs_field_max" is its largest distance from the
// samples the terrain was built from).
// Run headless: QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen qorVehiclePhysicBench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/model_folder.h"
#include "model/model_file_writer.h"
#include "../tools/terraingen/height_noise.h"
#include "qor/effect/effect.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/terrain/builder.h"
#include "qor/terrain/terrain.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "support/temp_folder.h"

#ifdef QOR_BENCH_BULLET
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#endif

namespace {

constexpr int kSamples = 513;
constexpr float kSpacing = 2.0f;
constexpr float kHalf = kSpacing * (kSamples - 1) / 2;  // the field spans -512..512
constexpr float kTop = 40.0f;

double ThreadNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// The noise field in metres, row = z, column = x.
const std::vector<float>& Field() {
  static const std::vector<float> field = [] {
    const std::vector<uint16_t> raw = terraingen::NoiseField(7, kSamples);
    std::vector<float> out(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) out[i] = float(raw[i]) / 65535.0f * kTop;
    return out;
  }();
  return field;
}

bool Large() { return std::getenv("QOR_BENCH_LARGE") != nullptr; }

// The ground under x, z on the two triangles per square of a field of
// kSamples² heights, with the triangle's normal.
void SampledSurface(const std::vector<float>& f, float x, float z, float* height, float* normal, uint32_t* flags) {
  float fx = (x + kHalf) / kSpacing, fz = (z + kHalf) / kSpacing;
  fx = fx < 0 ? 0 : fx > kSamples - 1.001f ? kSamples - 1.001f : fx;
  fz = fz < 0 ? 0 : fz > kSamples - 1.001f ? kSamples - 1.001f : fz;
  const int ix = int(fx), iz = int(fz);
  const float tx = fx - float(ix), tz = fz - float(iz);
  const float h00 = f[size_t(iz) * kSamples + ix], h10 = f[size_t(iz) * kSamples + ix + 1];
  const float h01 = f[size_t(iz + 1) * kSamples + ix], h11 = f[size_t(iz + 1) * kSamples + ix + 1];
  float dx, dz;
  if (tx + tz <= 1) {
    dx = h10 - h00, dz = h01 - h00;
    *height = h00 + dx * tx + dz * tz;
  } else {
    dx = h11 - h01, dz = h11 - h10;
    *height = h11 + dx * (tx - 1) + dz * (tz - 1);
  }
  const float nx = -dx / kSpacing, nz = -dz / kSpacing, length = std::sqrt(nx * nx + 1 + nz * nz);
  normal[0] = nx / length, normal[1] = 1 / length, normal[2] = nz / length;
  *flags = QORTERRAIN_SURFACE_GROUND;
}

// The world's surface callback over the samples.
void FieldSurface(float x, float z, float* height, float* normal, uint32_t* flags) {
  SampledSurface(Field(), x, z, height, normal, flags);
}

// The ground from the terrain runtime.
void TerrainSurface(float x, float z, float* height, float* normal, uint32_t* flags) {
  D3DVECTOR point{0, 0, 0}, n{0, 1, 0};
  int surface = 1;
  qorTerrain_Pick(x, z, &point, &n, &surface);
  *height = point.y;
  normal[0] = n.x, normal[1] = n.y, normal[2] = n.z;
  *flags = uint32_t(surface);
}

// The ground of the selected terrain at every sample point, row = z.
std::vector<float> TerrainField() {
  std::vector<float> out(size_t(kSamples) * kSamples);
  for (int row = 0; row < kSamples; ++row)
    for (int column = 0; column < kSamples; ++column) {
      D3DVECTOR point{0, 0, 0}, normal{0, 1, 0};
      qorTerrain_Pick(-kHalf + kSpacing * float(column), -kHalf + kSpacing * float(row), &point, &normal, nullptr);
      out[size_t(row) * kSamples + column] = point.y;
    }
  return out;
}

// The terrain built from the field's samples; selected. Null when it cannot be built.
TerrainHandle BuildTerrain() {
  const std::vector<uint16_t> raw = terraingen::NoiseField(7, kSamples);
  if (FAILED(qorTerrain_Initialize())) return nullptr;
  const float size = kSpacing * (kSamples - 1);
  bool ok = SUCCEEDED(qorTerrain_BeginTerrain("bench"));
  ok = ok && SUCCEEDED(qorTerrain_HeightFieldSize(size, size, 0.0f, kTop));
  ok = ok && SUCCEEDED(qorTerrain_HeightFieldBitmap(kSamples, kSamples, 0, 16, raw.data()));
  ok = ok && SUCCEEDED(qorTerrain_Cells(16, 16));
  ok = ok && SUCCEEDED(qorTerrain_Tolerance(0.0f, size / 16.0f / 4.0f, 1.0f));
  ok = ok && SUCCEEDED(qorTerrain_Frustrum(60.0f, 1.0f, 800.0f, 20.0f));
  TerrainHandle terrain = nullptr;
  ok = ok && SUCCEEDED(qorTerrain_EndTerrain(&terrain)) && terrain;
  if (ok && SUCCEEDED(qorTerrain_SelectTerrain(terrain))) return terrain;
  if (terrain) qorTerrain_CloseHandle(terrain);
  qorTerrain_Finalize();
  return nullptr;
}

// Start positions: a square grid 40 units apart around the middle.
void StartAt(int i, int count, float* x, float* z) {
  const int side = int(std::ceil(std::sqrt(double(count))));
  *x = (float(i % side) - 0.5f * float(side - 1)) * 40.0f;
  *z = (float(i / side) - 0.5f * float(side - 1)) * 40.0f;
}

int OurSubsteps(float dt) { return int(std::ceil(double(dt) / double(0.01f))); }

// The vehicle module with physics, a type "Car" with a 2 x 1 x 4 hull, and
// count vehicles driving in circles (full cruise, some yaw).
struct Ours {
  bool ok = false;
  std::filesystem::path folder;
  std::vector<VehicleInstance> vehicles;

  explicit Ours(int count, VehicleSurfaceCallback surface = FieldSurface) {
    folder = qortest::MakeTempFolder("qorvphysicbench_");
    modeltest::Model m = qorbench::PlainModel();
    m.renderables.push_back(modeltest::MeshOf("Body", {modeltest::Box(-1, -0.5f, -2, 1, 0.5f, 2, 0)}));
    if (!qorbench::WriteModelFile(folder / "carhull.qorModel", m)) return;
    qorConsole_Initialize();
    qorConsole_EnableInvisibleOutput(1);
    qor3DAPI_Initialize();
    qorbench::AddTextureFolder(folder);
    qorEffect_Initialize();
    qorVehicleDoor door{};
    qorVehiclePhysic_FillVehicleDoor(&door);
    qorVehicle_ConnectModules(&door);
    if (FAILED(qorVehicle_Initialize())) return;
    ok = SUCCEEDED(qorVehicle_BeginVehicle("Car")) && SUCCEEDED(qorVehicle_Hull("carhull")) &&
         SUCCEEDED(qorVehicle_EndVehicle());
    qorVehicle_SetSurfaceCallback(surface);
    for (int i = 0; ok && i < count; ++i) {
      VehicleInstance v = nullptr;
      ok = SUCCEEDED(qorVehicle_CreateInstance("Car", ("car" + std::to_string(i)).c_str(), &v));
      float x, z, h, n[3];
      uint32_t flags;
      StartAt(i, count, &x, &z);
      surface(x, z, &h, n, &flags);
      qorVehicle_SetDirection(v, 0, 0, 1);
      qorVehicle_SetPosition(v, x, h + 1.5f, z);
      qorVehicle_Cruise(v, 1.0f);
      qorVehicle_Yaw(v, 0.3f);
      vehicles.push_back(v);
    }
  }
  void Frame(float dt) {
    for (VehicleInstance v : vehicles) qorVehiclePhysic_Update(v, dt);
  }
  ~Ours() {
    qorVehicle_Finalize();
    qorVehicle_ConnectModules(nullptr);
    qorEffect_Finalize();
    qor3DAPI_Finalize();
    qorConsole_Finalize();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

#ifdef QOR_BENCH_BULLET
// Bullet's world: heights (kSamples², row = z) as a height field, count raycast
// vehicles with a 2 x 1 x 4 chassis of 1000 kg on four wheels, driven in circles.
struct Bullet {
  std::vector<float> heights;
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::unique_ptr<btHeightfieldTerrainShape> ground;
  std::unique_ptr<btRigidBody> groundBody;
  btDefaultMotionState groundMotion;
  btBoxShape chassis{btVector3(1, 0.5f, 2)};
  btDefaultVehicleRaycaster raycaster{&world};
  btRaycastVehicle::btVehicleTuning tuning;
  std::vector<std::unique_ptr<btDefaultMotionState>> motions;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;

  Bullet(int count, std::vector<float> field) : heights(std::move(field)) {
    world.setGravity(btVector3(0, -9.81f, 0));
    const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
    const float bottom = std::min(*low, 0.0f), top = std::max(*high, kTop);
    ground = std::make_unique<btHeightfieldTerrainShape>(kSamples, kSamples, heights.data(), 1.0f, bottom, top, 1,
                                                         PHY_FLOAT, false);
    ground->setLocalScaling(btVector3(kSpacing, 1, kSpacing));
    // The shape is centred on its bounds: lift it by the middle of the height range.
    groundMotion.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, (bottom + top) / 2, 0)));
    groundBody = std::make_unique<btRigidBody>(0.0f, &groundMotion, ground.get());
    world.addRigidBody(groundBody.get());
    btVector3 inertia;
    chassis.calculateLocalInertia(1000, inertia);
    for (int i = 0; i < count; ++i) {
      float x, z, h, n[3];
      uint32_t flags;
      StartAt(i, count, &x, &z);
      SampledSurface(heights, x, z, &h, n, &flags);
      motions.push_back(std::make_unique<btDefaultMotionState>(
          btTransform(btQuaternion::getIdentity(), btVector3(x, h + 1.5f, z))));
      bodies.push_back(std::make_unique<btRigidBody>(1000.0f, motions.back().get(), &chassis, inertia));
      btRigidBody* body = bodies.back().get();
      body->setActivationState(DISABLE_DEACTIVATION);
      world.addRigidBody(body);
      vehicles.push_back(std::make_unique<btRaycastVehicle>(tuning, body, &raycaster));
      btRaycastVehicle* v = vehicles.back().get();
      v->setCoordinateSystem(0, 1, 2);
      world.addVehicle(v);
      for (int w = 0; w < 4; ++w) {
        const btVector3 at(w % 2 ? -0.9f : 0.9f, -0.3f, w < 2 ? 1.5f : -1.5f);
        btWheelInfo& wheel = v->addWheel(at, btVector3(0, -1, 0), btVector3(-1, 0, 0), 0.6f, 0.4f, tuning, w < 2);
        wheel.m_suspensionStiffness = 20;
        wheel.m_wheelsDampingRelaxation = 2.3f;
        wheel.m_wheelsDampingCompression = 4.4f;
        wheel.m_frictionSlip = 1000;
        wheel.m_rollInfluence = 0.1f;
      }
      v->applyEngineForce(2000, 2);
      v->applyEngineForce(2000, 3);
      v->setSteeringValue(0.3f, 0);
      v->setSteeringValue(0.3f, 1);
    }
  }
  // The substeps taken.
  int Frame(float dt) { return world.stepSimulation(dt, 1000, 1.0f / 60.0f); }
  ~Bullet() {
    for (auto& v : vehicles) world.removeVehicle(v.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
    world.removeRigidBody(groundBody.get());
  }
};
#endif

// bulletGround: the heights Bullet drives on; label: both sides' ground.
void Run(benchmark::State& state, VehicleSurfaceCallback surface, const std::vector<float>& bulletGround,
         const char* label) {
  const int count = int(state.range(0));
  const float dt = float(state.range(1)) / 10000.0f;  // tenths of a millisecond
  Ours ours(count, surface);
  if (!ours.ok) {
    state.SkipWithError("the vehicle module could not be set up");
    return;
  }
  state.SetLabel(label);
  int64_t substeps = 0;
  double start = ThreadNanos();
  for (auto _ : state) {
    ours.Frame(dt);
    substeps += int64_t(count) * OurSubsteps(dt);
  }
  const double oursUs = (ThreadNanos() - start) / 1000.0 / double(substeps ? substeps : 1);
  state.counters["us_per_vehicle_substep"] = oursUs;
  state.SetItemsProcessed(substeps);

#ifdef QOR_BENCH_BULLET
  // The same frames for Bullet: about 0.2 s of its time (at least three
  // frames), or as many frames as ours ran with QOR_BENCH_LARGE=1.
  Bullet bullet(count, bulletGround);
  int64_t bulletSubsteps = 0, frames = 0;
  const int64_t sameFrames = std::max<int64_t>(int64_t(state.iterations()), 3);
  start = ThreadNanos();
  double now = start;
  while (frames < 3 || (Large() ? frames < sameFrames : now - start < 2e8)) {
    bulletSubsteps += int64_t(count) * bullet.Frame(dt);
    ++frames;
    now = ThreadNanos();
  }
  const double bulletUs = (now - start) / 1000.0 / double(bulletSubsteps ? bulletSubsteps : 1);
  state.counters["baseline_frames"] = double(frames);
  state.counters["baseline_us"] = bulletUs;
  state.counters["vs_baseline"] = bulletUs / oursUs;
#else
  (void)bulletGround;
#endif
}
void BM_VehicleUpdate(benchmark::State& state) {
  Run(state, FieldSurface, Field(), "ours: callback over the samples; Bullet: height field of the samples");
}

void BM_VehicleUpdateOnTerrain(benchmark::State& state) {
  // The terrain outlives the benchmark runs (the process ends with it).
  static TerrainHandle terrain = BuildTerrain();
  if (!terrain) {
    state.SkipWithError("the terrain could not be built");
    return;
  }
  qorTerrain_SelectTerrain(terrain);
  static const std::vector<float> picked = TerrainField();
  float furthest = 0;
  for (size_t k = 0; k < picked.size(); ++k) furthest = std::max(furthest, std::fabs(picked[k] - Field()[k]));
  Run(state, TerrainSurface, picked, "ours: terrain runtime picks; Bullet: height field picked from that terrain");
  state.counters["terrain_vs_field_max"] = furthest;
}

// 500 vehicles, and the usual 0.5 s of ours, only with QOR_BENCH_LARGE=1: the
// default run stays within two minutes.
std::vector<int64_t> VehicleCounts() {
  if (Large()) return {1, 10, 100, 500};
  return {1, 10, 100};
}
double OursMinTime() { return Large() ? 0.5 : 0.2; }

BENCHMARK(BM_VehicleUpdate)
    ->ArgsProduct({VehicleCounts(), {167, 330, 10000}})
    ->ArgNames({"vehicles", "frame_tenth_ms"})
    ->MinTime(OursMinTime())
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VehicleUpdateOnTerrain)
    ->ArgsProduct({VehicleCounts(), {167, 330, 10000}})
    ->ArgNames({"vehicles", "frame_tenth_ms"})
    ->MinTime(OursMinTime())
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
