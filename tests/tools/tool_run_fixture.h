#pragma once
// A tool run as a user runs it, in a folder of the test's own, and what it
// left there: every entry (files with their bytes, folders, and entries of
// other kinds) before and after. The small disks are tmpfs mounts in a mount
// namespace of the run's own (unshare), gone with it; where that cannot be
// made the cases that need one skip.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace qortooltest {

namespace fs = std::filesystem;

struct Ran {
  int code = -1;  // exit code; -1: killed by a signal
  std::string out, err;
};

// The files (not folders) under a folder, with their contents.
inline std::map<std::string, std::string> FilesUnder(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = qortest::ReadWholeFile(e.path());
  return files;
}

// Every entry under a folder, links not followed: a file with its contents,
// any other entry with its kind ("<folder>", "<link to T>", "<other>").
inline std::map<std::string, std::string> EntriesUnder(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = e.path().lexically_relative(folder).string();
    const fs::file_type type = e.symlink_status().type();
    if (type == fs::file_type::regular) entries[name] = qortest::ReadWholeFile(e.path());
    else if (type == fs::file_type::directory) entries[name] = "<folder>";
    else if (type == fs::file_type::symlink) entries[name] = "<link to " + fs::read_symlink(e.path()).string() + ">";
    else entries[name] = "<other>";
  }
  return entries;
}

// The names of the entries that differ between two sets, each with how
// ("made", "removed", "changed"); "" when they are alike.
inline std::string Changed(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after) {
  std::string changed;
  for (const auto& [name, bytes] : after) {
    const auto was = before.find(name);
    if (was == before.end()) changed += name + " made; ";
    else if (was->second != bytes) changed += name + " changed; ";
  }
  for (const auto& [name, bytes] : before)
    if (!after.count(name)) changed += name + " removed; ";
  return changed;
}

// Each test has a folder of its own: "start" holds what the tool's folder
// holds before a run, "after" what it held after it; the tool runs in "work"
// (start itself), or on a small disk that starts as a copy of start.
class ToolRunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = qortest::MakeTempFolder("qortoolfail.");
    ASSERT_FALSE(root_.empty());
    fs::create_directory(start_ = root_ / "start");
    fs::create_directory(root_ / "state");  // the runs' own folder for a save's kept copies
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the shell line `tool` in start (streams redirected as `redirect`
  // says, after standard output and error go to files).
  Ran Run(const std::string& line, const std::string& redirect = "") const {
    return Finish("cd '" + start_.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " + StateHome() + line + " > '" +
                  (root_ / "out").string() + "' 2> '" + (root_ / "err").string() + "' " + redirect);
  }

  // The environment setting that gives a run's saves a folder of the test's
  // own for their kept copies.
  std::string StateHome() const { return "XDG_STATE_HOME='" + (root_ / "state").string() + "' "; }

  // Whether a tmpfs can be mounted in a namespace of a run's own.
  static bool SmallDisksCanBeMade() {
    static const bool can = std::system("unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs /tmp' "
                                        ">/dev/null 2>&1") == 0;
    return can;
  }

  // The shell command that runs the line in a fresh tmpfs of `bytes` at
  // root_/name/disk, which starts with what start holds; what it holds after
  // is copied to root_/name/after, and the streams go to root_/name/out and
  // root_/name/err.
  std::string OnSmallDisk(const std::string& line, size_t bytes, const std::string& name) const {
    const fs::path at = root_ / name, disk = at / "disk", after = at / "after";
    fs::create_directories(disk);
    fs::remove_all(after);
    fs::create_directory(after);
    const std::string inner = "mount -t tmpfs -o size=" + std::to_string(bytes) + " tmpfs '" + disk.string() +
                              "' && cp -a '" + start_.string() + "/.' '" + disk.string() + "/' && cd '" +
                              disk.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " + StateHome() + line + " > '" +
                              (at / "out").string() + "' 2> '" + (at / "err").string() +
                              "'; code=\\$?; cp -a . '" + after.string() + "/'; exit \\$code";
    return "unshare -rm sh -c \"" + inner + "\"";
  }

  // Runs the shell line on a small disk of `bytes` (OnSmallDisk); what it
  // holds after is in after_.
  Ran RunOnSmallDisk(const std::string& line, size_t bytes) {
    const Ran r = Finish(OnSmallDisk(line, bytes, "small"), "small");
    after_ = root_ / "small" / "after";
    return r;
  }

  // What the run of command left in the streams of root_/name (or root_).
  Ran Finish(const std::string& command, const std::string& name = "") const {
    const int status = std::system(command.c_str());
    return Outcome(WIFEXITED(status) ? WEXITSTATUS(status) : -1, name);
  }
  Ran Outcome(int code, const std::string& name) const {
    Ran r;
    r.code = code;
    r.out = qortest::ReadWholeFile(root_ / name / "out");
    r.err = qortest::ReadWholeFile(root_ / name / "err");
    return r;
  }

  // The sample models in start/folder/models, as modelexport writes them.
  void ExportModels(const std::string& folder) const {
    fs::create_directories(start_ / folder);
    const Ran r = Run(std::string("'") + QOR_TOOL_MODELEXPORT + "' --quiet " + folder + "/models");
    ASSERT_EQ(r.code, 0) << r.err;
  }

  // A sentinel file of its own name under start/folder for each name.
  void Sentinels(const std::string& folder, const std::vector<std::string>& names) const {
    for (const std::string& name : names) {
      fs::create_directories((start_ / folder / name).parent_path());
      std::ofstream(start_ / folder / name) << "sentinel " << name << "\n";
    }
  }

  fs::path root_, start_, after_;
};

}  // namespace qortooltest
