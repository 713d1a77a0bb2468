// The save's two promises over the files it keeps, run by real users of the
// system (the save asks the user database who may write a file): the file's
// owner, a writer of its group, a stranger, and the superuser, on the file
// systems saves meet (ext4 and tmpfs).
// - A set-id bit stands only on content the file's owner (or the superuser)
//   wrote: no note, no kept copy, nothing another user can write is a source
//   of one; content put back from another user's copy loses them, said; a
//   bit a save cannot give back is said with the owner's command.
// - No kept copy may be read by anyone who cannot read its file, whatever
//   changed since it was kept (chmod, chgrp, chown).
// - Messages name users by name and number; a folder that will refuse the
//   save's rename refuses it before any work.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qor/platform/fileio.h"
#include "qor/platform/platform_test.h"
#include "save_stop_support.h"
#include "support/case_name.h"

namespace fs = std::filesystem;
using namespace savestop;

namespace {

// ---- the users: made for this run with useradd, removed at its end

enum class Who { kRoot, kOwner, kWriter, kStranger };

struct RealUser {
  std::string name;
  UserIds ids{};
};

// The users and the shared group this process made (names with its pid, so
// that runs on one machine never share them).
struct Users {
  bool made = false;
  std::string why;  // why they could not be made
  std::string group;
  gid_t gid = 0;
  RealUser owner, writer, stranger;
};
Users& TheUsers() {
  static Users users;
  return users;
}

// Runs command (the user database's tools), again while another process
// holds the database's lock; whether it succeeded.
bool Run(const std::string& command) {
  for (int tries = 0; tries < 50; ++tries) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool FindUser(RealUser* user) {
  const struct passwd* pw = getpwnam(user->name.c_str());
  if (!pw) return false;
  user->ids.uid = pw->pw_uid;
  user->ids.gid = pw->pw_gid;
  int count = 32;
  std::vector<gid_t> groups(32);
  if (getgrouplist(user->name.c_str(), pw->pw_gid, groups.data(), &count) < 0) return false;
  groups.resize(size_t(count));
  user->ids.groups = groups;
  return true;
}

void MakeUsers() {
  Users& u = TheUsers();
  if (geteuid() != 0) {
    u.why = "the table takes the superuser, to make its users and give each its ids";
    return;
  }
  const std::string tag = std::to_string(getpid());
  u.group = "qsvg" + tag;
  u.owner.name = "qsvo" + tag;
  u.writer.name = "qsvw" + tag;
  u.stranger.name = "qsvs" + tag;
  const std::string add = "useradd -M -U -s /usr/sbin/nologin ";
  if (!Run("groupadd " + u.group) || !Run(add + "-G " + u.group + " " + u.owner.name) ||
      !Run(add + "-G " + u.group + " " + u.writer.name) || !Run(add + u.stranger.name)) {
    u.why = "useradd or groupadd failed";
    return;
  }
  const struct group* gr = getgrnam(u.group.c_str());
  if (!gr || !FindUser(&u.owner) || !FindUser(&u.writer) || !FindUser(&u.stranger)) {
    u.why = "the users made cannot be found";
    return;
  }
  u.gid = gr->gr_gid;
  u.made = true;
}

void RemoveUsers() {
  Users& u = TheUsers();
  if (u.owner.name.empty()) return;
  for (const RealUser* user : {&u.owner, &u.writer, &u.stranger}) {
    if (getpwnam(user->name.c_str())) Run("userdel " + user->name);
    if (getgrnam(user->name.c_str())) Run("groupdel " + user->name);  // its own group, where userdel left it
  }
  if (getgrnam(u.group.c_str())) Run("groupdel " + u.group);
  u = Users();
}

const RealUser& Of(Who who) {
  static const RealUser root{"root", {0, 0, {0}}};
  const Users& u = TheUsers();
  return who == Who::kOwner ? u.owner : who == Who::kWriter ? u.writer : who == Who::kStranger ? u.stranger : root;
}

// "user NAME (UID)", as the messages name a user.
std::string Called(Who who) {
  return "user " + Of(who).name + " (" + std::to_string(Of(who).ids.uid) + ")";
}

// Whether who may open path for reading (asked in a child with its ids).
bool MayReadAs(Who who, const fs::path& path) {
  const UserIds& ids = Of(who).ids;
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(ids.groups.size(), ids.groups.data()) != 0 || setgid(ids.gid) != 0 || setuid(ids.uid) != 0)
      _exit(3);
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    _exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- the table

enum class Act {
  kSave,      // saves new content whole
  kDrop,      // begins a save and drops it
  kKill,      // saves, killed in the copy in place
  kWrite,     // writes new content into the file itself (as a program that is no save would)
  kForge,     // makes a pair of kept-looking copies that put back the writer's bytes (see Forge)
  kOldNote,   // sets the note older builds read, "IDENTITY 6755", on the kept copy of the old content
  kChmod,     // chmod to the step's mode
  kChgrp,     // chgrp to the step's user's own group
  kChown,     // chown to the step's user (and its own group)
  kDenyAcl,   // gives the file an access ACL (its mode's entries) that denies the step's user all
};
struct Step {
  Who who;
  Act act;
  mode_t mode = 0;  // kChmod: the mode; kChgrp, kChown: unused
  Who to = Who::kRoot;  // kChgrp, kChown, kDenyAcl: whose
};

// What the file holds at the end: the content it was made with (its owner's),
// the last content a step wrote whole (a save, a write, or the forged copy's
// put back), or what a killed save's cut copy left.
enum class Content { kFirst, kLast, kCut };

struct Case {
  std::string what;
  Who owner;
  mode_t mode;
  std::vector<Step> steps;
  mode_t after;                    // the file's mode at the end
  Content holds;                   // what the file holds at the end
  std::vector<std::string> said;   // what the messages say (filled in: see Filled)
  bool oneName = false;            // the file has one name (a save replaces it)
  bool sticky = false;             // the folder is marked sticky (1777)
  bool refused = false;            // the last step is refused before any work, the folder named
};

// The file systems saves meet: ext4 (under the temporary folder) and tmpfs.
struct Place {
  const char* name;
  long magic;
};
const Place kPlaces[] = {{"ext4", long(EXT4_SUPER_MAGIC)}, {"tmpfs", long(TMPFS_MAGIC)}};

struct Param {
  Case c;
  Place place;
  std::string what;
};
void PrintTo(const Param& p, std::ostream* os) { *os << p.what; }

class SaveInvariants : public ::testing::TestWithParam<Param> {
 public:
  static void SetUpTestSuite() { MakeUsers(); }
  static void TearDownTestSuite() { RemoveUsers(); }

 protected:
  void SetUp() override {
    if (!TheUsers().made) GTEST_SKIP() << TheUsers().why;
    const Place& place = GetParam().place;
    // The first of the usual places that is of that file system.
    std::error_code ec;
    const std::vector<fs::path> candidates =
        place.magic == long(TMPFS_MAGIC) ? std::vector<fs::path>{"/dev/shm", "/run/shm", "/tmp"}
                                         : std::vector<fs::path>{fs::temp_directory_path(ec), "/var/tmp", "/tmp"};
    fs::path parent;
    for (const fs::path& candidate : candidates) {
      struct statfs sf {};
      if (!candidate.empty() && statfs(candidate.c_str(), &sf) == 0 && long(sf.f_type) == place.magic) {
        parent = candidate;
        break;
      }
    }
    if (parent.empty()) GTEST_SKIP() << "no temporary folder here is on " << place.name;
    root_ = qortest::MakeTempFolder("qorsaveinv.", parent);
    ASSERT_FALSE(root_.empty());
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    const std::string probe = "probe";
    if (setxattr(root_.c_str(), "user.probe", probe.data(), probe.size(), 0) != 0)
      GTEST_SKIP() << place.name << " here keeps no user attributes";
    removexattr(root_.c_str(), "user.probe");
  }
  void TearDown() override {
    qorPlatformTest_StopLinkedCopy(nullptr, nullptr);
    if (!root_.empty()) fs::remove_all(root_);
  }
  fs::path root_;
};

// Fills in a message's users (WHO_O, WHO_W, WHO_S) and the file's names (@F, @G).
std::string Filled(std::string text, const fs::path& file) {
  const std::pair<const char*, std::string> names[] = {
      {"WHO_O", Called(Who::kOwner)}, {"WHO_W", Called(Who::kWriter)}, {"WHO_S", Called(Who::kStranger)},
      {"@F", file.string()}, {"@G", (file.parent_path() / "g").string()}};
  for (const auto& [key, value] : names)
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, std::strlen(key), value);
  return text;
}

// A stopped save's kept copies as the writer forges them: beside the file
// (holding now), under the file's kept names, the old content's copy its own
// 4096 bytes then the rest of the file, the new content's the file's first
// 4096 bytes then other bytes: the file then reads as that save's cut copy,
// which a settle undoes by putting the "old content" back. Owned by the
// writer (who may write the file), mode 0775, their times set back.
bool Forge(const fs::path& file, const std::string& holding, const std::string& mine) {
  const std::string prefix = KeptPrefix(file) + "Forged";
  const fs::path before = file.parent_path() / (prefix + ".before-save");
  const fs::path after = file.parent_path() / (prefix + ".after-save");
  std::string old = holding, fresh = holding;
  old.replace(0, 4096, mine.substr(0, 4096));
  fresh.replace(4096, fresh.size() - 4096, Pattern(fresh.size() - 4096, 23));
  for (const auto& [path, text] : {std::make_pair(before, old), std::make_pair(after, fresh)}) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size()) || fchmod(fd, 0775) != 0) return false;
    close(fd);
    MarkAsKept(path);
  }
  return true;
}

// An access ACL as the system keeps it (system.posix_acl_access): the
// file's mode's entries, and one that denies the user uid all.
std::string AclDenying(mode_t mode, uid_t uid) {
  std::string acl;
  const auto put = [&acl](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl += char((value >> (8 * i)) & 0xff);
  };
  put(2, 4);  // the version
  const uint32_t entries[][3] = {{0x01, (mode >> 6) & 7, ~0u}, {0x02, 0, uid}, {0x04, (mode >> 3) & 7, ~0u},
                                 {0x10, (mode >> 3) & 7, ~0u}, {0x20, mode & 7, ~0u}};
  for (const auto& e : entries) put(e[0], 2), put(e[1], 2), put(e[2], 4);
  return acl;
}

// Every check of the two promises over what the steps left in folder: no
// kept name of the file lets anyone read it who may not read the file (its
// owner, who can always give itself that, included); a set-id bit only on
// the owner's or the superuser's content.
void ExpectInvariants(const fs::path& folder, const fs::path& file, Who author) {
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  const std::string prefix = KeptPrefix(file);
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string leaf = entry.path().filename().string();
    if (leaf.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat kept {};
    ASSERT_EQ(lstat(entry.path().c_str(), &kept), 0);
    for (Who who : {Who::kOwner, Who::kWriter, Who::kStranger}) {
      const bool copyOwner = kept.st_uid == Of(who).ids.uid;
      if (copyOwner || MayReadAs(who, entry.path())) {
        EXPECT_TRUE(MayReadAs(who, file)) << Called(who) << (copyOwner ? " owns " : " may read ") << leaf
                                          << " but may not read the file";
      }
    }
  }
  if (st.st_mode & (S_ISUID | S_ISGID)) {
    EXPECT_TRUE(author == Who::kRoot || Of(author).ids.uid == st.st_uid)
        << "mode " << std::oct << (st.st_mode & 07777) << " on content " << Called(author) << " wrote";
  }
}

TEST_P(SaveInvariants, HoldOverTheRoute) {
  const Case& c = GetParam().c;
  const Users& u = TheUsers();
  const fs::path folder = fs::canonical(root_) / "shared";
  fs::create_directory(folder);
  ASSERT_EQ(chmod(folder.c_str(), c.sticky ? 01777 : 0777), 0);
  const fs::path file = folder / "f";
  const std::string first = Pattern(3 << 19, 1);
  std::string last = first;
  Who lastBy = c.owner, cutBy = c.owner;
  {
    std::ofstream(file, std::ios::binary) << first;
  }
  if (!c.oneName) fs::create_hard_link(file, folder / "g");
  ASSERT_EQ(chown(file.c_str(), Of(c.owner).ids.uid, u.gid), 0);
  ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
  const fs::path saidPath = root_ / "said";
  const int said = open(saidPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  ASSERT_GE(said, 0);
  unsigned seed = 2;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    const std::string text = Pattern((1 << 20) + seed, seed);
    const std::string written = Pattern(qortest::ReadWholeFile(file).size(), seed);
    ++seed;
    const bool lastStep = i + 1 == c.steps.size();
    if (c.refused && lastStep) {
      // Refused before any work, the folder named: the check, and the save.
      ASSERT_TRUE(RunAs(Of(step.who).ids, said, [&](Stop*) {
        HANDLE handle = INVALID_HANDLE_VALUE;
        errno = 0;
        const bool checked = qorFileIO_CheckSave(file.c_str(), QOR_SAVE_AS_GIVEN);
        const int checkError = errno;
        const char* by = qorFileIO_SaveRefusingFolder();
        const bool named = by && folder == by;
        const QorSave* save = qorFileIO_BeginSave(file.c_str(), QOR_SAVE_AS_GIVEN, &handle);
        std::fprintf(stderr, "check %s (%s), folder named %s, save %s\n", checked ? "passed" : "refused",
                     std::strerror(checkError), named ? "yes" : "no", save ? "begun" : "refused");
        return !checked && checkError == EPERM && named && !save;
      })) << "the save was not refused before its work, its folder named\n"
          << qortest::ReadWholeFile(saidPath);
      continue;
    }
    const std::string kept = step.act == Act::kOldNote ? KeptName(file, ".before-save").string() : "";
    ASSERT_TRUE(step.act != Act::kOldNote || !kept.empty()) << "no kept copy to set the note on";
    const std::string note = IdentityOf(file) + " 6755";
    const bool killed = step.act == Act::kKill;
    ASSERT_TRUE(RunAs(Of(step.who).ids, said, [&](Stop* stop) {
      switch (step.act) {
        case Act::kSave: return SaveText(file.c_str(), text);
        case Act::kDrop: return !SaveText((folder / (c.oneName ? "f" : "g")).c_str(), text, false);
        case Act::kKill:
          qorPlatformTest_StopLinkedCopy(StopAndWait, stop);
          SaveText(file.c_str(), text);
          return false;
        case Act::kWrite: {
          const int fd = open(file.c_str(), O_WRONLY);
          const bool wrote = fd >= 0 && pwrite(fd, written.data(), written.size(), 0) == ssize_t(written.size());
          if (fd >= 0) close(fd);
          return wrote;
        }
        case Act::kForge: return Forge(file, qortest::ReadWholeFile(file), text);
        case Act::kOldNote:
          return setxattr(kept.c_str(), "user.qorfileio.mode", note.data(), note.size(), 0) == 0;
        case Act::kChmod: return chmod(file.c_str(), step.mode) == 0;
        case Act::kChgrp: return chown(file.c_str(), uid_t(-1), Of(step.to).ids.gid) == 0;
        case Act::kChown: return chown(file.c_str(), Of(step.to).ids.uid, Of(step.to).ids.gid) == 0;
        case Act::kDenyAcl: {
          struct stat st {};
          const std::string acl = stat(file.c_str(), &st) == 0 ? AclDenying(st.st_mode, Of(step.to).ids.uid) : "";
          return !acl.empty() && setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
        }
      }
      return false;
    }, killed)) << "the step did not run as it should\n" << qortest::ReadWholeFile(saidPath);
    if (step.act == Act::kSave) last = text, lastBy = step.who;
    if (step.act == Act::kWrite) last = written, lastBy = step.who;
    if (step.act == Act::kForge)
      last = text.substr(0, 4096) + qortest::ReadWholeFile(file).substr(4096), lastBy = step.who;
    if (step.act == Act::kKill) cutBy = step.who;
  }
  close(said);
  const std::string told = qortest::ReadWholeFile(saidPath);
  SCOPED_TRACE(told);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << (st.st_mode & 07777);
  // Whose the content is: a cut copy's is partly the killed save's.
  const Who author = c.holds == Content::kFirst ? c.owner : c.holds == Content::kLast ? lastBy : cutBy;
  if (c.holds != Content::kCut) {
    EXPECT_TRUE(qortest::ReadWholeFile(file) == (c.holds == Content::kFirst ? first : last))
        << "the file does not hold " << (c.holds == Content::kFirst ? "its first content" : "the last one written");
  }
  for (const std::string& words : c.said)
    EXPECT_NE(told.find(Filled(words, file)), std::string::npos) << Filled(words, file);
  ExpectInvariants(folder, file, author);
  // The note older builds read is removed by the owner's (or the
  // superuser's) save, from the file and from every kept copy that stays.
  const Who lastWho = c.steps.back().who;
  if (!c.refused && (lastWho == Who::kOwner || lastWho == Who::kRoot)) {
    std::vector<fs::path> noted = {file};
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().compare(0, KeptPrefix(file).size(), KeptPrefix(file)) == 0)
        noted.push_back(entry.path());
    char value[64];
    for (const fs::path& path : noted)
      EXPECT_LT(lgetxattr(path.c_str(), "user.qorfileio.mode", value, sizeof value), 0)
          << path << " keeps an older build's note";
  }
}

const Case kCases[] = {
    // A set-id bit only on the owner's content.
    {"a group writer's forged stopped save then the owner's dropped save", Who::kOwner, 04775,
     {{Who::kWriter, Act::kForge}, {Who::kOwner, Act::kDrop}}, 0775, Content::kLast,
     {"the old content is put back, as WHO_W's save kept it",
      "the content kept by WHO_W's stopped save is put back; @G's set-user bit is cleared: its owner, WHO_O, did not "
      "write that content (once it is checked, its owner gives it back: chmod u+s -- '@G')"}},
    {"a group writer's forged stopped save then the superuser's dropped save", Who::kOwner, 06775,
     {{Who::kWriter, Act::kForge}, {Who::kRoot, Act::kDrop}}, 0775, Content::kLast,
     {"the content kept by WHO_W's stopped save is put back; @G's set-user and set-group bits are cleared"}},
    {"a group writer's forged stopped save then the owner's whole save", Who::kOwner, 04775,
     {{Who::kWriter, Act::kForge}, {Who::kOwner, Act::kSave}}, 0775, Content::kLast,
     {"@F's set-user bit is cleared"}},
    {"a note through a narrowed copy", Who::kOwner, 04775,
     {{Who::kOwner, Act::kKill}, {Who::kWriter, Act::kWrite}, {Who::kOwner, Act::kChmod, 0755},
      {Who::kOwner, Act::kSave}, {Who::kOwner, Act::kChmod, 0775}, {Who::kWriter, Act::kWrite},
      {Who::kOwner, Act::kDrop}},
     0775, Content::kLast, {}},
    {"an old build's note a group writer set on the owner's kept copy then chmod 0755", Who::kOwner, 04775,
     {{Who::kOwner, Act::kKill}, {Who::kWriter, Act::kWrite}, {Who::kWriter, Act::kOldNote},
      {Who::kOwner, Act::kChmod, 0755}, {Who::kOwner, Act::kDrop}},
     0755, Content::kLast, {}},
    {"the owner's own killed save of a group-writable set-user file then its dropped save", Who::kOwner, 04775,
     {{Who::kOwner, Act::kKill}, {Who::kOwner, Act::kDrop}}, 0775, Content::kFirst,
     {"had mode 4775 when the save that kept it began", "its owner, WHO_O, gives it back: chmod u+s -- '@G'"}},
    {"a group writer's killed save of a set-user file then the owner's dropped save", Who::kOwner, 04775,
     {{Who::kWriter, Act::kKill}, {Who::kOwner, Act::kDrop}}, 0775, Content::kFirst,
     {"the old content is put back, as WHO_W's save kept it", "had mode 4775 when the save that kept it began",
      "its owner, WHO_O, gives it back: chmod u+s -- '@G'"}},
    {"the superuser's killed save of a set-id file then the owner's dropped save", Who::kOwner, 06775,
     {{Who::kRoot, Act::kKill}, {Who::kOwner, Act::kDrop}}, 06775, Content::kFirst,
     {"the old content is put back, as WHO_O's save kept it"}},
    {"the owner's save of its own set-user file of two names", Who::kOwner, 04775, {{Who::kOwner, Act::kSave}},
     04775, Content::kLast, {}},
    {"a group writer's save of a set-user file of two names", Who::kOwner, 04775, {{Who::kWriter, Act::kSave}},
     0775, Content::kLast,
     {"is saved without its set-user bit (its mode was 4775 and is now 0775): only its owner, WHO_O, may set that "
      "again: chmod u+s -- '@F'"}},
    {"a group writer's save of a set-group file of one name", Who::kOwner, 02775, {{Who::kWriter, Act::kSave}},
     02775, Content::kLast, {"@F is written as a new file WHO_W's, not WHO_O's as before"}, true},
    {"a group writer's save of a set-user set-group file of one name", Who::kOwner, 06775,
     {{Who::kWriter, Act::kSave}}, 02775, Content::kLast,
     {"@F is written as a new file WHO_W's, not WHO_O's as before",
      "is saved without its set-user bit (its mode was 6775 and is now 2775): the set-user bit runs it as its owner, "
      "WHO_O, and the new file is WHO_W's"},
     true},
    // No kept copy read by anyone who cannot read its file.
    {"a group writer's killed save then chmod 0600 and the owner's dropped save", Who::kOwner, 0664,
     {{Who::kWriter, Act::kKill}, {Who::kOwner, Act::kChmod, 0600}, {Who::kOwner, Act::kDrop}}, 0600, Content::kCut,
     {"its owner, WHO_W, may not read the file now", "it is removed"}},
    {"a group writer's killed save then chmod 0600 and the superuser's dropped save", Who::kOwner, 0664,
     {{Who::kWriter, Act::kKill}, {Who::kOwner, Act::kChmod, 0600}, {Who::kRoot, Act::kDrop}}, 0600, Content::kCut,
     {"its owner, WHO_W, may not read the file now", "it is removed"}},
    {"a group writer's killed save then chgrp to the stranger's group and the owner's dropped save", Who::kOwner,
     0660,
     {{Who::kWriter, Act::kKill}, {Who::kRoot, Act::kChgrp, 0, Who::kStranger}, {Who::kOwner, Act::kDrop}}, 0660,
     Content::kCut, {"its owner, WHO_W, may not read the file now", "it is removed"}},
    {"a group writer's killed save then an ACL that denies the writer and the owner's dropped save", Who::kOwner, 0664,
     {{Who::kWriter, Act::kKill}, {Who::kRoot, Act::kDenyAcl, 0, Who::kWriter}, {Who::kOwner, Act::kDrop}}, 0664,
     Content::kCut, {"its owner, WHO_W, may not read the file now", "it is removed"}},
    {"the superuser's killed save of the owner's private file then chown to the writer and the writer's dropped save",
     Who::kOwner, 0600,
     {{Who::kRoot, Act::kKill}, {Who::kRoot, Act::kChown, 0, Who::kWriter}, {Who::kWriter, Act::kDrop}}, 0600,
     Content::kCut, {"its owner, WHO_O, may not read the file now", "it is removed"}},
    {"the superuser's killed save of the owner's private file then chown to the writer and the superuser's dropped "
     "save",
     Who::kOwner, 0600,
     {{Who::kRoot, Act::kKill}, {Who::kRoot, Act::kChown, 0, Who::kWriter}, {Who::kRoot, Act::kDrop}}, 0600,
     Content::kCut, {"its owner, WHO_O, may not read the file now", "it is removed"}},
    {"a stranger's killed save of a file all may write then chmod 0660 and the owner's dropped save", Who::kOwner,
     0666,
     {{Who::kStranger, Act::kKill}, {Who::kOwner, Act::kChmod, 0660}, {Who::kOwner, Act::kDrop}}, 0660,
     Content::kCut, {"its owner, WHO_S, may not read the file now", "it is removed"}},
    {"the owner's killed save then chmod 0600 and its dropped save", Who::kOwner, 0664,
     {{Who::kOwner, Act::kKill}, {Who::kOwner, Act::kChmod, 0600}, {Who::kOwner, Act::kDrop}}, 0600, Content::kFirst,
     {"the old content is put back, as WHO_O's save kept it"}},
    // A folder that will refuse the rename refuses the save before its work.
    {"a group writer's save of the owner's file of one name in a shared sticky folder", Who::kOwner, 0664,
     {{Who::kWriter, Act::kSave}}, 0664, Content::kFirst, {"folder named yes"}, true, true, true},
    {"the owner's save of its file of one name in a shared sticky folder", Who::kOwner, 0664,
     {{Who::kOwner, Act::kSave}}, 0664, Content::kLast, {}, true, true},
};

std::vector<Param> Params() {
  std::vector<Param> params;
  for (const Place& place : kPlaces)
    for (const Case& c : kCases) params.push_back({c, place, c.what + " on " + place.name});
  return params;
}

struct ParamName {
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return qortest::CaseName(info.param.what);
  }
};

INSTANTIATE_TEST_SUITE_P(FileIO, SaveInvariants, ::testing::ValuesIn(Params()), ParamName());

}  // namespace
