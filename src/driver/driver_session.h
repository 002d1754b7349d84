// The driver's session: the one song the driver holds, from its start (the song
// loader, at Play) to its end (the host, at Stop and Quit). The one place that
// starts and ends the driver and knows whether it is started.
#pragma once

#include <cstdint>

// One instance, DriverSession, for the DLL's life. Main thread only: the decode
// thread is never running while it changes.
struct DriverSessionState {
  // 1 from a successful StartDriverSession until EndDriverSession.
  int32_t Started;
};

extern DriverSessionState DriverSession;

// Starts the loaded driver (MXDRV_Start, its second argument 0) with the song and
// bank buffer sizes; true when the driver accepted, and the session is then started.
bool StartDriverSession(int32_t sampleRate, int32_t pcmBufMs, int32_t lateMs, uint32_t songBufferBytes,
                        uint32_t bankBufferBytes, int32_t romeo);

// The stop request (every other register 0), then MXDRV_End, when a driver is
// loaded, whether or not a song was started in it: the player's Stop leaves the
// driver idle also after a Play that failed half-way. The session is over.
void EndDriverSession();
