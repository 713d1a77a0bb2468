/*
 * Parses a written model in one forward pass: ModelReader checks the tag, reads the fixed header,
 * copies the blob, then reads the materials and the renderables in file order into a ModelRec. The
 * parsing methods share one position and one failure flag, so they must run in exactly the order
 * of the file, and a wrong size anywhere shifts everything behind it. Running out of bytes sets
 * the flag for good, which ends the loops and leaves ok false. The records are plain copies that
 * stay valid after the reader and its bytes are gone.
 */
#pragma once
// Reads the bytes of a ".qorModel" file back into plain records, field by field
// at the offsets of the file format, so that builder tests can inspect every
// field the builder produced without reaching into the library.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace buildertest {

struct State3 {
  uint32_t state, value, saved;
};

struct MapRec {
  uint32_t frameCount = 0, frameRate = 0, framePeriod = 0, lastChange = 0, currentFrame = 0;
  uint32_t format = 0, mipMaps = 0, stageStateCount = 0, matrixFlag = 0;
  std::array<float, 16> matrix{};
  uint32_t scrolling = 0;
  float speeds[4] = {};
  uint32_t lastScroll = 0;
  float offsets[3] = {}, scales[3] = {}, angle = 0;
  uint32_t fade = 0;
  float fade1 = 0, fade2 = 0;
  std::vector<std::string> frames;
  std::vector<State3> stageStates;

  // Gives the first entry with this state, or null when the map has none. The pointer leads into
  // stageStates, so it ends with the record or when the vector changes.
  const State3* Stage(uint32_t state) const {
    for (const State3& s : stageStates)
      if (s.state == state) return &s;
    return nullptr;
  }
};

struct MaterialRec {
  std::string name;
  std::array<float, 4> diffuse{}, ambient{}, specular{}, emissive{};
  float power = 0;
  uint32_t mapCount = 0, keyTracks = 0, normalizeNormals = 0;
  std::vector<State3> renderStates;
  // Indexes 0 to 3 count the keys of colorKeys[0] to [3], 4 counts opacityKeys and 5 counts
  // selfIllumKeys.
  uint32_t keyCounts[6] = {};
  std::vector<std::array<float, 5>> colorKeys[4];
  std::vector<std::array<float, 2>> selfIllumKeys, opacityKeys;
  std::vector<MapRec> maps;

  const State3* RenderState(uint32_t state) const {
    for (const State3& s : renderStates)
      if (s.state == state) return &s;
    return nullptr;
  }
};

struct SequenceRec {
  std::string name;
  uint32_t positionCount = 0, scaleCount = 0, rotationCount = 0, enabled = 0;
  // Words are kept as bits, not converted: to see a float, copy the bits, as F32 does.
  std::vector<std::array<uint32_t, 5>> positions, scales;  // raw words
  std::vector<std::array<uint32_t, 6>> rotations;
};

struct SubsetRec {
  uint32_t material = 0, primitive = 0, fvf = 0, vertexCount = 0, indexCount = 0, vertexSize = 0;
  std::vector<float> vertices;  // vertexSize / 4 words per vertex
  std::vector<uint16_t> indices;
  std::vector<std::vector<float>> morphPositions, morphNormals;

  // The stride is in floats: with a vertexSize of 32, vertex 3 starts at element 24. The index is
  // not checked, so it must be below vertexCount.
  const float* Vertex(uint32_t i) const { return &vertices[size_t(i) * (vertexSize / 4)]; }
};

struct FlareVertexRec {
  uint32_t color, specular;
  float u, v;
};

// The mesh and flare fields keep their defaults unless classId is 2 or 4, so a zero there may just
// mean another class. A particle holder has nothing but its classId set.
struct NodeRec {
  uint32_t classId = 0;
  std::string name;
  std::array<float, 16> local{};
  uint16_t level = 0;
  uint32_t sequenceCount = 0, mirrored = 0, visibilityCount = 0, baked = 0;
  std::vector<SequenceRec> sequences;
  std::vector<std::pair<float, uint32_t>> visibility;
  // Mesh.
  uint32_t subsetCount = 0, finished = 0;
  float lodFar = 0, lodNear = 0;
  uint32_t nextLod = 0, previousLod = 0, morphStageCount = 0;
  std::vector<float> morphTimes, morphSpans;
  std::vector<SubsetRec> subsets;
  // Flare.
  std::string texture;
  float halfWidth = 0, halfHeight = 0;
  uint32_t color = 0;
  float opacity = 0, power = 0;
  uint32_t perspective = 0, depthTest = 0, modulate = 0;
  FlareVertexRec flareVertices[4] = {};
};

struct ModelRec {
  // Stays false unless the whole file was read; on a failure the other fields hold whatever was
  // read up to then.
  bool ok = false;
  std::string name;
  uint32_t blobSize = 0, materialCount = 0, renderableCount = 0;
  std::vector<uint8_t> blob;
  std::vector<MaterialRec> materials;
  std::vector<NodeRec> nodes;
};

class ModelReader {
 public:
  explicit ModelReader(const std::vector<uint8_t>& bytes) : b_(bytes) {}

  ModelRec Read() {
    ModelRec m;
    // The 17 characters and the terminating zero fill the 18 bytes, and the comparison includes
    // that zero.
    static const char kTag[18] = "QOR Engine Model ";
    if (!Need(18) || std::memcmp(b_.data(), kTag, 18) != 0) return m;
    at_ = 18;
    size_t header = at_;
    if (!Need(512)) return m;
    m.name = Name(header + 4, 100);
    at_ = header + 104;
    m.blobSize = U32(), m.materialCount = U32(), m.renderableCount = U32();
    at_ = header + 512;
    if (!Need(m.blobSize)) return m;
    m.blob.assign(b_.begin() + long(at_), b_.begin() + long(at_ + m.blobSize));
    at_ += m.blobSize;
    for (uint32_t i = 0; i < m.materialCount && !fail_; ++i) m.materials.push_back(Material());
    for (uint32_t i = 0; i < m.renderableCount && !fail_; ++i) m.nodes.push_back(Node());
    // Bytes left over count as a failure too, which catches a count written too small as well as
    // one written too large.
    m.ok = !fail_ && at_ == b_.size();
    return m;
  }

 private:
  // Checks without moving the position. Once it has failed it keeps answering false, even for a
  // size that would fit, so no later read can resume at a wrong place.
  bool Need(size_t n) {
    if (at_ + n > b_.size()) fail_ = true;
    return !fail_;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    // Low byte first, whatever the host's byte order. Each byte is widened before its shift, so
    // the top one cannot run into the sign bit of an int.
    uint32_t v = uint32_t(b_[at_]) | uint32_t(b_[at_ + 1]) << 8 | uint32_t(b_[at_ + 2]) << 16 |
                 uint32_t(b_[at_ + 3]) << 24;
    at_ += 4;
    return v;
  }
  uint16_t U16() {
    if (!Need(2)) return 0;
    uint16_t v = uint16_t(b_[at_] | b_[at_ + 1] << 8);
    at_ += 2;
    return v;
  }
  float F32() {
    uint32_t w = U32();
    float f;
    std::memcpy(&f, &w, 4);
    return f;
  }
  // Takes an absolute offset and leaves the position alone, so callers step over the field
  // themselves. A name that fills its field without a zero is returned at full field length, not
  // refused.
  std::string Name(size_t offset, size_t field) {
    if (offset + field > b_.size()) {
      fail_ = true;
      return {};
    }
    const char* p = reinterpret_cast<const char*>(b_.data() + offset);
    return std::string(p, strnlen(p, field));
  }
  std::vector<State3> States(uint32_t count) {
    std::vector<State3> out;
    // A damaged, huge count ends at the first read past the end; that last entry, partly or wholly
    // zero, is still added.
    for (uint32_t i = 0; i < count && !fail_; ++i) {
      State3 s;
      s.state = U32(), s.value = U32(), s.saved = U32();
      out.push_back(s);
    }
    return out;
  }
  // Braces evaluate their elements from left to right, which keeps the four reads in file order;
  // arguments in parentheses would not promise that.
  std::array<float, 4> Color() { return {F32(), F32(), F32(), F32()}; }

  MaterialRec Material() {
    MaterialRec m;
    size_t h = at_;
    if (!Need(512)) return m;
    m.name = Name(h, 100);
    at_ = h + 100;
    m.diffuse = Color(), m.ambient = Color(), m.specular = Color(), m.emissive = Color();
    m.power = F32();
    uint32_t states = U32();
    m.mapCount = U32(), m.keyTracks = U32(), m.normalizeNormals = U32();
    // Blocks of fixed size are checked once, read from the front, and left by jumping to start +
    // 512, so unread bytes at their end do not matter.
    at_ = h + 512;
    m.renderStates = States(states);
    if (m.keyTracks) {
      size_t k = at_;
      for (auto& c : m.keyCounts) c = U32();
      // The six counts take 24 bytes of a 64-byte block; the keys begin behind the whole block.
      at_ = k + 64;
      for (int t = 0; t < 4; ++t)
        for (uint32_t i = 0; i < m.keyCounts[t] && !fail_; ++i)
          m.colorKeys[t].push_back({F32(), F32(), F32(), F32(), F32()});
      // The self-illumination keys lie before the opacity keys, although their count comes after.
      // Swapping these two loops would mix the tracks whenever both have keys.
      for (uint32_t i = 0; i < m.keyCounts[5] && !fail_; ++i) m.selfIllumKeys.push_back({F32(), F32()});
      for (uint32_t i = 0; i < m.keyCounts[4] && !fail_; ++i) m.opacityKeys.push_back({F32(), F32()});
    }
    for (uint32_t i = 0; i < m.mapCount && !fail_; ++i) m.maps.push_back(Map());
    return m;
  }

  MapRec Map() {
    MapRec m;
    size_t h = at_;
    if (!Need(512)) return m;
    m.frameCount = U32(), m.frameRate = U32(), m.framePeriod = U32(), m.lastChange = U32();
    m.currentFrame = U32(), m.format = U32(), m.mipMaps = U32(), m.stageStateCount = U32();
    m.matrixFlag = U32();
    for (float& f : m.matrix) f = F32();
    m.scrolling = U32();
    for (float& f : m.speeds) f = F32();
    m.lastScroll = U32();
    for (float& f : m.offsets) f = F32();
    for (float& f : m.scales) f = F32();
    m.angle = F32();
    m.fade = U32(), m.fade1 = F32(), m.fade2 = F32();
    at_ = h + 512;
    for (uint32_t i = 0; i < m.frameCount && Need(100); ++i) {
      m.frames.push_back(Name(at_, 100));
      at_ += 100;
    }
    m.stageStates = States(m.stageStateCount);
    return m;
  }

  NodeRec Node() {
    NodeRec n;
    n.classId = U32();
    if (n.classId == 8) return n;  // a particle holder is its class id alone
    size_t h = at_;
    if (!Need(512)) return n;
    n.name = Name(h, 100);
    at_ = h + 100;
    for (float& f : n.local) f = F32();
    n.level = U16();
    // Skips the two bytes that fill up the 16-bit level, so that sequenceCount starts 4 bytes
    // after it.
    U16();
    n.sequenceCount = U32(), n.mirrored = U32(), n.visibilityCount = U32(), n.baked = U32();
    at_ = h + 512;
    for (uint32_t i = 0; i < n.sequenceCount && !fail_; ++i) {
      SequenceRec s;
      size_t sh = at_;
      if (!Need(64)) break;
      s.name = Name(sh, 32);
      at_ = sh + 32;
      s.positionCount = U32(), s.scaleCount = U32(), s.rotationCount = U32(), s.enabled = U32();
      at_ = sh + 64;
      for (uint32_t k = 0; k < s.positionCount && !fail_; ++k) s.positions.push_back({U32(), U32(), U32(), U32(), U32()});
      // Keys are stored as positions, rotations, scales, while the counts above come as positions,
      // scales, rotations.
      for (uint32_t k = 0; k < s.rotationCount && !fail_; ++k)
        s.rotations.push_back({U32(), U32(), U32(), U32(), U32(), U32()});
      for (uint32_t k = 0; k < s.scaleCount && !fail_; ++k) s.scales.push_back({U32(), U32(), U32(), U32(), U32()});
      n.sequences.push_back(s);
    }
    for (uint32_t i = 0; i < n.visibilityCount && !fail_; ++i) {
      // Read in its own statement so that the time is taken before the flag behind it.
      float t = F32();
      n.visibility.push_back({t, U32()});
    }
    // The class's own block follows the sequences and visibility keys. Classes other than 2 and 4
    // end here.
    if (n.classId == 2) Mesh(n);
    if (n.classId == 4) Flare(n);
    return n;
  }

  void Mesh(NodeRec& n) {
    size_t h = at_;
    if (!Need(512)) return;
    n.subsetCount = U32(), n.finished = U32(), n.lodFar = F32(), n.lodNear = F32();
    n.nextLod = U32(), n.previousLod = U32(), n.morphStageCount = U32();
    at_ = h + 512;
    uint32_t stages = n.morphStageCount;
    for (uint32_t i = 0; i < stages && !fail_; ++i) n.morphTimes.push_back(F32());
    // Spans lie between neighbouring stages: 3 stages have 3 times and 2 spans. Writing i + 1 <
    // stages keeps 0 stages from wrapping round to a huge limit, as stages - 1 would.
    for (uint32_t i = 0; i + 1 < stages && !fail_; ++i) n.morphSpans.push_back(F32());
    for (uint32_t i = 0; i < n.subsetCount && !fail_; ++i) {
      SubsetRec s;
      size_t sh = at_;
      if (!Need(512)) return;
      s.material = U32(), s.primitive = U32(), s.fvf = U32(), s.vertexCount = U32(), s.indexCount = U32();
      s.vertexSize = U32();
      at_ = sh + 512;
      for (uint32_t k = 0; k < s.vertexCount * (s.vertexSize / 4) && !fail_; ++k) s.vertices.push_back(F32());
      for (uint32_t k = 0; k < s.indexCount && !fail_; ++k) s.indices.push_back(U16());
      // Morph data sits inside each subset, behind its indices: for each stage, all positions and
      // then all normals, three floats per vertex. A subset of 24 vertices thus has 72 floats of
      // each per stage.
      for (uint32_t st = 0; st < stages && !fail_; ++st) {
        std::vector<float> p, q;
        for (uint32_t k = 0; k < s.vertexCount * 3 && !fail_; ++k) p.push_back(F32());
        for (uint32_t k = 0; k < s.vertexCount * 3 && !fail_; ++k) q.push_back(F32());
        s.morphPositions.push_back(p);
        s.morphNormals.push_back(q);
      }
      n.subsets.push_back(s);
    }
  }

  void Flare(NodeRec& n) {
    size_t h = at_;
    if (!Need(512)) return;
    n.texture = Name(h, 100);
    at_ = h + 100;
    n.halfWidth = F32(), n.halfHeight = F32(), n.color = U32(), n.opacity = F32(), n.power = F32();
    n.perspective = U32();
    for (auto& v : n.flareVertices) {
      // Needs no check of its own: the name, six words, four vertices of 32 bytes and two last
      // words come to 260 bytes, within the 512 checked above.
      at_ += 16;  // screen position, written while drawing
      v.color = U32(), v.specular = U32(), v.u = F32(), v.v = F32();
    }
    n.depthTest = U32(), n.modulate = U32();
    at_ = h + 512;
  }

  // A reference, not a copy: the bytes must outlive the reader. Parse may pass a temporary because
  // it calls Read in the same expression.
  const std::vector<uint8_t>& b_;
  size_t at_ = 0;
  bool fail_ = false;
};

}  // namespace buildertest
