/*
 * Renders a song through a driver instance and measures how long playing it would last. RenderSong
 * starts the song the plug-in's way with callbacks bound to the instance, then loops over fixed
 * blocks. In each block it advances the end rule, arms the time-limit fade when its frame falls in
 * the coming block, renders, and records what began any new fade. It also trims the block once a
 * finished fade ends, then hands the frames to the sink, until the rule or the sink stops it.
 * MeasureRender and MeasureLoop instead walk a sequencer over the parsed song, without rendering.
 */
#include "song_render.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>

#include "mixer.h"
#include "sequencer.h"
#include "song/song_start.h"
#include "song_format.h"

namespace {

// The loop counter is 16 bits wide: a larger count is never reached.
constexpr int32_t kMostLoops = 0xFFFF;

// Negative or above 0xFFFF loops become -1, meaning no loop limit; 2 stays 2.
int LoopsForFade(int32_t loops) { return loops < 0 || loops > kMostLoops ? -1 : loops; }

// Counts samples at the OPM rate, not the render rate; multiplying before dividing keeps fractions
// of a second.
int64_t MsAtSample(uint64_t sample) { return static_cast<int64_t>(sample * 1000 / kOpmRate); }

// ---- The plug-in's start of a song, on an engine instance -----------------------------
// (Its length measurement touches no instance, so it is not repeated here.)

bool Start(void* context, const SongStartSettings& settings, uint32_t songBufferBytes, uint32_t bankBufferBytes) {
  return DriverStart(*static_cast<DriverInstance*>(context), settings.sampleRate, static_cast<int>(songBufferBytes),
                     static_cast<int>(bankBufferBytes)) == kStartOk;
}
void TotalVolume(void* context, int volume) { DriverTotalVolume(*static_cast<DriverInstance*>(context), volume); }
volatile unsigned char* Pcm8Flag(void* context) {
  return DriverGetWork(*static_cast<DriverInstance*>(context), kWorkSelectPcm8Flag);
}
void Play(void* context, void* song, uint32_t songBytes, void* bank, uint32_t bankBytes) {
  DriverPlay(*static_cast<DriverInstance*>(context), song, songBytes, bank, bankBytes);
}
void ChannelMask(void* context, uint16_t mask) { SetWorkChannelMask(*static_cast<DriverInstance*>(context), mask); }

bool StartAsPlugin(DriverInstance& d, const SongRead& song, const RenderSettings& settings) {
  const SongStartCalls calls{&d, Start, TotalVolume, Pcm8Flag, nullptr, Play, ChannelMask};
  SongStartSettings start{};
  start.sampleRate = settings.sampleRate;
  start.totalVolume = settings.totalVolume;
  start.pcm8 = settings.pcm8;
  start.channelMask = settings.channelMask;
  // A song without a bank passes a null bank pointer rather than the empty buffer's address.
  const bool haveBank = !song.pdx.empty();
  const DriverBuffers buffers{const_cast<uint8_t*>(song.mdx.data()),
                              static_cast<uint32_t>(song.mdx.size()),
                              song.mdxDataLength,
                              haveBank ? const_cast<uint8_t*>(song.pdx.data()) : nullptr,
                              static_cast<uint32_t>(song.pdx.size()),
                              song.pdxDataLength};
  return StartSongInDriver(calls, start, buffers);
}

// What the end rule reads of an engine instance: its end flag, its loop counter
// and the position of the frames rendered.
bool DriverEnded(void* context) { return WorkEndFlag(*static_cast<DriverInstance*>(context)) != 0; }
uint32_t LoopsPlayed(void* context) { return WorkLoopCounter(*static_cast<DriverInstance*>(context)); }
int64_t PositionMs(void* context) {
  const DriverInstance& d = *static_cast<DriverInstance*>(context);
  // outFrame counts output frames at the render rate, so 88200 frames at 44100 Hz give 2000 ms; a
  // rate of 0 gives 0.
  return d.rate > 0 ? static_cast<int64_t>(d.resampler.outFrame * 1000 / static_cast<uint64_t>(d.rate)) : 0;
}

// What started the fade that began in the block just rendered: our time limit, the
// loops, or else the song's own fade command.
SongEnd FadeCause(DriverInstance& d, const RenderSettings& settings, bool limitArmed, int64_t limitFrame) {
  // The limit counts as the cause only when the fade starts exactly on the limit frame; failing
  // that, a loop counter at the loops means kLoops, else the song started it.
  if (limitArmed && static_cast<int64_t>(d.mixer.fadeStart) == limitFrame) return SongEnd::kTimeLimit;
  return LoopsReached(WorkLoopCounter(d), LoopsForFade(settings.loops)) ? SongEnd::kLoops : SongEnd::kSongEnd;
}

}  // namespace

int64_t TimeLimitFrame(const RenderSettings& settings) {
  const int64_t limitMs = TimeLimitMs(settings.maxMinutes);
  // A limit of 0 ms or less gives frame 0; otherwise ms are scaled to the render rate, so 180000
  // ms at 44100 Hz give frame 7938000.
  return limitMs <= 0 ? 0 : limitMs * settings.sampleRate / 1000;
}

RenderOutcome RenderSong(DriverInstance& d, const SongRead& song, const RenderSettings& settings,
                         const FrameSink& sink) {
  RenderOutcome outcome;
  if (!StartAsPlugin(d, song, settings)) {
    // The instance is ended on failure too; the outcome stays not started with zero frames.
    DriverEnd(d);
    return outcome;
  }
  outcome.started = true;
  DriverFadeAfterLoops(d, LoopsForFade(settings.loops), settings.fadeTime);
  const int64_t limitFrame = TimeLimitFrame(settings);
  bool limitArmed = false;
  // The end rule's fade is placed at the exact frame instead (above and below); the
  // rule says when the song has finished: the block after the driver's end is the last.
  const EndProbe probe{&d, DriverEnded, LoopsPlayed, PositionMs};
  EndState state = EndState::kPlaying;
  std::array<int16_t, 2 * kBlockFrames> block;

  for (;;) {
    state = NextEndState(state, probe, LoopsForFade(settings.loops), settings.maxMinutes);
    bool last = state == EndState::kFinished;
    const uint64_t first = d.resampler.outFrame;
    const bool wasFading = d.mixer.fading;
    // This arms the limit once, in the block that holds its frame (limit L < first +
    // kBlockFrames). The fade starts at the later of L and the block's first frame, so a limit
    // already passed starts at once.
    if (!limitArmed && limitFrame < static_cast<int64_t>(first) + kBlockFrames) {
      // Ignored when a fade runs already, as the plug-in's request would be.
      MixerStartFade(d.mixer, std::max<uint64_t>(first, static_cast<uint64_t>(limitFrame)), settings.fadeTime, d.rate);
      limitArmed = true;
    }
    DriverGetPcm(d, block.data(), kBlockFrames);
    // A fade is attributed once, in the block where `fading` turns on.
    if (!wasFading && d.mixer.fading) outcome.end = FadeCause(d, settings, limitArmed, limitFrame);
    int frames = kBlockFrames;
    // A block is cut only after the driver has ended and the fade is over. fadeEnd minus first is
    // clamped to 0..kBlockFrames, so a fade that ended before this block writes none of it.
    if (!last && WorkEndFlag(d) != 0 && MixerFadeOver(d.mixer, d.resampler.outFrame)) {
      // Nothing but silence follows a finished fade: the file ends with it.
      const uint64_t fadeEnd = d.mixer.fadeStart + d.mixer.fadeFrames;
      frames = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(fadeEnd - first), 0, frames));
      last = true;
    }
    // A block cut to 0 frames skips the sink; when the sink refuses, the render stops as kStopped
    // and those frames are not counted.
    if (frames > 0 && !sink.Write(sink.context, block.data(), frames)) {
      outcome.end = SongEnd::kStopped;
      break;
    }
    outcome.frames += frames;
    if (last) break;
  }
  // The fade start is reported whatever began the fade: our limit, the loops or the song.
  if (d.mixer.fading) outcome.fadeStartFrame = static_cast<int64_t>(d.mixer.fadeStart);
  DriverRequest(d, kRequestStop, 0);
  DriverEnd(d);
  return outcome;
}

bool SongPlayable(const SongRead& song, SongLayout& layout) {
  return ParseSongBuffer(song.mdx.data(), SongBufferBytes(song.mdxDataLength), layout) == SongError::kNone;
}

PlayLength MeasureRender(const SongRead& song, const RenderSettings& settings) {
  PlayLength length;
  SongLayout layout;
  if (!SongPlayable(song, layout)) return length;
  try {
    // lengthMs is the driver's own measure with the Loop setting; the sequencer walk below decides
    // the fade and playsMs.
    length.lengthMs = DriverMeasurePlayTime(song.mdx.data(), SongBufferBytes(song.mdxDataLength), settings.loops, 1);
    Sequencer seq;
    SequencerInit(seq, layout.size);

    const int loops = LoopsForFade(settings.loops);
    const MeasureResult ours =
        MeasureSong(seq, layout, loops < 0 ? std::numeric_limits<int>::max() : loops, loops >= 0, settings.fadeTime);
    const bool ownFade = seq.fadeRequest >= 0;
    const int64_t endMs = MsAtSample(ours.endSample);
    const int64_t limitMs = std::max<int64_t>(TimeLimitMs(settings.maxMinutes), 0);
    int fadeSpeed = settings.fadeTime;
    // The limit wins when the walk ends at or past it: an end at 300000 ms with a 180000 ms limit
    // fades at 180000 ms.
    if (endMs >= limitMs) {
      length.end = SongEnd::kTimeLimit;
      length.fadeStartMs = limitMs;
    } else if (ours.fades) {
      // A fade counts as the song's own when the sequencer saw a fade request, otherwise as the
      // loops'. Either way it takes the walk's fade speed.
      length.end = ownFade ? SongEnd::kSongEnd : SongEnd::kLoops;
      length.fadeStartMs = endMs;
      fadeSpeed = ours.fadeSpeed;
    }
    // With a fade, the render lasts from the fade start through the fade's length; without one, it
    // runs to the walk's end.
    length.playsMs = length.fadeStartMs >= 0 ? length.fadeStartMs + FadeLengthMs(fadeSpeed) : endMs;
  } catch (const std::bad_alloc&) {
    // Running out of memory gives all -1, as for a song the driver cannot read.
    return PlayLength{};
  }
  return length;
}

LoopTimes MeasureLoop(const SongRead& song) {
  LoopTimes times;
  SongLayout layout;
  if (!SongPlayable(song, layout)) return times;
  try {
    Sequencer seq;
    SequencerInit(seq, layout.size);
    const SongLoop loop = FindSongLoop(seq, layout);
    // A song that does not loop keeps both values at -1; a loop whose length is not positive keeps
    // only its length at -1.
    if (!loop.loops) return times;
    times.startMs = MsAtSample(loop.startSample);
    if (loop.lengthSamples > 0) times.lengthMs = MsAtSample(loop.lengthSamples);
  } catch (const std::bad_alloc&) {
    return LoopTimes{};
  }
  return times;
}
