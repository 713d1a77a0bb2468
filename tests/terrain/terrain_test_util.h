#pragma once
// Shared pieces of the terrain tests: a scratch folder, terrain data written
// from the maker and read back through the library, and a module fixture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "qor/kernel/console.h"
#include "qor/platform/fileio.h"
#include "qor/terrain/terrain.h"
#include "qor/terrain/terrain_test.h"
#include "support/mutation.h"
#include "support/temp_folder.h"
#include "terrain/terrain_maker.h"

namespace terraintest {


inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> ReadBytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One seeded mutation of the bytes in from..to, by the round's kind: bit flips,
// an interesting word (a large count among them), a run of random bytes, a
// truncation, a chunk removed or repeated.
inline void MutateRange(std::vector<uint8_t>& b, size_t from, size_t to, int round, std::mt19937& random) {
  qortest::Mutate(b, from, to, qortest::Mutation(round % qortest::kMutationKinds), random);
}

// The terrain module started once per test, with a scratch folder; every
// terrain read through the fixture is closed at the end.
class TerrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qortest::MakeTempFolder("qorterrain_");
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(qorTerrain_Initialize(), S_OK);
  }
  void TearDown() override {
    for (TerrainHandle t : open_) qorTerrain_CloseHandle(t);
    qorTerrain_Finalize();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Path(const std::string& file) const { return (dir_ / file).string(); }

  // Reads terrain data from a file holding bytes; null on failure (status kept).
  TerrainHandle ReadTerrain(const std::vector<uint8_t>& bytes, HRESULT* status = nullptr,
                            const std::string& file = "terrain.qorTerrain") {
    WriteBytes(Path(file), bytes);
    HANDLE h = qorCreateFile(Path(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    TerrainHandle t = nullptr;
    HRESULT hr = qorTerrain_Read(h, &t);
    qorCloseHandle(h);
    if (status) *status = hr;
    if (SUCCEEDED(hr)) open_.push_back(t);
    return SUCCEEDED(hr) ? t : nullptr;
  }

  TerrainHandle Make(const MakerOptions& options = {}) {
    Maker maker(options);
    maker.Build();
    probes_ = maker.probes;
    TerrainHandle t = ReadTerrain(maker.bytes);
    EXPECT_NE(t, nullptr) << qorTerrain_LastReadError();
    if (t) {
      EXPECT_EQ(qorTerrain_SelectTerrain(t), S_OK);
    }
    return t;
  }

  // The bytes qorTerrain_Write produces.
  std::vector<uint8_t> Written(TerrainHandle t, const std::string& file = "written.qorTerrain") {
    HANDLE h = qorCreateFile(Path(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(qorTerrain_Write(t, h), S_OK);
    qorCloseHandle(h);
    return ReadBytesOf(Path(file));
  }

  // Reads rounds seeded mutants of golden (each mutated within from..to;
  // QOR_FUZZ_ITERATIONS and QOR_FUZZ_SEED give other counts and mutants). A
  // refused one must answer E_FAIL; one that reads is selected, handed to use
  // and closed. Counts both kinds, and says in *tallied whether the run was
  // long enough for the counts to be expected to hold both (FuzzRun::Tallied).
  template <class Use>
  void ReadMutants(const std::vector<uint8_t>& golden, size_t from, size_t to, int rounds, Use use, int* refused,
                   int* read, bool* tallied) {
    const qortest::FuzzRun run = qortest::FuzzSettings(unsigned(rounds), 20261214);
    SCOPED_TRACE(run.Trace());
    std::mt19937 random(run.seed);
    *refused = *read = 0;
    *tallied = run.Tallied();
    for (int round = 0; round < int(run.iterations); ++round) {
      std::vector<uint8_t> b = golden;
      MutateRange(b, from, to, round, random);
      HRESULT hr = S_OK;
      TerrainHandle t = ReadTerrain(b, &hr, "mutant.qorTerrain");
      if (!t) {
        ++*refused;
        ASSERT_EQ(hr, E_FAIL);
        continue;
      }
      ++*read;
      ASSERT_EQ(qorTerrain_SelectTerrain(t), S_OK);
      use();
      Forget(t);
      EXPECT_EQ(qorTerrain_CloseHandle(t), S_OK);
    }
  }

  void Forget(TerrainHandle t) {
    for (auto it = open_.begin(); it != open_.end(); ++it)
      if (*it == t) {
        open_.erase(it);
        return;
      }
  }

  std::filesystem::path dir_;
  std::vector<TerrainHandle> open_;
  RoadProbes probes_{};
};

inline D3DVECTOR Vec(float x, float y, float z) { return D3DVECTOR{x, y, z}; }


}  // namespace terraintest
