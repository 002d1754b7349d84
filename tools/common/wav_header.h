// The headers of the WAV files the tools write themselves: 16-bit PCM with format
// tag 1 in a RIFF file, or in an RF64 file once the audio passes what RIFF holds.
// Two layouts:
//   - reserved (quellon-play): RIFF with a JUNK chunk that becomes ds64 in place,
//     so a file written while the player streams turns RF64 past 2 GiB without
//     moving its audio;
//   - plain (quellon-render): the standard 44-byte header and nothing else, which
//     the simplest readers expect, up to 4 GiB; past that the writer moves the
//     audio on by the difference and writes the RF64 header of the reserved layout.
// Needs no Windows API.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

// The header for `dataBytes` bytes of PCM that follow it, and `trailingBytes` of
// chunks after the audio (tags). Plain RIFF while the file stays within 2 GiB
// (readers that take the 32-bit sizes as signed still read it), RF64 with a ds64
// chunk beyond that.
std::array<uint8_t, kWavHeaderBytes> ComposeWavHeader(const WavFormat& format, uint64_t dataBytes,
                                                      uint64_t trailingBytes = 0);

// True when a file with `dataBytes` of PCM and `trailingBytes` after it must be RF64.
bool WavNeedsRf64(uint64_t dataBytes, uint64_t trailingBytes = 0);

// ---- The plain layout ------------------------------------------------------------

// RIFF, WAVE, a 16-byte "fmt " chunk and the "data" chunk's own header.
constexpr uint32_t kPlainWavHeaderBytes = 44;

// True when `dataBytes` of PCM and `trailingBytes` after it fit a plain header (the
// RIFF size, unsigned 32 bits, holds the header's 36 bytes, the audio and the
// chunks after it); beyond, the file must be RF64.
bool WavFitsPlainHeader(uint64_t dataBytes, uint64_t trailingBytes = 0);

// The plain header for `dataBytes` and `trailingBytes` that fit it.
std::array<uint8_t, kPlainWavHeaderBytes> ComposePlainWavHeader(const WavFormat& format, uint64_t dataBytes,
                                                                uint64_t trailingBytes = 0);

// ---- Tags --------------------------------------------------------------------------

// One text of a LIST/INFO chunk: a four-letter id ("INAM" the title, "ICMT" a
// comment, "ISFT" the software) and its text (UTF-8).
struct WavInfoText {
  const char* id;
  std::string text;
};

// The "LIST" chunk of type "INFO" holding the texts that are not empty, each
// NUL-terminated and padded to an even size; empty when all are. Written after the
// audio, where readers of the plain 44-byte header never look.
std::vector<uint8_t> ComposeWavInfoList(const std::vector<WavInfoText>& texts);

// Bytes per frame (all channels of one sample).
uint32_t WavFrameBytes(const WavFormat& format);
