// quellon-play settings: shows quellon.ini as the plug-in reads it, and writes
// KEY=VALUE settings the way the plug-in reads them.
#include <windows.h>

#include <string>
#include <vector>

#include "commands.h"
#include "console_text.h"
#include "display_path.h"
#include "file_io.h"
#include "player_session.h"
#include "settings_file.h"

namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A file that begins with the UTF-16 byte-order mark is read as UTF-16 from end
// to end; 8-bit lines appended to it (echo >> quellon.ini) read as other
// characters, and the plug-in never sees their settings.
bool HasEightBitLinesAfterUtf16Mark(const std::wstring& path) {
  const std::vector<uint8_t> bytes = ReadWholeFileOrEmpty(path);
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xFE) return false;
  const auto printable = [](unsigned char c) { return c >= 0x20 && c < 0x7F; };
  // In UTF-16 text of plain letters, every second byte is 0.
  if (printable(bytes[2]) && printable(bytes[3])) return true;
  for (size_t i = 2; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == '\n' && printable(bytes[i + 1])) return true;
  }
  return false;
}

// What the sheet keeps: its range, unless its rows leave gaps in that range.
std::wstring SheetRange(const SettingKeyInfo& key) {
  const int64_t span = static_cast<int64_t>(key.maximum) - key.minimum + 1;
  if (key.choices != nullptr && CountChoiceRows(key.choices) != span) return L"one of " + ChoiceLabels(key.choices);
  return std::to_wstring(key.minimum) + L" to " + std::to_wstring(key.maximum);
}

int ShowSettings(const std::wstring& path) {
  const bool exists = Exists(path);
  PrintOut(L"; " + DisplayPath(path) + (exists ? L"" : L" (no such file yet: every setting is its default)") + L"\n");
  if (exists && HasEightBitLinesAfterUtf16Mark(path)) {
    PrintError(L"warning: " + DisplayPath(path) + L" begins with a UTF-16 byte-order mark but holds 8-bit text: " +
               L"the plug-in does not read those lines (write settings with 'quellon-play settings KEY=VALUE')");
  }
  const wchar_t* section = L"";
  for (const EffectiveSetting& setting : ReadEffectiveSettings(path)) {
    if (std::wstring(setting.key->section) != section) {
      section = setting.key->section;
      PrintOut(L"[" + std::wstring(section) + L"]\n");
    }
    const bool number = setting.key->kind == SettingKind::kNumber;
    const std::wstring value = number ? std::to_wstring(setting.number) : DisplayPath(setting.folder);
    std::wstring note;
    if (!setting.inFile) {
      note = L" (default)";
    } else if (number && setting.fileText != value) {
      note = L" (the file says '" + setting.fileText + L"')";
    }
    PrintOut(std::wstring(setting.key->name) + L"=" + value + note + L"\n");
  }
  return kExitOk;
}

}  // namespace

int RunSettings(const CommandLine& line) {
  const std::wstring path = SettingsFilePath(ResolvePluginPath(line.pluginPath));
  if (line.assignments.empty()) return ShowSettings(path);

  std::vector<SettingAssignment> values = line.assignments;
  for (SettingAssignment& value : values) {
    if (value.key->kind == SettingKind::kFolder) value.value = WindowsPath(value.value);
  }
  std::wstring error;
  if (!WriteSettings(path, values, error)) {
    PrintError(L"cannot write '" + DisplayPath(path) + L"': " + error);
    return kExitFailed;
  }
  std::wstring written;
  for (const SettingAssignment& assignment : line.assignments) {
    written += L" " + std::wstring(assignment.key->name) + L"=" + assignment.value;
    if (assignment.key->kind != SettingKind::kNumber) continue;
    const int32_t value = std::stoi(assignment.value);
    if (!SheetKeeps(*assignment.key, value)) {
      PrintError(L"warning: " + std::wstring(assignment.key->name) + L"=" + assignment.value +
                 L" is outside what the settings sheet keeps (" + SheetRange(*assignment.key) +
                 L"); the plug-in uses it as it is");
    }
  }
  PrintErr(L"Wrote" + written + L" to " + DisplayPath(path) + L"\n");
  return kExitOk;
}
