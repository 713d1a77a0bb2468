// The tools' shared output door and their last resort, called directly: a
// tool's files go in place only once every one is ready beside its place,
// and a failure that leaves a tool's work uncaught is named with exit code 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "support/temp_folder.h"
#include "tool_output.h"
#include "tool_usage.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be readied (its writer closed its handle) keeps every
// file of the run as it was, also the one written before it; when every file
// is ready, all go in place.
TEST(ToolOutputs, PutNoFileInPlaceUnlessEveryOneIsReady) {
  const fs::path root = qortest::MakeTempFolder("qortooloutputs.");
  ASSERT_FALSE(root.empty());
  const std::string a = (root / "a.bin").string(), b = (root / "b.bin").string();
  std::ofstream(a) << "old a";
  std::ofstream(b) << "old b";
  {
    qortool::Outputs out("tool");
    ASSERT_TRUE(out.Add(a, std::string("new a")));
    ASSERT_TRUE(out.AddWritten(b, [](HANDLE file) { return qorCloseHandle(file) != FALSE; }));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(out.Commit());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("tool: cannot write " + b + ": Bad file descriptor"), std::string::npos) << said;
  }
  EXPECT_EQ(qortest::ReadWholeFile(a), "old a");
  EXPECT_EQ(qortest::ReadWholeFile(b), "old b");
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2);
  {
    qortool::Outputs out("tool");
    ASSERT_TRUE(out.Add(a, std::string("new a")));
    ASSERT_TRUE(out.Add(b, std::string("new b")));
    EXPECT_TRUE(out.Commit());
  }
  EXPECT_EQ(qortest::ReadWholeFile(a), "new a");
  EXPECT_EQ(qortest::ReadWholeFile(b), "new b");
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2);
  fs::remove_all(root);
}

// What leaves a tool's work is named, "tool: what", with exit code 1; a work
// that ends on its own keeps its exit code and says nothing more.
TEST(ToolGuarded, NamesWhatEndedTheWorkWithExitCodeOne) {
  struct Case {
    const char* what;
    int (*work)();
    int code;
    const char* says;
  };
  const Case cases[] = {
      {"memory run out", []() -> int { throw std::bad_alloc(); }, 1, "tool: out of memory\n"},
      {"a file-system error",
       []() -> int {
         throw fs::filesystem_error("status", "/a/loop", std::make_error_code(std::errc::too_many_symbolic_link_levels));
       },
       1, "tool: /a/loop: Too many levels of symbolic links\n"},
      {"any other exception", []() -> int { throw std::runtime_error("broken"); }, 1, "tool: broken\n"},
      {"something not an exception", []() -> int { throw 3; }, 1, "tool: failed on an unknown error\n"},
      {"a work that ends on its own", []() { return 2; }, 2, ""},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    const int code = qortool::Guarded("tool", c.work);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.says) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
  }
}

}  // namespace
