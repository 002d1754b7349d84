#include "play_length.h"

namespace {

constexpr int64_t kBlockFrames = 4096;
constexpr int32_t kMostFadeSpeed = 255;

}  // namespace

int64_t DriverFadeMs(int32_t fadeTime) {
  const int64_t speed = fadeTime < 0 ? 0 : fadeTime > kMostFadeSpeed ? kMostFadeSpeed : fadeTime;
  return 256 * (speed + 1);
}

ExpectedPlay ExpectedPlayLength(int64_t measuredMs, const EndSettings& settings) {
  ExpectedPlay play;
  play.ms = measuredMs;
  const int64_t rate = settings.sampleRate;
  if (measuredMs < 0 || rate <= 0) return play;
  const int64_t pluginBlockMs = kBlockFrames * 1000 / rate;  // whole ms, as the plug-in counts
  if (pluginBlockMs <= 0) return play;

  const int64_t limitMs = static_cast<int64_t>(settings.qtime) * 60000;
  const int64_t blocksBeforeFade = limitMs < 0 ? 0 : limitMs / pluginBlockMs + 1;
  const int64_t fadeEndFrame = blocksBeforeFade * kBlockFrames + DriverFadeMs(settings.fadeTime) * rate / 1000;
  const int64_t blocks = (fadeEndFrame + kBlockFrames - 1) / kBlockFrames + 1;
  const int64_t limitedMs = blocks * kBlockFrames * 1000 / rate;
  if (limitedMs < measuredMs) {
    play.ms = limitedMs;
    play.end = PlayEnd::kTimeLimit;
  }
  return play;
}
