// The file layer's save door against the plain system calls that do the
// same work, in one run: a file of one name written whole through the door
// (a new file beside it, synced, renamed over it, the folder synced) against
// write, fsync, rename and the folder's fsync by hand; a file of two names
// (copied in place, its old content kept beside it meanwhile) against the
// same copy by hand (the new content written beside it and synced, the old
// one copied beside it and synced, both named, the new one copied over the
// file and synced, both names removed; 1 MB a call). The
// ratio counter is the plain time over the door's (higher is better, 1 is
// parity). Files of 64 KB and 8 MB, in a new folder under $TMPDIR (else
// /tmp), removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qor/platform/fileio.h"

namespace fs = std::filesystem;

namespace {

fs::path Folder() {
  static const fs::path folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qorfileiobench.XXXXXX";
    const char* made = mkdtemp(pattern.data());
    return made ? fs::path(made) : fs::path();
  }();
  return folder;
}

std::string Bytes(size_t size, unsigned seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = char(i * 31 + seed);
  return text;
}

bool WriteAll(int fd, std::string_view text, off_t at = -1) {
  for (size_t put = 0; put < text.size();) {
    const ssize_t n = at < 0 ? write(fd, text.data() + put, text.size() - put)
                             : pwrite(fd, text.data() + put, text.size() - put, at + off_t(put));
    if (n <= 0) return false;
    put += size_t(n);
  }
  return true;
}

void SyncFolder(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  fsync(fd);
  close(fd);
}

bool SaveThroughDoor(const fs::path& path, const std::string& text) {
  HANDLE file = INVALID_HANDLE_VALUE;
  QorSave* save = qorFileIO_BeginSave(path.c_str(), QOR_SAVE_AS_GIVEN, &file);
  if (!save) return false;
  DWORD done = 0;
  const bool wrote = qorWriteFile(file, text.data(), DWORD(text.size()), &done, nullptr) && done == text.size();
  return qorFileIO_EndSave(save, wrote);
}

// The one-name save by hand.
bool SaveByHand(const fs::path& path, const std::string& text) {
  const fs::path beside = path.parent_path() / ".plain.tmp";
  const int fd = open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool ok = fd >= 0 && WriteAll(fd, text) && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!ok || rename(beside.c_str(), path.c_str()) != 0) return false;
  SyncFolder(path.parent_path());
  return true;
}

// Names the file without a name fd.
bool Name(int fd, const fs::path& name) {
  const std::string entry = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Copies the whole of from over to (its end cut there), a part at a time.
bool CopyFile(int from, int to) {
  static std::vector<char> part(1 << 20);
  off_t at = 0;
  for (ssize_t n; (n = pread(from, part.data(), part.size(), at)) > 0; at += n)
    if (!WriteAll(to, std::string_view(part.data(), size_t(n)), at)) return false;
  return ftruncate(to, at) == 0;
}

// The two-name copy in place by hand: the new content synced beside the
// file, the old content copied beside it, the new one copied over the file.
bool SaveLinkedByHand(const fs::path& path, const std::string& text) {
  const fs::path fresh = path.parent_path() / ".plain.new", old = path.parent_path() / ".plain.old";
  const int f = open(path.parent_path().c_str(), O_TMPFILE | O_RDWR, 0644);
  const int o = open(path.parent_path().c_str(), O_TMPFILE | O_RDWR, 0644);
  const int t = open(path.c_str(), O_RDWR);
  bool ok = f >= 0 && o >= 0 && t >= 0 && WriteAll(f, text) && fsync(f) == 0;
  ok = ok && CopyFile(t, o) && fsync(o) == 0 && Name(o, old) && Name(f, fresh);
  SyncFolder(path.parent_path());
  ok = ok && CopyFile(f, t) && fsync(t) == 0;
  for (int fd : {f, o, t})
    if (fd >= 0) close(fd);
  unlink(fresh.c_str());
  unlink(old.c_str());
  SyncFolder(path.parent_path());
  return ok;
}

// Each round saves through the door and by hand, timing both; state's
// argument 0: size in KB; 1: the number of names (1 or 2).
void BM_SaveToPlainRatio(benchmark::State& state) {
  const size_t size = size_t(state.range(0)) << 10;
  const bool linked = state.range(1) == 2;
  const fs::path door = Folder() / "door.bin", plain = Folder() / "plain.bin";
  const std::string a = Bytes(size, 1), b = Bytes(size, 2);
  for (const fs::path& p : {door, plain}) {
    fs::remove(p);
    fs::remove(p.string() + ".link");
    SaveByHand(p, a);
    if (linked) fs::create_hard_link(p, p.string() + ".link");
  }
  double doorSeconds = 0, plainSeconds = 0;
  int round = 0;
  for (auto _ : state) {
    const std::string& text = (round++ & 1) ? a : b;
    const auto t0 = std::chrono::steady_clock::now();
    if (!SaveThroughDoor(door, text)) state.SkipWithError("the door's save failed");
    const auto t1 = std::chrono::steady_clock::now();
    if (!(linked ? SaveLinkedByHand(plain, text) : SaveByHand(plain, text))) state.SkipWithError("the plain save failed");
    const auto t2 = std::chrono::steady_clock::now();
    doorSeconds += std::chrono::duration<double>(t1 - t0).count();
    plainSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ms_door"] = doorSeconds * 1000 / double(round);
  state.counters["ms_plain"] = plainSeconds * 1000 / double(round);
  state.counters["plain/door"] = doorSeconds > 0 ? plainSeconds / doorSeconds : 0;
  for (const fs::path& p : {door, plain}) {
    fs::remove(p);
    fs::remove(p.string() + ".link");
  }
}
BENCHMARK(BM_SaveToPlainRatio)
    ->ArgNames({"kb", "names"})
    ->Args({64, 1})
    ->Args({64, 2})
    ->Args({8192, 1})
    ->Args({8192, 2})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(Folder(), ignored);
  return 0;
}
