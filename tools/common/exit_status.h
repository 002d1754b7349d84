// The exit statuses every tool returns, one rule for all of them:
//   0  success
//   1  failure: a song, a file or the output failed (one line on stderr says
//      why); a file that cannot be read or written is a failure like any other
//   2  bad usage: an unknown option, a missing argument (the usage follows)
//   130  interrupted by Ctrl+C (quellon-play; its WAV file is still complete)
#pragma once

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;
