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

char peek(const Cursor& cursor) { return AtEnd(cursor) ? '\0' : (*cursor.text)[cursor.index].c; }

char PeekNext(const Cursor& cursor) {
  return cursor.index + 1 < cursor.text->size() ? (*cursor.text)[cursor.index + 1].c : '\0';
}

void advance(Cursor& cursor) {
  if (!AtEnd(cursor)) ++cursor.index;
}

SourceChar here(const Cursor& cursor) { return AtEnd(cursor) ? cursor.end : (*cursor.text)[cursor.index]; }

void SkipBlanks(Cursor& cursor) {
  while (peek(cursor) == ' ' || peek(cursor) == '\t' || peek(cursor) == '\r') advance(cursor);
}

void SkipBlanksAndLines(Cursor& cursor) {
  for (;;) {
    char c = peek(cursor);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      advance(cursor);
    } else if (c == ';') {
      while (!AtEnd(cursor) && peek(cursor) != '\n') advance(cursor);
    } else {
      return;
    }
  }
}

bool fail(MmlError& error, const SourceChar& where, std::string message) {
  error.line = where.line;
  error.column = where.column;
  error.message = std::move(message);
  return false;
}

bool ReadMmlNumber(Cursor& cursor, bool allowSign, long long& value, MmlError& error) {
  SourceChar start = here(cursor);
  bool negative = false;
  if (allowSign && (peek(cursor) == '-' || peek(cursor) == '+')) {
    negative = peek(cursor) == '-';
    advance(cursor);
  }
  if (!std::isdigit(static_cast<unsigned char>(peek(cursor)))) return fail(error, here(cursor), "expected a number");
  long long number = 0;
  while (std::isdigit(static_cast<unsigned char>(peek(cursor)))) {
    number = number * 10 + (peek(cursor) - '0');
    if (number > 1000000000) return fail(error, start, "number too large");
    advance(cursor);
  }
  value = negative ? -number : number;
  return true;
}

bool ReadNumberIn(Cursor& cursor, long long low, long long high, const char* what, long long& value, MmlError& error) {
  SourceChar start = here(cursor);
  if (!ReadMmlNumber(cursor, low < 0, value, error)) return false;
  if (value < low || value > high) {
    return fail(error, start,
                std::string(what) + " must be " + std::to_string(low) + "-" + std::to_string(high) + ", not " +
                    std::to_string(value));
  }
  return true;
}
