// The start of a song in the driver, call by call, as the plug-in makes it: start
// (rate, buffers, ROMEO), total volume, the PCM8 flag, then the length measured,
// the song played, the channel mask applied. The plug-in calls the driver library
// through its binding, quellon-render calls the engine on an instance of its own;
// both go through this one sequence. No Windows API.
#pragma once

#include <cstdint>

// The two buffers as the driver takes them (the bank's may be absent).
struct DriverBuffers {
  void* song;
  uint32_t songBufferBytes;  // the buffer's size, for MXDRV_Start
  uint32_t songDataLength;   // the song's bytes behind the header
  void* bank;                // null: no bank
  uint32_t bankBufferBytes;
  uint32_t bankDataLength;  // with the bank's header
};

// What a start takes from the settings.
struct SongStartSettings {
  int32_t sampleRate;
  int32_t pcmBufMs;
  int32_t lateMs;
  int32_t romeo;
  int32_t totalVolume;  // %
  int32_t pcm8;         // 0: one ADPCM voice; else eight PCM channels
  int32_t channelMask;  // bits 0-7 FM 1-8, bits 8-15 PCM 1-8; set = silent
};

// The driver calls, each getting `context` first.
struct SongStartCalls {
  void* context;
  // MXDRV_Start's arguments; true when the driver is ready.
  bool (*Start)(void* context, const SongStartSettings& settings, uint32_t songBufferBytes, uint32_t bankBufferBytes);
  void (*TotalVolume)(void* context, int volume);      // in the driver's scale (kTotalVolumeUnity = 100 %)
  volatile unsigned char* (*Pcm8Flag)(void* context);  // null when the driver has none
  // Measures the song before it plays; null when the caller measures it elsewhere.
  void (*Measure)(void* context, void* song, uint32_t songBytes, void* bank, uint32_t bankBytes);
  void (*Play)(void* context, void* song, uint32_t songBytes, void* bank, uint32_t bankBytes);
  void (*ChannelMask)(void* context, uint16_t mask);
};

// The total volume in % as the driver takes it (256 = 100 %), the fraction dropped.
int TotalVolumeInDriverScale(int32_t percent);

// The bytes of the song buffer the driver takes: the data behind the header.
uint32_t SongBufferBytes(uint32_t dataLength);

// Starts the loaded song; false (and nothing played) when the driver will not start.
bool StartSongInDriver(const SongStartCalls& calls, const SongStartSettings& settings, const DriverBuffers& buffers);
