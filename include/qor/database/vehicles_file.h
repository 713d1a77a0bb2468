#pragma once
// The vehicle database file "BASE\vehicles.qorVehicles" (version 5): the byte
// layout of every record, as the database reads it and as a vehicle editor
// writes it. All integers are little-endian; text fields are fixed character
// arrays; every offset is an absolute file offset.
//
//   header (32)            version at 24, extended-header size at 28
//   extended header (380)  directory, effect and block offsets and counts,
//                          sprite texture, object-type table, sort index
//   object-type table      40 bytes a type, then each type's 32-byte tab names
//   directory              64 bytes an object
//   object data (276)      then LODs (128 each), description, skins (64 each)
//   type block             vehicle 84, weapon 444, none for plug-in types;
//                          then one u32 size per tab and the tab data blocks;
//                          for vehicles then the 64-byte slot entries
//   effect records (312)   each followed by its two blobs (effect_record_file.h)
//   effect-block records (512)
//   sort index             one u16 per directory entry
//
// Records are coded field by field through the byte coders (Fields templates);
// this header is shared by the database, the vehicle editor and the tests and
// holds no state.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "qor/database/database.h"  // the block kinds, QORDATABASE_BLOCKKIND
#include "qor/database/effect_record_file.h"
#include "qor/utils/byte_coder.h"

namespace qordb {

constexpr uint32_t kFileVersion = 5;
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kExtHeaderSize = 380;
constexpr uint32_t kTypeEntrySize = 40;
constexpr uint32_t kTabNameSize = 32;
constexpr uint32_t kDirEntrySize = 64;
constexpr uint32_t kDataBlockSize = 276;
constexpr uint32_t kLODEntrySize = 128;
constexpr uint32_t kSkinNameSize = 64;
constexpr uint32_t kVehicleBlockSize = 84;
constexpr uint32_t kWeaponBlockSize = 444;
constexpr uint32_t kSlotEntrySize = 64;
constexpr uint32_t kBlockRecordSize = 512;
constexpr int kMaxLODs = 8;          // the reader's 1,024-byte LOD table
constexpr int kMaxSkins = 8;         // the reader's 512-byte skin table
constexpr int kMaxTabsPerType = 16;  // the reader's 512-byte tab-name buffer
constexpr int kMaxBlockKeys = 60;
constexpr int kKeyLength = 8;        // effect and block keys (EffectKey)

// Object-type ids of the built-in types.
constexpr uint32_t kTypeVehicle = 1;
constexpr uint32_t kTypeWeapon = 2;

// Copies text into a fixed field of n bytes (zero-filled; cut at n - 1 unless
// full is true, which lets a key fill all n bytes without its zero).
inline void PutText(char* field, size_t n, const char* text, bool full = false) {
  std::memset(field, 0, n);
  if (!text) return;
  size_t length = std::strlen(text);
  size_t room = full ? n : n - 1;
  std::memcpy(field, text, length < room ? length : room);
}

struct FileHeader {
  uint8_t editorBytes[24] = {};
  uint32_t version = kFileVersion;
  uint32_t extSize = kExtHeaderSize;
};
template <class IO, class R>
constexpr void HeaderFields(IO& io, R& r) {
  io.bytes(r.editorBytes, 24), io.u32(r.version), io.u32(r.extSize);
}

struct ExtHeader {
  uint32_t dirOffset = 0, objectCount = 0, effectCount = 0, blockCount = 0;
  uint32_t effectOffset = 0, blockOffset = 0;
  char spriteTexture[64] = {};
  int32_t spriteColumns = 0, spriteRows = 0;
  uint32_t typeCount = 0, typeOffset = 0, sortPresent = 0, sortOffset = 0;
};
template <class IO, class R>
constexpr void ExtHeaderFields(IO& io, R& r) {
  io.u32(r.dirOffset), io.u32(r.objectCount), io.u32(r.effectCount), io.u32(r.blockCount);
  io.u32(r.effectOffset), io.u32(r.blockOffset), io.bytes(r.spriteTexture, 64);
  io.i32(r.spriteColumns), io.i32(r.spriteRows), io.zeros(264);
  io.u32(r.typeCount), io.u32(r.typeOffset), io.u32(r.sortPresent), io.u32(r.sortOffset), io.zeros(4);
}

struct TypeEntry {
  uint32_t id = 0;
  char name[32] = {};
  uint32_t tabCount = 0;
};
template <class IO, class R>
constexpr void TypeEntryFields(IO& io, R& r) {
  io.u32(r.id), io.bytes(r.name, 32), io.u32(r.tabCount);
}

struct DirEntry {
  uint32_t typeId = 0;
  char name[32] = {};
  uint32_t dataOffset = 0, dataSize = 0, typeBlockSize = 0, typeBlockOffset = 0;
};
template <class IO, class R>
constexpr void DirEntryFields(IO& io, R& r) {
  io.u32(r.typeId), io.bytes(r.name, 32), io.u32(r.dataOffset), io.u32(r.dataSize);
  io.u32(r.typeBlockSize), io.u32(r.typeBlockOffset), io.zeros(12);
}

struct DataBlock {
  uint32_t typeId = 0;
  char fullName[128] = {};
  char modelPath[64] = {};
  uint32_t disabled = 0;
  int32_t lodCount = 0;
  uint32_t descriptionLength = 0;
  int32_t skinCount = 0;
};
template <class IO, class R>
constexpr void DataBlockFields(IO& io, R& r) {
  io.u32(r.typeId), io.bytes(r.fullName, 128), io.bytes(r.modelPath, 64), io.u32(r.disabled);
  io.i32(r.lodCount), io.u32(r.descriptionLength), io.zeros(64), io.i32(r.skinCount);
}

struct LODEntry {
  char model[96] = {};
  int32_t distance = 0;
};
template <class IO, class R>
constexpr void LODEntryFields(IO& io, R& r) {
  io.bytes(r.model, 96), io.i32(r.distance), io.zeros(28);
}

struct VehicleBlock {
  int32_t damageDepth = 0, slotCount = 0;
  char shadowTexture[64] = {};
  char destructionBlock[8] = {};  // not terminated at full length
  int32_t hitPoints = 0;
};
template <class IO, class R>
constexpr void VehicleBlockFields(IO& io, R& r) {
  io.i32(r.damageDepth), io.i32(r.slotCount), io.bytes(r.shadowTexture, 64), io.bytes(r.destructionBlock, 8);
  io.i32(r.hitPoints);
}

// Block names in 9-byte cells (8 characters and a terminator).
struct WeaponBlock {
  int32_t fireRate = 0;
  char fire[8][9] = {}, reaction[8][9] = {}, ammo[8][9] = {}, fly[8][9] = {};
  char hit[16][9] = {};
  int32_t damage = 0;
};
template <class IO, class R>
constexpr void WeaponBlockFields(IO& io, R& r) {
  io.zeros(4), io.i32(r.fireRate), io.bytes(r.fire, 72), io.bytes(r.reaction, 72), io.bytes(r.ammo, 72);
  io.bytes(r.fly, 72), io.bytes(r.hit, 144), io.i32(r.damage);
}

struct SlotEntry {
  char node[32] = {};
  char name[12] = {};    // default weapon, or effect block key (8, not terminated when full)
  uint32_t slotClass = 0;  // weapon class in the first byte, or the effect class
  uint32_t kind = 0;       // 0 weapon slot, 1 effect slot
  uint32_t disabled = 0;
  uint32_t parameter = 0;
};
template <class IO, class R>
constexpr void SlotEntryFields(IO& io, R& r) {
  io.bytes(r.node, 32), io.bytes(r.name, 12), io.u32(r.slotClass), io.u32(r.kind), io.u32(r.disabled);
  io.u32(r.parameter), io.zeros(4);
}

struct BlockRecord {
  uint32_t kind = 0;  // QORDATABASE_BLOCKKIND
  char key[8] = {};
  int32_t keyCount = 0;
  char keys[kMaxBlockKeys][8] = {};
};
template <class IO, class R>
constexpr void BlockRecordFields(IO& io, R& r) {
  io.u32(r.kind), io.bytes(r.key, 8), io.i32(r.keyCount), io.zeros(16), io.bytes(r.keys, kMaxBlockKeys * 8);
}

// Fixed record sizes.
template <class R, void (*F)(qorutils::Measure&, R&)>
constexpr size_t MeasureRecord() {
  qorutils::Measure io;
  R r{};
  F(io, r);
  return io.at;
}
static_assert(MeasureRecord<FileHeader, HeaderFields<qorutils::Measure, FileHeader>>() == kHeaderSize);
static_assert(MeasureRecord<ExtHeader, ExtHeaderFields<qorutils::Measure, ExtHeader>>() == kExtHeaderSize);
static_assert(MeasureRecord<TypeEntry, TypeEntryFields<qorutils::Measure, TypeEntry>>() == kTypeEntrySize);
static_assert(MeasureRecord<DirEntry, DirEntryFields<qorutils::Measure, DirEntry>>() == kDirEntrySize);
static_assert(MeasureRecord<DataBlock, DataBlockFields<qorutils::Measure, DataBlock>>() == kDataBlockSize);
static_assert(MeasureRecord<LODEntry, LODEntryFields<qorutils::Measure, LODEntry>>() == kLODEntrySize);
static_assert(MeasureRecord<VehicleBlock, VehicleBlockFields<qorutils::Measure, VehicleBlock>>() ==
              kVehicleBlockSize);
static_assert(MeasureRecord<WeaponBlock, WeaponBlockFields<qorutils::Measure, WeaponBlock>>() ==
              kWeaponBlockSize);
static_assert(MeasureRecord<SlotEntry, SlotEntryFields<qorutils::Measure, SlotEntry>>() == kSlotEntrySize);
static_assert(MeasureRecord<BlockRecord, BlockRecordFields<qorutils::Measure, BlockRecord>>() ==
              kBlockRecordSize);

// Decodes a record from the n bytes read (n below the record's size: the
// fields beyond them read as zeros).
template <class R, void (*F)(qorutils::Decode&, R&), size_t N>
inline void DecodeRecord(const uint8_t* in, size_t n, R& r) {
  uint8_t full[N] = {};
  std::memcpy(full, in, n < N ? n : N);
  r = R{};
  qorutils::Decode io{full};
  F(io, r);
}

template <class R, void (*F)(qorutils::Encode&, R&), size_t N>
inline void EncodeRecord(const R& record, std::vector<uint8_t>& out) {
  size_t at = out.size();
  out.resize(at + N);
  R copy = record;
  qorutils::Encode io{out.data() + at};
  F(io, copy);
}

// ---------------------------------------------------------------- writing a file

// What a vehicle editor stores for one object.
struct ObjectSpec {
  uint32_t typeId = 0;
  std::string name, fullName, modelPath, description;
  bool disabled = false;
  std::vector<LODEntry> lods;
  std::vector<std::string> skins;
  std::vector<std::vector<uint8_t>> tabData;  // one per tab of the type (empty: size 0)
  VehicleBlock vehicle;                       // vehicles
  std::vector<SlotEntry> slots;               // vehicles
  WeaponBlock weapon;                         // weapons
};

struct TypeSpec {
  uint32_t id = 0;
  std::string name;
  std::vector<std::string> tabs;
};

struct EffectSpec {
  EffectRecord record;
  std::vector<uint8_t> blob1, blob2;
};

struct FileSpec {
  std::string spriteTexture;
  int32_t spriteColumns = 0, spriteRows = 0;
  std::vector<TypeSpec> types;
  std::vector<ObjectSpec> objects;
  std::vector<EffectSpec> effects;
  std::vector<BlockRecord> blocks;
  std::vector<uint16_t> sortIndex;  // empty: none
};

// An effect record of kind with its key and text (null: none) at their
// fields and the words most kinds read as life, size, colour and flags set
// to a life of 500 ms, size 2, colour (ARGB) and additive blending.
inline EffectSpec MakeEffectSpec(EffectRecordClass kind, const char* key, const char* text, uint32_t colour) {
  using F = EffectRecordFields;
  EffectSpec e;
  e.record.Set(F::kind, uint32_t(kind));
  e.record.SetText(F::key, key, true);
  if (text) e.record.SetText(F::text, text);
  e.record.Set(F::lifeMs, 500);
  e.record.Set(F::size, 2.0f);
  e.record.Set(F::colour, colour);
  e.record.Set(F::flags, 1);  // additive
  return e;
}

// An effect block of kind named key holding the members' keys (the first
// kMaxBlockKeys of them).
inline BlockRecord MakeBlockRecord(QORDATABASE_BLOCKKIND kind, const char* key,
                                   std::initializer_list<const char*> members) {
  BlockRecord b;
  b.kind = uint32_t(kind);
  PutText(b.key, 8, key, true);
  for (const char* m : members) {
    if (b.keyCount == kMaxBlockKeys) break;
    PutText(b.keys[b.keyCount++], 8, m, true);
  }
  return b;
}

namespace detail {

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The type table and, after it, every type's tab names.
inline void PutTypes(const FileSpec& spec, ExtHeader& ext, std::vector<uint8_t>& out) {
  using namespace qorutils;
  ext.typeCount = uint32_t(spec.types.size());
  ext.typeOffset = uint32_t(out.size());
  for (const TypeSpec& t : spec.types) {
    TypeEntry e;
    e.id = t.id;
    PutText(e.name, 32, t.name.c_str());
    e.tabCount = uint32_t(t.tabs.size());
    EncodeRecord<TypeEntry, TypeEntryFields<Encode, TypeEntry>, kTypeEntrySize>(e, out);
  }
  for (const TypeSpec& t : spec.types)
    for (const std::string& tab : t.tabs) {
      char name[32];
      PutText(name, 32, tab.c_str());
      out.insert(out.end(), name, name + 32);
    }
}

// The number of tabs of the type id (0 for a type the file does not list).
inline size_t TabsOf(const FileSpec& spec, uint32_t id) {
  for (const TypeSpec& t : spec.types)
    if (t.id == id) return t.tabs.size();
  return 0;
}

// One object's data block, LODs, description and skins; its directory entry
// gets their place.
inline void PutObjectData(const ObjectSpec& o, DirEntry& d, std::vector<uint8_t>& out) {
  using namespace qorutils;
  d.dataOffset = uint32_t(out.size());
  d.dataSize = kDataBlockSize;
  DataBlock data;
  data.typeId = o.typeId;
  PutText(data.fullName, 128, o.fullName.c_str());
  PutText(data.modelPath, 64, o.modelPath.c_str());
  data.disabled = o.disabled ? 1 : 0;
  data.lodCount = int32_t(o.lods.size());
  data.descriptionLength = uint32_t(o.description.size());
  data.skinCount = int32_t(o.skins.size());
  EncodeRecord<DataBlock, DataBlockFields<Encode, DataBlock>, kDataBlockSize>(data, out);
  for (const LODEntry& l : o.lods) EncodeRecord<LODEntry, LODEntryFields<Encode, LODEntry>, kLODEntrySize>(l, out);
  out.insert(out.end(), o.description.begin(), o.description.end());
  for (const std::string& s : o.skins) {
    char name[64];
    PutText(name, 64, s.c_str());
    out.insert(out.end(), name, name + 64);
  }
}

// One object's type block (vehicles and weapons), tab data and, for a
// vehicle, its slots; its directory entry gets the type block's place.
inline void PutObjectTypeData(const ObjectSpec& o, size_t tabs, DirEntry& d, std::vector<uint8_t>& out) {
  using namespace qorutils;
  d.typeBlockOffset = uint32_t(out.size());
  if (o.typeId == kTypeVehicle) {
    VehicleBlock v = o.vehicle;
    v.slotCount = int32_t(o.slots.size());
    EncodeRecord<VehicleBlock, VehicleBlockFields<Encode, VehicleBlock>, kVehicleBlockSize>(v, out);
    d.typeBlockSize = kVehicleBlockSize;
  } else if (o.typeId == kTypeWeapon) {
    EncodeRecord<WeaponBlock, WeaponBlockFields<Encode, WeaponBlock>, kWeaponBlockSize>(o.weapon, out);
    d.typeBlockSize = kWeaponBlockSize;
  }
  for (size_t k = 0; k < tabs; ++k) PutU32(out, k < o.tabData.size() ? uint32_t(o.tabData[k].size()) : 0);
  for (size_t k = 0; k < tabs && k < o.tabData.size(); ++k)
    out.insert(out.end(), o.tabData[k].begin(), o.tabData[k].end());
  if (o.typeId == kTypeVehicle)
    for (const SlotEntry& s : o.slots)
      EncodeRecord<SlotEntry, SlotEntryFields<Encode, SlotEntry>, kSlotEntrySize>(s, out);
}

// Every object, then the directory of them.
inline void PutObjects(const FileSpec& spec, ExtHeader& ext, std::vector<uint8_t>& out) {
  using namespace qorutils;
  std::vector<DirEntry> dir;
  for (const ObjectSpec& o : spec.objects) {
    DirEntry d;
    d.typeId = o.typeId;
    PutText(d.name, 32, o.name.c_str());
    PutObjectData(o, d, out);
    PutObjectTypeData(o, TabsOf(spec, o.typeId), d, out);
    dir.push_back(d);
  }
  ext.dirOffset = uint32_t(out.size());
  ext.objectCount = uint32_t(dir.size());
  for (const DirEntry& d : dir) EncodeRecord<DirEntry, DirEntryFields<Encode, DirEntry>, kDirEntrySize>(d, out);
}

// The effect records with their blobs, the block records and the sort index.
inline void PutEffects(const FileSpec& spec, ExtHeader& ext, std::vector<uint8_t>& out) {
  using namespace qorutils;
  ext.effectOffset = uint32_t(out.size());
  ext.effectCount = uint32_t(spec.effects.size());
  for (const EffectSpec& e : spec.effects) {
    EffectRecord r = e.record;
    r.Set(EffectRecordFields::blob1Size, uint32_t(e.blob1.size()));
    r.Set(EffectRecordFields::blob2Size, uint32_t(e.blob2.size()));
    out.insert(out.end(), r.bytes, r.bytes + kEffectRecordSize);
    out.insert(out.end(), e.blob1.begin(), e.blob1.end());
    out.insert(out.end(), e.blob2.begin(), e.blob2.end());
  }
  ext.blockOffset = uint32_t(out.size());
  ext.blockCount = uint32_t(spec.blocks.size());
  for (const BlockRecord& b : spec.blocks)
    EncodeRecord<BlockRecord, BlockRecordFields<Encode, BlockRecord>, kBlockRecordSize>(b, out);
  if (!spec.sortIndex.empty()) {
    ext.sortPresent = 1;
    ext.sortOffset = uint32_t(out.size());
    for (uint16_t s : spec.sortIndex) {
      out.push_back(uint8_t(s));
      out.push_back(uint8_t(s >> 8));
    }
  }
}

}  // namespace detail

// Lays a whole file out in memory: header, extended header, type table with
// its tab names, objects (data, LODs, description, skins, type block, tab
// data, slots), directory, effect records with blobs, block records, sort index.
inline std::vector<uint8_t> BuildFile(const FileSpec& spec) {
  using namespace qorutils;
  std::vector<uint8_t> out;
  FileHeader header;
  ExtHeader ext;
  EncodeRecord<FileHeader, HeaderFields<Encode, FileHeader>, kHeaderSize>(header, out);
  out.resize(out.size() + kExtHeaderSize);
  detail::PutTypes(spec, ext, out);
  detail::PutObjects(spec, ext, out);
  detail::PutEffects(spec, ext, out);
  PutText(ext.spriteTexture, 64, spec.spriteTexture.c_str());
  ext.spriteColumns = spec.spriteColumns;
  ext.spriteRows = spec.spriteRows;
  ExtHeader copy = ext;
  Encode io{out.data() + kHeaderSize};
  ExtHeaderFields(io, copy);
  return out;
}

}  // namespace qordb
