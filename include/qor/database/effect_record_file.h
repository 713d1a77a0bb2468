#pragma once
// The effect records of the vehicle database file (vehicles_file.h): 312
// bytes each, followed in the file by blob 1 and blob 2. The first fields
// are every kind's (its kind, key and text, the disabled flag, the blob
// sizes); the 4-byte words between them mean what the record's kind says.
// This header names every kind and, for each kind, every word it reads,
// once: the database reads the records through these names and a vehicle
// editor, the tools and the tests write them through the same names.
//
//   0    u32       kind (EffectRecordClass)
//   4    char[8]   key (EffectKey), the effect's name in the effects module
//   12   char[64]  text, bytes 12 to 75: texture file, model file, weapon
//                  name or user effect name by kind. These kinds read
//                  words in its place and have no text (a text written
//                  there overwrites them):
//     12 to 28       PSFly: its numbers
//     32, 36, 48     ConstTFlyControl, NoiseTFlyControl, MortarTFlyControl
//                    (the flight controllers): spin, gravity, bounce damping
//   76 to 144      parameters, by kind
//   148  u32       disabled: non-zero records create nothing
//   152  u32       option bits (kinds SuperPS2Hit and PSUser)
//   156 to 256     further parameters, by kind; kind SuperPS2Hit reads a
//                  char[104] model file there instead (bytes 156 to 259)
//   260  u32       size of blob 1
//   264  u32       size of blob 2
//   268  44 bytes  not read
//
// Blob 1 holds the parameter lines of the custom kinds or the colour keys of
// kind PSUser; blob 2, when present, parameter lines for the effects module.
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace qordb {

constexpr uint32_t kEffectRecordSize = 312;

// ---------------------------------------------------------------- the kinds

// The kind of an effect record. Each kind belongs to a family whose first
// kind is also the bit a block kind looks its members up by.
enum class EffectRecordClass : uint32_t {
  // Screen colour (below 256).
  GBrightness = 16,
  GContrast = 17,
  GGamma = 18,
  GReverse = 19,
  GMagnify = 20,
  CustomGamma = 21,
  // Hit effects (256 to 511).
  FlareHit = 256,
  GroundHit = 257,
  SmokeHit = 258,
  PSHit = 259,
  SphereHit = 260,
  TRingHit = 261,
  TSpotHit = 262,
  TLightHit = 263,
  SuperPSHit = 264,
  CustomHit = 265,
  UserHit = 266,
  SuperPS2Hit = 267,
  // Flight controllers (512 to 1023).
  ConstTFlyControl = 512,
  NoiseTFlyControl = 513,
  MortarTFlyControl = 514,
  CustomTFlyController = 515,
  // Fly effects (1024 to 2047).
  FlareFly = 1024,
  PSFly = 1025,
  VolumeFly = 1026,
  SpecFly = 1027,
  TailFly = 1028,
  LightFly = 1029,
  TraceFly = 1030,
  ModelFly = 1031,
  TailSegFly = 1032,
  CustomFly = 1033,
  Model2Fly = 1034,
  // Fire effects (2048 to 4095).
  SpecialFire = 2048,
  FlareFire = 2049,
  TLightFire = 2050,
  CustomFire = 2051,
  // User effects (4096 to 8191).
  FlareUser = 4096,
  ConeUser = 4097,
  PSUser = 4098,
  CustomUser = 4099,
};

// The families: each from its first kind up to the next family's first.
constexpr uint32_t kHitKinds = 256;
constexpr uint32_t kControllerKinds = 512;
constexpr uint32_t kFlyKinds = 1024;
constexpr uint32_t kFireKinds = 2048;
constexpr uint32_t kUserKinds = 4096;
constexpr uint32_t kUserKindsEnd = 8192;

// ---------------------------------------------------------------- the fields

// A 4-byte word of a record at its offset, read as T.
template <class T>
struct EffectWord {
  uint32_t at;
};
using U32Word = EffectWord<uint32_t>;
using I32Word = EffectWord<int32_t>;
using F32Word = EffectWord<float>;

// A group of bits of a u32 word: (word >> shift) & mask.
struct EffectBits {
  U32Word word;
  uint32_t shift, mask;
};

// Switch bits of a u32 word, read in place: word & mask.
struct EffectFlag {
  U32Word word;
  uint32_t mask;
};

// A text field of size bytes at its offset (terminated only when shorter).
struct EffectText {
  uint32_t at, size;
};

// Every kind's fields.
struct EffectRecordFields {
  static constexpr U32Word kind{0};
  static constexpr EffectText key{4, 8};
  static constexpr EffectText text{12, 64};
  static constexpr U32Word disabled{148};
  static constexpr U32Word blob1Size{260};
  static constexpr U32Word blob2Size{264};
  // The words most kinds read as their life, size, colour (ARGB) and flags
  // (the kinds' own lists below say which do).
  static constexpr U32Word lifeMs{76};
  static constexpr F32Word size{80};
  static constexpr U32Word colour{84};
  static constexpr U32Word flags{88};
};

// GBrightness, GContrast, GGamma, GReverse and GMagnify.
struct ScreenColourRecord {
  static constexpr F32Word r{80}, g{92}, b{96};
  static constexpr U32Word totalMs{76}, fadeInMs{128}, fadeOutMs{132};
};

// FlareHit, TRingHit and TLightHit (text: the texture).
struct FlareHitRecord {
  static constexpr U32Word lifeMs{76}, colour{84}, flags{88};
  static constexpr F32Word size{80};
};
using TRingHitRecord = FlareHitRecord;
using TLightHitRecord = FlareHitRecord;

struct GroundHitRecord {
  static constexpr U32Word lifeMs{76}, colour{84}, flags{88};
  static constexpr F32Word size{80};
  static constexpr I32Word sizeVariancePercent{136};
};

struct SmokeHitRecord {
  static constexpr U32Word lifeMs{76}, colour{84}, flags{88};
  static constexpr F32Word halfWidth{92}, halfHeight{96}, riseSpeed{80}, endScale{104};
  static constexpr I32Word fadeInPercent{100};
};

struct PSHitRecord {
  static constexpr U32Word lifeMs{76}, fadeInMs{128}, fadeOutMs{132}, colour{84}, flags{88};
  static constexpr I32Word count{100}, sizeVariancePercent{136}, speedVariancePercent{140}, spinVariancePercent{144};
  static constexpr F32Word normalOffset{108}, startRadius{112}, width{92}, height{96}, polarAngle{116},
      polarSpread{120}, speed{80}, spinSpeed{124}, growth{104};
};

struct SphereHitRecord {
  static constexpr U32Word lifeMs{76}, colour{84}, flags{88};
  static constexpr F32Word startSize{92}, endSize{80}, uRepeat{100}, vRepeat{104};
  static constexpr I32Word segments{96};
};

struct TSpotHitRecord {
  static constexpr U32Word lifeMs{76}, fadeOutMs{132}, colour{84}, flags{88};
  static constexpr F32Word size{80};
};

// Text: the weapon the launches fire.
struct SuperPSHitRecord {
  static constexpr I32Word count{100};
  static constexpr F32Word normalOffset{108}, startRadius{112}, polarAngle{116}, polarSpread{120};
  static constexpr U32Word flags{88};
};

// Text: the user effect it starts.
struct UserHitRecord {
  static constexpr U32Word delayMs{184}, lifeMs{76}, flags{88};
  static constexpr F32Word normalOffset{96};
};

// Text: the weapon the launches fire.
struct SuperPS2HitRecord {
  static constexpr U32Word options{152}, flags{88};
  static constexpr EffectText model{156, 104};
  static constexpr EffectBits mode{options, 4, 3};  // 0 and 1 are defined
};

// The flight controllers' spin, gravity and bounce damping lie in the text
// field's place.
struct ConstTFlyControlRecord {
  static constexpr U32Word lifeMs{76}, accelMs{84}, flags{88};
  static constexpr F32Word speed{80}, spin{32}, radius{188};
};

struct NoiseTFlyControlRecord {
  static constexpr U32Word lifeMs{76}, accelMs{84}, intervalMs{92}, flags{88};
  static constexpr F32Word speed{80}, deviation{96}, spin{32}, radius{188};
};

struct MortarTFlyControlRecord {
  static constexpr U32Word lifeMs{76}, flags{88};
  static constexpr F32Word elevationDegrees{124}, speed{80}, gravity{36}, bounceDamping{48}, spin{32}, radius{188};
  static constexpr I32Word speedVariancePercent{140}, lifeVariancePercent{136};
};

struct FlareFlyRecord {
  static constexpr F32Word size{80}, spinFactor{124}, viewExponent{104};
  static constexpr I32Word sizeVariancePercent{136};
  static constexpr U32Word colour{84}, flags{88};
};

// Numbers in the text field's place.
struct PSFlyRecord {
  static constexpr F32Word particleSpeed{12};
  static constexpr I32Word spriteRow{16}, spriteColumn{20};
  static constexpr U32Word middleColour{24}, endColour{28};
  static constexpr U32Word particleLifeMs{76}, emitIntervalMs{92}, fadeInMs{128}, fadeOutMs{132}, trailPoolSize{100},
      startColour{84}, flags{88};
  static constexpr F32Word particleSize{80}, elevation{116}, elevationSpread{120}, spinSpeed{124}, growth{104};
  static constexpr I32Word sizeVariancePercent{136}, speedVariancePercent{140}, spinVariancePercent{144};
};

struct VolumeFlyRecord {
  static constexpr F32Word radiusSize{80}, lengthSize{92};
  static constexpr U32Word colour{84}, flags{88};
};

struct SpecFlyRecord {
  static constexpr F32Word size{80}, frontLength{92}, backLength{96}, viewExponent{104};
  static constexpr U32Word colour{84}, flags{88};
};

struct TailFlyRecord {
  static constexpr F32Word sampleDistance{92}, width{80}, repeatLength{104}, scrollSpeed{116};
  static constexpr I32Word pointCount{96}, middleKeyPercent{100};
  static constexpr U32Word startColour{84}, middleColour{108}, endColour{112}, flags{88};
};

struct LightFlyRecord {
  static constexpr F32Word size{80};
  static constexpr U32Word colour{84}, flags{88};
};

struct TraceFlyRecord {
  static constexpr F32Word repeatLength{80};
  static constexpr U32Word colour{84}, flags{88};
};

// Text: the model.
struct ModelFlyRecord {
  static constexpr U32Word growTimeMs{128}, flags{88};
};

struct TailSegFlyRecord {
  static constexpr F32Word textureLength{108}, length{96}, width{92}, viewExponent{104};
  static constexpr I32Word backSharePercent{100};
  static constexpr U32Word colour{84}, flags{88};
};

// Text: the model.
struct Model2FlyRecord {
  static constexpr U32Word switches{232}, flags{88};
  static constexpr EffectFlag prelit{switches, 1}, random{switches, 2};
  static constexpr F32Word angularVelocity{124};
  static constexpr I32Word angularVariancePercent{144};
};

struct SpecialFireRecord {
  static constexpr F32Word width1{92}, width2{96}, length{112}, exponent{104};
  static constexpr I32Word lengthVariancePercent{136};
  static constexpr U32Word lifeMs{76}, fadeOutMs{132}, colour{84}, flags{88};
};

struct FlareFireRecord {
  static constexpr F32Word size{80}, exponent{104};
  static constexpr U32Word lifeMs{76}, fadeOutMs{132}, colour{84}, flags{88};
};

struct TLightFireRecord {
  static constexpr F32Word size{80};
  static constexpr U32Word lifeMs{76}, fadeOutMs{132}, colour{84}, flags{88};
};

struct FlareUserRecord {
  static constexpr F32Word size{80}, exponent{104};
  static constexpr U32Word colour{84}, fadeOffMs{128}, fadeOnMs{132}, flags{88};
  static constexpr I32Word minLevelPercent{192}, maxLevelPercent{200};
};

struct ConeUserRecord {
  static constexpr F32Word baseRadius{80}, topRadius{112}, aspect{120}, height{92}, uRepeat{100}, vTop{104},
      uSpeedOff{124}, uSpeedOn{212}, vSpeedOff{116}, vSpeedOn{216};
  static constexpr I32Word segments{96}, minLevelPercent{192}, maxLevelPercent{200};
  static constexpr U32Word baseColour{84}, topColour{108}, fadeOffMs{128}, fadeOnMs{132}, flags{88};
};

// The configurable particle user effect: its emitter and particle kinds in
// the option bits, each with its own words; blob 1 holds the colour keys
// when the colour-key bits are set.
struct PSUserRecord {
  static constexpr U32Word options{152}, switches{232};
  static constexpr EffectBits emitter{options, 0, 3};       // emitter - 1
  static constexpr EffectBits particles{options, 2, 3};     // particle kind - 1
  static constexpr EffectFlag colourKeys{options, 48};      // non-zero: blob 1 holds colour keys
  static constexpr EffectBits volumeShape{options, 6, 3};   // volume shape - 1
  static constexpr EffectBits volumeSpread{options, 8, 3};  // the volume's spread flag
  static constexpr EffectFlag randomRotation{switches, 1}, deflector{switches, 2}, randomStart{switches, 4},
      randomOrder{switches, 8};
  // The spray emitter's words (polar and azimuth angles in degrees).
  static constexpr U32Word sprayPolar{116}, sprayPolarSpread{120}, sprayAzimuth{236}, sprayAzimuthSpread{240},
      sprayStartDistance{112};
  // The plane emitter's.
  static constexpr U32Word planeWidth{92}, planeDepth{96};
  // The volume emitter's.
  static constexpr U32Word volumeWidth{108}, volumeDepth{92}, volumeHeight{96}, volumeAxisX{212}, volumeAxisY{216},
      volumeAxisZ{220}, volumeSpreadDegrees{224};
  // Sprite particles' cell of the shared sprite texture (textured particles
  // take the text as their texture).
  static constexpr U32Word spriteRow{160}, spriteColumn{164};
  static constexpr I32Word rows{168}, columns{172}, frameRate{176}, frameRateVariance{244};
  static constexpr U32Word interval{184};
  static constexpr I32Word intervalVariance{196}, burstCount{192}, burstVariance{200};
  static constexpr U32Word life{76};
  static constexpr I32Word lifeVariance{204};
  static constexpr F32Word gravity{104};  // the acceleration is (0, -gravity, 0)
  static constexpr I32Word bouncePercent{228};
  static constexpr F32Word size{80};
  static constexpr I32Word sizeVariance{136}, frictionH{180}, frictionV{256};
  static constexpr U32Word colour{84};
  static constexpr F32Word speed{188}, spin{124};
  static constexpr I32Word speedVariance{208}, spinVariance{144}, poolSize{100};
  static constexpr U32Word fadeInMs{128}, fadeOutMs{132};
  static constexpr I32Word startSizePercent{248}, endSizePercent{252}, inheritancePercent{156};
  static constexpr U32Word flags{88};
};

// A colour key of kind PSUser in blob 1: a position 0 to 255 in the
// particle's life and an ARGB colour.
constexpr uint32_t kColourKeySize = 8;
struct ColourKeyRecord {
  int32_t position = 0;
  uint32_t colour = 0;
};
template <class IO, class R>
constexpr void ColourKeyFields(IO& io, R& r) {
  io.i32(r.position), io.u32(r.colour);
}

// ---------------------------------------------------------------- the record

// An effect record, read and written through the fields above.
struct EffectRecord {
  uint8_t bytes[kEffectRecordSize] = {};

  template <class T>
  T Get(EffectWord<T> field) const {
    const uint8_t* p = bytes + field.at;
    uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    T v;
    std::memcpy(&v, &w, 4);
    return v;
  }
  uint32_t Get(EffectBits field) const { return (Get(field.word) >> field.shift) & field.mask; }
  uint32_t Get(EffectFlag field) const { return Get(field.word) & field.mask; }
  template <class T>
  void Set(EffectWord<T> field, std::type_identity_t<T> v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    for (int i = 0; i < 4; ++i) bytes[field.at + i] = uint8_t(w >> (8 * i));
  }
  // The field's bytes (not terminated when full).
  const char* Text(EffectText field) const { return reinterpret_cast<const char*>(bytes + field.at); }
  // Copies text into the field, zero-filled; cut at size - 1 unless full is
  // true, which lets a key fill the field without its zero.
  void SetText(EffectText field, const char* text, bool full = false) {
    char* p = reinterpret_cast<char*>(bytes + field.at);
    std::memset(p, 0, field.size);
    if (!text) return;
    size_t length = std::strlen(text);
    size_t room = full ? field.size : field.size - 1;
    std::memcpy(p, text, length < room ? length : room);
  }
  // Copies the field into out (field.size + 1 bytes), terminated.
  void CopyText(EffectText field, char* out) const {
    std::memcpy(out, bytes + field.at, field.size);
    out[field.size] = 0;
  }

  uint32_t Kind() const { return Get(EffectRecordFields::kind); }
  uint32_t Blob1Size() const { return Get(EffectRecordFields::blob1Size); }
  uint32_t Blob2Size() const { return Get(EffectRecordFields::blob2Size); }
};

}  // namespace qordb
