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
// This table, the one for Begin and kKindBits are indexed by the same block kind, so the three
// must keep one order. CompileBlock refuses kinds above QORDATABASE_USERBLOCK before indexing.
HRESULT (*const kEnd[4])(HitBlock**) = {qorEffect_EndHitBlock, qorEffect_EndTFlyBlock, qorEffect_EndFireBlock,
                                        qorEffect_EndUserBlock};
// The record-kind bits each block kind looks up.
const uint32_t kKindBits[4] = {kHitKinds, kControllerKinds | kFlyKinds, kFireKinds, kUserKinds};

constexpr int kMaxLines = 256;

// Parameter lines of a blob: lines end in CR LF (or LF), the list ends at an
// empty line or at the end of the text; at most 256. The blob is cut in place.
struct Lines {
  char* items[kMaxLines];
  int count = 0;
};
// Two lines followed by an empty one show the walk: for a CR LF b CR LF CR LF c, the items are a
// and b, the third round finds end equal to at and stops, and c is not reached. The text is
// changed by the call, because the line ends are overwritten with zeros.
void SplitLines(char* text, size_t size, Lines* lines) {
  lines->count = 0;
  size_t at = 0;
  while (at < size && lines->count < kMaxLines) {
    size_t end = at;
    while (end < size && text[end] != '\r' && text[end] != '\n' && text[end] != 0) ++end;
    if (end == at) break;
    lines->items[lines->count++] = text + at;
    // Decided before the line end is overwritten, since afterwards the zero just written would
    // look like the end of the text.
    bool last = end >= size || text[end] == 0;
    // A line that runs to the end of the text gets no zero here and relies on the extra zero byte
    // that CompileEffectRecord allocates behind each blob.
    if (end < size) {
      bool cr = text[end] == '\r';
      text[end] = 0;
      // Steps over the LF of a CR LF pair; otherwise it would start the next round as an empty
      // line and end the list early.
      if (cr && end + 1 < size && text[end + 1] == '\n') ++end;
    }
    if (last) break;
    at = end + 1;
  }
}

// One effect record with its blobs (each blob followed by a zero); its
// fields are read as e[field].
struct LoadedEffect {
  EffectRecord record;
  // Both are allocated by CompileEffectRecord even when the size is 0, so a parser gets a valid
  // pointer. size1 and size2 leave out the added zero.
  std::unique_ptr<char[]> blob1, blob2;
  uint32_t size1 = 0, size2 = 0;
  char key[kKeyLength + 1] = {};
  char text[EffectRecordFields::text.size + 1] = {};
  const char* Text() const { return text; }
  // The model file of kind SuperPS2Hit, always terminated.
  const char* Model() {
    record.CopyText(SuperPS2HitRecord::model, model);
    return model;
  }
  char model[SuperPS2HitRecord::model.size + 1] = {};
  template <class T>
  T operator[](EffectWord<T> field) const {
    return record.Get(field);
  }
  uint32_t operator[](EffectBits field) const { return record.Get(field); }
  uint32_t operator[](EffectFlag field) const { return record.Get(field); }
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
// The called function hands over a copy that this side owns. If the same text is already in the
// list, the older pointer is returned and the new copy is freed on leaving; otherwise the copy is
// kept. Compiling one weapon name ten times thus leaves one entry. A null copy is passed on as
// null.
void* SuperHitAppData(const char* weaponName) {
  std::unique_ptr<char, FreeDeleter> copy(qorVObject_GetSuperPSHitAppData(weaponName));
  if (!copy) return nullptr;
  for (const auto& known : SuperHitNames())
    if (std::strcmp(known.get(), copy.get()) == 0) return known.get();
  // Growing the vector moves the owners, not the characters, so pointers handed out earlier stay
  // valid.
  SuperHitNames().push_back(std::move(copy));
  return SuperHitNames().back().get();
}

using Create = HRESULT (*)(LoadedEffect& e);

// The lines are cut inside blob 1 and die with e when CompileEffectRecord returns. An empty blob
// gives a count of 0.
HRESULT CustomLines(LoadedEffect& e, HRESULT (*create)(const char*, char**, int)) {
  Lines lines;
  SplitLines(e.blob1.get(), e.size1, &lines);
  return create(e.key, lines.items, lines.count);
}

// The colour keys of blob 1, each position and channel over 255.
std::unique_ptr<qorEffectColorKey[]> ColourKeys(const LoadedEffect& e, int* count) {
  *count = int(e.size1 / kColourKeySize);
  std::unique_ptr<qorEffectColorKey[]> keys(new qorEffectColorKey[size_t(*count)]);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(e.blob1.get());
  for (int k = 0; k < *count; ++k, p += kColourKeySize) {
    ColourKeyRecord key;
    DecodeRecord<ColourKeyRecord, ColourKeyFields<qorutils::Decode, ColourKeyRecord>, kColourKeySize>(
        p, kColourKeySize, key);
    // A colour of 0x80FF4000 gives 1.0 for shift 16, about 0.251 for shift 8 (64 / 255), 0 for
    // shift 0 and about 0.502 for shift 24 (128 / 255).
    auto channel = [&](int shift) { return float((key.colour >> shift) & 0xFF) / 255.0f; };
    // The position is scaled the same way, so 51 becomes 0.2. The byte at the top of the colour
    // goes last.
    keys[k] = {float(key.position) / 255.0f, channel(16), channel(8), channel(0), channel(24)};
  }
  return keys;
}

// Turns one record into the long user effect call. The emitter and particle kinds decide which
// fields are packed into parameter blocks, and the other values are passed as plain arguments. The
// blocks and the keys are locals and exist until this function returns.
HRESULT CreatePSUser(LoadedEffect& e) {
  using R = PSUserRecord;
  // The record stores a number one lower than the constant the call expects, so a stored 0 becomes
  // 1. The particle kind and the volume shape are shifted in the same way.
  const int32_t emitter = int32_t(e[R::emitter]) + 1;
  // Nine words fit the largest case, the volume emitter: one for the shape, six for size and axis,
  // two for the spread. Smaller cases leave the tail at zero.
  uint32_t emitterBlock[9] = {};
  const void* emitterData = emitterBlock;
  switch (emitter) {
    case QOREFFECT_PS_EMITTER_SPRAY: {
      const U32Word words[] = {R::sprayPolar, R::sprayPolarSpread, R::sprayAzimuth, R::sprayAzimuthSpread,
                               R::sprayStartDistance};
      // The order of the list is the order of the words in the block the effects module receives,
      // so it must not be rearranged. The words are copied as raw 32-bit values without
      // conversion.
      for (int i = 0; i < 5; ++i) emitterBlock[i] = e[words[i]];
      break;
    }
    case QOREFFECT_PS_EMITTER_PLANE:
      emitterBlock[0] = e[R::planeWidth], emitterBlock[1] = e[R::planeDepth];
      break;
    case QOREFFECT_PS_EMITTER_VOLUME: {
      emitterBlock[0] = e[R::volumeShape] + 1;
      const U32Word words[] = {R::volumeWidth, R::volumeDepth, R::volumeHeight,
                               R::volumeAxisX, R::volumeAxisY, R::volumeAxisZ};
      for (int i = 0; i < 6; ++i) emitterBlock[1 + i] = e[words[i]];
      emitterBlock[7] = e[R::volumeSpread];
      emitterBlock[8] = e[R::volumeSpreadDegrees];
      break;
    }
    default:
      emitterData = nullptr;  // no parameter block is defined for it
  }
  const int32_t particles = int32_t(e[R::particles]) + 1;
  uint32_t spriteBlock[2] = {e[R::spriteRow], e[R::spriteColumn]};
  char textBlock[sizeof e.text];
  std::memcpy(textBlock, e.text, sizeof textBlock);
  const void* particleData = particles == QOREFFECT_PS_PARTICLES_SPRITE     ? (const void*)spriteBlock
                             : particles == QOREFFECT_PS_PARTICLES_TEXTURED ? (const void*)textBlock
                                                                            : nullptr;
  std::unique_ptr<qorEffectColorKey[]> keys;
  int keyCount = 0;
  // Keys are used when the record's flag is set and blob 1 holds at least one whole key; otherwise
  // the call gets a null pointer and a count of 0.
  if (e[R::colourKeys] && e.size1 >= kColourKeySize) keys = ColourKeys(e, &keyCount);
  // The stored gravity is negated into the second component: 9.8 gives 0, -9.8, 0.
  const float acceleration[3] = {0, -e[R::gravity], 0};
  return qorEffect_CreatePSUserEffect(
      e.key, emitter, emitterData, particles, particleData, e[R::rows], e[R::columns], e[R::frameRate],
      e[R::frameRateVariance], int(e[R::randomStart]), int(e[R::randomOrder]), e[R::interval],
      e[R::intervalVariance], e[R::burstCount], e[R::burstVariance], e[R::life], e[R::lifeVariance], acceleration,
      e[R::deflector] ? qorEffect_TerrainDeflector : nullptr, e[R::bouncePercent], nullptr, e[R::size],
      e[R::sizeVariance], e[R::frictionH], e[R::frictionV], e[R::colour], keys.get(), keyCount, e[R::speed],
      e[R::speedVariance], e[R::spin], e[R::spinVariance], int(e[R::randomRotation]), uint32_t(e[R::poolSize]),
      e[R::fadeInMs], e[R::fadeOutMs], e[R::startSizePercent], e[R::endSizePercent], e[R::inheritancePercent],
      e[R::flags]);
}

// The create function is a template argument, so the five screen colour kinds share one body and
// one record layout while each table row still holds a plain function pointer.
template <HRESULT (*create)(const char*, float, float, float, uint32_t, uint32_t, uint32_t)>
HRESULT CreateScreenColour(LoadedEffect& e) {
  using R = ScreenColourRecord;
  return create(e.key, e[R::r], e[R::g], e[R::b], e[R::totalMs], e[R::fadeInMs], e[R::fadeOutMs]);
}

// The create call of each record kind.
struct KindRow {
  EffectRecordClass kind;
  Create create;
};
using K = EffectRecordClass;
// One row per record kind; RowOf compares kinds, so the order is free. A lambda names its record
// layout as R and spells out the arguments in the order of the create call. R must match the row's
// kind, since the field constants are read from the same raw bytes whichever layout they belong
// to. The lambdas capture nothing, which lets them convert to the Create pointer. Final arguments
// such as 100 are fixed here and do not come from the record.
const KindRow kRows[] = {
    {K::GBrightness, CreateScreenColour<qorEffect_CreateGBrightnessEffect>},
    {K::GContrast, CreateScreenColour<qorEffect_CreateGContrastEffect>},
    {K::GGamma, CreateScreenColour<qorEffect_CreateGGammaEffect>},
    {K::GReverse, CreateScreenColour<qorEffect_CreateGReverseEffect>},
    {K::GMagnify, CreateScreenColour<qorEffect_CreateGMagnifyEffect>},
    {K::CustomGamma, [](LoadedEffect& e) { return CustomLines(e, qorEffect_CreateCustomGammaEffect); }},
    {K::FlareHit, [](LoadedEffect& e) {
       using R = FlareHitRecord;
       return qorEffect_CreateFlareHitEffect(e.key, e.Text(), e[R::lifeMs], e[R::size], e[R::colour], e[R::flags],
                                             100);
     }},
    {K::GroundHit, [](LoadedEffect& e) {
       using R = GroundHitRecord;
       return qorEffect_CreateGroundHitEffect(e.key, e.Text(), e[R::lifeMs], e[R::size], e[R::sizeVariancePercent],
                                              e[R::colour], e[R::flags], 100);
     }},
    {K::SmokeHit, [](LoadedEffect& e) {
       using R = SmokeHitRecord;
       return qorEffect_CreateSmokeHitEffect(e.key, e.Text(), e[R::lifeMs], e[R::halfWidth], e[R::halfHeight],
                                             e[R::riseSpeed], e[R::fadeInPercent], e[R::endScale], e[R::colour],
                                             e[R::flags], 100);
     }},
    {K::PSHit, [](LoadedEffect& e) {
       using R = PSHitRecord;
       return qorEffect_CreatePSHitEffect(e.key, e.Text(), e[R::lifeMs], e[R::count], e[R::normalOffset],
                                          e[R::startRadius], e[R::width], e[R::height], e[R::polarAngle],
                                          e[R::polarSpread], e[R::speed], e[R::spinSpeed], e[R::fadeInMs],
                                          e[R::fadeOutMs], e[R::growth], e[R::sizeVariancePercent],
                                          e[R::speedVariancePercent], e[R::spinVariancePercent], e[R::colour],
                                          e[R::flags], 100);
     }},
    {K::SphereHit, [](LoadedEffect& e) {
       using R = SphereHitRecord;
       return qorEffect_CreateSphereHitEffect(e.key, e.Text(), e[R::lifeMs], e[R::startSize], e[R::endSize],
                                              e[R::segments], e[R::uRepeat], e[R::vRepeat], e[R::colour],
                                              e[R::flags], 100);
     }},
    {K::TRingHit, [](LoadedEffect& e) {
       using R = TRingHitRecord;
       return qorEffect_CreateTRingHitEffect(e.key, e.Text(), e[R::lifeMs], e[R::size], e[R::colour], e[R::flags],
                                             100);
     }},
    {K::TSpotHit, [](LoadedEffect& e) {
       using R = TSpotHitRecord;
       return qorEffect_CreateTSpotHitEffect(e.key, e.Text(), e[R::lifeMs], e[R::fadeOutMs], e[R::size],
                                             e[R::colour], e[R::flags], 100);
     }},
    {K::TLightHit, [](LoadedEffect& e) {
       using R = TLightHitRecord;
       return qorEffect_CreateTLightHitEffect(e.key, e.Text(), e[R::lifeMs], e[R::size], e[R::colour],
                                              e[R::flags], 100);
     }},
    {K::SuperPSHit, [](LoadedEffect& e) {
       using R = SuperPSHitRecord;
       // The text field holds a weapon name here, not a texture or model. SuperHitAppData turns it
       // into a pointer that outlives e, which the effect needs because it keeps the pointer.
       return qorEffect_CreateSuperPSHitEffect(e.key, e[R::count], e[R::normalOffset], e[R::startRadius],
                                               e[R::polarAngle], e[R::polarSpread],
                                               qorVObject_GetSuperPSHitCallback(), SuperHitAppData(e.Text()),
                                               e[R::flags]);
     }},
    {K::CustomHit, [](LoadedEffect& e) { return CustomLines(e, qorEffect_CreateCustomHitEffect); }},
    {K::UserHit, [](LoadedEffect& e) {
       using R = UserHitRecord;
       return qorEffect_CreateUserHitEffect(e.key, e[R::delayMs], e[R::normalOffset], e[R::lifeMs], e.Text(),
                                            e[R::flags], 100);
     }},
    {K::SuperPS2Hit, [](LoadedEffect& e) {
       using R = SuperPS2HitRecord;
       return qorEffect_CreateSuperPS2HitEffect(e.key, e.Model(), int(e[R::mode]), qorVObject_GetSuperPSHitCallback(),
                                                SuperHitAppData(e.Text()), e[R::flags]);
     }},
    {K::ConstTFlyControl, [](LoadedEffect& e) {
       using R = ConstTFlyControlRecord;
       return qorEffect_CreateConstTFlyControl(e.key, e[R::lifeMs], e[R::speed], e[R::accelMs], e[R::spin],
                                               e[R::radius], e[R::flags], 100);
     }},
    {K::NoiseTFlyControl, [](LoadedEffect& e) {
       using R = NoiseTFlyControlRecord;
       return qorEffect_CreateNoiseTFlyControl(e.key, e[R::lifeMs], e[R::speed], e[R::accelMs], e[R::intervalMs],
                                               e[R::deviation], e[R::spin], e[R::radius], e[R::flags], 100);
     }},
    {K::MortarTFlyControl, [](LoadedEffect& e) {
       using R = MortarTFlyControlRecord;
       return qorEffect_CreateMortarTFlyControl(e.key, e[R::lifeMs], e[R::elevationDegrees], e[R::speed],
                                                e[R::gravity], e[R::bounceDamping], e[R::spin], e[R::radius],
                                                e[R::speedVariancePercent], e[R::lifeVariancePercent], e[R::flags],
                                                100);
     }},
    {K::CustomTFlyController, [](LoadedEffect& e) { return CustomLines(e, qorEffect_CreateCustomTFlyController); }},
    {K::FlareFly, [](LoadedEffect& e) {
       using R = FlareFlyRecord;
       return qorEffect_CreateFlareFlyEffect(e.key, e.Text(), e[R::size], e[R::sizeVariancePercent],
                                             e[R::spinFactor], e[R::viewExponent], e[R::colour], e[R::flags], 100);
     }},
    {K::PSFly, [](LoadedEffect& e) {
       using R = PSFlyRecord;
       // A sprite row and column take the place of the text here, and the last argument is 1000
       // where the neighbouring rows pass 100.
       return qorEffect_CreatePSFlyEffect(e.key, e[R::spriteRow], e[R::spriteColumn], e[R::particleLifeMs],
                                          e[R::emitIntervalMs], e[R::particleSize], e[R::elevation],
                                          e[R::elevationSpread], e[R::particleSpeed], e[R::spinSpeed],
                                          e[R::fadeInMs], e[R::fadeOutMs], e[R::growth], e[R::sizeVariancePercent],
                                          e[R::speedVariancePercent], e[R::spinVariancePercent],
                                          e[R::trailPoolSize], e[R::startColour], e[R::middleColour],
                                          e[R::endColour], e[R::flags], 1000);
     }},
    {K::VolumeFly, [](LoadedEffect& e) {
       using R = VolumeFlyRecord;
       return qorEffect_CreateVolumeFlyEffect(e.key, e.Text(), e[R::radiusSize], e[R::lengthSize], e[R::colour],
                                              e[R::flags], 100);
     }},
    {K::SpecFly, [](LoadedEffect& e) {
       using R = SpecFlyRecord;
       return qorEffect_CreateSpecFlyEffect(e.key, e.Text(), e[R::size], e[R::frontLength], e[R::backLength],
                                            e[R::viewExponent], e[R::colour], e[R::flags], 100);
     }},
    {K::TailFly, [](LoadedEffect& e) {
       using R = TailFlyRecord;
       return qorEffect_CreateTailFlyEffect(e.key, e.Text(), e[R::sampleDistance], e[R::pointCount], e[R::width],
                                            e[R::repeatLength], e[R::startColour], e[R::middleColour],
                                            e[R::endColour], e[R::middleKeyPercent], e[R::scrollSpeed],
                                            e[R::flags], 100);
     }},
    {K::LightFly, [](LoadedEffect& e) {
       using R = LightFlyRecord;
       return qorEffect_CreateLightFlyEffect(e.key, e.Text(), e[R::size], e[R::colour], e[R::flags], 100);
     }},
    {K::TraceFly, [](LoadedEffect& e) {
       using R = TraceFlyRecord;
       return qorEffect_CreateTraceFlyEffect(e.key, e.Text(), e[R::repeatLength], e[R::colour], e[R::flags], 100);
     }},
    {K::ModelFly, [](LoadedEffect& e) {
       using R = ModelFlyRecord;
       return qorEffect_CreateModelFlyEffect(e.key, e.Text(), e[R::growTimeMs], e[R::flags], 100);
     }},
    {K::TailSegFly, [](LoadedEffect& e) {
       using R = TailSegFlyRecord;
       return qorEffect_CreateTailSegFlyEffect(e.key, e.Text(), e[R::textureLength], e[R::length], e[R::width],
                                               e[R::backSharePercent], e[R::viewExponent], e[R::colour],
                                               e[R::flags], 100);
     }},
    {K::CustomFly, [](LoadedEffect& e) { return CustomLines(e, qorEffect_CreateCustomFlyEffect); }},
    {K::Model2Fly, [](LoadedEffect& e) {
       using R = Model2FlyRecord;
       return qorEffect_CreateModel2FlyEffect(e.key, e.Text(), int(e[R::prelit]), int(e[R::random]),
                                              e[R::angularVelocity], e[R::angularVariancePercent], e[R::flags],
                                              100);
     }},
    {K::SpecialFire, [](LoadedEffect& e) {
       using R = SpecialFireRecord;
       return qorEffect_CreateSpecialFireEffect(e.key, e.Text(), e[R::width1], e[R::width2], e[R::length],
                                                e[R::lengthVariancePercent], e[R::lifeMs], e[R::fadeOutMs],
                                                e[R::exponent], e[R::colour], e[R::flags], 100);
     }},
    {K::FlareFire, [](LoadedEffect& e) {
       using R = FlareFireRecord;
       return qorEffect_CreateFlareFireEffect(e.key, e.Text(), e[R::size], e[R::exponent], e[R::lifeMs],
                                              e[R::fadeOutMs], e[R::colour], e[R::flags], 100);
     }},
    {K::TLightFire, [](LoadedEffect& e) {
       using R = TLightFireRecord;
       return qorEffect_CreateTLightFireEffect(e.key, e.Text(), e[R::size], e[R::lifeMs], e[R::fadeOutMs],
                                               e[R::colour], e[R::flags], 100);
     }},
    {K::CustomFire, [](LoadedEffect& e) { return CustomLines(e, qorEffect_CreateCustomFireEffect); }},
    {K::FlareUser, [](LoadedEffect& e) {
       using R = FlareUserRecord;
       // The rows for FlareUser and ConeUser end with the flags and have no fixed last argument.
       return qorEffect_CreateFlareUserEffect(e.key, e.Text(), e[R::size], e[R::exponent], e[R::colour],
                                              e[R::fadeOffMs], e[R::fadeOnMs], e[R::minLevelPercent],
                                              e[R::maxLevelPercent], e[R::flags]);
     }},
    {K::ConeUser, [](LoadedEffect& e) {
       using R = ConeUserRecord;
       return qorEffect_CreateConeUserEffect(e.key, e.Text(), e[R::baseRadius], e[R::topRadius], e[R::aspect],
                                             e[R::height], e[R::segments], e[R::uRepeat], e[R::vTop],
                                             e[R::uSpeedOff], e[R::uSpeedOn], e[R::vSpeedOff], e[R::vSpeedOn],
                                             e[R::baseColour], e[R::topColour], e[R::fadeOffMs], e[R::fadeOnMs],
                                             e[R::minLevelPercent], e[R::maxLevelPercent], e[R::flags]);
     }},
    {K::PSUser, CreatePSUser},
    {K::CustomUser, [](LoadedEffect& e) { return CustomLines(e, qorEffect_CreateCustomUserEffect); }},
};

const KindRow* RowOf(uint32_t kind) {
  for (const KindRow& row : kRows)
    if (uint32_t(row.kind) == kind) return &row;
  return nullptr;
}

// Compiles the first effect record of the key that suits the block kind;
// *kind is the record's kind (0 when nothing was created).
HRESULT CompileEffectRecord(const char* key, uint32_t blockKind, uint32_t* kind) {
  *kind = 0;
  const KeyIndexEntry* found = nullptr;
  // Kinds below kHitKinds suit any block kind; the others must share a bit with the mask of this
  // one. A key may therefore stand in the index several times with different kinds, and the block
  // kind decides which record is taken. Among suitable ones the first wins.
  for (const KeyIndexEntry& e : State().effects)
    if (KeysEqual(e.key, key) && (e.kind < kHitKinds || (e.kind & kKindBits[blockKind]))) {
      found = &e;
      break;
    }
  if (!found) return E_FAIL;
  FileReader& in = SharedReader();
  // A failed seek skips this member and leaves the handle open, so the block goes on; a failed
  // read below closes it, which ends the member loop in CompileBlock.
  if (!in.Seek(found->offset)) return S_OK;
  LoadedEffect e;
  bool ok = in.Read(e.record.bytes, kEffectRecordSize);
  if (ok) {
    e.size1 = e.record.Blob1Size();
    e.size2 = e.record.Blob2Size();
    // The sum is made in 64 bits: sizes of 0xFFFFFFFF and 2 would wrap to 1 in 32 bits and pass
    // the test. Checking here keeps damaged sizes from reaching the allocations.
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
  e.record.CopyText(EffectRecordFields::key, e.key);
  e.record.CopyText(EffectRecordFields::text, e.text);
  Lines custom;
  if (e.size2) {
    SplitLines(e.blob2.get(), e.size2, &custom);
    // The parameters must be set before the create call below, which has no argument for them, and
    // custom has to stay in scope until they are withdrawn.
    qorEffect_SetCustomParameters(custom.items, custom.count);
  }
  // A disabled record returns S_OK with kind 0: nothing is created and CompileBlock adds no
  // member.
  if (!e.record.Get(EffectRecordFields::disabled)) {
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

// Files an effect under its block by testing which range its kind falls in. The tests rely on the
// limits rising in the order kHitKinds, kControllerKinds, kFlyKinds, kFireKinds, kUserKinds,
// kUserKindsEnd. A kind outside the ranges of its block is not added.
void AddToBlock(uint32_t blockKind, uint32_t kind, const char* key, bool* controllerSet) {
  switch (blockKind) {
    case QORDATABASE_HITBLOCK:
      if (kind < kHitKinds) qorEffect_AddHitEffectGamma(key);
      else if (kind < kControllerKinds) qorEffect_AddHitEffectHit(key);
      break;
    case QORDATABASE_TFLYBLOCK:
      if (kind >= kControllerKinds && kind < kFlyKinds) {
        // A block takes one controller. The first one found is set and later ones are passed over;
        // the flag lives in CompileBlock, so it covers the members of one block.
        if (!*controllerSet) qorEffect_SetTFlyBlockController(key);
        *controllerSet = true;
      } else if (kind >= kFlyKinds && kind < kFireKinds) {
        qorEffect_AddTFlyEffect(key);
      }
      break;
    case QORDATABASE_FIREBLOCK:
      if (kind < kHitKinds) qorEffect_AddFireEffectGamma(key);
      else if (kind >= kFireKinds && kind < kUserKinds) qorEffect_AddFireEffectFire(key);
      break;
    default:
      if (kind >= kUserKinds && kind < kUserKindsEnd) qorEffect_AddUserEffectUser(key);
  }
}

}  // namespace

// Reads one block record and replays it into the effects module: Begin, creation of the members in
// stored order, End. S_OK also comes back when the file cannot be opened or the module refuses the
// block; E_FAIL means bad arguments, an unknown key or an unreadable record. Callers may have the
// handle open already, so its position is saved and put back.
HRESULT CompileBlock(const char* key, uint32_t kind) {
  DatabaseState& st = State();
  if (!st.initialized || !key || kind > QORDATABASE_USERBLOCK) return E_FAIL;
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
    // The members are created between this call and its End, and the whole pair sits inside the
    // Begin and End of the block, so the Add calls run while the block is open.
    qorEffect_BeginEffectsCreation();
    // A count outside 0..60 would read past the record's keys.
    int count = block.keyCount < 0 ? 0 : block.keyCount > kMaxBlockKeys ? kMaxBlockKeys : block.keyCount;
    bool controllerSet = false;
    // A member that fails to read closes the shared file. The loop then stops, but the creation
    // and the block are still ended, with the members added so far.
    for (int i = 0; i < count && State().shared.file; ++i) {
      char member[9];
      std::memcpy(member, block.keys[i], 8);
      member[8] = 0;
      uint32_t memberKind = 0;
      CompileEffectRecord(member, kind, &memberKind);
      // Kind 0 covers a missing, disabled or unreadable member.
      if (memberKind) AddToBlock(kind, memberKind, member, &controllerSet);
    }
    qorEffect_EndEffectsCreation();
    kEnd[kind](nullptr);
  }
  // A member may have closed the handle, and a closed one has no position to restore.
  if (State().shared.file) SharedReader().Seek(position);
  CloseShared(opened);
  return S_OK;
}

}  // namespace qordb

HRESULT qorDatabase_CompileEffectBlock(const char* key, int32_t kind) {
  // Tested before the cast, because -1 would turn into 4294967295 as unsigned.
  if (kind < 0) return E_FAIL;
  return qordb::CompileBlock(key, uint32_t(kind));
}
