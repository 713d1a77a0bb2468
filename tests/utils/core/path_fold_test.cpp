/*
 * Checks how a library name becomes a path inside a fixed folder, and the dot folding tested on
 * its own at the end. A name may gain an extension, is joined to the folder and then has its dots
 * folded; the result must still lie inside the folder. The table also pins the text left in the
 * buffer after a refusal, which shows how far the name got.
 */
#include "qor/utils/path_fold.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/case_name.h"

namespace {

constexpr const char* kFolder = "\\games\\qor\\";

struct LibraryNameCase {
  const char* what;
  std::string name;
  bool inside;
  std::string path;  // the resolved path, or the name as far as it was formed
};

class LibraryName : public ::testing::TestWithParam<LibraryNameCase> {};

TEST_P(LibraryName, ResolvesInsideTheFolderOrIsRefused) {
  const LibraryNameCase& c = GetParam();
  // Room for 63 characters and the terminator, which sets the lengths in the last three table
  // rows.
  char path[64];
  // Filling the buffer first makes a missing terminator show up as trailing x characters.
  std::memset(path, 'x', sizeof path);
  EXPECT_EQ(qorutils::ResolveLibraryName(c.name.c_str(), kFolder, path, sizeof path), c.inside);
  EXPECT_EQ(std::string(path), c.path);
}

// The folder takes 11 characters, so 11 + 50 leaves room for just ".d" of the extension, as does a
// bare name of 61. Names refused for a colon or a leading slash never get the folder, while those
// refused for their dots show the joined path before folding.
const LibraryNameCase kLibraryNames[] = {
    {"bare name gets the folder and dll", "gui", true, "\\games\\qor\\gui.dll"},
    {"extension is kept", "gui.so", true, "\\games\\qor\\gui.so"},
    {"subfolder", "plugins/gui", true, "\\games\\qor\\plugins\\gui.dll"},
    {"dots inside the folder fold", "x\\..\\.\\gui.so", true, "\\games\\qor\\gui.so"},
    {"drive letter", "C:\\gui", false, "C:\\gui.dll"},
    {"colon anywhere", "base\\a:b.so", false, "base\\a:b.so"},
    {"rooted with a backslash", "\\usr\\lib\\libm.so.6", false, "\\usr\\lib\\libm.so.6"},
    {"rooted with a slash", "/usr/lib/libm.so.6", false, "/usr/lib/libm.so.6"},
    {"dots leave the folder", "..\\gui", false, "\\games\\qor\\..\\gui"},
    {"dots that climb out and back in", "..\\qor\\gui.so", true, "\\games\\qor\\gui.so"},
    {"dots end at the folder itself", "x\\..", false, "\\games\\qor\\x\\.."},
    {"name too long", std::string(70, 'g'), false, std::string(63, 'g')},
    {"dll makes it too long", std::string(61, 'g'), false, std::string(61, 'g') + ".d"},
    {"folder makes it too long", std::string(50, 'g'), false, "\\games\\qor\\" + std::string(50, 'g') + ".d"},
};

INSTANTIATE_TEST_SUITE_P(Utils, LibraryName, ::testing::ValuesIn(kLibraryNames), qortest::NameFromWhat());

TEST(FoldDots, FoldsAndRefusesClimbingAboveTheStart) {
  std::string folded;
  ASSERT_TRUE(qorutils::FoldDots("/a/./b/../c", &folded));
  EXPECT_EQ(folded, "\\a\\c");
  ASSERT_TRUE(qorutils::FoldDots("a\\b\\..", &folded));
  EXPECT_EQ(folded, "a");
  // The second pair of dots climbs above the start, and the b that follows cannot make up for it.
  EXPECT_FALSE(qorutils::FoldDots("a\\..\\..\\b", &folded));
}

}  // namespace
