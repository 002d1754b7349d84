// Any bytes packed by LzxPack decode back byte for byte into an output of
// exactly their size, and overflow an output one byte short.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "lzx_pack.h"
#include "song/lzx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> packed = LzxPack(data, size);
  if (packed.size() < 46 || LzxUncompressedSize(packed.data()) != size) std::abort();
  std::unique_ptr<uint8_t[]> out(new uint8_t[size ? size : 1]);
  const LzxResult result = LzxDecode(packed.data(), packed.size(), out.get(), size);
  if (result.status != LzxStatus::kOk || result.written != size) std::abort();
  if (size && std::memcmp(out.get(), data, size) != 0) std::abort();
  if (size) {
    const LzxResult shortOfOne = LzxDecode(packed.data(), packed.size(), out.get(), size - 1);
    if (shortOfOne.status != LzxStatus::kOutputOverflow) std::abort();
  }
  return 0;
}
