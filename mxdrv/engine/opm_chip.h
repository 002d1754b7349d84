// OPM chip: the YM2151 FM synthesiser, eight channels of four operators, rendered
// at its own rate (clock / 64 = 62 500 Hz) in integer arithmetic, so the same
// register writes at the same samples always give the same output, bit for bit.
// It follows the chip's own timing where that can be heard: which modulation
// path takes the previous sample, the envelope's slow rates, the LFO's products
// held for 8 samples, and an output stage whose sums wrap and whose sides sample
// the operators 16 slots apart.
//
// Life
//   OpmReset          call before the first write: all registers 0, all envelopes silent
//
// Driving it
//   OpmWrite          write one register; takes effect from the next sample rendered
//   OpmRender         render n (<= kOpmMaxBlock) stereo samples into left[] and
//                     right[] as the chip's DAC gets them (18-bit sums that wrap,
//                     held to 16 bits, 10-bit mantissa); channels whose bit is set
//                     in muteMask are computed but left out
//   OpmRenderPrefixes the same output, and for every channel ch whose bit is set
//                     in prefixMask the output of channels 0..ch alone (the same
//                     stage over their partial sum) in prefixLeft[ch] and
//                     prefixRight[ch]; for per-channel stems, whose differences
//                     then add up to the output exactly. A chip rendered by it
//                     takes every block through it from its reset (each channel's
//                     carriers carried into the next block are kept only here)
//
// Register map (ch = channel 0–7; slot s = ch + 8·o, o = 0 M1, 1 M2, 2 C1, 3 C2):
//
//   addr    7     6     5     4     3     2     1     0
//   01      -     -     -     -     -     -     LR    -      LR: hold the LFO at 0
//   08      -     C2    M2    C1    M1    <- channel ->       key on/off
//   0F      NE    -     -     <------- NFRQ -------->        noise on channel 8
//   18      <------------- LFRQ ---------------------->      LFO rate
//   19      SEL   <----------- AMD / PMD ------------>       SEL 1 = PMD
//   1B      -     -     -     -     -     -     <- W ->      LFO wave
//   20+ch   R     L     <-- FL -->  <---- CON ----->
//   28+ch   -     <- octave ->      <---- note ---->         KC
//   30+ch   <--------- KF ---------------->  -     -
//   38+ch   -     <-- PMS -->  -     -     -     <AMS>
//   40+s    -     <-- DT1 -->  <------ MUL ------->
//   60+s    -     <--------------- TL ---------------->
//   80+s    <KS>  -     <------------ AR ------------->
//   A0+s    AME   -     -     <---------- D1R -------->
//   C0+s    <DT2> -     <------------ D2R ------------>
//   E0+s    <------ D1L ----->  <------- RR -------->
//
// The accessors below read these fields from the register file; the chip keeps
// what it derives from them (phase increments, envelope rates) up to date on write.
#pragma once

#include <cstdint>

constexpr int kOpmRate = 62500;
constexpr int kOpmChannels = 8;
constexpr int kOpmSlots = 32;
// A block is cut where the sequencer's clock falls (some 400 to 700 samples
// apart in songs), so a block of this size seldom ends before it: each block's
// start and every loop's exit cost about as much as forty samples.
constexpr int kOpmMaxBlock = 1024;
constexpr int kOpmNoiseChannel = 7;

// Register addresses.
constexpr uint8_t kRegTest = 0x01;
constexpr uint8_t kRegKeyOn = 0x08;
constexpr uint8_t kRegNoise = 0x0F;
constexpr uint8_t kRegLfoRate = 0x18;
constexpr uint8_t kRegLfoDepth = 0x19;
constexpr uint8_t kRegLfoWave = 0x1B;
constexpr uint8_t kRegPanFbCon = 0x20;
constexpr uint8_t kRegKeyCode = 0x28;
constexpr uint8_t kRegKeyFraction = 0x30;
constexpr uint8_t kRegPmsAms = 0x38;
constexpr uint8_t kRegDt1Mul = 0x40;
constexpr uint8_t kRegTotalLevel = 0x60;
constexpr uint8_t kRegKsAr = 0x80;
constexpr uint8_t kRegAmeD1r = 0xA0;
constexpr uint8_t kRegDt2D2r = 0xC0;
constexpr uint8_t kRegD1lRr = 0xE0;

// Operator order in register offsets (+0, +8, +16, +24).
enum OpmOperatorIndex { kM1 = 0, kM2 = 1, kC1 = 2, kC2 = 3 };

inline int SlotOf(int ch, int o) { return ch + 8 * o; }

// Field accessors: r is the 256-byte register file.
inline bool FieldLfoReset(const uint8_t* r) { return (r[kRegTest] & 0x02) != 0; }
inline bool FieldNoiseEnable(const uint8_t* r) { return (r[kRegNoise] & 0x80) != 0; }
inline int FieldNoiseFrequency(const uint8_t* r) { return r[kRegNoise] & 0x1F; }
inline int FieldLfoRate(const uint8_t* r) { return r[kRegLfoRate]; }
inline int FieldLfoWave(const uint8_t* r) { return r[kRegLfoWave] & 3; }
inline bool FieldRight(const uint8_t* r, int ch) { return (r[kRegPanFbCon + ch] & 0x80) != 0; }
inline bool FieldLeft(const uint8_t* r, int ch) { return (r[kRegPanFbCon + ch] & 0x40) != 0; }
inline int FieldFeedback(const uint8_t* r, int ch) { return (r[kRegPanFbCon + ch] >> 3) & 7; }
inline int FieldConnection(const uint8_t* r, int ch) { return r[kRegPanFbCon + ch] & 7; }
inline int FieldKeyCode(const uint8_t* r, int ch) { return r[kRegKeyCode + ch] & 0x7F; }
inline int FieldKeyFraction(const uint8_t* r, int ch) { return r[kRegKeyFraction + ch] >> 2; }
inline int FieldPms(const uint8_t* r, int ch) { return (r[kRegPmsAms + ch] >> 4) & 7; }
inline int FieldAms(const uint8_t* r, int ch) { return r[kRegPmsAms + ch] & 3; }
inline int FieldDt1(const uint8_t* r, int s) { return (r[kRegDt1Mul + s] >> 4) & 7; }
inline int FieldMul(const uint8_t* r, int s) { return r[kRegDt1Mul + s] & 15; }
inline int FieldTotalLevel(const uint8_t* r, int s) { return r[kRegTotalLevel + s] & 0x7F; }
inline int FieldKeyScale(const uint8_t* r, int s) { return r[kRegKsAr + s] >> 6; }
inline int FieldAttackRate(const uint8_t* r, int s) { return r[kRegKsAr + s] & 0x1F; }
inline bool FieldAmEnable(const uint8_t* r, int s) { return (r[kRegAmeD1r + s] & 0x80) != 0; }
inline int FieldDecay1Rate(const uint8_t* r, int s) { return r[kRegAmeD1r + s] & 0x1F; }
inline int FieldDt2(const uint8_t* r, int s) { return r[kRegDt2D2r + s] >> 6; }
inline int FieldDecay2Rate(const uint8_t* r, int s) { return r[kRegDt2D2r + s] & 0x1F; }
inline int FieldDecay1Level(const uint8_t* r, int s) { return r[kRegD1lRr + s] >> 4; }
inline int FieldReleaseRate(const uint8_t* r, int s) { return r[kRegD1lRr + s] & 15; }

enum class EnvelopeState : uint8_t { kAttack, kDecay1, kDecay2, kRelease };

struct OpmOperator {
  uint32_t phase = 0;       // 2^-32 cycle
  uint32_t increment = 0;   // per sample, without the LFO's vibrato
  int32_t envelope = 1023;  // attenuation, 1/64 of 6 dB; 1023 = silent
  EnvelopeState state = EnvelopeState::kRelease;
  bool key = false;
  uint8_t rate[4] = {};      // effective rates (0–63) per envelope state
  uint8_t keyScaleCode = 0;  // KC div 4 of the pitch with vibrato and DT2 (0–31)
  int32_t decay1Level = 0;   // envelope units
  int32_t totalLevel = 0;    // envelope units (TL·8)
};

struct Opm {
  uint8_t reg[256] = {};
  OpmOperator op[kOpmSlots];
  int32_t feedback[kOpmChannels][2] = {};  // M1's last two outputs
  int32_t lastC1[kOpmChannels] = {};       // C1's last output
  int32_t pmApplied[kOpmChannels] = {};    // vibrato offset the increments were built with
  uint32_t lfoPhase = 0;                   // 2^-30 cycle
  uint8_t lfoNoise = 0;                    // the noise wave's current value
  uint8_t amd = 0, pmd = 0;
  int32_t amProduct = 0, pmProduct = 0;  // LFO wave × depth / 128, held 8 samples
  uint32_t noiseLfsr = 1;
  uint32_t noiseCount = 0;
  int32_t leftCarry = 0, rightCarry = 0;       // carriers already summed for the next sample
  int32_t channelCarry[kOpmChannels][2] = {};  // the same per channel (left, right), for OpmRenderPrefixes
  uint64_t sample = 0;                         // samples rendered since reset
};

void OpmReset(Opm& chip);
void OpmWrite(Opm& chip, uint8_t reg, uint8_t value);
void OpmRender(Opm& chip, int16_t* left, int16_t* right, int n, uint8_t muteMask);
void OpmRenderPrefixes(Opm& chip, int16_t* left, int16_t* right, int n, uint8_t muteMask, uint8_t prefixMask,
                       int16_t* const* prefixLeft, int16_t* const* prefixRight);
