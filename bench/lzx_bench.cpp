// LZX decoding speed against zlib's inflate on the same data, in MB/s of output.
// Two kinds of realistic input: a PDX-like bank of ADPCM samples (drums, basses,
// hits with their silent tails) and MDX-like song data (voices and channel
// streams of notes and commands built from repeated phrases). LZX blocks come
// from our packer, zlib streams from compress2 at level 9. After the runs, a
// table with both speeds and their ratio.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lzx_pack.h"
#include "song/lzx.h"

namespace {

using Bytes = std::vector<uint8_t>;

// --- PDX-like data: 4-bit ADPCM (the X68000's sample format) ---

constexpr int kAdpcmSteps[49] = {16,  17,  19,  21,  23,  25,   28,   31,   34,   37,  41,  45,  50,
                                 55,  60,  66,  73,  80,  88,   97,   107,  118,  130, 143, 157, 173,
                                 190, 209, 230, 253, 279, 307,  337,  371,  408,  449, 494, 544, 598,
                                 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
// Indexed by the code without its sign: codes 0 to 3 move one step down the table, 4 to 7 move 2,
// 4, 6 or 8 up.
constexpr int kAdpcmIndexShift[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Carries the predicted value and step index from one sample to the next; a new encoder starts
// each instrument at 0 and 0.
struct AdpcmEncoder {
  int predicted = 0;
  int index = 0;

  // One 12-bit sample in, one 4-bit code out.
  unsigned Encode(int sample) {
    // The code is built by successive approximation against step, step/2 and step/4, and delta
    // starts at step/8 and adds each part matched, so predicted follows what a decoder rebuilds
    // from the code alone. From predicted 0, index 0 (step 16), sample 30: 30 ≥ 16 gives code 4,
    // diff 14, delta 18; 14 ≥ 8 gives 6, diff 6, delta 26; 6 ≥ 4 gives 7, delta 30. Predicted
    // becomes 30, index 8.
    const int step = kAdpcmSteps[index];
    int diff = sample - predicted;
    unsigned code = 0;
    if (diff < 0) code = 8, diff = -diff;
    int delta = step >> 3;
    if (diff >= step) code |= 4, diff -= step, delta += step;
    if (diff >= step >> 1) code |= 2, diff -= step >> 1, delta += step >> 1;
    if (diff >= step >> 2) code |= 1, delta += step >> 2;
    // The prediction stays in the 12-bit signed range, which also absorbs samples that overshoot
    // it.
    predicted = std::clamp(predicted + ((code & 8) ? -delta : delta), -2048, 2047);
    // The table has 49 entries, so the index stays from 0 to 48.
    index = std::clamp(index + kAdpcmIndexShift[code & 7], 0, 48);
    return code;
  }
};

// A bank of instrument samples at 15.6 kHz, about `size` bytes.
Bytes MakePdxLikeBank(size_t size) {
  // A fixed seed makes the bank the same on every run, so the figures compare across runs.
  std::mt19937 rng(68000);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Bytes bank;
  constexpr double kRate = 15625.0;
  constexpr double kPi = 3.14159265358979;
  while (bank.size() < size) {
    AdpcmEncoder encoder;
    const int kind = static_cast<int>(rng() % 4);
    // From 3000 to 32999 samples, about 0.19 to 2.1 s at 15625 Hz.
    const size_t samples = 3000 + rng() % 30000;
    const double pitch = 40 + unit(rng) * 400;
    const double decay = 2 + unit(rng) * 12;
    const double loudness = 600 + unit(rng) * 1300;
    double phase = 0, noise = 0;
    unsigned pending = 0;
    for (size_t i = 0; i < samples; ++i) {
      const double t = i / kRate;
      const double envelope = std::exp(-decay * t);
      double v = 0;
      switch (kind) {
        case 0:  // kick: falling sine
          phase += 2 * kPi * (pitch + 200 * std::exp(-30 * t)) / kRate;
          v = std::sin(phase);
          break;
        case 1:  // snare: tone and filtered noise
          noise = 0.6 * noise + 0.4 * (unit(rng) * 2 - 1);
          phase += 2 * kPi * 180 / kRate;
          v = 0.5 * std::sin(phase) + noise;
          break;
        case 2:  // bass: a few harmonics
          phase += 2 * kPi * pitch / kRate;
          v = 0.6 * std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.15 * std::sin(3 * phase);
          break;
        default:  // hi-hat: bright noise, short
          noise = unit(rng) * 2 - 1 - 0.5 * noise;
          v = noise * std::exp(-20 * t);
          break;
      }
      const int sample = static_cast<int>(v * envelope * loudness);
      const unsigned code = encoder.Encode(sample);
      // Two codes a byte: the even sample in the low nibble, the odd one in the high; with an odd
      // count the last code is never written.
      if (i & 1) bank.push_back(static_cast<uint8_t>(pending | (code << 4)));
      else pending = code;
    }
  }
  // The last instrument is cut so the bank is exactly `size` bytes, possibly mid-sound.
  bank.resize(size);
  return bank;
}

// --- MDX-like data: header, FM voices, channel command streams ---

void AppendPhrase(Bytes& out, std::mt19937& rng, const std::vector<std::pair<int, int>>& phrase, int transpose) {
  // Each pair is a note and a length; a negative note is a rest and takes one byte, a note two,
  // its byte clamped to 0x80 to 0xDF.
  for (const auto& [note, length] : phrase) {
    if (note < 0) {
      out.push_back(static_cast<uint8_t>(length - 1));  // rest
    } else {
      out.push_back(static_cast<uint8_t>(0x80 + std::clamp(note + transpose, 0, 95)));
      out.push_back(static_cast<uint8_t>(length - 1));
    }
    // About one event in 23 is followed by a two-byte command.
    if (rng() % 23 == 0) out.insert(out.end(), {0xFB, static_cast<uint8_t>(0x08 + rng() % 8)});  // volume
  }
}

Bytes MakeMdxLikeSong(std::mt19937& rng) {
  Bytes song;
  song.reserve(1 << 16);
  // Written without its closing NUL; the file name below keeps its NUL as a terminator.
  const char title[] = "\x83\x65\x83\x58\x83\x67\x8B\xC8 Test Song / Stage 1\r\n\x1A";
  song.insert(song.end(), title, title + sizeof title - 1);
  const char pdx[] = "drums.pdx";
  song.insert(song.end(), pdx, pdx + sizeof pdx);
  // 34 zero bytes reserved now and filled in as each channel starts: the channel offsets go high
  // byte first from tableAt + 2, and the first two bytes stay zero.
  const size_t tableAt = song.size();
  song.insert(song.end(), 2 * 17, uint8_t{0});  // voice and channel offsets
  // Between 8 and 31 voices, 27 bytes each; the first four of the 24 parameters stay below 16, the
  // rest below 128.
  const int voices = 8 + static_cast<int>(rng() % 24);
  for (int v = 0; v < voices; ++v) {
    song.push_back(static_cast<uint8_t>(v));
    song.push_back(static_cast<uint8_t>(rng() % 64));  // feedback and connection
    song.push_back(0x0F);                              // slot mask
    for (int p = 0; p < 24; ++p) song.push_back(static_cast<uint8_t>(rng() % (p < 4 ? 16 : 128)));
  }
  for (int channel = 0; channel < 16; ++channel) {
    const size_t start = song.size();
    song[tableAt + 2 + 2 * channel] = static_cast<uint8_t>(start >> 8);
    song[tableAt + 3 + 2 * channel] = static_cast<uint8_t>(start);
    // Channels 9 to 15 get a three-byte stub half the time.
    if (channel >= 9 && rng() % 2) {  // unused PCM channel
      song.push_back(0x80 + 0x7F), song.push_back(0xF1), song.push_back(0x00);
      continue;
    }
    song.insert(song.end(), {0xFF, static_cast<uint8_t>(180 + rng() % 40), 0xFD, static_cast<uint8_t>(rng() % voices),
                             0xFB, 0x0C, 0xF8, 0x07, 0xF3, 0x00, static_cast<uint8_t>(rng() % 16)});
    // Two to five phrases a channel, notes from base to base + 23, one event in nine a rest,
    // lengths weighted toward 24.
    std::vector<std::vector<std::pair<int, int>>> phrases(2 + rng() % 4);
    const int base = 24 + static_cast<int>(rng() % 40);
    for (auto& phrase : phrases) {
      const size_t events = 6 + rng() % 14;
      for (size_t e = 0; e < events; ++e) {
        static const int lengths[] = {6, 12, 12, 24, 24, 24, 48, 96};
        const int note = rng() % 9 == 0 ? -1 : base + static_cast<int>(rng() % 24);
        phrase.push_back({note, lengths[rng() % 8]});
      }
    }
    // Six to fifteen sections, each a phrase picked at random, a quarter of them transposed by -3
    // to 3 and a third wrapped in a repeat pair.
    const int sections = 6 + static_cast<int>(rng() % 10);
    for (int s = 0; s < sections; ++s) {
      const auto& phrase = phrases[rng() % phrases.size()];
      const int transpose = rng() % 4 == 0 ? static_cast<int>(rng() % 7) - 3 : 0;
      const bool repeat = rng() % 3 == 0;
      if (repeat) song.insert(song.end(), {0xF6, static_cast<uint8_t>(2 + rng() % 3), 0x00});
      AppendPhrase(song, rng, phrase, transpose);
      if (repeat) song.insert(song.end(), {0xF5, 0xFF, static_cast<uint8_t>(0x100 - rng() % 200)});
    }
    song.insert(song.end(), {0xF1, 0x00});  // end of channel
  }
  return song;
}

Bytes MakeMdxLikeSongs(size_t size) {
  // One generator runs through all songs, so each differs from the last yet the whole set repeats
  // run to run; the end is cut to exactly `size`.
  std::mt19937 rng(1987);
  Bytes all;
  while (all.size() < size) {
    const Bytes song = MakeMdxLikeSong(rng);
    all.insert(all.end(), song.begin(), song.end());
  }
  all.resize(size);
  return all;
}

// --- The data sets, packed both ways ---

struct DataSet {
  // The plain bytes and both packed forms, made once before any timing.
  const char* name;
  Bytes plain;
  Bytes lzx;
  Bytes zlib;
};

DataSet Prepare(const char* name, Bytes plain) {
  DataSet set{name, std::move(plain), {}, {}};
  set.lzx = LzxPack(set.plain.data(), set.plain.size());
  // Output sized to zlib's worst case, then shrunk to what compress2 wrote; a failure aborts,
  // since nothing could be measured.
  uLongf zSize = compressBound(set.plain.size());
  set.zlib.resize(zSize);
  if (compress2(set.zlib.data(), &zSize, set.plain.data(), set.plain.size(), 9) != Z_OK) std::abort();
  set.zlib.resize(zSize);
  return set;
}

std::vector<DataSet>& DataSets() {
  // Built on the first call only: main calls this before registering and again for the table, and
  // the registered pointers to its elements stay valid because the vector is never changed after.
  static std::vector<DataSet> sets = [] {
    std::vector<DataSet> s;
    s.push_back(Prepare("pdx", MakePdxLikeBank(1 << 20)));
    s.push_back(Prepare("mdx", MakeMdxLikeSongs(256 << 10)));
    return s;
  }();
  return sets;
}

void DecodeLzx(benchmark::State& state, const DataSet* set) {
  // Each pass checks status and length; the byte-for-byte comparison runs once after the loop,
  // outside the timing, and the bytes processed count output, giving MB/s of output.
  Bytes out(set->plain.size());
  for (auto _ : state) {
    const LzxResult result = LzxDecode(set->lzx.data(), set->lzx.size(), out.data(), out.size());
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
    if (result.status != LzxStatus::kOk || result.written != out.size()) state.SkipWithError("decode failed");
  }
  if (out != set->plain) state.SkipWithError("decoded bytes differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void InflateZlib(benchmark::State& state, const DataSet* set) {
  Bytes out(set->plain.size());
  // One stream initialised once and reset each pass, so inflateInit's setup stays out of the
  // timing; the whole input and output go in a single Z_FINISH call, which must end with
  // Z_STREAM_END.
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) std::abort();
  for (auto _ : state) {
    inflateReset(&stream);
    stream.next_in = const_cast<Bytef*>(set->zlib.data());
    stream.avail_in = static_cast<uInt>(set->zlib.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    benchmark::ClobberMemory();
    if (status != Z_STREAM_END) state.SkipWithError("inflate failed");
  }
  inflateEnd(&stream);
  if (out != set->plain) state.SkipWithError("inflated bytes differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

// Prints as usual and keeps each benchmark's MB/s for the closing table: the
// mean over repetitions when there are any, else the single run.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // Keyed by run name such as "LzxDecode/pdx", in bytes per second divided by 1e6.
  std::map<std::string, double> mbPerSecond;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Runs that failed are left out, so their row reads 0 in the table.
      if (run.error_occurred) continue;
      const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      if (run.run_type != Run::RT_Iteration && !mean) continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      const std::string name = run.run_name.str();
      // A mean always overwrites, and a single run writes only while no mean has been seen for its
      // name, so the mean wins in either order; with three repetitions, the three runs write in
      // turn, then the mean replaces them.
      if (mean || !means_.count(name)) mbPerSecond[name] = it->second.value / 1e6;
      if (mean) means_.insert(name);
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::set<std::string> means_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const DataSet& set : DataSets()) {
    benchmark::RegisterBenchmark((std::string("LzxDecode/") + set.name).c_str(), DecodeLzx, &set);
    benchmark::RegisterBenchmark((std::string("ZlibInflate/") + set.name).c_str(), InflateZlib, &set);
  }
  // Initialize takes the --benchmark_ flags, such as a filter or repetitions, that the run then
  // applies to the benchmarks registered above.
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-5s %10s %10s %10s %10s %10s %8s\n", "data", "plain", "lzx size", "zlib size", "lzx MB/s",
              "zlib MB/s", "ratio");
  for (const DataSet& set : DataSets()) {
    // operator[] yields 0 for a benchmark filtered out or failed, and the ratio then prints 0
    // instead of dividing by zero.
    const double lzx = reporter.mbPerSecond[std::string("LzxDecode/") + set.name];
    const double zlib = reporter.mbPerSecond[std::string("ZlibInflate/") + set.name];
    std::printf("%-5s %10zu %10zu %10zu %10.0f %10.0f %7.2fx\n", set.name, set.plain.size(), set.lzx.size(),
                set.zlib.size(), lzx, zlib, zlib > 0 ? lzx / zlib : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
