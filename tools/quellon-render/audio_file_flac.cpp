// FLAC through libFLAC's stream encoder, written through the staged output, with
// the tags as Vorbis comments under the names players show (TITLE, COMMENT,
// ENCODER).
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <memory>

#include "audio_file_writer.h"

namespace {

constexpr unsigned kFlacCompressionLevel = 5;  // libFLAC's default balance of size and speed

// The encoder and what it writes from, per file.
struct FlacFile {
  FLAC__StreamEncoder* encoder = nullptr;
  FLAC__StreamMetadata* comments = nullptr;
  std::vector<FLAC__int32> samples;  // one block, widened to the encoder's sample type

  ~FlacFile() {
    if (encoder != nullptr) FLAC__stream_encoder_delete(encoder);
    if (comments != nullptr) FLAC__metadata_object_delete(comments);
  }
};

FlacFile& Flac(const AudioFile& file) { return *static_cast<FlacFile*>(file.encoder); }

// The encoder writes through the staged output, so a failed write keeps the
// system's reason.
FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte bytes[], size_t count, uint32_t,
                                     uint32_t, void* user) {
  auto* file = static_cast<AudioFile*>(user);
  return WriteOutput(file->output, bytes, count) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                 : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

// Seeking lets the encoder complete STREAMINFO (length, MD5) at the end.
FLAC__StreamEncoderSeekStatus Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* user) {
  static_cast<AudioFile*>(user)->output.position = offset;
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* user) {
  *offset = static_cast<AudioFile*>(user)->output.position;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

bool AddComment(FLAC__StreamMetadata* comments, const char* name, const std::string& text) {
  if (text.empty()) return true;
  FLAC__StreamMetadata_VorbisComment_Entry entry;
  return FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name, text.c_str()) &&
         FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, /*copy=*/false);
}

void Discard(AudioFile& file) {
  delete static_cast<FlacFile*>(file.encoder);
  file.encoder = nullptr;
  DiscardOutputFile(file.output);
}

bool Open(AudioFile& file, const std::filesystem::path& path, int sampleRate, const AudioTags& tags,
          std::string& error) {
  file.frames = 0;
  file.sampleRate = sampleRate;
  if (!CreateOutputFile(file.output, path)) {
    error = file.output.reason;
    return false;
  }
  auto flac = std::make_unique<FlacFile>();
  flac->encoder = FLAC__stream_encoder_new();
  flac->comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
  bool ok = flac->encoder != nullptr && flac->comments != nullptr && AddComment(flac->comments, "TITLE", tags.title) &&
            AddComment(flac->comments, "COMMENT", tags.comment) && AddComment(flac->comments, "ENCODER", tags.encoder);
  if (ok) {
    FLAC__StreamEncoder* encoder = flac->encoder;
    FLAC__stream_encoder_set_channels(encoder, 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
    FLAC__stream_encoder_set_sample_rate(encoder, static_cast<uint32_t>(sampleRate));
    FLAC__stream_encoder_set_compression_level(encoder, kFlacCompressionLevel);
    FLAC__stream_encoder_set_metadata(encoder, &flac->comments, 1);
    ok = FLAC__stream_encoder_init_stream(encoder, Write, Seek, Tell, nullptr, &file) ==
         FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    if (!ok) error = file.output.failed ? file.output.reason : FLAC__stream_encoder_get_resolved_state_string(encoder);
  } else {
    error = "out of memory for the FLAC encoder";
  }
  file.encoder = flac.release();
  if (!ok) Discard(file);
  return ok;
}

bool WriteFrames(AudioFile& file, const int16_t* frames, int frameCount) {
  FlacFile& flac = Flac(file);
  const size_t count = static_cast<size_t>(frameCount) * 2;
  // Sized by the first block; the render's blocks are all the same size.
  if (flac.samples.size() < count) flac.samples.resize(count);
  for (size_t i = 0; i < count; ++i) flac.samples[i] = frames[i];
  if (!FLAC__stream_encoder_process_interleaved(flac.encoder, flac.samples.data(), static_cast<uint32_t>(frameCount))) {
    return false;
  }
  file.frames += static_cast<uint64_t>(frameCount);
  return true;
}

bool Close(AudioFile& file, std::string& error) {
  FlacFile& flac = Flac(file);
  // The last frames and STREAMINFO are written here: a failure there is the output's too.
  const bool finished = FLAC__stream_encoder_finish(flac.encoder);
  if (finished && CommitOutputFile(file.output)) {
    delete &flac;
    file.encoder = nullptr;
    return true;
  }
  error = file.output.failed ? file.output.reason : FLAC__stream_encoder_get_resolved_state_string(flac.encoder);
  Discard(file);
  return false;
}

}  // namespace

const AudioFileWriter kFlacFileWriter = {Open, WriteFrames, Close, Discard};
