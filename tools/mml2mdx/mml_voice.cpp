#include "mml_voice.h"

#include <string>

namespace {

struct Field {
  const char* Name;
  int High;
};

// One operator row as written: AR D1R D2R RR D1L TL KS MUL DT1 DT2 AMS-EN.
constexpr Field kOperatorFields[11] = {
    {"AR", 31}, {"D1R", 31}, {"D2R", 31}, {"RR", 15}, {"D1L", 15}, {"TL", 127},
    {"KS", 3},  {"MUL", 15}, {"DT1", 7},  {"DT2", 3}, {"AMS-EN", 1},
};
enum { kAR, kD1R, kD2R, kRR, kD1L, kTL, kKS, kMUL, kDT1, kDT2, kAMS };

constexpr Field kHeaderFields[3] = {{"FL", 7}, {"CON", 7}, {"slot mask", 15}};

// Rows are written in the chip's register order, which is also the record's.
constexpr const char* kOperatorNames[4] = {"M1", "M2", "C1", "C2"};

bool expect(Cursor& cursor, char c, const char* what, MmlError& error) {
  skip_blanks_and_lines(cursor);
  if (peek(cursor) != c) return fail(error, here(cursor), std::string("expected ") + what);
  advance(cursor);
  return true;
}

bool read_field(Cursor& cursor, const Field& field, const std::string& owner, long long& value, MmlError& error) {
  skip_blanks_and_lines(cursor);
  if (peek(cursor) == ',') {
    advance(cursor);
    skip_blanks_and_lines(cursor);
  }
  if (peek(cursor) == '}') {
    return fail(error, here(cursor), "voice ends early: " + owner + field.Name + " missing (3 header values, then 4 rows of 11)");
  }
  return read_number_in(cursor, 0, field.High, (owner + field.Name).c_str(), value, error);
}

}  // namespace

bool parse_voice(Cursor& cursor, int& id, VoiceRecord& record, MmlError& error) {
  advance(cursor);  // '@'
  long long number = 0;
  if (!read_number_in(cursor, 0, 255, "voice number", number, error)) return false;
  id = static_cast<int>(number);
  if (!expect(cursor, '=', "'=' after the voice number", error)) return false;
  if (!expect(cursor, '{', "'{' to open the voice", error)) return false;

  long long header[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (!read_field(cursor, kHeaderFields[i], "", header[i], error)) return false;
  }
  long long ops[4][11] = {};
  for (int op = 0; op < 4; ++op) {
    for (int f = 0; f < 11; ++f) {
      if (!read_field(cursor, kOperatorFields[f], std::string(kOperatorNames[op]) + " ", ops[op][f], error)) {
        return false;
      }
    }
  }
  skip_blanks_and_lines(cursor);
  if (peek(cursor) == ',') advance(cursor);
  if (!expect(cursor, '}', "'}': a voice has 3 header values and 4 rows of 11", error)) return false;

  record[kVoiceId] = static_cast<uint8_t>(id);
  record[kVoiceFbCon] = static_cast<uint8_t>(header[0] << 3 | header[1]);
  record[kVoiceSlotMask] = static_cast<uint8_t>(header[2]);
  for (int op = 0; op < 4; ++op) {
    const long long* o = ops[op];
    record[kVoiceDt1Mul + op] = static_cast<uint8_t>(o[kDT1] << 4 | o[kMUL]);
    record[kVoiceTl + op] = static_cast<uint8_t>(o[kTL]);
    record[kVoiceKsAr + op] = static_cast<uint8_t>(o[kKS] << 6 | o[kAR]);
    record[kVoiceAmeD1r + op] = static_cast<uint8_t>(o[kAMS] << 7 | o[kD1R]);
    record[kVoiceDt2D2r + op] = static_cast<uint8_t>(o[kDT2] << 6 | o[kD2R]);
    record[kVoiceD1lRr + op] = static_cast<uint8_t>(o[kD1L] << 4 | o[kRR]);
  }
  return true;
}
