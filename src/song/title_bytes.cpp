/*
 * Copies up to 255 title bytes, stops at a NUL, terminates, then sanitizes in place.
 */
#include "song/title_bytes.h"

#include <cstddef>

#include "song/title_sanitize.h"

void CopyCleanTitle(const uint8_t* bytes, char (&title)[256]) {
  size_t i = 0;
  for (; i < 255 && bytes[i] != 0; ++i) title[i] = static_cast<char>(bytes[i]);
  title[i] = 0;
  SanitizeTitle(title);
}
