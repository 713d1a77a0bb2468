#include "qor/platform/fileio.h"
#include "qor/platform/platform_test.h"

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/case_name.h"
#include "support/inode_marks.h"
#include "support/socket_file.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The names qorFindFiles reports, in the order it reports them.
std::vector<std::string> FindFiles(const char* folder, const char* pattern) {
  std::vector<std::string> names;
  const int count = qorFindFiles(
      folder, pattern, [](const char* name, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(name); },
      &names);
  EXPECT_EQ(count, int(names.size()));
  EXPECT_EQ(qorFindFiles(folder, pattern, nullptr, nullptr), count);  // counting only
  return names;
}

// Runs each test in a fresh temporary folder made current, with the data folder closed.
class FileIO : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = fs::current_path();
    root_ = qortest::MakeTempFolder("qorfileio.");
    ASSERT_FALSE(root_.empty());
    fs::current_path(root_);
    qorCloseFolder();
  }
  void TearDown() override {
    qorCloseFolder();
    fs::current_path(oldCwd_);
    fs::remove_all(root_);
  }
  static void Put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path().empty() ? "." : path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static HANDLE OpenRead(const char* name) {
    return qorCreateFile(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  static HANDLE OpenWrite(const char* name) {
    return qorCreateFile(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  // The whole content of a file read through the layer, "<missing>" when it does not open.
  static std::string ReadAll(const char* name) {
    HANDLE h = OpenRead(name);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string text(qorGetFileSize(h, nullptr), '\0');
    DWORD done = 0;
    EXPECT_TRUE(qorReadFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr));
    EXPECT_EQ(done, text.size());
    EXPECT_TRUE(qorCloseHandle(h));
    return text;
  }
  fs::path oldCwd_, root_;
};

TEST_F(FileIO, EveryComponentMatchesWithoutCase) {
  Put("BASE/scripts/autoexec.cfg", "exec me");
  EXPECT_EQ(ReadAll("base\\Scripts\\AutoExec.CFG"), "exec me");
  EXPECT_EQ(ReadAll("BASE/scripts/autoexec.cfg"), "exec me");
  EXPECT_EQ(ReadAll("base\\\\scripts\\autoexec.cfg"), "exec me");  // doubled separator
  const std::string absolute = (root_ / "base" / "SCRIPTS" / "AUTOEXEC.cfg").string();
  std::string backslashed = absolute;
  for (char& c : backslashed) c = c == '/' ? '\\' : c;
  EXPECT_EQ(ReadAll(backslashed.c_str()), "exec me");
  EXPECT_EQ(ReadAll("base\\Scripts\\other.cfg"), "<missing>");
}

TEST_F(FileIO, ExactSpellingWinsOverOtherCase) {
  Put("data/File.txt", "upper");
  Put("data/file.txt", "lower");
  EXPECT_EQ(ReadAll("data\\file.txt"), "lower");
  EXPECT_EQ(ReadAll("data\\File.txt"), "upper");
  EXPECT_EQ(ReadAll("data\\FILE.TXT"), "upper");  // first in byte order
}

TEST_F(FileIO, NewFileUsesExistingFoldersNames) {
  fs::create_directories("BASE/scripts");
  HANDLE h = OpenWrite("base\\SCRIPTS\\New.txt");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  EXPECT_TRUE(qorWriteFile(h, "abc", 3, &done, nullptr));
  EXPECT_EQ(done, 3u);
  EXPECT_TRUE(qorCloseHandle(h));
  EXPECT_EQ(qortest::ReadWholeFile("BASE/scripts/New.txt"), "abc");
  EXPECT_FALSE(fs::exists("base"));
  // Writing again under another case replaces the same file.
  h = OpenWrite("Base\\Scripts\\NEW.TXT");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(qorCloseHandle(h));
  EXPECT_EQ(qortest::ReadWholeFile("BASE/scripts/New.txt"), "");
  EXPECT_EQ(std::distance(fs::directory_iterator("BASE/scripts"), fs::directory_iterator()), 1);
  // A missing folder is not created.
  EXPECT_EQ(OpenWrite("nofolder\\x.txt"), INVALID_HANDLE_VALUE);
}

TEST_F(FileIO, DataFolderIsSearchedAfterCurrentFolder) {
  Put("Base/scripts/autoexec.cfg", "from data");
  Put("Base/both.txt", "data copy");
  Put("both.txt", "current copy");
  EXPECT_EQ(ReadAll("scripts\\autoexec.cfg"), "<missing>");
  EXPECT_EQ(qorGetFileAttributes("scripts\\autoexec.cfg"), INVALID_FILE_ATTRIBUTES);
  qorOpenFolder("base");
  EXPECT_EQ(ReadAll("scripts\\autoexec.cfg"), "from data");
  EXPECT_EQ(ReadAll("BOTH.txt"), "current copy");
  EXPECT_EQ(qorGetFileAttributes("Scripts"), FILE_ATTRIBUTE_DIRECTORY);
  // New files go to the current folder unless only the data folder has their folders.
  HANDLE h = OpenWrite("scripts\\saved.cfg");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  qorCloseHandle(h);
  EXPECT_TRUE(fs::exists("Base/scripts/saved.cfg"));
  h = OpenWrite("top.txt");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  qorCloseHandle(h);
  EXPECT_TRUE(fs::exists("top.txt"));
  qorCloseFolder();
  EXPECT_EQ(ReadAll("scripts\\autoexec.cfg"), "<missing>");
}

TEST_F(FileIO, SearchPathFindsFirstFolderHoldingTheName) {
  Put("One/readme.txt", "one");
  Put("two/__Worlds/Island.qorWorld", "world");
  Put("three/__worlds/island.qorworld", "later");
  char buffer[780];
  char* filePart = nullptr;
  DWORD n = qorSearchPath("missing;one;TWO\\;three", "__worlds\\island", ".qorWorld", sizeof buffer, buffer,
                          &filePart);
  ASSERT_NE(n, 0u);
  EXPECT_EQ(n, std::strlen(buffer));
  std::string expected = (root_ / "two" / "__Worlds" / "Island.qorWorld").string();
  for (char& c : expected) c = c == '/' ? '\\' : c;
  EXPECT_EQ(std::string(buffer), expected);
  ASSERT_NE(filePart, nullptr);
  EXPECT_STREQ(filePart, "Island.qorWorld");
  EXPECT_EQ(ReadAll(buffer), "world");  // the found path opens unchanged

  // An extension is added only to a name without one.
  EXPECT_NE(qorSearchPath("one", "README.TXT", ".qorWorld", sizeof buffer, buffer, nullptr), 0u);
  EXPECT_NE(qorSearchPath("one", "readme", ".txt", sizeof buffer, buffer, nullptr), 0u);
  EXPECT_EQ(qorSearchPath("one", "readme", nullptr, sizeof buffer, buffer, nullptr), 0u);
  EXPECT_STREQ(buffer, "");
  // Folders are not found as files.
  EXPECT_EQ(qorSearchPath("two", "__worlds", nullptr, sizeof buffer, buffer, nullptr), 0u);
  // A null list searches the current folder, then the data folder.
  EXPECT_NE(qorSearchPath(nullptr, "one\\readme.txt", nullptr, sizeof buffer, buffer, nullptr), 0u);
  EXPECT_EQ(qorSearchPath(nullptr, "readme.txt", nullptr, sizeof buffer, buffer, nullptr), 0u);
  qorOpenFolder("one");
  EXPECT_NE(qorSearchPath(nullptr, "readme.txt", nullptr, sizeof buffer, buffer, nullptr), 0u);
  EXPECT_EQ(ReadAll(buffer), "one");
}

// Every search of the layer looks for the exact spelling of the name in all of
// its folders before it takes a case variant in any: a variant (a file, a
// named pipe, a folder along the way) in a folder searched earlier never stands
// in for the name itself in a later one; only when no folder holds the exact
// name does the first variant serve. The folders of a list are found in any
// letter case. Each file holds its own path.
TEST_F(FileIO, TheExactNameInALaterFolderComesBeforeAVariantInAnEarlierOne) {
  struct Case {
    const char* what;
    const char* folders;  // null: the current folder, then the data folder "data"
    std::vector<std::string> entries;  // a path ending in "|" is a named pipe
    const char* name;
    const char* found;  // the file read
  } cases[] = {
      {"a file in the current folder", nullptr, {"Demo.cfg", "data/demo.cfg"}, "demo.cfg", "data/demo.cfg"},
      {"a named pipe in the current folder", nullptr, {"textures/Road.bmp|", "data/textures/road.bmp"},
       "textures\\road.bmp", "data/textures/road.bmp"},
      {"a folder along the way in the current folder", nullptr, {"Textures/road.bmp", "data/textures/road.bmp"},
       "textures\\road.bmp", "data/textures/road.bmp"},
      {"no exact name: the current folder's variant", nullptr, {"DEMO.cfg", "data/Demo.cfg"}, "demo.cfg",
       "DEMO.cfg"},
      {"a file in the list's first folder", "bin;bin\\base;bin\\base\\scripts",
       {"bin/Demo.cfg", "bin/base/scripts/demo.cfg"}, "demo.cfg", "bin/base/scripts/demo.cfg"},
      {"a named pipe in the list's first folder", "bin;bin\\base",
       {"bin/__worlds/Demo.qorWorld|", "bin/base/__worlds/demo.qorWorld"}, "__worlds\\demo.qorWorld",
       "bin/base/__worlds/demo.qorWorld"},
      {"the list's folders in another case", "BIN;Bin\\BASE\\Scripts", {"bin/Demo.cfg", "bin/base/scripts/demo.cfg"},
       "demo.cfg", "bin/base/scripts/demo.cfg"},
      {"no exact name: the first folder's variant", "bin;bin\\base", {"bin/base/DEMO.cfg", "bin/Demo.cfg"},
       "demo.cfg", "bin/Demo.cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::directory_entry& e : fs::directory_iterator(root_)) fs::remove_all(e.path());
    for (std::string entry : c.entries) {
      const bool pipe = entry.back() == '|';
      if (pipe) entry.pop_back();
      fs::create_directories(fs::path(entry).parent_path().empty() ? fs::path(".") : fs::path(entry).parent_path());
      if (pipe)
        ASSERT_EQ(mkfifo(entry.c_str(), 0600), 0);
      else
        Put(entry, entry);
    }
    qorOpenFolder("data");
    char found[780] = "";
    ASSERT_NE(qorSearchPath(c.folders, c.name, nullptr, sizeof found, found, nullptr), 0u);
    EXPECT_EQ(ReadAll(found), c.found) << found;
    if (!c.folders) {
      EXPECT_EQ(ReadAll(c.name), c.found);
      char resolved[780] = "";
      ASSERT_TRUE(qorFileIO_Resolve(c.name, resolved, sizeof resolved));
      EXPECT_TRUE(fs::equivalent(resolved, c.found)) << resolved;
    }
    qorCloseFolder();
  }
}

TEST_F(FileIO, SearchPathRefusesTooSmallBuffer) {
  Put("one/readme.txt", "one");
  char buffer[780];
  DWORD n = qorSearchPath("one", "readme.txt", nullptr, sizeof buffer, buffer, nullptr);
  ASSERT_GT(n, 0u);
  char small[780];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(qorSearchPath("one", "readme.txt", nullptr, n, small, nullptr), 0u);  // no room for the zero
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[1], 'x');  // nothing written past the refusal
  EXPECT_EQ(qorSearchPath("one", "readme.txt", nullptr, n + 1, small, nullptr), n);
  EXPECT_STREQ(small, buffer);
}

TEST_F(FileIO, CreateAlwaysTruncatesAndOpenExistingNeedsAFile) {
  Put("data.bin", "0123456789");
  HANDLE h = OpenWrite("DATA.BIN");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(qorGetFileSize(h, nullptr), 0u);
  qorCloseHandle(h);
  EXPECT_EQ(qortest::ReadWholeFile("data.bin"), "");
  EXPECT_EQ(OpenRead("absent.bin"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(qorCreateFile("Data.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  h = qorCreateFile("fresh.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  qorCloseHandle(h);
  h = qorCreateFile("always.bin", GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  qorCloseHandle(h);
  EXPECT_TRUE(fs::exists("always.bin"));
}

TEST_F(FileIO, SeekSizeAndShortRead) {
  Put("ten.bin", "0123456789");
  HANDLE h = OpenRead("ten.bin");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(qorGetFileSize(h, nullptr), 10u);
  DWORD high = 77;
  EXPECT_EQ(qorGetFileSize(h, &high), 10u);
  EXPECT_EQ(high, 0u);
  struct Step {
    LONG distance;
    DWORD method;
    DWORD expected;
  };
  const Step steps[] = {{4, FILE_BEGIN, 4},  {0, FILE_CURRENT, 4}, {3, FILE_CURRENT, 7},
                        {-2, FILE_CURRENT, 5}, {0, FILE_END, 10},   {-3, FILE_END, 7},
                        {0, FILE_BEGIN, 0},  {12, FILE_BEGIN, 12}};
  for (const Step& s : steps)
    EXPECT_EQ(qorSetFilePointer(h, s.distance, nullptr, s.method), s.expected)
        << s.distance << " from " << s.method;

  char buffer[16] = {};
  DWORD done = 99;
  EXPECT_TRUE(qorReadFile(h, buffer, 4, &done, nullptr));  // at 12, past the end
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(qorSetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  EXPECT_TRUE(qorReadFile(h, buffer, 10, &done, nullptr));
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(qorSetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);
  // A 64-bit position through the high part.
  LONG hi = 0;
  EXPECT_EQ(qorSetFilePointer(h, 2, &hi, FILE_BEGIN), 2u);
  EXPECT_EQ(hi, 0);
  EXPECT_TRUE(qorCloseHandle(h));
}

TEST_F(FileIO, WriteThenReadBack) {
  HANDLE h = qorCreateFile("rw.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  unsigned char out[1000];
  for (int i = 0; i < 1000; ++i) out[i] = static_cast<unsigned char>(i * 7 + 3);
  DWORD done = 0;
  EXPECT_TRUE(qorWriteFile(h, out, sizeof out, &done, nullptr));
  EXPECT_EQ(done, sizeof out);
  EXPECT_EQ(qorGetFileSize(h, nullptr), 1000u);
  EXPECT_EQ(qorSetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  unsigned char in[1000] = {};
  EXPECT_TRUE(qorReadFile(h, in, sizeof in, &done, nullptr));
  EXPECT_EQ(done, sizeof in);
  EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
  EXPECT_TRUE(qorCloseHandle(h));
  EXPECT_EQ(ReadAll("RW.BIN"), std::string(reinterpret_cast<char*>(out), sizeof out));
}

TEST_F(FileIO, AttributesAndZip) {
  Put("Dir/file.txt", "x");
  EXPECT_EQ(qorGetFileAttributes("dir\\FILE.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(qorGetFileAttributes("DIR"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(qorGetFileAttributes("dir\\none.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(qorGetFileAttributes("none\\file.txt"), INVALID_FILE_ATTRIBUTES);
  HANDLE h = OpenRead("dir\\file.txt");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(qorFileIO_IsZip(h), 0);
  EXPECT_GE(qorFileIO_Descriptor(h), 0);
  qorCloseHandle(h);
  EXPECT_EQ(qorFileIO_Descriptor(h), -1);
}

TEST_F(FileIO, FindFilesSortedAndCaseBlind) {
  Put("Plugins/b.qorVEObject", "");
  Put("plugins/A.QORVEOBJECT", "");
  Put("plugins/c.qorVEObject.bak", "");
  Put("plugins/readme.txt", "");
  fs::create_directories("plugins/dir.qorVEObject");
  // "Plugins" and "plugins" are two folders; the exact spelling is used.
  EXPECT_EQ(FindFiles("plugins", "*.qorVEObject"), (std::vector<std::string>{"A.QORVEOBJECT"}));
  EXPECT_EQ(FindFiles("PLUGINS", "*.qorveobject"), (std::vector<std::string>{"b.qorVEObject"}));
  EXPECT_EQ(FindFiles("plugins", "?.*"),
            (std::vector<std::string>{"A.QORVEOBJECT", "c.qorVEObject.bak"}));
  EXPECT_EQ(FindFiles("plugins", "*"),
            (std::vector<std::string>{"A.QORVEOBJECT", "c.qorVEObject.bak", "readme.txt"}));
  EXPECT_TRUE(FindFiles("nowhere", "*").empty());
  Put("__worlds/Zeta.qorWorld", "");
  Put("__worlds/alpha.qorWorld", "");
  Put("__worlds/Beta.qorworld", "");
  EXPECT_EQ(FindFiles("__WORLDS\\", "*.qorWorld"),
            (std::vector<std::string>{"Beta.qorworld", "Zeta.qorWorld", "alpha.qorWorld"}));
}

TEST_F(FileIO, LinuxPathTurnsSeparators) {
  char out[32];
  EXPECT_TRUE(qorFileIO_LinuxPath("base\\Scripts\\a.cfg", out, sizeof out));
  EXPECT_STREQ(out, "base/Scripts/a.cfg");
  EXPECT_FALSE(qorFileIO_LinuxPath("0123456789012345678901234567890123", out, sizeof out));
  EXPECT_STREQ(out, "");
  Put("BASE/Scripts/a.cfg", "");
  char resolved[32];
  EXPECT_TRUE(qorFileIO_Resolve("base\\scripts\\A.CFG", resolved, sizeof resolved));
  EXPECT_STREQ(resolved, "BASE/Scripts/a.cfg");
  EXPECT_FALSE(qorFileIO_Resolve("base\\scripts\\A.CFG", resolved, 10));  // does not fit
  EXPECT_STREQ(resolved, "");
  EXPECT_FALSE(qorFileIO_Resolve("base\\none", resolved, sizeof resolved));
}

class FileIOBadInput : public FileIO {};

TEST_F(FileIOBadInput, InvalidHandlesAreRefusedEverywhere) {
  Put("f.txt", "text");
  HANDLE closed = OpenRead("f.txt");
  ASSERT_NE(closed, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(qorCloseHandle(closed));
  const HANDLE bad[] = {INVALID_HANDLE_VALUE, nullptr, closed, reinterpret_cast<HANDLE>(intptr_t{1}),
                        reinterpret_cast<HANDLE>(intptr_t{123456}), reinterpret_cast<HANDLE>(~intptr_t{0} << 40)};
  for (HANDLE h : bad) {
    char buffer[8];
    DWORD done = 55;
    EXPECT_FALSE(qorReadFile(h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(done, 0u);  // callers judge a failed open by this
    done = 55;
    EXPECT_FALSE(qorWriteFile(h, "abc", 3, &done, nullptr));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(qorSetFilePointer(h, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(qorGetFileSize(h, nullptr), INVALID_FILE_SIZE);
    EXPECT_FALSE(qorCloseHandle(h));
    EXPECT_EQ(qorFileIO_IsZip(h), 0);
    EXPECT_EQ(qorFileIO_Descriptor(h), -1);
  }
  EXPECT_FALSE(qorCloseHandle(closed));  // twice
}

TEST_F(FileIOBadInput, NullAndEmptyArguments) {
  Put("f.txt", "text");
  EXPECT_EQ(OpenRead(nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenRead(""), INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenWrite(""), INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenWrite("\\"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenWrite("."), INVALID_HANDLE_VALUE);
  EXPECT_EQ(qorGetFileAttributes(nullptr), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(qorSearchPath("one", nullptr, nullptr, 10, nullptr, nullptr), 0u);
  EXPECT_EQ(qorSearchPath(nullptr, "f.txt", nullptr, 100, nullptr, nullptr), 0u);
  EXPECT_EQ(qorSearchPath(";;;", "f.txt", nullptr, 0, nullptr, nullptr), 0u);
  EXPECT_TRUE(FindFiles(".", nullptr).empty());
  EXPECT_FALSE(qorFileIO_Resolve(nullptr, nullptr, 0));
  EXPECT_FALSE(qorFileIO_LinuxPath(nullptr, nullptr, 4));
  qorOpenFolder(nullptr);

  HANDLE h = OpenRead("f.txt");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 9;
  EXPECT_FALSE(qorReadFile(h, nullptr, 4, &done, nullptr));
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(qorReadFile(h, nullptr, 0, &done, nullptr));
  EXPECT_FALSE(qorWriteFile(h, "ab", 2, &done, nullptr));  // opened for reading only
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(qorSetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(qorSetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(qorSetFilePointer(h, 0, nullptr, FILE_CURRENT), 0u);  // unchanged
  EXPECT_TRUE(qorCloseHandle(h));

  h = OpenWrite("w.txt");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buffer[4];
  EXPECT_FALSE(qorReadFile(h, buffer, 4, &done, nullptr));  // opened for writing only
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(qorWriteFile(h, nullptr, 4, &done, nullptr));
  qorCloseHandle(h);

  fs::create_directories("folder");
  EXPECT_EQ(OpenRead("FOLDER"), INVALID_HANDLE_VALUE);  // folders are not files
  EXPECT_EQ(qorCreateFile("f.txt", GENERIC_READ, 0, nullptr, 99, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(qorCreateFile("f.txt", GENERIC_READ, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
}

TEST_F(FileIOBadInput, LongNames) {
  // Longer than MAX_PATH but within the system's limit: works, case-blind.
  std::string dirs, upper;
  for (int i = 0; i < 6; ++i) {
    std::string part = "folder" + std::to_string(i) + std::string(50, 'a');
    dirs += part + "/";
    for (char& c : part) c = static_cast<char>(toupper(c));
    upper += part + "\\";
  }
  Put(dirs + "deep.txt", "deep");
  upper += "DEEP.TXT";
  ASSERT_GT(upper.size(), static_cast<size_t>(MAX_PATH));
  EXPECT_EQ(ReadAll(upper.c_str()), "deep");
  char small[MAX_PATH];
  EXPECT_EQ(qorSearchPath(nullptr, upper.c_str(), nullptr, sizeof small, small, nullptr), 0u);
  char big[4096];
  EXPECT_GT(qorSearchPath(nullptr, upper.c_str(), nullptr, sizeof big, big, nullptr), 0u);

  // A component longer than the system allows, and a name beyond the limit.
  const std::string component(300, 'c');
  EXPECT_EQ(OpenWrite(component.c_str()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(qorGetFileAttributes(component.c_str()), INVALID_FILE_ATTRIBUTES);
  std::string huge;
  while (huge.size() <= 5000) huge += "x\\";
  huge += "f.txt";
  EXPECT_EQ(OpenRead(huge.c_str()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenWrite(huge.c_str()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(qorGetFileAttributes(huge.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(qorSearchPath(huge.c_str(), "f.txt", nullptr, sizeof big, big, nullptr), 0u);
  EXPECT_EQ(qorSearchPath(nullptr, huge.c_str(), nullptr, sizeof big, big, nullptr), 0u);
  EXPECT_TRUE(FindFiles(huge.c_str(), "*").empty());
  qorOpenFolder(huge.c_str());  // refused: relative names still work
  Put("g.txt", "g");
  EXPECT_EQ(ReadAll("G.TXT"), "g");
}

TEST_F(FileIOBadInput, DotDotKeepsItsMeaning) {
  Put("BASE/Scripts/autoexec.cfg", "auto");
  EXPECT_EQ(ReadAll("base\\..\\BASE\\scripts\\..\\Scripts\\.\\AUTOEXEC.cfg"), "auto");
  EXPECT_EQ(ReadAll("base\\scripts\\..\\..\\base\\scripts\\autoexec.cfg"), "auto");
  EXPECT_EQ(ReadAll("base\\nothere\\..\\scripts\\autoexec.cfg"), "<missing>");
  HANDLE h = OpenWrite("base\\SCRIPTS\\..\\up.txt");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  qorCloseHandle(h);
  EXPECT_TRUE(fs::exists("BASE/up.txt"));
  EXPECT_EQ(OpenWrite("base\\.."), INVALID_HANDLE_VALUE);
}

// The names a search tries, as the file layer lists them for qorSearchPath and
// for the kernel's cached texture search.
struct CandidateCase {
  const char* what;
  const char* folders;
  const char* name;
  const char* extension;
  std::vector<std::string> expected;
};

std::vector<std::string> Candidates(const CandidateCase& c, size_t stopAt = 0) {
  struct Seen {
    std::vector<std::string> names;
    size_t stopAt;
  } seen{{}, stopAt};
  const bool stopped = qorFileIO_SearchCandidates(
      c.folders, c.name, c.extension,
      [](const char* path, void* context) {
        Seen& s = *static_cast<Seen*>(context);
        s.names.push_back(path);
        return s.names.size() == s.stopAt;
      },
      &seen);
  EXPECT_EQ(stopped, stopAt != 0 && seen.names.size() == stopAt);
  return seen.names;
}

class SearchCandidates : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(SearchCandidates, ListsTheNamesInSearchOrder) {
  EXPECT_EQ(Candidates(GetParam()), GetParam().expected);
}

const std::string kLongName(QOR_FILEIO_MAX_NAME + 1, 'n');

INSTANTIATE_TEST_SUITE_P(
    FileIO, SearchCandidates,
    ::testing::Values(
        CandidateCase{"each folder in order, empty ones skipped", "a;;b\\;c/", "x\\y", ".e",
                      {"a\\x\\y.e", "b\\x\\y.e", "c/x\\y.e"}},
        CandidateCase{"extension kept off a name that has one", "a", "y.txt", ".e", {"a\\y.txt"}},
        CandidateCase{"a dot in a folder of the name does not count", "a", "d.d\\y", ".e", {"a\\d.d\\y.e"}},
        CandidateCase{"absolute name alone", "a;b", "\\abs\\y", nullptr, {"\\abs\\y"}},
        CandidateCase{"null list gives the name alone", nullptr, "y", ".e", {"y.e"}},
        CandidateCase{"empty list gives the name alone", "", "y", "", {"y"}},
        CandidateCase{"null name", "a", nullptr, ".e", {}},
        CandidateCase{"empty name", "a", "", ".e", {}},
        CandidateCase{"over-long name", "a", kLongName.c_str(), nullptr, {}}),
    qortest::NameFromWhat());

// ---- saving through a temporary file ---------------------------------------------------------

using FileList = std::vector<std::pair<std::string, std::string>>;  // relative path, content

// The folders and files there before, the name saved, whether the writer
// succeeds, whether the save does, and every regular file afterwards.
struct SaveCase {
  std::string what;
  std::vector<std::string> folders;
  FileList before;
  const char* name;
  bool writes;
  bool saved;
  FileList after;
};

class Save : public FileIO, public ::testing::WithParamInterface<SaveCase> {
 protected:
  // Every regular file under the test folder, sorted by path.
  FileList Files() const {
    FileList files;
    for (const auto& e : fs::recursive_directory_iterator(root_))
      if (e.is_regular_file()) files.emplace_back(fs::relative(e.path(), root_).string(), qortest::ReadWholeFile(e.path()));
    std::sort(files.begin(), files.end());
    return files;
  }
};

// Writes "new" and then fails when the case says so.
bool WriteNew(HANDLE file, void* context) {
  DWORD done = 0;
  return qorWriteFile(file, "new", 3, &done, nullptr) && done == 3 && static_cast<const SaveCase*>(context)->writes;
}

TEST_P(Save, ReplacesTheFileOnlyWhenTheWholeWriteSucceeded) {
  const SaveCase& c = GetParam();
  for (const std::string& folder : c.folders) fs::create_directories(folder);
  for (const auto& [path, text] : c.before) Put(path, text);
  EXPECT_EQ(qorFileIO_Save(c.name, WriteNew, const_cast<SaveCase*>(&c)), c.saved);
  EXPECT_EQ(Files(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    FileIO, Save,
    ::testing::Values(
        SaveCase{"a new file", {}, {}, "fresh.bin", true, true, {{"fresh.bin", "new"}}},
        SaveCase{"an existing file keeps its spelling", {}, {{"Data/Old.BIN", "old"}}, "data\\old.bin", true, true,
                 {{"Data/Old.BIN", "new"}}},
        SaveCase{"a new file goes into the folder's spelling", {}, {{"Data/keep", "k"}}, "DATA/new.bin", true, true,
                 {{"Data/keep", "k"}, {"Data/new.bin", "new"}}},
        SaveCase{"a failed write leaves the old file", {}, {{"Data/Old.BIN", "old"}}, "data/old.bin", false, false,
                 {{"Data/Old.BIN", "old"}}},
        SaveCase{"a failed write of a new file leaves nothing", {}, {}, "fresh.bin", false, false, {}},
        SaveCase{"a file of the user's named like a temporary one stays", {"folder.bin.tmp"},
                 {{"p.bin", "old"}, {"p.bin.tmp", "mine"}, {"folder.bin.tmp/x", "x"}}, "p.bin", true, true,
                 {{"folder.bin.tmp/x", "x"}, {"p.bin", "new"}, {"p.bin.tmp", "mine"}}},
        SaveCase{"a folder of that name stays", {}, {{"dir.bin/inner", "x"}}, "dir.bin", true, false,
                 {{"dir.bin/inner", "x"}}},
        SaveCase{"a missing folder", {}, {}, "nowhere/x.bin", true, false, {}}),
    qortest::NameFromWhat());

// What a save meets at its name: each case makes it in the test's folder,
// saves "new" (through the layer's lookup, or the name as given) and checks
// what is there afterwards against the file system itself.
struct SavePlace {
  std::string what;
  const char* name;
  DWORD flags;
  bool saved;
  int error;         // errno of a refused save
  const char* made;  // the file the save makes (null: none)
  void (*make)(const fs::path& root);
  void (*check)(const fs::path& root);
};
void PrintTo(const SavePlace& c, std::ostream* os) { *os << c.what; }

std::string Text(const fs::path& path) { return qortest::ReadWholeFile(path); }

class SaveAt : public FileIO, public ::testing::WithParamInterface<std::tuple<SavePlace, bool>> {
 protected:
  void TearDown() override {
    qorPlatformTest_NameTemporaryFiles(0);
    FileIO::TearDown();
  }
  // Every entry of the test's folder, links and special files included.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root_))
      names.push_back(e.path().lexically_relative(root_).string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_P(SaveAt, WritesWhatTheNameLeadsToAndLeavesNoOtherFile) {
  const SavePlace& c = std::get<0>(GetParam());
  qorPlatformTest_NameTemporaryFiles(std::get<1>(GetParam()));
  c.make(root_);
  if (IsSkipped()) return;
  std::vector<std::string> before = Entries();
  if (c.made) before.push_back(c.made), std::sort(before.begin(), before.end());
  HANDLE file = INVALID_HANDLE_VALUE;
  errno = 0;
  QorSave* save = qorFileIO_BeginSave(c.name, c.flags, &file);
  if (!c.saved) {
    EXPECT_EQ(save, nullptr);
    EXPECT_EQ(errno, c.error) << std::strerror(errno);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(qorFileIO_CheckSave(c.name, c.flags));
  } else {
    ASSERT_NE(save, nullptr) << std::strerror(errno);
    EXPECT_TRUE(qorFileIO_CheckSave(c.name, c.flags));
    DWORD done = 0;
    EXPECT_TRUE(qorWriteFile(file, "new", 3, &done, nullptr));
    EXPECT_TRUE(qorFileIO_EndSave(save, true)) << std::strerror(errno);
  }
  c.check(root_);
  // Nothing else was made or removed on the way.
  EXPECT_EQ(Entries(), before);
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A character device with /dev/null's numbers, or nothing when this user
// cannot make one (the cases with it then skip).
bool MakeNullDevice(const fs::path& path) { return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }

// The longest name a folder's entry can have (255 bytes): no room for a suffix.
const std::string kLongLeaf = std::string(251, '2') + ".bin";

const SavePlace kSavePlaces[] = {
    {"a link to a file writes the file and keeps the link", "link.bin", 0, true, 0, nullptr,
     [](const fs::path& root) {
       fs::create_directory(root / "data");
       std::ofstream(root / "data/target.bin") << "old";
       fs::create_symlink("data/target.bin", root / "link.bin");
     },
     [](const fs::path& root) {
       EXPECT_EQ(fs::read_symlink(root / "link.bin"), "data/target.bin");
       EXPECT_EQ(Text(root / "data/target.bin"), "new");
     }},
    {"a chain of links to a file not made yet makes that file", "chain.bin", 0, true, 0, "made.bin",
     [](const fs::path& root) {
       fs::create_directory(root / "sub");
       fs::create_symlink("sub/inner", root / "chain.bin");
       fs::create_symlink("../made.bin", root / "sub/inner");
     },
     [](const fs::path& root) {
       EXPECT_TRUE(fs::is_symlink(root / "chain.bin"));
       EXPECT_TRUE(fs::is_symlink(root / "sub/inner"));
       EXPECT_EQ(Text(root / "made.bin"), "new");
     }},
    {"links in a loop are refused", "loop.bin", QOR_SAVE_AS_GIVEN, false, ELOOP, nullptr,
     [](const fs::path& root) {
       fs::create_symlink("loop2.bin", root / "loop.bin");
       fs::create_symlink("loop.bin", root / "loop2.bin");
     },
     [](const fs::path& root) { EXPECT_TRUE(fs::is_symlink(root / "loop.bin")); }},
    {"an existing file keeps its mode", "kept.bin", 0, true, 0, nullptr,
     [](const fs::path& root) {
       std::ofstream(root / "kept.bin") << "old";
       fs::permissions(root / "kept.bin", fs::perms(0604));
     },
     [](const fs::path& root) {
       EXPECT_EQ(Text(root / "kept.bin"), "new");
       EXPECT_EQ(ModeOf(root / "kept.bin"), 0604u);
     }},
    {"an existing file keeps its owner", "owned.bin", 0, true, 0, nullptr,
     [](const fs::path& root) {
       std::ofstream(root / "owned.bin") << "old";
       if (chown((root / "owned.bin").c_str(), 4321, 4321) != 0) GTEST_SKIP() << "only the superuser gives files away";
     },
     [](const fs::path& root) {
       struct stat st {};
       ASSERT_EQ(stat((root / "owned.bin").c_str(), &st), 0);
       EXPECT_EQ(st.st_uid, 4321u);
       EXPECT_EQ(st.st_gid, 4321u);
       EXPECT_EQ(Text(root / "owned.bin"), "new");
     }},
    {"a new file gets the mode of a plain create", "made.bin", QOR_SAVE_AS_GIVEN, true, 0, "made.bin",
     [](const fs::path&) {},
     [](const fs::path& root) {
       const mode_t mask = umask(0);
       umask(mask);
       EXPECT_EQ(ModeOf(root / "made.bin"), 0666u & ~mask);
       EXPECT_EQ(Text(root / "made.bin"), "new");
     }},
    {"a device is written as it is", "null", QOR_SAVE_AS_GIVEN, true, 0, nullptr,
     [](const fs::path& root) {
       if (!MakeNullDevice(root / "null")) GTEST_SKIP() << "no device node can be made here";
     },
     [](const fs::path& root) {
       struct stat st {};
       ASSERT_EQ(lstat((root / "null").c_str(), &st), 0);
       EXPECT_TRUE(S_ISCHR(st.st_mode));
       EXPECT_EQ(st.st_rdev, makedev(1, 3));
     }},
    {"a socket is refused", "socket", QOR_SAVE_AS_GIVEN, false, ENXIO, nullptr,
     [](const fs::path& root) {
       const int fd = qortest::BindSocketAt(root / "socket");
       ASSERT_GE(fd, 0);
       close(fd);
     },
     [](const fs::path& root) { EXPECT_TRUE(fs::is_socket(root / "socket")); }},
    {"a folder is refused", "folder.bin", 0, false, EISDIR, nullptr,
     [](const fs::path& root) { fs::create_directory(root / "folder.bin"); },
     [](const fs::path& root) { EXPECT_TRUE(fs::is_directory(root / "folder.bin")); }},
    {"a name under a file is refused", "plain/x.bin", QOR_SAVE_AS_GIVEN, false, ENOTDIR, nullptr,
     [](const fs::path& root) { std::ofstream(root / "plain") << "p"; },
     [](const fs::path& root) { EXPECT_EQ(Text(root / "plain"), "p"); }},
    {"a name of 255 bytes", kLongLeaf.c_str(), QOR_SAVE_AS_GIVEN, true, 0, kLongLeaf.c_str(), [](const fs::path&) {},
     [](const fs::path& root) { EXPECT_EQ(Text(root / kLongLeaf), "new"); }},
    {"a user's file named like a temporary one stays", "p.qorTerrain", 0, true, 0, nullptr,
     [](const fs::path& root) {
       std::ofstream(root / "p.qorTerrain") << "old";
       std::ofstream(root / "p.qorTerrain.tmp") << "mine";
     },
     [](const fs::path& root) {
       EXPECT_EQ(Text(root / "p.qorTerrain"), "new");
       EXPECT_EQ(Text(root / "p.qorTerrain.tmp"), "mine");
     }},
};

INSTANTIATE_TEST_SUITE_P(FileIO, SaveAt, ::testing::Combine(::testing::ValuesIn(kSavePlaces), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<SavePlace, bool>>& info) {
                           return qortest::CaseName(std::get<0>(info.param).what +
                                                    (std::get<1>(info.param) ? " named" : " unnamed"));
                         });

// A pipe takes the bytes as they are written, whether named as a FIFO or
// through /proc's link to a descriptor: nothing replaces it.
TEST_F(FileIO, APipeIsWrittenAsItIs) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  fs::create_symlink("/proc/self/fd/" + std::to_string(ends[1]), root_ / "out.bin");
  ASSERT_EQ(mkfifo((root_ / "fifo").c_str(), 0600), 0);
  std::string fromFifo;
  std::thread reader([&] { fromFifo = Text(root_ / "fifo"); });
  for (const char* name : {"out.bin", "fifo"}) {
    HANDLE file = INVALID_HANDLE_VALUE;
    QorSave* save = qorFileIO_BeginSave(name, QOR_SAVE_AS_GIVEN, &file);
    ASSERT_NE(save, nullptr) << name << ": " << std::strerror(errno);
    DWORD done = 0;
    EXPECT_TRUE(qorWriteFile(file, name, DWORD(std::strlen(name)), &done, nullptr));
    EXPECT_TRUE(qorFileIO_EndSave(save, true)) << name;
  }
  reader.join();
  close(ends[1]);
  char got[32] = {};
  EXPECT_EQ(read(ends[0], got, sizeof got), 7);
  close(ends[0]);
  EXPECT_STREQ(got, "out.bin");
  EXPECT_EQ(fromFifo, "fifo");
  EXPECT_TRUE(fs::is_symlink(root_ / "out.bin"));
  EXPECT_TRUE(fs::is_fifo(root_ / "fifo"));
}

// A save dropped, or one whose temporary file cannot be made, leaves the
// file it would have replaced as it was, and nothing else.
TEST_F(FileIO, ASaveThatFailsLeavesTheOldFile) {
  Put("old.bin", "old");
  for (const bool named : {false, true}) {
    qorPlatformTest_NameTemporaryFiles(named);
    HANDLE file = INVALID_HANDLE_VALUE;
    QorSave* save = qorFileIO_BeginSave("old.bin", 0, &file);
    ASSERT_NE(save, nullptr);
    DWORD done = 0;
    EXPECT_TRUE(qorWriteFile(file, "new", 3, &done, nullptr));
    EXPECT_FALSE(qorFileIO_EndSave(save, false));
    // No descriptor left for a temporary file.
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    const int lowest = dup(0);
    close(lowest);
    rlimit none = saved;
    none.rlim_cur = rlim_t(lowest);
    setrlimit(RLIMIT_NOFILE, &none);
    errno = 0;
    SaveCase writes{"", {}, {}, "old.bin", true, true, {}};
    const bool saved1 = qorFileIO_Save("old.bin", WriteNew, &writes);
    const int error = errno;
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(saved1);
    EXPECT_EQ(error, EMFILE);
    EXPECT_EQ(Text(root_ / "old.bin"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
  }
  qorPlatformTest_NameTemporaryFiles(0);
}

// A process that ends in the middle of a save (killed, or gone on its own)
// leaves the old file and nothing else, where the system makes files without
// a name.
TEST_F(FileIO, AProcessEndingInTheMiddleOfASaveLeavesNothing) {
  const int probe = open(root_.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (probe < 0) GTEST_SKIP() << "this file system makes no file without a name";
  close(probe);
  Put("old.bin", "old");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    qorFileIO_Save(
        "old.bin",
        [](HANDLE file, void*) {
          DWORD done = 0;
          qorWriteFile(file, "half", 4, &done, nullptr);
          _exit(0);  // ends here, as a killed process would
          return true;
        },
        nullptr);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(Text(root_ / "old.bin"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

// Two saves of one name at once, each writing its file in many pieces: the
// name ends up holding the whole file of one of them, never a mix, and no
// temporary file stays.
TEST_F(FileIO, SavesOfOneNameAtOnceLeaveOneWholeFile) {
  for (const bool named : {false, true}) {
    qorPlatformTest_NameTemporaryFiles(named);
    for (int round = 0; round < 20; ++round) {
      std::atomic<int> ready{0};
      auto saveAll = [&](char letter) {
        struct Piece {
          char letter;
          std::atomic<int>* ready;
        } piece{letter, &ready};
        EXPECT_TRUE(qorFileIO_Save(
            "both.bin",
            [](HANDLE file, void* context) {
              Piece& p = *static_cast<Piece*>(context);
              p.ready->fetch_add(1);
              while (p.ready->load() < 2) std::this_thread::yield();
              const std::string part(64, p.letter);
              for (int i = 0; i < 64; ++i) {
                DWORD done = 0;
                if (!qorWriteFile(file, part.data(), DWORD(part.size()), &done, nullptr)) return false;
                std::this_thread::yield();
              }
              return true;
            },
            &piece));
      };
      std::thread a(saveAll, 'a'), b(saveAll, 'b');
      a.join();
      b.join();
      const std::string text = Text(root_ / "both.bin");
      EXPECT_TRUE(text == std::string(4096, 'a') || text == std::string(4096, 'b')) << text.substr(0, 80);
      EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
    }
  }
  qorPlatformTest_NameTemporaryFiles(0);
}

// A link and the file it names are one target; so are two spellings of one
// path. A new file's target is its absolute path.
TEST_F(FileIO, TheSaveTargetFollowsLinks) {
  Put("data/file.bin", "x");
  fs::create_symlink("data/file.bin", root_ / "link.bin");
  auto target = [](const char* name, DWORD flags) {
    char out[QOR_FILEIO_MAX_NAME + 1];
    return qorFileIO_SaveTarget(name, flags, out, sizeof out) ? std::string(out) : std::string("<none>");
  };
  const std::string file = fs::canonical(root_ / "data/file.bin").string();
  EXPECT_EQ(target("link.bin", QOR_SAVE_AS_GIVEN), file);
  EXPECT_EQ(target("./data/../data/file.bin", QOR_SAVE_AS_GIVEN), file);
  EXPECT_EQ(target("DATA\\FILE.BIN", 0), file);
  // As given, a backslash is part of a Linux name: a new file of that name.
  EXPECT_EQ(target("DATA\\FILE.BIN", QOR_SAVE_AS_GIVEN), fs::canonical(root_).string() + "/DATA\\FILE.BIN");
  EXPECT_EQ(target("data/new.bin", QOR_SAVE_AS_GIVEN), fs::canonical(root_ / "data").string() + "/new.bin");
  char small[4];
  EXPECT_FALSE(qorFileIO_SaveTarget("link.bin", QOR_SAVE_AS_GIVEN, small, sizeof small));
  EXPECT_STREQ(small, "");
}

// The entries of a folder, hidden ones included.
size_t EntriesOf(const fs::path& folder) {
  return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Saves text into name through the save door with the flags given; whether the save succeeded.
bool SaveAs(const char* name, DWORD flags, const std::string& text, bool keep = true) {
  HANDLE file = INVALID_HANDLE_VALUE;
  QorSave* save = qorFileIO_BeginSave(name, flags, &file);
  if (!save) return false;
  DWORD done = 0;
  const bool wrote = qorWriteFile(file, text.data(), DWORD(text.size()), &done, nullptr) && done == text.size();
  return qorFileIO_EndSave(save, wrote && keep);
}

// A name of an open descriptor of the process is that descriptor: the bytes
// go where its own writes would (its end when it appends, else its offset),
// the file behind it stays the same file, and the descriptor stays open.
TEST_F(FileIO, ADescriptorOfTheProcessIsWrittenAsItIs) {
  struct Case {
    const char* what;
    int flags;        // the descriptor's open flags
    const char* name; // "N" stands for the descriptor
    const char* expected;
  };
  const Case cases[] = {
      {"appending, through /dev/fd/N", O_WRONLY | O_APPEND, "/dev/fd/N", "earlier, and more\nmine|new!"},
      {"at its offset, through /proc/self/fd/N", O_WRONLY, "/proc/self/fd/N", "mine|new!and more\n"},
      {"appending, through a link to /dev/fd/N", O_RDWR | O_APPEND, "link", "earlier, and more\nmine|new!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("log.txt", "earlier, and more\n");
    struct stat before {};
    ASSERT_EQ(stat("log.txt", &before), 0);
    const int fd = open("log.txt", c.flags | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "mine|", 5), 5);
    std::string name = c.name;
    if (name == "link") {
      fs::create_symlink("/dev/fd/" + std::to_string(fd), root_ / "link");
    } else {
      name.replace(name.find('N'), 1, std::to_string(fd));
    }
    char target[64];
    EXPECT_TRUE(qorFileIO_SaveTarget(name.c_str(), QOR_SAVE_AS_GIVEN, target, sizeof target));
    EXPECT_EQ(std::string(target), "/proc/self/fd/" + std::to_string(fd));
    EXPECT_TRUE(qorFileIO_CheckSave(name.c_str(), QOR_SAVE_AS_GIVEN));
    EXPECT_TRUE(SaveAs(name.c_str(), QOR_SAVE_AS_GIVEN, "new")) << std::strerror(errno);
    EXPECT_EQ(write(fd, "!", 1), 1) << "the descriptor was closed";
    close(fd);
    EXPECT_EQ(Text(root_ / "log.txt"), c.expected);
    struct stat after {};
    ASSERT_EQ(stat("log.txt", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file behind the descriptor was replaced";
    fs::remove(root_ / "link");
    EXPECT_EQ(EntriesOf(root_), 1u);
    fs::remove(root_ / "log.txt");
  }
  // A descriptor that takes no writes, or none at all, is refused.
  Put("read.txt", "r");
  const int reading = open("read.txt", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reading, 0);
  for (const std::string& name : {"/dev/fd/" + std::to_string(reading), std::string("/proc/self/fd/999999")}) {
    HANDLE file = INVALID_HANDLE_VALUE;
    errno = 0;
    EXPECT_EQ(qorFileIO_BeginSave(name.c_str(), QOR_SAVE_AS_GIVEN, &file), nullptr) << name;
    EXPECT_EQ(errno, EBADF) << name << ": " << std::strerror(errno);
    EXPECT_FALSE(qorFileIO_CheckSave(name.c_str(), QOR_SAVE_AS_GIVEN)) << name;
  }
  close(reading);
  EXPECT_EQ(Text(root_ / "read.txt"), "r");
}

// Every name of a file of several hard links shows what is saved through one
// of them: the file keeps its inode. A failed save leaves the old content
// under every name, and nothing else in the folder.
TEST_F(FileIO, AFileOfSeveralLinksKeepsThemAll) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary files" : "unnamed temporary files");
    qorPlatformTest_NameTemporaryFiles(named);
    Put("one.bin", "old content");
    fs::create_directory(root_ / "other");
    fs::create_hard_link(root_ / "one.bin", root_ / "other/two.bin");
    struct stat before {};
    ASSERT_EQ(stat("one.bin", &before), 0);
    for (const std::string& text : {std::string("a new content, longer than the old"), std::string("short")}) {
      EXPECT_TRUE(SaveAs("one.bin", QOR_SAVE_AS_GIVEN, text)) << std::strerror(errno);
      EXPECT_EQ(Text(root_ / "one.bin"), text);
      EXPECT_EQ(Text(root_ / "other/two.bin"), text);
    }
    EXPECT_FALSE(SaveAs("other/two.bin", QOR_SAVE_AS_GIVEN, "dropped", false));
    EXPECT_EQ(Text(root_ / "one.bin"), "short");
    EXPECT_EQ(Text(root_ / "other/two.bin"), "short");
    struct stat after {};
    ASSERT_EQ(stat("one.bin", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(EntriesOf(root_), 2u);
    EXPECT_EQ(EntriesOf(root_ / "other"), 1u);
    fs::remove_all(root_ / "other");
    fs::remove(root_ / "one.bin");
  }
  qorPlatformTest_NameTemporaryFiles(0);
}

// The room a save takes, in the file system's blocks, over the whole range of
// what it writes and what is there: a new name and a file of one name take
// the new file (the old one is freed only after); a file of two names, the
// new content beside it, its old content kept beside it, and what it grows
// by; a device nothing; a descriptor of the process its bytes. A name
// without a target is refused.
TEST_F(FileIO, ASavesRoomCountsTheOldContentOfAFileOfSeveralLinks) {
  struct statvfs disk {};
  ASSERT_EQ(statvfs(root_.c_str(), &disk), 0);
  const unsigned long long block = disk.f_frsize;
  Put("one.bin", std::string(3 * block + 1, 'o'));
  Put("two.bin", std::string(3 * block + 1, 't'));
  fs::create_hard_link(root_ / "two.bin", root_ / "link.bin");
  const struct {
    const char* name;
    unsigned long long bytes, room;
  } cases[] = {
      {"new.bin", 0, 0},
      {"new.bin", 1, block},
      {"new.bin", 10 * block, 10 * block},
      {"one.bin", 1, block},
      {"one.bin", 10 * block + 1, 11 * block},
      // Smaller than the old content: the new content and the old one beside it.
      {"two.bin", 1, block + 4 * block},
      {"two.bin", 4 * block, 4 * block + 4 * block},
      // Larger: the file grows by the difference too.
      {"link.bin", 4 * block + 1, 5 * block + 4 * block + block},
      {"link.bin", 10 * block, 10 * block + 4 * block + 6 * block},
      {"/dev/null", 10 * block, 0},
      {"/dev/stderr", 12345, 12345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " taking " + std::to_string(c.bytes) + " bytes");
    unsigned long long room = 99;
    ASSERT_TRUE(qorFileIO_SaveRoom(c.name, QOR_SAVE_AS_GIVEN, c.bytes, &room)) << std::strerror(errno);
    EXPECT_EQ(room, c.room);
  }
  unsigned long long room = 99;
  EXPECT_FALSE(qorFileIO_SaveRoom("no/such/folder/f", QOR_SAVE_AS_GIVEN, 1, &room));
  EXPECT_EQ(room, 0u);
  EXPECT_FALSE(qorFileIO_SaveRoom("one.bin", QOR_SAVE_AS_GIVEN, 1, nullptr));
  EXPECT_EQ(errno, EINVAL);
}

// A readied save is complete beside its place and its handle takes no more
// bytes; the old file stays until the save ends, and a readied save that is
// dropped leaves nothing.
TEST_F(FileIO, AReadiedSaveTakesThePlaceOnlyWhenItEnds) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary files" : "unnamed temporary files");
    qorPlatformTest_NameTemporaryFiles(named);
    Put("old.bin", "old");
    for (const bool keep : {false, true}) {
      HANDLE file = INVALID_HANDLE_VALUE;
      QorSave* save = qorFileIO_BeginSave("old.bin", 0, &file);
      ASSERT_NE(save, nullptr) << std::strerror(errno);
      DWORD done = 0;
      EXPECT_TRUE(qorWriteFile(file, "new", 3, &done, nullptr));
      EXPECT_TRUE(qorFileIO_ReadySave(save)) << std::strerror(errno);
      EXPECT_TRUE(qorFileIO_ReadySave(save));
      EXPECT_FALSE(qorWriteFile(file, "late", 4, &done, nullptr));
      EXPECT_EQ(Text(root_ / "old.bin"), "old");
      EXPECT_EQ(EntriesOf(root_), 2u) << "the new file is not beside the old one";
      EXPECT_EQ(qorFileIO_EndSave(save, keep), keep);
      EXPECT_EQ(Text(root_ / "old.bin"), keep ? "new" : "old");
      EXPECT_EQ(EntriesOf(root_), 1u);
    }
    fs::remove(root_ / "old.bin");
  }
  qorPlatformTest_NameTemporaryFiles(0);
}

using qortest::MarkInode;

// A file marked immutable, or a folder marked append-only, cannot take a
// saved file: the check and the save say so (EPERM) before anything is made,
// and the file and the folder stay as they were.
TEST_F(FileIO, AnUnchangeableTargetIsRefusedBeforeAnythingIsMade) {
  Put("frozen.bin", "old");
  Put("log/kept.bin", "old");
  if (!MarkInode(root_ / "frozen.bin", FS_IMMUTABLE_FL, true))
    GTEST_SKIP() << "this file system, or this user, cannot mark a file immutable";
  const bool appendOnly = MarkInode(root_ / "log", FS_APPEND_FL, true);
  for (const bool named : {false, true}) {
    qorPlatformTest_NameTemporaryFiles(named);
    for (const char* name : {"frozen.bin", "log/kept.bin", "log/new.bin"}) {
      if (!appendOnly && std::string(name) != "frozen.bin") continue;
      errno = 0;
      EXPECT_FALSE(qorFileIO_CheckSave(name, QOR_SAVE_AS_GIVEN)) << name;
      EXPECT_EQ(errno, EPERM) << name << ": " << std::strerror(errno);
      HANDLE file = INVALID_HANDLE_VALUE;
      errno = 0;
      EXPECT_EQ(qorFileIO_BeginSave(name, QOR_SAVE_AS_GIVEN, &file), nullptr) << name;
      EXPECT_EQ(errno, EPERM) << name << ": " << std::strerror(errno);
    }
  }
  qorPlatformTest_NameTemporaryFiles(0);
  MarkInode(root_ / "frozen.bin", FS_IMMUTABLE_FL, false);
  MarkInode(root_ / "log", FS_APPEND_FL, false);
  EXPECT_EQ(Text(root_ / "frozen.bin"), "old");
  EXPECT_EQ(Text(root_ / "log/kept.bin"), "old");
  EXPECT_EQ(EntriesOf(root_ / "log"), 1u);
  EXPECT_EQ(EntriesOf(root_), 2u);
  if (!appendOnly) GTEST_SKIP() << "the immutable file was checked; this file system cannot mark a folder append-only";
}

TEST_F(FileIOBadInput, SaveRefusesNullArguments) {
  EXPECT_FALSE(qorFileIO_Save(nullptr, WriteNew, nullptr));
  EXPECT_FALSE(qorFileIO_Save("x.bin", nullptr, nullptr));
  EXPECT_FALSE(qorFileIO_Save(kLongName.c_str(), WriteNew, nullptr));
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST(FileIOSearchCandidates, StopsAtTheFirstNameTheCallerTakes) {
  const CandidateCase c{"", "a;b;c", "y", nullptr, {}};
  EXPECT_EQ(Candidates(c, 2), (std::vector<std::string>{"a\\y", "b\\y"}));
  EXPECT_FALSE(qorFileIO_SearchCandidates("a", "y", nullptr, nullptr, nullptr));  // no callback: nothing to do
}

}  // namespace
