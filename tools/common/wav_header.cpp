/*
 * Builds the bytes of WAV headers and of the LIST/INFO tag chunk written after the audio.
 * ComposeWavHeader always emits 80 bytes: RIFF or RF64, a 28-byte reserve chunk, fmt and the data
 * header, so the same slot can later be rewritten as RF64. ComposePlainWavHeader emits the 44-byte
 * form without the reserve chunk. Both fill a fixed array through HeaderWriter and share
 * WriteFormatChunk. ComposeWavInfoList builds its chunk in a vector and patches the LIST size once
 * every text is in.
 */
#include "wav_header.h"

#include <cstddef>

namespace {

// The largest RIFF size (file size less 8) a signed 32-bit reader still takes.
constexpr uint64_t kLargestSignedRiffSize = 0x7FFFFFFF;
// The RIFF size counts everything after its first 8 bytes, so the header contributes 72 bytes.
constexpr uint32_t kRiffSizeBeforeData = kWavHeaderBytes - 8;
// The ds64 body holds the RIFF size, data size and frame count as 8 bytes each, plus a 4-byte
// table count: 28 bytes in all.
constexpr uint32_t kReserveChunkBytes = 28;

// The largest RIFF size a plain header holds (unsigned 32 bits).
constexpr uint64_t kLargestRiffSize = 0xFFFFFFFF;

// HeaderWriter writes tags and little-endian fields at a moving offset, so the caller's field
// sizes must add up to exactly the array's 80 or 44 bytes.
template <size_t kBytes>
struct HeaderWriter {
  std::array<uint8_t, kBytes>& bytes;
  size_t at = 0;
  void Tag(const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) bytes[at++] = static_cast<uint8_t>(tag[i]);
  }
  void Le(uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at++] = static_cast<uint8_t>(value >> (8 * i));
  }
};

// The "fmt " chunk of both layouts: plain PCM, 16 bytes.
template <size_t kBytes>
void WriteFormatChunk(HeaderWriter<kBytes>& out, const WavFormat& format) {
  const uint32_t frameBytes = WavFrameBytes(format);
  out.Tag("fmt ");
  out.Le(16, 4);
  out.Le(kWavFormatPcm, 2);
  out.Le(format.channels, 2);
  out.Le(format.sampleRate, 4);
  // For 44100 Hz stereo 16-bit this gives a byte rate of 44100 * 4 = 176400, multiplied in 64
  // bits.
  out.Le(static_cast<uint64_t>(format.sampleRate) * frameBytes, 4);
  out.Le(frameBytes, 2);
  out.Le(format.bitsPerSample, 2);
}

}  // namespace

// Bytes per sample are rounded up to whole bytes, so 16 bits gives 2 and stereo gives 4 per frame.
uint32_t WavFrameBytes(const WavFormat& format) { return format.channels * ((format.bitsPerSample + 7u) / 8u); }

bool WavNeedsRf64(uint64_t dataBytes, uint64_t trailingBytes) {
  // The switch comes at 2 GiB rather than 4 GiB, for readers that take the size as signed. With 72
  // header bytes counted, data of 0x7FFFFFFF - 72 bytes stays RIFF, and one byte more makes the
  // file RF64.
  return kRiffSizeBeforeData + dataBytes + trailingBytes > kLargestSignedRiffSize;
}

std::array<uint8_t, kWavHeaderBytes> ComposeWavHeader(const WavFormat& format, uint64_t dataBytes,
                                                      uint64_t trailingBytes) {
  std::array<uint8_t, kWavHeaderBytes> bytes{};
  HeaderWriter<kWavHeaderBytes> out{bytes};
  const uint64_t riffSize = kRiffSizeBeforeData + dataBytes + trailingBytes;
  const bool rf64 = WavNeedsRf64(dataBytes, trailingBytes);
  const uint32_t frameBytes = WavFrameBytes(format);

  out.Tag(rf64 ? "RF64" : "RIFF");
  // In RF64 the 32-bit size is all ones, and the real size lives in ds64.
  out.Le(rf64 ? 0xFFFFFFFFu : riffSize, 4);
  out.Tag("WAVE");
  out.Tag(rf64 ? "ds64" : "JUNK");
  out.Le(kReserveChunkBytes, 4);
  if (rf64) {
    out.Le(riffSize, 8);
    out.Le(dataBytes, 8);
    // The frame count divides by frame bytes; a format with zero channels gives 0 instead of a
    // division by zero.
    out.Le(frameBytes != 0 ? dataBytes / frameBytes : 0, 8);
    out.Le(0, 4);  // no table of further chunk sizes
  } else {
    out.at += kReserveChunkBytes;  // zeros
  }
  WriteFormatChunk(out, format);
  out.Tag("data");
  out.Le(rf64 ? 0xFFFFFFFFu : dataBytes, 4);
  return bytes;
}

bool WavFitsPlainHeader(uint64_t dataBytes, uint64_t trailingBytes) {
  // The 36 is the 44-byte header less the 8 bytes the RIFF size excludes, so up to 0xFFFFFFFF - 36
  // bytes of audio plus tags fit.
  return dataBytes + trailingBytes <= kLargestRiffSize - (kPlainWavHeaderBytes - 8);
}

std::array<uint8_t, kPlainWavHeaderBytes> ComposePlainWavHeader(const WavFormat& format, uint64_t dataBytes,
                                                                uint64_t trailingBytes) {
  std::array<uint8_t, kPlainWavHeaderBytes> bytes{};
  HeaderWriter<kPlainWavHeaderBytes> out{bytes};
  out.Tag("RIFF");
  // Le keeps only the low 4 bytes, so callers must stay within WavFitsPlainHeader.
  out.Le(kPlainWavHeaderBytes - 8 + dataBytes + trailingBytes, 4);
  out.Tag("WAVE");
  WriteFormatChunk(out, format);
  out.Tag("data");
  out.Le(dataBytes, 4);
  return bytes;
}

namespace {

void AppendTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

void AppendLe32(std::vector<uint8_t>& out, uint64_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> ComposeWavInfoList(const std::vector<WavInfoText>& texts) {
  std::vector<uint8_t> list;
  for (const WavInfoText& text : texts) {
    // Empty texts are skipped, and the LIST header is written only at the first non-empty one, so
    // all-empty input returns an empty vector.
    if (text.text.empty()) continue;
    if (list.empty()) {
      AppendTag(list, "LIST");
      // This is a placeholder, patched below to the list size less its 8-byte LIST header.
      AppendLe32(list, 0);  // the size, known at the end
      AppendTag(list, "INFO");
    }
    const uint64_t size = text.text.size() + 1;  // with its NUL
    AppendTag(list, text.id);
    AppendLe32(list, size);
    list.insert(list.end(), text.text.begin(), text.text.end());
    list.push_back(0);
    // The pad byte keeps the next subchunk at an even offset while the size field keeps the
    // unpadded length. Six UTF-8 bytes thus give size 7 and an 8-byte body.
    if (size % 2 != 0) list.push_back(0);
  }
  if (!list.empty()) {
    const uint64_t size = list.size() - 8;
    for (int i = 0; i < 4; ++i) list[4 + i] = static_cast<uint8_t>(size >> (8 * i));
  }
  return list;
}
