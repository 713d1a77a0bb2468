// What starting SDL's video leaves in the program's environment: nothing. The
// platform names no session bus (DBUS_SESSION_BUS_ADDRESS "disabled:") while
// the video starts where there is none (the address unset or empty, no bus in
// the runtime folder), so that no bus is started for it, and puts the
// environment back once it has started. SDL's video starts once in a
// process: each case runs in a process of its own, the test program started
// again for it (a death test, run in GoogleTest's "threadsafe" style), with
// the environment the case gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "qor/platform/system.h"
#include "qor/platform/system_test.h"
#include "support/case_name.h"
#include "support/temp_folder.h"

namespace {

std::set<std::string> Environment() {
  std::set<std::string> variables;
  for (char** e = environ; *e; ++e) variables.insert(*e);
  return variables;
}

// The lines of the environment a program started now is given, as env prints
// them, that name the variable ("NAME=value"; empty when it is not set).
std::string SeenByAProgramStartedNow(const std::string& variable) {
  FILE* env = popen("env", "r");
  if (!env) return "(env did not start)";
  std::string seen, line;
  for (int c; (c = std::fgetc(env)) != EOF;) {
    if (c != '\n') {
      line += char(c);
      continue;
    }
    if (line.rfind(variable + "=", 0) == 0) seen += line + "\n";
    line.clear();
  }
  pclose(env);
  return seen;
}

// Starts the video; ends the process with 0 when the session bus's address
// as the video started was atStart (null: not set), the environment after it
// is the one before, and a program started after it sees the session bus as
// one started before it did; otherwise names what differed and ends with 1.
[[noreturn]] void StartTheVideoAndCompare(const char* atStart) {
  const std::set<std::string> before = Environment();
  const std::string seenBefore = SeenByAProgramStartedNow("DBUS_SESSION_BUS_ADDRESS");
  qorSystem_InitSDL();
  const std::set<std::string> after = Environment();
  const std::string seenAfter = SeenByAProgramStartedNow("DBUS_SESSION_BUS_ADDRESS");
  std::string changed;
  const char* seen = qorSystemTest_VideoStartBusAddress();
  if ((seen == nullptr) != (atStart == nullptr) || (seen && std::string(seen) != atStart))
    changed += std::string("the bus address as the video started: ") + (seen ? "'" + std::string(seen) + "'" : "unset") +
               ", not " + (atStart ? "'" + std::string(atStart) + "'" : "unset") + "\n";
  for (const std::string& v : after)
    if (!before.count(v)) changed += "set since: " + v + "\n";
  for (const std::string& v : before)
    if (!after.count(v)) changed += "gone since: " + v + "\n";
  if (seenAfter != seenBefore) changed += "a program started since sees: '" + seenAfter + "', before: '" + seenBefore + "'\n";
  std::fputs(changed.c_str(), stderr);
  std::fflush(stderr);
  _exit(changed.empty() ? 0 : 1);
}

struct EnvironmentCase {
  std::string what;
  const char* busAddress;  // DBUS_SESSION_BUS_ADDRESS (null: not set)
  bool runtimeFolder;      // XDG_RUNTIME_DIR names a folder
  bool busInFolder;        // with a bus ("bus") in it
  const char* atStart;     // the address as the video starts (null: not set)
};
void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.what; }

class VideoStart : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(VideoStart, LeavesTheEnvironmentAsItWas) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const EnvironmentCase& c = GetParam();
  const std::filesystem::path runtime = qortest::MakeTempFolder("qorvideostart");
  ASSERT_FALSE(runtime.empty());
  if (c.busInFolder) std::fclose(std::fopen((runtime / "bus").c_str(), "w"));
  EXPECT_EXIT(
      {
        if (c.busAddress) setenv("DBUS_SESSION_BUS_ADDRESS", c.busAddress, 1);
        else unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (c.runtimeFolder) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
        StartTheVideoAndCompare(c.atStart);
      },
      ::testing::ExitedWithCode(0), "^$");
  std::filesystem::remove_all(runtime);
}

INSTANTIATE_TEST_SUITE_P(SessionBus, VideoStart,
                         ::testing::Values(
                             EnvironmentCase{"no bus named, no runtime folder", nullptr, false, false, "disabled:"},
                             EnvironmentCase{"no bus named, a runtime folder without one", nullptr, true, false,
                                             "disabled:"},
                             EnvironmentCase{"no bus named, one in the runtime folder", nullptr, true, true, nullptr},
                             EnvironmentCase{"an empty address, no runtime folder", "", false, false, "disabled:"},
                             EnvironmentCase{"an empty address, a runtime folder without one", "", true, false,
                                             "disabled:"},
                             EnvironmentCase{"an empty address, one in the runtime folder", "", true, true, ""},
                             EnvironmentCase{"a bus named", "unix:path=/nonexistent/qor-bus", false, false,
                                             "unix:path=/nonexistent/qor-bus"}),
                         qortest::NameFromWhat());

}  // namespace
