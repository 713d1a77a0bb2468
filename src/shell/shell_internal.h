#pragma once
// Shared by the shell's own files.

// Sends a start-up or shutdown step to the test trace hook.
void ShellTrace(const char* event);
// Hands a call to the GUI's input functions to the test observer.
void ShellGuiCall(const char* call);
// Whether the run fits the address-space limit (ulimit -v) for the window the
// options ask for; if not, names both on standard error (shell_memory.cpp).
struct ShellOptions;
bool ShellFitsAddressSpace(const ShellOptions& options);
