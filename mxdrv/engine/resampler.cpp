#include "resampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>  // SSE2, and AVX2 for the functions built for it
#endif

#include "kaiser_window.h"
#include "vector_paths.h"

namespace {

// Input index of the centre of output frame j and its phase (0 .. stepDen−1).
// stepNum <= 62 500 keeps j · stepNum within 64 bits for centuries of output.
void Centre(const Resampler& rs, uint64_t j, int64_t& centre, uint64_t& fraction) {
  const uint64_t x = j * rs.stepNum;
  centre = static_cast<int64_t>(x / rs.stepDen);
  fraction = x % rs.stepDen;
}

// The coefficients' phase for a fraction (0 .. stepDen−1) of the input step.
int PhaseOf(uint64_t fraction, int phases, uint64_t stepDen) {
  if (static_cast<uint64_t>(phases) == stepDen) return static_cast<int>(fraction);
  return static_cast<int>(fraction * static_cast<uint64_t>(phases) / stepDen);
}

// Keeps only the input the next output frame can still reach.
void Compact(Resampler& rs) {
  int64_t centre;
  uint64_t fraction;
  Centre(rs, rs.outFrame, centre, fraction);
  const int64_t keepFrom = centre - rs.half + 1;
  const int64_t drop = std::clamp<int64_t>(keepFrom - rs.inputStart, 0, rs.inputCount);
  if (drop == 0) return;
  const size_t keep = rs.inputCount - static_cast<size_t>(drop);
  std::memmove(rs.inputLeft.data(), rs.inputLeft.data() + drop, sizeof(int16_t) * keep);
  std::memmove(rs.inputRight.data(), rs.inputRight.data() + drop, sizeof(int16_t) * keep);
  rs.inputCount -= static_cast<uint32_t>(drop);
  rs.inputStart += drop;
}

// Half the taps of a filter whose pass band ends at `pass` and stop band begins at
// `nyquist` (cycles per input sample).
int HalfTaps(double pass, double nyquist) {
  const double transition = 2.0 * std::numbers::pi * (nyquist - pass);
  const double tapsNeeded = (kResamplerStopbandDb - 7.95) / (2.285 * transition);
  return std::max(4, static_cast<int>(std::ceil(tapsNeeded / 8.0)) * 4);
}

bool Design(Resampler& rs, int inRate, int outRate, double contentHz) {
  if (inRate <= 0 || outRate <= 0) return false;
  // The filter it has (the next song at the same rate) is kept: a design takes
  // some milliseconds, a good part of rendering a short song.
  if (rs.inRate == inRate && rs.outRate == outRate && rs.contentHz == contentHz) {
    ResamplerReset(rs);
    return true;
  }
  rs = Resampler{};
  rs.inRate = inRate;
  rs.outRate = outRate;
  rs.contentHz = contentHz;
  const uint64_t g = std::gcd(static_cast<uint64_t>(inRate), static_cast<uint64_t>(outRate));
  rs.stepNum = static_cast<uint64_t>(inRate) / g;
  rs.stepDen = static_cast<uint64_t>(outRate) / g;
  const double one = static_cast<double>(1 << kResamplerCoefficientBits);
  if (inRate == outRate) {
    rs.taps = 1;
    rs.half = 1;
    rs.phases = 1;
    rs.coefficients.assign(1, static_cast<int16_t>(1 << kResamplerCoefficientBits));  // unused: a plain copy
  } else {
    const double nyquist = 0.5 * std::min(inRate, outRate) / inRate;  // cycles per input sample
    const double pass = std::min(kResamplerPassband * nyquist, contentHz / inRate);
    const double cutoff = 0.5 * (pass + nyquist);
    rs.half = HalfTaps(pass, nyquist);
    rs.taps = 2 * rs.half;
    rs.phases = static_cast<int>(std::min<uint64_t>(rs.stepDen, kResamplerMaxExactPhases));
    const KaiserShape shape = KaiserShapeOf(KaiserBeta(kResamplerStopbandDb));
    rs.coefficients.assign(static_cast<size_t>(rs.phases) * rs.taps, 0);
    std::vector<double> h(rs.taps);
    for (int p = 0; p < rs.phases; ++p) {
      const double frac = static_cast<double>(p) / rs.phases;
      double sum = 0.0;
      for (int k = 0; k < rs.taps; ++k) {
        const double t = k - rs.half + 1 - frac;  // input index minus the output's time
        const double r = t / rs.half;
        const double window = KaiserWindow(r, shape);
        const double x = 2.0 * std::numbers::pi * cutoff * t;
        const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(x) / x;
        h[k] = 2.0 * cutoff * sinc * window;
        sum += h[k];
      }
      // Unity gain at DC in every phase: the rounding error goes to the largest tap.
      int32_t total = 0;
      int largest = 0;
      for (int k = 0; k < rs.taps; ++k) {
        const int32_t c = static_cast<int32_t>(std::lround(h[k] / sum * one));
        rs.coefficients[static_cast<size_t>(p) * rs.taps + k] = static_cast<int16_t>(c);
        total += c;
        if (std::fabs(h[k]) > std::fabs(h[largest])) largest = k;
      }
      rs.coefficients[static_cast<size_t>(p) * rs.taps + largest] = static_cast<int16_t>(
          rs.coefficients[static_cast<size_t>(p) * rs.taps + largest] + ((1 << kResamplerCoefficientBits) - total));
    }
  }
  const uint64_t perRun = (static_cast<uint64_t>(kResamplerMaxFrames) * rs.stepNum) / rs.stepDen + 2;
  // Room for the full-band filter's window whatever this one's length.
  const double fullNyquist = 0.5 * std::min(inRate, outRate) / inRate;
  const int fullTaps = inRate == outRate ? 1 : 2 * HalfTaps(kResamplerPassband * fullNyquist, fullNyquist);
  const size_t capacity = perRun + static_cast<uint64_t>(std::max(rs.taps, fullTaps)) + kResamplerMaxInput + 8;
  rs.inputLeft.assign(capacity, 0);
  rs.inputRight.assign(capacity, 0);
  ResamplerReset(rs);
  return true;
}

}  // namespace

bool ResamplerInit(Resampler& rs, int inRate, int outRate) { return Design(rs, inRate, outRate, 1e300); }

bool ResamplerInitBand(Resampler& rs, int inRate, int outRate, double contentHz) {
  return Design(rs, inRate, outRate, contentHz);
}

void ResamplerReset(Resampler& rs) {
  // Silence before the stream's first sample, so frame 0 has its full window. The
  // output reads only the samples held: after a reset, this silence and the input
  // committed since. Clearing the whole buffer instead would cost more than a
  // short render at every restart and seek.
  const size_t silence = std::min(static_cast<size_t>(rs.half - 1), rs.inputLeft.size());
  std::fill_n(rs.inputLeft.begin(), silence, 0);
  std::fill_n(rs.inputRight.begin(), silence, 0);
  rs.inputStart = -(rs.half - 1);
  rs.inputCount = static_cast<uint32_t>(rs.half - 1);
  rs.outFrame = 0;
}

int64_t ResamplerInputEnd(const Resampler& rs, int frames) {
  if (frames <= 0) return rs.inputStart;
  int64_t centre;
  uint64_t fraction;
  Centre(rs, rs.outFrame + static_cast<uint64_t>(frames) - 1, centre, fraction);
  return centre + rs.half + 1;
}

int64_t ResamplerInputBegin(const Resampler& rs) {
  int64_t centre;
  uint64_t fraction;
  Centre(rs, rs.outFrame, centre, fraction);
  return rs.taps == 1 ? centre : centre - rs.half + 1;
}

int64_t ResamplerInputHeld(const Resampler& rs) { return rs.inputStart + rs.inputCount; }

void ResamplerInputSpace(Resampler& rs, int16_t*& left, int16_t*& right) {
  if (rs.inputCount + kResamplerMaxInput > rs.inputLeft.size()) Compact(rs);
  left = rs.inputLeft.data() + rs.inputCount;
  right = rs.inputRight.data() + rs.inputCount;
}

void ResamplerCommit(Resampler& rs, int n) { rs.inputCount += static_cast<uint32_t>(n); }

namespace {

// Output frames: both sides' windows of 16-bit input against one phase's Q14
// coefficients, rounded back to the input's scale. The sums stay within 32 bits:
// |input| <= 2^15 and the coefficients' absolute sum is well below 2^16; and as
// 32-bit adds wrap, integer sums taken in any order are the same sum, bit for bit.
constexpr int32_t kRound = 1 << (kResamplerCoefficientBits - 1);
constexpr int kGroupTaps = 8;  // taps is a multiple of this

// Where the frames of a block read: the window's first input sample `at` and its
// coefficient row. The centre steps on by a whole and a fraction per frame; an
// exact phase is the fraction itself, so with the fraction counted in taps it is
// the row's offset, and no frame multiplies or divides.
struct Cursor {
  const int16_t* coefficients;
  int64_t at;
  uint64_t fraction;  // exact phases: the row's offset in taps (fraction · taps)
  uint64_t fractionStep, stepDen;
  int64_t wholeStep;
  int taps, phases;
};

template <bool kExact>
[[gnu::always_inline]] inline const int16_t* NextFrame(Cursor& c, int64_t& at) {
  const int16_t* row = kExact ? c.coefficients + c.fraction
                              : c.coefficients + static_cast<size_t>(PhaseOf(c.fraction, c.phases, c.stepDen)) * c.taps;
  at = c.at;
  c.fraction += c.fractionStep;
  const bool wrap = c.fraction >= c.stepDen;
  c.fraction -= wrap ? c.stepDen : 0;
  c.at += c.wholeStep + (wrap ? 1 : 0);
  return row;
}

#if defined(__SSE2__)
[[gnu::always_inline]] inline __m128i LoadInput(const int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
[[gnu::always_inline]] inline __m128i LoadRow(const int16_t* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

// A frame's windows of both sides against its row, eight taps a step (pmaddwd
// multiplies and adds pairs, no product exceeds 2^29), each load of the row
// feeding both sides; folded to [left0 + left2, right0 + right2, left1 + left3,
// right1 + right3] of the partial sums. kGroups is taps / 8 when the filter's
// length is one of the unrolled ones, else 0 and `groups` counts.
template <int kGroups>
[[gnu::always_inline]] inline __m128i FrameSums(const int16_t* left, const int16_t* right, const int16_t* row,
                                                int groups) {
  const int n = kGroups > 0 ? kGroups : groups;
  __m128i c = LoadRow(row);
  __m128i sumLeft = _mm_madd_epi16(LoadInput(left), c), sumRight = _mm_madd_epi16(LoadInput(right), c);
  for (int g = 1; g < n; ++g) {
    c = LoadRow(row + kGroupTaps * g);
    sumLeft = _mm_add_epi32(sumLeft, _mm_madd_epi16(LoadInput(left + kGroupTaps * g), c));
    sumRight = _mm_add_epi32(sumRight, _mm_madd_epi16(LoadInput(right + kGroupTaps * g), c));
  }
  return _mm_add_epi32(_mm_unpacklo_epi32(sumLeft, sumRight), _mm_unpackhi_epi32(sumLeft, sumRight));
}

// The same with AVX2: sixteen taps a step where two groups are left, the last
// group of an odd count with eight; the two halves of the wide sums added. Where
// 256-bit values are not used (QUELLON_VECTOR_WIDE), the AVX2 build takes
// FrameSums, in 16-byte values.
#if QUELLON_VECTOR_WIDE
constexpr bool kWideSums = true;
template <int kGroups>
[[gnu::target("avx2")]] inline __m128i FrameSumsWide(const int16_t* left, const int16_t* right, const int16_t* row,
                                                     int groups) {
  const int n = kGroups > 0 ? kGroups : groups;
  __m256i wideLeft = _mm256_setzero_si256(), wideRight = _mm256_setzero_si256();
  int g = 0;
  for (; g + 2 <= n; g += 2) {
    // (A lambda would not be built for AVX2: the loads are spelled out.)
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + kGroupTaps * g));
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left + kGroupTaps * g));
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right + kGroupTaps * g));
    wideLeft = _mm256_add_epi32(wideLeft, _mm256_madd_epi16(l, c));
    wideRight = _mm256_add_epi32(wideRight, _mm256_madd_epi16(r, c));
  }
  __m128i sumLeft = _mm_add_epi32(_mm256_castsi256_si128(wideLeft), _mm256_extracti128_si256(wideLeft, 1));
  __m128i sumRight = _mm_add_epi32(_mm256_castsi256_si128(wideRight), _mm256_extracti128_si256(wideRight, 1));
  if (g < n) {
    const __m128i c = LoadRow(row + kGroupTaps * g);
    sumLeft = _mm_add_epi32(sumLeft, _mm_madd_epi16(LoadInput(left + kGroupTaps * g), c));
    sumRight = _mm_add_epi32(sumRight, _mm_madd_epi16(LoadInput(right + kGroupTaps * g), c));
  }
  return _mm_add_epi32(_mm_unpacklo_epi32(sumLeft, sumRight), _mm_unpackhi_epi32(sumLeft, sumRight));
}
#else
constexpr bool kWideSums = false;
template <int kGroups>
__m128i FrameSumsWide(const int16_t*, const int16_t*, const int16_t*, int);  // never called
#endif

template <int kGroups, bool kWide>
[[gnu::always_inline]] inline __m128i Sums(const int16_t* left, const int16_t* right, const int16_t* row, int groups) {
  if constexpr (kWide && kWideSums) return FrameSumsWide<kGroups>(left, right, row, groups);
  return FrameSums<kGroups>(left, right, row, groups);
}

[[gnu::always_inline]] inline __m128i Rounded(__m128i sums) {
  return _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(kRound)), kResamplerCoefficientBits);
}

// Two frames a step, so they share the horizontal sums, the rounding and one
// store; an odd last frame alone.
template <int kGroups, bool kExact, bool kWide>
[[gnu::always_inline]] inline void RunFrames(Cursor c, const int16_t* left, const int16_t* right, int32_t* out,
                                             int frames) {
  const int groups = c.taps / kGroupTaps;
  int f = 0;
  for (; f + 2 <= frames; f += 2) {
    int64_t at0, at1;
    const int16_t* row0 = NextFrame<kExact>(c, at0);
    const int16_t* row1 = NextFrame<kExact>(c, at1);
    const __m128i frame0 = Sums<kGroups, kWide>(left + at0, right + at0, row0, groups);
    const __m128i frame1 = Sums<kGroups, kWide>(left + at1, right + at1, row1, groups);
    // [left0, right0, left1, right1] of the two frames.
    const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(frame0, frame1), _mm_unpackhi_epi64(frame0, frame1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * f), Rounded(sums));
  }
  if (f < frames) {
    int64_t at;
    const int16_t* row = NextFrame<kExact>(c, at);
    const __m128i frame = Sums<kGroups, kWide>(left + at, right + at, row, groups);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * f),
                     Rounded(_mm_add_epi32(frame, _mm_shuffle_epi32(frame, _MM_SHUFFLE(1, 0, 3, 2)))));
  }
}
#else
// Without SSE2 (a 32-bit build for older processors): the plain loop.
template <int kGroups, bool kExact>
void RunFrames(Cursor c, const int16_t* left, const int16_t* right, int32_t* out, int frames) {
  const int taps = c.taps;
  for (int f = 0; f < frames; ++f) {
    int64_t at;
    const int16_t* row = NextFrame<kExact>(c, at);
    int32_t sumLeft = 0, sumRight = 0;
    for (int k = 0; k < taps; ++k) {
      sumLeft += static_cast<int32_t>(left[at + k]) * row[k];
      sumRight += static_cast<int32_t>(right[at + k]) * row[k];
    }
    out[2 * f] = (sumLeft + kRound) >> kResamplerCoefficientBits;
    out[2 * f + 1] = (sumRight + kRound) >> kResamplerCoefficientBits;
  }
}
#endif

// The frame loops for filters of 1 to kUnrolledGroups groups of taps, with the
// groups unrolled (the output rates from 22 050 Hz up need no more); longer
// filters take the loop that counts groups. With SSE2, each is built twice: for
// SSE2, and for AVX2 with FrameSumsWide (vector_paths.h); flatten puts the whole
// loop into the AVX2 build, whose inline helpers would otherwise stay SSE2 code.
constexpr int kUnrolledGroups = 18;
using FrameLoop = void (*)(Cursor, const int16_t*, const int16_t*, int32_t*, int);

#if defined(__SSE2__)
template <int kGroups, bool kExact>
void RunFramesSse2(Cursor c, const int16_t* left, const int16_t* right, int32_t* out, int frames) {
  RunFrames<kGroups, kExact, false>(c, left, right, out, frames);
}
#if QUELLON_VECTOR_AVX2
template <int kGroups, bool kExact>
[[gnu::target("avx2"), gnu::flatten]] void RunFramesAvx2(Cursor c, const int16_t* left, const int16_t* right,
                                                         int32_t* out, int frames) {
  RunFrames<kGroups, kExact, true>(c, left, right, out, frames);
}
#endif

template <bool kExact, bool kAvx2, int... kGroups>
constexpr std::array<FrameLoop, sizeof...(kGroups) + 1> FrameLoops(std::integer_sequence<int, kGroups...>) {
#if QUELLON_VECTOR_AVX2
  if constexpr (kAvx2) return {RunFramesAvx2<0, kExact>, RunFramesAvx2<kGroups + 1, kExact>...};
#endif
  return {RunFramesSse2<0, kExact>, RunFramesSse2<kGroups + 1, kExact>...};
}
#endif

template <bool kExact>
FrameLoop FrameLoopFor(int taps) {
#if defined(__SSE2__)
  static constexpr auto kSse2 = FrameLoops<kExact, false>(std::make_integer_sequence<int, kUnrolledGroups>{});
  static constexpr auto kAvx2 = FrameLoops<kExact, true>(std::make_integer_sequence<int, kUnrolledGroups>{});
  const auto& loops = VectorPathAvx2() ? kAvx2 : kSse2;
  const int groups = taps / kGroupTaps;
  return groups <= kUnrolledGroups ? loops[static_cast<size_t>(groups)] : loops[0];
#else
  (void)taps;
  return RunFrames<0, kExact>;
#endif
}

}  // namespace

void ResamplerRun(Resampler& rs, int32_t* out, int frames) {
  if (rs.taps == 1) {
    // Same rate: a plain copy.
    for (int f = 0; f < frames; ++f) {
      const int64_t at = static_cast<int64_t>(rs.outFrame) - rs.inputStart;
      out[2 * f] = rs.inputLeft[at];
      out[2 * f + 1] = rs.inputRight[at];
      ++rs.outFrame;
    }
    return;
  }
  // The window's centre and phase step on by a whole and a fraction per frame:
  // one division for the block, not one per frame. The fields go to the loop in
  // a record of its own: the stores to out could alias the resampler's, so the
  // loop would read every one of them again for each frame.
  int64_t centre;
  uint64_t fraction;
  Centre(rs, rs.outFrame, centre, fraction);
  Cursor c;
  c.coefficients = rs.coefficients.data();
  c.at = centre - rs.half + 1 - rs.inputStart;  // the window's first input sample
  c.fraction = fraction;
  c.fractionStep = rs.stepNum % rs.stepDen;
  c.stepDen = rs.stepDen;
  c.wholeStep = static_cast<int64_t>(rs.stepNum / rs.stepDen);
  c.taps = rs.taps;
  c.phases = rs.phases;
  if (static_cast<uint64_t>(rs.phases) == rs.stepDen) {
    // Exact phases: the fraction counted in taps is the row's offset.
    c.fraction *= static_cast<uint64_t>(rs.taps);
    c.fractionStep *= static_cast<uint64_t>(rs.taps);
    c.stepDen *= static_cast<uint64_t>(rs.taps);
    FrameLoopFor<true>(rs.taps)(c, rs.inputLeft.data(), rs.inputRight.data(), out, frames);
  } else {
    FrameLoopFor<false>(rs.taps)(c, rs.inputLeft.data(), rs.inputRight.data(), out, frames);
  }
  rs.outFrame += static_cast<uint64_t>(frames);
}

void ResamplerSkip(Resampler& rs, int frames) { rs.outFrame += static_cast<uint64_t>(frames); }
