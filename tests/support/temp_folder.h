#pragma once
// A test's own temporary folder, and the whole text of a file in it.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qortest {

// Makes a new, empty folder "/tmp/<prefix>XXXXXX" (the X's made unique) and
// returns its path; "" when it cannot be made.
inline std::string MakeTempFolder(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

// The whole contents of the file at path ("" when it cannot be read).
inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qortest
