// FM synthesis, checked by what comes out of the driver: pitch, timing,
// envelopes, levels, algorithms, panning, the channel mask, LFOs and noise.
#include <gtest/gtest.h>

#include <cmath>

#include "signal_analysis.h"

namespace {

constexpr int kChipRate = 62500;
constexpr size_t kFftSize = 65536;

// A song of one FM track with one voice.
Bytes OneVoiceSong(const TestVoice& v, const Bytes& track) {
  TestSong s;
  s.voices = {v};
  s.tracks = {Cat({Voice(v.id), Volume(0x80 + 127), track})};
  return BuildSongBuffer(s);
}

// The left channel of a song rendered at a rate, from frame `from`.
std::vector<double> RenderLeft(const Bytes& song, int rate, size_t frames, size_t from = 0) {
  DriverPtr d = StartSong(song, rate);
  if (!d) return {};
  const std::vector<int16_t> pcm = Render(*d, from + frames);
  return Channel(pcm, 0, from, frames);
}

double PitchOf(const Bytes& song, int rate = kChipRate) {
  return PeakFrequency(RenderLeft(song, rate, kFftSize, 2048), rate, 20, 20000);
}

}  // namespace

TEST(Synthesis, Note54SoundsAt438Hz) {
  const TestVoice v = SineVoice(1);
  EXPECT_NEAR(Cents(PitchOf(OneVoiceSong(v, Note(54, 255))), 438.0), 0.0, 2.0);
  // The output rate does not move the pitch.
  EXPECT_NEAR(Cents(PitchOf(OneVoiceSong(v, Note(54, 255)), 44100), 438.0), 0.0, 2.0);
}

TEST(Synthesis, OctavesDoubleAndDetune64IsOneSemitone) {
  const TestVoice v = SineVoice(1);
  double previous = 0;
  for (int note : {18, 30, 42, 54, 66, 78}) {
    const double f = PitchOf(OneVoiceSong(v, Note(note, 255)));
    if (previous > 0) {
      EXPECT_NEAR(Cents(f, 2 * previous), 0.0, 1.0) << "note " << note;
    }
    previous = f;
  }
  const double plain = PitchOf(OneVoiceSong(v, Note(54, 255)));
  const double detuned = PitchOf(OneVoiceSong(v, Cat({Detune(64), Note(54, 255)})));
  const double next = PitchOf(OneVoiceSong(v, Note(55, 255)));
  EXPECT_NEAR(Cents(detuned, plain), 100.0, 1.0);
  EXPECT_NEAR(Cents(detuned, next), 0.0, 0.5);
  const double down = PitchOf(OneVoiceSong(v, Cat({Detune(-32), Note(54, 255)})));
  EXPECT_NEAR(Cents(down, plain), -50.0, 1.0);
}

TEST(Synthesis, QuarterNoteAtTimerB200Lasts48Clocks) {
  // Short notes (q1) with a fast release, so each onset rises out of silence.
  const Bytes song = OneVoiceSong(SineVoice(1), Cat({Gate(1), Note(54, 48), Note(54, 48), Note(54, 48), End()}));
  const std::vector<double> chip = RenderLeft(song, kChipRate, 3 * 43008 + 1000);
  const long first = FirstAbove(chip, 0.5);
  const long second = FirstAbove(chip, 0.5, 43008 - 100);
  const long third = FirstAbove(chip, 0.5, 2 * 43008 - 100);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second - first, 48 * 896);  // 48 × 14.336 ms = 688.128 ms at 62 500 Hz
  EXPECT_EQ(third - second, 48 * 896);

  // At 44 100 Hz the same 688.128 ms is 30 346.44 frames.
  const std::vector<double> out = RenderLeft(song, 44100, 3 * 30347 + 1000);
  const long a = FirstAbove(out, 20.0);
  const long b = FirstAbove(out, 20.0, 30346 - 200);
  const long c = FirstAbove(out, 20.0, 2 * 30346 - 200);
  EXPECT_NEAR(static_cast<double>(b - a), 30346.44, 1.0);
  EXPECT_NEAR(static_cast<double>(c - a), 2 * 30346.44, 1.0);
}
