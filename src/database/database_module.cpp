// The database module: start-up reads the vehicle database file's header and
// tables into an index; the compilers later reopen the file by its path and
// read single records. Every count, size and offset the file gives is checked
// against the file's size and against the buffer it fills.
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "database_internal.h"
#include "qor/effect/effect.h"
#include "qor/kernel/console.h"
#include "qor/kernel/kernel.h"

namespace qordb {

// ---------------------------------------------------------------- module state

DatabaseState& State() {
  // The state is built on the first call, so code running during static start-up can use it
  // whatever the order in which globals are constructed.
  static DatabaseState state;
  return state;
}

namespace {

std::string g_folderOverride;  // set by tests; empty: the process's own folder
TraceHook g_trace = nullptr;

}  // namespace

// With a quoted path, "C:\Game\qor.exe" -w first loses its opening quote, is cut at the blank to
// C:\Game\qor.exe" and ends as C:\Game\. A null or empty line gives "".
std::string FolderFromCommandLine(const char* commandLine) {
  if (!commandLine || !commandLine[0]) return "";
  std::string line(commandLine + 1);
  size_t blank = line.find(' ');
  if (blank != std::string::npos) line.resize(blank);
  size_t slash = line.rfind('\\');
  if (slash == std::string::npos) return "";
  return line.substr(0, slash + 1);
}

std::string ProgramFolder() {
  // An override is returned exactly as given. No backslash is added, and qorDatabase_Initialize
  // refuses a folder that does not end in one.
  if (!g_folderOverride.empty()) return g_folderOverride;
  // The folder of the program itself: the command-line rule would lose a
  // folder whose path holds a blank.
  char folder[MAX_PATH] = "";
  if (qorSystem_GetProgramFolder(folder, sizeof folder) == 0) return FolderFromCommandLine(GetCommandLineA());
  std::string result(folder);
  if (!result.empty() && result.back() != '\\') result += '\\';
  return result;
}

void SetProgramFolderOverride(const char* folder) { g_folderOverride = folder ? folder : ""; }

void ShowProgress(const char* name) {
  qorConsole_Print("\t%s\n", name);
  qorKernel_Render();
}

void SetTraceHook(TraceHook hook) { g_trace = hook; }

void Trace(const char* format, ...) {
  // Without a hook nothing is formatted. With one, the text is cut at 255 characters and lives on
  // this stack frame, so a hook that keeps it must copy it.
  if (!g_trace) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_trace(text);
}

// The compare stops at a terminator that comes before the eighth character, so short keys match
// without padding; characters after the eighth are ignored.
bool KeysEqual(const char* a, const char* b) { return strncasecmp(a, b, kKeyLength) == 0; }

// ---------------------------------------------------------------- checked reads

bool FileReader::Seek(uint64_t offset) {
  // An offset equal to size is accepted and leaves nothing to read. The fixed limit is the largest
  // value a signed 32-bit LONG holds; anything above it would turn negative in the cast below.
  if (!file || offset > size || offset > 0x7FFFFFFFu) return false;
  // Skipping the system call relies on position matching the handle's real file pointer, so code
  // that moves the pointer must go through this reader.
  if (offset == position) return true;
  if (!bytes && qorSetFilePointer(file, LONG(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
  position = offset;
  return true;
}

bool FileReader::Read(void* buffer, uint64_t count) {
  if (count == 0) return true;
  // Comparing count with Left() avoids adding it to position, a sum that a huge count could wrap.
  // A refused read leaves the buffer and the position as they were.
  if (!file || count > Left()) return false;
  if (bytes) {
    std::memcpy(buffer, bytes + position, size_t(count));
    position += count;
    return true;
  }
  DWORD done = 0;
  bool ok = qorReadFile(file, buffer, DWORD(count), &done, nullptr) && done == count;
  // A short read has still moved the file pointer, so position follows done even when the result
  // is false. Otherwise a later Seek could take the equal-offset shortcut from the wrong place.
  position += done;
  return ok;
}

namespace {

HANDLE OpenForReading(const std::string& path) {
  return qorCreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

uint64_t SizeOf(HANDLE file) {
  DWORD high = 0;
  DWORD low = qorGetFileSize(file, &high);
  // A size of 0 makes the reader refuse every read of one byte or more, so a failed size query
  // shows up as failed reads.
  if (low == INVALID_FILE_SIZE) return 0;
  return uint64_t(high) << 32 | low;
}

}  // namespace

bool OpenShared(bool* opened) {
  DatabaseState& st = State();
  *opened = false;
  // A nested compile finds the handle open and gets opened = false, so its CloseShared does
  // nothing. Only the call that really opened the file closes it.
  if (st.shared.file) return true;
  HANDLE file = OpenForReading(st.path);
  if (file == INVALID_HANDLE_VALUE || !file) return false;
  st.shared = FileReader{file, SizeOf(file), 0};
  *opened = true;
  return true;
}

void CloseShared(bool opened) {
  DatabaseState& st = State();
  if (!opened || !st.shared.file) return;
  qorCloseHandle(st.shared.file);
  st.shared = FileReader{};
}

FileReader& SharedReader() { return State().shared; }

// ---------------------------------------------------------------- start-up reading

namespace {

void ClearIndex() {
  DatabaseState& st = State();
  st.objects.clear();
  st.effects.clear();
  st.blocks.clear();
  st.sortIndex.clear();
  st.sortPresent = false;
}

// Reads count records of size bytes at offset, checked against the file.
bool ReadTable(FileReader& in, uint64_t offset, uint64_t count, uint32_t size, std::vector<uint8_t>* out) {
  // This bound keeps count * size from overflowing and is deliberately loose by one: with a
  // 100-byte file and 40-byte records a count of 3 passes here, and its 120 bytes are then refused
  // by the check against Left(). Nothing is allocated before both checks pass.
  if (count > in.size / size + 1) return false;
  uint64_t bytes = count * size;
  if (!in.Seek(offset) || bytes > in.Left()) return false;
  out->assign(size_t(bytes), 0);
  return in.Read(out->data(), bytes);
}

// Assigns the plug-in types their ids and tab maps from the object-type table.
bool ReadTypes(FileReader& in, const ExtHeader& ext) {
  std::vector<uint8_t> table;
  if (!ReadTable(in, ext.typeOffset, ext.typeCount, kTypeEntrySize, &table)) return false;
  std::vector<TypeEntry> entries(ext.typeCount);
  for (uint32_t i = 0; i < ext.typeCount; ++i) {
    DecodeRecord<TypeEntry, TypeEntryFields<qorutils::Decode, TypeEntry>, kTypeEntrySize>(
        table.data() + size_t(i) * kTypeEntrySize, kTypeEntrySize, entries[i]);
    entries[i].name[31] = 0;
    // The tab names are read into an array with room for kMaxTabsPerType names, so a larger count
    // must stop here.
    if (entries[i].tabCount > uint32_t(kMaxTabsPerType)) return false;
  }
  for (ObjectTypeRecord* type : Registry()) {
    char name[33];
    type->Name(name);
    // Only a type that has no id yet takes one, so the built-in types keep their fixed ids and,
    // among entries of the same name, the first one decides.
    for (const TypeEntry& e : entries)
      if (type->id == kUnassignedType && strcasecmp(e.name, name) == 0) type->id = e.id;
  }
  // The tab names follow the whole table, entry by entry.
  for (const TypeEntry& e : entries) {
    char names[kMaxTabsPerType * kTabNameSize] = {};
    // No seek comes before this read: it continues where ReadTable stopped. The names of an
    // unregistered type must be read too, or the next entry would receive them as its own.
    if (!in.Read(names, uint64_t(e.tabCount) * kTabNameSize)) return false;
    ObjectTypeRecord* type = FindTypeById(e.id);
    if (!type) continue;
    // The map translates the file's tab order into the plug-in order. If the file lists tabs A and
    // B and only B is loaded, at position 0, the map becomes {-1, 0}.
    type->tabMap.assign(e.tabCount, -1);
    type->hasTabMap = true;
    for (uint32_t k = 0; k < e.tabCount; ++k) {
      char* tab = names + k * kTabNameSize;
      tab[kTabNameSize - 1] = 0;
      for (size_t t = 0; t < type->tabs.size(); ++t) {
        char tabName[33] = {};
        type->tabs[t]->GetTabName(tabName);
        tabName[31] = 0;
        if (strcasecmp(tabName, tab) == 0) {
          type->tabMap[k] = int(t);
          break;
        }
      }
      if (type->tabMap[k] < 0)
        qorConsole_UrgentPrint(
            "Tab '%s' in vehichicles file is absent.\n If u have any objects with data in this tab u lose this data.",
            tab);
    }
  }
  return true;
}

bool ReadDirectory(FileReader& in, const ExtHeader& ext) {
  std::vector<uint8_t> table;
  if (!ReadTable(in, ext.dirOffset, ext.objectCount, kDirEntrySize, &table)) return false;
  DatabaseState& st = State();
  for (uint32_t i = 0; i < ext.objectCount; ++i) {
    DirEntry d;
    DecodeRecord<DirEntry, DirEntryFields<qorutils::Decode, DirEntry>, kDirEntrySize>(
        table.data() + size_t(i) * kDirEntrySize, kDirEntrySize, d);
    ObjectIndexEntry e;
    e.typeId = d.typeId;
    // Only 32 of the 33 bytes are filled; the last keeps its initial zero and terminates a name
    // that uses the full width.
    std::memcpy(e.name, d.name, 32);
    e.dirOffset = uint32_t(ext.dirOffset + uint64_t(kDirEntrySize) * i);
    // An object of an unregistered type is not probed and stays disabled, but it is still added.
    // The sort index refers to objects by position, so dropping one would shift those after it.
    if (FindTypeById(d.typeId)) ProbeObject(d, &e);
    st.objects.push_back(e);
  }
  return true;
}

bool ReadEffects(FileReader& in, const ExtHeader& ext) {
  // Each record takes at least kEffectRecordSize bytes, so a count above this quotient cannot fit
  // and is refused before the loop starts.
  if (ext.effectCount > in.size / kEffectRecordSize) return false;
  if (!in.Seek(ext.effectOffset)) return false;
  DatabaseState& st = State();
  for (uint32_t i = 0; i < ext.effectCount; ++i) {
    KeyIndexEntry e;
    e.offset = uint32_t(in.Position());
    EffectRecord r;
    if (!in.Read(r.bytes, kEffectRecordSize)) return false;
    e.kind = r.Kind();
    std::memcpy(e.key, r.Text(EffectRecordFields::key), kKeyLength);
    // The blobs are skipped: only their sizes are checked against the file.
    uint64_t blobs = uint64_t(r.Blob1Size()) + r.Blob2Size();
    // The two sizes are summed in 64 bits so that they cannot wrap, and the sum is compared with
    // Left() before it is added to the position.
    if (blobs > in.Left() || !in.Seek(in.Position() + blobs)) return false;
    st.effects.push_back(e);
  }
  return true;
}

bool ReadBlocks(FileReader& in, const ExtHeader& ext) {
  if (ext.blockCount > in.size / kBlockRecordSize) return false;
  if (!in.Seek(ext.blockOffset)) return false;
  DatabaseState& st = State();
  for (uint32_t i = 0; i < ext.blockCount; ++i) {
    KeyIndexEntry e;
    e.offset = uint32_t(in.Position());
    uint8_t raw[kBlockRecordSize];
    if (!in.Read(raw, kBlockRecordSize)) return false;
    BlockRecord b;
    DecodeRecord<BlockRecord, BlockRecordFields<qorutils::Decode, BlockRecord>, kBlockRecordSize>(raw, sizeof raw, b);
    e.kind = b.kind;
    std::memcpy(e.key, b.key, kKeyLength);
    st.blocks.push_back(e);
  }
  return true;
}

bool ReadSortIndex(FileReader& in, const ExtHeader& ext) {
  DatabaseState& st = State();
  // Without a sort table, or without objects, sortPresent stays false and enumeration follows
  // directory order. That is a success, not an error.
  if (!ext.sortPresent || st.objects.empty()) return true;
  std::vector<uint8_t> table;
  if (!ReadTable(in, ext.sortOffset, st.objects.size(), 2, &table)) return false;
  st.sortIndex.resize(st.objects.size());
  for (size_t j = 0; j < st.sortIndex.size(); ++j) {
    // Entries are stored low byte first: the bytes 02 01 give 0x0102, which is 258.
    st.sortIndex[j] = uint16_t(table[2 * j] | table[2 * j + 1] << 8);
    // An entry past the object count would index outside the directory.
    if (st.sortIndex[j] >= st.objects.size()) return false;
  }
  st.sortPresent = true;
  return true;
}

// Start-up reads the file at once; a larger file is refused.
constexpr uint64_t kWholeFileLimit = 256u << 20;

HRESULT ReadFile(const std::string& path) {
  HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE || !file) return E_FAIL;
  // The whole file is read at once and the tables and the one-time object
  // reads are served from it, with the same checks.
  const uint64_t size = SizeOf(file);
  // The limit also keeps the size within a DWORD, so the cast in the read below loses nothing.
  if (size > kWholeFileLimit) {
    qorCloseHandle(file);
    return E_FAIL;
  }
  std::vector<uint8_t> whole(static_cast<size_t>(size));
  DWORD done = 0;
  if (!qorReadFile(file, whole.data(), DWORD(size), &done, nullptr) || done != size) {
    qorCloseHandle(file);
    return E_FAIL;
  }
  // The reader is placed in the shared state so that ProbeObject, called from ReadDirectory, finds
  // the shared handle open and is served from the same buffer.
  State().shared = FileReader{file, size, 0, whole.data()};
  FileReader& in = State().shared;
  bool ok = false;
  do {
    uint8_t raw[kExtHeaderSize] = {};
    FileHeader header;
    if (!in.Read(raw, kHeaderSize)) break;
    DecodeRecord<FileHeader, HeaderFields<qorutils::Decode, FileHeader>, kHeaderSize>(raw, kHeaderSize, header);
    if (header.version != kFileVersion) break;
    // A shorter extended header is accepted: the buffer is cleared first, so the bytes it lacks
    // are zero. Of a longer one only the known part is read, as the tables are reached by their
    // own offsets.
    uint32_t extSize = header.extSize < kExtHeaderSize ? header.extSize : kExtHeaderSize;
    std::memset(raw, 0, sizeof raw);
    if (!in.Read(raw, extSize)) break;
    ExtHeader ext;
    DecodeRecord<ExtHeader, ExtHeaderFields<qorutils::Decode, ExtHeader>, kExtHeaderSize>(raw, extSize, ext);
    ext.spriteTexture[63] = 0;
    // This takes effect before the tables are checked, so the texture stays set even when one of
    // them fails.
    if (ext.spriteTexture[0]) qorEffect_SetSpritesTexture(ext.spriteTexture, ext.spriteColumns, ext.spriteRows);
    // The order matters: ReadDirectory looks up types by the ids ReadTypes assigns, and
    // ReadSortIndex takes its length from the objects already indexed. The first failure skips the
    // rest.
    ok = ReadTypes(in, ext) && ReadDirectory(in, ext) && ReadEffects(in, ext) && ReadBlocks(in, ext) &&
         ReadSortIndex(in, ext);
  } while (false);
  // The reader points into the local buffer and holds the handle closed on the next line, so it is
  // reset before either goes away.
  State().shared = FileReader{};
  qorCloseHandle(file);
  return ok ? S_OK : E_FAIL;
}

}  // namespace

}  // namespace qordb

// ---------------------------------------------------------------- exports

using namespace qordb;

HRESULT qorDatabase_Initialize() {
  DatabaseState& st = State();
  if (st.initialized) return S_OK;
  st.initialized = true;
  std::string folder = ProgramFolder();
  if (folder.empty() || folder.back() != '\\') {
    // The flag is taken back so that a later call can try again with a usable folder.
    st.initialized = false;
    return E_FAIL;
  }
  BuildRegistry(folder.c_str());
  // The registry outlives qorDatabase_Finalize, so ids and tab maps from an earlier file are
  // dropped before the new file assigns its own.
  ResetTypeAssignments();
  folder.pop_back();
  st.path = folder + "\\BASE\\vehicles.qorVehicles";
  ClearIndex();
  if (FAILED(ReadFile(st.path))) {
    // A file that fails a check leaves no half-read index behind.
    ClearIndex();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT qorDatabase_Finalize() {
  DatabaseState& st = State();
  if (!st.initialized) return E_FAIL;
  // Passing the open state as the flag closes the handle whichever caller opened it. The registry
  // and its libraries stay loaded for the next start.
  CloseShared(st.shared.file != nullptr);
  ClearIndex();
  st.initialized = false;
  return S_OK;
}

HRESULT qorDatabase_EnumerateObjects(const char* typeName, qorDatabaseEnumCallback callback, void* context) {
  DatabaseState& st = State();
  if (!st.initialized || !callback) return E_FAIL;
  ObjectTypeRecord* type = typeName ? FindTypeByName(typeName, true) : nullptr;
  // A null or unknown type name, or a type the file gave no id, yields no callbacks and still
  // counts as success.
  if (!type || type->id == 0 || type->id == kUnassignedType) return S_OK;
  for (size_t j = 0; j < st.objects.size(); ++j) {
    // With a sort index of {2, 0, 1} the third directory entry is reported first, then the first
    // and the second.
    size_t at = st.sortPresent ? st.sortIndex[j] : j;
    if (at >= st.objects.size()) continue;
    ObjectIndexEntry& e = st.objects[at];
    if (!e.enabled || e.typeId != type->id) continue;
    // The callback gets a copy, so writing to the name does not change the index. Returning 0 ends
    // the enumeration early, still with S_OK.
    char name[33];
    std::memcpy(name, e.name, sizeof name);
    if (callback(name, context, e.noModel ? 1 : 0) == 0) break;
  }
  return S_OK;
}

HRESULT qorDatabase_Compile() {
  if (!State().initialized) return E_FAIL;
  qorDatabase_CompileObject("Weapon", "Emp");
  return S_OK;
}
