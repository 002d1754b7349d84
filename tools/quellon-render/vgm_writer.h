// VGM files: a log of chip register writes and the times between them, which VGM
// players play back through their own chip emulations. We write version 1.71 with
// one YM2151 at 4 MHz and, when a song plays samples, one OKIM6258 (the X68000's
// ADPCM chip) at 8 MHz. Its samples lie in data blocks at the start of the command
// data and play through DAC stream 0, which feeds the chip's data register by
// itself; the chip's rate is its clock over a divider, which we switch per sample.
// A GD3 tag (UTF-16LE strings) closes the file. No engine here: only the format.
//
// Time is counted in VGM samples, 44 100 a second; a log only moves forward.
//
// Building a log, in the order of time
//   VgmWaitUntil        moves the log's time on to a sample (never back)
//   VgmOpmWrite         a YM2151 register write at the log's time
//   VgmAdpcmAddSample   keeps a sample's ADPCM bytes once (the same bytes give the
//                       same block); its block number, or -1 when the blocks would
//                       pass kVgmMaxAdpcmBytes
//   VgmAdpcmPlay        plays a block from its start at a rate (clock, divider):
//                       switches the chip's clock, divider and the stream's rate as
//                       needed, then starts the chip and the stream
//   VgmAdpcmStop        stops the stream and the chip
//   VgmAdpcmPan         which sides the chip sounds on (from the first sample on)
//   VgmMarkLoop         the loop starts here (once); the OKIM6258's clock, divider,
//                       stream rate and pan are restated there, since a player
//                       jumps back with the state the end left
//
// Finishing
//   VgmFileBytes        the whole file: header, data blocks, stream setup, the
//                       log, the end command and the GD3 tag; the OKIM6258 is in
//                       the header only when a sample was added
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

inline constexpr uint32_t kVgmSampleRate = 44100;
inline constexpr uint32_t kVgmVersion = 0x171;
inline constexpr uint32_t kVgmOpmClockHz = 4000000;
inline constexpr uint32_t kVgmAdpcmClockHz = 8000000;

// The OKIM6258's dividers by the value of its divider register (3 is /512 again).
inline constexpr int kVgmAdpcmDividers[3] = {1024, 768, 512};
// The chip's divider register for `divider`, or -1 for one it lacks.
constexpr int VgmAdpcmDividerSelect(int divider) {
  for (int select = 0; select < 3; ++select) {
    if (kVgmAdpcmDividers[select] == divider) return select;
  }
  return -1;
}

// A stream writes whole bytes, two ADPCM values each: its rate is half the chip's
// (clock / divider), rounded to the nearest byte a second.
constexpr uint32_t VgmStreamBytesPerSecond(uint32_t clockHz, uint32_t divider) {
  return (clockHz + divider) / (2 * divider);
}

// More sample data than the largest bank the driver takes is no song's.
inline constexpr size_t kVgmMaxAdpcmBytes = size_t{64} << 20;

// The GD3 tag's strings, in the tag's order; UTF-8 here, UTF-16LE in the file. A
// line break belongs only in the notes.
enum VgmTagField : int {
  kVgmTrackEnglish,
  kVgmTrackJapanese,
  kVgmGameEnglish,
  kVgmGameJapanese,
  kVgmSystemEnglish,
  kVgmSystemJapanese,
  kVgmAuthorEnglish,
  kVgmAuthorJapanese,
  kVgmReleaseDate,
  kVgmMadeBy,
  kVgmNotes,
  kVgmTagFieldCount,
};
using VgmTags = std::array<std::string, kVgmTagFieldCount>;

// What the OKIM6258 is set to; the header's values at the start.
struct VgmAdpcmSetting {
  uint32_t clockHz = kVgmAdpcmClockHz;
  int dividerSelect = 2;  // /512: 15.6 kHz, the driver's default rate
  uint32_t streamBytesPerSecond = VgmStreamBytesPerSecond(kVgmAdpcmClockHz, 512);
  uint8_t panMute = 0;  // bit 0 mutes the right side, bit 1 the left
};

struct VgmLog {
  std::vector<uint8_t> commands;  // behind the data blocks and the stream setup
  uint64_t samples = 0;           // the log's time
  // The data blocks: their bytes one after the other, and where each begins.
  std::vector<uint8_t> adpcmData;
  std::vector<size_t> blockStart;
  std::map<std::pair<const uint8_t*, size_t>, int> blockOf;
  VgmAdpcmSetting adpcm;      // as written so far
  uint8_t panMuteWanted = 0;  // written with the next sample when it differs
  bool adpcmStarted = false;  // PLAY written and not stopped since
  // The loop, once marked.
  bool loops = false;
  size_t loopCommand = 0;  // offset in `commands`
  uint64_t loopSample = 0;
  VgmAdpcmSetting adpcmAtLoop;
};

void VgmWaitUntil(VgmLog& log, uint64_t sample);
void VgmOpmWrite(VgmLog& log, uint8_t reg, uint8_t value);
int VgmAdpcmAddSample(VgmLog& log, const uint8_t* bytes, size_t size);
void VgmAdpcmPlay(VgmLog& log, int block, uint32_t clockHz, int divider);
void VgmAdpcmStop(VgmLog& log);
void VgmAdpcmPan(VgmLog& log, bool left, bool right);
void VgmMarkLoop(VgmLog& log);
std::vector<uint8_t> VgmFileBytes(const VgmLog& log, const VgmTags& tags);
