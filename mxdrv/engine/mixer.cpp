#include "mixer.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vector_paths.h"
#if QUELLON_VECTOR_AVX2
#include <immintrin.h>
#endif

namespace {

// Gain 2^(−units/64) in Q16 for 0 … kFadeDepthUnits.
struct FadeTable {
  uint32_t gain[kFadeDepthUnits + 1];
};

FadeTable BuildFadeTable() {
  FadeTable t{};
  for (int u = 0; u <= kFadeDepthUnits; ++u)
    t.gain[u] = static_cast<uint32_t>(std::lround(65536.0 * std::exp2(-u / 64.0)));
  return t;
}

const FadeTable& GetFadeTable() {
  static const FadeTable table = BuildFadeTable();
  return table;
}

int16_t Saturate16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

uint32_t FadeGainQ16(const Mixer& m, uint64_t frame) {
  if (!m.fading || frame < m.fadeStart) return 65536;
  const uint64_t into = frame - m.fadeStart;
  if (into >= m.fadeFrames) return 0;
  return GetFadeTable().gain[into * kFadeDepthUnits / m.fadeFrames];
}

// The first frame after `frame` whose FadeGainQ16 may differ: the gain steps
// once per unit of depth, some hundreds of frames apart.
uint64_t FadeGainEnd(const Mixer& m, uint64_t frame) {
  if (!m.fading) return UINT64_MAX;
  if (frame < m.fadeStart) return m.fadeStart;
  const uint64_t into = frame - m.fadeStart;
  if (into >= m.fadeFrames) return UINT64_MAX;
  const uint64_t unit = into * kFadeDepthUnits / m.fadeFrames;
  // The least frame count whose unit is unit + 1: ceil((unit + 1) · frames / depth).
  return m.fadeStart + ((unit + 1) * m.fadeFrames + kFadeDepthUnits - 1) / kFadeDepthUnits;
}

// The steady mix (no fade) of n samples eight a step with AVX2, four doubles at
// a time, the same operations in the same order as MixerRun's SSE2 loop, so the
// same samples; returns how many it took (a multiple of 8).
#if QUELLON_VECTOR_WIDE
template <bool kPcm>
[[gnu::target("avx2")]] int MixSteadyAvx2(const int32_t* fm, const int32_t* pcm, int16_t* out, int n, double fmGain,
                                          double pcmGain) {
  const __m256d fmFactor = _mm256_set1_pd(fmGain), pcmFactor = _mm256_set1_pd(pcmGain);
  const __m256d low = _mm256_set1_pd(INT16_MIN), high = _mm256_set1_pd(INT16_MAX), lift = _mm256_set1_pd(-INT16_MIN);
  const __m128i drop = _mm_set1_epi32(-INT16_MIN);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i four[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fm + i + 4 * h));
      __m256d v = _mm256_mul_pd(_mm256_cvtepi32_pd(f), fmFactor);
      if constexpr (kPcm) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pcm + i + 4 * h));
        v = _mm256_add_pd(v, _mm256_mul_pd(_mm256_cvtepi32_pd(p), pcmFactor));
      }
      v = _mm256_add_pd(_mm256_min_pd(_mm256_max_pd(v, low), high), lift);
      four[h] = _mm_sub_epi32(_mm256_cvttpd_epi32(v), drop);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(four[0], four[1]));
  }
  return i;
}
#endif

}  // namespace

uint64_t FadeFrames(int speed, int rate) { return std::max<uint64_t>(1, uint64_t{FadeLengthMs(speed)} * rate / 1000); }

void MixerStartFade(Mixer& m, uint64_t frame, int speed, int rate) {
  if (m.fading) return;
  GetFadeTable();
  m.fading = true;
  m.fadeStart = frame;
  m.fadeFrames = FadeFrames(speed, rate);
}

bool MixerFadeOver(const Mixer& m, uint64_t frame) { return m.fading && frame >= m.fadeStart + m.fadeFrames; }

void MixerRun(const Mixer& m, const int32_t* fm, const int32_t* pcm, int16_t* out, int frames, uint64_t firstFrame) {
  // Both sources at the output's scale in Q8, then total volume (Q8) and fade (Q16).
  const int64_t volume = std::clamp(m.totalVolume, 0, kMaxTotalVolume);
  const bool faded = m.fading && firstFrame + static_cast<uint64_t>(frames) > m.fadeStart;
  if (!faded) {
    // No fade in the block: the gain is volume · 2^16 throughout, and
    // (mixed · volume · 2^16) >> 32 is (mixed · volume) >> 16, the same floor.
    const int n = 2 * frames;
    int i = 0;
#if defined(__SSE2__)
    // Four samples a step in doubles, which hold every term exactly: |FM| and
    // |PCM| < 2^31 times the volume's factors (below 2^12, multiples of 2^-8)
    // stay within 53 bits, and so does their sum. Clipped while a double, then
    // floored by truncating the sample moved up to non-negative values.
    const double fmGain = static_cast<double>(kFmMixGainQ8) * static_cast<double>(volume) / 65536.0;
    const double pcmGain = static_cast<double>(kPcmMixGainQ8) * static_cast<double>(volume) / 65536.0;
#if QUELLON_VECTOR_WIDE
    if (VectorPathAvx2())
      i = pcm == nullptr ? MixSteadyAvx2<false>(fm, pcm, out, n, fmGain, pcmGain)
                         : MixSteadyAvx2<true>(fm, pcm, out, n, fmGain, pcmGain);
#endif
    const __m128d fmFactor = _mm_set1_pd(fmGain);
    const __m128d pcmFactor = _mm_set1_pd(pcmGain);
    const __m128d low = _mm_set1_pd(INT16_MIN), high = _mm_set1_pd(INT16_MAX), lift = _mm_set1_pd(-INT16_MIN);
    const __m128i drop = _mm_set1_epi32(-INT16_MIN);
    // Two samples: FM and PCM (null: none) to their clipped output, as int32 in lanes 0 and 1.
    const auto two = [&](__m128i fm2, const __m128i* pcm2) {
      __m128d v = _mm_mul_pd(_mm_cvtepi32_pd(fm2), fmFactor);
      if (pcm2 != nullptr) v = _mm_add_pd(v, _mm_mul_pd(_mm_cvtepi32_pd(*pcm2), pcmFactor));
      v = _mm_add_pd(_mm_min_pd(_mm_max_pd(v, low), high), lift);
      return _mm_sub_epi32(_mm_cvttpd_epi32(v), drop);
    };
    const auto four = [&](const int32_t* fm4, const int32_t* pcm4) {
      const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fm4));
      const __m128i fHigh = _mm_unpackhi_epi64(f, f);
      if (pcm4 == nullptr) return _mm_unpacklo_epi64(two(f, nullptr), two(fHigh, nullptr));
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pcm4));
      const __m128i pHigh = _mm_unpackhi_epi64(p, p);
      return _mm_unpacklo_epi64(two(f, &p), two(fHigh, &pHigh));
    };
    for (; i + 8 <= n; i += 8) {
      const __m128i a = four(fm + i, pcm != nullptr ? pcm + i : nullptr);
      const __m128i b = four(fm + i + 4, pcm != nullptr ? pcm + i + 4 : nullptr);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
    }
#endif
    if (pcm == nullptr) {
      for (; i < n; ++i) out[i] = Saturate16((int64_t{fm[i]} * kFmMixGainQ8 * volume) >> 16);
    } else {
      for (; i < n; ++i)
        out[i] = Saturate16(((int64_t{fm[i]} * kFmMixGainQ8 + int64_t{pcm[i]} * kPcmMixGainQ8) * volume) >> 16);
    }
    return;
  }
  // By runs of one gain, so that the gain's division is taken once a run.
  for (int f = 0; f < frames;) {
    const uint64_t frame = firstFrame + static_cast<uint64_t>(f);
    const int64_t gain = volume * FadeGainQ16(m, frame);
    const int end =
        static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(frames), FadeGainEnd(m, frame) - firstFrame));
    for (; f < end; ++f) {
      for (int c = 0; c < 2; ++c) {
        int64_t mixed = int64_t{fm[2 * f + c]} * kFmMixGainQ8;
        if (pcm != nullptr) mixed += int64_t{pcm[2 * f + c]} * kPcmMixGainQ8;
        out[2 * f + c] = Saturate16((mixed * gain) >> 32);
      }
    }
  }
}
