// Plays a song read by ReadSong through the driver engine from its start to its
// end, with the plug-in's start of a song and its blocks (play_rules.h), and
// hands the frames to a sink. The end rule ends it; the fade starts at the exact
// frame: when the loop counter reaches the loops, or at the time limit.
#pragma once

#include <cstdint>

#include "driver.h"
#include "host/play_rules.h"
#include "render_settings.h"
#include "song_reader.h"

// Where the frames go: `Write` gets interleaved stereo int16 frames and returns
// false to stop the render.
struct FrameSink {
  void* context;
  bool (*Write)(void* context, const int16_t* frames, int frameCount);
};

enum class SongEnd { kSongEnd, kLoops, kTimeLimit, kStopped };

struct RenderOutcome {
  bool started = false;             // false: the driver refused the song's buffers or rate
  int64_t frames = 0;               // frames handed to the sink
  int64_t fadeStartFrame = -1;      // -1: the song ended without our fade
  SongEnd end = SongEnd::kSongEnd;  // what started the fade; kSongEnd also without one
};

// The frame at which the time limit starts the fade.
int64_t TimeLimitFrame(const RenderSettings& settings);

// Renders `song` into `sink`. `driver` is a driver instance of the caller's
// (after DriverInit); it is started and ended here. Allocates only at the start.
RenderOutcome RenderSong(DriverInstance& driver, const SongRead& song, const RenderSettings& settings,
                         const FrameSink& sink);

// True when the driver can read the song's data (`layout` is then its layout).
bool SongPlayable(const SongRead& song, SongLayout& layout);

// What playing `song` lasts with `settings`, in ms, without rendering it; -1 when
// the driver cannot read it.
struct PlayLength {
  int64_t lengthMs = -1;     // what the plug-in reports: Loop loops and its fade
  int64_t playsMs = -1;      // what a render lasts (a song's own end: to its last tick)
  int64_t fadeStartMs = -1;  // -1: no fade of ours
  SongEnd end = SongEnd::kSongEnd;
};
PlayLength MeasureRender(const SongRead& song, const RenderSettings& settings);

// The song's loop in ms (FindSongLoop), the same whatever the settings: both -1 for
// a song that ends; the length -1 when it loops but its second pass lies beyond
// the loop analysis.
struct LoopTimes {
  int64_t startMs = -1;
  int64_t lengthMs = -1;
};
LoopTimes MeasureLoop(const SongRead& song);
