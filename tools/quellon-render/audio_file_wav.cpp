// Windows: WAV only, with the tools' WAV header (RF64 beyond 2 GiB).
#include "audio_file.h"
#include "wav_header.h"

namespace {

constexpr WavFormat Format(int sampleRate) { return WavFormat{static_cast<uint32_t>(sampleRate), 2, 16}; }

bool WriteHeader(AudioFile& file) {
  const auto header = ComposeWavHeader(Format(file.sampleRate), file.frames * WavFrameBytes(Format(file.sampleRate)));
  return WriteOutputAt(file.output, 0, header.data(), header.size());
}

}  // namespace

bool AudioFormatAvailable(AudioFormat format) { return format == AudioFormat::kWav; }

bool OpenAudioFile(AudioFile& file, const std::filesystem::path& path, AudioFormat format, int sampleRate,
                   std::string& error) {
  if (!AudioFormatAvailable(format)) {
    error = "FLAC is not available in this build";
    return false;
  }
  file.frames = 0;
  file.sampleRate = sampleRate;
  if (!CreateOutputFile(file.output, path)) {
    error = file.output.reason;
    return false;
  }
  // The header is written again with the sizes once the frames are known.
  file.output.position = kWavHeaderBytes;
  if (!WriteHeader(file)) {
    error = file.output.reason;
    DiscardOutputFile(file.output);
    return false;
  }
  return true;
}

bool WriteAudioFrames(AudioFile& file, const int16_t* frames, int frameCount) {
  if (!WriteOutput(file.output, frames, static_cast<size_t>(frameCount) * 4)) return false;
  file.frames += static_cast<uint64_t>(frameCount);
  return true;
}

bool CloseAudioFile(AudioFile& file, std::string& error) {
  WriteHeader(file);
  if (CommitOutputFile(file.output)) return true;
  error = file.output.reason;
  return false;
}

void DiscardAudioFile(AudioFile& file) { DiscardOutputFile(file.output); }
