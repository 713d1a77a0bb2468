// Test hooks of the console (include/qor/kernel/console_test.h).
#include <algorithm>
#include <cstring>

#include "console_internal.h"
#include "console_platform.h"
#include "qor/kernel/console_test.h"

using namespace qorcon;

namespace {
// Copies min(size, length) bytes of data into out; returns length.
size_t CopyOut(const char* data, size_t length, char* out, size_t size) {
  // No terminator is written. As the full length is returned, a caller can pass null or size 0
  // first to learn the room needed.
  if (out && size) std::memcpy(out, data, std::min(size, length));
  return length;
}
}  // namespace

void qorConsoleTest_SetPlatform(const QorConsoleTestPlatform* platform) { SetTestPlatform(platform); }
void qorConsoleTest_SetProgramFolder(const char* folder) { SetProgramFolderOverride(folder); }
void qorConsoleTest_SetKernelWindow(HWND window) { SetKernelWindow(window); }
const char* qorConsoleTest_ProgramFolder() { return ProgramFolder(); }

size_t qorConsoleTest_CopyText(char* out, size_t size) {
  // A negative textLen counts as an empty text.
  return CopyOut(State().text, size_t(std::max(State().textLen, 0)), out, size);
}

size_t qorConsoleTest_CopyUrgentLines(char* out, size_t size) {
  size_t length = 0;
  for (const std::string& l : State().urgentLines) {
    // The check keeps size - length from wrapping below zero. Counting goes on when out is full:
    // "ab" and "cde" return 7, while a size of 4 receives "ab", a line end and "c".
    if (out && length < size) CopyOut(l.data(), l.size(), out + length, size - length);
    length += l.size();
    if (out && length < size) out[length] = '\n';
    ++length;
  }
  return length;
}

void qorConsoleTest_SetShown(int shown) { State().shown = shown; }
int qorConsoleTest_UrgentMode() { return State().urgentMode; }
// Passes the platform clock, so a clock set through qorConsoleTest_SetPlatform drives the update.
void qorConsoleTest_UrgentUpdate() { UrgentUpdate(Tick()); }
void qorConsoleTest_HistoryAdd(const char* line) { HistoryAdd(line); }
const char* qorConsoleTest_BrowseHistory(int direction) { return HistoryBrowse(direction); }
void qorConsoleTest_EnterLine(const char* line) { EnterLine(line); }
const char* qorConsoleTest_GroupName() { return State().currentGroup; }
void qorConsoleTest_ReleaseHeldBinds() { ReleaseHeldBinds(); }
int qorConsoleTest_BindTestMode() { return State().bindTestMode; }

int qorConsoleTest_ScriptLoaded(const char* name) {
  // Compares with the recorded name exactly: a script loaded as "start" is found as "start.cfg"
  // only. A null name gives 0.
  for (const ScriptRecord& r : State().scripts)
    if (name && r.name == name) return 1;
  return 0;
}
