// libFuzzer target: hostile song data through the sequencer, without synthesis
// (song_fuzz_body.h).
#include <cstddef>
#include <cstdint>

#include "song_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSongData(data, size);
  return 0;
}
