#include "driver.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

template <typename T>
std::atomic_ref<T> WorkField(DriverInstance& d, size_t offset) {
  return std::atomic_ref<T>(*reinterpret_cast<T*>(d.work + offset));
}

void SetEndFlag(DriverInstance& d, uint8_t v) { WorkField<uint8_t>(d, kWorkEndFlag).store(v, std::memory_order_relaxed); }
void SetLoopCounter(DriverInstance& d, uint16_t v) {
  WorkField<uint16_t>(d, kWorkLoopCounter).store(v, std::memory_order_relaxed);
}

void ForwardFm(void* c, uint8_t reg, uint8_t value) { OpmWrite(static_cast<DriverInstance*>(c)->chip, reg, value); }
void ForwardPcmNote(void* c, int ch, int sample) { PcmNote(static_cast<DriverInstance*>(c)->pcm, ch, sample); }
void ForwardPcmVolume(void* c, int ch, uint8_t v) { PcmVolume(static_cast<DriverInstance*>(c)->pcm, ch, v); }
void ForwardPcmPan(void* c, int ch, uint8_t pan) { PcmPan(static_cast<DriverInstance*>(c)->pcm, ch, pan); }
void ForwardPcmRate(void* c, int ch, uint8_t rate) { PcmRate(static_cast<DriverInstance*>(c)->pcm, ch, rate); }

SequencerOutput Outputs(DriverInstance& d) {
  SequencerOutput out;
  out.context = &d;
  out.write_fm = ForwardFm;
  out.pcm_note = ForwardPcmNote;
  out.pcm_volume = ForwardPcmVolume;
  out.pcm_pan = ForwardPcmPan;
  out.pcm_rate = ForwardPcmRate;
  return out;
}

// The first output frame at or after a chip sample.
uint64_t FrameAtSample(const DriverInstance& d, uint64_t sample) {
  const uint64_t x = sample * d.resampler.step_den;  // step_den <= 192 000: no overflow for centuries
  return (x + d.resampler.step_num - 1) / d.resampler.step_num;
}

// Eight PCM channels for a sixteen-track song with the flag on; else track P alone.
int PcmVoices(const DriverInstance& d) {
  const bool eight = d.song.track_count == kMaxTracks && d.pcm8_flag != 0;
  return eight ? kPcmChannels : kPcmChannelsOneVoice;
}

void Restart(DriverInstance& d) {
  OpmReset(d.chip);
  PcmTracksReset(d.pcm, d.bank, PcmVoices(d));
  ResamplerReset(d.resampler);
  ResamplerReset(d.pcm_resampler);
  const int volume = d.mixer.total_volume;
  d.mixer = Mixer{};
  d.mixer.total_volume = volume;
  d.auto_fade_loops = 0;
  d.auto_fade_speed = kDefaultFadeSpeed;
  SetLoopCounter(d, 0);
  SetEndFlag(d, 0);
  SequencerStart(d.seq, d.song, Outputs(d), d.loop_reference);
  d.playing = true;
}

void Tick(DriverInstance& d) {
  Sequencer& seq = d.seq;
  SequencerTick(seq);
  SetLoopCounter(d, static_cast<uint16_t>(seq.loops));
  const uint64_t frame = FrameAtSample(d, seq.tick_sample);
  if (seq.fade_request >= 0) {
    MixerStartFade(d.mixer, frame, seq.fade_request, d.rate);
    seq.fade_request = -1;
  }
  if (d.auto_fade_loops > 0 && seq.loops >= static_cast<uint32_t>(d.auto_fade_loops))
    MixerStartFade(d.mixer, frame, d.auto_fade_speed, d.rate);
  if (SequencerDone(seq)) SetEndFlag(d, 1);
}

// Renders chip samples (and runs the clocks due among them) until the
// resampler holds input up to `until`.
void ProduceInput(DriverInstance& d, int64_t until) {
  while (ResamplerInputHeld(d.resampler) < until) {
    if (d.chip.sample == d.seq.next_tick_sample) Tick(d);
    const int64_t to_tick = static_cast<int64_t>(d.seq.next_tick_sample - d.chip.sample);
    const int64_t wanted = until - ResamplerInputHeld(d.resampler);
    const int n = static_cast<int>(std::min<int64_t>({kOpmMaxBlock, wanted, to_tick}));
    const uint16_t mask = WorkChannelMask(d);
    int16_t *left, *right;
    ResamplerInputSpace(d.resampler, left, right);
    OpmRender(d.chip, left, right, n, static_cast<uint8_t>(mask & 0xFF));
    ResamplerCommit(d.resampler, n);
    // The PCM bus runs in step: same chip samples, same input indices.
    ResamplerInputSpace(d.pcm_resampler, left, right);
    PcmRender(d.pcm, left, right, n, static_cast<uint8_t>(mask >> 8));
    ResamplerCommit(d.pcm_resampler, n);
  }
}

// Resamples the PCM bus for the next `frames` frames; false (and nothing
// computed) when every input they read is zero, which would give zeros.
bool RunPcm(DriverInstance& d, int frames) {
  if (PcmQuietSince(d.pcm) <= static_cast<uint64_t>(std::max<int64_t>(0, ResamplerInputBegin(d.pcm_resampler)))) {
    ResamplerSkip(d.pcm_resampler, frames);
    return false;
  }
  ResamplerRun(d.pcm_resampler, d.pcm_block, frames);
  return true;
}

void CheckFadeEnd(DriverInstance& d) {
  if (MixerFadeOver(d.mixer, d.resampler.out_frame)) SetEndFlag(d, 1);
}

}  // namespace

void DriverInit(DriverInstance& d) {
  std::memset(d.work, 0, sizeof d.work);
  d.pcm8_flag = 0;
  std::memcpy(d.version, kDriverVersionText, sizeof kDriverVersionText);
}

int DriverStart(DriverInstance& d, int rate, int song_buffer_bytes, int bank_buffer_bytes) {
  if (rate < kMinOutputRate || rate > kMaxOutputRate) return kStartBadRate;
  if (song_buffer_bytes <= 0 || song_buffer_bytes > kMaxSongBufferBytes) return kStartBadSongBufferSize;
  if (bank_buffer_bytes < 0 || bank_buffer_bytes > kMaxBankBufferBytes) return kStartBadBankBufferSize;
  DriverEnd(d);
  try {
    d.song_bytes.assign(static_cast<size_t>(song_buffer_bytes), 0);
    d.bank_bytes.assign(static_cast<size_t>(bank_buffer_bytes), 0);
    SequencerInit(d.seq, static_cast<uint32_t>(song_buffer_bytes));
    if (!ResamplerInit(d.resampler, kOpmRate, rate)) return kStartBadRate;
    if (!ResamplerInitBand(d.pcm_resampler, kOpmRate, rate, kPcmBusContentHz)) return kStartBadRate;
  } catch (const std::bad_alloc&) {
    DriverEnd(d);
    return kStartOutOfMemory;
  }
  d.rate = rate;
  d.started = true;
  d.playing = false;
  d.song_ok = false;
  OpmReset(d.chip);
  d.bank = PdxBank{nullptr, 0, 0};
  PcmTracksReset(d.pcm, d.bank, kPcmChannelsOneVoice);
  SetEndFlag(d, 0);
  SetLoopCounter(d, 0);
  return kStartOk;
}

void DriverEnd(DriverInstance& d) {
  d.started = false;
  d.playing = false;
  d.song_ok = false;
  d.song = SongLayout{};
  d.seq.song = SongLayout{};
  std::vector<uint8_t>().swap(d.song_bytes);
  d.bank = PdxBank{nullptr, 0, 0};
  PcmTracksReset(d.pcm, d.bank, kPcmChannelsOneVoice);  // no stream may point into the freed bank
  std::vector<uint8_t>().swap(d.bank_bytes);
  std::vector<uint8_t>().swap(d.seq.repeat_counters);
  d.resampler = Resampler{};
  d.pcm_resampler = Resampler{};
}

void DriverPlay(DriverInstance& d, const void* song, uint32_t song_size, const void* bank, uint32_t bank_size) {
  if (!d.started) return;
  d.playing = false;
  const uint32_t n = std::min<uint32_t>(song_size, static_cast<uint32_t>(d.song_bytes.size()));
  if (song != nullptr && n > 0) std::memcpy(d.song_bytes.data(), song, n);
  d.bank_size = bank != nullptr ? std::min<uint32_t>(bank_size, static_cast<uint32_t>(d.bank_bytes.size())) : 0;
  if (d.bank_size > 0) std::memcpy(d.bank_bytes.data(), bank, d.bank_size);
  // The bank as the plug-in frames it (10-byte header); anything unusable is no bank.
  const PdxOpenResult opened = OpenPdxDriverBuffer(d.bank_size > 0 ? d.bank_bytes.data() : nullptr, d.bank_size);
  d.bank = opened.status == PdxOpenStatus::kOk ? opened.bank : PdxBank{nullptr, 0, 0};
  d.song_ok = song != nullptr && ParseSongBuffer(d.song_bytes.data(), n, d.song) == SongError::None;
  if (!d.song_ok) {
    d.song = SongLayout{};
    SetLoopCounter(d, 0);
    SetEndFlag(d, 1);
    return;
  }
  d.loop_reference = FindLoopReference(d.seq, d.song);
  Restart(d);
}

int DriverGetPcm(DriverInstance& d, int16_t* out, int frames) {
  if (out == nullptr || frames <= 0) return 0;
  if (!d.started || !d.playing) {
    std::memset(out, 0, sizeof(int16_t) * 2 * static_cast<size_t>(frames));
    return frames;
  }
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, kResamplerMaxFrames);
    ProduceInput(d, ResamplerInputEnd(d.resampler, n));
    const uint64_t first = d.resampler.out_frame;
    ResamplerRun(d.resampler, d.mix_block, n);
    const bool pcm = RunPcm(d, n);
    MixerRun(d.mixer, d.mix_block, pcm ? d.pcm_block : nullptr, out + 2 * done, n, first);
    CheckFadeEnd(d);
    done += n;
  }
  return frames;
}

void DriverRequest(DriverInstance& d, int32_t d0, int32_t d1) {
  if (!d.started) return;
  if (d0 == kRequestStop) {
    d.playing = false;
    SetEndFlag(d, 1);
  } else if (d0 == kRequestFadeOut) {
    if (d.playing) MixerStartFade(d.mixer, d.resampler.out_frame, d1, d.rate);
  }
}

void DriverPlayAt(DriverInstance& d, uint32_t position_ms, int loops, int fade_out) {
  if (!d.started || !d.song_ok) return;
  Restart(d);
  if (fade_out) {
    if (loops <= 0) MixerStartFade(d.mixer, 0, kDefaultFadeSpeed, d.rate);
    d.auto_fade_loops = std::max(loops, 0);
  }
  const uint64_t target = uint64_t{position_ms} * static_cast<uint64_t>(d.rate) / 1000;
  while (d.resampler.out_frame < target) {
    const int n = static_cast<int>(std::min<uint64_t>(target - d.resampler.out_frame, kResamplerMaxFrames));
    ProduceInput(d, ResamplerInputEnd(d.resampler, n));
    ResamplerSkip(d.resampler, n);
    ResamplerSkip(d.pcm_resampler, n);
    CheckFadeEnd(d);
  }
}

void DriverFadeAfterLoops(DriverInstance& d, int loops, int speed) {
  if (!d.started || !d.playing || loops < 0) return;
  d.auto_fade_speed = speed;
  if (loops == 0) {
    MixerStartFade(d.mixer, d.resampler.out_frame, speed, d.rate);
    return;
  }
  d.auto_fade_loops = loops;
}

void DriverTotalVolume(DriverInstance& d, int volume) { d.mixer.total_volume = std::clamp(volume, 0, kMaxTotalVolume); }

volatile unsigned char* DriverGetWork(DriverInstance& d, int which) {
  switch (which) {
    case kWorkSelectArea: return d.work;
    case kWorkSelectPcm8Flag: return &d.pcm8_flag;
    case kWorkSelectVersionText: return reinterpret_cast<unsigned char*>(d.version);
    default: return nullptr;
  }
}

uint32_t DriverMeasurePlayTime(const void* song, uint32_t song_size, int loops, int fade_out) {
  SongLayout layout;
  if (song == nullptr || ParseSongBuffer(static_cast<const uint8_t*>(song), song_size, layout) != SongError::None)
    return 0;
  try {
    Sequencer seq;
    SequencerInit(seq, layout.size);
    const MeasureResult r = MeasureSong(seq, layout, loops, fade_out != 0, kDefaultFadeSpeed);
    const uint64_t ms = r.end_sample * 1000 / kOpmRate + (r.fades ? FadeMs(r.fade_speed) : 0);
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
