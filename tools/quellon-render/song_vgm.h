// A song as a VGM file (vgm_writer.h): the engine's sequencer plays the song once
// from its start, and every register write it makes to the YM2151 goes into the
// log at the chip sample of its clock, moved to VGM time exactly (44 100 / 62 500,
// rounded down from the song's start, so nothing drifts). A nine-track song's
// ADPCM notes go through the engine's own PCM state (pcm_tracks.h), so the file
// plays the bank sample, rate and pan the engine plays.
//
// How far: a song that loops (sequencer.h, FindSongLoop) is written from its start
// to the second loop jump of its loop reference track, with the VGM loop at the
// first; the register state is the same at both points. A song that ends is
// written to its end, without a loop. A loop whose second jump lies past the loop
// analysis is written to the analysis's end, without a loop.
//
// What VGM cannot hold: the eight mixed PCM channels of a sixteen-track song (the
// file has their FM part only), the driver's fades (a player fades by itself after
// its loops) and the mixing settings (volume, channel mask, output rate).
//
// Composing
//   ComposeSongVgm   the file's bytes for a song and its bank (an empty bank: no
//                    samples), with the GD3 strings given
//   SongVgmTags      the GD3 strings of a song read by ReadSong: its title (from
//                    Shift_JIS) as the Japanese track name, and as the English one
//                    too when it is plain ASCII; the system; the file name in the notes
//
// Writing
//   WriteSongVgm     composes and writes the file staged (file_io.h): a failure
//                    leaves no file; the reason, or an empty text
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pdx_bank.h"
#include "song_collection.h"
#include "song_format.h"
#include "song_reader.h"
#include "vgm_writer.h"

inline constexpr char kVgmSystemName[] = "Sharp X68000";

enum class SongVgmStatus {
  kOk,
  kTooManySamples,  // the samples played pass kVgmMaxAdpcmBytes
  kTooManyWrites,   // the register writes pass kSongVgmMaxCommandBytes
};

// Far beyond any song's writes (a busy one makes about 10 KB a second); a hostile
// song's flood fails instead of filling memory.
inline constexpr size_t kSongVgmMaxCommandBytes = size_t{256} << 20;

struct SongVgm {
  SongVgmStatus status = SongVgmStatus::kOk;
  std::vector<uint8_t> bytes;
  uint64_t samples = 0;     // what the file lasts, in VGM samples
  bool loops = false;       // the file has a loop
  bool loopCut = false;     // the song loops, but its loop lies past the loop analysis
  bool pcmDropped = false;  // a sixteen-track song's PCM notes were left out
};

SongVgm ComposeSongVgm(const SongLayout& song, const PdxBank& bank, const VgmTags& tags);
VgmTags SongVgmTags(const SongRead& song, const std::filesystem::path& file);

// `warning` gets a line for what the file lacks (empty: nothing); `samples` what
// it lasts.
std::string WriteSongVgm(const SongJob& job, const SongRead& song, std::string& warning, uint64_t& samples);
