#include "opm_chip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// ---- Tables ------------------------------------------------------------------

// Equal-tempered base increment: 8249.07 · 2^((N − 56)/12) in 2^-20 cycle per
// sample for the note index N (octave·12 + note) with MUL 1, the chip clocked at
// 4 MHz. The table works in 1/64 semitone and in 2^-30 cycle (10 more bits than
// the chip's accumulator, so low octaves keep their pitch).
constexpr double kIncrementAtNote56 = 8249.07;
constexpr int kPitchUnitsPerSemitone = 64;
constexpr int kMaxPmUnits = 448;  // 700 cents, the deepest vibrato
constexpr int kFrequencyTableSize = 96 * 64 + 608 + kMaxPmUnits + 64;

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
// code below them.
constexpr int kNoteOfCode[16] = {0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11};

// Vibrato depth at PMD 127 by PMS, in cents.
constexpr int kPmsDepthCents[8] = {0, 5, 10, 20, 50, 100, 400, 700};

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

int KeyScaleOffset(const uint8_t* r, int ch, int slot) {
  return (FieldKeyCode(r, ch) >> 2) >> (3 - FieldKeyScale(r, slot));
}

int EffectiveRate(int rate, int keyScale) { return rate == 0 ? 0 : std::min(63, 2 * rate + keyScale); }

void UpdateRates(Opm& chip, int slot) {
  const uint8_t* r = chip.reg;
  const int ch = slot & 7;
  const int ks = KeyScaleOffset(r, ch, slot);
  OpmOperator& op = chip.op[slot];
  op.rate[static_cast<int>(EnvelopeState::kAttack)] = static_cast<uint8_t>(EffectiveRate(FieldAttackRate(r, slot), ks));
  op.rate[static_cast<int>(EnvelopeState::kDecay1)] = static_cast<uint8_t>(EffectiveRate(FieldDecay1Rate(r, slot), ks));
  op.rate[static_cast<int>(EnvelopeState::kDecay2)] = static_cast<uint8_t>(EffectiveRate(FieldDecay2Rate(r, slot), ks));
  op.rate[static_cast<int>(EnvelopeState::kRelease)] =
      static_cast<uint8_t>(std::min(63, 4 * FieldReleaseRate(r, slot) + 2 + ks));
  const int d1l = FieldDecay1Level(r, slot);
  op.decay1Level = d1l == 15 ? kDecay1LevelTop : d1l * 32;
  op.totalLevel = FieldTotalLevel(r, slot) * 8;
}

uint32_t Increment(const uint8_t* r, int slot, int pmUnits) {
  const int ch = slot & 7;
  const int kc = FieldKeyCode(r, ch);
  const int note = (kc >> 4) * 12 + kNoteOfCode[kc & 15];
  int p = note * kPitchUnitsPerSemitone + FieldKeyFraction(r, ch) + kDt2Units[FieldDt2(r, slot)] + pmUnits;
  p = std::clamp(p, 0, kFrequencyTableSize - 1);
  int64_t inc = GetTables().frequency[p];
  const int dt1 = FieldDt1(r, slot);
  const int64_t offset = static_cast<int64_t>(kDt1Table[dt1 & 3][kc >> 2]) << 10;
  inc = (dt1 & 4) ? std::max<int64_t>(0, inc - offset) : inc + offset;
  const int mul = FieldMul(r, slot);
  inc = mul == 0 ? inc / 2 : inc * mul;
  return static_cast<uint32_t>(static_cast<uint64_t>(inc) << 2);  // 2^-32 cycle, wraps like the phase
}

void UpdateChannelIncrements(Opm& chip, int ch) {
  for (int o = 0; o < 4; ++o) {
    const int slot = SlotOf(ch, o);
    chip.op[slot].increment = Increment(chip.reg, slot, chip.pmApplied[ch]);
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

// Per-block LFO and noise values shared by every channel.
struct BlockInputs {
  int32_t am[kOpmMaxBlock];     // tremolo, envelope units before the AMS shift
  int32_t pm[kOpmMaxBlock];     // vibrato, -128..127 before PMD and PMS
  uint8_t noise[kOpmMaxBlock];  // noise bit
  // Runs of samples with one vibrato value: run k covers [pmRun[k], pmRun[k + 1]).
  int pmRun[kOpmMaxBlock + 1];
  int pmRuns = 0;
};

int32_t PmUnits(int pm, int pmd, int pms) {
  // pm · PMD/128 · depth in 1/64 semitone (cents · 0.64), toward zero.
  return pm * pmd * kPmsDepthCents[pms] * 64 / (128 * 127 * 100);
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
  // Below 48 only ticks whose counter is a multiple of 2^shift may step, and of
  // those only the ones the rate's pattern gives a 1 (EnvelopeStep). No row
  // holds two 0s in a row, so at most one such tick is passed over.
  const uint32_t period = 1u << LowRateShift(rate);
  uint32_t idle = (0u - tick) & (period - 1);
  if (LowRatePattern(rate)[((tick + idle) >> LowRateShift(rate)) & 7] == 0) idle += period;
  return idle;
}

// Runs an operator's envelope through a block of n samples whose first tick falls
// on sample `at` with counter `tick`, and writes every sample's attenuation: a
// tick's result holds from its own sample on. The values are envelope units
// (envelope + TL) when `raw`, for tremolo to add to; else the operator input Att2.
void EnvelopeBlock(OpmOperator& op, int at, uint32_t tick, int n, bool raw, uint32_t* out) {
  auto value = [&] {
    const int32_t level = op.envelope + op.totalLevel;
    return raw ? static_cast<uint32_t>(level) : Att2(level);
  };
  int from = 0;
  uint32_t v = value();
  while (at < n) {
    const uint32_t idle = TicksThatMoveNothing(op, tick);
    const uint32_t ticksLeft = static_cast<uint32_t>(n - at + kEnvelopeTickSamples - 1) / kEnvelopeTickSamples;
    if (idle >= ticksLeft) break;
    at += kEnvelopeTickSamples * static_cast<int>(idle);
    tick += idle;
    for (int i = from; i < at; ++i) out[i] = v;
    from = at;
    EnvelopeTick(op, tick);
    v = value();
    at += kEnvelopeTickSamples;
    ++tick;
  }
  for (int i = from; i < n; ++i) out[i] = v;
}

// ---- Operators ------------------------------------------------------------------
//
// A channel's block is prepared first (envelopes, then every operator's sine index
// per sample, vibrato included), then its operators run in two passes: M1 with its
// feedback, then the rest in the algorithm's order. M1's feedback makes each of its
// samples wait for the one before; M1 of several channels in one loop keeps those
// waits overlapping. The other operators have no such chain.

// Sine index: the top 10 bits of a 2^-32-cycle phase.
inline uint32_t SineIndex(uint32_t phase) { return phase >> 22; }

// index: sine index plus the modulation, any value (only its low 10 bits count);
// att2: twice the attenuation in 1/256 of 6 dB, at most 2 · kSilentLevel.
inline int32_t OperatorOut(const Tables& t, uint32_t index, int32_t mod, uint32_t att2) {
  return t.signedPower[t.logSin[(index + static_cast<uint32_t>(mod)) & 1023] + att2];
}

// One sounding channel's block, prepared before its operators run.
struct ChannelBlock {
  int ch;
  int32_t* out;                     // its output bus, or null when nothing hears it
  bool noise;                       // C2 plays the noise (channel 8 only)
  uint32_t att[4][kOpmMaxBlock];    // operator input attenuation (Att2) per sample;
                                    // the noise's C2: its NoiseAmplitude
  uint32_t index[4][kOpmMaxBlock];  // sine index per sample
  int32_t m1[kOpmMaxBlock];         // M1's output
};

// Sine indices of one operator for samples [begin, end) at a constant increment;
// returns the phase after them.
uint32_t SineIndices(uint32_t phase, uint32_t increment, uint32_t* index, int begin, int end) {
  for (int i = begin; i < end; ++i) {
    index[i] = SineIndex(phase);
    phase += increment;
  }
  return phase;
}

// Prepares a channel's block (b.noise set): envelopes (with tremolo) and sine
// indices (with vibrato), leaving the operators' phases and envelopes at the
// block's end. False when every output of the block is sure to be 0: then only
// time is kept.
bool PrepareChannel(Opm& chip, int ch, int n, const BlockInputs& in, ChannelBlock& b) {
  const uint8_t* r = chip.reg;
  OpmOperator* ops[4] = {&chip.op[SlotOf(ch, 0)], &chip.op[SlotOf(ch, 1)], &chip.op[SlotOf(ch, 2)],
                         &chip.op[SlotOf(ch, 3)]};
  const int ams = FieldAms(r, ch);
  const int pms = FieldPms(r, ch);
  const bool vibrato = pms != 0 && chip.pmd != 0;
  const bool tremolo = ams != 0 && chip.amd != 0;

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
    return false;
  }

  const int amShift = ams == 0 ? 0 : ams - 1;
  for (int o = 0; o < 4; ++o) {
    const bool am = tremolo && FieldAmEnable(r, SlotOf(ch, o));
    const bool noise = b.noise && o == kC2;
    EnvelopeBlock(*ops[o], countdown, tick, n, am || noise, b.att[o]);
    if (noise) {
      for (int i = 0; i < n; ++i) {
        const int32_t tremoloUnits = am ? in.am[i] << amShift : 0;
        b.att[o][i] = NoiseAmplitude(static_cast<int32_t>(b.att[o][i]) + tremoloUnits);
      }
    } else if (am) {
      for (int i = 0; i < n; ++i) b.att[o][i] = Att2(static_cast<int32_t>(b.att[o][i]) + (in.am[i] << amShift));
    }
  }

  if (!vibrato) {
    for (int o = 0; o < 4; ++o) ops[o]->phase = SineIndices(ops[o]->phase, ops[o]->increment, b.index[o], 0, n);
    return true;
  }
  for (int k = 0; k < in.pmRuns; ++k) {
    const int begin = in.pmRun[k];
    const int32_t units = PmUnits(in.pm[begin], chip.pmd, pms);
    if (units != chip.pmApplied[ch]) {
      chip.pmApplied[ch] = units;
      for (int o = 0; o < 4; ++o) ops[o]->increment = Increment(r, SlotOf(ch, o), units);
    }
    for (int o = 0; o < 4; ++o)
      ops[o]->phase = SineIndices(ops[o]->phase, ops[o]->increment, b.index[o], begin, in.pmRun[k + 1]);
  }
  return true;
}

// M1 of L channels over n samples, in one loop: each sample's feedback input is
// the sum of the two before.
template <int L>
void RenderFeedbackOperators(const Tables& t, Opm& chip, ChannelBlock* const* blocks, int n) {
  int32_t fb0[L], fb1[L], fbMask[L];
  int fbShift[L];
  for (int k = 0; k < L; ++k) {
    const int ch = blocks[k]->ch;
    const int fb = FieldFeedback(chip.reg, ch);
    fb0[k] = chip.feedback[ch][0];
    fb1[k] = chip.feedback[ch][1];
    fbShift[k] = 10 - fb;
    fbMask[k] = fb ? -1 : 0;
  }
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < L; ++k) {
      ChannelBlock& b = *blocks[k];
      const int32_t m1 = OperatorOut(t, b.index[kM1][i], ((fb0[k] + fb1[k]) >> fbShift[k]) & fbMask[k], b.att[kM1][i]);
      fb1[k] = fb0[k];
      fb0[k] = m1;
      b.m1[i] = m1;
    }
  }
  for (int k = 0; k < L; ++k) {
    chip.feedback[blocks[k]->ch][0] = fb0[k];
    chip.feedback[blocks[k]->ch][1] = fb1[k];
  }
}

using RenderFeedbackFn = void (*)(const Tables&, Opm&, ChannelBlock* const*, int);
constexpr int kFeedbackLanes = 4;
constexpr RenderFeedbackFn kRenderFeedbackByLanes[kFeedbackLanes + 1] = {
    nullptr, RenderFeedbackOperators<1>, RenderFeedbackOperators<2>, RenderFeedbackOperators<3>,
    RenderFeedbackOperators<4>};

// C1, M2 and C2 of a channel whose M1 has run, in the algorithm's order, added to
// its bus. One instance per algorithm, so the loop holds no branch; Noise: C2
// plays channel 8's noise instead of a sine, at its linear amplitude with the
// noise bit's sign.
template <int Con, bool Noise>
void RenderCarriers(const Tables& t, const ChannelBlock& b, const uint8_t* noise, int n) {
  int32_t* out = b.out;
  for (int i = 0; i < n; ++i) {
    const int32_t m1 = b.m1[i];
    auto op = [&](int o, int32_t mod) { return OperatorOut(t, b.index[o][i], mod, b.att[o][i]); };
    auto carrier2 = [&](int32_t mod) {
      if constexpr (Noise) {
        const int32_t amplitude = static_cast<int32_t>(b.att[kC2][i]);
        return noise[i] ? amplitude : -amplitude;
      } else {
        return op(kC2, mod);
      }
    };
    int32_t c1, m2, c2, sum;
    if constexpr (Con == 0) {
      c1 = op(kC1, m1 >> 1);
      m2 = op(kM2, c1 >> 1);
      sum = c2 = carrier2(m2 >> 1);
    } else if constexpr (Con == 1) {
      c1 = op(kC1, 0);
      m2 = op(kM2, (m1 + c1) >> 1);
      sum = c2 = carrier2(m2 >> 1);
    } else if constexpr (Con == 2) {
      c1 = op(kC1, 0);
      m2 = op(kM2, c1 >> 1);
      sum = c2 = carrier2((m1 + m2) >> 1);
    } else if constexpr (Con == 3) {
      c1 = op(kC1, m1 >> 1);
      m2 = op(kM2, 0);
      sum = c2 = carrier2((c1 + m2) >> 1);
    } else if constexpr (Con == 4) {
      c1 = op(kC1, m1 >> 1);
      m2 = op(kM2, 0);
      c2 = carrier2(m2 >> 1);
      sum = c1 + c2;
    } else if constexpr (Con == 5) {
      c1 = op(kC1, m1 >> 1);
      m2 = op(kM2, m1 >> 1);
      c2 = carrier2(m1 >> 1);
      sum = c1 + m2 + c2;
    } else if constexpr (Con == 6) {
      c1 = op(kC1, m1 >> 1);
      m2 = op(kM2, 0);
      c2 = carrier2(0);
      sum = c1 + m2 + c2;
    } else {
      c1 = op(kC1, 0);
      m2 = op(kM2, 0);
      c2 = carrier2(0);
      sum = m1 + c1 + m2 + c2;
    }
    out[i] += sum;
  }
}

using RenderCarriersFn = void (*)(const Tables&, const ChannelBlock&, const uint8_t*, int);
constexpr RenderCarriersFn kRenderCarriersByConnection[2][8] = {
    {RenderCarriers<0, false>, RenderCarriers<1, false>, RenderCarriers<2, false>, RenderCarriers<3, false>,
     RenderCarriers<4, false>, RenderCarriers<5, false>, RenderCarriers<6, false>, RenderCarriers<7, false>},
    {RenderCarriers<0, true>, RenderCarriers<1, true>, RenderCarriers<2, true>, RenderCarriers<3, true>,
     RenderCarriers<4, true>, RenderCarriers<5, true>, RenderCarriers<6, true>, RenderCarriers<7, true>},
};

// ---- Channels -------------------------------------------------------------------

// Channels add into one bus per destination (left, right, both); the sides are
// summed once at the end.
enum OutputBus { kBusLeft = 0, kBusRight = 1, kBusBoth = 2, kBuses = 3 };
using OutputBuses = int32_t[kBuses][kOpmMaxBlock];

// A channel's bus, or null when nothing hears it (muted, or neither side on).
int32_t* BusOf(OutputBuses& bus, const uint8_t* r, int ch, bool muted) {
  const bool left = FieldLeft(r, ch) && !muted, right = FieldRight(r, ch) && !muted;
  if (left && right) return bus[kBusBoth];
  if (left) return bus[kBusLeft];
  if (right) return bus[kBusRight];
  return nullptr;
}

// Renders prepared channels: M1 of all of them together, then each one's carriers
// (none for a channel nothing hears: its feedback alone carries state).
void RenderChannels(const Tables& t, Opm& chip, ChannelBlock* const* blocks, int count, const BlockInputs& in, int n) {
  if (count == 0) return;
  kRenderFeedbackByLanes[count](t, chip, blocks, n);
  for (int k = 0; k < count; ++k) {
    const ChannelBlock& b = *blocks[k];
    if (b.out) kRenderCarriersByConnection[b.noise][FieldConnection(chip.reg, b.ch)](t, b, in.noise, n);
  }
}

// LFO outputs for its 8-bit position, by wave: saw, square, triangle, noise.
void LfoValues(int wave, uint32_t position, uint8_t noise, int32_t& am, int32_t& pm) {
  switch (wave) {
    case 0:
      am = 255 - static_cast<int32_t>(position);
      pm = static_cast<int32_t>(position) - 128;
      break;
    case 1:
      am = position < 128 ? 255 : 0;
      pm = position < 128 ? 127 : -128;
      break;
    case 2:
      am = position < 128 ? 255 - 2 * static_cast<int32_t>(position) : 2 * static_cast<int32_t>(position) - 256;
      pm = position < 64    ? 2 * static_cast<int32_t>(position)
           : position < 192 ? 256 - 2 * static_cast<int32_t>(position)
                            : 2 * static_cast<int32_t>(position) - 512;
      pm = std::clamp(pm, -128, 127);
      break;
    default:
      am = noise;
      pm = static_cast<int32_t>(noise) - 128;
      break;
  }
}

uint32_t NextLfsr(uint32_t lfsr) {
  // 17-bit maximal-length shift register (taps 17, 14).
  const uint32_t bit = ((lfsr >> 0) ^ (lfsr >> 3)) & 1;
  return (lfsr >> 1) | (bit << 16);
}

}  // namespace

void OpmReset(Opm& chip) {
  chip = Opm{};
  GetTables();
  for (int s = 0; s < kOpmSlots; ++s) UpdateRates(chip, s);
  for (int ch = 0; ch < kOpmChannels; ++ch) UpdateChannelIncrements(chip, ch);
}

void OpmWrite(Opm& chip, uint8_t reg, uint8_t value) {
  chip.reg[reg] = value;
  if (reg == kRegTest) {
    if (value & 0x02) chip.lfoPhase = 0;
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
    const int ch = reg & 7;
    UpdateChannelIncrements(chip, ch);
    for (int o = 0; o < 4; ++o) UpdateRates(chip, SlotOf(ch, o));
  } else if (reg >= kRegDt1Mul) {
    const int slot = reg & 0x1F;
    UpdateRates(chip, slot);
    chip.op[slot].increment = Increment(chip.reg, slot, chip.pmApplied[slot & 7]);
  }
}

void OpmRender(Opm& chip, int16_t* left, int16_t* right, int n, uint8_t muteMask) {
  n = std::clamp(n, 0, kOpmMaxBlock);
  BlockInputs in;
  const uint8_t* r = chip.reg;
  const int rate = FieldLfoRate(r);
  const uint32_t lfoStep = static_cast<uint32_t>(16 + (rate & 15)) << (rate >> 4);
  const bool lfoHold = FieldLfoReset(r);
  const int wave = FieldLfoWave(r);
  const bool noiseOn = FieldNoiseEnable(r);
  const int noisePeriod = 32 - FieldNoiseFrequency(r);
  for (int i = 0; i < n; ++i) {
    int32_t am, pm;
    const uint32_t position = chip.lfoPhase >> 22;
    LfoValues(wave, position, chip.lfoNoise, am, pm);
    in.am[i] = (am * chip.amd) >> 7;
    in.pm[i] = pm;
    if (i == 0 || pm != in.pm[i - 1]) in.pmRun[in.pmRuns++] = i;
    if (!lfoHold) {
      const uint32_t next = (chip.lfoPhase + lfoStep) & ((1u << 30) - 1);
      if ((next >> 22) != position) chip.lfoNoise = static_cast<uint8_t>(NextLfsr(chip.noiseLfsr ^ next) & 0xFF);
      chip.lfoPhase = next;
    }
    // Noise: 4 MHz / (32 · (32 − NFRQ)) updates a second, two units per sample.
    chip.noiseCount += 2;
    while (chip.noiseCount >= static_cast<uint32_t>(noisePeriod)) {
      chip.noiseCount -= noisePeriod;
      chip.noiseLfsr = NextLfsr(chip.noiseLfsr);
    }
    in.noise[i] = static_cast<uint8_t>(chip.noiseLfsr & 1);
  }
  in.pmRun[in.pmRuns] = n;
  const Tables& t = GetTables();
  OutputBuses bus;
  for (auto& b : bus) std::fill(b, b + n, 0);
  ChannelBlock blocks[kFeedbackLanes];
  ChannelBlock* group[kFeedbackLanes];
  int count = 0;
  for (int ch = 0; ch < kOpmChannels; ++ch) {
    ChannelBlock& b = blocks[count];
    b.noise = ch == kOpmNoiseChannel && noiseOn;
    if (!PrepareChannel(chip, ch, n, in, b)) continue;
    b.ch = ch;
    b.out = BusOf(bus, r, ch, (muteMask >> ch) & 1);
    group[count++] = &b;
    if (count == kFeedbackLanes) {
      RenderChannels(t, chip, group, count, in, n);
      count = 0;
    }
  }
  RenderChannels(t, chip, group, count, in, n);
  // The chip's output stage holds 16 bits: the sum of the channels clips there.
  for (int i = 0; i < n; ++i) {
    const int32_t both = bus[kBusBoth][i];
    left[i] = static_cast<int16_t>(std::clamp<int32_t>(bus[kBusLeft][i] + both, INT16_MIN, INT16_MAX));
    right[i] = static_cast<int16_t>(std::clamp<int32_t>(bus[kBusRight][i] + both, INT16_MIN, INT16_MAX));
  }
  chip.sample += static_cast<uint64_t>(n);
}
