// WAV with the tools' own header in its plain layout: the standard 44 bytes while
// the audio fits them, RF64 past 4 GiB, and the tags in a LIST/INFO chunk after the
// audio. Portable: no Windows API, no libsndfile.
#include <algorithm>
#include <vector>

#include "audio_file_writer.h"
#include "wav_header.h"

namespace {

constexpr WavFormat Format(int sampleRate) { return WavFormat{static_cast<uint32_t>(sampleRate), 2, 16}; }

// The audio goes to the file in pieces of this many samples (256 KiB): a block
// of frames is too small a write for the system's cost per call.
constexpr size_t kPendingSamples = size_t{1} << 17;

// Writes the frames held back; false when that fails.
bool WritePending(AudioFile& file) {
  if (file.pending.empty()) return true;
  const bool written = WriteOutput(file.output, file.pending.data(), sizeof(int16_t) * file.pending.size());
  file.pending.clear();
  return written;
}

// What an RF64 header takes more than the plain one: the audio moves on by this
// much when a file outgrows the plain header.
constexpr uint32_t kRf64ExtraBytes = kWavHeaderBytes - kPlainWavHeaderBytes;

// Moves `count` bytes of audio at `from` on by `by` bytes, last block first so
// nothing is overwritten before it is read. Once per file, and only past 4 GiB.
bool MoveAudioOn(OutputFile& output, uint64_t from, uint64_t count, uint32_t by) {
  std::vector<uint8_t> block(size_t{1} << 20);
  uint64_t left = count;
  while (left > 0) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    left -= take;
    if (ReadOutputAt(output, from + left, block.data(), take) != static_cast<int64_t>(take)) return false;
    if (!WriteOutputAt(output, from + left + by, block.data(), take)) return false;
  }
  return true;
}

// The header for the frames written so far and the tags after them, the audio
// moved on first when the file has outgrown the plain header; `headerBytes` says
// where the audio starts.
bool WriteHeader(AudioFile& file, uint64_t& headerBytes) {
  const WavFormat format = Format(file.sampleRate);
  const uint64_t dataBytes = file.frames * WavFrameBytes(format);
  const uint64_t trailingBytes = file.trailer.size();
  headerBytes = kPlainWavHeaderBytes;
  if (WavFitsPlainHeader(dataBytes, trailingBytes)) {
    const auto header = ComposePlainWavHeader(format, dataBytes, trailingBytes);
    return WriteOutputAt(file.output, 0, header.data(), header.size());
  }
  if (!MoveAudioOn(file.output, kPlainWavHeaderBytes, dataBytes, kRf64ExtraBytes)) {
    if (!file.output.failed) {
      file.output.failed = true;
      file.output.reason = "cannot move the audio on for the RF64 header";
    }
    return false;
  }
  headerBytes = kWavHeaderBytes;
  const auto header = ComposeWavHeader(format, dataBytes, trailingBytes);
  return WriteOutputAt(file.output, 0, header.data(), header.size());
}

bool Open(AudioFile& file, const std::filesystem::path& path, int sampleRate, const AudioTags& tags,
          std::string& error) {
  file.frames = 0;
  file.sampleRate = sampleRate;
  file.pending.clear();
  file.pending.reserve(kPendingSamples);
  file.trailer = ComposeWavInfoList({{"INAM", tags.title}, {"ICMT", tags.comment}, {"ISFT", tags.encoder}});
  if (!CreateOutputFile(file.output, path)) {
    error = file.output.reason;
    return false;
  }
  // The header is written again with the sizes once the frames are known.
  file.output.position = kPlainWavHeaderBytes;
  uint64_t headerBytes = 0;
  if (!WriteHeader(file, headerBytes)) {
    error = file.output.reason;
    DiscardOutputFile(file.output);
    return false;
  }
  return true;
}

bool WriteFrames(AudioFile& file, const int16_t* frames, int frameCount) {
  if (file.output.failed) return false;
  const size_t samples = static_cast<size_t>(frameCount) * Format(file.sampleRate).channels;
  if (file.pending.size() + samples > kPendingSamples && !WritePending(file)) return false;
  if (samples >= kPendingSamples) {
    if (!WriteOutput(file.output, frames, sizeof(int16_t) * samples)) return false;
  } else {
    file.pending.insert(file.pending.end(), frames, frames + samples);
  }
  file.frames += static_cast<uint64_t>(frameCount);
  return true;
}

bool Close(AudioFile& file, std::string& error) {
  uint64_t headerBytes = 0;
  if (WritePending(file) && WriteHeader(file, headerBytes) && !file.trailer.empty()) {
    const uint64_t dataBytes = file.frames * WavFrameBytes(Format(file.sampleRate));
    WriteOutputAt(file.output, headerBytes + dataBytes, file.trailer.data(), file.trailer.size());
  }
  if (CommitOutputFile(file.output)) return true;
  error = file.output.reason;
  return false;
}

void Discard(AudioFile& file) {
  file.pending.clear();
  DiscardOutputFile(file.output);
}

}  // namespace

const AudioFileWriter kWavFileWriter = {Open, WriteFrames, Close, Discard};
