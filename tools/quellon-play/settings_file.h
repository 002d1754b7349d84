// quellon.ini beside the plug-in, read and written as the plug-in reads it: through
// the private-profile functions, numbers with their defaults, the PDX folder with
// a backslash at its end, a new file as UTF-16LE text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "play_length.h"
#include "command_line.h"
#include "settings/setting_schema.h"

// quellon.ini in the plug-in's folder.
std::wstring SettingsFilePath(const std::wstring& pluginPath);

struct EffectiveSetting {
  const SettingKeyInfo* key = nullptr;
  bool inFile = false;    // false: the default applies
  std::wstring fileText;  // the value's text in the file
  int32_t number = 0;     // numbers: what the plug-in reads
  std::wstring folder;    // PDX: what the plug-in uses
};

// Every key, in the plug-in's order, as the plug-in would read the file at `path`.
std::vector<EffectiveSetting> ReadEffectiveSettings(const std::wstring& path);

// One key as the plug-in would read it.
EffectiveSetting ReadEffectiveSetting(const std::wstring& path, const SettingKeyInfo& key);

// The PDX folder as the plug-in uses it.
std::wstring ReadPdxFolder(const std::wstring& path);

// The settings that decide when a song ends.
EndSettings ReadEndSettings(const std::wstring& path);

// The labels of a choice table: "96000, 88200, 62500, 48000, 44100 and 22050".
std::wstring ChoiceLabels(const SettingChoice* table);

// Writes the values (creating the file as UTF-16LE when it does not exist, as the
// plug-in does, so the private-profile functions write UTF-16 too). Returns false
// with a reason in `error`.
bool WriteSettings(const std::wstring& path, const std::vector<SettingAssignment>& values, std::wstring& error);
