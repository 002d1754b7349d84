// The pure rules of the configuration sheet: the two choice tables, reading a
// number from an edit box's text, clamping it, and looking a combo box's label up.
// No Windows API here, so the rules are tested natively.
#pragma once

#include <cstdint>

// One row of a choice table. The last row has no label (nullptr); its value is
// what a lookup that finds no label gives.
struct SettingChoice {
  const wchar_t* label;
  int32_t value;
};

// ---- Tables ------------------------------------------------------------------

// "96000" .. "22050" in Hz; the terminator gives 22050.
extern const SettingChoice kSampleRateChoices[7];
// "Highest" .. "Lowest" as thread priority levels 2 .. -2; the terminator gives 0.
extern const SettingChoice kPriorityChoices[6];

// Rows shown when a field's value is in no row of its table.
constexpr int kSampleRateFallbackRow = 0;  // "96000"
constexpr int kPriorityFallbackRow = 2;    // "Normal"

// ---- Looking up ----------------------------------------------------------------

// The value of the first row whose label equals `label`, ignoring ASCII case;
// the terminator's value when none does (or `label` is null).
int32_t LookUpChoiceLabel(const SettingChoice* table, const wchar_t* label);

// The index of the first row whose value is `value`; `fallbackRow` when none is.
int FindChoiceRow(const SettingChoice* table, int32_t value, int fallbackRow);

// Number of labelled rows (the terminator not counted).
int CountChoiceRows(const SettingChoice* table);

// ---- Numbers -------------------------------------------------------------------

// Reads `text` as a signed decimal integer: leading white space skipped, one
// optional sign, then digits up to the first other character. No digits gives 0;
// a value beyond the 32-bit range gives the nearer end of that range.
int32_t ReadSettingNumber(const wchar_t* text);

// `value` kept within minimum .. maximum.
int32_t ClampSetting(int32_t value, int32_t minimum, int32_t maximum);
