// The settings schema: every program finds a key by its name here, so a name that
// is no key must be refused, never read as another key.
#include <gtest/gtest.h>

#include <string>

#include "settings/setting_schema.h"

namespace {

TEST(SettingSchemaTest, NamesFindTheirKeyIgnoringCaseAndUnknownNamesFindNone) {
  struct Case {
    const wchar_t* name;
    const wchar_t* found;  // null: no key
  };
  const Case cases[] = {
      {L"SampleRate", L"SampleRate"}, {L"samplerate", L"SampleRate"},
      {L"QTIME", L"Qtime"},           {L"pdx", L"PDX"},
      {L"Enable", L"Enable"},         {L"Sample", nullptr},
      {L"SampleRate ", nullptr},      {L"", nullptr},
      {L"Volume", nullptr},           {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const SettingKeyInfo* key = FindSettingKey(c.name);
    const std::wstring shown = c.name != nullptr ? c.name : L"(null)";
    if (c.found == nullptr) {
      EXPECT_EQ(key, nullptr) << std::string(shown.begin(), shown.end());
    } else {
      ASSERT_NE(key, nullptr) << std::string(shown.begin(), shown.end());
      EXPECT_EQ(std::wstring(key->name), c.found);
    }
  }
}

TEST(SettingSchemaTest, TheSheetKeepsItsRowsOrItsRange) {
  EXPECT_TRUE(SheetKeeps(SettingKey(SettingId::kSampleRate), 62500));
  EXPECT_FALSE(SheetKeeps(SettingKey(SettingId::kSampleRate), 32000));  // inside the span, yet no row
  EXPECT_TRUE(SheetKeeps(SettingKey(SettingId::kPriority), -2));
  EXPECT_FALSE(SheetKeeps(SettingKey(SettingId::kPriority), 50));
  EXPECT_TRUE(SheetKeeps(SettingKey(SettingId::kLoop), 99));
  EXPECT_FALSE(SheetKeeps(SettingKey(SettingId::kLoop), 0));
}

}  // namespace
