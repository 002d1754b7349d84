// The end rule every player of a song follows (the decode thread, quellon-play's
// expected length, quellon-render): its three edges, the loops, the time limit
// and the driver's end, each one step either side.
#include <gtest/gtest.h>

#include "host/play_rules.h"

namespace {

struct Reading {
  bool ended;
  uint32_t loops;
  int64_t positionMs;
  int reads = 0;  // what the rule asked for, one bit each: end flag, loops, position
};
bool Ended(void* context) {
  auto* r = static_cast<Reading*>(context);
  r->reads |= 1;
  return r->ended;
}
uint32_t Loops(void* context) {
  auto* r = static_cast<Reading*>(context);
  r->reads |= 2;
  return r->loops;
}
int64_t Position(void* context) {
  auto* r = static_cast<Reading*>(context);
  r->reads |= 4;
  return r->positionMs;
}

struct EdgeCase {
  const char* what;
  EndState state;
  bool ended;
  uint32_t loopsPlayed;
  int64_t positionMs;
  int32_t loops;
  int32_t qtime;
  EndState expected;
};

TEST(PlayRules, TheEndRuleAtItsThreeEdges) {
  const EdgeCase cases[] = {
      {"one loop short", EndState::kPlaying, false, 2, 0, 3, 2, EndState::kPlaying},
      {"the loops reached", EndState::kPlaying, false, 3, 0, 3, 2, EndState::kFading},
      {"a negative Loop is never reached", EndState::kPlaying, false, 0xFFFF, 0, -1, 2, EndState::kPlaying},
      {"at the time limit", EndState::kPlaying, false, 0, 120000, 3, 2, EndState::kPlaying},
      {"past the time limit", EndState::kPlaying, false, 0, 120001, 3, 2, EndState::kFading},
      {"a negative Qtime has passed at the start", EndState::kPlaying, false, 0, 0, 3, -1, EndState::kFading},
      {"a huge Qtime does not overflow", EndState::kPlaying, false, 0, INT64_C(1) << 40, 3, INT32_MAX,
       EndState::kPlaying},
      {"a fade keeps running", EndState::kFading, false, 9, 999999, 3, 2, EndState::kFading},
      {"the driver's end while playing", EndState::kPlaying, true, 0, 0, 3, 2, EndState::kFinished},
      {"the driver's end while fading", EndState::kFading, true, 3, 0, 3, 2, EndState::kFinished},
  };
  for (const EdgeCase& c : cases) {
    Reading reading{c.ended, c.loopsPlayed, c.positionMs};
    const EndProbe probe{&reading, Ended, Loops, Position};
    EXPECT_EQ(NextEndState(c.state, probe, c.loops, c.qtime), c.expected) << c.what;
  }
}

// The decode thread's probe asks the output module for the position; the rule
// asks only as far as it needs, as the plug-in always has.
TEST(PlayRules, ReadsOnlyWhatItNeeds) {
  Reading ended{true, 0, 0};
  NextEndState(EndState::kPlaying, EndProbe{&ended, Ended, Loops, Position}, 3, 2);
  EXPECT_EQ(ended.reads, 1);
  Reading looped{false, 3, 0};
  NextEndState(EndState::kPlaying, EndProbe{&looped, Ended, Loops, Position}, 3, 2);
  EXPECT_EQ(looped.reads, 3);
  Reading playing{false, 0, 0};
  NextEndState(EndState::kPlaying, EndProbe{&playing, Ended, Loops, Position}, 3, 2);
  EXPECT_EQ(playing.reads, 7);
}

}  // namespace
