// What a stranger plants for the superuser's save to settle: a record on its
// own file that names a folder of the superuser's, kept-looking names that
// are links to the superuser's files or its files renamed. The settle follows a record only to a
// folder that holds a name of the file, reads only what a save could have
// made, and says what it did: "removed" only for what is gone.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "qor/platform/fileio.h"
#include "save_stop_support.h"
#include "support/case_name.h"

namespace fs = std::filesystem;
using namespace savestop;

namespace {

constexpr uid_t kPlanter = 65534;  // the stranger

// Runs step as the stranger (in a child that takes its ids); whether it did.
bool AsStranger(const std::function<bool()>& step) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kPlanter) != 0 || setuid(kPlanter) != 0) _exit(3);
    _exit(step() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Every entry under folder, links not followed: a file with its bytes, a link
// with what it names.
std::map<std::string, std::string> Entries(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    entries[name] =
        e.is_symlink() ? "<link to " + fs::read_symlink(e.path()).string() + ">" : qortest::ReadWholeFile(e.path());
  }
  return entries;
}

// The stranger's file of two names, mine/f and mine/f2 (mode 0644), holding
// text; whether it was made.
bool StrangersFile(const fs::path& mine, const std::string& text) {
  return AsStranger([&] {
    Write(mine / "f", text);
    return chmod((mine / "f").c_str(), 0644) == 0 && link((mine / "f").c_str(), (mine / "f2").c_str()) == 0;
  });
}

// Whether the file system of folder keeps a user's extended attributes.
bool KeepsUserAttributes(const fs::path& folder) {
  const fs::path probe = folder / "probe";
  Write(probe, "probe");
  const bool keeps = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  fs::remove(probe);
  return keeps;
}

// The stranger's file of two names ("mine/f", "mine/f2": folder and files
// its own, mode 0644) and a folder of the superuser's alone ("root's", mode
// 0700) with a secret of its own (mode 0600).
class Planted : public SaveStop {
 protected:
  void SetUp() override {
    SaveStop::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "a stranger's planting against the superuser's save takes the superuser";
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    mine_ = fs::canonical(root_) / "mine";
    roots_ = fs::canonical(root_) / "root's";
    fs::create_directory(mine_);
    fs::create_directory(roots_);
    ASSERT_EQ(chmod(roots_.c_str(), 0700), 0);
    ASSERT_EQ(chown(mine_.c_str(), kPlanter, kPlanter), 0);
    Put(roots_ / "secret", "the superuser's secret");
    ASSERT_EQ(chmod((roots_ / "secret").c_str(), 0600), 0);
  }
  fs::path mine_, roots_;
};

struct PlantCase {
  std::string what;
  // Makes the stranger's file and plants, as the stranger or (a link to the
  // superuser's file, as on a system without protected hard links) as the
  // superuser.
  void (*plant)(const fs::path& mine, const fs::path& roots);
  const char* says;  // what the settle says of it ("": nothing)
  bool record;       // it sets the record (an extended attribute of the user's)
};
void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.what; }

class PlantedForTheSuperuser : public Planted, public ::testing::WithParamInterface<PlantCase> {};

// The stranger's record on its file names the superuser's folder, which holds
// what look like the file's kept copies, the old one what the file holds.
void RecordNamingRootsFolder(const fs::path& mine, const fs::path& roots) {
  ASSERT_TRUE(StrangersFile(mine, "the file"));
  const std::string prefix = KeptPrefix(mine / "f");
  Write(roots / (prefix + "Ab3dE9.before-save"), "the file");
  Write(roots / (prefix + "Ab3dE9.after-save"), "the superuser's other file");
  for (const char* suffix : {".before-save", ".after-save"}) MarkAsKept(roots / (prefix + "Ab3dE9" + suffix));
  const std::string record = roots.string() + '\0';
  ASSERT_TRUE(AsStranger([&] {
    return setxattr((mine / "f").c_str(), "user.qorfileio.kept", record.data(), record.size(), 0) == 0;
  })) << "the stranger cannot set the record on its file";
}

// The same, the superuser's folder holding a file of the same name, another.
void RecordNamingAFolderWithAnotherFileOfTheName(const fs::path& mine, const fs::path& roots) {
  RecordNamingRootsFolder(mine, roots);
  Write(roots / "f", "the superuser's f");
}

// A kept old content's name in the stranger's folder that is a link to the
// superuser's secret; the stranger's new content, and the file a start of it
// longer than the secret (what a cut copy past the old content's end leaves).
void LinkToRootsFileAsTheOldContent(const fs::path& mine, const fs::path& roots) {
  const std::string fresh = Pattern(4000, 2);
  ASSERT_TRUE(StrangersFile(mine, fresh.substr(0, 3000)));
  const std::string prefix = KeptPrefix(mine / "f");
  ASSERT_TRUE(AsStranger([&] {
    Write(mine / (prefix + "Ab3dE9.after-save"), fresh);
    MarkAsKept(mine / (prefix + "Ab3dE9.after-save"));
    return true;
  }));
  ASSERT_EQ(link((roots / "secret").c_str(), (mine / (prefix + "Ab3dE9.before-save")).c_str()), 0);
}

// The same with a file of the superuser's (of one link, private) that the
// stranger renames to the kept name, its folder being the stranger's.
void RootsFileRenamedAsTheOldContent(const fs::path& mine, const fs::path&) {
  const std::string fresh = Pattern(4000, 2);
  ASSERT_TRUE(StrangersFile(mine, fresh.substr(0, 3000)));
  Write(mine / "roots-own", "the superuser's file in the stranger's folder");
  ASSERT_EQ(chmod((mine / "roots-own").c_str(), 0600), 0);
  const std::string prefix = KeptPrefix(mine / "f");
  ASSERT_TRUE(AsStranger([&] {
    Write(mine / (prefix + "Ab3dE9.after-save"), fresh);
    MarkAsKept(mine / (prefix + "Ab3dE9.after-save"));
    return rename((mine / "roots-own").c_str(), (mine / (prefix + "Ab3dE9.before-save")).c_str()) == 0;
  }));
}

// The same with a symbolic link.
void SymbolicLinkToRootsFileAsTheOldContent(const fs::path& mine, const fs::path& roots) {
  const std::string fresh = Pattern(4000, 2);
  ASSERT_TRUE(StrangersFile(mine, fresh.substr(0, 3000)));
  const std::string prefix = KeptPrefix(mine / "f");
  ASSERT_TRUE(AsStranger([&] {
    Write(mine / (prefix + "Ab3dE9.after-save"), fresh);
    MarkAsKept(mine / (prefix + "Ab3dE9.after-save"));
    fs::create_symlink(roots / "secret", mine / (prefix + "Ab3dE9.before-save"));
    return true;
  }));
}

// The superuser saves the stranger's file (a save that settles, then is
// dropped, so that the file shows what the settle left): nothing of the
// superuser's folder is read into the file, removed, renamed or named, and
// the file holds what it held.
TEST_P(PlantedForTheSuperuser, IsNeitherReadNorRemovedNorOffered) {
  const PlantCase& c = GetParam();
  if (c.record && !KeepsUserAttributes(mine_)) GTEST_SKIP() << "the file system here keeps no user attributes";
  ASSERT_NO_FATAL_FAILURE(c.plant(mine_, roots_));
  const auto roots = Entries(roots_);
  const std::string file = Text(mine_ / "f");
  const std::string said =
      StandardErrorOf(root_ / "said", [&] { EXPECT_FALSE(SaveText((mine_ / "f").c_str(), "saved", false)); });
  EXPECT_TRUE(Text(mine_ / "f") == file) << "the settle wrote into the file";
  EXPECT_EQ(Entries(roots_), roots);
  EXPECT_EQ(said.find(roots_.string()), std::string::npos) << said;
  EXPECT_EQ(said.find("removed"), std::string::npos) << said;
  if (c.says[0]) {
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  } else {
    EXPECT_EQ(said, "");
  }
  // The record no longer names the superuser's folder.
  char record[256];
  const ssize_t n = getxattr((mine_ / "f").c_str(), "user.qorfileio.kept", record, sizeof record);
  EXPECT_EQ(n > 0 ? std::string(record, size_t(n)).find(roots_.string()) : std::string::npos, std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    FileIO, PlantedForTheSuperuser,
    ::testing::Values(PlantCase{"a record naming the superuser's folder", RecordNamingRootsFolder, "", true},
                      PlantCase{"a record naming a folder with another file of the name",
                                RecordNamingAFolderWithAnotherFileOfTheName, "", true},
                      PlantCase{"a hard link to the superuser's file as the old content",
                                LinkToRootsFileAsTheOldContent, "it is not taken for one (it has 2 links)", false},
                      PlantCase{"a file of the superuser's renamed as the old content",
                                RootsFileRenamedAsTheOldContent, "it is not taken for one (it belongs to user 0 and the file to user nobody (65534))",
                                false},
                      PlantCase{"a symbolic link to the superuser's file as the old content",
                                SymbolicLinkToRootsFileAsTheOldContent,
                                "it is not taken for one (it is not a regular file)", false}),
    qortest::NameFromWhat());

// The stranger saves its own file, whose kept copies are in a folder that
// holds a name of it but that it may not write: the file holds the new
// content whole, the kept names cannot be removed, and the settle says so,
// with the reason, never that they were removed; they stay.
TEST_F(Planted, KeptNamesThatCannotBeRemovedAreSaidToStay) {
  if (!KeepsUserAttributes(mine_)) GTEST_SKIP() << "the file system here keeps no user attributes";
  const std::string old = Pattern(3000, 1), fresh = Pattern(2000, 2);
  ASSERT_TRUE(StrangersFile(mine_, fresh));
  const fs::path kept = fs::canonical(root_) / "kept";
  fs::create_directory(kept);
  ASSERT_EQ(link((mine_ / "f").c_str(), (kept / "f3").c_str()), 0);  // a name of the file there
  const std::string prefix = KeptPrefix(kept / "f3");
  for (const auto& [suffix, text] : {std::make_pair(".before-save", old), std::make_pair(".after-save", fresh)}) {
    const fs::path name = kept / (prefix + "Ab3dE9" + suffix);
    Put(name, text);
    ASSERT_EQ(chown(name.c_str(), kPlanter, kPlanter), 0);
    ASSERT_EQ(chmod(name.c_str(), 0644), 0);
    MarkAsKept(name);
  }
  const std::string record = kept.string() + '\0';
  ASSERT_EQ(setxattr((mine_ / "f").c_str(), "user.qorfileio.kept", record.data(), record.size(), 0), 0);
  const auto before = Entries(kept);
  std::string said;
  ASSERT_TRUE(AsStranger([&] {
    said = StandardErrorOf(mine_ / "said", [&] { SaveText((mine_ / "f").c_str(), "saved", false); });
    Write(mine_ / "said", said);
    return true;
  }));
  said = Text(mine_ / "said");
  EXPECT_EQ(Count(said, "qorFileIO:"), 1u) << said;
  EXPECT_NE(said.find("the file is whole"), std::string::npos) << said;
  EXPECT_EQ(said.find("removed " + kept.string()), std::string::npos) << said;
  EXPECT_EQ(Count(said, " is not removed: Permission denied"), 2u) << said;
  EXPECT_EQ(Entries(kept), before);
}

}  // namespace
