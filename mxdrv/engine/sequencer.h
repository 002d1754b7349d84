// Sequencer: the track logic of an MDX song. Reads the command streams of tracks
// A–H (FM channels 1–8) and P–W (PCM channels 1–8), one clock at a time, and
// turns them into chip register writes and PCM events.
//
// One clock is one Timer B period: 16 · (256 − NB) samples of the chip's 62 500 Hz,
// an exact whole number, so time is counted in chip samples without rounding.
//
// Life
//   SequencerInit     once: sizes the repeat counters for songs up to maxSongBytes
//   SequencerStart    start a song from its beginning (the song must outlive the
//                     sequencer's use of it); sends the chip's start-up writes
//
// Running
//   SequencerTick     process the clock due at nextTickSample, then schedule the
//                     next one; does bounded work however hostile the song
//   SequencerDone     true once no track can make progress any more
//
// Looking at the song without playing it
//   FindLoopReference the track whose loop jumps count as the song's loops
//   MeasureSong       how long playing lasts: to `loops` loops plus a fade, to an
//                     in-song fade's end, or to the natural end
//   FindSongLoop      where the song's loop starts and how long it lasts
//   SoundingTracks    the tracks that key a note on
#pragma once

#include <cstdint>
#include <vector>

#include "mdx_commands.h"
#include "song_format.h"

// Where the tracks' events go. Null entries are skipped: a sequencer with no
// outputs only keeps time.
struct SequencerOutput {
  void* context = nullptr;
  void (*OnFmWrite)(void* context, uint8_t reg, uint8_t value) = nullptr;
  // Tracks P–W; pcmChannel 0–7.
  void (*OnPcmNote)(void* context, int pcmChannel, int sampleIndex) = nullptr;
  // The volume in force, as an FB operand: 00–0F v0–v15, 80–FF @v0–@v127.
  void (*OnPcmVolume)(void* context, int pcmChannel, uint8_t volumeOperand) = nullptr;
  void (*OnPcmPan)(void* context, int pcmChannel, uint8_t pan) = nullptr;
  void (*OnPcmRate)(void* context, int pcmChannel, uint8_t rateIndex) = nullptr;
};

// Defaults and limits that the song format leaves to the driver.
constexpr uint8_t kDefaultTimerB = 200;         // 14.336 ms per clock
constexpr uint8_t kDefaultVolume = 0x08;        // v8, as an FB operand
constexpr uint8_t kDefaultPan = 3;              // both sides
constexpr uint8_t kDefaultGate = 8;             // q8: the whole length
constexpr int kMaxCommandsPerClock = 1024;      // more without a note or rest halts the track
constexpr int kPcmBankSize = 96;                // FD n on a PCM track: samples 96·n…
constexpr uint32_t kSamplesPerTimerBStep = 16;  // 1024 / 64: chip samples per Timer B count

// Volume. FB 80+n (@v n) is an attenuation of n units of 0.75 dB added to the
// carriers' TL: @v0 is the loudest, @v127 silent. FB 00–0F (v0–v15) is the same
// attenuation from this table (v15 loudest, v8 = @v21).
constexpr int kCoarseVolumes = 16;
constexpr uint8_t kCoarseVolumeAttenuation[kCoarseVolumes] = {42, 40, 37, 34, 32, 29, 26, 24,
                                                              21, 18, 16, 13, 10, 8,  5,  2};
constexpr int kMaxAttenuation = 127;

// The attenuation of an FB operand; a coarse operand past v15 counts as v15.
constexpr int VolumeAttenuation(uint8_t operand) {
  return (operand & kMdxFineVolume) ? (operand & 0x7F) : kCoarseVolumeAttenuation[operand < 15 ? operand : 15];
}

// FA (delta −1, softer) and F9 (+1, louder) on an FB operand: one v index after a
// v, one attenuation unit after an @v, clamped to the form's range.
constexpr uint8_t VolumeStepped(uint8_t operand, int delta) {
  if (operand & kMdxFineVolume) {
    const int att = (operand & 0x7F) - delta;
    return static_cast<uint8_t>(kMdxFineVolume | (att < 0 ? 0 : att > kMaxAttenuation ? kMaxAttenuation : att));
  }
  const int level = (operand < 15 ? operand : 15) + delta;
  return static_cast<uint8_t>(level < 0 ? 0 : level > 15 ? 15 : level);
}

// Software LFO waves by the low two bits of the wave byte; on the pitch LFO, bit 2
// multiplies the amplitude by 256.
enum class SoftLfoWave : uint8_t { kSaw, kSquare, kTriangle, kRandom };
constexpr uint8_t kSoftLfoWideBit = 0x04;
constexpr uint32_t kSoftLfoRandomSeed = 0x2545F491u;

struct SoftLfo {
  bool enabled = false;
  uint8_t wave = 0;
  uint16_t period = 1;    // clocks per half cycle (the stored word)
  int16_t amplitude = 0;  // change per clock, 1/256 unit (whole units when wide)
  uint32_t step = 0;      // clocks run since the note began (after the delay)
  // Random wave: a new draw every period, from a generator of its own, so the
  // same song always sounds the same.
  uint32_t randomState = kSoftLfoRandomSeed;
  int32_t randomDraw = 0;  // −32768…32767
};

struct TrackState {
  uint32_t pos = 0;
  bool active = false;  // false once ended or halted
  bool waitingSync = false;
  bool syncPending = false;
  // The note or rest now running.
  uint32_t wait = 0;     // clocks left
  uint32_t elapsed = 0;  // clocks since it began
  int note = -1;         // -1: rest
  bool keyed = false;
  uint32_t keyOnAt = 0;   // elapsed clock of the key-on (UINT32_MAX: none)
  uint32_t keyOffAt = 0;  // elapsed clock of the key-off (UINT32_MAX: none)
  bool tieNext = false;   // F7 seen: the next note runs on into the one after it
  bool tied = false;      // the running note runs on: the next note is not keyed again
  // Settings.
  uint8_t gate = kDefaultGate;
  uint8_t keyOnDelay = 0;
  int16_t detune = 0;
  int32_t portamentoStep = 0;  // 1/16384 semitone per clock, this note
  int32_t portamentoNext = 0;  // for the next note
  int32_t portamentoOffset = 0;
  uint8_t volume = kDefaultVolume;  // FB operand in force
  bool forcedKeyOff = false;        // E7 03: key off right before every key-on
  uint8_t pan = kDefaultPan;
  uint8_t voice[kVoiceRecordSize] = {};
  bool hasVoice = false;
  uint8_t pmsAms = 0;
  bool chipLfoSync = false;
  SoftLfo pitchLfo, volumeLfo;
  uint8_t lfoDelay = 0;
  uint32_t lfoDelayLeft = 0;
  uint8_t pcmBank = 0;
  // What was last written, to write only changes.
  int32_t writtenPitch = -1;
  int32_t writtenTl[4] = {-1, -1, -1, -1};
  // Loop bookkeeping.
  uint32_t loopJumps = 0;
  uint64_t firstJumpSample = 0, secondJumpSample = 0;
};

struct Sequencer {
  SongLayout song;
  std::vector<uint8_t> repeatCounters;  // per song byte: the repeat counters live beside F6
  TrackState track[kMaxTracks];
  int trackCount = 0;
  SequencerOutput out;
  uint8_t timerB = kDefaultTimerB;
  uint64_t tickSample = 0;      // chip sample of the clock last processed
  uint64_t nextTickSample = 0;  // chip sample of the clock due next
  int loopReference = -1;       // track whose loop jumps are counted
  uint32_t loops = 0;           // the song's loop counter
  int fadeRequest = -1;         // in-song fade speed, -1: none; the driver takes it
  bool pcm8Mode = false;
  // Clocks processed plus commands read since the start: the work the walks over
  // a whole song (below) count against their budget.
  uint64_t work = 0;
  // Bit t set once track t has keyed a note on since the start: the channels that
  // sound (stems, the info's channel list).
  uint16_t soundedTracks = 0;
};

void SequencerInit(Sequencer& seq, uint32_t maxSongBytes);
void SequencerStart(Sequencer& seq, const SongLayout& song, const SequencerOutput& out, int loopReference);
void SequencerTick(Sequencer& seq);
bool SequencerDone(const Sequencer& seq);
uint32_t SamplesPerTick(uint8_t timerB);

// The walks over a whole song run without outputs and stop at a cap on song time
// or on work, whichever comes first. Clocks at which no track reads a command
// change nothing they look at, so they pass those at once: their work follows the
// song's commands, not its tempo (the notes' sound state is left behind, so the
// sequencer must be started afresh before playing).
//
// The work budget is that of the same song time at the default tempo (Timer B
// 200, 14.3 ms a clock) with every track reading a command at every clock: ten
// units a clock at 150 beats a minute, five at 300, where our busiest songs do
// about one. Music within it reaches the time cap first, exactly as it did when
// only song time was counted; a hostile tempo (Timer B up to 255: 56 times the clocks of the
// default) or a flood of commands is cut by the budget instead.
constexpr uint64_t WalkWorkBudget(uint64_t capSamples) {
  return capSamples / (kSamplesPerTimerBStep * (256u - kDefaultTimerB)) * (1 + kMaxTracks);
}

// Where a walk stops: song time and work, whichever runs out first. Every program
// walks with the limits below; a walk that must be cheap (a fuzz case) passes
// smaller ones and gets the same walk, cut sooner.
struct WalkLimits {
  uint64_t capSamples;
  uint64_t work;
};
constexpr WalkLimits WalkLimitsFor(uint64_t capSamples) { return {capSamples, WalkWorkBudget(capSamples)}; }

// Loop analysis runs the song for up to ten minutes of song time.
constexpr uint64_t kLoopAnalysisSamples = uint64_t{62500} * 60 * 10;
constexpr uint64_t kLoopAnalysisWork = WalkWorkBudget(kLoopAnalysisSamples);
constexpr WalkLimits kLoopAnalysisLimits{kLoopAnalysisSamples, kLoopAnalysisWork};
int FindLoopReference(Sequencer& scratch, const SongLayout& song, const WalkLimits& limits = kLoopAnalysisLimits);

// Measuring stops at an hour of song time (or the work budget): a song still
// going there is cut where the walk stopped. Its loop analysis keeps its own
// limits, cut to the measure's when those are smaller.
constexpr uint64_t kMeasureCapSamples = uint64_t{62500} * 3600;
constexpr uint64_t kMeasureWork = WalkWorkBudget(kMeasureCapSamples);
constexpr WalkLimits kMeasureLimits{kMeasureCapSamples, kMeasureWork};
struct MeasureResult {
  uint64_t endSample;  // where the sound's course ends: loops reached, fade begun, or end
  bool fades;          // a fade starts at endSample
  int fadeSpeed;
};
MeasureResult MeasureSong(Sequencer& scratch, const SongLayout& song, int loops, bool fade, int fadeSpeed,
                          const WalkLimits& limits = kMeasureLimits);

// The song's loop: that of its loop reference track, from its first jump back to
// its second, the stretch that repeats for as long as the song plays. Known when
// the loop analysis sees both jumps; a song without a loop reference ends.
struct SongLoop {
  bool loops = false;
  uint64_t startSample = 0;    // chip samples from the start
  uint64_t lengthSamples = 0;  // 0: loops, but the second jump lies past the analysis
};
SongLoop FindSongLoop(Sequencer& scratch, const SongLayout& song);

// The tracks that key a note on (a Sequencer::soundedTracks mask), walking the
// song through its first loop or to its end, within the measuring caps.
uint16_t SoundingTracks(Sequencer& scratch, const SongLayout& song);
