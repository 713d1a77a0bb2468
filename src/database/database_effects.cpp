// The effect-block compiler: a block record becomes a block of the effects
// module, each member key one effect record compiled into one create call.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "database_internal.h"
#include "qor/effect/effect.h"
#include "qor/kernel/console.h"
#include "qor/kernel/kernel.h"
#include "qor/vehicle/vobject.h"

namespace qordb {

namespace {

// Begin and End of each block kind.
HRESULT (*const kBegin[4])(const char*) = {qorEffect_BeginHitBlock, qorEffect_BeginTFlyBlock,
                                           qorEffect_BeginFireBlock, qorEffect_BeginUserBlock};
HRESULT (*const kEnd[4])(HitBlock**) = {qorEffect_EndHitBlock, qorEffect_EndTFlyBlock, qorEffect_EndFireBlock,
                                        qorEffect_EndUserBlock};
// The record-kind bits each block kind looks up.
const uint32_t kKindBits[4] = {256, 512 | 1024, 2048, 4096};

constexpr int kMaxLines = 256;

// Parameter lines of a blob: lines end in CR LF (or LF), the list ends at an
// empty line or at the end of the text; at most 256. The blob is cut in place.
struct Lines {
  char* items[kMaxLines];
  int count = 0;
};
void SplitLines(char* text, size_t size, Lines* lines) {
  lines->count = 0;
  size_t at = 0;
  while (at < size && lines->count < kMaxLines) {
    size_t end = at;
    while (end < size && text[end] != '\r' && text[end] != '\n' && text[end] != 0) ++end;
    if (end == at) break;
    lines->items[lines->count++] = text + at;
    bool last = end >= size || text[end] == 0;
    if (end < size) {
      bool cr = text[end] == '\r';
      text[end] = 0;
      if (cr && end + 1 < size && text[end + 1] == '\n') ++end;
    }
    if (last) break;
    at = end + 1;
  }
}

// One effect record with its blobs (each blob followed by a zero).
struct LoadedEffect {
  EffectRecord record;
  std::unique_ptr<char[]> blob1, blob2;
  uint32_t size1 = 0, size2 = 0;
  char key[9] = {};
  char text[65] = {};
  const char* Text() const { return text; }
  // The model file of kind 267 at offset 156: bounded by the blob sizes at
  // offset 260 and always terminated.
  const char* Text156() {
    std::memcpy(text156, record.bytes + 156, sizeof text156 - 1);
    text156[sizeof text156 - 1] = 0;
    return text156;
  }
  char text156[260 - 156 + 1] = {};
};

// The application data of the super particle hits: the weapon name their
// launches fire. The effects module keeps the pointer for the life of the
// effect and never frees it, so the copies stay here, one per name, until the
// process ends.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
std::vector<std::unique_ptr<char, FreeDeleter>>& SuperHitNames() {
  static std::vector<std::unique_ptr<char, FreeDeleter>> names;
  return names;
}
void* SuperHitAppData(const char* weaponName) {
  std::unique_ptr<char, FreeDeleter> copy(qorVObject_GetSuperPSHitAppData(weaponName));
  if (!copy) return nullptr;
  for (const auto& known : SuperHitNames())
    if (std::strcmp(known.get(), copy.get()) == 0) return known.get();
  SuperHitNames().push_back(std::move(copy));
  return SuperHitNames().back().get();
}

using Create = HRESULT (*)(LoadedEffect& e);

#define U(o) e.record.U32(o)
#define I(o) e.record.I32(o)
#define F(o) e.record.F32(o)

HRESULT CustomLines(LoadedEffect& e, HRESULT (*create)(const char*, char**, int)) {
  Lines lines;
  SplitLines(e.blob1.get(), e.size1, &lines);
  return create(e.key, lines.items, lines.count);
}

HRESULT CreatePSUser(LoadedEffect& e) {
  const uint32_t b = U(152), w = U(232);
  const int32_t emitter = int32_t(b & 3) + 1;
  uint32_t emitterBlock[9] = {};
  const void* emitterData = emitterBlock;
  switch (emitter) {
    case 1: {
      const size_t at[] = {116, 120, 236, 240, 112};
      for (int i = 0; i < 5; ++i) emitterBlock[i] = U(at[i]);
      break;
    }
    case 2:
      emitterBlock[0] = U(92), emitterBlock[1] = U(96);
      break;
    case 3: {
      emitterBlock[0] = ((b >> 6) & 3) + 1;
      const size_t at[] = {108, 92, 96, 212, 216, 220};
      for (int i = 0; i < 6; ++i) emitterBlock[1 + i] = U(at[i]);
      emitterBlock[7] = (b >> 8) & 3;
      emitterBlock[8] = U(224);
      break;
    }
    default:
      emitterData = nullptr;  // no parameter block is defined for it
  }
  const int32_t particles = int32_t((b >> 2) & 3) + 1;
  uint32_t spriteBlock[2] = {U(160), U(164)};
  char textBlock[65];
  std::memcpy(textBlock, e.text, sizeof textBlock);
  const void* particleData = particles == 1 ? (const void*)spriteBlock : particles == 2 ? (const void*)textBlock : nullptr;
  std::unique_ptr<qorEffectColorKey[]> keys;
  int keyCount = 0;
  if ((b & 48) && e.size1 >= 8) {
    keyCount = int(e.size1 / 8);
    keys.reset(new qorEffectColorKey[keyCount]);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(e.blob1.get());
    for (int k = 0; k < keyCount; ++k, p += 8) {
      int32_t position = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
      keys[k] = {position / 255.0f, p[6] / 255.0f, p[5] / 255.0f, p[4] / 255.0f, p[7] / 255.0f};
    }
  }
  const float acceleration[3] = {0, -F(104), 0};
  return qorEffect_CreatePSUserEffect(
      e.key, emitter, emitterData, particles, particleData, I(168), I(172), I(176), I(244), int(w & 4), int(w & 8),
      U(184), I(196), I(192), I(200), U(76), I(204), acceleration, (w & 2) ? qorEffect_TerrainDeflector : nullptr,
      I(228), nullptr, F(80), I(136), I(180), I(256), U(84), keys.get(), keyCount, F(188), I(208), F(124), I(144),
      int(w & 1), uint32_t(I(100)), U(128), U(132), I(248), I(252), I(156), U(88));
}

// The create call of each record kind.
struct KindRow {
  uint32_t kind;
  Create create;
};
const KindRow kRows[] = {
    {16, [](LoadedEffect& e) { return qorEffect_CreateGBrightnessEffect(e.key, F(80), F(92), F(96), U(76), U(128), U(132)); }},
    {17, [](LoadedEffect& e) { return qorEffect_CreateGContrastEffect(e.key, F(80), F(92), F(96), U(76), U(128), U(132)); }},
    {18, [](LoadedEffect& e) { return qorEffect_CreateGGammaEffect(e.key, F(80), F(92), F(96), U(76), U(128), U(132)); }},
    {19, [](LoadedEffect& e) { return qorEffect_CreateGReverseEffect(e.key, F(80), F(92), F(96), U(76), U(128), U(132)); }},
    {20, [](LoadedEffect& e) { return qorEffect_CreateGMagnifyEffect(e.key, F(80), F(92), F(96), U(76), U(128), U(132)); }},
    {21, [](LoadedEffect& e) { return CustomLines(e, qorEffect_CreateCustomGammaEffect); }},
    {256, [](LoadedEffect& e) { return qorEffect_CreateFlareHitEffect(e.key, e.Text(), U(76), F(80), U(84), U(88), 100); }},
    {257, [](LoadedEffect& e) { return qorEffect_CreateGroundHitEffect(e.key, e.Text(), U(76), F(80), I(136), U(84), U(88), 100); }},
    {258, [](LoadedEffect& e) {
       return qorEffect_CreateSmokeHitEffect(e.key, e.Text(), U(76), F(92), F(96), F(80), I(100), F(104), U(84), U(88), 100);
     }},
    {259, [](LoadedEffect& e) {
       return qorEffect_CreatePSHitEffect(e.key, e.Text(), U(76), I(100), F(108), F(112), F(92), F(96), F(116), F(120),
                                          F(80), F(124), U(128), U(132), F(104), I(136), I(140), I(144), U(84), U(88), 100);
     }},
    {260, [](LoadedEffect& e) {
       return qorEffect_CreateSphereHitEffect(e.key, e.Text(), U(76), F(92), F(80), I(96), F(100), F(104), U(84), U(88), 100);
     }},
    {261, [](LoadedEffect& e) { return qorEffect_CreateTRingHitEffect(e.key, e.Text(), U(76), F(80), U(84), U(88), 100); }},
    {262, [](LoadedEffect& e) { return qorEffect_CreateTSpotHitEffect(e.key, e.Text(), U(76), U(132), F(80), U(84), U(88), 100); }},
    {263, [](LoadedEffect& e) { return qorEffect_CreateTLightHitEffect(e.key, e.Text(), U(76), F(80), U(84), U(88), 100); }},
    {264, [](LoadedEffect& e) {
       return qorEffect_CreateSuperPSHitEffect(e.key, I(100), F(108), F(112), F(116), F(120),
                                               qorVObject_GetSuperPSHitCallback(), SuperHitAppData(e.Text()), U(88));
     }},
    {265, [](LoadedEffect& e) { return CustomLines(e, qorEffect_CreateCustomHitEffect); }},
    {266, [](LoadedEffect& e) { return qorEffect_CreateUserHitEffect(e.key, U(184), F(96), U(76), e.Text(), U(88), 100); }},
    {267, [](LoadedEffect& e) {
       return qorEffect_CreateSuperPS2HitEffect(e.key, e.Text156(), int((U(152) >> 4) & 3),
                                                qorVObject_GetSuperPSHitCallback(), SuperHitAppData(e.Text()), U(88));
     }},
    {512, [](LoadedEffect& e) { return qorEffect_CreateConstTFlyControl(e.key, U(76), F(80), U(84), F(32), F(188), U(88), 100); }},
    {513, [](LoadedEffect& e) {
       return qorEffect_CreateNoiseTFlyControl(e.key, U(76), F(80), U(84), U(92), F(96), F(32), F(188), U(88), 100);
     }},
    {514, [](LoadedEffect& e) {
       return qorEffect_CreateMortarTFlyControl(e.key, U(76), F(124), F(80), F(36), F(48), F(32), F(188), I(140), I(136),
                                                U(88), 100);
     }},
    {515, [](LoadedEffect& e) { return CustomLines(e, qorEffect_CreateCustomTFlyController); }},
    {1024, [](LoadedEffect& e) {
       return qorEffect_CreateFlareFlyEffect(e.key, e.Text(), F(80), I(136), F(124), F(104), U(84), U(88), 100);
     }},
    {1025, [](LoadedEffect& e) {
       // The text field holds numbers for this kind: sprite cell, spin speed, colours.
       return qorEffect_CreatePSFlyEffect(e.key, I(16), I(20), U(76), U(92), F(80), F(116), F(120), F(12), F(124),
                                          U(128), U(132), F(104), I(136), I(140), I(144), U(100), U(84), U(24), U(28),
                                          U(88), 1000);
     }},
    {1026, [](LoadedEffect& e) { return qorEffect_CreateVolumeFlyEffect(e.key, e.Text(), F(80), F(92), U(84), U(88), 100); }},
    {1027, [](LoadedEffect& e) {
       return qorEffect_CreateSpecFlyEffect(e.key, e.Text(), F(80), F(92), F(96), F(104), U(84), U(88), 100);
     }},
    {1028, [](LoadedEffect& e) {
       return qorEffect_CreateTailFlyEffect(e.key, e.Text(), F(92), I(96), F(80), F(104), U(84), U(108), U(112), I(100),
                                            F(116), U(88), 100);
     }},
    {1029, [](LoadedEffect& e) { return qorEffect_CreateLightFlyEffect(e.key, e.Text(), F(80), U(84), U(88), 100); }},
    {1030, [](LoadedEffect& e) { return qorEffect_CreateTraceFlyEffect(e.key, e.Text(), F(80), U(84), U(88), 100); }},
    {1031, [](LoadedEffect& e) { return qorEffect_CreateModelFlyEffect(e.key, e.Text(), U(128), U(88), 100); }},
    {1032, [](LoadedEffect& e) {
       return qorEffect_CreateTailSegFlyEffect(e.key, e.Text(), F(108), F(96), F(92), I(100), F(104), U(84), U(88), 100);
     }},
    {1033, [](LoadedEffect& e) { return CustomLines(e, qorEffect_CreateCustomFlyEffect); }},
    {1034, [](LoadedEffect& e) {
       const uint32_t w = U(232);
       return qorEffect_CreateModel2FlyEffect(e.key, e.Text(), int(w & 1), int(w & 2), F(124), I(144), U(88), 100);
     }},
    {2048, [](LoadedEffect& e) {
       return qorEffect_CreateSpecialFireEffect(e.key, e.Text(), F(92), F(96), F(112), I(136), U(76), U(132), F(104),
                                                U(84), U(88), 100);
     }},
    {2049, [](LoadedEffect& e) {
       return qorEffect_CreateFlareFireEffect(e.key, e.Text(), F(80), F(104), U(76), U(132), U(84), U(88), 100);
     }},
    {2050, [](LoadedEffect& e) { return qorEffect_CreateTLightFireEffect(e.key, e.Text(), F(80), U(76), U(132), U(84), U(88), 100); }},
    {2051, [](LoadedEffect& e) { return CustomLines(e, qorEffect_CreateCustomFireEffect); }},
    {4096, [](LoadedEffect& e) {
       return qorEffect_CreateFlareUserEffect(e.key, e.Text(), F(80), F(104), U(84), U(128), U(132), I(192), I(200), U(88));
     }},
    {4097, [](LoadedEffect& e) {
       return qorEffect_CreateConeUserEffect(e.key, e.Text(), F(80), F(112), F(120), F(92), I(96), F(100), F(104), F(124),
                                             F(212), F(116), F(216), U(84), U(108), U(128), U(132), I(192), I(200), U(88));
     }},
    {4098, CreatePSUser},
    {4099, [](LoadedEffect& e) { return CustomLines(e, qorEffect_CreateCustomUserEffect); }},
};

#undef U
#undef I
#undef F

const KindRow* RowOf(uint32_t kind) {
  for (const KindRow& row : kRows)
    if (row.kind == kind) return &row;
  return nullptr;
}

// Compiles the first effect record of the key that suits the block kind;
// *kind is the record's kind (0 when nothing was created).
HRESULT CompileEffectRecord(const char* key, uint32_t blockKind, uint32_t* kind) {
  *kind = 0;
  const KeyIndexEntry* found = nullptr;
  for (const KeyIndexEntry& e : State().effects)
    if (KeysEqual(e.key, key) && (e.kind < 256 || (e.kind & kKindBits[blockKind]))) {
      found = &e;
      break;
    }
  if (!found) return E_FAIL;
  FileReader& in = SharedReader();
  if (!in.Seek(found->offset)) return S_OK;
  LoadedEffect e;
  bool ok = in.Read(e.record.bytes, kEffectRecordSize);
  if (ok) {
    e.size1 = e.record.Blob1Size();
    e.size2 = e.record.Blob2Size();
    ok = uint64_t(e.size1) + e.size2 <= in.Left();
  }
  if (ok) {
    e.blob1.reset(new char[size_t(e.size1) + 1]());
    e.blob2.reset(new char[size_t(e.size2) + 1]());
    ok = in.Read(e.blob1.get(), e.size1) && in.Read(e.blob2.get(), e.size2);
  }
  if (!ok) {
    CloseShared(true);
    return E_FAIL;
  }
  std::memcpy(e.key, e.record.bytes + 4, 8);
  std::memcpy(e.text, e.record.bytes + 12, 64);
  Lines custom;
  if (e.size2) {
    SplitLines(e.blob2.get(), e.size2, &custom);
    qorEffect_SetCustomParameters(custom.items, custom.count);
  }
  if (!e.record.U32(148)) {
    *kind = e.record.Kind();
    Trace("effect %u %s", *kind, e.key);
    const KindRow* row = RowOf(*kind);
    if (!row) {
      qorConsole_Print("Effect %s has unable type.\n", e.key);
      qorKernel_Render();
    } else if (row->create) {
      row->create(e);
    }
  }
  // The lines lived in this record's blob: the effects module forgets them.
  if (e.size2) qorEffect_SetCustomParameters(nullptr, 0);
  return S_OK;
}

void AddToBlock(uint32_t blockKind, uint32_t kind, const char* key, bool* controllerSet) {
  switch (blockKind) {
    case QORDATABASE_HITBLOCK:
      if (kind < 256) qorEffect_AddHitEffectGamma(key);
      else if (kind < 512) qorEffect_AddHitEffectHit(key);
      break;
    case QORDATABASE_TFLYBLOCK:
      if (kind >= 512 && kind < 1024) {
        if (!*controllerSet) qorEffect_SetTFlyBlockController(key);
        *controllerSet = true;
      } else if (kind >= 1024 && kind < 2048) {
        qorEffect_AddTFlyEffect(key);
      }
      break;
    case QORDATABASE_FIREBLOCK:
      if (kind < 256) qorEffect_AddFireEffectGamma(key);
      else if (kind >= 2048 && kind < 4096) qorEffect_AddFireEffectFire(key);
      break;
    default:
      if (kind >= 4096 && kind < 8192) qorEffect_AddUserEffectUser(key);
  }
}

}  // namespace

HRESULT CompileBlock(const char* key, uint32_t kind) {
  DatabaseState& st = State();
  if (!st.initialised || !key || kind > QORDATABASE_USERBLOCK) return E_FAIL;
  const KeyIndexEntry* found = nullptr;
  for (const KeyIndexEntry& e : st.blocks)
    if (e.kind == kind && KeysEqual(e.key, key)) {
      found = &e;
      break;
    }
  if (!found) return E_FAIL;
  bool opened = false;
  if (!OpenShared(&opened)) return S_OK;
  uint64_t position = SharedReader().Position();
  uint8_t raw[kBlockRecordSize];
  if (!SharedReader().Seek(found->offset) || !SharedReader().Read(raw, kBlockRecordSize)) {
    CloseShared(true);
    return E_FAIL;
  }
  BlockRecord block;
  DecodeRecord<BlockRecord, BlockRecordFields<qorutils::Decode, BlockRecord>, kBlockRecordSize>(raw, sizeof raw, block);
  char blockKey[9];
  std::memcpy(blockKey, block.key, 8);
  blockKey[8] = 0;
  Trace("block %u %s", kind, blockKey);
  if (kBegin[kind](blockKey) == S_OK) {
    qorEffect_BeginEffectsCreation();
    // A count outside 0..60 would read past the record's keys.
    int count = block.keyCount < 0 ? 0 : block.keyCount > kMaxBlockKeys ? kMaxBlockKeys : block.keyCount;
    bool controllerSet = false;
    for (int i = 0; i < count && State().shared.file; ++i) {
      char member[9];
      std::memcpy(member, block.keys[i], 8);
      member[8] = 0;
      uint32_t memberKind = 0;
      CompileEffectRecord(member, kind, &memberKind);
      if (memberKind) AddToBlock(kind, memberKind, member, &controllerSet);
    }
    qorEffect_EndEffectsCreation();
    kEnd[kind](nullptr);
  }
  if (State().shared.file) SharedReader().Seek(position);
  CloseShared(opened);
  return S_OK;
}

}  // namespace qordb

HRESULT qorDatabase_CompileEffectBlock(const char* key, int32_t kind) {
  if (kind < 0) return E_FAIL;
  return qordb::CompileBlock(key, uint32_t(kind));
}
