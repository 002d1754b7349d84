// Reading 16-bit PCM WAV files for the bank builder: mono or stereo, any rate, the
// channels averaged to mono. Reads from memory; errors come back as a status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class WavStatus {
  kOk,
  kNotRiff,              // no "RIFF" at the start, or shorter than its 12-byte header
  kNotWave,              // a RIFF file of another form
  kChunkTruncated,       // a chunk claims more bytes than the file holds
  kNoFormat,             // no "fmt " chunk
  kFormatTooShort,       // "fmt " shorter than 16 bytes (40 for the extensible form)
  kNotPcm,               // compressed or floating-point data
  kUnsupportedBits,      // not 16 bits per sample
  kUnsupportedChannels,  // neither 1 nor 2 channels
  kBadRate,              // sample rate 0
  kBadBlockAlign,        // block alignment other than channels * 2
  kNoData,               // no "data" chunk
};

// What a status means, as one line for the user.
const char* WavStatusText(WavStatus status);

struct WavAudio {
  double rateHz;
  std::vector<int16_t> mono;  // one value per frame, 16-bit scale
};

struct WavReadResult {
  WavStatus status;
  WavAudio audio;  // empty unless status is kOk
};

// Parses a whole WAV file held in `size` bytes at `data`. A trailing partial frame is
// dropped; chunks may come in any order.
WavReadResult ReadWav16(const uint8_t* data, size_t size);
