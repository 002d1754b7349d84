// Builds MDX songs for the tests: the driver's buffer (8-byte header, title,
// data part with voices and tracks) from tracks written with the helpers below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct TestVoice {
  uint8_t id = 0;
  uint8_t fbCon = 7;  // FL << 3 | CON
  uint8_t slotMask = 15;
  uint8_t dt1Mul[4] = {1, 1, 1, 1};
  uint8_t tl[4] = {0, 127, 127, 127};
  uint8_t ksAr[4] = {31, 31, 31, 31};
  uint8_t ameD1r[4] = {0, 0, 0, 0};
  uint8_t dt2D2r[4] = {0, 0, 0, 0};
  uint8_t d1lRr[4] = {15, 15, 15, 15};  // D1L 0, RR 15
};

// A pure sine on M1 (CON 7, the other operators silent), instant attack and release.
TestVoice SineVoice(uint8_t id);

struct TestSong {
  std::vector<Bytes> tracks;  // 9 or 16; missing ones are filled with `F1 00`
  std::vector<TestVoice> voices;
  bool sixteenTracks = false;
};

// The buffer the plug-in hands to the driver. The data part starts at an odd
// address (a three-byte title), as it may in real files.
Bytes BuildSongBuffer(const TestSong& song);
// The buffer for a song file as it lies on disk: the header finds the data part
// past the title and the PDX name, and says whether a bank comes with it.
Bytes FileSongBuffer(const Bytes& mdx, bool withBank);

// Commands.
Bytes Cat(std::initializer_list<Bytes> parts);
Bytes Note(int note, int clocks);  // 80+n, clocks−1
Bytes Rest(int clocks);            // may emit several rests
Bytes Tempo(int timerB);
Bytes Voice(int id);
Bytes Volume(int operand);
Bytes Pan(int pan);
Bytes Gate(int operand);
Bytes Detune(int units);
Bytes Portamento(int step);
Bytes KeyOnDelay(int clocks);
Bytes Tie();
Bytes RepeatStart(int count);
// Repeat end jumping back to `repeatBody` (the offset in the track just after
// the F6 command) when placed at `at`.
Bytes RepeatEnd(size_t at, size_t repeatBody);
Bytes RepeatEscape(size_t at, size_t repeatEndAt);
Bytes LoopTo(size_t at, size_t target);  // F1 word
Bytes End();                             // F1 00
Bytes SyncSend(int track);
Bytes SyncWait();
Bytes RegisterWrite(int reg, int value);
Bytes PitchLfo(int wave, int period, int amplitude);
Bytes VolumeLfo(int wave, int period, int amplitude);
Bytes LfoDelay(int clocks);
Bytes ChipLfo(int syncWave, int lfrq, int pmd, int amd, int pmsAms);
Bytes Noise(int operand);
Bytes FadeOut(int speed);

// The render benchmark's song, also pinned by the chip's reference checksums: eight
// FM tracks, every algorithm with feedback, chip and software LFOs, all eight
// channels sounding all the time, looping.
TestSong EightFmTrackSong();
