#include "song_vgm.h"

#include <algorithm>
#include <memory>
#include <new>

#include "file_io.h"
#include "opm_chip.h"
#include "pcm_interpolator.h"
#include "pcm_tracks.h"
#include "sequencer.h"
#include "song_render.h"
#include "title_utf8.h"

namespace {

// Every rate the engine plays is one the OKIM6258 makes from its clock and a divider.
constexpr bool EveryPcmRateHasADivider() {
  for (const PcmRateClock& rate : kPcmRateClocks) {
    if (VgmAdpcmDividerSelect(rate.divider) < 0) return false;
  }
  return true;
}
static_assert(EveryPcmRateHasADivider());

// The VGM sample of a chip sample, from the song's start: rounded down, never
// accumulated, so the times never drift.
uint64_t VgmSampleAt(uint64_t chipSample) { return chipSample * kVgmSampleRate / kOpmRate; }

// What the sequencer's outputs write into, while it plays the song once.
struct Composer {
  VgmLog log;
  Sequencer seq;
  PcmTracks pcm;       // the engine's PCM state, never rendered: which sample, rate and pan
  bool adpcm = false;  // a nine-track song: its one ADPCM voice goes into the file
  bool pcmDropped = false;
  bool tooManySamples = false;
  uint64_t sampleEnd = 0;  // chip sample at which the sample last started ends
};

void MoveTo(Composer& k, uint64_t chipSample) { VgmWaitUntil(k.log, VgmSampleAt(chipSample)); }

void OnFmWrite(void* context, uint8_t reg, uint8_t value) {
  Composer& k = *static_cast<Composer*>(context);
  MoveTo(k, k.seq.tickSample);
  VgmOpmWrite(k.log, reg, value);
}

void OnPcmNote(void* context, int channel, int sampleIndex) {
  Composer& k = *static_cast<Composer*>(context);
  if (!k.adpcm) {
    k.pcmDropped = true;
    return;
  }
  PcmNote(k.pcm, channel, sampleIndex);
  if (channel >= k.pcm.voices) return;
  const PcmChannel& c = k.pcm.channel[channel];
  MoveTo(k, k.seq.tickSample);
  // A note without a sample behind it still ends the one playing.
  if (AdpcmStreamEnded(c.stream)) {
    VgmAdpcmStop(k.log);
    return;
  }
  const int block = VgmAdpcmAddSample(k.log, c.stream.bytes, c.stream.nibbleCount / 2);
  if (block < 0) {
    k.tooManySamples = true;
    return;
  }
  const PcmRateClock& rate = kPcmRateClocks[c.playingRate];
  VgmAdpcmPlay(k.log, block, static_cast<uint32_t>(rate.clockHz), rate.divider);
  k.sampleEnd = k.seq.tickSample + c.stream.nibbleCount * static_cast<uint64_t>(PcmChipRatio(c.playingRate));
}

void OnPcmPan(void* context, int channel, uint8_t pan) {
  Composer& k = *static_cast<Composer*>(context);
  if (!k.adpcm) return;
  PcmPan(k.pcm, channel, pan);
  MoveTo(k, k.seq.tickSample);
  VgmAdpcmPan(k.log, (k.pcm.pan & 1) != 0, (k.pcm.pan & 2) != 0);  // 1 left, 2 right, 3 both
}

void OnPcmRate(void* context, int channel, uint8_t rateIndex) {
  Composer& k = *static_cast<Composer*>(context);
  if (k.adpcm) PcmRate(k.pcm, channel, rateIndex);
}

// A sample that has played to its end by `chipSample` stops the chip there, as the
// engine's channel falls silent.
void StopEndedSample(Composer& k, uint64_t chipSample) {
  if (!k.log.adpcmStarted || k.sampleEnd > chipSample) return;
  MoveTo(k, k.sampleEnd);
  VgmAdpcmStop(k.log);
}

std::string Mebibytes(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

SongVgm ComposeSongVgm(const SongLayout& song, const PdxBank& bank, const VgmTags& tags) {
  SongVgm result;
  const auto composer = std::make_unique<Composer>();
  Composer& k = *composer;
  Sequencer& seq = k.seq;
  SequencerInit(seq, song.size);
  const SongLoop loop = FindSongLoop(seq, song);
  // Where writing stops: the second loop jump, the end of what the loop analysis
  // saw, or (for a song that ends) where it ends, within the measuring cap.
  uint64_t end = kMeasureCapSamples;
  if (loop.loops) end = loop.lengthSamples > 0 ? loop.startSample + loop.lengthSamples : kLoopAnalysisSamples;

  k.adpcm = song.trackCount < kMaxTracks;
  PcmTracksReset(k.pcm, bank, kPcmChannelsOneVoice);
  SequencerOutput out;
  out.context = &k;
  out.OnFmWrite = OnFmWrite;
  out.OnPcmNote = OnPcmNote;
  out.OnPcmPan = OnPcmPan;
  out.OnPcmRate = OnPcmRate;
  // The loop reference only counts loops, which a log does not need.
  SequencerStart(seq, song, out, -1);
  bool reachedEnd = false;
  for (;;) {
    const uint64_t next = seq.nextTickSample;
    if (next >= end) {
      reachedEnd = true;
      break;
    }
    if (seq.work >= kMeasureWork) {
      end = next;
      break;
    }
    StopEndedSample(k, next);
    if (loop.loops && !k.log.loops && next >= loop.startSample) {
      MoveTo(k, loop.startSample);
      VgmMarkLoop(k.log);
    }
    SequencerTick(seq);
    if (k.tooManySamples || k.log.commands.size() > kSongVgmMaxCommandBytes) {
      result.status = k.tooManySamples ? SongVgmStatus::kTooManySamples : SongVgmStatus::kTooManyWrites;
      return result;
    }
    // Nothing moves any more (a loop's track may also jump once and then end).
    if (SequencerDone(seq)) {
      end = seq.tickSample;
      break;
    }
  }
  // A loop is written only when the file reaches its end.
  if (!(loop.loops && loop.lengthSamples > 0 && reachedEnd)) k.log.loops = false;
  result.loopCut = loop.loops && loop.lengthSamples == 0 && reachedEnd;
  StopEndedSample(k, end);
  MoveTo(k, end);
  result.loops = k.log.loops;
  result.pcmDropped = k.pcmDropped;
  result.samples = k.log.samples;
  result.bytes = VgmFileBytes(k.log, tags);
  return result;
}

VgmTags SongVgmTags(const SongRead& song, const std::filesystem::path& file) {
  VgmTags tags;
  const std::string title = TitleToUtf8(song.title);
  tags[kVgmTrackJapanese] = title;
  // The English fields take English text only: a Japanese title stays in its own.
  if (IsAscii(title)) tags[kVgmTrackEnglish] = title;
  tags[kVgmSystemEnglish] = kVgmSystemName;
  tags[kVgmSystemJapanese] = kVgmSystemName;
  tags[kVgmNotes] = ShownPath(file.filename());
  return tags;
}

std::string WriteSongVgm(const SongJob& job, const SongRead& song, std::string& warning, uint64_t& samples) {
  warning.clear();
  samples = 0;
  SongLayout layout;
  if (!SongPlayable(song, layout)) return "its song data is unusable: the driver would play nothing";
  // The bank as the driver opens it from the plug-in's buffer.
  const uint32_t bankBytes = std::min<uint32_t>(song.pdxDataLength, static_cast<uint32_t>(song.pdx.size()));
  const PdxOpenResult opened = OpenPdxDriverBuffer(song.pdx.empty() ? nullptr : song.pdx.data(), bankBytes);
  const PdxBank bank = opened.status == PdxOpenStatus::kOk ? opened.bank : PdxBank{nullptr, 0, 0};
  SongVgm vgm;
  try {
    vgm = ComposeSongVgm(layout, bank, SongVgmTags(song, job.song));
  } catch (const std::bad_alloc&) {
    return "not enough memory for its VGM file";
  }
  switch (vgm.status) {
    case SongVgmStatus::kOk: break;
    case SongVgmStatus::kTooManySamples:
      return "the samples it plays pass " + Mebibytes(kVgmMaxAdpcmBytes) + ": too many for a VGM file";
    case SongVgmStatus::kTooManyWrites:
      return "its register writes pass " + Mebibytes(kSongVgmMaxCommandBytes) + ": too many for a VGM file";
  }
  const FileResult written = WriteWholeFile(job.output, vgm.bytes);
  if (!written.ok) return "writing " + ShownPath(job.output) + " failed: " + written.reason;
  samples = vgm.samples;
  if (vgm.pcmDropped) {
    warning =
        "warning: its eight PCM channels cannot be written to VGM; " + ShownPath(job.output) + " has its FM part only";
  } else if (vgm.loopCut) {
    warning = "warning: its loop runs past the first " + std::to_string(kLoopAnalysisSamples / kOpmRate / 60) +
              " minutes; " + ShownPath(job.output) + " has those, without a loop";
  }
  return "";
}
