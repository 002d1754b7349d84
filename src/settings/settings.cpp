#include "settings/settings.h"

#include <windows.h>

#include <cwchar>

#include "driver/driver_api.h"
#include "settings/setting_defaults.h"

SettingsRecord Settings{};

const SettingKey kSwitchKeys[13] = {
    {L"SampleRate", &SettingsRecord::SampleRate, kDefaultSampleRate},
    {L"PCMBuf", &SettingsRecord::PCMBuf, kDefaultPcmBuf},
    {L"Late", &SettingsRecord::Late, kDefaultLate},
    {L"PCM8", &SettingsRecord::PCM8, kDefaultPcm8},
    {L"Priority", &SettingsRecord::Priority, kDefaultPriority},
    {L"Loop", &SettingsRecord::Loop, kDefaultLoop},
    {L"Qtime", &SettingsRecord::Qtime, kDefaultQtime},
    {L"TotalVolume", &SettingsRecord::TotalVolume, kDefaultTotalVolume},
    {L"FadeTime", &SettingsRecord::FadeTime, kDefaultFadeTime},
    {L"AGC", &SettingsRecord::AGC, kDefaultAgc},
    {L"ROMEO", &SettingsRecord::ROMEO, kDefaultRomeo},
    {L"IgnoreError", &SettingsRecord::IgnoreError, kDefaultIgnoreError},
    {L"Enable", &SettingsRecord::Enable, kDefaultEnable},
};

static constexpr const wchar_t* kSwitchSection = L"Switch";
static constexpr const wchar_t* kPathSection = L"Path";
static constexpr const wchar_t* kPdxKey = L"PDX";
static constexpr const wchar_t* kDefaultPdxDirectory = L"c:\\";

// An empty UTF-16LE text file: the private-profile functions keep writing a file
// in the encoding they find, so this makes every later write UTF-16LE. Written
// beside it under a name of this process's and moved into place whole, so that
// another player starting at the same moment never reads or writes a file that
// is still empty or held open; when that one's file came first, it stays.
static void CreateEmptyUtf16File(const wchar_t* path) {
  wchar_t staged[MAX_PATH + 32];
  if (wsprintfW(staged, L"%s.%lu.new", path, GetCurrentProcessId()) <= 0) return;
  HANDLE file = CreateFileW(staged, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  static const unsigned char kByteOrderMark[2] = {0xFF, 0xFE};
  DWORD written = 0;
  const BOOL ok = WriteFile(file, kByteOrderMark, sizeof kByteOrderMark, &written, nullptr);
  CloseHandle(file);
  if (!ok || MoveFileExW(staged, path, MOVEFILE_WRITE_THROUGH) == 0) DeleteFileW(staged);
}

void SetPdxDirectory(const wchar_t* directory, const wchar_t* emptyAs) {
  constexpr size_t kCapacity = sizeof Settings.PdxDirectory / sizeof Settings.PdxDirectory[0];
  const wchar_t* source = (directory != nullptr && directory[0] != L'\0') ? directory : emptyAs;
  size_t length = 0;
  while (length < kCapacity - 1 && source[length] != L'\0') {
    Settings.PdxDirectory[length] = source[length];
    ++length;
  }
  if (length > 0 && Settings.PdxDirectory[length - 1] != L'\\' && length < kCapacity - 1) {
    Settings.PdxDirectory[length++] = L'\\';
  }
  Settings.PdxDirectory[length] = L'\0';
}

void LoadSettings(const wchar_t* path) {
  wchar_t* const file = Settings.SettingsPath;
  wcsncpy(file, path, 259);
  file[259] = L'\0';

  // Without a path (the DLL's own path did not fit) the defaults apply and nothing
  // is read or written: a bare or empty name would reach the Windows directory.
  const bool haveFile = file[0] != L'\0';
  if (haveFile && GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES) CreateEmptyUtf16File(file);

  Settings.SettingsDirty = 0;
  for (const SettingKey& key : kSwitchKeys) {
    // The reader returns the value as unsigned; the cast restores negative values.
    const auto value =
        haveFile ? static_cast<int32_t>(GetPrivateProfileIntW(kSwitchSection, key.name, key.defaultValue, file))
                 : key.defaultValue;
    (Settings.*key.field).store(value);
  }

  wchar_t directory[260] = {};
  if (haveFile) {
    GetPrivateProfileStringW(kPathSection, kPdxKey, kDefaultPdxDirectory, directory, 260, file);
  } else {
    wcscpy(directory, kDefaultPdxDirectory);
  }
  // An empty value counts as not ending in a backslash, and so becomes "\".
  SetPdxDirectory(directory[0] != L'\0' ? directory : L"\\", L"\\");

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
  for (const SettingKey& key : kSwitchKeys) {
    WriteSettingInt(kSwitchSection, key.name, (Settings.*key.field).load(), file);
  }
  WritePrivateProfileStringW(kPathSection, kPdxKey, Settings.PdxDirectory, file);
}

void ApplyChannelMask(int32_t mask) { WriteChannelMaskWord(static_cast<uint16_t>(mask & 0xFFFF)); }
