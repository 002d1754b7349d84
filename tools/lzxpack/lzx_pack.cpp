#include "lzx_pack.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "song/lzx.h"

namespace {

constexpr size_t kHeaderSize = kLzxFirstMarkerOffset + 4;
constexpr size_t kMinMatch = 2;
// Hash chains remember twice the window so that an entry is never overwritten
// while a position within reach can still lead to it.
constexpr size_t kChainSize = 2 * kLzxLongMaxDistance;
constexpr size_t kChainMask = kChainSize - 1;
constexpr int kHash3Bits = 15;
// Candidates tried per position: enough for good matches on song data while
// keeping worst-case input (long chains of near misses) fast.
constexpr int kMaxChainSteps = 128;
constexpr int32_t kNone = -1;

struct Match {
  size_t length = 0;
  size_t distance = 0;
  int saving = 0;  // bits saved over sending the same bytes as literals
};

// Bits one token takes in the stream, counting its flag bits.
constexpr int kLiteralBits = 9;
int MatchBits(size_t length, size_t distance) {
  if (distance <= kLzxShortMaxDistance && length <= 5) return 12;  // 4 flag bits + 1 byte
  if (length <= 9) return 18;                                      // 2 flag bits + 2 bytes
  return 26;                                                       // 2 flag bits + 3 bytes
}

bool Encodable(size_t length, size_t distance) {
  if (length < kMinMatch || distance == 0 || distance > kLzxLongMaxDistance) return false;
  // A 2-byte match only pays as a short match.
  if (length == 2) return distance <= kLzxShortMaxDistance;
  return true;
}

// Appends tokens: flag bits go into the current flag byte, and a new flag byte
// is placed in the stream at the moment the ninth bit is needed, as the
// decoder reads it.
struct TokenWriter {
  std::vector<uint8_t>& out;
  size_t flagPos = 0;
  int bitsUsed = 8;

  void Bit(unsigned bit) {
    if (bitsUsed == 8) {
      flagPos = out.size();
      out.push_back(0);
      bitsUsed = 0;
    }
    if (bit) out[flagPos] |= static_cast<uint8_t>(0x80u >> bitsUsed);
    ++bitsUsed;
  }

  void Literal(uint8_t value) {
    Bit(1);
    out.push_back(value);
  }

  void Match(size_t length, size_t distance) {
    Bit(0);
    if (distance <= kLzxShortMaxDistance && length <= 5) {
      const unsigned n = static_cast<unsigned>(length - 2);
      Bit(0);
      Bit(n >> 1);
      Bit(n & 1);
      out.push_back(static_cast<uint8_t>(kLzxShortMaxDistance - distance));
      return;
    }
    Bit(1);
    const unsigned word = static_cast<unsigned>(kLzxLongMaxDistance - distance) << 3;
    if (length <= 9) {
      const unsigned withCount = word | static_cast<unsigned>(length - 2);
      out.push_back(static_cast<uint8_t>(withCount >> 8));
      out.push_back(static_cast<uint8_t>(withCount));
    } else {
      out.push_back(static_cast<uint8_t>(word >> 8));
      out.push_back(static_cast<uint8_t>(word));
      out.push_back(static_cast<uint8_t>(length - 1));
    }
  }

  void End() {
    Bit(0);
    Bit(1);
    out.insert(out.end(), {0, 0, 0});
  }
};

// Positions seen so far, by their first three bytes (chained) and by their
// first two bytes (latest only, for 2-byte short matches).
struct MatchFinder {
  const uint8_t* data;
  size_t size;
  std::vector<int32_t> head3 = std::vector<int32_t>(size_t{1} << kHash3Bits, kNone);
  std::vector<int32_t> chain = std::vector<int32_t>(kChainSize, kNone);
  std::vector<int32_t> last2 = std::vector<int32_t>(65536, kNone);
  size_t inserted = 0;  // every position below this is in the tables

  static size_t Hash3(const uint8_t* p) {
    const uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    return (v * 2654435761u) >> (32 - kHash3Bits);
  }

  void InsertUpTo(size_t end) {
    for (; inserted < end; ++inserted) {
      const size_t pos = inserted;
      if (pos + 2 <= size) last2[(size_t{data[pos]} << 8) | data[pos + 1]] = static_cast<int32_t>(pos);
      if (pos + 3 <= size) {
        const size_t h = Hash3(data + pos);
        chain[pos & kChainMask] = head3[h];
        head3[h] = static_cast<int32_t>(pos);
      }
    }
  }

  size_t CommonLength(size_t a, size_t b, size_t limit) const {
    size_t n = 0;
    while (n < limit && data[a + n] == data[b + n]) ++n;
    return n;
  }

  // Keeps the candidate when it saves more bits. Cutting a match shorter never
  // pays: from 6 bytes on, a long match already saves more than the longest
  // short one.
  static void Consider(Match& best, size_t length, size_t distance) {
    if (!Encodable(length, distance)) return;
    const int saving = static_cast<int>(length) * kLiteralBits - MatchBits(length, distance);
    if (saving > best.saving) best = {length, distance, saving};
  }

  // The best match for the bytes at `pos`; every earlier position must be inserted.
  Match Find(size_t pos) const {
    Match best;
    const size_t limit = std::min(kLzxMaxMatch, size - pos);
    if (limit < kMinMatch) return best;
    const int32_t pair = last2[(size_t{data[pos]} << 8) | data[pos + 1]];
    if (pair != kNone && pos - static_cast<size_t>(pair) <= kLzxShortMaxDistance) {
      const size_t candidate = static_cast<size_t>(pair);
      Consider(best, CommonLength(candidate, pos, limit), pos - candidate);
    }
    if (limit < 3) return best;
    int32_t candidate = head3[Hash3(data + pos)];
    for (int steps = 0; candidate != kNone && steps < kMaxChainSteps && best.length < limit; ++steps) {
      const size_t distance = pos - static_cast<size_t>(candidate);
      if (distance > kLzxLongMaxDistance) break;
      // Only a candidate that beats the best length so far can change the choice.
      if (best.length < 3 || data[candidate + best.length] == data[pos + best.length]) {
        const size_t length = CommonLength(static_cast<size_t>(candidate), pos, limit);
        if (length >= 3) Consider(best, length, distance);
      }
      candidate = chain[static_cast<size_t>(candidate) & kChainMask];
    }
    return best;
  }
};

}  // namespace

std::vector<uint8_t> LzxPack(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  if (size > std::numeric_limits<uint32_t>::max()) return out;
  out.reserve(kHeaderSize + size + size / 8 + 16);
  out.resize(kHeaderSize, 0);
  std::memcpy(out.data() + 4, kLzxIdentification, 4);
  for (int i = 0; i < 4; ++i) out[kLzxSizeOffset + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  std::memcpy(out.data() + kLzxFirstMarkerOffset, kLzxStreamMarker, 4);

  TokenWriter writer{out};
  MatchFinder finder{data, size};
  size_t pos = 0;
  Match pending;  // the match found at `pos` by the previous look-ahead, if any
  bool havePending = false;
  while (pos < size) {
    finder.InsertUpTo(pos);
    const Match here = havePending ? pending : finder.Find(pos);
    havePending = false;
    if (here.length == 0) {
      writer.Literal(data[pos++]);
      continue;
    }
    // One step of lazy evaluation: a literal now and a better match next.
    if (pos + 1 < size && here.length < kLzxMaxMatch) {
      finder.InsertUpTo(pos + 1);
      const Match next = finder.Find(pos + 1);
      if (next.saving > here.saving) {
        writer.Literal(data[pos++]);
        pending = next;
        havePending = true;
        continue;
      }
    }
    writer.Match(here.length, here.distance);
    pos += here.length;
  }
  writer.End();
  return out;
}
