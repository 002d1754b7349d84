/*
 * Writes stereo 16-bit PCM audio files through libsndfile. OpenAudioFile creates the file and
 * keeps its SNDFILE handle in AudioFile, WriteAudioFrames appends interleaved frames and counts
 * them, and CloseAudioFile reports the first error and closes the handle.
 */
#include <sndfile.h>

#include "audio_file.h"

namespace {

SNDFILE* Sound(const AudioFile& file) { return static_cast<SNDFILE*>(file.handle); }

}  // namespace

bool AudioFormatAvailable(AudioFormat) { return true; }

bool OpenAudioFile(AudioFile& file, const std::filesystem::path& path, AudioFormat format, int sampleRate,
                   std::string& error) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  // RF64 that becomes a plain WAV file when it stays small enough for one.
  info.format = (format == AudioFormat::kFlac ? SF_FORMAT_FLAC : SF_FORMAT_RF64) | SF_FORMAT_PCM_16;
  // When the open fails there is no handle, so sf_strerror(nullptr) gives the library's last error
  // instead.
  SNDFILE* sound = sf_open(path.c_str(), SFM_WRITE, &info);
  if (sound == nullptr) {
    error = sf_strerror(nullptr);
    return false;
  }
  // Only WAV asks for the downgrade, so a WAV that stays small enough is written as a plain WAV
  // and not as RF64.
  if (format == AudioFormat::kWav) sf_command(sound, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  file.handle = sound;
  file.frames = 0;
  file.sampleRate = sampleRate;
  return true;
}

bool WriteAudioFrames(AudioFile& file, const int16_t* frames, int frameCount) {
  const sf_count_t written = sf_writef_short(Sound(file), frames, frameCount);
  // A zero or negative result adds nothing, so frames counts only audio that was written; a short
  // write returns false.
  file.frames += static_cast<uint64_t>(written > 0 ? written : 0);
  return written == frameCount;
}

bool CloseAudioFile(AudioFile& file, std::string& error) {
  if (file.handle == nullptr) return true;
  // An error from an earlier write comes first; sf_close's own failure is reported only when there
  // was none before it.
  const int failure = sf_error(Sound(file));
  if (failure != SF_ERR_NO_ERROR) error = sf_error_number(failure);
  const int closed = sf_close(Sound(file));
  file.handle = nullptr;
  if (failure == SF_ERR_NO_ERROR && closed != 0) error = sf_error_number(closed);
  return failure == SF_ERR_NO_ERROR && closed == 0;
}
