// Turning 16-bit PCM into PDX samples and samples into a bank file: resampling to
// the chosen ADPCM rate, scaling to the codec's 12 bits, encoding, and laying out
// the table (at 0) and the data (from 0x300).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Encodes mono 16-bit PCM at `inputRateHz` as one PDX sample at ADPCM rate
// `rateIndex` (0..4): resampled unless the rates are equal, then scaled down 4 bits.
std::vector<uint8_t> EncodePdxSample(const std::vector<int16_t>& mono, double inputRateHz, int rateIndex);

enum class PdxWriteStatus {
  kOk,
  kTooManySamples,  // more than one bank of entries
  kTooLarge,        // the bank would not fit 32-bit offsets
};

struct PdxWriteResult {
  PdxWriteStatus status;
  std::vector<uint8_t> bytes;  // the bank file; empty unless status is kOk
};

// Lays out `samples` as entries 0, 1, ... of a one-bank table at 0 with the data
// from 0x300 in the same order; an empty sample gets the entry (0, 0).
PdxWriteResult WritePdxBank(const std::vector<std::vector<uint8_t>>& samples);
