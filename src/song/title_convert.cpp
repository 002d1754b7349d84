#include "song/title_convert.h"

#include <windows.h>

namespace {
// Every title of up to 255 bytes fits in 256 units.
constexpr size_t kMaxTitleUnits = 256;
constexpr UINT kShiftJisCodePage = 932;
}  // namespace

void ConvertTitle(const char* title, wchar_t* dest, size_t capacity) {
  if (capacity == 0) return;
  const int units = static_cast<int>(capacity < kMaxTitleUnits ? capacity : kMaxTitleUnits);
  // -1: the NUL is converted too. Returns 0 on an invalid sequence and when
  // the result does not fit.
  if (MultiByteToWideChar(kShiftJisCodePage, MB_ERR_INVALID_CHARS, title, -1, dest, units) == 0) dest[0] = L'\0';
}
