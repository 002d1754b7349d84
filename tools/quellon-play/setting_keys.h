// The keys of quellon.ini as quellon-play shows and writes them: section, unit,
// the default the plug-in reads when a key is missing, and the range the plug-in's
// settings sheet keeps (the plug-in itself uses any value it reads). Needs no
// Windows API.
#pragma once

#include <cstdint>
#include <string>

#include "settings/setting_defaults.h"

enum class SettingKind { kNumber, kFolder };

struct SettingKeyInfo {
  const wchar_t* name;
  const wchar_t* section;
  SettingKind kind;
  int32_t defaultValue;  // numbers
  int32_t minimum;       // the sheet's range
  int32_t maximum;
  const wchar_t* unit;
};

inline constexpr const wchar_t* kSwitchSection = L"Switch";
inline constexpr const wchar_t* kPathSection = L"Path";
inline constexpr const wchar_t* kDefaultPdxFolder = L"c:\\";

// In the order the plug-in reads and writes them.
inline constexpr SettingKeyInfo kSettingKeys[] = {
    {L"SampleRate", kSwitchSection, SettingKind::kNumber, kDefaultSampleRate, 22050, 96000, L"Hz"},
    {L"PCMBuf", kSwitchSection, SettingKind::kNumber, kDefaultPcmBuf, 1, 200, L"ms"},
    {L"Late", kSwitchSection, SettingKind::kNumber, kDefaultLate, 1, 500, L"ms"},
    {L"PCM8", kSwitchSection, SettingKind::kNumber, kDefaultPcm8, 0, 1, L"0/1"},
    {L"Priority", kSwitchSection, SettingKind::kNumber, kDefaultPriority, -2, 2, L"thread priority level"},
    {L"Loop", kSwitchSection, SettingKind::kNumber, kDefaultLoop, 1, 99, L"loops"},
    {L"Qtime", kSwitchSection, SettingKind::kNumber, kDefaultQtime, 1, 60, L"minutes"},
    {L"TotalVolume", kSwitchSection, SettingKind::kNumber, kDefaultTotalVolume, 50, 300, L"%"},
    {L"FadeTime", kSwitchSection, SettingKind::kNumber, kDefaultFadeTime, 0, 50, L"fade speed"},
    {L"AGC", kSwitchSection, SettingKind::kNumber, kDefaultAgc, 0, 1, L"0/1"},
    {L"ROMEO", kSwitchSection, SettingKind::kNumber, kDefaultRomeo, 0, 1, L"0/1"},
    {L"IgnoreError", kSwitchSection, SettingKind::kNumber, kDefaultIgnoreError, 0, 1, L"0/1"},
    {L"Enable", kSwitchSection, SettingKind::kNumber, kDefaultEnable, 0, 1, L"0/1"},
    {L"PDX", kPathSection, SettingKind::kFolder, 0, 0, 0, L"folder"},
};
inline constexpr int kSettingKeyCount = sizeof kSettingKeys / sizeof kSettingKeys[0];

// One KEY=VALUE of the command line, checked.
struct SettingAssignment {
  const SettingKeyInfo* key = nullptr;
  std::wstring value;  // numbers as plain decimal text, as the plug-in writes them
};
