// A save stopped in the middle, and the names a save must not take as they
// seem: a file of several links copied in place when a signal comes, what
// the next save makes of what a killed one left, a read-only file, another
// process's descriptor, a descriptor passed as one; and the names a read
// must refuse before it opens them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <string>

#include "qor/platform/fileio.h"
#include "qor/platform/platform_test.h"
#include "save_stop_support.h"
#include "support/case_name.h"
#include "support/socket_file.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

using namespace savestop;

namespace {

struct SignalCase {
  std::string what;
  int sig;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.what; }

class LinkedCopyStopped : public SaveStop, public ::testing::WithParamInterface<SignalCase> {};

// A save over a file of two names is stopped in the middle of its copy in
// place (the file then holds the start of the new content over the old one).
// There the old content is whole in the user's own folder, under the name the
// docs give, and nothing is beside the file. INT, TERM and HUP wait until the
// copy is done: both names then hold the whole new content, nothing stays
// kept, and the signal ends the process after the save. KILL ends it there:
// the next save of the file puts the old content back, says so and removes
// the kept copies, whether it goes on to fail (the old content stays) or to
// succeed.
TEST_P(LinkedCopyStopped, LeavesEveryNameWholeOrTheOldContentBesideIt) {
  const SignalCase& c = GetParam();
  const std::string old = Pattern(3 << 20, 1), fresh = Pattern((2 << 20) + 12345, 2), later = Pattern(1000, 3);
  fs::create_directory("other");
  Put("t", old);
  fs::create_hard_link("t", "other/t2");
  Stop stop;
  ASSERT_TRUE(stop.Open());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);  // as a program started from a shell
    qorPlatformTest_StopLinkedCopy(StopAndWait, &stop);
    _exit(SaveText("t", fresh) ? 0 : 1);
  }
  stop.Parent();
  char byte = 0;
  ASSERT_EQ(read(stop.there[0], &byte, 1), 1) << "the save never reached its copy in place";
  // In the copy: the file holds neither content, the old one is whole beside it.
  const std::string during = Text("t");
  EXPECT_NE(during, old);
  EXPECT_NE(during, fresh);
  const fs::path oldKept = KeptName("t", ".old"), newKept = KeptName("t", ".new");
  EXPECT_TRUE(Text(oldKept) == old) << "the old content is not whole in the user's folder";
  EXPECT_TRUE(Text(newKept) == fresh);
  EXPECT_EQ(EntriesOf(root_), 2u) << "something is beside the file";
  ASSERT_EQ(kill(child, c.sig), 0);
  if (c.sig != SIGKILL) {
    ASSERT_EQ(write(stop.goOn[1], &byte, 1), 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  stop.Close();
  ASSERT_TRUE(WIFSIGNALED(status)) << "the process was not ended by the signal (status " << status << ")";
  EXPECT_EQ(WTERMSIG(status), c.sig);
  if (c.sig != SIGKILL) {
    EXPECT_TRUE(Text("t") == fresh) << "the copy was not finished before the signal took effect";
    EXPECT_TRUE(Text("other/t2") == fresh);
    EXPECT_EQ(EntriesOf(root_), 2u) << "something stays beside the file";
    EXPECT_EQ(EntriesOf(KeptFolderOf(geteuid())), 0u) << "a kept copy stays";
    return;
  }
  // Killed: the next save settles what it left, first one that fails.
  EXPECT_TRUE(Text("t") != old && Text("t") != fresh);
  const std::string said = StandardErrorOf(root_ / "other/said", [&] { EXPECT_FALSE(SaveText("t", later, false)); });
  EXPECT_EQ(said, "qorFileIO: this user's save of " + fs::canonical("t").string() +
                      " was stopped in its copy in place; the content it had before that save is put back\n");
  EXPECT_TRUE(Text("t") == old) << "the old content was not put back";
  EXPECT_TRUE(Text("other/t2") == old);
  EXPECT_EQ(EntriesOf(root_), 2u);
  EXPECT_EQ(EntriesOf(KeptFolderOf(geteuid())), 0u) << "a kept copy stays";
  EXPECT_TRUE(SaveText("t", later)) << std::strerror(errno);
  EXPECT_EQ(Text("t"), later);
  EXPECT_EQ(Text("other/t2"), later);
  EXPECT_EQ(EntriesOf(root_), 2u);
}

INSTANTIATE_TEST_SUITE_P(FileIO, LinkedCopyStopped,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT}, SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGHUP", SIGHUP}, SignalCase{"SIGKILL", SIGKILL}),
                         qortest::NameFromWhat());

// What a stopped save leaves in its user's folder, as the next save finds it:
// which kept copies there are, what the file holds, and what the next save
// (one that fails, so the file shows what was settled) leaves in it, and in
// that folder.
struct KeptCase {
  std::string what;
  bool oldKept, newKept;
  const char* file;   // "old", "new", "cut" (the start of new over old), "recut" (old back over that) or "other"
  const char* after;  // what the file holds once settled
  const char* says;
  bool longer = false;  // the new content is longer than the old
  bool stay = false;    // the kept copies stay, as they were
};
void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.what; }

class KeptInTheUsersFolder : public SaveStop, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptInTheUsersFolder, IsSettledByTheNextSaveWithoutLosingAWholeContent) {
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
  const fs::path folder = KeptFolderOf(geteuid());
  fs::create_directories(folder);
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  const fs::path oldKept = folder / (IdentityOf("t") + ".Ab3dE9.old"), newKept = folder / (IdentityOf("t") + ".Ab3dE9.new");
  if (c.oldKept) Put(oldKept, old);
  if (c.newKept) Put(newKept, contents.at("new"));
  const std::string said = StandardErrorOf(root_ / "said", [&] { EXPECT_FALSE(SaveText("t", "dropped", false)); });
  if (c.says[0]) {
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
  EXPECT_EQ(Count(said, "qorFileIO:"), c.says[0] ? 1u : 0u) << said;
  EXPECT_TRUE(Text("t") == contents.at(c.after));
  EXPECT_TRUE(Text("t2") == contents.at(c.after));
  EXPECT_EQ(EntriesOf(root_), 2u) << "something is beside the file";
  if (!c.stay) {
    EXPECT_EQ(EntriesOf(folder), 0u) << "a kept copy stays";
    return;
  }
  EXPECT_EQ(EntriesOf(folder), size_t(c.oldKept + c.newKept));
  if (c.oldKept) {
    EXPECT_TRUE(Text(oldKept) == old);
    EXPECT_NE(said.find("cp -- '" + oldKept.string() + "' '" + fs::canonical("t").string() + "'"), std::string::npos)
        << said;
  }
  if (c.newKept) {
    EXPECT_TRUE(Text(newKept) == contents.at("new"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    FileIO, KeptInTheUsersFolder,
    ::testing::Values(KeptCase{"stopped before the copy", true, true, "old", "old", ""},
                      KeptCase{"stopped after the copy", true, true, "new", "new", ""},
                      KeptCase{"stopped in the copy", true, true, "cut", "old", "before that save is put back"},
                      KeptCase{"stopped in the copy past the old content's end", true, true, "cut", "old",
                               "before that save is put back", true},
                      KeptCase{"stopped putting the old content back", true, true, "recut", "recut",
                               "has changed since", false, true},
                      KeptCase{"stopped while naming", true, false, "old", "old", ""},
                      KeptCase{"stopped while removing", false, true, "new", "new", ""},
                      KeptCase{"changed since", true, true, "other", "other", "has changed since", false, true},
                      KeptCase{"changed since, the old content alone kept", true, false, "other", "other",
                               "has changed since", false, true},
                      KeptCase{"changed since, the new content alone kept", false, true, "other", "other",
                               "has changed since", false, true}),
    qortest::NameFromWhat());

// A save of a file of two names killed in its copy in place, then what a
// user does to the file before the next save, through either name (the
// other is in another folder): the next save puts the old content back only
// where the file still holds what the kill left (the new content up to one
// point, then the old one). Whatever else the file holds is kept, and so is
// every whole content kept, said once on standard error with the file that
// holds it, by every later save; the `cp` line said, run by a shell, puts
// exactly the old content back. A file put in the name's place by a rename
// is another file (of two names too, so that the next save looks), which the
// kept contents are not of: its save says nothing and leaves them.
struct AfterKillCase {
  std::string what;
  // What the user makes of the file (its bytes as the kill left them).
  std::string (*change)(const std::string& cut, const std::string& old, const std::string& fresh);
  bool renamed = false;  // a new file of two names is renamed over the name
  bool putBack = false;  // the next save puts the old content back
  std::string name = "t";          // the name the killed save went through
  std::string through = "";        // the name the next saves go through ("": name)
};
void PrintTo(const AfterKillCase& c, std::ostream* os) { *os << c.what; }

class AfterAKilledSave : public SaveStop, public ::testing::WithParamInterface<AfterKillCase> {};

// The `cp -- 'KEPT' 'FILE'` line in what a save said ("" when none).
std::string CopyLine(const std::string& said) {
  const size_t at = said.find("(cp -- '"), end = said.find(" puts it back", at);
  return at == std::string::npos || end == std::string::npos ? "" : said.substr(at + 1, end - at - 1);
}

TEST_P(AfterAKilledSave, TheOldContentGoesBackOnlyOverItsOwnCutCopy) {
  const AfterKillCase& c = GetParam();
  const std::string old = Pattern((5 << 20) / 2, 1), fresh = Pattern(2 << 20, 2), later = Pattern(1000, 3);
  const std::string t = c.name, through = c.through.empty() ? t : c.through;
  Put(t, old);
  fs::create_directory("other");
  fs::create_hard_link(t, "other/t2");
  ASSERT_TRUE(KillInCopy(t.c_str(), fresh));
  const std::string cut = Text(t);
  ASSERT_TRUE(cut != old && cut != fresh);
  const std::string made = c.change(cut, old, fresh);
  if (c.renamed) {
    Put("new", made);
    fs::create_hard_link("new", "other/new2");
    fs::rename("new", t);
  } else {
    std::fstream(t, std::ios::in | std::ios::out | std::ios::binary).write(made.data(), std::streamsize(made.size()));
  }
  ASSERT_TRUE(Text(t) == made);
  // A save that fails shows what the settling left in the file.
  const std::string said =
      StandardErrorOf(root_ / "other/said", [&] { EXPECT_FALSE(SaveText(through.c_str(), later, false)); });
  const fs::path folder = KeptFolderOf(geteuid());
  const std::vector<fs::path> oldHeld = Holding(folder, old), freshHeld = Holding(folder, fresh);
  EXPECT_EQ(EntriesOf(root_), 2u) << "something is beside the file";
  if (c.putBack) {
    EXPECT_NE(said.find("before that save is put back"), std::string::npos) << said;
    EXPECT_EQ(Count(said, "qorFileIO:"), 1u) << said;
    EXPECT_TRUE(Text(t) == old && Text("other/t2") == old) << "the old content was not put back";
    EXPECT_EQ(EntriesOf(folder), 0u) << "a kept copy stays";
    return;
  }
  EXPECT_TRUE(Text(t) == made) << "the file was not kept as it is";
  EXPECT_TRUE(Text("other/t2") == (c.renamed ? cut : made));
  ASSERT_EQ(oldHeld.size(), 1u) << "the old content is no longer whole in the user's folder";
  EXPECT_EQ(freshHeld.size(), 1u) << "the killed save's content is no longer whole in the user's folder";
  if (c.renamed) {
    EXPECT_EQ(said, "") << "a save of another file spoke of the kept contents";
  } else {
    EXPECT_EQ(Count(said, "qorFileIO:"), 1u) << said;
    EXPECT_NE(said.find("the file has changed since: what that save kept stays as it was"), std::string::npos) << said;
    EXPECT_NE(said.find(oldHeld[0].string()), std::string::npos) << "the message does not name the old content's file\n"
                                                                 << said;
  }
  // The next save that succeeds leaves them too, and says so again.
  const std::string next = StandardErrorOf(root_ / "other/said", [&] { EXPECT_TRUE(SaveText(through.c_str(), later)); });
  EXPECT_EQ(Text(t), later);
  EXPECT_EQ(Holding(folder, old), oldHeld);
  if (c.renamed) {
    EXPECT_EQ(next, "");
    return;
  }
  EXPECT_EQ(Count(next, "qorFileIO:"), 1u) << next;
  EXPECT_NE(next.find("undoing every write to the file since that save"), std::string::npos) << next;
  // What the message offers puts back the content it names.
  const std::string line = CopyLine(next);
  ASSERT_NE(line, "") << next;
  Put(root_ / "other/restore.sh", line + "\n");
  EXPECT_EQ(std::system(("sh " + (root_ / "other/restore.sh").string()).c_str()), 0) << line;
  EXPECT_TRUE(Text(t) == old && Text("other/t2") == old) << "the offered cp does not put the old content back";
}

// old with fresh's byte at every 997th offset: old and new bytes mixed, not a
// cut copy (every byte still the old or the new content's at its offset).
std::string Mixed(const std::string&, const std::string& old, const std::string& fresh) {
  std::string made = old;
  for (size_t at = 0; at < fresh.size(); at += 997) made[at] = fresh[at];
  return made;
}
// The cut copy with three bytes past its point changed to neither content's.
std::string ChangedAtAFewOffsets(const std::string& cut, const std::string&, const std::string&) {
  std::string made = cut;
  for (size_t at : {size_t(3) << 19, size_t(2) << 20, cut.size() - 1}) made[at] = '#';
  return made;
}
std::string AsLeft(const std::string& cut, const std::string&, const std::string&) { return cut; }
std::string Unrelated(const std::string&, const std::string&, const std::string&) { return Pattern(4000, 5); }

INSTANTIATE_TEST_SUITE_P(
    FileIO, AfterAKilledSave,
    ::testing::Values(AfterKillCase{"left as the kill left it", AsLeft, false, true},
                      AfterKillCase{"old and new bytes mixed", Mixed},
                      AfterKillCase{"changed at a few offsets", ChangedAtAFewOffsets},
                      AfterKillCase{"replaced by a rename", Unrelated, true},
                      AfterKillCase{"replaced by a rename with what the kill left", AsLeft, true},
                      AfterKillCase{"left as the kill left it, saved through the other folder's name", AsLeft, false,
                                    true, "t", "other/t2"},
                      AfterKillCase{"changed at a few offsets, saved through the other folder's name",
                                    ChangedAtAFewOffsets, false, false, "t", "other/t2"},
                      AfterKillCase{"left as the kill left it, a name of 250 bytes", AsLeft, false, true,
                                    std::string(249, 'n') + "x"},
                      AfterKillCase{"changed at a few offsets, a name with a newline, a quote and a leading dash",
                                    ChangedAtAFewOffsets, false, false, "-it's\nt"}),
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
  const int sock = qortest::BindSocketAt("sock");
  ASSERT_GE(sock, 0);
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
