#pragma once
// An X display name that no server of this machine holds, for the tests of a
// display that cannot be reached.
#include <filesystem>
#include <string>

namespace qortest {

// ":N" for the first number from 7000 on that has neither a server's socket
// nor its lock file (a stopped server's number may be taken by another at
// once, so a test never reuses one); empty when all of 7000-7999 are held.
inline std::string UnusedX11Display() {
  namespace fs = std::filesystem;
  for (int number = 7000; number < 8000; ++number) {
    const std::string n = std::to_string(number);
    if (!fs::exists("/tmp/.X11-unix/X" + n) && !fs::exists("/tmp/.X" + n + "-lock")) return ":" + n;
  }
  return "";
}

}  // namespace qortest
