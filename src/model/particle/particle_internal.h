#pragma once
// The particle library's objects: systems, emitters, processors (point,
// facing, constant, facing blur, shaped) and space warps, and the module
// state they share.
#include <cmath>
#include <cstdint>

#include "qor/model/particle.h"
#include "qor/utils/vec3.h"
#include "model_device.h"


namespace qorparticle {

struct Vec3 {
  float x, y, z;
};
static_assert(sizeof(Vec3) == 12);

inline Vec3 operator+(Vec3 a, Vec3 b) { return qorutils::Add(a, b); }
inline Vec3 operator-(Vec3 a, Vec3 b) { return qorutils::Sub(a, b); }
inline Vec3 operator*(Vec3 a, float s) { return qorutils::Scale(a, s); }
using qorutils::Cross;
using qorutils::Dot;
using qorutils::Length;
// v / |v| as v times 1 / |v|; a vector of zero length comes back unchanged.
inline Vec3 Normalized(Vec3 v) { return qorutils::UnitByReciprocal(v, v); }

// 3 × 3 matrix stored row by row; vectors are rows (v × M).
struct Mat3 {
  float m[3][3];
};
// The per-frame rotation and the current orientation of a spinning particle.
struct SpinBlock {
  Mat3 rotation, orientation;
};
static_assert(sizeof(SpinBlock) == 72);

// Rotation by angle about the unit axis.
Mat3 AxisRotation(Vec3 axis, float angle);
// Rotation per frame 2π / spinTime (none for 0) and orientation at phase.
void BuildSpinBlock(SpinBlock* block, Vec3 axis, float spinTime, float phase);
// orientation = orientation × rotation.
void AdvanceSpin(SpinBlock* block);
Vec3 RowTimes(Vec3 v, const Mat3& m);

// Point through a 4 × 4 matrix with translation and homogeneous divide.
inline Vec3 TransformPoint(Vec3 p, const D3DMATRIX& m) {
  float x = p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41;
  float y = p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42;
  float z = p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43;
  float w = p.x * m._14 + p.y * m._24 + p.z * m._34 + m._44;
  if (std::fabs(w) >= 0.00001f && w != 1.0f) {
    float r = 1.0f / w;
    x *= r, y *= r, z *= r;
  }
  return {x, y, z};
}
// Direction through the upper 3 × 3.
inline Vec3 TransformDirection(Vec3 d, const D3DMATRIX& m) {
  return {d.x * m._11 + d.y * m._21 + d.z * m._31, d.x * m._12 + d.y * m._22 + d.z * m._32,
          d.x * m._13 + d.y * m._23 + d.z * m._33};
}

// Each channel clamped to 0..1, × 255 + 0.5, truncated (NaN counts as 0).
uint32_t PackColor(const D3DCOLORVALUE& c);
D3DCOLORVALUE UnpackColor(uint32_t argb);

// ---- the device, the clock and the camera (particle_device.cpp) ----------------------
// Device calls go through the model library's door (model_device.h).
uint32_t Tick();
Vec3 CameraPosition();
void DebugText(const char* text);
void SetRenderState(uint32_t state, uint32_t value);
void SetStageState(uint32_t stage, uint32_t state, uint32_t value);
// Draws count vertices of vertexSize bytes, cut into as many draws as the
// device's vertex limit asks for. A draw the device refuses is counted and
// reported (ReportRefusedDraws), never dropped in silence.
void DrawPrimitive(uint32_t primitive, uint32_t fvf, void* vertices, uint64_t count, uint32_t vertexSize);
struct DrawRefusals {
  uint64_t total = 0;         // refused draws since the module started
  uint32_t pending = 0;       // refused since the last report
  HRESULT lastStatus = 0;
  uint64_t lastVertices = 0;
};
DrawRefusals& Refusals();
// Forgets the refused draws (as the module ends): the next start counts afresh.
void ResetRefusals();
// Writes one debug-output line when draws were refused since the last report;
// when says where they were refused ("in this render").
void ReportRefusedDraws(const char* when);

// Random numbers of the library's generator, [0, v].
float RandomUpTo(float v);
int Rand();

// A run of draws from the library's generator held in a local: it takes the
// generator's state when it starts and puts it back when it ends, and draws
// the same numbers in the same order as Rand and RandomUpTo. While a run is
// alive nothing else may draw from the generator.
class RandomRun {
 public:
  RandomRun();
  ~RandomRun();
  RandomRun(const RandomRun&) = delete;
  RandomRun& operator=(const RandomRun&) = delete;
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return int((state_ >> 16) & 0x7FFF);
  }
  float UpTo(float v) { return float(Next()) * v / 32767.0f; }
  // Steps over n draws at the cost of one.
  template <int n>
  void Skip() {
    state_ = state_ * Jump<n>().multiply + Jump<n>().add;
  }

 private:
  struct Step {
    uint32_t multiply, add;
  };
  template <int n>
  static constexpr Step Jump() {
    Step s{1u, 0u};
    for (int i = 0; i < n; ++i) s = {s.multiply * 214013u, s.add * 214013u + 2531011u};
    return s;
  }
  uint32_t state_;
};


}  // namespace qorparticle

using qorparticle::Mat3;
using qorparticle::SpinBlock;
using qorparticle::Vec3;

// ---- emitters ------------------------------------------------------------------------
class ParticleEmitter {
 public:
  float speedScale = 1.0f;

  ParticleEmitter() = default;
  ParticleEmitter(const ParticleEmitter&) = delete;
  ParticleEmitter& operator=(const ParticleEmitter&) = delete;
  virtual ~ParticleEmitter() = default;
  // A position and a unit direction in emitter space.
  virtual void Generate(Vec3* position, Vec3* direction) = 0;
  // Births of count slots: ages 0, positions and velocities through the
  // emitter frame. Each kind runs the whole batch with its own generation
  // inlined and one run of the generator.
  virtual int Emit(int32_t* ages, Vec3* positions, Vec3* velocities, int count) = 0;

 protected:
  // The shared birth loop over Kind::GenerateWith (particle_emitters.cpp).
  template <class Kind>
  int EmitAs(Kind& kind, int32_t* ages, Vec3* positions, Vec3* velocities, int count);
};

class SuperSprayEmitter : public ParticleEmitter {
 public:
  float polarAngle = 0, polarSpread = 0, doubledPolarSpread = 0;
  float azimuth = 0, azimuthSpread = 0, doubledAzimuthSpread = 0;

  HRESULT SetParams(float polar, float polarHalf, float azimuthAngle, float azimuthHalf);
  void Generate(Vec3* position, Vec3* direction) override;
  int Emit(int32_t* ages, Vec3* positions, Vec3* velocities, int count) override;
  void GenerateWith(qorparticle::RandomRun& run, Vec3* position, Vec3* direction);
};

class BlizzardEmitter : public ParticleEmitter {
 public:
  float width = 0, halfWidth = 0, length = 0, halfLength = 0;

  virtual HRESULT SetParams(float w, float l);
  void Generate(Vec3* position, Vec3* direction) override;
  int Emit(int32_t* ages, Vec3* positions, Vec3* velocities, int count) override;
  void GenerateWith(qorparticle::RandomRun& run, Vec3* position, Vec3* direction);
};

class PCloudEmitter : public ParticleEmitter {
 public:
  float xExtent = 0, halfX = 0, zExtent = 0, halfZ = 0, yExtent = 0, halfY = 0;
  Vec3 direction = {0, 0, 1};
  float coneAngle = 0;
  D3DMATRIX coneFrame = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  virtual HRESULT SetParams(float x, float z, float y, float dx, float dy, float dz, float cone);
  // The start direction within the cone (the last part of every Generate).
  Vec3 ConeDirection(qorparticle::RandomRun& run);
};
class PCloudBoxEmitter : public PCloudEmitter {
 public:
  void Generate(Vec3* position, Vec3* direction) override;
  int Emit(int32_t* ages, Vec3* positions, Vec3* velocities, int count) override;
  void GenerateWith(qorparticle::RandomRun& run, Vec3* position, Vec3* direction);
};
class PCloudSphereEmitter : public PCloudEmitter {
 public:
  void Generate(Vec3* position, Vec3* direction) override;
  int Emit(int32_t* ages, Vec3* positions, Vec3* velocities, int count) override;
  void GenerateWith(qorparticle::RandomRun& run, Vec3* position, Vec3* direction);
};
class PCloudCylinderEmitter : public PCloudEmitter {
 public:
  void Generate(Vec3* position, Vec3* direction) override;
  int Emit(int32_t* ages, Vec3* positions, Vec3* velocities, int count) override;
  void GenerateWith(qorparticle::RandomRun& run, Vec3* position, Vec3* direction);
};

// ---- space warps -----------------------------------------------------------------------
class SpaceWarp {
 public:
  int32_t type;
  Vec3 rows[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

  explicit SpaceWarp(int32_t t) : type(t) {}
  virtual ~SpaceWarp() = default;
  virtual HRESULT Hook(void*, void*, void*) { return S_OK; }
  void SetMatrix(const float* r1, const float* r2, const float* r3, const float* r4);
};

class GravityWarp : public SpaceWarp {
 public:
  float strength = 0, second = 0;
  int32_t gravityType = 0;
  float fourth = 0;
  int32_t fifth = 0;
  GravityWarp() : SpaceWarp(1) {}
  HRESULT SetParams(float s, float b, int32_t t, float d, int32_t e);
};

class WindWarp : public SpaceWarp {
 public:
  float strength = 0, second = 0;
  int32_t windType = 0;
  float kept[4] = {};
  int32_t eighth = 0;
  WindWarp() : SpaceWarp(2) {}
  HRESULT SetParams(float s, float b, int32_t t, float c, float d, float e, float f, int32_t h);
};

class DeflectorWarp : public SpaceWarp {
 public:
  float bounce = 0, second = 0, third = 0;
  DeflectorWarp() : SpaceWarp(3) {}
  HRESULT SetParams(float b, float c, float d);
};

class SpaceWarpRegistry {
 public:
  static constexpr int kMax = 32;
  SpaceWarp* warps[kMax] = {};
  int count = 0;

  HRESULT Add(SpaceWarp* warp);
  HRESULT Remove(SpaceWarp* warp);
  void DestroyAll();
  bool Contains(const void* warp) const;
};

// ---- processors ------------------------------------------------------------------------
constexpr int kMaxBlurBuffers = 8;
constexpr int kMaxBoundWarps = 8;

class ParticleProcessor {
 public:
  ParticleEmitter* emitter = nullptr;
  float framesPerSecond = 30.0f;
  int32_t animationStart = 0, animationEnd = 100;
  int32_t quantityType = 1;
  int32_t quantity = 10;
  float speed = 0, speedVariation = 0, divergence = 0;
  int32_t emitStart = 0, emitStop = 100, displayUntil = 100;
  int32_t life = 30, lifeVariation = 0;
  uint32_t timing = 0;
  uint32_t uniquenessSeed = 12345;
  float bubbleMotion[6] = {};
  float objectMotionInheritance[3] = {};
  int32_t spinAxisType = 1;
  int32_t spinTime = 0;
  float spinTimeVariation = 0, spinPhase = 0, spinPhaseVariation = 0;
  Vec3 spinAxis = {0, 1, 0};
  float spinAxisVariation = 0;
  int32_t particlesType = 1, standardParticlesType = 1;
  float size = 1.0f, sizeVariation = 0;
  int32_t growFrames = 10, fadeFrames = 10;
  int32_t boundWarpCount = 0;
  SpaceWarp* boundWarps[kMaxBoundWarps] = {};
  int32_t blurBufferCount = 1;
  float blurSpacing = 1.0f;
  float blurMaxDistance = 10.0f;
  int32_t currentBuffer = 0;
  int32_t blurMaxCopies = 5;
  // Derived by Prepare.
  float secondsPerFrame = 0;
  uint32_t msPerFrame = 0;
  int32_t emissionLength = 0;
  int32_t birthsPerFrame = 0;
  int32_t capacity = 0;
  int32_t extraBirthThreshold = 0;
  float doubledSpeedVariation = 0, doubledSizeVariation = 0, doubledSpinTimeVariation = 0,
        doubledSpinPhaseVariation = 0;
  SpinBlock sharedSpin = {};
  int32_t growOrFade = 0;
  int32_t spinning = 0;
  // The pool: parallel arrays of capacity slots.
  int32_t* ages = nullptr;
  Vec3* blurScratch = nullptr;
  float* blurSteps[kMaxBlurBuffers] = {};
  Vec3* positionBuffers[kMaxBlurBuffers] = {};
  Vec3* positions = nullptr;
  Vec3* velocities = nullptr;
  float* sizes = nullptr;
  SpinBlock* spins = nullptr;
  int32_t frameCounter = 0;
  uint32_t lastStepTick = 0;
  uint32_t tail = 0, head = 0;
  int32_t contiguous = 1;
  uint32_t slotCount = 0;
  int32_t freeCount = 0, liveCount = 0;
  // Warps baked at the end of the definition.
  Vec3 acceleration = {0, 0, 0};
  Vec3 deflectorPoint = {0, 0, 0}, deflectorNormal = {0, 1, 0};
  float bounce = 0;
  int32_t deflector = 0;
  // Drawing.
  D3DMATERIAL7 material = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, 20.0f};
  IDirectDrawSurface7* texture = nullptr;
  int32_t ownsTexture = 0;  // loaded from a file by this processor
  uint32_t sourceBlend = 2, destBlend = 2;  // D3DBLEND_ONE
  uint32_t packedDiffuse = 0xFFFFFFFFu, packedSpecular = 0xFFFFFFFFu;
  int32_t depthWrite = 1;
  int32_t applyMaterial = 1;
  D3DCOLORVALUE ageColors[3] = {};
  float ageTimes[3] = {};
  float ageSpans[2] = {};
  int32_t ageColor = 0;

  ParticleProcessor() = default;
  ParticleProcessor(const ParticleProcessor&) = delete;
  ParticleProcessor& operator=(const ParticleProcessor&) = delete;
  virtual ~ParticleProcessor();

  virtual void InitNewParticles(uint32_t first, uint32_t end);
  virtual void MoveParticles(uint32_t first, uint32_t end, const Vec3* source);
  virtual void BeginRender() {}
  virtual void EndRender() {}
  virtual void RenderRange(uint32_t first, uint32_t end) = 0;
  virtual void RenderCopies(uint32_t slot, const Vec3* at, int count) = 0;
  virtual HRESULT CreateRenderData() { return S_OK; }
  virtual HRESULT Prepare();
  virtual HRESULT EnableImageBlur(int count, float amount);
  virtual HRESULT AfterStep() { return S_OK; }
  virtual void SetTexture(IDirectDrawSurface7* surface, int32_t blendMode);
  // Kinds that hand world positions to the device as vertices.
  virtual bool DrawsWorldVertices() const { return false; }

  void SetEmitter(ParticleEmitter* e);
  int Update();
  void Render();
  // The live slots: [first0, end0) then [first1, end1), oldest first.
  void GetLiveRanges(uint32_t* first0, uint32_t* end0, uint32_t* first1, uint32_t* end1) const;
  // Reserves up to n slots at the head; gives the two ranges; returns the count taken.
  uint32_t AllocateSlots(uint32_t n, uint32_t* first0, uint32_t* end0, uint32_t* first1, uint32_t* end1);
  HRESULT BindToSpaceWarp(SpaceWarp* warp);
  void UnbindSpaceWarp(const SpaceWarp* warp);
  void ReleaseTexture();

  float GetParticleSize(uint32_t slot) const;
  uint32_t GetAgeColor(uint32_t slot) const;

 protected:
  void FreePool();
  void ComputeBlurSteps(uint32_t first, uint32_t end, const Vec3* previous);
};

// Screen projection values of the frame (qorParticle_PrepareToRender).
struct ScreenValues {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t centerX = 0, centerY = 0;
  float widthScale = 0, heightScale = 0;  // width / 640, height / 480
  float xScale = 0, yScale = 0;
  float p33 = 1, p34 = 1, p43 = 0;
};

struct Projected {
  float x, y, z, rhw, halfWidth, halfHeight;
};
// Steps 1 to 4 of the screen projection (ProjectPoint); false when it gives no number.
bool ProjectPoint(Vec3 p, Projected* out);
// ProjectPoint and the half sizes kx × width, ky × height.
bool ProjectParticle(Vec3 p, float width, float height, Projected* out);

class PointProcessor : public ParticleProcessor {
 public:
  D3DLVERTEX* vertices = nullptr;
  ~PointProcessor() override;
  void RenderRange(uint32_t first, uint32_t end) override;
  void RenderCopies(uint32_t slot, const Vec3* at, int count) override;
  HRESULT CreateRenderData() override;
  bool DrawsWorldVertices() const override { return true; }
};

// Camera-facing squares as one screen triangle each.
class FacingProcessor : public ParticleProcessor {
 public:
  int32_t vertexCount = 0;
  D3DTLVERTEX* vertices = nullptr;

  FacingProcessor();
  ~FacingProcessor() override;
  void BeginRender() override;
  void EndRender() override;
  void RenderRange(uint32_t first, uint32_t end) override;
  void RenderCopies(uint32_t slot, const Vec3* at, int count) override;
  HRESULT CreateRenderData() override;

 protected:
  // Projects one particle; false when it is not drawn.
  virtual bool Project(Vec3 p, float size, Projected* out) const;
  bool lighting = true;  // BeginRender / EndRender switch lighting
};

class ConstantProcessor : public FacingProcessor {
 public:
  ConstantProcessor() { lighting = false; }

 protected:
  bool Project(Vec3 p, float size, Projected* out) const override;
};

class FacingBlurProcessor : public ParticleProcessor {
 public:
  static constexpr int kMaxHistory = 8;
  static constexpr int kMaxBatches = 16;
  int32_t historyCount = 1;
  int32_t currentHistory = 0;
  int32_t vertexCount = 0;
  D3DTLVERTEX* trail = nullptr;
  int32_t maxCopies = 5;
  D3DTLVERTEX* history[kMaxHistory] = {};
  int32_t batchCount[kMaxHistory] = {};
  int32_t batchFirst[kMaxHistory][kMaxBatches] = {};
  int32_t batchVertices[kMaxHistory][kMaxBatches] = {};
  uint32_t batchStamp[kMaxHistory][kMaxBatches] = {};
  int32_t drawn = 1;
  uint32_t stepStamp = 0;
  float copiesFactor = 2.0f;

  FacingBlurProcessor();
  ~FacingBlurProcessor() override;
  void EndRender() override;
  void RenderRange(uint32_t first, uint32_t end) override;
  void RenderCopies(uint32_t, const Vec3*, int) override {}
  HRESULT CreateRenderData() override;
  HRESULT EnableImageBlur(int count, float amount) override;
  HRESULT AfterStep() override;
};

// Small lit meshes built from a template.
class ShapedProcessor : public ParticleProcessor {
 public:
  struct Vertex {
    float x, y, z, nx, ny, nz;
    uint32_t color;
    float u, v;
  };
  static_assert(sizeof(Vertex) == 36);

  int32_t templateVertexCount = 0, faceCount = 0, cornerCount = 0;
  uint32_t* faceIndices = nullptr;
  Vec3* templateVertices = nullptr;
  Vec3* turnedVertices = nullptr;
  Vec3* faceNormals = nullptr;
  Vec3* turnedNormals = nullptr;
  int32_t doubleSided = 0;
  int32_t vertexArrayCount = 0;
  Vertex* vertexArray = nullptr;
  int32_t verticesAdded = 0, facesAdded = 0, texCoordsAdded = 0;
  float* uCoords = nullptr;
  float* vCoords = nullptr;

  ShapedProcessor();
  ~ShapedProcessor() override;
  void SetTemplate(int vertices, int faces);
  void AddVertex(float x, float y, float z);
  void AddFace(uint32_t a, uint32_t b, uint32_t c);
  void AddTexCoord(float u, float v);
  void ComputeTemplateNormals();
  void SetDoubleSided(int flag) { doubleSided = flag; }

  void BeginRender() override;
  void EndRender() override;
  void RenderRange(uint32_t first, uint32_t end) override;
  void RenderCopies(uint32_t slot, const Vec3* at, int count) override;
  HRESULT CreateRenderData() override;
  void SetTexture(IDirectDrawSurface7* surface, int32_t blendMode) override;
  bool DrawsWorldVertices() const override { return true; }
  virtual void FillParticleVertices(uint32_t slot, Vertex* out);

 private:
  Vec3 TurnByOrientation(Vec3 u, uint32_t slot) const;
  // Turned template at position p for slot; vertices into out.
  void BuildParticle(uint32_t slot, Vec3 p, float s, Vec3 camera, Vertex* out);
  void FreeTemplate();
};

// ---- the system ---------------------------------------------------------------------------
class ParticleSystem {
 public:
  ParticleEmitter* emitter = nullptr;
  ParticleProcessor* processor = nullptr;

  ParticleSystem() = default;
  ParticleSystem(const ParticleSystem&) = delete;
  ParticleSystem& operator=(const ParticleSystem&) = delete;
  ~ParticleSystem();
  HRESULT Build(ParticleEmitter* e, ParticleProcessor* p);
  int Update() { return processor ? processor->Update() : 0; }
  void Render() {
    if (processor) processor->Render();
  }
};

namespace qorparticle {

// Module state, one set per process.
struct ModuleState {
  ParticleSystem* openSystem = nullptr;
  ParticleEmitter* currentEmitter = nullptr;
  ParticleProcessor* currentProcessor = nullptr;
  SpaceWarpRegistry warps;
  D3DMATRIX emitterFrame = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  D3DMATRIX view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  D3DMATRIX projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ScreenValues screen;
};
ModuleState& State();

// Live systems, so that a stale or foreign handle is refused.
void RegisterSystem(ParticleSystem* system);
bool UnregisterSystem(ParticleSystem* system);
bool IsLiveSystem(const void* handle);

}  // namespace qorparticle
