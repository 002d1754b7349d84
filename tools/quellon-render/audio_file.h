// The files a render writes: 16-bit stereo PCM as WAV or FLAC. WAV is written with
// the tools' own header in its plain layout (format tag 1, the standard 44 bytes
// that every reader takes; RF64 only past 4 GiB), FLAC through libFLAC (native
// builds only). Either way the file is written as OUTPUT.part and appears under its name
// only once complete, and carries the song's tags: FLAC as Vorbis comments (TITLE,
// COMMENT, ENCODER), WAV as a LIST/INFO chunk after the audio (INAM, ICMT, ISFT).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "file_io.h"

// kVgm is no audio: the song's chip writes as a VGM log (song_vgm.h), which no
// AudioFileWriter writes.
enum class AudioFormat { kWav, kFlac, kVgm };

struct AudioFileWriter;

// What a file says about its song, in UTF-8; empty texts are left out.
struct AudioTags {
  std::string title;    // the song's title
  std::string comment;  // the song's file name
  std::string encoder;  // the program and its version
};

struct AudioFile {
  OutputFile output;                        // the staged file (libFLAC writes through it too)
  const AudioFileWriter* writer = nullptr;  // the format's writer, set by OpenAudioFile
  void* encoder = nullptr;                  // the FLAC writer's encoder
  std::vector<uint8_t> trailer;             // chunks after the audio (WAV's tags)
  std::vector<int16_t> pending;             // WAV: frames not yet written, written in large pieces
  uint64_t frames = 0;
  int sampleRate = 0;
};

bool AudioFormatAvailable(AudioFormat format);
inline const char* AudioFormatExtension(AudioFormat format) {
  return format == AudioFormat::kFlac ? ".flac" : format == AudioFormat::kVgm ? ".vgm" : ".wav";
}

// Starts writing `path` (as PATH.part). False with `error` set on failure. The
// record must stay where it is until it is closed or discarded.
bool OpenAudioFile(AudioFile& file, const std::filesystem::path& path, AudioFormat format, int sampleRate,
                   const AudioTags& tags, std::string& error);
bool WriteAudioFrames(AudioFile& file, const int16_t* frames, int frameCount);
// Completes the file and renames it into place, replacing a file there; on failure
// removes it and returns false with the system's reason in `error`.
bool CloseAudioFile(AudioFile& file, std::string& error);
// Abandons the file: nothing is left of it.
void DiscardAudioFile(AudioFile& file);
