#include "pcm_tracks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// PCM samples due per block at the fastest rate.
constexpr int kMaxDue = kPcmMaxBlock / PcmChipRatio(kPcmRateCount - 1) + 1;

bool IsVoice(const PcmTracks& pcm, int ch) { return ch >= 0 && ch < pcm.voices; }

int16_t Saturate16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// A rate's summed channels as the bus takes them: rounded and held to 16 bits.
void RoundToBus(const int64_t* sum, int due, int16_t* in) {
  constexpr int64_t kRound = int64_t{1} << (kPcmBusShift - 1);
  for (int i = 0; i < due; ++i) in[i] = Saturate16((sum[i] + kRound) >> kPcmBusShift);
}

// A bus's rates summed (bus; `any` false: nothing played) onto the stereo
// output by the common pan; moves `quietSince` on.
void PanBus(const PcmTracks& pcm, const int32_t* bus, bool any, int16_t* left, int16_t* right, int n,
            uint64_t& quietSince) {
  if (!any) {
    std::memset(left, 0, sizeof(int16_t) * static_cast<size_t>(n));
    std::memset(right, 0, sizeof(int16_t) * static_cast<size_t>(n));
    return;
  }
  const int16_t leftOn = (pcm.pan & 1) ? 1 : 0;
  const int16_t rightOn = (pcm.pan & 2) ? 1 : 0;
  int lastLoud = -1;
  int i = 0;
#if defined(__SSE2__)
  // Eight samples a step: packssdw saturates to 16 bits as Saturate16 does, the
  // pan is a mask, and a step with a loud sample marks its last one.
  const __m128i leftMask = _mm_set1_epi16(static_cast<int16_t>(-leftOn));
  const __m128i rightMask = _mm_set1_epi16(static_cast<int16_t>(-rightOn));
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bus + i)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(bus + i + 4)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(left + i), _mm_and_si128(v, leftMask));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(right + i), _mm_and_si128(v, rightMask));
    const int quiet = _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128()));
    if (quiet != 0xFFFF) lastLoud = i + (31 - std::countl_zero(static_cast<uint32_t>(~quiet & 0xFFFF))) / 2;
  }
#endif
  for (; i < n; ++i) {
    const int16_t v = Saturate16(bus[i]);
    left[i] = static_cast<int16_t>(v * leftOn);
    right[i] = static_cast<int16_t>(v * rightOn);
    if (v != 0) lastLoud = i;
  }
  if (lastLoud >= 0) quietSince = pcm.sample + static_cast<uint64_t>(lastLoud) + 1;
}

// Decodes the next `due` values of every playing channel at rate `r` and sums
// them, scaled to the bus, into `in`. False (and `in` untouched) when no channel
// plays at that rate.
bool SumRate(PcmTracks& pcm, int r, int due, uint8_t muteMask, int16_t* in) {
  int64_t sum[kMaxDue];
  bool any = false;
  for (int ch = 0; ch < pcm.voices; ++ch) {
    PcmChannel& c = pcm.channel[ch];
    if (!c.playing || c.playingRate != r) continue;
    if (!any) std::fill_n(sum, due, 0);
    any = true;
    int16_t values[kMaxDue];
    const size_t got = AdpcmStreamDecode(c.stream, values, static_cast<size_t>(due));
    if (AdpcmStreamEnded(c.stream)) c.playing = false;
    if (muteMask & (1u << ch)) continue;  // played on, unheard
    for (size_t i = 0; i < got; ++i) sum[i] += int64_t{values[i]} * c.gainQ12;
  }
  if (any) RoundToBus(sum, due, in);
  return any;
}

}  // namespace

double PcmVolumeGainOf(uint8_t operand) {
  if (operand < 0x80) return PcmVolumeGain(PcmCoarseVolumeCode(operand));
  return std::pow(10.0, -kPcmFineVolumeStepDb * (operand & 0x7F) / 20.0);
}

void PcmTracksReset(PcmTracks& pcm, const PdxBank& bank, int voices) {
  pcm.bank = bank;
  pcm.voices = std::clamp(voices, 0, kPcmChannels);
  pcm.pan = 3;
  for (PcmChannel& c : pcm.channel) c = PcmChannel{};
  for (int r = 0; r < kPcmRateCount; ++r) PcmInterpolatorReset(pcm.rateBus[r], r);
  pcm.sample = 0;
  pcm.quietSince = 0;
}

void PcmNote(PcmTracks& pcm, int ch, int sampleIndex) {
  if (!IsVoice(pcm, ch)) return;
  PcmChannel& c = pcm.channel[ch];
  c.sampleIndex = sampleIndex;
  ++c.notes;
  const PdxSample s =
      sampleIndex >= 0 ? PdxEntrySample(pcm.bank, static_cast<size_t>(sampleIndex)) : PdxSample{nullptr, 0};
  c.stream = AdpcmStreamStart(s.data, s.size);
  c.playing = !AdpcmStreamEnded(c.stream);
  c.playingRate = c.rateIndex;
}

void PcmVolume(PcmTracks& pcm, int ch, uint8_t operand) {
  if (!IsVoice(pcm, ch)) return;
  pcm.channel[ch].gainQ12 = static_cast<int32_t>(std::lround(PcmVolumeGainOf(operand) * (1 << kPcmGainBits)));
}

void PcmPan(PcmTracks& pcm, int ch, uint8_t pan) {
  if (IsVoice(pcm, ch) && (pan & 3) != 0) pcm.pan = pan & 3;
}

void PcmRate(PcmTracks& pcm, int ch, uint8_t rateIndex) {
  if (IsVoice(pcm, ch)) pcm.channel[ch].rateIndex = rateIndex < kPcmRateCount ? rateIndex : kPcmDefaultRateIndex;
}

void PcmRender(PcmTracks& pcm, int16_t* left, int16_t* right, int n, uint8_t muteMask) {
  int32_t bus[kPcmMaxBlock];
  bool any = false;
  for (int r = 0; r < kPcmRateCount; ++r) {
    PcmInterpolator& ip = pcm.rateBus[r];
    const int due = PcmInterpolatorDue(ip, pcm.sample, n);
    int16_t in[kMaxDue];
    if (!SumRate(pcm, r, due, muteMask, in)) {
      // Nothing new and a silent history: this rate adds zeros, and stays silent.
      if (PcmInterpolatorSilent(ip)) continue;
      std::fill_n(in, due, 0);
    }
    if (!any) std::memset(bus, 0, sizeof(int32_t) * static_cast<size_t>(n));
    any = true;
    PcmInterpolatorRun(ip, in, pcm.sample, bus, n);
  }
  PanBus(pcm, bus, any, left, right, n, pcm.quietSince);
  pcm.sample += static_cast<uint64_t>(n);
}

void PcmPrefixBusesReset(PcmPrefixBuses& prefixes) {
  for (int ch = 0; ch < kPcmChannels; ++ch) {
    for (int r = 0; r < kPcmRateCount; ++r) PcmInterpolatorReset(prefixes.rateBus[ch][r], r);
    prefixes.quietSince[ch] = 0;
  }
}

// Each channel is decoded once; its values join the running sum of the channels
// before it, and every prefix asked for takes that sum through its own rounding
// and interpolators. The last running sum is SumRate's, so the full bus is
// PcmRender's.
void PcmRenderPrefixes(PcmTracks& pcm, PcmPrefixBuses& prefixes, int16_t* left, int16_t* right, int n, uint8_t muteMask,
                       uint8_t prefixMask, int16_t* const* prefixLeft, int16_t* const* prefixRight) {
  int32_t bus[kPcmChannels + 1][kPcmMaxBlock];  // [kPcmChannels]: the full bus
  bool any[kPcmChannels + 1] = {};
  for (int r = 0; r < kPcmRateCount; ++r) {
    const int due = PcmInterpolatorDue(pcm.rateBus[r], pcm.sample, n);
    int64_t sum[kMaxDue] = {};
    bool playing = false;  // a channel up to the current one plays at this rate
    int16_t in[kMaxDue];
    // Runs interpolator `ip` over the running sum into bus `b` (as PcmRender does).
    const auto run = [&](PcmInterpolator& ip, int b) {
      if (!playing && PcmInterpolatorSilent(ip)) return;
      if (!any[b]) std::memset(bus[b], 0, sizeof(int32_t) * static_cast<size_t>(n));
      any[b] = true;
      RoundToBus(sum, due, in);
      PcmInterpolatorRun(ip, in, pcm.sample, bus[b], n);
    };
    for (int ch = 0; ch < pcm.voices; ++ch) {
      PcmChannel& c = pcm.channel[ch];
      if (c.playing && c.playingRate == r) {
        playing = true;
        int16_t values[kMaxDue];
        const size_t got = AdpcmStreamDecode(c.stream, values, static_cast<size_t>(due));
        if (AdpcmStreamEnded(c.stream)) c.playing = false;
        if (!(muteMask & (1u << ch))) {
          for (size_t i = 0; i < got; ++i) sum[i] += int64_t{values[i]} * c.gainQ12;
        }
      }
      if ((prefixMask >> ch) & 1) run(prefixes.rateBus[ch][r], ch);
    }
    run(pcm.rateBus[r], kPcmChannels);
  }
  for (int ch = 0; ch < kPcmChannels; ++ch) {
    if ((prefixMask >> ch) & 1)
      PanBus(pcm, bus[ch], any[ch], prefixLeft[ch], prefixRight[ch], n, prefixes.quietSince[ch]);
  }
  PanBus(pcm, bus[kPcmChannels], any[kPcmChannels], left, right, n, pcm.quietSince);
  pcm.sample += static_cast<uint64_t>(n);
}
