#include "song_render.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>

#include "mixer.h"
#include "sequencer.h"
#include "song_format.h"

namespace {

// The loop counter is 16 bits wide: a larger count is never reached.
constexpr int32_t kMostLoops = 0xFFFF;

int LoopsForFade(int32_t loops) { return loops < 0 || loops > kMostLoops ? -1 : loops; }

int64_t MsAtSample(uint64_t sample) { return static_cast<int64_t>(sample * 1000 / kOpmRate); }

void* BankOf(const SongRead& song) { return song.pdx.empty() ? nullptr : const_cast<uint8_t*>(song.pdx.data()); }

// The plug-in's start of a song, call by call: start, total volume, PCM8 flag,
// play, channel mask. (Its length measurement in between touches no instance, so
// it is not repeated here.)
bool StartAsPlugin(DriverInstance& d, const SongRead& song, const RenderSettings& settings) {
  const int bankBytes = static_cast<int>(song.pdx.size());
  if (DriverStart(d, settings.sampleRate, static_cast<int>(song.mdx.size()), bankBytes) != kStartOk) return false;
  DriverTotalVolume(d, static_cast<int>(settings.totalVolume * 256.0 / 100.0));
  if (volatile unsigned char* pcm8 = DriverGetWork(d, kWorkSelectPcm8Flag)) *pcm8 = settings.pcm8 != 0 ? 1 : 0;
  void* mdx = const_cast<uint8_t*>(song.mdx.data());
  DriverPlay(d, mdx, song.mdxDataLength + 8, BankOf(song), song.pdx.empty() ? 0 : song.pdxDataLength);
  SetWorkChannelMask(d, static_cast<uint16_t>(settings.channelMask & 0xFFFF));
  return true;
}

// What started the fade that began in the block just rendered: our time limit, the
// loops, or else the song's own fade command.
SongEnd FadeCause(DriverInstance& d, const RenderSettings& settings, bool limitArmed, int64_t limitFrame) {
  if (limitArmed && static_cast<int64_t>(d.mixer.fadeStart) == limitFrame) return SongEnd::kTimeLimit;
  const int loops = LoopsForFade(settings.loops);
  return loops >= 0 && WorkLoopCounter(d) >= loops ? SongEnd::kLoops : SongEnd::kSongEnd;
}

}  // namespace

int64_t TimeLimitFrame(const RenderSettings& settings) {
  const int64_t limitMs = static_cast<int64_t>(settings.maxMinutes) * 60000;
  return limitMs <= 0 ? 0 : limitMs * settings.sampleRate / 1000;
}

RenderOutcome RenderSong(DriverInstance& d, const SongRead& song, const RenderSettings& settings,
                         const FrameSink& sink) {
  RenderOutcome outcome;
  if (!StartAsPlugin(d, song, settings)) {
    DriverEnd(d);
    return outcome;
  }
  outcome.started = true;
  DriverFadeAfterLoops(d, LoopsForFade(settings.loops), settings.fadeTime);
  const int64_t limitFrame = TimeLimitFrame(settings);
  bool limitArmed = false;
  // After the song's own end the plug-in writes the block it was in and one more.
  int blocksAfterEnd = -1;
  std::array<int16_t, 2 * kRenderBlockFrames> block;

  for (;;) {
    const uint64_t first = d.resampler.outFrame;
    const bool wasFading = d.mixer.fading;
    if (!limitArmed && limitFrame < static_cast<int64_t>(first) + kRenderBlockFrames) {
      // Ignored when a fade runs already, as the plug-in's request would be.
      MixerStartFade(d.mixer, std::max<uint64_t>(first, static_cast<uint64_t>(limitFrame)), settings.fadeTime, d.rate);
      limitArmed = true;
    }
    DriverGetPcm(d, block.data(), kRenderBlockFrames);
    if (!wasFading && d.mixer.fading) outcome.end = FadeCause(d, settings, limitArmed, limitFrame);
    int frames = kRenderBlockFrames;
    bool last = false;
    if (blocksAfterEnd >= 0) {
      last = blocksAfterEnd-- == 0;
    } else if (WorkEndFlag(d) != 0) {
      if (MixerFadeOver(d.mixer, d.resampler.outFrame)) {
        // Nothing but silence follows a finished fade: the file ends with it.
        const uint64_t fadeEnd = d.mixer.fadeStart + d.mixer.fadeFrames;
        frames = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(fadeEnd - first), 0, frames));
        last = true;
      } else {
        blocksAfterEnd = 0;
      }
    }
    if (frames > 0 && !sink.write(sink.context, block.data(), frames)) {
      outcome.end = SongEnd::kStopped;
      break;
    }
    outcome.frames += frames;
    if (last) break;
  }
  if (d.mixer.fading) outcome.fadeStartFrame = static_cast<int64_t>(d.mixer.fadeStart);
  DriverRequest(d, kRequestStop, 0);
  DriverEnd(d);
  return outcome;
}

bool SongPlayable(const SongRead& song, SongLayout& layout) {
  return ParseSongBuffer(song.mdx.data(), song.mdxDataLength + 8, layout) == SongError::kNone;
}

PlayLength MeasureRender(const SongRead& song, const RenderSettings& settings) {
  PlayLength length;
  SongLayout layout;
  if (!SongPlayable(song, layout)) return length;
  try {
    length.lengthMs = DriverMeasurePlayTime(song.mdx.data(), song.mdxDataLength + 8, settings.loops, 1);
    Sequencer seq;
    SequencerInit(seq, layout.size);

    const int loops = LoopsForFade(settings.loops);
    const MeasureResult ours =
        MeasureSong(seq, layout, loops < 0 ? std::numeric_limits<int>::max() : loops, loops >= 0, settings.fadeTime);
    const bool ownFade = seq.fadeRequest >= 0;
    const int64_t endMs = MsAtSample(ours.endSample);
    const int64_t limitMs = std::max<int64_t>(static_cast<int64_t>(settings.maxMinutes) * 60000, 0);
    int fadeSpeed = settings.fadeTime;
    if (endMs >= limitMs) {
      length.end = SongEnd::kTimeLimit;
      length.fadeStartMs = limitMs;
    } else if (ours.fades) {
      length.end = ownFade ? SongEnd::kSongEnd : SongEnd::kLoops;
      length.fadeStartMs = endMs;
      fadeSpeed = ours.fadeSpeed;
    }
    length.playsMs = length.fadeStartMs >= 0 ? length.fadeStartMs + FadeMs(fadeSpeed) : endMs;
  } catch (const std::bad_alloc&) {
    return PlayLength{};
  }
  return length;
}
