/*
 * Turns source text into characters tagged with a 1-based line and column, then reads them through
 * a Cursor that indexes that vector and never moves past its end. Peek and Here return '\0' or the
 * cursor's end position once the text runs out, so readers need no bounds checks. The number
 * readers report failures through Fail at a SourceChar's position.
 */
#include "mml_cursor.h"

#include <cctype>

std::vector<SourceChar> PositionedChars(std::string_view text) {
  // An editor's UTF-8 mark is not part of the song.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<SourceChar> chars;
  chars.reserve(text.size());
  int line = 1;
  int column = 1;
  for (char c : text) {
    chars.push_back({c, line, column});
    // Columns count bytes, so a carriage return and each byte of a multibyte character take a
    // column; the character after '\n' starts the next line at column 1.
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return chars;
}

bool AtEnd(const Cursor& cursor) { return cursor.index >= cursor.text->size(); }

char Peek(const Cursor& cursor) { return AtEnd(cursor) ? '\0' : (*cursor.text)[cursor.index].c; }

char PeekNext(const Cursor& cursor) {
  return cursor.index + 1 < cursor.text->size() ? (*cursor.text)[cursor.index + 1].c : '\0';
}

void Advance(Cursor& cursor) {
  if (!AtEnd(cursor)) ++cursor.index;
}

SourceChar Here(const Cursor& cursor) { return AtEnd(cursor) ? cursor.end : (*cursor.text)[cursor.index]; }

void SkipBlanks(Cursor& cursor) {
  while (Peek(cursor) == ' ' || Peek(cursor) == '\t' || Peek(cursor) == '\r') Advance(cursor);
}

void SkipBlanksAndLines(Cursor& cursor) {
  for (;;) {
    char c = Peek(cursor);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      Advance(cursor);
    } else if (c == ';') {
      while (!AtEnd(cursor) && Peek(cursor) != '\n') Advance(cursor);
    } else {
      return;
    }
  }
}

bool Fail(MmlError& error, const SourceChar& where, std::string message) {
  error.line = where.line;
  error.column = where.column;
  error.message = std::move(message);
  return false;
}

bool ReadMmlNumber(Cursor& cursor, bool allowSign, long long& value, MmlError& error) {
  SourceChar start = Here(cursor);
  bool negative = false;
  if (allowSign && (Peek(cursor) == '-' || Peek(cursor) == '+')) {
    negative = Peek(cursor) == '-';
    Advance(cursor);
  }
  if (!std::isdigit(static_cast<unsigned char>(Peek(cursor)))) return Fail(error, Here(cursor), "expected a number");
  long long number = 0;
  while (std::isdigit(static_cast<unsigned char>(Peek(cursor)))) {
    number = number * 10 + (Peek(cursor) - '0');
    // Checked after each digit, so the value stays within ten billion plus nine before failing;
    // the error points at the number's start, sign included.
    if (number > 1000000000) return Fail(error, start, "number too large");
    Advance(cursor);
  }
  value = negative ? -number : number;
  return true;
}

bool ReadNumberIn(Cursor& cursor, long long low, long long high, const char* what, long long& value, MmlError& error) {
  SourceChar start = Here(cursor);
  // A sign is accepted only when the range admits negatives: for low 0, "-5" fails as "expected a
  // number" at the '-'.
  if (!ReadMmlNumber(cursor, low < 0, value, error)) return false;
  if (value < low || value > high) {
    return Fail(error, start,
                std::string(what) + " must be " + std::to_string(low) + "-" + std::to_string(high) + ", not " +
                    std::to_string(value));
  }
  return true;
}
