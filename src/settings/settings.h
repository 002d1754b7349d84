// The plug-in's settings: one record filled from "quellon.ini" beside the DLL at
// Init and written back at Quit when the configuration sheet was confirmed.
// Below the song loader and the host, above only the driver binding.
#pragma once

#include <atomic>
#include <cstdint>

#include "settings/setting_schema.h"

// The settings and where they are kept; one instance, Settings, for the DLL's life.
// Written by LoadSettings (Init, main thread) and by the configuration sheet's
// pages (main thread). Read by the song loader and Play (main thread) and, for
// Loop, Qtime and FadeTime, by the decode thread while a song plays.
// Every numeric field is a 32-bit signed integer; those that the decode thread may
// read while the sheet writes them are single atomic values.
struct SettingsRecord {
  std::atomic<int32_t> SampleRate;
  std::atomic<int32_t> PCMBuf;
  std::atomic<int32_t> Late;
  std::atomic<int32_t> PCM8;
  std::atomic<int32_t> Priority;
  std::atomic<int32_t> Loop;
  std::atomic<int32_t> Qtime;
  std::atomic<int32_t> TotalVolume;
  std::atomic<int32_t> FadeTime;
  std::atomic<int32_t> AGC;
  std::atomic<int32_t> ROMEO;
  std::atomic<int32_t> IgnoreError;
  std::atomic<int32_t> Enable;
  // Where the song loader looks for PDX banks; ends in a backslash once loaded.
  wchar_t PdxDirectory[kPdxFolderUnits];
  // Bits 0-7 FM channels 1-8, bits 8-15 PCM channels 1-8; set = silent. Never saved.
  // Written by the channel-mask page, read by the loader (main thread only).
  int32_t ChannelMask;
  // 1 once the configuration sheet has been confirmed; SaveSettings writes only then.
  int32_t SettingsDirty;
  // The settings file's full path as LoadSettings received it; empty: no file.
  wchar_t SettingsPath[260];
};

extern SettingsRecord Settings;

// Reads the file at `path` (creating it as an empty UTF-16LE file when missing)
// and resets the channel mask. Call once, from Init, before anything reads the
// record; the host then sets its file-type list by Enable.
void LoadSettings(const wchar_t* path);

// Writes all keys when Settings.SettingsDirty is 1; otherwise does nothing. Call once, from Quit.
void SaveSettings();

// Writes `value` as signed decimal text to `key` of `section`.
void WriteSettingInt(const wchar_t* section, const wchar_t* key, int32_t value, const wchar_t* path);

// Writes the low 16 bits of `mask` into the driver's channel-mask word; nothing
// without a driver work area.
void ApplyChannelMask(int32_t mask);

// Copies `directory` (at most 259 characters are taken) into PdxDirectory and
// makes it end in a backslash; an empty text becomes `emptyAs`. A 259-character
// text without one stays as it is: cutting it would name another folder, and no
// PDX path built on it fits the loader's buffer anyway.
void SetPdxDirectory(const wchar_t* directory, const wchar_t* emptyAs);
