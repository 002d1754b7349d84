/*
 * Counts a PDX name's bytes up to its NUL, at most 260.
 */
#include "song/pdx_search.h"

size_t PdxNameLength(const uint8_t* name) {
  size_t length = 0;
  while (length < kLongestPdxName && name[length] != 0) ++length;
  return length;
}
