#pragma once
// How the tools write their outputs. An output that cannot be written is named
// with the reason on standard error, checked before the long work where it
// can be. Every file is first written whole beside its place under a
// temporary name and only then renamed over it, so a failure leaves an
// existing file as it was; a tool with several outputs writes all of them
// before it renames any.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qortool {

// "tool: cannot write PATH: reason" on standard error; false.
inline bool CannotWrite(const char* tool, const std::string& path, int error) {
  std::fprintf(stderr, "%s: cannot write %s: %s\n", tool, path.c_str(), std::strerror(error));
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

// The name a file is written under before it takes path's place.
inline std::string TemporaryBeside(const std::string& path) { return path + "." + std::to_string(getpid()) + ".tmp"; }

// A new file for writing at name (one left over by an earlier run of the same
// process id is replaced); -1 with errno on failure.
inline int CreateNew(const std::string& name) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST && unlink(name.c_str()) == 0)
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd;
}

// True when path can take a written file: it is no folder and a file can be
// made beside it. Otherwise says why, naming the path.
inline bool CheckWritable(const char* tool, const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return CannotWrite(tool, path, EISDIR);
  const std::string probe = TemporaryBeside(path);
  const int fd = CreateNew(probe);
  if (fd < 0) return CannotWrite(tool, path, errno);
  close(fd);
  unlink(probe.c_str());
  return true;
}

// A tool's output files, written under temporary names and renamed into place
// together by Commit; what is not committed is removed.
class Outputs {
 public:
  explicit Outputs(const char* tool) : tool_(tool) {}
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;
  ~Outputs() {
    for (const Staged& s : staged_)
      if (!s.temporary.empty()) unlink(s.temporary.c_str());
  }

  // Writes the bytes under path's temporary name; false (said) on failure.
  bool Add(const std::string& path, const void* data, size_t size) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return CannotWrite(tool_, path, EISDIR);
    const std::string temporary = TemporaryBeside(path);
    const int fd = CreateNew(temporary);
    if (fd < 0) return CannotWrite(tool_, path, errno);
    staged_.push_back({path, temporary});
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t done = write(fd, p, size);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        const int error = done < 0 ? errno : EIO;
        close(fd);
        return CannotWrite(tool_, path, error);
      }
      p += done, size -= size_t(done);
    }
    if (close(fd) != 0) return CannotWrite(tool_, path, errno);
    return true;
  }
  bool Add(const std::string& path, const std::vector<unsigned char>& bytes) {
    return Add(path, bytes.data(), bytes.size());
  }
  bool Add(const std::string& path, const std::string& text) { return Add(path, text.data(), text.size()); }

  // Renames every written file into its place; false (said) on failure.
  bool Commit() {
    bool ok = true;
    for (Staged& s : staged_) {
      if (ok && std::rename(s.temporary.c_str(), s.path.c_str()) != 0) ok = CannotWrite(tool_, s.path, errno);
      if (ok) s.temporary.clear();
    }
    return ok;
  }

 private:
  struct Staged {
    std::string path, temporary;
  };
  const char* tool_;
  std::vector<Staged> staged_;
};

}  // namespace qortool
