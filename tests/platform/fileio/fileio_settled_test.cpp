// What the settle does with kept copies whose file changed after the save
// that kept them was killed, and what it says: no kept copy lets more read
// it than its file, a copy another user's save kept is taken as that save's,
// and every message names the save that was stopped and what a cp undoes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "qor/platform/fileio.h"
#include "save_stop_support.h"
#include "support/case_name.h"

namespace fs = std::filesystem;
using namespace savestop;

namespace {

constexpr uid_t kReader = 4242;    // a user who may read what its group or the others may
constexpr gid_t kFilesGroup = 4300;  // the group the file is given after the kill
const UserIds kGroupWriter{65534, 65534, {kFilesGroup}};  // nobody, a member of the file's group

// The access ACL of path as the system keeps it ("" for none).
std::string AccessAclOf(const fs::path& path) {
  char value[512];
  const ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
  return n > 0 ? std::string(value, size_t(n)) : std::string();
}

// An access ACL as the system keeps it: version 2, then each entry's tag,
// permissions and id, little-endian.
std::string AclOfEntries(std::initializer_list<std::array<uint32_t, 3>> entries) {
  std::string bytes;
  const auto put = [&bytes](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += char((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const auto& e : entries) put(e[0], 2), put(e[1], 2), put(e[2], 4);
  return bytes;
}

// An ACL of the owner's rw, the reader denied, the group's and the others' r.
std::string AclDenyingTheReader() {
  return AclOfEntries({{0x01, 6, ~0u}, {0x02, 0, kReader}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 4, ~0u}});
}

// What is done to the file between the kill and the next save.
struct FollowCase {
  std::string what;
  mode_t mode;                  // the file's, when the superuser's save is killed
  void (*change)(const fs::path& file);
  bool written;                 // the file is written since, at a few bytes (else: as the kill left it)
  bool byGroupWriter;           // the next save is a member's of the file's group (else the superuser's)
  mode_t folderMode;            // of the file's folder
  const char* says;             // what the next save says of the kept copies ("": nothing of them)
};
void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.what; }

void ToPrivate(const fs::path& file) { ASSERT_EQ(chmod(file.c_str(), 0600), 0); }
void ToGroupAlone(const fs::path& file) { ASSERT_EQ(chmod(file.c_str(), 0660), 0); }
void ToAnotherGroup(const fs::path& file) { ASSERT_EQ(chown(file.c_str(), 0, kFilesGroup), 0); }
void DenyTheReader(const fs::path& file) {
  const std::string acl = AclDenyingTheReader();
  ASSERT_EQ(setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0) << std::strerror(errno);
}

class KeptCopiesFollow : public SaveStop, public ::testing::WithParamInterface<FollowCase> {};

// The superuser's save of its file of two names ("f" and "g", group 4300's
// where a member of it saves next) is killed in its copy in place; the file's
// mode, group or ACL then changes. The next save (a dropped one) takes the
// kept copies for that save's, and leaves none that a user reads who may not
// read the file: each has the file's owner, group, mode and ACL, or, where
// the saver cannot give them, is removed, and said (or said to stay, with
// the reason, where it cannot be removed either). Over a file as the kill
// left it the old content goes back.
TEST_P(KeptCopiesFollow, TheirFilesOwnerGroupModeAndAcl) {
  const FollowCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "the cases take the superuser (for another user's save and reading)";
  {
    Put(root_ / "probe", "probe");
    const std::string acl = AclDenyingTheReader();
    const bool keeps = setxattr((root_ / "probe").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    fs::remove(root_ / "probe");
    if (!keeps) GTEST_SKIP() << "the file system here keeps no ACLs";
  }
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  const fs::path folder = fs::canonical(root_) / "d", file = folder / "f";
  fs::create_directory(folder);
  ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
  const std::string old = Pattern(3 << 19, 1), fresh = Pattern(1 << 20, 2);
  Put(file, old);
  fs::create_hard_link(file, folder / "g");
  ASSERT_EQ(chown(file.c_str(), 0, c.byGroupWriter ? kFilesGroup : 0), 0);
  ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
  ASSERT_TRUE(KillInCopy(file.c_str(), fresh));
  const fs::path keptOld = KeptName(file, ".before-save"), keptNew = KeptName(file, ".after-save");
  ASSERT_FALSE(keptOld.empty() || keptNew.empty()) << "the kill left no kept copies";
  c.change(file);
  std::string holds = Text(file);
  if (c.written) {
    holds[10] = '#';
    std::fstream(file, std::ios::in | std::ios::out | std::ios::binary).write(holds.data(), 11);
  }
  const fs::path saidPath = root_ / "said";
  const int said = open(saidPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  ASSERT_GE(said, 0);
  const UserIds superuser{0, 0, {}};
  EXPECT_TRUE(RunAs(c.byGroupWriter ? kGroupWriter : superuser, said,
                    [&](Stop*) { return !SaveText((folder / "g").c_str(), "dropped", false); }));
  close(said);
  const std::string told = Text(saidPath);
  EXPECT_EQ(told.find("is not taken for one"), std::string::npos) << told;
  if (*c.says) {
    EXPECT_EQ(Count(told, c.says), 2u) << told;
  }
  if (!c.written) {
    EXPECT_NE(told.find("the old content is put back"), std::string::npos) << told;
    EXPECT_TRUE(Text(file) == old) << "the old content is not put back";
    EXPECT_EQ(EntriesOf(folder), 2u);
    return;
  }
  EXPECT_TRUE(Text(file) == holds) << "the file changed since was not kept as it is";
  const bool stay = fs::exists(keptOld);
  EXPECT_EQ(stay, fs::exists(keptNew));
  if (stay) {
    EXPECT_NE(told.find("has changed since: it is kept as it is"), std::string::npos) << told;
  }
  struct stat f {};
  ASSERT_EQ(stat(file.c_str(), &f), 0);
  for (const fs::path& kept : {keptOld, keptNew}) {
    if (!fs::exists(kept) || std::string(c.says).find("not removed") != std::string::npos) continue;
    SCOPED_TRACE(kept.string());
    struct stat k {};
    ASSERT_EQ(stat(kept.c_str(), &k), 0);
    EXPECT_EQ(k.st_uid, f.st_uid);
    EXPECT_EQ(k.st_gid, f.st_gid);
    EXPECT_EQ(k.st_mode & 07777, f.st_mode & 0777) << std::oct << (k.st_mode & 07777);
    EXPECT_TRUE(AccessAclOf(kept) == AccessAclOf(file)) << "another ACL than the file's";
    for (const gid_t group : {gid_t(0), kFilesGroup, gid_t(kReader)})
      EXPECT_LE(MayRead(kept.string(), kReader, group), MayRead(file.string(), kReader, group)) << "group " << group;
  }
}

INSTANTIATE_TEST_SUITE_P(
    FileIO, KeptCopiesFollow,
    ::testing::Values(
        FollowCase{"made private after the kill, written since", 0644, ToPrivate, true, false, 0755, ""},
        FollowCase{"made private after the kill, as the kill left it", 0644, ToPrivate, false, false, 0755, ""},
        FollowCase{"given another group after the kill, written since", 0640, ToAnotherGroup, true, false, 0755, ""},
        FollowCase{"given an ACL that denies a reader after the kill, written since", 0644, DenyTheReader, true,
                   false, 0755, ""},
        FollowCase{"made its group's alone after the kill, saved by a member who may remove the copies", 0664,
                   ToGroupAlone, true, true, 0777, "this user cannot make it as private as the file: it is removed"},
        FollowCase{"made its group's alone after the kill, saved by a member who may not remove the copies", 0664,
                   ToGroupAlone, true, true, 01777,
                   "this user cannot make it as private as the file: it is not removed: Operation not permitted"}),
    qortest::NameFromWhat());

// A writer outside the file's group saves the superuser's file (mode 0666,
// an access ACL that denies a reader) and is killed: its kept copies are its
// own, of its own group, without the group's bits (so the ACL's mask grants
// nothing, and the system reads no ACL: nor may the others' bits grant).
// The reader the ACL denies reads none of them, before the next save and
// after it; the superuser's next save takes them for that writer's save's.
TEST_F(SaveStop, AWritersCopyWithoutTheGroupsBitsIsNoWiderThanItsFile) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's save takes the superuser";
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  const fs::path folder = fs::canonical(root_) / "d", file = folder / "f";
  fs::create_directory(folder);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  Put(file, Pattern(3 << 19, 1));
  fs::create_hard_link(file, folder / "g");
  ASSERT_EQ(chown(file.c_str(), 0, kFilesGroup), 0);
  const std::string acl = AclDenyingTheReader();
  if (setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "the file system here keeps no ACLs";
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);  // the ACL's mask, and the others, may write
  const fs::path saidPath = root_ / "said";
  const int said = open(saidPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  ASSERT_GE(said, 0);
  const std::string fresh = Pattern(1 << 20, 2);
  ASSERT_TRUE(RunAs({4322, 4322, {}}, said, [&](Stop* stop) {
    qorPlatformTest_StopLinkedCopy(StopAndWait, stop);
    return SaveText(file.c_str(), fresh);
  }, true));
  const fs::path keptOld = KeptName(file, ".before-save"), keptNew = KeptName(file, ".after-save");
  ASSERT_FALSE(keptOld.empty() || keptNew.empty());
  ASSERT_EQ(MayRead(file.string(), kReader, kReader), 0) << "the case's ACL does not deny the reader";
  for (const fs::path& kept : {keptOld, keptNew}) EXPECT_EQ(MayRead(kept.string(), kReader, kReader), 0) << kept;
  std::string holds = Text(file);
  holds[10] = '#';
  std::fstream(file, std::ios::in | std::ios::out | std::ios::binary).write(holds.data(), 11);
  EXPECT_TRUE(RunAs({0, 0, {}}, said, [&](Stop*) { return !SaveText((folder / "g").c_str(), "x", false); }));
  close(said);
  const std::string told = Text(saidPath);
  EXPECT_EQ(Count(told, "qorFileIO:"), 1u) << told;
  EXPECT_NE(told.find("has changed since: it is kept as it is"), std::string::npos) << told;
  EXPECT_TRUE(Text(file) == holds);
  for (const fs::path& kept : {keptOld, keptNew}) EXPECT_EQ(MayRead(kept.string(), kReader, kReader), 0) << kept;
}

// Whether the file system of folder keeps a user's extended attributes.
bool KeepsUserRecords(const fs::path& folder) {
  const fs::path probe = folder / "probe";
  std::ofstream(probe) << "probe";
  const bool keeps = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  fs::remove(probe);
  return keeps;
}

// Nobody's save of the superuser's file that nobody may write (every user by
// the mode 0666, or nobody alone by an access ACL) is killed; the superuser's
// next save takes the kept copies for nobody's save's and puts the old
// content back. Where nobody may no longer write the file, they are not
// taken, and the reason says so.
TEST_F(SaveStop, AnotherWritersKeptCopiesAreTakenForItsSaves) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's save takes the superuser";
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  const UserIds nobody{65534, 65534, {}}, superuser{0, 0, {}};
  struct {
    const char* what;
    bool byAcl;     // nobody writes by the ACL's entry for it (else by the others' bits)
    bool mayWrite;  // still after the kill
  } const cases[] = {{"everyone may write the file", false, true},
                     {"the ACL lets nobody write the file", true, true},
                     {"nobody may no longer write the file", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool mayWrite = c.mayWrite;
    const fs::path folder = fs::canonical(root_) / qortest::CaseName(c.what), file = folder / "f";
    fs::create_directory(folder);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    const std::string old = Pattern(3 << 19, 1), fresh = Pattern(1 << 20, 2);
    Put(file, old);
    fs::create_hard_link(file, folder / "g");
    ASSERT_EQ(chmod(file.c_str(), c.byAcl ? 0600 : 0666), 0);
    if (c.byAcl) {
      const std::string acl =
          AclOfEntries({{0x01, 6, ~0u}, {0x02, 6, 65534}, {0x04, 0, ~0u}, {0x10, 6, ~0u}, {0x20, 0, ~0u}});
      if (setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        std::printf("the file system here keeps no ACLs: %s is not tried\n", c.what);
        continue;
      }
    }
    const fs::path saidPath = folder / "said";
    const int said = open(saidPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    ASSERT_GE(said, 0);
    ASSERT_TRUE(RunAs(nobody, said, [&](Stop* stop) {
      qorPlatformTest_StopLinkedCopy(StopAndWait, stop);
      return SaveText(file.c_str(), fresh);
    }, true));
    const fs::path keptOld = KeptName(file, ".before-save");
    ASSERT_FALSE(keptOld.empty());
    if (!mayWrite) {
      ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    }
    const std::string cut = Text(file);
    EXPECT_TRUE(RunAs(superuser, said, [&](Stop*) { return !SaveText((folder / "g").c_str(), "dropped", false); }));
    close(said);
    const std::string told = Text(saidPath);
    fs::remove(saidPath);
    if (mayWrite) {
      EXPECT_EQ(told.find("is not taken for one"), std::string::npos) << told;
      EXPECT_NE(told.find("its copy in place had been cut: the old content is put back"), std::string::npos) << told;
      EXPECT_TRUE(Text(file) == old) << "the old content is not put back";
      EXPECT_EQ(EntriesOf(folder), 2u) << "a kept copy stays";
    } else {
      EXPECT_EQ(Count(told, "is not taken for one (it belongs to user nobody (65534), who neither owns the file "
                            "nor may write it)"),
                2u)
          << told;
      EXPECT_TRUE(Text(file) == cut) << "the file changed";
      EXPECT_TRUE(fs::exists(keptOld)) << "nobody's copy was removed";
    }
  }
}

// The superuser's save of its file through r/f is killed; nobody saves the
// file through n/f2 (a folder of its own; r is the superuser's alone): it
// puts the old content back, cannot remove the kept names, and writes. The
// superuser's next save, through n/f2, names the save that was stopped by the
// name it went through, and says that the cp it offers undoes every write
// since, this save's too; that cp puts back the content before the killed save.
TEST_F(SaveStop, ACopyBackOfferedSaysWhatItUndoes) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's save takes the superuser";
  if (!KeepsUserRecords(root_)) GTEST_SKIP() << "the file system here keeps no user attributes";
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  const fs::path r = fs::canonical(root_) / "r", n = fs::canonical(root_) / "n";
  fs::create_directory(r);
  fs::create_directory(n);
  ASSERT_EQ(chmod(r.c_str(), 0755), 0);
  ASSERT_EQ(chown(n.c_str(), 65534, 65534), 0);
  const std::string old = Pattern(3 << 19, 1), fresh = Pattern(1 << 20, 2), nobodys = Pattern(5000, 3),
                    later = Pattern(7000, 4);
  Put(r / "f", old);
  fs::create_hard_link(r / "f", n / "f2");
  ASSERT_EQ(chmod((r / "f").c_str(), 0666), 0);
  ASSERT_TRUE(KillInCopy((r / "f").c_str(), fresh));
  const fs::path saidPath = root_ / "said";
  int said = open(saidPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  ASSERT_GE(said, 0);
  const UserIds nobody{65534, 65534, {}};
  EXPECT_TRUE(RunAs(nobody, said, [&](Stop*) { return SaveText((n / "f2").c_str(), nobodys); }));
  close(said);
  const std::string byNobody = Text(saidPath);
  const std::string stopped = "a save of " + (r / "f").string() + " (the file saved now as " + (n / "f2").string() + ")";
  EXPECT_NE(byNobody.find(stopped + " was stopped before it ended; its copy in place had been cut"), std::string::npos)
      << byNobody;
  EXPECT_EQ(Count(byNobody, "is not removed: Permission denied"), 2u) << byNobody;
  ASSERT_EQ(Text(r / "f"), nobodys);
  const std::string told = StandardErrorOf(root_ / "said", [&] { EXPECT_TRUE(SaveText((n / "f2").c_str(), later)); });
  EXPECT_EQ(Count(told, "qorFileIO:"), 1u) << told;
  EXPECT_NE(told.find(stopped + " was stopped before it ended and the file had changed since"), std::string::npos)
      << told;
  EXPECT_NE(told.find("puts that back); copying it back undoes every write to the file since that save was stopped, "
                      "this save's too"),
            std::string::npos)
      << told;
  const size_t at = told.find("(cp -- '"), end = told.find(" puts that back)", at);
  ASSERT_TRUE(at != std::string::npos && end != std::string::npos) << told;
  Put(root_ / "restore.sh", told.substr(at + 1, end - at - 1) + "\n");
  EXPECT_EQ(std::system(("sh " + (root_ / "restore.sh").string()).c_str()), 0);
  EXPECT_TRUE(Text(r / "f") == old) << "the offered cp does not put back the content before the killed save";
}

}  // namespace
