// FLAC through libsndfile, written through the staged output.
#include <sndfile.h>

#include <algorithm>

#include "audio_file_writer.h"

namespace {

SNDFILE* Sound(const AudioFile& file) { return static_cast<SNDFILE*>(file.sound); }

// libsndfile writes through the staged output, so a failed write keeps the
// system's reason (libsndfile itself would only say "System error.").
sf_count_t Length(void* user) { return static_cast<sf_count_t>(static_cast<AudioFile*>(user)->lengthBytes); }

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
  auto* file = static_cast<AudioFile*>(user);
  const int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(file->output.position)
                       : whence == SEEK_END ? static_cast<int64_t>(file->lengthBytes)
                                            : 0;
  if (base + offset < 0) return -1;
  file->output.position = static_cast<uint64_t>(base + offset);
  return static_cast<sf_count_t>(file->output.position);
}

sf_count_t Read(void* bytes, sf_count_t count, void* user) {
  auto* file = static_cast<AudioFile*>(user);
  const int64_t read = ReadOutputAt(file->output, file->output.position, bytes, static_cast<size_t>(count));
  if (read <= 0) return 0;
  file->output.position += static_cast<uint64_t>(read);
  return read;
}

sf_count_t Write(const void* bytes, sf_count_t count, void* user) {
  auto* file = static_cast<AudioFile*>(user);
  if (!WriteOutput(file->output, bytes, static_cast<size_t>(count))) return 0;
  file->lengthBytes = std::max(file->lengthBytes, file->output.position);
  return count;
}

sf_count_t Tell(void* user) { return static_cast<sf_count_t>(static_cast<AudioFile*>(user)->output.position); }

SF_VIRTUAL_IO ThroughOutput = {Length, Seek, Read, Write, Tell};

bool Open(AudioFile& file, const std::filesystem::path& path, int sampleRate, std::string& error) {
  file.frames = 0;
  file.lengthBytes = 0;
  file.sampleRate = sampleRate;
  if (!CreateOutputFile(file.output, path)) {
    error = file.output.reason;
    return false;
  }
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* sound = sf_open_virtual(&ThroughOutput, SFM_WRITE, &info, &file);
  if (sound == nullptr) {
    error = file.output.failed ? file.output.reason : sf_strerror(nullptr);
    DiscardOutputFile(file.output);
    return false;
  }
  file.sound = sound;
  return true;
}

bool WriteFrames(AudioFile& file, const int16_t* frames, int frameCount) {
  const sf_count_t written = sf_writef_short(Sound(file), frames, frameCount);
  file.frames += static_cast<uint64_t>(written > 0 ? written : 0);
  return written == frameCount;
}

bool Close(AudioFile& file, std::string& error) {
  const int failure = sf_error(Sound(file));
  const int closed = sf_close(Sound(file));
  file.sound = nullptr;
  // The header is written at the close: a failure there is the output's too.
  if (failure == SF_ERR_NO_ERROR && closed == 0 && CommitOutputFile(file.output)) return true;
  error = file.output.failed           ? file.output.reason
          : failure != SF_ERR_NO_ERROR ? sf_error_number(failure)
                                       : sf_error_number(closed);
  DiscardOutputFile(file.output);
  return false;
}

void Discard(AudioFile& file) {
  if (file.sound != nullptr) sf_close(Sound(file));
  file.sound = nullptr;
  DiscardOutputFile(file.output);
}

}  // namespace

const AudioFileWriter kFlacFileWriter = {Open, WriteFrames, Close, Discard};
