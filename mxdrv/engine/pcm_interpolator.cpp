#include "pcm_interpolator.h"

#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kaiser_window.h"

namespace {

constexpr int kTaps = kPcmInterpolatorTaps;
constexpr int kMaxRatio = 16;

struct InterpolatorTables {
  // [rate][phase][tap], taps oldest first.
  int16_t row[kPcmRateCount][kMaxRatio][kTaps];
};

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
#if defined(__SSE2__)
// Eight taps a step (pmaddwd multiplies and adds pairs, no product exceeds 2^29),
// the lanes summed at the end: integer sums in another order, the same sum.
static_assert(kTaps % 8 == 0);
inline int32_t Dot(const int16_t* in, const int16_t* c) {
  auto load = [](const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  __m128i sum = _mm_madd_epi16(load(in), load(c));
  for (int k = 8; k < kTaps; k += 8) sum = _mm_add_epi32(sum, _mm_madd_epi16(load(in + k), load(c + k)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(sum);
}
#else
inline int32_t Dot(const int16_t* in, const int16_t* c) {
  int32_t sum = 0;
  for (int k = 0; k < kTaps; ++k) sum += static_cast<int32_t>(in[k]) * c[k];
  return sum;
}
#endif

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
  constexpr int32_t kRound = 1 << (kPcmInterpolatorCoefficientBits - 1);
  const uint64_t newest = first / static_cast<uint64_t>(ip.ratio);
  int phase = static_cast<int>(first - newest * static_cast<uint64_t>(ip.ratio));
  const int16_t* window = ip.history + static_cast<int>(newest - base);
  const int ratio = ip.ratio;  // a local: the stores to out could alias ip.ratio
  for (int i = 0; i < n; ++i) {
    out[i] += (Dot(window, rows[phase]) + kRound) >> kPcmInterpolatorCoefficientBits;
    if (++phase == ratio) {
      phase = 0;
      ++window;
    }
  }
  std::memmove(ip.history, ip.history + due, sizeof(int16_t) * kTaps);
}

bool PcmInterpolatorSilent(const PcmInterpolator& ip) {
  for (int k = 0; k < kTaps; ++k)
    if (ip.history[k] != 0) return false;
  return true;
}

const int16_t* PcmInterpolatorRow(int rateIndex, int phase) { return Tables().row[rateIndex][phase]; }
