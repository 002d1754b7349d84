// The configuration sheet's pure rules: choice tables, label lookup, number
// reading and clamping.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "settings/setting_choices.h"

namespace {

// Each table ends in a row with a null label whose value is what label lookup returns when no row
// matches, 22050 for rates and 0 for priorities.
TEST(SettingChoicesTest, TablesHoldTheirRowsInOrderAndATerminator) {
  const wchar_t* rates[] = {L"96000", L"88200", L"62500", L"48000", L"44100", L"22050"};
  const int32_t rateValues[] = {96000, 88200, 62500, 48000, 44100, 22050};
  // The count excludes the terminating row, which sits at index 6.
  ASSERT_EQ(CountChoiceRows(kSampleRateChoices), 6);
  for (int row = 0; row < 6; ++row) {
    EXPECT_EQ(std::wstring(kSampleRateChoices[row].label), rates[row]);
    EXPECT_EQ(kSampleRateChoices[row].value, rateValues[row]);
  }
  EXPECT_EQ(kSampleRateChoices[6].label, nullptr);
  EXPECT_EQ(kSampleRateChoices[6].value, 22050);

  const wchar_t* levels[] = {L"Highest", L"Higher", L"Normal", L"Lower", L"Lowest"};
  ASSERT_EQ(CountChoiceRows(kPriorityChoices), 5);
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(std::wstring(kPriorityChoices[row].label), levels[row]);
    // Priorities run from 2 for Highest down to -2 for Lowest.
    EXPECT_EQ(kPriorityChoices[row].value, 2 - row);
  }
  EXPECT_EQ(kPriorityChoices[5].label, nullptr);
  EXPECT_EQ(kPriorityChoices[5].value, 0);
}

struct LookupCase {
  const SettingChoice* table;
  const wchar_t* label;
  int32_t expected;
};

// Labels must match whole, ignoring case only: a trailing space, a missing digit or an extra
// letter all miss, and so do empty and null labels.
TEST(SettingChoicesTest, LabelLookupIgnoresCaseAndFallsBackToTheTerminator) {
  const LookupCase cases[] = {
      {kSampleRateChoices, L"62500", 62500},
      {kSampleRateChoices, L"22050", 22050},
      {kSampleRateChoices, L"32000", 22050},
      {kSampleRateChoices, L"", 22050},
      {kSampleRateChoices, nullptr, 22050},
      {kSampleRateChoices, L"96000 ", 22050},
      {kSampleRateChoices, L"9600", 22050},
      {kPriorityChoices, L"Highest", 2},
      {kPriorityChoices, L"HIGHER", 1},
      {kPriorityChoices, L"lowest", -2},
      {kPriorityChoices, L"lOwEr", -1},
      {kPriorityChoices, L"Normal", 0},
      {kPriorityChoices, L"High", 0},
      {kPriorityChoices, L"Highestt", 0},
      {kPriorityChoices, L"", 0},
  };
  for (const LookupCase& c : cases) {
    EXPECT_EQ(LookUpChoiceLabel(c.table, c.label), c.expected)
        << (c.label ? std::string(c.label, c.label + wcslen(c.label)) : "(null)");
  }
}

// A value with no row maps to a fallback row, which differs from the label fallback: 32000 gives
// row 0, the 96000 row, not the 22050 terminator.
TEST(SettingChoicesTest, ValueToRowTakesTheFirstMatchOrTheFallback) {
  EXPECT_EQ(FindChoiceRow(kSampleRateChoices, 96000, kSampleRateFallbackRow), 0);
  EXPECT_EQ(FindChoiceRow(kSampleRateChoices, 22050, kSampleRateFallbackRow), 5);
  EXPECT_EQ(FindChoiceRow(kSampleRateChoices, 32000, kSampleRateFallbackRow), 0);
  EXPECT_EQ(FindChoiceRow(kSampleRateChoices, 0, kSampleRateFallbackRow), 0);
  EXPECT_EQ(FindChoiceRow(kPriorityChoices, -2, kPriorityFallbackRow), 4);
  EXPECT_EQ(FindChoiceRow(kPriorityChoices, 2, kPriorityFallbackRow), 0);
  // 50 has no priority row, so it gets the fallback row 2, Normal.
  EXPECT_EQ(FindChoiceRow(kPriorityChoices, 50, kPriorityFallbackRow), 2);
  EXPECT_EQ(kSampleRateChoices[kSampleRateFallbackRow].value, 96000);
  EXPECT_EQ(kPriorityChoices[kPriorityFallbackRow].value, 0);
}

struct NumberCase {
  const wchar_t* text;
  int32_t expected;
};

// Leading whitespace is skipped, then one optional sign, then ASCII digits up to the first other
// character, saturating at the int32_t limits; a sign with no digit directly after it reads as 0.
TEST(SettingChoicesTest, NumbersReadLikeSignedDecimalWithSaturation) {
  const NumberCase cases[] = {
      {L"0", 0},
      {L"42", 42},
      {L"007", 7},
      {L"", 0},
      {L"abc", 0},
      {L"-", 0},
      {L"+", 0},
      {L"12abc", 12},
      {L"  \t\r\n\v\f 35", 35},
      {L"+19", 19},
      {L"-7", -7},
      {L"--7", 0},
      {L"- 7", 0},
      {L"1 2", 1},
      {L"2147483647", INT32_MAX},
      {L"2147483648", INT32_MAX},
      {L"-2147483648", INT32_MIN},
      {L"-2147483649", INT32_MIN},
      {L"99999999999999999999999999999999", INT32_MAX},
      {L"-99999999999999999999999999999999", INT32_MIN},
      {L"\x0663", 0},  // only the ASCII digits count
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(ReadSettingNumber(c.text), c.expected) << std::string(c.text, c.text + wcslen(c.text));
  }
  // A null string reads as 0.
  EXPECT_EQ(ReadSettingNumber(nullptr), 0);
}

// Both range ends are inclusive, and the int32_t extremes clamp without overflow.
TEST(SettingChoicesTest, ClampKeepsTheRangeEnds) {
  EXPECT_EQ(ClampSetting(0, 1, 200), 1);
  EXPECT_EQ(ClampSetting(1, 1, 200), 1);
  EXPECT_EQ(ClampSetting(200, 1, 200), 200);
  EXPECT_EQ(ClampSetting(999, 1, 200), 200);
  EXPECT_EQ(ClampSetting(-5, 1, 99), 1);
  EXPECT_EQ(ClampSetting(INT32_MIN, 1, 60), 1);
  EXPECT_EQ(ClampSetting(INT32_MAX, 1, 60), 60);
  EXPECT_EQ(ClampSetting(30, 1, 60), 30);
}

}  // namespace
