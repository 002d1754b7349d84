// The header of the WAV files the tools write themselves (quellon-play, and
// quellon-render's WAV where it does not go through libsndfile): 16-bit PCM in a
// RIFF file, or in an RF64 file once the audio passes 2 GiB. Needs no Windows API.
#pragma once

#include <array>
#include <cstdint>

// The header always takes this many bytes: RIFF, a 28-byte reserve chunk (JUNK in
// a plain file, ds64 in an RF64 file), "fmt " and the "data" chunk's own header.
// So a file can become RF64 at the end without moving its audio.
constexpr uint32_t kWavHeaderBytes = 80;

// The format tag of the "fmt " chunk: plain PCM.
constexpr uint16_t kWavFormatPcm = 1;

struct WavFormat {
  uint32_t sampleRate;
  uint16_t channels;
  uint16_t bitsPerSample;
};

// ---- Composing -----------------------------------------------------------------

// The header for `dataBytes` bytes of PCM that follow it. Plain RIFF while the file
// stays within 2 GiB (readers that take the 32-bit sizes as signed still read it),
// RF64 with a ds64 chunk beyond that.
std::array<uint8_t, kWavHeaderBytes> ComposeWavHeader(const WavFormat& format, uint64_t dataBytes);

// True when a file with `dataBytes` of PCM must be RF64.
bool WavNeedsRf64(uint64_t dataBytes);

// Bytes per frame (all channels of one sample).
uint32_t WavFrameBytes(const WavFormat& format);
