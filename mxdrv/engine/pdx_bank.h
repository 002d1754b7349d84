// A PDX bank: the table of samples at its start and the ADPCM data they point at.
// Reads the bank in place, from the buffer the plug-in hands the driver or from a
// bare file, and never trusts it: every lookup is checked against the bank's size,
// so a damaged or hostile bank yields only the samples (or parts) that lie inside it.
// Portable; nothing is copied or allocated.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Layout -----------------------------------------------------------------------

// The plug-in's header in front of the bank: bytes 4-5 hold the big-endian offset of
// the bank in the buffer (10).
inline constexpr size_t kPdxDriverHeaderSize = 10;
inline constexpr size_t kPdxDriverHeaderOffsetField = 4;

// A table entry: big-endian 32-bit offset from the bank's start, then 32-bit length
// in bytes (two 4-bit values per byte); length 0 = no sample.
inline constexpr size_t kPdxEntrySize = 8;
// One bank of the table serves the 96 notes of a PCM track.
inline constexpr int kPdxNotesPerBank = 96;
// Bank n is entries kPdxNotesPerBank * n onwards. The table is at least one bank
// long, and sample data starts behind it; a table longer than one bank (rare) runs up
// to the first sample's data. So a plain 96-entry file has bank 0 only, and a bank
// shorter than 0x300 bytes has no samples.
inline constexpr size_t PdxFirstEntryOfBank(int bank) { return static_cast<size_t>(bank) * kPdxNotesPerBank; }
// Where sample data begins at the earliest: right behind one bank of table.
inline constexpr size_t kPdxStandardDataOffset = kPdxNotesPerBank * kPdxEntrySize;  // 0x300

// ---- The bank ---------------------------------------------------------------------

struct PdxBank {
  const uint8_t* data;  // the bank's first byte (the table); null = no bank
  size_t size;          // bytes from `data` that may be read
  size_t entryCount;    // entries of the table, worked out at open
};

// A sample's ADPCM bytes inside the bank; empty = {nullptr, 0}.
struct PdxSample {
  const uint8_t* data;
  size_t size;
};

enum class PdxOpenStatus {
  kOk,
  kNoBuffer,            // null buffer or size 0: the song has no bank
  kHeaderTruncated,     // shorter than the header's offset field
  kHeaderOffsetInvalid  // the header's offset lies inside the field or past the end
};

struct PdxOpenResult {
  PdxOpenStatus status;
  PdxBank bank;  // an empty bank unless status is kOk
};

// ---- Opening ----------------------------------------------------------------------

// Opens a bank held in `size` bytes at `data` (a PDX file as read). Never fails: a
// bank too short for a whole entry simply has none.
PdxBank OpenPdxBank(const uint8_t* data, size_t size);

// Opens the bank inside the buffer the plug-in hands the driver (header, then bank);
// `size` is the data length it gives, header included.
PdxOpenResult OpenPdxDriverBuffer(const uint8_t* buffer, size_t size);

// ---- Looking up -------------------------------------------------------------------

// The sample of table entry `entry`, clipped to the bank; empty when the entry is past
// the table, has length 0, or starts inside the table (below 0x300 at least) or past
// the bank's end. Samples may overlap each other.
PdxSample PdxEntrySample(const PdxBank& bank, size_t entry);

// The sample that `note` (0..95) plays in bank `bankNumber` (0..); empty outside.
PdxSample LookupSample(const PdxBank& bank, int bankNumber, int note);

// How many banks the table holds (a partly filled last one counts).
int PdxBankCount(const PdxBank& bank);
