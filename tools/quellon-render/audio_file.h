// The files a render writes: 16-bit stereo PCM as WAV (RF64 beyond what WAV can
// hold) or FLAC. The native build writes both through libsndfile; the Windows
// build writes WAV with quellon-play's header and has no FLAC.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

enum class AudioFormat { kWav, kFlac };

struct AudioFile {
  void* handle = nullptr;  // the writer's own
  uint64_t frames = 0;
  int sampleRate = 0;
};

bool AudioFormatAvailable(AudioFormat format);
inline const char* AudioFormatExtension(AudioFormat format) { return format == AudioFormat::kFlac ? ".flac" : ".wav"; }

// Creates `path` (replacing a file there). False with `error` set on failure.
bool OpenAudioFile(AudioFile& file, const std::filesystem::path& path, AudioFormat format, int sampleRate,
                   std::string& error);
bool WriteAudioFrames(AudioFile& file, const int16_t* frames, int frameCount);
// Completes and closes the file; false with `error` set when that fails.
bool CloseAudioFile(AudioFile& file, std::string& error);
