// libFuzzer target: hostile songs and banks rendered by the whole driver for a
// few hundred frames, called as the plug-in calls it: play from the start (or a
// seek), the PCM8 flag, the channel mask, a fade request. DriverPlay walks the
// loop reference only as far as a case plays; the walks themselves are the
// sequencer target's, reading files is the reading target's.
//
// Input: byte 0 the settings (bits 0-1 the output rate, bit 2 PCM8, bit 3 a seek,
// bit 4 a fade request, bits 5-7 the channel mask's pattern), byte 1 where the
// bank starts (in 1/256 of the rest), then an MDX data part and a bare PDX bank.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver.h"
#include "pdx_bank.h"
#include "song_fuzz_body.h"

namespace {

constexpr int kRates[4] = {8000, 22050, 44100, 62500};
// The plug-in's smallest song buffer.
constexpr int kSongBufferBytes = 1 << 16;
constexpr int kBankBufferBytes = 1 << 20;
// The song time a case renders, the same at every rate so that a case passes the
// same clocks whatever its rate: 6 ms of chip samples, a few hundred frames (49
// at 8 kHz, 136 at 22.05 kHz, 271 at 44.1 kHz, 384 at 62.5 kHz) in which the
// chip, PCM, resamplers and mixer all run.
constexpr int kRenderChipSamples = 384;
constexpr int kBlockFrames = 128;
// A seek renders the chip all the way, like playing: 16 ms passes a clock at the
// default tempo (14.3 ms) and dozens at a fast one, at a fraction of a longer
// seek's cost.
constexpr uint32_t kLongestSeekMs = 16;
// The loop reference matters to a case only where its track jumps back within the
// song time the case plays: DriverPlay's walk looks that far (with the fuzz cases'
// work budget for fast tempos), a fraction of the programs' walk.
constexpr WalkLimits kRenderWalkLimits{kRenderChipSamples + uint64_t{kLongestSeekMs} * kOpmRate / 1000,
                                       kFuzzWalkLimits.work};
constexpr uint16_t kMaskPatterns[8] = {0x0000, 0x0001, 0x00FF, 0xFF00, 0x5555, 0xAAAA, 0x0100, 0xFFFF};

// One started driver per rate, kept across cases: starting one designs its
// resampler's filters, which would cost more than the case.
DriverInstance& DriverFor(int rateIndex) {
  static DriverInstance* drivers[4] = {};
  DriverInstance*& d = drivers[rateIndex];
  if (d == nullptr) {
    d = new DriverInstance;
    DriverInit(*d);
    if (DriverStart(*d, kRates[rateIndex], kSongBufferBytes, kBankBufferBytes) != kStartOk) __builtin_trap();
  }
  return *d;
}

int FramesToRender(int rate) { return (kRenderChipSamples * rate + kOpmRate - 1) / kOpmRate; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > kBankBufferBytes - kPdxDriverHeaderSize) return 0;
  const uint8_t settings = data[0];
  const size_t rest = size - 2;
  const size_t songBytes = rest * data[1] / 256;
  if (songBytes > kSongBufferBytes - kSongHeaderSize) return 0;
  const uint8_t* song = data + 2;
  const uint8_t* bank = song + songBytes;
  const size_t bankBytes = rest - songBytes;

  // The buffers as the plug-in frames them: the song behind its 8-byte header
  // (body at offset 8), the bank behind its 10-byte header.
  std::vector<uint8_t> songBuffer(kSongHeaderSize + songBytes, 0);
  songBuffer[2] = songBuffer[3] = bankBytes > 0 ? 0 : 0xFF;
  songBuffer[5] = kSongHeaderSize;
  songBuffer[7] = kSongHeaderSize;
  if (songBytes > 0) std::memcpy(songBuffer.data() + kSongHeaderSize, song, songBytes);
  std::vector<uint8_t> bankBuffer(kPdxDriverHeaderSize + bankBytes, 0);
  bankBuffer[kPdxDriverHeaderOffsetField + 1] = kPdxDriverHeaderSize;
  if (bankBytes > 0) std::memcpy(bankBuffer.data() + kPdxDriverHeaderSize, bank, bankBytes);

  const int rateIndex = settings & 3;
  DriverInstance& d = DriverFor(rateIndex);
  *DriverGetWork(d, kWorkSelectPcm8Flag) = (settings >> 2) & 1;
  DriverPlay(d, songBuffer.data(), static_cast<uint32_t>(songBuffer.size()), bankBuffer.data(),
             static_cast<uint32_t>(bankBuffer.size()), kRenderWalkLimits);
  SetWorkChannelMask(d, kMaskPatterns[settings >> 5]);
  if (settings & 8) DriverPlayAt(d, static_cast<uint32_t>(rest % kLongestSeekMs), 1, 1);
  // Blocks as the plug-in asks for them; the fade request comes between two, before
  // the block that holds the middle frame.
  const int frames = FramesToRender(kRates[rateIndex]);
  int16_t out[2 * kBlockFrames];
  for (int done = 0; done < frames;) {
    const int block = std::min(kBlockFrames, frames - done);
    if ((settings & 16) && done <= frames / 2 && frames / 2 < done + block) DriverRequest(d, kRequestFadeOut, 0);
    DriverGetPcm(d, out, block);
    done += block;
  }
  DriverRequest(d, kRequestStop, 0);
  return 0;
}
