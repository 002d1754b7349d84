// Windows: WAV only, with the header quellon-play writes (RF64 beyond 2 GiB).
#include <cstdio>

#include "audio_file.h"
#include "wav_header.h"

namespace {

constexpr WavFormat Format(int sampleRate) { return WavFormat{static_cast<uint32_t>(sampleRate), 2, 16}; }

std::FILE* Stream(const AudioFile& file) { return static_cast<std::FILE*>(file.handle); }

}  // namespace

bool AudioFormatAvailable(AudioFormat format) { return format == AudioFormat::kWav; }

bool OpenAudioFile(AudioFile& file, const std::filesystem::path& path, AudioFormat format, int sampleRate,
                   std::string& error) {
  if (!AudioFormatAvailable(format)) {
    error = "FLAC is not available in this build";
    return false;
  }
  std::FILE* stream = _wfopen(path.c_str(), L"wb");
  if (stream == nullptr) {
    error = "cannot create the file";
    return false;
  }
  // The header is written again with the sizes once the frames are known.
  const auto header = ComposeWavHeader(Format(sampleRate), 0);
  if (std::fwrite(header.data(), 1, header.size(), stream) != header.size()) {
    std::fclose(stream);
    error = "cannot write the file";
    return false;
  }
  file.handle = stream;
  file.frames = 0;
  file.sampleRate = sampleRate;
  return true;
}

bool WriteAudioFrames(AudioFile& file, const int16_t* frames, int frameCount) {
  const size_t written = std::fwrite(frames, 4, static_cast<size_t>(frameCount), Stream(file));
  file.frames += written;
  return written == static_cast<size_t>(frameCount);
}

bool CloseAudioFile(AudioFile& file, std::string& error) {
  if (file.handle == nullptr) return true;
  std::FILE* stream = Stream(file);
  file.handle = nullptr;
  const auto header = ComposeWavHeader(Format(file.sampleRate), file.frames * WavFrameBytes(Format(file.sampleRate)));
  const bool ok = std::fseek(stream, 0, SEEK_SET) == 0 &&
                  std::fwrite(header.data(), 1, header.size(), stream) == header.size() && std::ferror(stream) == 0;
  const bool closed = std::fclose(stream) == 0;
  if (!ok || !closed) error = "cannot write the file";
  return ok && closed;
}
