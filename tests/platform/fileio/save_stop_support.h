#pragma once
// What the save-stop tests share: a fresh folder for each test, contents
// that differ at almost every offset, a save through the door, what a run
// printed on standard error, a save killed in its copy in place, and the
// copies a linked save keeps in its user's own folder, as the docs give them.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "qor/platform/fileio.h"
#include "qor/platform/platform_test.h"
#include "support/temp_folder.h"

namespace savestop {

// Whether uid, in the group gid alone, may open path for reading: 1, 0, or -1
// when that cannot be asked (asked in a child that takes those ids, which only
// the superuser can give it).
inline int MayRead(const std::string& path, uid_t uid, gid_t gid) {
  if (geteuid() != 0) return -1;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(3);
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    _exit(fd >= 0 ? 0 : errno == EACCES ? 1 : 2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) <= 1 ? WEXITSTATUS(status) == 0 : -1;
}

namespace fs = std::filesystem;

// Gives each user's folder of kept copies a place of the test's own while it
// lives: the process's own under $XDG_STATE_HOME, every other user's (who has
// no home folder of its own) in qor-saves-UID under $TMPDIR (mode 1777, as
// /tmp is); what was there before comes back at its end.
class OwnKeptFolders {
 public:
  OwnKeptFolders() {
    for (const char* name : {"XDG_STATE_HOME", "TMPDIR"})
      if (const char* was = std::getenv(name)) saved_.push_back({name, was});
    base_ = qortest::MakeTempFolder("qorkept.");
    if (base_.empty()) return;
    chmod(base_.c_str(), 0755);
    fs::create_directory(base_ / "state");
    fs::create_directory(base_ / "tmp");
    chmod((base_ / "tmp").c_str(), 01777);
    setenv("XDG_STATE_HOME", (base_ / "state").c_str(), 1);
    setenv("TMPDIR", (base_ / "tmp").c_str(), 1);
  }
  ~OwnKeptFolders() {
    unsetenv("XDG_STATE_HOME");
    unsetenv("TMPDIR");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    std::error_code ec;
    if (!base_.empty()) fs::remove_all(base_, ec);
  }
  OwnKeptFolders(const OwnKeptFolders&) = delete;
  OwnKeptFolders& operator=(const OwnKeptFolders&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
  fs::path base_;
};

// Runs each test in a fresh temporary folder made current, its users' kept
// copies in folders of its own.
class SaveStop : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = fs::current_path();
    root_ = qortest::MakeTempFolder("qorsavestop.");
    ASSERT_FALSE(root_.empty());
    kept_ = std::make_unique<OwnKeptFolders>();
    fs::current_path(root_);
    qorCloseFolder();
  }
  void TearDown() override {
    qorPlatformTest_StopLinkedCopy(nullptr, nullptr);
    fs::current_path(oldCwd_);
    fs::remove_all(root_);
    kept_.reset();
  }
  std::unique_ptr<OwnKeptFolders> kept_;
  static void Put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string Text(const fs::path& path) { return qortest::ReadWholeFile(path); }
  static size_t EntriesOf(const fs::path& folder) {
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }
  fs::path oldCwd_, root_;
};

// size bytes that differ from those of another seed at almost every offset.
inline std::string Pattern(size_t size, unsigned seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = char('a' + (i * 7 + seed + i / 251) % 26);
  return text;
}

// Saves text into name through the door; whether it is in place.
inline bool SaveText(const char* name, const std::string& text, bool keep = true) {
  HANDLE file = INVALID_HANDLE_VALUE;
  QorSave* save = qorFileIO_BeginSave(name, QOR_SAVE_AS_GIVEN, &file);
  if (!save) return false;
  DWORD done = 0;
  const bool wrote = qorWriteFile(file, text.data(), DWORD(text.size()), &done, nullptr) && done == text.size();
  return qorFileIO_EndSave(save, wrote && keep);
}

// What the process printed on standard error while run ran.
template <typename Run>
inline std::string StandardErrorOf(const fs::path& scratch, Run run) {
  std::fflush(stderr);
  const int saved = dup(2);
  const int into = open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dup2(into, 2);
  close(into);
  run();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string said = qortest::ReadWholeFile(scratch);
  fs::remove(scratch);
  return said;
}

// The test's stop in the copy in place: tells the test it is there (a byte
// down one pipe) and goes on when the test says (a byte down the other).
// Say(step) in the saving child tells where it is (the byte step) and waits.
struct Stop {
  int there[2] = {-1, -1};
  int goOn[2] = {-1, -1};
  bool Open() { return pipe(there) == 0 && pipe(goOn) == 0; }
  void Say(char step) {
    if (write(there[1], &step, 1) != 1) _exit(90);
    if (read(goOn[0], &step, 1) != 1) _exit(91);
  }
  void Close() {
    for (int fd : {there[0], there[1], goOn[0], goOn[1]})
      if (fd >= 0) close(fd);
  }
  // In the test, once the child is made: the child's ends closed, so that a
  // child that ends before its stop ends the test's wait too.
  void Parent() {
    close(there[1]);
    close(goOn[0]);
    there[1] = goOn[0] = -1;
  }
};
// The stop in the copy in place: says 'c'.
inline void StopAndWait(void* context) { static_cast<Stop*>(context)->Say('c'); }

// Where the saves of this program keep their copies outside the tests that
// give them their own (see OwnKeptFolders): folders of the run's own, removed
// at its end, never the user's home.
class KeptCopiesHere : public ::testing::Environment {
 public:
  void SetUp() override { folders_ = std::make_unique<OwnKeptFolders>(); }
  void TearDown() override { folders_.reset(); }

 private:
  std::unique_ptr<OwnKeptFolders> folders_;
};
inline ::testing::Environment* const kKeptCopiesHere = ::testing::AddGlobalTestEnvironment(new KeptCopiesHere);

// The folder where the user uid's saves keep their copies, as the docs give
// it for this run's environment.
inline fs::path KeptFolderOf(uid_t uid) {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* tmp = std::getenv("TMPDIR");
  if (uid == geteuid() && state) return fs::path(state) / "qor" / "saves";
  return fs::path(tmp ? tmp : "/tmp") / ("qor-saves-" + std::to_string(uid));
}

// What names file for good in the names of its kept copies, as the docs give
// it: DEV "-" INO, then "-b" and its birth time (seconds, then eight digits of
// nanoseconds) where the file system keeps one, all in hex.
inline std::string IdentityOf(const fs::path& file) {
  struct statx sx {};
  if (statx(AT_FDCWD, file.c_str(), 0, STATX_INO | STATX_BTIME, &sx) != 0) return "?";
  char identity[96];
  int n = std::snprintf(identity, sizeof identity, "%jx-%jx", uintmax_t(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
                        uintmax_t(sx.stx_ino));
  if (sx.stx_mask & STATX_BTIME)
    std::snprintf(identity + n, sizeof identity - size_t(n), "-b%jx%08x", uintmax_t(sx.stx_btime.tv_sec),
                  unsigned(sx.stx_btime.tv_nsec));
  return identity;
}

// The one copy of file that a save of the user uid keeps with suffix (".old"
// or ".new"), "" when there is not exactly one.
inline fs::path KeptName(const fs::path& file, const std::string& suffix, uid_t uid = geteuid()) {
  const std::string prefix = IdentityOf(file) + ".";
  const fs::path folder = KeptFolderOf(uid);
  fs::path found;
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string leaf = entry.path().filename().string();
    if (leaf.compare(0, prefix.size(), prefix) == 0 && leaf.size() == prefix.size() + 6 + suffix.size() &&
        leaf.compare(leaf.size() - suffix.size(), suffix.size(), suffix) == 0) {
      found = entry.path();
      ++count;
    }
  }
  return count == 1 ? found : fs::path();
}

// The files of folder (not below) that hold text, whatever their names.
inline std::vector<fs::path> Holding(const fs::path& folder, const std::string& text) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && entry.file_size() == text.size() && qortest::ReadWholeFile(entry.path()) == text)
      found.push_back(fs::canonical(entry.path()));
  return found;
}

inline size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Saves fresh into name in a child killed (SIGKILL) in the middle of its copy
// in place, as a power cut would stop it; whether it got there.
inline bool KillInCopy(const char* name, const std::string& fresh) {
  Stop stop;
  if (!stop.Open()) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    qorPlatformTest_StopLinkedCopy(StopAndWait, &stop);
    _exit(SaveText(name, fresh) ? 0 : 1);
  }
  stop.Parent();
  char byte = 0;
  const bool there = read(stop.there[0], &byte, 1) == 1;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  stop.Close();
  return there && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A user's ids: its own, its group and its other groups.
struct UserIds {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};

// Runs act as who in a child that takes its ids (only the superuser can give
// them), its standard error into the descriptor said; with killed, act is
// given the stop in the copy in place (see StopAndWait) and the child is
// killed (SIGKILL) there. Whether it ran as asked: act answered true, or the
// child got to the stop and was killed there.
inline bool RunAs(const UserIds& who, int said, const std::function<bool(Stop*)>& act, bool killed = false) {
  Stop stop;
  if (killed && !stop.Open()) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    dup2(said, 2);
    if (setgroups(who.groups.size(), who.groups.data()) != 0 || setgid(who.gid) != 0 || setuid(who.uid) != 0)
      _exit(3);
    _exit(act(killed ? &stop : nullptr) ? 0 : 1);
  }
  if (killed) stop.Parent();
  char byte = 0;
  const bool there = !killed || read(stop.there[0], &byte, 1) == 1;
  if (killed) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  stop.Close();
  return killed ? there && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL
                : WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace savestop
