#pragma once
// Shared pieces of the world tests: the modules a world needs, a small built
// terrain, and world files written into a worlds folder of the program folder
// (which the enumeration reaches as "BASE\<folder>" and loading finds along the
// texture search path).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/kernel/console_test.h"
#include "qor/kernel/kernel.h"
#include "qor/platform/system.h"
#include "qor/platform/system_test.h"
#include "qor/skydome/skydome.h"
#include "qor/terrain/builder.h"
#include "qor/terrain/terrain_test.h"
#include "qor/utils/memory.h"
#include "qor/world/world.h"
#include "qor/world/world_test.h"
#include "support/temp_folder.h"
#include "support/test_device.h"
#include "terraingen/height_noise.h"

namespace worldtest {

namespace fs = std::filesystem;

inline fs::path ProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qorSystemTest_SetMessageBoxHook([](const char*, const char*, UINT) { return 1; });
    qorConsole_Initialize();
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    ASSERT_EQ(qorTerrain_Initialize(), S_OK);
    ASSERT_EQ(qorSkyDome_Initialize(), S_OK);
    ASSERT_EQ(qorWorld_Initialize(nullptr), S_OK);
    qorWorldTest_Reset();
    // A private search folder holding "__worlds".
    root_ = qortest::MakeTempFolder("qorworld_");
    ASSERT_FALSE(root_.empty());
    fs::create_directories(root_ / "__worlds");
    qor3DAPI_AddTexturePath(root_.c_str());
  }
  void TearDown() override {
    for (WorldRecord w : worlds_) qorWorld_CloseHandle(w);
    for (void* t : terrains_) qorTerrain_CloseHandle(t);
    qorWorld_Finalize();
    qorSkyDome_Finalize();
    qorTerrain_Finalize();
    qorSystemTest_SetMessageBoxHook(nullptr);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A small noise terrain (33 samples, 2 x 2 cells of 32 units), not current.
  void* BuildTerrain(float fov = 60.0f, float nearPlane = 2.0f, float farPlane = 300.0f) {
    field_ = terraingen::NoiseField(5, 33);
    void* terrain = nullptr;
    bool ok = SUCCEEDED(qorTerrain_BeginTerrain("world test")) &&
              SUCCEEDED(qorTerrain_HeightFieldSize(64, 64, -10, 30)) &&
              SUCCEEDED(qorTerrain_HeightFieldBitmap(33, 33, 0, 16, field_.data())) &&
              SUCCEEDED(qorTerrain_Cells(2, 2)) && SUCCEEDED(qorTerrain_Tolerance(0, 16, 1)) &&
              SUCCEEDED(qorTerrain_Frustrum(fov, nearPlane, farPlane, 0)) &&
              SUCCEEDED(qorTerrain_EndTerrain(&terrain));
    EXPECT_TRUE(ok && terrain);
    return terrain;
  }

  // Builds a whole record: terrain, optional sky dome, texts, mission, script.
  WorldRecord BuildWorld(const char* name, int listed = 1, bool skyDome = true, int32_t infoValue = 7) {
    void* terrain = BuildTerrain();
    void* sky = nullptr;
    if (skyDome) {
      EXPECT_EQ(qorSkyDome_CreateHandle(&sky), S_OK);
    }
    WorldRecord world = nullptr;
    EXPECT_EQ(qorWorld_BeginWorld(), S_OK);
    EXPECT_EQ(qorWorld_Terrain(terrain), S_OK);
    EXPECT_EQ(qorWorld_EnableSkyDome(skyDome ? 1 : 0, sky), S_OK);
    EXPECT_EQ(qorWorld_Information(name, listed, infoValue, "one", "two", "three", "four"), S_OK);
    EXPECT_EQ(qorWorld_SetMission("missionx"), S_OK);
    EXPECT_EQ(qorWorld_SetScript("scriptx.cfg"), S_OK);
    EXPECT_EQ(qorWorld_EndWorld(&world), S_OK);
    return world;
  }

  fs::path WorldPath(const std::string& file) { return root_ / "__worlds" / file; }

  // Builds, saves under __worlds\<file> and closes a world.
  void SaveWorld(const std::string& file, const char* name, int listed = 1, bool skyDome = true) {
    WorldRecord world = BuildWorld(name, listed, skyDome);
    ASSERT_EQ(qorWorld_Save(world, WorldPath(file).c_str()), S_OK);
    ASSERT_EQ(qorWorld_CloseHandle(world), S_OK);
  }

  WorldRecord Keep(WorldRecord w) {
    if (w) worlds_.push_back(w);
    return w;
  }

  fs::path root_;
  std::vector<WorldRecord> worlds_;
  std::vector<void*> terrains_;
  std::vector<uint16_t> field_;
};

// A selected world (no sky dome) under a fake clock, with the kernel's render
// routine set to a stand-in and a device that draws nothing.
inline DWORD g_tick = 0;
inline DWORD FakeTick() { return g_tick; }
inline int g_otherFrames = 0;
inline void OtherRoutine(int) { ++g_otherFrames; }

class SimulationTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    g_tick = 5000;
    qorSystemTest_SetTickSource(FakeTick);
    qorKernel_SetRenderRoutine(OtherRoutine);
    world_ = Keep(BuildWorld("sim", 1, false));
    ASSERT_EQ(qorWorld_SelectWorld(world_), S_OK);
  }
  void TearDown() override {
    if (qorWorld_GetSimulationState() == QORWORLD_PAUSED) qorWorld_ResumeSimulation();
    if (qorWorld_GetSimulationState() == QORWORLD_RUNNING) qorWorld_StopSimulation();
    qorKernel_SetRenderRoutine(nullptr);
    qorWorld_ConnectModules(nullptr);
    qorSystemTest_SetTickSource(nullptr);
    WorldTest::TearDown();
  }
  static RenderRoutine Routine() {
    RenderRoutine r = nullptr;
    qorKernel_GetRenderRoutine(&r);
    return r;
  }
  // One frame of the world, the clock advanced by that many milliseconds.
  static void Frame(DWORD advance) {
    g_tick += advance;
    qorWorld_RenderRoutine(0);
  }
  static std::string Console() {
    static char text[1 << 16];
    qorConsoleTest_CopyText(text, sizeof text);
    return text;
  }
  qortest::NullDevice device_;
  WorldRecord world_ = nullptr;
};

}  // namespace worldtest
