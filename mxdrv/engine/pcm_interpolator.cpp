#include "pcm_interpolator.h"

#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kaiser_window.h"
#include "vector_paths.h"

namespace {

constexpr int kTaps = kPcmInterpolatorTaps;
constexpr int kMaxRatio = 16;

struct InterpolatorTables {
  // [rate][phase][tap], taps oldest first; every row starts on 16 bytes, for
  // aligned loads.
  alignas(16) int16_t row[kPcmRateCount][kMaxRatio][kTaps];
};
static_assert(kTaps * sizeof(int16_t) % 16 == 0);

InterpolatorTables BuildTables() {
  InterpolatorTables t{};
  const KaiserShape shape = KaiserShapeOf(KaiserBeta(kPcmInterpolatorStopbandDb));
  const double one = static_cast<double>(1 << kPcmInterpolatorCoefficientBits);
  for (int r = 0; r < kPcmRateCount; ++r) {
    const int ratio = PcmChipRatio(r);
    const double centre = kTaps / 2.0 * ratio;  // the delay, in chip samples
    const double halfWidth = kTaps / 2.0 * ratio;
    for (int p = 0; p < ratio; ++p) {
      double h[kTaps];
      double sum = 0.0;
      for (int j = 0; j < kTaps; ++j) {
        // Chip samples from PCM sample j of the window to the output, minus the delay.
        const double d = p + (kTaps - 1 - j) * ratio - centre;
        const double w = KaiserWindow(d / halfWidth, shape);
        const double x = std::numbers::pi * d / ratio;
        h[j] = (std::fabs(x) < 1e-12 ? 1.0 : std::sin(x) / x) * w;
        sum += h[j];
      }
      // Unity gain at DC in every phase; the rounding error goes to the largest tap.
      int32_t total = 0;
      int largest = 0;
      for (int j = 0; j < kTaps; ++j) {
        t.row[r][p][j] = static_cast<int16_t>(std::lround(h[j] / sum * one));
        total += t.row[r][p][j];
        if (std::fabs(h[j]) > std::fabs(h[largest])) largest = j;
      }
      t.row[r][p][largest] =
          static_cast<int16_t>(t.row[r][p][largest] + ((1 << kPcmInterpolatorCoefficientBits) - total));
    }
  }
  return t;
}

const InterpolatorTables& Tables() {
  static const InterpolatorTables tables = BuildTables();
  return tables;
}

// First PCM index due at or after chip sample s.
uint64_t FirstDueAtOrAfter(uint64_t s, int ratio) { return (s + static_cast<uint64_t>(ratio) - 1) / ratio; }

// |input| <= 2^15 and a row's absolute sum stays well below 2^16: 32 bits suffice.
constexpr int32_t kRound = 1 << (kPcmInterpolatorCoefficientBits - 1);

#if defined(__SSE2__)
// Eight taps a step (pmaddwd multiplies and adds pairs, no product exceeds 2^29),
// the lanes summed at the end: integer sums in another order, the same sum.
static_assert(kTaps == 24);
[[gnu::always_inline]] inline __m128i LoadWindow(const int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
[[gnu::always_inline]] inline __m128i LoadRow(const int16_t* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

// The four partial sums of a window (its three loads given) against a row.
[[gnu::always_inline]] inline __m128i Partials(__m128i w0, __m128i w1, __m128i w2, const int16_t* c) {
  return _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(w0, LoadRow(c)), _mm_madd_epi16(w1, LoadRow(c + 8))),
                       _mm_madd_epi16(w2, LoadRow(c + 16)));
}

[[gnu::always_inline]] inline int32_t Dot(const int16_t* in, const int16_t* c) {
  __m128i sum = Partials(LoadWindow(in), LoadWindow(in + 8), LoadWindow(in + 16), c);
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(sum);
}

// Four chip samples of one window: its four consecutive phases' rows (`c`, the
// first of them) against one load of the window, their sums gathered into one
// vector, rounded and added to out[0..3] together.
[[gnu::always_inline]] inline void DotFour(const int16_t* in, const int16_t* c, int32_t* out) {
  const __m128i w0 = LoadWindow(in), w1 = LoadWindow(in + 8), w2 = LoadWindow(in + 16);
  const __m128i s0 = Partials(w0, w1, w2, c), s1 = Partials(w0, w1, w2, c + kTaps);
  const __m128i s2 = Partials(w0, w1, w2, c + 2 * kTaps), s3 = Partials(w0, w1, w2, c + 3 * kTaps);
  // [s0 lanes 0+2, s1 lanes 0+2, s0 lanes 1+3, s1 lanes 1+3], the same of s2 and s3, then their halves added.
  const __m128i t01 = _mm_add_epi32(_mm_unpacklo_epi32(s0, s1), _mm_unpackhi_epi32(s0, s1));
  const __m128i t23 = _mm_add_epi32(_mm_unpacklo_epi32(s2, s3), _mm_unpackhi_epi32(s2, s3));
  const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(t01, t23), _mm_unpackhi_epi64(t01, t23));
  const __m128i rounded = _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(kRound)), kPcmInterpolatorCoefficientBits);
  __m128i* to = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(to, _mm_add_epi32(_mm_loadu_si128(to), rounded));
}

// The same for two phases, added to out[0..1].
[[gnu::always_inline]] inline void DotTwo(const int16_t* in, const int16_t* c, int32_t* out) {
  const __m128i w0 = LoadWindow(in), w1 = LoadWindow(in + 8), w2 = LoadWindow(in + 16);
  const __m128i s0 = Partials(w0, w1, w2, c), s1 = Partials(w0, w1, w2, c + kTaps);
  const __m128i t01 = _mm_add_epi32(_mm_unpacklo_epi32(s0, s1), _mm_unpackhi_epi32(s0, s1));
  const __m128i sums = _mm_add_epi32(t01, _mm_shuffle_epi32(t01, _MM_SHUFFLE(1, 0, 3, 2)));
  const __m128i rounded = _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(kRound)), kPcmInterpolatorCoefficientBits);
  __m128i* to = reinterpret_cast<__m128i*>(out);
  _mm_storel_epi64(to, _mm_add_epi32(_mm_loadl_epi64(to), rounded));
}
#else
[[gnu::always_inline]] inline int32_t Dot(const int16_t* in, const int16_t* c) {
  int32_t sum = 0;
  for (int k = 0; k < kTaps; ++k) sum += static_cast<int32_t>(in[k]) * c[k];
  return sum;
}
#endif

using PhaseRows = int16_t[kMaxRatio][kTaps];

// n chip samples from `window` at `phase` on, added to out[]. The ratio is a
// parameter, a local the stores to out cannot alias.
[[gnu::always_inline]] inline void InterpolateLoop(const int16_t* window, const PhaseRows& rows, int phase, int ratio,
                                                   int32_t* out, int n) {
  // One chip sample, then the next phase (and window).
  int i = 0;
  const auto single = [&] {
    out[i] += (Dot(window, rows[phase]) + kRound) >> kPcmInterpolatorCoefficientBits;
    ++i;
    if (++phase == ratio) {
      phase = 0;
      ++window;
    }
  };
#if defined(__SSE2__)
  // Whole windows from the first phase 0 on: their phases four at a time (every
  // ratio is even and 4 or more: 6 leaves two), one load of the window each.
  while (i < n && phase != 0) single();
  static_assert(PcmChipRatio(3) % 4 == 2 && PcmChipRatio(0) % 4 == 0 && PcmChipRatio(1) % 4 == 0 &&
                PcmChipRatio(2) % 4 == 0 && PcmChipRatio(4) % 4 == 0);
  const int fours = ratio / 4;
  const bool two = ratio % 4 != 0;
  for (; i + ratio <= n; i += ratio, ++window) {
    for (int q = 0; q < fours; ++q) DotFour(window, rows[4 * q], out + i + 4 * q);
    if (two) DotTwo(window, rows[4 * fours], out + i + 4 * fours);
  }
#endif
  while (i < n) single();
}

#if defined(__SSE2__)
void InterpolateSse2(const int16_t* window, const PhaseRows& rows, int phase, int ratio, int32_t* out, int n) {
  InterpolateLoop(window, rows, phase, ratio, out, n);
}
#endif
#if QUELLON_VECTOR_AVX2
[[gnu::target("avx2")]] void InterpolateAvx2(const int16_t* window, const PhaseRows& rows, int phase, int ratio,
                                             int32_t* out, int n) {
  InterpolateLoop(window, rows, phase, ratio, out, n);
}
#endif

// The loop's build for the vector path in use (vector_paths.h).
void Interpolate(const int16_t* window, const PhaseRows& rows, int phase, int ratio, int32_t* out, int n) {
#if QUELLON_VECTOR_AVX2
  if (VectorPathAvx2()) return InterpolateAvx2(window, rows, phase, ratio, out, n);
#endif
#if defined(__SSE2__)
  InterpolateSse2(window, rows, phase, ratio, out, n);
#else
  InterpolateLoop(window, rows, phase, ratio, out, n);
#endif
}

}  // namespace

void PcmInterpolatorReset(PcmInterpolator& ip, int rateIndex) {
  if (rateIndex < 0 || rateIndex >= kPcmRateCount) rateIndex = kPcmDefaultRateIndex;
  Tables();
  ip.rateIndex = rateIndex;
  ip.ratio = PcmChipRatio(rateIndex);
  std::memset(ip.history, 0, sizeof ip.history);
}

int PcmInterpolatorDue(const PcmInterpolator& ip, uint64_t first, int n) {
  return static_cast<int>(FirstDueAtOrAfter(first + static_cast<uint64_t>(n), ip.ratio) -
                          FirstDueAtOrAfter(first, ip.ratio));
}

void PcmInterpolatorRun(PcmInterpolator& ip, const int16_t* in, uint64_t first, int32_t* out, int n) {
  const int due = PcmInterpolatorDue(ip, first, n);
  if (due > 0) std::memcpy(ip.history + kTaps, in, sizeof(int16_t) * static_cast<size_t>(due));
  // history[kTaps - 1] is the newest sample due before `first`, PCM index `base`; sample
  // q sits at history[kTaps - 1 + q - base], so the window ending at q starts at q - base.
  const uint64_t base = FirstDueAtOrAfter(first, ip.ratio) - 1;  // wraps harmlessly at 0: only differences count
  const auto& rows = Tables().row[ip.rateIndex];
  const uint64_t newest = first / static_cast<uint64_t>(ip.ratio);
  int phase = static_cast<int>(first - newest * static_cast<uint64_t>(ip.ratio));
  const int16_t* window = ip.history + static_cast<int>(newest - base);
  Interpolate(window, rows, phase, ip.ratio, out, n);
  std::memmove(ip.history, ip.history + due, sizeof(int16_t) * kTaps);
}

bool PcmInterpolatorSilent(const PcmInterpolator& ip) {
  // All taps or'ed together, without an early exit, so the compiler vectorises it.
  int16_t any = 0;
  for (int k = 0; k < kTaps; ++k) any = static_cast<int16_t>(any | ip.history[k]);
  return any == 0;
}

const int16_t* PcmInterpolatorRow(int rateIndex, int phase) { return Tables().row[rateIndex][phase]; }
