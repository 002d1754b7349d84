/*
 * Parses a WAV file held in memory: it checks the RIFF/WAVE header, walks the chunk list keeping
 * pointers to the first "fmt " and first "data" chunks, and then validates the format fields in a
 * fixed order. Only once every check passes does it average each frame's channels into one 16-bit
 * value. Every failure goes through one lambda that sets the status on a result whose audio was
 * never filled. WavStatusText turns any status into a line of text for the user.
 */
#include "wav_reader.h"

#include <cstring>

namespace {

// Assembles bytes in little-endian order whatever the host's byte order or alignment.
uint32_t ReadLittle32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint16_t ReadLittle16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr size_t kRiffHeaderSize = 12;
constexpr size_t kChunkHeaderSize = 8;
constexpr size_t kFormatMinSize = 16;
constexpr size_t kExtensibleFormatMinSize = 40;
// Offset 24 is 16 basic bytes + 2 extension size + 2 valid bits + 4 channel mask.
constexpr size_t kExtensibleSubFormatAt = 24;  // first two bytes of the sub-format GUID: the format tag

// Points into the caller's buffer; a null body means the chunk was not found.
struct Chunk {
  const uint8_t* body;
  size_t size;
};

}  // namespace

const char* WavStatusText(WavStatus status) {
  switch (status) {
    case WavStatus::kOk: return "ok";
    case WavStatus::kNotRiff: return "not a RIFF file";
    case WavStatus::kNotWave: return "not a WAVE file";
    case WavStatus::kChunkTruncated: return "a chunk runs past the end of the file";
    case WavStatus::kNoFormat: return "no format chunk";
    case WavStatus::kFormatTooShort: return "format chunk too short";
    case WavStatus::kNotPcm: return "not PCM data";
    case WavStatus::kUnsupportedBits: return "not 16 bits per sample";
    case WavStatus::kUnsupportedChannels: return "neither mono nor stereo";
    case WavStatus::kBadRate: return "sample rate 0";
    case WavStatus::kBadBlockAlign: return "block alignment does not match the channels";
    case WavStatus::kNoData: return "no data chunk";
  }
  // Reached only for a value outside the listed enumerators.
  return "unknown error";
}

WavReadResult ReadWav16(const uint8_t* data, size_t size) {
  WavReadResult result{WavStatus::kOk, WavAudio{0.0, {}}};
  auto fail = [&result](WavStatus status) {
    result.status = status;
    return result;
  };
  if (data == nullptr || size < kRiffHeaderSize || std::memcmp(data, "RIFF", 4) != 0) return fail(WavStatus::kNotRiff);
  if (std::memcmp(data + 8, "WAVE", 4) != 0) return fail(WavStatus::kNotWave);

  Chunk format{nullptr, 0};
  Chunk samples{nullptr, 0};
  size_t at = kRiffHeaderSize;
  // `at` never passes `size`: it starts at 12 after the length check, a chunk is accepted only if
  // it fits, and the pad is skipped only when present. So `size - at` cannot wrap. Fewer than 8
  // trailing bytes end the walk and are ignored.
  while (size - at >= kChunkHeaderSize) {
    const uint8_t* header = data + at;
    const size_t chunkSize = ReadLittle32(header + 4);
    at += kChunkHeaderSize;
    // Comparing with the bytes left, rather than adding to `at`, keeps the check free of overflow.
    if (chunkSize > size - at) return fail(WavStatus::kChunkTruncated);
    // Only the first chunk of each id is kept; later duplicates are skipped over.
    if (format.body == nullptr && std::memcmp(header, "fmt ", 4) == 0) format = Chunk{data + at, chunkSize};
    if (samples.body == nullptr && std::memcmp(header, "data", 4) == 0) samples = Chunk{data + at, chunkSize};
    at += chunkSize;
    // A file that ends right after an odd-sized chunk, without its pad byte, still parses.
    if (chunkSize % 2 == 1 && at < size) ++at;  // chunks are padded to even sizes
  }

  if (format.body == nullptr) return fail(WavStatus::kNoFormat);
  // All fields read below lie within the first 16 bytes.
  if (format.size < kFormatMinSize) return fail(WavStatus::kFormatTooShort);
  uint16_t tag = ReadLittle16(format.body);
  if (tag == kFormatExtensible) {
    if (format.size < kExtensibleFormatMinSize) return fail(WavStatus::kFormatTooShort);
    // In the extensible form the real tag is the sub-format's first two bytes: 1 is accepted as
    // PCM, 3 (float) fails as kNotPcm.
    tag = ReadLittle16(format.body + kExtensibleSubFormatAt);
  }
  if (tag != kFormatPcm) return fail(WavStatus::kNotPcm);
  const uint16_t channels = ReadLittle16(format.body + 2);
  const uint32_t rate = ReadLittle32(format.body + 4);
  const uint16_t blockAlign = ReadLittle16(format.body + 12);
  const uint16_t bits = ReadLittle16(format.body + 14);
  // The order of checks decides which status is reported when several fields are wrong. For
  // example, 0 channels with block alignment 2 reports the channels.
  if (bits != 16) return fail(WavStatus::kUnsupportedBits);
  if (channels != 1 && channels != 2) return fail(WavStatus::kUnsupportedChannels);
  if (rate == 0) return fail(WavStatus::kBadRate);
  if (blockAlign != channels * 2) return fail(WavStatus::kBadBlockAlign);
  // The data chunk's presence is checked last, so a bad format is reported ahead of a missing data
  // chunk.
  if (samples.body == nullptr) return fail(WavStatus::kNoData);

  // Integer division drops a trailing partial frame: 7 data bytes in mono give 3 frames.
  const size_t frames = samples.size / blockAlign;
  result.audio.rateHz = rate;
  result.audio.mono.resize(frames);
  for (size_t frame = 0; frame < frames; ++frame) {
    const uint8_t* p = samples.body + frame * blockAlign;
    // 32 bits hold the sum of two extremes, 32767 * 2 = 65534, without overflow. An equal pair
    // stays exact: 100 + 100 = 200, and (200 + 1) / 2 truncates to 100.
    int32_t sum = 0;
    for (uint16_t channel = 0; channel < channels; ++channel)
      sum += static_cast<int16_t>(ReadLittle16(p + 2 * channel));
    // Average, rounding halves away from zero so a stereo pair of equal values stays exact.
    result.audio.mono[frame] = static_cast<int16_t>(channels == 1 ? sum : (sum >= 0 ? sum + 1 : sum - 1) / 2);
  }
  return result;
}
