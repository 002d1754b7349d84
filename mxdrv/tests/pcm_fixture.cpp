/*
 * Builds the PCM tests' inputs. AdpcmSine rounds a sine to 16-bit values and encodes them from the
 * codec's start state. PdxDriverBuffer writes a zeroed header and 96-entry table, appends each
 * non-empty sample and records where it lies through SetPdxEntry. The song builders put End on the
 * eight FM tracks ahead of the PCM tracks, and StartPcmSong sets the PCM8 work byte between
 * DriverStart and DriverPlay.
 */
#include "pcm_fixture.h"

#include <cmath>
#include <numbers>

#include "adpcm.h"

Bytes AdpcmSine(double cyclesPerValue, double amplitude, size_t values) {
  std::vector<int16_t> wave(values);
  for (size_t i = 0; i < values; ++i)
    wave[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * cyclesPerValue * i)));
  Bytes bytes(AdpcmEncodedSize(values));
  AdpcmState state = AdpcmStartState();
  AdpcmEncode(wave.data(), values, state, bytes.data());
  return bytes;
}

void SetPdxEntry(Bytes& buffer, size_t entry, uint32_t offset, uint32_t length) {
  // Entries are 8 bytes, two big-endian 32-bit words: an offset of 0x300 is stored as 00 00 03 00.
  uint8_t* p = buffer.data() + kPdxBufferHeader + 8 * entry;
  const uint32_t words[2] = {offset, length};
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < 4; ++i) p[4 * w + i] = static_cast<uint8_t>(words[w] >> (24 - 8 * i));
}

Bytes PdxDriverBuffer(const std::vector<Bytes>& samples) {
  Bytes buffer(kPdxBufferHeader + 96 * 8, 0);
  buffer[5] = static_cast<uint8_t>(kPdxBufferHeader);  // big-endian offset of the bank
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].empty()) continue;
    // The offset counts from the table's start, so the first sample, appended right after the
    // 768-byte table, gets 0x300.
    SetPdxEntry(buffer, i, static_cast<uint32_t>(buffer.size() - kPdxBufferHeader),
                static_cast<uint32_t>(samples[i].size()));
    buffer.insert(buffer.end(), samples[i].begin(), samples[i].end());
  }
  return buffer;
}

Bytes SampleRate(int rateIndex) { return {0xED, static_cast<uint8_t>(rateIndex)}; }
Bytes SampleBank(int bank) { return {0xFD, static_cast<uint8_t>(bank)}; }

Bytes NineTrackPcmSong(const Bytes& trackP) {
  TestSong s;
  s.tracks.assign(8, End());
  s.tracks.push_back(trackP);
  return BuildSongBuffer(s);
}

Bytes SixteenTrackPcmSong(const std::vector<Bytes>& pcmTracks) {
  TestSong s;
  s.sixteenTracks = true;
  s.tracks.assign(8, End());
  for (const Bytes& t : pcmTracks) s.tracks.push_back(t);
  return BuildSongBuffer(s);
}

DriverPtr StartPcmSong(const Bytes& song, const Bytes& bank, int rate, bool pcm8) {
  DriverPtr d(new DriverInstance);
  DriverInit(*d);
  // A failed start yields null, so callers must check before dereferencing.
  if (DriverStart(*d, rate, 65536, 1 << 20) != kStartOk) return nullptr;
  *DriverGetWork(*d, kWorkSelectPcm8Flag) = pcm8 ? 1 : 0;
  DriverPlay(*d, song.data(), static_cast<uint32_t>(song.size()), bank.empty() ? nullptr : bank.data(),
             static_cast<uint32_t>(bank.size()));
  return d;
}
