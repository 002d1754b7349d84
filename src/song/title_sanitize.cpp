#include "song/title_sanitize.h"

#include <cstddef>

bool IsCp932LeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

namespace {

enum class CharPosition { kStart, kTrail };

// Walks `text` from its first byte, a character at a time, up to `p`: either
// the walk arrives at `p` at the start of a character, or `p` is the second
// byte of a two-byte character that starts at p - 1.
CharPosition PositionOf(const uint8_t* text, size_t p) {
  size_t i = 0;
  while (i < p) i += IsCp932LeadByte(text[i]) ? 2 : 1;
  return i == p ? CharPosition::kStart : CharPosition::kTrail;
}

bool IsDroppedLead(uint8_t b) { return b >= 0xF0 && b <= 0xF3; }

}  // namespace

void SanitizeTitle(char* text) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(text);
  size_t r = 0;
  size_t w = 0;
  for (; bytes[r] != 0; ++r) {
    const CharPosition position = PositionOf(bytes, r);
    if (position == CharPosition::kStart && IsCp932LeadByte(bytes[r])) {
      if (IsDroppedLead(bytes[r])) continue;
    } else if (position == CharPosition::kStart && bytes[r] < 0x20) {
      // Written at r, not w: later walks see the space where the control byte was.
      bytes[r] = 0x20;
    }
    bytes[w++] = bytes[r];
  }
  bytes[w] = 0;
}
