// Any bytes as the PDX buffer the driver receives (and, the header skipped, as a
// bare bank): every sample a lookup hands out is decoded to its last byte, so the
// sanitizers see any read outside the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "adpcm.h"
#include "pdx_bank.h"

namespace {

void PlayEveryNote(const PdxBank& bank, const uint8_t* begin, size_t size) {
  static std::vector<int16_t> out;
  const int banks = PdxBankCount(bank);
  for (int bankNumber = 0; bankNumber <= banks && bankNumber < 8; ++bankNumber) {
    for (int note = 0; note < kPdxNotesPerBank; ++note) {
      const PdxSample sample = LookupSample(bank, bankNumber, note);
      if (sample.size == 0) continue;
      if (sample.data < begin || sample.data + sample.size > begin + size) __builtin_trap();
      out.resize(2 * sample.size);
      AdpcmStream stream = AdpcmStreamStart(sample.data, sample.size);
      while (AdpcmStreamDecode(stream, out.data(), 37) > 0) {
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // libFuzzer's buffer is exactly `size` bytes: a copy keeps that true for ASan.
  const std::vector<uint8_t> input(data, data + size);
  const PdxOpenResult opened = OpenPdxDriverBuffer(input.data(), input.size());
  if (opened.status == PdxOpenStatus::kOk) PlayEveryNote(opened.bank, input.data(), input.size());
  PlayEveryNote(OpenPdxBank(input.data(), input.size()), input.data(), input.size());
  return 0;
}
