#pragma once
// The process's signals and their one owner (signals.cpp, whose head holds
// the table of signal and phase to action). The other parts of the platform
// tell it the phase they begin and end, and ask it for the end; none sets a
// signal's action itself. Private to the platform layer.
#include <signal.h>

namespace qorplatform {

// The phases a signal can meet, besides the program's start (before any of
// these, and where none is now): a display in use (the display's watch
// started), its loss, a message box showing on a desktop, a save's held step.
enum class SignalPhase { kDisplayInUse, kDisplayLost, kBox, kCount };
void EnterSignalPhase(SignalPhase phase);
void LeaveSignalPhase(SignalPhase phase);

// The display's part of the table (display_end.cpp): SIGPIPE taken from
// SDL's video start on (a write to a closed connection fails, EPIPE);
// SIGSEGV, SIGBUS and SIGABRT taken from the watch's start on.
void TakeSignalsOfTheVideo();
void TakeFaultSignals();

// A save's held step (HeldSignals' life): the step begins on the calling
// thread, which then takes none of SIGINT, SIGTERM and SIGHUP; another
// thread notes them, and they take effect as the step ends. A step that would
// begin once an end has begun (AwaitHeldStepAndEnd) does not: the thread
// waits for the process's end, so no step is ever cut by it.
void BeginHeldStep(sigset_t* maskBefore);
void EndHeldStep(const sigset_t& maskBefore);

// Every end of the process by the platform (the display's, the box's, a
// limit passed) comes here first: waits, at most kLongestHeldStep, for a
// save's held step on another thread to end, and lets no new one begin.
// Async-signal-safe.
void AwaitHeldStepAndEnd();

}  // namespace qorplatform
