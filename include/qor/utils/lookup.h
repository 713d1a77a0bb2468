#pragma once
// Dense numbering of 32-bit keys in the order they are first added, with a
// constant-time key -> index map built on request (BuildInverse).
#include <cstdint>

class LookupTable {
 public:
  LookupTable() = default;
  LookupTable(const LookupTable&) = delete;
  LookupTable& operator=(const LookupTable&) = delete;
  virtual ~LookupTable();

  // Index of key, appended when absent; -1 when the table cannot grow.
  int32_t Add(uint32_t key);
  // Index of key by linear search, or -1.
  int32_t Find(uint32_t key) const;
  // Key of index (index below GetCount(), asserted); 0xFFFFFFFF otherwise.
  uint32_t KeyAt(uint32_t index) const;
  uint32_t GetCount() const { return count_; }
  // (Re)builds the key -> index map, one entry per key value up to the largest
  // key. False, leaving no map (every IndexOfKey -1), when that map is larger
  // than a block can be.
  bool BuildInverse();
  // Index of key by the map, -1 when it is beyond the map or not a key.
  int32_t IndexOfKey(uint32_t key) const;
  // Releases both arrays; numbering starts again at 0.
  void Clear();

 private:
  uint32_t* keys_ = nullptr;
  int32_t* inverse_ = nullptr;
  uint32_t count_ = 0;
  uint32_t inverseCount_ = 0;
};
