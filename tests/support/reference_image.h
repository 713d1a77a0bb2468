#pragma once
// Whole-scene pictures compared with reference PNGs under tests/data/.
//
// A test reads its frame back and calls MatchesReference. When a change to a
// picture is intended, regenerate the references with
//
//   bash scripts/update-references.sh [PATTERN]
//
// which builds the whole tree and runs the tests with QOR_UPDATE_REFERENCES=1:
// they write the PNGs into the source tree instead of comparing (commit them
// with the reason in the message).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qortest {

// The back buffer, top row first, as 0xAARRGGBB words (alpha forced to 255).
std::vector<uint32_t> ReadFrame(int width, int height);

// Passes when at most maxBadFraction of the pixels differ from the reference
// tests/data/<name>.png by more than tolerance in any colour channel. With
// QOR_UPDATE_REFERENCES=1 it writes the reference and passes. On a mismatch
// the frame is written beside the build as <name>.actual.png for a look.
::testing::AssertionResult MatchesReference(const std::string& name, int width, int height,
                                            const std::vector<uint32_t>& argb, int tolerance = 8,
                                            double maxBadFraction = 0.002);

}  // namespace qortest
