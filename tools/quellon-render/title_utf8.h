// A cleaned Shift_JIS (code page 932) title as UTF-8, converted strictly as the
// plug-in converts it to UTF-16: a title with a sequence code page 932 rejects
// becomes empty.
#pragma once

#include <string>

std::string TitleToUtf8(const char* cleanedTitle);
