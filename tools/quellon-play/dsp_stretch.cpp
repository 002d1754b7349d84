#include "dsp_stretch.h"

#include <cstring>

namespace {

// A copy of the block being stretched; fixed, so the decode thread never allocates.
int16_t Scratch[kDspMostFrames * 2];

}  // namespace

int StretchedFrames(int frames) { return frames * kDspStretchNumerator / kDspStretchDenominator; }

int StretchBlock(int16_t* samples, int frames, int bits, int channels) {
  if (bits != 16 || channels < 1 || channels > 2 || frames < 2 || frames > kDspMostFrames) return frames;
  std::memcpy(Scratch, samples, static_cast<size_t>(frames) * channels * sizeof(int16_t));
  const int out = StretchedFrames(frames);
  // Output frame i reads the input at i * (frames - 1) / (out - 1), so both ends
  // of the block stay where they were; 16.16 fixed point.
  const int64_t step = (static_cast<int64_t>(frames - 1) << 16) / (out - 1);
  for (int i = 0; i < out; ++i) {
    const int64_t at = step * i;
    int source = static_cast<int>(at >> 16);
    int weight = static_cast<int>(at & 0xFFFF);
    if (source >= frames - 1) {
      source = frames - 2;
      weight = 0x10000;
    }
    for (int c = 0; c < channels; ++c) {
      const int a = Scratch[source * channels + c];
      const int b = Scratch[(source + 1) * channels + c];
      samples[i * channels + c] = static_cast<int16_t>(a + (((b - a) * weight) >> 16));
    }
  }
  return out;
}
