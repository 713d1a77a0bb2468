#pragma once
// The folder of the running test program: the build's program folder, where
// the engine's programs, libraries and data are.
#include <filesystem>

namespace qortest {

inline std::filesystem::path ProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

}  // namespace qortest
