// World records and files: building, the stored layout, saving, enumerating
// and loading by name along the texture search path.
#include <set>

#include "qor/platform/fileio.h"
#include "world/world_fixture.h"

namespace worldtest {
namespace {

// The copy through memcpy is needed because the fields start after a 14-byte tag, so their offsets
// are not multiples of four. The caller must first make sure that four bytes exist at the offset.
int32_t I32(const std::vector<uint8_t>& b, size_t at) {
  int32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}
float F32(const std::vector<uint8_t>& b, size_t at) {
  float v;
  std::memcpy(&v, &b[at], 4);
  return v;
}
// Reads up to the first zero byte, so an equal text also proves that the stored field is
// terminated; without the zero, the read would run on into the next field.
std::string Text(const std::vector<uint8_t>& b, size_t at) { return reinterpret_cast<const char*>(&b[at]); }

// Byte offsets of the blocks: a 14-byte tag, 1864 bytes of header from 14, 1024 bytes of settings
// from 1878, and the terrain data from 2902. The header's last text starts at 840 and takes 1024
// bytes, which gives the 1864.
constexpr size_t kHeader = 14, kSettings = 14 + 1864, kTerrain = 14 + 1864 + 1024;

TEST_F(WorldTest, SavedBlocksLieAtTheirOffsets) {
  WorldRecord world = Keep(BuildWorld("Alpha", 1, true, 42));
  ASSERT_EQ(qorWorld_Save(world, WorldPath("alpha.qorWorld").c_str()), S_OK);
  const std::vector<uint8_t> b = ReadBytes(WorldPath("alpha.qorWorld"));
  // Stops the test on a short file, since the reads below use fixed offsets without a bounds
  // check.
  ASSERT_GT(b.size(), kTerrain);
  EXPECT_EQ(std::memcmp(b.data(), "qorWorld File\0", 14), 0);
  EXPECT_EQ(I32(b, kHeader + 0), 1);
  EXPECT_EQ(I32(b, kHeader + 4), 42);
  // The name has 64 bytes, from 8 to 72. The first three texts follow with 256 bytes each, and the
  // fourth fills the rest of the header.
  EXPECT_EQ(Text(b, kHeader + 8), "Alpha");
  EXPECT_EQ(Text(b, kHeader + 72), "one");
  EXPECT_EQ(Text(b, kHeader + 328), "two");
  EXPECT_EQ(Text(b, kHeader + 584), "three");
  EXPECT_EQ(Text(b, kHeader + 840), "four");
  EXPECT_EQ(I32(b, kSettings + 0), 1);
  // The terrain's frustum, the near plane halved.
  EXPECT_FLOAT_EQ(F32(b, kSettings + 4), 60.0f);
  EXPECT_FLOAT_EQ(F32(b, kSettings + 8), 1.0f);
  EXPECT_FLOAT_EQ(F32(b, kSettings + 12), 300.0f);
  // The bytes between the frustum and the next number are stored as zeros, so a save leaves no
  // stray memory contents in the file.
  for (size_t i = 16; i < 32; ++i) EXPECT_EQ(b[kSettings + i], 0) << i;
  EXPECT_EQ(I32(b, kSettings + 32), 1);
  EXPECT_EQ(Text(b, kSettings + 36), "missionx");
  EXPECT_EQ(Text(b, kSettings + 292), "scriptx.cfg");
  // The two names end at 548 (36 + 256 + 256) and the rest of the block is zero. ASSERT stops at
  // the first wrong byte instead of reporting hundreds.
  for (size_t i = 548; i < 1024; ++i) ASSERT_EQ(b[kSettings + i], 0) << i;
  // The sky dome data follows the terrain data.
  const std::string all(b.begin(), b.end());
  // The explicit length of 16 keeps the tag's closing zero in the search text. Starting at the
  // terrain block rules out a match in the header or settings.
  EXPECT_NE(all.find(std::string("qorSkyDome File\0", 16), kTerrain), std::string::npos);
}

// A world written into a handle holds the bytes its save writes; a record
// without a terrain, or no handle, is refused.
TEST_F(WorldTest, WriteIntoAHandleGivesTheBytesOfTheSave) {
  WorldRecord world = Keep(BuildWorld("Alpha", 1, true, 42));
  ASSERT_EQ(qorWorld_Save(world, WorldPath("saved.qorWorld").c_str()), S_OK);
  HANDLE file = INVALID_HANDLE_VALUE;
  // The save is opened by the file layer, which hands out the handle to write into. The file must
  // be finished with EndSave before its bytes are read back.
  QorSave* save = qorFileIO_BeginSave(WorldPath("written.qorWorld").c_str(), QOR_SAVE_AS_GIVEN, &file);
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(qorWorld_Write(world, file), S_OK);
  ASSERT_TRUE(qorFileIO_EndSave(save, true));
  const std::vector<uint8_t> saved = ReadBytes(WorldPath("saved.qorWorld"));
  // Guards the comparison below, which two empty or equally short files would also pass.
  EXPECT_GT(saved.size(), kTerrain);
  EXPECT_TRUE(ReadBytes(WorldPath("written.qorWorld")) == saved);

  EXPECT_EQ(qorWorld_Write(world, INVALID_HANDLE_VALUE), E_FAIL);
  // A record that is begun and ended with nothing set is still a valid handle, but it has no
  // terrain to write.
  WorldRecord empty = nullptr;
  ASSERT_EQ(qorWorld_BeginWorld(), S_OK);
  ASSERT_EQ(qorWorld_EndWorld(&empty), S_OK);
  Keep(empty);
  save = qorFileIO_BeginSave(WorldPath("empty.qorWorld").c_str(), QOR_SAVE_AS_GIVEN, &file);
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(qorWorld_Write(empty, file), E_FAIL);
  // Ending with false abandons the save, so no file may remain under the target name.
  qorFileIO_EndSave(save, false);
  EXPECT_FALSE(fs::exists(WorldPath("empty.qorWorld")));
}

// Covers both ends of the text rules: input longer than its field is shortened to leave room for
// the closing zero, and a null pointer leaves the earlier value in place.
TEST_F(WorldTest, TextsAreCutToTheirFieldsAndNullKeepsAField) {
  void* terrain = BuildTerrain();
  WorldRecord world = nullptr;
  ASSERT_EQ(qorWorld_BeginWorld(), S_OK);
  ASSERT_EQ(qorWorld_Terrain(terrain), S_OK);
  ASSERT_EQ(qorWorld_Information(std::string(100, 'n').c_str(), 1, 0, "first", "second", "third",
                                 std::string(2000, 'f').c_str()),
            S_OK);
  // The second call replaces only the second text. The name, first and fourth texts passed as null
  // must still hold what the first call set, which the checks below read back.
  ASSERT_EQ(qorWorld_Information(nullptr, 1, 0, nullptr, "again", nullptr, nullptr), S_OK);
  ASSERT_EQ(qorWorld_SetMission(std::string(300, 'm').c_str()), S_OK);
  ASSERT_EQ(qorWorld_EndWorld(&world), S_OK);
  Keep(world);
  EXPECT_EQ(std::string(qorWorld_GetName(world)), std::string(63, 'n'));
  EXPECT_EQ(std::string(qorWorld_GetMission(world)), std::string(255, 'm'));
  ASSERT_EQ(qorWorld_Save(world, WorldPath("cut.qorWorld").c_str()), S_OK);
  const std::vector<uint8_t> b = ReadBytes(WorldPath("cut.qorWorld"));
  EXPECT_EQ(Text(b, kHeader + 72), "first");
  EXPECT_EQ(Text(b, kHeader + 328), "again");
  // The longest fourth text puts its closing zero at 14 + 840 + 1023 = 1877, the last byte of the
  // header. Without that zero, Text would read on into the settings block at 1878.
  EXPECT_EQ(Text(b, kHeader + 840), std::string(1023, 'f'));
}

// The building calls carry no handle: they work on one open record shared by the whole library,
// from BeginWorld until EndWorld hands it out. Each must fail while none is open.
TEST_F(WorldTest, BuildingCallsNeedAnOpenRecord) {
  WorldRecord world = nullptr;
  EXPECT_EQ(qorWorld_Terrain(nullptr), E_FAIL);
  EXPECT_EQ(qorWorld_EnableSkyDome(1, nullptr), E_FAIL);
  EXPECT_EQ(qorWorld_SetMission("m"), E_FAIL);
  EXPECT_EQ(qorWorld_SetScript("s"), E_FAIL);
  EXPECT_EQ(qorWorld_Information("n", 1, 0, nullptr, nullptr, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(qorWorld_EndWorld(&world), E_FAIL);
  ASSERT_EQ(qorWorld_BeginWorld(), S_OK);
  // A second begin is refused and must not disturb the record already open, which the successful
  // EndWorld below shows.
  EXPECT_EQ(qorWorld_BeginWorld(), E_FAIL);
  ASSERT_EQ(qorWorld_EndWorld(&world), S_OK);
  Keep(world);
  // Saving a record without a terrain is refused and writes nothing.
  EXPECT_EQ(qorWorld_Save(world, WorldPath("empty.qorWorld").c_str()), E_FAIL);
  EXPECT_FALSE(fs::exists(WorldPath("empty.qorWorld")));
  // A refused save must not leave its temporary file behind either.
  EXPECT_FALSE(fs::exists(WorldPath("empty.qorWorld.tmp")));
}

// A world found by its exact spelling: case variants beside it (other worlds,
// a folder that sorts first) change nothing; only without the exact file does
// a variant serve ("other").
TEST_F(WorldTest, TheWorldOfExactlyTheNameGivenComesBeforeItsCaseVariants) {
  // Each saved under a name of its own and then renamed: a save finds an
  // existing file of the same letters as the file layer does.
  const std::pair<const char*, const char*> files[] = {{"race.qorWorld", "the race"},
                                                       {"Race.qorWorld", "variant Race"},
                                                       {"race.QORWORLD", "variant QORWORLD"},
                                                       {"Other.qorWorld", "the other"}};
  // The stored world name differs per file, so the name read after loading tells which file was
  // opened. Names differing only in case can exist side by side only on a case-sensitive file
  // system.
  for (const auto& [file, name] : files) {
    SaveWorld("saved.qorWorld", name);
    fs::rename(WorldPath("saved.qorWorld"), WorldPath(file));
  }
  // In byte order "RACE" comes before "Race" and "race", so a search that took the first match
  // regardless of case would land on this folder, which cannot be read as a world.
  fs::create_directories(WorldPath("RACE.qorWorld"));
  const struct {
    const char* name;
    const char* world;
  } cases[] = {{"race", "the race"},
               {"race.qorWorld", "the race"},
               {"Race", "variant Race"},
               {"race.QORWORLD", "variant QORWORLD"},
               {"other", "the other"}};
  // A name without an extension gets the world extension, so "race" means race.qorWorld. A name
  // that already has it, in whatever case, is looked up as spelled.
  for (const auto& c : cases) {
    WorldRecord world = nullptr;
    ASSERT_EQ(qorWorld_Load(c.name, &world), S_OK) << c.name << ": " << qorWorld_LastLoadError();
    Keep(world);
    EXPECT_STREQ(qorWorld_GetName(world), c.world) << c.name;
  }
}

// The world of exactly the name given, in a folder searched later, comes
// before a case variant (another world, a file cut short) in one searched
// earlier: the current folder, before the data folder where the world is found
// as named, or a folder earlier on the texture path.
TEST_F(WorldTest, TheExactNameInALaterFolderComesBeforeAVariantInAnEarlierOne) {
  const fs::path earlier = root_ / "earlier", later = root_ / "later", work = root_ / "work";
  for (const fs::path& folder : {earlier, later, work}) fs::create_directories(folder / "__worlds");
  SaveWorld("another.qorWorld", "a variant");
  const std::vector<uint8_t> whole = ReadBytes(WorldPath("another.qorWorld"));
  // Twenty bytes hold the whole 14-byte tag but only six bytes of the header. The file looks like
  // a world at its start, yet cannot be loaded if the search settles on it.
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + 20);
  // The worlds found as named, in the data folder, and in the later folder of
  // the texture path.
  SaveWorld("race.qorWorld", "the race");
  // Copied and then removed from the data folder, so that "race" exists under its exact name only
  // in the later folder.
  fs::copy_file(WorldPath("race.qorWorld"), later / "__worlds" / "race.qorWorld");
  fs::remove(WorldPath("race.qorWorld"));
  SaveWorld("near.qorWorld", "the near one");
  // The order of these two calls sets the search order, so the folder with the variant is searched
  // before the one with the exact name.
  ASSERT_EQ(qor3DAPI_AddTexturePath((earlier.string() + "/").c_str()), S_OK);
  ASSERT_EQ(qor3DAPI_AddTexturePath((later.string() + "/").c_str()), S_OK);
  const struct {
    const char* what;
    fs::path variant;
    const std::vector<uint8_t>* bytes;
    const char* name;
    const char* world;
  } cases[] = {
      {"another world in the current folder", work / "__worlds" / "Near.qorWorld", &whole, "near", "the near one"},
      {"a file cut short in the current folder", work / "__worlds" / "NEAR.qorWorld", &cut, "near", "the near one"},
      {"a file cut short in an earlier folder", earlier / "__worlds" / "Race.qorWorld", &cut, "race", "the race"},
  };
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process, so it is saved above and put back at the end,
  // as is the opened data folder. Otherwise later tests would search in the wrong places.
  fs::current_path(work);
  qorOpenFolder(root_.c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(c.variant, *c.bytes);
    WorldRecord world = nullptr;
    // EXPECT rather than ASSERT: a return from here would skip removing the variant, closing the
    // data folder and restoring the current folder.
    EXPECT_EQ(qorWorld_Load(c.name, &world), S_OK) << qorWorld_LastLoadError();
    Keep(world);
    if (world) {
      EXPECT_STREQ(qorWorld_GetName(world), c.world);
    }
    // Each case must meet only its own variant; a leftover Near.qorWorld would also match in the
    // NEAR case.
    fs::remove(c.variant);
  }
  qorCloseFolder();
  fs::current_path(before);
}

TEST_F(WorldTest, LoadFindsTheWorldByNameAlongTheTexturePath) {
  SaveWorld("Testdemo.qorWorld", "demo world");
  SaveWorld("level1.old", "old level");
  struct Case {
    const char* name;
    // Matching ignores case, and a name with another extension is used as it stands. "level1"
    // fails because it stands for level1.qorWorld, and level1.old does not serve in its place.
    bool found;
  } cases[] = {{"testdemo", true},       {"TESTDEMO", true},    {"TestDemo.QORWORLD", true}, {"level1.old", true},
               {"level1", false},        {"nothing", false},    {"", false}};
  for (const Case& c : cases) {
    // A marker that no load returns; a failed load must leave the caller's variable untouched, so
    // the marker has to survive.
    WorldRecord world = reinterpret_cast<WorldRecord>(0x1);
    const HRESULT r = qorWorld_Load(c.name, &world);
    EXPECT_EQ(r, c.found ? S_OK : E_FAIL) << c.name;
    if (c.found) {
      Keep(world);
      EXPECT_NE(qorWorld_GetTerrain(world), nullptr);
      EXPECT_NE(qorWorld_GetSkyDome(world), nullptr);
      EXPECT_EQ(std::string(qorWorld_GetScript(world)), "scriptx.cfg");
    } else {
      EXPECT_EQ(world, reinterpret_cast<WorldRecord>(0x1)) << c.name;
    }
  }
}

TEST_F(WorldTest, AWorldWithoutSkyDomeLoadsWithoutOne) {
  SaveWorld("bare.qorWorld", "bare", 1, false);
  const std::vector<uint8_t> b = ReadBytes(WorldPath("bare.qorWorld"));
  const std::string all(b.begin(), b.end());
  // Searches the whole file, since without a sky dome its tag may not appear anywhere.
  EXPECT_EQ(all.find(std::string("qorSkyDome File\0", 16)), std::string::npos);
  WorldRecord world = nullptr;
  ASSERT_EQ(qorWorld_Load("bare", &world), S_OK);
  Keep(world);
  EXPECT_EQ(qorWorld_GetSkyDome(world), nullptr);
  float fov = 0, nearPlane = 0, farPlane = 0;
  ASSERT_EQ(qorWorld_GetFrustum(world, &fov, &nearPlane, &farPlane), S_OK);
  // The same value that the saved settings block holds in the layout test, so a save and load do
  // not change the near plane again.
  EXPECT_FLOAT_EQ(nearPlane, 1.0f);
}

TEST_F(WorldTest, LoadTerrainReadsOnlyTheTerrainOfThatFile) {
  SaveWorld("t.qorWorld", "t");
  void* terrain = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(qorWorld_LoadTerrain("t", &terrain), E_FAIL);  // no search, no extension
  // Unlike a failed qorWorld_Load, which leaves the output alone, a failed terrain load sets it to
  // null.
  EXPECT_EQ(terrain, nullptr);
  ASSERT_EQ(qorWorld_LoadTerrain(WorldPath("t.qorWorld").c_str(), &terrain), S_OK);
  ASSERT_NE(terrain, nullptr);
  // No world record holds this terrain, so it goes on the fixture's own list.
  terrains_.push_back(terrain);
}

TEST_F(WorldTest, SaveReplacesAFileOnlyWhenItIsWholeAndLeavesNoTemporaryFile) {
  SaveWorld("keep.qorWorld", "first");
  const std::vector<uint8_t> before = ReadBytes(WorldPath("keep.qorWorld"));
  // A record without a terrain fails and the file stays as it was.
  WorldRecord empty = nullptr;
  ASSERT_EQ(qorWorld_BeginWorld(), S_OK);
  ASSERT_EQ(qorWorld_EndWorld(&empty), S_OK);
  Keep(empty);
  EXPECT_EQ(qorWorld_Save(empty, WorldPath("keep.qorWorld").c_str()), E_FAIL);
  // Compares every byte, so a failed save that had already opened or shortened the target would
  // show up here.
  EXPECT_EQ(ReadBytes(WorldPath("keep.qorWorld")), before);
  // A save into a folder that does not exist fails.
  WorldRecord world = Keep(BuildWorld("second"));
  EXPECT_EQ(qorWorld_Save(world, (root_ / "missing" / "x.qorWorld").c_str()), E_FAIL);
  // A good save replaces the file; its name changed.
  ASSERT_EQ(qorWorld_Save(world, WorldPath("keep.qorWorld").c_str()), S_OK);
  const std::vector<uint8_t> after = ReadBytes(WorldPath("keep.qorWorld"));
  EXPECT_EQ(Text(after, kHeader + 8), "second");
  // Looks through the whole folder after both failed and good saves. A leftover such as
  // keep.qorWorld.tmp has the extension .tmp and fails the check.
  for (const auto& e : fs::directory_iterator(root_ / "__worlds"))
    EXPECT_EQ(e.path().extension(), ".qorWorld") << e.path();
}

// Enumeration runs under the program folder.
class WorldEnumeration : public WorldTest {
 protected:
  // Only the last part of the new folder's path is kept, because enumeration takes a folder
  // relative to the program folder.
  void SetUp() override {
    WorldTest::SetUp();
    const std::string folder = qortest::MakeTempFolder("enum", ProgramFolder());
    ASSERT_FALSE(folder.empty());
    folder_ = fs::path(folder).filename().string();
  }
  void TearDown() override {
    std::error_code ec;
    // The check for an empty name is vital: if SetUp failed before setting it, the path would be
    // the program folder itself and everything in it would be deleted. The error code keeps a
    // failed removal from throwing.
    if (!folder_.empty()) fs::remove_all(ProgramFolder() / folder_, ec);
    WorldTest::TearDown();
  }
  // Closes the record as soon as it is saved, since enumeration works from the files alone.
  void SaveHere(const std::string& file, const char* name, int listed) {
    WorldRecord world = BuildWorld(name, listed, false);
    ASSERT_EQ(qorWorld_Save(world, (ProgramFolder() / folder_ / file).c_str()), S_OK);
    ASSERT_EQ(qorWorld_CloseHandle(world), S_OK);
  }
  std::string folder_;
};

// State passed to Collect through the enumeration's user pointer: what to expect, what was found
// and when to stop.
struct Seen {
  std::string folder;  // every path begins with it
  std::vector<std::string> names;
  int stopAfter = 1000;
};

// Called once per listed world; a nonzero result asks for the next one and zero ends the
// enumeration. With stopAfter at 1, the first call stores one name, 1 < 1 is false, and the
// listing stops.
int Collect(const char* path, const char* name, int32_t value, const char* i1, const char*, const char*,
            const char* i4, void* user) {
  Seen* seen = static_cast<Seen*>(user);
  EXPECT_EQ(value, 7);
  EXPECT_STREQ(i1, "one");
  EXPECT_STREQ(i4, "four");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(std::string(path).rfind(seen->folder, 0), 0u) << path;
  seen->names.push_back(name);
  return int(seen->names.size()) < seen->stopAfter;
}

TEST_F(WorldEnumeration, ListsListedWorldsAndSkipsTheRest) {
  SaveHere("a.qorWorld", "A", 1);
  SaveHere("b.qorWorld", "B", 0);  // not listed
  SaveHere("c.QORWORLD", "C", 1);
  // At 2000 bytes the file is longer than tag and header together (1878), so it is the wrong tag
  // and not the size that rules it out.
  WriteBytes(ProgramFolder() / folder_ / "d.qorWorld", std::vector<uint8_t>(2000, 'x'));  // not a world
  std::vector<uint8_t> noZero = ReadBytes(ProgramFolder() / folder_ / "a.qorWorld");
  // Byte 13 is the zero that closes the tag. The rest is a listed world, so this file is skipped
  // only if all 14 bytes are compared; otherwise "A" would appear twice.
  noZero[13] = ' ';
  WriteBytes(ProgramFolder() / folder_ / "e.qorWorld", noZero);
  char program[256] = "";
  qorSystem_GetProgramFolder(program, sizeof program);
  Seen seen;
  // Reported paths use a backslash after the folder. The program folder's text is joined without a
  // separator, so it has to bring its own.
  seen.folder = std::string(program) + folder_ + "\\";
  // The folder is accepted with a leading backslash here and without one in the second call below.
  ASSERT_EQ(qorWorld_EnumerateWorlds(("\\" + folder_).c_str(), Collect, &seen), S_OK);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"A", "C"}));
  Seen first;
  first.folder = seen.folder;
  first.stopAfter = 1;
  // Stopping early from the callback still counts as success, because a world was found.
  ASSERT_EQ(qorWorld_EnumerateWorlds(folder_.c_str(), Collect, &first), S_OK);
  EXPECT_EQ(first.names, std::vector<std::string>{"A"});
}

// An existing folder with no worlds and a missing folder give the same failure, and the callback
// is not called for either.
TEST_F(WorldEnumeration, AFolderWithoutWorldsFails) {
  Seen seen;
  EXPECT_EQ(qorWorld_EnumerateWorlds(folder_.c_str(), Collect, &seen), E_FAIL);
  EXPECT_EQ(qorWorld_EnumerateWorlds("no_such_folder", Collect, &seen), E_FAIL);
  EXPECT_TRUE(seen.names.empty());
}

}  // namespace
}  // namespace worldtest
