// Reading PDX banks: well-formed ones, the plug-in's header, and hostile tables. The
// banks live in buffers of their exact size and every byte of every sample handed
// out is read, so the sanitizers catch any step outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "adpcm.h"
#include "pdx_bank.h"

namespace {

// A bank in a heap block of exactly its size.
struct Buffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size;
};

Buffer MakeBuffer(size_t size, uint8_t fill = 0) {
  Buffer buffer{std::make_unique<uint8_t[]>(size ? size : 1), size};
  std::memset(buffer.bytes.get(), fill, size);
  return buffer;
}

void PutEntry(Buffer& bank, size_t entry, uint32_t offset, uint32_t length) {
  uint8_t* p = bank.bytes.get() + entry * 8;
  const uint32_t words[2] = {offset, length};
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < 4; ++i) p[4 * w + i] = static_cast<uint8_t>(words[w] >> (24 - 8 * i));
}

// Reads every byte of the sample (as the mixer would, through the decoder) and
// returns how many values came out.
size_t DecodeAll(const PdxSample& sample) {
  if (sample.size == 0) {
    EXPECT_EQ(sample.data, nullptr);
    return 0;
  }
  std::vector<int16_t> out(2 * sample.size);
  AdpcmState state = AdpcmStartState();
  AdpcmDecode(sample.data, sample.size, state, out.data());
  return out.size();
}

// Every lookup the driver can make on this bank stays inside it.
void ExpectAllLookupsInside(const PdxBank& bank, const Buffer& buffer) {
  const uint8_t* begin = buffer.bytes.get();
  for (int bankNumber = -1; bankNumber <= PdxBankCount(bank) + 1; ++bankNumber) {
    for (int note = -1; note <= kPdxNotesPerBank; ++note) {
      const PdxSample sample = LookupSample(bank, bankNumber, note);
      if (sample.size == 0) continue;
      EXPECT_GE(sample.data, begin);
      EXPECT_LE(sample.data + sample.size, begin + buffer.size);
      DecodeAll(sample);
    }
  }
}

bool IsEmpty(const PdxSample& sample) { return sample.data == nullptr && sample.size == 0; }

TEST(PdxBank, FindsEachSampleOfAPlainBank) {
  Buffer buffer = MakeBuffer(0x300 + 30, 0x11);
  std::memset(buffer.bytes.get(), 0, 0x300);
  PutEntry(buffer, 0, 0x300, 10);
  PutEntry(buffer, 5, 0x30A, 20);
  PutEntry(buffer, 95, 0x300, 30);
  const PdxBank bank = OpenPdxBank(buffer.bytes.get(), buffer.size);
  EXPECT_EQ(bank.entryCount, 96u);
  EXPECT_EQ(PdxBankCount(bank), 1);

  const PdxSample first = LookupSample(bank, 0, 0);
  EXPECT_EQ(first.data, buffer.bytes.get() + 0x300);
  EXPECT_EQ(first.size, 10u);
  const PdxSample sixth = LookupSample(bank, 0, 5);
  EXPECT_EQ(sixth.data, buffer.bytes.get() + 0x30A);
  EXPECT_EQ(sixth.size, 20u);
  EXPECT_EQ(LookupSample(bank, 0, 95).size, 30u);
  EXPECT_TRUE(IsEmpty(LookupSample(bank, 0, 1)));  // length 0
  EXPECT_TRUE(IsEmpty(LookupSample(bank, 0, 96)));
  EXPECT_TRUE(IsEmpty(LookupSample(bank, 0, -1)));
  EXPECT_TRUE(IsEmpty(LookupSample(bank, -1, 0)));
  EXPECT_TRUE(IsEmpty(LookupSample(bank, 1, 0)));  // the data is no second table
  EXPECT_TRUE(IsEmpty(LookupSample(bank, 1 << 30, 0)));
  ExpectAllLookupsInside(bank, buffer);
}

// The table runs up to the first sample's data: a bank whose data starts at 0x600
// has two banks of entries.
TEST(PdxBank, ATableLongerThanOneBankServesBankTwo) {
  Buffer buffer = MakeBuffer(0x600 + 8);
  PutEntry(buffer, 0, 0x600, 4);
  PutEntry(buffer, 96 + 3, 0x604, 4);
  const PdxBank bank = OpenPdxBank(buffer.bytes.get(), buffer.size);
  EXPECT_EQ(bank.entryCount, 192u);
  EXPECT_EQ(PdxBankCount(bank), 2);
  EXPECT_EQ(LookupSample(bank, 0, 0).data, buffer.bytes.get() + 0x600);
  EXPECT_EQ(LookupSample(bank, 1, 3).data, buffer.bytes.get() + 0x604);
  EXPECT_TRUE(IsEmpty(LookupSample(bank, 0, 3)));
  EXPECT_TRUE(IsEmpty(LookupSample(bank, 2, 0)));
  EXPECT_EQ(PdxFirstEntryOfBank(1), 96u);
}

struct HostileCase {
  const char* name;
  size_t bankSize;
  std::vector<std::array<uint32_t, 3>> entries;   // entry, offset, length
  std::vector<std::array<uint32_t, 3>> expected;  // note, offset (or UINT32_MAX: empty), size
};

TEST(PdxBank, HostileTablesYieldOnlyWhatLiesInside) {
  constexpr uint32_t kEmpty = UINT32_MAX;
  const HostileCase cases[] = {
      {"offset past the end",
       0x310,
       {{0, 0x310, 4}, {1, 0x400, 4}, {2, 0x30F, 4}},
       {{0, kEmpty, 0}, {1, kEmpty, 0}, {2, 0x30F, 1}}},
      {"length past the end", 0x310, {{0, 0x300, 0x20}, {1, 0x308, 9}}, {{0, 0x300, 0x10}, {1, 0x308, 8}}},
      {"huge values",
       0x310,
       {{0, 0xFFFFFFFF, 0xFFFFFFFF}, {1, 0x300, 0xFFFFFFFF}, {2, 0xFFFFFFF8, 16}},
       {{0, kEmpty, 0}, {1, 0x300, 0x10}, {2, kEmpty, 0}}},
      {"overlapping samples",
       0x320,
       {{0, 0x300, 0x20}, {1, 0x310, 0x10}, {2, 0x300, 0x20}},
       {{0, 0x300, 0x20}, {1, 0x310, 0x10}, {2, 0x300, 0x20}}},
      // Data inside the table would play the table; such entries are no samples.
      {"offset into the table",
       0x320,
       {{0, 0, 8}, {1, 0x100, 8}, {2, 0x300, 8}, {3, 8, 0x1000}},
       {{0, kEmpty, 0}, {1, kEmpty, 0}, {2, 0x300, 8}, {3, kEmpty, 0}}},
      // A bank shorter than one table has no room for sample data: nothing in it
      // is a sample, whatever its entries claim.
      {"table truncated",
       20,
       {{0, 16, 4}, {1, 0xFFFFFFF0, 0xFFFFFFFF}},
       {{0, kEmpty, 0}, {1, kEmpty, 0}, {2, kEmpty, 0}}},
      {"one entry and a few bytes", 13, {{0, 8, 100}}, {{0, kEmpty, 0}, {1, kEmpty, 0}}},
      {"shorter than one entry", 7, {}, {{0, kEmpty, 0}}},
      {"table and half a byte of data", 0x301, {{0, 0x300, 2}}, {{0, 0x300, 1}}},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer buffer = MakeBuffer(c.bankSize, 0x5A);
    std::memset(buffer.bytes.get(), 0, std::min<size_t>(c.bankSize, 0x300));
    for (const auto& e : c.entries) PutEntry(buffer, e[0], e[1], e[2]);
    const PdxBank bank = OpenPdxBank(buffer.bytes.get(), buffer.size);
    for (const auto& x : c.expected) {
      const PdxSample sample = LookupSample(bank, 0, static_cast<int>(x[0]));
      if (x[1] == kEmpty) {
        EXPECT_TRUE(IsEmpty(sample)) << "note " << x[0];
      } else {
        EXPECT_EQ(sample.data, buffer.bytes.get() + x[1]) << "note " << x[0];
        EXPECT_EQ(sample.size, x[2]) << "note " << x[0];
      }
    }
    ExpectAllLookupsInside(bank, buffer);
  }
}

TEST(PdxBank, NoBankHasNoSamples) {
  const PdxBank bank = OpenPdxBank(nullptr, 100);
  EXPECT_EQ(PdxBankCount(bank), 0);
  EXPECT_TRUE(IsEmpty(LookupSample(bank, 0, 0)));
  EXPECT_TRUE(IsEmpty(PdxEntrySample(bank, 0)));
}

// Random tables in random sizes: whatever comes back lies inside the bank.
TEST(PdxBank, RandomBanksNeverLeadOutside) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  for (int round = 0; round < 400; ++round) {
    const size_t size = next() % 0x700;
    Buffer buffer = MakeBuffer(size);
    for (size_t i = 0; i < size; ++i) buffer.bytes[i] = static_cast<uint8_t>(next() >> 24);
    // Make a share of the entries plausible so the tests reach the clipping paths.
    for (size_t entry = 0; entry * 8 + 8 <= size && entry < 96; entry += 1 + next() % 4) {
      PutEntry(buffer, entry, static_cast<uint32_t>(next() % (size + 64)), next() % 0x400);
    }
    const PdxBank bank = OpenPdxBank(buffer.bytes.get(), buffer.size);
    ExpectAllLookupsInside(bank, buffer);
  }
}

// ---- The plug-in's header -----------------------------------------------------------

Buffer DriverBuffer(size_t bankSize, uint16_t offsetField) {
  Buffer buffer = MakeBuffer(kPdxDriverHeaderSize + bankSize);
  buffer.bytes[4] = static_cast<uint8_t>(offsetField >> 8);
  buffer.bytes[5] = static_cast<uint8_t>(offsetField);
  return buffer;
}

TEST(PdxDriverBuffer, TheBankStartsWhereTheHeaderSays) {
  Buffer buffer = DriverBuffer(0x300 + 6, 10);
  uint8_t* bankStart = buffer.bytes.get() + 10;
  bankStart[0] = 0x00, bankStart[1] = 0x00, bankStart[2] = 0x03, bankStart[3] = 0x00;  // offset 0x300
  bankStart[7] = 6;                                                                    // length 6
  const PdxOpenResult opened = OpenPdxDriverBuffer(buffer.bytes.get(), buffer.size);
  ASSERT_EQ(opened.status, PdxOpenStatus::kOk);
  EXPECT_EQ(opened.bank.data, bankStart);
  EXPECT_EQ(opened.bank.size, 0x306u);
  const PdxSample sample = LookupSample(opened.bank, 0, 0);
  EXPECT_EQ(sample.data, bankStart + 0x300);
  EXPECT_EQ(sample.size, 6u);
}

TEST(PdxDriverBuffer, BadHeadersAreReported) {
  EXPECT_EQ(OpenPdxDriverBuffer(nullptr, 100).status, PdxOpenStatus::kNoBuffer);
  Buffer tiny = MakeBuffer(5);
  EXPECT_EQ(OpenPdxDriverBuffer(tiny.bytes.get(), 0).status, PdxOpenStatus::kNoBuffer);
  EXPECT_EQ(OpenPdxDriverBuffer(tiny.bytes.get(), tiny.size).status, PdxOpenStatus::kHeaderTruncated);

  Buffer pastEnd = DriverBuffer(20, 31);  // 30 bytes in all
  EXPECT_EQ(OpenPdxDriverBuffer(pastEnd.bytes.get(), pastEnd.size).status, PdxOpenStatus::kHeaderOffsetInvalid);
  Buffer intoHeader = DriverBuffer(20, 5);
  EXPECT_EQ(OpenPdxDriverBuffer(intoHeader.bytes.get(), intoHeader.size).status, PdxOpenStatus::kHeaderOffsetInvalid);
  Buffer huge = DriverBuffer(20, 0xFFFF);
  const PdxOpenResult opened = OpenPdxDriverBuffer(huge.bytes.get(), huge.size);
  EXPECT_EQ(opened.status, PdxOpenStatus::kHeaderOffsetInvalid);
  EXPECT_TRUE(IsEmpty(LookupSample(opened.bank, 0, 0)));
}

// A header with nothing behind it is a bank without samples, not an error.
TEST(PdxDriverBuffer, HeaderOnlyIsAnEmptyBank) {
  Buffer buffer = DriverBuffer(0, 10);
  const PdxOpenResult opened = OpenPdxDriverBuffer(buffer.bytes.get(), buffer.size);
  EXPECT_EQ(opened.status, PdxOpenStatus::kOk);
  EXPECT_EQ(opened.bank.entryCount, 0u);
  EXPECT_TRUE(IsEmpty(LookupSample(opened.bank, 0, 0)));
}

}  // namespace
