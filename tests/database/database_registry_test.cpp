// The plug-in registry's refusals, over a program folder whose plug-ins lack
// exports. The registry is built once per process, so this program scans only
// that folder.
#include <string>

#include "database/database_fixture.h"

namespace dbtest {
namespace {

::testing::Environment* const g_scan = ::testing::AddGlobalTestEnvironment(new RegistryScan("dbtest_broken\\"));

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DatabaseBrokenPlugIns, EachMissingExportIsReportedOnceAndThePlugInIgnored) {
  EXPECT_EQ(RegistryScan::initialize_, E_FAIL);  // no database file there
  const std::string& text = RegistryScan::text_;
  const std::string object = RegistryScan::folder_ + "QORVEPLUGINS\\qorTestBrokenObject.qorVEObject";
  const std::string tab = RegistryScan::folder_ + "QORVEPLUGINS\\qorTestBrokenTab.qorVETab";
  EXPECT_EQ(Count(text, "Func 'qorVEObject_Icon' has not be presented in Module\n " + object + ".\n  Module Ignore."), 1);
  EXPECT_EQ(
      Count(text, "Func 'qorVEObject_EndObject' has not be presented in Module\n " + object + ".\n  Module Ignore."),
      1);
  EXPECT_EQ(Count(text, "Func 'qorVETab_Compile' has not be presented in Module\n " + tab + ".\n  Module Ignore."), 1);
  EXPECT_EQ(Count(text, "has not be presented"), 3);
  EXPECT_EQ(qorDatabaseTest_RegisteredTypes(), 2);
  char name[64];
  uint32_t id = 0;
  int tabs = -1;
  ASSERT_TRUE(qorDatabaseTest_TypeInfo(0, name, sizeof name, &id, &tabs));
  EXPECT_EQ(tabs, 0);
}

// Starting again scans nothing again: the refused plug-ins are not reported twice.
TEST(DatabaseBrokenPlugIns, ARestartKeepsTheRegistryAndReportsNothingAgain) {
  ASSERT_NO_FATAL_FAILURE(StartModules());
  qorDatabaseTest_SetProgramFolder(RegistryScan::folder_.c_str());
  EXPECT_EQ(qorDatabase_Initialize(), E_FAIL);
  EXPECT_EQ(Count(qorConsoleTest_Text(), "has not be presented"), 0);
  EXPECT_EQ(qorDatabaseTest_RegistryScans(), 1);
  EXPECT_EQ(qorDatabaseTest_RegisteredTypes(), 2);
  StopModules();
}

}  // namespace
}  // namespace dbtest
