// Sequencer: the track logic of an MDX song. Reads the command streams of tracks
// A–H (FM channels 1–8) and P–W (PCM channels 1–8), one clock at a time, and
// turns them into chip register writes and PCM events.
//
// One clock is one Timer B period: 16 · (256 − NB) samples of the chip's 62 500 Hz,
// an exact whole number, so time is counted in chip samples without rounding.
//
// Life
//   SequencerInit     once: sizes the repeat counters for songs up to max_song_bytes
//   SequencerStart    start a song from its beginning (the song must outlive the
//                     sequencer's use of it); sends the chip's start-up writes
//
// Running
//   SequencerTick     process the clock due at next_tick_sample, then schedule the
//                     next one; does bounded work however hostile the song
//   SequencerDone     true once no track can make progress any more
//
// Looking at the song without playing it
//   FindLoopReference the track whose loop jumps count as the song's loops
//   MeasureSongMs     how long playing lasts: to `loops` loops plus a fade, to an
//                     in-song fade's end, or to the natural end
#pragma once

#include <cstdint>
#include <vector>

#include "song_format.h"

// Where the tracks' events go. Null entries are skipped: a sequencer with no
// outputs only keeps time.
struct SequencerOutput {
  void* context = nullptr;
  void (*write_fm)(void* context, uint8_t reg, uint8_t value) = nullptr;
  // Tracks P–W; pcm_channel 0–7.
  void (*pcm_note)(void* context, int pcm_channel, int sample_index) = nullptr;
  void (*pcm_volume)(void* context, int pcm_channel, uint8_t volume_operand) = nullptr;
  void (*pcm_volume_step)(void* context, int pcm_channel, int delta) = nullptr;
  void (*pcm_pan)(void* context, int pcm_channel, uint8_t pan) = nullptr;
  void (*pcm_rate)(void* context, int pcm_channel, uint8_t rate_index) = nullptr;
};

// Defaults and limits that the song format leaves to the driver.
constexpr uint8_t kDefaultTimerB = 200;          // 14.336 ms per clock
constexpr uint8_t kDefaultVolume = 106;          // @v of v8
constexpr uint8_t kDefaultPan = 3;               // both sides
constexpr uint8_t kDefaultGate = 8;              // q8: the whole length
constexpr int kMaxCommandsPerClock = 1024;       // more without a note or rest halts the track
constexpr int kPcmBankSize = 96;                 // FD n on a PCM track: samples 96·n…
constexpr uint32_t kSamplesPerTimerBStep = 16;   // 1024 / 64: chip samples per Timer B count

// Volume v0–v15 as @v.
constexpr uint8_t kVolumeTable[16] = {85, 87, 90, 93, 95, 98, 101, 103, 106, 109, 111, 114, 117, 119, 122, 125};

// Software LFO waves by the low two bits of the wave byte; bit 2 takes the
// amplitude 256 times finer.
enum class SoftLfoWave : uint8_t { Saw, Square, Triangle };
constexpr SoftLfoWave kSoftLfoWaves[4] = {SoftLfoWave::Saw, SoftLfoWave::Square, SoftLfoWave::Triangle,
                                          SoftLfoWave::Saw};
constexpr uint8_t kSoftLfoFineBit = 0x04;

struct SoftLfo {
  bool enabled = false;
  uint8_t wave = 0;
  uint16_t period = 1;   // clocks per quarter cycle
  int16_t amplitude = 0; // change per clock, 1/256 unit (1/65536 when fine)
  uint32_t step = 0;     // clocks run since the note began (after the delay)
};

struct TrackState {
  uint32_t pos = 0;
  bool active = false;        // false once ended or halted
  bool waiting_sync = false;
  bool sync_pending = false;
  // The note or rest now running.
  uint32_t wait = 0;          // clocks left
  uint32_t elapsed = 0;       // clocks since it began
  int note = -1;              // -1: rest
  bool keyed = false;
  uint32_t key_on_at = 0;     // elapsed clock of the key-on (UINT32_MAX: none)
  uint32_t key_off_at = 0;    // elapsed clock of the key-off (UINT32_MAX: none)
  bool legato_next = false;   // F7 seen: the next note is not keyed again
  // Settings.
  uint8_t gate = kDefaultGate;
  uint8_t key_on_delay = 0;
  int16_t detune = 0;
  int32_t portamento_step = 0;     // 1/16384 semitone per clock, this note
  int32_t portamento_next = 0;     // for the next note
  int32_t portamento_offset = 0;
  uint8_t volume = kDefaultVolume; // @v
  uint8_t pan = kDefaultPan;
  uint8_t voice[kVoiceRecordSize] = {};
  bool has_voice = false;
  uint8_t pms_ams = 0;
  bool chip_lfo_sync = false;
  SoftLfo pitch_lfo, volume_lfo;
  uint8_t lfo_delay = 0;
  uint32_t lfo_delay_left = 0;
  uint8_t pcm_bank = 0;
  // What was last written, to write only changes.
  int32_t written_pitch = -1;
  int32_t written_tl[4] = {-1, -1, -1, -1};
  // Loop bookkeeping.
  uint32_t loop_jumps = 0;
  uint64_t first_jump_sample = 0, second_jump_sample = 0;
};

struct Sequencer {
  SongLayout song;
  std::vector<uint8_t> repeat_counters;  // per song byte: the repeat counters live beside F6
  TrackState track[kMaxTracks];
  int track_count = 0;
  SequencerOutput out;
  uint8_t timer_b = kDefaultTimerB;
  uint64_t tick_sample = 0;       // chip sample of the clock last processed
  uint64_t next_tick_sample = 0;  // chip sample of the clock due next
  int loop_reference = -1;        // track whose loop jumps are counted
  uint32_t loops = 0;             // the song's loop counter
  int fade_request = -1;          // in-song fade speed, -1: none; the driver takes it
  bool pcm8_mode = false;
};

void SequencerInit(Sequencer& seq, uint32_t max_song_bytes);
void SequencerStart(Sequencer& seq, const SongLayout& song, const SequencerOutput& out, int loop_reference);
void SequencerTick(Sequencer& seq);
bool SequencerDone(const Sequencer& seq);
uint32_t SamplesPerTick(uint8_t timer_b);

// Loop analysis runs the song without output for up to this much song time.
constexpr uint64_t kLoopAnalysisSamples = uint64_t{62500} * 60 * 10;
int FindLoopReference(Sequencer& scratch, const SongLayout& song);

// Measuring stops here: a song still going after an hour is cut there.
constexpr uint64_t kMeasureCapSamples = uint64_t{62500} * 3600;
struct MeasureResult {
  uint64_t end_sample;   // where the sound's course ends: loops reached, fade begun, or end
  bool fades;            // a fade starts at end_sample
  int fade_speed;
};
MeasureResult MeasureSong(Sequencer& scratch, const SongLayout& song, int loops, bool fade, int fade_speed);
