// Who may read a file after a save: the saved file keeps its own mode, owner,
// group and access ACL, never its folder's default ACL, and no set-user or
// set-group bit; the file made to take a file's place is read by exactly
// those who read the file; the copies a linked save keeps are in its user's
// own folder, which no one else may enter, also after the save is killed.
// Readers are asked in children that take a user's ids.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "qor/platform/fileio.h"
#include "qor/platform/platform_test.h"
#include "save_stop_support.h"
#include "support/case_name.h"

namespace fs = std::filesystem;
using namespace savestop;

namespace {

constexpr uid_t kAclStranger = 65534;  // the stranger an ACL names
constexpr gid_t kGroup = 4300;    // the file's group
constexpr uid_t kMember = 4242;   // a user of the file's group
constexpr uid_t kOther = 4343;    // a user of no group of the file's
constexpr uid_t kSaver = 4500;    // the file's owner when an ordinary user saves it

// An access or default ACL as the system keeps it in its extended attribute
// (version 2, then entries of tag, permissions and id, little-endian).
enum Tag : uint16_t {
  kUserObj = 0x01,
  kUser = 0x02,
  kGroupObj = 0x04,
  kNamedGroup = 0x08,
  kMask = 0x10,
  kOthers = 0x20
};
struct Entry {
  Tag tag;
  uint16_t perm;
  uint32_t id;
};
std::string AclBytes(const std::vector<Entry>& entries) {
  std::string bytes;
  const auto put = [&bytes](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += char((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const Entry& e : entries)
    put(e.tag, 2), put(e.perm, 2), put(e.tag == kUser || e.tag == kNamedGroup ? e.id : ~0u, 4);
  return bytes;
}

const char* const kAccess = "system.posix_acl_access";
const char* const kDefault = "system.posix_acl_default";

// The access ACL of path ("" for none).
std::string AclOf(const std::string& path) {
  char value[512];
  const ssize_t n = getxattr(path.c_str(), kAccess, value, sizeof value);
  return n > 0 ? std::string(value, size_t(n)) : std::string();
}

// Who of the stranger, the group's member and another user reads path, as
// "nobody member other" with "-" for each who may not.
std::string Readers(const std::string& path) {
  std::string who;
  const struct {
    const char* name;
    uid_t uid;
    gid_t gid;
  } users[] = {{"nobody", kAclStranger, kAclStranger}, {"member", kMember, kGroup}, {"other", kOther, kOther}};
  for (const auto& u : users) {
    const int may = MayRead(path, u.uid, u.gid);
    who += std::string(who.empty() ? "" : " ") + (may == 1 ? u.name : may == 0 ? "-" : "?");
  }
  return who;
}

// What the file's readers hang on.
struct Access {
  uid_t uid;
  gid_t gid;
  mode_t mode;  // with the set-id bits
  std::string acl;
};
Access AccessOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return {st.st_uid, st.st_gid, mode_t(st.st_mode & 07777), AclOf(path)};
}

struct ReadersCase {
  std::string what;
  mode_t mode;
  std::vector<Entry> acl;        // the file's access ACL (none when empty)
  std::vector<Entry> folderAcl;  // the folder's default ACL (none when empty)
  const char* readers;           // who reads the file (the case's own reckoning)
};
void PrintTo(const ReadersCase& c, std::ostream* os) { *os << c.what; }

// The case, and whether an ordinary user saves (its own file, of its group),
// else the superuser (its own file).
using ReadersParam = std::tuple<ReadersCase, bool>;

class SaveReaders : public SaveStop, public ::testing::WithParamInterface<ReadersParam> {};

// Takes the saver's ids in a child: the ordinary user's with its group, or
// stays the superuser.
bool BecomeSaver(bool ordinaryUser) {
  const gid_t groups[] = {kGroup};
  return !ordinaryUser || (setgroups(1, groups) == 0 && setgid(kGroup) == 0 && setuid(kSaver) == 0);
}

// A copy kept beside the file (or the file that will take its place, before
// it does): owned as the file, its mode without the set-id bits, the file's
// ACL, and read by exactly the file's readers.
void ExpectReadAsTheFile(const std::string& path, const Access& file, const std::string& readers, bool named) {
  SCOPED_TRACE(path);
  const Access now = AccessOf(path);
  EXPECT_EQ(now.uid, file.uid);
  EXPECT_EQ(now.gid, file.gid);
  EXPECT_EQ(now.mode, file.mode & 0777) << std::oct << now.mode;
  EXPECT_TRUE(now.acl == file.acl) << "another ACL than the file's";
  if (named) {
    EXPECT_EQ(Readers(path), readers);
  }
}

// The folder where uid keeps its copies: its own, mode 0700, and no one else
// reads a copy in it.
void ExpectTheSaversAlone(const fs::path& kept, uid_t uid) {
  SCOPED_TRACE(kept.string());
  struct stat st {};
  ASSERT_EQ(lstat(kept.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, uid);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  bool any = false;
  for (const auto& entry : fs::directory_iterator(kept)) {
    any = true;
    EXPECT_EQ(Readers(entry.path().string()), "- - -") << entry.path();
  }
  EXPECT_TRUE(any) << "no copy is kept";
}

// The files a save of folder/leaf has made: named ones beside it (every entry
// but the files), and those the saver holds open without a name.
std::vector<std::pair<std::string, bool>> MadeBy(const fs::path& folder, pid_t saver) {
  std::vector<std::pair<std::string, bool>> made;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string leaf = entry.path().filename().string();
    if (leaf != "t" && leaf != "t2" && leaf != "one") made.push_back({entry.path().string(), true});
  }
  const std::string fds = "/proc/" + std::to_string(saver) + "/fd/";
  for (const auto& entry : fs::directory_iterator(fds)) {
    std::error_code ec;
    const std::string to = fs::read_symlink(entry.path(), ec).string();
    if (!ec && to.compare(0, folder.string().size() + 1, folder.string() + "/") == 0 &&
        to.find(" (deleted)") != std::string::npos)
      made.push_back({entry.path().string(), false});
  }
  return made;
}

// A file of one name ("one") and one of two ("t", "t2"), each of the case's
// mode and access ACL, owned by its saver (the superuser, or an ordinary
// user) and a group, in a folder of the case's default ACL, saved with named
// temporaries and without. The file that takes the single-link file's place,
// before it does, is read by exactly the file's readers and carries no set-id
// bit; the linked save makes nothing beside the file, and its kept copies, in
// its copy in place and after it is killed there, are in its user's own
// folder, read by no one else; once saved (the killed save settled by the
// next), each file has its mode (less its set-id bits), owner, group and ACL
// as before and the same readers.
TEST_P(SaveReaders, AreTheFilesOwnAndKeptCopiesAreReadByThemAlone) {
  const ReadersCase& c = std::get<0>(GetParam());
  const bool ordinaryUser = std::get<1>(GetParam());
  const uid_t owner = ordinaryUser ? kSaver : 0;
  if (geteuid() != 0) GTEST_SKIP() << "asking who may read takes the superuser (to take each user's ids)";
  {
    const fs::path probe = root_ / "probe";
    Put(probe, "probe");
    const std::string acl =
        AclBytes({{kUserObj, 6, 0}, {kUser, 4, kAclStranger}, {kGroupObj, 4, 0}, {kMask, 4, 0}, {kOthers, 0, 0}});
    const bool keeps = setxattr(probe.c_str(), kAccess, acl.data(), acl.size(), 0) == 0;
    fs::remove(probe);
    if (!keeps) GTEST_SKIP() << "the file system here keeps no ACLs (" << std::strerror(errno) << ")";
  }
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "temporaries without a name");
    const fs::path folder = root_ / (named ? "named" : "unnamed");
    fs::create_directory(folder);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(folder.c_str(), owner, kGroup), 0);
    if (!c.folderAcl.empty()) {
      const std::string acl = AclBytes(c.folderAcl);
      ASSERT_EQ(setxattr(folder.c_str(), kDefault, acl.data(), acl.size(), 0), 0) << std::strerror(errno);
    }
    const std::string old = Pattern(3 << 20, 1), fresh = Pattern((2 << 20) + 1, 2);
    for (const char* leaf : {"t", "one"}) {
      const fs::path file = folder / leaf;
      fs::remove(file);
      Put(file, old);
      ASSERT_EQ(chown(file.c_str(), owner, kGroup), 0);
      ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
      // A file made in the folder takes its default ACL: the case's own, or none.
      const std::string acl = c.acl.empty() ? "" : AclBytes(c.acl);
      if (acl.empty())
        removexattr(file.c_str(), kAccess);
      else
        ASSERT_EQ(setxattr(file.c_str(), kAccess, acl.data(), acl.size(), 0), 0) << std::strerror(errno);
    }
    fs::create_hard_link(folder / "t", folder / "t2");
    const Access before = AccessOf((folder / "t").string());
    ASSERT_EQ(before.mode, AccessOf((folder / "one").string()).mode);
    ASSERT_EQ(Readers((folder / "t").string()), c.readers) << "the case's reckoning of the file's readers";

    Stop h;
    ASSERT_TRUE(h.Open());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!BecomeSaver(ordinaryUser)) _exit(10);
      qorPlatformTest_NameTemporaryFiles(named);
      for (const char* leaf : {"one", "t"}) {
        HANDLE file = INVALID_HANDLE_VALUE;
        QorSave* save = qorFileIO_BeginSave((folder / leaf).c_str(), QOR_SAVE_AS_GIVEN, &file);
        if (!save) _exit(11);
        DWORD done = 0;
        if (!qorWriteFile(file, fresh.data(), DWORD(fresh.size()), &done, nullptr)) _exit(12);
        if (!qorFileIO_ReadySave(save)) _exit(13);
        h.Say(leaf[0]);  // readied: named beside the file, not yet in its place
        qorPlatformTest_StopLinkedCopy(StopAndWait, &h);
        if (!qorFileIO_EndSave(save, true)) _exit(14);
      }
      _exit(0);
    }
    h.Parent();
    char step = 0;
    for (const char expected : {'o', 't', 'c'}) {
      ASSERT_EQ(read(h.there[0], &step, 1), 1) << "the saver ended before " << expected;
      ASSERT_EQ(step, expected);
      SCOPED_TRACE(expected == 'o'   ? "a single-link save readied"
                   : expected == 't' ? "a linked save readied"
                                     : "in the copy in place");
      // Beside the file only what takes the single-link file's place.
      const auto made = MadeBy(folder, child);
      EXPECT_EQ(made.empty(), expected != 'o') << "the save has made nothing to look at, or a copy beside the file";
      for (const auto& [path, isNamed] : made) ExpectReadAsTheFile(path, before, c.readers, isNamed);
      if (expected == 'c') ExpectTheSaversAlone(KeptFolderOf(ordinaryUser ? kSaver : 0), ordinaryUser ? kSaver : 0);
      if (expected == 't') {
        EXPECT_EQ(AccessOf((folder / "one").string()).acl, before.acl) << "the saved file's ACL";
        EXPECT_EQ(AccessOf((folder / "one").string()).mode, before.mode & 0777) << "the saved file's mode";
        EXPECT_EQ(Readers((folder / "one").string()), c.readers) << "the saved file's readers";
        EXPECT_TRUE(Text(folder / "one") == fresh);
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
    {
      SCOPED_TRACE("after the kill");
      EXPECT_FALSE(KeptName(folder / "t", ".old", ordinaryUser ? kSaver : 0).empty()) << "the kill left no kept copy";
      EXPECT_TRUE(MadeBy(folder, getpid()).empty()) << "the kill left something beside the file";
      ExpectTheSaversAlone(KeptFolderOf(ordinaryUser ? kSaver : 0), ordinaryUser ? kSaver : 0);
    }
    // The next save, by the same saver, settles the killed one and writes.
    const bool lostBits = (before.mode & (S_ISUID | S_ISGID)) != 0;
    const pid_t next = fork();
    ASSERT_GE(next, 0);
    if (next == 0) {
      if (!BecomeSaver(ordinaryUser)) _exit(10);
      const std::string said = StandardErrorOf(folder / "said", [&] { SaveText((folder / "t2").c_str(), fresh); });
      _exit(said.find("before that save is put back") == std::string::npos ? 11 : 0);
    }
    waitpid(next, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the next save did not put the old content back: " << status;
    for (const char* leaf : {"t", "t2", "one"}) {
      SCOPED_TRACE(std::string("saved: ") + leaf);
      const std::string file = (folder / leaf).string();
      const Access after = AccessOf(file);
      EXPECT_EQ(after.uid, before.uid);
      EXPECT_EQ(after.gid, before.gid);
      const mode_t lost = lostBits ? mode_t(S_ISUID | S_ISGID) : 0;
      EXPECT_EQ(after.mode, before.mode & ~lost) << std::oct << after.mode;
      EXPECT_TRUE(after.acl == before.acl) << "another ACL than the file had";
      EXPECT_EQ(Readers(file), c.readers);
      EXPECT_TRUE(Text(file) == fresh);
    }
    EXPECT_EQ(EntriesOf(folder), 3u) << "a kept copy stays";
  }
}

INSTANTIATE_TEST_SUITE_P(
    FileIO, SaveReaders,
    ::testing::Combine(
        ::testing::Values(
            ReadersCase{"an access ACL that denies the stranger",
                        0644,
                        {{kUserObj, 6, 0}, {kUser, 0, kAclStranger}, {kGroupObj, 4, 0}, {kMask, 4, 0}, {kOthers, 4, 0}},
                        {},
                        "- member other"},
            ReadersCase{"an access ACL that grants the stranger",
                        0600,
                        {{kUserObj, 6, 0}, {kUser, 4, kAclStranger}, {kGroupObj, 0, 0}, {kMask, 4, 0}, {kOthers, 0, 0}},
                        {},
                        "nobody - -"},
            ReadersCase{"an access ACL that grants another group",
                        0600,
                        {{kUserObj, 6, 0}, {kGroupObj, 0, 0}, {kNamedGroup, 4, kOther}, {kMask, 4, 0}, {kOthers, 0, 0}},
                        {},
                        "- - other"},
            ReadersCase{"a folder default ACL that grants the stranger",
                        0640,
                        {},
                        {{kUserObj, 7, 0}, {kUser, 4, kAclStranger}, {kGroupObj, 5, 0}, {kMask, 5, 0}, {kOthers, 5, 0}},
                        "- member -"},
            ReadersCase{"set-user and set-group bits", 06755, {}, {}, "nobody member other"},
            ReadersCase{"set-id bits, an access ACL that denies and a default ACL that grants",
                        06750,
                        {{kUserObj, 7, 0}, {kUser, 0, kAclStranger}, {kGroupObj, 5, 0}, {kMask, 5, 0}, {kOthers, 0, 0}},
                        {{kUserObj, 7, 0}, {kUser, 4, kAclStranger}, {kGroupObj, 5, 0}, {kMask, 5, 0}, {kOthers, 5, 0}},
                        "- member -"}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<ReadersParam>& info) {
      return qortest::CaseName(std::get<0>(info.param).what + (std::get<1>(info.param)
                                                                   ? " saved by its owner an ordinary user"
                                                                   : " saved by the superuser"));
    });

}  // namespace
