#include "song_fuzz_body.h"

#include <memory>
#include <vector>

#include "opm_chip.h"
#include "sequencer.h"
#include "song_format.h"

namespace {

struct FuzzRig {
  Sequencer seq;
  Opm chip;
};

void WriteChip(void* context, uint8_t reg, uint8_t value) {
  OpmWrite(static_cast<FuzzRig*>(context)->chip, reg, value);
}

}  // namespace

void FuzzSongData(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> song(data, data + size);
  SongLayout layout;
  if (ParseSongData(song.data(), static_cast<uint32_t>(song.size()), layout) != SongError::kNone) return;
  auto rig = std::make_unique<FuzzRig>();
  SequencerInit(rig->seq, layout.size);
  OpmReset(rig->chip);
  SequencerOutput out;
  out.context = rig.get();
  out.OnFmWrite = WriteChip;
  SequencerStart(rig->seq, layout, out, 0);
  int16_t left[kOpmMaxBlock], right[kOpmMaxBlock];
  for (int clock = 0; clock < kFuzzClocks && !SequencerDone(rig->seq); ++clock) {
    SequencerTick(rig->seq);
    if (clock % 64 == 0) OpmRender(rig->chip, left, right, 32, 0);
  }
}
