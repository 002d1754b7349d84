#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lzx_pack.h"
#include "song/lzx.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs `input`, checks the header, decodes into an exactly sized buffer and
// returns the packed size.
size_t ExpectRoundTrip(const Bytes& input) {
  const Bytes packed = LzxPack(input.data(), input.size());
  EXPECT_GE(packed.size(), 42u + 4u);
  EXPECT_EQ(std::memcmp(packed.data() + 4, "LZX ", 4), 0);
  EXPECT_EQ(ReadBe32(packed.data() + 18), input.size());
  EXPECT_EQ(LzxUncompressedSize(packed.data()), input.size());
  const uint8_t marker[4] = {0x7F, 0xFF, 0xFF, 0x4C};
  EXPECT_EQ(std::memcmp(packed.data() + 38, marker, 4), 0);

  std::unique_ptr<uint8_t[]> out(new uint8_t[input.size() + 1]);
  const LzxResult result = LzxDecode(packed.data(), packed.size(), out.get(), input.size());
  EXPECT_EQ(result.status, LzxStatus::kOk);
  EXPECT_EQ(result.written, input.size());
  if (result.written == input.size()) {
    const size_t mismatch = std::mismatch(input.begin(), input.end(), out.get()).first - input.begin();
    EXPECT_EQ(mismatch, input.size()) << "first difference at " << mismatch;
  }
  return packed.size();
}

Bytes RandomBytes(std::mt19937& rng, size_t size) {
  Bytes b(size);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

TEST(LzxPack, EmptyInputGivesEndTokenOnly) {
  const Bytes packed = LzxPack(nullptr, 0);
  ASSERT_EQ(packed.size(), 46u);
  EXPECT_EQ(LzxUncompressedSize(packed.data()), 0u);  // the format's way of saying "plain"
  EXPECT_EQ(Bytes(packed.begin() + 42, packed.end()), (Bytes{0x40, 0x00, 0x00, 0x00}));
  const LzxResult result = LzxDecode(packed.data(), packed.size(), nullptr, 0);
  EXPECT_EQ(result.status, LzxStatus::kOk);
  EXPECT_EQ(result.written, 0u);
}

TEST(LzxPack, SmallInputsOfEverySize) {
  std::mt19937 rng(1);
  for (size_t size = 1; size <= 600; ++size) {
    SCOPED_TRACE(size);
    ExpectRoundTrip(RandomBytes(rng, size));
    Bytes few(size);  // few distinct values: many short matches
    for (auto& v : few) v = static_cast<uint8_t>(rng() % 3);
    ExpectRoundTrip(few);
  }
}

TEST(LzxPack, RunsOfOneByte) {
  for (size_t size : {1, 2, 3, 9, 10, 256, 257, 258, 8192, 8193, 100000, 1 << 20}) {
    SCOPED_TRACE(size);
    const size_t packed = ExpectRoundTrip(Bytes(size, 0x88));
    // One literal, then 256-byte matches of 26 bits each.
    EXPECT_LE(packed, 46 + 2 + size / 256 * 4 + 8);
  }
}

TEST(LzxPack, RepeatsAtEveryDistance) {
  // One segment per distance: a random pattern of `distance` bytes followed by
  // 300 more bytes of its repetition, which only a match of exactly that
  // distance can carry (shorter ones do not occur in random data). Segments
  // are packed in batches of a few megabytes.
  std::mt19937 rng(2);
  Bytes input;
  size_t bound = 46;  // every segment's pattern as literals, its repeat as matches
  auto packBatch = [&] {
    const size_t packed = ExpectRoundTrip(input);
    EXPECT_LE(packed, bound);
    input.clear();
    bound = 46;
  };
  for (size_t distance = 1; distance <= 8192; ++distance) {
    const Bytes pattern = RandomBytes(rng, distance);
    for (size_t i = 0; i < distance + 300; ++i) input.push_back(pattern[i % distance]);
    bound += distance * 9 / 8 + 2 + 300 / 10 * 4;
    if (input.size() >= (4u << 20)) packBatch();
    if (::testing::Test::HasFailure()) FAIL() << "batch ending at distance " << distance;
  }
  packBatch();
}

TEST(LzxPack, RepeatsJustBeyondTheWindowStayLiterals) {
  std::mt19937 rng(3);
  const Bytes pattern = RandomBytes(rng, 8193);
  Bytes input = pattern;
  input.insert(input.end(), pattern.begin(), pattern.end());
  const size_t packed = ExpectRoundTrip(input);
  EXPECT_GT(packed, input.size());  // nothing in reach to match

  const Bytes inReach = RandomBytes(rng, 8192);
  Bytes twice = inReach;
  twice.insert(twice.end(), inReach.begin(), inReach.end());
  EXPECT_LT(ExpectRoundTrip(twice), 8192 * 9 / 8 + 200);
}

TEST(LzxPack, RandomDataGrowsByAtMostTheFlagBits) {
  std::mt19937 rng(4);
  for (size_t size : {1000, 65536, 1 << 20}) {
    const size_t packed = ExpectRoundTrip(RandomBytes(rng, size));
    EXPECT_LE(packed, 46 + size + (size + 7) / 8 + 1);
  }
}

// Song-like data: phrases drawn from a small set, with variations, some text.
TEST(LzxPack, StructuredDataOfSeveralMegabytes) {
  std::mt19937 rng(5);
  std::vector<Bytes> phrases;
  for (int i = 0; i < 40; ++i) phrases.push_back(RandomBytes(rng, 4 + rng() % 60));
  Bytes input;
  while (input.size() < (3u << 20)) {
    const Bytes& p = phrases[rng() % phrases.size()];
    input.insert(input.end(), p.begin(), p.end());
    if (rng() % 4 == 0) input.push_back(static_cast<uint8_t>(rng()));
    if (rng() % 50 == 0) input.insert(input.end(), rng() % 300, static_cast<uint8_t>(rng()));
  }
  const size_t packed = ExpectRoundTrip(input);
  EXPECT_LT(packed, input.size() / 3);
}

TEST(LzxPack, MixedRandomInputsOfRandomSizes) {
  std::mt19937 rng(6);
  for (int round = 0; round < 60; ++round) {
    const size_t size = rng() % 200000;
    Bytes input;
    while (input.size() < size) {
      switch (rng() % 4) {
        case 0: {  // random bytes
          const Bytes r = RandomBytes(rng, 1 + rng() % 100);
          input.insert(input.end(), r.begin(), r.end());
          break;
        }
        case 1:  // a run
          input.insert(input.end(), 1 + rng() % 700, static_cast<uint8_t>(rng()));
          break;
        default: {  // a copy from up to 9000 bytes back, possibly overlapping itself
          if (input.empty()) break;
          const size_t distance = 1 + rng() % std::min<size_t>(input.size(), 9000);
          const size_t count = 1 + rng() % 600;
          for (size_t i = 0; i < count; ++i) input.push_back(input[input.size() - distance]);
          break;
        }
      }
    }
    input.resize(size);
    SCOPED_TRACE(round);
    ExpectRoundTrip(input);
  }
}

TEST(LzxPack, SizeAboveFourGigabytesIsRefused) {
  if (sizeof(size_t) <= 4) GTEST_SKIP();
  const uint8_t byte = 0;
  // The size is checked before any byte is read.
  EXPECT_TRUE(LzxPack(&byte, size_t{1} << 32).empty());
}

}  // namespace
