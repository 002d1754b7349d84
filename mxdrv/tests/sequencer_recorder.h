// Runs a song through the sequencer alone, clock by clock, and records every chip
// register write with the clock it happened in: what the tests read key-ons, key
// codes and timing from.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sequencer.h"
#include "song_builder.h"
#include "song_format.h"

struct Write {
  uint64_t tick;
  uint8_t reg, value;
};

struct Recorder {
  Sequencer seq;
  Bytes buffer;
  SongLayout song;
  std::vector<Write> writes;
  uint64_t ticks = 0;
};

// Starts the song in a driver song buffer (header + file); the writes of the start
// itself are dropped.
std::unique_ptr<Recorder> StartRecording(const Bytes& buffer);
// Runs the sequencer for `ticks` clocks.
void Clocks(Recorder& r, int ticks);
// Ticks of key-on (on = true) or key-off writes for a channel.
std::vector<uint64_t> Keys(const Recorder& r, int ch, bool on);
// Key codes written to a channel, in order.
std::vector<int> KeyCodes(const Recorder& r, int ch);
