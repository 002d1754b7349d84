/*
 * Implements the lookups and number reading behind the settings sheet's combo and edit boxes. Each
 * choice table is walked row by row until its terminator, the row with a null label, whose value
 * is what a failed label lookup gives. ReadSettingNumber and ClampSetting turn an edit box's text
 * into a value kept within a range.
 */
#include "settings/setting_choices.h"

// The terminator gives 22050, the lowest listed rate, so an unknown label reads as that rate.
const SettingChoice kSampleRateChoices[7] = {
    {L"96000", 96000}, {L"88200", 88200}, {L"62500", 62500}, {L"48000", 48000},
    {L"44100", 44100}, {L"22050", 22050}, {nullptr, 22050},
};

const SettingChoice kPriorityChoices[6] = {
    {L"Highest", 2}, {L"Higher", 1}, {L"Normal", 0}, {L"Lower", -1}, {L"Lowest", -2}, {nullptr, 0},
};

// The labels are plain ASCII, so folding ASCII letters is all "ignoring case" needs;
// no locale can make a foreign letter equal one of them.
static wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

static bool EqualIgnoringCase(const wchar_t* a, const wchar_t* b) {
  for (;; ++a, ++b) {
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
    // Reached only when both characters folded equal, so a NUL here means both strings end
    // together.
    if (*a == L'\0') return true;
  }
}

int32_t LookUpChoiceLabel(const SettingChoice* table, const wchar_t* label) {
  const SettingChoice* row = table;
  for (; row->label != nullptr; ++row) {
    // A null label matches no row, so the loop runs on to the terminator.
    if (label != nullptr && EqualIgnoringCase(row->label, label)) return row->value;
  }
  // The loop leaves row on the terminator, so this is its fallback value.
  return row->value;
}

int FindChoiceRow(const SettingChoice* table, int32_t value, int fallbackRow) {
  for (int row = 0; table[row].label != nullptr; ++row) {
    if (table[row].value == value) return row;
  }
  return fallbackRow;
}

int CountChoiceRows(const SettingChoice* table) {
  int rows = 0;
  while (table[rows].label != nullptr) ++rows;
  return rows;
}

static bool IsBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

int32_t ReadSettingNumber(const wchar_t* text) {
  constexpr int64_t kMost = INT32_MAX;
  constexpr int64_t kLeast = INT32_MIN;
  if (text == nullptr) return 0;
  while (IsBlank(*text)) ++text;
  bool negative = false;
  if (*text == L'+' || *text == L'-') negative = *text++ == L'-';
  // Accumulated as a magnitude that stops growing past the range, so any number of
  // digits is safe.
  int64_t magnitude = 0;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    magnitude = magnitude * 10 + (*text - L'0');
    // Capping at kMost + 1 rather than kMost keeps INT32_MIN reachable: "-2147483648" gives
    // magnitude 2147483648, negated to exactly INT32_MIN. Further digits stay capped, so the
    // 64-bit magnitude cannot overflow.
    if (magnitude > kMost + 1) magnitude = kMost + 1;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > kMost) return INT32_MAX;
  if (value < kLeast) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int32_t ClampSetting(int32_t value, int32_t minimum, int32_t maximum) {
  if (value < minimum) return minimum;
  if (value > maximum) return maximum;
  return value;
}
