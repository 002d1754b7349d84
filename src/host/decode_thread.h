// The decode thread: renders the driver's blocks into the player's output module,
// carries out seeks and ends the song by itself (play_rules.h). The lowest file of
// the host: the playback calls and the module's shut-down call it, it calls
// neither.
#pragma once

#include <cstdint>

// ---- The thread (main thread) ----------------------------------------------------

// Starts the thread for the song just loaded, played at `rateHz`, at the priority
// level `priority` (a value that is no level keeps normal). False when no thread
// could be created.
bool StartDecodeThread(int32_t rateHz, int32_t priority);

// Ends the thread if one runs and waits for it. The driver and its library stay
// untouched while it runs, so Stop and Quit call this first.
void StopDecodeThread();

// ---- What the player sees ----------------------------------------------------------

// The stream information the player shows for `rateHz`: bit rate in kbit/s and
// rate in kHz, stereo; `synched` 1 while the song plays on, 0 once it ends.
void AnnounceStream(int32_t rateHz, int synched);

// The position the player hears, in ms: what the thread has rendered, less what
// the output module holds but has not played yet.
int32_t HeardPositionMs();
