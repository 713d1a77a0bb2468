// The texture search path and the texture file finder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qor/kernel/api3d.h"
#include "qor/kernel/api3d_test.h"
#include "qor/platform/fileio.h"
#include "texture_folder.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using qortest::Backslashed;

namespace {

std::string PathNow() {
  char buf[65536];
  EXPECT_EQ(qor3DAPI_GetTexturePath(buf, sizeof(buf)), S_OK);
  return buf;
}

// A fresh folder of texture files on the search path; the current folder is an
// empty folder beside it, so nothing is found "as named" by accident.
class TextureFinder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    ASSERT_NO_FATAL_FAILURE(dir_.Create());
    folder_ = dir_.Folder();
  }
  void TearDown() override { dir_.Remove(); }
  void Put(const std::string& rel) { dir_.Put(rel, {'x'}); }
  std::string Found(const char* name) {
    char result[MAX_PATH] = "junk";
    if (qor3DAPI_FindTextureFile(name, result) != S_OK) {
      EXPECT_STREQ(result, "");
      return "<none>";
    }
    // Report the part below the texture folder, in the file's own spelling.
    std::string r = result;
    EXPECT_EQ(r.compare(0, folder_.size(), folder_), 0) << r;
    return r.substr(folder_.size());
  }

  qortest::TextureFolder dir_;
  std::string folder_;
};

// The search path itself, from the default folders of a fresh start: what
// earlier tests added to it is forgotten first (a stop leaves it in place).
class TexturePath : public ::testing::Test {
 protected:
  void SetUp() override {
    qor3DAPI_Finalize();  // whatever ran before in this process
    ASSERT_EQ(qor3DAPITest_ClearTexturePath(), S_OK);
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
  }
};

TEST_F(TexturePath, DefaultFoldersFollowTheProgramFolder) {
  const std::string program = Backslashed(fs::canonical("/proc/self/exe").parent_path());
  const std::string expected = program + ";" + program + "base\\;" + program + "base\\models\\";
  EXPECT_EQ(PathNow(), expected);
  // A second start changes nothing, and the path outlives a stop.
  ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
  EXPECT_EQ(PathNow(), expected);
  ASSERT_EQ(qor3DAPI_AddTexturePath("\\qor\\more\\"), S_OK);
  ASSERT_EQ(qor3DAPI_Finalize(), S_OK);
  ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
  EXPECT_EQ(PathNow(), expected + ";\\qor\\more\\");
  // The hook refuses while the layer runs, and leaves the path as it was.
  EXPECT_EQ(qor3DAPITest_ClearTexturePath(), E_FAIL);
  EXPECT_EQ(PathNow(), expected + ";\\qor\\more\\");
}

TEST_F(TexturePath, AddKeepsFoldersOnceAndSetNeverClears) {
  const std::string before = PathNow();
  ASSERT_EQ(qor3DAPI_AddTexturePath("\\qor\\extra\\"), S_OK);
  EXPECT_EQ(PathNow(), before + ";\\qor\\extra\\");
  // Already there, or contained in the text: unchanged (a plain substring test).
  EXPECT_EQ(qor3DAPI_AddTexturePath("\\qor\\extra\\"), S_OK);
  EXPECT_EQ(qor3DAPI_AddTexturePath("extra"), S_OK);
  EXPECT_EQ(PathNow(), before + ";\\qor\\extra\\");
  // Letter case is significant in that test.
  EXPECT_EQ(qor3DAPI_SetTexturePath("\\QOR\\EXTRA\\"), S_OK);
  EXPECT_EQ(PathNow(), before + ";\\qor\\extra\\;\\QOR\\EXTRA\\");
}

TEST_F(TextureFinder, ResolvesAlongTheFallbacks) {
  Put("plain.bmp");
  Put("Sub/Deep.TGA");
  Put("maps/grass.jpg");
  Put("rock.dds");
  Put("order/stone.dds");
  Put("order/stone.tga");
  Put("twin.dib");
  Put("twin.jpeg");
  Put("Mixed/Case.dds");
  // The path also holds the folders below the texture folder used here.
  ASSERT_EQ(qor3DAPI_AddTexturePath((folder_ + "order\\").c_str()), S_OK);
  ASSERT_EQ(qor3DAPI_AddTexturePath((folder_ + "Mixed\\").c_str()), S_OK);

  struct Case {
    const char* name;
    const char* found;
  } cases[] = {
      {"plain.bmp", "plain.bmp"},
      {"PLAIN.BMP", "plain.bmp"},                   // files match blind to case
      {"sub\\deep.tga", "Sub\\Deep.TGA"},           // through the search as written
      {"x\\base\\sub\\deep.tga", "Sub\\Deep.TGA"},  // the part after "base\"
      {"no\\such\\folder\\plain.bmp", "plain.bmp"}, // the bare file name
      {"grass.jpg", "maps\\grass.jpg"},             // under "maps\"
      {"rock.tga", "rock.dds"},                     // another extension
      {"rock", "rock.dds"},
      {"stone.bmp", "order\\stone.tga"},            // ".tga" comes before ".dds"
      {"twin.png", "twin.dib"},                     // ".dib" before ".jpeg"
      {"case.bmp", "Mixed\\Case.dds"},
      {"missing.bmp", "<none>"},
      {"", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.name), c.found) << c.name;
}

TEST_F(TextureFinder, AnExistingNameIsTakenAsItStands) {
  std::ofstream("here.bmp") << "x";
  char result[MAX_PATH] = {};
  ASSERT_EQ(qor3DAPI_FindTextureFile("HERE.bmp", result), S_OK);
  EXPECT_STREQ(result, "here.bmp");
}

TEST_F(TextureFinder, KeptFolderListingsFollowFilesAddedAndRemoved) {
  EXPECT_EQ(Found("late.bmp"), "<none>");
  // Added after a find that came up empty: found on the next find.
  Put("late.bmp");
  EXPECT_EQ(Found("late.bmp"), "late.bmp");
  EXPECT_EQ(Found("LATE.bmp"), "late.bmp");
  // Gone: the next find does not give the old file but walks on to the next
  // fallback, or finds nothing.
  Put("Late.tga");
  fs::remove(dir_.Path("late.bmp"));
  EXPECT_EQ(Found("late.bmp"), "Late.tga");
  fs::remove(dir_.Path("Late.tga"));
  EXPECT_EQ(Found("late.bmp"), "<none>");
  // A folder added to the path is searched at once.
  const std::string other = qortest::MakeTempFolder("qortexother.");
  ASSERT_FALSE(other.empty());
  std::ofstream(std::string(other) + "/Other.BMP") << "x";
  char result[MAX_PATH] = {};
  EXPECT_EQ(qor3DAPI_FindTextureFile("other.bmp", result), E_FAIL);
  ASSERT_EQ(qor3DAPI_AddTexturePath(Backslashed(other).c_str()), S_OK);
  ASSERT_EQ(qor3DAPI_FindTextureFile("other.bmp", result), S_OK);
  EXPECT_EQ(std::string(result), Backslashed(other) + "Other.BMP");
  fs::remove_all(other);
}

TEST_F(TextureFinder, TheDataFolderCountsAsNamed) {
  Put("Sub/Deep.TGA");
  qorOpenFolder(folder_.c_str());
  char result[MAX_PATH] = {};
  // Found as it stands in the data folder: the finder gives the name itself,
  // spelled as the entries it found are.
  EXPECT_EQ(qor3DAPI_FindTextureFile("SUB\\deep.tga", result), S_OK);
  EXPECT_STREQ(result, "Sub\\Deep.TGA");
  qorCloseFolder();
  EXPECT_EQ(Found("SUB\\deep.tga"), "Sub\\Deep.TGA");
}

// A name finds the entry of exactly its spelling, in a search-path folder and
// as it stands, whatever variants of other letter case (files or folders)
// stand beside it; only without one does a variant serve.
TEST_F(TextureFinder, TheExactNameComesBeforeItsCaseVariants) {
  struct Variants {
    const char* what;
    std::vector<std::string> files, folders;
    const char* name;
    const char* found;
  } cases[] = {
      {"files before and after it in byte order", {"Demo.bmp", "demo.BMP", "demo.bmp", "DEMO.BMP"}, {}, "demo.bmp",
       "demo.bmp"},
      {"a folder variant that sorts first", {"demo.bmp"}, {"DEMO.bmp"}, "demo.bmp", "demo.bmp"},
      {"a variant asked for by its own spelling", {"Demo.bmp", "demo.bmp"}, {}, "Demo.bmp", "Demo.bmp"},
      {"folders along the way", {"sub/a.tga", "Sub/a.tga", "SUB/A.tga"}, {}, "sub\\a.tga", "sub\\a.tga"},
      {"no exact entry: the first variant", {"Only.bmp", "ONLY.bmp"}, {}, "only.bmp", "ONLY.bmp"},
  };
  for (const Variants& c : cases) {
    SCOPED_TRACE(c.what);
    // As they stand, in the current folder.
    for (const std::string& f : c.files) {
      fs::create_directories(fs::path(f).parent_path().empty() ? fs::path(".") : fs::path(f).parent_path());
      std::ofstream(f) << "x";
    }
    for (const std::string& f : c.folders) fs::create_directories(f);
    char result[MAX_PATH] = {};
    EXPECT_EQ(qor3DAPI_FindTextureFile(c.name, result), S_OK);
    EXPECT_STREQ(result, c.found);
    for (const fs::directory_entry& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    // In a folder of the search path.
    for (const std::string& f : c.files) Put(f);
    for (const std::string& f : c.folders) fs::create_directories(dir_.Path(f));
    EXPECT_EQ(Found(c.name), c.found);
    for (const fs::directory_entry& e : fs::directory_iterator(dir_.Path(""))) fs::remove_all(e.path());
  }
}

// The exact spelling in a folder searched later comes before a variant in a
// folder searched earlier; a variant serves only when no folder has the name.
TEST_F(TextureFinder, TheExactNameInALaterFolderComesBeforeAVariantInAnEarlierOne) {
  const std::string later = qortest::MakeTempFolder("qortexlater.");
  ASSERT_FALSE(later.empty());
  Put("Shade.bmp");
  Put("rare.bmp");
  std::ofstream(later + "/shade.bmp") << "x";
  std::ofstream(later + "/RARE.BMP") << "x";
  ASSERT_EQ(qor3DAPI_AddTexturePath(Backslashed(later).c_str()), S_OK);
  char result[MAX_PATH] = {};
  ASSERT_EQ(qor3DAPI_FindTextureFile("shade.bmp", result), S_OK);
  EXPECT_EQ(std::string(result), Backslashed(later) + "shade.bmp");
  EXPECT_EQ(Found("Shade.bmp"), "Shade.bmp");
  EXPECT_EQ(Found("SHADE.bmp"), "Shade.bmp");  // no exact file: the first folder's variant
  EXPECT_EQ(Found("Rare.bmp"), "rare.bmp");
  fs::remove_all(later);
}

// What a texture folder holds, what changes in it between two finds of a
// name, and what each find gives (below the texture folder).
struct FolderChange {
  const char* what;
  std::vector<std::string> before, added, removed;
  const char* name;
  const char* firstFound;
  const char* secondFound;
};

std::vector<FolderChange> FolderChanges() {
  return {
      {"the exact name added beside the variant found", {"Fresh.bmp"}, {"fresh.bmp"}, {}, "fresh.bmp",
       "Fresh.bmp", "fresh.bmp"},
      {"a file added on an earlier fallback", {"maps/grass.bmp"}, {"grass.bmp"}, {}, "grass.bmp",
       "maps\\grass.bmp", "grass.bmp"},
      {"a folder added that holds the name as written", {"deep.bmp"}, {"new/deep.bmp"}, {}, "new\\deep.bmp",
       "deep.bmp", "new\\deep.bmp"},
      {"the file found removed, another extension left", {"gone.bmp", "gone.tga"}, {}, {"gone.bmp"}, "gone.bmp",
       "gone.bmp", "gone.tga"},
      {"the only file removed", {"last.bmp"}, {}, {"last.bmp"}, "last.bmp", "last.bmp", "<none>"},
  };
}

// The layer stopped and started again finds files as they stand then: what
// was added or removed in the texture folder meanwhile counts at the first find
// of the second start, whatever the first start found for that name.
TEST_F(TextureFinder, ASecondStartSeesTheFoldersAsTheyAreNow) {
  const std::string path = PathNow();
  for (const FolderChange& c : FolderChanges()) {
    SCOPED_TRACE(c.what);
    for (const std::string& f : c.before) Put(f);
    EXPECT_EQ(Found(c.name), c.firstFound);
    EXPECT_GT(qor3DAPITest_KeptListings(), 0u);
    EXPECT_GT(qor3DAPITest_KeptFinds(), 0u);
    ASSERT_EQ(qor3DAPI_Finalize(), S_OK);
    // The stop forgets what the finder kept.
    EXPECT_EQ(qor3DAPITest_KeptListings(), 0u);
    EXPECT_EQ(qor3DAPITest_KeptFinds(), 0u);
    for (const std::string& f : c.added) Put(f);
    for (const std::string& f : c.removed) fs::remove(dir_.Path(f));
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    EXPECT_EQ(Found(c.name), c.secondFound);
    // The search path stays through the stop.
    EXPECT_EQ(PathNow(), path);
    for (const fs::directory_entry& e : fs::directory_iterator(dir_.Path(""))) fs::remove_all(e.path());
  }
}

// Within one start, a change to a folder counts at the next find: whether the
// folder had stood unchanged for an hour when it was first read, or had just
// changed (its listing read within the same tick of the file system's clock).
TEST_F(TextureFinder, ChangesBetweenFindsCountAtTheNextFind) {
  const auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const bool settled : {true, false}) {
    for (const FolderChange& c : FolderChanges()) {
      SCOPED_TRACE(std::string(c.what) + (settled ? ", the folder unchanged for an hour" : ", just changed"));
      for (const std::string& f : c.before) Put(f);
      if (settled) {
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir_.Path("")))
          if (e.is_directory()) fs::last_write_time(e.path(), anHourAgo);
        fs::last_write_time(dir_.Path(""), anHourAgo);
      }
      EXPECT_EQ(Found(c.name), c.firstFound);
      EXPECT_EQ(Found(c.name), c.firstFound);  // as the kept listings and finds have it
      for (const std::string& f : c.added) Put(f);
      for (const std::string& f : c.removed) fs::remove(dir_.Path(f));
      EXPECT_EQ(Found(c.name), c.secondFound);
      for (const fs::directory_entry& e : fs::directory_iterator(dir_.Path(""))) fs::remove_all(e.path());
    }
  }
}

// What stands where a texture is looked for, in the words the file layer uses
// for a kind; a regular file has none, and nothing of that name fails.
TEST_F(TextureFinder, WhatStandsInPlaceOfAFileIsNamedWithItsKind) {
  Put("plain.bmp");
  fs::create_directories(dir_.Path("folder.bmp"));
  ASSERT_EQ(mkfifo(dir_.Path("fifo.bmp").c_str(), 0600), 0);
  fs::create_symlink("loop.bmp", dir_.Path("loop.bmp"));
  fs::create_symlink("gone.bmp", dir_.Path("dangling.bmp"));
  fs::create_symlink("/dev/null", dir_.Path("device.bmp"));
  struct Case {
    const char* name;
    const char* kind;
  } cases[] = {{"plain.bmp", ""},
               {"PLAIN.bmp", ""},
               {"folder.bmp", "a folder"},
               {"fifo.bmp", "a named pipe"},
               {"loop.bmp", "a loop of symbolic links"},
               {"dangling.bmp", "a symbolic link to nothing"},
               {"device.bmp", "a character device"}};
  for (const Case& c : cases) {
    char path[MAX_PATH] = "junk", kind[64] = "junk";
    EXPECT_EQ(qor3DAPI_DescribeTextureFile(c.name, path, sizeof path, kind, sizeof kind), S_OK) << c.name;
    EXPECT_STREQ(kind, c.kind) << c.name;
    std::string expected = dir_.Path(c.name[0] == 'P' ? "plain.bmp" : c.name);
    EXPECT_EQ(path, expected) << c.name;
  }
  // As it stands, from the current folder.
  ASSERT_EQ(mkfifo("here.bmp", 0600), 0);
  char path[MAX_PATH], kind[64];
  EXPECT_EQ(qor3DAPI_DescribeTextureFile("here.bmp", path, sizeof path, kind, sizeof kind), S_OK);
  EXPECT_STREQ(kind, "a named pipe");
  EXPECT_STREQ(path, "here.bmp");
  fs::remove("here.bmp");
  EXPECT_EQ(qor3DAPI_DescribeTextureFile("missing.bmp", path, sizeof path, kind, sizeof kind), E_FAIL);
  EXPECT_STREQ(path, "");
  EXPECT_STREQ(kind, "");
}

// ---- Bad input ----------------------------------------------------------

TEST(TexturePathBadInput, RefusesNullAndOverlongNamesAndSmallBuffers) {
  ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
  char result[MAX_PATH] = "junk";
  EXPECT_EQ(qor3DAPI_FindTextureFile(nullptr, result), E_FAIL);
  EXPECT_EQ(qor3DAPI_FindTextureFile("a.bmp", nullptr), E_FAIL);
  for (size_t len : {260u, 261u, 1025u, 70000u}) {
    const std::string name(len, 'a');
    EXPECT_EQ(qor3DAPI_FindTextureFile(name.c_str(), result), E_FAIL) << len;
    EXPECT_STREQ(result, "");
  }
  // 259 characters is the longest name taken; it is simply not found.
  const std::string longest = std::string(255, 'b') + ".bmp";
  EXPECT_EQ(qor3DAPI_FindTextureFile(longest.c_str(), result), E_FAIL);

  EXPECT_EQ(qor3DAPI_AddTexturePath(nullptr), E_FAIL);
  EXPECT_EQ(qor3DAPI_GetTexturePath(nullptr, 10), E_FAIL);
  char tiny[4] = "xyz";
  EXPECT_EQ(qor3DAPI_GetTexturePath(tiny, sizeof(tiny)), E_FAIL);
  EXPECT_STREQ(tiny, "");
}

class TextureFinderBadInput : public TextureFinder {};

TEST_F(TextureFinderBadInput, ResultThatDoesNotFitIsRefused) {
  Put("plain.bmp");
  char small[8] = "junk";
  EXPECT_EQ(qor3DAPI_FindTextureFile("plain.bmp", small, sizeof(small)), E_FAIL);
  EXPECT_STREQ(small, "");
}

TEST(TexturePathBadInput, AVeryLongPathListStillSearchesAndReportsCleanly) {
  ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
  // Many long folders: the list grows far beyond any fixed buffer.
  for (int i = 0; i < 200; ++i) {
    const std::string folder = "\\qor-nowhere-" + std::to_string(i) + "\\" + std::string(240, 'f') + "\\";
    ASSERT_EQ(qor3DAPI_AddTexturePath(folder.c_str()), S_OK);
  }
  char path[MAX_PATH] = "junk";
  EXPECT_EQ(qor3DAPI_GetTexturePath(path, sizeof(path)), E_FAIL);
  EXPECT_STREQ(path, "");
  EXPECT_GT(PathNow().size(), 200u * 240u);
  char result[MAX_PATH];
  EXPECT_EQ(qor3DAPI_FindTextureFile("not-there.bmp", result), E_FAIL);
}

}  // namespace
