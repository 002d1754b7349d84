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
};

int32_t PmUnits(int pm, int pmd, int pms) {
  // pm · PMD/128 · depth in 1/64 semitone (cents · 0.64), toward zero.
  return pm * pmd * kPmsDepthCents[pms] * 64 / (128 * 127 * 100);
}

// att2: twice the attenuation in 1/256 of 6 dB, at most 2 · kSilentLevel.
inline int32_t OperatorOut(const Tables& t, uint32_t phase, int32_t mod, int32_t att2) {
  return t.signed_power[t.log_sin[((phase >> 22) + static_cast<uint32_t>(mod)) & 1023] + att2];
}

// Envelope units to the operators' attenuation input (twice 1/256 of 6 dB).
inline int32_t Att2(int32_t envelope_units) { return std::min(envelope_units, kSilentAttenuation) << 3; }

// Full: the channel uses vibrato, tremolo or noise; the plain variant skips
// their per-sample work.
template <int Con, bool Full>
void RenderChannel(Opm& chip, int ch, int n, const BlockInputs& in, int32_t* acc_left, int32_t* acc_right,
                   bool muted) {
  const Tables& t = GetTables();
  const uint8_t* r = chip.reg;
  OpmOperator* ops[4] = {&chip.op[SlotOf(ch, 0)], &chip.op[SlotOf(ch, 1)], &chip.op[SlotOf(ch, 2)],
                         &chip.op[SlotOf(ch, 3)]};
  const int fb = FieldFeedback(r, ch);
  const int fb_shift = 10 - fb;
  const int ams = FieldAms(r, ch);
  const int pms = FieldPms(r, ch);
  const bool vibrato = pms != 0 && chip.pmd != 0;
  const bool tremolo = ams != 0 && chip.amd != 0;
  const bool noise = ch == kOpmNoiseChannel && FieldNoiseEnable(r);
  const int32_t left_mask = (FieldLeft(r, ch) && !muted) ? -1 : 0;
  const int32_t right_mask = (FieldRight(r, ch) && !muted) ? -1 : 0;
  int32_t am_mask[4];
  for (int o = 0; o < 4; ++o) am_mask[o] = (tremolo && FieldAmEnable(r, SlotOf(ch, o))) ? -1 : 0;
  const int am_shift = ams == 0 ? 0 : ams - 1;

  // Samples before the next envelope tick (0: one is due before the first sample).
  const uint64_t first = chip.sample;
  int countdown = static_cast<int>((kEnvelopeTickSamples - first % kEnvelopeTickSamples) % kEnvelopeTickSamples);
  uint32_t tick = static_cast<uint32_t>((first + countdown) / kEnvelopeTickSamples);

  bool silent = !vibrato;
  for (int o = 0; o < 4 && silent; ++o)
    silent = ops[o]->state != EnvelopeState::Attack && ops[o]->envelope + ops[o]->total_level >= kSilentAttenuation;
  if (silent) {
    // Every output is 0 for the whole block: keep time (phases, envelopes) only.
    for (int i = countdown; i < n; i += kEnvelopeTickSamples, ++tick)
      for (auto* op : ops) EnvelopeTick(*op, tick);
    for (auto* op : ops) op->phase += op->increment * static_cast<uint32_t>(n);
    chip.feedback[ch][0] = chip.feedback[ch][1] = 0;
    return;
  }

  uint32_t ph[4], inc[4];
  int32_t base[4], a[4];
  for (int o = 0; o < 4; ++o) {
    ph[o] = ops[o]->phase;
    inc[o] = ops[o]->increment;
    base[o] = ops[o]->envelope + ops[o]->total_level;
    a[o] = Att2(base[o]);
  }
  int32_t fb0 = chip.feedback[ch][0], fb1 = chip.feedback[ch][1];
  for (int i = 0; i < n;) {
    if (countdown == 0) {
      for (int o = 0; o < 4; ++o) {
        EnvelopeTick(*ops[o], tick);
        base[o] = ops[o]->envelope + ops[o]->total_level;
        a[o] = Att2(base[o]);
      }
      ++tick;
      countdown = kEnvelopeTickSamples;
    }
    const int run_end = std::min(n, i + countdown);
    countdown -= run_end - i;
    for (; i < run_end; ++i) {
      if (Full && vibrato) {
        const int32_t units = PmUnits(in.pm[i], chip.pmd, pms);
        if (units != chip.pm_applied[ch]) {
          chip.pm_applied[ch] = units;
          for (int o = 0; o < 4; ++o) inc[o] = Increment(r, SlotOf(ch, o), units);
        }
      }
      if (Full && tremolo) {
        const int32_t am = in.am[i] << am_shift;
        for (int o = 0; o < 4; ++o) a[o] = Att2(base[o] + (am & am_mask[o]));
      }
      const int32_t fb_mod = fb ? (fb0 + fb1) >> fb_shift : 0;
      const int32_t m1 = OperatorOut(t, ph[kM1], fb_mod, a[kM1]);
      fb1 = fb0;
      fb0 = m1;
      int32_t c1, m2, c2, sum;
      auto carrier2 = [&](int32_t mod) {
        if (Full && noise) {
          return static_cast<int32_t>(t.signed_power[a[kC2] + (in.noise[i] ^ 1)]);
        }
        return OperatorOut(t, ph[kC2], mod, a[kC2]);
      };
      if constexpr (Con == 0) {
        c1 = OperatorOut(t, ph[kC1], m1 >> 1, a[kC1]);
        m2 = OperatorOut(t, ph[kM2], c1 >> 1, a[kM2]);
        sum = c2 = carrier2(m2 >> 1);
      } else if constexpr (Con == 1) {
        c1 = OperatorOut(t, ph[kC1], 0, a[kC1]);
        m2 = OperatorOut(t, ph[kM2], (m1 + c1) >> 1, a[kM2]);
        sum = c2 = carrier2(m2 >> 1);
      } else if constexpr (Con == 2) {
        c1 = OperatorOut(t, ph[kC1], 0, a[kC1]);
        m2 = OperatorOut(t, ph[kM2], c1 >> 1, a[kM2]);
        sum = c2 = carrier2((m1 + m2) >> 1);
      } else if constexpr (Con == 3) {
        c1 = OperatorOut(t, ph[kC1], m1 >> 1, a[kC1]);
        m2 = OperatorOut(t, ph[kM2], 0, a[kM2]);
        sum = c2 = carrier2((c1 + m2) >> 1);
      } else if constexpr (Con == 4) {
        c1 = OperatorOut(t, ph[kC1], m1 >> 1, a[kC1]);
        m2 = OperatorOut(t, ph[kM2], 0, a[kM2]);
        c2 = carrier2(m2 >> 1);
        sum = c1 + c2;
      } else if constexpr (Con == 5) {
        c1 = OperatorOut(t, ph[kC1], m1 >> 1, a[kC1]);
        m2 = OperatorOut(t, ph[kM2], m1 >> 1, a[kM2]);
        c2 = carrier2(m1 >> 1);
        sum = c1 + m2 + c2;
      } else if constexpr (Con == 6) {
        c1 = OperatorOut(t, ph[kC1], m1 >> 1, a[kC1]);
        m2 = OperatorOut(t, ph[kM2], 0, a[kM2]);
        c2 = carrier2(0);
        sum = c1 + m2 + c2;
      } else {
        c1 = OperatorOut(t, ph[kC1], 0, a[kC1]);
        m2 = OperatorOut(t, ph[kM2], 0, a[kM2]);
        c2 = carrier2(0);
        sum = m1 + c1 + m2 + c2;
      }
      for (int o = 0; o < 4; ++o) ph[o] += inc[o];
      acc_left[i] += sum & left_mask;
      acc_right[i] += sum & right_mask;
    }
  }
  for (int o = 0; o < 4; ++o) {
    ops[o]->phase = ph[o];
    ops[o]->increment = inc[o];
  }
  chip.feedback[ch][0] = fb0;
  chip.feedback[ch][1] = fb1;
}

using RenderChannelFn = void (*)(Opm&, int, int, const BlockInputs&, int32_t*, int32_t*, bool);
constexpr RenderChannelFn kRenderByConnection[2][8] = {
    {RenderChannel<0, false>, RenderChannel<1, false>, RenderChannel<2, false>, RenderChannel<3, false>,
     RenderChannel<4, false>, RenderChannel<5, false>, RenderChannel<6, false>, RenderChannel<7, false>},
    {RenderChannel<0, true>, RenderChannel<1, true>, RenderChannel<2, true>, RenderChannel<3, true>,
     RenderChannel<4, true>, RenderChannel<5, true>, RenderChannel<6, true>, RenderChannel<7, true>},
};

bool NeedsFullRender(const Opm& chip, int ch) {
  const uint8_t* r = chip.reg;
  return (FieldPms(r, ch) != 0 && chip.pmd != 0) || (FieldAms(r, ch) != 0 && chip.amd != 0) ||
         (ch == kOpmNoiseChannel && FieldNoiseEnable(r));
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
  int32_t acc_left[kOpmMaxBlock] = {}, acc_right[kOpmMaxBlock] = {};
  for (int ch = 0; ch < kOpmChannels; ++ch)
    kRenderByConnection[NeedsFullRender(chip, ch)][FieldConnection(r, ch)](chip, ch, n, in, acc_left, acc_right,
                                                                          (mute_mask >> ch) & 1);
  // The chip's output stage holds 16 bits: the sum of the channels clips there.
  for (int i = 0; i < n; ++i) {
    left[i] = static_cast<int16_t>(std::clamp<int32_t>(acc_left[i], INT16_MIN, INT16_MAX));
    right[i] = static_cast<int16_t>(std::clamp<int32_t>(acc_right[i], INT16_MIN, INT16_MAX));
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
