// The configuration sheet's pure rules: choice tables, label lookup, number
// reading and clamping.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "settings/setting_choices.h"

namespace {

TEST(SettingChoicesTest, TablesHoldTheirRowsInOrderAndATerminator) {
  const wchar_t* rates[] = {L"96000", L"88200", L"62500", L"48000", L"44100", L"22050"};
  const int32_t rateValues[] = {96000, 88200, 62500, 48000, 44100, 22050};
  ASSERT_EQ(CountChoiceRows(SampleRateChoices), 6);
  for (int row = 0; row < 6; ++row) {
    EXPECT_EQ(std::wstring(SampleRateChoices[row].label), rates[row]);
    EXPECT_EQ(SampleRateChoices[row].value, rateValues[row]);
  }
  EXPECT_EQ(SampleRateChoices[6].label, nullptr);
  EXPECT_EQ(SampleRateChoices[6].value, 22050);

  const wchar_t* levels[] = {L"Highest", L"Higher", L"Normal", L"Lower", L"Lowest"};
  ASSERT_EQ(CountChoiceRows(PriorityChoices), 5);
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(std::wstring(PriorityChoices[row].label), levels[row]);
    EXPECT_EQ(PriorityChoices[row].value, 2 - row);
  }
  EXPECT_EQ(PriorityChoices[5].label, nullptr);
  EXPECT_EQ(PriorityChoices[5].value, 0);
}

struct LookupCase {
  const SettingChoice* table;
  const wchar_t* label;
  int32_t expected;
};

TEST(SettingChoicesTest, LabelLookupIgnoresCaseAndFallsBackToTheTerminator) {
  const LookupCase cases[] = {
      {SampleRateChoices, L"62500", 62500}, {SampleRateChoices, L"22050", 22050}, {SampleRateChoices, L"32000", 22050},
      {SampleRateChoices, L"", 22050},      {SampleRateChoices, nullptr, 22050},  {SampleRateChoices, L"96000 ", 22050},
      {SampleRateChoices, L"9600", 22050},  {PriorityChoices, L"Highest", 2},     {PriorityChoices, L"HIGHER", 1},
      {PriorityChoices, L"lowest", -2},     {PriorityChoices, L"lOwEr", -1},      {PriorityChoices, L"Normal", 0},
      {PriorityChoices, L"High", 0},        {PriorityChoices, L"Highestt", 0},    {PriorityChoices, L"", 0},
  };
  for (const LookupCase& c : cases) {
    EXPECT_EQ(LookUpChoiceLabel(c.table, c.label), c.expected)
        << (c.label ? std::string(c.label, c.label + wcslen(c.label)) : "(null)");
  }
}

TEST(SettingChoicesTest, ValueToRowTakesTheFirstMatchOrTheFallback) {
  EXPECT_EQ(FindChoiceRow(SampleRateChoices, 96000, kSampleRateFallbackRow), 0);
  EXPECT_EQ(FindChoiceRow(SampleRateChoices, 22050, kSampleRateFallbackRow), 5);
  EXPECT_EQ(FindChoiceRow(SampleRateChoices, 32000, kSampleRateFallbackRow), 0);
  EXPECT_EQ(FindChoiceRow(SampleRateChoices, 0, kSampleRateFallbackRow), 0);
  EXPECT_EQ(FindChoiceRow(PriorityChoices, -2, kPriorityFallbackRow), 4);
  EXPECT_EQ(FindChoiceRow(PriorityChoices, 2, kPriorityFallbackRow), 0);
  EXPECT_EQ(FindChoiceRow(PriorityChoices, 50, kPriorityFallbackRow), 2);
  EXPECT_EQ(SampleRateChoices[kSampleRateFallbackRow].value, 96000);
  EXPECT_EQ(PriorityChoices[kPriorityFallbackRow].value, 0);
}

struct NumberCase {
  const wchar_t* text;
  int32_t expected;
};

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
  EXPECT_EQ(ReadSettingNumber(nullptr), 0);
}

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
