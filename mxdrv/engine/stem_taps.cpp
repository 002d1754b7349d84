#include "stem_taps.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace {

constexpr int kPcmTrackBase = kOpmChannels;  // track 8 is PCM channel 0

uint8_t FmTracks(uint16_t tracks) { return static_cast<uint8_t>(tracks & 0xFF); }
uint8_t PcmTracksOf(uint16_t tracks) { return static_cast<uint8_t>(tracks >> kPcmTrackBase); }

// Every set bit but the highest.
uint8_t AllButLast(uint8_t bits) {
  if (bits == 0) return 0;
  int top = 7;
  while (!((bits >> top) & 1)) --top;
  return static_cast<uint8_t>(bits & ~(1u << top));
}

// The prefix of `ch`, resampled into `into`; false (nothing computed) when it is
// silent there. The PCM prefixes are often silent, as the mix's bus is.
bool RunPrefix(Resampler& rs, uint64_t quietSince, int32_t* into, int frames) {
  if (quietSince <= static_cast<uint64_t>(std::max<int64_t>(0, ResamplerInputBegin(rs)))) {
    ResamplerSkip(rs, frames);
    return false;
  }
  ResamplerRun(rs, into, frames);
  return true;
}

// The stems of one kind: `channels` in order, `prefix(ch, into)` resamples the
// prefix of `ch` (false: silent), the last channel's prefix is `whole` (null:
// silent); each difference goes through the mixer as FM or as PCM.
template <typename Prefix>
void MixKind(StemTaps& taps, uint8_t channels, int trackBase, bool asPcm, const int32_t* whole, Prefix prefix,
             const Mixer& mixer, int frames, uint64_t firstFrame, int outOffset) {
  const int32_t* previous = taps.silence;
  const uint8_t last = static_cast<uint8_t>(channels & ~AllButLast(channels));
  int next = 0;
  for (int ch = 0; ch < 8; ++ch) {
    if (!((channels >> ch) & 1)) continue;
    const int32_t* current = taps.silence;
    if ((last >> ch) & 1) {
      if (whole != nullptr) current = whole;
    } else if (prefix(ch, taps.blocks[next])) {
      current = taps.blocks[next];
      next ^= 1;
    }
    for (int i = 0; i < 2 * frames; ++i) taps.difference[i] = current[i] - previous[i];
    int16_t* out = taps.out[trackBase + ch] + 2 * static_cast<ptrdiff_t>(outOffset);
    if (asPcm) MixerRun(mixer, taps.silence, taps.difference, out, frames, firstFrame);
    else MixerRun(mixer, taps.difference, nullptr, out, frames, firstFrame);
    previous = current;
  }
}

}  // namespace

uint16_t StemTracks(uint16_t sounding, int pcmVoices, uint16_t channelMask) {
  const uint16_t voiced = static_cast<uint16_t>(0xFF | (((1u << pcmVoices) - 1) << kPcmTrackBase));
  return static_cast<uint16_t>(sounding & voiced & ~channelMask);
}

bool StemTapsStart(StemTaps& taps, int rate, uint16_t tracks) {
  taps.tracks = tracks;
  taps.fmPrefixes = AllButLast(FmTracks(tracks));
  taps.pcmPrefixes = AllButLast(PcmTracksOf(tracks));
  try {
    for (int ch = 0; ch < kOpmChannels; ++ch) {
      taps.fm[ch] = Resampler{};
      if (((taps.fmPrefixes >> ch) & 1) && !ResamplerInit(taps.fm[ch], kOpmRate, rate)) return false;
    }
    for (int ch = 0; ch < kPcmChannels; ++ch) {
      taps.pcm[ch] = Resampler{};
      // As the mix's PCM bus.
      if (((taps.pcmPrefixes >> ch) & 1) && !ResamplerInitBand(taps.pcm[ch], kOpmRate, rate, kPcmBusContentHz))
        return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  StemTapsReset(taps);
  return true;
}

void StemTapsReset(StemTaps& taps) {
  for (int ch = 0; ch < kOpmChannels; ++ch)
    if ((taps.fmPrefixes >> ch) & 1) ResamplerReset(taps.fm[ch]);
  for (int ch = 0; ch < kPcmChannels; ++ch)
    if ((taps.pcmPrefixes >> ch) & 1) ResamplerReset(taps.pcm[ch]);
  PcmPrefixBusesReset(taps.pcmBuses);
}

void StemTapsRender(StemTaps& taps, Opm& chip, PcmTracks& pcmTracks, int16_t* left, int16_t* right, int16_t* pcmLeft,
                    int16_t* pcmRight, int n, uint16_t channelMask) {
  int16_t* prefixLeft[8] = {};
  int16_t* prefixRight[8] = {};
  for (int ch = 0; ch < kOpmChannels; ++ch)
    if ((taps.fmPrefixes >> ch) & 1) ResamplerInputSpace(taps.fm[ch], prefixLeft[ch], prefixRight[ch]);
  OpmRenderPrefixes(chip, left, right, n, static_cast<uint8_t>(channelMask & 0xFF), taps.fmPrefixes, prefixLeft,
                    prefixRight);
  for (int ch = 0; ch < kOpmChannels; ++ch)
    if ((taps.fmPrefixes >> ch) & 1) ResamplerCommit(taps.fm[ch], n);

  const uint8_t pcmMask = static_cast<uint8_t>(channelMask >> 8);
  if (taps.pcmPrefixes == 0) {
    // One tapped PCM channel (or none): its stem is the bus itself.
    PcmRender(pcmTracks, pcmLeft, pcmRight, n, pcmMask);
    return;
  }
  for (int ch = 0; ch < kPcmChannels; ++ch)
    if ((taps.pcmPrefixes >> ch) & 1) ResamplerInputSpace(taps.pcm[ch], prefixLeft[ch], prefixRight[ch]);
  PcmRenderPrefixes(pcmTracks, taps.pcmBuses, pcmLeft, pcmRight, n, pcmMask, taps.pcmPrefixes, prefixLeft, prefixRight);
  for (int ch = 0; ch < kPcmChannels; ++ch)
    if ((taps.pcmPrefixes >> ch) & 1) ResamplerCommit(taps.pcm[ch], n);
}

void StemTapsSkip(StemTaps& taps, int frames) {
  for (int ch = 0; ch < kOpmChannels; ++ch)
    if ((taps.fmPrefixes >> ch) & 1) ResamplerSkip(taps.fm[ch], frames);
  for (int ch = 0; ch < kPcmChannels; ++ch)
    if ((taps.pcmPrefixes >> ch) & 1) ResamplerSkip(taps.pcm[ch], frames);
}

void StemTapsMix(StemTaps& taps, const Mixer& mixer, const int32_t* fm, const int32_t* pcm, int frames,
                 uint64_t firstFrame, int outOffset) {
  // The FM prefixes are never silent for long: no test for quiet input.
  const auto fmPrefix = [&](int ch, int32_t* into) {
    ResamplerRun(taps.fm[ch], into, frames);
    return true;
  };
  MixKind(taps, FmTracks(taps.tracks), 0, false, fm, fmPrefix, mixer, frames, firstFrame, outOffset);
  const auto pcmPrefix = [&](int ch, int32_t* into) {
    return RunPrefix(taps.pcm[ch], taps.pcmBuses.quietSince[ch], into, frames);
  };
  MixKind(taps, PcmTracksOf(taps.tracks), kPcmTrackBase, true, pcm, pcmPrefix, mixer, frames, firstFrame, outOffset);
}
