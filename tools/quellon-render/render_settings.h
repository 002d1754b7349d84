// The settings a render takes, with the plug-in's meaning and defaults, but for the
// rate.
#pragma once

#include <cstdint>
#include <filesystem>

#include "settings/setting_schema.h"

// quellon-render's rate unless --rate says otherwise: files are kept, so they get
// the whole band of the FM sound (the plug-in's 22050 Hz drops all above 11 kHz).
constexpr int32_t kRenderDefaultRateHz = 44100;

struct RenderSettings {
  int32_t sampleRate = kRenderDefaultRateHz;                      // Hz
  int32_t loops = SettingDefault(SettingId::kLoop);               // loops played before the fade
  int32_t maxMinutes = SettingDefault(SettingId::kQtime);         // the fade starts after this time anyway
  int32_t fadeTime = SettingDefault(SettingId::kFadeTime);        // the fade's speed: 256 ms × (fadeTime + 1)
  int32_t totalVolume = SettingDefault(SettingId::kTotalVolume);  // %
  int32_t pcm8 = SettingDefault(SettingId::kPcm8);                // 1: eight PCM channels for sixteen-track songs
  int32_t channelMask = 0;                                        // bits 0-7 FM 1-8, bits 8-15 PCM 1-8; set = silent
  std::filesystem::path pdxDirectory;                             // searched after the song's folder; empty: none
};
