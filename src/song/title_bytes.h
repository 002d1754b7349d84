// A song's title bytes as they are shown: at most 255 Shift_JIS bytes up to the
// first NUL, cleaned. No Windows API; the conversion to UTF-16 or UTF-8 follows.
#pragma once

#include <cstdint>

// Copies the title from `bytes` (up to its NUL, at most 255 bytes) into `title`
// and cleans it.
void CopyCleanTitle(const uint8_t* bytes, char (&title)[256]);
