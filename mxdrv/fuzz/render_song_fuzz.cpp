// libFuzzer target: hostile songs and banks rendered by the whole driver for a
// few hundred frames, called as the plug-in calls it: play from the start (or a
// seek), the PCM8 flag, the channel mask, a fade request. The walks a song gets
// on loading are the sequencer target's; reading files is the reading target's.
//
// Input: byte 0 the settings (bits 0-1 the output rate, bit 2 PCM8, bit 3 a seek,
// bit 4 a fade request, bits 5-7 the channel mask's pattern), byte 1 where the
// bank starts (in 1/256 of the rest), then an MDX data part and a bare PDX bank.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver.h"
#include "pdx_bank.h"

namespace {

constexpr int kRates[4] = {8000, 22050, 44100, 62500};
// The plug-in's smallest song buffer.
constexpr int kSongBufferBytes = 1 << 16;
constexpr int kBankBufferBytes = 1 << 20;
constexpr int kFrames = 384;  // a few hundred frames: the chip, PCM, resampler and mixer all run
constexpr int kBlockFrames = 128;
// A seek renders the chip all the way, like playing: 20 ms passes a clock at the
// default tempo and dozens at a fast one, at a fraction of a longer seek's cost.
constexpr uint32_t kLongestSeekMs = 20;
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

  DriverInstance& d = DriverFor(settings & 3);
  *DriverGetWork(d, kWorkSelectPcm8Flag) = (settings >> 2) & 1;
  DriverPlay(d, songBuffer.data(), static_cast<uint32_t>(songBuffer.size()), bankBuffer.data(),
             static_cast<uint32_t>(bankBuffer.size()));
  SetWorkChannelMask(d, kMaskPatterns[settings >> 5]);
  if (settings & 8) DriverPlayAt(d, static_cast<uint32_t>(rest % kLongestSeekMs), 1, 1);
  int16_t out[2 * kBlockFrames];
  for (int done = 0; done < kFrames; done += kBlockFrames) {
    if ((settings & 16) && done == kFrames / 2) DriverRequest(d, kRequestFadeOut, 0);
    DriverGetPcm(d, out, kBlockFrames);
  }
  DriverRequest(d, kRequestStop, 0);
  return 0;
}
