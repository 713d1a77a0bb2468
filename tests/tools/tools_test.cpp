// Every tool answers --help with its usage on standard output and exit code 0,
// and a wrong argument with its usage on standard error and exit code 2;
// neither writes anything. An output a tool cannot write is named with the
// reason before the tool's work, and the files it was to write beside it stay
// as they were. An output that is a device, a pipe or a link is written into
// as it is, or through the link; one output named twice is a wrong argument.
// --quiet leaves nothing on either stream. The window tool
// without a display and without a frame count says so and fails instead of
// running for ever, and a tab it has not is a wrong argument.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "support/case_name.h"
#include "support/inode_marks.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct ToolCase {
  std::string what;  // the tool's name
  const char* path;
};
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.what; }

// What a run of a tool gave.
struct ToolRun {
  int code = -1;  // exit code; -1: killed by a signal
  std::string out, err;
};


// Each test runs its tools in a fresh temporary folder made for them (the
// tool's current folder, which must stay empty) without a display.
class ToolProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = qortest::MakeTempFolder("qortools.");
    ASSERT_FALSE(root_.empty());
    fs::create_directory(work_ = root_ / "work");
  }
  void TearDown() override { fs::remove_all(root_); }

  ToolRun Start(const char* tool, const std::string& arguments) const {
    const std::string command = "cd '" + work_.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                                tool + "' " + arguments + " > '" + (root_ / "out").string() + "' 2> '" +
                                (root_ / "err").string() + "'";
    const int status = std::system(command.c_str());
    ToolRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = qortest::ReadWholeFile(root_ / "out");
    r.err = qortest::ReadWholeFile(root_ / "err");
    return r;
  }
  bool NothingWritten() const { return fs::is_empty(work_); }
  // The sample models, as modelexport writes them, in folder/models (folder
  // under the tool's current folder): what demoworld needs in its base folder.
  void ExportModels(const std::string& folder) const {
    fs::create_directories(work_ / folder);
    const ToolRun r = Start(QOR_TOOL_MODELEXPORT, "--quiet " + folder + "/models");
    ASSERT_EQ(r.code, 0) << r.err;
  }

  fs::path root_, work_;
};

class Tool : public ToolProcess, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(Tool, HelpPrintsTheUsageAndEndsWithZero) {
  const ToolCase& c = GetParam();
  for (const char* arguments : {"--help", "-h", "out --help"}) {
    const ToolRun r = Start(c.path, arguments);
    EXPECT_EQ(r.code, 0) << arguments;
    EXPECT_EQ(r.out.rfind("usage: " + c.what + " ", 0), 0u) << arguments << ": " << r.out;
    EXPECT_EQ(r.err, "") << arguments;
    EXPECT_TRUE(NothingWritten()) << arguments;
  }
}

TEST_P(Tool, AWrongArgumentPrintsTheUsageAndFails) {
  const ToolCase& c = GetParam();
  const ToolRun r = Start(c.path, "--bogus out");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("usage: " + c.what + " "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(NothingWritten());
}

std::vector<ToolCase> Tools() {
  std::vector<ToolCase> tools = {{"fontgen", QOR_TOOL_FONTGEN},         {"guifontgen", QOR_TOOL_GUIFONTGEN},
                                 {"modelexport", QOR_TOOL_MODELEXPORT}, {"terraingen", QOR_TOOL_TERRAINGEN},
                                 {"demoworld", QOR_TOOL_DEMOWORLD},     {"vehicleeditor", QOR_TOOL_VEHICLEEDITOR}};
#ifdef QOR_TOOL_VEHICLEEDITORWINDOW
  tools.push_back({"vehicleeditorwindow", QOR_TOOL_VEHICLEEDITORWINDOW});
#endif
  return tools;
}

INSTANTIATE_TEST_SUITE_P(Tools, Tool, ::testing::ValuesIn(Tools()), qortest::NameFromWhat());

// Every "{ROOT}" of a text stands for the test's folder; "FONT" for a font.
std::string Expand(std::string text, const fs::path& root) {
  for (size_t at; (at = text.find("{ROOT}")) != std::string::npos;) text.replace(at, 6, root.string());
  if (text.rfind("FONT ", 0) == 0) text.replace(0, 4, QOR_TEST_FONT);
  return text;
}

// The files (not folders) under a folder, with their contents.
std::map<std::string, std::string> FilesUnder(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = qortest::ReadWholeFile(e.path());
  return files;
}

// An output that cannot be written: in the test's folder "plain" is a file
// (a path under it names no folder) and "folder" a folder.
struct Unwritable {
  std::string what;
  const char* tool;
  const char* arguments;
  const char* folderInside;  // a folder made where the tool writes a file (null: none)
  const char* says;          // on standard error
};
void PrintTo(const Unwritable& c, std::ostream* os) { *os << c.what; }

class UnwritableOutput : public ToolProcess, public ::testing::WithParamInterface<Unwritable> {};

TEST_P(UnwritableOutput, IsNamedWithTheReasonBeforeAnyWorkAndNothingIsLost) {
  const Unwritable& c = GetParam();
  std::ofstream(root_ / "plain") << "a file";
  fs::create_directory(root_ / "folder");
  if (c.folderInside) fs::create_directories(root_ / c.folderInside);
  // Outputs the tool could write, which a failure must leave as they were.
  for (const char* keep : {"keep.cpp", "keep.tga", "keep.txt"}) std::ofstream(work_ / keep) << "kept";
  const auto before = FilesUnder(root_);
  const ToolRun r = Start(c.tool, Expand(c.arguments, root_));
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find(Expand(c.says, root_)), std::string::npos) << r.err;
  // Said before the work: nothing of the work's own was printed.
  EXPECT_EQ(r.out, "");
  std::map<std::string, std::string> after = FilesUnder(root_);
  after.erase("err"), after.erase("out");
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, UnwritableOutput,
    ::testing::Values(
        Unwritable{"fontgen, its picture under a file", QOR_TOOL_FONTGEN, "FONT keep.cpp {ROOT}/plain/x.dds", nullptr,
                   "fontgen: cannot write {ROOT}/plain/x.dds: Not a directory"},
        Unwritable{"fontgen, its source a folder", QOR_TOOL_FONTGEN, "FONT {ROOT}/folder", nullptr,
                   "fontgen: cannot write {ROOT}/folder: Is a directory"},
        Unwritable{"guifontgen, its picture under a file", QOR_TOOL_GUIFONTGEN, "FONT 12 {ROOT}/plain/x.tga keep.txt",
                   nullptr, "guifontgen: cannot write {ROOT}/plain/x.tga: Not a directory"},
        Unwritable{"guifontgen, its table a folder", QOR_TOOL_GUIFONTGEN, "FONT 12 keep.tga {ROOT}/folder", nullptr,
                   "guifontgen: cannot write {ROOT}/folder: Is a directory"},
        Unwritable{"terraingen, under a file", QOR_TOOL_TERRAINGEN,
                   "--samples 33 --cells 2 --size 64 {ROOT}/plain/t.qorTerrain", nullptr,
                   "terraingen: cannot write {ROOT}/plain/t.qorTerrain: Not a directory"},
        Unwritable{"terraingen, a folder", QOR_TOOL_TERRAINGEN, "--samples 33 --cells 2 --size 64 {ROOT}/folder",
                   nullptr, "terraingen: cannot write {ROOT}/folder: Is a directory"},
        Unwritable{"modelexport, its folder under a file", QOR_TOOL_MODELEXPORT, "{ROOT}/plain/models", nullptr,
                   "modelexport: cannot make the folder {ROOT}/plain/models: Not a directory"},
        Unwritable{"modelexport, a model a folder", QOR_TOOL_MODELEXPORT, "{ROOT}/folder", "folder/gun.qorModel",
                   "modelexport: cannot write {ROOT}/folder/gun.qorModel: Is a directory"},
        Unwritable{"demoworld, its folder under a file", QOR_TOOL_DEMOWORLD, "{ROOT}/plain/base", nullptr,
                   "demoworld: cannot make the folder {ROOT}/plain/base: Not a directory"},
        Unwritable{"demoworld, its folder in a missing folder", QOR_TOOL_DEMOWORLD, "{ROOT}/missing/base", nullptr,
                   "demoworld: cannot make the folder {ROOT}/missing/base: No such file or directory"},
        Unwritable{"modelexport, its folder in a missing folder", QOR_TOOL_MODELEXPORT, "{ROOT}/missing/models",
                   nullptr, "modelexport: cannot make the folder {ROOT}/missing/models: No such file or directory"},
        Unwritable{"demoworld, its world a folder", QOR_TOOL_DEMOWORLD, "{ROOT}/folder",
                   "folder/__worlds/demo.qorWorld",
                   "demoworld: cannot write {ROOT}/folder/__worlds/demo.qorWorld: Is a directory"},
        Unwritable{"vehicleeditor, under a file", QOR_TOOL_VEHICLEEDITOR, "{ROOT}/plain/v.qorVehicles", nullptr,
                   "vehicleeditor: cannot write {ROOT}/plain/v.qorVehicles: Not a directory"},
        Unwritable{"vehicleeditor, a folder", QOR_TOOL_VEHICLEEDITOR, "{ROOT}/folder", nullptr,
                   "vehicleeditor: cannot write {ROOT}/folder: Is a directory"}
#ifdef QOR_TOOL_VEHICLEEDITORWINDOW
        ,
        Unwritable{"vehicleeditorwindow, under a file", QOR_TOOL_VEHICLEEDITORWINDOW, "--screenshot {ROOT}/plain/x.png",
                   nullptr, "vehicleeditorwindow: cannot write {ROOT}/plain/x.png: Not a directory"},
        Unwritable{"vehicleeditorwindow, a folder", QOR_TOOL_VEHICLEEDITORWINDOW, "--screenshot {ROOT}/shots.png",
                   "shots.png", "vehicleeditorwindow: cannot write {ROOT}/shots.png: Is a directory"}
#endif
        ),
    qortest::NameFromWhat());

// Where an output goes. Each tool writes into a device, a pipe (named, or
// standard output through a link to /proc/self/fd/1) as it is, writes the
// file a link names and keeps the link, keeps a user's file named like a
// temporary one, and takes a name of 251 characters; every time it writes the
// bytes it writes into a plain file, and leaves no other file behind.
// A raw pseudo-terminal, and a device node of it made elsewhere: what is
// written into the node is read from the terminal's master side.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (slave_ < 0 || tcgetattr(slave_, &raw) != 0) return;
    cfmakeraw(&raw);
    if (tcsetattr(slave_, TCSANOW, &raw) != 0 || fstat(slave_, &node_) != 0) slave_ = (close(slave_), -1);
  }
  ~Terminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  dev_t Device() const { return node_.st_rdev; }

  // Makes the node at path; false (and no node) when it cannot be made or
  // does not reach this terminal: the window size read through it is not the
  // odd one given to this terminal (nothing is written into a terminal that
  // is not this one).
  bool MakeNode(const fs::path& path) {
    const winsize odd{37, 211, 4321, 1234};
    if (slave_ < 0 || ioctl(slave_, TIOCSWINSZ, &odd) != 0) return false;
    if (mknod(path.c_str(), S_IFCHR | 0600, node_.st_rdev) != 0) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    winsize seen{};
    const bool ours = fd >= 0 && ioctl(fd, TIOCGWINSZ, &seen) == 0 && seen.ws_row == odd.ws_row &&
                      seen.ws_col == odd.ws_col && seen.ws_xpixel == odd.ws_xpixel && seen.ws_ypixel == odd.ws_ypixel;
    if (fd >= 0) close(fd);
    if (!ours) fs::remove(path);
    return ours;
  }

  // Runs run() while everything the terminal takes is read into *got.
  template <typename Run>
  ToolRun Collect(Run run, std::string* got) {
    std::atomic<bool> ended{false};
    std::thread reader([&] {
      // Until run() has ended and nothing more is waiting.
      for (;;) {
        const bool wasEnded = ended.load();
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0 || !(p.revents & POLLIN)) {
          if (wasEnded) return;
          continue;
        }
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return;
        got->append(buffer, size_t(n));
      }
    });
    const ToolRun r = run();
    ended = true;
    reader.join();
    return r;
  }

 private:
  int master_ = -1, slave_ = -1;
  struct stat node_ {};
};

enum class Place { kDevice, kFifo, kLinkToFile, kLinkToStandardOutput, kUsersTemporary, kLongName };
struct OutputPlace {
  std::string what;
  Place place;
};
struct OutputTool {
  std::string what;
  const char* tool;
  const char* arguments;  // "OUT" stands for the output's name
};
void PrintTo(const std::tuple<OutputTool, OutputPlace>& c, std::ostream* os) {
  *os << std::get<0>(c).what << " into " << std::get<1>(c).what;
}

class OutputInto : public ToolProcess, public ::testing::WithParamInterface<std::tuple<OutputTool, OutputPlace>> {
 protected:
  ToolRun Run(const std::string& out) const {
    std::string arguments = Expand(std::get<0>(GetParam()).arguments, root_);
    arguments.replace(arguments.find("OUT"), 3, "'" + out + "'");
    return Start(std::get<0>(GetParam()).tool, arguments + " --quiet");
  }
  // The entries of the tool's folder, links and special files included.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(work_)) names.insert(e.path().filename().string());
    return names;
  }
};

TEST_P(OutputInto, WritesItAsItIsOrThroughItsLinkAndLeavesNothingElse) {
  const Place place = std::get<1>(GetParam()).place;
  // What the tool writes into a plain file: the same into every place, so
  // written once in a run of the tests (each time where its arguments name
  // the test's folder).
  static std::map<std::string, std::string> plain;
  const OutputTool& tool = std::get<0>(GetParam());
  const bool same = std::string(tool.arguments).find("{ROOT}") == std::string::npos;
  std::string expected = same ? plain[tool.what] : std::string();
  if (expected.empty()) {
    const ToolRun first = Run((root_ / "plain.png").string());
    ASSERT_EQ(first.code, 0) << first.err;
    expected = qortest::ReadWholeFile(root_ / "plain.png");
    if (same) plain[tool.what] = expected;
  }
  ASSERT_FALSE(expected.empty());
  std::string out = "out.png", got;
  std::set<std::string> after = {out};
  ToolRun r;
  switch (place) {
    case Place::kDevice: {
      // A terminal's device node: what the tool writes into it comes out of
      // the terminal's other side, byte for byte once the terminal is raw.
      Terminal terminal;
      if (!terminal.MakeNode(work_ / out)) {
        // No such node reaches this process's terminals (as in a container
        // with terminals of its own): /dev/full's numbers instead, which
        // take no byte. The tool fails naming why, and the device stays.
        if (mknod((work_ / out).c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
          GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
        r = Run(out);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("cannot write out.png: No space left on device"), std::string::npos) << r.err;
        struct stat st {};
        ASSERT_EQ(lstat((work_ / out).c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
        EXPECT_EQ(Entries(), after);
        return;
      }
      r = terminal.Collect([&] { return Run(out); }, &got);
      struct stat st {};
      ASSERT_EQ(lstat((work_ / out).c_str(), &st), 0);
      EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
      EXPECT_EQ(st.st_rdev, terminal.Device());
      break;
    }
    case Place::kFifo: {
      ASSERT_EQ(mkfifo((work_ / out).c_str(), 0600), 0);
      std::thread reader([&] { got = qortest::ReadWholeFile(work_ / out); });
      r = Run(out);
      // A tool that never opened the pipe leaves the reader waiting for a writer.
      const int writer = open((work_ / out).c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
      reader.join();
      EXPECT_TRUE(fs::is_fifo(work_ / out)) << "the pipe was replaced";
      // The tool opens the pipe before its work: when the reader was not yet
      // there, it said that it waits for one.
      if (const size_t at = r.err.find(" is a pipe with no reader: waiting for one\n"); at != std::string::npos)
        r.err.erase(0, at + std::strlen(" is a pipe with no reader: waiting for one\n"));
      break;
    }
    case Place::kLinkToFile:
      std::ofstream(root_ / "target.bin") << "old";
      fs::permissions(root_ / "target.bin", fs::perms(0640));
      fs::create_symlink("../target.bin", work_ / out);
      r = Run(out);
      EXPECT_EQ(fs::read_symlink(work_ / out), "../target.bin");
      got = qortest::ReadWholeFile(root_ / "target.bin");
      EXPECT_EQ(fs::status(root_ / "target.bin").permissions(), fs::perms(0640));
      break;
    case Place::kLinkToStandardOutput: {
      fs::create_symlink("/proc/self/fd/1", work_ / out);
      // Standard output is a pipe here: the tool's bytes come out of it.
      std::string arguments = Expand(std::get<0>(GetParam()).arguments, root_);
      arguments.replace(arguments.find("OUT"), 3, out);
      const std::string command = "cd '" + work_.string() + "' && { env -u DISPLAY -u WAYLAND_DISPLAY '" +
                                  std::get<0>(GetParam()).tool + "' " + arguments + " --quiet 2> '" +
                                  (root_ / "err").string() + "'; echo $? > '" + (root_ / "code").string() +
                                  "'; } | cat > '" + (root_ / "piped").string() + "'";
      EXPECT_EQ(std::system(command.c_str()), 0);
      r.code = std::atoi(qortest::ReadWholeFile(root_ / "code").c_str());
      r.err = qortest::ReadWholeFile(root_ / "err");
      got = qortest::ReadWholeFile(root_ / "piped");
      EXPECT_TRUE(fs::is_symlink(work_ / out));
      break;
    }
    case Place::kUsersTemporary:
      std::ofstream(work_ / out) << "old";
      std::ofstream(work_ / (out + ".tmp")) << "mine";
      r = Run(out);
      got = qortest::ReadWholeFile(work_ / out);
      EXPECT_EQ(qortest::ReadWholeFile(work_ / (out + ".tmp")), "mine");
      after.insert(out + ".tmp");
      break;
    case Place::kLongName:
      out = std::string(247, 'n') + ".png";
      after = {out};
      r = Run(out);
      got = qortest::ReadWholeFile(work_ / out);
      break;
  }
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(got == expected) << got.size() << " bytes where " << expected.size() << " were written";
  EXPECT_EQ(Entries(), after);
}

const OutputTool kOutputTools[] = {
    {"fontgen", QOR_TOOL_FONTGEN, "FONT OUT"},
    {"guifontgen", QOR_TOOL_GUIFONTGEN, "FONT 12 {ROOT}/font.tga OUT"},
    {"terraingen", QOR_TOOL_TERRAINGEN, "--samples 33 --cells 2 --size 64 OUT"},
    {"vehicleeditor", QOR_TOOL_VEHICLEEDITOR, "OUT"},
#ifdef QOR_TOOL_VEHICLEEDITORWINDOW
    {"vehicleeditorwindow", QOR_TOOL_VEHICLEEDITORWINDOW, "--tab AI --frames 1 --screenshot OUT"},
#endif
};
const OutputPlace kOutputPlaces[] = {
    {"a device", Place::kDevice},
    {"a named pipe", Place::kFifo},
    {"a link to a file", Place::kLinkToFile},
    {"a link to standard output", Place::kLinkToStandardOutput},
    {"a file beside a user's .tmp file", Place::kUsersTemporary},
    {"a name of 251 characters", Place::kLongName},
};

INSTANTIATE_TEST_SUITE_P(Tools, OutputInto,
                         ::testing::Combine(::testing::ValuesIn(kOutputTools), ::testing::ValuesIn(kOutputPlaces)),
                         [](const ::testing::TestParamInfo<std::tuple<OutputTool, OutputPlace>>& info) {
                           return qortest::CaseName(std::get<0>(info.param).what + " into " +
                                                    std::get<1>(info.param).what);
                         });

// An output that names a descriptor of the tool (standard output through
// /dev/stdout, /dev/fd/1 or /proc/self/fd/1, or another descriptor it was
// given) is written into that descriptor: after what the file held when the
// shell opened it to append (>>), from its start when the shell cut it (>),
// or down a pipe. The file behind it is not replaced (nothing else appears
// in the folder), and every word the tool prints, the engine's among them,
// goes to standard error.
struct DescriptorOutput {
  std::string what;
  const char* tool;
  const char* arguments;  // the output's name is added
  const char* name;       // the output's name
  const char* shell;      // how the shell opens the descriptor: ">>", ">", "|" or "3>>"
  const char* says;       // on standard error (null: the run is quiet)
};
void PrintTo(const DescriptorOutput& c, std::ostream* os) { *os << c.what; }

class OutputIntoADescriptor : public ToolProcess, public ::testing::WithParamInterface<DescriptorOutput> {};

TEST_P(OutputIntoADescriptor, WritesIntoItAsItIsAndPrintsOnlyOnStandardError) {
  const DescriptorOutput& c = GetParam();
  const std::string tool = std::string("'") + c.tool + "' " + c.arguments + (c.says ? " " : " --quiet ");
  ASSERT_EQ(std::system((tool + "'" + (root_ / "plain.png").string() + "' > /dev/null 2>&1").c_str()), 0);
  const std::string expected = qortest::ReadWholeFile(root_ / "plain.png");
  ASSERT_FALSE(expected.empty());
  std::ofstream(work_ / "log.txt") << "earlier\n";
  const std::string shell = c.shell, err = " 2> '" + (root_ / "err").string() + "'";
  std::string run = tool + c.name;
  if (shell == "|") run = "{ " + run + err + "; } | cat > log.txt";
  else if (shell == "3>>") run += " 3>> log.txt > '" + (root_ / "out").string() + "'" + err;
  else run += " " + shell + " log.txt" + err;
  EXPECT_EQ(std::system(("cd '" + work_.string() + "' && " + run).c_str()), 0) << run;
  const std::string got = qortest::ReadWholeFile(work_ / "log.txt");
  const std::string before = shell == ">>" || shell == "3>>" ? "earlier\n" : "";
  EXPECT_TRUE(got == before + expected) << got.size() << " bytes where " << before.size() << " + " << expected.size()
                                        << " were due; they begin " << got.substr(0, 40);
  const std::string said = qortest::ReadWholeFile(root_ / "err");
  if (c.says) EXPECT_NE(said.find(c.says), std::string::npos) << said;
  else EXPECT_EQ(said, "");
  EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, OutputIntoADescriptor,
    ::testing::Values(
        DescriptorOutput{"terraingen appending to /dev/stdout", QOR_TOOL_TERRAINGEN,
                         "--samples 33 --cells 2 --size 64", "/dev/stdout", ">>", "terraingen: wrote /dev/stdout"},
        DescriptorOutput{"terraingen quiet into /proc/self/fd/1 cut by the shell", QOR_TOOL_TERRAINGEN,
                         "--samples 33 --cells 2 --size 64", "/proc/self/fd/1", ">", nullptr},
        DescriptorOutput{"terraingen down a pipe through /dev/fd/1", QOR_TOOL_TERRAINGEN,
                         "--samples 33 --cells 2 --size 64", "/dev/fd/1", "|", "qorTerrain: Complete"},
        DescriptorOutput{"vehicleeditor down a pipe through /dev/stdout", QOR_TOOL_VEHICLEEDITOR, "", "/dev/stdout",
                         "|", "vehicleeditor: /dev/stdout ("},
        DescriptorOutput{"vehicleeditor quiet appending to descriptor 3", QOR_TOOL_VEHICLEEDITOR, "", "/dev/fd/3",
                         "3>>", nullptr}
#ifdef QOR_TOOL_VEHICLEEDITORWINDOW
        ,
        DescriptorOutput{"vehicleeditorwindow's picture down a pipe through /dev/stdout",
                         QOR_TOOL_VEHICLEEDITORWINDOW, "--tab AI --frames 1 --screenshot", "/dev/stdout", "|",
                         "vehicleeditorwindow: wrote /dev/stdout"}
#endif
        ),
    qortest::NameFromWhat());

// An output that is standard error by any name (/dev/stderr, /dev/fd/2,
// /proc/self/fd/2, a link to one) holds the bytes the same save to a file
// holds: the tool's words, the engine's among them, go to standard output, or
// are kept back when standard output is the output's own file (2>&1).
struct StandardErrorOutput {
  std::string what;
  const char* tool;
  const char* arguments;  // the output's name is added
  const char* name;       // "link" names a link to /dev/stderr
  bool sameFile;          // standard output is the output's file too
  const char* says;       // on standard output (null: nothing)
};
void PrintTo(const StandardErrorOutput& c, std::ostream* os) { *os << c.what; }

class OutputIntoStandardError : public ToolProcess, public ::testing::WithParamInterface<StandardErrorOutput> {};

TEST_P(OutputIntoStandardError, HoldsTheBytesOfTheSameSaveToAFile) {
  const StandardErrorOutput& c = GetParam();
  const std::string tool = std::string("'") + c.tool + "' " + c.arguments + " ";
  ASSERT_EQ(std::system((tool + "'" + (root_ / "plain.png").string() + "' > /dev/null 2>&1").c_str()), 0);
  const std::string expected = qortest::ReadWholeFile(root_ / "plain.png");
  ASSERT_FALSE(expected.empty());
  fs::create_symlink("/dev/stderr", root_ / "link");
  const std::string name = std::string(c.name) == "link" ? (root_ / "link").string() : c.name;
  const std::string out = "'" + (root_ / "out").string() + "'";
  const std::string run = tool + name + (c.sameFile ? " > log.bin 2>&1" : " 2> log.bin > " + out);
  EXPECT_EQ(std::system(("cd '" + work_.string() + "' && " + run).c_str()), 0) << run;
  const std::string got = qortest::ReadWholeFile(work_ / "log.bin");
  EXPECT_TRUE(got == expected) << got.size() << " bytes where " << expected.size() << " were due";
  const std::string said = qortest::ReadWholeFile(root_ / "out");
  if (c.says) EXPECT_NE(said.find(c.says + name), std::string::npos) << said;
  else EXPECT_EQ(said, "");
  EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, OutputIntoStandardError,
    ::testing::Values(
        StandardErrorOutput{"terraingen into /dev/stderr", QOR_TOOL_TERRAINGEN, "--samples 33 --cells 2 --size 64",
                            "/dev/stderr", false, "terraingen: wrote "},
        StandardErrorOutput{"terraingen into /dev/fd/2", QOR_TOOL_TERRAINGEN, "--samples 33 --cells 2 --size 64",
                            "/dev/fd/2", false, "terraingen: wrote "},
        StandardErrorOutput{"terraingen into /proc/self/fd/2 with standard output the same file",
                            QOR_TOOL_TERRAINGEN, "--samples 33 --cells 2 --size 64", "/proc/self/fd/2", true,
                            nullptr},
        StandardErrorOutput{"vehicleeditor into a link to /dev/stderr", QOR_TOOL_VEHICLEEDITOR, "", "link", false,
                            "vehicleeditor: "}
#ifdef QOR_TOOL_VEHICLEEDITORWINDOW
        ,
        StandardErrorOutput{"vehicleeditorwindow into /dev/stderr", QOR_TOOL_VEHICLEEDITORWINDOW,
                            "--tab AI --frames 1 --screenshot", "/dev/stderr", false, "vehicleeditorwindow: wrote "}
#endif
        ),
    qortest::NameFromWhat());

// A name of another process's descriptor is not the tool's to replace: a
// file behind it (that process's log) is refused with the reason and stays
// the same file with the same bytes, before any work.
// modelexport's usage names every file a run writes, found by listing the
// folders it wrote into.
TEST_F(ToolProcess, ModelExportsUsageNamesEveryFileItWrites) {
  const ToolRun help = Start(QOR_TOOL_MODELEXPORT, "--help");
  ASSERT_EQ(help.code, 0);
  fs::create_directories(work_ / "base");
  const ToolRun r = Start(QOR_TOOL_MODELEXPORT, "--quiet base/models base/textures");
  ASSERT_EQ(r.code, 0) << r.err;
  std::set<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(work_))
    if (e.is_regular_file()) written.insert(e.path().filename().string());
  EXPECT_GE(written.size(), 5u);
  for (const std::string& name : written)
    EXPECT_NE(help.out.find(name), std::string::npos) << name << " is not named in:\n" << help.out;
}

TEST_F(ToolProcess, AnotherProcesssDescriptorOfAFileIsRefused) {
  std::ofstream(work_ / "its.log") << "its log\n";
  struct stat before {};
  ASSERT_EQ(stat((work_ / "its.log").c_str(), &before), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int log = open((work_ / "its.log").c_str(), O_WRONLY | O_APPEND);
    if (log < 0 || dup2(log, 40) < 0) _exit(1);
    pause();
    _exit(0);
  }
  const std::string name = "/proc/" + std::to_string(holder) + "/fd/40";
  while (!fs::exists(name)) {
    ASSERT_EQ(waitpid(holder, nullptr, WNOHANG), 0) << "the holder ended before it held its log";
    usleep(1000);
  }
  const ToolRun r = Start(QOR_TOOL_TERRAINGEN, "--samples 33 --cells 2 --size 64 " + name);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "terraingen: cannot write " + name +
                       ": it is another process's open file, which only that process may write\n");
  struct stat after {};
  ASSERT_EQ(stat((work_ / "its.log").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(qortest::ReadWholeFile(work_ / "its.log"), "its log\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 1);
}

// A named pipe without a reader is opened before the work: the tool says it
// waits for a reader, and once one comes it builds and writes its bytes.
TEST_F(ToolProcess, APipeWithoutAReaderIsWaitedForBeforeTheWork) {
  const std::string arguments = "--quiet --samples 33 --cells 2 --size 64 ";
  ASSERT_EQ(Start(QOR_TOOL_TERRAINGEN, arguments + "'" + (root_ / "plain.bin").string() + "'").code, 0);
  const std::string expected = qortest::ReadWholeFile(root_ / "plain.bin");
  ASSERT_EQ(mkfifo((work_ / "pipe").c_str(), 0600), 0);
  ToolRun r;
  std::thread tool([&] { r = Start(QOR_TOOL_TERRAINGEN, arguments + "pipe"); });
  const std::string says = "terraingen: pipe is a pipe with no reader: waiting for one";
  // Said at once; a minute at most, however loaded the machine.
  for (int tries = 0; tries < 600 && qortest::ReadWholeFile(root_ / "err").find(says) == std::string::npos; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(qortest::ReadWholeFile(root_ / "err").find(says), std::string::npos) << "nothing said while waiting";
  const std::string got = qortest::ReadWholeFile(work_ / "pipe");
  tool.join();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(got == expected) << got.size() << " bytes where " << expected.size() << " were written";
  EXPECT_TRUE(fs::is_fifo(work_ / "pipe"));
}

// A base folder that is a loop of links is named with the reason, exit code
// 1, and nothing is made.
TEST_F(ToolProcess, AFolderThatIsALoopOfLinksIsNamed) {
  fs::create_symlink("loop", work_ / "loop");
  for (const auto& [tool, name] : {std::pair{QOR_TOOL_DEMOWORLD, "demoworld"}, {QOR_TOOL_MODELEXPORT, "modelexport"}}) {
    const ToolRun r = Start(tool, "--quiet loop");
    EXPECT_EQ(r.code, 1) << name << ": " << r.err;
    EXPECT_NE(r.err.find(std::string(name) + ": cannot make the folder loop: Too many levels of symbolic links"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 1) << name;
  }
}

using qortest::MarkInode;

// The tool and the libraries of the build it loads, copied into folder: a
// user the test runs it as may be shut out of the build tree (a clone in a
// home folder only its owner may enter) but not out of the test's own folder.
// The tool finds the copied libraries beside it first. The copy's path; ""
// when the libraries cannot be listed or copied.
std::string CopyWithItsLibraries(const fs::path& tool, const fs::path& folder) {
  const std::string list = "ldd '" + tool.string() + "'";
  FILE* ldd = popen(list.c_str(), "r");
  if (!ldd) return "";
  std::string said;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, ldd)) > 0;) said.append(chunk, n);
  if (pclose(ldd) != 0) return "";
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path builds = tool.parent_path();
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);) {
    // "libqorTerrain.so => /path/to/build/bin/libqorTerrain.so (0x...)"
    const size_t arrow = line.find("=> ");
    if (arrow == std::string::npos) continue;
    const fs::path library = line.substr(arrow + 3, line.rfind(" (") - arrow - 3);
    if (library.parent_path() != builds) continue;  // the system's own libraries stay where they are
    if (!fs::copy_file(library, folder / library.filename(), ec)) return "";
  }
  const fs::path copy = folder / tool.filename();
  if (!fs::copy_file(tool, copy, ec)) return "";
  return copy.string();
}

// A user who may write the output file but not its folder is told that the
// folder refuses (a save makes its names there), and one who may write the
// folder but not the file is told the file's own reason; either way before
// the build, and the file is left as it was.
TEST_F(ToolProcess, TheFolderIsNamedWhenItIsWhatRefusesTheSave) {
  if (geteuid() != 0) GTEST_SKIP() << "runs the tool as another user, which only the superuser may";
  constexpr uid_t kNobody = 65534;
  const std::string asNobody = "--reuid=65534 --regid=65534 --clear-groups ";
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  const std::string tool = CopyWithItsLibraries(QOR_TOOL_TERRAINGEN, root_ / "tool");
  ASSERT_NE(tool, "") << "terraingen and its libraries could not be copied into " << root_;
  if (std::system(("setpriv " + asNobody + "test -x '" + tool + "'").c_str()) != 0)
    GTEST_SKIP() << "user " << kNobody << " cannot reach the test's folder " << root_
                 << " (a folder above it, the temporary folder's, shuts it out)";
  struct Case {
    const char* what;
    bool folderTheUsers, fileTheUsers;
    bool folderNamed;
  };
  for (const Case& c : {Case{"a folder it may not write", false, true, true},
                        Case{"a file it may not write", true, false, false}}) {
    SCOPED_TRACE(c.what);
    const fs::path folder = root_ / "locked";
    fs::remove_all(folder);
    fs::create_directory(folder);
    const fs::path file = folder / "out.qorTerrain";
    std::ofstream(file) << "kept";
    ASSERT_EQ(chown(folder.c_str(), c.folderTheUsers ? kNobody : 0, c.folderTheUsers ? kNobody : 0), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(file.c_str(), c.fileTheUsers ? kNobody : 0, c.fileTheUsers ? kNobody : 0), 0);
    ASSERT_EQ(chmod(file.c_str(), c.fileTheUsers ? 0644 : 0444), 0);
    const ToolRun r = Start("setpriv", asNobody + "'" + tool + "' --samples 33 '" + file.string() + "'");
    EXPECT_EQ(r.code, 1) << r.err;
    const std::string folderSays = "terraingen: cannot write " + file.string() + ": its folder " +
                                   folder.string() + " cannot be written: Permission denied";
    const std::string fileSays = "terraingen: cannot write " + file.string() + ": Permission denied";
    EXPECT_NE(r.err.find(c.folderNamed ? folderSays : fileSays), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(qortest::ReadWholeFile(file), "kept");
  }
}

// An output file marked immutable or append-only, or a new one in a folder
// so marked, is refused before the build (no stage of it is shown), the mark
// that refuses it named, and nothing is left in the folder.
TEST_F(ToolProcess, AnOutputThatCannotBeReplacedIsRefusedBeforeTheWork) {
  struct Case {
    const char* what;
    bool folder;  // the mark is on the output's folder (a new name in it), else on the output
    int mark;
    const char* says;
  };
  const Case cases[] = {
      {"an immutable file", false, FS_IMMUTABLE_FL, "it is marked immutable (chattr +i), which lets no one change it"},
      {"an append-only file", false, FS_APPEND_FL,
       "it is marked append-only (chattr +a), which lets no one write it but at its end"},
      {"a folder marked append-only", true, FS_APPEND_FL,
       "its folder FOLDER will not let the written file take that name (it is marked append-only (chattr +a), which "
       "lets no one rename or remove a name in it)"},
      {"a folder marked immutable", true, FS_IMMUTABLE_FL,
       "its folder FOLDER will not let the written file take that name (it is marked immutable (chattr +i), which "
       "lets no one add, rename or remove a name in it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = work_ / "marked";
    fs::create_directory(folder);
    const fs::path output = folder / (c.folder ? "new.qorTerrain" : "old.qorTerrain");
    if (!c.folder) std::ofstream(output) << "old";
    const fs::path marked = c.folder ? folder : output;
    if (!MarkInode(marked, c.mark, true))
      GTEST_SKIP() << "this file system, or this user, cannot mark a file or folder so (chattr needs a file system "
                      "that keeps the marks, and the superuser)";
    const ToolRun r = Start(QOR_TOOL_TERRAINGEN, "--samples 33 --cells 2 --size 64 '" + output.string() + "'");
    MarkInode(marked, c.mark, false);
    EXPECT_EQ(r.code, 1);
    // That alone: no stage of the build was shown.
    std::string says = c.says;
    if (const size_t at = says.find("FOLDER"); at != std::string::npos) says.replace(at, 6, folder.string());
    EXPECT_EQ(r.err, "terraingen: cannot write " + output.string() + ": " + says + ": Operation not permitted\n");
    EXPECT_EQ(r.out, "");
    if (!c.folder) {
      EXPECT_EQ(qortest::ReadWholeFile(output), "old");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), c.folder ? 0 : 1);
    fs::remove_all(folder);
  }
}

// Two runs writing one output at once leave the whole output of one of them,
// and nothing else.
TEST_F(ToolProcess, TwoRunsWritingOneOutputLeaveOneWholeOutput) {
  const std::string tool = std::string("'") + QOR_TOOL_TERRAINGEN + "' --quiet --samples 33 --cells 2 --size 64";
  ASSERT_EQ(std::system((tool + " --seed 1 '" + (root_ / "one").string() + "'").c_str()), 0);
  ASSERT_EQ(std::system((tool + " --seed 2 '" + (root_ / "two").string() + "'").c_str()), 0);
  const std::string one = qortest::ReadWholeFile(root_ / "one"), two = qortest::ReadWholeFile(root_ / "two");
  ASSERT_NE(one, two);
  for (int round = 0; round < 5; ++round) {
    const std::string command = "cd '" + work_.string() + "' && " + tool + " --seed 1 both & a=$!; " + tool +
                                " --seed 2 '" + work_.string() + "/both' & b=$!; wait $a && wait $b";
    EXPECT_EQ(std::system(command.c_str()), 0) << round;
    const std::string both = qortest::ReadWholeFile(work_ / "both");
    EXPECT_TRUE(both == one || both == two) << "round " << round << ": " << both.size() << " bytes of neither run";
    EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 1) << round;
    fs::remove(work_ / "both");
  }
}

// One output named twice, also through a link, is a wrong argument: nothing
// is written and the file named stays as it was.
TEST_F(ToolProcess, OneOutputNamedTwiceIsAWrongArgument) {
  struct Twice {
    const char* tool;
    const char* arguments;
  };
  const Twice cases[] = {
      {QOR_TOOL_FONTGEN, "FONT keep.cpp keep.cpp"},
      {QOR_TOOL_FONTGEN, "FONT keep.cpp link.cpp"},
      {QOR_TOOL_FONTGEN, "FONT dangling.cpp {ROOT}/work/new.cpp"},
      {QOR_TOOL_GUIFONTGEN, "FONT 16 keep.txt keep.txt"},
      {QOR_TOOL_GUIFONTGEN, "FONT 16 keep.txt ./sub/../keep.txt"},
      {QOR_TOOL_GUIFONTGEN, "FONT 16 new.tga dangling.tga"},
  };
  std::ofstream(work_ / "keep.cpp") << "kept";
  std::ofstream(work_ / "keep.txt") << "kept";
  fs::create_directory(work_ / "sub");
  fs::create_symlink("keep.cpp", work_ / "link.cpp");
  fs::create_symlink("new.cpp", work_ / "dangling.cpp");  // links to files not made yet
  fs::create_symlink("new.tga", work_ / "dangling.tga");
  const auto before = FilesUnder(root_);
  for (const Twice& c : cases) {
    const std::string arguments = Expand(c.arguments, root_);
    const ToolRun r = Start(c.tool, arguments);
    EXPECT_EQ(r.code, 2) << arguments << ": " << r.err;
    EXPECT_NE(r.err.find("must be two files"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    std::map<std::string, std::string> after = FilesUnder(root_);
    after.erase("err"), after.erase("out");
    EXPECT_EQ(after, before) << arguments;
  }
}

// A value out of its range is named with the range.
struct WrongValue {
  std::string what;
  const char* tool;
  const char* arguments;
  const char* says;
};
void PrintTo(const WrongValue& c, std::ostream* os) { *os << c.what; }

class ToolWrongValue : public ToolProcess, public ::testing::WithParamInterface<WrongValue> {};

TEST_P(ToolWrongValue, IsNamedWithItsRange) {
  const WrongValue& c = GetParam();
  const ToolRun r = Start(c.tool, Expand(c.arguments, root_));
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(NothingWritten());
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ToolWrongValue,
    ::testing::Values(WrongValue{"guifontgen pixel size", QOR_TOOL_GUIFONTGEN, "FONT 65 a.tga a.txt",
                                 "guifontgen: PIXELSIZE takes a number from 4 to 64, not '65'"},
                      WrongValue{"terraingen samples", QOR_TOOL_TERRAINGEN, "--samples 2 t.qorTerrain",
                                 "terraingen: --samples takes a number from 3 to 4097, not '2'"},
                      WrongValue{"terraingen seed", QOR_TOOL_TERRAINGEN, "--seed 1x t.qorTerrain",
                                 "terraingen: --seed takes a number from 0 to 2147483647, not '1x'"},
                      WrongValue{"terraingen road", QOR_TOOL_TERRAINGEN, "--road up t.qorTerrain",
                                 "terraingen: --road takes open or closed, not 'up'"},
                      WrongValue{"terraingen value missing", QOR_TOOL_TERRAINGEN, "t.qorTerrain --cells",
                                 "terraingen: --cells needs its value, a number from 1 to 1024"},
                      WrongValue{"terraingen cells too wide", QOR_TOOL_TERRAINGEN, "--size 1024 --cells 2 t.qorTerrain",
                                 "terraingen: cells of 512 units are too wide (SIZE / CELLS is at most 255)"}),
    qortest::NameFromWhat());

// --quiet: a good run prints nothing on either stream, the terrain builder's
// closing message box included, which the tool answers itself; without it
// that box is printed (it stays in the engine's builder). The demo world
// makes its folders.
struct QuietRun {
  std::string what;
  const char* tool;
  const char* arguments;  // "--quiet" is added
  const char* writes;     // a file the run writes in its folder
  const char* loudSays;   // on standard error without --quiet (null: nothing)
  const char* models;     // a folder given the sample models first (null: none)
};
void PrintTo(const QuietRun& c, std::ostream* os) { *os << c.what; }

class ToolQuiet : public ToolProcess, public ::testing::WithParamInterface<QuietRun> {};

TEST_P(ToolQuiet, PrintsNothingOnAGoodRun) {
  const QuietRun& c = GetParam();
  if (c.models) {
    ASSERT_NO_FATAL_FAILURE(ExportModels(c.models));
  }
  const ToolRun quiet = Start(c.tool, Expand(c.arguments, root_) + " --quiet");
  EXPECT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(fs::is_regular_file(work_ / c.writes)) << c.writes;
  if (!c.loudSays) return;
  const ToolRun loud = Start(c.tool, Expand(c.arguments, root_));
  EXPECT_EQ(loud.code, 0) << loud.err;
  EXPECT_NE(loud.err.find(c.loudSays), std::string::npos) << loud.err;
}

std::vector<QuietRun> QuietRuns() {
  std::vector<QuietRun> runs = {
      {"fontgen", QOR_TOOL_FONTGEN, "FONT font.cpp font.dds", "font.dds", nullptr, nullptr},
      {"guifontgen", QOR_TOOL_GUIFONTGEN, "FONT 12 font.tga font.txt", "font.txt", nullptr, nullptr},
      {"modelexport", QOR_TOOL_MODELEXPORT, "models", "models/tree.qorModel", nullptr, nullptr},
      {"terraingen", QOR_TOOL_TERRAINGEN, "--samples 33 --cells 2 --size 64 t.qorTerrain", "t.qorTerrain",
       "qorTerrain: Complete", nullptr},
      {"demoworld in a folder with only its models", QOR_TOOL_DEMOWORLD, "base", "base/__worlds/demo.qorWorld",
       "qorTerrain: Complete", "base"},
      {"vehicleeditor", QOR_TOOL_VEHICLEEDITOR, "v.qorVehicles", "v.qorVehicles", nullptr, nullptr}};
#ifdef QOR_TOOL_VEHICLEEDITORWINDOW
  runs.push_back(
      {"vehicleeditorwindow", QOR_TOOL_VEHICLEEDITORWINDOW, "--tab AI --screenshot ai.png", "ai.png", nullptr,
       nullptr});
#endif
  return runs;
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolQuiet, ::testing::ValuesIn(QuietRuns()), qortest::NameFromWhat());

// A 24-bit uncompressed bitmap read back on its own: its texels as 0xRRGGBB,
// row by row from the top; empty when the file is not such a bitmap.
struct Bitmap {
  int width = 0, height = 0;
  std::vector<uint32_t> texels;
  uint32_t At(int x, int y) const { return texels[size_t(y) * size_t(width) + size_t(x)]; }
};

Bitmap ReadBmp(const std::string& bytes) {
  auto u16 = [&bytes](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  Bitmap b;
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || u16(28) != 24 || u32(30) != 0) return b;
  const int width = int32_t(u32(18)), height = int32_t(u32(22)), rows = height < 0 ? -height : height;
  const size_t pitch = (size_t(width) * 3 + 3) / 4 * 4, data = u32(10);
  if (width <= 0 || rows <= 0 || data + pitch * size_t(rows) > bytes.size()) return b;
  b.width = width, b.height = rows;
  b.texels.resize(size_t(width) * size_t(rows));
  for (int y = 0; y < rows; ++y) {
    // Rows run bottom-up unless the height is negative.
    const size_t line = data + pitch * size_t(height < 0 ? y : rows - 1 - y);
    for (int x = 0; x < width; ++x) {
      const size_t at = line + size_t(x) * 3;
      b.texels[size_t(y) * size_t(width) + size_t(x)] =
          uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16;
    }
  }
  return b;
}

// The demo world's ground, road and water textures repeat over their surfaces:
// a column or row that is flat, or a copy of the one beside it (across the
// texture's edge too, where the next repeat begins), shows as a line at every
// repeat. On the grass no column or row of the detail texture stands out from
// the others by its mean brightness either.
TEST_F(ToolProcess, DemoWorldTexturesHaveNoFlatOrRepeatedLines) {
  ASSERT_NO_FATAL_FAILURE(ExportModels("base"));
  const ToolRun r = Start(QOR_TOOL_DEMOWORLD, "base --quiet");
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* name : {"detail.bmp", "road.bmp", "water.bmp"}) {
    SCOPED_TRACE(name);
    const Bitmap b = ReadBmp(qortest::ReadWholeFile(work_ / "base" / "textures" / name));
    ASSERT_GT(b.width, 1);
    ASSERT_GT(b.height, 1);
    // Line i of a direction: its texels in order.
    auto line = [&b](bool column, int i) {
      std::vector<uint32_t> t;
      for (int k = 0; k < (column ? b.height : b.width); ++k) t.push_back(column ? b.At(i, k) : b.At(k, i));
      return t;
    };
    for (bool column : {true, false}) {
      const int lines = column ? b.width : b.height;
      const char* kind = column ? "column " : "row ";
      for (int i = 0; i < lines; ++i) {
        const std::vector<uint32_t> here = line(column, i), next = line(column, (i + 1) % lines);
        EXPECT_GT(std::set<uint32_t>(here.begin(), here.end()).size(), 1u) << kind << i << " is flat";
        EXPECT_NE(here, next) << kind << i << " and the next are alike";
      }
      if (std::string(name) != "detail.bmp") continue;
      // The detail texture is grey: its blue channel is its brightness.
      std::vector<double> mean(size_t(lines), 0.0);
      double all = 0;
      for (int i = 0; i < lines; ++i) {
        for (uint32_t t : line(column, i)) mean[size_t(i)] += double(t & 0xFF);
        mean[size_t(i)] /= double(column ? b.height : b.width);
        all += mean[size_t(i)] / lines;
      }
      for (int i = 0; i < lines; ++i)
        EXPECT_NEAR(mean[size_t(i)], all, 8.0) << kind << i << " stands out from the texture's mean brightness";
    }
  }
}

// The regular files under a folder, as paths relative to it.
std::set<std::string> RegularFilesUnder(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files.insert(fs::relative(e.path(), folder).string());
  return files;
}

// demoworld takes the trees' model from the base folder it is given, never
// from the program's own base folder (which holds one): a base folder without
// it, or with a file there that is no model, fails naming it and writes no
// world, and a base folder with another model there gives another world.
TEST_F(ToolProcess, DemoWorldTakesItsModelsFromItsBaseFolder) {
  {
    SCOPED_TRACE("a new folder");
    const ToolRun r = Start(QOR_TOOL_DEMOWORLD, "--quiet base");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("demoworld: there is no base/models/tree.qorModel (the trees' model; modelexport "
                         "base/models writes it)"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_empty(work_)) << "a folder left by the failed run";
  }
  {
    SCOPED_TRACE("a folder in the model's place");
    fs::create_directories(work_ / "folder" / "models" / "tree.qorModel");
    const ToolRun r = Start(QOR_TOOL_DEMOWORLD, "--quiet folder");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("demoworld: folder/models/tree.qorModel is a folder, not a model file (the trees' model)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(RegularFilesUnder(work_), std::set<std::string>{});
  }
  {
    SCOPED_TRACE("a file that is no model");
    fs::create_directories(work_ / "cut" / "models");
    std::ofstream(work_ / "cut" / "models" / "tree.qorModel") << "not a model";
    const ToolRun r = Start(QOR_TOOL_DEMOWORLD, "--quiet cut");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("demoworld: cut/models/tree.qorModel cannot be read as a model"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(work_ / "cut" / "__worlds" / "demo.qorWorld"));
  }
  // The sample models, and the same with the gun in the tree's place.
  ASSERT_NO_FATAL_FAILURE(ExportModels("trees"));
  ASSERT_NO_FATAL_FAILURE(ExportModels("guns"));
  fs::copy_file(work_ / "guns" / "models" / "gun.qorModel", work_ / "guns" / "models" / "tree.qorModel",
                fs::copy_options::overwrite_existing);
  for (const char* base : {"trees", "guns"}) {
    const ToolRun r = Start(QOR_TOOL_DEMOWORLD, std::string("--quiet ") + base);
    ASSERT_EQ(r.code, 0) << base << ": " << r.err;
  }
  const std::string trees = qortest::ReadWholeFile(work_ / "trees" / "__worlds" / "demo.qorWorld");
  const std::string guns = qortest::ReadWholeFile(work_ / "guns" / "__worlds" / "demo.qorWorld");
  EXPECT_GT(trees.size(), 1000000u);
  EXPECT_GT(guns.size(), 1000000u);
  EXPECT_NE(trees, guns) << "the worlds of two base folders with different models";
}

#ifdef QOR_TOOL_VEHICLEEDITORWINDOW
// Nothing would ever close its window: without a frame count it stops at once.
TEST_F(ToolProcess, EditorWindowWithoutADisplayNeedsAFrameCount) {
  const ToolRun r = Start(QOR_TOOL_VEHICLEEDITORWINDOW, "--tab VPhysic");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("vehicleeditorwindow: no display"), std::string::npos) << r.err;
  // The arguments are checked before the display: a tab it has not is named.
  const ToolRun tab = Start(QOR_TOOL_VEHICLEEDITORWINDOW, "--tab foo");
  EXPECT_EQ(tab.code, 2);
  EXPECT_EQ(tab.err.find("vehicleeditorwindow: --tab foo names no tab"), 0u) << tab.err;
  EXPECT_EQ(tab.err.find("no display"), std::string::npos) << tab.err;
  for (const char* frames : {"0", "-3", "many", "3x"}) {
    const ToolRun wrong = Start(QOR_TOOL_VEHICLEEDITORWINDOW, std::string("--frames ") + frames);
    EXPECT_EQ(wrong.code, 2) << frames;
    EXPECT_NE(wrong.err.find("--frames takes a number from 1 to 100000"), std::string::npos)
        << frames << ": " << wrong.err;
  }
  EXPECT_EQ(Start(QOR_TOOL_VEHICLEEDITORWINDOW, "--tab").code, 2);  // a value missing
  EXPECT_TRUE(NothingWritten());
}

// A screenshot's name says its format: a PNG or a binary PPM of the same
// frame, and any other name is a wrong argument that names the two.
TEST_F(ToolProcess, EditorWindowWritesThePictureItsNameSays) {
  for (const char* name : {"shot.jpg", "shot", "shot.png.txt"}) {
    const ToolRun r = Start(QOR_TOOL_VEHICLEEDITORWINDOW, std::string("--frames 1 --screenshot ") + name);
    EXPECT_EQ(r.code, 2) << name;
    EXPECT_NE(r.err.find(std::string("--screenshot takes a file name ending in .png (a PNG picture) or .ppm (a "
                                     "binary PPM), not '") + name + "'"),
              std::string::npos)
        << r.err;
  }
  EXPECT_TRUE(NothingWritten());
  for (const char* name : {"shot.png", "shot.PPM"})
    EXPECT_EQ(Start(QOR_TOOL_VEHICLEEDITORWINDOW, std::string("--tab AI --frames 1 --quiet --screenshot ") +
                                                      (root_ / name).string())
                  .code,
              0)
        << name;
  const std::string png = qortest::ReadWholeFile(root_ / "shot.png");
  const std::string ppm = qortest::ReadWholeFile(root_ / "shot.PPM");
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()), int(png.size()),
                                                &w, &h, &channels, 3);
  ASSERT_NE(pixels, nullptr) << "not a PNG";
  const std::string rgb(reinterpret_cast<const char*>(pixels), size_t(w) * size_t(h) * 3);
  stbi_image_free(pixels);
  const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  ASSERT_EQ(ppm.compare(0, header.size(), header), 0) << ppm.substr(0, 20);
  EXPECT_TRUE(ppm.substr(header.size()) == rgb) << "the PPM holds another picture than the PNG";
}

// A tab it has not, or a name two tabs share, is a wrong argument that lists
// the tabs; each tab is reached by its name, or its name and object, and
// each shows a page of its own.
TEST_F(ToolProcess, EditorWindowReachesEveryTabByNameAndRefusesOthers) {
  const char* const kTabs = "the tabs: AI, Tab1/Engine, VPhysic, Tab1/Vehicle";
  for (const char* wrong : {"NoSuchTab", "Tab1", "Tab1/Nothing"}) {
    const ToolRun r = Start(QOR_TOOL_VEHICLEEDITORWINDOW, std::string("--frames 1 --tab ") + wrong);
    EXPECT_EQ(r.code, 2) << wrong;
    EXPECT_NE(r.err.find(std::string("--tab ") + wrong + " names"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(kTabs), std::string::npos) << r.err;
  }
  std::set<std::string> pictures;
  const char* const names[] = {"ai", "TAB1/engine", "VPhysic", "Tab1/Vehicle"};
  for (size_t i = 0; i < 4; ++i) {
    const fs::path picture = root_ / ("tab" + std::to_string(i) + ".png");
    const ToolRun r =
        Start(QOR_TOOL_VEHICLEEDITORWINDOW, std::string("--tab ") + names[i] + " --screenshot " + picture.string());
    EXPECT_EQ(r.code, 0) << names[i] << ": " << r.err;
    EXPECT_EQ(r.out, "vehicleeditorwindow: wrote " + picture.string() + "\n");
    pictures.insert(qortest::ReadWholeFile(picture));
  }
  EXPECT_EQ(pictures.size(), 4u) << "two names showed the same tab";
  EXPECT_TRUE(NothingWritten());
}
#endif

}  // namespace
