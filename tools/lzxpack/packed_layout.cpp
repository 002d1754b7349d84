#include "packed_layout.h"

#include "lzx_pack.h"
#include "song/lzx.h"
#include "song/mdx_header.h"

namespace {

// The header of a block is 22 bytes up to the end of its size field.
constexpr size_t kLzxSizeFieldEnd = kLzxSizeOffset + 4;

// The unpacked size of the block at data[0..size), or 0 when it is plain data.
uint32_t BlockSize(const uint8_t* data, size_t size) {
  return size >= kLzxSizeFieldEnd ? LzxUncompressedSize(data) : 0;
}

// The decoded bytes of the block at data[0..size), appended to `out`.
PackStatus AppendUnpacked(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  const uint32_t unpacked = BlockSize(data, size);
  if (unpacked == 0) return PackStatus::kNotPacked;
  const size_t start = out.size();
  out.resize(start + unpacked);
  const LzxResult result = LzxDecode(data, size, out.data() + start, unpacked);
  if (result.status != LzxStatus::kOk) return PackStatus::kDamaged;
  out.resize(start + result.written);
  return PackStatus::kOk;
}

// A song packed whole, as this tool once did, rather than a song whose title
// merely holds "LZX " at offset 4: only a block that decodes counts.
bool IsSongPackedWhole(const std::vector<uint8_t>& file) {
  if (BlockSize(file.data(), file.size()) == 0) return false;
  std::vector<uint8_t> decoded;
  return AppendUnpacked(file.data(), file.size(), decoded) == PackStatus::kOk;
}

struct SongParts {
  PackStatus status;
  size_t bodyOffset;  // in the file: the first byte after the PDX name's NUL
};

// Finds the data part with the song loader's own scan, on a copy laid out as
// the loader's song buffer (header, file, zero fill).
SongParts FindSongData(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> buffer(kMdxDataOffset + file.size() + kMdxMinimumFill, 0);
  std::copy(file.begin(), file.end(), buffer.begin() + kMdxDataOffset);
  const MdxHeaderScan scan = ScanMdxHeader(buffer.data(), file.size());
  if (!scan.ok) return {PackStatus::kNotMdx, 0};
  const MdxBodyStart body = SkipPdxName(buffer.data(), scan);
  if (!body.ok) return {PackStatus::kNotMdx, 0};
  if (body.bodyBytes == 0) return {PackStatus::kNoSongData, 0};
  return {PackStatus::kOk, body.bodyOffset - kMdxDataOffset};
}

}  // namespace

const char* PackStatusText(PackStatus status) {
  switch (status) {
    case PackStatus::kOk: return "done";
    case PackStatus::kEmpty: return "nothing to pack (an empty block would read as plain data)";
    case PackStatus::kNotMdx: return "not an MDX song: no title line, 0x1A and PDX name as the plug-in reads them";
    case PackStatus::kNoSongData: return "the song has no data after its PDX name";
    case PackStatus::kAlreadyPacked: return "already packed (unpack it with -d)";
    case PackStatus::kNotPacked: return "not packed: no LZX block where it would be";
    case PackStatus::kDamaged: return "damaged LZX block";
    case PackStatus::kTooLarge: return "too large for an LZX block";
    case PackStatus::kPackerFault: return "packed block does not unpack to the input";
  }
  return "unknown";
}

PackResult PackFile(PackedLayout layout, const std::vector<uint8_t>& file) {
  PackResult result;
  if (file.empty()) return {PackStatus::kEmpty, {}};
  size_t plainBytes = 0;
  if (layout == PackedLayout::kWhole) {
    // What the plug-in would take for a block (and try to unpack) is not packed again.
    if (BlockSize(file.data(), file.size()) != 0) return {PackStatus::kAlreadyPacked, {}};
  } else {
    const SongParts parts = FindSongData(file);
    if (IsSongPackedWhole(file)) return {PackStatus::kAlreadyPacked, {}};
    if (parts.status != PackStatus::kOk) return {parts.status, {}};
    plainBytes = parts.bodyOffset;
    if (BlockSize(file.data() + plainBytes, file.size() - plainBytes) != 0) return {PackStatus::kAlreadyPacked, {}};
  }
  const std::vector<uint8_t> block = LzxPack(file.data() + plainBytes, file.size() - plainBytes);
  if (block.empty()) return {PackStatus::kTooLarge, {}};

  result.layout = layout;
  result.bytes.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(plainBytes));
  result.bytes.insert(result.bytes.end(), block.begin(), block.end());
  // The packer is checked on every file it writes: the block must give the input back.
  std::vector<uint8_t> check(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(plainBytes));
  if (AppendUnpacked(block.data(), block.size(), check) != PackStatus::kOk || check != file) {
    return {PackStatus::kPackerFault, {}};
  }
  return result;
}

PackResult UnpackFile(PackedLayout layout, const std::vector<uint8_t>& file) {
  PackResult result;
  size_t plainBytes = 0;
  if (layout == PackedLayout::kSong) {
    // A packed data part first, as the plug-in looks for it; else a song packed whole.
    const SongParts parts = FindSongData(file);
    const bool packedData = parts.status == PackStatus::kOk &&
                            BlockSize(file.data() + parts.bodyOffset, file.size() - parts.bodyOffset) != 0;
    if (packedData) {
      plainBytes = parts.bodyOffset;
      result.layout = PackedLayout::kSong;
    } else if (!IsSongPackedWhole(file)) {
      return {parts.status == PackStatus::kNotMdx ? PackStatus::kNotMdx : PackStatus::kNotPacked, {}};
    }
  }
  result.bytes.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(plainBytes));
  result.status = AppendUnpacked(file.data() + plainBytes, file.size() - plainBytes, result.bytes);
  if (result.status != PackStatus::kOk) result.bytes.clear();
  return result;
}
