#pragma once
// A test's own temporary folder.
#include <stdlib.h>

#include <string>

namespace qortest {

// Makes a new, empty folder "/tmp/<prefix>XXXXXX" (the X's made unique) and
// returns its path; "" when it cannot be made.
inline std::string MakeTempFolder(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

}  // namespace qortest
