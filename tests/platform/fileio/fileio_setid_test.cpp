// The set-user and set-group bits of a file of two names saved in place by
// several users, one after the other: the system takes them from the file
// an ordinary user writes; a save gives them back only from the mode it read
// itself, on content it wrote. No note gives a bit (whoever set it); a bit a
// save cannot give back is said.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qor/platform/fileio.h"
#include "qor/platform/platform_test.h"
#include "save_stop_support.h"
#include "support/case_name.h"

namespace fs = std::filesystem;
using namespace savestop;

namespace {

// The users of these cases: the file's owner, a writer of its group, and
// nobody (an ordinary user of the system's own, in no group of theirs).
const gid_t kSetIdGroup = 4300;
const UserIds kSetIdOwner{4321, kSetIdGroup, {kSetIdGroup}};
const UserIds kSetIdWriter{4322, 4322, {kSetIdGroup}};
const UserIds kSetIdNobody{65534, 65534, {}};

// What one user does to the file, in order.
enum class SetIdAct {
  kSave,       // saves new content whole
  kDrop,       // begins a save and drops it
  kKill,       // saves, killed in the copy in place
  kNoteFile,   // sets the mode note on the file itself: 6775
  kNoteKept,   // sets the mode note, 6775 with the file's identity, on the kept copy a killed save left
};
struct SetIdStep {
  const UserIds* who;
  SetIdAct act;
};

struct SetIdCase {
  std::string what;
  uid_t owner;
  gid_t group;
  mode_t mode;
  std::vector<SetIdStep> steps;
  mode_t after;         // the file's mode once all is done
  const char* lost;     // what is said lost ("set-user bit", ...; "": nothing)
  bool oneName = false;  // the file has no second name (and is replaced by a new file)
};
void PrintTo(const SetIdCase& c, std::ostream* os) { *os << c.what; }

class SetIdBits : public SaveStop, public ::testing::WithParamInterface<SetIdCase> {};

// A file of two names ("f", and "g" in the same folder, which every user may
// write; or of "f" alone) of the case's owner, group and mode; each step as its user; then
// the file's mode is the case's, it holds what the last whole save wrote,
// every loss of a bit is said, and no save leaves a note on the file.
TEST_P(SetIdBits, AreGivenOnlyFromWhatTheSaveRead) {
  const SetIdCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "the cases take the superuser, to give each user its ids";
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  const fs::path folder = fs::canonical(root_) / "shared";
  fs::create_directory(folder);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  const fs::path file = folder / "f";
  std::string holds = Pattern(3 << 19, 1);
  Put(file, holds);
  if (!c.oneName) fs::create_hard_link(file, folder / "g");
  ASSERT_EQ(chown(file.c_str(), c.owner, c.group), 0);
  ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
  {
    const std::string probe = "probe";
    if (setxattr(file.c_str(), "user.probe", probe.data(), probe.size(), 0) != 0)
      GTEST_SKIP() << "the file system here keeps no user attributes";
    removexattr(file.c_str(), "user.probe");
  }
  const fs::path saidPath = root_ / "said";
  const int said = open(saidPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  ASSERT_GE(said, 0);
  unsigned seed = 2;
  for (const SetIdStep& step : c.steps) {
    SCOPED_TRACE("step " + std::to_string(&step - c.steps.data()));
    const std::string text = Pattern((1 << 20) + seed, seed);
    ++seed;
    const bool kill = step.act == SetIdAct::kKill;
    const std::string kept = step.act == SetIdAct::kNoteKept ? KeptName(file, ".before-save").string() : "";
    const std::string note =
        step.act == SetIdAct::kNoteKept ? IdentityOf(file) + " 6775" : std::string("6775");
    ASSERT_TRUE(step.act != SetIdAct::kNoteKept || !kept.empty()) << "no kept copy to plant on";
    ASSERT_TRUE(RunAs(*step.who, said, [&](Stop* stop) {
      switch (step.act) {
        case SetIdAct::kSave: return SaveText(file.c_str(), text);
        case SetIdAct::kDrop: return !SaveText((folder / "g").c_str(), text, false) && Text(file) == holds;
        case SetIdAct::kKill:
          qorPlatformTest_StopLinkedCopy(StopAndWait, stop);
          SaveText(file.c_str(), text);
          return false;
        case SetIdAct::kNoteFile:
          return setxattr(file.c_str(), "user.qorfileio.mode", note.data(), note.size(), 0) == 0;
        case SetIdAct::kNoteKept:
          return setxattr(kept.c_str(), "user.qorfileio.mode", note.data(), note.size(), 0) == 0;
      }
      return false;
    }, kill)) << "the step did not run as it should";
    if (step.act == SetIdAct::kSave) holds = text;
  }
  close(said);
  const std::string told = Text(saidPath);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << (st.st_mode & 07777) << "\n" << told;
  EXPECT_TRUE(Text(file) == holds) << "the file does not hold what the last whole save wrote";
  if (*c.lost)
    EXPECT_NE(told.find(std::string("is saved without its ") + c.lost), std::string::npos) << told;
  else
    EXPECT_EQ(told.find("is saved without"), std::string::npos) << told;
  bool planted = false;
  for (const SetIdStep& step : c.steps) planted = planted || step.act == SetIdAct::kNoteFile;
  char note[32];
  if (!planted) {
    EXPECT_LT(getxattr(file.c_str(), "user.qorfileio.mode", note, sizeof note), 0) << "a save left a note on the file";
  }
}

const SetIdCase kSetIdCases[] = {
    {"a group writer's save then the owner's dropped save", kSetIdOwner.uid, kSetIdGroup, 04775,
     {{&kSetIdWriter, SetIdAct::kSave}, {&kSetIdOwner, SetIdAct::kDrop}}, 0775, "set-user bit"},
    {"a group writer's save then the owner's whole save", kSetIdOwner.uid, kSetIdGroup, 04775,
     {{&kSetIdWriter, SetIdAct::kSave}, {&kSetIdOwner, SetIdAct::kSave}}, 0775, "set-user bit"},
    {"a note a group writer planted on the file, the owner's dropped save", kSetIdOwner.uid, kSetIdGroup, 0775,
     {{&kSetIdWriter, SetIdAct::kNoteFile}, {&kSetIdOwner, SetIdAct::kDrop}}, 0775, ""},
    {"a note a group writer planted on the file, the owner's whole save", kSetIdOwner.uid, kSetIdGroup, 0775,
     {{&kSetIdWriter, SetIdAct::kNoteFile}, {&kSetIdOwner, SetIdAct::kSave}}, 0775, ""},
    {"a note a group writer planted on the kept copy of the owner's killed save", kSetIdOwner.uid, kSetIdGroup,
     0775,
     {{&kSetIdOwner, SetIdAct::kKill}, {&kSetIdWriter, SetIdAct::kNoteKept}, {&kSetIdOwner, SetIdAct::kDrop}}, 0775,
     ""},
    // The bits that killed save's writing took are not set again by a later
    // save by itself: its owner gives them back (the settle says how).
    {"the owner's killed save then its dropped one", kSetIdOwner.uid, kSetIdGroup, 06755,
     {{&kSetIdOwner, SetIdAct::kKill}, {&kSetIdOwner, SetIdAct::kDrop}}, 0755, ""},
    {"the superuser's file saved by nobody", 0, 0, 04757, {{&kSetIdNobody, SetIdAct::kSave}}, 0757, "set-user bit"},
    {"nobody's file of a group it is not in", kSetIdNobody.uid, kSetIdGroup, 02775,
     {{&kSetIdNobody, SetIdAct::kSave}}, 0775, "set-group bit"},
    {"nobody's file of one name of a group it is not in", kSetIdNobody.uid, kSetIdGroup, 02775,
     {{&kSetIdNobody, SetIdAct::kSave}}, 0705, "set-group bit", true},
};

INSTANTIATE_TEST_SUITE_P(FileIO, SetIdBits, ::testing::ValuesIn(kSetIdCases), qortest::NameFromWhat());

}  // namespace
