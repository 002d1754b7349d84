// Reading positions in the source text: characters that remember their line and
// column, a cursor over them, and the small readers every part of the compiler
// shares (blanks, numbers, errors).
#pragma once

#include "mml_compiler.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct SourceChar {
  char c = 0;
  int line = 0;
  int column = 0;
};

struct Cursor {
  const std::vector<SourceChar>* text = nullptr;
  size_t index = 0;
  SourceChar end;  // reported as the position when the text has run out
};

// Text

// Splits a whole source into positioned characters; drops a leading UTF-8 mark.
std::vector<SourceChar> PositionedChars(std::string_view text);

// Cursor

bool AtEnd(const Cursor& cursor);
// The current character, or 0 at the end.
char Peek(const Cursor& cursor);
// The character after the current one, or 0.
char PeekNext(const Cursor& cursor);
void Advance(Cursor& cursor);
// Where the cursor stands (the end position once the text has run out).
SourceChar Here(const Cursor& cursor);

// Skips spaces, tabs and carriage returns on the current line.
void SkipBlanks(Cursor& cursor);
// Skips blanks, line breaks and ';' comments.
void SkipBlanksAndLines(Cursor& cursor);

// Errors

// Fills `error` for the position and returns false, so callers can `return Fail(...)`.
bool Fail(MmlError& error, const SourceChar& where, std::string message);

// Numbers

// Reads a decimal number, optionally signed; fails with a message when absent or
// beyond a billion.
bool ReadMmlNumber(Cursor& cursor, bool allowSign, long long& value, MmlError& error);
// Reads a number and checks it lies in [low, high]; `what` names it in the message.
bool ReadNumberIn(Cursor& cursor, long long low, long long high, const char* what, long long& value, MmlError& error);
