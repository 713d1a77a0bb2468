#pragma once
// Shared pieces of the sky dome tests: a fresh module per test, scratch files
// read and written through the file layer, and a sky with every part.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qor/platform/fileio.h"
#include "qor/skydome/skydome.h"
#include "qor/skydome/skydome_test.h"
#include "support/temp_folder.h"

namespace skytest {

// A folder under the system's temporary folder, removed with its files.
class Scratch {
 public:
  Scratch() {
    folder_ = qortest::MakeTempFolder("qorsky");
    if (folder_.empty()) folder_ = "/tmp";
  }
  ~Scratch() {
    for (const auto& f : files_) std::remove(f.c_str());
    rmdir(folder_.c_str());
  }
  std::string Path(const char* name) {
    std::string p = folder_ + "/" + name;
    files_.push_back(p);
    return p;
  }

 private:
  std::string folder_;
  std::vector<std::string> files_;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes a handle to path; the result of qorSkyDome_Write.
inline HRESULT WriteHandle(void* handle, const std::string& path) {
  HANDLE f = qorCreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return E_FAIL;
  HRESULT hr = qorSkyDome_Write(handle, f);
  qorCloseHandle(f);
  return hr;
}

// Reads a handle from path; *out untouched on failure.
inline HRESULT ReadHandle(const std::string& path, void** out) {
  HANDLE f = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return E_FAIL;
  HRESULT hr = qorSkyDome_Read(f, out);
  qorCloseHandle(f);
  return hr;
}

// The current sky dome written through a fresh handle.
inline std::vector<uint8_t> WriteCurrent(Scratch& scratch, const char* name) {
  void* h = nullptr;
  EXPECT_EQ(qorSkyDome_CreateHandle(&h), S_OK);
  std::string path = scratch.Path(name);
  EXPECT_EQ(WriteHandle(h, path), S_OK);
  qorSkyDome_CloseHandle(h);
  return ReadBytes(path);
}

// A sky with every kind of part, colour keys and flares.
inline void BuildFullSky() {
  ASSERT_EQ(qorSkyDome_SetupGeometry(16, 90, 20, 5, 7), S_OK);
  ASSERT_EQ(qorSkyDome_EnableFading(200, 100, 50, 2, 1), S_OK);
  ASSERT_EQ(qorSkyDome_BeginDomeGradient(), S_OK);
  ASSERT_EQ(qorSkyDome_AddDomeColor(0, 20, 40, 200), S_OK);
  ASSERT_EQ(qorSkyDome_AddDomeColor(100, 200, 160, 120), S_OK);
  ASSERT_EQ(qorSkyDome_EndDomeGradient(), S_OK);
  ASSERT_EQ(qorSkyDome_CreateScreen("screens\\rain.bmp", 2, 2, 50), S_OK);
  ASSERT_EQ(qorSkyDome_CreateSky("sky\\day.bmp;night.bmp", 3, 4, 1), S_OK);
  ASSERT_EQ(qorSkyDome_CreateBox("box\\s_ft.bmp;s_bk.bmp", 1), S_OK);
  ASSERT_EQ(qorSkyDome_CreateClouds("clouds.bmp", 10, 2, 2, 5, 6, 3), S_OK);
  ASSERT_EQ(qorSkyDome_CreateEarth("earth.bmp", 4, 4), S_OK);
  ASSERT_EQ(qorSkyDome_CreateFog("fog.bmp", 10, 1, 1, 1, 2, 4), S_OK);
  ASSERT_EQ(qorSkyDome_CreateBody("moon.bmp", 45, 30, 12, 80), S_OK);
  ASSERT_EQ(qorSkyDome_CreateHorizont("h\\a.bmp;b.bmp", 70), S_OK);
  ASSERT_EQ(qorSkyDome_CreateLuminary("sun.bmp", 0, 20, 10, 255, 240, 200, 40, 8, 1), S_OK);
  ASSERT_EQ(qorSkyDome_SetFlaresTexture("flares.bmp", 4, 4), S_OK);
  ASSERT_EQ(qorSkyDome_BeginFlares(), S_OK);
  ASSERT_EQ(qorSkyDome_AddFlare(1, 1, 50, 10, 255, 128, 0), S_OK);
  ASSERT_EQ(qorSkyDome_AddFlare(2, 3, -30, 5, 10, 20, 30), S_OK);
  ASSERT_EQ(qorSkyDome_EndFlares(), S_OK);
  ASSERT_EQ(qorSkyDome_EnableReflections(1, 0, 1, 0), S_OK);
}

// Every test starts from an initialised, empty sky dome with no flares.
class SkyDomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qorSkyDome_Initialize(), S_OK);
    qorSkyDome_EndFlares();
    ASSERT_EQ(qorSkyDome_BeginFlares(), S_OK);
    ASSERT_EQ(qorSkyDome_EndFlares(), S_OK);
  }
  void TearDown() override {
    qorSkyDome_EnableCustomProjection(0, 0);
    qorSkyDome_Finalize();
  }
  Scratch scratch;
};

}  // namespace skytest
