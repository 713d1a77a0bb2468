#pragma once
// A module's frame clock: the tick of its last frame, the frame's time in
// milliseconds and in seconds, the module's rule for a short and a long gap,
// and a restart. The world, the vehicles, the vehicle objects, the effects,
// the terrain (and its water's noise and underwater effects, each counting
// from its own last step), the sky dome and the GUI each hold one, read the
// platform tick once a frame, and each names its rule where it holds its
// clock; the models, whose objects each keep the tick of their own last
// step, hold the rule and the restart for them all (ObjectClocks). The world
// restarts them all through one path where it did not run (from a pause to
// its resume, from a stop to its start, a load); every other gap is a frame,
// stepped as the clock's rule gives it.
#include <cstdint>

namespace qorutils {

// What a clock steps for the time since its last frame (milliseconds, the
// difference of two wrapping ticks).
struct FrameRule {
  // What a frame longer than longestMs steps.
  enum class LongGap {
    kLongest,  // longestMs: a long frame is clamped
    kNothing,  // 0: a long frame moves nothing
  };
  uint32_t shortestMs = 0;           // a shorter gap is no frame yet: nothing steps, the last tick stays
  uint32_t longestMs = UINT32_MAX;   // the longest frame stepped as it came
  LongGap longGap = LongGap::kLongest;

  // What a gap of `gap` ms steps (shorter gaps than shortestMs aside).
  constexpr uint32_t Steps(uint32_t gap) const {
    return gap <= longestMs ? gap : longGap == LongGap::kLongest ? longestMs : 0;
  }
  // Every gap stepped as it came, however long.
  static constexpr FrameRule Whole() { return FrameRule{}; }
  // Frames up to `longest` ms stepped as they came, a longer one as `longest`.
  static constexpr FrameRule ClampedTo(uint32_t longest) { return FrameRule{0, longest, LongGap::kLongest}; }
  // Frames up to `longest` ms stepped as they came, a longer one as 0.
  static constexpr FrameRule NothingOver(uint32_t longest) { return FrameRule{0, longest, LongGap::kNothing}; }
  // The same rule, with gaps under `shortest` ms taken as no frame yet.
  constexpr FrameRule SkippingUnder(uint32_t shortest) const { return FrameRule{shortest, longestMs, longGap}; }
};

class FrameClock {
 public:
  explicit constexpr FrameClock(FrameRule rule) : rule_(rule) {}

  uint32_t lastTick = 0;  // the tick (ms) of the last frame stepped; 0 at load
  uint32_t ms = 0;        // the last frame's step in milliseconds
  float seconds = 0;      // the same in seconds
  bool overLongest = false;  // the last frame was longer than the rule's longest

  // A frame at the tick `now`: steps the time since the last frame as the
  // rule gives it and keeps `now` as the last frame's tick. False, with
  // nothing changed, for a gap shorter than the rule's shortest frame.
  bool Step(uint32_t now) {
    const uint32_t gap = now - lastTick;
    if (gap < rule_.shortestMs) return false;
    lastTick = now;
    ms = rule_.Steps(gap);
    overLongest = gap > rule_.longestMs;
    seconds = float(ms) / 1000.0f;
    return true;
  }
  // The next frame counts from the tick `from` rather than from the last
  // frame: the time between is not stepped.
  void Restart(uint32_t from) { lastTick = from; }
  // The time since the last frame was not the module's (a pause, a load):
  // the next frame, at the tick `now`, steps as long as the last one did.
  // Gives the tick the clock counts from, for the module's other clocks.
  uint32_t RestartFrameBefore(uint32_t now) {
    Restart(now - ms);
    return lastTick;
  }
  // As at load: no last frame (tick 0), nothing stepped.
  void Reset() { lastTick = 0, ms = 0, seconds = 0, overLongest = false; }

  const FrameRule& Rule() const { return rule_; }

 private:
  FrameRule rule_;
};

// The clocks of a module's objects, each of which keeps the tick of its own
// last step (0 before the first): one rule for them all, and one restart. An
// object that last stepped before a restart counts from the restart's tick;
// one that stepped since, or never did, from its own.
class ObjectClocks {
 public:
  explicit constexpr ObjectClocks(FrameRule rule) : rule_(rule) {}

  // The step, in milliseconds as the rule gives it, of an object whose last
  // step was at *lastTick, at the tick `now`; *lastTick becomes `now`.
  uint32_t Step(uint32_t now, uint32_t* lastTick) {
    uint32_t gap = now - *lastTick;
    if (restarted_) {
      const uint32_t sinceRestart = now - from_;
      // A restart older than the longest frame changes no step; one older
      // than half the tick's range could no longer be told from a newer.
      if (sinceRestart > rule_.longestMs || sinceRestart > UINT32_MAX / 2)
        restarted_ = false;
      else if (*lastTick != 0 && gap > sinceRestart)
        gap = sinceRestart;
    }
    *lastTick = now;
    return rule_.Steps(gap);
  }
  // Every object that last stepped before the tick `from` counts from it.
  void Restart(uint32_t from) { restarted_ = true, from_ = from; }
  // As at load: no restart.
  void Reset() { restarted_ = false, from_ = 0; }

  const FrameRule& Rule() const { return rule_; }

 private:
  FrameRule rule_;
  bool restarted_ = false;
  uint32_t from_ = 0;
};

}  // namespace qorutils
