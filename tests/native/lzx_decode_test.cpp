/*
 * Tests the LZX helpers against small hand-made blocks: ReadBe32's byte order,
 * LzxUncompressedSize's check of the identification at offset 4 and its size at 18, and
 * LzxDecode's stream-marker search, tokens, match limits and failures. Every decode goes through
 * Decode, which fills a buffer of exactly the given capacity with a sentinel, so a write beyond
 * `written` or beyond the allocation shows in any test. Blocks come from MakeBlock,
 * MakeBlockWithPrefix and StreamWriter, and the worked examples are reused by index. On each
 * failure status the output produced so far must be a prefix of the full result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lzx_test_blocks.h"
#include "song/lzx.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sentinel that shows whether the decoder wrote past what it reported.
constexpr uint8_t kUntouched = 0xCC;

struct Decoded {
  LzxResult result;
  std::vector<uint8_t> output;  // dest[0..written)
};

// Decodes into an exactly sized allocation of `capacity` bytes and checks that
// nothing behind `written` changed.
Decoded Decode(const TestBlock& block, size_t capacity) {
  // For capacity 0 one byte is allocated only to keep the pointer non-null; memset and the check
  // loop then touch none of it.
  std::unique_ptr<uint8_t[]> dest(new uint8_t[capacity ? capacity : 1]);
  std::memset(dest.get(), kUntouched, capacity);
  Decoded d{LzxDecode(block.bytes.get(), block.size, dest.get(), capacity), {}};
  EXPECT_LE(d.result.written, capacity);
  // Breaks at the first changed byte, so one stray write gives one failure instead of a flood.
  for (size_t i = d.result.written; i < capacity; ++i) {
    EXPECT_EQ(dest[i], kUntouched) << "written past the reported end at " << i;
    if (dest[i] != kUntouched) break;
  }
  // min keeps the copy inside the allocation when written exceeds capacity, a case EXPECT_LE has
  // already failed.
  d.output.assign(dest.get(), dest.get() + std::min(d.result.written, capacity));
  return d;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(ReadBe32, MostSignificantByteFirst) {
  const struct {
    Bytes bytes;
    uint32_t value;
  } cases[] = {
      {{0x00, 0x00, 0x00, 0x09}, 9},           {{0x12, 0x34, 0x56, 0x78}, 0x12345678u},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu}, {{0x80, 0x00, 0x00, 0x01}, 0x80000001u},
      {{0x4C, 0x5A, 0x58, 0x20}, 0x4C5A5820u},
  };
  // Example: 12 34 56 78 reads as 0x12345678, the first byte highest.
  for (const auto& c : cases) EXPECT_EQ(ReadBe32(c.bytes.data()), c.value);
}

TEST(LzxUncompressedSize, ReadsSizeOnlyBehindExactIdentification) {
  // 22 bytes with the identification at 4-7 and the size big-endian at 18-21: 0x00ABCDEF fills
  // them with 00 AB CD EF.
  auto header = [](const char* id, uint32_t size) {
    Bytes h(22, 0);
    std::memcpy(h.data() + 4, id, 4);
    for (int i = 0; i < 4; ++i) h[18 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    return h;
  };
  const struct {
    Bytes data;
    uint32_t expected;
  } cases[] = {
      {header("LZX ", 9), 9},
      {header("LZX ", 0x00ABCDEF), 0x00ABCDEF},
      {header("LZX ", 0xFFFFFFFF), 0xFFFFFFFF},
      {header("LZX ", 0), 0},   // size 0: plain data
      {header("lzx ", 9), 0},   // lower case
      {header("LZX\0", 9), 0},  // not followed by a space
      {header("LZXA", 9), 0},
      {header(" LZX", 9), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LzxUncompressedSize(c.data.data()), c.expected);

  // Identification at offset 0 instead of 4 is not recognised.
  Bytes shifted(22, 0);
  // Byte 21 holds 9, so a decoder that also accepted offset 0 would return 9 instead of 0.
  std::memcpy(shifted.data(), "LZX ", 4);
  shifted[21] = 9;
  EXPECT_EQ(LzxUncompressedSize(shifted.data()), 0u);

  // Exactly 22 bytes are read (AddressSanitizer checks the allocation).
  std::unique_ptr<uint8_t[]> exact(new uint8_t[22]);
  std::memcpy(exact.get(), header("LZX ", 77).data(), 22);
  EXPECT_EQ(LzxUncompressedSize(exact.get()), 77u);
}

struct StreamCase {
  const char* name;
  Bytes stream;
  Bytes expected;
};

// Built once and shared: later tests pick cases by index, 0 to 3, and compare against their
// expected bytes.
const std::vector<StreamCase>& WorkedExamples() {
  static const std::vector<StreamCase> cases = {
      {"literals then long match", {0xEA, 0x61, 0x62, 0x63, 0xFF, 0xEC, 0x00, 0x00, 0x00}, Text("abcabcabc")},
      {"short match distance 1", {0x92, 0x61, 0xFF, 0x00, 0x00, 0x00}, Text("aaaaa")},
      {"long match with count byte", {0xA8, 0x78, 0xFF, 0xF8, 0x13, 0x00, 0x00, 0x00}, Bytes(21, 'x')},
      {"ninth bit reads a new flag byte",
       {0xFF, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0xA0, 0x69, 0x00, 0x00, 0x00},
       Text("abcdefghi")},
  };
  return cases;
}

TEST(LzxDecode, WorkedExamples) {
  for (const auto& c : WorkedExamples()) {
    SCOPED_TRACE(c.name);
    // 4096 leaves room beyond every example's output.
    const Decoded d = Decode(MakeBlock(c.stream), 4096);
    EXPECT_EQ(d.result.status, LzxStatus::kOk);
    EXPECT_EQ(d.output, c.expected);
  }
}

TEST(LzxDecode, WholeBlockOfFirstExample) {
  // Arbitrary bytes everywhere the header is not read, none forming the marker.
  Bytes prefix = HeaderWithMarkerAt(38, 9, 0x5A);
  prefix[0] = 0x7F, prefix[1] = 0xFF, prefix[2] = 0xFF, prefix[3] = 0x4C;  // marker below 38 is ignored
  std::memcpy(prefix.data() + 4, "LZX ", 4);
  const TestBlock block = MakeBlockWithPrefix(prefix, WorkedExamples()[0].stream);
  EXPECT_EQ(LzxUncompressedSize(block.bytes.get()), 9u);
  // Capacity exactly 9, the output's size; with 8 the final match would overflow, as
  // OutputThatWouldNotFitFails shows.
  const Decoded d = Decode(block, 9);
  EXPECT_EQ(d.result.status, LzxStatus::kOk);
  EXPECT_EQ(d.output, Text("abcabcabc"));
}

TEST(LzxDecode, SizeFieldIsNotUsed) {
  // The header claims 3 bytes, the stream makes 9: the end token decides.
  const TestBlock block = MakeBlockWithPrefix(HeaderWithMarkerAt(38, 3), WorkedExamples()[0].stream);
  // Capacity 100 leaves room past 9, so written 9 shows that the end token stopped the decode.
  const Decoded d = Decode(block, 100);
  EXPECT_EQ(d.result.status, LzxStatus::kOk);
  EXPECT_EQ(d.result.written, 9u);
}

// Places a marker at `offset` in an otherwise marker-free prefix and the stream
// of example 2 right behind it.
TestBlock BlockWithMarkerAt(size_t offset, size_t prefixSize) {
  // The 0x11 fill keeps the rest of the prefix marker-free; `prefixSize` must be at least `offset`
  // + 4.
  Bytes prefix(prefixSize, 0x11);
  const uint8_t marker[4] = {0x7F, 0xFF, 0xFF, 0x4C};
  std::memcpy(prefix.data() + offset, marker, 4);
  return MakeBlockWithPrefix(prefix, WorkedExamples()[1].stream);
}

TEST(LzxDecode, MarkerSearchTestsEvenOffsetsFrom38) {
  const struct {
    size_t markerOffset;
    size_t prefixSize;
    LzxStatus status;
  } cases[] = {
      {38, 42, LzxStatus::kOk},
      {40, 44, LzxStatus::kOk},
      {1000, 1004, LzxStatus::kOk},
      {36, 42, LzxStatus::kNoStreamMarker},  // below 38
      {39, 43, LzxStatus::kNoStreamMarker},  // odd
      {41, 45, LzxStatus::kNoStreamMarker},
  };
  // Only a found marker decodes example 2's stream, giving "aaaaa"; for the others only the status
  // is checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markerOffset);
    const Decoded d = Decode(BlockWithMarkerAt(c.markerOffset, c.prefixSize), 64);
    EXPECT_EQ(d.result.status, c.status);
    if (c.status == LzxStatus::kOk) {
      EXPECT_EQ(d.output, Text("aaaaa"));
    }
  }
}

TEST(LzxDecode, MarkerAtOddOffsetIsPassedOverForLaterEvenOne) {
  // Marker at 39 (skipped), then a real one at 44; the stream follows that.
  Bytes prefix(48, 0x11);
  const uint8_t marker[4] = {0x7F, 0xFF, 0xFF, 0x4C};
  std::memcpy(prefix.data() + 39, marker, 4);
  std::memcpy(prefix.data() + 44, marker, 4);
  // Example 3 yields 21 bytes of 'x' only if the stream after the marker at 44 is decoded.
  const Decoded d = Decode(MakeBlockWithPrefix(prefix, WorkedExamples()[2].stream), 64);
  EXPECT_EQ(d.result.status, LzxStatus::kOk);
  EXPECT_EQ(d.output, Bytes(21, 'x'));
}

TEST(LzxDecode, MarkerCutByTheBlockEndIsNotFound) {
  // The marker sits at 38-41, so even size 41 cuts its last byte; the stream is empty and nothing
  // may be written.
  for (size_t size : {0, 1, 22, 38, 41}) {
    Bytes prefix = HeaderWithMarkerAt(38);
    prefix.resize(size);
    const Decoded d = Decode(MakeBlockWithPrefix(prefix, {}), 16);
    EXPECT_EQ(d.result.status, LzxStatus::kNoStreamMarker) << size;
    EXPECT_EQ(d.result.written, 0u);
  }
}

// 256 distinct literals 0..255, so that every distance up to 256 points at a
// known byte.
StreamWriter WithRamp(size_t length) {
  // i*7 runs through all 256 byte values because 7 is odd; i/256 shifts each later round by one,
  // so i = 3 gives 21 and i = 259 gives 22.
  StreamWriter w;
  for (size_t i = 0; i < length; ++i) w.Literal(static_cast<uint8_t>(i * 7 + i / 256));
  return w;
}

// Must produce the same bytes as WithRamp, since it builds the expected output.
Bytes Ramp(size_t length) {
  Bytes r;
  for (size_t i = 0; i < length; ++i) r.push_back(static_cast<uint8_t>(i * 7 + i / 256));
  return r;
}

TEST(LzxDecode, MatchDistanceAndCountLimits) {
  struct Case {
    const char* name;
    size_t rampLength;
    void (*token)(StreamWriter&);
    size_t distance, count;
  };
  // Each case puts one token after its ramp; the distance and count are those the token must
  // produce, as its name states.
  const Case cases[] = {
      {"short b=00 reaches 256 back", 256, [](StreamWriter& w) { w.Short(0, 0x00); }, 256, 2},
      {"short b=FF reaches 1 back", 4, [](StreamWriter& w) { w.Short(3, 0xFF); }, 1, 5},
      {"short n=3 copies 5", 10, [](StreamWriter& w) { w.Short(3, 0xF6); }, 10, 5},
      {"long h=00 l=00 with k reaches 8192 back", 8192, [](StreamWriter& w) { w.LongWithCount(0, 0, 4); }, 8192, 5},
      {"long h=00 l=01 reaches 8192 back", 8192, [](StreamWriter& w) { w.Long(0, 1); }, 8192, 3},
      {"long h=FF l=F8 reaches 1 back", 3, [](StreamWriter& w) { w.LongWithCount(0xFF, 0xF8, 9); }, 1, 10},
      {"long l&7=7 copies 9", 20, [](StreamWriter& w) { w.Long(0xFF, 0x7F); }, 17, 9},
      {"count byte 1 copies 2", 8, [](StreamWriter& w) { w.LongWithCount(0xFF, 0xC0, 1); }, 8, 2},
      {"count byte FF copies 256", 300, [](StreamWriter& w) { w.LongWithCount(0xFE, 0x00, 0xFF); }, 64, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamWriter w = WithRamp(c.rampLength);
    c.token(w);
    w.End();
    Bytes expected = Ramp(c.rampLength);
    // Reference copy, one byte at a time from the growing vector: the ramp 0, 7, 14, 21 with
    // distance 1 and count 5 appends 21 five times.
    for (size_t i = 0; i < c.count; ++i) expected.push_back(expected[expected.size() - c.distance]);
    const Decoded d = Decode(MakeBlock(w.Written()), 16384);
    EXPECT_EQ(d.result.status, LzxStatus::kOk);
    EXPECT_EQ(d.output, expected);
  }
}

// Matches are copied in blocks where that is safe; the result must equal a
// byte-by-byte copy at every distance and count, overlapping or not.
TEST(LzxDecode, EveryDistanceAndCountEqualsByteByByteCopy) {
  const size_t counts[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 16, 17, 24, 31, 33, 64, 100, 255, 256};
  // Every distance from 1 to 299, then 300, 397 and on in steps of 97, the last being 8157.
  for (size_t distance = 1; distance <= 8192; distance += (distance < 300 ? 1 : 97)) {
    // A ramp as long as the distance, so the first match reaches back exactly to byte 0; all
    // counts then follow in the same stream.
    StreamWriter w = WithRamp(distance);
    Bytes expected = Ramp(distance);
    for (size_t count : counts) {
      if (distance > 256 && count == 2) continue;  // no token carries it
      w.Match(distance, count);
      for (size_t i = 0; i < count; ++i) expected.push_back(expected[expected.size() - distance]);
    }
    w.End();
    // Capacity equal to the expected size: any byte beyond it fails.
    const Decoded d = Decode(MakeBlock(w.Written()), expected.size());
    // ASSERT ends the test at the first failing distance instead of repeating the failure for
    // every later one.
    ASSERT_EQ(d.result.status, LzxStatus::kOk) << distance;
    ASSERT_EQ(d.output, expected) << "distance " << distance;
  }
}

TEST(LzxDecode, LeftoverFlagBitsAndBytesAfterEndAreIgnored) {
  // End token as the first token: six unused flag bits set, bytes behind the
  // end token that would be an error if read.
  const Bytes streams[] = {
      {0x7F, 0x00, 0x00, 0x00},
      {0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x7F, 0xFF, 0xF8, 0x00, 0xFF},  // h and the upper bits of l are ignored
  };
  for (const auto& s : streams) {
    // A capacity of 8 is available, yet nothing may be written.
    const Decoded d = Decode(MakeBlock(s), 8);
    EXPECT_EQ(d.result.status, LzxStatus::kOk);
    EXPECT_EQ(d.result.written, 0u);
  }
}

TEST(LzxDecode, LongLiteralRunTakesNineStreamBytesPerEight) {
  for (size_t length : {1, 7, 8, 9, 15, 16, 17, 64, 1000}) {
    StreamWriter w = WithRamp(length);
    const size_t literalBytes = w.Written().size();
    // One flag byte per started group of eight literals: 9 literals take 9 + 2 = 11 stream bytes,
    // 8 take 9.
    EXPECT_EQ(literalBytes, length + (length + 7) / 8);
    w.End();
    // An exact fit and one spare byte must both decode.
    for (size_t capacity : {length, length + 1}) {
      const Decoded d = Decode(MakeBlock(w.Written()), capacity);
      EXPECT_EQ(d.result.status, LzxStatus::kOk);
      EXPECT_EQ(d.output, Ramp(length));
    }
  }
}

TEST(LzxDecode, EveryCutOfAStreamIsTruncated) {
  for (const auto& c : WorkedExamples()) {
    // Every cut from 0 (an empty stream) to one byte short of the full stream must report
    // truncation.
    for (size_t cut = 0; cut < c.stream.size(); ++cut) {
      SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
      const Decoded d = Decode(MakeBlock(Bytes(c.stream.begin(), c.stream.begin() + cut)), 64);
      EXPECT_EQ(d.result.status, LzxStatus::kTruncatedStream);
      // What was produced before the cut is a prefix of the full output.
      EXPECT_EQ(d.output, Bytes(c.expected.begin(), c.expected.begin() + d.result.written));
    }
  }
}

TEST(LzxDecode, DistanceBeforeOutputStartFails) {
  const struct {
    const char* name;
    Bytes stream;
    size_t written;
  } cases[] = {
      {"short match first", {0x00, 0xFF, 0x00, 0x00, 0x00}, 0},
      {"long match first", {0x40, 0xFF, 0xFC, 0x00, 0x00, 0x00}, 0},
      {"distance 2 after one literal", {0x90, 0x41, 0xFE, 0x40, 0x00, 0x00, 0x00}, 1},
      {"distance 8192 after 3 literals", {0xE8, 0x41, 0x42, 0x43, 0x00, 0x00, 0x05}, 3},
  };
  // `written` counts the literals emitted before the match that reaches before byte 0, for example
  // 1 when one literal is followed by distance 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(MakeBlock(c.stream), 64);
    EXPECT_EQ(d.result.status, LzxStatus::kDistanceBeforeStart);
    EXPECT_EQ(d.result.written, c.written);
  }
}

// Examples are indexed from 0 (shown from 1 in the trace). A match that does not fit writes none
// of its bytes: example 0 with capacity 8 stops after its 3 literals, since the match of 6 would
// reach 9. Literal runs stop exactly at the capacity, 8 or 7 for example 3.
TEST(LzxDecode, OutputThatWouldNotFitFails) {
  const struct {
    size_t example;
    size_t capacity;
    LzxStatus status;
    size_t written;
  } cases[] = {
      {0, 9, LzxStatus::kOk, 9},
      {0, 8, LzxStatus::kOutputOverflow, 3},  // the match of 6 does not fit
      {0, 2, LzxStatus::kOutputOverflow, 2},  // the third literal does not fit
      {0, 0, LzxStatus::kOutputOverflow, 0},
      {2, 20, LzxStatus::kOutputOverflow, 1},
      {2, 21, LzxStatus::kOk, 21},
      {3, 8, LzxStatus::kOutputOverflow, 8},
      {3, 7, LzxStatus::kOutputOverflow, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "example " << c.example + 1 << ", capacity " << c.capacity);
    const Decoded d = Decode(MakeBlock(WorkedExamples()[c.example].stream), c.capacity);
    EXPECT_EQ(d.result.status, c.status);
    EXPECT_EQ(d.result.written, c.written);
    const Bytes& full = WorkedExamples()[c.example].expected;
    // Whatever was written before the failure matches the start of the full output.
    EXPECT_EQ(d.output, Bytes(full.begin(), full.begin() + d.result.written));
  }
}

TEST(LzxDecode, EmptyOutputStreamDecodesWithNoDestination) {
  const TestBlock block = MakeBlock({0x40, 0x00, 0x00, 0x00});
  // A null destination with capacity 0 is accepted when the stream produces no bytes.
  const LzxResult result = LzxDecode(block.bytes.get(), block.size, nullptr, 0);
  EXPECT_EQ(result.status, LzxStatus::kOk);
  EXPECT_EQ(result.written, 0u);
}

}  // namespace
