#include "mml_cursor.h"

#include <cctype>

std::vector<SourceChar> positioned_chars(std::string_view text) {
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

bool at_end(const Cursor& cursor) { return cursor.Index >= cursor.Text->size(); }

char peek(const Cursor& cursor) { return at_end(cursor) ? '\0' : (*cursor.Text)[cursor.Index].C; }

char peek_next(const Cursor& cursor) {
  return cursor.Index + 1 < cursor.Text->size() ? (*cursor.Text)[cursor.Index + 1].C : '\0';
}

void advance(Cursor& cursor) {
  if (!at_end(cursor)) ++cursor.Index;
}

SourceChar here(const Cursor& cursor) { return at_end(cursor) ? cursor.End : (*cursor.Text)[cursor.Index]; }

void skip_blanks(Cursor& cursor) {
  while (peek(cursor) == ' ' || peek(cursor) == '\t' || peek(cursor) == '\r') advance(cursor);
}

void skip_blanks_and_lines(Cursor& cursor) {
  for (;;) {
    char c = peek(cursor);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      advance(cursor);
    } else if (c == ';') {
      while (!at_end(cursor) && peek(cursor) != '\n') advance(cursor);
    } else {
      return;
    }
  }
}

bool fail(MmlError& error, const SourceChar& where, std::string message) {
  error.Line = where.Line;
  error.Column = where.Column;
  error.Message = std::move(message);
  return false;
}

bool read_number(Cursor& cursor, bool allow_sign, long long& value, MmlError& error) {
  SourceChar start = here(cursor);
  bool negative = false;
  if (allow_sign && (peek(cursor) == '-' || peek(cursor) == '+')) {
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

bool read_number_in(Cursor& cursor, long long low, long long high, const char* what, long long& value,
                    MmlError& error) {
  SourceChar start = here(cursor);
  if (!read_number(cursor, low < 0, value, error)) return false;
  if (value < low || value > high) {
    return fail(error, start,
                std::string(what) + " must be " + std::to_string(low) + "-" + std::to_string(high) + ", not " +
                    std::to_string(value));
  }
  return true;
}
