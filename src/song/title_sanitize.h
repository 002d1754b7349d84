// Clean-up of Shift_JIS (code page 932) song titles before they are converted
// and shown: control characters become spaces and the X68000's own two-byte
// codes (lead bytes F0-F3) lose their first byte.
#pragma once

#include <cstdint>

// True for the lead bytes of code page 932's two-byte characters: 81-9F, E0-FC.
bool IsCp932LeadByte(uint8_t b);

// Cleans the NUL-terminated `text` in place; it never grows. Which byte starts
// a character is decided by walking the buffer as it stands at each step, from
// its first byte, so that bytes already moved forward pair with those still
// behind them. Time grows with the square of the length; titles are at most
// 255 bytes.
void SanitizeTitle(char* text);
