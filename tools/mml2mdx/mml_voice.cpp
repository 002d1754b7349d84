#include "mml_voice.h"

#include <string>

namespace {

struct Field {
  const char* name;
  int high;
};

// One operator row as written: AR D1R D2R RR D1L TL KS MUL DT1 DT2 AMS-EN.
constexpr Field kOperatorFields[11] = {
    {"AR", 31}, {"D1R", 31}, {"D2R", 31}, {"RR", 15}, {"D1L", 15},   {"TL", 127},
    {"KS", 3},  {"MUL", 15}, {"DT1", 7},  {"DT2", 3}, {"AMS-EN", 1},
};
enum { kAR, kD1R, kD2R, kRR, kD1L, kTL, kKS, kMUL, kDT1, kDT2, kAMS };

constexpr Field kFlField = {"FL", 7};
constexpr Field kConField = {"CON", 7};
constexpr Field kMaskField = {"slot mask", 15};
enum { kFL, kCON, kMask };

// How a dialect writes a voice: where the three channel values stand and in which
// order, and which record slot (M1 M2 C1 C2, the chip's register order) each
// written row fills.
struct VoiceLayout {
  bool channelValuesFirst;
  int channelOrder[3];  // kFL, kCON, kMask in the order written
  int slotOfRow[4];
  const char* rowNames[4];
  const char* shape;  // for messages
};

// Ours: FL CON mask, then the rows in the record's order.
constexpr VoiceLayout kQuellonVoice = {
    true, {kFL, kCON, kMask}, {0, 1, 2, 3}, {"M1", "M2", "C1", "C2"}, "3 header values and 4 rows of 11"};
// The standard dialect: rows M1 C1 M2 C2 (operators 1-4), then CON FL mask.
constexpr VoiceLayout kStandardVoice = {false,
                                        {kCON, kFL, kMask},
                                        {0, 2, 1, 3},
                                        {"operator 1", "operator 2", "operator 3", "operator 4"},
                                        "4 rows of 11, then CON, FL and the slot mask"};

struct VoiceOpening {
  SourceChar brace;
  std::string name;
};

bool Expect(Cursor& cursor, char c, const char* what, MmlError& error) {
  SkipBlanksAndLines(cursor);
  if (Peek(cursor) != c) return Fail(error, Here(cursor), std::string("expected ") + what);
  Advance(cursor);
  return true;
}

// Something other than a number or '}' at the start of a line (a track line, a
// directive, the next voice) means the block was left open above it.
bool OpensLine(const Cursor& cursor) {
  const char ch = Peek(cursor);
  if ((ch >= '0' && ch <= '9') || ch == '}' || ch == ',') return false;
  for (size_t i = cursor.index; i-- > 0;) {
    const char before = (*cursor.text)[i].c;
    if (before == '\n') return true;
    if (before != ' ' && before != '\t' && before != '\r') return false;
  }
  return true;
}

// A voice reaches the end of the text when its '}' is missing: that is the fault to
// name, at the '{', rather than a missing number.
bool ReadField(Cursor& cursor, const Field& field, const std::string& owner, const VoiceOpening& opening,
               const VoiceLayout& layout, long long& value, MmlError& error) {
  SkipBlanksAndLines(cursor);
  if (Peek(cursor) == ',') {
    Advance(cursor);
    SkipBlanksAndLines(cursor);
  }
  if (AtEnd(cursor) || OpensLine(cursor)) return Fail(error, opening.brace, opening.name + ": '{' is never closed");
  if (Peek(cursor) == '}') {
    return Fail(error, Here(cursor), "voice ends early: " + owner + field.name + " missing (" + layout.shape + ")");
  }
  return ReadNumberIn(cursor, 0, field.high, (owner + field.name).c_str(), value, error);
}

bool ReadChannelValues(Cursor& cursor, const VoiceOpening& opening, const VoiceLayout& layout, long long (&channel)[3],
                       MmlError& error) {
  constexpr const Field* kFields[3] = {&kFlField, &kConField, &kMaskField};
  for (int which : layout.channelOrder) {
    if (!ReadField(cursor, *kFields[which], "", opening, layout, channel[which], error)) return false;
  }
  return true;
}

bool ParseVoiceAs(Cursor& cursor, const VoiceLayout& layout, int& id, VoiceRecord& record, MmlError& error) {
  Advance(cursor);  // '@'
  long long number = 0;
  if (!ReadNumberIn(cursor, 0, 255, "voice number", number, error)) return false;
  id = static_cast<int>(number);
  if (!Expect(cursor, '=', "'=' after the voice number", error)) return false;
  SkipBlanksAndLines(cursor);
  const VoiceOpening opening{Here(cursor), "voice @" + std::to_string(id)};
  if (!Expect(cursor, '{', "'{' to open the voice", error)) return false;

  long long channel[3] = {};
  if (layout.channelValuesFirst && !ReadChannelValues(cursor, opening, layout, channel, error)) return false;
  long long ops[4][11] = {};  // by record slot
  for (int row = 0; row < 4; ++row) {
    for (int f = 0; f < 11; ++f) {
      if (!ReadField(cursor, kOperatorFields[f], std::string(layout.rowNames[row]) + " ", opening, layout,
                     ops[layout.slotOfRow[row]][f], error)) {
        return false;
      }
    }
  }
  if (!layout.channelValuesFirst && !ReadChannelValues(cursor, opening, layout, channel, error)) return false;
  SkipBlanksAndLines(cursor);
  if (Peek(cursor) == ',') Advance(cursor);
  SkipBlanksAndLines(cursor);
  if (AtEnd(cursor) || OpensLine(cursor)) return Fail(error, opening.brace, opening.name + ": '{' is never closed");
  if (!Expect(cursor, '}', (std::string("'}': a voice has ") + layout.shape).c_str(), error)) return false;

  record[kVoiceId] = static_cast<uint8_t>(id);
  record[kVoiceFbCon] = static_cast<uint8_t>(channel[kFL] << 3 | channel[kCON]);
  record[kVoiceSlotMask] = static_cast<uint8_t>(channel[kMask]);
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

}  // namespace

bool ParseVoice(Cursor& cursor, int& id, VoiceRecord& record, MmlError& error) {
  return ParseVoiceAs(cursor, kQuellonVoice, id, record, error);
}

bool ParseStandardVoice(Cursor& cursor, int& id, VoiceRecord& record, MmlError& error) {
  return ParseVoiceAs(cursor, kStandardVoice, id, record, error);
}
