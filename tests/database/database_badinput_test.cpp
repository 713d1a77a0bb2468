// Corrupt vehicle databases: seeded bit flips, truncations and large counts
// of the test database. Every start-up fails cleanly or succeeds, and the
// compilers and enumeration then run over whatever was indexed without an
// overrun, a crash or a leak.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "database/database_fixture.h"
#include "qor/database/effect_record_file.h"
#include "support/mutation.h"
#include "support/temp_folder.h"

namespace dbtest {
namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (at + 4 > b.size()) return;
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

size_t FindFrom(const std::vector<uint8_t>& b, const std::string& text, size_t from) {
  for (size_t i = from; i + text.size() <= b.size(); ++i)
    if (std::memcmp(&b[i], text.data(), text.size()) == 0) return i;
  return std::string::npos;
}

uint32_t GetU32(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

int Ignore(char*, void*, int) { return 1; }

class DatabaseBadInput : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    char folder[4096] = "";
    ASSERT_GT(qorSystem_GetProgramFolder(folder, sizeof folder), 0u);
    std::string unixFolder = folder;
    for (char& c : unixFolder)
      if (c == '\\') c = '/';
    original_ = ReadAll(unixFolder + "base/vehicles.qorVehicles");
    ASSERT_GT(original_.size(), 1000u);
    scratch_ = qortest::MakeTempFolder("qordb_");
    ASSERT_FALSE(scratch_.empty());
    std::filesystem::create_directories(scratch_ / "BASE");
    std::string backslash = scratch_.string() + "/";
    for (char& c : backslash)
      if (c == '/') c = '\\';
    // The plug-ins came from the program folder at the first start-up; later
    // start-ups read the scratch folder's file.
    qorDatabaseTest_SetProgramFolder(backslash.c_str());
  }
  void TearDown() override {
    DatabaseTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(scratch_, ec);
  }

  // Offsets of the count and offset fields a corruption aims at.
  std::vector<size_t> CountFields() const {
    std::vector<size_t> at = {24, 28, 32, 36, 40, 44, 48, 52, 120, 124, 392, 396, 400, 404};
    uint32_t dir = GetU32(original_, 32), objects = GetU32(original_, 36);
    for (uint32_t i = 0; i < objects && i < 16; ++i)
      for (size_t f : {0u, 36u, 40u, 44u, 48u}) at.push_back(dir + 64 * i + f);
    uint32_t effects = GetU32(original_, 48);
    using E = qordb::EffectRecordFields;
    if (effects + E::blob2Size.at + 4 < original_.size())
      at.insert(at.end(), {effects + E::blob1Size.at, effects + E::blob2Size.at, effects + E::kind.at});
    uint32_t blocks = GetU32(original_, 52);
    if (blocks + 16 < original_.size()) at.insert(at.end(), {blocks, blocks + 12});
    return at;
  }

  std::vector<uint8_t> Corrupt(uint32_t seed) const {
    std::mt19937 rng(seed);
    std::vector<uint8_t> b = original_;
    switch (seed % 4) {
      case 0: {  // bit flips
        int flips = 1 + int(rng() % 8);
        for (int i = 0; i < flips; ++i) b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
        break;
      }
      case 1:  // truncation
        b.resize(rng() % b.size());
        break;
      default: {  // counts, sizes and offsets set large, negative or just past the end
        static const uint32_t kValues[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x10000u, 61, 17, 9, 4};
        std::vector<size_t> fields = CountFields();
        int changes = 1 + int(rng() % 3);
        for (int i = 0; i < changes; ++i) {
          size_t at = fields[rng() % fields.size()];
          uint32_t v = rng() % 3 ? kValues[rng() % 8] : uint32_t(b.size() - rng() % 64);
          PutU32(b, at, v);
        }
        // Now and then a field anywhere in the data blocks.
        if (rng() % 2) PutU32(b, (rng() % (b.size() / 4)) * 4, kValues[rng() % 8]);
      }
    }
    return b;
  }

  std::vector<uint8_t> original_;
  std::filesystem::path scratch_;
};

// Ten thousand seeds in ten shards of a thousand, so the shards run side by side.
// QOR_FUZZ_ITERATIONS spreads another count over the ten shards, and
// QOR_FUZZ_SEED moves the first seed.
constexpr uint32_t kSeedsPerShard = 1000;

class DatabaseCorruptions : public DatabaseBadInput, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(DatabaseCorruptions, SeededCorruptionsOpenCleanlyOrFail) {
  qorDatabaseTest_SetTrace(nullptr);
  const std::string file = (scratch_ / "BASE" / "vehicles.qorVehicles").string();
  int opened = 0, failed = 0;
  const qortest::FuzzRun run = qortest::FuzzSettings(10 * kSeedsPerShard, 1);
  SCOPED_TRACE(run.Trace());
  const uint32_t shard = (GetParam() - 1) / kSeedsPerShard;
  const uint32_t perShard = std::max<uint32_t>(1, uint32_t(run.iterations / 10));
  const uint32_t first = run.seed + shard * perShard;
  for (uint32_t seed = first; seed < first + perShard; ++seed) {
    WriteAll(file, Corrupt(seed));
    ASSERT_EQ(qorDatabase_Finalize(), S_OK) << seed;
    HRESULT result = qorDatabase_Initialize();
    ASSERT_TRUE(result == S_OK || result == E_FAIL) << seed;
    if (result == S_OK) ++opened;
    else ++failed;
    // Whatever was indexed compiles or is refused.
    qorDatabase_EnumerateObjects("Vehicle", Ignore, nullptr);
    qorDatabase_EnumerateObjects("Weapon", Ignore, nullptr);
    qorDatabase_CompileWeapon("TestGun");
    qorDatabase_CompileObject("AI", "TestAI");
    qorDatabase_CompileObject("Shield", "TestShield");
    if (seed % 10 == 0) {
      // A fresh vehicle module, so the tank is compiled again in full.
      qorVehicle_Finalize();
      ASSERT_EQ(qorVehicle_Initialize(), S_OK);
    }
    qorDatabase_CompileVehicle("TestTank");
    EXPECT_EQ(qorDatabaseTest_SharedHandleOpen(), 0) << seed;
  }
  if (run.Tallied()) {
    EXPECT_GT(opened, 0);
    EXPECT_GT(failed, 0);
  }
  EXPECT_EQ(qorDatabaseTest_RegistryScans(), 1);
}

INSTANTIATE_TEST_SUITE_P(TenThousand, DatabaseCorruptions,
                         ::testing::Values(1u, 1001u, 2001u, 3001u, 4001u, 5001u, 6001u, 7001u, 8001u, 9001u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "Seeds" + std::to_string(info.param) + "To" +
                                  std::to_string(info.param + kSeedsPerShard - 1);
                         });

// The offset of the first occurrence of text in the file.
size_t Find(const std::vector<uint8_t>& b, const std::string& text) {
  for (size_t i = 0; i + text.size() <= b.size(); ++i)
    if (std::memcmp(&b[i], text.data(), text.size()) == 0) return i;
  return std::string::npos;
}

std::vector<std::string> g_events;
void Keep(const char* event) { g_events.push_back(event); }

TEST_F(DatabaseBadInput, OutOfRangeFieldsAreRefusedOrBoundedOneByOne) {
  const std::string file = (scratch_ / "BASE" / "vehicles.qorVehicles").string();
  auto start = [&](const std::vector<uint8_t>& bytes) {
    WriteAll(file, bytes);
    EXPECT_EQ(qorDatabase_Finalize(), S_OK);
    g_events.clear();
    qorDatabaseTest_SetTrace(Keep);
    return qorDatabase_Initialize();
  };
  auto has = [](const std::string& prefix) {
    for (const std::string& e : g_events)
      if (e.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  };

  // A weapon slot whose class byte is over 3 loses its slot; the rest compiles.
  std::vector<uint8_t> b = original_;
  size_t slot = Find(b, "gun0");
  ASSERT_NE(slot, std::string::npos);
  ASSERT_EQ(std::memcmp(&b[slot + 32], "TestGun", 7), 0);
  b[slot + 44] = 9;
  ASSERT_EQ(start(b), S_OK);
  EXPECT_EQ(qorDatabase_CompileVehicle("TestTank"), S_OK);
  EXPECT_FALSE(has("qorVehicle_WeaponSlot"));
  EXPECT_TRUE(has("qorVehicle_EffectSlot shell_point"));
  EXPECT_TRUE(has("qorVehicle_EndVehicle"));

  // A block record with 1,000 keys reads its 60 cells and no further.
  b = original_;
  size_t block = FindFrom(b, "EmpHit", GetU32(b, 52));  // among the block records
  ASSERT_NE(block, std::string::npos);
  block -= 4;
  ASSERT_EQ((block - GetU32(b, 52)) % 512, 0u);
  PutU32(b, block + 12, 1000);
  ASSERT_EQ(start(b), S_OK);
  EXPECT_EQ(qorDatabase_CompileEffectBlock("EmpHit", QORDATABASE_HITBLOCK), S_OK);
  EXPECT_TRUE(has("effect 260 EmpWave"));

  // An object claiming 9 levels of detail fails its one-time read: it is not
  // enumerated, and compiling it defines nothing.
  b = original_;
  size_t tank = Find(b, "Test tank");
  ASSERT_NE(tank, std::string::npos);
  PutU32(b, tank - 4 + 200, 9);
  ASSERT_EQ(start(b), S_OK);
  int seen = 0;
  qorDatabase_EnumerateObjects("Vehicle", [](char*, void* n, int) { return ++*static_cast<int*>(n), 1; }, &seen);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(qorDatabase_CompileVehicle("TestTank"), S_OK);
  EXPECT_FALSE(has("qorVehicle_BeginVehicle"));

  // A type with 17 tab names refuses the file.
  b = original_;
  PutU32(b, GetU32(b, 396) + 36, 17);
  EXPECT_EQ(start(b), E_FAIL);
}

TEST_F(DatabaseBadInput, AFailedStartUpKeepsNoHalfReadIndex) {
  std::vector<uint8_t> b = original_;
  b.resize(b.size() - 1);  // the sort index is one byte short
  WriteAll((scratch_ / "BASE" / "vehicles.qorVehicles").string(), b);
  ASSERT_EQ(qorDatabase_Finalize(), S_OK);
  EXPECT_EQ(qorDatabase_Initialize(), E_FAIL);
  EXPECT_EQ(qorDatabase_EnumerateObjects("Vehicle", Ignore, nullptr), S_OK);
  EXPECT_EQ(qorDatabase_CompileVehicle("TestTank"), E_FAIL);
  EXPECT_EQ(qorDatabase_Finalize(), S_OK);  // still initialised
}

TEST_F(DatabaseBadInput, AMissingFileFailsAndLeavesTheModuleInitialised) {
  ASSERT_EQ(qorDatabase_Finalize(), S_OK);
  EXPECT_EQ(qorDatabase_Initialize(), E_FAIL);
  EXPECT_EQ(qorDatabase_Initialize(), S_OK);  // initialised already
  EXPECT_EQ(qorDatabase_CompileVehicle("TestTank"), E_FAIL);
}

}  // namespace
}  // namespace dbtest
