#include "qor/platform/fileio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/case_name.h"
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

class SaveThroughTemporary : public FileIO, public ::testing::WithParamInterface<SaveCase> {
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

TEST_P(SaveThroughTemporary, ReplacesTheFileOnlyWhenTheWholeWriteSucceeded) {
  const SaveCase& c = GetParam();
  for (const std::string& folder : c.folders) fs::create_directories(folder);
  for (const auto& [path, text] : c.before) Put(path, text);
  EXPECT_EQ(qorFileIO_SaveThroughTemporary(c.name, WriteNew, const_cast<SaveCase*>(&c)), c.saved);
  EXPECT_EQ(Files(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    FileIO, SaveThroughTemporary,
    ::testing::Values(
        SaveCase{"a new file", {}, {}, "fresh.bin", true, true, {{"fresh.bin", "new"}}},
        SaveCase{"an existing file keeps its spelling", {}, {{"Data/Old.BIN", "old"}}, "data\\old.bin", true, true,
                 {{"Data/Old.BIN", "new"}}},
        SaveCase{"a new file goes into the folder's spelling", {}, {{"Data/keep", "k"}}, "DATA/new.bin", true, true,
                 {{"Data/keep", "k"}, {"Data/new.bin", "new"}}},
        SaveCase{"a failed write leaves the old file", {}, {{"Data/Old.BIN", "old"}}, "data/old.bin", false, false,
                 {{"Data/Old.BIN", "old"}}},
        SaveCase{"a failed write of a new file leaves nothing", {}, {}, "fresh.bin", false, false, {}},
        SaveCase{"no temporary file, no save", {"blocked.bin.tmp"}, {{"blocked.bin", "old"}}, "blocked.bin", true,
                 false, {{"blocked.bin", "old"}}},
        SaveCase{"a folder of that name stays", {}, {{"dir.bin/inner", "x"}}, "dir.bin", true, false,
                 {{"dir.bin/inner", "x"}}},
        SaveCase{"a missing folder", {}, {}, "nowhere/x.bin", true, false, {}}),
    qortest::NameFromWhat());

TEST_F(FileIOBadInput, SaveThroughTemporaryRefusesNullArguments) {
  EXPECT_FALSE(qorFileIO_SaveThroughTemporary(nullptr, WriteNew, nullptr));
  EXPECT_FALSE(qorFileIO_SaveThroughTemporary("x.bin", nullptr, nullptr));
  EXPECT_FALSE(qorFileIO_SaveThroughTemporary(kLongName.c_str(), WriteNew, nullptr));
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST(FileIOSearchCandidates, StopsAtTheFirstNameTheCallerTakes) {
  const CandidateCase c{"", "a;b;c", "y", nullptr, {}};
  EXPECT_EQ(Candidates(c, 2), (std::vector<std::string>{"a\\y", "b\\y"}));
  EXPECT_FALSE(qorFileIO_SearchCandidates("a", "y", nullptr, nullptr, nullptr));  // no callback: nothing to do
}

}  // namespace
