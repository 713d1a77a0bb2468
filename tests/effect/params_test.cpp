// String parameter lists: splitting, the typed readers, bounded keys and
// values, and the custom creators built on them.
#include <string>
#include <vector>

#include "effect/flight_fixture.h"

namespace effecttest {
namespace {

// One row of the splitting table: a raw line with the key and value it must yield. The name
// becomes the suffix of the generated test, so it must be unique and hold only characters
// googletest accepts in a test name.
struct SplitCase {
  const char* name;
  const char* line;
  const char* key;
  const char* value;
};

class SplitLineTest : public ::testing::TestWithParam<SplitCase> {};

// The splitter is given no buffer sizes, so callers must provide room for its own limits: 255 key
// and 511 value characters, each plus a terminator.
TEST_P(SplitLineTest, KeyAndValueAreTrimmed) {
  char key[256], value[512];
  qorEffectFlyTest_SplitLine(GetParam().line, key, value);
  EXPECT_STREQ(key, GetParam().key);
  EXPECT_STREQ(value, GetParam().value);
}

// The cut is made at the first equals sign, so "a = b = c" keeps "b = c" as its value. A line
// without one becomes all key with an empty value, and tabs and carriage returns are trimmed like
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitLineTest,
    ::testing::Values(SplitCase{"Plain", "Model=rock", "Model", "rock"},
                      SplitCase{"Spaces", "  Class  =  model2flyeffect  ", "Class", "model2flyeffect"},
                      SplitCase{"CarriageReturn", "Random = 1\r", "Random", "1"},
                      SplitCase{"NoEquals", "  lonely key \t", "lonely key", ""},
                      SplitCase{"SecondEqualsKept", "a = b = c", "a", "b = c"},
                      SplitCase{"EmptyValue", "Flags =", "Flags", ""},
                      SplitCase{"Empty", "", "", ""}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// Reads one key through the readers over the lines.
struct Read {
  int found;
  std::string text;
  double number;
};
// Kind 0 fills the text, kinds 1 to 4 the number. Both outputs start with marker values,
// "untouched" and start, so a test can tell a reader that wrote nothing from one that stored a
// result. The lines are taken by value because the reader wants writable char pointers.
Read ReadKey(std::vector<std::string> lines, const char* key, int kind, double start = -7) {
  std::vector<char*> pointers;
  // These pointers lead into the strings' own storage, so the lines must not be changed or moved
  // until the read is done.
  for (auto& l : lines) pointers.push_back(l.data());
  char text[600] = "untouched";
  Read r{0, "", start};
  r.found = qorEffectFlyTest_ReadParam(pointers.data(), int32_t(pointers.size()), key, kind, text, sizeof(text),
                                       &r.number);
  r.text = text;
  return r;
}

// The prefix 0x switches to base 16, giving 1 * 16 + 15 = 31. Without it, digits are read as
// decimal and reading stops at the first other character.
TEST(StringParamsTest, HexReadsAnExplicitPrefixOnly) {
  EXPECT_EQ(ReadKey({"Flags = 0x1F"}, "Flags", 3).number, 31);
  EXPECT_EQ(ReadKey({"Flags = 31"}, "Flags", 3).number, 31);
  EXPECT_EQ(ReadKey({"Flags = 1F"}, "Flags", 3).number, 1);  // decimal up to the letter
}

TEST(StringParamsTest, FirstLineOfAKeyCountsAndCaseDoesNot) {
  // Both lines match "Random" once case is ignored; a reader in which later lines override earlier
  // ones would give 5.
  Read r = ReadKey({"random = 3", "RANDOM = 5"}, "Random", 1);
  EXPECT_EQ(r.found, 1);
  EXPECT_EQ(r.number, 3);
  EXPECT_FLOAT_EQ(float(ReadKey({"AngVelocity = 12.5"}, "angvelocity", 4).number), 12.5f);
  EXPECT_EQ(ReadKey({"n = -123456"}, "n", 2).number, -123456);
}

TEST(StringParamsTest, AMissingKeyLeavesTheDefault) {
  // The default 42 differs from the 1 stored under the other key, so picking up the wrong line
  // would show. The empty line and the one without an equals sign must be passed over too.
  for (int kind = 1; kind <= 4; ++kind) {
    Read r = ReadKey({"Other = 1", "", "no equals"}, "Random", kind, 42);
    EXPECT_EQ(r.found, 0);
    EXPECT_EQ(r.number, 42);
  }
  // With no lines at all the count is 0, and the text buffer must keep its marker.
  Read s = ReadKey({}, "Model", 0);
  EXPECT_EQ(s.found, 0);
  EXPECT_EQ(s.text, "untouched");
}

TEST(StringParamsTest, LongKeysAndValuesAreCutNotOverrun) {
  std::string longKey(400, 'k');
  std::string longValue(2000, 'v');
  char key[256], value[512];
  std::string line = longKey + " = " + longValue;
  qorEffectFlyTest_SplitLine(line.c_str(), key, value);
  EXPECT_EQ(std::string(key), std::string(255, 'k'));
  EXPECT_EQ(std::string(value), std::string(511, 'v'));
  // A key that matches only in its first 255 characters still finds the line.
  Read r = ReadKey({line}, std::string(255, 'k').c_str(), 0);
  // ReadKey's own buffer holds 600 characters, so the length of 511 comes from the limit on
  // values, not from the size of the caller's buffer.
  EXPECT_EQ(r.found, 1);
  EXPECT_EQ(r.text.size(), 511u);
}

TEST(StringParamsTest, OneTextSplitsAtNewlinesWithBoundedLines) {
  char text[64];
  // The result is the number of lines in the text, not a found flag. The carriage return before
  // the second newline is trimmed off the value.
  EXPECT_EQ(qorEffectFlyTest_ReadTextParam("Class = a\nModel = rock\r\nRandom = 1", "model", text, sizeof(text)), 3);
  EXPECT_STREQ(text, "rock");
  // The first line has 8 + 3000 characters. Cut at 999 it still holds 991 of the value, which the
  // value limit then reduces to 511. The count stays 2, so the cut-off rest is not taken for
  // another line.
  std::string huge = "Model = " + std::string(3000, 'm') + "\nx";
  char big[2000];
  EXPECT_EQ(qorEffectFlyTest_ReadTextParam(huge.c_str(), "Model", big, sizeof(big)), 2);
  EXPECT_EQ(std::string(big).size(), 511u);  // line cut at 999, value at 511
  // An empty text still counts as one line, which holds no key.
  EXPECT_EQ(qorEffectFlyTest_ReadTextParam("", "Model", big, sizeof(big)), 1);
}

// ---------------------------------------------------------------- custom creators

class CustomCreationTest : public FlightTest {
 protected:
  static HRESULT CustomFly(const char* name, std::vector<std::string> lines) {
    std::vector<char*> pointers;
    for (auto& l : lines) pointers.push_back(l.data());
    return qorEffect_CreateCustomFlyEffect(name, pointers.data(), int(pointers.size()));
  }
};

TEST_F(CustomCreationTest, ModelTwoFlyEffectFromLowerCaseLines) {
  // The class name is matched without regard to case, and a model that cannot be found does not
  // make creation fail: the effect exists with 0 renderables.
  ASSERT_EQ(CustomFly("custom", {"class = model2flyeffect", "Model = no_such_model", "Random = 1", "Random = 0",
                                 "Flags = 0x1F"}),
            S_OK);
  QorEffectTestEffect e = Info(QOREFFECTTEST_FLY, "custom");
  EXPECT_EQ(e.flags, 0x1Fu);
  EXPECT_EQ(e.capacity, 100u);  // the pool is always 100
  EXPECT_EQ(e.sortKey, 50u);
  EXPECT_EQ(qorEffectFlyTest_RenderableCount("custom"), 0);
  EXPECT_EQ(CustomFly("custom", {"Class = Model2FlyEffect"}), E_FAIL);  // the fly list holds it now
}

TEST_F(CustomCreationTest, RefusalsOfTheFlyCreator) {
  EXPECT_EQ(CustomFly("a", {"Model = x"}), E_FAIL);                  // no class
  EXPECT_EQ(CustomFly("b", {"Class = ModelFlyEffect"}), E_FAIL);     // unknown class
  EXPECT_EQ(qorEffect_CreateCustomFlyEffect("c", nullptr, 0), E_FAIL);
  // The super effect must exist first: the class on the next line is valid, so only the name
  // already in use can cause the refusal. The final count shows that no refused call left a fly
  // effect behind.
  ASSERT_EQ(qorEffect_CreateSuperPSHitEffect("shared", 1, 0, 0, 0, 0, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(CustomFly("shared", {"Class = Model2FlyEffect"}), E_FAIL);  // a super effect's name
  EXPECT_EQ(Count(QOREFFECTTEST_FLY), 0);
}

TEST_F(CustomCreationTest, HitCreatorAlwaysFailsAndTheStubsAccept) {
  std::string line = "Class = Model2FlyEffect";
  char* lines[] = {line.data()};
  EXPECT_EQ(qorEffect_CreateCustomHitEffect("hit", lines, 1), E_FAIL);
  EXPECT_EQ(Count(QOREFFECTTEST_HIT), 0);
  // The cast gives both list entries the type char**, without which the loop's element type could
  // not be deduced. The second pass hands the stubs a null list with a count of 0.
  for (char** l : {lines, static_cast<char**>(nullptr)}) {
    EXPECT_EQ(qorEffect_CreateCustomFireEffect("x", l, l ? 1 : 0), S_OK);
    EXPECT_EQ(qorEffect_CreateCustomUserEffect("x", l, l ? 1 : 0), S_OK);
    EXPECT_EQ(qorEffect_CreateCustomTFlyController("x", l, l ? 1 : 0), S_OK);
    EXPECT_EQ(qorEffect_CreateCustomGammaEffect("x", l, l ? 1 : 0), S_OK);
  }
  // Shutting down in mid-test shows that the creators depend on initialisation. The module is
  // started again at the end so that the fixture tears down a running one.
  qorEffect_Finalize();
  EXPECT_EQ(qorEffect_CreateCustomFlyEffect("custom", lines, 1), E_FAIL);  // not initialised
  EXPECT_EQ(qorEffect_CreateCustomHitEffect("hit", lines, 1), E_FAIL);
  ASSERT_EQ(qorEffect_Initialize(), S_OK);
}

}  // namespace
}  // namespace effecttest
