#pragma once
// A fresh folder of texture files on the texture search path, with the current
// folder moved to an empty folder beside it so that nothing is found "as named"
// by accident. Removed again by Remove().
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qor/kernel/api3d.h"
#include "support/temp_folder.h"

namespace qortest {

// The backslash form of a folder, ending in a backslash.
inline std::string Backslashed(const std::filesystem::path& p) {
  std::string s = p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  if (s.empty() || s.back() != '\\') s += '\\';
  return s;
}

class TextureFolder {
 public:
  // Call inside ASSERT_NO_FATAL_FAILURE; qor3DAPI_Initialize must have run.
  void Create() {
    oldCwd_ = std::filesystem::current_path();
    root_ = qortest::MakeTempFolder("qortextures.");
    ASSERT_FALSE(root_.empty());
    std::filesystem::create_directories(root_ / "cwd");
    std::filesystem::create_directories(root_ / "tex");
    std::filesystem::current_path(root_ / "cwd");
    folder_ = Backslashed(root_ / "tex");
    ASSERT_EQ(qor3DAPI_AddTexturePath(folder_.c_str()), S_OK);
  }
  void Remove() {
    if (root_.empty()) return;
    std::filesystem::current_path(oldCwd_);
    std::filesystem::remove_all(root_);
    root_.clear();
  }
  // The Linux path of a file below the texture folder.
  std::string Path(const std::string& rel) const { return (root_ / "tex" / rel).string(); }
  // The texture folder in backslash form, as it stands on the search path.
  const std::string& Folder() const { return folder_; }
  void Put(const std::string& rel, const std::vector<uint8_t>& bytes) const {
    const std::filesystem::path p = Path(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
  }

 private:
  std::filesystem::path oldCwd_, root_;
  std::string folder_;
};

}  // namespace qortest
