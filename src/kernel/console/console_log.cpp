// Console log: the console text goes to the log file without its colour codes,
// written ahead line by line, so that a program that dies keeps every line it
// finished, and the file only grows while it is open.
//
// The log keeps no text of its own; it follows the console text through two
// places in it (ConsoleLog):
// - the writer's marker: text before it has been handed to the log. When more
//   than 4,608 characters follow it, the 4,096 after it are handed on and the
//   marker moves behind them; text after it that is about to leave the console
//   text, Clear, finalisation and a change of log file hand on the rest.
// - the written point (never before the marker): text before it is in the
//   file. Each finished line after it is written as soon as its line end is
//   printed; text handed on by the marker is written up to where it ends.
// A colour code is never split: a place that would fall inside one moves
// behind it, or, for a code whose bytes have not all been printed yet, before
// it. A backspace that takes a character the file already holds leaves the
// file as it is (the written point moves back over the character, and what is
// printed in its place follows in the file).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console_internal.h"
#include "console_platform.h"
#include "console_text.h"

namespace qorcon {

namespace {

constexpr int kLogThreshold = 0x1200;
constexpr int kLogPiece = 0x1000;

bool IsHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

bool Writable() {
  const ConsoleLog& g = State().log;
  return g.name[0] && IsHandle(g.file) && !g.broken;
}

// pos, or where the piece that pos falls inside ends (a code still being
// printed: its start).
int Boundary(int pos) { return PieceBoundary(State().text, State().textLen, pos); }

std::string Reason(int error, const char* otherwise) { return error ? std::strerror(error) : otherwise; }

// Writes text [from, to) as it is shown (console_text.h); both lie outside codes.
void WriteText(int from, int to) {
  ConsoleLog& g = State().log;
  if (from >= to || !Writable()) return;
  std::string plain;
  plain.reserve(size_t(to - from));
  AppendShown(plain, State().text, State().textLen, from, to);
  if (plain.empty()) return;
  errno = 0;
  if (!WriteLogFile(g.file, plain.data(), plain.size())) {
    g.failure = "Console log: writing " + std::string(g.name) + " failed: " + Reason(errno, "short write") +
                "; nothing more is written to it.";
    g.broken = 1;
    return;
  }
  g.lineOpen = plain.back() != '\n';
}

// The writer hands the text up to end (outside a code, not before the
// marker) to the log; the file gets what it does not hold yet (nothing for a
// log that was refused: its refusal said so, once).
void HandOn(int end) {
  ConsoleLog& g = State().log;
  if (end > g.written) {
    WriteText(g.written, end);
    g.written = end;
  }
  g.marker = end;
}

// Every finished line after the written point goes to the file.
void WriteFinishedLines() {
  ConsoleLog& g = State().log;
  if (!Writable()) return;
  const ConsoleState& s = State();
  // The last line end before a code still being printed.
  const char* text = s.text;
  const int end = WalkPieces(text, s.textLen, g.written, s.textLen, false, [](int, Piece) { return true; });
  const void* last = end > g.written ? memrchr(text + g.written, '\n', size_t(end - g.written)) : nullptr;
  const int lastEnd = last ? int(static_cast<const char*>(last) - text) : -1;
  if (lastEnd < 0) return;
  WriteText(g.written, lastEnd + 1);
  g.written = lastEnd + 1;
}

}  // namespace

void LogTextLeaving(int count) {
  ConsoleLog& g = State().log;
  if (count <= 0) return;
  if (count > g.marker) HandOn(Boundary(count));
  g.marker = std::max(0, g.marker - count);
  g.written = std::max(0, g.written - count);
}

void LogCharRemoved(int at) {
  ConsoleLog& g = State().log;
  if (at < g.written) --g.written;
  if (at < g.marker) --g.marker;
}

void LogTextAppended() {
  ConsoleLog& g = State().log;
  if (State().textLen - g.marker > kLogThreshold) HandOn(Boundary(g.marker + kLogPiece));
  WriteFinishedLines();
}

void LogClear() {
  ConsoleLog& g = State().log;
  HandOn(Boundary(State().textLen));
  g.marker = 0;
  g.written = 0;
}

void FlushLog() { HandOn(Boundary(State().textLen)); }

void CloseLog() {
  ConsoleLog& g = State().log;
  if (IsHandle(g.file)) {
    if (Writable() && g.lineOpen && !WriteLogFile(g.file, "\n", 1)) {
      g.failure = "Console log: writing " + std::string(g.name) + " failed: " + Reason(errno, "short write") +
                  "; nothing more is written to it.";
    }
    CloseLogFile(g.file);
  }
  g.file = nullptr;
  g.broken = 0;
  g.lineOpen = false;
  g.marker = std::max(g.marker, g.written);
  g.written = g.marker;
}

void ReportLogError() {
  ConsoleLog& g = State().log;
  if (g.reporting || g.failure.empty()) return;
  g.reporting = 1;
  std::string failure;
  failure.swap(g.failure);
  std::fprintf(stderr, "%s\n", failure.c_str());
  qorConsole_UrgentPrint("%s", failure.c_str());
  g.reporting = 0;
}

}  // namespace qorcon

using namespace qorcon;

HRESULT qorConsole_EnableLog(const char* fileName) {
  ConsoleState& s = State();
  if (!s.initialized) return E_FAIL;
  ConsoleLog& g = s.log;
  // The log that closes gets the text printed while it was open.
  if (Writable()) FlushLog();
  CloseLog();
  if (!fileName || !fileName[0]) {
    g.name[0] = 0;
    ReportLogError();
    return S_OK;
  }
  CopyBounded(g.name, sizeof(g.name), fileName);
  bool fits = std::strlen(fileName) < sizeof(g.name);
  errno = 0;
  g.file = fits ? OpenLogFile(fileName) : INVALID_HANDLE_VALUE;
  if (!IsHandle(g.file)) {
    std::string reason = fits ? LogOpenFailure(fileName, errno)
                              : "the name is longer than " + std::to_string(sizeof(g.name) - 1) + " characters";
    g.file = INVALID_HANDLE_VALUE;
    // Said once, with why: nothing is logged until another name is given.
    qorConsole_UrgentPrint("Console EnableLog: can't create the log file %s: %s", fileName, reason.c_str());
    std::fprintf(stderr, "Console EnableLog: can't create the log file %s: %s\n", fileName, reason.c_str());
    ReportLogError();
    return E_FAIL;
  }
  WriteFinishedLines();  // the finished lines waiting for the log
  ReportLogError();
  return S_OK;
}
