// Text to the console or to a pipe: UTF-16 on a terminal, UTF-8 in files and pipes.
#pragma once

#include <string>

// ---- Writing ---------------------------------------------------------------------

// Writes the text to stdout as it is.
void PrintOut(const std::wstring& text);
// Writes the text to stderr as it is.
void PrintErr(const std::wstring& text);
// One error line on stderr: "quellon-play: " + message + newline.
void PrintError(const std::wstring& message);

// ---- UTF-8 (the shared tools' text) ------------------------------------------------

std::wstring FromUtf8(const std::string& text);
std::string ToUtf8(const std::wstring& text);
