// Reading a compiled song back the way a player does, for the compiler's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The bytes of one track (0 = A ... 8 = P), found the way a player finds them:
// past the title's 0D 0A 1A and the PDX name's 00 lies the base, whose words are
// the voice offset and the track offsets.
inline Bytes track_bytes(const Bytes& mdx, int track) {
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
