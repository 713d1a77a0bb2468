// vehicleeditor: writes the vehicle database the way the outside vehicle
// editor does. The tab data blocks come from the tab plug-ins themselves
// (LoadData of a block, then SaveData), so what is stored is what the
// plug-ins read back.
//
//   vehicleeditor [--quiet] [output file]     default: <program folder>/base/vehicles.qorVehicles
//
// The database holds:
//   "TestTank"  vehicle: hull "models\hull.qorModel" (its class-16 dummy "gun0"
//               takes the weapon slot), one LOD, an effect slot of user block
//               "TankDust", a disabled slot, destruction block "TankBoom",
//               physics and sample tab data
//   "TestGun"   weapon: 300 rounds a minute, damage 250; fire "GunFire",
//               reaction "GunReac", ammunition "GunAmmo", fly "GunFly", hit "GunHit"
//   "Emp"       weapon (the one qorDatabase_Compile compiles), hit "EmpHit"
//   "TestMortar" weapon (the demo racers' gun): 120 rounds a minute, damage 250;
//               fire "MortFire", fly "MortFly" (a glowing shell on a ballistic
//               arc that lands on the road some 10 units ahead of the
//               muzzle), hit "MortHit" (a flash, a burst of fire from the ground
//               and an orange scorch mark that stays 4.5 s) on ground, water
//               and road, and "MortVHit" (a white-hot flash and a burst of
//               fire on the hull) on a vehicle; the shell and muzzle flash
//               drawn with the glow texture, the hits with the blast texture
//   "RacrBoom"  hit block the demo racers' type names for its destruction: a
//               large flash, a ball of fire and a smouldering patch on the
//               ground that stays 8 s
//   "OldTank"   a disabled vehicle
//   "TestShield", "TestAI"  objects of the object plug-ins
// with the effect and block records they name and a sort index by name.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qor/database/vehicles_file.h"
#include "qor/platform/address_space.h"
#include "qor/platform/system.h"
#include "qor/veplugins/veplugin.h"
#include "tool_output.h"
#include "tool_quiet.h"
#include "tool_usage.h"

using namespace qordb;

namespace {

std::string g_folder;  // the program folder, Linux form, ending in '/'

// A tab plug-in's data block: LoadData(block) then SaveData, as the editor
// stores a page. Empty when the plug-in is missing.
std::vector<uint8_t> TabBlock(const char* plugin, const void* block, uint32_t size) {
  std::string path = g_folder + "QORVEPLUGINS/" + plugin;
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    std::fprintf(stderr, "vehicleeditor: %s: not loaded\n", path.c_str());
    return {};
  }
  auto load = reinterpret_cast<qorVETab_LoadDataFn>(GetProcAddress(module, "qorVETab_LoadData"));
  auto save = reinterpret_cast<qorVETab_SaveDataFn>(GetProcAddress(module, "qorVETab_SaveData"));
  std::vector<uint8_t> out;
  void* data = nullptr;
  int32_t bytes = 0;
  if (load && save && load(const_cast<void*>(block), size) == 0 && save(&data, &bytes) == 0 && data) {
    out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
    HGLOBAL memory = GlobalHandle(data);
    GlobalUnlock(memory);
    GlobalFree(memory);
  }
  FreeLibrary(module);
  return out;
}

std::vector<uint8_t> PhysicsBlock(const char* comment) {
  std::vector<uint8_t> block(QORVE_VPHYSIC_BLOCK + std::strlen(comment) + 1, 0);
  std::memcpy(block.data(), kVPhysicDefaults, sizeof kVPhysicDefaults);
  const float mass = 30000.0f;  // a tank, not the default 1,000 kg
  std::memcpy(block.data(), &mass, 4);
  std::memcpy(block.data() + QORVE_VPHYSIC_BLOCK, comment, std::strlen(comment) + 1);
  return TabBlock("qorVEVehiclePhysic.qorVETab", block.data(), uint32_t(block.size()));
}

std::vector<uint8_t> SampleTabBlock() {
  uint8_t block[QORVE_TAB1_BLOCK] = {};
  const float values[3] = {4.0f, 5.0f, 6.0f};
  std::memcpy(block, values, sizeof values);
  std::snprintf(reinterpret_cast<char*>(block + 12), 256, "%s", "sample text");
  return TabBlock("qorVEVehicleTab1.qorVETab", block, sizeof block);
}

std::vector<uint8_t> AITabBlock() {
  std::string params = "aggression=0.5";
  std::vector<uint8_t> block(QORVE_AI_PATH + params.size() + 1, 0);
  std::snprintf(reinterpret_cast<char*>(block.data()), QORVE_AI_PATH, "%s", "pilots\\tankpilot.dll");
  std::memcpy(block.data() + QORVE_AI_PATH, params.c_str(), params.size() + 1);
  return TabBlock("qorVEAITab.qorVETab", block.data(), uint32_t(block.size()));
}

EffectSpec Effect(EffectRecordClass kind, const char* key, const char* text) {
  return MakeEffectSpec(kind, key, text, 0xFFFFFFFFu);  // white
}

SlotEntry Slot(const char* node, const char* name, uint32_t slotClass, uint32_t kind, bool disabled = false) {
  SlotEntry s;
  PutText(s.node, 32, node);
  PutText(s.name, 12, name, kind == 1);
  s.slotClass = slotClass;
  s.kind = kind;
  s.disabled = disabled ? 1 : 0;
  return s;
}

// The object types and the tabs each carries.
std::vector<TypeSpec> Types() {
  return {{1, "Vehicle", {"VPhysic", "Tab1"}},
          {2, "Weapon", {}},
          {3, "Shield", {}},
          {4, "Generator", {}},
          {5, "Armor", {}},
          {6, "Device", {}},
          {7, "AI", {"AI"}}};
}

// The test tank: a hull with one LOD, two skins, physics and sample tab data,
// a weapon slot, a disabled one and an effect slot.
ObjectSpec TestTank() {
  ObjectSpec tank;
  tank.typeId = kTypeVehicle;
  tank.name = "TestTank";
  tank.fullName = "Test tank";
  tank.modelPath = "models\\hull.qorModel";
  tank.description = "A tank for the tests.";
  LODEntry lod;
  PutText(lod.model, 96, "cube.qorModel");
  lod.distance = 200;
  tank.lods.push_back(lod);
  tank.skins = {"desert", "forest"};
  tank.tabData = {PhysicsBlock("test tank"), SampleTabBlock()};
  tank.vehicle.damageDepth = 50;
  tank.vehicle.hitPoints = 5000;
  PutText(tank.vehicle.destructionBlock, 8, "TankBoom", true);
  tank.slots = {Slot("gun0", "TestGun", 0, 0), Slot("gun0", "Emp", 1, 0, true), Slot("shell_point", "TankDust", 1, 1)};
  return tank;
}

// The test gun with its fire, reaction, ammunition, fly and hit blocks.
ObjectSpec TestGun() {
  ObjectSpec gun;
  gun.typeId = kTypeWeapon;
  gun.name = "TestGun";
  gun.fullName = "Test gun";
  gun.modelPath = "models\\gun.qorModel";
  gun.weapon.fireRate = 300;
  gun.weapon.damage = 250;
  PutText(gun.weapon.fire[0], 9, "GunFire");
  PutText(gun.weapon.reaction[0], 9, "GunReac");
  PutText(gun.weapon.ammo[0], 9, "GunAmmo");
  PutText(gun.weapon.fly[0], 9, "GunFly");
  PutText(gun.weapon.hit[1], 9, "GunHit");
  return gun;
}

// The Emp: a weapon with a hit block only.
ObjectSpec Emp() {
  ObjectSpec emp;
  emp.typeId = kTypeWeapon;
  emp.name = "Emp";
  emp.modelPath = "models\\gun.qorModel";
  emp.weapon.fireRate = 60;
  emp.weapon.damage = 10;
  PutText(emp.weapon.hit[0], 9, "EmpHit");
  return emp;
}

// The demo racers' mortar.
ObjectSpec TestMortar() {
  ObjectSpec mortar;
  mortar.typeId = kTypeWeapon;
  mortar.name = "TestMortar";
  mortar.fullName = "Test mortar";
  mortar.modelPath = "models\\gun.qorModel";
  mortar.weapon.fireRate = 120;
  mortar.weapon.damage = 250;
  PutText(mortar.weapon.fire[0], 9, "MortFire");
  PutText(mortar.weapon.fly[0], 9, "MortFly");
  for (int hit : {1, 2, 8})  // ground, water, road
    PutText(mortar.weapon.hit[hit], 9, "MortHit");
  PutText(mortar.weapon.hit[5], 9, "MortVHit");  // a vehicle
  return mortar;
}

// The objects of the object plug-ins: a shield with two skins and an AI
// with its tab data.
ObjectSpec TestShield() {
  ObjectSpec shield;
  shield.typeId = 3;
  shield.name = "TestShield";
  shield.modelPath = "models\\cube.qorModel";
  shield.fullName = "Test shield";
  shield.skins = {"blue", "red"};
  return shield;
}

ObjectSpec TestAI() {
  ObjectSpec ai;
  ai.typeId = 7;
  ai.name = "TestAI";
  ai.tabData = {AITabBlock()};
  return ai;
}

// The objects in file order; the old tank is the test tank, disabled.
std::vector<ObjectSpec> Objects() {
  ObjectSpec tank = TestTank();
  ObjectSpec old = tank;
  old.name = "OldTank";
  old.disabled = true;
  return {tank, TestGun(), Emp(), old, TestShield(), TestAI(), TestMortar()};
}

// The test objects' effect records: a user glow for the tank's effect slot,
// the tank destruction's hit and flash, the gun's muzzle flash, reaction and
// ammunition glows, flight controller and trail, hit spark and crater, the
// Emp's sphere.
void AddTestEffects(std::vector<EffectSpec>& effects) {
  using K = EffectRecordClass;
  effects.push_back(Effect(K::FlareUser, "TankDust", "cube.bmp"));
  effects.push_back(Effect(K::FlareHit, "TankBoom", "cube.bmp"));
  EffectSpec flash = Effect(K::GBrightness, "BoomFlsh", nullptr);
  flash.record.Set(ScreenColourRecord::r, 0.5f);
  flash.record.Set(ScreenColourRecord::fadeInMs, 50);
  flash.record.Set(ScreenColourRecord::fadeOutMs, 200);
  effects.push_back(flash);
  effects.push_back(Effect(K::FlareFire, "GunFlash", "cube.bmp"));
  effects.push_back(Effect(K::FlareUser, "GunReact", "cube.bmp"));
  effects.push_back(Effect(K::FlareUser, "GunShell", "cube.bmp"));
  // The shell flies straight at 200 units a second from the muzzle on.
  EffectSpec control = Effect(K::ConstTFlyControl, "GunCtrl", nullptr);
  control.record.Set(ConstTFlyControlRecord::speed, 200.0f);
  control.record.Set(ConstTFlyControlRecord::accelMs, 0);
  control.record.Set(ConstTFlyControlRecord::radius, 0.5f);  // collision radius
  effects.push_back(control);
  effects.push_back(Effect(K::FlareFly, "GunTrail", "cube.bmp"));
  effects.push_back(Effect(K::FlareHit, "GunSpark", "cube.bmp"));
  effects.push_back(Effect(K::TRingHit, "GunCrate", "cube.bmp"));
  EffectSpec sphere = Effect(K::SphereHit, "EmpWave", "cube.bmp");
  sphere.record.Set(SphereHitRecord::segments, 16);
  sphere.record.Set(SphereHitRecord::startSize, 1.0f);
  sphere.record.Set(SphereHitRecord::uRepeat, 1.0f);
  sphere.record.Set(SphereHitRecord::vRepeat, 1.0f);
  const char lines[] = "radius=4\r\nfade=1\r\n\r\nnot delivered";
  sphere.blob2.assign(lines, lines + sizeof lines - 1);
  effects.push_back(sphere);
}

// The mortar's effect records: its shell's flight, muzzle flash and trail,
// its hits on the ground and on a vehicle.
void AddMortarEffects(std::vector<EffectSpec>& effects) {
  using K = EffectRecordClass;
  // The mortar's shell: raised 5 degrees, 55 units a second, falling at 60
  // units a second squared; it ends where it meets a surface, or after 4 s.
  // Fired from a racer it lands on the road some 10 units ahead of the
  // muzzle, low enough to strike the hull of a racer a few lengths ahead.
  using Mortar = MortarTFlyControlRecord;
  EffectSpec arc = Effect(K::MortarTFlyControl, "MortCtrl", nullptr);
  arc.record.Set(Mortar::lifeMs, 4000);
  arc.record.Set(Mortar::speed, 55.0f);
  arc.record.Set(Mortar::elevationDegrees, 5.0f);
  arc.record.Set(Mortar::gravity, 60.0f);
  arc.record.Set(Mortar::bounceDamping, 0.5f);  // no bounce without the deflect flag
  arc.record.Set(Mortar::radius, 0.5f);         // collision radius
  effects.push_back(arc);
  effects.push_back(Effect(K::FlareFire, "MortFlsh", "glow.bmp"));
  effects.push_back(Effect(K::FlareFly, "MortTrl", "glow.bmp"));
  // Its hit: a flash of 10 units that shrinks away in 0.6 s, a burst of fire
  // that grows from the ground to some 7 units high and wide in 0.8 s, and
  // an orange scorch mark of 10 units across that stays 4.5 s and fades out
  // by the end of the sixth, all drawn with the blast texture.
  EffectSpec bang = Effect(K::FlareHit, "MortBang", "blast.bmp");
  bang.record.Set(FlareHitRecord::lifeMs, 600);
  bang.record.Set(FlareHitRecord::size, 10.0f);
  effects.push_back(bang);
  EffectSpec burst = Effect(K::GroundHit, "MortBrst", "blast.bmp");
  burst.record.Set(GroundHitRecord::lifeMs, 800);
  burst.record.Set(GroundHitRecord::size, 3.5f);  // half-size at the end
  burst.record.Set(GroundHitRecord::sizeVariancePercent, 20);
  burst.record.Set(GroundHitRecord::colour, 0xFFFFA050u);  // fiery orange
  effects.push_back(burst);
  EffectSpec mark = Effect(K::TSpotHit, "MortMark", "blast.bmp");
  mark.record.Set(TSpotHitRecord::lifeMs, 6000);
  mark.record.Set(TSpotHitRecord::fadeOutMs, 4500);      // full strength until then, then it fades
  mark.record.Set(TSpotHitRecord::size, 5.0f);           // half-extent
  mark.record.Set(TSpotHitRecord::colour, 0xFFD07030u);  // dull orange
  effects.push_back(mark);
  // Its hit on a vehicle: a white-hot flash of 7 units that shrinks away in
  // 0.5 s where the shell struck the hull, with the burst of fire above;
  // no scorch mark, since the hull drives on.
  EffectSpec strike = Effect(K::FlareHit, "MortVBng", "blast.bmp");
  strike.record.Set(FlareHitRecord::lifeMs, 500);
  strike.record.Set(FlareHitRecord::size, 7.0f);
  strike.record.Set(FlareHitRecord::colour, 0xFFFFF0C0u);  // white hot
  effects.push_back(strike);
}

// The demo racer's destruction: a flash of 24 units that shrinks away in
// 1.2 s, a ball of fire that grows to some 14 units high and wide in 1.5 s,
// and a smouldering patch of 12 units across that stays 8 s and fades out by
// the end of the tenth, all drawn with the blast texture.
void AddRacerEffects(std::vector<EffectSpec>& effects) {
  using K = EffectRecordClass;
  EffectSpec boom = Effect(K::FlareHit, "RacrBang", "blast.bmp");
  boom.record.Set(FlareHitRecord::lifeMs, 1200);
  boom.record.Set(FlareHitRecord::size, 24.0f);
  effects.push_back(boom);
  EffectSpec fireball = Effect(K::GroundHit, "RacrFire", "blast.bmp");
  fireball.record.Set(GroundHitRecord::lifeMs, 1500);
  fireball.record.Set(GroundHitRecord::size, 7.0f);  // half-size at the end
  fireball.record.Set(GroundHitRecord::sizeVariancePercent, 10);
  fireball.record.Set(GroundHitRecord::colour, 0xFFFF8030u);  // deep orange
  effects.push_back(fireball);
  EffectSpec burnt = Effect(K::TSpotHit, "RacrMark", "blast.bmp");
  burnt.record.Set(TSpotHitRecord::lifeMs, 10000);
  burnt.record.Set(TSpotHitRecord::fadeOutMs, 8000);      // full strength until then, then it fades
  burnt.record.Set(TSpotHitRecord::size, 6.0f);           // half-extent
  burnt.record.Set(TSpotHitRecord::colour, 0xFF804020u);  // dull red-brown
  effects.push_back(burnt);
}

// The effect blocks the objects name.
std::vector<BlockRecord> Blocks() {
  return {MakeBlockRecord(QORDATABASE_USERBLOCK, "TankDust", {"TankDust"}),
          MakeBlockRecord(QORDATABASE_HITBLOCK, "TankBoom", {"TankBoom", "BoomFlsh"}),
          MakeBlockRecord(QORDATABASE_FIREBLOCK, "GunFire", {"GunFlash"}),
          MakeBlockRecord(QORDATABASE_USERBLOCK, "GunReac", {"GunReact"}),
          MakeBlockRecord(QORDATABASE_USERBLOCK, "GunAmmo", {"GunShell"}),
          MakeBlockRecord(QORDATABASE_TFLYBLOCK, "GunFly", {"GunCtrl", "GunTrail"}),
          MakeBlockRecord(QORDATABASE_HITBLOCK, "GunHit", {"GunSpark", "GunCrate"}),
          MakeBlockRecord(QORDATABASE_HITBLOCK, "EmpHit", {"EmpWave"}),
          MakeBlockRecord(QORDATABASE_FIREBLOCK, "MortFire", {"MortFlsh"}),
          MakeBlockRecord(QORDATABASE_TFLYBLOCK, "MortFly", {"MortCtrl", "MortTrl"}),
          MakeBlockRecord(QORDATABASE_HITBLOCK, "MortHit", {"MortBang", "MortBrst", "MortMark"}),
          MakeBlockRecord(QORDATABASE_HITBLOCK, "MortVHit", {"MortVBng", "MortBrst"}),
          MakeBlockRecord(QORDATABASE_HITBLOCK, "RacrBoom", {"RacrBang", "RacrFire", "RacrMark"})};
}

// The directory's order sorted by object name.
std::vector<uint16_t> SortIndex(const std::vector<ObjectSpec>& objects) {
  std::vector<uint16_t> order(objects.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = uint16_t(i);
  std::sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) { return objects[a].name < objects[b].name; });
  return order;
}

// The whole database: types, objects, effect records, blocks, sort index.
FileSpec TestDatabase() {
  FileSpec spec;
  spec.spriteTexture = "cube.bmp";
  spec.spriteColumns = 2;
  spec.spriteRows = 2;
  spec.types = Types();
  spec.objects = Objects();
  AddTestEffects(spec.effects);
  AddMortarEffects(spec.effects);
  AddRacerEffects(spec.effects);
  spec.blocks = Blocks();
  spec.sortIndex = SortIndex(spec.objects);
  return spec;
}

constexpr const char* kUsage =
    "vehicleeditor [--quiet] [OUTPUT.qorVehicles]   (default: the program folder's base/vehicles.qorVehicles)";

}  // namespace

// The tool's work; main runs it guarded.
static int Run(int argc, char** argv) {
  if (qortool::AsksForHelp(argc, argv)) return qortool::Help(kUsage);
  const bool quiet = qortool::TakeQuiet(&argc, argv);
  if (quiet) qortool::SilenceCompletionBox();
  for (int i = 1; i < argc; ++i)
    if (qortool::IsOption(argv[i])) return qortool::UnknownArgument("vehicleeditor", argv[i], kUsage);
  if (argc > 2) return qortool::WrongArguments("vehicleeditor", "one output file at most", kUsage);
  char folder[4096] = "";
  qorSystem_GetProgramFolder(folder, sizeof folder);
  g_folder = folder;
  std::replace(g_folder.begin(), g_folder.end(), '\\', '/');
  if (!g_folder.empty() && g_folder.back() != '/') g_folder += '/';
  std::string target = argc > 1 ? argv[1] : g_folder + "base/vehicles.qorVehicles";
  // Before the plug-ins are asked for their data.
  if (!qortool::CheckWritable("vehicleeditor", target)) return 1;

  std::vector<uint8_t> bytes = BuildFile(TestDatabase());
  // Written whole beside the target and put in its place only when complete.
  qortool::Outputs out("vehicleeditor");
  if (!out.Add(target, bytes) || !out.Commit()) return 1;
  if (!quiet) std::printf("vehicleeditor: %s (%zu bytes)\n", target.c_str(), bytes.size());
  return 0;
}

// The address space vehicleeditor needs (it draws nothing), measured as the
// smallest limit (ulimit -v, in steps of 4 MiB) under which it writes the
// sample vehicles: 29 MB. Its need: that with a margin.
constexpr QorAddressSpaceNeed kAddressSpaceNeed{32, 0, false};

int main(int argc, char** argv) {
  if (!qorSystem_FitsAddressSpace("vehicleeditor", kAddressSpaceNeed)) return 1;
  return qortool::Guarded("vehicleeditor", [&] { return Run(argc, argv); });
}
