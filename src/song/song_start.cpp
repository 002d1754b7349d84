/*
 * Starts a song through a table of driver calls, each given `calls.context`: Start first, and only
 * if it succeeds the total volume, the PCM8 flag, the optional measurement, play and the channel
 * mask, in that order.
 */
#include "song/song_start.h"

#include "mxdrv_contract.h"
#include "song/mdx_header.h"

// With a unity of 256, 50 gives 128.0 and 33 gives 84.48, cut to 84.
int TotalVolumeInDriverScale(int32_t percent) {
  return static_cast<int>(percent * static_cast<double>(kTotalVolumeUnity) / 100.0);
}

uint32_t SongBufferBytes(uint32_t dataLength) { return dataLength + static_cast<uint32_t>(kMdxDataOffset); }

bool StartSongInDriver(const SongStartCalls& calls, const SongStartSettings& settings, const DriverBuffers& buffers) {
  void* const context = calls.context;
  // A null bank passes 0 as its size here and to Measure and Play.
  const uint32_t bankBufferBytes = buffers.bank != nullptr ? buffers.bankBufferBytes : 0;
  if (!calls.Start(context, settings, buffers.songBufferBytes, bankBufferBytes)) return false;
  calls.TotalVolume(context, TotalVolumeInDriverScale(settings.totalVolume));
  if (volatile unsigned char* pcm8 = calls.Pcm8Flag(context)) *pcm8 = settings.pcm8 != 0 ? 1 : 0;
  const uint32_t bankBytes = buffers.bank != nullptr ? buffers.bankDataLength : 0;
  const uint32_t songBytes = SongBufferBytes(buffers.songDataLength);
  if (calls.Measure != nullptr) calls.Measure(context, buffers.song, songBytes, buffers.bank, bankBytes);
  calls.Play(context, buffers.song, songBytes, buffers.bank, bankBytes);
  calls.ChannelMask(context, static_cast<uint16_t>(settings.channelMask & 0xFFFF));
  return true;
}
