#pragma once
// Seeded mutations of a reader's input, for the mutation loops of the bad-input
// tests: bit flips, interesting words, runs of random bytes, truncation, and a
// chunk removed or repeated. Every loop runs a short count by default;
// QOR_FUZZ_ITERATIONS runs it longer and QOR_FUZZ_SEED picks another seed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace qortest {

// A whole number from the environment, or fallback when it is unset or not a number.
inline unsigned long EnvNumber(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  return end && *end == 0 ? value : fallback;
}

// The loop's length and seed: QOR_FUZZ_ITERATIONS and QOR_FUZZ_SEED, else the
// loop's own defaults.
struct FuzzRun {
  unsigned long iterations;
  uint32_t seed;
  unsigned long usual;  // the loop's own count
  // For SCOPED_TRACE: how to run the loop again with the same mutants.
  std::string Trace() const { return "QOR_FUZZ_SEED=" + std::to_string(seed); }
  // Whether the loop ran at least its own count of mutants. Each mutant is
  // checked at any count; what a loop says of all its mutants together (some
  // read and some refused, a share of lines that reached a command) holds only
  // over that many, and is checked only then.
  bool Tallied() const { return iterations >= usual; }
};

inline FuzzRun FuzzSettings(unsigned long iterations, uint32_t seed) {
  return {EnvNumber("QOR_FUZZ_ITERATIONS", iterations), uint32_t(EnvNumber("QOR_FUZZ_SEED", seed)), iterations};
}

enum class Mutation { kBitFlips, kInterestingWord, kRandomBytes, kTruncation, kChunkRemoval, kChunkRepetition };
constexpr int kMutationKinds = 6;

// Values that sit on the edges readers check: zero, one, signs, powers of two
// around the sizes, all bits set.
inline uint32_t InterestingWord(std::mt19937& random) {
  static const uint32_t kWords[] = {0,          1,          2,           3,           4,          7,
                                    8,          15,         16,          31,          32,         63,
                                    64,         127,        128,         255,         256,        512,
                                    1000,       1024,       4096,        0x7FFF,      0x8000,     0xFFFF,
                                    0x10000,    0x7FFFFFF0, 0x7FFFFFFF,  0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFEu,
                                    0xFFFFFFFFu};
  return kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
}

// One mutation of the given kind, aimed at the bytes in from..to (to at most
// the size). Truncation and the chunk kinds change the size.
inline void Mutate(std::vector<uint8_t>& b, size_t from, size_t to, Mutation kind, std::mt19937& random) {
  if (to > b.size()) to = b.size();
  if (from >= to) {
    b.push_back(uint8_t(random()));  // nothing to aim at: grow by one byte
    return;
  }
  std::uniform_int_distribution<size_t> where(from, to - 1);
  switch (kind) {
    case Mutation::kBitFlips: {
      const int flips = 1 + int(random() % 8);
      for (int k = 0; k < flips; ++k) b[where(random)] ^= uint8_t(1u << (random() % 8));
      break;
    }
    case Mutation::kInterestingWord: {
      // Little-endian, one, two or four bytes wide, often on a word boundary.
      const size_t width = size_t(1) << (random() % 3);
      size_t at = where(random);
      if (random() % 2) at &= ~(width - 1);
      const uint32_t v = InterestingWord(random) + (random() % 4 == 0 ? uint32_t(random() % 3) - 1 : 0);
      for (size_t k = 0; k < width && at + k < b.size(); ++k) b[at + k] = uint8_t(v >> (8 * k));
      break;
    }
    case Mutation::kRandomBytes: {
      const size_t at = where(random), length = 1 + random() % 32;
      for (size_t k = at; k < b.size() && k < at + length; ++k) b[k] = uint8_t(random());
      break;
    }
    case Mutation::kTruncation: b.resize(where(random)); break;
    case Mutation::kChunkRemoval: {
      const size_t at = where(random);
      const size_t length = std::min<size_t>(b.size() - at, 1 + random() % 64);
      b.erase(b.begin() + long(at), b.begin() + long(at + length));
      break;
    }
    case Mutation::kChunkRepetition: {
      const size_t at = where(random);
      const size_t length = std::min<size_t>(b.size() - at, 1 + random() % 64);
      const std::vector<uint8_t> chunk(b.begin() + long(at), b.begin() + long(at + length));
      for (unsigned times = 1 + random() % 3; times > 0; --times) b.insert(b.begin() + long(at), chunk.begin(), chunk.end());
      break;
    }
  }
}

// One to three mutations of random kinds over the whole input.
inline void MutateAny(std::vector<uint8_t>& b, std::mt19937& random) {
  for (int n = 1 + int(random() % 3); n > 0; --n)
    Mutate(b, 0, b.size(), Mutation(random() % kMutationKinds), random);
}

inline void MutateAny(std::string& text, std::mt19937& random) {
  std::vector<uint8_t> b(text.begin(), text.end());
  MutateAny(b, random);
  text.assign(b.begin(), b.end());
}

}  // namespace qortest
