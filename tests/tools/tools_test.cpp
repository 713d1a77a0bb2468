// Every tool answers --help with its usage on standard output and exit code 0,
// and a wrong argument with its usage on standard error and exit code 2;
// neither writes anything. The window tool without a display and without a
// frame count says so and fails instead of running for ever.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct ToolCase {
  std::string what;  // the tool's name
  const char* path;
};
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.what; }

// What a run of a tool gave.
struct ToolRun {
  int code = -1;  // exit code; -1: killed by a signal
  std::string out, err;
};


// Each test runs its tools in a fresh temporary folder made for them (the
// tool's current folder, which must stay empty) without a display.
class ToolProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = qortest::MakeTempFolder("qortools.");
    ASSERT_FALSE(root_.empty());
    fs::create_directory(work_ = root_ / "work");
  }
  void TearDown() override { fs::remove_all(root_); }

  ToolRun Start(const char* tool, const std::string& arguments) const {
    const std::string command = "cd '" + work_.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                                tool + "' " + arguments + " > '" + (root_ / "out").string() + "' 2> '" +
                                (root_ / "err").string() + "'";
    const int status = std::system(command.c_str());
    ToolRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = qortest::ReadWholeFile(root_ / "out");
    r.err = qortest::ReadWholeFile(root_ / "err");
    return r;
  }
  bool NothingWritten() const { return fs::is_empty(work_); }

  fs::path root_, work_;
};

class Tool : public ToolProcess, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(Tool, HelpPrintsTheUsageAndEndsWithZero) {
  const ToolCase& c = GetParam();
  for (const char* arguments : {"--help", "-h", "out --help"}) {
    const ToolRun r = Start(c.path, arguments);
    EXPECT_EQ(r.code, 0) << arguments;
    EXPECT_EQ(r.out.rfind("usage: " + c.what + " ", 0), 0u) << arguments << ": " << r.out;
    EXPECT_EQ(r.err, "") << arguments;
    EXPECT_TRUE(NothingWritten()) << arguments;
  }
}

TEST_P(Tool, AWrongArgumentPrintsTheUsageAndFails) {
  const ToolCase& c = GetParam();
  const ToolRun r = Start(c.path, "--bogus out");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("usage: " + c.what + " "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(NothingWritten());
}

std::vector<ToolCase> Tools() {
  std::vector<ToolCase> tools = {{"fontgen", QOR_TOOL_FONTGEN},         {"guifontgen", QOR_TOOL_GUIFONTGEN},
                                 {"modelexport", QOR_TOOL_MODELEXPORT}, {"terraingen", QOR_TOOL_TERRAINGEN},
                                 {"demoworld", QOR_TOOL_DEMOWORLD},     {"vehicleeditor", QOR_TOOL_VEHICLEEDITOR}};
#ifdef QOR_TOOL_VEHICLEEDITORWINDOW
  tools.push_back({"vehicleeditorwindow", QOR_TOOL_VEHICLEEDITORWINDOW});
#endif
  return tools;
}

INSTANTIATE_TEST_SUITE_P(Tools, Tool, ::testing::ValuesIn(Tools()), qortest::NameFromWhat());

#ifdef QOR_TOOL_VEHICLEEDITORWINDOW
// Nothing would ever close its window: without a frame count it stops at once.
TEST_F(ToolProcess, EditorWindowWithoutADisplayNeedsAFrameCount) {
  const ToolRun r = Start(QOR_TOOL_VEHICLEEDITORWINDOW, "--tab VPhysic");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("vehicleeditorwindow: no display"), std::string::npos) << r.err;
  for (const char* frames : {"0", "-3", "many", "3x"}) {
    const ToolRun wrong = Start(QOR_TOOL_VEHICLEEDITORWINDOW, std::string("--frames ") + frames);
    EXPECT_EQ(wrong.code, 2) << frames;
    EXPECT_NE(wrong.err.find("--frames takes a number"), std::string::npos) << frames << ": " << wrong.err;
  }
  EXPECT_EQ(Start(QOR_TOOL_VEHICLEEDITORWINDOW, "--tab").code, 2);  // a value missing
  EXPECT_TRUE(NothingWritten());
}
#endif

}  // namespace
