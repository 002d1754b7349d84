// Feeds arbitrary bytes through the song loader's path without the driver: the
// header scan, the name skip and the unpacking of an LZX body, into a buffer laid
// out as the loader lays it out (with its zero fill).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "song/lzx.h"
#include "song/mdx_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> buffer(kMdxDataOffset + size + kMdxMinimumFill, 0);
  std::copy(data, data + size, buffer.begin() + kMdxDataOffset);
  const MdxHeaderScan scan = ScanMdxHeader(buffer.data(), size);
  if (!scan.ok) return 0;
  const MdxBodyStart body = SkipPdxName(buffer.data(), scan);
  if (!body.ok) return 0;
  const uint32_t unpacked = LzxUncompressedSize(buffer.data() + body.bodyOffset);
  if (unpacked == 0 || unpacked > (1u << 20)) return 0;
  std::vector<uint8_t> block(buffer.begin() + body.bodyOffset, buffer.begin() + body.bodyOffset + body.bodyBytes);
  std::vector<uint8_t> out(unpacked);
  LzxDecode(block.data(), block.size(), out.data(), out.size());
  return 0;
}
