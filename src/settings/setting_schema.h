// The plug-in's settings as quellon.ini holds them: for every key its name,
// section, kind, default, the range the settings sheet keeps and its unit. The
// store, the sheet, quellon-play and quellon-render all read this one table, so
// adding a setting is one row here (and a field where a program keeps it).
// No Windows API: the native renderer takes its defaults from here too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/setting_choices.h"

enum class SettingKind { kNumber, kFolder };

// The keys, in the order the plug-in reads and writes them.
enum class SettingId {
  kSampleRate,
  kPcmBuf,
  kLate,
  kPcm8,
  kPriority,
  kLoop,
  kQtime,
  kTotalVolume,
  kFadeTime,
  kAgc,
  kRomeo,
  kIgnoreError,
  kEnable,
  kPdx,
};

struct SettingKeyInfo {
  SettingId id;
  const wchar_t* name;     // the INI key, as the plug-in writes it
  const wchar_t* section;  // the INI section
  SettingKind kind;
  int32_t defaultValue;  // numbers: what a key missing from the file reads as
  int32_t minimum;       // numbers: the range the sheet keeps (the plug-in uses any value it reads)
  int32_t maximum;
  const SettingChoice* choices;  // the sheet's combo-box rows, or null
  const wchar_t* unit;
};

inline constexpr const wchar_t* kSwitchSection = L"Switch";
inline constexpr const wchar_t* kPathSection = L"Path";
// The PDX folder a file without the key gives.
inline constexpr const wchar_t* kDefaultPdxFolder = L"c:\\";
// Room for the PDX folder, its NUL included; longer text is cut to 259 characters.
inline constexpr size_t kPdxFolderUnits = 260;

inline constexpr SettingKeyInfo kSettingKeys[] = {
    {SettingId::kSampleRate, L"SampleRate", kSwitchSection, SettingKind::kNumber, 22050, 22050, 96000,
     kSampleRateChoices, L"Hz"},
    {SettingId::kPcmBuf, L"PCMBuf", kSwitchSection, SettingKind::kNumber, 5, 1, 200, nullptr, L"ms"},
    {SettingId::kLate, L"Late", kSwitchSection, SettingKind::kNumber, 500, 1, 500, nullptr, L"ms"},
    {SettingId::kPcm8, L"PCM8", kSwitchSection, SettingKind::kNumber, 1, 0, 1, nullptr, L"0/1"},
    // 50 is no thread priority level: the decode thread then keeps normal priority.
    {SettingId::kPriority, L"Priority", kSwitchSection, SettingKind::kNumber, 50, -2, 2, kPriorityChoices,
     L"thread priority level"},
    {SettingId::kLoop, L"Loop", kSwitchSection, SettingKind::kNumber, 3, 1, 99, nullptr, L"loops"},
    {SettingId::kQtime, L"Qtime", kSwitchSection, SettingKind::kNumber, 2, 1, 60, nullptr, L"minutes"},
    {SettingId::kTotalVolume, L"TotalVolume", kSwitchSection, SettingKind::kNumber, 100, 50, 300, nullptr, L"%"},
    {SettingId::kFadeTime, L"FadeTime", kSwitchSection, SettingKind::kNumber, 19, 0, 50, nullptr, L"fade speed"},
    {SettingId::kAgc, L"AGC", kSwitchSection, SettingKind::kNumber, 0, 0, 1, nullptr, L"0/1"},
    {SettingId::kRomeo, L"ROMEO", kSwitchSection, SettingKind::kNumber, 0, 0, 1, nullptr, L"0/1"},
    {SettingId::kIgnoreError, L"IgnoreError", kSwitchSection, SettingKind::kNumber, 1, 0, 1, nullptr, L"0/1"},
    {SettingId::kEnable, L"Enable", kSwitchSection, SettingKind::kNumber, 1, 0, 1, nullptr, L"0/1"},
    {SettingId::kPdx, L"PDX", kPathSection, SettingKind::kFolder, 0, 0, 0, nullptr, L"folder"},
};
inline constexpr int kSettingKeyCount = sizeof kSettingKeys / sizeof kSettingKeys[0];

// ---- Looking keys up -------------------------------------------------------------

// The key `id` names.
constexpr const SettingKeyInfo& SettingKey(SettingId id) { return kSettingKeys[static_cast<int>(id)]; }

// What the plug-in reads for the numeric key `id` when its file does not hold it.
constexpr int32_t SettingDefault(SettingId id) { return SettingKey(id).defaultValue; }

// The key of that name, ignoring ASCII case as the settings file compares keys;
// null for a name that is no key (never a stand-in).
const SettingKeyInfo* FindSettingKey(const wchar_t* name);

// ---- Rules -------------------------------------------------------------------------

// True when the sheet keeps `value` for the numeric key: one of its combo-box rows
// when it has them, else within its range.
bool SheetKeeps(const SettingKeyInfo& key, int32_t value);

// The PDX folder as the plug-in uses it, into `folder`: at most 259 characters of
// `text`, then a backslash when it does not end in one and there is room (a
// 259-character text stays as it is: cutting it would name another folder).
// Empty text becomes "\".
void MakePdxFolder(const wchar_t* text, wchar_t (&folder)[kPdxFolderUnits]);

static_assert(kSettingKeyCount == static_cast<int>(SettingId::kPdx) + 1, "one row per key");
