/*
 * Implements the driver's entry points over one DriverInstance that holds a sequencer, the FM
 * chip, the PCM tracks, two resamplers and a mixer. DriverGetPcm works in blocks. ProduceInput
 * renders chip samples in pieces that never cross a sequencer tick, writing FM into one resampler
 * and PCM into the other at the same input indices. Both buses are then resampled, and the mixer
 * applies volume and fade. The work area's end flag, loop counter and channel mask are shared with
 * the host through relaxed atomic accesses. DriverStart must come before DriverPlay, and
 * DriverPlay before any sound; until then output is silence.
 */
#include "driver.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Views the work-area field at byte `offset` as an atomic T, so each store or load is one access
// of its width while the host may read the area through DriverGetWork; std::atomic_ref needs the
// field aligned for T.
template <typename T>
std::atomic_ref<T> WorkField(DriverInstance& d, size_t offset) {
  return std::atomic_ref<T>(*reinterpret_cast<T*>(d.work + offset));
}

void SetEndFlag(DriverInstance& d, uint8_t v) {
  WorkField<uint8_t>(d, kWorkEndFlag).store(v, std::memory_order_relaxed);
}
void SetLoopCounter(DriverInstance& d, uint16_t v) {
  WorkField<uint16_t>(d, kWorkLoopCounter).store(v, std::memory_order_relaxed);
}

// The sequencer reports events through plain function pointers and a void context; each forwarder
// recovers the instance and passes the event on to the chip or the PCM tracks.
void ForwardFm(void* c, uint8_t reg, uint8_t value) { OpmWrite(static_cast<DriverInstance*>(c)->chip, reg, value); }
void ForwardPcmNote(void* c, int ch, int sample) { PcmNote(static_cast<DriverInstance*>(c)->pcm, ch, sample); }
void ForwardPcmVolume(void* c, int ch, uint8_t v) { PcmVolume(static_cast<DriverInstance*>(c)->pcm, ch, v); }
void ForwardPcmPan(void* c, int ch, uint8_t pan) { PcmPan(static_cast<DriverInstance*>(c)->pcm, ch, pan); }
void ForwardPcmRate(void* c, int ch, uint8_t rate) { PcmRate(static_cast<DriverInstance*>(c)->pcm, ch, rate); }

// The returned callbacks carry a pointer to `d`, so the instance must stay at its address while
// the sequencer uses them.
SequencerOutput Outputs(DriverInstance& d) {
  SequencerOutput out;
  out.context = &d;
  out.OnFmWrite = ForwardFm;
  out.OnPcmNote = ForwardPcmNote;
  out.OnPcmVolume = ForwardPcmVolume;
  out.OnPcmPan = ForwardPcmPan;
  out.OnPcmRate = ForwardPcmRate;
  return out;
}

// The first output frame at or after a chip sample.
uint64_t FrameAtSample(const DriverInstance& d, uint64_t sample) {
  // Rounds sample·stepDen/stepNum up; for example, stepNum 3, stepDen 2 and sample 4 give (8 + 2)
  // / 3 = 3.
  const uint64_t x = sample * d.resampler.stepDen;  // stepDen <= 192 000: no overflow for centuries
  return (x + d.resampler.stepNum - 1) / d.resampler.stepNum;
}

int PcmVoices(const DriverInstance& d) { return DriverPcmVoices(d.song.trackCount, d.pcm8Flag); }

// Returns the chip, PCM tracks, resamplers, stems and mixer to their starting state and starts the
// sequencer from the beginning. The mixer is rebuilt from defaults, which drops any fade, but the
// host's total volume carries over. The loop-counted fade reverts to none, so callers set it after
// this.
void Restart(DriverInstance& d) {
  OpmReset(d.chip);
  PcmTracksReset(d.pcm, d.bank, PcmVoices(d));
  ResamplerReset(d.resampler);
  ResamplerReset(d.pcmResampler);
  if (d.stems != nullptr) StemTapsReset(*d.stems);
  const int volume = d.mixer.totalVolume;
  d.mixer = Mixer{};
  d.mixer.totalVolume = volume;
  d.autoFadeLoops = 0;
  d.autoFadeSpeed = kDefaultFadeSpeed;
  d.autoFadeWaitsForCall = false;
  d.autoFadeDue = false;
  SetLoopCounter(d, 0);
  SetEndFlag(d, 0);
  SequencerStart(d.seq, d.song, Outputs(d), d.loopReference);
  d.playing = true;
}

// Runs one tick and publishes its results. The loop count is truncated to 16 bits for the work
// area, and fades start at the output frame of the tick's chip sample.
void Tick(DriverInstance& d) {
  Sequencer& seq = d.seq;
  SequencerTick(seq);
  SetLoopCounter(d, static_cast<uint16_t>(seq.loops));
  const uint64_t frame = FrameAtSample(d, seq.tickSample);
  if (seq.fadeRequest >= 0) {
    MixerStartFade(d.mixer, frame, seq.fadeRequest, d.rate);
    seq.fadeRequest = -1;
  }
  // MixerStartFade does nothing while a fade runs, so the fade starts only once even though this
  // check passes on every later tick. With the wait flag set, the fade is only marked due, for
  // StartDueFade.
  if (d.autoFadeLoops > 0 && seq.loops >= static_cast<uint32_t>(d.autoFadeLoops)) {
    if (d.autoFadeWaitsForCall) d.autoFadeDue = true;
    else MixerStartFade(d.mixer, frame, d.autoFadeSpeed, d.rate);
  }
  if (SequencerDone(seq)) SetEndFlag(d, 1);
}

// A chip block goes whole into both buses.
static_assert(kOpmMaxBlock <= kResamplerMaxInput && kOpmMaxBlock <= kPcmMaxBlock);

// Renders chip samples (and runs the clocks due among them) until the
// resampler holds input up to `until`.
void ProduceInput(DriverInstance& d, int64_t until) {
  while (ResamplerInputHeld(d.resampler) < until) {
    // The tick runs before any sample at its position is rendered, so its register writes apply
    // from that sample on.
    if (d.chip.sample == d.seq.nextTickSample) Tick(d);
    const int64_t toTick = static_cast<int64_t>(d.seq.nextTickSample - d.chip.sample);
    const int64_t wanted = until - ResamplerInputHeld(d.resampler);
    // A piece stops at the chip's block limit, at what the resampler still needs, or at the next
    // tick. For example, with 300 samples wanted and a tick 40 samples away, 40 are rendered and
    // the next pass ticks first.
    const int n = static_cast<int>(std::min<int64_t>({kOpmMaxBlock, wanted, toTick}));
    // Read once per piece, so a host change applies from the next piece; the low byte goes to the
    // FM render, the high byte to the PCM render.
    const uint16_t mask = WorkChannelMask(d);
    int16_t *left, *right;
    ResamplerInputSpace(d.resampler, left, right);
    // With stems attached, StemTapsRender fills both buses itself; both resamplers are still
    // committed by the same count to stay in step.
    if (d.stems != nullptr) {
      int16_t *pcmLeft, *pcmRight;
      ResamplerInputSpace(d.pcmResampler, pcmLeft, pcmRight);
      StemTapsRender(*d.stems, d.chip, d.pcm, left, right, pcmLeft, pcmRight, n, mask);
      ResamplerCommit(d.resampler, n);
      ResamplerCommit(d.pcmResampler, n);
      continue;
    }
    OpmRender(d.chip, left, right, n, static_cast<uint8_t>(mask & 0xFF));
    ResamplerCommit(d.resampler, n);
    // The PCM bus runs in step: same chip samples, same input indices.
    ResamplerInputSpace(d.pcmResampler, left, right);
    PcmRender(d.pcm, left, right, n, static_cast<uint8_t>(mask >> 8));
    ResamplerCommit(d.pcmResampler, n);
  }
}

// Resamples the PCM bus for the next `frames` frames; false (and nothing
// computed) when every input they read is zero, which would give zeros.
bool RunPcm(DriverInstance& d, int frames) {
  // Skips the work when the PCM tracks have been quiet since a chip sample no later than the
  // earliest input these frames read; a negative input begin counts as 0.
  if (PcmQuietSince(d.pcm) <= static_cast<uint64_t>(std::max<int64_t>(0, ResamplerInputBegin(d.pcmResampler)))) {
    // Skipping still advances the PCM resampler, so it stays at the same output frame as the FM
    // one.
    ResamplerSkip(d.pcmResampler, frames);
    return false;
  }
  ResamplerRun(d.pcmResampler, d.pcmBlock, frames);
  return true;
}

// PlayAt's waiting fade, at the first frame of a call: a fade the host asked for
// in the meantime is already running and keeps its speed.
void StartDueFade(DriverInstance& d) {
  if (!d.autoFadeDue) return;
  d.autoFadeDue = false;
  MixerStartFade(d.mixer, d.resampler.outFrame, d.autoFadeSpeed, d.rate);
}

// Checked after each block, so the end flag rises at the first block boundary at or past the
// fade's last frame.
void CheckFadeEnd(DriverInstance& d) {
  if (MixerFadeOver(d.mixer, d.resampler.outFrame)) SetEndFlag(d, 1);
}

}  // namespace

// The copy includes the version text's terminating zero, which sizeof counts.
void DriverInit(DriverInstance& d) {
  std::memset(d.work, 0, sizeof d.work);
  d.pcm8Flag = 0;
  std::memcpy(d.version, kDriverVersionText, sizeof kDriverVersionText);
}

// The arguments are checked before anything changes, so a rejected call leaves a running instance
// as it was. Otherwise the old buffers are released first. An allocation failure is undone by
// DriverEnd and reported as kStartOutOfMemory.
int DriverStart(DriverInstance& d, int rate, int songBufferBytes, int bankBufferBytes) {
  if (rate < kMinOutputRate || rate > kMaxOutputRate) return kStartBadRate;
  if (songBufferBytes <= 0 || songBufferBytes > kMaxSongBufferBytes) return kStartBadSongBufferSize;
  if (bankBufferBytes < 0 || bankBufferBytes > kMaxBankBufferBytes) return kStartBadBankBufferSize;
  DriverEnd(d);
  try {
    d.songBytes.assign(static_cast<size_t>(songBufferBytes), 0);
    d.bankBytes.assign(static_cast<size_t>(bankBufferBytes), 0);
    SequencerInit(d.seq, static_cast<uint32_t>(songBufferBytes));
    if (!ResamplerInit(d.resampler, kOpmRate, rate)) return kStartBadRate;
    if (!ResamplerInitBand(d.pcmResampler, kOpmRate, rate, kPcmBusContentHz)) return kStartBadRate;
  } catch (const std::bad_alloc&) {
    DriverEnd(d);
    return kStartOutOfMemory;
  }
  d.rate = rate;
  d.started = true;
  d.playing = false;
  d.songOk = false;
  OpmReset(d.chip);
  // The instance starts with no bank and one PCM voice, and not playing, so DriverGetPcm gives
  // silence until DriverPlay.
  d.bank = PdxBank{nullptr, 0, 0};
  PcmTracksReset(d.pcm, d.bank, kPcmChannelsOneVoice);
  SetEndFlag(d, 0);
  SetLoopCounter(d, 0);
  return kStartOk;
}

// The vectors are swapped with empty ones so their memory is actually released. The work area, the
// PCM8 flag and the version text are left as they are.
void DriverEnd(DriverInstance& d) {
  d.started = false;
  d.playing = false;
  d.songOk = false;
  d.song = SongLayout{};
  d.seq.song = SongLayout{};
  std::vector<uint8_t>().swap(d.songBytes);
  d.bank = PdxBank{nullptr, 0, 0};
  PcmTracksReset(d.pcm, d.bank, kPcmChannelsOneVoice);  // no stream may point into the freed bank
  std::vector<uint8_t>().swap(d.bankBytes);
  std::vector<uint8_t>().swap(d.seq.repeatCounters);
  d.resampler = Resampler{};
  d.pcmResampler = Resampler{};
}

// The song and bank are cut to the buffer sizes chosen at DriverStart. A song that fails to parse
// leaves playing false, with the end flag set, so output is silence.
void DriverPlay(DriverInstance& d, const void* song, uint32_t songSize, const void* bank, uint32_t bankSize,
                const WalkLimits& loopAnalysis) {
  if (!d.started) return;
  d.playing = false;
  const uint32_t n = std::min<uint32_t>(songSize, static_cast<uint32_t>(d.songBytes.size()));
  if (song != nullptr && n > 0) std::memcpy(d.songBytes.data(), song, n);
  // A null bank gives size 0, and OpenPdxDriverBuffer then gets null and opens no bank.
  d.bankSize = bank != nullptr ? std::min<uint32_t>(bankSize, static_cast<uint32_t>(d.bankBytes.size())) : 0;
  if (d.bankSize > 0) std::memcpy(d.bankBytes.data(), bank, d.bankSize);
  // The bank as the plug-in frames it (10-byte header); anything unusable is no bank.
  const PdxOpenResult opened = OpenPdxDriverBuffer(d.bankSize > 0 ? d.bankBytes.data() : nullptr, d.bankSize);
  d.bank = opened.status == PdxOpenStatus::kOk ? opened.bank : PdxBank{nullptr, 0, 0};
  d.songOk = song != nullptr && ParseSongBuffer(d.songBytes.data(), n, d.song) == SongError::kNone;
  if (!d.songOk) {
    d.song = SongLayout{};
    SetLoopCounter(d, 0);
    SetEndFlag(d, 1);
    return;
  }
  // Found before Restart, which hands the loop reference to SequencerStart.
  d.loopReference = FindLoopReference(d.seq, d.song, loopAnalysis);
  Restart(d);
}

// Always reports `frames`. When not playing, the output and every tapped stem are zero-filled.
int DriverGetPcm(DriverInstance& d, int16_t* out, int frames) {
  if (out == nullptr || frames <= 0) return 0;
  if (!d.started || !d.playing) {
    std::memset(out, 0, sizeof(int16_t) * 2 * static_cast<size_t>(frames));
    for (int t = 0; d.stems != nullptr && t < kMaxTracks; ++t)
      if ((d.stems->tracks >> t) & 1)
        std::memset(d.stems->out[t], 0, sizeof(int16_t) * 2 * static_cast<size_t>(frames));
    return frames;
  }
  StartDueFade(d);
  for (int done = 0; done < frames;) {
    // At most kResamplerMaxFrames per pass, the capacity of mixBlock and pcmBlock as stereo pairs.
    const int n = std::min(frames - done, kResamplerMaxFrames);
    ProduceInput(d, ResamplerInputEnd(d.resampler, n));
    // Taken before ResamplerRun advances outFrame; the mixer places the fade gain by this frame.
    const uint64_t first = d.resampler.outFrame;
    ResamplerRun(d.resampler, d.mixBlock, n);
    const bool pcm = RunPcm(d, n);
    // A null PCM block tells the mixer that the PCM bus is silent for this pass.
    MixerRun(d.mixer, d.mixBlock, pcm ? d.pcmBlock : nullptr, out + 2 * done, n, first);
    if (d.stems != nullptr) StemTapsMix(*d.stems, d.mixer, d.mixBlock, pcm ? d.pcmBlock : nullptr, n, first, done);
    CheckFadeEnd(d);
    done += n;
  }
  return frames;
}

// A stop halts output at once, with no fade. A fade request while not playing is dropped, and one
// made during a fade keeps the running fade's speed.
void DriverRequest(DriverInstance& d, int32_t d0, int32_t d1) {
  if (!d.started) return;
  if (d0 == kRequestStop) {
    d.playing = false;
    SetEndFlag(d, 1);
  } else if (d0 == kRequestFadeOut) {
    if (d.playing) MixerStartFade(d.mixer, d.resampler.outFrame, d1, d.rate);
  }
}

// Restarts, then renders input up to the target frame while discarding output, so the chip and
// sequencer reach the state that playing from the start would have reached. For example, 1500 ms
// at 44100 Hz gives target 66150.
void DriverPlayAt(DriverInstance& d, uint32_t positionMs, int loops, int fadeOut) {
  if (!d.started || !d.songOk) return;
  Restart(d);
  if (fadeOut) {
    d.autoFadeWaitsForCall = true;
    // A count of 0 (negatives clamp to it) leaves the tick check off and marks the fade due at
    // once, so it starts at the first DriverGetPcm.
    d.autoFadeLoops = std::max(loops, 0);
    d.autoFadeDue = d.autoFadeLoops == 0;
  }
  const uint64_t target = uint64_t{positionMs} * static_cast<uint64_t>(d.rate) / 1000;
  while (d.resampler.outFrame < target) {
    const int n = static_cast<int>(std::min<uint64_t>(target - d.resampler.outFrame, kResamplerMaxFrames));
    ProduceInput(d, ResamplerInputEnd(d.resampler, n));
    // Input is still produced so ticks run, but both resamplers skip computing output.
    ResamplerSkip(d.resampler, n);
    ResamplerSkip(d.pcmResampler, n);
    if (d.stems != nullptr) StemTapsSkip(*d.stems, n);
    CheckFadeEnd(d);
  }
}

// A positive count is picked up by Tick at the tick that reaches it. The fade is only marked due
// if DriverPlayAt set the wait flag.
void DriverFadeAfterLoops(DriverInstance& d, int loops, int speed) {
  if (!d.started || !d.playing || loops < 0) return;
  d.autoFadeSpeed = speed;
  if (loops == 0) {
    MixerStartFade(d.mixer, d.resampler.outFrame, speed, d.rate);
    return;
  }
  d.autoFadeLoops = loops;
}

void DriverTotalVolume(DriverInstance& d, int volume) { d.mixer.totalVolume = std::clamp(volume, 0, kMaxTotalVolume); }

// The pointers point into the instance, so they stay valid for its life.
volatile unsigned char* DriverGetWork(DriverInstance& d, int which) {
  switch (which) {
    case kWorkSelectArea: return d.work;
    case kWorkSelectPcm8Flag: return &d.pcm8Flag;
    case kWorkSelectVersionText: return reinterpret_cast<unsigned char*>(d.version);
    default: return nullptr;
  }
}

// Works on a fresh sequencer, independent of any instance. It returns 0 for a song that fails to
// parse or on memory failure, and caps the result at UINT32_MAX. For example, an end at 3·kOpmRate
// samples gives 3000 ms plus any fade.
uint32_t DriverMeasurePlayTime(const void* song, uint32_t songSize, int loops, int fadeOut) {
  SongLayout layout;
  if (song == nullptr || ParseSongBuffer(static_cast<const uint8_t*>(song), songSize, layout) != SongError::kNone)
    return 0;
  try {
    Sequencer seq;
    SequencerInit(seq, layout.size);
    const MeasureResult r = MeasureSong(seq, layout, loops, fadeOut != 0, kDefaultFadeSpeed);
    const uint64_t ms = r.endSample * 1000 / kOpmRate + (r.fades ? FadeLengthMs(r.fadeSpeed) : 0);
    return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

uint8_t WorkEndFlag(DriverInstance& d) { return WorkField<uint8_t>(d, kWorkEndFlag).load(std::memory_order_relaxed); }
uint16_t WorkLoopCounter(DriverInstance& d) {
  return WorkField<uint16_t>(d, kWorkLoopCounter).load(std::memory_order_relaxed);
}
uint16_t WorkChannelMask(DriverInstance& d) {
  return WorkField<uint16_t>(d, kWorkChannelMask).load(std::memory_order_relaxed);
}
void SetWorkChannelMask(DriverInstance& d, uint16_t mask) {
  WorkField<uint16_t>(d, kWorkChannelMask).store(mask, std::memory_order_relaxed);
}

int DriverPcmVoices(int trackCount, uint8_t pcm8Flag) {
  return trackCount == kMaxTracks && pcm8Flag != 0 ? kPcmChannels : kPcmChannelsOneVoice;
}
