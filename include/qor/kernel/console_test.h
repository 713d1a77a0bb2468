#pragma once
// Test hooks of the console: fake clock, key states and focus, a program folder
// of the test's choosing, and read access to state the console window draws.
// They are built into the test build of the kernel (qorKernelTest), never into
// the shipping library.
//
// Like every export, the hooks pass only C types: text comes back as a pointer
// into the console's own buffers (valid until the console changes it) or is
// copied into the caller's buffer. The std::string forms at the end are inline
// helpers compiled into the test itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include "qor/kernel/kernel_api.h"
#include "qor/platform/types.h"

struct QorConsoleTestPlatform {
  uint32_t (*tick)();            // null: the system clock
  int16_t (*keyState)(int vk);   // null: GetAsyncKeyState
  int (*windowActive)();         // null: the kernel's window is the active window
};
// Null restores the system's clock, key states and focus.
QORKERNEL_API void qorConsoleTest_SetPlatform(const QorConsoleTestPlatform* platform);
// Empty or null: the folder of the executable.
QORKERNEL_API void qorConsoleTest_SetProgramFolder(const char* folder);
// The window whose activity lets the key binds poll (the kernel's window).
QORKERNEL_API void qorConsoleTest_SetKernelWindow(HWND window);
// Backslash form, ending in a backslash.
QORKERNEL_API const char* qorConsoleTest_ProgramFolder();

// The console text as stored (colour codes "~" + 4 bytes included, so it may
// hold zero bytes): copies its first min(size, length) bytes into out (no
// terminator is added) and returns the full length in bytes. out may be null
// when size is 0.
QORKERNEL_API size_t qorConsoleTest_CopyText(char* out, size_t size);
// The waiting urgent lines, "\n" after each, with the same contract.
QORKERNEL_API size_t qorConsoleTest_CopyUrgentLines(char* out, size_t size);
QORKERNEL_API void qorConsoleTest_SetShown(int shown);
QORKERNEL_API int qorConsoleTest_UrgentMode();
QORKERNEL_API void qorConsoleTest_UrgentUpdate();  // one frame's expiry check
QORKERNEL_API void qorConsoleTest_HistoryAdd(const char* line);
// -1 older (Up), +1 newer (Down); the entry browsed to ("" past the newest).
// Valid until the history changes.
QORKERNEL_API const char* qorConsoleTest_BrowseHistory(int direction);
QORKERNEL_API void qorConsoleTest_EnterLine(const char* line);
// The current group ("" for the root group); valid until the group changes.
QORKERNEL_API const char* qorConsoleTest_GroupName();
QORKERNEL_API void qorConsoleTest_ReleaseHeldBinds();
QORKERNEL_API int qorConsoleTest_BindTestMode();
// 1 when a script of that (normalised) name is loaded, else 0.
QORKERNEL_API int qorConsoleTest_ScriptLoaded(const char* name);

// Helpers in the test's own code.
inline std::string qorConsoleTest_Text() {
  std::string text(qorConsoleTest_CopyText(nullptr, 0), '\0');
  text.resize(qorConsoleTest_CopyText(text.data(), text.size()));
  return text;
}
inline std::string qorConsoleTest_UrgentLines() {
  std::string lines(qorConsoleTest_CopyUrgentLines(nullptr, 0), '\0');
  lines.resize(qorConsoleTest_CopyUrgentLines(lines.data(), lines.size()));
  return lines;
}
inline std::string qorConsoleTest_HistoryBrowse(int direction) {
  const char* line = qorConsoleTest_BrowseHistory(direction);
  return line ? line : "";
}
inline std::string qorConsoleTest_CurrentGroup() { return qorConsoleTest_GroupName(); }
