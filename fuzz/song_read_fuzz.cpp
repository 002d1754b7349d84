// quellon-render's reading of a song file and the bank it names, as the plug-in's
// loader reads them: header scan, bank search, LZX unpacking into growing
// buffers; then the driver's parsing of both buffers (the song's layout, the
// bank's table and every sample a note can reach). Nothing is measured or
// rendered: those are the sequencer and render targets'.
//
// Input: byte 0 where the bank's bytes start (in 1/256 of the rest), then the
// song file's bytes and those of a bank file named "b" beside it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "pdx_bank.h"
#include "song_format.h"
#include "song_reader.h"
#include "song_render.h"

namespace {

namespace fs = std::filesystem;

// The process's own folder, emptied before first use: one left by an earlier
// process of the same id must not lend its files. In memory where the system
// has it (/dev/shm): on a disk, rewriting two files thousands of times a second
// costs block writes (a file truncated on rewriting is flushed on closing).
const fs::path& Folder() {
  static const fs::path folder = [] {
    std::error_code failure;
    const fs::path base = fs::is_directory("/dev/shm", failure) ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path f = base / ("song_read_fuzz_" + std::to_string(::getpid()));
    fs::remove_all(f);
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

void WriteBytes(const fs::path& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
}

// Every sample a note of any bank can reach must lie inside the bank.
void LookUpEveryNote(const PdxBank& bank, const uint8_t* begin, size_t size) {
  const int banks = PdxBankCount(bank);
  for (int bankNumber = 0; bankNumber <= banks && bankNumber < 256; ++bankNumber) {
    for (int note = 0; note < kPdxNotesPerBank; ++note) {
      const PdxSample sample = LookupSample(bank, bankNumber, note);
      if (sample.size != 0 && (sample.data < begin || sample.data + sample.size > begin + size)) __builtin_trap();
    }
  }
}

// A voice lookup must land inside the song. A lookup scans the records from the
// voice table on, so the ones that scan furthest stand for all: the IDs of the
// first and the last whole record, and two IDs that may be in no record at all.
void LookUpVoices(const SongLayout& layout) {
  uint8_t ids[4] = {0x00, 0xFF, 0x00, 0xFF};
  if (layout.voiceOffset < layout.size && layout.size - layout.voiceOffset >= kVoiceRecordSize) {
    const uint32_t records = (layout.size - layout.voiceOffset) / kVoiceRecordSize;
    ids[2] = layout.data[layout.voiceOffset];
    ids[3] = layout.data[layout.voiceOffset + (records - 1) * kVoiceRecordSize];
  }
  for (const uint8_t id : ids) {
    const uint8_t* voice = FindVoice(layout, id);
    if (voice != nullptr && (voice < layout.data || voice + kVoiceRecordSize > layout.data + layout.size))
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t rest = size - 1;
  const size_t songBytes = rest * data[0] / 256;
  WriteBytes(Folder() / "song.mdx", data + 1, songBytes);
  WriteBytes(Folder() / "b", data + 1 + songBytes, rest - songBytes);

  const SongRead song = ReadSong(Folder() / "song.mdx", Folder());
  if (song.error != ERR_NONE) return 0;
  SongLayout layout;
  if (SongPlayable(song, layout)) LookUpVoices(layout);
  if (!song.pdx.empty()) {
    const size_t bufferBytes = song.pdxDataLength;
    const PdxOpenResult opened = OpenPdxDriverBuffer(song.pdx.data(), bufferBytes);
    if (opened.status == PdxOpenStatus::kOk) LookUpEveryNote(opened.bank, song.pdx.data(), bufferBytes);
  }
  return 0;
}
