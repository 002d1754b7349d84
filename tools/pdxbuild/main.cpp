// pdxbuild: makes a PDX bank from WAV files, or our synthesised drum kit.
//   pdxbuild [--rate N] OUT.pdx IN1.wav [IN2.wav ...]
//   pdxbuild [--rate N] --synth-drums OUT.pdx
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drum_synth.h"
#include "exit_status.h"
#include "file_io.h"
#include "pcm_tables.h"
#include "pdx_bank.h"
#include "pdx_writer.h"
#include "wav_reader.h"

namespace {

// On stdout for --help, on stderr (exit 2) for bad usage.
int Usage(std::FILE* stream, int exitCode) {
  // The default rate index is printed from kPcmDefaultRateIndex, so the help text follows that
  // constant.
  std::fprintf(stream,
               "usage: pdxbuild [--rate N] OUT.pdx IN1.wav [IN2.wav ...]\n"
               "       pdxbuild [--rate N] --synth-drums OUT.pdx\n"
               "       pdxbuild --help\n"
               "  --rate N   ADPCM rate 0-4 (3906.25, 5208.33, 7812.5, 10416.67, 15625 Hz), default %d\n"
               "  WAV input: 16-bit PCM, mono or stereo, any rate; entry i of the bank = input i.\n"
               "  --synth-drums: entries 0-4 = kick, snare, closed hat, open hat, clap.\n",
               kPcmDefaultRateIndex);
  return exitCode;
}

// Every bad-usage path in main returns through this form.
int Usage() { return Usage(stderr, kExitUsage); }

bool ParseRate(const char* text, int& rateIndex) {
  // Only a single digit below kPcmRateCount passes: "10" and "" fail the length check, "-1" and
  // "9" fail the range check.
  if (std::strlen(text) != 1 || text[0] < '0' || text[0] >= '0' + kPcmRateCount) return false;
  rateIndex = text[0] - '0';
  return true;
}

int Write(const char* path, const std::vector<uint8_t>& bank) {
  const FileResult written = WriteWholeFile(path, bank);
  if (!written.ok) {
    std::fprintf(stderr, "pdxbuild: cannot write %s: %s\n", path, written.reason.c_str());
    return kExitFailed;
  }
  const PdxBank opened = OpenPdxBank(bank.data(), bank.size());
  int samples = 0;
  // The reopened bank is counted as a reader sees it, so entries left as (0, 0) are not counted as
  // samples.
  for (int note = 0; note < kPdxNotesPerBank; ++note) samples += LookupSample(opened, 0, note).size > 0 ? 1 : 0;
  std::fprintf(stderr, "pdxbuild: wrote %s: %d samples, %zu bytes\n", path, samples, bank.size());
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  ReportFileSizeLimitAsError();
  int rateIndex = kPcmDefaultRateIndex;
  bool synthDrums = false;
  std::vector<const char*> paths;
  // Options and paths may come in any order. Every argument that is not an option is a path.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      return Usage(stdout, kExitOk);
    } else if (std::strcmp(argv[i], "--rate") == 0) {
      // --rate takes the next argument, even one that looks like a path, so "--rate OUT.pdx" is a
      // usage error rather than a missing output.
      if (i + 1 >= argc || !ParseRate(argv[++i], rateIndex)) return Usage();
    } else if (std::strcmp(argv[i], "--synth-drums") == 0) {
      synthDrums = true;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return Usage();
    } else {
      paths.push_back(argv[i]);
    }
  }

  if (synthDrums) {
    // With --synth-drums the single path is the output; WAV inputs alongside it are a usage error.
    if (paths.size() != 1) return Usage();
    return Write(paths[0], BuildDrumBank(rateIndex));
  }
  // paths[0] is the output and paths[1..] are the inputs, in bank-entry order, so an output with
  // no input is a usage error.
  if (paths.size() < 2) return Usage();

  std::vector<std::vector<uint8_t>> samples;
  for (size_t i = 1; i < paths.size(); ++i) {
    std::vector<uint8_t> file;
    // All inputs are read and encoded before anything is written, so any failure here leaves no
    // output file.
    const FileResult read = ReadWholeFile(paths[i], file);
    if (!read.ok) {
      std::fprintf(stderr, "pdxbuild: cannot read %s: %s\n", paths[i], read.reason.c_str());
      return kExitFailed;
    }
    const WavReadResult wav = ReadWav16(file.data(), file.size());
    if (wav.status != WavStatus::kOk) {
      std::fprintf(stderr, "pdxbuild: %s: %s\n", paths[i], WavStatusText(wav.status));
      return kExitFailed;
    }
    // A bank entry without sound would only play as silence: almost surely the wrong file.
    if (wav.audio.mono.empty()) {
      std::fprintf(stderr, "pdxbuild: %s: no audio (the WAV file holds no sample frame)\n", paths[i]);
      return kExitFailed;
    }
    // Each input is resampled from its own rate to the chosen ADPCM rate.
    samples.push_back(EncodePdxSample(wav.audio.mono, wav.audio.rateHz, rateIndex));
  }
  const PdxWriteResult bank = WritePdxBank(samples);
  // The sample count is checked only here, after every input has been encoded.
  if (bank.status == PdxWriteStatus::kTooManySamples) {
    std::fprintf(stderr, "pdxbuild: at most %d samples in one bank\n", kPdxNotesPerBank);
    return kExitFailed;
  }
  // kTooLarge is the only status left besides kOk and kTooManySamples.
  if (bank.status != PdxWriteStatus::kOk) {
    std::fprintf(stderr, "pdxbuild: the bank would exceed 4 GB\n");
    return kExitFailed;
  }
  return Write(paths[0], bank.bytes);
}
