#pragma once
// Shared by the shell's own files.

// Sends a start-up or shutdown step to the test trace hook.
void ShellTrace(const char* event);
// Hands a call to the GUI's input functions to the test observer.
void ShellGuiCall(const char* call);
