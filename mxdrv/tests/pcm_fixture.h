// Samples for the PCM tests: sines encoded as ADPCM, PDX banks framed as the
// plug-in hands them over, the PCM track commands, and a driver started with a
// bank and the eight-channel flag.
#pragma once

#include <cstddef>
#include <vector>

#include "signal_analysis.h"

// `values` ADPCM values of a sine with `cyclesPerValue` cycles per value and
// peak `amplitude` (12-bit scale), encoded.
Bytes AdpcmSine(double cyclesPerValue, double amplitude, size_t values);

// The plug-in's bank buffer: 10-byte header, then a 96-entry table whose entry i
// holds samples[i] (an empty one stays empty), then the samples' bytes.
Bytes PdxDriverBuffer(const std::vector<Bytes>& samples);

// Entry i of the table inside a PdxDriverBuffer: offset (from the bank) and length.
void SetPdxEntry(Bytes& buffer, size_t entry, uint32_t offset, uint32_t length);
constexpr size_t kPdxBufferHeader = 10;

// PCM track commands.
Bytes SampleRate(int rateIndex);  // ED n
Bytes SampleBank(int bank);       // FD n

// A nine-track song with `trackP` on P, or a sixteen-track one with tracks P–W.
Bytes NineTrackPcmSong(const Bytes& trackP);
Bytes SixteenTrackPcmSong(const std::vector<Bytes>& pcmTracks);

// A started driver playing `song` with `bank` (empty: none); the PCM8 flag byte set
// before playing, as the plug-in does.
DriverPtr StartPcmSong(const Bytes& song, const Bytes& bank, int rate, bool pcm8);
