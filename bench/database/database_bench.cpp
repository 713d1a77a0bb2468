// The database over the test database that vehicleeditor writes:
//   BM_OpenAndIndex      qorDatabase_Initialize's reading, checking and
//                        indexing (the plug-ins are scanned once, before the
//                        timing; the finalise between opens is not timed),
//                        beside an unchecked read in flat code: one fread of
//                        the file, the same sprite texture handed to the
//                        effects and a walk of the same tables without a
//                        check. That is a bound, not the same work:
//                        "unchecked_vs_ours" is its time over the library's.
//   BM_CompileVehicle    the tank's type with its slots, LOD, destruction and
//                        effect-slot blocks, plus the gun with its five blocks,
//                        beside the same definition calls and effect creations
//                        with their values written in: "vs_baseline" is the
//                        plain version's time over the library's (higher is
//                        better; 1 means equal).
// Run headless: QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen qorDatabaseBench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "qor/database/database.h"
#include "qor/database/database_test.h"
#include "qor/database/vehicles_file.h"
#include "qor/effect/effect.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/platform/system.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehiclephysic/vehiclephysic.h"

namespace {

double ThreadNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

std::string DatabasePath() {
  char folder[4096] = "";
  qorSystem_GetProgramFolder(folder, sizeof folder);
  std::string path = folder;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path + "base/vehicles.qorVehicles";
}

HRESULT Accept(int32_t, const char*) { return S_OK; }
qorDatabaseTestWeaponProtocol AcceptAll() {
  qorDatabaseTestWeaponProtocol p{};
  p.begin = Accept;
  p.fireBlock = p.reactionBlock = p.ammoBlock = p.flyBlock = p.hitBlock = Accept;
  return p;
}

// Console, 3D API, effects, vehicles with physics and the database.
struct Setup {
  Setup() {
    qorConsole_Initialize();
    qor3DAPI_Initialize();
    Start();
    ready = qorDatabase_Initialize() == S_OK;
  }
  ~Setup() {
    qorDatabase_Finalize();
    Stop();
    qor3DAPI_Finalize();
    qorConsole_Finalize();
  }
  void Start() {
    qorEffect_Initialize();
    qorVehicleDoor door{};
    qorVehiclePhysic_FillVehicleDoor(&door);
    door.databaseCompileVehicle = qorDatabase_CompileVehicle;
    door.databaseCompileObject = qorDatabase_CompileObject;
    qorVehicle_ConnectModules(&door);
    qorVehicle_Initialize();
  }
  void Stop() {
    qorVehicle_Finalize();
    qorVehicle_ConnectModules(nullptr);
    qorVehiclePhysic_ConnectModules(nullptr);
    qorEffect_Finalize();
  }
  bool ready = false;
};

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The unchecked reader: one read of the whole file, then the same tables
// walked without a check, each object's data block looked at once.
struct PlainEntry {
  uint32_t kind;
  char key[33];
  uint32_t offset;
};
size_t PlainIndex(const std::string& path, std::vector<PlainEntry>* index) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  std::vector<uint8_t> b(size_t(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  size_t got = std::fread(b.data(), 1, b.size(), f);
  std::fclose(f);
  if (got != b.size()) return 0;
  index->clear();
  const size_t ext = 32;
  // The start-up's sprite texture, as the module hands it to the effects.
  char sprite[65] = {};
  std::memcpy(sprite, &b[ext + 24], 64);
  if (sprite[0]) qorEffect_SetSpritesTexture(sprite, int32_t(U32(b, ext + 88)), int32_t(U32(b, ext + 92)));
  uint32_t dir = U32(b, ext), objects = U32(b, ext + 4), effects = U32(b, ext + 8), blocks = U32(b, ext + 12);
  uint32_t at = U32(b, ext + 16);
  for (uint32_t i = 0; i < objects; ++i) {
    PlainEntry e{U32(b, dir + 64 * i), {}, dir + 64 * i};
    std::memcpy(e.key, &b[dir + 64 * i + 4], 32);
    uint32_t data = U32(b, dir + 64 * i + 36);
    e.kind |= U32(b, data + 196) ? 0x80000000u : 0;  // disabled
    index->push_back(e);
  }
  using F = qordb::EffectRecordFields;
  for (uint32_t i = 0; i < effects; ++i) {
    PlainEntry e{U32(b, at + F::kind.at), {}, at};
    std::memcpy(e.key, &b[at + F::key.at], F::key.size);
    index->push_back(e);
    at += qordb::kEffectRecordSize + U32(b, at + F::blob1Size.at) + U32(b, at + F::blob2Size.at);
  }
  at = U32(b, ext + 20);
  for (uint32_t i = 0; i < blocks; ++i, at += 512) {
    PlainEntry e{U32(b, at), {}, at};
    std::memcpy(e.key, &b[at + 4], 8);
    index->push_back(e);
  }
  return index->size();
}

void BM_OpenAndIndex(benchmark::State& state) {
  Setup setup;
  if (!setup.ready) {
    state.SkipWithError("no vehicle database");
    return;
  }
  const std::string path = DatabasePath();
  std::vector<PlainEntry> index;
  PlainIndex(path, &index);  // untimed, as the library's first open
  // Opens of each in turns, each timed on its own; the library's finalise
  // before its open is not timed.
  int64_t opens = 0;
  double oursNs = 0, plainNs = 0;
  for (auto _ : state) {
    qorDatabase_Finalize();
    double start = ThreadNanos();
    benchmark::DoNotOptimize(qorDatabase_Initialize());
    oursNs += ThreadNanos() - start;
    start = ThreadNanos();
    benchmark::DoNotOptimize(PlainIndex(path, &index));
    plainNs += ThreadNanos() - start;
    ++opens;
  }
  oursNs /= double(opens ? opens : 1);
  plainNs /= double(opens ? opens : 1);
  state.counters["us_per_open"] = oursNs / 1000.0;
  state.counters["unchecked_us_per_open"] = plainNs / 1000.0;
  state.counters["unchecked_vs_ours"] = plainNs / oursNs;
}

// The tank and gun as a hand-written definition: the same calls and effect
// creations the compilers make, values written in.
void PlainDefinition() {
  qorEffect_BeginEffectsCreation();
  qorEffect_BeginUserBlock("TankDust");
  qorEffect_CreateFlareUserEffect("TankDust", "cube.bmp", 2, 0, 0xFFFFFFFFu, 0, 0, 0, 0, 1);
  qorEffect_AddUserEffectUser("TankDust");
  qorEffect_EndUserBlock(nullptr);
  qorEffect_BeginHitBlock("TankBoom");
  qorEffect_CreateFlareHitEffect("TankBoom", "cube.bmp", 500, 2, 0xFFFFFFFFu, 1, 100);
  qorEffect_CreateGBrightnessEffect("BoomFlsh", 0.5f, 0, 0, 500, 50, 200);
  qorEffect_AddHitEffectHit("TankBoom");
  qorEffect_AddHitEffectGamma("BoomFlsh");
  qorEffect_EndHitBlock(nullptr);
  qorEffect_BeginFireBlock("GunFire");
  qorEffect_CreateFlareFireEffect("GunFlash", "cube.bmp", 2, 0, 500, 0, 0xFFFFFFFFu, 1, 100);
  qorEffect_AddFireEffectFire("GunFlash");
  qorEffect_EndFireBlock(nullptr);
  for (const char* block : {"GunReac", "GunAmmo"}) {
    qorEffect_BeginUserBlock(block);
    qorEffect_CreateFlareUserEffect(block, "cube.bmp", 2, 0, 0xFFFFFFFFu, 0, 0, 0, 0, 1);
    qorEffect_AddUserEffectUser(block);
    qorEffect_EndUserBlock(nullptr);
  }
  qorEffect_BeginTFlyBlock("GunFly");
  qorEffect_EndTFlyBlock(nullptr);
  qorEffect_BeginHitBlock("GunHit");
  qorEffect_CreateFlareHitEffect("GunSpark", "cube.bmp", 500, 2, 0xFFFFFFFFu, 1, 100);
  qorEffect_CreateTRingHitEffect("GunCrate", "cube.bmp", 500, 2, 0xFFFFFFFFu, 1, 100);
  qorEffect_AddHitEffectHit("GunSpark");
  qorEffect_AddHitEffectHit("GunCrate");
  qorEffect_EndHitBlock(nullptr);
  qorEffect_EndEffectsCreation();
  static std::vector<uint8_t> physics(1034, 0);
  qorVehicle_BeginVehicle("TestTank");
  qorVehicle_Hull("hull.qorModel");
  qorVehicle_WeaponSlot("gun0", 0);
  qorVehicle_DefaultWeapon("TestGun");
  qorVehicle_EffectSlot("shell_point", 1, "TankDust", 0);
  qorVehicle_DamageDepth(50);
  qorVehicle_BeginLODs();
  qorVehicle_LOD(200, "cube.qorModel");
  qorVehicle_EndLODs();
  qorVehicle_DestructionEffectBlock("TankBoom");
  qorVehicle_FullName("Test tank");
  qorVehicle_HitPoints(5000);
  qorVehicle_PhysicParams(physics.data(), 1024);
  qorVehicle_EndVehicle();
}

void BM_CompileVehicle(benchmark::State& state) {
  Setup setup;
  if (!setup.ready) {
    state.SkipWithError("no vehicle database");
    return;
  }
  const qorDatabaseTestWeaponProtocol accept = AcceptAll();
  qorDatabaseTest_SetWeaponProtocol(&accept);
  double oursNs = 0;
  int64_t compiles = 0;
  for (auto _ : state) {
    setup.Stop();
    setup.Start();
    double start = ThreadNanos();
    qorDatabase_CompileVehicle("TestTank");
    qorDatabase_CompileWeapon("TestGun");
    oursNs += ThreadNanos() - start;
    ++compiles;
  }
  qorDatabaseTest_SetWeaponProtocol(nullptr);
  oursNs /= double(compiles ? compiles : 1);

  double plainNs = 0;
  int64_t plain = 0;
  while (plainNs < 2e8) {
    setup.Stop();
    setup.Start();
    double start = ThreadNanos();
    PlainDefinition();
    plainNs += ThreadNanos() - start;
    ++plain;
  }
  plainNs /= double(plain);
  state.counters["us_per_compile"] = oursNs / 1000.0;
  state.counters["baseline_us_per_compile"] = plainNs / 1000.0;
  state.counters["vs_baseline"] = plainNs / oursNs;
}

}  // namespace

BENCHMARK(BM_OpenAndIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompileVehicle)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
