// A small drum kit of our own for the demo song and the tests: kick, snare, closed
// and open hi-hat, clap, synthesised from sines and noise. Only plain arithmetic (no
// library sine, exponential or random generator), so a given rate always gives the
// same values on every x86-64 build and the committed bank can be checked byte for byte.
#pragma once

#include <cstdint>
#include <vector>

enum class Drum { kKick, kSnare, kClosedHat, kOpenHat, kClap };

// The drums in the order of the bank's entries (entry i = note i of bank 0).
inline constexpr int kDrumCount = 5;
inline constexpr Drum kDrumBankOrder[kDrumCount] = {Drum::kKick, Drum::kSnare, Drum::kClosedHat, Drum::kOpenHat,
                                                    Drum::kClap};

// The drum's name, for messages.
const char* DrumName(Drum drum);

// The drum as mono 16-bit PCM at `rateHz`.
std::vector<int16_t> SynthesizeDrum(Drum drum, double rateHz);

// The whole kit as a PDX bank file at ADPCM rate `rateIndex` (0..4).
std::vector<uint8_t> BuildDrumBank(int rateIndex);
