#pragma once
// How the tools write their outputs. An output that cannot be written is named
// with the reason on standard error, checked before the long work where it
// can be. Every file goes through the file layer's save (written whole beside
// its place, then put there), so a failure leaves an existing file as it was;
// a tool with several outputs writes all of them before it puts any in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qor/platform/fileio.h"

namespace qortool {

// "tool: cannot write PATH: reason" on standard error; false.
inline bool CannotWrite(const char* tool, const std::string& path, int error) {
  struct stat st;
  const char* reason = std::strerror(error);
  if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) reason = "it is a socket, which takes no file";
  std::fprintf(stderr, "%s: cannot write %s: %s\n", tool, path.c_str(), reason);
  return false;
}

// After a write that failed elsewhere (a library's): the reason errno holds,
// when it holds one. Set errno to 0 before that write.
inline bool CannotWriteAfter(const char* tool, const std::string& path) {
  if (errno != 0) return CannotWrite(tool, path, errno);
  std::fprintf(stderr, "%s: cannot write %s\n", tool, path.c_str());
  return false;
}

// Why a file that a library could not open as what it should be is unusable:
// the system's reason when it cannot be read at all.
inline std::string CannotRead(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (access(path, R_OK) != 0) return std::strerror(errno);
  return "not a file of the kind it should be";
}

// True when path can take a written file (the file layer's save: a file
// written whole beside it, or a device or pipe written as it is). Otherwise
// says why, naming the path. Nothing is left behind and no pipe is opened.
inline bool CheckWritable(const char* tool, const std::string& path) {
  errno = 0;
  return qorFileIO_CheckSave(path.c_str(), QOR_SAVE_AS_GIVEN) || CannotWrite(tool, path, errno ? errno : EIO);
}

// Whether two outputs of a run are one file: the same path after every link
// is followed, or the same file by another way (a hard link).
inline bool SameOutput(const std::string& a, const std::string& b) {
  char ta[4096], tb[4096];
  if (qorFileIO_SaveTarget(a.c_str(), QOR_SAVE_AS_GIVEN, ta, sizeof ta) &&
      qorFileIO_SaveTarget(b.c_str(), QOR_SAVE_AS_GIVEN, tb, sizeof tb) && std::strcmp(ta, tb) == 0)
    return true;
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A tool's output files, written whole through the file layer's save and put
// in place together by Commit; what is not committed is dropped, leaving the
// files there before as they were. A device or a pipe takes its bytes as they
// are written.
class Outputs {
 public:
  explicit Outputs(const char* tool) : tool_(tool) {}
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;
  ~Outputs() {
    for (Staged& s : staged_)
      if (s.save) qorFileIO_EndSave(s.save, false);
  }

  // Writes the file through write(HANDLE), which answers whether every byte
  // went; false (said) on failure.
  template <typename Writer>
  bool AddWritten(const std::string& path, Writer write) {
    HANDLE file = INVALID_HANDLE_VALUE;
    errno = 0;
    QorSave* save = qorFileIO_BeginSave(path.c_str(), QOR_SAVE_AS_GIVEN, &file);
    if (!save) return CannotWrite(tool_, path, errno ? errno : EIO);
    staged_.push_back({path, save});
    errno = 0;
    if (!write(file)) return CannotWriteAfter(tool_, path);
    return true;
  }

  // Writes the bytes; false (said) on failure.
  bool Add(const std::string& path, const void* data, size_t size) {
    return AddWritten(path, [data, size](HANDLE file) {
      const char* p = static_cast<const char*>(data);
      size_t left = size;
      while (left > 0) {
        const DWORD part = DWORD(left < (1u << 30) ? left : (1u << 30));
        DWORD done = 0;
        if (!qorWriteFile(file, p, part, &done, nullptr) || done != part) {
          if (errno == 0) errno = EIO;
          return false;
        }
        p += done, left -= done;
      }
      return true;
    });
  }
  bool Add(const std::string& path, const std::vector<unsigned char>& bytes) {
    return Add(path, bytes.data(), bytes.size());
  }
  bool Add(const std::string& path, const std::string& text) { return Add(path, text.data(), text.size()); }

  // Puts every written file in its place; false (said) on failure, and then
  // the files not yet in place are dropped.
  bool Commit() {
    bool ok = true;
    for (Staged& s : staged_) {
      errno = 0;
      if (!qorFileIO_EndSave(s.save, ok) && ok) ok = CannotWrite(tool_, s.path, errno ? errno : EIO);
      s.save = nullptr;
    }
    return ok;
  }

 private:
  struct Staged {
    std::string path;
    QorSave* save;
  };
  const char* tool_;
  std::vector<Staged> staged_;
};

}  // namespace qortool
