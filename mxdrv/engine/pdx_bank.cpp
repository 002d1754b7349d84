#include "pdx_bank.h"

namespace {

uint32_t ReadBig32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}

struct RawEntry {
  uint32_t offset;
  uint32_t length;
};

RawEntry ReadEntry(const uint8_t* bank, size_t entry) {
  const uint8_t* p = bank + entry * kPdxEntrySize;
  return RawEntry{ReadBig32(p), ReadBig32(p + 4)};
}

// Sample data starts behind the table. The table is one bank (0x300 bytes) at least
// and runs on, bank after bank, up to the first sample's data. Walk the entries that
// lie before that point; a sample behind the first bank pulls the end in. Entries
// pointing into the first bank's table are no samples and do not move the end.
size_t CountTableEntries(const uint8_t* data, size_t size) {
  size_t tableEnd = size;
  size_t entry = 0;
  while ((entry + 1) * kPdxEntrySize <= tableEnd) {
    const RawEntry raw = ReadEntry(data, entry);
    ++entry;
    if (raw.length != 0 && raw.offset >= kPdxStandardDataOffset && raw.offset >= entry * kPdxEntrySize &&
        raw.offset < tableEnd) {
      tableEnd = raw.offset;
    }
  }
  return entry;
}

// The first byte a sample may start at.
size_t DataStart(const PdxBank& bank) {
  const size_t tableBytes = bank.entryCount * kPdxEntrySize;
  return tableBytes > kPdxStandardDataOffset ? tableBytes : kPdxStandardDataOffset;
}

}  // namespace

PdxBank OpenPdxBank(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) return PdxBank{nullptr, 0, 0};
  return PdxBank{data, size, CountTableEntries(data, size)};
}

PdxOpenResult OpenPdxDriverBuffer(const uint8_t* buffer, size_t size) {
  const PdxBank none{nullptr, 0, 0};
  if (buffer == nullptr || size == 0) return PdxOpenResult{PdxOpenStatus::kNoBuffer, none};
  if (size < kPdxDriverHeaderOffsetField + 2) return PdxOpenResult{PdxOpenStatus::kHeaderTruncated, none};
  const size_t offset =
      static_cast<size_t>(buffer[kPdxDriverHeaderOffsetField]) << 8 | buffer[kPdxDriverHeaderOffsetField + 1];
  if (offset < kPdxDriverHeaderOffsetField + 2 || offset > size) {
    return PdxOpenResult{PdxOpenStatus::kHeaderOffsetInvalid, none};
  }
  return PdxOpenResult{PdxOpenStatus::kOk, OpenPdxBank(buffer + offset, size - offset)};
}

PdxSample PdxEntrySample(const PdxBank& bank, size_t entry) {
  const PdxSample empty{nullptr, 0};
  if (bank.data == nullptr || entry >= bank.entryCount) return empty;
  const RawEntry raw = ReadEntry(bank.data, entry);
  if (raw.length == 0 || raw.offset < DataStart(bank) || raw.offset >= bank.size) return empty;
  const size_t room = bank.size - raw.offset;
  return PdxSample{bank.data + raw.offset, raw.length < room ? raw.length : room};
}

PdxSample LookupSample(const PdxBank& bank, int bankNumber, int note) {
  if (bankNumber < 0 || note < 0 || note >= kPdxNotesPerBank) return PdxSample{nullptr, 0};
  // Past every possible table: avoid the multiplication overflowing on huge numbers.
  if (static_cast<size_t>(bankNumber) > bank.entryCount / kPdxNotesPerBank) return PdxSample{nullptr, 0};
  return PdxEntrySample(bank, PdxFirstEntryOfBank(bankNumber) + static_cast<size_t>(note));
}

int PdxBankCount(const PdxBank& bank) {
  return static_cast<int>((bank.entryCount + kPdxNotesPerBank - 1) / kPdxNotesPerBank);
}
