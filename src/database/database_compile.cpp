// The vehicle and object compilers: one object is read from the file into an
// object record and replayed into the vehicle module's definition protocol
// (vehicles, weapons) or into the object plug-in of its type, compiling every
// effect block it names on the way and handing each tab its data block.
#include <strings.h>

#include <cstring>
#include <memory>

#include "database_internal.h"
#include "qor/vehicle/vehicle.h"

namespace qordb {

namespace {

// A tab data block: moveable, zero-filled global memory, kept locked.
struct TabBlock {
  HGLOBAL memory = nullptr;
  void* data = nullptr;
  uint32_t size = 0;
};

// Does nothing for an empty block, and resets the block after freeing it, so a second call on the
// same block is harmless. The single lock taken in LoadTabs is released before the memory goes.
void FreeTabBlock(TabBlock& block) {
  if (!block.memory) return;
  GlobalUnlock(block.memory);
  GlobalFree(block.memory);
  block = TabBlock{};
}

// An object read from the file (the object data block with its LODs,
// description and skins, the type block, the tab data, the slot entries).
class ObjectRecord {
 public:
  explicit ObjectRecord(ObjectTypeRecord* type) : type_(type) { tabs_.resize(type->tabs.size()); }
  virtual ~ObjectRecord() {
    for (TabBlock& block : tabs_) FreeTabBlock(block);
  }
  // A copy would hold the same global memory handles, and both destructors would free them.
  ObjectRecord(const ObjectRecord&) = delete;
  ObjectRecord& operator=(const ObjectRecord&) = delete;

  // Reads the object of the directory entry from the shared handle.
  virtual bool Load(const DirEntry& entry) {
    FileReader& in = SharedReader();
    if (!in.file) return false;
    std::memcpy(name, entry.name, 32);
    name[32] = 0;
    uint8_t raw[kDataBlockSize] = {};
    uint32_t dataBytes = entry.dataSize < kDataBlockSize ? entry.dataSize : kDataBlockSize;
    if (!in.Seek(entry.dataOffset) || !in.Read(raw, dataBytes)) return false;
    DecodeRecord<DataBlock, DataBlockFields<qorutils::Decode, DataBlock>, kDataBlockSize>(raw, dataBytes, data);
    data.fullName[127] = 0;
    data.modelPath[63] = 0;
    if (data.typeId != entry.typeId) return false;
    // Both counts index fixed arrays in this record, so they are checked before the first LOD or
    // skin is read.
    if (data.lodCount < 0 || data.lodCount > kMaxLODs || data.skinCount < 0 || data.skinCount > kMaxSkins)
      return false;
    // The LODs begin where the stored block ends. The sum is made in 64 bits because an offset of
    // 0xFFFFFFF0 plus a size of 0x20 would wrap to 0x10 in 32.
    if (!in.Seek(uint64_t(entry.dataOffset) + entry.dataSize)) return false;
    for (int i = 0; i < data.lodCount; ++i) {
      uint8_t entryBytes[kLODEntrySize];
      if (!in.Read(entryBytes, kLODEntrySize)) return false;
      DecodeRecord<LODEntry, LODEntryFields<qorutils::Decode, LODEntry>, kLODEntrySize>(entryBytes, kLODEntrySize,
                                                                                         lods[i]);
      lods[i].model[95] = 0;
    }
    if (data.descriptionLength) {
      // Checked against what is left of the file before allocating, so a damaged length cannot ask
      // for a huge buffer. The extra zeroed byte terminates the text, and descriptionLength does
      // not count it.
      if (data.descriptionLength > in.Left()) return false;
      description.reset(new char[data.descriptionLength + 1]());
      if (!in.Read(description.get(), data.descriptionLength)) return false;
    }
    if (data.skinCount && !in.Read(skins, uint64_t(data.skinCount) * kSkinNameSize)) return false;
    for (int i = 0; i < data.skinCount; ++i) skins[i][63] = 0;
    uint32_t blockSize = 0;
    // The derived record lends its raw buffer here. A plain ObjectRecord reports size 0, so
    // nothing is read, yet the seek still happens and DecodeTypeBlock is called with 0.
    uint8_t* block = TypeBlock(&blockSize);
    if (!in.Seek(entry.typeBlockOffset)) return false;
    uint32_t bytes = entry.typeBlockSize < blockSize ? entry.typeBlockSize : blockSize;
    // The read leaves the file position where LoadTabs takes over, so nothing may seek between the
    // two.
    if (bytes && !in.Read(block, bytes)) return false;
    DecodeTypeBlock(bytes);
    return true;
  }

  ObjectTypeRecord* type_;
  char name[33] = {};
  DataBlock data;
  LODEntry lods[kMaxLODs];
  char skins[kMaxSkins][kSkinNameSize] = {};
  std::unique_ptr<char[]> description;
  std::vector<TabBlock> tabs_;

 protected:
  // The type's own block inside the record and its size (none: 0).
  virtual uint8_t* TypeBlock(uint32_t* size) {
    *size = 0;
    return nullptr;
  }
  virtual void DecodeTypeBlock(uint32_t bytes) {}

  // The tab data after the type block: one size per tab name of the file's
  // type, then the blocks; a block of a tab missing at run time is dropped.
  bool LoadTabs() {
    // A type without a tab map has nothing to read, which counts as success; its tabs stay empty.
    if (!type_->hasTabMap) return true;
    FileReader& in = SharedReader();
    size_t count = type_->tabMap.size();
    std::vector<uint8_t> sizes(count * 4);
    if (!in.Read(sizes.data(), sizes.size())) return false;
    for (size_t k = 0; k < count; ++k) {
      // The size is stored low byte first: the bytes 10 02 00 00 give 0x210, which is 528.
      uint32_t size = uint32_t(sizes[4 * k]) | uint32_t(sizes[4 * k + 1]) << 8 | uint32_t(sizes[4 * k + 2]) << 16 |
                      uint32_t(sizes[4 * k + 3]) << 24;
      if (!size) continue;
      if (size > in.Left()) return false;
      TabBlock block;
      block.memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
      if (!block.memory) return false;
      block.data = GlobalLock(block.memory);
      block.size = size;
      // The data is read even for a tab that turns out to be missing, because the read is what
      // moves the file on to the next block.
      if (!in.Read(block.data, size)) {
        FreeTabBlock(block);
        return false;
      }
      // tabMap turns the position of a tab in the file into its run-time index. With a map of 1,
      // -1, 0 the first block goes to tabs_[1], the second is freed and the third goes to
      // tabs_[0]. If two entries name the same tab, the first block stays and the later one is
      // freed.
      int at = type_->tabMap[k];
      if (at >= 0 && size_t(at) < tabs_.size() && !tabs_[at].memory)
        tabs_[at] = block;
      else
        FreeTabBlock(block);
    }
    return true;
  }
};

class GenericObjectRecord : public ObjectRecord {
 public:
  using ObjectRecord::ObjectRecord;
  bool Load(const DirEntry& entry) override { return ObjectRecord::Load(entry) && LoadTabs(); }
};

class VehicleRecord : public GenericObjectRecord {
 public:
  using GenericObjectRecord::GenericObjectRecord;
  // The slot entries follow the tab data, so they can be read once the base Load has gone past it.
  // Their count comes from the type block, already decoded by then.
  bool Load(const DirEntry& entry) override {
    if (!GenericObjectRecord::Load(entry)) return false;
    if (vehicle.slotCount < 0) return false;
    FileReader& in = SharedReader();
    // The product is taken in 64 bits and compared with the rest of the file before the resize, so
    // a damaged count fails here and does not turn into a large allocation.
    if (uint64_t(vehicle.slotCount) * kSlotEntrySize > in.Left()) return false;
    slots.resize(size_t(vehicle.slotCount));
    for (SlotEntry& slot : slots) {
      uint8_t raw[kSlotEntrySize];
      if (!in.Read(raw, kSlotEntrySize)) return false;
      DecodeRecord<SlotEntry, SlotEntryFields<qorutils::Decode, SlotEntry>, kSlotEntrySize>(raw, kSlotEntrySize,
                                                                                           slot);
      slot.node[31] = 0;
    }
    return true;
  }
  VehicleBlock vehicle;
  std::vector<SlotEntry> slots;

 protected:
  uint8_t* TypeBlock(uint32_t* size) override {
    *size = kVehicleBlockSize;
    return raw_;
  }
  void DecodeTypeBlock(uint32_t bytes) override {
    DecodeRecord<VehicleBlock, VehicleBlockFields<qorutils::Decode, VehicleBlock>, kVehicleBlockSize>(raw_, bytes,
                                                                                                     vehicle);
    vehicle.shadowTexture[63] = 0;
  }
  uint8_t raw_[kVehicleBlockSize] = {};
};

class WeaponRecord : public GenericObjectRecord {
 public:
  using GenericObjectRecord::GenericObjectRecord;
  WeaponBlock weapon;

 protected:
  uint8_t* TypeBlock(uint32_t* size) override {
    *size = kWeaponBlockSize;
    return raw_;
  }
  void DecodeTypeBlock(uint32_t bytes) override {
    DecodeRecord<WeaponBlock, WeaponBlockFields<qorutils::Decode, WeaponBlock>, kWeaponBlockSize>(raw_, bytes,
                                                                                                 weapon);
    // The list holds pointers to the rows, not copies, so the writes reach weapon itself. Rows are
    // nine bytes wide, and index 8 is the last.
    for (auto* list : {weapon.fire, weapon.reaction, weapon.ammo, weapon.fly})
      for (int i = 0; i < 8; ++i) list[i][8] = 0;
    for (int i = 0; i < 16; ++i) weapon.hit[i][8] = 0;
  }
  uint8_t raw_[kWeaponBlockSize] = {};
};

// The first index entry of that type id and name.
const ObjectIndexEntry* FindObject(uint32_t typeId, const char* name) {
  // Case is ignored in the name, and with duplicates the earliest entry wins. The result points
  // into the index and is good until that list changes.
  for (const ObjectIndexEntry& e : State().objects)
    if (e.typeId == typeId && strcasecmp(e.name, name) == 0) return &e;
  return nullptr;
}

// Reads the directory entry of an index entry from the shared handle.
bool ReadDirEntry(const ObjectIndexEntry& index, DirEntry* entry) {
  FileReader& in = SharedReader();
  uint8_t raw[kDirEntrySize];
  if (!in.Seek(index.dirOffset) || !in.Read(raw, kDirEntrySize)) return false;
  DecodeRecord<DirEntry, DirEntryFields<qorutils::Decode, DirEntry>, kDirEntrySize>(raw, kDirEntrySize, *entry);
  return true;
}

// An 8-character key of a fixed field, terminated.
void KeyOf(const char* field, char out[9]) {
  std::memcpy(out, field, 8);
  out[8] = 0;
}

// Each run-time tab of the type is called, also one without data, which gets a null pointer and
// size 0. The memory belongs to the record and is freed with it, so a tab has to copy what it
// wants to keep.
void CompileTabs(ObjectRecord& record) {
  for (size_t t = 0; t < record.type_->tabs.size(); ++t) {
    TabBlock& block = record.tabs_[t];
    char tabName[33] = {};
    record.type_->tabs[t]->GetTabName(tabName);
    tabName[31] = 0;
    Trace("tab %s %u", tabName, block.size);
    record.type_->tabs[t]->Compile(block.data, block.size);
  }
}

// The steps every compile shares: find, open, read the directory entry, load
// the record; then define() when it loaded and is enabled; close.
template <class Record, class Define>
HRESULT CompileWith(ObjectTypeRecord* type, const char* name, bool keepPosition, Define define) {
  // S_OK does not prove that something was defined: it is also returned when the file cannot be
  // opened, the record does not load or the object is disabled. E_FAIL stands for an uninitialised
  // database, a missing argument, an unknown object or an unreadable directory entry.
  DatabaseState& st = State();
  if (!st.initialized || !type || !name) return E_FAIL;
  const ObjectIndexEntry* index = FindObject(type->id, name);
  if (!index) return E_FAIL;
  // Filled by OpenShared and handed to CloseShared at the end, so that a handle already open
  // before this call can stay open.
  bool opened = false;
  if (!OpenShared(&opened)) return S_OK;
  FileReader& in = SharedReader();
  uint64_t position = keepPosition ? in.Position() : 0;
  DirEntry entry;
  if (!ReadDirEntry(*index, &entry)) {
    CloseShared(true);
    return E_FAIL;
  }
  {
    // The inner scope destroys the record, and with it the tab memory, before the handle is
    // repositioned and closed. define runs with the handle still open, and the effect blocks it
    // compiles go through the same handle.
    Record record(type);
    if (record.Load(entry) && record.data.disabled == 0) define(record);
  }
  // An effect block that fails to read inside define closes the shared handle, so it is checked
  // before the seek.
  if (keepPosition && State().shared.file) SharedReader().Seek(position);
  CloseShared(opened);
  return S_OK;
}

// The model path's part after its last backslash.
const char* FileNameOf(const char* path) {
  // For Models\Tank.x this gives Tank.x; a path without a backslash comes back whole. The result
  // points into path.
  const char* slash = std::strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

}  // namespace

// Fills the two index flags by loading the object as a plain ObjectRecord, so the type block, tabs
// and slots stay unread. An unknown type or a failed load leaves the flags as they were. The file
// position is restored in both load outcomes, so a caller can go on reading where it stopped.
void ProbeObject(const DirEntry& entry, ObjectIndexEntry* index) {
  ObjectTypeRecord* type = FindTypeById(entry.typeId);
  if (!type) return;
  uint64_t position = SharedReader().Position();
  ObjectRecord record(type);
  if (record.Load(entry)) {
    index->enabled = record.data.disabled == 0;
    index->noModel = record.data.modelPath[0] == 0;
  }
  SharedReader().Seek(position);
}

}  // namespace qordb

using namespace qordb;

HRESULT qorDatabase_CompileVehicle(const char* name) {
  if (Registry().empty()) return E_FAIL;
  return CompileWith<VehicleRecord>(Registry()[0], name, false, [](VehicleRecord& r) {
    Trace("qorVehicle_BeginVehicle %s", r.name);
    if (FAILED(qorVehicle_BeginVehicle(r.name))) return;
    ShowProgress(r.name);
    Trace("qorVehicle_Hull %s", FileNameOf(r.data.modelPath));
    // The hull goes by file name alone, while weapons and plug-in types receive the full model
    // path.
    qorVehicle_Hull(FileNameOf(r.data.modelPath));
    for (const SlotEntry& slot : r.slots) {
      if (slot.disabled) continue;
      if (slot.kind == 0) {
        // Weapon slots use the low byte: a slotClass of 0x0102 is class 2, and 0x0104 is class 4
        // and is skipped. Effect slots pass the whole value.
        uint32_t weaponClass = slot.slotClass & 0xFF;
        // The protocol knows classes 0 to 3 only: another class loses its slot.
        if (weaponClass > 3) continue;
        char weapon[13] = {};
        std::memcpy(weapon, slot.name, 12);
        Trace("qorVehicle_WeaponSlot %s %u", slot.node, weaponClass);
        qorVehicle_WeaponSlot(slot.node, int32_t(weaponClass));
        Trace("qorVehicle_DefaultWeapon %s", weapon);
        // The call names no slot, so it has to come straight after the WeaponSlot it belongs to.
        qorVehicle_DefaultWeapon(weapon);
      } else {
        char key[9];
        KeyOf(slot.name, key);
        qorDatabase_CompileEffectBlock(key, QORDATABASE_USERBLOCK);
        Trace("qorVehicle_EffectSlot %s %u %s %u", slot.node, slot.slotClass, key, slot.parameter);
        qorVehicle_EffectSlot(slot.node, int32_t(slot.slotClass), key, slot.parameter);
      }
    }
    if (r.vehicle.shadowTexture[0]) {
      Trace("qorVehicle_SetupShadowTexture %s", r.vehicle.shadowTexture);
      qorVehicle_SetupShadowTexture(r.vehicle.shadowTexture);
    }
    Trace("qorVehicle_DamageDepth %d", r.vehicle.damageDepth);
    qorVehicle_DamageDepth(r.vehicle.damageDepth);
    if (r.data.lodCount > 0) {
      qorVehicle_BeginLODs();
      for (int i = 0; i < r.data.lodCount; ++i) {
        Trace("qorVehicle_LOD %d %s", r.lods[i].distance, r.lods[i].model);
        qorVehicle_LOD(float(r.lods[i].distance), r.lods[i].model);
      }
      qorVehicle_EndLODs();
    }
    if (r.vehicle.destructionBlock[0]) {
      char key[9];
      KeyOf(r.vehicle.destructionBlock, key);
      qorDatabase_CompileEffectBlock(key, QORDATABASE_HITBLOCK);
      Trace("qorVehicle_DestructionEffectBlock %s", key);
      qorVehicle_DestructionEffectBlock(key);
    }
    if (r.data.fullName[0]) qorVehicle_FullName(r.data.fullName);
    if (r.data.descriptionLength && r.description)
      qorVehicle_Description(r.description.get(), int32_t(r.data.descriptionLength));
    if (r.data.skinCount > 0) {
      // The skins are 64-byte names one after another: their addresses are
      // what the protocol's list of names takes.
      const char* names[kMaxSkins];
      for (int i = 0; i < r.data.skinCount; ++i) names[i] = r.skins[i];
      qorVehicle_Skins(names, r.data.skinCount);
    }
    Trace("qorVehicle_HitPoints %d", r.vehicle.hitPoints);
    qorVehicle_HitPoints(r.vehicle.hitPoints);
    CompileTabs(r);
    Trace("qorVehicle_EndVehicle");
    qorVehicle_EndVehicle();
  });
}

HRESULT qorDatabase_CompileWeapon(const char* name) {
  if (Registry().size() < 2) return E_FAIL;
  return CompileWith<WeaponRecord>(Registry()[1], name, true, [](WeaponRecord& r) {
    // The protocol is a table of function pointers. begin is required; the others are tested
    // before use, so a missing one just drops its step.
    const WeaponProtocol& p = Weapons();
    Trace("qorVObject_BeginVObject 0 %s", r.name);
    if (!p.begin || p.begin(0, r.name) < 0) return;
    ShowProgress(r.name);
    if (p.model) p.model(r.data.modelPath);
    Trace("qorVObject_FireRate %d", r.weapon.fireRate);
    if (p.fireRate) p.fireRate(r.weapon.fireRate);
    struct List {
      const char* name;
      char (*cells)[9];
      int count;
      uint32_t kind;
      HRESULT (*set)(int32_t, const char*);
    };
    // One row per list ties the cells to the kind of block they name and to the setter that
    // receives them. The 8-row and 16-row arrays share one pointer type because a row is nine
    // bytes in both.
    const List lists[] = {{"Fire", r.weapon.fire, 8, QORDATABASE_FIREBLOCK, p.fireBlock},
                          {"Reaction", r.weapon.reaction, 8, QORDATABASE_USERBLOCK, p.reactionBlock},
                          {"Ammo", r.weapon.ammo, 8, QORDATABASE_USERBLOCK, p.ammoBlock},
                          {"Fly", r.weapon.fly, 8, QORDATABASE_TFLYBLOCK, p.flyBlock},
                          {"Hit", r.weapon.hit, 16, QORDATABASE_HITBLOCK, p.hitBlock}};
    for (const List& list : lists)
      for (int i = 0; i < list.count; ++i) {
        // Empty cells are skipped without closing the gap: with cells 0 and 2 filled, the setter
        // receives the indexes 0 and 2.
        if (!list.cells[i][0]) continue;
        qorDatabase_CompileEffectBlock(list.cells[i], int32_t(list.kind));
        Trace("qorVObject_%sEffectBlock %d %s", list.name, i, list.cells[i]);
        if (list.set) list.set(i, list.cells[i]);
      }
    if (r.data.lodCount > 0) {
      if (p.beginLODs) p.beginLODs();
      for (int i = 0; i < r.data.lodCount; ++i)
        if (p.lod) p.lod(float(r.lods[i].distance), r.lods[i].model);
      if (p.endLODs) p.endLODs();
    }
    if (r.data.fullName[0] && p.fullName) p.fullName(r.data.fullName);
    if (r.data.descriptionLength && r.description && p.description)
      p.description(r.description.get(), int32_t(r.data.descriptionLength));
    if (r.data.skinCount > 0 && p.skins) p.skins(r.skins[0], r.data.skinCount);
    Trace("qorVObject_Damage %d", r.weapon.damage);
    if (p.damage) p.damage(r.weapon.damage);
    CompileTabs(r);
    Trace("qorVObject_EndVObject");
    if (p.end) p.end();
  });
}

HRESULT qorDatabase_CompileObject(const char* typeName, const char* objectName) {
  if (!typeName || !objectName) return E_FAIL;
  if (strcasecmp(typeName, "Vehicle") == 0) return qorDatabase_CompileVehicle(objectName);
  if (strcasecmp(typeName, "Weapon") == 0) return qorDatabase_CompileWeapon(objectName);
  ObjectTypeRecord* type = FindTypeByName(typeName, false);
  if (!type || type->id == 0 || type->id == kUnassignedType) return E_FAIL;
  return CompileWith<GenericObjectRecord>(type, objectName, false, [](GenericObjectRecord& r) {
    ObjectTypeRecord& t = *r.type_;
    Trace("BeginObject %s", r.name);
    // Anything but 0 stops here, positive codes too, and EndObject is then not called.
    if (t.BeginObject(r.name) != 0) return;
    ShowProgress(r.name);
    t.Model(r.data.modelPath);
    if (r.data.lodCount > 0) {
      t.BeginLODs();
      for (int i = 0; i < r.data.lodCount; ++i) t.LOD(float(r.lods[i].distance), r.lods[i].model);
      t.EndLODs();
    }
    if (r.data.fullName[0]) t.FullName(r.data.fullName);
    if (r.data.descriptionLength && r.description) t.Description(r.description.get(), int32_t(r.data.descriptionLength));
    // The plug-in receives the address of the 64-byte names, as they lie.
    if (r.data.skinCount > 0) t.Skins(r.skins[0], r.data.skinCount);
    CompileTabs(r);
    Trace("EndObject");
    t.EndObject();
  });
}
