#include "settings/settings.h"

#include <windows.h>

#include <cwchar>

#include "driver/driver_api.h"
#include "settings/setting_schema.h"
#include "settings/utf16_file.h"

SettingsRecord Settings{};

namespace {

// The record's field of a numeric key; null for the PDX folder, kept as text.
std::atomic<int32_t> SettingsRecord::*FieldOf(SettingId id) {
  switch (id) {
    case SettingId::kSampleRate: return &SettingsRecord::SampleRate;
    case SettingId::kPcmBuf: return &SettingsRecord::PCMBuf;
    case SettingId::kLate: return &SettingsRecord::Late;
    case SettingId::kPcm8: return &SettingsRecord::PCM8;
    case SettingId::kPriority: return &SettingsRecord::Priority;
    case SettingId::kLoop: return &SettingsRecord::Loop;
    case SettingId::kQtime: return &SettingsRecord::Qtime;
    case SettingId::kTotalVolume: return &SettingsRecord::TotalVolume;
    case SettingId::kFadeTime: return &SettingsRecord::FadeTime;
    case SettingId::kAgc: return &SettingsRecord::AGC;
    case SettingId::kRomeo: return &SettingsRecord::ROMEO;
    case SettingId::kIgnoreError: return &SettingsRecord::IgnoreError;
    case SettingId::kEnable: return &SettingsRecord::Enable;
    case SettingId::kPdx: return nullptr;
  }
  return nullptr;
}

}  // namespace

void SetPdxDirectory(const wchar_t* directory, const wchar_t* emptyAs) {
  MakePdxFolder((directory != nullptr && directory[0] != L'\0') ? directory : emptyAs, Settings.PdxDirectory);
}

void LoadSettings(const wchar_t* path) {
  wchar_t* const file = Settings.SettingsPath;
  wcsncpy(file, path, 259);
  file[259] = L'\0';

  // Without a path (the DLL's own path did not fit) the defaults apply and nothing
  // is read or written: a bare or empty name would reach the Windows directory.
  const bool haveFile = file[0] != L'\0';
  // The private-profile functions keep writing a file in the encoding they find,
  // so a new file made UTF-16LE keeps every later write UTF-16LE.
  if (haveFile && GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES) CreateUtf16TextFile(file);

  Settings.SettingsDirty = 0;
  for (const SettingKeyInfo& key : kSettingKeys) {
    if (key.kind != SettingKind::kNumber) continue;
    // The reader returns the value as unsigned; the cast restores negative values.
    const auto value = haveFile
                           ? static_cast<int32_t>(GetPrivateProfileIntW(key.section, key.name, key.defaultValue, file))
                           : key.defaultValue;
    (Settings.*FieldOf(key.id)).store(value);
  }

  const SettingKeyInfo& pdx = SettingKey(SettingId::kPdx);
  wchar_t directory[kPdxFolderUnits] = {};
  if (haveFile) {
    GetPrivateProfileStringW(pdx.section, pdx.name, kDefaultPdxFolder, directory, kPdxFolderUnits, file);
  } else {
    wcscpy(directory, kDefaultPdxFolder);
  }
  MakePdxFolder(directory, Settings.PdxDirectory);

  Settings.ChannelMask = 0;
}

void WriteSettingInt(const wchar_t* section, const wchar_t* key, int32_t value, const wchar_t* path) {
  wchar_t text[16];
  wsprintfW(text, L"%d", value);
  WritePrivateProfileStringW(section, key, text, path);
}

void SaveSettings() {
  const wchar_t* const file = Settings.SettingsPath;
  if (Settings.SettingsDirty == 0 || file[0] == L'\0') return;
  for (const SettingKeyInfo& key : kSettingKeys) {
    if (key.kind == SettingKind::kNumber) {
      WriteSettingInt(key.section, key.name, (Settings.*FieldOf(key.id)).load(), file);
    } else {
      WritePrivateProfileStringW(key.section, key.name, Settings.PdxDirectory, file);
    }
  }
}

void ApplyChannelMask(int32_t mask) { WriteChannelMaskWord(static_cast<uint16_t>(mask & 0xFFFF)); }
