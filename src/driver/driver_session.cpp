/*
 * Wraps MXDRV_Start and MXDRV_End around the session flag, which only a successful start sets and
 * every end clears.
 */
#include "driver/driver_session.h"

#include "driver/driver_api.h"

DriverSessionState DriverSession{};

bool StartDriverSession(int32_t sampleRate, int32_t pcmBufMs, int32_t lateMs, uint32_t songBufferBytes,
                        uint32_t bankBufferBytes, int32_t romeo) {
  // Any nonzero result is a refusal, and Started is then left unchanged.
  if (Driver.Start(sampleRate, 0, pcmBufMs, lateMs, static_cast<int>(songBufferBytes),
                   static_cast<int>(bankBufferBytes), romeo) != 0) {
    return false;
  }
  DriverSession.Started = 1;
  return true;
}

void EndDriverSession() {
  if (DriverLoaded()) {
    SendDriverRequest(kRequestStop, 0);
    Driver.End();
  }
  DriverSession.Started = 0;
}
