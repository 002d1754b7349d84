#include "song_fuzz_body.h"

#include <vector>

#include "mixer.h"
#include "sequencer.h"
#include "song_format.h"

namespace {

// Where the sequencer's events go: the chip's registers as last written, and a
// count of the PCM events (their operands are checked by the sequencer itself).
struct EventMirror {
  uint8_t registers[256];
  uint32_t pcmEvents;
};

void OnFmWrite(void* context, uint8_t reg, uint8_t value) {
  static_cast<EventMirror*>(context)->registers[reg] = value;
}
void OnPcmNote(void* context, int, int) { ++static_cast<EventMirror*>(context)->pcmEvents; }
void OnPcmByte(void* context, int, uint8_t) { ++static_cast<EventMirror*>(context)->pcmEvents; }

// Kept across cases: a sequencer is large, and building one per case would cost
// more than the case.
Sequencer& SharedSequencer() {
  static Sequencer* seq = new Sequencer;
  return *seq;
}

}  // namespace

void FuzzSongData(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  const std::vector<uint8_t> song(data, data + size);
  SongLayout layout;
  if (ParseSongData(song.data(), static_cast<uint32_t>(song.size()), layout) != SongError::kNone) return;
  Sequencer& seq = SharedSequencer();
  SequencerInit(seq, layout.size);

  // The walks, as DriverMeasurePlayTime makes them; the measure starts the song
  // with the loop reference its loop analysis found, the one DriverPlay finds.
  MeasureSong(seq, layout, 2, true, kDefaultFadeSpeed, kFuzzWalkLimits);
  const int loopReference = seq.loopReference;

  // The clocks, as playing runs them.
  EventMirror mirror{};
  SequencerOutput out;
  out.context = &mirror;
  out.OnFmWrite = OnFmWrite;
  out.OnPcmNote = OnPcmNote;
  out.OnPcmVolume = OnPcmByte;
  out.OnPcmPan = OnPcmByte;
  out.OnPcmRate = OnPcmByte;
  SequencerStart(seq, layout, out, loopReference);
  for (int clock = 0; clock < kFuzzClocks && !SequencerDone(seq); ++clock) SequencerTick(seq);
}
