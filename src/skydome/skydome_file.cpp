// The sky dome data as it lies in a file: the tag, the settings block, the
// vertex blocks and the part records, each field at its offset.
#include <cstring>
#include <string>

#include "qor/kernel/console.h"
#include "qor/platform/fileio.h"
#include "skydome_internal.h"

namespace qorsky {

namespace {

// These helpers copy four bytes with memcpy, so a field may lie at any offset without alignment or
// aliasing trouble. Bytes keep the machine's own order, which makes that order part of the file
// format.
void PutI(uint8_t* p, uint32_t off, int32_t v) { std::memcpy(p + off, &v, 4); }
void PutU(uint8_t* p, uint32_t off, uint32_t v) { std::memcpy(p + off, &v, 4); }
void PutF(uint8_t* p, uint32_t off, float v) { std::memcpy(p + off, &v, 4); }
int32_t GetI(const uint8_t* p, uint32_t off) {
  int32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}
uint32_t GetU(const uint8_t* p, uint32_t off) {
  uint32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}
float GetF(const uint8_t* p, uint32_t off) {
  float v;
  std::memcpy(&v, p + off, 4);
  return v;
}

// Settings block offsets.
enum : uint32_t {
  // These offsets are the file format: moving one makes existing files read wrongly. Fields take
  // four bytes each, except the horizon centre, whose three floats fill 56 to 67, and the flare
  // texture name with its 256 bytes.
  kHasDome = 0, kHasGround = 4, kHasHorizon = 8, kDomeVertexCount = 12, kDomeSegments = 16, kDomeRings = 20,
  kDomeRadius = 24, kGroundSegments = 28, kGroundRings = 32, kGroundVertexCount = 36, kGroundRadius = 40,
  kHorizonSegments = 44, kHorizonRadius = 48, kHorizonHeight = 52, kHorizonCentre = 56, kColorKeyCount = 68,
  kGradientOpen = 72, kGradientApplied = 76, kSpare = 80, kScreenCount = 84, kSkyCount = 88, kCloudCount = 92,
  kFogCount = 96, kBodyCount = 100, kLuminaryCount = 104, kHorizonPieceCount = 108, kEarthCount = 112,
  kFlareCount = 116, kFlareRows = 120, kFlareColumns = 124, kBoxCount = 128, kCustomProjection = 132,
  kReflectSky = 136, kReflectClouds = 140, kReflectBodies = 144, kReflectSpare = 148, kReflectAny = 152,
  kFlareTexture = 156, kSettingsReserved = 412,
};
// 156 + 256 = 412 is where the reserved tail begins, and its 612 bytes complete the 1,024. A new
// field has to come out of that tail, with the sums adjusted.
static_assert(kFlareTexture + 256 == kSettingsReserved, "flare texture field");
static_assert(kSettingsReserved + 612 == kSettingsBytes, "settings block is 1,024 bytes");

// Layer record offsets.
enum : uint32_t {
  // The first 256 bytes hold the list text; numbers follow up to 312, and 200 reserved bytes fill
  // the record to 512.
  kList = 0, kTextureCount = 256, kUScale = 260, kVScale = 264, kUSpeed = 268, kVSpeed = 272, kUOffset = 276,
  kVOffset = 280, kColor = 284, kSrcBlend = 288, kDstBlend = 292, kAddressU = 296, kAddressV = 300,
  kParallax = 304, kTiled = 308, kLayerReserved = 312,
};
static_assert(kLayerReserved + 200 == kLayerBytes, "layer record is 512 bytes");
// Extension offsets (from the start of a 768-byte record).
enum : uint32_t {
  // Meshes, luminaries and boxes each put their own data after the same 512-byte layer, so these
  // offsets overlap on purpose: a record holds only one of the three kinds.
  kCorners = 512, kMeshReserved = 512 + 4 * kVertexBytes,
  kSize = 512, kPosition = 516, kDirection = 528, kGlareExponent = 540, kGlareIntensity = 544,
  kFlareExponent = 548, kDazzle = 552, kDazzleSensitivity = 556, kDazzleProbe = 560, kLuminaryReserved = 564,
  kHalfBox = 512,
};
// Four corners of 48 bytes end at 512 + 192 = 704, and 64 reserved bytes make 768. The luminary's
// fields end at 564, leaving 204.
static_assert(kMeshReserved + 64 == kExtendedBytes, "mesh record is 768 bytes");
static_assert(kLuminaryReserved + 204 == kExtendedBytes, "luminary record is 768 bytes");
static_assert(kColorKeyBytes == 5 * 4 && kFlareBytes == 7 * 4, "key and flare records");

// The array is filled with zeros to its full length, and those zeros are written and compared as
// part of the tag.
const char kTag[kTagBytes] = "qorSkyDome File";

// A write that succeeds but stores fewer bytes counts as a failure.
bool WriteAll(HANDLE file, const void* data, uint32_t bytes) {
  DWORD done = 0;
  return qorWriteFile(file, data, bytes, &done, nullptr) && done == bytes;
}
// Reading past the end of a file can succeed with fewer bytes, so the byte count is what reveals a
// file cut short.
bool ReadAll(HANDLE file, void* data, uint32_t bytes) {
  DWORD done = 0;
  return qorReadFile(file, data, bytes, &done, nullptr) && done == bytes;
}

// Fills only the first 512 bytes of a record. Clearing them first keeps leftover stack contents
// out of the reserved bytes, as the layer writer passes an uninitialised buffer. Writers of longer
// records must clear the remainder themselves.
void EncodeLayer(const SkyPart& p, uint8_t* r) {
  std::memset(r, 0, kLayerBytes);
  std::memcpy(r + kList, p.list, kListBytes);
  // The list always ends in a zero within its field, even if the part's text fills it completely.
  r[kList + kListBytes - 1] = 0;
  PutI(r, kTextureCount, p.textureCount);
  PutF(r, kUScale, p.uScale);
  PutF(r, kVScale, p.vScale);
  PutF(r, kUSpeed, p.uSpeed);
  PutF(r, kVSpeed, p.vSpeed);
  PutF(r, kUOffset, p.uOffset);
  PutF(r, kVOffset, p.vOffset);
  PutU(r, kColor, p.color);
  PutU(r, kSrcBlend, p.srcBlend);
  PutU(r, kDstBlend, p.dstBlend);
  PutU(r, kAddressU, p.addressU);
  PutU(r, kAddressV, p.addressV);
  PutF(r, kParallax, p.parallax);
  PutI(r, kTiled, p.tiled);
}

// Mirrors EncodeLayer field by field, so a change to one needs the same change in the other. The
// stored texture count is skipped.
void DecodeLayer(const uint8_t* r, SkyPart* p) {
  std::memcpy(p->list, r + kList, kListBytes);
  // The bytes come from a file and may hold no zero at all; without this, later string reads could
  // run past the array.
  p->list[kListBytes - 1] = 0;
  // The texture count was a run-time value: a part read from a file has none loaded.
  p->textureCount = 0;
  p->uScale = GetF(r, kUScale);
  p->vScale = GetF(r, kVScale);
  p->uSpeed = GetF(r, kUSpeed);
  p->vSpeed = GetF(r, kVSpeed);
  p->uOffset = GetF(r, kUOffset);
  p->vOffset = GetF(r, kVOffset);
  p->color = GetU(r, kColor);
  p->srcBlend = GetU(r, kSrcBlend);
  p->dstBlend = GetU(r, kDstBlend);
  p->addressU = GetU(r, kAddressU);
  p->addressV = GetU(r, kAddressV);
  p->parallax = GetF(r, kParallax);
  p->tiled = GetI(r, kTiled);
  // The record carries no texture handles, so what the part held before reading must not pass for
  // textures of the new data.
  p->ForgetTextures();
}

bool WriteLayer(HANDLE f, const SkyPart& p) {
  uint8_t r[kLayerBytes];
  EncodeLayer(p, r);
  return WriteAll(f, r, kLayerBytes);
}
// The part is changed only after the complete record has arrived; a short read leaves it as it
// was.
bool ReadLayer(HANDLE f, SkyPart* p) {
  uint8_t r[kLayerBytes];
  if (!ReadAll(f, r, kLayerBytes)) return false;
  DecodeLayer(r, p);
  return true;
}

bool WriteMesh(HANDLE f, const SkyMeshPart& p) {
  // The initialiser clears the 256 bytes after the layer, which EncodeLayer does not reach.
  uint8_t r[kExtendedBytes] = {};
  EncodeLayer(p, r);
  // The corners lie at 512, 560, 608 and 656.
  for (int i = 0; i < 4; ++i) EncodeVertex(p.corners[i], r + kCorners + i * kVertexBytes);
  return WriteAll(f, r, kExtendedBytes);
}
bool ReadMesh(HANDLE f, SkyMeshPart* p) {
  uint8_t r[kExtendedBytes];
  if (!ReadAll(f, r, kExtendedBytes)) return false;
  DecodeLayer(r, p);
  for (int i = 0; i < 4; ++i) DecodeVertex(r + kCorners + i * kVertexBytes, &p->corners[i]);
  return true;
}

// The luminary's fields after its layer, each at its offset, visited by a
// field coder: written from a const part, read into a part.
struct PutField {
  // The overloads choose the coding from the field's own type, so a float is stored as a float and
  // an int32_t as an integer without the caller saying which.
  uint8_t* r;
  void operator()(uint32_t at, float v) const { PutF(r, at, v); }
  void operator()(uint32_t at, int32_t v) const { PutI(r, at, v); }
};
// Taking the field by reference means it must be exactly a float or an int32_t: a field of another
// type will not compile, rather than be read through a converted copy.
struct GetField {
  const uint8_t* r;
  void operator()(uint32_t at, float& v) const { v = GetF(r, at); }
  void operator()(uint32_t at, int32_t& v) const { v = GetI(r, at); }
};

// One list of fields serves both directions, so writing and reading cannot disagree on an offset.
// The part's type is deduced, const when writing. Position takes 516, 520 and 524, and direction
// 528, 532 and 536.
template <class Part, class Field>
void LuminaryFields(Part& p, const Field& field) {
  field(kSize, p.size);
  for (uint32_t i = 0; i < 3; ++i) {
    field(kPosition + 4 * i, p.position[i]);
    field(kDirection + 4 * i, p.direction[i]);
  }
  field(kGlareExponent, p.glareExponent);
  field(kGlareIntensity, p.glareIntensity);
  field(kFlareExponent, p.flareExponent);
  field(kDazzle, p.dazzle);
  field(kDazzleSensitivity, p.dazzleSensitivity);
  field(kDazzleProbe, p.dazzleProbe);
}

bool WriteLuminary(HANDLE f, const LuminaryPart& p) {
  uint8_t r[kExtendedBytes] = {};
  EncodeLayer(p, r);
  LuminaryFields(p, PutField{r});
  return WriteAll(f, r, kExtendedBytes);
}
bool ReadLuminary(HANDLE f, LuminaryPart* p) {
  uint8_t r[kExtendedBytes];
  if (!ReadAll(f, r, kExtendedBytes)) return false;
  DecodeLayer(r, p);
  LuminaryFields(*p, GetField{r});
  return true;
}

bool WriteBox(HANDLE f, const BoxPart& p) {
  uint8_t r[kExtendedBytes] = {};
  EncodeLayer(p, r);
  PutI(r, kHalfBox, p.halfBox);
  return WriteAll(f, r, kExtendedBytes);
}
bool ReadBox(HANDLE f, BoxPart* p) {
  uint8_t r[kExtendedBytes];
  if (!ReadAll(f, r, kExtendedBytes)) return false;
  DecodeLayer(r, p);
  p->halfBox = GetI(r, kHalfBox);
  // Faces are not in the record, so they start empty rather than keep pointers from earlier use.
  for (auto& face : p->faces) face = nullptr;
  return true;
}

// The geometry goes out as a single block. An empty one writes nothing and succeeds. The number of
// vertices is not stored here: the reader has only the settings to learn it from.
bool WriteVertices(HANDLE f, const std::vector<SkyVertex>& v) {
  std::vector<uint8_t> bytes(v.size() * kVertexBytes);
  for (size_t i = 0; i < v.size(); ++i) EncodeVertex(v[i], bytes.data() + i * kVertexBytes);
  return bytes.empty() || WriteAll(f, bytes.data(), uint32_t(bytes.size()));
}
// The vector must already have its final size, because that size decides how much is read. All
// bytes are in hand before the first vertex is decoded, so a short read changes none.
bool ReadVertices(HANDLE f, std::vector<SkyVertex>* v) {
  std::vector<uint8_t> bytes(v->size() * kVertexBytes);
  if (!bytes.empty() && !ReadAll(f, bytes.data(), uint32_t(bytes.size()))) return false;
  for (size_t i = 0; i < v->size(); ++i) DecodeVertex(bytes.data() + i * kVertexBytes, &(*v)[i]);
  return true;
}

// Stops at the first failure, with the earlier records already in the file. No count is written
// with them.
template <typename T, typename W>
bool WriteEach(HANDLE f, const std::vector<T>& parts, W write) {
  for (const T& p : parts)
    if (!write(f, p)) return false;
  return true;
}
// Reads one record for each element the vector already has, so the caller sizes it from the
// settings beforehand.
template <typename T, typename R>
bool ReadEach(HANDLE f, std::vector<T>* parts, R read) {
  for (T& p : *parts)
    if (!read(f, &p)) return false;
  return true;
}

// Bytes left from the file's position to its end.
uint64_t Remaining(HANDLE f) {
  // Moving by 0 from the current place reports the position without changing it.
  DWORD here = qorSetFilePointer(f, 0, nullptr, FILE_CURRENT);
  // The null argument drops the high half of the size, so this works in 32 bits, for files below 4
  // GiB.
  DWORD size = qorGetFileSize(f, nullptr);
  // The values are unsigned, so a position beyond the end would wrap to a huge remainder; it gives
  // 0 instead.
  return size >= here ? uint64_t(size - here) : 0;
}

// Why the last read refused its data; "" after one that took it.
std::string g_readError;

// Keeps the reason for qorSkyDome_LastReadError and prints it to the console. ReadHandle discards
// the false with a comma expression and returns E_FAIL, which lets each refusal stay one
// statement.
bool Refuse(const char* why) {
  g_readError = std::string("sky dome data refused: ") + why;
  qorConsole_Print("\nSkyDome: %s\n", g_readError.c_str());
  return false;
}

// A geometry's vertex count must be 0 (no geometry) or segments x rings + 1,
// with segments and rings as the builder makes them.
bool GeometryFits(int32_t has, int32_t count, int32_t segments, int32_t rings) {
  if (count < 0 || segments < 0 || rings < 0) return false;
  // Without vertices the geometry must not be flagged as present, or code trusting the flag would
  // walk an empty array.
  if (count == 0) return has == 0;
  // The largest pair allowed gives 65536 x 16384 + 1 = 1,073,741,825 vertices, which still fits
  // the 32-bit count.
  if (segments > 65536 || rings > 16384) return false;
  // The extra vertex is the pole: 32 segments and 8 rings need 32 x 8 + 1 = 257. The product is
  // taken in 64 bits.
  return int64_t(segments) * rings + 1 == count;
}

}  // namespace

// Twelve fields of four bytes make the 48 of a vertex. The projected values sx, sy, sz and rhw are
// stored along with the rest. DecodeVertex must keep the same order.
void EncodeVertex(const SkyVertex& v, uint8_t* o) {
  PutF(o, 0, v.x);
  PutF(o, 4, v.y);
  PutF(o, 8, v.z);
  PutU(o, 12, v.diffuse);
  PutU(o, 16, v.specular);
  PutU(o, 20, v.gradient);
  PutF(o, 24, v.sx);
  PutF(o, 28, v.sy);
  PutF(o, 32, v.sz);
  PutF(o, 36, v.rhw);
  PutF(o, 40, v.u);
  PutF(o, 44, v.v);
}
void DecodeVertex(const uint8_t* i, SkyVertex* v) {
  v->x = GetF(i, 0);
  v->y = GetF(i, 4);
  v->z = GetF(i, 8);
  v->diffuse = GetU(i, 12);
  v->specular = GetU(i, 16);
  v->gradient = GetU(i, 20);
  v->sx = GetF(i, 24);
  v->sy = GetF(i, 28);
  v->sz = GetF(i, 32);
  v->rhw = GetF(i, 36);
  v->u = GetF(i, 40);
  v->v = GetF(i, 44);
}

// Clearing the block first gives the reserved tail defined zeros, since WriteHandle passes an
// uninitialised buffer.
void EncodeSettings(const Settings& s, uint8_t* o) {
  std::memset(o, 0, kSettingsBytes);
  PutI(o, kHasDome, s.hasDome);
  PutI(o, kHasGround, s.hasGround);
  PutI(o, kHasHorizon, s.hasHorizon);
  PutI(o, kDomeVertexCount, s.domeVertexCount);
  PutI(o, kDomeSegments, s.domeSegments);
  PutI(o, kDomeRings, s.domeRings);
  PutF(o, kDomeRadius, s.domeRadius);
  PutI(o, kGroundSegments, s.groundSegments);
  PutI(o, kGroundRings, s.groundRings);
  PutI(o, kGroundVertexCount, s.groundVertexCount);
  PutF(o, kGroundRadius, s.groundRadius);
  PutI(o, kHorizonSegments, s.horizonSegments);
  PutF(o, kHorizonRadius, s.horizonRadius);
  PutF(o, kHorizonHeight, s.horizonHeight);
  for (int i = 0; i < 3; ++i) PutF(o, kHorizonCentre + 4 * i, s.horizonCentre[i]);
  PutI(o, kColorKeyCount, s.colorKeyCount);
  PutI(o, kGradientOpen, s.gradientOpen);
  PutI(o, kGradientApplied, s.gradientApplied);
  PutF(o, kSpare, s.spare);
  PutI(o, kScreenCount, s.screenCount);
  PutI(o, kSkyCount, s.skyCount);
  PutI(o, kCloudCount, s.cloudCount);
  PutI(o, kFogCount, s.fogCount);
  PutI(o, kBodyCount, s.bodyCount);
  PutI(o, kLuminaryCount, s.luminaryCount);
  PutI(o, kHorizonPieceCount, s.horizonPieceCount);
  PutI(o, kEarthCount, s.earthCount);
  PutI(o, kFlareCount, s.flareCount);
  PutI(o, kFlareRows, s.flareRows);
  PutI(o, kFlareColumns, s.flareColumns);
  PutI(o, kBoxCount, s.boxCount);
  PutI(o, kCustomProjection, s.customProjection);
  PutI(o, kReflectSky, s.reflectSky);
  PutI(o, kReflectClouds, s.reflectClouds);
  PutI(o, kReflectBodies, s.reflectBodies);
  PutI(o, kReflectSpare, s.reflectSpare);
  PutI(o, kReflectAny, s.reflectAny);
  std::memcpy(o + kFlareTexture, s.flareTexture, 256);
  o[kFlareTexture + 255] = 0;
}

// Takes the values as they lie, without judging them. CountsFit and GeometryFits have to pass
// before a count is used as a size.
void DecodeSettings(const uint8_t* i, Settings* s) {
  s->hasDome = GetI(i, kHasDome);
  s->hasGround = GetI(i, kHasGround);
  s->hasHorizon = GetI(i, kHasHorizon);
  s->domeVertexCount = GetI(i, kDomeVertexCount);
  s->domeSegments = GetI(i, kDomeSegments);
  s->domeRings = GetI(i, kDomeRings);
  s->domeRadius = GetF(i, kDomeRadius);
  s->groundSegments = GetI(i, kGroundSegments);
  s->groundRings = GetI(i, kGroundRings);
  s->groundVertexCount = GetI(i, kGroundVertexCount);
  s->groundRadius = GetF(i, kGroundRadius);
  s->horizonSegments = GetI(i, kHorizonSegments);
  s->horizonRadius = GetF(i, kHorizonRadius);
  s->horizonHeight = GetF(i, kHorizonHeight);
  for (int k = 0; k < 3; ++k) s->horizonCentre[k] = GetF(i, kHorizonCentre + 4 * k);
  s->colorKeyCount = GetI(i, kColorKeyCount);
  s->gradientOpen = GetI(i, kGradientOpen);
  s->gradientApplied = GetI(i, kGradientApplied);
  s->spare = GetF(i, kSpare);
  s->screenCount = GetI(i, kScreenCount);
  s->skyCount = GetI(i, kSkyCount);
  s->cloudCount = GetI(i, kCloudCount);
  s->fogCount = GetI(i, kFogCount);
  s->bodyCount = GetI(i, kBodyCount);
  s->luminaryCount = GetI(i, kLuminaryCount);
  s->horizonPieceCount = GetI(i, kHorizonPieceCount);
  s->earthCount = GetI(i, kEarthCount);
  s->flareCount = GetI(i, kFlareCount);
  s->flareRows = GetI(i, kFlareRows);
  s->flareColumns = GetI(i, kFlareColumns);
  s->boxCount = GetI(i, kBoxCount);
  s->customProjection = GetI(i, kCustomProjection);
  s->reflectSky = GetI(i, kReflectSky);
  s->reflectClouds = GetI(i, kReflectClouds);
  s->reflectBodies = GetI(i, kReflectBodies);
  s->reflectSpare = GetI(i, kReflectSpare);
  s->reflectAny = GetI(i, kReflectAny);
  std::memcpy(s->flareTexture, i + kFlareTexture, 256);
  s->flareTexture[255] = 0;  // a name without its zero is cut at the field's end
}

// A count equal to its capacity is allowed, as that is a full array. Negative counts are refused
// because they would turn into enormous sizes when converted to size_t. Vertex counts are left to
// GeometryFits.
bool CountsFit(const Settings& s) {
  auto in = [](int32_t v, int cap) { return v >= 0 && v <= cap; };
  return in(s.screenCount, QORSKYDOME_MAX_SCREENS) && in(s.skyCount, QORSKYDOME_MAX_SKIES) &&
         in(s.boxCount, QORSKYDOME_MAX_BOXES) && in(s.cloudCount, QORSKYDOME_MAX_CLOUDS) &&
         in(s.earthCount, QORSKYDOME_MAX_EARTHS) && in(s.fogCount, QORSKYDOME_MAX_FOGS) &&
         in(s.bodyCount, QORSKYDOME_MAX_BODIES) && in(s.horizonPieceCount, QORSKYDOME_MAX_HORIZON_PIECES) &&
         in(s.luminaryCount, QORSKYDOME_MAX_LUMINARIES) && in(s.colorKeyCount, QORSKYDOME_MAX_COLOR_KEYS) &&
         in(s.flareCount, QORSKYDOME_MAX_FLARES);
}

// The counts come from the settings but the records from the vectors, so the two must agree before
// the call, or the file cannot be read back properly. A failure can leave a partly written file
// behind.
HRESULT WriteHandle(const Handle& h, HANDLE f) {
  if (!WriteAll(f, kTag, kTagBytes)) return E_FAIL;
  uint8_t settings[kSettingsBytes];
  EncodeSettings(h.s, settings);
  if (!WriteAll(f, settings, kSettingsBytes)) return E_FAIL;
  if (!WriteVertices(f, h.dome) || !WriteVertices(f, h.ground)) return E_FAIL;
  // The records carry no kind or count, so their order is the only thing that identifies them:
  // ReadHandle must use exactly this sequence. The chain stops at the first failed write.
  bool ok = WriteEach(f, h.screens, WriteLayer) && WriteEach(f, h.skies, WriteLayer) &&
            WriteEach(f, h.boxes, WriteBox) && WriteEach(f, h.clouds, WriteLayer) &&
            WriteEach(f, h.earths, WriteLayer) && WriteEach(f, h.fogs, WriteLayer) &&
            WriteEach(f, h.bodies, WriteMesh) && WriteEach(f, h.horizon, WriteMesh) &&
            WriteEach(f, h.luminaries, WriteLuminary);
  if (!ok) return E_FAIL;
  for (const DomeColorKey& k : h.keys) {
    uint8_t r[kColorKeyBytes];
    PutF(r, 0, k.position);
    PutF(r, 4, k.red);
    PutF(r, 8, k.green);
    PutF(r, 12, k.blue);
    PutF(r, 16, k.alpha);
    if (!WriteAll(f, r, kColorKeyBytes)) return E_FAIL;
  }
  for (const SkyFlare& k : h.flares) {
    uint8_t r[kFlareBytes];
    PutF(r, 0, k.uMin);
    PutF(r, 4, k.vMin);
    PutF(r, 8, k.uMax);
    PutF(r, 12, k.vMax);
    PutF(r, 16, k.position);
    PutF(r, 20, k.size);
    PutU(r, 24, k.color);
    if (!WriteAll(f, r, kFlareBytes)) return E_FAIL;
  }
  return S_OK;
}

// Checks the tag, then the settings, then the bytes left, and only then sizes the vectors and
// fills them. After a failure the handle may hold new settings and half-filled vectors, so the
// caller should discard it.
HRESULT ReadHandle(HANDLE f, Handle* h) {
  // Cleared first, so a reason from an earlier read does not outlast a successful one.
  g_readError.clear();
  char tag[kTagBytes];
  if (!ReadAll(f, tag, kTagBytes)) return Refuse("no tag"), E_FAIL;
  if (std::memcmp(tag, kTag, kTagBytes) != 0) return Refuse("wrong tag"), E_FAIL;
  uint8_t settings[kSettingsBytes];
  if (!ReadAll(f, settings, kSettingsBytes)) return Refuse("settings cut short"), E_FAIL;
  DecodeSettings(settings, &h->s);
  const Settings& s = h->s;
  // This comes before the sums below: with each count within its capacity, adding them as int
  // cannot be thrown off by wild values from the file.
  if (!CountsFit(s)) return Refuse("a count exceeds its capacity"), E_FAIL;
  if (!GeometryFits(s.hasDome, s.domeVertexCount, s.domeSegments, s.domeRings) ||
      !GeometryFits(s.hasGround, s.groundVertexCount, s.groundSegments, s.groundRings))
    return Refuse("vertex counts do not match the geometry"), E_FAIL;
  // For example, 257 dome vertices, one sky and one luminary need 257 x 48 + 512 + 768 = 13,616
  // bytes after the settings. The casts carry the sum in 64 bits.
  const uint64_t need = uint64_t(s.domeVertexCount + uint64_t(s.groundVertexCount)) * kVertexBytes +
                        uint64_t(s.screenCount + s.skyCount + s.cloudCount + s.earthCount + s.fogCount) * kLayerBytes +
                        uint64_t(s.boxCount + s.bodyCount + s.horizonPieceCount + s.luminaryCount) * kExtendedBytes +
                        uint64_t(s.colorKeyCount) * kColorKeyBytes + uint64_t(s.flareCount) * kFlareBytes;
  // Done before any resize, so a damaged header cannot ask for gigabytes that the file does not
  // hold. Bytes beyond the need are accepted and left unread.
  if (Remaining(f) < need) return Refuse("data cut short"), E_FAIL;
  // The readers below take their number of records from these sizes.
  h->dome.resize(size_t(s.domeVertexCount));
  h->ground.resize(size_t(s.groundVertexCount));
  h->screens.resize(size_t(s.screenCount));
  h->skies.resize(size_t(s.skyCount));
  h->boxes.resize(size_t(s.boxCount));
  h->clouds.resize(size_t(s.cloudCount));
  h->earths.resize(size_t(s.earthCount));
  h->fogs.resize(size_t(s.fogCount));
  h->bodies.resize(size_t(s.bodyCount));
  h->horizon.resize(size_t(s.horizonPieceCount));
  h->luminaries.resize(size_t(s.luminaryCount));
  h->keys.resize(size_t(s.colorKeyCount));
  h->flares.resize(size_t(s.flareCount));
  if (!ReadVertices(f, &h->dome) || !ReadVertices(f, &h->ground)) return Refuse("vertices cut short"), E_FAIL;
  // The earlier size check does not replace these results, because a read can still fail by
  // itself.
  bool ok = ReadEach(f, &h->screens, ReadLayer) && ReadEach(f, &h->skies, ReadLayer) &&
            ReadEach(f, &h->boxes, ReadBox) && ReadEach(f, &h->clouds, ReadLayer) &&
            ReadEach(f, &h->earths, ReadLayer) && ReadEach(f, &h->fogs, ReadLayer) &&
            ReadEach(f, &h->bodies, ReadMesh) && ReadEach(f, &h->horizon, ReadMesh) &&
            ReadEach(f, &h->luminaries, ReadLuminary);
  if (!ok) return Refuse("a part record cut short"), E_FAIL;
  for (DomeColorKey& k : h->keys) {
    uint8_t r[kColorKeyBytes];
    if (!ReadAll(f, r, kColorKeyBytes)) return Refuse("colour keys cut short"), E_FAIL;
    // The values fill the key by member order: position, red, green, blue, alpha. Reordering the
    // struct would mix them up without a compile error.
    k = {GetF(r, 0), GetF(r, 4), GetF(r, 8), GetF(r, 12), GetF(r, 16)};
  }
  for (SkyFlare& k : h->flares) {
    uint8_t r[kFlareBytes];
    if (!ReadAll(f, r, kFlareBytes)) return Refuse("flares cut short"), E_FAIL;
    // Also by member order; the last value is the packed colour and is read as unsigned, not as a
    // float.
    k = {GetF(r, 0), GetF(r, 4), GetF(r, 8), GetF(r, 12), GetF(r, 16), GetF(r, 20), GetU(r, 24)};
  }
  return S_OK;
}

}  // namespace qorsky

// The text belongs to the module and can change or move at the next read, so a caller that needs
// it longer must copy it. Writing does not touch it.
const char* qorSkyDome_LastReadError() { return qorsky::g_readError.c_str(); }
