// Strict conversion of cleaned Shift_JIS song titles to UTF-16 (Windows only).
#pragma once

#include <cstddef>

// Converts the NUL-terminated code page 932 bytes `title` into `dest`, writing
// at most min(capacity, 256) UTF-16 units including the NUL. When code page 932
// rejects any byte sequence in it (a lead byte followed by a byte that cannot
// follow it, or by the end), or the result does not fit, `dest` becomes the
// empty string. Nothing is written when capacity is 0.
void ConvertTitle(const char* title, wchar_t* dest, size_t capacity);
