#pragma once
// What every tool does with its command line before anything else: "--help"
// (or "-h") anywhere prints the usage on standard output and ends the tool with
// exit code 0; a wrong argument prints what was wrong and the usage on
// standard error and ends it with exit code 2. Neither writes a file. And how
// a tool ends on a failure it did not foresee: named, with exit code 1.
//
// Where a tool says why it failed: on standard error; on standard output when
// standard error is closed. A failure that no stream can say (both closed, or
// the one left is the tool's output) ends with exit code 3 instead of 1.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>

namespace qortool {

// True when any argument asks for the usage.
inline bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

// The usage on standard output, then what the exit codes say; exit code 0.
inline int Help(const char* usage) {
  std::printf("usage: %s\n", usage);
  std::printf("exit code: 0 done, 1 failed (why on standard error, or on standard output when standard error is "
              "closed),\n  2 a wrong argument, 3 failed with no stream left to say why\n");
  return 0;
}

// tool: what was wrong (null: nothing more to say), then the usage on
// standard error; exit code 2.
inline int WrongArguments(const char* tool, const char* what, const char* usage) {
  if (what) std::fprintf(stderr, "%s: %s\n", tool, what);
  std::fprintf(stderr, "usage: %s\n", usage);
  return 2;
}

// An argument the tool does not know; exit code 2.
inline int UnknownArgument(const char* tool, const char* argument, const char* usage) {
  std::fprintf(stderr, "%s: unknown argument '%s'\n", tool, argument);
  return WrongArguments(tool, nullptr, usage);
}

// "--quiet" anywhere asks the tool to print nothing but errors. It is taken
// out of the arguments, which then read as without it.
inline bool TakeQuiet(int* argc, char** argv) {
  bool quiet = false;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const bool isQuiet = std::strcmp(argv[i], "--quiet") == 0;
    quiet = quiet || isQuiet;
    if (!isQuiet) argv[kept++] = argv[i];
  }
  argv[kept] = nullptr;
  *argc = kept;
  return quiet;
}

// A value an option or argument cannot take, with what it takes:
// "tool: WHAT takes RANGE, not 'VALUE'" (null value: "WHAT needs its value,
// RANGE"), then the usage; exit code 2.
inline int WrongValue(const char* tool, const char* what, const char* value, const char* range, const char* usage) {
  const std::string text = value ? std::string(what) + " takes " + range + ", not '" + value + "'"
                                 : std::string(what) + " needs its value, " + range;
  return WrongArguments(tool, text.c_str(), usage);
}

// A whole decimal number from lo to hi.
inline bool ReadNumber(const char* text, long lo, long hi, long* value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != 0 || v < lo || v > hi) return false;
  *value = v;
  return true;
}

// The exit code of a failure whose reason could not be printed.
constexpr int kUnsaidFailure = 3;

namespace detail {
// Whether what the tool prints reaches no one: set when no stream is left to
// take it.
inline bool& ReasonsUnheard() {
  static bool unheard = false;
  return unheard;
}
inline bool Writable(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}
}  // namespace detail

// From now on nothing the tool prints reaches anyone (its streams are closed,
// or taken by its output): a failure ends with kUnsaidFailure.
inline void ReasonsGoUnheard() { detail::ReasonsUnheard() = true; }

// A closed standard error: what the tool (and the engine) prints there goes
// to standard output, line by line; with both closed it reaches no one.
inline void SayOnStandardOutputWhenErrorIsClosed() {
  if (detail::Writable(2)) return;
  if (!detail::Writable(1)) return ReasonsGoUnheard();
  std::fflush(stdout);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  stderr = stdout;
}

namespace detail {
template <typename Work>
int GuardedWork(const char* tool, Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", tool);
  } catch (const std::filesystem::filesystem_error& e) {
    std::fprintf(stderr, "%s: %s: %s\n", tool, e.path1().c_str(), e.code().message().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", tool, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: failed on an unknown error\n", tool);
  }
  return 1;
}
}  // namespace detail

// Runs a tool's whole work, work(), and answers its exit code. An exception
// that leaves the work (memory run out, a file-system error, any other) is
// named on standard error as "tool: what" with exit code 1, instead of
// ending the program uncaught; the work's outputs not yet put in place are
// dropped on the way out (their owners' destructors run), leaving no file.
// Standard error closed, what is said goes to standard output; a failure
// that no stream could say ends with kUnsaidFailure.
template <typename Work>
int Guarded(const char* tool, Work work) {
  SayOnStandardOutputWhenErrorIsClosed();
  const int code = detail::GuardedWork(tool, work);
  return code == 1 && detail::ReasonsUnheard() ? kUnsaidFailure : code;
}

// An argument that looks like an option ("-x", "--x"); "-" alone is a name.
inline bool IsOption(const char* argument) { return argument[0] == '-' && argument[1] != 0; }

}  // namespace qortool
