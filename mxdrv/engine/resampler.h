// Resampler: converts a stereo stream from one rate to another with a
// Kaiser-windowed sinc (polyphase, fixed-point), so the chip's 62 500 Hz reaches
// any output rate band-limited. The output frame j sits at input time
// j · inRate / outRate exactly (a rational step, no drift).
//
// Life
//   ResamplerInit     once per pair of rates: builds the filter and the input buffer
//                     (allocates); false for rates it cannot serve. Called again for
//                     the rates and band it has, it keeps both and resets
//   ResamplerInitBand the same for input known to hold nothing above contentHz:
//                     the pass band ends there, so the filter is shorter; the input
//                     buffer is as large as ResamplerInit's, so both can be fed alike
//   ResamplerReset    start a new stream at input sample 0 and output frame 0
//
// Streaming (no allocation)
//   ResamplerInputEnd     the input sample index the next `frames` outputs need
//                         (exclusive); feed input until it is reached
//   ResamplerInputBegin   the first input sample index the next output reads
//   ResamplerInputSpace   room for up to kResamplerMaxInput new input samples, one
//                         array per side
//   ResamplerCommit       n samples were written into that room
//   ResamplerRun          produce `frames` stereo frames (int32, input scale)
//   ResamplerSkip         move the output position on without computing frames
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

constexpr int kResamplerMaxFrames = 1024;  // frames per ResamplerRun / ResamplerSkip call
constexpr int kResamplerMaxInput = 1024;   // samples per ResamplerCommit
// Filter design: the pass band ends at kResamplerPassband and the stop band
// starts at the lower rate's Nyquist frequency (both as fractions of it), with
// kResamplerStopbandDb of attenuation.
constexpr double kResamplerPassband = 0.80;
constexpr double kResamplerStopbandDb = 80.0;
constexpr int kResamplerMaxExactPhases = 4096;  // beyond this the phase is rounded
// Q14 coefficients: a window of 16-bit input sums in 32 bits without overflow.
constexpr int kResamplerCoefficientBits = 14;

// Storage on 16-byte boundaries: every coefficient row (a multiple of 8 taps)
// starts on one, so the dot product reads it with aligned loads.
template <typename T>
struct ResamplerAlignedAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{16};
  ResamplerAlignedAllocator() = default;
  template <typename U>
  ResamplerAlignedAllocator(const ResamplerAlignedAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, size_t) { ::operator delete(p, kAlignment); }
  template <typename U>
  bool operator==(const ResamplerAlignedAllocator<U>&) const {
    return true;
  }
};

struct Resampler {
  int inRate = 0, outRate = 0;        // 0: no filter designed yet
  double contentHz = 0;               // the band the filter was designed for
  uint64_t stepNum = 1, stepDen = 1;  // input samples per output frame, as a fraction
  int taps = 1;                       // per phase (a multiple of 8; zeros pad)
  int half = 1;                       // taps on each side of the centre
  int phases = 1;
  std::vector<int16_t, ResamplerAlignedAllocator<int16_t>> coefficients;  // phases × taps, rows aligned
  std::vector<int16_t> inputLeft, inputRight;
  int64_t inputStart = 0;   // input sample index of input[0]
  uint32_t inputCount = 0;  // samples held
  uint64_t outFrame = 0;    // next output frame
};

bool ResamplerInit(Resampler& rs, int inRate, int outRate);
bool ResamplerInitBand(Resampler& rs, int inRate, int outRate, double contentHz);
void ResamplerReset(Resampler& rs);
int64_t ResamplerInputEnd(const Resampler& rs, int frames);
int64_t ResamplerInputBegin(const Resampler& rs);
int64_t ResamplerInputHeld(const Resampler& rs);  // index after the last sample held
void ResamplerInputSpace(Resampler& rs, int16_t*& left, int16_t*& right);
void ResamplerCommit(Resampler& rs, int n);
void ResamplerRun(Resampler& rs, int32_t* out, int frames);
void ResamplerSkip(Resampler& rs, int frames);
