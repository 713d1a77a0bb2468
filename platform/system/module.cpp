// Modules: the program and its shared libraries, libraries loaded by name,
// their exports, embedded resources, the program folder and the command line.
//
// A module handle stands for one loaded image (its link map); the program, a
// library linked at start and a library loaded by name each have one, and the
// same image always gives the same handle.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qor/platform/fileio.h"
#include "system_internal.h"

using qorplatform::SetError;

// The address of this record is the module handle. A module never loaded by name has a null handle
// and a loadCount of 0; LoadLibraryA fills both in, and FreeLibrary takes them back.
struct QorModuleRec {
  link_map* map = nullptr;
  std::string path;
  void* handle = nullptr;  // dlopen handle while loaded by name
  int loadCount = 0;
};

namespace {

// Either a number or a name. The half not in use keeps its default value, so comparing all three
// fields is enough, and the number 5 never equals the name "5".
struct ResourceKey {
  bool isId = false;
  WORD id = 0;
  std::string name;  // lower case

  bool operator==(const ResourceKey& o) const { return isId == o.isId && id == o.id && name == o.name; }
};

struct ResourceEntry {
  link_map* map;
  ResourceKey type, name;
  const void* data;
  size_t size;
};

// One lock guards all of it. It is recursive because dlopen and dlclose run a library's
// constructors and destructors while the lock is held, and those may register or unregister
// resources on the same thread. Entries are held by pointer, so their addresses, which serve as
// resource handles, stay the same when the vector grows.
struct Registry {
  std::recursive_mutex lock;
  std::vector<QorModuleRec*> modules;
  std::vector<std::unique_ptr<ResourceEntry>> resources;
  std::string libraryError;
};

Registry& State() {
  static Registry* r = new Registry;  // kept to the end of the process: static objects unregister late
  return *r;
}

std::string ReadExePath() {
  char buf[PATH_MAX];
  // readlink writes no ending null, so one byte is kept back for it. On failure the path is empty,
  // and ProgramDir then falls back to "./".
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = 0;
  return buf;
}

const std::string& ExePath() {
  static const std::string path = ReadExePath();
  return path;
}

// The program folder as a Linux path ending in "/".
std::string ProgramDir() {
  const std::string& exe = ExePath();
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

// Found once and kept. The dlopen reference is never closed, which costs nothing, as the program's
// image lives as long as the process.
link_map* ProgramMap() {
  static link_map* map = [] {
    link_map* m = nullptr;
    void* self = dlopen(nullptr, RTLD_LAZY);
    if (self) dlinfo(self, RTLD_DI_LINKMAP, &m);
    return m;
  }();
  return map;
}

// Caller holds the lock.
QorModuleRec* RecordFor(link_map* map) {
  if (!map) return nullptr;
  // One record for each link map: a second request for the same image finds the first record,
  // which is what makes handles comparable.
  for (QorModuleRec* m : State().modules)
    if (m->map == map) return m;
  auto* rec = new QorModuleRec;
  rec->map = map;
  // The loader gives the program itself an empty name, so its path comes from ExePath. For a
  // library this path is later handed back to dlopen to find the loaded image again.
  rec->path = (map == ProgramMap() || !map->l_name || !map->l_name[0]) ? ExePath() : std::string(map->l_name);
  State().modules.push_back(rec);
  return rec;
}

// Compares addresses only and never reads through m, so a handle whose record was deleted can be
// asked about. The caller holds the lock.
bool IsLiveModule(HMODULE m) {
  const auto& ms = State().modules;
  return m && std::find(ms.begin(), ms.end(), m) != ms.end();
}

// null is the program; anything else must be a live handle.
link_map* MapOf(HMODULE m) {
  if (!m) return ProgramMap();
  if (IsLiveModule(m)) return m->map;
  SetError(ERROR_INVALID_HANDLE);
  return nullptr;
}

bool EndsWithNoCase(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  // The length test comes first, as the subtraction would wrap for a string shorter than the tail.
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// "\"-separated design paths become Linux paths; ".dll" becomes ".so", and a
// file name without an extension gets ".so".
std::string LibraryFileName(const char* name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  if (EndsWithNoCase(s, ".dll")) {
    s.replace(s.size() - 4, 4, ".so");
  } else {
    // Only the last part of the path is searched for a dot: "Maps\Tool.DLL" has already become
    // "Maps/Tool.so", "v1.2/tool" becomes "v1.2/tool.so", and "tool.so.1" stays as it is.
    size_t slash = s.rfind('/');
    std::string base = slash == std::string::npos ? s : s.substr(slash + 1);
    if (base.find('.') == std::string::npos) s += ".so";
  }
  return s;
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file of the folder whose name matches without regard to case.
std::string FindNoCase(const std::string& dir, const std::string& file) {
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (strcasecmp(e->d_name, file.c_str()) == 0) {
        found = dir + e->d_name;
        break;
      }
    }
    closedir(d);
  }
  return found;
}

// A bare name is looked for in the program folder only: the name itself, then
// the "lib" form our build gives shared libraries.
std::string ResolveInProgramFolder(const std::string& file) {
  const std::string dir = ProgramDir();
  // For "render.so" the order is: that exact name, the same name in any case, "librender.so", then
  // that in any case. The exact test comes first so that the folder is read only when needed.
  for (const std::string& candidate : {file, "lib" + file}) {
    if (FileExists(dir + candidate)) return dir + candidate;
    std::string other = FindNoCase(dir, candidate);
    if (!other.empty()) return other;
  }
  // Nothing was found, but a path with a slash is still returned: dlopen then fails on that very
  // file instead of searching the system's library folders for a bare name.
  return dir + file;
}

// Where a library file is: a bare name in the program folder; a relative path
// under the program folder; an absolute path as given. Folder and file names
// match without regard to case, as the file layer matches them.
std::string ResolveLibrary(const std::string& file) {
  if (file.find('/') == std::string::npos) return ResolveInProgramFolder(file);
  std::string path = file[0] == '/' ? file : ProgramDir() + file;
  // An overlong path is returned untouched, so that LoadLibraryA can report it as too long.
  if (path.size() >= PATH_MAX || FileExists(path)) return path;
  char found[PATH_MAX];
  return qorFileIO_Resolve(path.c_str(), found, sizeof found) ? std::string(found) : path;
}

// Numbers come as a small integer in the pointer or as text after "#": "#101" gives the id 101,
// the same key as the integer 101. "#70000" is over 0xFFFF and "#12a" has a letter left over, so
// both stay names. A null pointer would read as id 0; the public functions turn null away first.
ResourceKey KeyOf(const char* p) {
  ResourceKey k;
  if (IS_INTRESOURCE(p)) {
    k.isId = true;
    k.id = (WORD)(uintptr_t)p;
    return k;
  }
  if (p[0] == '#' && p[1]) {
    char* end = nullptr;
    unsigned long v = std::strtoul(p + 1, &end, 10);
    if (end && !*end && v <= 0xFFFF) {
      k.isId = true;
      k.id = (WORD)v;
      return k;
    }
  }
  k.name = p;
  for (char& c : k.name) c = (char)std::tolower((unsigned char)c);
  return k;
}

// The pointer is compared with the live entries and never read, so a handle to an entry already
// unregistered gives null.
ResourceEntry* FindEntry(const void* p) {
  for (auto& e : State().resources)
    if (e.get() == p) return e.get();
  return nullptr;
}

void SetLibraryError(const std::string& text) { State().libraryError = text; }

}  // namespace

// ================================================================ modules

HMODULE qorSystem_ModuleFromAddress(const void* address) {
  // Any address inside the image will do, code or data; the loader finds the image that contains
  // it.
  if (!address) return nullptr;
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) return nullptr;
  std::lock_guard<std::recursive_mutex> g(State().lock);
  return RecordFor(map);
}

HMODULE LoadLibraryA(const char* name) {
  if (!name || !name[0]) {
    SetError(ERROR_INVALID_PARAMETER);
    SetLibraryError("no library name");
    return nullptr;
  }
  if (strnlen(name, PATH_MAX) >= PATH_MAX) {
    SetError(ERROR_FILENAME_EXCED_RANGE);
    SetLibraryError("library name too long");
    return nullptr;
  }
  std::string path = ResolveLibrary(LibraryFileName(name));
  if (path.size() >= PATH_MAX) {
    SetError(ERROR_FILENAME_EXCED_RANGE);
    SetLibraryError("library path too long");
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> g(State().lock);
  // Clears an older error, so that the text read after a failure belongs to this dlopen.
  dlerror();
  // RTLD_NOW makes a missing symbol fail here, not at its first call later. RTLD_LOCAL keeps the
  // library's exports out of the symbol search of libraries loaded afterwards.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    SetLibraryError(why ? why : path);
    SetError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  link_map* map = nullptr;
  dlinfo(handle, RTLD_DI_LINKMAP, &map);
  QorModuleRec* rec = RecordFor(map);
  if (!rec) {
    dlclose(handle);
    SetError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Loading an image again yields the same dlopen handle with one more reference, so one field is
  // enough; loadCount says how many dlclose calls are owed.
  rec->handle = handle;
  ++rec->loadCount;
  SetLibraryError("");
  return rec;
}

BOOL FreeLibrary(HMODULE module) {
  std::lock_guard<std::recursive_mutex> g(State().lock);
  // A count of 0 means the module was never loaded by name, such as the program or a library
  // linked at start, and there is no reference to give back.
  if (!IsLiveModule(module) || module->loadCount <= 0) {
    SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  --module->loadCount;
  dlclose(module->handle);
  if (module->loadCount > 0) return TRUE;
  module->handle = nullptr;
  // When the image is gone, so is its handle; a library still linked in keeps it.
  void* still = dlopen(module->path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  // With RTLD_NOLOAD, dlopen succeeds only if the image is still in memory, and it adds a
  // reference, which is given back at once.
  if (still) {
    dlclose(still);
    return TRUE;
  }
  auto& ms = State().modules;
  ms.erase(std::find(ms.begin(), ms.end(), module));
  delete module;
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  // Exports are found by name only; a number passed in place of a name is refused.
  if (!name || IS_INTRESOURCE(name)) {
    SetError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> g(State().lock);
  link_map* map = MapOf(module);
  if (!map) return nullptr;
  void* handle = nullptr;
  bool temporary = false;
  if (module && module->handle) {
    handle = module->handle;
  } else if (map == ProgramMap()) {
    handle = dlopen(nullptr, RTLD_LAZY);
    temporary = true;
  } else {
    handle = dlopen(module->path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    temporary = true;
  }
  void* sym = handle ? dlsym(handle, name) : nullptr;
  if (temporary && handle) dlclose(handle);
  // dlsym also searches a library's dependencies; an export is the module's own.
  if (sym) {
    Dl_info info{};
    link_map* owner = nullptr;
    // Asking a library for "malloc" would find the C library's, whose link map differs from the
    // module's, so it counts as not found.
    if (!dladdr1(sym, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || owner != map) sym = nullptr;
  }
  if (!sym) {
    SetError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

namespace {
struct FindByName {
  const std::string* file;
  std::string found;
};

// Called for each loaded image until it returns 1. The program has an empty name and is passed
// over. The file name is compared without regard to case, plain or with "lib" in front.
int FindLoaded(dl_phdr_info* info, size_t, void* data) {
  auto* f = static_cast<FindByName*>(data);
  if (!info->dlpi_name || !info->dlpi_name[0]) return 0;
  const char* slash = std::strrchr(info->dlpi_name, '/');
  const char* base = slash ? slash + 1 : info->dlpi_name;
  std::string lib = "lib" + *f->file;
  if (strcasecmp(base, f->file->c_str()) == 0 || strcasecmp(base, lib.c_str()) == 0) {
    f->found = info->dlpi_name;
    return 1;
  }
  return 0;
}
}  // namespace

HMODULE GetModuleHandleA(const char* name) {
  std::lock_guard<std::recursive_mutex> g(State().lock);
  if (!name) return RecordFor(ProgramMap());
  if (!name[0] || strnlen(name, PATH_MAX) >= PATH_MAX) {
    SetError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::string file = LibraryFileName(name);
  size_t slash = file.rfind('/');
  // Any folder in the name is dropped, so a loaded library is found by its file name wherever it
  // was loaded from.
  if (slash != std::string::npos) file = file.substr(slash + 1);
  FindByName f{&file, {}};
  dl_iterate_phdr(FindLoaded, &f);
  if (f.found.empty()) {
    SetError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* handle = dlopen(f.found.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) {
    SetError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  link_map* map = nullptr;
  dlinfo(handle, RTLD_DI_LINKMAP, &map);
  // The reference is given back at once: this function neither keeps the library loaded nor raises
  // loadCount, so its result needs no FreeLibrary.
  dlclose(handle);
  return RecordFor(map);
}

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
  if (!buffer || size == 0) {
    SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::string path;
  {
    std::lock_guard<std::recursive_mutex> g(State().lock);
    if (!module) {
      path = ExePath();
    } else if (IsLiveModule(module)) {
      path = module->path;
    } else {
      buffer[0] = 0;
      SetError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
  }
  // The ending null needs room too. With a size of 10, a path of 9 characters fits and returns 9;
  // one of 10 is cut to 9 characters and returns 10, the full size, as the sign of truncation.
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = 0;
    SetError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  SetError(ERROR_SUCCESS);
  return (DWORD)path.size();
}

// Only works out the path LoadLibraryA would try; the file need not exist. A missing or overlong
// name gives an empty string. The pointer holds until the same thread calls again.
const char* qorSystem_LibraryFile(const char* name) {
  static thread_local std::string file;
  file.clear();
  if (name && name[0] && strnlen(name, PATH_MAX) < PATH_MAX) file = ResolveLibrary(LibraryFileName(name));
  return file.c_str();
}

const char* qorSystem_LibraryError() {
  // Each thread gets its own copy, since another thread may replace the shared text once the lock
  // is released.
  static thread_local std::string copy;
  std::lock_guard<std::recursive_mutex> g(State().lock);
  copy = State().libraryError;
  return copy.c_str();
}

// ================================================================ program folder, command line

DWORD qorSystem_GetProgramFolder(char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  std::string dir = ProgramDir();
  std::replace(dir.begin(), dir.end(), '/', '\\');
  // A folder that does not fit is not cut short, unlike in GetModuleFileNameA: the buffer becomes
  // empty and 0 is returned.
  if (dir.size() + 1 > size) {
    buffer[0] = 0;
    return 0;
  }
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return (DWORD)dir.size();
}

const char* GetCommandLineA() {
  // Built on the first call and kept, so the returned pointer stays valid and is the same each
  // time.
  static const std::string line = [] {
    std::string exe = ExePath();
    std::replace(exe.begin(), exe.end(), '/', '\\');
    std::string out = "\"" + exe + "\"";
    if (FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
      std::string all;
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
      std::fclose(f);
      size_t pos = all.find('\0');  // skip the program itself
      // Each argument in the file ends with a null. For "p", "-a" and an empty argument the text
      // has 6 bytes with nulls at 1, 4 and 5: the loop takes "-a", then the empty one, and stops
      // at 5, where nothing follows.
      while (pos != std::string::npos && pos + 1 < all.size()) {
        size_t next = all.find('\0', pos + 1);
        std::string arg = all.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        // An empty argument is quoted too, or it would vanish from the line.
        bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
        out += quote ? " \"" + arg + "\"" : " " + arg;
        pos = next;
      }
    }
    return out;
  }();
  return line.c_str();
}

// ================================================================ resources

BOOL qorSystem_RegisterResource(const void* moduleAddress, const char* type, const char* name, const void* data,
                                size_t size) {
  if (!moduleAddress || !type || !name || !data) return FALSE;
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(moduleAddress, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) return FALSE;
  ResourceKey t = KeyOf(type), n = KeyOf(name);
  std::lock_guard<std::recursive_mutex> g(State().lock);
  // A second resource with the same module, type and name is refused, and the first stays in
  // force.
  for (auto& e : State().resources)
    if (e->map == map && e->type == t && e->name == n) return FALSE;
  // Only the pointer is stored, not the bytes, so the data must stay in place until it is
  // unregistered.
  State().resources.push_back(std::unique_ptr<ResourceEntry>(new ResourceEntry{map, t, n, data, size}));
  return TRUE;
}

void qorSystem_UnregisterResource(const void* data) {
  std::lock_guard<std::recursive_mutex> g(State().lock);
  auto& rs = State().resources;
  // Entries are matched by data address alone, so bytes registered under several names lose all of
  // them in one call.
  rs.erase(std::remove_if(rs.begin(), rs.end(), [&](const auto& e) { return e->data == data; }), rs.end());
}

HRSRC FindResourceA(HMODULE module, const char* name, const char* type) {
  if (!name || !type) {
    SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> g(State().lock);
  link_map* map = MapOf(module);
  if (!map) return nullptr;
  ResourceKey t = KeyOf(type), n = KeyOf(name);
  bool typeSeen = false;
  for (auto& e : State().resources) {
    if (e->map != map || !(e->type == t)) continue;
    typeSeen = true;
    if (e->name == n) return e.get();
  }
  // Tells a module with no resource of this type from one that has the type but not the name.
  SetError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  std::lock_guard<std::recursive_mutex> g(State().lock);
  ResourceEntry* e = FindEntry(resource);
  // A null module accepts an entry of any image. For a dead handle MapOf returns null, which
  // matches no entry, and its error is replaced by the one set here.
  if (!e || (module && MapOf(module) != e->map)) {
    SetError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // Nothing is loaded: the entry itself serves as the handle, and LockResource looks it up in the
  // same list. It is not a block of GlobalAlloc.
  return e;
}

void* LockResource(HGLOBAL resource) {
  std::lock_guard<std::recursive_mutex> g(State().lock);
  ResourceEntry* e = FindEntry(resource);
  if (!e) {
    SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<void*>(e->data);
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  std::lock_guard<std::recursive_mutex> g(State().lock);
  ResourceEntry* e = FindEntry(resource);
  if (!e || (module && MapOf(module) != e->map)) {
    SetError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  // A size that does not fit in 32 bits is reported as the largest value instead of wrapping round
  // to a small one.
  return e->size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (DWORD)e->size;
}

// Resources live as long as their module; freeing one does nothing.
BOOL FreeResource(HGLOBAL) { return FALSE; }
