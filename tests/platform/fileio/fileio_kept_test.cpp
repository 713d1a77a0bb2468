// What a save makes, and for whom: the file that takes a file's place is as
// private as that file from the moment it exists; a linked save's kept copies
// are in its user's own folder alone, and are that file's for good, never a
// later file's that got its inode number, another file of that name, or a
// name of the same start; names beside a file that older builds kept are
// said, never read.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "qor/platform/fileio.h"
#include "qor/platform/platform_test.h"
#include "save_stop_support.h"
#include "support/case_name.h"
#include "support/child_output.h"

namespace fs = std::filesystem;
using namespace savestop;

namespace {

constexpr uid_t kRootSavesAs = 65534;  // the ordinary user a superuser's test saves as
constexpr uid_t kNonReader = 4242;     // a user who may not read the file
constexpr uid_t kOwner = 4321;         // another user, owner of a file the superuser saves

// Who saves a file of whom, and its mode.
struct PrivacyCase {
  std::string what;
  bool superuser;       // the saver is the superuser (else an ordinary user, its own file)
  uid_t owner;          // the file's owner and group when the superuser saves
  gid_t group;
  mode_t mode;
};
void PrintTo(const PrivacyCase& c, std::ostream* os) { *os << c.what; }

class KeptPrivate : public SaveStop, public ::testing::WithParamInterface<PrivacyCase> {};

// Every file a save has made in folder, and every file of folder the saver
// holds open without a name (some, or none): each has the target's owner,
// group and mode, and the stranger may not read those that have a name.
void ExpectPrivate(const fs::path& folder, pid_t saver, const struct stat& target, const char* when, bool some) {
  SCOPED_TRACE(when);
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string leaf = entry.path().filename().string();
    if (leaf != "t" && leaf != "t2" && leaf != "one") made.push_back(entry.path());
  }
  const std::string fds = "/proc/" + std::to_string(saver) + "/fd/";
  for (const auto& entry : fs::directory_iterator(fds)) {
    std::error_code ec;
    const std::string to = fs::read_symlink(entry.path(), ec).string();
    if (!ec && to.compare(0, folder.string().size() + 1, folder.string() + "/") == 0 &&
        to.find(" (deleted)") != std::string::npos)
      made.push_back(entry.path());
  }
  EXPECT_EQ(made.empty(), !some) << (some ? "the save has made nothing to look at" : "a copy is beside the file");
  for (const std::string& path : made) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_uid, target.st_uid) << path;
    EXPECT_EQ(st.st_gid, target.st_gid) << path;
    EXPECT_EQ(st.st_mode & 07777, target.st_mode & 07777) << path << std::oct << " mode " << (st.st_mode & 07777);
    if (path.compare(0, fds.size(), fds) != 0) {
      EXPECT_NE(MayRead(path, kNonReader, kNonReader), 1) << path << " is read by all";
    }
  }
}

// A file of mode 0600 (or 0640) saved, with named temporaries and without:
// at the save's start (before a byte is written) the file that takes a
// single-link file's place has that file's owner, group and mode, and a
// user who may not read the file cannot read it; a linked save, begun, in
// its copy in place and after it is killed there, makes nothing beside the
// file, and its copies are in its user's own folder (mode 0700), which the
// user who may not read the file cannot enter.
TEST_P(KeptPrivate, EveryFileASaveMakesIsAsPrivateAsItsFile) {
  const PrivacyCase& c = GetParam();
  if (c.superuser && geteuid() != 0) GTEST_SKIP() << "saving another user's file takes the superuser";
  const uid_t saver = c.superuser ? 0 : geteuid() == 0 ? kRootSavesAs : geteuid();
  const uid_t owner = c.superuser ? c.owner : saver;
  const gid_t group = c.superuser ? c.group : geteuid() == 0 ? kRootSavesAs : getegid();
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "temporaries without a name");
    const fs::path folder = root_ / (named ? "named" : "unnamed");
    fs::create_directory(folder);
    Put(folder / "t", Pattern(3 << 20, 1));
    Put(folder / "one", "one name");
    fs::create_hard_link(folder / "t", folder / "t2");
    for (const char* leaf : {"t", "one"}) {
      ASSERT_EQ(chown((folder / leaf).c_str(), owner, group), 0);
      ASSERT_EQ(chmod((folder / leaf).c_str(), c.mode), 0);
    }
    ASSERT_EQ(chown(folder.c_str(), c.superuser ? 0 : saver, c.superuser ? 0 : group), 0);
    struct stat target {};
    ASSERT_EQ(stat((folder / "t").c_str(), &target), 0);
    Stop h;
    ASSERT_TRUE(h.Open());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (saver != geteuid() && (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(saver) != 0)) _exit(10);
      qorPlatformTest_NameTemporaryFiles(named);
      for (const char* leaf : {"one", "t"}) {
        HANDLE file = INVALID_HANDLE_VALUE;
        QorSave* save = qorFileIO_BeginSave((folder / leaf).c_str(), QOR_SAVE_AS_GIVEN, &file);
        if (!save) _exit(11);
        h.Say(leaf[0]);  // begun: nothing written yet
        const std::string text = Pattern((2 << 20) + 1, 2);
        DWORD done = 0;
        if (!qorWriteFile(file, text.data(), DWORD(text.size()), &done, nullptr)) _exit(12);
        qorPlatformTest_StopLinkedCopy(StopAndWait, &h);
        if (!qorFileIO_EndSave(save, true)) _exit(13);
      }
      _exit(0);
    }
    h.Parent();
    char step = 0;
    for (const char expected : {'o', 't', 'c'}) {
      ASSERT_EQ(read(h.there[0], &step, 1), 1) << "the saver ended before " << expected;
      ASSERT_EQ(step, expected);
      ExpectPrivate(folder, child, target,
                    expected == 'o'   ? "a single-link save begun"
                    : expected == 't' ? "a linked save begun"
                                      : "in the copy in place",
                    expected == 'o');
      if (expected == 'c') {
        EXPECT_EQ(fs::status(KeptFolderOf(saver)).permissions(), fs::perms::owner_all);
        EXPECT_NE(MayRead(KeptName(folder / "t", ".old", saver), kNonReader, kNonReader), 1);
      }
      if (expected != 'c') {
        ASSERT_EQ(write(h.goOn[1], &step, 1), 1);
      }
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    h.Close();
    EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_FALSE(KeptName(folder / "t", ".old", saver).empty()) << "the kill left no kept copy";
    ExpectPrivate(folder, getpid(), target, "after the kill", false);
  }
}

INSTANTIATE_TEST_SUITE_P(
    FileIO, KeptPrivate,
    ::testing::Values(PrivacyCase{"an ordinary user saving its own file", false, 0, 0, 0600},
                      PrivacyCase{"the superuser saving another user's file", true, kOwner, kOwner, 0600},
                      PrivacyCase{"the superuser saving a file its group reads", true, kOwner, kOwner + 1, 0640}),
    qortest::NameFromWhat());

// Files that look like what older builds kept beside a file but are not this
// file's: a user's own ".NAME.before-save" and ".NAME.after-save", and kept
// names of another file (another inode) of that name. A save of the file, of
// one name or of two, never removes, renames or speaks of them.
TEST_F(SaveStop, AUsersFilesOfKeptLookingNamesAreNeverTaken) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "two names" : "one name");
    fs::remove_all(root_ / "f");
    fs::create_directory(root_ / "f");
    const fs::path t = root_ / "f/t";
    Put(t, Pattern(3000, 1));
    if (linked) fs::create_hard_link(t, root_ / "f/t2");
    struct stat st {};
    ASSERT_EQ(stat(t.c_str(), &st), 0);
    char number[64];
    std::snprintf(number, sizeof number, "%jx-%jx", uintmax_t(st.st_dev), uintmax_t(st.st_ino + 1));
    const std::string prefix = ".t." + std::string(number) + "-b5f0000000000000.";  // another inode's
    const std::map<std::string, std::string> mine = {
        {".t.before-save", Pattern(3000, 1)}, {".t.after-save", Pattern(2000, 2)},
        {prefix + "Ab3dE9.before-save", Pattern(3000, 1)}, {prefix + "Ab3dE9.after-save", Pattern(10, 2)}};
    for (const auto& [name, text] : mine) Put(root_ / "f" / name, text);
    const std::string said = StandardErrorOf(root_ / "said", [&] { EXPECT_TRUE(SaveText(t.c_str(), "saved")); });
    EXPECT_EQ(said, "");
    EXPECT_EQ(Text(t), "saved");
    for (const auto& [name, text] : mine) EXPECT_TRUE(Text(root_ / "f" / name) == text) << name;
    EXPECT_EQ(EntriesOf(root_ / "f"), mine.size() + 1 + linked);
  }
}

// Names beside a file of two names that older builds kept its copies under
// (its number in them): its saves never read, rename or remove them; the
// first says them once, with the command that removes them, and that command
// removes exactly them. A user's file of a like name without the file's
// number is never said.
TEST_F(SaveStop, CopiesOlderBuildsKeptBesideAFileAreSaidOnceAndNeverRead) {
  Put("t", "file");
  fs::create_hard_link("t", "t2");
  struct stat st {};
  ASSERT_EQ(stat("t", &st), 0);
  char number[64];
  std::snprintf(number, sizeof number, "%jx-%jx", uintmax_t(st.st_dev), uintmax_t(st.st_ino));
  const std::map<std::string, std::string> older = {{".t." + std::string(number) + "-b1.Ab3dE9.before-save", "old"},
                                                    {".t2." + std::string(number) + ".Zz9yY8.after-save", "new"},
                                                    {".t." + std::string(number) + "-g7.Qq1wW2.left-before", "gone"}};
  for (const auto& [name, text] : older) Put(name, text);
  Put(".t.before-save", "mine");
  const std::string said = StandardErrorOf(root_ / "said", [&] { EXPECT_TRUE(SaveText("t", "saved")); });
  EXPECT_EQ(Count(said, "qorFileIO:"), 1u) << said;
  EXPECT_NE(said.find("look like the copies older builds kept of it"), std::string::npos) << said;
  for (const auto& [name, text] : older) {
    EXPECT_NE(said.find("'" + (fs::canonical(root_) / name).string() + "'"), std::string::npos) << name << said;
    EXPECT_EQ(Text(name), text) << name;
  }
  EXPECT_EQ(said.find(".t.before-save'"), std::string::npos) << said;
  EXPECT_EQ(Text("t2"), "saved");
  const std::string next = StandardErrorOf(root_ / "said", [&] { EXPECT_TRUE(SaveText("t2", "again")); });
  EXPECT_EQ(next, "") << "said again";
  const size_t at = said.rfind(": rm -- ");
  ASSERT_NE(at, std::string::npos) << said;
  Put(root_ / "remove.sh", said.substr(at + 2));
  EXPECT_EQ(std::system(("sh '" + (root_ / "remove.sh").string() + "'").c_str()), 0);
  fs::remove(root_ / "remove.sh");
  for (const auto& [name, text] : older) EXPECT_FALSE(fs::exists(name)) << name;
  EXPECT_EQ(Text(".t.before-save"), "mine");
  EXPECT_EQ(EntriesOf(root_), 3u);
}

// The folder where this user's kept copies go is used only when it is this
// user's alone: one that others may enter, a link (to a folder of the
// user's own), or another user's refuses a save of a file of two names (and
// its check) before anything is written, the folder named with what is
// wrong; the file keeps its content and nothing is made beside it.
TEST_F(SaveStop, AKeptFolderNotTheUsersAloneRefusesTheSave) {
  struct Case {
    const char* what;
    const char* says;
  };
  const Case cases[] = {{"others may enter it", "its mode 0755 lets others into it (chmod 700 -- '"},
                        {"a link", "it is not a folder (a link, or a file)"},
                        {"another user's", "it is user nobody (65534)'s, not this user's"}};
  Put("t", "kept");
  fs::create_hard_link("t", "t2");
  const fs::path folder = KeptFolderOf(geteuid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directories(folder.parent_path());
    if (std::string(c.what) == "a link") {
      fs::create_directory(folder.parent_path() / "elsewhere");
      ASSERT_EQ(chmod((folder.parent_path() / "elsewhere").c_str(), 0700), 0);
      fs::create_directory_symlink("elsewhere", folder);
    } else {
      fs::create_directory(folder);
      ASSERT_EQ(chmod(folder.c_str(), std::string(c.what) == "others may enter it" ? 0755 : 0700), 0);
    }
    if (std::string(c.what) == "another user's" && (geteuid() != 0 || chown(folder.c_str(), 65534, 65534) != 0))
      continue;  // only the superuser gives a folder to another user
    errno = 0;
    const std::string said = StandardErrorOf(root_ / "said", [&] {
      EXPECT_FALSE(qorFileIO_CheckSave("t", QOR_SAVE_AS_GIVEN));
      EXPECT_FALSE(SaveText("t", "new"));
    });
    EXPECT_EQ(Count(said, "qorFileIO:"), 2u) << said;
    EXPECT_NE(said.find("its save keeps its contents in this user's own folder " + folder.string() +
                        " while it copies in place; that folder is refused: " + c.says),
              std::string::npos)
        << said;
    EXPECT_EQ(Text("t2"), "kept");
    EXPECT_EQ(EntriesOf(root_), 2u);
    if (!fs::is_symlink(folder)) {
      EXPECT_TRUE(fs::is_empty(folder));
    }
  }
  fs::remove_all(folder.parent_path() / "elsewhere");
}

// A save of a file of two names killed in its copy, then the file's other
// name removed: the next save of the file, of one name now, puts the old
// content back all the same and removes the kept copies, whether it is
// dropped or writes; a user who keeps no copies gets no folder made by a
// save of a file of one name.
TEST_F(SaveStop, AKilledSaveOfAFileThatHasOneNameNowIsSettled) {
  const std::string old = Pattern((5 << 20) / 2, 1), fresh = Pattern(2 << 20, 2);
  const fs::path kept = KeptFolderOf(geteuid());
  Put("one", "one name");
  EXPECT_TRUE(SaveText("one", "saved"));
  EXPECT_FALSE(fs::exists(kept)) << "a save of a file of one name made the kept folder";
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "a whole save" : "a dropped save");
    Put("t", old);
    fs::create_hard_link("t", "t2");
    ASSERT_TRUE(KillInCopy("t", fresh));
    fs::remove("t2");
    const std::string said = StandardErrorOf(root_ / "said", [&] { EXPECT_EQ(SaveText("t", "later", keep), keep); });
    EXPECT_NE(said.find("before that save is put back"), std::string::npos) << said;
    EXPECT_TRUE(Text("t") == (keep ? "later" : old));
    EXPECT_EQ(EntriesOf(kept), 0u) << "a kept copy stays";
    EXPECT_EQ(EntriesOf(root_), 2u);
    fs::remove("t");
  }
}

// Two files whose names share their first 200 bytes (the part of a name the
// kept names hold): a save of one, killed in its copy, keeps its old content
// through a whole save of the other, and the next save of its own puts it
// back.
TEST_F(SaveStop, NamesSharingTheirStartKeepApart) {
  const std::string a = std::string(200, 'n') + "a", b = std::string(200, 'n') + "b";
  const std::string oldA = Pattern((5 << 20) / 2, 1), oldB = Pattern(3000, 4);
  fs::create_directory("links");
  Put(a, oldA);
  Put(b, oldB);
  fs::create_hard_link(a, "links/a");
  fs::create_hard_link(b, "links/b");
  ASSERT_TRUE(KillInCopy(a.c_str(), Pattern(2 << 20, 2)));
  const std::string saidB = StandardErrorOf(root_ / "links/said", [&] { EXPECT_TRUE(SaveText(b.c_str(), "b's")); });
  EXPECT_EQ(saidB, "");
  EXPECT_EQ(Text("links/b"), "b's");
  EXPECT_EQ(Holding(KeptFolderOf(geteuid()), oldA).size(), 1u) << "the save of the other name took the old content";
  const std::string saidA = StandardErrorOf(root_ / "links/said", [&] { EXPECT_FALSE(SaveText(a.c_str(), "", false)); });
  EXPECT_NE(saidA.find("before that save is put back"), std::string::npos) << saidA;
  EXPECT_TRUE(Text("links/a") == oldA);
  EXPECT_EQ(EntriesOf(root_), 3u);
}

// A file of two names whose save was killed in its copy is removed, and a
// new file of two names gets its inode number (the file system hands a freed
// number on at once): the new file's saves never offer the gone file's
// contents as its own nor put them back, nor remove them: the gone file's
// contents stay whole in the user's folder.
TEST_F(SaveStop, AReusedInodeNumberIsAnotherFile) {
  const std::string old = Pattern((5 << 20) / 2, 1), fresh = Pattern(2 << 20, 2);
  Put("t", old);
  fs::create_directory("links");
  fs::create_hard_link("t", "links/t2");
  struct stat st {};
  ASSERT_EQ(stat("t", &st), 0);
  ASSERT_TRUE(KillInCopy("t", fresh));
  const std::string cut = Text("t");
  fs::remove("t");
  fs::remove("links/t2");
  // New files of two names until one has the gone file's number (a file
  // system may hold a freed number back for a few seconds).
  bool reused = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!reused && std::chrono::steady_clock::now() < until) {
    Put("t", cut);  // what the kill left: the gone file's own cut copy
    fs::create_hard_link("t", "links/t2");
    struct stat now {};
    ASSERT_EQ(stat("t", &now), 0);
    reused = now.st_ino == st.st_ino && now.st_dev == st.st_dev;
    if (!reused) fs::remove("t"), fs::remove("links/t2"), usleep(20000);
  }
  if (!reused) GTEST_SKIP() << "the file system did not hand the number on within 30 s";
  const fs::path kept = KeptFolderOf(geteuid());
  const std::vector<fs::path> oldHeld = Holding(kept, old), freshHeld = Holding(kept, fresh);
  ASSERT_EQ(oldHeld.size(), 1u);
  const std::string said = StandardErrorOf(root_ / "links/said", [&] { EXPECT_FALSE(SaveText("t", "", false)); });
  EXPECT_TRUE(Text("t") == cut) << "the gone file's old content was put back over a new file";
  EXPECT_EQ(said, "");
  const std::string next = StandardErrorOf(root_ / "links/said", [&] { EXPECT_TRUE(SaveText("t", "saved")); });
  EXPECT_EQ(next, "");
  EXPECT_EQ(Text("links/t2"), "saved");
  EXPECT_EQ(Holding(kept, old), oldHeld);
  EXPECT_EQ(Holding(kept, fresh), freshHeld);
}

// Two saves of one file killed together: the second, begun before the
// first took the file, waited for it and kept what the first's kill left as
// its old content, then was killed in its own copy. The next save undoes
// both, the later first, and the file holds its content from before them.
TEST_F(SaveStop, TwoSavesKilledTogetherAreBothUndone) {
  const std::string old = Pattern((5 << 20) / 2, 1), first = Pattern(2 << 20, 2), second = Pattern(3 << 20, 3);
  Put("t", old);
  fs::create_directory("other");
  fs::create_hard_link("t", "other/t2");
  Stop h;
  ASSERT_TRUE(h.Open());
  const pid_t later = fork();
  ASSERT_GE(later, 0);
  if (later == 0) {
    HANDLE file = INVALID_HANDLE_VALUE;
    QorSave* save = qorFileIO_BeginSave("t", QOR_SAVE_AS_GIVEN, &file);
    DWORD done = 0;
    if (!save || !qorWriteFile(file, second.data(), DWORD(second.size()), &done, nullptr)) _exit(11);
    h.Say('w');  // written, not yet in place
    qorPlatformTest_StopLinkedCopy(StopAndWait, &h);
    _exit(qorFileIO_EndSave(save, true) ? 0 : 12);
  }
  h.Parent();
  char step = 0;
  ASSERT_EQ(read(h.there[0], &step, 1), 1);
  ASSERT_TRUE(KillInCopy("t", first));
  const std::string cut = Text("t");
  ASSERT_EQ(write(h.goOn[1], &step, 1), 1);
  ASSERT_EQ(read(h.there[0], &step, 1), 1) << "the second save never reached its copy";
  EXPECT_EQ(step, 'c');
  kill(later, SIGKILL);
  int status = 0;
  waitpid(later, &status, 0);
  h.Close();
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(Text("t") != cut && Text("t") != old);
  ASSERT_EQ(Holding(KeptFolderOf(geteuid()), cut).size(), 1u) << "the second save did not keep the first's cut copy";
  const std::string said = StandardErrorOf(root_ / "other/said", [&] { EXPECT_FALSE(SaveText("other/t2", "", false)); });
  EXPECT_EQ(Count(said, "before that save is put back"), 2u) << said;
  EXPECT_EQ(Count(said, "qorFileIO:"), 2u) << said;
  EXPECT_TRUE(Text("t") == old && Text("other/t2") == old) << "the content from before both saves is not back";
  EXPECT_EQ(EntriesOf(root_), 2u) << "something is beside the file";
  EXPECT_EQ(EntriesOf(KeptFolderOf(geteuid())), 0u) << "a kept copy stays";
}

// Where the file system keeps no birth time nor generation, a file cannot be
// told from an earlier one of its number: what a killed save left is never
// put back nor removed, even over what the kill left, only said, with the
// doubt and how to put the old content back; the kept copies stay whole.
TEST_F(SaveStop, WithoutABirthKeptCopiesAreOnlySaid) {
  qorPlatformTest_NoFileBirths(1);
  struct Restore {
    ~Restore() { qorPlatformTest_NoFileBirths(0); }
  } restore;
  const std::string old = Pattern((5 << 20) / 2, 1), fresh = Pattern(2 << 20, 2);
  Put("t", old);
  fs::create_directory("other");
  fs::create_hard_link("t", "other/t2");
  ASSERT_TRUE(KillInCopy("t", fresh));
  const std::string cut = Text("t");
  struct stat st {};
  ASSERT_EQ(stat("t", &st), 0);
  char number[64];
  std::snprintf(number, sizeof number, "%jx-%jx.", uintmax_t(st.st_dev), uintmax_t(st.st_ino));
  const fs::path kept = KeptFolderOf(geteuid());
  const std::vector<fs::path> oldHeld = Holding(kept, old);
  ASSERT_EQ(oldHeld.size(), 1u);
  EXPECT_EQ(oldHeld[0].filename().string().compare(0, std::strlen(number), number), 0)
      << oldHeld[0] << " is not named by the file's number alone";
  const std::string said = StandardErrorOf(root_ / "other/said", [&] { EXPECT_FALSE(SaveText("t", "", false)); });
  EXPECT_TRUE(Text("t") == cut) << "the old content was put back over a file that may be another";
  EXPECT_EQ(Count(said, "qorFileIO:"), 1u) << said;
  EXPECT_NE(said.find("keeps nothing that tells this file from an earlier one of its number"), std::string::npos)
      << said;
  EXPECT_NE(said.find("cp -- '" + oldHeld[0].string() + "'"), std::string::npos) << said;
  EXPECT_EQ(Holding(kept, old), oldHeld);
  EXPECT_EQ(Holding(kept, fresh).size(), 1u);
}

// A save the folder refuses names the folder, before the file is asked: an
// ordinary user's save into a folder it may not write (mode 0555), over a
// file of one name it may or may not write, or of a new name, is refused
// (EACCES) with the folder named; a file of two names, written in place,
// makes no name in its folder, and is refused by the file alone, as is a
// file it may not write in a folder it may. The check and the begun save
// say the same.
TEST_F(SaveStop, AFolderThatRefusesASaveIsNamed) {
  struct Case {
    const char* what;
    mode_t folderMode;
    const char* file;  // "" for a new name
    mode_t fileMode;
    bool linked;
    bool folderRefuses;
  };
  const Case cases[] = {{"a file it may not write", 0555, "ro", 0444, false, true},
                        {"a file it may write", 0555, "rw", 0644, false, true},
                        {"a file of two names", 0555, "two", 0444, true, false},
                        {"a new name", 0555, "", 0, false, true},
                        {"a file it may not write, in a folder it may", 0755, "ro", 0444, false, false}};
  const uid_t saver = geteuid() == 0 ? kRootSavesAs : geteuid();
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  std::string expected;
  for (const Case& c : cases) {
    const fs::path folder = fs::canonical(root_) / (std::string(c.what).substr(0, 24) + std::to_string(c.folderMode));
    fs::create_directory(folder);
    if (c.file[0]) {
      Put(folder / c.file, "kept");
      if (c.linked) fs::create_hard_link(folder / c.file, folder / "link");
      ASSERT_EQ(chown((folder / c.file).c_str(), saver, saver == kRootSavesAs ? kRootSavesAs : getegid()), 0);
      ASSERT_EQ(chmod((folder / c.file).c_str(), c.fileMode), 0);
    }
    ASSERT_EQ(chown(folder.c_str(), saver, saver == kRootSavesAs ? kRootSavesAs : getegid()), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    expected += std::string(c.what) + ": EACCES, " + (c.folderRefuses ? folder.string() : "no folder") + "\n";
  }
  int said[2];
  ASSERT_EQ(pipe(said), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (saver != geteuid() && (setgroups(0, nullptr) != 0 || setgid(saver) != 0 || setuid(saver) != 0)) _exit(10);
    std::string got;
    for (const Case& c : cases) {
      const fs::path folder = fs::canonical(root_) / (std::string(c.what).substr(0, 24) + std::to_string(c.folderMode));
      const std::string name = (folder / (c.file[0] ? c.file : "new")).string();
      const bool checked = qorFileIO_CheckSave(name.c_str(), QOR_SAVE_AS_GIVEN);
      const int checkError = errno;
      const std::string checkFolder = qorFileIO_SaveRefusingFolder() ? qorFileIO_SaveRefusingFolder() : "no folder";
      HANDLE file = INVALID_HANDLE_VALUE;
      QorSave* save = qorFileIO_BeginSave(name.c_str(), QOR_SAVE_AS_GIVEN, &file);
      const int beginError = errno;
      const std::string beginFolder = qorFileIO_SaveRefusingFolder() ? qorFileIO_SaveRefusingFolder() : "no folder";
      if (save) qorFileIO_EndSave(save, false);
      got += std::string(c.what) + ": " + (checked || save ? "taken" : checkError == EACCES ? "EACCES" : "other") +
             (beginError != checkError ? " (the save: " + std::string(std::strerror(beginError)) + ")" : "") + ", " +
             checkFolder + (beginFolder != checkFolder ? " (the save: " + beginFolder + ")" : "") + "\n";
    }
    if (write(said[1], got.data(), got.size()) != ssize_t(got.size())) _exit(11);
    _exit(0);
  }
  close(said[1]);
  int status;
  const std::string got = qortest::ReadToEndAndWait(said[0], child, &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(got, expected);
  for (const auto& entry : fs::directory_iterator(root_)) chmod(entry.path().c_str(), 0755);
}

}  // namespace
