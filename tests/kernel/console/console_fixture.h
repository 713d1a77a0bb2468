#pragma once
// Shared set-up of the console tests: a started console with a fake clock, fake
// key states, a temporary program folder and a few traced commands.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qor/kernel/console.h"
#include "qor/kernel/console_test.h"
#include "support/temp_folder.h"

namespace contest {

inline std::vector<std::string> g_trace;
inline uint32_t g_tick = 1000;
inline int16_t g_keys[256];
inline int g_active = 1;

inline uint32_t FakeTick() { return g_tick; }
inline int16_t FakeKey(int vk) { return vk >= 0 && vk < 256 ? g_keys[vk] : 0; }
inline int FakeActive() { return g_active; }

// Every traced call as "id:argc[:arg|arg...]", or "id:sign:null" for a state command.
inline void Trace(uint32_t id, int argc, const char** argv) {
  std::string s = std::to_string(id) + ":" + std::to_string(argc);
  if (!argv) {
    s += ":null";
  } else if (argc > 0) {
    s += ":";
    for (int i = 0; i < argc; ++i) s += (i ? "|" : "") + std::string(argv[i]);
  }
  g_trace.push_back(s);
}

// The console text as it is shown: without its colour codes ("~" and four
// bytes, none of them 0, 8 or 10), "~~" as one "~".
inline std::string Plain() {
  std::string t = qorConsoleTest_Text(), out;
  auto colourByte = [](char c) { return c != 0 && c != '\b' && c != '\n'; };
  for (size_t i = 0; i < t.size();) {
    if (t[i] == '~' && i + 1 < t.size() && t[i + 1] == '~') {
      out += '~';
      i += 2;
    } else if (t[i] == '~' && i + 4 < t.size() && colourByte(t[i + 1]) && colourByte(t[i + 2]) &&
               colourByte(t[i + 3]) && colourByte(t[i + 4])) {
      i += 5;
    } else {
      out += t[i++];
    }
  }
  return out;
}

// Windows form of a Linux path.
inline std::string Win(const std::filesystem::path& p) {
  std::string s = p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

inline void WriteFile(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

enum : uint32_t {
  kCmd = 3000,     // root "Cmd", 0..3 arguments
  kOther = 3001,   // root "Other", no arguments
  kForward = 3002, // root state command "forward"
  kLoadWorld = 3003,  // "Shell:LoadWorld", 1 argument
  kShellQuit = 3004,  // "Shell:Quit"
  kWorldQuit = 3005,  // "World:Quit"
  kFire = 3006,       // "Vehicle:fire", state command
  kMany = 3007,       // root "Many", 16 arguments
};

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qortest::MakeTempFolder("qorconsole");
    ASSERT_FALSE(dir_.empty());
    folder_ = Win(dir_) + "\\";
    qorConsoleTest_SetProgramFolder(folder_.c_str());
    g_tick = 1000;
    g_active = 1;
    for (int16_t& k : g_keys) k = 0;
    platform_ = {FakeTick, FakeKey, FakeActive};
    qorConsoleTest_SetPlatform(&platform_);
    BeforeInitialize();
    ASSERT_EQ(qorConsole_Initialize(), S_OK);
    ASSERT_EQ(qorConsole_RegisterCommand("Cmd", 3, Trace, kCmd, 3, 0), S_OK);
    ASSERT_EQ(qorConsole_RegisterCommand("Other", 0, Trace, kOther, 0, 0), S_OK);
    ASSERT_EQ(qorConsole_RegisterCommand("forward", 0, Trace, kForward, 0, 1), S_OK);
    ASSERT_EQ(qorConsole_RegisterCommand("Shell", "LoadWorld", 1, Trace, kLoadWorld, 0, 0), S_OK);
    ASSERT_EQ(qorConsole_RegisterCommand("Shell", "Quit", 0, Trace, kShellQuit, 0, 0), S_OK);
    ASSERT_EQ(qorConsole_RegisterCommand("World", "Quit", 0, Trace, kWorldQuit, 0, 0), S_OK);
    ASSERT_EQ(qorConsole_RegisterCommand("Vehicle", "fire", 0, Trace, kFire, 0, 1), S_OK);
    ASSERT_EQ(qorConsole_RegisterCommand("Many", 16, Trace, kMany, 16, 0), S_OK);
    g_trace.clear();
  }
  void TearDown() override {
    qorConsole_Finalize();
    qorConsoleTest_SetShown(0);
    qorConsoleTest_SetPlatform(nullptr);
    qorConsoleTest_SetProgramFolder(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  virtual void BeforeInitialize() {}

  // Runs a line and returns the calls it made.
  std::vector<std::string> Run(const std::string& line) {
    g_trace.clear();
    EXPECT_EQ(qorConsole_ExecuteString(line.c_str()), S_OK) << line;
    return g_trace;
  }
  // Holds or lets go of a key and runs one frame's bind poll.
  std::vector<std::string> Key(int vk, bool held) {
    g_trace.clear();
    g_keys[vk] = held ? int16_t(0x8000) : 0;
    qorConsole_PollBinds();
    return g_trace;
  }

  std::filesystem::path dir_;
  std::string folder_;
  QorConsoleTestPlatform platform_{};
};

}  // namespace contest
