// What a song will actually play, from the length the plug-in measured and the
// settings it ends songs by. The plug-in reports the measured length (Loop loops
// and the fade), as the media player expects; the Qtime limit may end the song
// sooner. Needs no Windows API.
#pragma once

#include <cstdint>

struct EndSettings {
  int32_t sampleRate = 0;
  int32_t qtime = 0;     // minutes
  int32_t fadeTime = 0;  // the fade speed handed to the driver
};

enum class PlayEnd { kSongEnd, kTimeLimit };

struct ExpectedPlay {
  int64_t ms = -1;  // -1: unknown (no measured length)
  PlayEnd end = PlayEnd::kSongEnd;
};

// The audio a song of `measuredMs` plays from its start, by the plug-in's end rule
// (host/play_rules.h) followed block by block: the fade starts before the first
// block whose position has passed Qtime minutes (to a WAV file or no output the
// position the player shows is the decode thread's); the song then ends in the
// block the fade ends in, and one more block is written. So the result matches
// the frames of a rendered file when the time limit ends the song.
ExpectedPlay ExpectedPlayLength(int64_t measuredMs, const EndSettings& settings);
