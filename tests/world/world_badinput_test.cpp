// Damaged world files: every load fails cleanly (nothing kept, the terrain
// current before the load still current, the reason kept for the caller) or
// succeeds with a whole record; nothing leaks. Names that are no regular file
// are refused before they are opened.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cmath>
#include <functional>
#include <random>

#include "qor/platform/assert.h"
#include "support/mutation.h"
#include "support/socket_file.h"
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
    void* const before = qorTerrainTest_Current();
    WorldRecord world = reinterpret_cast<WorldRecord>(0x1);
    const HRESULT r = qorWorld_Load("bad", &world);
    if (SUCCEEDED(r)) {
      EXPECT_NE(world, reinterpret_cast<WorldRecord>(0x1));
      EXPECT_STREQ(qorWorld_LastLoadError(), "");
      EXPECT_EQ(qorWorld_CloseHandle(world), S_OK);
    } else {
      EXPECT_EQ(world, reinterpret_cast<WorldRecord>(0x1));
      EXPECT_STRNE(qorWorld_LastLoadError(), "");
    }
    EXPECT_EQ(qorTerrainTest_Current(), before) << "the terrain current before the load";
    return r;
  }

  // The ground height under (x, z) on the current terrain; NaN when the pick fails.
  static float Ground(float x, float z) {
    D3DVECTOR point{}, normal{};
    return SUCCEEDED(qorTerrain_Pick(x, z, &point, &normal, nullptr)) ? point.y : std::nanf("");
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

// A world that cannot be read, loaded while another one is current (as a
// running world's terrain is): the load is refused, says which part and why,
// prints nothing of its own, and the current terrain stays current and
// answers as before.
TEST_F(WorldBadInput, ARefusedLoadKeepsTheCurrentTerrainAndSaysWhy) {
  WorldRecord running = nullptr;
  ASSERT_EQ(qorWorld_Load("good", &running), S_OK);
  Keep(running);
  ASSERT_EQ(qorTerrain_SelectTerrain(qorWorld_GetTerrain(running)), S_OK);
  const float height = Ground(5, 7);
  ASSERT_FALSE(std::isnan(height));
  const size_t terrainMiddle = 2902 + (skyAt_ - 2902) / 2;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;  // what follows "<path>: "
  };
  const Case cases[] = {
      {"cut in the header", {good_.begin(), good_.begin() + 1000},
       "the header cannot be read: the file ends inside the header (986 of its 1864 bytes are there)"},
      {"cut in the terrain", {good_.begin(), good_.begin() + std::ptrdiff_t(terrainMiddle)},
       "the terrain cannot be read: "},
      {"cut in the sky dome", {good_.begin(), good_.begin() + std::ptrdiff_t(skyAt_ + 100)},
       "the sky dome cannot be read: sky dome data refused: settings cut short"},
      {"cut 2,000 bytes short", {good_.begin(), good_.end() - 2000}, " cannot be read: "},
      {"sky dome tag damaged", [&] {
         std::vector<uint8_t> b = good_;
         b[skyAt_] = 'X';
         return b;
       }(),
       "the sky dome cannot be read: sky dome data refused: wrong tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LoadBytes(c.bytes), E_FAIL);
    const std::string why = qorWorld_LastLoadError();
    EXPECT_EQ(why.rfind(WorldPath("bad.qorWorld").string() + ": ", 0), 0u) << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_EQ(qorTerrainTest_Current(), qorWorld_GetTerrain(running));
    EXPECT_EQ(Ground(5, 7), height) << "the current terrain answers as before";
    const std::string console = qorConsoleTest_Text();
    EXPECT_EQ(console.find("cannot be loaded"), std::string::npos)
        << "the world module prints nothing of its own:\n" << console;
  }
  EXPECT_EQ(LoadBytes(good_), S_OK);
}

// Names in the worlds folder that are no regular file: each is refused with
// its path and what it is, before anything opens it (a FIFO without a writer
// would keep an open waiting); paths are written with "/".
TEST_F(WorldBadInput, ANameThatIsNoFileIsRefusedWithWhatItIs) {
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> make;
    const char* reason;  // what follows the path
  };
  const Case cases[] = {
      {"fifo", [](const fs::path& p) { return mkfifo(p.c_str(), 0600) == 0; }, " is a named pipe, not a world file"},
      {"folder", [](const fs::path& p) { return fs::create_directory(p); }, " is a folder, not a world file"},
      {"device", [](const fs::path& p) { return symlink("/dev/null", p.c_str()) == 0; }, " is a character device, not a world file"},
      {"socket", [](const fs::path& p) {
         const int s = qortest::BindSocketAt(p);
         if (s < 0) return false;
         close(s);
         return true;
       }, " is a socket, not a world file"},
      {"loop", [](const fs::path& p) {
         const fs::path other = p.parent_path() / "loop2.qorWorld";
         return symlink(other.c_str(), p.c_str()) == 0 && symlink(p.c_str(), other.c_str()) == 0;
       }, " is a loop of symbolic links"},
      {"dangling", [](const fs::path& p) { return symlink("nowhere.qorWorld", p.c_str()) == 0; },
       " is a symbolic link to nowhere.qorWorld, which does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = WorldPath(std::string(c.name) + ".qorWorld");
    ASSERT_TRUE(c.make(path));
    WorldRecord world = reinterpret_cast<WorldRecord>(0x1);
    EXPECT_EQ(qorWorld_Load(c.name, &world), E_FAIL);
    EXPECT_EQ(world, reinterpret_cast<WorldRecord>(0x1));
    const std::string why = qorWorld_LastLoadError();
    EXPECT_NE(why.find("/__worlds/" + std::string(c.name) + ".qorWorld" + c.reason), std::string::npos) << why;
    EXPECT_EQ(why.find('\\'), std::string::npos) << why;
    // The terrain alone, from the file of exactly that name, likewise.
    void* terrain = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(qorWorld_LoadTerrain(path.c_str(), &terrain), E_FAIL);
    EXPECT_EQ(terrain, nullptr);
    EXPECT_EQ(std::string(qorWorld_LastLoadError()), path.string() + c.reason);
  }
  // A name with nothing under it: the folders searched, written with "/".
  WorldRecord world = nullptr;
  EXPECT_EQ(qorWorld_Load("missing", &world), E_FAIL);
  const std::string why = qorWorld_LastLoadError();
  EXPECT_EQ(why.rfind("there is no file __worlds/missing.qorWorld in the texture path's folders (", 0), 0u) << why;
  EXPECT_NE(why.find(root_.string()), std::string::npos) << why;
  EXPECT_EQ(why.find('\\'), std::string::npos) << why;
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

// The demo world cut inside a model it carries (its trees'), at the model's
// start, 446 bytes into it and near its end: refused, with the model reader's
// reason in the world's, and no debug assertion on the way.
TEST_F(WorldBadInput, ADemoWorldCutInsideItsModelsIsRefusedWithTheReadersReason) {
  const std::vector<uint8_t> demo = ReadBytes(ProgramFolder() / "base" / "__worlds" / "demo.qorWorld");
  ASSERT_FALSE(demo.empty()) << "the build writes the demo world";
  const std::string text(demo.begin(), demo.end());
  const size_t model = text.find("QOR Engine Model ");
  ASSERT_NE(model, std::string::npos);
  const unsigned asserts = qorAssertCount();
  const std::pair<size_t, const char*> cuts[] = {{0, "the file ends inside a record"},
                                                 {17, "the file ends inside a record"},
                                                 {446, "the file ends inside a record"},
                                                 {12000, "run past the end of the file"}};
  for (const auto& [into, reason] : cuts) {
    std::vector<uint8_t> bytes(demo.begin(), demo.begin() + long(model + into));
    EXPECT_EQ(LoadBytes(bytes), E_FAIL) << "cut " << into << " bytes into the model";
    const std::string why = qorWorld_LastLoadError();
    EXPECT_NE(why.find("the terrain cannot be read: a model of LOD 0 could not be read: "), std::string::npos) << why;
    EXPECT_NE(why.find(reason), std::string::npos) << why;
    EXPECT_EQ(qorAssertCount(), asserts) << "cut " << into << " bytes into the model: " << why;
  }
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
