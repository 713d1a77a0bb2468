// The terrain tool: terraingen writes terrain data that the library reads
// back; with --light its texture cells carry the baked light (they differ
// from the unlit cells, and sunlit and shaded texels of one ground colour
// differ) and its water is lit through the terrain shader. A build the
// machine cannot hold is refused before any work, a long build shows its
// stages on standard error, and a build stopped while it writes leaves no
// file behind.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "terrain/builder/builder_fixture.h"

namespace terraintest {
namespace {

class TerrainGen : public TerrainTest {
 protected:
  std::vector<uint8_t> Generate(const std::string& file, bool light) {
    std::string command = std::string(QOR_TERRAINGEN) + " --seed 9 --samples 65 --size 256 --cells 4 --quiet " +
                          (light ? "--light " : "") + Path(file);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadBytesOf(Path(file));
  }

  // Runs the tool through the shell (prefix before it, arguments after it);
  // its exit code, and what it wrote on standard error.
  int Run(const std::string& prefix, const std::string& arguments, std::string* err) {
    const std::string command =
        prefix + " " + QOR_TERRAINGEN + " " + arguments + " > /dev/null 2> " + Path("errors.txt");
    const int status = std::system(command.c_str());
    const std::vector<uint8_t> bytes = ReadBytesOf(Path("errors.txt"));
    std::filesystem::remove(Path("errors.txt"));
    err->assign(bytes.begin(), bytes.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The names in the test's folder.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.insert(entry.path().filename());
    return names;
  }
};

// The memory this machine has available, in bytes (0 when it is not known).
double MemAvailable() {
  std::ifstream meminfo("/proc/meminfo");
  for (std::string key; meminfo >> key;) {
    double kb = 0;
    meminfo >> kb;
    if (key == "MemAvailable:") return kb * 1024;
    meminfo.ignore(1 << 10, '\n');
  }
  return 0;
}

// The largest build (over 100 GB) is refused at once on any machine with less
// memory available, naming its estimate and what the machine has; so is a
// build of 128 cells (over 6 GB) under an address-space limit of 1 GB. Neither
// writes anything.
TEST_F(TerrainGen, ABuildTheMachineCannotHoldIsRefusedBeforeAnyWork) {
  std::string err;
  if (MemAvailable() > 0 && MemAvailable() < 100e9) {
    EXPECT_EQ(Run("", "--cells 1024 --size 100000 " + Path("huge.qorTerrain"), &err), 1);
    EXPECT_NE(err.find("terraingen: this build needs about "), std::string::npos) << err;
    EXPECT_NE(err.find(" GB of memory at its peak (and writes about "), std::string::npos) << err;
    EXPECT_NE(err.find("available (MemAvailable)"), std::string::npos) << err;
    EXPECT_EQ(err.find("qorTerrain:"), std::string::npos) << "no stage began: " << err;
  }
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's runtime cannot start under an address-space limit";
#else
  EXPECT_EQ(Run("ulimit -v 1000000 &&", "--cells 128 " + Path("big.qorTerrain"), &err), 1);
  EXPECT_NE(err.find("terraingen: this build needs about "), std::string::npos) << err;
  EXPECT_NE(err.find("the machine has 1.0 GB allowed by its address-space limit"), std::string::npos) << err;
  // A build within the limit goes on.
  EXPECT_EQ(Run("ulimit -v 1000000 &&", "--quiet --samples 33 --size 64 --cells 2 " + Path("small.qorTerrain"), &err),
            0)
      << err;
  EXPECT_EQ(Files(), std::set<std::string>{"small.qorTerrain"});
#endif
}

// The stage lines of a build in the builder's order, each stage's percentages
// rising; with --quiet none, and none for a build shorter than the interval.
TEST_F(TerrainGen, ShowsTheBuildersStagesAndHowFarEachIsUnlessQuiet) {
  const std::string build = "--samples 513 --size 512 --cells 4 --road open " + Path("t.qorTerrain");
  std::string err;
  ASSERT_EQ(Run("TERRAINGEN_PROGRESS_MS=0", build, &err), 0) << err;
  std::vector<std::pair<std::string, int>> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    const std::string start = "terraingen: qorTerrain: ";
    if (line.rfind(start, 0) != 0) continue;
    const size_t space = line.rfind(' ');
    ASSERT_EQ(line.back(), '%') << line;
    lines.push_back({line.substr(12, space - 12), std::stoi(line.substr(space + 1))});
  }
  const std::vector<std::string> stages = {
      "qorTerrain: Creating Cells...",         "qorTerrain: Tesselating cells...",
      "qorTerrain: Creating cells buffers...", "qorTerrain: Creating water surface...",
      "qorTerrain: Creating roads...",         "qorTerrain: Computing normals...",
      "qorTerrain: Creating PVSs..."};
  size_t next = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (next < stages.size() && lines[i].first == stages[next]) ++next;
    if (i > 0 && lines[i].first == lines[i - 1].first) {
      EXPECT_GE(lines[i].second, lines[i - 1].second) << lines[i].first;
    }
    EXPECT_LE(lines[i].second, 100) << lines[i].first;
  }
  EXPECT_EQ(next, stages.size()) << "stages in order, missing " << (next < stages.size() ? stages[next] : "") << "\n"
                                 << err;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().first, "qorTerrain: Creating PVSs...");
  EXPECT_EQ(lines.back().second, 100);

  ASSERT_EQ(Run("TERRAINGEN_PROGRESS_MS=0", "--quiet " + build, &err), 0) << err;
  EXPECT_EQ(err, "");
  // A build that ends within the interval shows only the builder's completion.
  ASSERT_EQ(Run("TERRAINGEN_PROGRESS_MS=600000", build, &err), 0) << err;
  EXPECT_EQ(err.find("terraingen: qorTerrain:"), std::string::npos) << err;
  EXPECT_NE(err.find("qorTerrain: Complete: Time: "), std::string::npos) << err;
}

// A build stopped (terminated, interrupted) while its output is being written
// ends as the signal ends it and leaves neither the output nor the temporary
// file it was writing.
class TerrainGenStopped : public TerrainGen, public ::testing::WithParamInterface<int> {};

TEST_P(TerrainGenStopped, WhileWritingLeavesNoFile) {
  const std::string out = Path("stopped.qorTerrain");
  const char* argv[] = {QOR_TERRAINGEN, "--quiet", "--samples", "513", "--size", "8000", "--cells", "32",
                        out.c_str(),    nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, QOR_TERRAINGEN, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // Waits until the tool holds a file of the folder open: the one it writes
  // into, whether it has a name there yet or not.
  const auto writing = [this, &pid] {
    std::error_code error;
    const std::string prefix = std::filesystem::canonical(dir_, error).string() + "/";
    try {
      for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && target.compare(0, prefix.size(), prefix) == 0) return true;
      }
    } catch (const std::filesystem::filesystem_error&) {
      // The tool closed a file while its list was read: look again.
    }
    return false;
  };
  bool seen = false;
  int status = 0;
  for (;;) {
    if (writing()) {
      seen = true;
      kill(pid, GetParam());
      break;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(seen) << "the tool ended before it wrote";
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << "status " << status;
  EXPECT_EQ(Files(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, TerrainGenStopped, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "Terminated" : "Interrupted");
                         });

TEST_F(TerrainGen, WritesTerrainDataWithBakedLight) {
  std::vector<uint8_t> plain = Generate("plain.qorTerrain", false);
  std::vector<uint8_t> lit = Generate("lit.qorTerrain", true);
  ASSERT_GT(plain.size(), size_t(kHeaderSize));
  ASSERT_EQ(plain.size(), lit.size()) << "the same terrain, only its colours differ";
  TerrainHeader h;
  DecodeRecord(h, plain.data());
  ASSERT_EQ(h.texCellCount, 16);
  EXPECT_EQ(h.waterSubdivision, 1u) << "the frame draws the water only with its subdivision flag set";
  const size_t bitmapBytes = size_t(h.texCellCount) * size_t(h.texCellWidth) * size_t(h.texCellHeight) * 3;
  std::vector<uint8_t> a(plain.begin() + kHeaderSize, plain.begin() + kHeaderSize + long(bitmapBytes));
  std::vector<uint8_t> b(lit.begin() + kHeaderSize, lit.begin() + kHeaderSize + long(bitmapBytes));
  EXPECT_NE(a, b);
  // Unlit cells hold three ground colours; lit ones many shades of them.
  std::set<uint32_t> plainColours, litColours;
  for (size_t i = 0; i < bitmapBytes; i += 3) {
    plainColours.insert(uint32_t(a[i]) | uint32_t(a[i + 1]) << 8 | uint32_t(a[i + 2]) << 16);
    litColours.insert(uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16);
  }
  EXPECT_LE(plainColours.size(), 3u);
  EXPECT_GT(litColours.size(), 50u);
  for (const std::vector<uint8_t>* bytes : {&plain, &lit}) {
    TerrainHandle t = ReadTerrain(*bytes, nullptr, bytes == &lit ? "litback.qorTerrain" : "plainback.qorTerrain");
    ASSERT_NE(t, nullptr) << qorTerrain_LastReadError();
  }
}

TEST_F(TerrainGen, RefusesBadArguments) {
  for (const char* args : {"", "--samples 2 x.qorTerrain", "--cells 0 x.qorTerrain", "--size 9999 --cells 1 x.qorTerrain",
                           "--bogus x.qorTerrain"}) {
    std::string command = std::string(QOR_TERRAINGEN) + " " + args + " > /dev/null 2>&1";
    EXPECT_NE(std::system(command.c_str()), 0) << args;
  }
}

// A save that fails (here a file size limit far below the terrain's size)
// leaves the file there before as it was, and no temporary file.
TEST_F(TerrainGen, AFailedSaveLeavesTheOldFileIntact) {
  const std::vector<uint8_t> old(40000, 0x5A);
  WriteBytes(Path("kept.qorTerrain"), old);
  const std::string command = "ulimit -f 16 && " + std::string(QOR_TERRAINGEN) +
                              " --seed 4 --samples 33 --size 128 --cells 2 --quiet " + Path("kept.qorTerrain") +
                              " 2> " + Path("errors.txt");
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadBytesOf(Path("kept.qorTerrain")), old);
  const std::vector<uint8_t> errors = ReadBytesOf(Path("errors.txt"));
  const std::string said(errors.begin(), errors.end());
  EXPECT_NE(said.find("terraingen: cannot write " + Path("kept.qorTerrain") + ": File too large"), std::string::npos)
      << said;
  for (const auto& entry : std::filesystem::directory_iterator(Path("")))
    EXPECT_TRUE(entry.path().filename() == "kept.qorTerrain" || entry.path().filename() == "errors.txt")
        << entry.path();
}

}  // namespace
}  // namespace terraintest
