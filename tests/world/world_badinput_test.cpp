// Damaged world files: every load fails cleanly (nothing kept, no terrain
// left current) or succeeds with a whole record; nothing leaks.
#include <random>

#include "support/mutation.h"
#include "world/world_fixture.h"

namespace worldtest {
namespace {

class WorldBadInput : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    SaveWorld("good.qorWorld", "good");
    good_ = ReadBytes(WorldPath("good.qorWorld"));
    const std::string all(good_.begin(), good_.end());
    skyAt_ = all.find(std::string("qorSkyDome File\0", 16), 2902);
    ASSERT_NE(skyAt_, std::string::npos);
  }

  // Writes bytes as "bad.qorWorld" and loads it: the result, with the
  // record closed again on success.
  HRESULT LoadBytes(const std::vector<uint8_t>& bytes) {
    WriteBytes(WorldPath("bad.qorWorld"), bytes);
    WorldRecord world = reinterpret_cast<WorldRecord>(0x1);
    const HRESULT r = qorWorld_Load("bad", &world);
    if (SUCCEEDED(r)) {
      EXPECT_NE(world, reinterpret_cast<WorldRecord>(0x1));
      EXPECT_EQ(qorWorld_CloseHandle(world), S_OK);
    } else {
      EXPECT_EQ(world, reinterpret_cast<WorldRecord>(0x1));
      EXPECT_EQ(qorTerrainTest_Current(), nullptr);
    }
    return r;
  }

  std::vector<uint8_t> good_;
  size_t skyAt_ = 0;
};

TEST_F(WorldBadInput, TruncationsAtEveryRecordBoundaryFail) {
  const size_t cuts[] = {0,      1,          13,         14,         15,         14 + 1863,     14 + 1864,
                         2901,   2902,       2903,       skyAt_ - 1, skyAt_,     skyAt_ + 16,   skyAt_ + 100,
                         good_.size() - 1};
  for (size_t cut : cuts) {
    std::vector<uint8_t> bytes(good_.begin(), good_.begin() + std::ptrdiff_t(cut));
    EXPECT_EQ(LoadBytes(bytes), E_FAIL) << "cut at " << cut;
  }
  EXPECT_EQ(LoadBytes(good_), S_OK);
}

TEST_F(WorldBadInput, WrongTagsFail) {
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {{"no terminating zero", 13, ' '},
               {"lower-case first letter", 0, 'Q'},
               {"other word", 3, 'x'},
               {"sky dome tag", 0, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good_;
    if (c.value == 0) bytes[skyAt_] = 'X';
    else bytes[c.at] = c.value;
    EXPECT_EQ(LoadBytes(bytes), E_FAIL) << c.what;
  }
}

TEST_F(WorldBadInput, UnterminatedTextsAreCutOnRead) {
  std::vector<uint8_t> bytes = good_;
  std::memset(&bytes[14 + 8], 'n', 64);             // name without its zero
  std::memset(&bytes[14 + 1864 + 36], 'm', 512);    // mission and script without zeros
  WriteBytes(WorldPath("long.qorWorld"), bytes);
  WorldRecord world = nullptr;
  ASSERT_EQ(qorWorld_Load("long", &world), S_OK);
  EXPECT_EQ(std::string(qorWorld_GetName(world)), std::string(63, 'n'));
  EXPECT_EQ(std::string(qorWorld_GetMission(world)), std::string(255, 'm'));
  EXPECT_EQ(std::string(qorWorld_GetScript(world)), std::string(255, 'm'));
  EXPECT_EQ(qorWorld_CloseHandle(world), S_OK);
}

TEST_F(WorldBadInput, SeededMutationsNeverCrashOrLeak) {
  const qortest::FuzzRun run = qortest::FuzzSettings(120, 20261214);
  SCOPED_TRACE(run.Trace());
  std::mt19937 random(run.seed);
  int loaded = 0;
  for (int round = 0; round < int(run.iterations); ++round) {
    std::vector<uint8_t> bytes = good_;
    switch (round % 5) {
      case 0:  // truncation anywhere
        bytes.resize(random() % bytes.size());
        break;
      case 1:  // bit flips
        for (int i = 0; i < 8; ++i) bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
        break;
      case 2: {  // a large count written over a word of the terrain or sky dome data
        const size_t at = 2902 + random() % (bytes.size() - 2906);
        const uint32_t big = 0x7FFFFFF0u + (random() % 16);
        std::memcpy(&bytes[at & ~size_t(3)], &big, 4);
        break;
      }
      case 3: {  // a stretch of random bytes
        const size_t at = random() % bytes.size();
        for (size_t i = at; i < bytes.size() && i < at + 64; ++i) bytes[i] = uint8_t(random());
        break;
      }
      default:  // the shared mutations (edge words among them) over the terrain and sky dome data
        qortest::Mutate(bytes, 2902, bytes.size(), qortest::Mutation(random() % qortest::kMutationKinds), random);
        break;
    }
    if (SUCCEEDED(LoadBytes(bytes))) ++loaded;
  }
  SUCCEED() << loaded << " mutated files still loaded";
}

TEST_F(WorldBadInput, EnumerationSkipsDamagedFiles) {
  // The enumeration reads only tag and header: a file cut inside the header is skipped.
  const fs::path folder = qortest::MakeTempFolder("bad", ProgramFolder());
  ASSERT_FALSE(folder.empty());
  WriteBytes(folder / "a.qorWorld", std::vector<uint8_t>(good_.begin(), good_.begin() + 1000));
  WriteBytes(folder / "b.qorWorld", good_);
  std::vector<std::string> names;
  auto collect = [](const char*, const char* name, int32_t, const char*, const char*, const char*, const char*,
                    void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(name);
    return 1;
  };
  EXPECT_EQ(qorWorld_EnumerateWorlds(folder.filename().c_str(), collect, &names), S_OK);
  EXPECT_EQ(names, std::vector<std::string>{"good"});
  fs::remove_all(folder);
}

}  // namespace
}  // namespace worldtest
