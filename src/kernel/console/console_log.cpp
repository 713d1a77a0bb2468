// Console log: the console text as the log's piece writer sees it, the pieces it
// writes without their colour codes, and the finished lines written ahead of it
// so that a program that dies keeps every line it printed.
//
// The writer's view of the text is kept apart from the text the console draws:
// the marker stands in the 5,119-character text like a character, a backspace
// takes whatever byte is before it (a colour code's byte too), and the log
// gets exactly what the writer gives, however the drawn text is kept.
// Where the writer would lose text (text it has not written leaving the
// console text, a backspace reaching back over the marker) the text is written
// first, and a backspace leaves what the log already has.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console_internal.h"
#include "console_platform.h"

namespace qorcon {

namespace {

constexpr size_t kTextChars = size_t(kTextSize) - 1;  // the marker counts as one of them
constexpr size_t kLogThreshold = 0x1200;
constexpr size_t kLogPiece = 0x1000;

bool IsHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// A piece without its colour codes: each "~" and the four bytes after it, as
// far as the piece goes.
void AppendPlain(std::string* out, const char* piece, size_t length) {
  for (size_t i = 0; i < length;) {
    if (piece[i] == '~') {
      i += 5;
    } else {
      const void* tilde = std::memchr(piece + i, '~', length - i);
      size_t end = tilde ? size_t(static_cast<const char*>(tilde) - piece) : length;
      out->append(piece + i, end - i);
      i = end;
    }
  }
}

// The writer's save of a piece: the bytes it writes go to *out.
void Save(const char* piece, size_t length, std::string* out) {
  ConsoleLog& g = State().log;
  if (!g.name[0]) {
    if (IsHandle(g.file)) CloseLogFile(g.file);
    g.file = nullptr;
    return;
  }
  if (g.broken) return;
  if (!IsHandle(g.file)) {
    g.invalidPending = 1;
    return;
  }
  AppendPlain(out, piece, length);
}

// The first count characters after the marker are saved; the marker moves behind them.
void SaveFront(size_t count, std::string* out) {
  ConsoleLog& g = State().log;
  Save(g.unlogged.data(), count, out);
  g.unlogged.erase(0, count);
  g.loggedKept += int(count);
}

std::string Reason(int error, const char* otherwise) {
  return error ? std::strerror(error) : otherwise;
}

// The file gets pieces (the writer's bytes) and then the finished lines of the
// text after the marker, as a save of all of it now would write them. Bytes
// written ahead before and still right stay; from the first that is not the
// file is cut back and written again.
void Sync(const std::string& pieces) {
  ConsoleLog& g = State().log;
  if (!IsHandle(g.file) || g.broken || !g.name[0]) return;
  std::string target = pieces;
  AppendPlain(&target, g.unlogged.data(), g.unlogged.size());
  size_t finished = target.rfind('\n');
  target.resize(finished == std::string::npos || finished < pieces.size() ? pieces.size() : finished + 1);
  size_t same = 0;
  size_t most = std::min(target.size(), g.ahead.size());
  while (same < most && target[same] == g.ahead[same]) ++same;
  if (same < g.ahead.size()) CutLogFile(g.file, g.written + same);  // a pipe cannot: the rest follows again
  if (same < target.size()) {
    errno = 0;
    if (!WriteLogFile(g.file, target.data() + same, target.size() - same)) {
      g.failure = "Console log: writing " + std::string(g.name) + " failed: " + Reason(errno, "short write") +
                  "; nothing more is written to it.";
      g.broken = 1;
      return;
    }
  }
  g.written += pieces.size();
  g.ahead.assign(target, pieces.size(), std::string::npos);
}

}  // namespace

void LogAppend(const char* text, size_t length) {
  ConsoleLog& g = State().log;
  if (length == 0) return;
  std::string pieces;
  bool moved = false;  // the marker moved: what the writer will write may have changed
  size_t before = g.unlogged.size();
  g.unlogged.append(text, length);
  // The console text keeps its newest characters: those before the marker go
  // first; text after it that is to go is saved before it goes.
  size_t total = size_t(g.loggedKept) + 1 + g.unlogged.size();
  if (total > kTextChars) {
    size_t drop = total - kTextChars;
    size_t kept = size_t(g.loggedKept);
    g.loggedKept -= int(std::min(drop, kept));
    if (drop > kept) {
      size_t count = std::min(drop - kept, g.unlogged.size());
      SaveFront(count, &pieces);
      g.loggedKept = 0;
      moved = true;
      before = count < before ? before - count : 0;
    }
  }
  // Backspaces of the appended text, each with the byte before it.
  bool backspaces = std::memchr(text, '\b', length) != nullptr;
  if (backspaces) {
    size_t o = before;
    for (size_t i = before; i < g.unlogged.size(); ++i) {
      char c = g.unlogged[i];
      if (c != '\b') {
        g.unlogged[o++] = c;
      } else if (o > 0) {
        --o;
      } else if (g.loggedKept > 0) {
        --g.loggedKept;  // the log keeps it; the console text does not
      }
    }
    g.unlogged.resize(o);
  }
  if (g.unlogged.size() > kLogThreshold) {
    SaveFront(kLogPiece, &pieces);
    moved = true;
  }
  // Only a new line, a backspace or a moved marker changes the finished lines.
  if (moved || backspaces || std::memchr(text, '\n', length)) Sync(pieces);
}

void LogClear() {
  ConsoleLog& g = State().log;
  std::string pieces;
  Save(g.unlogged.data(), g.unlogged.size(), &pieces);
  g.unlogged.clear();
  g.loggedKept = 0;
  Sync(pieces);
}

void FlushLog() {
  ConsoleLog& g = State().log;
  std::string pieces;
  SaveFront(g.unlogged.size(), &pieces);
  Sync(pieces);
}

void CloseLog() {
  ConsoleLog& g = State().log;
  if (IsHandle(g.file)) {
    if (!g.broken && !g.ahead.empty()) CutLogFile(g.file, g.written);  // the writer did not write them
    CloseLogFile(g.file);
  }
  g.file = nullptr;
  g.broken = 0;
  g.written = 0;
  g.ahead.clear();
}

void ReportLogError() {
  ConsoleLog& g = State().log;
  if (g.reporting || (!g.invalidPending && g.failure.empty())) return;
  g.reporting = 1;
  if (g.invalidPending) {
    g.invalidPending = 0;
    qorConsole_UrgentPrint("SaveLogFile: Invalid handle value.");
  }
  if (!g.failure.empty()) {
    std::string failure;
    failure.swap(g.failure);
    std::fprintf(stderr, "%s\n", failure.c_str());
    qorConsole_UrgentPrint("%s", failure.c_str());
  }
  g.reporting = 0;
}

}  // namespace qorcon

using namespace qorcon;

HRESULT qorConsole_EnableLog(const char* fileName) {
  ConsoleState& s = State();
  if (!s.initialized) return E_FAIL;
  ConsoleLog& g = s.log;
  // The log that closes gets the text printed while it was open.
  if (IsHandle(g.file) && !g.broken) FlushLog();
  CloseLog();
  if (!fileName || !fileName[0]) {
    g.name[0] = 0;
    ReportLogError();
    return S_OK;
  }
  CopyBounded(g.name, sizeof(g.name), fileName);
  bool fits = std::strlen(fileName) < sizeof(g.name);
  errno = 0;
  g.file = fits ? CreateLogFile(fileName) : INVALID_HANDLE_VALUE;
  if (!IsHandle(g.file)) {
    std::string reason = fits ? Reason(errno, "it cannot be created")
                              : "the name is longer than " + std::to_string(sizeof(g.name) - 1) + " characters";
    g.file = INVALID_HANDLE_VALUE;
    qorConsole_UrgentPrint("Console EnableLog: Invalid Handle Value");
    qorConsole_UrgentPrint("Console EnableLog: can't create the log file %s: %s", fileName, reason.c_str());
    std::fprintf(stderr, "Console EnableLog: can't create the log file %s: %s\n", fileName, reason.c_str());
    ReportLogError();
    return E_FAIL;
  }
  Sync(std::string());  // the finished lines waiting for the log
  ReportLogError();
  return S_OK;
}
