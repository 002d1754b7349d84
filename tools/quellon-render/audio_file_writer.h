// The writers behind audio_file.h, one per format, as function tables: WAV with
// the tools' own header (every build), FLAC through libFLAC (native builds).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "audio_file.h"

struct AudioFileWriter {
  // Creates PATH.part and starts the file; false with `error` set.
  bool (*Open)(AudioFile& file, const std::filesystem::path& path, int sampleRate, const AudioTags& tags,
               std::string& error);
  bool (*Write)(AudioFile& file, const int16_t* frames, int frameCount);
  // Completes the file and renames it into place; on failure removes it.
  bool (*Close)(AudioFile& file, std::string& error);
  void (*Discard)(AudioFile& file);
};

extern const AudioFileWriter kWavFileWriter;
#if defined(QUELLON_RENDER_FLAC)
extern const AudioFileWriter kFlacFileWriter;
#endif
