// Song format: where the tracks and voices of an MDX song lie.
//
// An MDX song, as the driver receives it, is an 8-byte header followed by the file:
//
//   offset  width  field
//   0       2      0
//   2       2      PDX flag: 00 00 when a sample bank came with the song
//   4       2      body offset (big-endian): where the data part ("base") starts
//   6       2      title offset (8)
//
// The data part starts with a big-endian word, the offset of the voice records,
// then 9 or 16 big-endian track offsets, all counted from the base. Every word is
// read byte by byte: the base may lie at an odd address.
//
// Reading a song
//   ParseSongBuffer   reads the driver's song buffer (header + file); keeps pointers
//                     into it, copies nothing
//   ParseSongData     the same for a data part alone (base at data[0])
//
// Looking things up
//   FindVoice         the 27-byte voice record with a given ID, or null
//   SongBe16          a big-endian word at an offset, or false when it does not fit
#pragma once

#include <cstdint>

constexpr int kMaxTracks = 16;
constexpr int kFmTracks = 8;  // A–H: one per FM channel
constexpr uint32_t kSongHeaderSize = 8;

// A voice record: 27 bytes, found by its ID. The operator fields hold one byte per
// operator in the chip's register order M1, M2, C1, C2: field + op, written to
// register base + 8 · op + channel.
constexpr int kVoiceId = 0;        // the operand of FD that selects the voice
constexpr int kVoiceFbCon = 1;     // bits 5-3 feedback FL, bits 2-0 connection CON
constexpr int kVoiceSlotMask = 2;  // the operators keyed on, as the key-on register's slot bits
constexpr int kVoiceDt1Mul = 3;    // DT1/MUL, register 0x40
constexpr int kVoiceTl = 7;        // TL, register 0x60 (carriers get the volume added)
constexpr int kVoiceKsAr = 11;     // KS/AR, register 0x80
constexpr int kVoiceAmeD1r = 15;   // AMS-EN/D1R, register 0xA0
constexpr int kVoiceDt2D2r = 19;   // DT2/D2R, register 0xC0
constexpr int kVoiceD1lRr = 23;    // D1L/RR, register 0xE0
constexpr int kVoiceRecordSize = 27;

// Track A's offset is 0x22 exactly when the song has sixteen tracks (A–H, P–W).
constexpr uint32_t kSixteenTrackFirstOffset = 0x22;

enum class SongError {
  kNone,
  kTooShort,       // the buffer cannot hold a header and a track table
  kBadBodyOffset,  // the header's body offset points outside the buffer
};

struct SongLayout {
  const uint8_t* data = nullptr;          // the base
  uint32_t size = 0;                      // bytes from the base to the end of the song
  uint32_t voiceOffset = 0;               // may lie past the end: then there are no voices
  int trackCount = 0;                     // 9 or 16
  uint32_t trackOffset[kMaxTracks] = {};  // may lie past the end: that track is empty
  bool hasPdx = false;
};

SongError ParseSongBuffer(const uint8_t* buffer, uint32_t size, SongLayout& out);
SongError ParseSongData(const uint8_t* data, uint32_t size, SongLayout& out);

const uint8_t* FindVoice(const SongLayout& song, uint8_t id);

bool SongBe16(const SongLayout& song, uint32_t offset, uint16_t& value);
