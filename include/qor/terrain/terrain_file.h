#pragma once
// The terrain data's byte layout: the raw blocks as the terrain library holds
// them, and the one field list per block that both encodes and decodes it. A
// block is never read or written as an in-memory object: every field goes
// through the byte engine's byte coders (qor/utils/byte_coder.h) at the offset
// the data gives it, little-endian. Words that held run-time pointers or
// handles travel as 32-bit placeholders (0, or 1 for "present"), never as an
// address.
//
// Header-only and without state: the terrain library reads with these field
// lists, and the tests' and benchmarks' terrain maker assembles data with the
// same ones.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qor/utils/byte_coder.h"

namespace qorterrain {

constexpr uint32_t kHeaderSize = 10240;
constexpr uint32_t kCellHeaderSize = 512;
constexpr uint32_t kFragmentHeaderSize = 64;
constexpr uint32_t kNodeSize = 44;
constexpr uint32_t kRoadBlockSize = 1024;
constexpr uint32_t kRoadSlotSize = 276;
constexpr uint32_t kPieceBlockSize = 256;
constexpr uint32_t kMarkerSize = 32;
constexpr uint32_t kNameSize = 256;
constexpr uint32_t kTerrainVertexSize = 36;
constexpr uint32_t kWaterVertexSize = 28;

// Section markers, in the order they appear.
constexpr const char* kMarkerRoads = "TerrRoads";
constexpr const char* kMarkerPvsDatabase = "PVSDatabase";
constexpr const char* kMarkerType1Models = "Type1Models";
constexpr const char* kMarkerInstanceLists = "TObjInstArrays";
constexpr const char* kMarkerTrackTable = "TrackTable";
constexpr const char* kMarkerCellRoads = "CellRoads";

// Vertex formats of the terrain vertices (position, diffuse, specular, one or two texture sets).
constexpr uint32_t kFvfOneTexture = 450;
constexpr uint32_t kFvfTwoTextures = 706;

// ---- byte coders ------------------------------------------------------------
using qorutils::Decode;
using qorutils::Encode;
using qorutils::Measure;
using qorutils::RecordSize;

struct Vec3 {
  float x, y, z;
};

// ---- terrain header (10,240 bytes) -----------------------------------------------
struct TerrainHeader {
  float worldSizeX = 0, worldSizeZ = 0, halfX = 0, halfZ = 0;
  float minHeight = 0, maxHeight = 0, heightRange = 0;
  int32_t cellsX = 0, cellsZ = 0, cellCount = 0;
  float cellSizeX = 0, cellSizeZ = 0, cellRadius = 0;
  int32_t pvsRangeZ = 0, pvsRangeX = 0;
  float fov = 0, nearPlane = 0, farPlane = 0, viewRange = 0;
  uint32_t vertexFormat = 0;
  int32_t texCellsX = 0, texCellsZ = 0, texCellCount = 0, texCellWidth = 0, texCellHeight = 0;
  int32_t texCellsQuality = 0;
  uint32_t cellTexturesCreated = 0;
  float texCellSizeX = 0, texCellSizeZ = 0;
  int32_t detailFlag = 0;
  char detailTextureName[100] = {};
  float detailRepeat = 0;
  uint32_t detailTextureSet = 0, texturesCreated = 0, fogEnabled = 0;
  float fogStartFraction = 0, fogStart = 0;
  float fogMatrix[16] = {};
  float cellFogDistance = 0;
  uint32_t skyDomeEnabled = 0, detailFading = 0;
  int32_t detailFadeLevel = 0;
  float detailFadeValue = 0;
  uint32_t reflectionEnabled = 0, waterSubdivision = 0;
  char waterTextureName[512] = {};
  uint32_t waterColor = 0;
  float waterTileSize = 0;
  uint8_t reserved856[4] = {};
  uint32_t volumeFogEnabled = 0, volumeFogColor = 0;
  float volumeFogParam1 = 0, volumeFogParam2 = 0;
  uint32_t causticEnabled = 0, planktonEnabled = 0, bubblesEnabled = 0;
  char bubblesTextureName[256] = {};
  uint32_t planktonColor = 0;
  uint8_t reserved1148[32] = {};
  float trackDensity = 0;
  int32_t trackRows = 0, trackColumns = 0;
  float trackScaleX = 0, trackScaleZ = 0, trackSquareX = 0, trackSquareZ = 0;
  uint8_t fogColor[4] = {};
  float waterScroll[4] = {};
  char specialsTextureName[256] = {};
  int32_t specialsColumns = 0, specialsRows = 0;
  uint32_t objectCount = 0;
  char flaresTextureName[256] = {};
  int32_t flaresColumns = 0, flaresRows = 0;
  uint8_t reserved1760[kHeaderSize - 1760] = {};
};

template <class IO>
constexpr void Fields(IO& io, TerrainHeader& h) {
  io.f32(h.worldSizeX), io.f32(h.worldSizeZ), io.f32(h.halfX), io.f32(h.halfZ);             // 0
  io.f32(h.minHeight), io.f32(h.maxHeight), io.f32(h.heightRange);                           // 16
  io.i32(h.cellsX), io.i32(h.cellsZ), io.i32(h.cellCount);                                   // 28
  io.f32(h.cellSizeX), io.f32(h.cellSizeZ), io.f32(h.cellRadius);                            // 40
  io.i32(h.pvsRangeZ), io.i32(h.pvsRangeX);                                                  // 52
  io.f32(h.fov), io.f32(h.nearPlane), io.f32(h.farPlane), io.f32(h.viewRange);               // 60
  io.u32(h.vertexFormat);                                                                    // 76
  io.i32(h.texCellsX), io.i32(h.texCellsZ), io.i32(h.texCellCount);                          // 80
  io.i32(h.texCellWidth), io.i32(h.texCellHeight), io.i32(h.texCellsQuality);                // 92
  io.u32(h.cellTexturesCreated);                                                             // 104
  io.f32(h.texCellSizeX), io.f32(h.texCellSizeZ), io.i32(h.detailFlag);                      // 108
  io.bytes(h.detailTextureName, 100);                                                        // 120
  io.f32(h.detailRepeat), io.u32(h.detailTextureSet), io.u32(h.texturesCreated);             // 220
  io.u32(h.fogEnabled), io.f32(h.fogStartFraction), io.f32(h.fogStart);                      // 232
  for (float& f : h.fogMatrix) io.f32(f);                                                    // 244
  io.f32(h.cellFogDistance), io.u32(h.skyDomeEnabled), io.u32(h.detailFading);               // 308
  io.i32(h.detailFadeLevel), io.f32(h.detailFadeValue);                                      // 320
  io.u32(h.reflectionEnabled), io.u32(h.waterSubdivision);                                   // 328
  io.bytes(h.waterTextureName, 512);                                                         // 336
  io.u32(h.waterColor), io.f32(h.waterTileSize), io.bytes(h.reserved856, 4);                 // 848
  io.u32(h.volumeFogEnabled), io.u32(h.volumeFogColor);                                      // 860
  io.f32(h.volumeFogParam1), io.f32(h.volumeFogParam2);                                      // 868
  io.u32(h.causticEnabled), io.u32(h.planktonEnabled), io.u32(h.bubblesEnabled);             // 876
  io.bytes(h.bubblesTextureName, 256);                                                       // 888
  io.u32(h.planktonColor), io.bytes(h.reserved1148, 32);                                     // 1144
  io.f32(h.trackDensity), io.i32(h.trackRows), io.i32(h.trackColumns);                       // 1180
  io.f32(h.trackScaleX), io.f32(h.trackScaleZ), io.f32(h.trackSquareX), io.f32(h.trackSquareZ);  // 1192
  io.bytes(h.fogColor, 4);                                                                   // 1208
  for (float& f : h.waterScroll) io.f32(f);                                                  // 1212
  io.bytes(h.specialsTextureName, 256);                                                      // 1228
  io.i32(h.specialsColumns), io.i32(h.specialsRows), io.u32(h.objectCount);                  // 1484
  io.bytes(h.flaresTextureName, 256);                                                        // 1496
  io.i32(h.flaresColumns), io.i32(h.flaresRows);                                             // 1752
  io.bytes(h.reserved1760, sizeof(h.reserved1760));                                          // 1760
}

// ---- cell header (512 bytes) ------------------------------------------------------
struct CellHeader {
  int32_t row = 0, column = 0;
  float minX = 0, maxZ = 0, maxX = 0, minZ = 0, minY = 0, maxY = 0;
  uint8_t reserved32[8] = {};
  float corners[24] = {};
  float centre[3] = {};
  int32_t texRow = 0, texColumn = 0, texIndex = 0;
  int32_t pvsCount = 0, type1ModelCount = 0;
  uint8_t reserved168[20] = {};
  int32_t roadRefCount = 0, sideRefCount = 0;
  int32_t pvsDbRows = 0, pvsDbColumns = 0;
  float pvsDbEyeLimit = 0;
  int32_t instanceListCount = 0;
  uint8_t reserved212[kCellHeaderSize - 212] = {};
};

template <class IO>
constexpr void Fields(IO& io, CellHeader& c) {
  io.i32(c.row), io.i32(c.column);                                                     // 0
  io.f32(c.minX), io.f32(c.maxZ), io.f32(c.maxX), io.f32(c.minZ), io.f32(c.minY), io.f32(c.maxY);  // 8
  io.bytes(c.reserved32, 8);                                                           // 32
  for (float& f : c.corners) io.f32(f);                                                // 40
  for (float& f : c.centre) io.f32(f);                                                 // 136
  io.i32(c.texRow), io.i32(c.texColumn), io.i32(c.texIndex);                           // 148
  io.i32(c.pvsCount), io.i32(c.type1ModelCount);                                       // 160
  io.bytes(c.reserved168, 20);                                                         // 168
  io.i32(c.roadRefCount), io.i32(c.sideRefCount);                                      // 188
  io.i32(c.pvsDbRows), io.i32(c.pvsDbColumns), io.f32(c.pvsDbEyeLimit);                // 196
  io.i32(c.instanceListCount);                                                         // 208
  io.bytes(c.reserved212, sizeof(c.reserved212));                                      // 212
}

// ---- fragment header (64 bytes) ---------------------------------------------------
struct FragmentHeader {
  int32_t vertexCount = 0, drawVertexCount = 0, secondVertexCount = 0, reflectionVertexCount = 0;
  int32_t waterVertexCount = 0, groundIndexCount = 0, secondIndexCount = 0, reflectionIndexCount = 0;
  int32_t waterIndexCount = 0, groundFaceCount = 0, secondFaceCount = 0, waterFaceCount = 0;
  int32_t reflectionFaceCount = 0, positionCount = 0, reserved56 = 0, reserved60 = 0;
};

template <class IO>
constexpr void Fields(IO& io, FragmentHeader& f) {
  io.i32(f.vertexCount), io.i32(f.drawVertexCount), io.i32(f.secondVertexCount), io.i32(f.reflectionVertexCount);
  io.i32(f.waterVertexCount), io.i32(f.groundIndexCount), io.i32(f.secondIndexCount);
  io.i32(f.reflectionIndexCount), io.i32(f.waterIndexCount), io.i32(f.groundFaceCount);
  io.i32(f.secondFaceCount), io.i32(f.waterFaceCount), io.i32(f.reflectionFaceCount);
  io.i32(f.positionCount), io.i32(f.reserved56), io.i32(f.reserved60);
}

// ---- triangle node (44 bytes) -------------------------------------------------------
// The water word (flags1): kFlags1Submerged when all corners lie below y = 0,
// kFlags1CrossesWater when the water line crosses the triangle, kFlags1Water on
// a water triangle, kFlags1Reflected on a triangle the reflection copies. The
// border bits are the builder's: which edges of the node lie on its cell's
// border (the hypotenuse, the left and the right edge).
constexpr uint16_t kFlags1Submerged = 0x1;
constexpr uint16_t kFlags1CrossesWater = 0x2;
constexpr uint16_t kFlags1Water = 0x4;
constexpr uint16_t kFlags1Reflected = 0x8;
constexpr uint16_t kFlags1BorderHyp = 0x10, kFlags1BorderLeft = 0x20, kFlags1BorderRight = 0x40;
// The road word (flags2): kFlags2Road on every leaf the road touches. A leaf cut
// by a road side carries which of its edges the side crosses (edge A: corner 1
// - corner 0, B: corner 2 - corner 0, C: corner 1 - corner 2), which of its
// corners lie inside the road and its apex, the corner outside the road that
// its fan starts from (kFlags2ApexA << corner). A leaf wholly inside the road
// carries all three inside bits. The split case (the apex, the crossed edges
// and whether corner 0 is inside) says how the cut divides the leaf. The
// builder marks a touched leaf kFlags2Unfinished until its cut is recorded,
// and kFlags2Tested once the road test has seen it.
constexpr uint16_t kFlags2Road = 0x1;
constexpr uint16_t kFlags2CrossA = 0x2, kFlags2CrossB = 0x4, kFlags2CrossC = 0x8;
constexpr uint16_t kFlags2InsideA = 0x10, kFlags2InsideB = 0x20, kFlags2InsideC = 0x40;
constexpr uint16_t kFlags2InsideRoad = kFlags2InsideA | kFlags2InsideB | kFlags2InsideC;
constexpr uint16_t kFlags2ApexA = 0x200, kFlags2ApexB = 0x400, kFlags2ApexC = 0x800;
constexpr uint16_t kFlags2SplitCase =
    kFlags2ApexA | kFlags2ApexB | kFlags2ApexC | kFlags2InsideA | kFlags2CrossA | kFlags2CrossB | kFlags2CrossC;
constexpr uint16_t kFlags2Unfinished = 0x80, kFlags2Tested = 0x100;
static_assert(kFlags2InsideRoad == 0x70 && kFlags2SplitCase == 0xE1E);

struct NodeRecord {
  float normal[3] = {};
  uint16_t corners[3] = {};
  uint16_t reserved18 = 0;
  uint32_t left = 0, right = 0;  // placeholders: nonzero means "split"
  uint16_t flags1 = 0;
  uint8_t row = 0, column = 0;
  uint16_t flags2 = 0, roadRef = 0, sideRef = 0;
  uint8_t reserved38[6] = {};
};

template <class IO>
constexpr void Fields(IO& io, NodeRecord& n) {
  io.f32(n.normal[0]), io.f32(n.normal[1]), io.f32(n.normal[2]);
  io.u16(n.corners[0]), io.u16(n.corners[1]), io.u16(n.corners[2]), io.u16(n.reserved18);
  io.u32(n.left), io.u32(n.right);
  io.u16(n.flags1), io.u8(n.row), io.u8(n.column);
  io.u16(n.flags2), io.u16(n.roadRef), io.u16(n.sideRef);
  io.bytes(n.reserved38, 6);
}

// ---- road block (1,024 bytes) -------------------------------------------------------
// A road texture layer. The table pointer and both handles are run-time values,
// written as 0.
struct RoadTextureSlot {
  uint32_t table = 0;
  char name[256] = {};
  uint32_t texture = 0, savedTexture = 0;
  uint32_t addressMode = 0, mirror = 0;
};

template <class IO>
constexpr void Fields(IO& io, RoadTextureSlot& s) {
  io.u32(s.table), io.bytes(s.name, 256), io.u32(s.texture), io.u32(s.savedTexture);
  io.u32(s.addressMode), io.u32(s.mirror);
}

struct RoadBlock {
  float width = 0;
  int32_t vertexCount = 0, triangleCount = 0;
  RoadTextureSlot slots[2];
  int32_t orientation = 0, centreCount = 0, leftCount = 0, rightCount = 0;
  uint32_t colour = 0;
  uint8_t reserved584[kRoadBlockSize - 584] = {};
};

template <class IO>
constexpr void Fields(IO& io, RoadBlock& r) {
  io.f32(r.width), io.i32(r.vertexCount), io.i32(r.triangleCount);
  Fields(io, r.slots[0]), Fields(io, r.slots[1]);
  io.i32(r.orientation), io.i32(r.centreCount), io.i32(r.leftCount), io.i32(r.rightCount);
  io.u32(r.colour), io.bytes(r.reserved584, sizeof(r.reserved584));
}

// ---- road piece block (256 bytes) ----------------------------------------------------
struct PieceBlock {
  int32_t vertexCount = 0, indexCount = 0;
  uint8_t reserved8[kPieceBlockSize - 8] = {};
};

template <class IO>
constexpr void Fields(IO& io, PieceBlock& p) {
  io.i32(p.vertexCount), io.i32(p.indexCount), io.bytes(p.reserved8, sizeof(p.reserved8));
}

static_assert(RecordSize<TerrainHeader>() == kHeaderSize);
static_assert(RecordSize<CellHeader>() == kCellHeaderSize);
static_assert(RecordSize<FragmentHeader>() == kFragmentHeaderSize);
static_assert(RecordSize<NodeRecord>() == kNodeSize);
static_assert(RecordSize<RoadTextureSlot>() == kRoadSlotSize);
static_assert(RecordSize<RoadBlock>() == kRoadBlockSize);
static_assert(RecordSize<PieceBlock>() == kPieceBlockSize);

template <class R>
void EncodeRecord(const R& record, uint8_t* out) {
  Encode io{out};
  Fields(io, const_cast<R&>(record));
}
template <class R>
void DecodeRecord(R& record, const uint8_t* in) {
  Decode io{in};
  Fields(io, record);
}

// ---- terrain objects -------------------------------------------------------------------
// Type ids of the object records.
enum ObjectType : int32_t {
  kObjectPlain = 0,
  kObjectSpecials = 1,
  kObjectLight = 2,
  kObjectOmniLight = 3,
  kObjectSpotLight = 4,
  kObjectUser = 5,
  kObjectModel = 6,
  kObjectTypeCount = 7,
};

constexpr uint32_t kInstanceRecordSize = 92;   // fixed part of an instance record
constexpr uint32_t kSpecialsBlockSize = 128;
constexpr uint32_t kSpecialsInstanceSize = 192;  // rings and up axis before the base record
constexpr uint32_t kLightRecordSize = 104;
constexpr uint32_t kOmniBodySize = 24;
constexpr uint32_t kSpotBodySize = 290;         // before the beam vertices
constexpr uint32_t kBeamVertexSize = 24;
constexpr uint32_t kUserClassSize = 32;
constexpr uint32_t kLodRecordSize = 268;        // before the models
constexpr uint32_t kModelBodySize = 92;         // after the LOD records, before the instances
constexpr uint32_t kModelInstanceSize = 36;     // before the copy entries

}  // namespace qorterrain
