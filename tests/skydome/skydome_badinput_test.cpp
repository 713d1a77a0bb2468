// Damaged sky dome data: refused with E_FAIL and a message, nothing half made,
// the current sky dome untouched.
#include <cstring>

#include "qor/kernel/console.h"
#include "qor/kernel/console_test.h"
#include "skydome/skydome_test_util.h"
#include "support/mutation.h"

using namespace skytest;

namespace {

// Settings offsets of the counts and their capacities.
struct CountField {
  const char* name;
  uint32_t offset;
  int32_t capacity;
};
// Offsets count from the start of the settings block, which lies 16 bytes into the file, so users
// of the table add 16. Each capacity is the largest count meant to pass; for ColorKeys 17 must
// already be refused.
const CountField kCounts[] = {
    {"ColorKeys", 68, 16}, {"Screens", 84, 4},  {"Skies", 88, 1},   {"Clouds", 92, 8},
    {"Fogs", 96, 6},       {"Bodies", 100, 8},  {"Luminaries", 104, 4}, {"HorizonPieces", 108, 32},
    {"Earths", 112, 1},    {"Flares", 116, 100}, {"Boxes", 128, 1},
};

// The offset is from the start of the file, not of the settings. Nothing checks the range, so the
// caller keeps offset + 4 within bytes.
void Put(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
}

// Record boundaries of the full sky's data, in file order.
std::vector<size_t> Boundaries(const std::vector<uint8_t>& bytes) {
  auto get = [&](size_t off) {
    int32_t v;
    std::memcpy(&v, bytes.data() + 16 + off, 4);
    return size_t(v);
  };
  // The first 16 bytes, then 1024 bytes of settings: 16 + 1024 = 1040, where the first record
  // starts.
  std::vector<size_t> ends = {0, 16, 1040};
  // Adds one end per record, each counted from the one before, so the calls below must keep the
  // file's order, which is not that of the settings offsets. With 65 dome vertices of 48 bytes the
  // first run ends at 1040 + 3120 = 4160.
  auto add = [&](size_t count, size_t size) {
    for (size_t i = 0; i < count; ++i) ends.push_back(ends.back() + size);
  };
  add(get(12), 48);   // dome vertices
  add(get(36), 48);   // ground vertices
  add(get(84), 512);  // screens
  add(get(88), 512);  // sky
  add(get(128), 768); // box
  add(get(92), 512);  // clouds
  add(get(112), 512); // earth
  add(get(96), 512);  // fog
  add(get(100), 768); // bodies
  add(get(108), 768); // horizon pieces
  add(get(104), 768); // luminaries
  add(get(68), 20);   // colour keys
  add(get(116), 28);  // flares
  return ends;
}

class SkyDomeBadInput : public SkyDomeTest {
 protected:
  void SetUp() override {
    SkyDomeTest::SetUp();
    if (HasFatalFailure()) return;
    BuildFullSky();
    good_ = WriteCurrent(scratch, "good.sky");
    qorSkyDomeTest_CurrentSettings(before_);
  }

  // Reads bytes as sky dome data; checks the refusal leaves everything as it was.
  void ExpectRefused(const std::vector<uint8_t>& bytes, const std::string& what) {
    SCOPED_TRACE(what);
    const std::string path = scratch.Path("bad.sky");
    WriteBytes(path, bytes);
    // A marker other than null, so that a refusal which clears or sets the handle shows up.
    void* h = reinterpret_cast<void*>(0x5);
    EXPECT_EQ(ReadHandle(path, &h), E_FAIL);
    EXPECT_EQ(h, reinterpret_cast<void*>(0x5));
    const std::string text = qorConsoleTest_Text();
    // Only the last 300 characters are searched, so a message further back does not count. Shorter
    // text is taken whole, as size() - 300 would wrap round in size_t.
    const std::string tail = text.substr(text.size() > 300 ? text.size() - 300 : 0);
    EXPECT_NE(tail.find("sky dome data refused"), std::string::npos) << tail;
    uint8_t after[1024];
    qorSkyDomeTest_CurrentSettings(after);
    EXPECT_EQ(std::memcmp(before_, after, sizeof(after)), 0);
  }

  std::vector<uint8_t> good_;
  uint8_t before_[1024];
};

TEST_F(SkyDomeBadInput, EachCountPastItsCapacityIsRefused) {
  for (const CountField& c : kCounts) {
    for (int32_t value : {c.capacity + 1, -1, 0x7FFFFFFF}) {
      std::vector<uint8_t> bytes = good_;
      Put(bytes, 16 + c.offset, value);
      ExpectRefused(bytes, std::string(c.name) + "=" + std::to_string(value));
    }
  }
}

TEST_F(SkyDomeBadInput, VertexCountsThatDoNotMatchTheGeometryAreRefused) {
  // The good sky has 16 segments by 4 rings and one more vertex, 65, for dome and ground alike;
  // hence 66 is one too many and 64 one too few.
  const struct {
    const char* name;
    uint32_t offset;
    int32_t value;
  } cases[] = {
      {"DomeCountOneMore", 12, 16 * 4 + 2},  {"DomeCountNegative", 12, -48},
      {"DomeSegmentsHuge", 16, 0x40000000}, {"DomeRingsNegative", 20, -4},
      {"GroundCountOneLess", 36, 16 * 4},   {"GroundSegmentsZero", 28, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = good_;
    Put(bytes, 16 + c.offset, c.value);
    ExpectRefused(bytes, c.name);
  }
}

TEST_F(SkyDomeBadInput, TruncationAtEveryRecordBoundaryIsRefused) {
  const std::vector<size_t> ends = Boundaries(good_);
  ASSERT_EQ(ends.back(), good_.size());
  // The last end is left out as a cut, since it is the whole file. For the first two stretches the
  // cuts are 0, 1, 15 and 16, 17, 1039.
  for (size_t i = 0; i + 1 < ends.size(); ++i) {
    // Cut at the boundary and one byte into the record that follows it.
    for (size_t cut : {ends[i], ends[i] + 1, ends[i + 1] - 1}) {
      std::vector<uint8_t> bytes(good_.begin(), good_.begin() + long(cut));
      ExpectRefused(bytes, "cut at " + std::to_string(cut));
    }
  }
}

TEST_F(SkyDomeBadInput, WrongTagIsRefused) {
  std::vector<uint8_t> bytes = good_;
  bytes[0] = 'X';
  ExpectRefused(bytes, "tag");
}

TEST_F(SkyDomeBadInput, FlareTextureWithoutItsZeroIsCutAtTheFieldEnd) {
  std::vector<uint8_t> bytes = good_;
  std::memset(bytes.data() + 16 + 156, 'f', 256);
  const std::string path = scratch.Path("name.sky");
  WriteBytes(path, bytes);
  void* h = nullptr;
  ASSERT_EQ(ReadHandle(path, &h), S_OK);
  // The settings read below are those of the current sky dome, so the file must be selected first;
  // closing the handle afterwards does not take them away.
  ASSERT_EQ(qorSkyDome_SelectSkyDome(h), S_OK);
  qorSkyDome_CloseHandle(h);
  uint8_t settings[1024];
  qorSkyDomeTest_CurrentSettings(settings);
  EXPECT_EQ(settings[156 + 254], 'f');
  EXPECT_EQ(settings[156 + 255], 0);
}

// The module's own 15-bit generator, seeded for a repeatable run.
struct Lcg {
  uint32_t state;
  int Next() {
    // Unsigned arithmetic wraps at 32 bits, and the result is bits 16 to 30, so 0 to 32767. From
    // state 0 the next state is 2531011 and the result 38.
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 0x7FFF);
  }
};

TEST_F(SkyDomeBadInput, SeededMutationsNeverCrashOrHalfSelect) {
  const qortest::FuzzRun run = qortest::FuzzSettings(400, 21);
  SCOPED_TRACE(run.Trace());
  Lcg rng{run.seed};
  const std::string path = scratch.Path("mutant.sky");
  int refused = 0, accepted = 0;
  for (int round = 0; round < int(run.iterations); ++round) {
    std::vector<uint8_t> bytes = good_;
    switch (round % 3) {
      case 0:  // truncation
        bytes.resize(size_t(rng.Next()) % bytes.size());
        break;
      case 1:  // bit flips
        for (int k = 0; k < 1 + rng.Next() % 8; ++k) {
          // Two 15-bit draws are joined, as one alone would reach only the first 32768 bytes.
          const size_t at = size_t(rng.Next() * 32768 + rng.Next()) % bytes.size();
          bytes[at] ^= uint8_t(1u << (rng.Next() % 8));
        }
        break;
      default: {  // a large or negative value in one settings field
        // 103 fields of four bytes cover settings 0 to 411, up to the end of the flare texture
        // name at 156 + 256 = 412.
        const size_t field = 16 + size_t(rng.Next() % 103) * 4;
        const int32_t values[] = {0x7FFFFFFF, -1, 1 << 20, 65537, 33};
        Put(bytes, field, values[rng.Next() % 5]);
        break;
      }
    }
    WriteBytes(path, bytes);
    void* h = nullptr;
    if (SUCCEEDED(ReadHandle(path, &h))) {
      ++accepted;
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(qorSkyDome_SelectSkyDome(h), S_OK);
      qorSkyDome_CloseHandle(h);
    } else {
      ++refused;
      EXPECT_EQ(h, nullptr);
    }
  }
  if (run.Tallied()) {
    // Every third round truncates, 134 of 400, so asking for more than 100 refusals leaves some
    // room.
    EXPECT_GT(refused, int(run.iterations / 4));
    EXPECT_GT(accepted, 0);
  }
}

}  // namespace
