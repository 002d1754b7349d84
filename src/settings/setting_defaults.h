// The settings' defaults: what the plug-in uses for a key its file does not hold.
// No Windows API: the native renderer starts from the same values.
#pragma once

#include <cstdint>

inline constexpr int32_t kDefaultSampleRate = 22050;
inline constexpr int32_t kDefaultPcmBuf = 5;
inline constexpr int32_t kDefaultLate = 500;
inline constexpr int32_t kDefaultPcm8 = 1;
// 50 is no thread priority level: the decode thread then keeps normal priority.
inline constexpr int32_t kDefaultPriority = 50;
inline constexpr int32_t kDefaultLoop = 3;
inline constexpr int32_t kDefaultQtime = 2;
inline constexpr int32_t kDefaultTotalVolume = 100;
inline constexpr int32_t kDefaultFadeTime = 19;
inline constexpr int32_t kDefaultAgc = 0;
inline constexpr int32_t kDefaultRomeo = 0;
inline constexpr int32_t kDefaultIgnoreError = 1;
inline constexpr int32_t kDefaultEnable = 1;
