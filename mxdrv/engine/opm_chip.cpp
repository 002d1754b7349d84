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

// Envelope: increments over eight ticks for the four fine steps of a rate.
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

// Operator output = signed_power[log_sin[phase] + 2 · attenuation]: the log-sin
// entry holds 2 · level + sign, so one addition and two loads give the signed
// sample. Levels of kSilentLevel and more are all 0.
constexpr int kSilentLevel = 13 * 256;
constexpr int kMaxLogSin = 2137;  // −log2(sin(π/1024)) · 256
constexpr int kSignedPowerSize = 2 * (kMaxLogSin + kSilentLevel) + 2;

struct Tables {
  uint16_t log_sin[1024];  // 2 · attenuation (1/256 of 6 dB) + sign
  int16_t power[8192];     // attenuation (1/256 of 6 dB) to linear, 13 bits
  int16_t signed_power[kSignedPowerSize];
  uint32_t frequency[kFrequencyTableSize];  // 2^-30 cycle per sample
};

Tables BuildTables() {
  Tables t{};
  for (int i = 0; i < 1024; ++i) {
    const int quarter = (i & 0x100) ? 255 - (i & 0xFF) : (i & 0xFF);
    const double s = std::sin((quarter + 0.5) * std::numbers::pi / 512.0);
    const int level = std::min(kMaxLogSin, static_cast<int>(std::lround(-std::log2(s) * 256.0)));
    t.log_sin[i] = static_cast<uint16_t>(2 * level + ((i & 0x200) ? 1 : 0));
  }
  int exponent[256];
  for (int i = 0; i < 256; ++i)
    exponent[i] = static_cast<int>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
  for (int level = 0; level < 8192; ++level) {
    const int shift = level >> 8;
    const int mantissa = (exponent[~level & 0xFF] + 1024) << 2;
    t.power[level] = static_cast<int16_t>(shift >= 16 ? 0 : mantissa >> shift);
  }
  for (int i = 0; i < kSignedPowerSize; ++i) {
    const int level = i >> 1;
    const int v = level < 8192 ? t.power[level] : 0;
    t.signed_power[i] = static_cast<int16_t>((i & 1) ? -v : v);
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

int EffectiveRate(int rate, int key_scale) {
  return rate == 0 ? 0 : std::min(63, 2 * rate + key_scale);
}

void UpdateRates(Opm& chip, int slot) {
  const uint8_t* r = chip.reg;
  const int ch = slot & 7;
  const int ks = KeyScaleOffset(r, ch, slot);
  OpmOperator& op = chip.op[slot];
  op.rate[static_cast<int>(EnvelopeState::Attack)] = static_cast<uint8_t>(EffectiveRate(FieldAttackRate(r, slot), ks));
  op.rate[static_cast<int>(EnvelopeState::Decay1)] = static_cast<uint8_t>(EffectiveRate(FieldDecay1Rate(r, slot), ks));
  op.rate[static_cast<int>(EnvelopeState::Decay2)] = static_cast<uint8_t>(EffectiveRate(FieldDecay2Rate(r, slot), ks));
  op.rate[static_cast<int>(EnvelopeState::Release)] =
      static_cast<uint8_t>(std::min(63, 4 * FieldReleaseRate(r, slot) + 2 + ks));
  const int d1l = FieldDecay1Level(r, slot);
  op.decay1_level = d1l == 15 ? kDecay1LevelTop : d1l * 32;
  op.total_level = FieldTotalLevel(r, slot) * 8;
}

uint32_t Increment(const uint8_t* r, int slot, int pm_units) {
  const int ch = slot & 7;
  const int kc = FieldKeyCode(r, ch);
  const int note = (kc >> 4) * 12 + kNoteOfCode[kc & 15];
  int p = note * kPitchUnitsPerSemitone + FieldKeyFraction(r, ch) + kDt2Units[FieldDt2(r, slot)] + pm_units;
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
    chip.op[slot].increment = Increment(chip.reg, slot, chip.pm_applied[ch]);
  }
}

void KeyOn(OpmOperator& op) {
  if (op.key) return;
  op.key = true;
  op.phase = 0;
  op.state = EnvelopeState::Attack;
  if (op.rate[static_cast<int>(EnvelopeState::Attack)] >= 62) {
    op.envelope = 0;
    op.state = EnvelopeState::Decay1;
  }
}

void KeyOff(OpmOperator& op) {
  if (!op.key) return;
  op.key = false;
  op.state = EnvelopeState::Release;
}

inline int EnvelopeStep(int rate, uint32_t counter) {
  if (rate < 2) return 0;
  if (rate < 48) {
    const int shift = 11 - (rate >> 2);
    if (counter & ((1u << shift) - 1)) return 0;
    return kEnvelopeStepsLow[rate & 3][(counter >> shift) & 7];
  }
  if (rate < 60) return kEnvelopeStepsHigh[rate & 3][counter & 7] << ((rate >> 2) - 12);
  return 8;
}

inline void EnvelopeTick(OpmOperator& op, uint32_t counter) {
  const int step = EnvelopeStep(op.rate[static_cast<int>(op.state)], counter);
  // Most ticks move nothing: leave at once unless a state change is due.
  if (step == 0 && (op.state == EnvelopeState::Decay2 || op.state == EnvelopeState::Release ||
                    (op.state == EnvelopeState::Decay1 && op.envelope < op.decay1_level)))
    return;
  switch (op.state) {
    case EnvelopeState::Attack:
      if (op.rate[0] >= 62) {
        op.envelope = 0;
      } else if (step) {
        op.envelope += (~op.envelope * step) >> 4;
      }
      if (op.envelope <= 0) {
        op.envelope = 0;
        op.state = EnvelopeState::Decay1;
      }
      break;
    case EnvelopeState::Decay1:
      op.envelope = std::min(kEnvelopeMax, op.envelope + step);
      if (op.envelope >= op.decay1_level) op.state = EnvelopeState::Decay2;
      break;
    case EnvelopeState::Decay2:
    case EnvelopeState::Release:
      op.envelope = std::min(kEnvelopeMax, op.envelope + step);
      break;
  }
}

// Per-block LFO and noise values shared by every channel.
struct BlockInputs {
  int32_t am[kOpmMaxBlock];     // tremolo, envelope units before the AMS shift
  int32_t pm[kOpmMaxBlock];     // vibrato, -128..127 before PMD and PMS
  uint8_t noise[kOpmMaxBlock];  // noise bit
  // Runs of samples with one vibrato value: run k covers [pm_run[k], pm_run[k + 1]).
  int pm_run[kOpmMaxBlock + 1];
  int pm_runs = 0;
};

int32_t PmUnits(int pm, int pmd, int pms) {
  // pm · PMD/128 · depth in 1/64 semitone (cents · 0.64), toward zero.
  return pm * pmd * kPmsDepthCents[pms] * 64 / (128 * 127 * 100);
}

// Envelope units to the operators' attenuation input (twice 1/256 of 6 dB).
inline int32_t Att2(int32_t envelope_units) { return std::min(envelope_units, kSilentAttenuation) << 3; }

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
    case EnvelopeState::Attack:
      if (op.envelope <= 0 || op.rate[static_cast<int>(EnvelopeState::Attack)] >= 62) return 0;
      break;
    case EnvelopeState::Decay1:
      if (op.envelope >= op.decay1_level) return 0;
      break;
    case EnvelopeState::Decay2:
    case EnvelopeState::Release:
      if (op.envelope == kEnvelopeMax) return kNoTickMoves;
      break;
  }
  const int rate = op.rate[static_cast<int>(op.state)];
  if (rate < 2) return kNoTickMoves;
  if (rate >= 48) return 0;  // every tick steps
  // Below 48 only ticks whose counter is a multiple of 2^shift step (EnvelopeStep).
  const uint32_t period_mask = (1u << (11 - (rate >> 2))) - 1;
  return (0u - tick) & period_mask;
}

// Runs an operator's envelope through a block of n samples whose first tick falls
// on sample `at` with counter `tick`, and writes every sample's attenuation: a
// tick's result holds from its own sample on. The values are envelope units
// (envelope + TL) when `raw`, for tremolo to add to; else the operator input Att2.
void EnvelopeBlock(OpmOperator& op, int at, uint32_t tick, int n, bool raw, int32_t* out) {
  auto value = [&] {
    const int32_t level = op.envelope + op.total_level;
    return raw ? level : Att2(level);
  };
  int from = 0;
  int32_t v = value();
  while (at < n) {
    const uint32_t idle = TicksThatMoveNothing(op, tick);
    const uint32_t ticks_left = static_cast<uint32_t>(n - at + kEnvelopeTickSamples - 1) / kEnvelopeTickSamples;
    if (idle >= ticks_left) break;
    at += kEnvelopeTickSamples * static_cast<int>(idle);
    tick += idle;
    std::fill(out + from, out + at, v);
    from = at;
    EnvelopeTick(op, tick);
    v = value();
    at += kEnvelopeTickSamples;
    ++tick;
  }
  std::fill(out + from, out + n, v);
}

// ---- Operators ------------------------------------------------------------------

// att2: twice the attenuation in 1/256 of 6 dB, at most 2 · kSilentLevel.
inline int32_t OperatorOut(const Tables& t, uint32_t phase, int32_t mod, int32_t att2) {
  return t.signed_power[t.log_sin[((phase >> 22) + static_cast<uint32_t>(mod)) & 1023] + att2];
}

// What a channel carries from one run of samples to the next.
struct ChannelRun {
  uint32_t phase[4];
  uint32_t increment[4];
  int32_t fb0, fb1;   // M1's last two outputs
  int fb_shift;       // feedback input = ((fb0 + fb1) >> fb_shift) & fb_mask
  int32_t fb_mask;
};

using OperatorAttenuation = int32_t[4][kOpmMaxBlock];

// Samples [begin, end) of one channel, added to out[]: the operators in the
// algorithm's order, with constant increments. One instance per algorithm, so the
// loop holds no branch; Noise: C2 plays channel 8's noise instead of a sine.
template <int Con, bool Noise>
void RenderSamples(const Tables& t, ChannelRun& c, const OperatorAttenuation& a, const uint8_t* noise, int begin,
                   int end, int32_t* out) {
  uint32_t ph[4], inc[4];
  for (int o = 0; o < 4; ++o) {
    ph[o] = c.phase[o];
    inc[o] = c.increment[o];
  }
  int32_t fb0 = c.fb0, fb1 = c.fb1;
  const int fb_shift = c.fb_shift;
  const int32_t fb_mask = c.fb_mask;
  for (int i = begin; i < end; ++i) {
    const int32_t m1 = OperatorOut(t, ph[kM1], ((fb0 + fb1) >> fb_shift) & fb_mask, a[kM1][i]);
    fb1 = fb0;
    fb0 = m1;
    int32_t c1, m2, c2, sum;
    auto carrier2 = [&](int32_t mod) {
      if constexpr (Noise) {
        return static_cast<int32_t>(t.signed_power[a[kC2][i] + (noise[i] ^ 1)]);
      } else {
        return OperatorOut(t, ph[kC2], mod, a[kC2][i]);
      }
    };
    if constexpr (Con == 0) {
      c1 = OperatorOut(t, ph[kC1], m1 >> 1, a[kC1][i]);
      m2 = OperatorOut(t, ph[kM2], c1 >> 1, a[kM2][i]);
      sum = c2 = carrier2(m2 >> 1);
    } else if constexpr (Con == 1) {
      c1 = OperatorOut(t, ph[kC1], 0, a[kC1][i]);
      m2 = OperatorOut(t, ph[kM2], (m1 + c1) >> 1, a[kM2][i]);
      sum = c2 = carrier2(m2 >> 1);
    } else if constexpr (Con == 2) {
      c1 = OperatorOut(t, ph[kC1], 0, a[kC1][i]);
      m2 = OperatorOut(t, ph[kM2], c1 >> 1, a[kM2][i]);
      sum = c2 = carrier2((m1 + m2) >> 1);
    } else if constexpr (Con == 3) {
      c1 = OperatorOut(t, ph[kC1], m1 >> 1, a[kC1][i]);
      m2 = OperatorOut(t, ph[kM2], 0, a[kM2][i]);
      sum = c2 = carrier2((c1 + m2) >> 1);
    } else if constexpr (Con == 4) {
      c1 = OperatorOut(t, ph[kC1], m1 >> 1, a[kC1][i]);
      m2 = OperatorOut(t, ph[kM2], 0, a[kM2][i]);
      c2 = carrier2(m2 >> 1);
      sum = c1 + c2;
    } else if constexpr (Con == 5) {
      c1 = OperatorOut(t, ph[kC1], m1 >> 1, a[kC1][i]);
      m2 = OperatorOut(t, ph[kM2], m1 >> 1, a[kM2][i]);
      c2 = carrier2(m1 >> 1);
      sum = c1 + m2 + c2;
    } else if constexpr (Con == 6) {
      c1 = OperatorOut(t, ph[kC1], m1 >> 1, a[kC1][i]);
      m2 = OperatorOut(t, ph[kM2], 0, a[kM2][i]);
      c2 = carrier2(0);
      sum = c1 + m2 + c2;
    } else {
      c1 = OperatorOut(t, ph[kC1], 0, a[kC1][i]);
      m2 = OperatorOut(t, ph[kM2], 0, a[kM2][i]);
      c2 = carrier2(0);
      sum = m1 + c1 + m2 + c2;
    }
    for (int o = 0; o < 4; ++o) ph[o] += inc[o];
    out[i] += sum;
  }
  for (int o = 0; o < 4; ++o) c.phase[o] = ph[o];
  c.fb0 = fb0;
  c.fb1 = fb1;
}

using RenderSamplesFn = void (*)(const Tables&, ChannelRun&, const OperatorAttenuation&, const uint8_t*, int, int,
                                 int32_t*);
constexpr RenderSamplesFn kRenderByConnection[2][8] = {
    {RenderSamples<0, false>, RenderSamples<1, false>, RenderSamples<2, false>, RenderSamples<3, false>,
     RenderSamples<4, false>, RenderSamples<5, false>, RenderSamples<6, false>, RenderSamples<7, false>},
    {RenderSamples<0, true>, RenderSamples<1, true>, RenderSamples<2, true>, RenderSamples<3, true>,
     RenderSamples<4, true>, RenderSamples<5, true>, RenderSamples<6, true>, RenderSamples<7, true>},
};

// ---- Channels -------------------------------------------------------------------

// Where a channel's samples go: nowhere (muted or neither side), left, right, both.
enum OutputBus { kBusNowhere = 0, kBusLeft = 1, kBusRight = 2, kBusBoth = 3 };

// One channel's block, added to out[]: its envelopes first, then its operators in
// runs of constant vibrato.
void RenderChannel(Opm& chip, int ch, int n, const BlockInputs& in, int32_t* out) {
  const Tables& t = GetTables();
  const uint8_t* r = chip.reg;
  OpmOperator* ops[4] = {&chip.op[SlotOf(ch, 0)], &chip.op[SlotOf(ch, 1)], &chip.op[SlotOf(ch, 2)],
                         &chip.op[SlotOf(ch, 3)]};
  const int fb = FieldFeedback(r, ch);
  const int ams = FieldAms(r, ch);
  const int pms = FieldPms(r, ch);
  const bool vibrato = pms != 0 && chip.pmd != 0;
  const bool tremolo = ams != 0 && chip.amd != 0;
  const bool noise = ch == kOpmNoiseChannel && FieldNoiseEnable(r);

  // Samples before the next envelope tick (0: one is due before the first sample).
  const uint64_t first = chip.sample;
  const int countdown =
      static_cast<int>((kEnvelopeTickSamples - first % kEnvelopeTickSamples) % kEnvelopeTickSamples);
  const uint32_t tick = static_cast<uint32_t>((first + countdown) / kEnvelopeTickSamples);

  bool silent = !vibrato;
  for (int o = 0; o < 4 && silent; ++o)
    silent = ops[o]->state != EnvelopeState::Attack && ops[o]->envelope + ops[o]->total_level >= kSilentAttenuation;
  if (silent) {
    // Every output is 0 for the whole block: keep time (phases, envelopes) only.
    for (int at = countdown, k = 0; at < n; at += kEnvelopeTickSamples, ++k)
      for (auto* op : ops) EnvelopeTick(*op, tick + static_cast<uint32_t>(k));
    for (auto* op : ops) op->phase += op->increment * static_cast<uint32_t>(n);
    chip.feedback[ch][0] = chip.feedback[ch][1] = 0;
    return;
  }

  OperatorAttenuation att;
  const int am_shift = ams == 0 ? 0 : ams - 1;
  for (int o = 0; o < 4; ++o) {
    const bool am = tremolo && FieldAmEnable(r, SlotOf(ch, o));
    EnvelopeBlock(*ops[o], countdown, tick, n, am, att[o]);
    if (am)
      for (int i = 0; i < n; ++i) att[o][i] = Att2(att[o][i] + (in.am[i] << am_shift));
  }

  ChannelRun c;
  for (int o = 0; o < 4; ++o) {
    c.phase[o] = ops[o]->phase;
    c.increment[o] = ops[o]->increment;
  }
  c.fb0 = chip.feedback[ch][0];
  c.fb1 = chip.feedback[ch][1];
  c.fb_shift = 10 - fb;
  c.fb_mask = fb ? -1 : 0;
  const RenderSamplesFn render = kRenderByConnection[noise][FieldConnection(r, ch)];
  if (!vibrato) {
    render(t, c, att, in.noise, 0, n, out);
  } else {
    for (int k = 0; k < in.pm_runs; ++k) {
      const int begin = in.pm_run[k];
      const int32_t units = PmUnits(in.pm[begin], chip.pmd, pms);
      if (units != chip.pm_applied[ch]) {
        chip.pm_applied[ch] = units;
        for (int o = 0; o < 4; ++o) c.increment[o] = Increment(r, SlotOf(ch, o), units);
      }
      render(t, c, att, in.noise, begin, in.pm_run[k + 1], out);
    }
  }
  for (int o = 0; o < 4; ++o) {
    ops[o]->phase = c.phase[o];
    ops[o]->increment = c.increment[o];
  }
  chip.feedback[ch][0] = c.fb0;
  chip.feedback[ch][1] = c.fb1;
}

int OutputBusOf(const uint8_t* r, int ch, bool muted) {
  if (muted) return kBusNowhere;
  return (FieldLeft(r, ch) ? kBusLeft : 0) | (FieldRight(r, ch) ? kBusRight : 0);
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
    if (value & 0x02) chip.lfo_phase = 0;
  } else if (reg == kRegKeyOn) {
    const int ch = value & 7;
    // Key bits: 3 M1, 4 C1, 5 M2, 6 C2.
    constexpr int kOperatorOfKeyBit[4] = {kM1, kC1, kM2, kC2};
    for (int b = 0; b < 4; ++b) {
      OpmOperator& op = chip.op[SlotOf(ch, kOperatorOfKeyBit[b])];
      if (value & (0x08 << b)) KeyOn(op); else KeyOff(op);
    }
  } else if (reg == kRegLfoDepth) {
    if (value & 0x80) chip.pmd = value & 0x7F; else chip.amd = value & 0x7F;
  } else if (reg >= kRegKeyCode && reg < kRegPmsAms) {
    const int ch = reg & 7;
    UpdateChannelIncrements(chip, ch);
    for (int o = 0; o < 4; ++o) UpdateRates(chip, SlotOf(ch, o));
  } else if (reg >= kRegDt1Mul) {
    const int slot = reg & 0x1F;
    UpdateRates(chip, slot);
    chip.op[slot].increment = Increment(chip.reg, slot, chip.pm_applied[slot & 7]);
  }
}

void OpmRender(Opm& chip, int16_t* left, int16_t* right, int n, uint8_t mute_mask) {
  n = std::clamp(n, 0, kOpmMaxBlock);
  BlockInputs in;
  const uint8_t* r = chip.reg;
  const int rate = FieldLfoRate(r);
  const uint32_t lfo_step = static_cast<uint32_t>(16 + (rate & 15)) << (rate >> 4);
  const bool lfo_hold = FieldLfoReset(r);
  const int wave = FieldLfoWave(r);
  const int noise_period = 32 - FieldNoiseFrequency(r);
  for (int i = 0; i < n; ++i) {
    int32_t am, pm;
    const uint32_t position = chip.lfo_phase >> 22;
    LfoValues(wave, position, chip.lfo_noise, am, pm);
    in.am[i] = (am * chip.amd) >> 7;
    in.pm[i] = pm;
    if (i == 0 || pm != in.pm[i - 1]) in.pm_run[in.pm_runs++] = i;
    if (!lfo_hold) {
      const uint32_t next = (chip.lfo_phase + lfo_step) & ((1u << 30) - 1);
      if ((next >> 22) != position) chip.lfo_noise = static_cast<uint8_t>(NextLfsr(chip.noise_lfsr ^ next) & 0xFF);
      chip.lfo_phase = next;
    }
    // Noise: 4 MHz / (32 · (32 − NFRQ)) updates a second, two units per sample.
    chip.noise_count += 2;
    while (chip.noise_count >= static_cast<uint32_t>(noise_period)) {
      chip.noise_count -= noise_period;
      chip.noise_lfsr = NextLfsr(chip.noise_lfsr);
    }
    in.noise[i] = static_cast<uint8_t>(chip.noise_lfsr & 1);
  }
  in.pm_run[in.pm_runs] = n;
  // Channels add into one bus per destination; the sides are summed at the end.
  int32_t bus[4][kOpmMaxBlock];
  for (auto& b : bus) std::fill(b, b + n, 0);
  for (int ch = 0; ch < kOpmChannels; ++ch)
    RenderChannel(chip, ch, n, in, bus[OutputBusOf(r, ch, (mute_mask >> ch) & 1)]);
  // The chip's output stage holds 16 bits: the sum of the channels clips there.
  for (int i = 0; i < n; ++i) {
    left[i] = static_cast<int16_t>(std::clamp<int32_t>(bus[kBusLeft][i] + bus[kBusBoth][i], INT16_MIN, INT16_MAX));
    right[i] = static_cast<int16_t>(std::clamp<int32_t>(bus[kBusRight][i] + bus[kBusBoth][i], INT16_MIN, INT16_MAX));
  }
  chip.sample += static_cast<uint64_t>(n);
}

uint32_t OpmBaseIncrement(int key_code, int key_fraction) {
  uint8_t r[256] = {};
  r[kRegKeyCode] = static_cast<uint8_t>(key_code);
  r[kRegKeyFraction] = static_cast<uint8_t>(key_fraction << 2);
  r[kRegDt1Mul] = 1;
  return Increment(r, 0, 0);
}
