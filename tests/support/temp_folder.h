#pragma once
// A test's own temporary folder, and the whole text of a file in it.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace qortest {

// Makes a new, empty folder "<prefix>XXXXXX" (the X's made unique) in the
// temporary folder (TMPDIR, else /tmp) and returns its path; "" when it cannot
// be made. Every test fixture and benchmark that needs a folder of its own
// makes it here, and removes it when done.
// With parent given, the folder is made there instead (a folder the engine must
// find under its program folder).
inline std::string MakeTempFolder(const char* prefix, const std::filesystem::path& parent = {}) {
  std::error_code ec;
  std::filesystem::path folder = parent;
  if (folder.empty()) folder = std::filesystem::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

// The process's own temporary folder, for files a test writes and removes
// itself: made at the first call, removed with what it still holds when the
// process ends (by the process that made it, not by a forked child); "" when
// it cannot be made.
inline const std::string& ProcessTempFolder() {
  struct Folder {
    std::string path = MakeTempFolder("qortest_");
    pid_t owner = getpid();
    ~Folder() {
      std::error_code ec;
      if (!path.empty() && getpid() == owner) std::filesystem::remove_all(path, ec);
    }
  };
  static Folder folder;
  return folder.path;
}

// The whole contents of the file at path ("" when it cannot be read).
inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qortest
