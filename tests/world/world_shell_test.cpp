// qorShell running the demo world headless, as a child process from a private
// copy of the program folder (its libraries, the sample mission and base/).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "shell/text_count.h"
#include "support/case_name.h"
#include "support/reference_image.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A binary PPM (as the sample mission writes its snapshot) as 0xAARRGGBB
// words, top row first; empty when the file is not one.
std::vector<uint32_t> ReadPpm(const fs::path& path, int* width, int* height) {
  std::ifstream in(path, std::ios::binary);
  std::string tag;
  int maximum = 0;
  if (!(in >> tag >> *width >> *height >> maximum) || tag != "P6" || maximum != 255 || *width <= 0 || *height <= 0 ||
      *width > 4096 || *height > 4096)
    return {};
  in.get();
  std::vector<unsigned char> rgb(size_t(*width) * size_t(*height) * 3);
  if (!in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()))) return {};
  std::vector<uint32_t> argb(size_t(*width) * size_t(*height));
  for (size_t i = 0; i < argb.size(); ++i)
    argb[i] = 0xFF000000u | uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
  return argb;
}

// Pixels of the light blue sky gradient and of the plateau's lit grass.
bool Sky(uint32_t c) {
  const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  return b > 150 && b > r + 30 && b >= g;
}
bool Grass(uint32_t c) {
  const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  return g > 40 && g > r + 15 && g > b + 15;
}

// The lit olive paint of the sample hull (red close to green, little blue).
bool Hull(uint32_t c) {
  const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  return g > 60 && r * 100 > g * 70 && r * 100 < g * 105 && b * 100 < g * 75 && g - b > 30;
}


class WorldShell : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = qortest::MakeTempFolder("qorWorldShell");
    ASSERT_FALSE(folder_.empty());
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    ASSERT_TRUE(fs::exists(bin / "base" / "__worlds" / "demo.qorWorld")) << "the build writes the demo world";
    fs::copy_file(bin / "qorShell", folder_ / "qorShell");
    for (const auto& entry : fs::directory_iterator(bin))
      if (entry.path().extension() == ".so") fs::copy_file(entry.path(), folder_ / entry.path().filename());
    fs::copy(bin / "base", folder_ / "base", fs::copy_options::recursive);
    ASSERT_TRUE(fs::is_directory(bin / "QORVEPLUGINS")) << "the build places the vehicle plug-ins";
    fs::copy(bin / "QORVEPLUGINS", folder_ / "QORVEPLUGINS", fs::copy_options::recursive);
    Write("console.cfg", "console:SetLogFile shell.log\n");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }
  // The shell then runs on the test build of the platform library, whose clock
  // moves a fixed 20 ms with every presented frame: the race, and so every
  // frame, is the same on a fast and on a loaded machine.
  void UseFixedFrameTime() {
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    ASSERT_TRUE(fs::exists(bin / "libqorPlatformTest.so")) << "the test build of the platform";
    fs::copy_file(bin / "libqorPlatformTest.so", folder_ / "libqorPlatform.so", fs::copy_options::overwrite_existing);
    environment_ = "QOR_TEST_FRAME_MS=20 ";
  }
  // The demo's last frame after the given ticks on the fixed clock, in a
  // 320 x 240 window; empty when the run failed (the failure is recorded).
  std::vector<uint32_t> FixedClockFrame(int ticks, int* width, int* height) {
    UseFixedFrameTime();
    if (HasFatalFailure()) return {};
    Write("end.cfg", "Mission:Snapshot last.ppm\nMission:EndAfter " + std::to_string(ticks) + "\n");
    const int code = Run("-windowed 1 -width 320 -height 240 -world demo -sctipt end.cfg");
    EXPECT_EQ(code, 0) << qortest::ReadWholeFile(folder_ / "err.txt");
    const std::string ended = "Sample mission: ended after " + std::to_string(ticks) + " ticks";
    EXPECT_EQ(CountOf(Log(), ended), 1u) << Log();
    std::vector<uint32_t> frame = ReadPpm(folder_ / "last.ppm", width, height);
    EXPECT_FALSE(frame.empty()) << "the mission writes its last frame";
    return code == 0 ? frame : std::vector<uint32_t>{};
  }
  // Runs the shell, which a script ends; how long that takes depends on the
  // machine. Returns the exit code (-1 when it did not exit).
  int Run(const std::string& arguments) {
    const std::string command =
        "cd '" + folder_.string() + "' && " + environment_ + "./qorShell " + arguments + " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  std::string Log() { return qortest::ReadWholeFile(folder_ / "shell.log"); }
  fs::path folder_;
  std::string environment_;
};

TEST_F(WorldShell, TheDemoWorldRunsUntilTheSampleMissionEndsIt) {
  Write("end.cfg", "Mission:EndAfter 300\n");
  ASSERT_EQ(Run("-windowed 1 -width 320 -height 240 -world demo -sctipt end.cfg"), 0) << qortest::ReadWholeFile(folder_ / "err.txt");
  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "Sample mission: ended after 300 ticks"), 1u) << log;
  EXPECT_EQ(CountOf(log, "World loading failure"), 0u) << log;
  EXPECT_EQ(CountOf(log, "Can't find"), 0u) << log;
  EXPECT_EQ(CountOf(log, "not found"), 0u) << log;
  EXPECT_EQ(CountOf(log, "is absent"), 0u) << "every tab of the vehicles file has its plug-in\n" << log;
}

TEST_F(WorldShell, TheLastFrameOfTheDemoShowsTerrainSkyAndTheChasedVehicleReference) {
  // With fixed frame times the racers, and the chase camera behind the rear
  // one, stand at the same spot after 300 ticks on every run.
  int width = 0, height = 0;
  const std::vector<uint32_t> frame = FixedClockFrame(300, &width, &height);
  ASSERT_FALSE(frame.empty());
  size_t sky = 0, grass = 0, hull = 0;
  for (uint32_t c : frame) sky += Sky(c), grass += Grass(c), hull += Hull(c);
  EXPECT_GT(sky, frame.size() / 50) << "sky pixels";
  EXPECT_GT(grass, frame.size() / 200) << "grass pixels";
  EXPECT_GT(hull, frame.size() / 200) << "lit hull pixels of the chased racer";
  EXPECT_TRUE(qortest::MatchesReference("world_demo_shell", width, height, frame));
}

TEST_F(WorldShell, TheChasedRacerCrossesTheStartOfTheRingRoadReference) {
  // On the fixed clock the chased racer crosses the start of the ring road,
  // where the road's mesh closes, at tick 539 of its first lap: the road's
  // texture and its centre line run on across that seam behind the racer, as
  // everywhere else on the ring (no band of squeezed rows).
  int width = 0, height = 0;
  const std::vector<uint32_t> frame = FixedClockFrame(539, &width, &height);
  ASSERT_FALSE(frame.empty());
  size_t hull = 0;
  for (uint32_t c : frame) hull += Hull(c);
  EXPECT_GT(hull, frame.size() / 200) << "lit hull pixels of the chased racer";
  EXPECT_TRUE(qortest::MatchesReference("world_demo_seam", width, height, frame));
}

TEST_F(WorldShell, TheChaseCameraShowsTheGroundInTheLowerHalfOfTheFrame) {
  // The chase camera rides a few units above the plateau behind the racer:
  // below the horizon the frame is ground, road and racer, not the (black)
  // clear colour left where the ground's faces were turned away. On the fixed
  // clock, at another place of the ring than the reference picture's.
  int width = 0, height = 0;
  const std::vector<uint32_t> frame = FixedClockFrame(700, &width, &height);
  ASSERT_FALSE(frame.empty());
  size_t cleared = 0, ground = 0;
  for (size_t i = size_t(width) * size_t(height / 2); i < frame.size(); ++i) {
    cleared += (frame[i] & 0xFFFFFFu) == 0;
    ground += !Sky(frame[i]);
  }
  const size_t half = frame.size() - size_t(width) * size_t(height / 2);
  EXPECT_LT(cleared, half / 50) << "clear-colour pixels below the middle of the frame";
  EXPECT_GT(ground, half * 9 / 10) << "ground pixels below the middle of the frame";
}

// Where a racer stands when the run ends, as the sample mission reports it.
struct Racer {
  bool racing = false;
  int lap = 0, laps = 0;
  double centre = -1, speed = -1;
};
Racer RacerAtTheEnd(const std::string& log, const std::string& name) {
  Racer r;
  const std::string label = "Sample mission: " + name + " ";
  const size_t at = log.find(label);
  if (at == std::string::npos) return r;
  const char* line = log.c_str() + at + label.size();
  r.racing = std::sscanf(line, "racing on lap %d of %d, %lf units from the centre, %lf units a second", &r.lap,
                         &r.laps, &r.centre, &r.speed) == 4;
  if (!r.racing) std::sscanf(line, "not racing, %lf units from the centre, %lf units a second", &r.centre, &r.speed);
  return r;
}

TEST_F(WorldShell, TheRacersKeepLappingTheRingRoad) {
  // The demo's start script asks for the laps, and the mission sets them as
  // it places the racers: with one lap (the engine's default) the pilots turn
  // quiet after some 20 seconds and the racers roll off the road. On the
  // fixed clock 2,500 ticks are 50 seconds: each racer is on its third lap or
  // later, on the road (radius 44, 8 wide) at speed.
  UseFixedFrameTime();
  Write("end.cfg", "Mission:EndAfter 2500\n");
  ASSERT_EQ(Run("-windowed 1 -width 160 -height 120 -world demo -sctipt end.cfg"), 0)
      << qortest::ReadWholeFile(folder_ / "err.txt");
  const std::string log = Log();
  ASSERT_EQ(CountOf(log, "Sample mission: ended after 2500 ticks"), 1u) << log;
  // Set through the physics' export, as it is put back: no console command,
  // so nothing for the physics to report or complain of.
  EXPECT_EQ(CountOf(log, "Loop Number"), 0u) << log;
  EXPECT_EQ(CountOf(log, "Vehicle's parameters are not available"), 0u) << log;
  for (const char* name : {"racer1", "racer2"}) {
    const Racer r = RacerAtTheEnd(log, name);
    EXPECT_TRUE(r.racing) << name << "\n" << log;
    EXPECT_GE(r.lap, 3) << name;
    EXPECT_EQ(r.laps, 1000000) << name;
    EXPECT_NEAR(r.centre, 44.0, 6.0) << name;
    EXPECT_GT(r.speed, 10.0) << name;
  }
}

TEST_F(WorldShell, TheDefaultStartScriptLoadsTheDemoWorld) {
  // autoexec.cfg (base\) loads "demo"; the command-line script then ends it.
  Write("end.cfg", "Mission:EndAfter 5\n");
  ASSERT_EQ(Run("-windowed 1 -width 320 -height 240 -sctipt end.cfg"), 0) << qortest::ReadWholeFile(folder_ / "err.txt");
  EXPECT_EQ(CountOf(Log(), "Sample mission: ended after 5 ticks"), 1u) << Log();
}

TEST_F(WorldShell, ASnapshotsNameSaysItsFormat) {
  // A name that says no format the mission writes is refused, naming the two
  // it does; one ending in ".png" gets a PNG of the drawn frame (the window's
  // client area, inside the 16 x 39 frame), which replaces no link to it.
  std::ofstream(folder_ / "older.png") << "older";
  fs::create_symlink("older.png", folder_ / "last.png");
  // Names with a folder are refused saying why, each in a line of its own.
  Write("end.cfg",
        "Mission:Snapshot /path/x.png\nMission:Snapshot a:b.png\nMission:Snapshot snap.jpg\n"
        "Mission:Snapshot last.png\nMission:EndAfter 5\n");
  ASSERT_EQ(Run("-windowed 1 -width 176 -height 159 -world demo -sctipt end.cfg"), 0)
      << qortest::ReadWholeFile(folder_ / "err.txt");
  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "Sample mission: a snapshot's name ends in .png (a PNG picture) or .ppm (a binary PPM), "
                         "not 'snap.jpg'\n"),
            1u)
      << log;
  for (const char* refused : {"not '/path/x.png' (it holds '/')\n", "not 'a:b.png' (it holds ':')\n"})
    EXPECT_EQ(CountOf(log, std::string("\nSample mission: a snapshot is written in the working folder under a plain "
                                       "file name, ") + refused),
              1u)
        << log;
  EXPECT_EQ(CountOf(log, "bad snapshot name"), 0u) << log;
  EXPECT_FALSE(fs::exists(folder_ / "snap.jpg"));
  EXPECT_TRUE(fs::is_symlink(folder_ / "last.png"));
  const std::string png = qortest::ReadWholeFile(folder_ / "older.png");
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels =
      stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()), int(png.size()), &w, &h, &channels, 3);
  ASSERT_NE(pixels, nullptr) << "not a PNG: " << png.substr(0, 16);
  stbi_image_free(pixels);
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 120);
}

TEST_F(WorldShell, TheRacersArePlacedWhenAVehicleTypeIsCompiledBeforeTheMissionsFirstTick) {
  // Creating the database's tank compiles its type, and the database draws a
  // frame while the type's definition is open: the mission's first tick comes
  // inside it, when no other type can be begun. The racers come a tick later.
  ASSERT_TRUE(fs::exists(folder_ / "base" / "vehicles.qorVehicles")) << "the build writes the vehicle database";
  Write("tank.cfg", "World:CreateVehicle t1 TestTank\nMission:EndAfter 60\n");
  ASSERT_EQ(Run("-windowed 1 -width 320 -height 240 -world demo -sctipt tank.cfg"), 0) << qortest::ReadWholeFile(folder_ / "err.txt");
  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "Instance creation failure"), 0u) << log;
  EXPECT_EQ(CountOf(log, "Sample mission: no vehicle type"), 0u) << log;
  EXPECT_EQ(CountOf(log, "Sample mission: racers placed on tick"), 1u) << log;
  EXPECT_EQ(CountOf(log, "Sample mission: ended after 60 ticks"), 1u) << log;
}

// The demo world loaded a second time while it runs: the running simulation is
// stopped and its mission unloaded, and the new start loads the mission anew,
// whose "Mission" commands the lines after the load reach.
struct LoadedTwice {
  const char* what;
  const char* arguments;
  const char* script;
};

class WorldShellLoadedTwice : public WorldShell, public ::testing::WithParamInterface<LoadedTwice> {};

TEST_P(WorldShellLoadedTwice, TheMissionKeepsItsCommandsAndEndsTheRun) {
  Write("twice.cfg", GetParam().script);
  ASSERT_EQ(Run(std::string("-windowed 1 -width 320 -height 240 -sctipt twice.cfg ") + GetParam().arguments), 0)
      << qortest::ReadWholeFile(folder_ / "err.txt");
  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "Sample mission: ended after 50 ticks"), 1u) << log;
  EXPECT_EQ(CountOf(log, "No functions has been presented"), 0u) << log;
  EXPECT_EQ(CountOf(log, "World loading failure"), 0u) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Demo, WorldShellLoadedTwice,
    ::testing::Values(LoadedTwice{"from the command line and the script", "-world demo",
                                  "Shell:LoadWorld demo\nMission:EndAfter 50\n"},
                      LoadedTwice{"twice from the script", "-autoexec 0",
                                  "Shell:LoadWorld demo\nShell:LoadWorld demo\nMission:EndAfter 50\n"}),
    qortest::NameFromWhat());

// A world that cannot be loaded, named on the command line of a shell in a
// window: the reason is on the console (and in its log) and on standard
// error, where the user of a window reads it; nothing waits on a FIFO.
TEST_F(WorldShell, ADamagedWorldIsReportedAndTheRunEndsNormally) {
  const fs::path worlds = folder_ / "base" / "__worlds";
  const std::string bytes = qortest::ReadWholeFile(worlds / "demo.qorWorld");
  std::ofstream(worlds / "broken.qorWorld", std::ios::binary) << bytes.substr(0, 5000);
  ASSERT_EQ(mkfifo((worlds / "fifo.qorWorld").c_str(), 0600), 0);
  fs::create_symlink("loop.qorWorld", worlds / "loop.qorWorld");
  const struct {
    const char* name;
    std::string reason;
  } cases[] = {
      {"broken", (worlds / "broken.qorWorld").string() + ": the terrain cannot be read: "},
      {"fifo", (worlds / "fifo.qorWorld").string() + " is a named pipe, not a world file"},
      {"loop", (worlds / "loop.qorWorld").string() + " is a loop of symbolic links"},
      {"absent", "there is no file __worlds/absent.qorWorld in the texture path's folders ("},
  };
  Write("quit.cfg", "Shell:Quit\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Run("-windowed 1 -width 320 -height 240 -world " + std::string(c.name) + " -sctipt quit.cfg -autoexec 0"),
              0)
        << qortest::ReadWholeFile(folder_ / "err.txt");
    const std::string said = "World: the world '" + std::string(c.name) + "' cannot be loaded: " + c.reason;
    const std::string err = qortest::ReadWholeFile(folder_ / "err.txt");
    EXPECT_EQ(CountOf(err, said), 1u) << err;
    EXPECT_EQ(CountOf(Log(), said), 1u) << Log();
    EXPECT_EQ(CountOf(Log(), "World loading failure"), 1u) << Log();
  }
}

// How a run ends as the process ends. After the sample mission ends the run,
// the shell shuts down in order and unloads the mission. When memory runs out
// in the middle of a frame (the test build of the platform throws
// std::bad_alloc from its clock at the third frame), the shell says so and
// still closes the world and finishes its modules before the process's static
// objects go; a mission left loaded would unload only after them, calling
// into modules whose state is gone. Either way the shell ends with its exit
// code, never a signal, and the log holds the mission's lines to its end.
struct RunEnding {
  const char* what;
  const char* environment;
  int code;
  const char* said;     // on standard error ("" for nothing in particular)
  const char* logEnds;  // the log's last line begins so
};

class WorldShellEnding : public WorldShell, public ::testing::WithParamInterface<RunEnding> {};

TEST_P(WorldShellEnding, TheShellEndsWithItsCodeAndTheMissionsLastLineInTheLog) {
  UseFixedFrameTime();
  ASSERT_FALSE(HasFatalFailure());
  environment_ += GetParam().environment;
  Write("end.cfg", "Mission:EndAfter 5\n");
  const int code = Run("-windowed 1 -width 320 -height 240 -world demo -sctipt end.cfg");
  const std::string err = qortest::ReadWholeFile(folder_ / "err.txt");
  EXPECT_EQ(code, GetParam().code) << "above 128: a signal ended the shell\n" << err;
  EXPECT_NE(err.find(GetParam().said), std::string::npos) << err;
  std::string log = Log();
  while (!log.empty() && log.back() == '\n') log.pop_back();
  const std::string last = log.substr(log.rfind('\n') + 1);
  EXPECT_EQ(last.rfind(GetParam().logEnds, 0), 0u) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Demo, WorldShellEnding,
    ::testing::Values(RunEnding{"after_the_mission_ends_it", "", 0, "", "Sample mission: 50.0 frames a second"},
                      RunEnding{"after_memory_runs_out", "QOR_TEST_OUT_OF_MEMORY_AT_FRAME=3 ", 1,
                                "qorShell: out of memory\n", "Sample mission: racers placed on tick 1"}),
    qortest::NameFromWhat());

}  // namespace
