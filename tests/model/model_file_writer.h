/*
 * Plain structs describe a model, and WriteModel turns them into a byte image in one forward pass:
 * tag and header, blob, materials with their maps, then renderables with their class data. Every
 * writer appends to the same Bytes, so the order of calls is the order in the file, and the fixed
 * part of each main record is filled up with zeros to 512 bytes. List counts mostly come from
 * vector sizes, so a damaged file is made afterwards by overwriting bytes at a marked offset.
 * MeshOf, NodeOf and Box build common inputs.
 */
#pragma once
// Writes ".qorModel" files for the tests, record by record and field by field
// as the file format lays them out, independently of the library's own coder.
#include <array>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace modeltest {

// The growing file image with its named offsets. The writers only append, so a mark stays valid
// until a caller inserts or erases bytes in b directly. Keys are paths such as
// "m0.map1.frameCount" or "r2.subset0.vertexCount".
struct Bytes {
  std::vector<uint8_t> b;
  // Offsets of named fields, for tests that damage them.
  std::map<std::string, size_t> marks;
  // Must be called just before the field is written, because it records the current end of the
  // data. Using a key again moves the mark to the later field.
  void mark(const std::string& key) { marks[key] = b.size(); }
  // A key that was not marked throws std::out_of_range, so a misspelt name cannot silently yield
  // offset 0.
  size_t at(const std::string& key) const { return marks.at(key); }
  // Overwrites four bytes in place, low byte first, so the length and the other marks stay as they
  // are. The four bytes behind the mark must already have been written.
  void put32(const std::string& key, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at(key) + i] = uint8_t(v >> (8 * i));
  }
  // Shifting the bytes out low byte first makes the result independent of the host's byte order:
  // 0x112 becomes 12 01 00 00.
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  }
  void u16(uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
  void f32(float f) {
    uint32_t v;
    // Takes the bit pattern, not the converted value: 1.0f is 0x3F800000 and lands in the file as
    // 00 00 80 3F.
    std::memcpy(&v, &f, 4);
    u32(v);
  }
  void zeros(size_t n) { b.insert(b.end(), n, 0); }
  // Bytes appended one by one (gcc 12 misreads a range insert here as an overflow).
  void raw(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) b.push_back(uint8_t(p[i]));
  }
  // A zero-terminated name padded with zeros to its field.
  void name(const std::string& s, size_t field) {
    // A longer name is cut so that the field width, and with it every later offset, holds. A name
    // that fills the field leaves no room for a terminating zero; "sequence" in a 32-byte field is
    // followed by 24 zeros.
    size_t n = s.size() < field ? s.size() : field;
    raw(s.data(), n);
    zeros(field - n);
  }
  void matrix(const std::array<float, 16>& m) {
    for (float f : m) f32(f);
  }
  size_t size() const { return b.size(); }
};

inline std::array<float, 16> Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
// The offset sits in the last row, elements 12 to 14, which the tests read back as _41, _42 and
// _43.
inline std::array<float, 16> Translation(float x, float y, float z) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

using State3 = std::array<uint32_t, 3>;  // state, value, saved value

struct Map {
  std::vector<std::string> frames;
  uint32_t frameRate = 0;
  uint32_t format = 0;
  uint32_t mipMaps = 1;
  std::vector<State3> stageStates;
  // The flag and the matrix are written independently, so the matrix takes its 64 bytes even when
  // the flag is 0.
  uint32_t matrixFlag = 0;
  std::array<float, 16> matrix = Identity();
  uint32_t scrolling = 0;
  float uSpeed = 0, vSpeed = 0, wSpeed = 0, rotationSpeed = 0;
  float uOffset = 0, vOffset = 0, wOffset = 0;
  float uScale = 1, vScale = 1, wScale = 1;
  float angle = 0;
  uint32_t fade = 0;
  float fade1 = 0, fade2 = 0;
};

struct ColorKey {
  float time, r, g, b, a;
};
struct FloatKey {
  float time, value;
};

struct Material {
  std::string name = "material";
  std::array<float, 4> diffuse = {1, 1, 1, 1}, ambient = {1, 1, 1, 1}, specular = {0, 0, 0, 0},
                       emissive = {0, 0, 0, 0};
  float power = 1;
  std::vector<State3> renderStates;
  // Switches the whole key block: at 0 neither the key counts nor any keys below reach the file,
  // even if the vectors are filled.
  uint32_t keyTracks = 0;
  uint32_t normalizeNormals = 0;
  std::vector<ColorKey> colorKeys[4];  // diffuse, ambient, specular, emissive
  std::vector<FloatKey> opacityKeys, selfIllumKeys;
  std::vector<Map> maps;
};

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

struct Sequence {
  std::string name = "sequence";
  uint32_t enabled = 1;
  std::vector<VectorKey> positions, scales;
  std::vector<RotationKey> rotations;
};

// Geometry of one mesh part. The index and morph data follow the vertices without separators, so
// the counts and sizes here must agree with the vectors for a reader to find the next subset.
struct Subset {
  uint32_t material = 0;
  uint32_t primitive = 4;  // triangle list
  uint32_t fvf = 0x112;
  // Eight 32-bit fields of 4 bytes each, matching the default fvf: three for position, three for
  // normal, two for texture coordinates.
  uint32_t vertexSize = 32;
  std::vector<float> vertices;  // 32-bit fields of every vertex, in order
  // Written as it stands rather than derived from vertices. AddVertex keeps both in step; code
  // that fills vertices by hand must set it too.
  uint32_t vertexCount = 0;
  std::vector<uint16_t> indices;
  // One entry per morph stage. WriteRenderable indexes both by the same stage number, so
  // morphNormals needs at least as many entries as morphPositions.
  std::vector<std::vector<float>> morphPositions, morphNormals;
};

struct Flare {
  std::string texture;
  float halfWidth = 1, halfHeight = 1;
  uint32_t color = 0xFFFFFFFF;
  float opacity = 100, power = 0;
  uint32_t perspective = 0, depthTest = 1, modulate = 0;
};

// One entry of the renderable list. classId decides which members are written: 2 adds the mesh
// members, 4 adds the flare, 8 drops everything but the id, and other values write the common part
// alone.
struct Node {
  uint32_t classId = 2;
  std::string name;
  std::array<float, 16> local = Identity();
  uint16_t level = 0;
  uint32_t baked = 0;
  std::vector<Sequence> sequences;
  std::vector<std::pair<float, uint32_t>> visibility;
  // Mesh.
  float lodFar = 0, lodNear = 0;
  uint32_t nextLod = 0, previousLod = 0;
  std::vector<float> morphTimes;
  std::vector<Subset> subsets;
  // Flare.
  Flare flare;
};

struct Model {
  std::string name = "model";
  std::string blob;  // without its terminating zero
  std::vector<Material> materials;
  std::vector<Node> renderables;
  uint32_t collapsed = 0, supportTL = 0, optimize = 0;
};

inline void WriteMaterial(Bytes& o, const Material& m, const std::string& k) {
  o.mark(k + ".name");
  o.name(m.name, 100);
  for (auto* c : {&m.diffuse, &m.ambient, &m.specular, &m.emissive})
    for (float f : *c) o.f32(f);
  o.f32(m.power);
  o.mark(k + ".renderStateCount");
  o.u32(uint32_t(m.renderStates.size()));
  o.mark(k + ".mapCount");
  o.u32(uint32_t(m.maps.size()));
  o.u32(m.keyTracks);
  o.u32(m.normalizeNormals);
  // The fields so far take 100 + 64 + 4 + 16 = 184 bytes, and 328 zeros complete the 512.
  o.zeros(328);
  for (auto& s : m.renderStates) o.u32(s[0]), o.u32(s[1]), o.u32(s[2]);
  if (m.keyTracks) {
    o.mark(k + ".keyCounts");
    for (int c = 0; c < 4; ++c) o.u32(uint32_t(m.colorKeys[c].size()));
    o.u32(uint32_t(m.opacityKeys.size()));
    o.u32(uint32_t(m.selfIllumKeys.size()));
    // Six counts take 24 bytes, so the key header is 64 bytes long.
    o.zeros(40);
    for (int c = 0; c < 4; ++c)
      for (auto& key : m.colorKeys[c]) o.f32(key.time), o.f32(key.r), o.f32(key.g), o.f32(key.b), o.f32(key.a);
    // The data order differs from the count order: opacity is counted first, but self-illumination
    // keys are stored first. Swapping these loops would go unnoticed only when both tracks are
    // equal.
    for (auto& f : m.selfIllumKeys) o.f32(f.time), o.f32(f.value);
    for (auto& f : m.opacityKeys) o.f32(f.time), o.f32(f.value);
  }
  for (size_t mi = 0; mi < m.maps.size(); ++mi) {
    const Map& map = m.maps[mi];
    const std::string mk = k + ".map" + std::to_string(mi);
    o.mark(mk + ".frameCount");
    o.u32(uint32_t(map.frames.size()));
    o.u32(map.frameRate);
    // Whole milliseconds, rounded down: a rate of 30 gives 33. A rate of 0 is kept away from the
    // division and stores 0.
    o.u32(map.frameRate ? 1000 / map.frameRate : 0);  // frame period
    o.u32(0), o.u32(0);                                // last change, current frame
    o.u32(map.format);
    o.u32(map.mipMaps);
    o.mark(mk + ".stageStateCount");
    o.u32(uint32_t(map.stageStates.size()));
    o.u32(map.matrixFlag);
    o.matrix(map.matrix);
    o.u32(map.scrolling);
    o.f32(map.uSpeed), o.f32(map.vSpeed), o.f32(map.wSpeed), o.f32(map.rotationSpeed);
    o.u32(0);  // last scrolling step
    o.f32(map.uOffset), o.f32(map.vOffset), o.f32(map.wOffset);
    o.f32(map.uScale), o.f32(map.vScale), o.f32(map.wScale);
    o.f32(map.angle);
    o.u32(map.fade), o.f32(map.fade1), o.f32(map.fade2);
    o.zeros(348);
    o.mark(mk + ".frames");
    for (auto& f : map.frames) o.name(f, 100);
    for (auto& s : map.stageStates) o.u32(s[0]), o.u32(s[1]), o.u32(s[2]);
  }
}

inline void WriteRenderablePart(Bytes& o, const Node& r, const std::string& k) {
  o.mark(k + ".name");
  o.name(r.name, 100);
  o.matrix(r.local);
  o.mark(k + ".level");
  o.u16(r.level);
  // Fills the 16-bit level up to four bytes, so the following count starts at offset 168 of the
  // record.
  o.zeros(2);
  o.mark(k + ".sequenceCount");
  o.u32(uint32_t(r.sequences.size()));
  o.zeros(4);
  o.mark(k + ".visibilityCount");
  o.u32(uint32_t(r.visibility.size()));
  o.u32(r.baked);
  o.zeros(328);
  for (size_t si = 0; si < r.sequences.size(); ++si) {
    const Sequence& s = r.sequences[si];
    o.mark(k + ".seq" + std::to_string(si) + ".name");
    o.name(s.name, 32);
    o.mark(k + ".seq" + std::to_string(si) + ".positionCount");
    o.u32(uint32_t(s.positions.size()));
    o.u32(uint32_t(s.scales.size()));
    o.u32(uint32_t(s.rotations.size()));
    o.u32(s.enabled);
    o.zeros(16);
    // Positions, rotations, scales is the data order, while the counts above run positions,
    // scales, rotations. Position and scale keys take 20 bytes each, rotation keys 24.
    for (auto& k : s.positions) o.f32(k.time), o.u32(k.tag), o.f32(k.x), o.f32(k.y), o.f32(k.z);
    for (auto& k : s.rotations) o.f32(k.time), o.u32(k.tag), o.f32(k.x), o.f32(k.y), o.f32(k.z), o.f32(k.w);
    for (auto& k : s.scales) o.f32(k.time), o.u32(k.tag), o.f32(k.x), o.f32(k.y), o.f32(k.z);
  }
  for (auto& v : r.visibility) o.f32(v.first), o.u32(v.second);
}

inline void WriteRenderable(Bytes& o, const Node& r, const std::string& k) {
  o.mark(k + ".classId");
  o.u32(r.classId);
  if (r.classId == 8) return;  // a particle holder is its class id alone
  WriteRenderablePart(o, r, k);
  if (r.classId == 2) {
    o.mark(k + ".subsetCount");
    o.u32(uint32_t(r.subsets.size()));
    o.u32(1);  // finished
    o.f32(r.lodFar), o.f32(r.lodNear);
    o.u32(r.nextLod), o.u32(r.previousLod);
    o.mark(k + ".morphStageCount");
    o.u32(uint32_t(r.morphTimes.size()));
    o.zeros(484);
    for (float t : r.morphTimes) o.f32(t);
    // One reciprocal per interval between neighbouring stages, so n times give n - 1 values: times
    // 0 and 2 store 0.5. Writing k + 1 < size instead of k < size - 1 keeps an empty list from
    // wrapping around. Neighbouring times must differ.
    for (size_t k = 0; k + 1 < r.morphTimes.size(); ++k) o.f32(1.0f / (r.morphTimes[k + 1] - r.morphTimes[k]));
    for (size_t si = 0; si < r.subsets.size(); ++si) {
      const Subset& s = r.subsets[si];
      const std::string sk = k + ".subset" + std::to_string(si);
      o.u32(s.material);
      o.mark(sk + ".primitive");
      o.u32(s.primitive);
      o.mark(sk + ".fvf");
      o.u32(s.fvf);
      o.mark(sk + ".vertexCount");
      o.u32(s.vertexCount);
      o.mark(sk + ".indexCount");
      o.u32(uint32_t(s.indices.size()));
      o.u32(s.vertexSize);
      // Six 4-byte fields and these 488 zeros make 512; the vertex data starts right behind them.
      o.zeros(488);
      for (float f : s.vertices) o.f32(f);
      o.mark(sk + ".indices");
      for (uint16_t i : s.indices) o.u16(i);
      // Stages are interleaved: all positions of a stage, then all its normals, then the next
      // stage.
      for (size_t k = 0; k < s.morphPositions.size(); ++k) {
        for (float f : s.morphPositions[k]) o.f32(f);
        for (float f : s.morphNormals[k]) o.f32(f);
      }
    }
  } else if (r.classId == 4) {
    const Flare& f = r.flare;
    o.mark(k + ".texture");
    o.name(f.texture, 100);
    o.f32(f.halfWidth), o.f32(f.halfHeight);
    o.u32(f.color);
    o.f32(f.opacity), o.f32(f.power);
    o.u32(f.perspective);
    const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    // Four corner vertices of 32 bytes each, with the position floats left at zero and only colour
    // and texture coordinates set. They bring the flare record from 124 to 252 bytes.
    for (auto& t : uv) {
      o.f32(0), o.f32(0), o.f32(0), o.f32(0);
      o.u32(f.color), o.u32(0);
      o.f32(t[0]), o.f32(t[1]);
    }
    o.u32(f.depthTest), o.u32(f.modulate);
    o.zeros(252);
  }
}

inline Bytes WriteModel(const Model& m) {
  Bytes o;
  // Seventeen characters, the trailing space included, plus the terminating zero fill the array
  // exactly, and all 18 bytes go into the file.
  const char tag[18] = "QOR Engine Model ";
  o.raw(tag, 18);
  o.zeros(4);
  o.mark("name");
  o.name(m.name, 100);
  o.mark("blobSize");
  // The stored size counts the terminating zero: a blob of 6 characters stores 7. An empty blob
  // stores 0 and has no terminator byte either, so the test further down must use the same
  // condition.
  o.u32(m.blob.empty() ? 0 : uint32_t(m.blob.size() + 1));
  o.mark("materialCount");
  o.u32(uint32_t(m.materials.size()));
  o.mark("renderableCount");
  o.u32(uint32_t(m.renderables.size()));
  o.u32(m.collapsed), o.u32(m.supportTL), o.u32(m.optimize);
  // Ends the 512-byte header, so the blob, or the first material without one, starts at offset 18
  // + 512 = 530.
  o.zeros(384);
  if (!m.blob.empty()) {
    o.b.insert(o.b.end(), m.blob.begin(), m.blob.end());
    o.b.push_back(0);
  }
  for (size_t i = 0; i < m.materials.size(); ++i) WriteMaterial(o, m.materials[i], "m" + std::to_string(i));
  for (size_t i = 0; i < m.renderables.size(); ++i) WriteRenderable(o, m.renderables[i], "r" + std::to_string(i));
  return o;
}

// ---- geometry ----

// A vertex of the 0x112 format: position, normal, texture coordinates.
inline void AddVertex(Subset& s, float x, float y, float z, float nx, float ny, float nz, float u = 0, float v = 0) {
  for (float f : {x, y, z, nx, ny, nz, u, v}) s.vertices.push_back(f);
  ++s.vertexCount;
}

// An axis-aligned box from min to max as 24 vertices and 36 indices, outward normals.
inline Subset Box(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t material = 0) {
  // Each face has its own four vertices because a corner carries a different normal on each of its
  // three faces, hence 24 and not 8. Texture coordinates stay at 0.
  Subset s;
  s.material = material;
  struct Face {
    float n[3];
    float c[4][3];
  };
  const Face faces[6] = {
      {{0, 0, -1}, {{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}}},
      {{0, 0, 1}, {{x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {x0, y0, z1}}},
      {{-1, 0, 0}, {{x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {x0, y0, z0}}},
      {{1, 0, 0}, {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}},
      {{0, 1, 0}, {{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}}},
      {{0, -1, 0}, {{x0, y0, z1}, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}}},
  };
  for (auto& f : faces) {
    // Taken before the face adds its vertices, so it is the number of its first one: 0, 4, up to
    // 20.
    uint16_t base = uint16_t(s.vertexCount);
    for (auto& c : f.c) AddVertex(s, c[0], c[1], c[2], f.n[0], f.n[1], f.n[2]);
    // Splits the face into two triangles sharing its first and third corner; the second face gets
    // 4, 5, 6 and 4, 6, 7. The corner order above makes the cross product of the first two edges
    // point along the normal, provided min is below max on each axis.
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) s.indices.push_back(uint16_t(base + i));
  }
  return s;
}

inline Node MeshOf(const std::string& name, std::vector<Subset> subsets, uint16_t level = 0,
                         std::array<float, 16> local = Identity()) {
  Node r;
  r.classId = 2;
  r.name = name;
  r.level = level;
  r.local = local;
  r.subsets = std::move(subsets);
  return r;
}

// Leaves the class-specific members at their defaults. With class 8 the name, level and matrix
// given here do not reach the file.
inline Node NodeOf(uint32_t classId, const std::string& name, uint16_t level = 0,
                         std::array<float, 16> local = Identity()) {
  Node r;
  r.classId = classId;
  r.name = name;
  r.level = level;
  r.local = local;
  return r;
}

}  // namespace modeltest
