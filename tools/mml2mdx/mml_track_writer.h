// The byte side of compiling one track, shared by both dialects: the track's state
// (octave, default length, time so far, open repeats, loop point), the readers of
// lengths and arguments, and the writers of notes, rests, repeats and the track end.
// Each dialect's command reader calls these for the commands whose bytes they share.
#pragma once

#include "mml_track.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kNoEscape = static_cast<size_t>(-1);

struct OpenRepeat {
  size_t countAt = 0;           // the count byte of F6, filled in at ']'
  size_t bodyStart = 0;         // first byte after F6's operand
  size_t escapeAt = kNoEscape;  // the F4 command, if the repeat has '/'
  uint64_t clocksAtStart = 0;
  uint64_t clocksAtEscape = 0;
  SourceChar where;
};

// One track being compiled: where its bytes go, its time so far, its open
// repeats and its loop point.
struct TrackCompiler {
  const TrackRules* rules = nullptr;
  std::vector<uint8_t>* out = nullptr;
  MmlError* error = nullptr;
  int octave = 4;
  uint64_t defaultLength = 48;
  uint64_t clocks = 0;
  std::vector<OpenRepeat> repeats;
  bool hasLoop = false;
  size_t loopAt = 0;
  uint64_t loopClocks = 0;
  SourceChar loopWhere;
  int startTimerB = -1;  // a tempo written before the track's first clock, or -1
  bool stopped = false;  // the text said to read no further
};

// Bytes

void Put(TrackCompiler& t, uint8_t b);
void PutWord(TrackCompiler& t, int value);
// A tempo command; remembered as the song's starting tempo when no time has passed.
void PutTempo(TrackCompiler& t, int timerB);
// A note of any length: pieces of at most 256 clocks joined by ties, each tie
// before the piece it joins to the next. `tiedToNext` joins the last piece to the
// next note as well.
void PutNote(TrackCompiler& t, int note, uint64_t clocks, bool tiedToNext);
// A rest of any length: one byte per 128 clocks.
void PutRest(TrackCompiler& t, uint64_t clocks);

// Reading arguments and lengths

bool ReadArg(Cursor& c, TrackCompiler& t, long long low, long long high, const char* what, long long& value);
bool ReadComma(Cursor& c, TrackCompiler& t);
// One length term: "4", "%30" or nothing (the default length), then dots.
bool ReadLengthTerm(Cursor& c, TrackCompiler& t, bool allowDefault, uint64_t& clocks);
// A note's or rest's full length: a term, then any number of "^term" additions;
// at most kMaxNoteClocks, or the error names `owner`.
bool ReadLength(Cursor& c, TrackCompiler& t, const SourceChar& owner, uint64_t& clocks, bool allowDefault = true);
// Accidentals after a note letter: '+' or '#' up, '-' down, any number of them.
int ReadAccidentals(Cursor& c, int semitone);
// A note letter and its accidentals in the track's octave; `owner` is where an
// out-of-range note is reported.
bool ReadNotePitch(Cursor& c, TrackCompiler& t, const SourceChar& owner, int& note);
// "&" after a note (blanks, and our dialect's bar lines, allowed between): true,
// with the cursor past it, when the note is tied to the next one; otherwise the
// cursor stays.
bool ReadTie(Cursor& c, const TrackCompiler& t);

// Commands both dialects write alike; the cursor stands on the command's first
// character (for ReadCommonCommand), or just past it (for OneByteArg).

bool NoteCommand(Cursor& c, TrackCompiler& t);
bool RestCommand(Cursor& c, TrackCompiler& t);
bool CompileRepeatOpen(Cursor& c, TrackCompiler& t);
bool CompileRepeatEscape(Cursor& c, TrackCompiler& t);
bool CompileRepeatClose(Cursor& c, TrackCompiler& t);
bool LoopPoint(Cursor& c, TrackCompiler& t);
bool OneByteArg(Cursor& c, TrackCompiler& t, uint8_t command, long long low, long long high, const char* what);
// "ON" or "OF" after MP, MA or MH: true when one was there and written.
bool LfoSwitch(Cursor& c, TrackCompiler& t, uint8_t command);
// MH: "ON", "OF", or wave,lfrq,pmd,amd,pms,ams[,sync]: sync·64 + wave, LFRQ,
// `pmdFlag` | PMD, AMD, PMS·16 + AMS, with PMS and AMS up to the given highs.
bool ChipLfo(Cursor& c, TrackCompiler& t, uint8_t pmdFlag, long long pmsHigh, long long amsHigh);
// The commands whose text and bytes are the same in both dialects: octave, `l`
// (one term), volumes, gate `q`, pan, key-on delay, detune, register writes,
// noise, `W`, `( )`, `@v`, `@t`, `@n`, `MD`, repeats and the loop point.
// `handled` is false (and nothing read) for any other command.
bool ReadCommonCommand(Cursor& c, TrackCompiler& t, bool& handled);

// Closes the track: checks repeats and the loop point, writes its end (F1 word to
// the loop point, or F1 00) and fills in what it came to.
bool FinishTrack(TrackCompiler& t, const SourceChar& end, MmlTrackInfo& info);

// The dialects' command readers: one command at the cursor, false with the error
// filled in.
bool ReadQuellonCommand(Cursor& c, TrackCompiler& t);
bool ReadStandardCommand(Cursor& c, TrackCompiler& t);
