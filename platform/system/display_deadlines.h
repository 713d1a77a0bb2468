#pragma once
// Every deadline and wait of the display's check and end, each figure here
// and nowhere else (the files named use them by name):
//
//   name                 where                    what it bounds
//   kAnswerSeconds       display_reach.cpp        a whole check of the display: the host looked up, the
//                                                 connection made, the set-up sent and answered. One check
//                                                 per program start (the video's), so a program start
//                                                 waits for a display at most this long
//   kLastDeadline        display_end.cpp          after the loss: the process ends, whatever it does
//   kSilentDeadline      display_end.cpp          after SIGTERM or SIGINT with a display in use: a server
//                                                 that does not answer a new connection's set-up within it
//                                                 has stopped answering, and the program ends as at a loss
//   kLongestHeldStep     signals.cpp              at any end: the longest it waits for a save's held step
//   kLineWait            display_end.cpp          at an end: the wait for the line another thread is writing
//   kRangesWait          display_end.cpp          a fault outside the display's code once the connection is
//                                                 lost: the wait for the watcher to read the ranges again
//   kBoxLossWait         messagebox.cpp           a box's connection lost: the wait for the program's own
//                                                 connection to be seen gone
//   kTick                signals.cpp,             a wait's step inside a signal handler
//                        display_end.cpp
#include <time.h>

namespace qorplatform {

#if defined(__SANITIZE_ADDRESS__)
constexpr long long kSlower = 4;  // the sanitized build ends several times slower
#else
constexpr long long kSlower = 1;
#endif

constexpr int kAnswerSeconds = 5;
constexpr long long kLastDeadline = 1500 * kSlower;    // ms
constexpr long long kSilentDeadline = 1500 * kSlower;  // ms
constexpr long kLongestHeldStep = 10000;               // ms
constexpr timespec kTick = {0, 10 * 1000 * 1000};      // 10 ms
constexpr int kLineWait = 20;                          // ticks
constexpr int kRangesWait = 50;                        // ticks
constexpr long long kBoxLossWait = 2000;               // ms

}  // namespace qorplatform
