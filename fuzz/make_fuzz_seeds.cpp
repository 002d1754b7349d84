// Makes the fuzzers' seed corpus from our own songs and banks: each target gets
// the files in the form its input takes (a data part, a song file beside a bank,
// settings bytes in front). scripts/fuzz-seeds.sh runs it; its output is kept in
// fuzz/corpus.
//
//   make_fuzz_seeds OUT_DIR BANK.pdx SONG.mdx...
//
// A song's name is its file name without the folder; packed songs (LZX) are read
// as the loader reads them.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "file_io.h"
#include "lzx_pack.h"
#include "packed_layout.h"
#include "pdx_bank.h"
#include "song/lzx.h"
#include "song/mdx_header.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void WriteSeed(const fs::path& folder, const std::string& name, const Bytes& bytes) {
  fs::create_directories(folder);
  WriteWholeFile(folder / name, bytes);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A song file's header (title, line end, 0x1A) and its data part, unpacked.
struct SongParts {
  bool ok = false;
  Bytes header;  // up to and with the 0x1A
  Bytes data;
};

SongParts SplitSong(const Bytes& file) {
  SongParts parts;
  Bytes buffer(kMdxDataOffset + file.size() + kMdxMinimumFill, 0);
  std::copy(file.begin(), file.end(), buffer.begin() + kMdxDataOffset);
  const MdxHeaderScan scan = ScanMdxHeader(buffer.data(), file.size());
  if (!scan.ok) return parts;
  const MdxBodyStart body = SkipPdxName(buffer.data(), scan);
  if (!body.ok) return parts;
  parts.header.assign(file.begin(), file.begin() + static_cast<long>(scan.pdxNameOffset - kMdxDataOffset));
  const uint8_t* start = buffer.data() + body.bodyOffset;
  const uint32_t unpacked = LzxUncompressedSize(start);
  if (unpacked != 0) {
    parts.data.resize(unpacked);
    if (LzxDecode(start, body.bodyBytes, parts.data.data(), unpacked).status != LzxStatus::kOk) return parts;
  } else {
    parts.data.assign(start, start + body.bodyBytes);
  }
  parts.ok = true;
  return parts;
}

// The split byte that puts exactly `first` of `first + second` bytes in front
// (the targets take rest · split / 256), padding the first part with zeros behind
// its end until such a byte exists.
uint8_t SplitByte(Bytes& first, size_t second) {
  for (;;) {
    const size_t rest = first.size() + second;
    for (int split = 0; split < 256; ++split)
      if (rest * static_cast<size_t>(split) / 256 == first.size()) return static_cast<uint8_t>(split);
    first.push_back(0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_fuzz_seeds OUT_DIR BANK.pdx SONG.mdx...\n");
    return 2;
  }
  const fs::path out = argv[1];
  const Bytes bank = ReadWholeFileOrEmpty(argv[2]);
  if (bank.empty()) {
    std::fprintf(stderr, "make_fuzz_seeds: cannot read the bank %s\n", argv[2]);
    return 1;
  }
  // The bank alone: bare, in the driver's buffer, packed whole.
  Bytes framed(kPdxDriverHeaderSize, 0);
  framed[kPdxDriverHeaderOffsetField + 1] = kPdxDriverHeaderSize;
  framed = Cat({framed, bank});
  WriteSeed(out / "pdx_bank_fuzz", "bank", bank);
  WriteSeed(out / "pdx_bank_fuzz", "bank-framed", framed);
  WriteSeed(out / "lzx_roundtrip_fuzz", "bank", bank);
  const Bytes packedBank = LzxPack(bank.data(), bank.size());
  WriteSeed(out / "lzx_decode_fuzz", "bank", Cat({{0xFE}, packedBank}));

  for (int i = 3; i < argc; ++i) {
    const fs::path path = argv[i];
    const std::string name = path.stem().string();
    const Bytes file = ReadWholeFileOrEmpty(path);
    const SongParts parts = SplitSong(file);
    if (!parts.ok) {
      std::fprintf(stderr, "make_fuzz_seeds: %s does not read as a song\n", argv[i]);
      return 1;
    }
    const PackResult packed = PackFile(PackedLayout::kSong, file);
    const bool havePacked = packed.status == PackStatus::kOk;

    // The sequencer and its walks: the data part.
    WriteSeed(out / "mdx_sequencer_fuzz", name, parts.data);

    // The render: settings, split, data part, bank; a few settings each.
    for (const uint8_t settings : {0x00, 0x05, 0x1A, 0xEF}) {
      Bytes data = parts.data;
      const uint8_t split = SplitByte(data, bank.size());
      char suffix[8];
      std::snprintf(suffix, sizeof suffix, "-%02x", settings);
      WriteSeed(out / "render_song_fuzz", name + suffix, Cat({{settings, split}, data, bank}));
    }

    // The reading: the song file naming the bank "b" beside it, plain and packed.
    Bytes song = Cat({parts.header, {'b', 0}, parts.data});
    Bytes plainSong = song;
    WriteSeed(out / "song_read_fuzz", name, Cat({{SplitByte(plainSong, bank.size())}, plainSong, bank}));
    const PackResult packedSong = PackFile(PackedLayout::kSong, song);
    if (packedSong.status == PackStatus::kOk) {
      Bytes packedFile = packedSong.bytes;
      WriteSeed(out / "song_read_fuzz", name + "-packed",
                Cat({{SplitByte(packedFile, packedBank.size())}, packedFile, packedBank}));
    }

    // The loader's header scan and the LZX code: the file as it is, and packed.
    WriteSeed(out / "song_header_fuzz", name, file);
    WriteSeed(out / "lzx_roundtrip_fuzz", name, file);
    if (havePacked) {
      WriteSeed(out / "song_header_fuzz", name + "-packed", packed.bytes);
      const Bytes block = LzxPack(parts.data.data(), parts.data.size());
      WriteSeed(out / "lzx_decode_fuzz", name, Cat({{0xFE}, block}));
    }
  }
  return 0;
}
