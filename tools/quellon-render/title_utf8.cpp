#include "title_utf8.h"

#if defined(_WIN32)

#include <windows.h>

#include "song/title_convert.h"

std::string TitleToUtf8(const char* cleanedTitle) {
  wchar_t wide[256];
  ConvertTitle(cleanedTitle, wide, 256);
  char utf8[256 * 3 + 1];
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr);
  return bytes > 0 ? std::string(utf8) : std::string();
}

#else

#include <iconv.h>

#include <cstring>
#include <memory>

namespace {

struct IconvCloser {
  void operator()(iconv_t* converter) const {
    iconv_close(*converter);
    delete converter;
  }
};

}  // namespace

std::string TitleToUtf8(const char* cleanedTitle) {
  const iconv_t opened = iconv_open("UTF-8", "CP932");
  if (opened == reinterpret_cast<iconv_t>(-1)) return "";
  const std::unique_ptr<iconv_t, IconvCloser> converter(new iconv_t(opened));
  // Every character of a title of up to 255 bytes takes at most 3 UTF-8 bytes.
  char out[256 * 3 + 1];
  char* in = const_cast<char*>(cleanedTitle);
  size_t inLeft = std::strlen(cleanedTitle);
  char* to = out;
  size_t outLeft = sizeof out - 1;
  // Strict: an invalid or incomplete sequence empties the title.
  if (iconv(*converter, &in, &inLeft, &to, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return "";
  *to = 0;
  return std::string(out, static_cast<size_t>(to - out));
}

#endif
