// MDX commands: the first byte of every command in a track, the operand forms that
// decide a command's length, and the length table. The table only says how long a
// command is; what it does is up to the reader (the sequencer) and the writers (the
// music-macro compiler, the tests' song builder), which all name commands from here.
//
// Lengths include the command byte. Multi-byte operands are big-endian; a jump word
// is signed and counts from the byte after its operand.
//
//   MdxCommandLength   the length of the command at a position, or 0 for a byte that
//                      is no command
#pragma once

#include <cstdint>

// Rests and notes are ranges of first bytes.
constexpr uint8_t kMdxRestLast = 0x7F;   // 00–7F        1  rest for n + 1 clocks
constexpr uint8_t kMdxNoteFirst = 0x80;  // 80–DF len    2  note n − 80 (0–95) for len + 1 clocks
constexpr uint8_t kMdxNoteLast = 0xDF;

constexpr uint8_t kMdxTempo = 0xFF;          // FF n         2  Timer B value n, for every track
constexpr uint8_t kMdxRegisterWrite = 0xFE;  // FE r v       3  write v to chip register r
constexpr uint8_t kMdxVoice = 0xFD;          // FD n         2  voice ID n (FM); sample bank n (PCM)
constexpr uint8_t kMdxPan = 0xFC;            // FC n         2  0 off, 1 left, 2 right, 3 both
constexpr uint8_t kMdxVolume = 0xFB;         // FB n         2  00–0F v0–v15; 80+n @v n, an attenuation
constexpr uint8_t kMdxSofter = 0xFA;         // FA           1  one volume step softer
constexpr uint8_t kMdxLouder = 0xF9;         // F9           1  one volume step louder
constexpr uint8_t kMdxGate = 0xF8;           // F8 n         2  01–08 q n; 80–FF @q: 256 − n clocks early
constexpr uint8_t kMdxTie = 0xF7;            // F7           1  tie: the next note stays keyed into the one after it
constexpr uint8_t kMdxRepeatStart = 0xF6;    // F6 n 00      3  repeat count n, then the driver's counter
constexpr uint8_t kMdxRepeatEnd = 0xF5;      // F5 word      3  back to the first command after the F6
constexpr uint8_t kMdxRepeatEscape = 0xF4;   // F4 word      3  to the F5's operand; leaves on the last pass
constexpr uint8_t kMdxDetune = 0xF3;         // F3 word      3  detune, signed, 1/64 semitone
constexpr uint8_t kMdxPortamento = 0xF2;     // F2 word      3  portamento, signed, 1/16384 semitone per clock
constexpr uint8_t kMdxLoop = 0xF1;           // F1 word      3  loop back (F1 00: 2 bytes, the track ends)
constexpr uint8_t kMdxKeyOnDelay = 0xF0;     // F0 n         2  key-on n clocks into every note
constexpr uint8_t kMdxSyncSend = 0xEF;       // EF n         2  wake track n
constexpr uint8_t kMdxSyncWait = 0xEE;       // EE           1  wait until woken
constexpr uint8_t kMdxNoise = 0xED;          // ED n         2  FM: 80+f noise at f, 00 off; PCM: rate index
constexpr uint8_t kMdxPitchLfo = 0xEC;       // EC w p p a a 6  software pitch LFO (EC 80–FF: 2 bytes, off/on)
constexpr uint8_t kMdxVolumeLfo = 0xEB;      // EB w p p a a 6  software volume LFO (EB 80–FF: 2 bytes)
constexpr uint8_t kMdxChipLfo = 0xEA;        // EA s f p a m 6  chip LFO (EA 80–FF: 2 bytes, off/on)
constexpr uint8_t kMdxLfoDelay = 0xE9;       // E9 n         2  software LFOs start n clocks after key-on
constexpr uint8_t kMdxPcm8Mode = 0xE8;       // E8           1  eight-channel PCM mode on
constexpr uint8_t kMdxExtended = 0xE7;       // E7 s ...     2/3  by the sub-command s below
// E0–E6 are no commands: a track ends at them.

// Operand forms.
constexpr uint8_t kMdxTrackEnd = 0x00;      // F1 00, E7 00: the track ends here
constexpr uint8_t kMdxLfoOff = 0x80;        // EC/EB/EA 80: off; from 80 up a switch, not a shape
constexpr uint8_t kMdxLfoOn = 0x81;         // EC/EB/EA 81: on again (any other switch: off)
constexpr uint8_t kMdxFadeOut = 0x01;       // E7 01 n: fade out at speed n (smaller is faster)
constexpr uint8_t kMdxForcedKeyOff = 0x03;  // E7 03 n: key off before every key-on (n ≠ 0) or not
constexpr uint8_t kMdxFineVolume = 0x80;    // FB 80+n: @v n
constexpr uint8_t kMdxNoiseOn = 0x80;       // ED 80+f on FM: noise on at frequency f
constexpr uint8_t kMdxChipLfoPmd = 0x80;    // EA s f 80+p a m: the PMD byte carries bit 7, as the chip's register

// Every jump (F5, F4, F1 word) is three bytes; its word counts from the next command.
constexpr uint32_t kMdxJumpLength = 3;

// The length of the command at `c`, of which `left` bytes (at least one) lie in the
// data; 0 for a byte that is no command. A command whose length depends on its
// first operand counts as two bytes while that operand is missing, so a command cut
// by the end of the data is always longer than what is left.
constexpr uint32_t MdxCommandLength(const uint8_t* c, uint32_t left) {
  const uint8_t command = c[0];
  if (command <= kMdxRestLast) return 1;
  if (command <= kMdxNoteLast) return 2;
  switch (command) {
    case kMdxSofter:
    case kMdxLouder:
    case kMdxTie:
    case kMdxSyncWait:
    case kMdxPcm8Mode: return 1;
    case kMdxTempo:
    case kMdxVoice:
    case kMdxPan:
    case kMdxVolume:
    case kMdxGate:
    case kMdxKeyOnDelay:
    case kMdxSyncSend:
    case kMdxNoise:
    case kMdxLfoDelay: return 2;
    case kMdxRegisterWrite:
    case kMdxRepeatStart:
    case kMdxRepeatEnd:
    case kMdxRepeatEscape:
    case kMdxDetune:
    case kMdxPortamento: return 3;
    case kMdxLoop:
    case kMdxPitchLfo:
    case kMdxVolumeLfo:
    case kMdxChipLfo:
    case kMdxExtended: break;
    default: return 0;
  }
  if (left < 2) return 2;
  const uint8_t form = c[1];
  switch (command) {
    case kMdxLoop: return form == kMdxTrackEnd ? 2 : kMdxJumpLength;
    case kMdxExtended:
      if (form == kMdxTrackEnd) return 2;
      return form == kMdxFadeOut || form == kMdxForcedKeyOff ? 3 : 0;
    default: return form >= kMdxLfoOff ? 2 : 6;  // the three LFOs
  }
}
