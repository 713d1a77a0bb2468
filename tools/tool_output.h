#pragma once
// How the tools write their outputs. An output that cannot be written is named
// with the reason on standard error, checked before the long work where it
// can be. Every file goes through the file layer's save (written whole beside
// its place, then put there), so a failure leaves an existing file as it was;
// a tool with several outputs writes all of them, and readies them all beside
// their places, before it puts any in place. An output that names standard
// output takes standard output for itself: everything the tool (or the
// engine) prints goes to standard error from then on; one that names standard
// error takes it likewise, and what is printed goes to standard output. What
// is printed is kept back instead when that other stream is the output's own
// file (a terminal excepted), so the output holds the bytes a save to a file
// would; a failure then ends with kUnsaidFailure (tool_usage.h). A named pipe is opened by the check, before the work, waiting there
// for its reader (said). An output held so is written through its descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "qor/platform/fileio.h"
#include "tool_usage.h"

namespace qortool {

// "tool: cannot write PATH: reason" on standard error; false.
inline bool CannotWrite(const char* tool, const std::string& path, int error) {
  struct stat st;
  const char* reason = std::strerror(error);
  if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) reason = "it is a socket, which takes no file";
  if (error == EBUSY)  // the file layer's word for a name of another process's descriptor
    reason = "it is another process's open file, which only that process may write";
  // A save makes its names in the file's folder: where the folder is what
  // refused, it is named, not the file.
  if (const char* folder = qorFileIO_SaveRefusingFolder(); folder && (error == EACCES || error == EROFS)) {
    std::fprintf(stderr, "%s: cannot write %s: its folder %s cannot be written: %s\n", tool, path.c_str(), folder,
                 reason);
    return false;
  }
  // A folder or the file marked so that it refuses the save: the mark named.
  const char* why = qorFileIO_SaveRefusal();
  if (const char* folder = qorFileIO_SaveRefusingFolder(); folder && why && error == EPERM) {
    std::fprintf(stderr, "%s: cannot write %s: its folder %s will not let the written file take that name (%s): %s\n",
                 tool, path.c_str(), folder, why, reason);
    return false;
  }
  if (why && error == EPERM) {
    std::fprintf(stderr, "%s: cannot write %s: %s: %s\n", tool, path.c_str(), why, reason);
    return false;
  }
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

// Makes folder, one level only: the folder it goes in must exist. True when
// folder is there (made now, *made then true, or before); false (said: "tool:
// cannot make the folder F: reason") otherwise.
inline bool MakeFolder(const char* tool, const std::filesystem::path& folder, bool* made = nullptr) {
  std::error_code ec;
  const bool madeNow = std::filesystem::create_directory(folder, ec);
  if (made) *made = madeNow;
  if (!madeNow && (!ec || ec == std::errc::file_exists)) {
    // Something is there already: a folder, or why it is none (a file, a link loop).
    ec.clear();
    if (!std::filesystem::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  }
  if (!ec) return true;
  std::fprintf(stderr, "%s: cannot make the folder %s: %s\n", tool, folder.c_str(), ec.message().c_str());
  return false;
}

// The folders a run makes (MakeFolder's, one level each), taken away again
// when the run fails: a failed run leaves no new folder. Only a folder made by
// this run, and only while it is empty, is removed (the last made first), so
// that a file put in place before the failure keeps its folder. A run that
// ends well calls Keep. Declared before the run's Outputs, so that their
// files not put in place are gone before the folders are taken away.
class NewFolders {
 public:
  explicit NewFolders(const char* tool) : tool_(tool) {}
  NewFolders(const NewFolders&) = delete;
  NewFolders& operator=(const NewFolders&) = delete;
  ~NewFolders() {
    for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) rmdir(folder->c_str());
  }

  // MakeFolder, remembering the folder when this call made it.
  bool Make(const std::filesystem::path& folder) {
    bool made = false;
    if (!MakeFolder(tool_, folder, &made)) return false;
    if (made) made_.push_back(folder);
    return true;
  }

  // The run ended well: its folders stay.
  void Keep() { made_.clear(); }

 private:
  const char* tool_;
  std::vector<std::filesystem::path> made_;
};

namespace detail {

// Outputs held open by CheckWritable: the name the tool was given, and the
// descriptor its bytes go to.
struct HeldOutput {
  std::string path;
  int fd;
};
inline std::vector<HeldOutput>& HeldOutputs() {
  static std::vector<HeldOutput> held;
  return held;
}

// Whether descriptors a and b are one file (a terminal apart: both may show).
inline bool SameFile(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino &&
         !isatty(a);
}

// Takes the standard stream fd (1 or 2) for the output path: its file moves
// to a descriptor of its own, which then stands for path, and fd becomes the
// other standard stream, so that nothing printed (by the tool or by the
// engine) mixes with the output's bytes; when the other stream is that same
// file (both streams then kept back), or closed, what is printed is kept
// back. False with errno when that cannot be done.
inline bool TakeStandardStream(int fd, const std::string& path) {
  std::fflush(stdout);
  std::fflush(stderr);
  const int held = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (held < 0) return false;
  const int other = fd == 1 ? 2 : 1;
  const bool closed = fcntl(other, F_GETFL) < 0, same = !closed && SameFile(other, held);
  const int words = closed || same ? open("/dev/null", O_WRONLY | O_CLOEXEC) : other;
  // The other stream, the output's file too, is kept back likewise.
  const bool taken = words >= 0 && dup2(words, fd) >= 0 && (!same || dup2(words, other) >= 0);
  const int error = errno;
  if (words >= 0 && words != other) close(words);
  if (!taken) {
    close(held);
    errno = error;
    return false;
  }
  HeldOutputs().push_back({path, held});
  if (closed || same) ReasonsGoUnheard();  // nothing printed reaches anyone now
  return true;
}

// Opens the named pipe path for writing now, before the work: with no reader
// yet, says so and waits for one. The descriptor then stands for path. False
// with errno when it cannot be opened.
inline bool OpenPipe(const char* tool, const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENXIO) {
    std::fprintf(stderr, "%s: %s is a pipe with no reader: waiting for one\n", tool, path.c_str());
    fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  } else if (fd >= 0) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  if (fd < 0) return false;
  HeldOutputs().push_back({path, fd});
  return true;
}

}  // namespace detail

// The descriptor CheckWritable holds for the output path (standard output or
// error it took, a named pipe it opened), or -1 when it holds none: the
// output is then written by its name.
inline int HeldDescriptor(const std::string& path) {
  for (const detail::HeldOutput& h : detail::HeldOutputs())
    if (h.path == path) return h.fd;
  return -1;
}

// Starts the save of the output path through the file layer: into the
// descriptor held for it, else by its name. Null with errno.
inline QorSave* BeginOutput(const std::string& path, HANDLE* file) {
  const int held = HeldDescriptor(path);
  return held >= 0 ? qorFileIO_BeginSaveInto(held, file) : qorFileIO_BeginSave(path.c_str(), QOR_SAVE_AS_GIVEN, file);
}

// True when path can take a written file (the file layer's save: a file
// written whole beside it, or a device, pipe or descriptor written as it is).
// Otherwise says why, naming the path; nothing is left behind. An output
// naming standard output takes it over (see above), and a named pipe is
// opened here, waiting for its reader.
inline bool CheckWritable(const char* tool, const std::string& path) {
  errno = 0;
  struct stat st;
  bool ok;
  if (const int held = HeldDescriptor(path); held >= 0) {
    ok = qorFileIO_CheckSaveInto(held);  // checked and held already
  } else if (const int named = qorFileIO_NamedDescriptor(path.c_str(), QOR_SAVE_AS_GIVEN);
             named == 1 || named == 2) {
    ok = qorFileIO_CheckSaveInto(named) && detail::TakeStandardStream(named, path);
  } else if (stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    ok = qorFileIO_CheckSave(path.c_str(), QOR_SAVE_AS_GIVEN) && detail::OpenPipe(tool, path);
  } else {
    ok = qorFileIO_CheckSave(path.c_str(), QOR_SAVE_AS_GIVEN);
  }
  return ok || CannotWrite(tool, path, errno ? errno : EIO);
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
// in place by Commit once every one of them is complete and ready beside its
// place; what is not committed is dropped, leaving the files there before as
// they were. A device, a pipe or a descriptor takes its bytes as they are
// written.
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
    QorSave* save = BeginOutput(path, &file);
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

  // Readies every written file beside its place (synced and closed: what can
  // fail of a save), and only when all are ready puts each in its place (a
  // rename each, or a copy in place for a file of several links). False
  // (said) on failure: when a file cannot be readied none is put in place;
  // when putting one in place fails, those before it are in place already
  // and those after it are dropped.
  bool Commit() {
    bool ok = true;
    for (Staged& s : staged_) {
      errno = 0;
      if (!qorFileIO_ReadySave(s.save)) {
        ok = CannotWrite(tool_, s.path, errno ? errno : EIO);
        break;
      }
    }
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
