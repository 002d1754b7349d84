// The files a render writes: 16-bit stereo PCM as WAV (RF64 beyond what WAV can
// hold) or FLAC. The native build writes both through libsndfile; the Windows
// build writes WAV with the tools' WAV header and has no FLAC. Either way the file
// is written as OUTPUT.part and appears under its name only once complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "file_io.h"

enum class AudioFormat { kWav, kFlac };

struct AudioFile {
  OutputFile output;       // the staged file (libsndfile writes through it)
  void* writer = nullptr;  // the native build's libsndfile handle
  uint64_t lengthBytes = 0;
  uint64_t frames = 0;
  int sampleRate = 0;
};

bool AudioFormatAvailable(AudioFormat format);
inline const char* AudioFormatExtension(AudioFormat format) { return format == AudioFormat::kFlac ? ".flac" : ".wav"; }

// Starts writing `path` (as PATH.part). False with `error` set on failure. The
// record must stay where it is until it is closed or discarded.
bool OpenAudioFile(AudioFile& file, const std::filesystem::path& path, AudioFormat format, int sampleRate,
                   std::string& error);
bool WriteAudioFrames(AudioFile& file, const int16_t* frames, int frameCount);
// Completes the file and renames it into place, replacing a file there; on failure
// removes it and returns false with the system's reason in `error`.
bool CloseAudioFile(AudioFile& file, std::string& error);
// Abandons the file: nothing is left of it.
void DiscardAudioFile(AudioFile& file);
