// A save stopped in the middle, and the names a save must not take as they
// seem: a file of several links copied in place when a signal comes, a
// read-only file, another process's descriptor, a descriptor passed as one;
// and the names a read must refuse before it opens them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "qor/platform/fileio.h"
#include "qor/platform/platform_test.h"
#include "support/case_name.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Runs each test in a fresh temporary folder made current.
class SaveStop : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = fs::current_path();
    root_ = qortest::MakeTempFolder("qorsavestop.");
    ASSERT_FALSE(root_.empty());
    fs::current_path(root_);
    qorCloseFolder();
  }
  void TearDown() override {
    qorPlatformTest_StopLinkedCopy(nullptr, nullptr);
    fs::current_path(oldCwd_);
    fs::remove_all(root_);
  }
  static void Put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string Text(const fs::path& path) { return qortest::ReadWholeFile(path); }
  static size_t EntriesOf(const fs::path& folder) {
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }
  fs::path oldCwd_, root_;
};

// size bytes that differ from those of another seed at almost every offset.
std::string Pattern(size_t size, unsigned seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = char('a' + (i * 7 + seed + i / 251) % 26);
  return text;
}

// Saves text into name through the door; whether it is in place.
bool SaveText(const char* name, const std::string& text, bool keep = true) {
  HANDLE file = INVALID_HANDLE_VALUE;
  QorSave* save = qorFileIO_BeginSave(name, QOR_SAVE_AS_GIVEN, &file);
  if (!save) return false;
  DWORD done = 0;
  const bool wrote = qorWriteFile(file, text.data(), DWORD(text.size()), &done, nullptr) && done == text.size();
  return qorFileIO_EndSave(save, wrote && keep);
}

// What the process printed on standard error while run ran.
template <typename Run>
std::string StandardErrorOf(const fs::path& scratch, Run run) {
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
struct Stop {
  int there[2];
  int goOn[2];
};
void StopAndWait(void* context) {
  Stop& s = *static_cast<Stop*>(context);
  char byte = 1;
  if (write(s.there[1], &byte, 1) != 1) _exit(90);
  if (read(s.goOn[0], &byte, 1) != 1) _exit(91);
}

struct SignalCase {
  std::string what;
  int sig;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.what; }

class LinkedCopyStopped : public SaveStop, public ::testing::WithParamInterface<SignalCase> {};

// A save over a file of two names is stopped in the middle of its copy in
// place (the file then holds the start of the new content over the old one).
// There the old content is whole beside the file, under the name the docs
// give. INT, TERM and HUP wait until the copy is done: both names then hold
// the whole new content, nothing stays beside them, and the signal ends the
// process after the save. KILL ends it there: the next save of the file puts
// the old content back, says so and removes the kept names, whether it goes
// on to fail (the old content stays) or to succeed.
TEST_P(LinkedCopyStopped, LeavesEveryNameWholeOrTheOldContentBesideIt) {
  const SignalCase& c = GetParam();
  const std::string old = Pattern(3 << 20, 1), fresh = Pattern((2 << 20) + 12345, 2), later = Pattern(1000, 3);
  fs::create_directory("other");
  Put("t", old);
  fs::create_hard_link("t", "other/t2");
  Stop stop{};
  ASSERT_EQ(pipe(stop.there), 0);
  ASSERT_EQ(pipe(stop.goOn), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);  // as a program started from a shell
    qorPlatformTest_StopLinkedCopy(StopAndWait, &stop);
    _exit(SaveText("t", fresh) ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(read(stop.there[0], &byte, 1), 1) << "the save never reached its copy in place";
  // In the copy: the file holds neither content, the old one is whole beside it.
  const std::string during = Text("t");
  EXPECT_NE(during, old);
  EXPECT_NE(during, fresh);
  EXPECT_TRUE(Text(".t.before-save") == old) << "the old content is not whole beside the file";
  EXPECT_TRUE(Text(".t.after-save") == fresh);
  ASSERT_EQ(kill(child, c.sig), 0);
  if (c.sig != SIGKILL) {
    ASSERT_EQ(write(stop.goOn[1], &byte, 1), 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  for (int fd : {stop.there[0], stop.there[1], stop.goOn[0], stop.goOn[1]}) close(fd);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the process was not ended by the signal (status " << status << ")";
  EXPECT_EQ(WTERMSIG(status), c.sig);
  if (c.sig != SIGKILL) {
    EXPECT_TRUE(Text("t") == fresh) << "the copy was not finished before the signal took effect";
    EXPECT_TRUE(Text("other/t2") == fresh);
    EXPECT_EQ(EntriesOf(root_), 2u) << "something stays beside the file";
    return;
  }
  // Killed: the next save settles what it left, first one that fails.
  EXPECT_TRUE(Text("t") != old && Text("t") != fresh);
  const std::string said = StandardErrorOf(root_ / "other/said", [&] { EXPECT_FALSE(SaveText("t", later, false)); });
  const std::string stopped = "qorFileIO: a save of " + fs::canonical("t").string() + " was stopped";
  EXPECT_NE(said.find(stopped), std::string::npos) << said;
  EXPECT_NE(said.find("the old content is put back"), std::string::npos) << said;
  EXPECT_NE(said.find("removed " + fs::canonical(root_).string() + "/.t.before-save"), std::string::npos) << said;
  EXPECT_TRUE(Text("t") == old) << "the old content was not put back";
  EXPECT_TRUE(Text("other/t2") == old);
  EXPECT_EQ(EntriesOf(root_), 2u);
  EXPECT_TRUE(SaveText("t", later)) << std::strerror(errno);
  EXPECT_EQ(Text("t"), later);
  EXPECT_EQ(Text("other/t2"), later);
  EXPECT_EQ(EntriesOf(root_), 2u);
}

INSTANTIATE_TEST_SUITE_P(FileIO, LinkedCopyStopped,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT}, SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGHUP", SIGHUP}, SignalCase{"SIGKILL", SIGKILL}),
                         qortest::NameFromWhat());

// What a stopped save leaves beside a file, as the next save finds it: which
// kept names there are, what the file holds, and what the next save (one that
// fails, so the file shows what was settled) leaves in it.
struct KeptCase {
  std::string what;
  bool oldKept, newKept;
  const char* file;   // "old", "new", "cut" (the start of new over old), "recut" (old back over that) or "other"
  const char* after;  // what the file holds once settled
  const char* says;
  bool longer = false;  // the new content is longer than the old
};
void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.what; }

class KeptBeside : public SaveStop, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptBeside, IsSettledByTheNextSaveWithoutLosingAWholeContent) {
  const KeptCase& c = GetParam();
  const std::string old = Pattern(5000, 1), fresh = Pattern(3000, 2), other = Pattern(4000, 4);
  const std::string cut = fresh.substr(0, 1000) + old.substr(1000);
  const std::string longer = Pattern(7000, 2);  // a new content longer than the old, cut past the old's end
  const std::string recut = old.substr(0, 500) + cut.substr(500);  // the old content's copy back cut in turn
  const std::map<std::string, std::string> contents = {{"old", old},
                                                       {"new", c.longer ? longer : fresh},
                                                       {"cut", c.longer ? longer.substr(0, 6000) : cut},
                                                       {"recut", recut},
                                                       {"other", other}};
  Put("t", contents.at(c.file));
  fs::create_hard_link("t", "t2");
  if (c.oldKept) Put(".t.before-save", old);
  if (c.newKept) Put(".t.after-save", contents.at("new"));
  const std::string said = StandardErrorOf(root_ / "said", [&] { EXPECT_FALSE(SaveText("t", "dropped", false)); });
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
  EXPECT_TRUE(Text("t") == contents.at(c.after));
  EXPECT_TRUE(Text("t2") == contents.at(c.after));
  EXPECT_EQ(EntriesOf(root_), 2u) << "a kept name stays";
}

INSTANTIATE_TEST_SUITE_P(
    FileIO, KeptBeside,
    ::testing::Values(KeptCase{"stopped before the copy", true, true, "old", "old", "the file is whole"},
                      KeptCase{"stopped after the copy", true, true, "new", "new", "the file is whole"},
                      KeptCase{"stopped in the copy", true, true, "cut", "old", "the old content is put back"},
                      KeptCase{"stopped in the copy past the old content's end", true, true, "cut", "old",
                               "the old content is put back", true},
                      KeptCase{"stopped putting the old content back", true, true, "recut", "old",
                               "the old content is put back"},
                      KeptCase{"stopped while naming", true, false, "old", "old", "the file is whole"},
                      KeptCase{"stopped while removing", false, true, "new", "new", "the file is whole"},
                      KeptCase{"changed since", true, true, "other", "other", "has changed since"}),
    qortest::NameFromWhat());

// A file this user may not write (0444) is refused with the reason whatever
// its number of names, as open() for writing (the shell's ">", cp) refuses
// it; the superuser, whom cp lets write it, saves it. Run as an ordinary user
// (the superuser's test takes one in a child).
TEST_F(SaveStop, AReadOnlyFileIsRefusedAsTheSystemRefusesItsWriting) {
  Put("one", "one name");
  Put("two", "two names");
  fs::create_hard_link("two", "two.link");
  for (const char* name : {"one", "two"}) ASSERT_EQ(chmod(name, 0444), 0);
  ASSERT_EQ(chmod(root_.c_str(), 0777), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An ordinary user: the superuser takes the nobody user's ids.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    for (const char* name : {"one", "two"}) {
      if (open(name, O_WRONLY) >= 0 || errno != EACCES) _exit(11);  // what the system says
      if (qorFileIO_CheckSave(name, QOR_SAVE_AS_GIVEN) || errno != EACCES) _exit(12);
      if (SaveText(name, "new") || errno != EACCES) _exit(13);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no ordinary user; 11: the system writes it; 12: the check took it; "
                                       "13: the save took it";
  EXPECT_EQ(Text("one"), "one name");
  EXPECT_EQ(Text("two.link"), "two names");
  EXPECT_EQ(EntriesOf(root_), 3u);
  if (geteuid() != 0) return;
  // The superuser writes it, as cp does, and it stays read-only.
  EXPECT_TRUE(SaveText("one", "root's")) << std::strerror(errno);
  EXPECT_TRUE(SaveText("two", "root's")) << std::strerror(errno);
  EXPECT_EQ(Text("one"), "root's");
  EXPECT_EQ(Text("two.link"), "root's");
  EXPECT_EQ(fs::status("one").permissions(), fs::perms(0444));
}

// Another process's descriptor (/proc/PID/fd/N, or a link to it) is not this
// process's to replace: a regular file behind it is refused (EBUSY) and stays
// the same file with the same bytes; a pipe behind it takes the bytes as
// they are.
TEST_F(SaveStop, AnotherProcesssDescriptorIsNeverReplaced) {
  Put("log", "its log\n");
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int log = open("log", O_WRONLY | O_APPEND);
    if (log < 0 || dup2(log, 50) < 0 || dup2(pipeFds[1], 51) < 0) _exit(1);
    pause();
    _exit(0);
  }
  close(pipeFds[1]);
  struct stat before {};
  ASSERT_EQ(stat("log", &before), 0);
  const std::string fds = "/proc/" + std::to_string(holder) + "/fd/";
  // The holder's descriptors are there once it has made them (the last one).
  while (!fs::exists(fds + "51")) {
    ASSERT_EQ(waitpid(holder, nullptr, WNOHANG), 0) << "the holder ended before it held its descriptors";
    usleep(1000);
  }
  fs::create_symlink(fds + "50", "link");
  for (const std::string& name : {fds + "50", std::string("link")}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(qorFileIO_CheckSave(name.c_str(), QOR_SAVE_AS_GIVEN));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_FALSE(SaveText(name.c_str(), "new"));
    EXPECT_EQ(errno, EBUSY);
  }
  struct stat after {};
  ASSERT_EQ(stat("log", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(Text("log"), "its log\n");
  EXPECT_EQ(EntriesOf(root_), 2u);
  EXPECT_TRUE(SaveText((fds + "51").c_str(), "down the pipe")) << std::strerror(errno);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  char got[64] = {};
  EXPECT_EQ(read(pipeFds[0], got, sizeof got - 1), 13);
  EXPECT_STREQ(got, "down the pipe");
  close(pipeFds[0]);
}

// A descriptor the caller holds is passed as one: the bytes go where its own
// writes would (its end when it appends), it stays open and the caller's,
// and one that takes no writes is refused (EBADF) by the check and the save.
TEST_F(SaveStop, ADescriptorPassedAsOneIsWrittenAsItIs) {
  Put("appended", "earlier\n");
  const int fd = open("appended", O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(qorFileIO_CheckSaveInto(fd));
  HANDLE file = INVALID_HANDLE_VALUE;
  QorSave* save = qorFileIO_BeginSaveInto(fd, &file);
  ASSERT_NE(save, nullptr) << std::strerror(errno);
  DWORD done = 0;
  EXPECT_TRUE(qorWriteFile(file, "new\n", 4, &done, nullptr));
  EXPECT_TRUE(qorFileIO_EndSave(save, true));
  EXPECT_EQ(write(fd, "after\n", 6), 6) << "the caller's descriptor was closed";
  close(fd);
  EXPECT_EQ(Text("appended"), "earlier\nnew\nafter\n");
  const int reading = open("appended", O_RDONLY | O_CLOEXEC);
  for (const int bad : {reading, -1, 1000}) {
    EXPECT_FALSE(qorFileIO_CheckSaveInto(bad)) << bad;
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(qorFileIO_BeginSaveInto(bad, &file), nullptr) << bad;
    EXPECT_EQ(errno, EBADF);
  }
  close(reading);
  EXPECT_EQ(Text("appended"), "earlier\nnew\nafter\n");
  EXPECT_EQ(EntriesOf(root_), 1u);
}

// A name opened for reading that is no regular file is refused before
// anything waits on it (a named pipe without a writer would wait in open for
// ever): with its kind and an error code a caller names it by. A regular file
// opens and clears them; a name opened for writing (a device) is opened as
// it is.
TEST_F(SaveStop, ANameThatIsNoRegularFileIsRefusedForReadingByItsKind) {
  Put("plain", "text");
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  fs::create_directory("folder");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "sock");
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    const char* name;
    int error;
    const char* kind;
  };
  const Case cases[] = {{"pipe", EINVAL, "a named pipe"}, {"folder", EISDIR, "a folder"},
                        {"sock", EINVAL, "a socket"},     {"/dev/null", EINVAL, "a character device"},
                        {"missing", ENOENT, nullptr},     {"plain", 0, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE h = qorCreateFile(c.name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.error == 0);
    EXPECT_EQ(qorFileIO_LastOpenError(), c.error);
    EXPECT_STREQ(qorFileIO_LastOpenKind() ? qorFileIO_LastOpenKind() : "", c.kind ? c.kind : "");
    if (h != INVALID_HANDLE_VALUE) qorCloseHandle(h);
    const int fd = qorFileIO_OpenFileToRead(c.name);
    EXPECT_EQ(fd >= 0, c.error == 0);
    EXPECT_EQ(qorFileIO_LastOpenError(), c.error);
    if (fd >= 0) {
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "the file is left without blocking";
      close(fd);
    }
  }
  close(sock);
  HANDLE device = qorCreateFile("/dev/null", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(device, INVALID_HANDLE_VALUE) << "a device opened for writing is refused";
  qorCloseHandle(device);
  EXPECT_EQ(qorFileIO_LastOpenError(), 0);
}

}  // namespace
