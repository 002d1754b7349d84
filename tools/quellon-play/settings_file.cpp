#include "settings_file.h"

#include <windows.h>

#include "settings/setting_choices.h"

namespace {

// The value's text, or false when the key is not in the file.
bool ReadText(const std::wstring& path, const SettingKeyInfo& key, std::wstring& text) {
  // A default no file can hold tells a missing key from an empty value.
  static const wchar_t kMissing[] = L"\x1F";
  wchar_t buffer[1024] = {};
  GetPrivateProfileStringW(key.section, key.name, kMissing, buffer, 1024, path.c_str());
  text = buffer;
  return text != kMissing;
}

}  // namespace

const SettingKeyInfo& SettingKeyNamed(const wchar_t* name) {
  for (const SettingKeyInfo& key : kSettingKeys) {
    if (CompareStringOrdinal(key.name, -1, name, -1, TRUE) == CSTR_EQUAL) return key;
  }
  return kSettingKeys[0];
}

std::wstring SettingsFilePath(const std::wstring& pluginPath) {
  const size_t slash = pluginPath.find_last_of(L"\\/");
  return (slash == std::wstring::npos ? std::wstring(L".") : pluginPath.substr(0, slash)) + L"\\quellon.ini";
}

EffectiveSetting ReadEffectiveSetting(const std::wstring& path, const SettingKeyInfo& key) {
  EffectiveSetting setting;
  setting.key = &key;
  setting.inFile = ReadText(path, key, setting.fileText);
  if (key.kind == SettingKind::kNumber) {
    setting.number = static_cast<int32_t>(GetPrivateProfileIntW(key.section, key.name, key.defaultValue, path.c_str()));
    return setting;
  }
  // The plug-in's PDX folder: at most 259 characters, ending in a backslash; an
  // empty value is "\".
  setting.folder = setting.inFile ? setting.fileText.substr(0, 259) : kDefaultPdxFolder;
  if ((setting.folder.empty() || setting.folder.back() != L'\\') && setting.folder.size() < 259) {
    setting.folder += L'\\';
  }
  return setting;
}

std::vector<EffectiveSetting> ReadEffectiveSettings(const std::wstring& path) {
  std::vector<EffectiveSetting> settings;
  for (const SettingKeyInfo& key : kSettingKeys) settings.push_back(ReadEffectiveSetting(path, key));
  return settings;
}

std::wstring ReadPdxFolder(const std::wstring& path) {
  return ReadEffectiveSetting(path, SettingKeyNamed(L"PDX")).folder;
}

EndSettings ReadEndSettings(const std::wstring& path) {
  EndSettings settings;
  settings.sampleRate = ReadEffectiveSetting(path, SettingKeyNamed(L"SampleRate")).number;
  settings.qtime = ReadEffectiveSetting(path, SettingKeyNamed(L"Qtime")).number;
  settings.fadeTime = ReadEffectiveSetting(path, SettingKeyNamed(L"FadeTime")).number;
  return settings;
}

bool SampleRateOffered(int32_t rate) { return FindChoiceRow(SampleRateChoices, rate, -1) >= 0; }

std::wstring OfferedSampleRates() {
  const int rows = CountChoiceRows(SampleRateChoices);
  std::wstring text;
  for (int row = 0; row < rows; ++row) {
    if (row > 0) text += row + 1 == rows ? L" and " : L", ";
    text += SampleRateChoices[row].label;
  }
  return text;
}

bool WriteSettings(const std::wstring& path, const std::vector<SettingAssignment>& values, std::wstring& error) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error = L"cannot create it (error " + std::to_wstring(GetLastError()) + L")";
      return false;
    }
    static const unsigned char kByteOrderMark[2] = {0xFF, 0xFE};
    DWORD written = 0;
    const BOOL ok = WriteFile(file, kByteOrderMark, sizeof kByteOrderMark, &written, nullptr);
    CloseHandle(file);
    if (!ok) {
      error = L"cannot write it (error " + std::to_wstring(GetLastError()) + L")";
      return false;
    }
  }
  for (const SettingAssignment& assignment : values) {
    if (!WritePrivateProfileStringW(assignment.key->section, assignment.key->name, assignment.value.c_str(),
                                    path.c_str())) {
      error =
          L"cannot write " + std::wstring(assignment.key->name) + L" (error " + std::to_wstring(GetLastError()) + L")";
      return false;
    }
  }
  return true;
}
