// A tool that fails on the way, after its checks (a model that cannot be read,
// a disk that fills), leaves every file it was to write as it was, byte for
// byte. terraingen states what it writes within a quarter of the file, and a
// folder with room for the file is never refused. A tool whose standard error
// is closed says why it failed on standard output; with no stream left to say
// it, it ends with exit code 3.
//
// The small disks are tmpfs mounts in a mount namespace of the run's own
// (unshare), gone with it; where that cannot be made the cases skip.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct Ran {
  int code = -1;  // exit code; -1: killed by a signal
  std::string out, err;
};

// The files (not folders) under a folder, with their contents.
std::map<std::string, std::string> FilesUnder(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = qortest::ReadWholeFile(e.path());
  return files;
}

// The names of the files that differ between two sets, each with how ("made",
// "removed", "changed"); "" when they are alike.
std::string Changed(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
  std::string changed;
  for (const auto& [name, bytes] : after) {
    const auto was = before.find(name);
    if (was == before.end()) changed += name + " made; ";
    else if (was->second != bytes) changed += name + " changed; ";
  }
  for (const auto& [name, bytes] : before)
    if (!after.count(name)) changed += name + " removed; ";
  return changed;
}

// Each test has a folder of its own: "start" holds what the tool's folder
// holds before a run, "after" what it held after it; the tool runs in "work"
// (start itself), or on a small disk that starts as a copy of start.
class ToolRunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = qortest::MakeTempFolder("qortoolfail.");
    ASSERT_FALSE(root_.empty());
    fs::create_directory(start_ = root_ / "start");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the shell line `tool` in start (streams redirected as `redirect`
  // says, after standard output and error go to files).
  Ran Run(const std::string& line, const std::string& redirect = "") const {
    return Finish("cd '" + start_.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " + line + " > '" +
                  (root_ / "out").string() + "' 2> '" + (root_ / "err").string() + "' " + redirect);
  }

  // Whether a tmpfs can be mounted in a namespace of a run's own.
  static bool SmallDisksCanBeMade() {
    static const bool can = std::system("unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs /tmp' "
                                        ">/dev/null 2>&1") == 0;
    return can;
  }

  // Runs the shell line in a fresh tmpfs of `bytes` that starts with what
  // start holds; what it holds after is copied to after_.
  Ran RunOnSmallDisk(const std::string& line, size_t bytes) {
    const fs::path disk = root_ / "disk";
    fs::create_directory(disk);
    fs::remove_all(after_ = root_ / "after");
    fs::create_directory(after_);
    const std::string inner = "mount -t tmpfs -o size=" + std::to_string(bytes) + " tmpfs '" + disk.string() +
                              "' && cp -a '" + start_.string() + "/.' '" + disk.string() + "/' && cd '" +
                              disk.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " + line + " > '" +
                              (root_ / "out").string() + "' 2> '" + (root_ / "err").string() +
                              "'; code=\\$?; cp -a . '" + after_.string() + "/'; exit \\$code";
    return Finish("unshare -rm sh -c \"" + inner + "\"");
  }

  Ran Finish(const std::string& command) const {
    const int status = std::system(command.c_str());
    Ran r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = qortest::ReadWholeFile(root_ / "out");
    r.err = qortest::ReadWholeFile(root_ / "err");
    return r;
  }

  // The sample models in start/folder/models, as modelexport writes them.
  void ExportModels(const std::string& folder) const {
    fs::create_directories(start_ / folder);
    const Ran r = Run(std::string("'") + QOR_TOOL_MODELEXPORT + "' --quiet " + folder + "/models");
    ASSERT_EQ(r.code, 0) << r.err;
  }

  // A sentinel file of its own name under start/folder for each name.
  void Sentinels(const std::string& folder, const std::vector<std::string>& names) const {
    for (const std::string& name : names) {
      fs::create_directories((start_ / folder / name).parent_path());
      std::ofstream(start_ / folder / name) << "sentinel " << name << "\n";
    }
  }

  fs::path root_, start_, after_;
};

// ---- a failure on the way ---------------------------------------------------------------------

// Every file demoworld writes under its base folder, and every file
// modelexport writes (its folder "models" and the pointer texture beside it).
const std::vector<std::string> kDemoWorldFiles = {
    "models/defshadow.dds", "textures/detail.bmp", "textures/water.bmp", "textures/road.bmp",
    "textures/sun.bmp",     "textures/flares.bmp", "textures/earth.bmp", "__worlds/demo.qorWorld"};
const std::vector<std::string> kModelExportFiles = {
    "models/cube.bmp",      "models/glow.bmp",     "models/blast.bmp",    "models/cube.qorModel",
    "models/hull.qorModel", "models/gun.qorModel", "models/tree.qorModel", "textures/vpointer.dds"};

struct FailedRun {
  std::string what;
  const char* tool;
  std::string arguments;
  enum Model { kNoModel, kSampleModels, kBrokenModel, kEmptyModel } model;
  const std::vector<std::string>* files;  // under "base"
  size_t disk;                            // bytes of the small disk it runs on; 0: the test's folder
  const char* says;
};
void PrintTo(const FailedRun& c, std::ostream* os) { *os << c.what; }

class FailedToolRun : public ToolRunFixture, public ::testing::WithParamInterface<FailedRun> {};

// Sentinels under every name the tool writes; the run fails on its way (the
// model read after the checks, or a disk that fills while the files are
// written) and every sentinel is there as it was, with no other file.
TEST_P(FailedToolRun, LeavesEveryFileItWritesAsItWas) {
  const FailedRun& c = GetParam();
  if (c.disk && !SmallDisksCanBeMade()) GTEST_SKIP() << "no tmpfs can be mounted in a namespace here";
  if (c.model == FailedRun::kSampleModels) {
    ASSERT_NO_FATAL_FAILURE(ExportModels("base"));
  }
  if (c.model == FailedRun::kBrokenModel) Sentinels("base", {"models/tree.qorModel"});
  if (c.model == FailedRun::kEmptyModel) {
    fs::create_directories(start_ / "base" / "models");
    std::ofstream(start_ / "base" / "models" / "tree.qorModel");
  }
  Sentinels("base", *c.files);
  const auto before = FilesUnder(start_);
  const std::string line = std::string("'") + c.tool + "' --quiet " + c.arguments;
  const Ran r = c.disk ? RunOnSmallDisk(line, c.disk) : Run(line);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_EQ(Changed(before, c.disk ? FilesUnder(after_) : FilesUnder(start_)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Tools, FailedToolRun,
    ::testing::Values(
        FailedRun{"demoworld with a broken model", QOR_TOOL_DEMOWORLD, "base", FailedRun::kBrokenModel,
                  &kDemoWorldFiles, 0, "demoworld: base/models/tree.qorModel cannot be read as a model"},
        FailedRun{"demoworld with an empty model", QOR_TOOL_DEMOWORLD, "base", FailedRun::kEmptyModel,
                  &kDemoWorldFiles, 0, "demoworld: base/models/tree.qorModel cannot be read as a model"},
        FailedRun{"demoworld without its model", QOR_TOOL_DEMOWORLD, "base", FailedRun::kNoModel, &kDemoWorldFiles,
                  0, "demoworld: there is no base/models/tree.qorModel"},
        // The textures (3.3 MB) fit, the world (9 MB) does not.
        FailedRun{"demoworld on a disk that fills", QOR_TOOL_DEMOWORLD, "base", FailedRun::kSampleModels,
                  &kDemoWorldFiles, 6 << 20, "No space left on device"},
        // Room for the sentinels and about half the files.
        FailedRun{"modelexport on a disk that fills", QOR_TOOL_MODELEXPORT, "base/models", FailedRun::kNoModel,
                  &kModelExportFiles, 96 << 10, "No space left on device"}),
    qortest::NameFromWhat());

// ---- terraingen's estimate ----------------------------------------------------------------------

struct Build {
  std::string what;
  std::string options;
};
void PrintTo(const Build& c, std::ostream* os) { *os << c.what; }

class TerraingenOutput : public ToolRunFixture, public ::testing::WithParamInterface<Build> {};

// The size terraingen says it writes, from "writes about N UNIT"; -1 when it
// says none.
double StatedSize(const std::string& said) {
  std::smatch m;
  if (!std::regex_search(said, m, std::regex("writes about ([0-9.]+) (GB|MB|kB|bytes)"))) return -1;
  const double unit = m[2] == "GB" ? 1e9 : m[2] == "MB" ? 1e6 : m[2] == "kB" ? 1e3 : 1;
  return std::stod(m[1]) * unit;
}

// Its file written where there is room; on a disk too small for it the build
// is refused before the work, stating a size within a quarter of that file;
// on a disk with just room for it (a page over) the same file is written.
TEST_P(TerraingenOutput, IsStatedWithinAQuarterAndWrittenWhereThereIsRoom) {
  if (!SmallDisksCanBeMade()) GTEST_SKIP() << "no tmpfs can be mounted in a namespace here";
  const std::string line = std::string("'") + QOR_TOOL_TERRAINGEN + "' --quiet " + GetParam().options + " t.qorTerrain";
  const Ran written = Run(line);
  ASSERT_EQ(written.code, 0) << written.err;
  const std::string file = qortest::ReadWholeFile(start_ / "t.qorTerrain");
  fs::remove(start_ / "t.qorTerrain");
  const double size = double(file.size());
  ASSERT_GT(size, 1e6);

  const Ran refused = RunOnSmallDisk(line, 256 << 10);
  EXPECT_EQ(refused.code, 1);
  const double stated = StatedSize(refused.err);
  ASSERT_GT(stated, 0) << refused.err;
  EXPECT_LE(std::abs(stated - size), 0.25 * size) << "file of " << size << " bytes; " << refused.err;
  EXPECT_TRUE(FilesUnder(after_).empty());

  const size_t page = 4096, room = (file.size() + page - 1) / page * page + page;
  const Ran fits = RunOnSmallDisk(line, room);
  EXPECT_EQ(fits.code, 0) << fits.err;
  const auto after = FilesUnder(after_);
  ASSERT_EQ(after.count("t.qorTerrain"), 1u) << fits.err;
  EXPECT_TRUE(after.at("t.qorTerrain") == file) << "another file on the small disk";
}

INSTANTIATE_TEST_SUITE_P(Builds, TerraingenOutput,
                         ::testing::Values(Build{"default", ""},
                                           Build{"1025 samples lit with an open road",
                                                 "--samples 1025 --light --road open"},
                                           Build{"2049 samples lit with an open road",
                                                 "--samples 2049 --light --road open"}),
                         qortest::NameFromWhat());

// ---- standard error closed -----------------------------------------------------------------------

struct ClosedStream {
  std::string what;
  const char* tool;
  const char* arguments;  // "{ROOT}" stands for the test's folder
  const char* says;       // on standard output, standard error closed
};
void PrintTo(const ClosedStream& c, std::ostream* os) { *os << c.what; }

class ClosedStandardError : public ToolRunFixture, public ::testing::WithParamInterface<ClosedStream> {
 protected:
  std::string Expand(std::string text) const {
    for (size_t at; (at = text.find("{ROOT}")) != std::string::npos;) text.replace(at, 6, root_.string());
    if (text.rfind("FONT ", 0) == 0) text.replace(0, 4, QOR_TEST_FONT);
    return text;
  }
};

// An output it cannot write: with standard error closed the reason is on
// standard output (exit code 1); with both streams closed it ends with 3.
// Nothing is written either way.
TEST_P(ClosedStandardError, TheReasonGoesToStandardOutputOrTheCodeSaysItWasUnsaid) {
  const ClosedStream& c = GetParam();
  const std::string line = std::string("'") + c.tool + "' " + Expand(c.arguments);
  const Ran toOutput = Run(line, "2>&-");
  EXPECT_EQ(toOutput.code, 1) << toOutput.out;
  EXPECT_NE(toOutput.out.find(Expand(c.says)), std::string::npos) << toOutput.out;
  const Ran unsaid = Run(line, ">&- 2>&-");
  EXPECT_EQ(unsaid.code, 3) << unsaid.out;
  EXPECT_TRUE(FilesUnder(start_).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ClosedStandardError,
    ::testing::Values(
        ClosedStream{"terraingen into its closed standard error", QOR_TOOL_TERRAINGEN,
                     "--samples 33 --cells 2 --size 64 /dev/stderr",
                     "terraingen: cannot write /dev/stderr: Bad file descriptor"},
        ClosedStream{"terraingen into a missing folder", QOR_TOOL_TERRAINGEN,
                     "--samples 33 --cells 2 --size 64 {ROOT}/missing/t.qorTerrain",
                     "terraingen: cannot write {ROOT}/missing/t.qorTerrain: No such file or directory"},
        ClosedStream{"fontgen into a missing folder", QOR_TOOL_FONTGEN, "FONT {ROOT}/missing/f.cpp",
                     "fontgen: cannot write {ROOT}/missing/f.cpp: No such file or directory"},
        ClosedStream{"guifontgen into a missing folder", QOR_TOOL_GUIFONTGEN, "FONT 12 {ROOT}/missing/f.tga f.txt",
                     "guifontgen: cannot write {ROOT}/missing/f.tga: No such file or directory"},
        ClosedStream{"modelexport into a missing folder", QOR_TOOL_MODELEXPORT, "{ROOT}/missing/models",
                     "modelexport: cannot make the folder {ROOT}/missing/models: No such file or directory"},
        ClosedStream{"demoworld into a missing folder", QOR_TOOL_DEMOWORLD, "{ROOT}/missing/base",
                     "demoworld: cannot make the folder {ROOT}/missing/base: No such file or directory"},
        ClosedStream{"vehicleeditor into a missing folder", QOR_TOOL_VEHICLEEDITOR, "{ROOT}/missing/v.qorVehicles",
                     "vehicleeditor: cannot write {ROOT}/missing/v.qorVehicles: No such file or directory"}
#ifdef QOR_TOOL_VEHICLEEDITORWINDOW
        ,
        ClosedStream{"vehicleeditorwindow into a missing folder", QOR_TOOL_VEHICLEEDITORWINDOW,
                     "--frames 1 --screenshot {ROOT}/missing/s.png",
                     "vehicleeditorwindow: cannot write {ROOT}/missing/s.png: No such file or directory"}
#endif
        ),
    qortest::NameFromWhat());

}  // namespace
