#include "opm_chip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vector_paths.h"
#if QUELLON_VECTOR_AVX2
#include <immintrin.h>
#endif

namespace {

// ---- Tables ------------------------------------------------------------------

// Equal-tempered base increment: 8249.07 · 2^((N − 56)/12) in 2^-20 cycle per
// sample for the note index N (octave·12 + note) with MUL 1, the chip clocked at
// 4 MHz. The table works in 1/64 semitone and in 2^-30 cycle (10 more bits than
// the chip's accumulator, so low octaves keep their pitch).
constexpr double kIncrementAtNote56 = 8249.07;
constexpr int kPitchUnitsPerSemitone = 64;
// The key with vibrato is held between KC 00 KF 0 and KC 7E KF 63 (note 95);
// DT2 goes on top of that.
constexpr int kTopKeyUnits = 95 * kPitchUnitsPerSemitone + 63;
constexpr int kFrequencyTableSize = kTopKeyUnits + 608 + 1;

// DT2 in 1/64 semitone: 0, +600, +781, +950 cents.
constexpr int kDt2Units[4] = {0, 384, 500, 608};

// DT1 offsets in 2^-20 cycle per sample, by magnitude and KC >> 2 (as on the
// chip's close relatives).
constexpr uint8_t kDt1Table[4][32] = {
    {0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

// KC note codes 0–15 to semitones; the unused codes 3, 7, 11, 15 sound as the
// code above them (15 as the next octave's note 0): the chip's key adder steps
// over an unused code it lands on.
constexpr int kNoteOfCode[16] = {0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12};

// Envelope: increments over eight ticks for the four fine steps of a rate; every
// rate takes row rate & 3.
constexpr uint8_t kEnvelopeStepsLow[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
constexpr uint8_t kEnvelopeStepsHigh[4][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2}};

constexpr int32_t kEnvelopeMax = 1023;
// At this attenuation or more an operator's output is exactly 0 (the exponent
// shifts every bit out): a channel whose operators are all there is silent.
constexpr int32_t kSilentAttenuation = 832;
// D1L 15 is taken to the bottom of the range (93 dB), as on the chip's relatives.
constexpr int32_t kDecay1LevelTop = 31 * 32;
// The envelope advances once every three samples.
constexpr int kEnvelopeTickSamples = 3;

// Operator output = signedPower[logSin[phase] + 2 · attenuation]: the log-sin
// entry holds 2 · level + sign, so one addition and two loads give the signed
// sample. Levels of kSilentLevel and more are all 0.
constexpr int kSilentLevel = 13 * 256;
constexpr int kMaxLogSin = 2137;  // −log2(sin(π/1024)) · 256
constexpr int kSignedPowerSize = 2 * (kMaxLogSin + kSilentLevel) + 2;

struct Tables {
  uint16_t logSin[1024];  // 2 · attenuation (1/256 of 6 dB) + sign
  int16_t power[8192];    // attenuation (1/256 of 6 dB) to linear, 13 bits
  int16_t signedPower[kSignedPowerSize];
  uint32_t frequency[kFrequencyTableSize];  // 2^-30 cycle per sample
};

Tables BuildTables() {
  Tables t{};
  for (int i = 0; i < 1024; ++i) {
    const int quarter = (i & 0x100) ? 255 - (i & 0xFF) : (i & 0xFF);
    const double s = std::sin((quarter + 0.5) * std::numbers::pi / 512.0);
    const int level = std::min(kMaxLogSin, static_cast<int>(std::lround(-std::log2(s) * 256.0)));
    t.logSin[i] = static_cast<uint16_t>(2 * level + ((i & 0x200) ? 1 : 0));
  }
  int exponent[256];
  for (int i = 0; i < 256; ++i) exponent[i] = static_cast<int>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
  for (int level = 0; level < 8192; ++level) {
    const int shift = level >> 8;
    const int mantissa = (exponent[~level & 0xFF] + 1024) << 2;
    t.power[level] = static_cast<int16_t>(shift >= 16 ? 0 : mantissa >> shift);
  }
  for (int i = 0; i < kSignedPowerSize; ++i) {
    const int level = i >> 1;
    const int v = level < 8192 ? t.power[level] : 0;
    t.signedPower[i] = static_cast<int16_t>((i & 1) ? -v : v);
  }
  for (int p = 0; p < kFrequencyTableSize; ++p) {
    const double semitones = static_cast<double>(p) / kPitchUnitsPerSemitone - 56.0;
    const double inc20 = kIncrementAtNote56 * std::exp2(semitones / 12.0);
    t.frequency[p] = static_cast<uint32_t>(std::llround(inc20 * 1024.0));
  }
  return t;
}

const Tables& GetTables() {
  static const Tables tables = BuildTables();
  return tables;
}

// A slot's pitch in 1/64 semitone above KC 00 KF 0: the channel's key moved by
// the vibrato, held in the key's range (KC 7F, past the top, sounds as KC 7E
// KF 63), then the slot's DT2.
int SlotPitch(const uint8_t* r, int slot, int pmUnits) {
  const int ch = slot & 7;
  const int kc = FieldKeyCode(r, ch);
  const int key = ((kc >> 4) * 12 + kNoteOfCode[kc & 15]) * kPitchUnitsPerSemitone + FieldKeyFraction(r, ch);
  return std::clamp(key + pmUnits, 0, kTopKeyUnits) + kDt2Units[FieldDt2(r, slot)];
}

// The 5-bit code key scaling and DT1 read (KC div 4), of the pitch after vibrato
// and DT2: one code per 3 semitones, held at 31 where DT2 goes past octave 7.
int KeyScaleCode(int pitch) { return std::min(31, pitch / kPitchUnitsPerSemitone / 3); }

int EffectiveRate(int rate, int keyScale) { return rate == 0 ? 0 : std::min(63, 2 * rate + keyScale); }

// The envelope rates of a slot, for the key-scaling code its pitch last gave.
void UpdateRates(Opm& chip, int slot) {
  const uint8_t* r = chip.reg;
  OpmOperator& op = chip.op[slot];
  const int ks = op.keyScaleCode >> (3 - FieldKeyScale(r, slot));
  op.rate[static_cast<int>(EnvelopeState::kAttack)] = static_cast<uint8_t>(EffectiveRate(FieldAttackRate(r, slot), ks));
  op.rate[static_cast<int>(EnvelopeState::kDecay1)] = static_cast<uint8_t>(EffectiveRate(FieldDecay1Rate(r, slot), ks));
  op.rate[static_cast<int>(EnvelopeState::kDecay2)] = static_cast<uint8_t>(EffectiveRate(FieldDecay2Rate(r, slot), ks));
  op.rate[static_cast<int>(EnvelopeState::kRelease)] =
      static_cast<uint8_t>(std::min(63, 4 * FieldReleaseRate(r, slot) + 2 + ks));
  const int d1l = FieldDecay1Level(r, slot);
  op.decay1Level = d1l == 15 ? kDecay1LevelTop : d1l * 32;
  op.totalLevel = FieldTotalLevel(r, slot) * 8;
}

// A slot's phase increment and key-scaling code for the channel's present vibrato
// offset; true when the code moved (its rates then need UpdateRates).
bool UpdatePitch(Opm& chip, int slot) {
  const uint8_t* r = chip.reg;
  OpmOperator& op = chip.op[slot];
  const int pitch = SlotPitch(r, slot, chip.pmApplied[slot & 7]);
  const int code = KeyScaleCode(pitch);
  int64_t inc = GetTables().frequency[pitch];
  const int dt1 = FieldDt1(r, slot);
  const int64_t offset = static_cast<int64_t>(kDt1Table[dt1 & 3][code]) << 10;
  inc = (dt1 & 4) ? std::max<int64_t>(0, inc - offset) : inc + offset;
  const int mul = FieldMul(r, slot);
  inc = mul == 0 ? inc / 2 : inc * mul;
  op.increment = static_cast<uint32_t>(static_cast<uint64_t>(inc) << 2);  // 2^-32 cycle, wraps like the phase
  const bool moved = code != op.keyScaleCode;
  op.keyScaleCode = static_cast<uint8_t>(code);
  return moved;
}

// A channel's increments and rates after its key or vibrato offset changed.
void UpdateChannelPitch(Opm& chip, int ch) {
  for (int o = 0; o < 4; ++o) {
    UpdatePitch(chip, SlotOf(ch, o));
    UpdateRates(chip, SlotOf(ch, o));
  }
}

void KeyOn(OpmOperator& op) {
  if (op.key) return;
  op.key = true;
  op.phase = 0;
  op.state = EnvelopeState::kAttack;
  if (op.rate[static_cast<int>(EnvelopeState::kAttack)] >= 62) {
    op.envelope = 0;
    op.state = EnvelopeState::kDecay1;
  }
}

void KeyOff(OpmOperator& op) {
  if (!op.key) return;
  op.key = false;
  op.state = EnvelopeState::kRelease;
}

// Rates 2–47 step on every 2^shift-th tick, by row rate & 3 of kEnvelopeStepsLow:
// the same rule for every rate, the slowest included (rate 3 steps 7 times in 8).
inline int LowRateShift(int rate) { return 11 - (rate >> 2); }

inline const uint8_t* LowRatePattern(int rate) { return kEnvelopeStepsLow[rate & 3]; }

inline int EnvelopeStep(int rate, uint32_t counter) {
  if (rate < 2) return 0;
  if (rate < 48) {
    const int shift = LowRateShift(rate);
    if (counter & ((1u << shift) - 1)) return 0;
    return LowRatePattern(rate)[(counter >> shift) & 7];
  }
  if (rate < 60) return kEnvelopeStepsHigh[rate & 3][counter & 7] << ((rate >> 2) - 12);
  return 8;
}

inline void EnvelopeTick(OpmOperator& op, uint32_t counter) {
  // The state moves on before the tick's step is taken, and the step is that of
  // the new state: an attack ending with D1L 0 goes on to decay 2 with no
  // decay-1 step.
  if (op.state == EnvelopeState::kAttack && op.envelope <= 0) {
    op.envelope = 0;
    op.state = EnvelopeState::kDecay1;
  }
  if (op.state == EnvelopeState::kDecay1 && op.envelope >= op.decay1Level) op.state = EnvelopeState::kDecay2;
  const int step = EnvelopeStep(op.rate[static_cast<int>(op.state)], counter);
  if (step == 0) return;
  if (op.state != EnvelopeState::kAttack) {
    op.envelope = std::min(kEnvelopeMax, op.envelope + step);
  } else if (op.rate[static_cast<int>(EnvelopeState::kAttack)] >= 62) {
    op.envelope = 0;
  } else {
    op.envelope += (~op.envelope * step) >> 4;
  }
}

// The per-sample arrays that phases and tremolo are written into are written
// four samples a step (sixteen while at least thirteen are left, so that long
// runs spend little on the loop), so that a short run costs one step instead of a
// loop and its remainder: a run may write up to kWriteAhead samples past its end.
// The envelopes' runs are written sixteen samples a step, in one loop (a loop's
// exit is a branch the processor often guesses wrong, and an envelope's runs are
// of every length), up to kFillAhead past their end. Runs are written in order
// and each from its own start, so what lands past one run's end is overwritten
// by the next, or lies past the block where nothing reads it.
constexpr int kWriteAhead = 3;
constexpr int kBlockWithWriteAhead = kOpmMaxBlock + kWriteAhead + 1;
constexpr int kFillAhead = 15;
constexpr int kBlockWithFillAhead = kOpmMaxBlock + kFillAhead + 1;

// The vibrato changes at most once every 4 samples (RunLfoAndNoise), so a block
// has at most this many runs of one vibrato value.
constexpr int kMaxPmRuns = kOpmMaxBlock / 4 + 1;

// Per-block LFO and noise values shared by every channel.
struct BlockInputs {
  int32_t am[kBlockWithWriteAhead];  // tremolo, envelope units before the AMS shift
  uint8_t noise[kOpmMaxBlock];       // noise bit; written only while the noise is on
  bool anyAm, anyPm;                 // some am[], pmOfRun[] is not 0
  // Runs of samples with one vibrato value: run k covers [pmRun[k], pmRun[k + 1])
  // and its vibrato is pmOfRun[k], ±(w · PMD / 128) before PMS.
  int pmRun[kMaxPmRuns + 1];
  int32_t pmOfRun[kMaxPmRuns];
  int pmRuns = 0;
};

// The vibrato offset in 1/64 semitone: the LFO's product shifted by PMS, one
// power of two a step (PMS 7 at PMD 127: ±504 on the saw and triangle, ±508 on
// the square), the magnitude rounded down.
int32_t PmUnits(int32_t product, int pms) {
  if (pms == 0) return 0;
  const int32_t magnitude = product < 0 ? -product : product;
  const int32_t units = pms <= 5 ? magnitude >> (6 - pms) : magnitude << (pms - 5);
  return product < 0 ? -units : units;
}

// Envelope units to the operators' attenuation input (twice 1/256 of 6 dB).
// Unsigned, so that table indices built from it need no sign extension.
inline uint32_t Att2(int32_t envelopeUnits) {
  return static_cast<uint32_t>(std::min(envelopeUnits, kSilentAttenuation)) << 3;
}

// The noise skips the log-to-linear conversion: its amplitude falls linearly with
// the attenuation, from 2046 (12 dB below a full operator) to 0 at the bottom.
inline uint32_t NoiseAmplitude(int32_t envelopeUnits) {
  return static_cast<uint32_t>(kEnvelopeMax - std::min(envelopeUnits, kEnvelopeMax)) << 1;
}

// ---- Envelope over a block ------------------------------------------------------
//
// The envelope ticks every third sample, but at the low rates songs use most
// ticks move nothing. A block's envelope is therefore run ahead of the operators:
// ticks that cannot move it are jumped over, and the result is one attenuation
// per sample, which the operator loops read without a branch.

// Ticks from `tick` on that are sure to leave the operator as it is: 0 when the
// next one may move it, kNoTickMoves when none will (until a register write).
constexpr uint32_t kNoTickMoves = UINT32_MAX;

// Ticks from `tick` to the next one a rate of 2–47 steps on: below 48 only ticks
// whose counter is a multiple of 2^shift may step, and of those only the ones the
// rate's pattern gives a 1 (EnvelopeStep). No row holds two 0s in a row, so at
// most one such tick is passed over.
uint32_t TicksToPatternStep(int rate, uint32_t tick) {
  const int shift = LowRateShift(rate);
  const uint32_t period = 1u << shift;
  uint32_t idle = (0u - tick) & (period - 1);
  if (LowRatePattern(rate)[((tick + idle) >> shift) & 7] == 0) idle += period;
  return idle;
}

uint32_t TicksThatMoveNothing(const OpmOperator& op, uint32_t tick) {
  // A tick of step 0 changes nothing, unless it ends the attack or decay 1.
  switch (op.state) {
    case EnvelopeState::kAttack:
      if (op.envelope <= 0 || op.rate[static_cast<int>(EnvelopeState::kAttack)] >= 62) return 0;
      break;
    case EnvelopeState::kDecay1:
      if (op.envelope >= op.decay1Level) return 0;
      break;
    case EnvelopeState::kDecay2:
    case EnvelopeState::kRelease:
      if (op.envelope == kEnvelopeMax) return kNoTickMoves;
      break;
  }
  const int rate = op.rate[static_cast<int>(op.state)];
  if (rate < 2) return kNoTickMoves;
  if (rate >= 48) return 0;  // every tick steps
  return TicksToPatternStep(rate, tick);
}

// out[from, to) = v (with SSE2 up to kFillAhead values more).
inline void FillAhead(uint32_t* out, int from, int to, uint32_t v) {
#if defined(__SSE2__)
  const __m128i value = _mm_set1_epi32(static_cast<int32_t>(v));
  for (int i = from; i < to; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), value);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), value);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), value);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 12), value);
  }
#else
  for (int i = from; i < to; ++i) out[i] = v;
#endif
}

// Runs an operator's envelope through samples [from, n) of a block whose first
// tick falls on sample `at` with counter `tick`, and writes every sample's
// attenuation: a tick's result holds from its own sample on. The values are
// envelope units (envelope + TL) when `raw`, for tremolo to add to; else the
// operator input Att2.
void EnvelopeBlock(OpmOperator& op, int at, uint32_t tick, int from, int n, bool raw, uint32_t* out) {
  auto value = [&] {
    const int32_t level = op.envelope + op.totalLevel;
    return raw ? static_cast<uint32_t>(level) : Att2(level);
  };
  if (at < from) {
    const int skipped = (from - at + kEnvelopeTickSamples - 1) / kEnvelopeTickSamples;
    at += kEnvelopeTickSamples * skipped;
    tick += static_cast<uint32_t>(skipped);
  }
  uint32_t v = value();
  while (at < n) {
    // A decay or the release at a rate below 48 moves up by 1 on the ticks its
    // pattern picks, until it reaches D1L (decay 1, whose next tick changes the
    // state) or the bottom: those steps are taken here without the general
    // rule's tests, the same ticks with the same results.
    const int rate = op.rate[static_cast<int>(op.state)];
    const int32_t limit = op.state == EnvelopeState::kDecay1 ? op.decay1Level : kEnvelopeMax;
    if (op.state != EnvelopeState::kAttack && rate >= 2 && rate < 48 && op.envelope < limit) {
      uint32_t ticksLeft = static_cast<uint32_t>(n - at + kEnvelopeTickSamples - 1) / kEnvelopeTickSamples;
      for (;;) {
        const uint32_t idle = TicksToPatternStep(rate, tick);
        if (idle >= ticksLeft) break;
        at += kEnvelopeTickSamples * static_cast<int>(idle);
        tick += idle + 1;
        ticksLeft -= idle + 1;
        FillAhead(out, from, at, v);
        from = at;
        at += kEnvelopeTickSamples;
        ++op.envelope;
        v = value();
        if (op.envelope >= limit) break;
      }
      if (op.envelope < limit) break;  // no step left in the block
      continue;
    }
    const uint32_t idle = TicksThatMoveNothing(op, tick);
    const uint32_t ticksLeft = static_cast<uint32_t>(n - at + kEnvelopeTickSamples - 1) / kEnvelopeTickSamples;
    if (idle >= ticksLeft) break;
    at += kEnvelopeTickSamples * static_cast<int>(idle);
    tick += idle;
    FillAhead(out, from, at, v);
    from = at;
    EnvelopeTick(op, tick);
    v = value();
    at += kEnvelopeTickSamples;
    ++tick;
  }
  FillAhead(out, from, n, v);
}

// ---- Operators ------------------------------------------------------------------
//
// A channel's block is prepared first (M1's envelope and sine index per sample,
// and the other operators' increments over the runs the vibrato leaves constant),
// then its operators run in two passes: M1 with its feedback, then the rest, each
// taking its modulation where the chip takes it (RenderCarriers), and stepping
// their phases as they go; their envelopes are written just before them
// (CarrierEnvelopes), into rows every channel reuses. M1's feedback makes each of
// its samples wait for the one before; M1 of several channels in one loop keeps
// those waits overlapping. The other operators have no such chain.

// Sine index: the top 10 bits of a 2^-32-cycle phase.
constexpr int kSineIndexShift = 22;
inline uint32_t SineIndex(uint32_t phase) { return phase >> kSineIndexShift; }

// index: sine index plus the modulation, any value (only its low 10 bits count);
// att2: twice the attenuation in 1/256 of 6 dB, at most 2 · kSilentLevel.
inline int32_t OperatorOut(const Tables& t, uint32_t index, int32_t mod, uint32_t att2) {
  return t.signedPower[t.logSin[(index + static_cast<uint32_t>(mod)) & 1023] + att2];
}

// One sounding channel's block, prepared before its operators run.
struct ChannelBlock {
  int ch;
  // Where its carriers of sample i go ([i] of each), by the samples they reach
  // on each side (OutputSums): early — M1 and M2 (channels 1–7), both sides at
  // i; late — C1, C2 and channel 8's M2, left at i + 1, right at i; last —
  // channel 8's C2, both at i + 1.
  int32_t *early, *late, *last;
  bool noise;                              // C2 plays the noise (channel 8 only)
  uint32_t m1Att[kBlockWithFillAhead];     // M1's input attenuation (Att2) per sample
  uint32_t m1Index[kBlockWithWriteAhead];  // M1's sine index per sample, in place (SinePlace)
  int32_t m1[kOpmMaxBlock + 1];            // M1's output: [0] the one before the block, [i + 1] sample i
  // The other operators' phases at the block's start, and their increments by
  // run of samples: run k covers [runStart[k], runStart[k + 1]) (one run without
  // vibrato, the LFO's runs with it).
  uint32_t phase[4];
  int runs;
  int runStart[kMaxPmRuns + 1];
  uint32_t increment[kMaxPmRuns][4];
  // What the other operators' envelopes need, taken just before their loop
  // (CarrierEnvelopes): the first tick (sample and counter), which take the
  // tremolo or are the noise, and the key-scaling codes the vibrato gave them:
  // segment s covers [rateStart[s], rateStart[s + 1]).
  int countdown;
  uint32_t tick;
  bool tremolo[4], raw[4];
  int amShift;
  int rateSegments;  // one, and one more for each run whose vibrato moves a code
  int rateStart[kMaxPmRuns + 2];
  uint8_t keyScaleCode[kMaxPmRuns + 1][4];
};

// The input attenuation of a channel's M2, C1 and C2 per sample ([kM1] unused; the
// noise's C2: its NoiseAmplitude), written just before their loop: one set for
// every channel in turn, so that it stays in the nearest cache.
struct CarrierRows {
  uint32_t att[4][kBlockWithFillAhead];
};

// M1 keeps its sine index in place, in the top 10 bits of the phase with the bits
// below cleared, so that its feedback input can be added on at that scale
// (RenderFeedbackOperators).
constexpr uint32_t kSinePlaceMask = ~((1u << kSineIndexShift) - 1);
// (The SSE2 loop masks in vector form; this serves the plain one.)
[[maybe_unused]] inline uint32_t SinePlace(uint32_t phase) { return phase & kSinePlaceMask; }

// M1's sine indices in place for samples [begin, end) at a constant increment
// (with SSE2 up to kWriteAhead more); returns the phase after the run: the
// product wraps as the sum of its steps does.
uint32_t SinePlaces(uint32_t phase, uint32_t increment, uint32_t* index, int begin, int end) {
  const uint32_t after = phase + increment * static_cast<uint32_t>(end - begin);
#if defined(__SSE2__)
  // Four samples' phases side by side, stepped by four increments at once.
  __m128i phases =
      _mm_setr_epi32(static_cast<int32_t>(phase), static_cast<int32_t>(phase + increment),
                     static_cast<int32_t>(phase + 2 * increment), static_cast<int32_t>(phase + 3 * increment));
  const __m128i step = _mm_set1_epi32(static_cast<int32_t>(4 * increment));
  const __m128i placeMask = _mm_set1_epi32(static_cast<int32_t>(kSinePlaceMask));
  auto store = [&](int i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index + i), _mm_and_si128(phases, placeMask));
    phases = _mm_add_epi32(phases, step);
  };
  int i = begin;
  for (; i + 12 < end; i += 16) {
    store(i);
    store(i + 4);
    store(i + 8);
    store(i + 12);
  }
  for (; i < end; i += 4) store(i);
#else
  for (int i = begin; i < end; ++i) {
    index[i] = SinePlace(phase);
    phase += increment;
  }
#endif
  return after;
}

// att[i] = Att2(att[i] + (am[i] << shift)) for i < n: the tremolo on an
// operator's envelope units.
#if QUELLON_VECTOR_WIDE
// Eight samples a step with AVX2, which has the signed minimum SSE2 lacks.
[[gnu::target("avx2")]] int AddTremoloAvx2(uint32_t* att, const int32_t* am, int shift, int n) {
  const __m256i top = _mm256_set1_epi32(kSilentAttenuation);
  const __m128i count = _mm_cvtsi32_si128(shift);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i units =
        _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(att + i)),
                         _mm256_sll_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(am + i)), count));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(att + i), _mm256_slli_epi32(_mm256_min_epi32(units, top), 3));
  }
  return i;
}
#endif

void AddTremolo(uint32_t* att, const int32_t* am, int shift, int n) {
  int i = 0;
#if QUELLON_VECTOR_WIDE
  if (VectorPathAvx2()) i = AddTremoloAvx2(att, am, shift, n);
#endif
  for (; i < n; ++i) att[i] = Att2(static_cast<int32_t>(att[i]) + (am[i] << shift));
}

// Prepares a channel's block (b.noise set): M1's envelope (with tremolo) and sine
// indices, the others' increments by run (with vibrato) and what their envelopes
// need (CarrierEnvelopes), leaving the operators' phases, and M1's envelope, at
// the block's end. False when every output of the block is sure to be 0: then
// only time is kept, for all four operators.
bool PrepareChannel(Opm& chip, int ch, int n, const BlockInputs& in, ChannelBlock& b) {
  const uint8_t* r = chip.reg;
  OpmOperator* ops[4] = {&chip.op[SlotOf(ch, 0)], &chip.op[SlotOf(ch, 1)], &chip.op[SlotOf(ch, 2)],
                         &chip.op[SlotOf(ch, 3)]};
  const int ams = FieldAms(r, ch);
  const int pms = FieldPms(r, ch);
  const bool vibrato = pms != 0 && in.anyPm;
  const bool tremolo = ams != 0 && in.anyAm;
  if (!vibrato && chip.pmApplied[ch] != 0) {
    chip.pmApplied[ch] = 0;
    UpdateChannelPitch(chip, ch);
  }

  // Samples before the next envelope tick (0: one is due before the first sample).
  const uint64_t first = chip.sample;
  const int countdown = static_cast<int>((kEnvelopeTickSamples - first % kEnvelopeTickSamples) % kEnvelopeTickSamples);
  const uint32_t tick = static_cast<uint32_t>((first + countdown) / kEnvelopeTickSamples);

  // Vibrato keeps a silent channel rendering: its increments follow the LFO sample
  // by sample. The noise stays audible down to the bottom of the attenuation range.
  bool silent = !vibrato;
  for (int o = 0; o < 4 && silent; ++o)
    silent = ops[o]->state != EnvelopeState::kAttack &&
             ops[o]->envelope + ops[o]->totalLevel >= (b.noise && o == kC2 ? kEnvelopeMax : kSilentAttenuation);
  if (silent) {
    for (int at = countdown, k = 0; at < n; at += kEnvelopeTickSamples, ++k)
      for (auto* op : ops) EnvelopeTick(*op, tick + static_cast<uint32_t>(k));
    for (auto* op : ops) op->phase += op->increment * static_cast<uint32_t>(n);
    chip.feedback[ch][0] = chip.feedback[ch][1] = 0;
    chip.lastC1[ch] = 0;
    return false;
  }

  for (int o = 0; o < 4; ++o) {
    b.tremolo[o] = tremolo && FieldAmEnable(r, SlotOf(ch, o));
    b.raw[o] = b.tremolo[o] || (b.noise && o == kC2);
  }
  b.amShift = ams == 0 ? 0 : ams - 1;
  b.countdown = countdown;
  b.tick = tick;
  for (int o = 0; o < 4; ++o) b.phase[o] = ops[o]->phase;
  b.runs = 0;
  // The others' key-scaling codes from sample `from` on.
  auto rateSegment = [&](int from) {
    b.rateStart[b.rateSegments] = from;
    for (int o = 0; o < 4; ++o) b.keyScaleCode[b.rateSegments][o] = ops[o]->keyScaleCode;
    b.rateStart[++b.rateSegments] = n;
  };
  b.rateSegments = 0;
  rateSegment(0);
  // Samples [begin, end) at the increments the slots have now: M1's sine indices,
  // the others' run; every phase moves on to the run's end.
  auto run = [&](int begin, int end) {
    ops[kM1]->phase = SinePlaces(ops[kM1]->phase, ops[kM1]->increment, b.m1Index, begin, end);
    b.runStart[b.runs] = begin;
    for (int o = 0; o < 4; ++o) b.increment[b.runs][o] = ops[o]->increment;
    for (int o = kM2; o < 4; ++o) ops[o]->phase += ops[o]->increment * static_cast<uint32_t>(end - begin);
    b.runStart[++b.runs] = end;
  };
  // M1's envelope over samples [from, to), at the rate it has now.
  auto envelopes = [&](int from, int to) { EnvelopeBlock(*ops[kM1], countdown, tick, from, to, b.raw[kM1], b.m1Att); };
  if (!vibrato) {
    envelopes(0, n);
    run(0, n);
  } else {
    // The vibrato moves the key-scaling code too: where it does, the rates change
    // from that sample on.
    int envelopeFrom = 0;
    for (int k = 0; k < in.pmRuns; ++k) {
      const int begin = in.pmRun[k];
      const int32_t units = PmUnits(in.pmOfRun[k], pms);
      if (units != chip.pmApplied[ch]) {
        chip.pmApplied[ch] = units;
        bool moved = false;
        for (int o = 0; o < 4; ++o) moved |= UpdatePitch(chip, SlotOf(ch, o));
        if (moved) {
          envelopes(envelopeFrom, begin);
          envelopeFrom = begin;
          for (int o = 0; o < 4; ++o) UpdateRates(chip, SlotOf(ch, o));
          rateSegment(begin);
        }
      }
      run(begin, in.pmRun[k + 1]);
    }
    envelopes(envelopeFrom, n);
  }

  if (b.tremolo[kM1]) AddTremolo(b.m1Att, in.am, b.amShift, n);
  return true;
}

// The envelopes of a prepared channel's M2, C1 and C2 over the block, into rows:
// each segment at the rates its key-scaling code gives, then the rates of the
// code it ends with, as PrepareChannel left them.
void CarrierEnvelopes(Opm& chip, const ChannelBlock& b, const BlockInputs& in, int n, CarrierRows& rows) {
  for (int o = kM2; o < 4; ++o) {
    const int slot = SlotOf(b.ch, o);
    OpmOperator& op = chip.op[slot];
    if (b.rateSegments == 1) {
      EnvelopeBlock(op, b.countdown, b.tick, 0, n, b.raw[o], rows.att[o]);
    } else {
      const uint8_t last = op.keyScaleCode;
      for (int s = 0; s < b.rateSegments; ++s) {
        op.keyScaleCode = b.keyScaleCode[s][o];
        UpdateRates(chip, slot);
        EnvelopeBlock(op, b.countdown, b.tick, b.rateStart[s], b.rateStart[s + 1], b.raw[o], rows.att[o]);
      }
      op.keyScaleCode = last;
      UpdateRates(chip, slot);
    }
    if (b.noise && o == kC2) {
      for (int i = 0; i < n; ++i) {
        const int32_t tremoloUnits = b.tremolo[o] ? in.am[i] << b.amShift : 0;
        rows.att[o][i] = NoiseAmplitude(static_cast<int32_t>(rows.att[o][i]) + tremoloUnits);
      }
    } else if (b.tremolo[o]) {
      AddTremolo(rows.att[o], in.am, b.amShift, n);
    }
  }
}

// M1 of L channels over n samples, in one loop: each sample's feedback input is
// the sum of the two before. The blocks lie side by side, so every lane's arrays
// sit at a fixed distance from one base, and the lanes' feedback stays in registers
// as far as they go.
template <int L>
void RenderFeedbackOperators(const Tables& t, Opm& chip, ChannelBlock* blocks, int n) {
  // The feedback input (out[t−1] + out[t−2]) >> (10 − FB), or 0 for FB 0, taken
  // onto the sine index in place (SinePlace) as one multiplication: the sum times
  // 2^(12 + FB) is the input at the index's scale plus bits below it, which cannot
  // carry into the index (its own bits there are clear), so the top 10 bits of
  // the total are the index plus the input rounded down, wrapped as the index
  // wraps. The product may pass 32 bits: only its low 32 count.
  int32_t fb0[L], fb1[L];
  uint32_t fbFactor[L];
  for (int k = 0; k < L; ++k) {
    const int ch = blocks[k].ch;
    const int fb = FieldFeedback(chip.reg, ch);
    fb0[k] = chip.feedback[ch][0];
    fb1[k] = chip.feedback[ch][1];
    blocks[k].m1[0] = fb0[k];
    fbFactor[k] = fb ? 1 << (12 + fb) : 0;
  }
  // Sample i of lane k from the two outputs before it.
  auto m1Of = [&](int k, int i, int32_t before, int32_t twoBefore) {
    ChannelBlock& b = blocks[k];
    const uint32_t place = b.m1Index[i] + static_cast<uint32_t>(before + twoBefore) * fbFactor[k];
    const int32_t m1 = t.signedPower[t.logSin[place >> kSineIndexShift] + b.m1Att[i]];
    b.m1[i + 1] = m1;
    return m1;
  };
  // Two samples a step: the second takes the first where the first took fb0, so
  // the outputs stay in their registers instead of moving down a place each sample.
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    int32_t first[L];
    for (int k = 0; k < L; ++k) first[k] = m1Of(k, i, fb0[k], fb1[k]);
    for (int k = 0; k < L; ++k) {
      fb1[k] = first[k];
      fb0[k] = m1Of(k, i + 1, first[k], fb0[k]);
    }
  }
  if (i < n) {
    for (int k = 0; k < L; ++k) {
      const int32_t m1 = m1Of(k, i, fb0[k], fb1[k]);
      fb1[k] = fb0[k];
      fb0[k] = m1;
    }
  }
  for (int k = 0; k < L; ++k) {
    chip.feedback[blocks[k].ch][0] = fb0[k];
    chip.feedback[blocks[k].ch][1] = fb1[k];
  }
}

// The chains of M1's feedback set the pace of the whole chip: all eight channels
// in one loop wait together, where two loops of four would wait one after the
// other (measured: about 7 % less time for a busy song, though the lanes' state
// no longer fits the registers). A 32-bit build has half the registers and keeps
// loops of four.
using RenderFeedbackFn = void (*)(const Tables&, Opm&, ChannelBlock*, int);
constexpr int kFeedbackLanes = sizeof(void*) >= 8 ? 8 : 4;
constexpr RenderFeedbackFn kRenderFeedbackByLanes[9] = {nullptr,
                                                        RenderFeedbackOperators<1>,
                                                        RenderFeedbackOperators<2>,
                                                        RenderFeedbackOperators<3>,
                                                        RenderFeedbackOperators<4>,
                                                        RenderFeedbackOperators<5>,
                                                        RenderFeedbackOperators<6>,
                                                        RenderFeedbackOperators<7>,
                                                        RenderFeedbackOperators<8>};

// C1, M2 and C2 of a channel whose M1 has run, added to its sides. One instance per
// algorithm and kind of channel, so the loop holds no branch.
//
// Modulation: the chip computes the slots M1, M2, C1, C2 (each for all channels in
// turn), and an output reaches another operator's phase 16 slots after it was
// computed. So M2 always takes C1 (and, in CON 1 and 5, M1) of the sample before,
// and CON 3's C2 takes C1 of the sample before; the other paths take this
// sample's. lastC1 carries C1's output from block to block.
//
// Output: each side's accumulator is emptied 16 slots after the other's. The
// right side of sample i takes every carrier of sample i, except channel 8's C2
// (the noise slot), which arrives from sample i − 1. The left side takes M1 and
// M2 (channels 1–7) of sample i, and C1, C2 and channel 8's M2 of sample i − 1.
//
// Last: channel 8; Noise: its C2 plays the noise instead of a sine, at its linear
// amplitude with the noise bit's sign.
template <int Con, bool Last, bool Noise>
void RenderCarriers(const Tables& t, const ChannelBlock& b, const CarrierRows& rows, const uint8_t* noise,
                    int32_t& lastC1) {
  constexpr bool kM1Carries = Con == 7;
  constexpr bool kM2Carries = Con >= 5;
  constexpr bool kC1Carries = Con >= 4;
  // Sample i, given C1 of the sample before; returns C1.
  // The phases, stepped sample by sample at the run's increments.
  uint32_t phase[4] = {0, b.phase[kM2], b.phase[kC1], b.phase[kC2]};
  uint32_t increment[4] = {};
  auto sample = [&](int i, int32_t c1Before) {
    const int32_t m1 = b.m1[i + 1], m1Before = b.m1[i];
    uint32_t index[4];
    for (int o = kM2; o < 4; ++o) {
      index[o] = SineIndex(phase[o]);
      phase[o] += increment[o];
    }
    auto op = [&](int o, int32_t mod) { return OperatorOut(t, index[o], mod, rows.att[o][i]); };
    auto carrier2 = [&](int32_t mod) {
      if constexpr (Noise) {
        const int32_t amplitude = static_cast<int32_t>(rows.att[kC2][i]);
        return noise[i] ? amplitude : -amplitude;
      } else {
        return op(kC2, mod);
      }
    };
    int32_t c1, m2, c2;
    if constexpr (Con == 0) {
      c1 = op(kC1, m1 >> 1);
      m2 = op(kM2, c1Before >> 1);
      c2 = carrier2(m2 >> 1);
    } else if constexpr (Con == 1) {
      c1 = op(kC1, 0);
      m2 = op(kM2, (m1Before + c1Before) >> 1);
      c2 = carrier2(m2 >> 1);
    } else if constexpr (Con == 2) {
      c1 = op(kC1, 0);
      m2 = op(kM2, c1Before >> 1);
      c2 = carrier2((m1 + m2) >> 1);
    } else if constexpr (Con == 3) {
      c1 = op(kC1, m1 >> 1);
      m2 = op(kM2, 0);
      c2 = carrier2((c1Before + m2) >> 1);
    } else if constexpr (Con == 4) {
      c1 = op(kC1, m1 >> 1);
      m2 = op(kM2, 0);
      c2 = carrier2(m2 >> 1);
    } else if constexpr (Con == 5) {
      c1 = op(kC1, m1 >> 1);
      m2 = op(kM2, m1Before >> 1);
      c2 = carrier2(m1 >> 1);
    } else if constexpr (Con == 6) {
      c1 = op(kC1, m1 >> 1);
      m2 = op(kM2, 0);
      c2 = carrier2(0);
    } else {
      c1 = op(kC1, 0);
      m2 = op(kM2, 0);
      c2 = carrier2(0);
    }
    // Carriers by window (ChannelBlock::early, late, last).
    constexpr bool kAnyEarly = kM1Carries || (kM2Carries && !Last);
    constexpr bool kAnyLate = kC1Carries || (kM2Carries && Last) || !Last;
    if constexpr (kAnyEarly) b.early[i] += (kM1Carries ? m1 : 0) + (kM2Carries && !Last ? m2 : 0);
    if constexpr (kAnyLate) b.late[i] += (kM2Carries && Last ? m2 : 0) + (kC1Carries ? c1 : 0) + (Last ? 0 : c2);
    if constexpr (Last) b.last[i] += c2;
    return c1;
  };
  // Four samples a step: less loop for each, and C1 stays in its register.
  int32_t c1 = lastC1;
  for (int k = 0; k < b.runs; ++k) {
    for (int o = kM2; o < 4; ++o) increment[o] = b.increment[k][o];
    const int end = b.runStart[k + 1];
    int i = b.runStart[k];
    for (; i + 4 <= end; i += 4) c1 = sample(i + 3, sample(i + 2, sample(i + 1, sample(i, c1))));
    for (; i < end; ++i) c1 = sample(i, c1);
  }
  lastC1 = c1;
}

using RenderCarriersFn = void (*)(const Tables&, const ChannelBlock&, const CarrierRows&, const uint8_t*, int32_t&);
template <bool Last, bool Noise>
constexpr RenderCarriersFn kRenderCarriersByConnection[8] = {
    RenderCarriers<0, Last, Noise>, RenderCarriers<1, Last, Noise>, RenderCarriers<2, Last, Noise>,
    RenderCarriers<3, Last, Noise>, RenderCarriers<4, Last, Noise>, RenderCarriers<5, Last, Noise>,
    RenderCarriers<6, Last, Noise>, RenderCarriers<7, Last, Noise>};
// By kind of channel: channels 1–7, channel 8 with a sine on C2, channel 8 with
// the noise; then by CON.
constexpr const RenderCarriersFn* kRenderCarriersByKind[3] = {kRenderCarriersByConnection<false, false>,
                                                              kRenderCarriersByConnection<true, false>,
                                                              kRenderCarriersByConnection<true, true>};

// ---- Channels -------------------------------------------------------------------

// The sides' sums, one more than the block: [n] collects what the block's last
// sample sends on to the next. left and right: what one side hears; both: what
// both hear at the same sample; late: a centred channel's late carriers, heard
// at late[i] on the left and late[i + 1] on the right. Scratch takes what
// nothing hears.
struct OutputSums {
  int32_t left[kOpmMaxBlock + 1], right[kOpmMaxBlock + 1], both[kOpmMaxBlock + 1], late[kOpmMaxBlock + 1],
      scratch[kOpmMaxBlock + 1];
};

// Points a channel's block at the sums of the sides that hear it (not muted, its
// L/R bits), each window where its samples are heard.
void RouteChannel(OutputSums& sums, const uint8_t* r, bool muted, ChannelBlock& b) {
  const bool left = FieldLeft(r, b.ch) && !muted, right = FieldRight(r, b.ch) && !muted;
  if (left && right) {
    b.early = sums.both, b.late = sums.late + 1, b.last = sums.both + 1;
  } else if (left) {
    b.early = sums.left, b.late = sums.left + 1, b.last = sums.left + 1;
  } else if (right) {
    b.early = sums.right, b.late = sums.right, b.last = sums.right + 1;
  } else {
    b.early = b.late = b.last = sums.scratch;
  }
}

// Renders prepared channels: M1 of all of them together, then each one's carriers
// (also for a channel nothing hears, whose C1 is state the next block reads).
void RenderChannels(const Tables& t, Opm& chip, ChannelBlock* blocks, int count, const BlockInputs& in, int n,
                    CarrierRows& rows) {
  if (count == 0) return;
  kRenderFeedbackByLanes[count](t, chip, blocks, n);
  for (int k = 0; k < count; ++k) {
    const ChannelBlock& b = blocks[k];
    CarrierEnvelopes(chip, b, in, n, rows);
    const int kind = b.ch != kOpmNoiseChannel ? 0 : b.noise ? 2 : 1;
    kRenderCarriersByKind[kind][FieldConnection(chip.reg, b.ch)](t, b, rows, in.noise, chip.lastC1[b.ch]);
  }
}

// The chip's output stage: the side's accumulator keeps 18 bits (a larger sum
// wraps round), is held to 16 bits, and reaches the DAC as a 10-bit mantissa
// with a 3-bit exponent: the low bits the exponent drops are lost (rounding
// down; a negative value's one's complement sets the exponent), so full scale
// is +32 704 / −32 768. The exponent is the bit length of bits 9–14 of that
// magnitude, and the bits it drops are the ones below: bits 9–14 with every bit
// below their top one set.
inline int32_t DroppedBits(int32_t clamped) {
  int32_t dropped = (clamped ^ (clamped >> 31)) >> 9;
  dropped |= dropped >> 1;
  dropped |= dropped >> 2;
  return dropped | dropped >> 4;
}

inline int16_t ChipOutput(int32_t sum) {
  const int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(sum) << 14) >> 14;
  const int32_t clamped = std::clamp<int32_t>(wrapped, INT16_MIN, INT16_MAX);
  return static_cast<int16_t>(clamped & ~DroppedBits(clamped));
}

#if defined(__SSE2__)
// Eight sums through the output stage, the same arithmetic as ChipOutput: the
// pack saturates to 16 bits as the clamp does.
inline __m128i ChipOutputEight(__m128i low, __m128i high) {
  low = _mm_srai_epi32(_mm_slli_epi32(low, 14), 14);
  high = _mm_srai_epi32(_mm_slli_epi32(high, 14), 14);
  const __m128i clamped = _mm_packs_epi32(low, high);
  __m128i dropped = _mm_srli_epi16(_mm_xor_si128(clamped, _mm_srai_epi16(clamped, 15)), 9);
  dropped = _mm_or_si128(dropped, _mm_srli_epi16(dropped, 1));
  dropped = _mm_or_si128(dropped, _mm_srli_epi16(dropped, 2));
  dropped = _mm_or_si128(dropped, _mm_srli_epi16(dropped, 4));
  return _mm_andnot_si128(dropped, clamped);
}
inline __m128i LoadFour(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

// Both sides of a block through the output stage (OutputSums as RouteChannel
// fills them).
void OutputBlock(const OutputSums& sums, int16_t* left, int16_t* right, int n) {
  int i = 0;
#if defined(__SSE2__)
  // Eight samples a step.
  auto side = ChipOutputEight;
  auto load = LoadFour;
  for (; i + 8 <= n; i += 8) {
    const __m128i both0 = load(sums.both + i), both1 = load(sums.both + i + 4);
    const __m128i l0 = _mm_add_epi32(_mm_add_epi32(load(sums.left + i), both0), load(sums.late + i));
    const __m128i l1 = _mm_add_epi32(_mm_add_epi32(load(sums.left + i + 4), both1), load(sums.late + i + 4));
    const __m128i r0 = _mm_add_epi32(_mm_add_epi32(load(sums.right + i), both0), load(sums.late + i + 1));
    const __m128i r1 = _mm_add_epi32(_mm_add_epi32(load(sums.right + i + 4), both1), load(sums.late + i + 5));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(left + i), side(l0, l1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(right + i), side(r0, r1));
  }
#endif
  for (; i < n; ++i) {
    left[i] = ChipOutput(sums.left[i] + sums.both[i] + sums.late[i]);
    right[i] = ChipOutput(sums.right[i] + sums.both[i] + sums.late[i + 1]);
  }
}

// LFO outputs for its 8-bit position, by wave: saw, square, triangle, noise. am is
// the tremolo wave (0–255); pm the vibrato wave as a sign and a magnitude w of
// 7 bits (the square's acts as 128, so that its depth is exactly ±PMD). After a
// reset the position starts at 0: the saw's vibrato rises from 0 while its
// tremolo falls from the top; the noise takes one random byte n per LFO step
// (0 while reset holds it) and maps it as the saw maps its position.
void LfoValues(int wave, uint32_t position, uint8_t noise, int32_t& am, int32_t& pm) {
  const int32_t p = static_cast<int32_t>(position);
  switch (wave) {
    case 0:
      am = 255 - p;
      pm = p < 128 ? p : p - 255;
      break;
    case 1:
      am = p < 128 ? 255 : 0;
      pm = p < 128 ? 128 : -128;
      break;
    case 2:
      am = p < 128 ? 255 - 2 * p : 2 * p - 256;
      pm = p < 64 ? 2 * p : p < 192 ? 256 - 2 * p : 2 * p - 512;
      pm = std::clamp(pm, -127, 127);
      break;
    default:
      am = 255 - noise;
      pm = noise < 128 ? noise : noise - 255;
      break;
  }
}

uint32_t NextLfsr(uint32_t lfsr) {
  // 17-bit maximal-length shift register (taps 17, 14).
  const uint32_t bit = ((lfsr >> 0) ^ (lfsr >> 3)) & 1;
  return (lfsr >> 1) | (bit << 16);
}

// The noise generator over `samples` samples: two units a sample, a step of its
// shift register each time the count reaches the period. The register ends the
// same whether the samples are taken one by one or together.
inline void AdvanceNoise(Opm& chip, uint32_t samples, uint32_t period) {
  chip.noiseCount += 2 * samples;
  while (chip.noiseCount >= period) {
    chip.noiseCount -= period;
    chip.noiseLfsr = NextLfsr(chip.noiseLfsr);
  }
}

// The LFO's and the noise generator's values for a block (BlockInputs), and their
// state at its end. The products with the depths are taken once every 8 samples
// and held: vibrato at samples 0 mod 8, tremolo 4 samples later. So the block
// goes by runs of up to 4 samples that end where a product may be taken. The
// LFO's position moves at most once in a run (4 steps of the fastest rate are
// less than a position), and a new position draws the noise wave's next byte
// from the noise generator as it is at that sample; so a run is taken at once,
// split at that sample, and once both products have been taken after a move,
// the runs up to the next move all at once. Only the noise channel's bits need
// the generator sample by sample.
void RunLfoAndNoise(Opm& chip, int n, bool noiseOn, BlockInputs& in) {
  const uint8_t* r = chip.reg;
  const int rate = FieldLfoRate(r);
  const uint32_t lfoStep = FieldLfoReset(r) ? 0 : static_cast<uint32_t>(16 + (rate & 15)) << (rate >> 4);
  const int wave = FieldLfoWave(r);
  constexpr uint32_t kLfoPhaseMask = (1u << 30) - 1;
  // Noise: 4 MHz / (32 · (32 − NFRQ)) updates a second, two units per sample.
  const uint32_t noisePeriod = static_cast<uint32_t>(32 - FieldNoiseFrequency(r));
  in.anyAm = in.anyPm = false;
  in.pmRuns = 0;
  // Both products taken in this block since the position last moved (bit 0
  // vibrato, bit 1 tremolo): until it moves again they are taken the same.
  int takenSinceMove = 0;
  // in.am[from, to) = the tremolo product (with SSE2 up to kWriteAhead more).
  auto holdAm = [&](int from, int to) {
#if defined(__SSE2__)
    const __m128i value = _mm_set1_epi32(chip.amProduct);
    for (int i = from; i < to; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(in.am + i), value);
#else
    for (int i = from; i < to; ++i) in.am[i] = chip.amProduct;
#endif
  };
  for (int begin = 0; begin < n;) {
    const uint32_t phase8 = static_cast<uint32_t>(chip.sample + static_cast<uint64_t>(begin)) & 7;
    if (takenSinceMove == 3 && !noiseOn) {
      // The whole runs before the one in which the position moves (at the
      // rates songs use, dozens of samples) go at once: the same products, the
      // phase and the noise generator moved on by their length.
      const uint32_t toMove =
          lfoStep == 0 ? UINT32_MAX : (((chip.lfoPhase >> 22) + 1) << 22) - chip.lfoPhase + lfoStep - 1;
      const uint32_t moveSample = lfoStep == 0 ? UINT32_MAX : toMove / lfoStep - 1;  // the sample it moves in
      const int span = static_cast<int>(std::min<uint32_t>(moveSample, static_cast<uint32_t>(n - begin)) & ~3u);
      if (span > 0) {
        holdAm(begin, begin + span);
        chip.lfoPhase = (chip.lfoPhase + static_cast<uint32_t>(span) * lfoStep) & kLfoPhaseMask;
        AdvanceNoise(chip, static_cast<uint32_t>(span), noisePeriod);
        begin += span;
        continue;
      }
    }
    const int end = std::min(n, begin + 4 - static_cast<int>(phase8 & 3));
    if (phase8 == 0 || phase8 == 4) {
      int32_t am, pm;
      LfoValues(wave, chip.lfoPhase >> 22, chip.lfoNoise, am, pm);
      if (phase8 == 0) chip.pmProduct = pm < 0 ? -((-pm * chip.pmd) >> 7) : (pm * chip.pmd) >> 7;
      else chip.amProduct = (am * chip.amd) >> 7;
      takenSinceMove |= phase8 == 0 ? 1 : 2;
    }
    if (begin == 0 || chip.pmProduct != in.pmOfRun[in.pmRuns - 1]) {
      in.pmRun[in.pmRuns] = begin;
      in.pmOfRun[in.pmRuns++] = chip.pmProduct;
    }
    in.anyAm |= chip.amProduct != 0;
    in.anyPm |= chip.pmProduct != 0;
    holdAm(begin, end);
    const uint32_t length = static_cast<uint32_t>(end - begin);
    if (noiseOn) {
      for (int i = begin; i < end; ++i) {
        const uint32_t next = (chip.lfoPhase + lfoStep) & kLfoPhaseMask;
        if ((next >> 22) != (chip.lfoPhase >> 22))
          chip.lfoNoise = static_cast<uint8_t>(NextLfsr(chip.noiseLfsr ^ next) & 0xFF);
        chip.lfoPhase = next;
        AdvanceNoise(chip, 1, noisePeriod);
        in.noise[i] = static_cast<uint8_t>(chip.noiseLfsr & 1);
      }
    } else {
      // The phase stays below 2^30 and a run moves it by less, so the sums hold.
      const uint32_t position = chip.lfoPhase >> 22;
      if (((chip.lfoPhase + length * lfoStep) >> 22) == position) {
        AdvanceNoise(chip, length, noisePeriod);
      } else {
        uint32_t before = 0;  // samples of the run before the one that moves it
        while (((chip.lfoPhase + (before + 1) * lfoStep) >> 22) == position) ++before;
        AdvanceNoise(chip, before, noisePeriod);
        const uint32_t next = (chip.lfoPhase + (before + 1) * lfoStep) & kLfoPhaseMask;
        chip.lfoNoise = static_cast<uint8_t>(NextLfsr(chip.noiseLfsr ^ next) & 0xFF);
        AdvanceNoise(chip, length - before, noisePeriod);
        takenSinceMove = 0;
      }
      chip.lfoPhase = (chip.lfoPhase + length * lfoStep) & kLfoPhaseMask;
    }
    begin = end;
  }
  in.pmRun[in.pmRuns] = n;
}

// The sums of a block, emptied, with what the block before sent on to its first
// sample.
void ClearSums(OutputSums& sums, int n, int32_t leftCarry, int32_t rightCarry) {
  std::fill(sums.left + 1, sums.left + n + 1, 0);
  std::fill(sums.right + 1, sums.right + n + 1, 0);
  std::fill(sums.both, sums.both + n + 1, 0);
  std::fill(sums.late, sums.late + n + 1, 0);
  std::fill(sums.scratch, sums.scratch + n + 1, 0);
  sums.left[0] = leftCarry;
  sums.right[0] = rightCarry;
}

// Every sounding channel of a block into the sums `sumsOf(ch)` gives it, the M1
// of kFeedbackLanes channels at a time.
template <typename SumsOf>
void RenderAllChannels(Opm& chip, int n, const BlockInputs& in, uint8_t muteMask, SumsOf sumsOf) {
  const Tables& t = GetTables();
  const bool noiseOn = FieldNoiseEnable(chip.reg);
  ChannelBlock blocks[kFeedbackLanes];
  CarrierRows rows;
  int count = 0;
  for (int ch = 0; ch < kOpmChannels; ++ch) {
    ChannelBlock& b = blocks[count];
    b.noise = ch == kOpmNoiseChannel && noiseOn;
    if (!PrepareChannel(chip, ch, n, in, b)) continue;
    b.ch = ch;
    RouteChannel(sumsOf(ch), chip.reg, (muteMask >> ch) & 1, b);
    if (++count == kFeedbackLanes) {
      RenderChannels(t, chip, blocks, count, in, n, rows);
      count = 0;
    }
  }
  RenderChannels(t, chip, blocks, count, in, n, rows);
}

}  // namespace

void OpmReset(Opm& chip) {
  chip = Opm{};
  GetTables();
  for (int ch = 0; ch < kOpmChannels; ++ch) UpdateChannelPitch(chip, ch);
}

void OpmWrite(Opm& chip, uint8_t reg, uint8_t value) {
  chip.reg[reg] = value;
  if (reg == kRegTest) {
    if (value & 0x02) {  // reset: the position to 0, the noise wave to its resting value
      chip.lfoPhase = 0;
      chip.lfoNoise = 0;
    }
  } else if (reg == kRegKeyOn) {
    const int ch = value & 7;
    // Key bits: 3 M1, 4 C1, 5 M2, 6 C2.
    constexpr int kOperatorOfKeyBit[4] = {kM1, kC1, kM2, kC2};
    for (int b = 0; b < 4; ++b) {
      OpmOperator& op = chip.op[SlotOf(ch, kOperatorOfKeyBit[b])];
      if (value & (0x08 << b)) KeyOn(op);
      else KeyOff(op);
    }
  } else if (reg == kRegLfoDepth) {
    if (value & 0x80) chip.pmd = value & 0x7F;
    else chip.amd = value & 0x7F;
  } else if (reg >= kRegKeyCode && reg < kRegPmsAms) {
    UpdateChannelPitch(chip, reg & 7);
  } else if (reg >= kRegDt1Mul) {
    const int slot = reg & 0x1F;
    UpdatePitch(chip, slot);
    UpdateRates(chip, slot);
  }
}

void OpmRender(Opm& chip, int16_t* left, int16_t* right, int n, uint8_t muteMask) {
  n = std::clamp(n, 0, kOpmMaxBlock);
  BlockInputs in;
  RunLfoAndNoise(chip, n, FieldNoiseEnable(chip.reg), in);
  OutputSums sums;
  ClearSums(sums, n, chip.leftCarry, chip.rightCarry);
  RenderAllChannels(chip, n, in, muteMask, [&](int) -> OutputSums& { return sums; });
  OutputBlock(sums, left, right, n);
  chip.leftCarry = sums.left[n] + sums.both[n] + sums.late[n];
  chip.rightCarry = sums.right[n] + sums.both[n];
  chip.sample += static_cast<uint64_t>(n);
}

// The prefixes of the output stage: every channel keeps sums of its own, the
// sides' totals are taken channel by channel in order, and each partial total a
// prefix asks for goes through the output stage as the full one does. The full
// total is the same integer sum as OpmRender's, so the output is the same.
void OpmRenderPrefixes(Opm& chip, int16_t* left, int16_t* right, int n, uint8_t muteMask, uint8_t prefixMask,
                       int16_t* const* prefixLeft, int16_t* const* prefixRight) {
  n = std::clamp(n, 0, kOpmMaxBlock);
  BlockInputs in;
  RunLfoAndNoise(chip, n, FieldNoiseEnable(chip.reg), in);
  OutputSums sums[kOpmChannels];
  for (int ch = 0; ch < kOpmChannels; ++ch) ClearSums(sums[ch], n, chip.channelCarry[ch][0], chip.channelCarry[ch][1]);
  RenderAllChannels(chip, n, in, muteMask, [&](int ch) -> OutputSums& { return sums[ch]; });
  int i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8) {
    __m128i l0 = _mm_setzero_si128(), l1 = l0, r0 = l0, r1 = l0;
    for (int ch = 0; ch < kOpmChannels; ++ch) {
      const OutputSums& s = sums[ch];
      const __m128i both0 = LoadFour(s.both + i), both1 = LoadFour(s.both + i + 4);
      l0 = _mm_add_epi32(l0, _mm_add_epi32(_mm_add_epi32(LoadFour(s.left + i), both0), LoadFour(s.late + i)));
      l1 = _mm_add_epi32(l1, _mm_add_epi32(_mm_add_epi32(LoadFour(s.left + i + 4), both1), LoadFour(s.late + i + 4)));
      r0 = _mm_add_epi32(r0, _mm_add_epi32(_mm_add_epi32(LoadFour(s.right + i), both0), LoadFour(s.late + i + 1)));
      r1 = _mm_add_epi32(r1, _mm_add_epi32(_mm_add_epi32(LoadFour(s.right + i + 4), both1), LoadFour(s.late + i + 5)));
      if ((prefixMask >> ch) & 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(prefixLeft[ch] + i), ChipOutputEight(l0, l1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(prefixRight[ch] + i), ChipOutputEight(r0, r1));
      }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(left + i), ChipOutputEight(l0, l1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(right + i), ChipOutputEight(r0, r1));
  }
#endif
  for (; i < n; ++i) {
    int32_t l = 0, rr = 0;
    for (int ch = 0; ch < kOpmChannels; ++ch) {
      const OutputSums& s = sums[ch];
      l += s.left[i] + s.both[i] + s.late[i];
      rr += s.right[i] + s.both[i] + s.late[i + 1];
      if ((prefixMask >> ch) & 1) {
        prefixLeft[ch][i] = ChipOutput(l);
        prefixRight[ch][i] = ChipOutput(rr);
      }
    }
    left[i] = ChipOutput(l);
    right[i] = ChipOutput(rr);
  }
  chip.leftCarry = chip.rightCarry = 0;
  for (int ch = 0; ch < kOpmChannels; ++ch) {
    const OutputSums& s = sums[ch];
    chip.channelCarry[ch][0] = s.left[n] + s.both[n] + s.late[n];
    chip.channelCarry[ch][1] = s.right[n] + s.both[n];
    chip.leftCarry += chip.channelCarry[ch][0];
    chip.rightCarry += chip.channelCarry[ch][1];
  }
  chip.sample += static_cast<uint64_t>(n);
}
