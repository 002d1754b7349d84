/*
 * Builds PDX bank bytes from PCM. EncodePdxSample resamples to the ADPCM rate, rounds and clamps
 * to the codec's 12-bit range, and encodes from the codec's start state, so each sample decodes on
 * its own. WritePdxBank takes those encoded samples in entry order and writes each one's
 * big-endian offset and length into the table, followed by its bytes in the data area.
 */
#include "pdx_writer.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "adpcm.h"
#include "pcm_tables.h"
#include "pdx_bank.h"
#include "offline_resampler.h"

namespace {

void WriteBig32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

// A 16-bit-scale value to the codec's 12 bits, rounded and clamped.
int16_t To12Bit(double value) {
  // floor(x + 0.5) rounds halves upward: -1.5 becomes -1 and 2.5 becomes 3.
  double scaled = std::floor(value / (1 << kAdpcmShiftTo16Bit) + 0.5);
  if (scaled < kAdpcmPredictorMin) scaled = kAdpcmPredictorMin;
  if (scaled > kAdpcmPredictorMax) scaled = kAdpcmPredictorMax;
  return static_cast<int16_t>(scaled);
}

}  // namespace

std::vector<uint8_t> EncodePdxSample(const std::vector<int16_t>& mono, double inputRateHz, int rateIndex) {
  const std::vector<double> input(mono.begin(), mono.end());
  const std::vector<double> resampled = OfflineResample(input, inputRateHz, PcmRateHz(rateIndex));
  std::vector<int16_t> values(resampled.size());
  for (size_t i = 0; i < resampled.size(); ++i) values[i] = To12Bit(resampled[i]);
  std::vector<uint8_t> encoded(AdpcmEncodedSize(values.size()));
  // Every sample starts from a fresh state, as a reader decoding one entry alone would.
  AdpcmState state = AdpcmStartState();
  AdpcmEncode(values.data(), values.size(), state, encoded.data());
  return encoded;
}

PdxWriteResult WritePdxBank(const std::vector<std::vector<uint8_t>>& samples) {
  // The count is checked before anything is sized, so an oversized list returns no bytes.
  if (samples.size() > static_cast<size_t>(kPdxNotesPerBank))
    return PdxWriteResult{PdxWriteStatus::kTooManySamples, {}};
  // The table area is always present, even with no samples.
  uint64_t total = kPdxStandardDataOffset;
  for (const auto& sample : samples) total += sample.size();
  // Offsets and lengths are 32-bit fields, so larger banks cannot be described.
  if (total > UINT32_MAX) return PdxWriteResult{PdxWriteStatus::kTooLarge, {}};

  // Zero fill leaves unused and empty entries reading as offset 0, length 0.
  std::vector<uint8_t> bank(static_cast<size_t>(total), 0);
  size_t at = kPdxStandardDataOffset;
  for (size_t entry = 0; entry < samples.size(); ++entry) {
    const auto& sample = samples[entry];
    // An empty sample takes no data space, so the next one starts where the previous one ended.
    if (sample.empty()) continue;
    // Example: {1,2,3}, {}, {4,5} give entries (0x300, 3), (0, 0) and (0x303, 2).
    WriteBig32(&bank[entry * kPdxEntrySize], static_cast<uint32_t>(at));
    WriteBig32(&bank[entry * kPdxEntrySize + 4], static_cast<uint32_t>(sample.size()));
    for (size_t i = 0; i < sample.size(); ++i) bank[at + i] = sample[i];
    at += sample.size();
  }
  return PdxWriteResult{PdxWriteStatus::kOk, std::move(bank)};
}
