// Libraries by name from the program folder, their exports, module identity,
// embedded resources and the program folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "qor/platform/system.h"

namespace {

const char kProgramData[] = "program resource";
QorResourceRegistrar g_programResource(kProgramData, "qorText", MAKEINTRESOURCE(7), kProgramData,
                                       sizeof kProgramData);

typedef int (*AnswerFn)();
typedef HMODULE (*ModuleFn)();

std::string programFolderLinux() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  buf[n > 0 ? n : 0] = 0;
  std::string s(buf);
  return s.substr(0, s.rfind('/') + 1);
}

TEST(SystemLibrary, DllNameLoadsTheSoFromTheProgramFolder) {
  HMODULE thing = LoadLibraryA("thing.dll");
  ASSERT_NE(thing, nullptr) << qorSystem_LibraryError();
  auto answer = reinterpret_cast<AnswerFn>(GetProcAddress(thing, "thing_Answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  char path[4096];
  DWORD n = GetModuleFileNameA(thing, path, sizeof path);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::string(path), programFolderLinux() + "thing.so");
  // The same image gives the same handle, however it is reached.
  EXPECT_EQ(GetModuleHandleA("thing.dll"), thing);
  EXPECT_EQ(GetModuleHandleA("THING.DLL"), thing);
  auto self = reinterpret_cast<ModuleFn>(GetProcAddress(thing, "thing_Module"));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self(), thing);
  // Names match the program folder's files without regard to case.
  HMODULE upper = LoadLibraryA("THING.DLL");
  EXPECT_EQ(upper, thing);
  EXPECT_TRUE(FreeLibrary(upper));
  HMODULE again = LoadLibraryA("thing");
  EXPECT_EQ(again, thing);
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_TRUE(FreeLibrary(thing));
  EXPECT_FALSE(FreeLibrary(thing));  // that was the last reference
  EXPECT_EQ(GetProcAddress(thing, "thing_Answer"), nullptr);
}

TEST(SystemLibrary, FullPathIsUsedAsGiven) {
  std::string full = programFolderLinux() + "thing.dll";
  HMODULE thing = LoadLibraryA(full.c_str());
  ASSERT_NE(thing, nullptr) << qorSystem_LibraryError();
  FreeLibrary(thing);
  // The modules' own form: program folder with backslashes plus the name.
  char folder[4096];
  ASSERT_GT(qorSystem_GetProgramFolder(folder, sizeof folder), 0u);
  std::string backslashed = std::string(folder) + "thing.dll";
  thing = LoadLibraryA(backslashed.c_str());
  ASSERT_NE(thing, nullptr) << qorSystem_LibraryError();
  FreeLibrary(thing);
  // Folders and file match without regard to case, as data files do.
  std::string shouted = programFolderLinux();
  shouted.pop_back();
  size_t last = shouted.rfind('/');
  for (size_t i = last + 1; i < shouted.size(); ++i) shouted[i] = (char)std::toupper((unsigned char)shouted[i]);
  shouted += "/THING.DLL";
  thing = LoadLibraryA(shouted.c_str());
  ASSERT_NE(thing, nullptr) << shouted << ": " << qorSystem_LibraryError();
  FreeLibrary(thing);
}

TEST(SystemLibrary, RelativePathIsUnderTheProgramFolder) {
  // "." names the program folder itself, whatever the current folder is.
  HMODULE thing = LoadLibraryA(".\\thing.dll");
  ASSERT_NE(thing, nullptr) << qorSystem_LibraryError();
  FreeLibrary(thing);
}

TEST(SystemLibrary, MissingLibraryOrExportIsNull) {
  EXPECT_EQ(LoadLibraryA("nothing_here.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_STRNE(qorSystem_LibraryError(), "");
  EXPECT_EQ(LoadLibraryA("/no/such/folder/thing.dll"), nullptr);
  // A bare name never comes from the system search path.
  EXPECT_EQ(LoadLibraryA("libm.so.6"), nullptr);
  HMODULE thing = LoadLibraryA("thing.dll");
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(GetProcAddress(thing, "thing_Nothing"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // An export of a library the module depends on is not the module's own.
  EXPECT_EQ(GetProcAddress(thing, "GetTickCount"), nullptr);
  FreeLibrary(thing);
}

// The platform as the tests link it: its test build.
constexpr const char* kLinkedPlatform = "qorPlatformTest.dll";

TEST(SystemLibrary, LinkedLibraryIsFoundByItsDesignName) {
  HMODULE platform = GetModuleHandleA(kLinkedPlatform);
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(platform, qorSystem_ModuleFromAddress((const void*)&GetTickCount));
  EXPECT_NE(GetProcAddress(platform, "_Z12GetTickCountv"), nullptr);  // exports of C++ modules keep their mangled names
  EXPECT_EQ(GetModuleHandleA(nullptr), qorSystem_ModuleFromAddress(kProgramData));
  EXPECT_NE(GetModuleHandleA(nullptr), platform);
  EXPECT_EQ(GetModuleHandleA("notloaded.dll"), nullptr);
  // Loading a linked library by its design name gives the same module, and
  // freeing it again leaves the module as it was.
  HMODULE loaded = LoadLibraryA(kLinkedPlatform);
  EXPECT_EQ(loaded, platform);
  EXPECT_TRUE(FreeLibrary(loaded));
  EXPECT_EQ(GetModuleHandleA(kLinkedPlatform), platform);
  EXPECT_EQ(qorSystem_ModuleFromAddress((const void*)&GetTickCount), platform);
}

TEST(SystemResource, LibraryFindsTheResourceItRegisteredWhileLoading) {
  HMODULE thing = LoadLibraryA("thing.dll");
  ASSERT_NE(thing, nullptr);
  HRSRC res = FindResourceA(thing, MAKEINTRESOURCE(101), "qorFont");
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(FindResourceA(thing, MAKEINTRESOURCE(101), "QORFONT"), res);  // type names ignore case
  EXPECT_EQ(FindResourceA(thing, "#101", "qorFont"), res);
  HGLOBAL loaded = LoadResource(thing, res);
  ASSERT_NE(loaded, nullptr);
  auto* bytes = static_cast<const unsigned char*>(LockResource(loaded));
  ASSERT_NE(bytes, nullptr);
  ASSERT_EQ(SizeofResource(thing, res), 9u);
  EXPECT_EQ(std::memcmp(bytes, "DDS ", 4), 0);
  EXPECT_EQ(bytes[8], 5);
  // The program does not own the library's resource, nor other ids or types.
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCE(101), "qorFont"), nullptr);
  EXPECT_EQ(FindResourceA(thing, MAKEINTRESOURCE(102), "qorFont"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResourceA(thing, MAKEINTRESOURCE(101), "qorFonts"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  FreeLibrary(thing);
}

TEST(SystemResource, ProgramResourceIsFoundWithTheNullModule) {
  HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCE(7), "qorText");
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(FindResourceA(GetModuleHandleA(nullptr), MAKEINTRESOURCE(7), "qorText"), res);
  EXPECT_STREQ(static_cast<const char*>(LockResource(LoadResource(nullptr, res))), "program resource");
  EXPECT_EQ(SizeofResource(nullptr, res), sizeof kProgramData);
  // A second registration of the same type and name is refused.
  static const char other[] = "x";
  EXPECT_FALSE(qorSystem_RegisterResource(other, "qorText", MAKEINTRESOURCE(7), other, 1));
  EXPECT_FALSE(qorSystem_RegisterResource(nullptr, "qorText", MAKEINTRESOURCE(8), other, 1));
}

TEST(SystemProgramFolder, FolderInBackslashFormEndingInABackslash) {
  char folder[4096];
  DWORD n = qorSystem_GetProgramFolder(folder, sizeof folder);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(n, std::strlen(folder));
  std::string linux = programFolderLinux();
  std::string expect = linux;
  for (char& c : expect)
    if (c == '/') c = '\\';
  EXPECT_EQ(std::string(folder), expect);
  EXPECT_EQ(folder[n - 1], '\\');
  // Too small a buffer gives nothing rather than a cut folder.
  char small[4] = "abc";
  EXPECT_EQ(qorSystem_GetProgramFolder(small, sizeof small), 0u);
  EXPECT_STREQ(small, "");

  char exe[4096];
  DWORD len = GetModuleFileNameA(nullptr, exe, sizeof exe);
  ASSERT_GT(len, 0u);
  EXPECT_EQ(std::string(exe).rfind(linux, 0), 0u);
  // A short buffer is filled, cut and terminated.
  char cut[5];
  EXPECT_EQ(GetModuleFileNameA(nullptr, cut, sizeof cut), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::strlen(cut), 4u);

  // The command line starts with the quoted program path, which is how the
  // modules find the folder: up to its last backslash.
  std::string line = GetCommandLineA();
  ASSERT_EQ(line[0], '"');
  std::string program = line.substr(1, line.find('"', 1) - 1);
  EXPECT_EQ(program.substr(0, program.rfind('\\') + 1), expect);
}

}  // namespace
