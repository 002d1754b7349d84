/*
 * Hands each audio file operation to the writer for its format: WAV always, FLAC only in builds
 * with QUELLON_RENDER_FLAC. OpenAudioFile stores the writer in the record, and every later call
 * goes through it.
 */
#include "audio_file.h"

#include "audio_file_writer.h"

namespace {

const AudioFileWriter* WriterFor(AudioFormat format) {
  if (format == AudioFormat::kWav) return &kWavFileWriter;
#if defined(QUELLON_RENDER_FLAC)
  if (format == AudioFormat::kFlac) return &kFlacFileWriter;
#endif
  // kVgm, and kFlac in a build without FLAC, have no writer.
  return nullptr;
}

}  // namespace

bool AudioFormatAvailable(AudioFormat format) { return format == AudioFormat::kVgm || WriterFor(format) != nullptr; }

bool OpenAudioFile(AudioFile& file, const std::filesystem::path& path, AudioFormat format, int sampleRate,
                   const AudioTags& tags, std::string& error) {
  file.writer = WriterFor(format);
  if (file.writer == nullptr) {
    error = "FLAC is not available in this build";
    return false;
  }
  return file.writer->Open(file, path, sampleRate, tags, error);
}

// Writing and closing call through the writer unchecked, so they need an OpenAudioFile that
// succeeded.
bool WriteAudioFrames(AudioFile& file, const int16_t* frames, int frameCount) {
  return file.writer->Write(file, frames, frameCount);
}

bool CloseAudioFile(AudioFile& file, std::string& error) { return file.writer->Close(file, error); }

void DiscardAudioFile(AudioFile& file) {
  // Does nothing when no writer was ever set.
  if (file.writer != nullptr) file.writer->Discard(file);
}
