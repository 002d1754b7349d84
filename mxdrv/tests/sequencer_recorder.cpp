/*
 * Plays a song through the sequencer alone and logs every FM register write in a Recorder, stamped
 * with the clock count at that moment. Clocks advances the sequencer and that count together. Keys
 * and KeyCodes then filter the log.
 */
#include "sequencer_recorder.h"

#include <gtest/gtest.h>

#include "opm_chip.h"

namespace {

void Record(void* context, uint8_t reg, uint8_t value) {
  auto* r = static_cast<Recorder*>(context);
  r->writes.push_back({r->ticks, reg, value});
}

}  // namespace

std::unique_ptr<Recorder> StartRecording(const Bytes& buffer) {
  auto r = std::make_unique<Recorder>();
  r->buffer = buffer;
  EXPECT_EQ(ParseSongBuffer(r->buffer.data(), static_cast<uint32_t>(r->buffer.size()), r->song), SongError::kNone);
  SequencerInit(r->seq, static_cast<uint32_t>(r->buffer.size()));
  const int reference = FindLoopReference(r->seq, r->song);
  SequencerOutput out;
  out.context = r.get();
  out.OnFmWrite = Record;
  SequencerStart(r->seq, r->song, out, reference);
  // Writes made by SequencerStart itself are dropped, so the log begins with the first
  // SequencerTick.
  r->writes.clear();
  return r;
}

void Clocks(Recorder& r, int ticks) {
  for (int i = 0; i < ticks; ++i) {
    SequencerTick(r.seq);
    // The count rises after the tick, so writes made during the first tick carry stamp 0.
    ++r.ticks;
  }
}

std::vector<uint64_t> Keys(const Recorder& r, int ch, bool on) {
  std::vector<uint64_t> out;
  // Key register value: low three bits pick the channel, bits 3–6 the operators; any operator bit
  // set means key-on, none means key-off.
  for (const Write& w : r.writes)
    if (w.reg == kRegKeyOn && (w.value & 7) == ch && ((w.value & 0x78) != 0) == on) out.push_back(w.tick);
  return out;
}

std::vector<int> KeyCodes(const Recorder& r, int ch) {
  std::vector<int> out;
  for (const Write& w : r.writes)
    if (w.reg == kRegKeyCode + ch) out.push_back(w.value);
  return out;
}
