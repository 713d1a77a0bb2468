// The exported qorParticle_* interface: module, definition protocol, settings,
// warps and the per-frame calls.
#include <cmath>
#include <ctime>

#include "particle/particle_internal.h"
#include "qor/utils/degrees.h"
#include "qor/utils/random.h"

using namespace qorparticle;

namespace {

// Null until a Create...Processor call succeeds, and null again after the definition ends or is
// aborted. The settings below test this to refuse calls made outside that span.
ParticleProcessor* Current() { return State().currentProcessor; }

bool Open() { return State().openSystem != nullptr; }

// Takes ownership of e and deletes the emitter it replaces, so the last one created in a
// definition counts. It does not test for an open definition; callers do that before they
// allocate.
HRESULT ReplaceEmitter(ParticleEmitter* e) {
  ModuleState& st = State();
  delete st.currentEmitter;
  st.currentEmitter = e;
  return S_OK;
}

// Unlike ReplaceEmitter this tests for the open definition itself. The old processor goes away
// with its settings, so Init calls must come after the Create call they are meant for.
template <class P>
HRESULT ReplaceProcessor(P** created = nullptr) {
  ModuleState& st = State();
  if (!st.openSystem) return E_FAIL;
  delete st.currentProcessor;
  P* p = new P;
  st.currentProcessor = p;
  if (created) *created = p;
  return S_OK;
}

// Red, green and blue 0..255 and alpha 0..100 into one colour of the
// current processor's material, and its packed form when it keeps one.
HRESULT SetMaterialColor(D3DCOLORVALUE D3DMATERIAL7::*color, uint32_t ParticleProcessor::*packed, float r, float g,
                         float b, float a) {
  ParticleProcessor* p = Current();
  if (!p) return E_FAIL;
  // The pointer to member picks which of the four material colours is written, so diffuse,
  // ambient, specular and emissive share this code.
  D3DCOLORVALUE& c = p->material.*color;
  // Red 255 becomes 1.0 and alpha 50 becomes 0.5. Nothing is clamped here, so out-of-range input
  // is stored out of range.
  c = {r / 255.0f, g / 255.0f, b / 255.0f, a / 100.0f};
  if (packed) p->*packed = PackColor(c);
  return S_OK;
}

// Takes ownership in both outcomes: the list keeps the warp, or it is deleted and the caller gets
// null. On success the handle is the warp's own address.
void* AddWarp(SpaceWarp* warp) {
  if (FAILED(State().warps.Add(warp))) {
    delete warp;
    return nullptr;
  }
  return warp;
}

// The address is looked up in the warp list before it is cast, so a handle that the list does not
// hold yields null instead of being used as a warp.
SpaceWarp* RegisteredWarp(void* warp) {
  return State().warps.Contains(warp) ? static_cast<SpaceWarp*>(warp) : nullptr;
}

// ---- shaped templates ----

void CirclePoints(ShapedProcessor* p, int n, float radius, float angle) {
  // The arrays limit n to 8; a larger n would write past them.
  float us[8], vs[8];
  for (int k = 0; k < n; ++k) {
    float s = std::sin(angle), c = std::cos(angle);
    // The points lie in the y = 0 plane and start on the +z axis at angle 0. With radius 0.5 the
    // first is (0, 0, 0.5), and its texture coordinate is (0.5, 0), the middle of the top edge.
    p->AddVertex(radius * s, 0.0f, radius * c);
    us[k] = (1.0f + s) * 0.5f;
    vs[k] = 1.0f - (1.0f + c) * 0.5f;
    angle += kTwoPi / float(n);
  }
  // Coordinates follow in a second pass, in the same order as the vertices, so a call with n = 3
  // adds exactly the three that one triangle uses.
  for (int k = 0; k < n; ++k) p->AddTexCoord(us[k], vs[k]);
}

// Describes a shape by pointers to tables it does not own. The creators below pass static tables,
// and CreateShaped hands their numbers on by value.
struct Template {
  int vertexCount, faceCount;
  const float (*vertices)[3];
  const uint32_t (*faces)[3];
  const float (*coords)[2];  // 3 per face, or null
  int doubleSided;
};

HRESULT CreateShaped(const Template& t) {
  ShapedProcessor* p = nullptr;
  if (FAILED(ReplaceProcessor(&p))) return E_FAIL;
  // The counts are set first, before vertices and faces are added against them.
  p->SetTemplate(t.vertexCount, t.faceCount);
  for (int i = 0; i < t.vertexCount; ++i) p->AddVertex(t.vertices[i][0], t.vertices[i][1], t.vertices[i][2]);
  for (int i = 0; i < t.faceCount; ++i) p->AddFace(t.faces[i][0], t.faces[i][1], t.faces[i][2]);
  // Coordinates go by face corner and not by vertex, so a vertex shared by two faces is listed
  // once for each. Six faces need 18 entries.
  if (t.coords)
    for (int i = 0; i < 3 * t.faceCount; ++i) p->AddTexCoord(t.coords[i][0], t.coords[i][1]);
  // Runs after the vertices and faces are in place, since normals are derived from them.
  p->ComputeTemplateNormals();
  if (t.doubleSided) p->SetDoubleSided(1);
  return S_OK;
}

}  // namespace

// ---- module ---------------------------------------------------------------------------------

HRESULT qorParticle_Initialize() {
  // When D3DX cannot start, the call fails before the random generator is seeded.
  if (FAILED(D3DXInitialize())) return E_FAIL;
  qorSRand(uint32_t(std::time(nullptr)));
  return S_OK;
}

HRESULT qorParticle_Finalize() {
  // Destroys the warps still registered, so warp handles held by the caller are dead after this
  // call.
  State().warps.DestroyAll();
  // Draws refused since the last render's report are said before the count
  // starts afresh.
  ReportRefusedDraws("not yet reported as the module ends");
  ResetRefusals();
  return S_OK;
}

void qorParticle_InterpreteError(HRESULT) {}

// ---- definition and handles ------------------------------------------------------------------

HRESULT qorParticle_BeginParticle() {
  ModuleState& st = State();
  // Definitions do not nest: a second Begin fails and leaves the open one untouched until End or
  // Abort closes it.
  if (st.openSystem) return E_FAIL;
  st.openSystem = new ParticleSystem;
  // Nothing is deleted here, because End has handed the two objects on and Abort has deleted them
  // before either closes a definition.
  st.currentEmitter = nullptr;
  st.currentProcessor = nullptr;
  return S_OK;
}

HRESULT qorParticle_EndParticle(void** particleSystem) {
  ModuleState& st = State();
  // An emitter, a processor and somewhere to put the handle are all required. A refusal here
  // leaves the definition open, so the caller can supply what is absent or abort.
  if (!st.openSystem || !st.currentEmitter || !st.currentProcessor || !particleSystem) return E_FAIL;
  // The processor is prepared before the system is built from it, and a failure of either step
  // returns with the definition still open.
  if (FAILED(st.currentProcessor->Prepare())) return E_FAIL;
  if (FAILED(st.openSystem->Build(st.currentEmitter, st.currentProcessor))) return E_FAIL;
  // Registration comes before the handle is given out, because rendering, updating and closing
  // check handles against the registered systems.
  RegisterSystem(st.openSystem);
  *particleSystem = st.openSystem;
  // The finished system is no longer the module's to delete. Without clearing these pointers, a
  // later Abort or Create call would delete objects already handed over.
  st.openSystem = nullptr;
  st.currentEmitter = nullptr;
  st.currentProcessor = nullptr;
  return S_OK;
}

HRESULT qorParticle_AbortParticle() {
  ModuleState& st = State();
  if (!st.openSystem) return E_FAIL;
  // Deletes the unfinished system and whatever parts exist so far; deleting a null emitter or
  // processor does nothing. The pointers are then cleared so that a new Begin is accepted.
  delete st.openSystem;
  delete st.currentEmitter;
  delete st.currentProcessor;
  st.openSystem = nullptr;
  st.currentEmitter = nullptr;
  st.currentProcessor = nullptr;
  return S_OK;
}

HRESULT qorParticle_CloseHandle(void* particleSystem) {
  auto* system = static_cast<ParticleSystem*>(particleSystem);
  // The system is deleted only if the registry accepted its removal, so the registry and not the
  // caller's pointer decides what is freed.
  if (!system || !UnregisterSystem(system)) return E_FAIL;
  delete system;
  return S_OK;
}

// ---- emitters ---------------------------------------------------------------------------------

HRESULT qorParticle_CreateSuperSprayEmitter(float polarAngle, float polarSpread, float azimuth, float azimuthSpread) {
  // Tested before the allocation, so a refused call has nothing to release.
  if (!Open()) return E_FAIL;
  auto* e = new SuperSprayEmitter;
  e->SetParams(polarAngle, polarSpread, azimuth, azimuthSpread);
  return ReplaceEmitter(e);
}

HRESULT qorParticle_CreateBlizzardEmitter(float width, float length) {
  if (!Open()) return E_FAIL;
  auto* e = new BlizzardEmitter;
  e->SetParams(width, length);
  return ReplaceEmitter(e);
}

HRESULT qorParticle_CreatePCloudEmitter(QORPARTICLE_PCLOUDEMITTERTYPE shape, float xExtent, float zExtent,
                                        float yExtent, float directionX, float directionY, float directionZ,
                                        float coneAngle) {
  if (!Open()) return E_FAIL;
  PCloudEmitter* e = nullptr;
  // Types 1 and 4 both use the box emitter. An unlisted type returns before ReplaceEmitter runs,
  // so the emitter already chosen stays in place.
  switch (shape) {
    case 1:
    case 4: e = new PCloudBoxEmitter; break;
    case 2: e = new PCloudSphereEmitter; break;
    case 3: e = new PCloudCylinderEmitter; break;
    default: return E_FAIL;
  }
  // The extents go in the order x, z, y, as in the parameter list; swapping them to x, y, z would
  // exchange depth and height.
  e->SetParams(xExtent, zExtent, yExtent, directionX, directionY, directionZ, coneAngle);
  return ReplaceEmitter(e);
}

// ---- processors ---------------------------------------------------------------------------------

HRESULT qorParticle_CreatePointProcessor() { return ReplaceProcessor<PointProcessor>(); }
HRESULT qorParticle_CreateFacingProcessor() { return ReplaceProcessor<FacingProcessor>(); }
HRESULT qorParticle_CreateConstantProcessor() { return ReplaceProcessor<ConstantProcessor>(); }
HRESULT qorParticle_CreateFacingBlurProcessor() { return ReplaceProcessor<FacingBlurProcessor>(); }

HRESULT qorParticle_CreateTriangleProcessor() {
  ShapedProcessor* p = nullptr;
  if (FAILED(ReplaceProcessor(&p))) return E_FAIL;
  p->SetTemplate(3, 1);
  // Three points 120 degrees apart on a circle of radius 0.5: (0, 0, 0.5), (0.433, 0, -0.25) and
  // (-0.433, 0, -0.25).
  CirclePoints(p, 3, 0.5f, 0.0f);
  p->ComputeTemplateNormals();
  // The triangle is flat, so it is made visible from both sides.
  p->SetDoubleSided(1);
  return S_OK;
}

HRESULT qorParticle_CreateSixPointProcessor() {
  ShapedProcessor* p = nullptr;
  if (FAILED(ReplaceProcessor(&p))) return E_FAIL;
  p->SetTemplate(6, 2);
  CirclePoints(p, 3, 0.5f, 0.0f);
  // The second triangle starts 60 degrees further round, which puts its corners between those of
  // the first and gives a six-pointed star.
  CirclePoints(p, 3, 0.5f, kPi / 3.0f);
  p->ComputeTemplateNormals();
  p->SetDoubleSided(1);
  return S_OK;
}

HRESULT qorParticle_CreateTetraProcessor() {
  // Three base corners at y = -0.2 and the apex, index 3, at y = 0.5. The last face, {1, 2, 0},
  // closes the base.
  static const float v[4][3] = {{0.5f, -0.2f, -0.2f}, {0, -0.2f, 0.5f}, {-0.5f, -0.2f, -0.2f}, {0, 0.5f, 0}};
  static const uint32_t f[4][3] = {{3, 1, 0}, {3, 0, 2}, {3, 2, 1}, {1, 2, 0}};
  return CreateShaped({4, 4, v, f, nullptr, 0});
}

HRESULT qorParticle_CreateCubeProcessor() {
  // Corners 0 to 3 are the top at y = 0.5 and 4 to 7 lie below them in the same order, so corner k
  // + 4 is under corner k.
  static const float v[8][3] = {{0.5f, 0.5f, 0.5f},   {-0.5f, 0.5f, 0.5f},   {-0.5f, 0.5f, -0.5f},
                                {0.5f, 0.5f, -0.5f},  {0.5f, -0.5f, 0.5f},   {-0.5f, -0.5f, 0.5f},
                                {-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}};
  // Two triangles per side. The corners are shared between sides, so changing one vertex moves
  // every face that names it.
  static const uint32_t f[12][3] = {{4, 3, 0}, {4, 7, 3}, {7, 2, 3}, {7, 6, 2}, {6, 1, 2}, {6, 5, 1},
                                    {5, 0, 1}, {5, 4, 0}, {3, 2, 0}, {1, 0, 2}, {6, 4, 5}, {6, 7, 4}};
  return CreateShaped({8, 12, v, f, nullptr, 0});
}

HRESULT qorParticle_CreateSpecialProcessor() {
  static const float v[12][3] = {{0.5f, 0.5f, 0},  {0, 0.5f, 0.5f},  {-0.5f, 0.5f, 0},  {0, 0.5f, -0.5f},
                                 {0.5f, 0, 0.5f},  {-0.5f, 0, 0.5f}, {-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f},
                                 {0.5f, -0.5f, 0}, {0, -0.5f, 0.5f}, {-0.5f, -0.5f, 0}, {0, -0.5f, -0.5f}};
  // Three unit squares crossing at the centre, two triangles each, in the planes z = 0, x = 0 and
  // y = 0. In the first square the triangles wind in opposite directions, so with back-face
  // culling a single-sided draw would lose half of it.
  static const uint32_t f[6][3] = {{0, 2, 8}, {2, 8, 10}, {1, 3, 9}, {3, 9, 11}, {4, 5, 7}, {5, 7, 6}};
  // Three entries per face in the order of the face table. Corner 0 of the first square gets (1,
  // 0) and corner 10 gets (0, 1), so the square shows the whole texture once.
  static const float c[18][2] = {{1, 0}, {0, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {0, 1},
                                 {1, 0}, {0, 1}, {1, 1}, {0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}};
  return CreateShaped({12, 6, v, f, c, 1});
}

HRESULT qorParticle_CreateSphereProcessor() {
  // The sphere is approximated by an octahedron: one point on each half axis at distance 0.5, four
  // faces meeting at the top point 4 and four at the bottom point 5.
  static const float v[6][3] = {{0.5f, 0, 0}, {0, 0, 0.5f}, {-0.5f, 0, 0}, {0, 0, -0.5f}, {0, 0.5f, 0}, {0, -0.5f, 0}};
  static const uint32_t f[8][3] = {{4, 1, 0}, {4, 2, 1}, {4, 3, 2}, {4, 0, 3}, {0, 1, 5}, {1, 2, 5}, {2, 3, 5}, {3, 0, 5}};
  return CreateShaped({6, 8, v, f, nullptr, 0});
}

// ---- settings -----------------------------------------------------------------------------------

#define QOR_WITH_PROCESSOR(p)        \
  ParticleProcessor* p = Current(); \
  if (!p) return E_FAIL

HRESULT qorParticle_InitAnimation(int startFrame, int endFrame, float framesPerSecond) {
  // The macro declares p and returns E_FAIL from this function when no processor is current, so
  // the lines after it can use p without a test.
  QOR_WITH_PROCESSOR(p);
  p->animationStart = startFrame, p->animationEnd = endFrame, p->framesPerSecond = framesPerSecond;
  return S_OK;
}

HRESULT qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITYTYPE type, int quantity) {
  QOR_WITH_PROCESSOR(p);
  p->quantityType = type, p->quantity = quantity;
  return S_OK;
}

HRESULT qorParticle_InitParticleMotion(float speed, float speedVariation, float divergence) {
  QOR_WITH_PROCESSOR(p);
  p->speed = speed, p->speedVariation = speedVariation, p->divergence = divergence;
  return S_OK;
}

HRESULT qorParticle_InitParticleTiming(int emitStart, int emitStop, int displayUntil, int life, int lifeVariation,
                                       uint32_t timing) {
  QOR_WITH_PROCESSOR(p);
  p->emitStart = emitStart, p->emitStop = emitStop, p->displayUntil = displayUntil;
  p->life = life, p->lifeVariation = lifeVariation, p->timing = timing;
  return S_OK;
}

HRESULT qorParticle_InitParticleSize(float size, float variation, int growFrames, int fadeFrames) {
  QOR_WITH_PROCESSOR(p);
  p->size = size, p->sizeVariation = variation, p->growFrames = growFrames, p->fadeFrames = fadeFrames;
  return S_OK;
}

HRESULT qorParticle_InitUniqueness(uint32_t seed) {
  QOR_WITH_PROCESSOR(p);
  p->uniquenessSeed = seed;
  return S_OK;
}

HRESULT qorParticle_InitBubbleMotion(float a, float b, float c, float d, float e, float f) {
  QOR_WITH_PROCESSOR(p);
  const float values[6] = {a, b, c, d, e, f};
  // The six values are kept in argument order, so a is index 0 and f is index 5.
  for (int i = 0; i < 6; ++i) p->bubbleMotion[i] = values[i];
  return S_OK;
}

HRESULT qorParticle_InitObjMotionInherit(float a, float b, float c) {
  QOR_WITH_PROCESSOR(p);
  p->objectMotionInheritance[0] = a, p->objectMotionInheritance[1] = b, p->objectMotionInheritance[2] = c;
  return S_OK;
}

HRESULT qorParticle_InitSpinRotation(QORPARTICLE_SPINAXISTYPE axisType, int spinTime, float spinTimeVariation,
                                     float phase, float phaseVariation, float axisX, float axisY, float axisZ,
                                     float axisVariation) {
  QOR_WITH_PROCESSOR(p);
  p->spinAxisType = axisType, p->spinTime = spinTime, p->spinTimeVariation = spinTimeVariation;
  p->spinPhase = phase, p->spinPhaseVariation = phaseVariation;
  // Scaled to unit length, so the caller's vector gives a direction and its length has no effect:
  // (0, 0, 2) is stored as (0, 0, 1).
  p->spinAxis = Normalized({axisX, axisY, axisZ});
  p->spinAxisVariation = axisVariation;
  return S_OK;
}

HRESULT qorParticle_InitParticlesType(QORPARTICLE_PARTICLESTYPE type, QORPARTICLE_STANDARDPARTICLESTYPE standard) {
  QOR_WITH_PROCESSOR(p);
  p->particlesType = type, p->standardParticlesType = standard;
  return S_OK;
}

HRESULT qorParticle_InitParticleAge(uint32_t color1, uint32_t color2, uint32_t color3, float time1, float time2,
                                    float time3) {
  QOR_WITH_PROCESSOR(p);
  p->ageColors[0] = UnpackColor(color1);
  p->ageColors[1] = UnpackColor(color2);
  p->ageColors[2] = UnpackColor(color3);
  // Times arrive as percentages and are kept as fractions: 20, 50 and 100 become 0.2, 0.5 and 1.0.
  p->ageTimes[0] = time1 / 100.0f, p->ageTimes[1] = time2 / 100.0f, p->ageTimes[2] = time3 / 100.0f;
  // Two equal times make an empty span: the colour then holds instead of dividing by zero.
  float span1 = p->ageTimes[1] - p->ageTimes[0], span2 = p->ageTimes[2] - p->ageTimes[1];
  // The reciprocal is stored, so a position within a span comes from a multiplication. For times
  // 0.2, 0.5 and 1.0 the two factors are about 3.33 and 2.
  p->ageSpans[0] = span1 != 0.0f ? 1.0f / span1 : 0.0f;
  p->ageSpans[1] = span2 != 0.0f ? 1.0f / span2 : 0.0f;
  // Switches colouring by age on, once the colours, times and spans it depends on are filled in.
  p->ageColor = 1;
  return S_OK;
}

HRESULT qorParticle_InitMaterialDiffuse(float red, float green, float blue, float alpha) {
  // Diffuse and specular also keep a packed copy, which is refreshed together with the float
  // colour so that the two agree. Ambient and emissive pass null and have none.
  return SetMaterialColor(&D3DMATERIAL7::diffuse, &ParticleProcessor::packedDiffuse, red, green, blue, alpha);
}

HRESULT qorParticle_InitMaterialAmbient(float red, float green, float blue, float alpha) {
  return SetMaterialColor(&D3DMATERIAL7::ambient, nullptr, red, green, blue, alpha);
}

HRESULT qorParticle_InitMaterialSpecular(float red, float green, float blue, float alpha) {
  return SetMaterialColor(&D3DMATERIAL7::specular, &ParticleProcessor::packedSpecular, red, green, blue, alpha);
}

HRESULT qorParticle_InitMaterialEmissive(float red, float green, float blue, float alpha) {
  return SetMaterialColor(&D3DMATERIAL7::emissive, nullptr, red, green, blue, alpha);
}

HRESULT qorParticle_InitMaterialPower(float power) {
  QOR_WITH_PROCESSOR(p);
  p->material.power = power;
  return S_OK;
}

HRESULT qorParticle_InitTexture(const char* fileName, QORPARTICLE_BLENDMODE blendMode) {
  QOR_WITH_PROCESSOR(p);
  if (!fileName) return E_FAIL;
  D3DX_SURFACEFORMAT format = D3DX_SF_UNKNOWN;
  // Starts as null so that a loader which reports success without delivering a surface is caught
  // by the test below.
  IDirectDrawSurface7* surface = nullptr;
  HRESULT hr = qormodel::DevCreateTextureFromFile(fileName, &format, D3DX_FT_LINEAR, &surface);
  // The loader's own error code is passed on, and the processor keeps the texture settings it had.
  if (FAILED(hr)) return hr;
  if (!surface) return E_FAIL;
  p->SetTexture(surface, blendMode);
  // The surface was created by this call and the caller never sees it, so the processor is marked
  // as its owner.
  p->ownsTexture = 1;
  return S_OK;
}

HRESULT qorParticle_InitTexture(IDirectDrawSurface7* surface, QORPARTICLE_BLENDMODE blendMode) {
  QOR_WITH_PROCESSOR(p);
  // The surface comes from the caller and is passed on without a test or an ownership mark.
  p->SetTexture(surface, blendMode);
  return S_OK;
}

HRESULT qorParticle_EnableObjectBlur(int bufferCount, float spacing) {
  if (!Open()) return E_FAIL;
  QOR_WITH_PROCESSOR(p);
  // Buffers beyond the eight slots, or a spacing that cannot divide, are refused.
  if (bufferCount < 1 || bufferCount > kMaxBlurBuffers || !(spacing > 0.0f) || !std::isfinite(spacing))
    return E_FAIL;
  // Reached with a count from 1 to kMaxBlurBuffers and a finite spacing above zero. The test is
  // written as !(spacing > 0) so that NaN, for which every comparison is false, is refused too.
  p->blurBufferCount = bufferCount, p->blurSpacing = spacing;
  return S_OK;
}

HRESULT qorParticle_EnableImageBlur(int historyCount, float amount) {
  if (!Open()) return E_FAIL;
  QOR_WITH_PROCESSOR(p);
  // The processor judges the two values itself, and its result is returned unchanged.
  return p->EnableImageBlur(historyCount, amount);
}

HRESULT qorParticle_BindToSpaceWarp(void* warp) {
  QOR_WITH_PROCESSOR(p);
  // The handle must name a warp that is still registered, so a warp has to be created before it
  // can be bound.
  SpaceWarp* w = RegisteredWarp(warp);
  if (!w) return E_FAIL;
  return p->BindToSpaceWarp(w);
}

// ---- space warps -----------------------------------------------------------------------------------

void* qorParticle_CreateGravityWarp(float strength, float second, QORPARTICLE_GRAVITYTYPE type, float fourth,
                                    int fifth) {
  // No open definition is needed: warps belong to the module's list and can be created before
  // Begin or between definitions.
  auto* w = new GravityWarp;
  w->SetParams(strength, second, type, fourth, fifth);
  // If the list refuses the warp, AddWarp has already deleted it and the caller receives null.
  return AddWarp(w);
}

void* qorParticle_CreateWindWarp(float strength, float second, QORPARTICLE_WINDTYPE type, float a, float b, float c,
                                 float d, int eighth) {
  auto* w = new WindWarp;
  w->SetParams(strength, second, type, a, b, c, d, eighth);
  return AddWarp(w);
}

void* qorParticle_CreateDeflectorWarp(float bounce, float second, float third) {
  auto* w = new DeflectorWarp;
  w->SetParams(bounce, second, third);
  return AddWarp(w);
}

HRESULT qorParticle_SetWarpMatrix(void* warp, float* const row1, float* const row2, float* const row3,
                                  float* const row4) {
  SpaceWarp* w = RegisteredWarp(warp);
  // A null row is refused before SetMatrix runs, so the matrix is replaced from four rows or not
  // at all.
  if (!w || !row1 || !row2 || !row3 || !row4) return E_FAIL;
  w->SetMatrix(row1, row2, row3, row4);
  return S_OK;
}

HRESULT qorParticle_SetWarpMatrix(void* warp, float x1, float y1, float z1, float x2, float y2, float z2, float x3,
                                  float y3, float z3, float x4, float y4, float z4) {
  // Packs the twelve numbers into rows of three and goes through the overload above, so both forms
  // share the handle check. The arrays live on the stack until that call returns.
  float r1[3] = {x1, y1, z1}, r2[3] = {x2, y2, z2}, r3[3] = {x3, y3, z3}, r4[3] = {x4, y4, z4};
  return qorParticle_SetWarpMatrix(warp, r1, r2, r3, r4);
}

HRESULT qorParticle_DestroySpaceWarp(void* warp) {
  // Null is refused here; for other pointers the warp list decides, and its result is returned.
  return warp ? State().warps.Remove(static_cast<SpaceWarp*>(warp)) : E_FAIL;
}

HRESULT qorParticle_DestroyAllWarps() {
  // Empties the list but leaves the module running, so new warps can be created afterwards.
  State().warps.DestroyAll();
  return S_OK;
}

// ---- per frame -----------------------------------------------------------------------------------

HRESULT qorParticle_PrepareToRender() {
  ModuleState& st = State();
  // Without a device the call still succeeds, and the view, projection and screen values of the
  // last successful pass remain.
  if (!qormodel::DevicePresent()) return S_OK;
  // Stores the camera and viewport once in the module state for the systems drawn afterwards. Call
  // it again when the view, projection or viewport changes, or the stored values are out of date.
  qormodel::DevGetTransform(D3DTRANSFORMSTATE_VIEW, &st.view);
  qormodel::DevGetTransform(D3DTRANSFORMSTATE_PROJECTION, &st.projection);
  D3DVIEWPORT7 vp{};
  qormodel::DevGetViewport(&vp);
  ScreenValues& s = st.screen;
  s.left = int32_t(vp.dwX);
  s.top = int32_t(vp.dwY);
  // Right and bottom are one past the last pixel: a viewport at x = 100 with width 640 gives 740.
  s.right = int32_t(vp.dwX + vp.dwWidth);
  s.bottom = int32_t(vp.dwY + vp.dwHeight);
  // Half the size is an integer division, so an odd width of 641 puts the centre at 320 from the
  // left edge.
  s.centerX = int32_t(vp.dwX + vp.dwWidth / 2);
  s.centerY = int32_t(vp.dwY + vp.dwHeight / 2);
  // Sizes are relative to a 640 by 480 screen: a 1280 by 960 viewport gives 2.0 for both.
  s.widthScale = float(vp.dwWidth) / 640.0f;
  s.heightScale = float(vp.dwHeight) / 480.0f;
  // Pixels from the centre for a view-space x of 1 where w is 1. A width of 640 and a _11 of 1.5
  // give 480.
  s.xScale = float(vp.dwWidth) * st.projection._11 * 0.5f;
  s.yScale = float(vp.dwHeight) * st.projection._22 * 0.5f;
  // The projection terms that turn view-space z into depth and w: z * _33 + _43 and z * _34 in a
  // standard perspective matrix.
  s.p33 = st.projection._33;
  s.p34 = st.projection._34;
  s.p43 = st.projection._43;
  return S_OK;
}

HRESULT qorParticle_RenderParticle(void* particleSystem) {
  // The handle is checked before the cast and before any device call, so a closed system is
  // refused with no other effect.
  if (!IsLiveSystem(particleSystem)) return E_FAIL;
  // The device's world matrix at this moment is taken as the emitter's frame, so the caller sets
  // it before this call. It must be read before Update, which runs with that frame in place.
  if (qormodel::DevicePresent()) qormodel::DevGetTransform(D3DTRANSFORMSTATE_WORLD, &State().emitterFrame);
  auto* system = static_cast<ParticleSystem*>(particleSystem);
  // Rendering includes an update, so a separate call to qorParticle_UpdateParticle is not needed
  // for a system that is drawn.
  system->Update();
  system->Render();
  return S_OK;
}

HRESULT qorParticle_UpdateParticle(void* particleSystem) {
  if (!IsLiveSystem(particleSystem)) return E_FAIL;
  // Updates without drawing, for a system that is out of sight for instance. The emitter frame is
  // not read again here, so the one stored by the last render stays in force.
  static_cast<ParticleSystem*>(particleSystem)->Update();
  return S_OK;
}
