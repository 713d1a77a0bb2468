// The save's promises, run by real users of the system: the file's owner, a
// writer of its group, a stranger, a member of the group whose account is
// removed, and the superuser, on the file systems saves meet (ext4 and
// tmpfs), with another user racing the save:
// - no save gives a set-id bit: a file saved has none, whoever wrote its
//   content, and the bits cleared are said with the owner's command;
// - a save makes no name in the file's folder but the one that takes a file
//   of one name's place, and what is there after its rename is the file it
//   wrote, or said not to be; names beside the file are never read;
// - kept copies are only in their user's own folder (its own, mode 0700),
//   and a stopped save's old content stays whole there whatever other users
//   do, until that user's own save settles it;
// - a folder that will refuse the save's rename refuses it before any work.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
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

enum class Who { kRoot, kOwner, kWriter, kStranger, kLeaver };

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
  RealUser leaver;  // a member of the group whose account a case removes (made again for each such case)
};
Users& TheUsers() {
  static Users users;
  return users;
}

// Runs command (the user database's tools), again while another process
// holds the database's lock; whether it succeeded.
bool RunCommand(const std::string& command) {
  for (int tries = 0; tries < 50; ++tries) {
    // The user database's tools run as they are, without what a sanitized
    // run preloads into its own programs.
    const int status = std::system(("env -u LD_PRELOAD " + command + " >/dev/null 2>&1").c_str());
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
  if (!RunCommand("groupadd " + u.group) || !RunCommand(add + "-G " + u.group + " " + u.owner.name) ||
      !RunCommand(add + "-G " + u.group + " " + u.writer.name) || !RunCommand(add + u.stranger.name)) {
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
    if (getpwnam(user->name.c_str())) RunCommand("userdel " + user->name);
    if (getgrnam(user->name.c_str())) RunCommand("groupdel " + user->name);  // its own group, where userdel left it
  }
  if (getgrnam(u.group.c_str())) RunCommand("groupdel " + u.group);
  u = Users();
}

const RealUser& Of(Who who) {
  static const RealUser root{"root", {0, 0, {0}}};
  const Users& u = TheUsers();
  return who == Who::kOwner    ? u.owner
         : who == Who::kWriter   ? u.writer
         : who == Who::kStranger ? u.stranger
         : who == Who::kLeaver   ? u.leaver
                                 : root;
}

// "user NAME (UID)", as the messages name a user.
std::string Called(Who who) {
  return "user " + Of(who).name + " (" + std::to_string(Of(who).ids.uid) + ")";
}

// A file made with text.
void PutFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// ---- the writer's watch

// The writer's watch on a folder while another user saves: every name that
// appears in it (made or moved there), but the file's own names and the
// writer's, is written into at its start ("WRITER'S"), or has a file of the
// writer's own with its set-user bit renamed over it (swap). Each name once;
// a byte down acted for each. Runs as the writer in a child until stopped.
struct Watch {
  pid_t pid = -1;
  int stop = -1;   // closed to stop it
  int acted = -1;  // a byte for each name it acted on
};

constexpr char kWriters[] = "WRITER'S";

Watch StartWatch(const fs::path& folder, bool swap) {
  Watch w;
  int stop[2], acted[2], ready[2];
  if (pipe(stop) != 0 || pipe(acted) != 0 || pipe(ready) != 0) return w;
  w.pid = fork();
  if (w.pid == 0) {
    close(stop[1]);
    close(acted[0]);
    close(ready[0]);
    const UserIds& ids = Of(Who::kWriter).ids;
    if (setgroups(ids.groups.size(), ids.groups.data()) != 0 || setgid(ids.gid) != 0 || setuid(ids.uid) != 0)
      _exit(2);
    const int in = inotify_init1(IN_CLOEXEC);
    if (in < 0 || inotify_add_watch(in, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) _exit(3);
    if (write(ready[1], "r", 1) != 1) _exit(4);
    std::set<std::string> done = {"f", "g"};
    int made = 0;
    pollfd fds[2] = {{in, POLLIN, 0}, {stop[0], POLLIN, 0}};
    while (poll(fds, 2, -1) > 0 && !fds[1].revents) {
      alignas(inotify_event) char events[4096];
      const ssize_t n = read(in, events, sizeof events);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        at += ssize_t(sizeof(inotify_event) + e->len);
        const std::string name = e->len ? e->name : "";
        if (name.empty() || name.compare(0, 2, "w.") == 0 || !done.insert(name).second) continue;
        const fs::path path = folder / name;
        bool ok = false;
        if (swap) {
          const fs::path mine = folder / ("w." + std::to_string(made++));
          const int fd = open(mine.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0700);
          ok = fd >= 0 && write(fd, kWriters, 8) == 8 && fchmod(fd, 04777) == 0;
          if (fd >= 0) close(fd);
          ok = ok && rename(mine.c_str(), path.c_str()) == 0;
        } else {
          const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW);
          ok = fd >= 0 && pwrite(fd, kWriters, 8, 0) == 8;
          if (fd >= 0) close(fd);
        }
        if (ok && write(acted[1], "a", 1) != 1) _exit(5);
      }
    }
    _exit(0);
  }
  close(stop[0]);
  close(acted[1]);
  close(ready[1]);
  char byte = 0;
  if (w.pid > 0 && read(ready[0], &byte, 1) != 1) w.pid = -1;
  close(ready[0]);
  w.stop = stop[1];
  w.acted = acted[0];
  return w;
}

// Stops the watch; how many names it acted on.
int StopWatch(Watch& w) {
  close(w.stop);
  int status = 0;
  if (w.pid > 0) waitpid(w.pid, &status, 0);
  int count = 0;
  char bytes[64];
  for (ssize_t n; (n = read(w.acted, bytes, sizeof bytes)) > 0;) count += int(n);
  close(w.acted);
  return count;
}

// ---- the table

enum class Act {
  kSave,         // saves new content whole
  kSaveRaced,    // saves new content whole while the writer writes into every name that appears in the folder
  kSaveSwapped,  // saves new content while the writer renames a set-user file of its own over every name that appears
  kDrop,         // begins a save (through the file's other name where it has one) and drops it
  kKill,         // saves, killed in the copy in place
  kWrite,        // writes new content into the file itself (as a program that is no save would)
  kPlant,        // renames the owner's group-writable file and its private one to names older builds kept copies under
  kChmod,        // chmod to the step's mode
  kRemove,       // removes the step's user's account (userdel)
};
struct Step {
  Who who;
  Act act;
  mode_t mode = 0;  // kChmod: the mode
};

// What the file holds at the end: the content it was made with, the last
// content a step wrote whole, what a killed save's cut copy left, the last
// content with the writer's bytes at its start (written into the saved file
// before its rename), or the writer's own file (renamed over the save's name).
enum class Content { kFirst, kLast, kCut, kRaced, kSwapped };

struct Case {
  std::string what;
  mode_t mode;
  std::vector<Step> steps;
  mode_t after;                   // the file's mode at the end
  Content holds;                  // what the file holds at the end
  std::vector<std::string> said;  // what the messages say (filled in: see Filled)
  bool oneName = false;           // the file has one name (a save replaces it)
  bool sticky = false;            // the folder is marked sticky (1777)
  bool refused = false;           // the last step is refused before any work, the folder named
  Who keeps = Who::kRoot;         // with keepsOld: whose folder keeps the first content whole at the end
  bool keepsOld = false;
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
    kept_ = std::make_unique<OwnKeptFolders>();
  }
  void TearDown() override {
    qorPlatformTest_StopLinkedCopy(nullptr, nullptr);
    if (!root_.empty()) fs::remove_all(root_);
    kept_.reset();
    Users& u = TheUsers();
    if (!u.leaver.name.empty() && getpwnam(u.leaver.name.c_str())) RunCommand("userdel " + u.leaver.name);
    if (!u.leaver.name.empty() && getgrnam(u.leaver.name.c_str())) RunCommand("groupdel " + u.leaver.name);
    u.leaver = RealUser();
  }
  // Makes the member whose account a case removes.
  bool MakeLeaver() {
    Users& u = TheUsers();
    u.leaver.name = "qsvl" + std::to_string(getpid());
    return RunCommand("useradd -M -U -s /usr/sbin/nologin -G " + u.group + " " + u.leaver.name) && FindUser(&u.leaver);
  }
  fs::path root_;
  std::unique_ptr<OwnKeptFolders> kept_;
};

// Fills in a message's users (WHO_O, WHO_W, WHO_S, WHO_L; UID_L the
// leaver's number) and the file's names (@F, @G).
std::string Filled(std::string text, const fs::path& file) {
  const std::pair<const char*, std::string> names[] = {
      {"WHO_O", Called(Who::kOwner)},  {"WHO_W", Called(Who::kWriter)},
      {"WHO_S", Called(Who::kStranger)}, {"UID_L", std::to_string(Of(Who::kLeaver).ids.uid)},
      {"@F", file.string()},           {"@G", (file.parent_path() / "g").string()}};
  for (const auto& [key, value] : names)
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, std::strlen(key), value);
  return text;
}

// The names older builds kept the file's copies under, beside it.
std::vector<fs::path> OlderNames(const fs::path& file) {
  const std::string prefix = "." + file.filename().string() + "." + IdentityOf(file) + ".Plnted";
  return {file.parent_path() / (prefix + ".before-save"), file.parent_path() / (prefix + ".after-save")};
}

// Every check of the promises over what the steps left: the folder holds
// only the test's own names; each user's folder of kept copies is its own
// alone; the file has no set-id bit it was not made with unless no save
// touched it.
void ExpectInvariants(const fs::path& folder, const std::set<std::string>& names) {
  std::set<std::string> there;
  for (const auto& entry : fs::directory_iterator(folder)) there.insert(entry.path().filename().string());
  EXPECT_EQ(there, names) << "a save left a name in the file's folder, or took one";
  for (Who who : {Who::kRoot, Who::kOwner, Who::kWriter, Who::kStranger, Who::kLeaver}) {
    if (Of(who).name.empty()) continue;
    const fs::path kept = KeptFolderOf(Of(who).ids.uid);
    struct stat st {};
    if (lstat(kept.c_str(), &st) != 0) continue;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << kept;
    EXPECT_EQ(st.st_uid, Of(who).ids.uid) << kept;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << kept;
  }
}

TEST_P(SaveInvariants, HoldOverTheRoute) {
  const Case& c = GetParam().c;
  const Users& u = TheUsers();
  bool leaves = false;
  for (const Step& step : c.steps) leaves = leaves || step.who == Who::kLeaver;
  if (leaves) {
    ASSERT_TRUE(MakeLeaver()) << "the member whose account is removed could not be made";
  }
  const fs::path folder = fs::canonical(root_) / "shared";
  fs::create_directory(folder);
  ASSERT_EQ(chmod(folder.c_str(), c.sticky ? 01777 : 0777), 0);
  const fs::path file = folder / "f";
  const std::string first = Pattern(3 << 19, 1);
  std::string last = first;
  PutFile(file, first);
  std::set<std::string> names = {"f", "gw", "priv"};
  if (!c.oneName) fs::create_hard_link(file, folder / "g"), names.insert("g");
  ASSERT_EQ(chown(file.c_str(), Of(Who::kOwner).ids.uid, u.gid), 0);
  ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
  // The owner's other files: one its group may write, one of its alone.
  const std::string groupText = Pattern(3 << 19, 31), privateText = Pattern((3 << 19) + 1, 32);
  for (const auto& [leaf, text, mode] : {std::make_tuple("gw", groupText, 0664), std::make_tuple("priv", privateText, 0600)}) {
    PutFile(folder / leaf, text);
    ASSERT_EQ(chown((folder / leaf).c_str(), Of(Who::kOwner).ids.uid, u.gid), 0);
    ASSERT_EQ(chmod((folder / leaf).c_str(), mode_t(mode)), 0);
  }
  const fs::path saidPath = root_ / "said";
  const int said = open(saidPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  ASSERT_GE(said, 0);
  std::vector<fs::path> planted;
  unsigned seed = 2;
  int acted = 0;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    const std::string text = Pattern((1 << 20) + seed, seed);
    const std::string written = Pattern(qortest::ReadWholeFile(file).size(), seed);
    ++seed;
    if (c.refused && i + 1 == c.steps.size()) {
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
    if (step.act == Act::kRemove) {
      ASSERT_EQ(step.who, Who::kLeaver) << "only the member made for it is removed";
      ASSERT_TRUE(RunCommand("userdel " + Of(step.who).name));
      continue;
    }
    if (step.act == Act::kPlant) planted = OlderNames(file);
    const bool raced = step.act == Act::kSaveRaced || step.act == Act::kSaveSwapped;
    Watch watch = raced ? StartWatch(folder, step.act == Act::kSaveSwapped) : Watch();
    ASSERT_TRUE(!raced || watch.pid > 0) << "the writer's watch did not start";
    ASSERT_TRUE(RunAs(Of(step.who).ids, said, [&](Stop* stop) {
      switch (step.act) {
        case Act::kSave: return SaveText(file.c_str(), text);
        case Act::kSaveRaced:
        case Act::kSaveSwapped: {
          // Readied (named beside the file where it has one name), then
          // ended once the writer has acted on what appeared.
          HANDLE handle = INVALID_HANDLE_VALUE;
          QorSave* save = qorFileIO_BeginSave(file.c_str(), QOR_SAVE_AS_GIVEN, &handle);
          DWORD done = 0;
          if (!save || !qorWriteFile(handle, text.data(), DWORD(text.size()), &done, nullptr) ||
              !qorFileIO_ReadySave(save))
            return false;
          pollfd wait = {watch.acted, POLLIN, 0};
          if (c.oneName && poll(&wait, 1, 60000) != 1) return false;
          return qorFileIO_EndSave(save, true) == (step.act == Act::kSaveRaced);
        }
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
        case Act::kPlant:
          return rename((folder / "gw").c_str(), planted[0].c_str()) == 0 &&
                 rename((folder / "priv").c_str(), planted[1].c_str()) == 0;
        case Act::kChmod: return chmod(file.c_str(), step.mode) == 0;
        case Act::kRemove: return false;
      }
      return false;
    }, step.act == Act::kKill)) << "the step did not run as it should\n" << qortest::ReadWholeFile(saidPath);
    if (raced) acted += StopWatch(watch);
    if (step.act == Act::kSave || raced) last = text;
    if (step.act == Act::kWrite) last = written;
    if (step.act == Act::kPlant) {
      names.erase("gw"), names.erase("priv");
      for (const fs::path& name : planted) names.insert(name.filename().string());
    }
  }
  close(said);
  const std::string told = qortest::ReadWholeFile(saidPath);
  SCOPED_TRACE(told);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  const std::string holds = qortest::ReadWholeFile(file);
  switch (c.holds) {
    case Content::kFirst: EXPECT_TRUE(holds == first) << "the file does not hold its first content"; break;
    case Content::kLast: EXPECT_TRUE(holds == last) << "the file does not hold the last content written"; break;
    case Content::kCut: EXPECT_TRUE(holds != first && holds != last) << "the file is not the cut copy"; break;
    case Content::kRaced:
      EXPECT_TRUE(holds == kWriters + last.substr(8)) << "the writer did not write into the saved file";
      break;
    case Content::kSwapped:
      EXPECT_EQ(holds, kWriters);
      EXPECT_EQ(st.st_uid, Of(Who::kWriter).ids.uid) << "the writer's file is not in the file's place";
      break;
  }
  EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << (st.st_mode & 07777);
  if (c.holds == Content::kRaced || c.holds == Content::kSwapped) {
    EXPECT_GT(acted, 0) << "the writer never acted";
  } else {
    EXPECT_EQ(acted, 0) << "a name appeared";
  }
  for (const std::string& words : c.said)
    EXPECT_NE(told.find(Filled(words, file)), std::string::npos) << Filled(words, file);
  ExpectInvariants(folder, names);
  // The owner's other files, renamed or not, hold their own bytes.
  const fs::path groupFile = planted.empty() ? folder / "gw" : planted[0];
  const fs::path privateFile = planted.empty() ? folder / "priv" : planted[1];
  EXPECT_TRUE(qortest::ReadWholeFile(groupFile) == groupText) << groupFile;
  EXPECT_TRUE(qortest::ReadWholeFile(privateFile) == privateText) << privateFile;
  if (c.keepsOld) {
    EXPECT_EQ(Holding(KeptFolderOf(Of(c.keeps).ids.uid), first).size(), 1u) << "the first content is kept no more";
  }
}

const Case kCases[] = {
    // No save gives a set-id bit, raced or not.
    {"the owner's save of its set-user file of two names raced by the writer", 04775,
     {{Who::kOwner, Act::kSaveRaced}}, 0775, Content::kLast,
     {"@F is saved without its set-user bit: no save gives a file a set-id bit; once its content is checked, its "
      "owner, WHO_O, may set it again: chmod u+s -- '@F'"}},
    {"the owner's save of its set-user file of one name raced by the writer", 04775,
     {{Who::kOwner, Act::kSaveRaced}}, 0775, Content::kRaced, {"@F is saved without its set-user bit"}, true},
    {"the superuser's save of a set-id file of two names raced by the writer", 06775,
     {{Who::kRoot, Act::kSaveRaced}}, 0775, Content::kLast,
     {"@F is saved without its set-user and set-group bits: no save gives a file a set-id bit; once its content is "
      "checked, its owner, WHO_O, may set them again: chmod ug+s -- '@F'"}},
    {"the superuser's save of a set-id file of one name raced by the writer", 06775,
     {{Who::kRoot, Act::kSaveRaced}}, 0775, Content::kRaced, {"@F is saved without its set-user and set-group bits"},
     true},
    {"the superuser's save of a set-id file of one name", 06775, {{Who::kRoot, Act::kSave}}, 0775, Content::kLast,
     {"@F is saved without its set-user and set-group bits"}, true},
    {"the writer's set-user file renamed over the name the owner's save makes", 0775,
     {{Who::kOwner, Act::kSaveSwapped}}, 04777, Content::kSwapped,
     {"@F does not hold what this save wrote: another file took the save's temporary name"}, true},
    {"a group writer's save of a set-user file of two names", 04775, {{Who::kWriter, Act::kSave}}, 0775,
     Content::kLast, {"@F is saved without its set-user bit", "its owner, WHO_O, may set it again: chmod u+s -- '@F'"}},
    {"a group writer's save of a set-group file of one name", 02775, {{Who::kWriter, Act::kSave}}, 0775,
     Content::kLast,
     {"@F is written as a new file WHO_W's, not WHO_O's as before",
      "@F is saved without its set-group bit: no save gives a file a set-id bit; once its content is checked, its "
      "owner, WHO_O, may set it again: chmod g+s -- '@F'"},
     true},
    // A stopped save is settled by its own user alone; nothing is lost.
    {"the owner's killed save of its set-user file then its dropped save", 04775,
     {{Who::kOwner, Act::kKill}, {Who::kOwner, Act::kDrop}}, 0775, Content::kFirst,
     {"this user's save of @G was stopped in its copy in place; the content it had before that save is put back"}},
    {"a group writer's killed save then the owner's dropped save then the writer's", 04775,
     {{Who::kWriter, Act::kKill}, {Who::kOwner, Act::kDrop}, {Who::kWriter, Act::kDrop}}, 0775, Content::kFirst,
     {"@G may hold a cut mix of two contents: a save of it by WHO_W was stopped in its copy in place",
      "only that user's next save of it can put its old content back", "before that save is put back"}},
    {"the superuser's killed save then a group writer's write then the owner's and the superuser's dropped saves",
     06775,
     {{Who::kRoot, Act::kKill}, {Who::kWriter, Act::kWrite}, {Who::kOwner, Act::kDrop}, {Who::kRoot, Act::kDrop}},
     0775, Content::kLast,
     {"a save of it by user root (0) was stopped in its copy in place",
      "this user's save of @G was stopped before it ended, and the file has changed since: what that save kept stays "
      "as it was; the file's content before that save is in "},
     false, false, false, Who::kRoot, true},
    {"a group writer's killed save then chmod 0600 and the owner's save", 0664,
     {{Who::kWriter, Act::kKill}, {Who::kOwner, Act::kChmod, 0600}, {Who::kOwner, Act::kSave}}, 0600, Content::kLast,
     {"a save of it by WHO_W was stopped in its copy in place"}, false, false, false, Who::kWriter, true},
    {"a group member's killed save then its account removed and the owner's dropped save", 0664,
     {{Who::kLeaver, Act::kKill}, {Who::kLeaver, Act::kRemove}, {Who::kOwner, Act::kDrop}}, 0664, Content::kCut,
     {"a save of it by user UID_L (a number this system knows no user of) was stopped in its copy in place"}, false,
     false, false, Who::kLeaver, true},
    {"a stranger's killed save of a file all may write then chmod 0660 and the owner's dropped save", 0666,
     {{Who::kStranger, Act::kKill}, {Who::kOwner, Act::kChmod, 0660}, {Who::kOwner, Act::kDrop}}, 0660,
     Content::kCut, {"a save of it by WHO_S was stopped in its copy in place"}, false, false, false, Who::kStranger,
     true},
    // Names beside the file are never read: the owner's files renamed there.
    {"the owner's files renamed by a group writer to older builds' kept names then the owner's dropped save", 04775,
     {{Who::kWriter, Act::kPlant}, {Who::kOwner, Act::kDrop}}, 04775, Content::kFirst,
     {"look like the copies older builds kept of it"}},
    {"the owner's killed save then its files renamed to older builds' kept names then its dropped save", 04775,
     {{Who::kOwner, Act::kKill}, {Who::kWriter, Act::kPlant}, {Who::kOwner, Act::kDrop}}, 0775, Content::kFirst,
     {"before that save is put back", "look like the copies older builds kept of it"}},
    // A folder that will refuse the rename refuses the save before its work.
    {"a group writer's save of the owner's file of one name in a shared sticky folder", 0664,
     {{Who::kWriter, Act::kSave}}, 0664, Content::kFirst, {"folder named yes"}, true, true, true},
    {"the owner's save of its file of one name in a shared sticky folder", 0664, {{Who::kOwner, Act::kSave}}, 0664,
     Content::kLast, {}, true, true},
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
