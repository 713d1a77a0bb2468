/*
 * Describes fixed-layout records and walks their members in file order, so that one template
 * serves encoding, decoding and measuring alike. The IO object passed to a Fields overload decides
 * which of the three happens, and for that reason the records are taken by non-const reference.
 * The order of the calls is the layout: moving, adding or dropping one shifts what follows it. The
 * header records are padded with reserved bytes to 512 or 64 bytes, and the static_asserts at the
 * end measure each list at compile time. Small key and state records have no list and rely on
 * being plain 32-bit words.
 */
#pragma once
// The records of the ".qorModel" file as the model library holds them, and the
// one field list per record that both encodes and decodes it. A record is never
// read or written as an in-memory object: every field goes through the byte
// engine's byte coders (qor/utils/byte_coder.h) at the offset the file gives it, little-endian.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "qor/platform/d3dtypes.h"
#include "qor/platform/types.h"
#include "qor/utils/byte_coder.h"

namespace qormodel {

constexpr uint32_t kRecordHeaderSize = 512;
constexpr uint32_t kNameSize = 100;
constexpr uint32_t kSequenceNameSize = 32;
constexpr uint32_t kTagSize = 18;
constexpr uint32_t kMaxMaps = 8;
// The text has 17 characters including its trailing space, and the terminating zero makes 18, so
// the tag fills the array exactly.
constexpr char kModelTag[kTagSize] = "QOR Engine Model ";

// ---- byte coders ------------------------------------------------------------
// The engine's shared little-endian coders: Encode writes the fields into a
// byte block, Decode reads them back, Measure only counts their bytes (used by
// the static_asserts below).
using qorutils::Decode;
using qorutils::Encode;
using qorutils::Measure;
using qorutils::RecordSize;

// Writes red, green, blue, alpha as four floats, 16 bytes per colour.
template <class IO>
constexpr void ColorFields(IO& io, auto& c) {
  io.f32(c.r), io.f32(c.g), io.f32(c.b), io.f32(c.a);
}

// Walks the sixteen floats row by row from _11 to _44, 64 bytes in all.
template <class IO>
constexpr void MatrixFields(IO& io, auto& m) {
  float* f = &m._11;
  for (int i = 0; i < 16; ++i) io.f32(f[i]);
}

// ---- model header (512 bytes) -------------------------------------------------
struct ModelHeader {
  uint8_t reserved0[4] = {};
  char name[kNameSize] = {};
  uint32_t blobSize = 0;
  uint32_t materialCount = 0;
  uint32_t renderableCount = 0;
  uint32_t collapsed = 0;
  uint32_t supportTL = 0;
  uint32_t optimize = 0;
  // Padding up to the record size: 4 + 100 + 6 * 4 = 128 bytes of fields, and 384 more make 512. A
  // new field has to take its bytes from here, and the count in Fields has to change with it.
  uint8_t reserved[384] = {};
};
template <class IO>
constexpr void Fields(IO& io, ModelHeader& h) {
  io.bytes(h.reserved0, 4), io.bytes(h.name, kNameSize);
  io.u32(h.blobSize), io.u32(h.materialCount), io.u32(h.renderableCount);
  io.u32(h.collapsed), io.u32(h.supportTL), io.u32(h.optimize);
  io.bytes(h.reserved, 384);
}

// ---- material ---------------------------------------------------------------
struct MaterialHeader {
  char name[kNameSize] = {};
  D3DMATERIAL7 material = {};
  uint32_t renderStateCount = 0;
  uint32_t mapCount = 0;
  uint32_t keyTracks = 0;
  uint32_t normalizeNormals = 0;
  // The name takes 100 bytes, the material 17 floats or 68 bytes, the four numbers 16; 184 + 328 =
  // 512.
  uint8_t reserved[328] = {};
};
template <class IO>
constexpr void Fields(IO& io, MaterialHeader& h) {
  io.bytes(h.name, kNameSize);
  auto& m = h.material;
  // The order diffuse, ambient, specular, emissive belongs to the file, so it must stay even if
  // the material struct is handled differently elsewhere.
  ColorFields(io, m.diffuse), ColorFields(io, m.ambient), ColorFields(io, m.specular), ColorFields(io, m.emissive);
  io.f32(m.power);
  io.u32(h.renderStateCount), io.u32(h.mapCount), io.u32(h.keyTracks), io.u32(h.normalizeNormals);
  io.bytes(h.reserved, 328);
}

// Order of the key counts in the key block.
enum KeyTrack { kDiffuse = 0, kAmbient = 1, kSpecular = 2, kEmissive = 3, kOpacity = 4, kSelfIllum = 5 };
struct KeyBlock {
  // Indexed by KeyTrack, whose values 0 to 5 match the six slots. Renumbering the enum would
  // attach the counts to other tracks.
  uint32_t counts[6] = {};
  uint8_t reserved[40] = {};
};
template <class IO>
constexpr void Fields(IO& io, KeyBlock& h) {
  for (auto& c : h.counts) io.u32(c);
  io.bytes(h.reserved, 40);
}

// Render-state and stage-state records: state, value, saved value (12 bytes).
struct StateRecord {
  // This record has no default values, so a local one holds indeterminate numbers until it is
  // filled.
  uint32_t state, value, saved;
};

struct ColorKey {
  float time, r, g, b, a;
};
struct FloatKey {
  float time, value;
};

struct MapHeader {
  uint32_t frameCount = 0;
  uint32_t frameRate = 0;
  uint32_t framePeriod = 0;
  uint32_t lastChange = 0;
  uint32_t currentFrame = 0;
  uint32_t preferredFormat = 0;
  uint32_t generateMipMaps = 0;
  uint32_t stageStateCount = 0;
  uint32_t textureMatrixFlag = 0;
  D3DMATRIX textureMatrix = {};
  uint32_t scrolling = 0;
  float uSpeed = 0, vSpeed = 0, wSpeed = 0, rotationSpeed = 0;
  uint32_t lastScroll = 0;
  float uOffset = 0, vOffset = 0, wOffset = 0;
  float uScale = 0, vScale = 0, wScale = 0;
  float angle = 0;
  uint32_t fadeMipMaps = 0;
  float fade1 = 0, fade2 = 0;
  // The fields before it add up to 164 bytes, 64 of them the texture matrix, and 164 + 348 = 512.
  uint8_t reserved[348] = {};
};
template <class IO>
constexpr void Fields(IO& io, MapHeader& h) {
  // The running values, such as lastChange, currentFrame and later lastScroll and the offsets, are
  // part of the record and travel with the settings.
  io.u32(h.frameCount), io.u32(h.frameRate), io.u32(h.framePeriod), io.u32(h.lastChange), io.u32(h.currentFrame);
  io.u32(h.preferredFormat), io.u32(h.generateMipMaps), io.u32(h.stageStateCount), io.u32(h.textureMatrixFlag);
  MatrixFields(io, h.textureMatrix);
  io.u32(h.scrolling);
  io.f32(h.uSpeed), io.f32(h.vSpeed), io.f32(h.wSpeed), io.f32(h.rotationSpeed);
  io.u32(h.lastScroll);
  io.f32(h.uOffset), io.f32(h.vOffset), io.f32(h.wOffset);
  io.f32(h.uScale), io.f32(h.vScale), io.f32(h.wScale);
  io.f32(h.angle);
  io.u32(h.fadeMipMaps), io.f32(h.fade1), io.f32(h.fade2);
  io.bytes(h.reserved, 348);
}

// ---- renderables --------------------------------------------------------------
struct RenderableHeader {
  char name[kNameSize] = {};
  D3DMATRIX local = {};
  uint16_t level = 0;
  // Fills the 16-bit level up to four bytes, so sequenceCount starts at offset 168 (100 name + 64
  // matrix + 4).
  uint8_t reserved0[2] = {};
  uint32_t sequenceCount = 0;
  // Four bytes in the middle of the record. They are carried through like a field, because leaving
  // them out would move visibilityCount and baked.
  uint8_t reserved1[4] = {};
  uint32_t visibilityCount = 0;
  uint32_t baked = 0;
  uint8_t reserved[328] = {};
};
template <class IO>
constexpr void Fields(IO& io, RenderableHeader& h) {
  io.bytes(h.name, kNameSize);
  MatrixFields(io, h.local);
  io.u16(h.level), io.bytes(h.reserved0, 2);
  io.u32(h.sequenceCount), io.bytes(h.reserved1, 4), io.u32(h.visibilityCount), io.u32(h.baked);
  io.bytes(h.reserved, 328);
}

struct SequenceHeader {
  char name[kSequenceNameSize] = {};
  uint32_t positionCount = 0;
  uint32_t scaleCount = 0;
  uint32_t rotationCount = 0;
  uint32_t enabled = 0;
  // Completes the shorter 64-byte record: 32 for the name, 16 for the four numbers, 16 here.
  uint8_t reserved[16] = {};
};
template <class IO>
constexpr void Fields(IO& io, SequenceHeader& h) {
  io.bytes(h.name, kSequenceNameSize);
  io.u32(h.positionCount), io.u32(h.scaleCount), io.u32(h.rotationCount), io.u32(h.enabled);
  io.bytes(h.reserved, 16);
}

// Position and scale keys (20 bytes), rotation keys (24), visibility keys (8).
struct VectorKey {
  float time;
  uint32_t tag;
  float x, y, z;
};
struct RotationKey {
  float time;
  uint32_t tag;
  float x, y, z, w;
};
struct VisibilityKey {
  float time;
  uint32_t visible;
};

struct MeshHeader {
  uint32_t subsetCount = 0;
  uint32_t finished = 0;
  float lodFar = 0, lodNear = 0;
  // Held as plain 32-bit numbers, so the record has the same size on 32-bit and 64-bit builds.
  uint32_t nextLod = 0, previousLod = 0;
  uint32_t morphStageCount = 0;
  // Seven 4-byte fields make 28 bytes, and 28 + 484 = 512.
  uint8_t reserved[484] = {};
};
template <class IO>
constexpr void Fields(IO& io, MeshHeader& h) {
  io.u32(h.subsetCount), io.u32(h.finished), io.f32(h.lodFar), io.f32(h.lodNear);
  io.u32(h.nextLod), io.u32(h.previousLod), io.u32(h.morphStageCount);
  io.bytes(h.reserved, 484);
}

struct SubsetHeader {
  uint32_t material = 0;
  uint32_t primitive = 0;
  uint32_t fvf = 0;
  uint32_t vertexCount = 0;
  uint32_t indexCount = 0;
  uint32_t vertexSize = 0;
  // Six 4-byte fields make 24 bytes, and 24 + 488 = 512.
  uint8_t reserved[488] = {};
};
template <class IO>
constexpr void Fields(IO& io, SubsetHeader& h) {
  io.u32(h.material), io.u32(h.primitive), io.u32(h.fvf), io.u32(h.vertexCount), io.u32(h.indexCount);
  io.u32(h.vertexSize);
  io.bytes(h.reserved, 488);
}

// A transformed and lit vertex (XYZRHW | DIFFUSE | SPECULAR | TEX1, format
// 0x1C4), the flare's corners; not the 3D stream's screen vertex (0x144).
using TLVertex = D3DTLVERTEX;

struct FlareHeader {
  char texture[kNameSize] = {};
  float halfWidth = 0, halfHeight = 0;
  uint32_t color = 0;
  float opacity = 0, power = 0;
  uint32_t perspective = 0;
  TLVertex vertices[4] = {};
  uint32_t depthTest = 0;
  uint32_t modulate = 0;
  // 100 for the name, 24 for the six settings, 128 for the vertices and 8 for the two flags make
  // 260, and 260 + 252 = 512.
  uint8_t reserved[252] = {};
};
template <class IO>
constexpr void Fields(IO& io, FlareHeader& h) {
  io.bytes(h.texture, kNameSize);
  io.f32(h.halfWidth), io.f32(h.halfHeight), io.u32(h.color), io.f32(h.opacity), io.f32(h.power);
  io.u32(h.perspective);
  // Each corner is eight 32-bit values, 32 bytes, written field by field; the two colours go as
  // integers and the rest as floats.
  for (auto& v : h.vertices) {
    io.f32(v.sx), io.f32(v.sy), io.f32(v.sz), io.f32(v.rhw), io.u32(v.color), io.u32(v.specular), io.f32(v.tu),
        io.f32(v.tv);
  }
  io.u32(h.depthTest), io.u32(h.modulate);
  io.bytes(h.reserved, 252);
}

// ---- sizes ----------------------------------------------------------------------
static_assert(RecordSize<ModelHeader>() == 512);
// Measured from the Fields list, not with sizeof, so a member left out of the list is caught even
// when the struct itself looks right.
static_assert(RecordSize<MaterialHeader>() == 512);
static_assert(RecordSize<KeyBlock>() == 64);
static_assert(RecordSize<MapHeader>() == 512);
static_assert(RecordSize<RenderableHeader>() == 512);
static_assert(RecordSize<SequenceHeader>() == 64);
static_assert(RecordSize<MeshHeader>() == 512);
static_assert(RecordSize<SubsetHeader>() == 512);
static_assert(RecordSize<FlareHeader>() == 512);

// Arrays of plain 32-bit fields travel word by word (little-endian each).
static_assert(sizeof(StateRecord) == 12);
// Five floats of 4 bytes with no padding. A member of another width would break the word-by-word
// transfer, and these size checks stop the build if the total changes.
static_assert(sizeof(ColorKey) == 20);
static_assert(sizeof(FloatKey) == 8);
static_assert(sizeof(VectorKey) == 20);
static_assert(sizeof(RotationKey) == 24);
static_assert(sizeof(VisibilityKey) == 8);

}  // namespace qormodel
