// A tool that fails on the way, after its checks (a model that cannot be read,
// a disk that fills), leaves every file it was to write as it was, byte for
// byte, and no folder it made. terraingen states what it writes within a
// quarter of the file (over seeds 1 to 9 too), names its exact size before it
// writes, and a folder with room for the file is never refused. demoworld
// names what stands in its model's place, or the model reader's reason. A tool whose standard error
// is closed says why it failed on standard output; with no stream left to say
// it, it ends with exit code 3.
//
// The small disks are tmpfs mounts in a mount namespace of the run's own
// (unshare), gone with it; where that cannot be made the cases skip.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
#include "tool_run_fixture.h"

namespace fs = std::filesystem;

namespace {

using qortooltest::Changed;
using qortooltest::EntriesUnder;
using qortooltest::FilesUnder;
using qortooltest::Ran;
using qortooltest::ToolRunFixture;

// ---- a failure on the way ---------------------------------------------------------------------

// Every file demoworld writes under its base folder, and every file
// modelexport writes given the folders "models" and "textures".
const std::vector<std::string> kDemoWorldFiles = {
    "models/defshadow.dds", "textures/detail.bmp", "textures/water.bmp", "textures/road.bmp",
    "textures/sun.bmp",     "textures/flares.bmp", "textures/earth.bmp", "__worlds/demo.qorWorld"};
const std::vector<std::string> kModelExportFiles = {
    "models/cube.bmp",      "models/glow.bmp",     "models/blast.bmp",    "models/cube.qorModel",
    "models/hull.qorModel", "models/gun.qorModel", "models/tree.qorModel", "textures/vpointer.dds"};
// No file there before the run: every folder it needs is new.
const std::vector<std::string> kNoFiles;

struct FailedRun {
  std::string what;
  const char* tool;
  std::string arguments;
  // What stands at base/models/tree.qorModel before the run.
  enum Model { kNoModel, kSampleModels, kBrokenModel, kEmptyModel, kPipeModel, kLoopModel, kFolderModel } model;
  const std::vector<std::string>* files;  // under "base"
  size_t disk;                            // bytes of the small disk it runs on; 0: the test's folder
  const char* says;
};
void PrintTo(const FailedRun& c, std::ostream* os) { *os << c.what; }

class FailedToolRun : public ToolRunFixture, public ::testing::WithParamInterface<FailedRun> {
 protected:
  // What the case puts at base/models/tree.qorModel.
  void PutModel(FailedRun::Model model) const {
    const fs::path models = start_ / "base" / "models", tree = models / "tree.qorModel";
    if (model != FailedRun::kNoModel) fs::create_directories(models);
    switch (model) {
      case FailedRun::kNoModel: break;
      case FailedRun::kSampleModels: ASSERT_NO_FATAL_FAILURE(ExportModels("base")); break;
      case FailedRun::kBrokenModel: Sentinels("base", {"models/tree.qorModel"}); break;
      case FailedRun::kEmptyModel: std::ofstream{tree}; break;
      case FailedRun::kPipeModel: ASSERT_EQ(mkfifo(tree.c_str(), 0644), 0); break;
      case FailedRun::kLoopModel: fs::create_symlink("tree.qorModel", tree); break;
      case FailedRun::kFolderModel: fs::create_directory(tree); break;
    }
  }
};

// Sentinels under every name the tool writes (or none: every folder it needs
// is new); the run fails on its way (the model read after the checks, or a
// disk that fills while the files are written) and every sentinel is there as
// it was, with no other file and no new folder.
TEST_P(FailedToolRun, LeavesEveryFileItWritesAsItWasAndNoNewFolder) {
  const FailedRun& c = GetParam();
  if (c.disk && !SmallDisksCanBeMade()) GTEST_SKIP() << "no tmpfs can be mounted in a namespace here";
  ASSERT_NO_FATAL_FAILURE(PutModel(c.model));
  Sentinels("base", *c.files);
  const auto before = EntriesUnder(start_);
  const std::string line = std::string("'") + c.tool + "' --quiet " + c.arguments;
  const Ran r = c.disk ? RunOnSmallDisk(line, c.disk) : Run(line);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_EQ(Changed(before, EntriesUnder(c.disk ? after_ : start_)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Tools, FailedToolRun,
    ::testing::Values(
        FailedRun{"demoworld with a broken model", QOR_TOOL_DEMOWORLD, "base", FailedRun::kBrokenModel,
                  &kDemoWorldFiles, 0,
                  "demoworld: base/models/tree.qorModel cannot be read as a model: not a model file (wrong tag)\n"},
        FailedRun{"demoworld with an empty model", QOR_TOOL_DEMOWORLD, "base", FailedRun::kEmptyModel,
                  &kDemoWorldFiles, 0,
                  "demoworld: base/models/tree.qorModel cannot be read as a model: the file ends inside a record\n"},
        FailedRun{"demoworld without its model", QOR_TOOL_DEMOWORLD, "base", FailedRun::kNoModel, &kDemoWorldFiles,
                  0, "demoworld: there is no base/models/tree.qorModel"},
        // The textures (3.3 MB) fit, the world (9 MB) does not.
        FailedRun{"demoworld on a disk that fills", QOR_TOOL_DEMOWORLD, "base", FailedRun::kSampleModels,
                  &kDemoWorldFiles, 6 << 20, "No space left on device"},
        // Room for the sentinels and about half the files.
        FailedRun{"modelexport on a disk that fills", QOR_TOOL_MODELEXPORT, "base/models base/textures",
                  FailedRun::kNoModel, &kModelExportFiles, 96 << 10, "No space left on device"},
        // The folders the run makes are taken away again.
        FailedRun{"demoworld into a new base without its model", QOR_TOOL_DEMOWORLD, "base", FailedRun::kNoModel,
                  &kNoFiles, 0, "demoworld: there is no base/models/tree.qorModel"},
        FailedRun{"demoworld with a broken model and no other folder", QOR_TOOL_DEMOWORLD, "base",
                  FailedRun::kBrokenModel, &kNoFiles, 0, "demoworld: base/models/tree.qorModel cannot be read"},
        FailedRun{"demoworld into a new base on a disk that fills", QOR_TOOL_DEMOWORLD, "base",
                  FailedRun::kSampleModels, &kNoFiles, 6 << 20, "No space left on device"},
        FailedRun{"modelexport into new folders on a disk that fills", QOR_TOOL_MODELEXPORT, "models textures",
                  FailedRun::kNoModel, &kNoFiles, 48 << 10, "No space left on device"},
        // The model's kind is named: the file layer's words.
        FailedRun{"demoworld with a pipe for its model", QOR_TOOL_DEMOWORLD, "base", FailedRun::kPipeModel,
                  &kNoFiles, 0,
                  "demoworld: base/models/tree.qorModel is a named pipe, not a model file (the trees' model)\n"},
        FailedRun{"demoworld with a loop of links for its model", QOR_TOOL_DEMOWORLD, "base",
                  FailedRun::kLoopModel, &kNoFiles, 0,
                  "demoworld: base/models/tree.qorModel is a loop of symbolic links, not a model file"},
        FailedRun{"demoworld with a folder for its model", QOR_TOOL_DEMOWORLD, "base", FailedRun::kFolderModel,
                  &kNoFiles, 0, "demoworld: base/models/tree.qorModel is a folder, not a model file"}),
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

// The exact size terraingen names once it has built, before it writes, from
// "takes N UNIT (B bytes)", or "takes B bytes;" when the size is said in
// bytes already (the count is not said twice); -1 when it names none.
double BuiltSize(const std::string& said) {
  std::smatch m;
  if (!std::regex_search(said, m, std::regex("takes (?:[0-9.]+ (?:GB|MB|kB) \\(([0-9]+) bytes\\)|([0-9]+) bytes;)")))
    return -1;
  return std::stod(m[1].matched ? m[1].str() : m[2].str());
}

// Its file written where there is room; on a disk too small for it the build
// is refused before the work, stating a size within a quarter of that file;
// on a disk a page short of its room it is refused once built, before it
// writes, naming the file's exact size; on a disk with just room for it (a
// page over) the same file is written.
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

  // A page short of its room: refused after the build, naming its exact size.
  const size_t page = 4096, room = (file.size() + page - 1) / page * page + page;
  const Ran tooSmall = RunOnSmallDisk(line, room - 2 * page);
  EXPECT_EQ(tooSmall.code, 1);
  EXPECT_EQ(BuiltSize(tooSmall.err), size) << tooSmall.err;
  EXPECT_EQ(tooSmall.err.find(" bytes ("), std::string::npos) << "the count said twice: " << tooSmall.err;
  EXPECT_TRUE(FilesUnder(after_).empty());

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

// ---- terraingen over seeds ------------------------------------------------------------------------

class TerraingenSeeds : public ToolRunFixture {};

// The default build of each seed from 1 to 9 (their files hold from 18 to
// 42 MB) on a disk of 2 MB that holds an older file: before its build each
// states a size within a quarter of its file, and that it may not fit; once
// built, before it writes, it names the file's exact size and the room there
// is, writes nothing and keeps the older file. The nine run at once.
TEST_F(TerraingenSeeds, EachIsStatedWithinAQuarterAndRefusedBeforeItsWriteWhereItCannotFit) {
  if (!SmallDisksCanBeMade()) GTEST_SKIP() << "no tmpfs can be mounted in a namespace here";
  std::ofstream(start_ / "t.qorTerrain") << "an older terrain\n";
  const auto before = EntriesUnder(start_);
  std::string all;
  for (int seed = 1; seed <= 9; ++seed) {
    const std::string name = "seed" + std::to_string(seed);
    const std::string line = std::string("'") + QOR_TOOL_TERRAINGEN + "' --seed " + std::to_string(seed) +
                             " t.qorTerrain";
    all += "(" + OnSmallDisk(line, 2 << 20, name) + "; echo $? > '" + (root_ / name / "code").string() + "') & ";
  }
  ASSERT_EQ(std::system((all + "wait").c_str()), 0);
  for (int seed = 1; seed <= 9; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string name = "seed" + std::to_string(seed);
    const Ran r = Outcome(std::atoi(qortest::ReadWholeFile(root_ / name / "code").c_str()), name);
    EXPECT_EQ(r.code, 1) << r.err;
    const double stated = StatedSize(r.err), exact = BuiltSize(r.err);
    ASSERT_GT(exact, 1e6) << r.err;
    EXPECT_LE(std::abs(stated - exact), 0.25 * exact) << r.err;
    EXPECT_NE(r.err.find("t.qorTerrain; there are 2.1 MB free in "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": it may not fit\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": nothing is written, t.qorTerrain is kept as it was\n"), std::string::npos) << r.err;
    EXPECT_EQ(Changed(before, EntriesUnder(root_ / name / "after")), "");
  }
}

// ---- terraingen over a file of two names -------------------------------------------------------

// What a small disk holds beside an older terrain of two names (1 MB), for
// a build of 1025 samples (2.5 MB): the room there is, from the built file's
// size and the older file's (in pages), and what the run does.
struct LinkedRoom {
  std::string what;
  size_t (*disk)(size_t built, size_t older);  // the disk's bytes
  bool refusedBeforeBuild;                     // else refused once built, naming the exact size
  bool written;
};
void PrintTo(const LinkedRoom& c, std::ostream* os) { *os << c.what; }

class TerraingenOverTwoNames : public ToolRunFixture, public ::testing::WithParamInterface<LinkedRoom> {};

constexpr size_t kPage = 4096;
size_t Pages(size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

// A file of two names is written in place, its old content kept whole beside
// it meanwhile: the save takes room for the new content beside it, the old
// content beside it and what the file grows by. Where the disk has room for
// the new file at the least but not with the old content beside it, the
// build is refused before its work; where it has room for the built file
// alone, it is refused once built, naming its exact size, before it writes;
// either way saying that the old content is kept aside, and both names
// keep the older file with nothing else left. With room for all of it (a
// page over), the file is written and both names show it.
TEST_P(TerraingenOverTwoNames, IsWeighedWithItsOldContentKeptBesideIt) {
  const LinkedRoom& c = GetParam();
  if (!SmallDisksCanBeMade()) GTEST_SKIP() << "no tmpfs can be mounted in a namespace here";
  const std::string line =
      std::string("'") + QOR_TOOL_TERRAINGEN + "' --quiet --samples 1025 --light --road open t.qorTerrain";
  const Ran built = Run(line);
  ASSERT_EQ(built.code, 0) << built.err;
  const std::string file = qortest::ReadWholeFile(start_ / "t.qorTerrain");
  fs::remove(start_ / "t.qorTerrain");
  const std::string older(1 << 20, 'o');
  std::ofstream(start_ / "t.qorTerrain") << older;
  fs::create_hard_link(start_ / "t.qorTerrain", start_ / "t2");
  const auto before = EntriesUnder(start_);

  const Ran r = RunOnSmallDisk(line, c.disk(file.size(), older.size()));
  if (c.written) {
    EXPECT_EQ(r.code, 0) << r.err;
    const auto after = FilesUnder(after_);
    EXPECT_EQ(after.size(), 2u);
    for (const char* name : {"t.qorTerrain", "t2"}) {
      ASSERT_EQ(after.count(name), 1u) << r.err;
      EXPECT_TRUE(after.at(name) == file) << name << " does not hold the built file";
    }
    struct stat st {};
    EXPECT_TRUE(stat((after_ / "t2").c_str(), &st) == 0 && st.st_nlink == 2) << "the names are no longer one file";
    return;
  }
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("t.qorTerrain has 2 names, so its old content (1.0 MB) is kept in this user's own folder "
                       "while the new one is copied over it: "),
            std::string::npos)
      << r.err;
  if (c.refusedBeforeBuild) {
    EXPECT_NE(r.err.find(" in all at the least; there are "), std::string::npos) << r.err;
    EXPECT_EQ(BuiltSize(r.err), -1) << "refused only once built:\n" << r.err;
  } else {
    EXPECT_EQ(BuiltSize(r.err), double(file.size())) << r.err;
    EXPECT_NE(r.err.find(": nothing is written, t.qorTerrain is kept as it was\n"), std::string::npos) << r.err;
  }
  EXPECT_EQ(r.err.find("No space left on device"), std::string::npos) << r.err;
  EXPECT_EQ(Changed(before, EntriesUnder(after_)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Builds, TerraingenOverTwoNames,
    ::testing::Values(
        // 1.5 MB free: the file's least (850 kB) fits, not with the older file beside it.
        LinkedRoom{"room for its least alone", [](size_t, size_t older) { return Pages(older) + (3 << 19); }, true,
                   false},
        // Room for the built file and half a megabyte more.
        LinkedRoom{"room for the built file alone",
                   [](size_t built, size_t older) { return Pages(older) + Pages(built) + (1 << 19); }, false, false},
        // The older file, the new content beside it, the older content kept
        // beside it and what the file grows by, and a page.
        LinkedRoom{"room for the new content and the old content kept",
                   [](size_t built, size_t older) { return Pages(older) + 2 * Pages(built) + kPage; }, false, true}),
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
