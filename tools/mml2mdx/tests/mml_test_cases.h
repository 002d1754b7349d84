// What the compiler's tests share: reading a compiled song back the way a player
// does, and the two kinds of table rows (a source and its track's bytes; a faulty
// source and where and what its error is) with their checks.
#pragma once

#include "mml_compiler.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The bytes of one track (0 = A ... 8 = P), found the way a player finds them:
// past the title's 0D 0A 1A and the PDX name's 00 lies the base, whose words are
// the voice offset and the track offsets.
inline Bytes TrackBytesOf(const Bytes& mdx, int track) {
  size_t i = 0;
  while (i + 2 < mdx.size() && !(mdx[i] == 0x0D && mdx[i + 1] == 0x0A && mdx[i + 2] == 0x1A)) ++i;
  i += 3;
  while (i < mdx.size() && mdx[i] != 0x00) ++i;
  size_t base = i + 1;
  auto word = [&](size_t at) { return static_cast<size_t>(mdx.at(base + at) << 8 | mdx.at(base + at + 1)); };
  size_t begin = base + word(2 + 2 * track);
  size_t end = base + (track == 8 ? word(0) : word(2 + 2 * (track + 1)));
  return Bytes(mdx.begin() + static_cast<long>(begin), mdx.begin() + static_cast<long>(end));
}

inline Bytes CompileOk(const std::string& source, MmlDialect dialect) {
  MmlResult result = CompileMml(source, dialect);
  EXPECT_TRUE(result.ok) << source << "\n -> " << result.error.line << ":" << result.error.column << " "
                         << result.error.message;
  return result.mdx;
}

struct TrackCase {
  const char* source;
  int track;
  Bytes expected;
};

// Failures name the source rather than the record's raw bytes.
inline void PrintTo(const TrackCase& c, std::ostream* os) { *os << '"' << c.source << '"'; }

inline void ExpectTrackBytes(const TrackCase& c, MmlDialect dialect) {
  Bytes mdx = CompileOk(c.source, dialect);
  ASSERT_FALSE(mdx.empty());
  EXPECT_EQ(TrackBytesOf(mdx, c.track), c.expected) << c.source;
}

struct ErrorCase {
  const char* source;
  int line;
  int column;
  const char* message;  // a part of the message
};

inline void PrintTo(const ErrorCase& c, std::ostream* os) { *os << '"' << c.source << '"'; }

inline void ExpectError(const ErrorCase& c, MmlDialect dialect) {
  MmlResult r = CompileMml(c.source, dialect);
  EXPECT_FALSE(r.ok) << c.source;
  EXPECT_TRUE(r.mdx.empty());
  EXPECT_EQ(r.error.line, c.line) << c.source << " -> " << r.error.message;
  EXPECT_EQ(r.error.column, c.column) << c.source << " -> " << r.error.message;
  EXPECT_NE(r.error.message.find(c.message), std::string::npos) << c.source << " -> " << r.error.message;
}
