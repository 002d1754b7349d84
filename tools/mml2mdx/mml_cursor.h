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
  char C = 0;
  int Line = 0;
  int Column = 0;
};

struct Cursor {
  const std::vector<SourceChar>* Text = nullptr;
  size_t Index = 0;
  SourceChar End;  // reported as the position when the text has run out
};

// Text

// Splits a whole source into positioned characters; drops a leading UTF-8 mark.
std::vector<SourceChar> positioned_chars(std::string_view text);

// Cursor

bool at_end(const Cursor& cursor);
// The current character, or 0 at the end.
char peek(const Cursor& cursor);
// The character after the current one, or 0.
char peek_next(const Cursor& cursor);
void advance(Cursor& cursor);
// Where the cursor stands (the end position once the text has run out).
SourceChar here(const Cursor& cursor);

// Skips spaces, tabs and carriage returns on the current line.
void skip_blanks(Cursor& cursor);
// Skips blanks, line breaks and ';' comments.
void skip_blanks_and_lines(Cursor& cursor);

// Errors

// Fills `error` for the position and returns false, so callers can `return fail(...)`.
bool fail(MmlError& error, const SourceChar& where, std::string message);

// Numbers

// Reads a decimal number, optionally signed; fails with a message when absent or
// beyond a billion.
bool read_number(Cursor& cursor, bool allow_sign, long long& value, MmlError& error);
// Reads a number and checks it lies in [low, high]; `what` names it in the message.
bool read_number_in(Cursor& cursor, long long low, long long high, const char* what, long long& value,
                    MmlError& error);
