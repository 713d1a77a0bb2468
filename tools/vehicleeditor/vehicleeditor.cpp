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
//               arc that lands on the road some 15 units ahead of a racer at
//               speed), hit "MortHit" (a flash, a burst of fire from the ground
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

EffectSpec Effect(uint32_t kind, const char* key, const char* text) {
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

FileSpec TestDatabase() {
  FileSpec spec;
  spec.spriteTexture = "cube.bmp";
  spec.spriteColumns = 2;
  spec.spriteRows = 2;
  spec.types = {{1, "Vehicle", {"VPhysic", "Tab1"}}, {2, "Weapon", {}},      {3, "Shield", {}},
                {4, "Generator", {}},                {5, "Armor", {}},       {6, "Device", {}},
                {7, "AI", {"AI"}}};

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
  tank.slots = {Slot("gun0", "TestGun", 0, 0), Slot("gun0", "Emp", 1, 0, true),
                Slot("shell_point", "TankDust", 1, 1)};
  spec.objects.push_back(tank);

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
  spec.objects.push_back(gun);

  ObjectSpec emp;
  emp.typeId = kTypeWeapon;
  emp.name = "Emp";
  emp.modelPath = "models\\gun.qorModel";
  emp.weapon.fireRate = 60;
  emp.weapon.damage = 10;
  PutText(emp.weapon.hit[0], 9, "EmpHit");
  spec.objects.push_back(emp);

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

  ObjectSpec old = tank;
  old.name = "OldTank";
  old.disabled = true;
  spec.objects.push_back(old);

  ObjectSpec shield;
  shield.typeId = 3;
  shield.name = "TestShield";
  shield.modelPath = "models\\cube.qorModel";
  shield.fullName = "Test shield";
  shield.skins = {"blue", "red"};
  spec.objects.push_back(shield);

  ObjectSpec ai;
  ai.typeId = 7;
  ai.name = "TestAI";
  ai.tabData = {AITabBlock()};
  spec.objects.push_back(ai);
  spec.objects.push_back(mortar);

  // Effect records: a user glow for the effect slot, the destruction's hit
  // and flash, the gun's muzzle flash, reaction and ammunition glows, flight
  // controller and trail, hit spark and crater, the Emp's sphere.
  spec.effects.push_back(Effect(4096, "TankDust", "cube.bmp"));
  spec.effects.push_back(Effect(256, "TankBoom", "cube.bmp"));
  EffectSpec flash = Effect(16, "BoomFlsh", nullptr);
  flash.record.SetF32(80, 0.5f);
  flash.record.SetU32(128, 50);
  flash.record.SetU32(132, 200);
  spec.effects.push_back(flash);
  spec.effects.push_back(Effect(2049, "GunFlash", "cube.bmp"));
  spec.effects.push_back(Effect(4096, "GunReact", "cube.bmp"));
  spec.effects.push_back(Effect(4096, "GunShell", "cube.bmp"));
  // The shell flies straight at 200 units a second from the muzzle on.
  EffectSpec control = Effect(512, "GunCtrl", nullptr);
  control.record.SetF32(80, 200.0f);  // speed
  control.record.SetU32(84, 0);       // acceleration time, ms
  control.record.SetF32(188, 0.5f);   // collision radius
  spec.effects.push_back(control);
  spec.effects.push_back(Effect(1024, "GunTrail", "cube.bmp"));
  spec.effects.push_back(Effect(256, "GunSpark", "cube.bmp"));
  spec.effects.push_back(Effect(261, "GunCrate", "cube.bmp"));
  EffectSpec sphere = Effect(260, "EmpWave", "cube.bmp");
  sphere.record.SetI32(96, 16);  // segments
  sphere.record.SetF32(92, 1.0f);
  sphere.record.SetF32(100, 1.0f);
  sphere.record.SetF32(104, 1.0f);
  const char lines[] = "radius=4\r\nfade=1\r\n\r\nnot delivered";
  sphere.blob2.assign(lines, lines + sizeof lines - 1);
  spec.effects.push_back(sphere);
  // The mortar's shell: raised 5 degrees, 55 units a second, falling at 60
  // units a second squared; it ends where it meets a surface, or after 4 s.
  // Fired from a racer at speed it lands on the road some 15 units ahead of
  // the racer, in the chase camera's view above the hull, before the road's
  // bend has carried the landing point off to the side.
  EffectSpec arc = Effect(514, "MortCtrl", nullptr);
  arc.record.SetU32(76, 4000);   // life, ms
  arc.record.SetF32(80, 55.0f);  // speed
  arc.record.SetF32(124, 5.0f);  // elevation, degrees
  arc.record.SetF32(36, 60.0f);  // gravity
  arc.record.SetF32(48, 0.5f);   // bounce damping (no bounce without the deflect flag)
  arc.record.SetF32(188, 0.5f);  // collision radius
  spec.effects.push_back(arc);
  spec.effects.push_back(Effect(2049, "MortFlsh", "glow.bmp"));
  spec.effects.push_back(Effect(1024, "MortTrl", "glow.bmp"));
  // Its hit: a flash of 10 units that shrinks away in 0.6 s, a burst of fire
  // that grows from the ground to some 7 units high and wide in 0.8 s, and
  // an orange scorch mark of 10 units across that stays 4.5 s and fades out
  // by the end of the sixth, all drawn with the blast texture.
  EffectSpec bang = Effect(256, "MortBang", "blast.bmp");
  bang.record.SetU32(76, 600);
  bang.record.SetF32(80, 10.0f);
  spec.effects.push_back(bang);
  EffectSpec burst = Effect(257, "MortBrst", "blast.bmp");
  burst.record.SetU32(76, 800);    // life, ms
  burst.record.SetF32(80, 3.5f);   // half-size at the end
  burst.record.SetI32(136, 20);    // size variance, percent
  burst.record.SetU32(84, 0xFFFFA050u);  // fiery orange
  spec.effects.push_back(burst);
  EffectSpec mark = Effect(262, "MortMark", "blast.bmp");
  mark.record.SetU32(76, 6000);   // life, ms
  mark.record.SetU32(132, 4500);  // full strength until then, then it fades
  mark.record.SetF32(80, 5.0f);   // half-extent
  mark.record.SetU32(84, 0xFFD07030u);  // dull orange
  spec.effects.push_back(mark);
  // Its hit on a vehicle: a white-hot flash of 7 units that shrinks away in
  // 0.5 s where the shell struck the hull, with the burst of fire above;
  // no scorch mark, since the hull drives on.
  EffectSpec strike = Effect(256, "MortVBng", "blast.bmp");
  strike.record.SetU32(76, 500);
  strike.record.SetF32(80, 7.0f);
  strike.record.SetU32(84, 0xFFFFF0C0u);  // white hot
  spec.effects.push_back(strike);
  // The demo racer's destruction: a flash of 24 units that shrinks away in
  // 1.2 s, a ball of fire that grows to some 14 units high and wide in 1.5 s,
  // and a smouldering patch of 12 units across that stays 8 s and fades out by
  // the end of the tenth, all drawn with the blast texture.
  EffectSpec boom = Effect(256, "RacrBang", "blast.bmp");
  boom.record.SetU32(76, 1200);
  boom.record.SetF32(80, 24.0f);
  spec.effects.push_back(boom);
  EffectSpec fireball = Effect(257, "RacrFire", "blast.bmp");
  fireball.record.SetU32(76, 1500);     // life, ms
  fireball.record.SetF32(80, 7.0f);     // half-size at the end
  fireball.record.SetI32(136, 10);      // size variance, percent
  fireball.record.SetU32(84, 0xFFFF8030u);  // deep orange
  spec.effects.push_back(fireball);
  EffectSpec burnt = Effect(262, "RacrMark", "blast.bmp");
  burnt.record.SetU32(76, 10000);   // life, ms
  burnt.record.SetU32(132, 8000);   // full strength until then, then it fades
  burnt.record.SetF32(80, 6.0f);    // half-extent
  burnt.record.SetU32(84, 0xFF804020u);  // dull red-brown
  spec.effects.push_back(burnt);

  spec.blocks = {MakeBlockRecord(QORDATABASE_USERBLOCK, "TankDust", {"TankDust"}),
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

  // Enumeration by name.
  std::vector<uint16_t> order(spec.objects.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = uint16_t(i);
  std::sort(order.begin(), order.end(),
            [&](uint16_t a, uint16_t b) { return spec.objects[a].name < spec.objects[b].name; });
  spec.sortIndex = order;
  return spec;
}

constexpr const char* kUsage =
    "vehicleeditor [--quiet] [OUTPUT.qorVehicles]   (default: the program folder's base/vehicles.qorVehicles)";

}  // namespace

// The tool's work; main runs it guarded.
static int Run(int argc, char** argv) {
  if (qortool::AsksForHelp(argc, argv)) return qortool::Help(kUsage);
  const bool quiet = qortool::TakeQuiet(&argc, argv);
  if (quiet) qortool::SilenceInformationBoxes();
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

int main(int argc, char** argv) {
  return qortool::Guarded("vehicleeditor", [&] { return Run(argc, argv); });
}
