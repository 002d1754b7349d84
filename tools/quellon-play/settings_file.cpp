/*
 * Reads and writes quellon.ini through the Windows private-profile functions and builds one
 * EffectiveSetting per key. ReadText tells whether a key is present and keeps its text, a number
 * comes from GetPrivateProfileIntW with the key's default, and the folder comes from MakePdxFolder
 * over the file's text or the default. ReadEffectiveSettings, ReadPdxFolder and ReadEndSettings
 * all go through ReadEffectiveSetting. WriteSettings creates a missing file as UTF-16 first, then
 * writes the assignments in order.
 */
#include "settings_file.h"

#include <windows.h>

#include "console_text.h"
#include "file_io.h"
#include "settings/setting_choices.h"
#include "settings/utf16_file.h"

namespace {

// The value's text, or false when the key is not in the file.
bool ReadText(const std::wstring& path, const SettingKeyInfo& key, std::wstring& text) {
  // A default no file can hold tells a missing key from an empty value.
  static const wchar_t kMissing[] = L"\x1F";
  // A value longer than 1023 characters comes back cut to fit this buffer, so fileText then holds
  // only its start.
  wchar_t buffer[1024] = {};
  GetPrivateProfileStringW(key.section, key.name, kMissing, buffer, 1024, path.c_str());
  text = buffer;
  return text != kMissing;
}

}  // namespace

// Example: "C:\Tools\plugin.dll" gives "C:\Tools\quellon.ini"; a bare "plugin.dll" with no slash
// gives ".\quellon.ini".
std::wstring SettingsFilePath(const std::wstring& pluginPath) {
  const size_t slash = pluginPath.find_last_of(L"\\/");
  return (slash == std::wstring::npos ? std::wstring(L".") : pluginPath.substr(0, slash)) + L"\\quellon.ini";
}

EffectiveSetting ReadEffectiveSetting(const std::wstring& path, const SettingKeyInfo& key) {
  EffectiveSetting setting;
  setting.key = &key;
  setting.inFile = ReadText(path, key, setting.fileText);
  if (key.kind == SettingKind::kNumber) {
    // The number comes from a separate read, so it can differ from fileText; ShowSettings prints
    // the file's text beside it when they differ.
    setting.number = static_cast<int32_t>(GetPrivateProfileIntW(key.section, key.name, key.defaultValue, path.c_str()));
    return setting;
  }
  wchar_t folder[kPdxFolderUnits];
  // A missing key takes kDefaultPdxFolder, but a key present with an empty value passes the empty
  // text on, not the default.
  MakePdxFolder(setting.inFile ? setting.fileText.c_str() : kDefaultPdxFolder, folder);
  setting.folder = folder;
  return setting;
}

std::vector<EffectiveSetting> ReadEffectiveSettings(const std::wstring& path) {
  std::vector<EffectiveSetting> settings;
  // The result follows the order of kSettingKeys, which ShowSettings relies on to print a section
  // header each time the section changes.
  for (const SettingKeyInfo& key : kSettingKeys) settings.push_back(ReadEffectiveSetting(path, key));
  return settings;
}

std::wstring ReadPdxFolder(const std::wstring& path) {
  return ReadEffectiveSetting(path, SettingKey(SettingId::kPdx)).folder;
}

EndSettings ReadEndSettings(const std::wstring& path) {
  EndSettings settings;
  settings.sampleRate = ReadEffectiveSetting(path, SettingKey(SettingId::kSampleRate)).number;
  settings.qtime = ReadEffectiveSetting(path, SettingKey(SettingId::kQtime)).number;
  settings.fadeTime = ReadEffectiveSetting(path, SettingKey(SettingId::kFadeTime)).number;
  return settings;
}

std::wstring ChoiceLabels(const SettingChoice* table) {
  const int rows = CountChoiceRows(table);
  std::wstring text;
  for (int row = 0; row < rows; ++row) {
    // Example: labels a, b, c give "a, b and c"; one row gives its label alone; no rows give an
    // empty text.
    if (row > 0) text += row + 1 == rows ? L" and " : L", ";
    text += table[row].label;
  }
  return text;
}

bool WriteSettings(const std::wstring& path, const std::vector<SettingAssignment>& values, std::wstring& error) {
  // Only a missing file is created; an existing file keeps its encoding, whatever it is.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const Utf16FileResult created = CreateUtf16TextFile(path.c_str());
    if (created != Utf16FileResult::kCreated) {
      error = std::wstring(created == Utf16FileResult::kCannotCreate ? L"cannot create it" : L"cannot write it") +
              L": " + FromUtf8(WindowsReason(GetLastError()));
      return false;
    }
  }
  // Stops at the first key that fails; the keys before it stay written.
  for (const SettingAssignment& assignment : values) {
    if (!WritePrivateProfileStringW(assignment.key->section, assignment.key->name, assignment.value.c_str(),
                                    path.c_str())) {
      error = L"cannot write " + std::wstring(assignment.key->name) + L": " + FromUtf8(WindowsReason(GetLastError()));
      return false;
    }
  }
  return true;
}
