#include "play_length.h"

#include "host/play_rules.h"

namespace {

// The end rule's probe for a song that plays on: no driver end and no loop yet
// (the measured length counts the loops), the position the plug-in counts.
struct Position {
  int64_t blockMs;
  int64_t blocks;
};
bool NeverEnded(void*) { return false; }
uint32_t NoLoops(void*) { return 0; }
int64_t PositionMs(void* context) {
  const auto* at = static_cast<const Position*>(context);
  return at->blocks * at->blockMs;
}

}  // namespace

ExpectedPlay ExpectedPlayLength(int64_t measuredMs, const EndSettings& settings) {
  ExpectedPlay play;
  play.ms = measuredMs;
  const int64_t rate = settings.sampleRate;
  if (measuredMs < 0 || rate <= 0) return play;
  Position at{BlockMs(settings.sampleRate), 0};
  if (at.blockMs <= 0) return play;

  // The blocks before the one the rule starts the fade at. Once the position has
  // passed the song's length, the song ends by itself first.
  const EndProbe probe{&at, NeverEnded, NoLoops, PositionMs};
  constexpr int32_t kNoLoopLimit = -1;
  while (NextEndState(EndState::kPlaying, probe, kNoLoopLimit, settings.qtime) == EndState::kPlaying) {
    if (PositionMs(&at) > measuredMs) return play;
    ++at.blocks;
  }
  const int64_t fadeEndFrame = at.blocks * kBlockFrames + int64_t{FadeLengthMs(settings.fadeTime)} * rate / 1000;
  const int64_t blocks = (fadeEndFrame + kBlockFrames - 1) / kBlockFrames + 1;
  const int64_t limitedMs = blocks * kBlockFrames * 1000 / rate;
  if (limitedMs < measuredMs) {
    play.ms = limitedMs;
    play.end = PlayEnd::kTimeLimit;
  }
  return play;
}
