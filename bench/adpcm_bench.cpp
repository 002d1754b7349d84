// ADPCM decoding speed in values per second: whole-buffer decoding, and the
// streaming form a mixing channel uses, pulling blocks of a render's size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "adpcm.h"

namespace {

// Each byte takes the top 8 bits of a 32-bit multiply-add sequence seeded with 1, so every call,
// run and size gets the same bytes, and the seed wraps modulo 2^32 as it is unsigned.
std::vector<uint8_t> NoiseBytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  uint32_t seed = 1;
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

void BM_AdpcmDecode(benchmark::State& state) {
  const std::vector<uint8_t> bytes = NoiseBytes(static_cast<size_t>(state.range(0)));
  // Two values per input byte, so 4096 bytes fill 8192 values; the rate below counts these output
  // values.
  std::vector<int16_t> out(2 * bytes.size());
  for (auto _ : state) {
    // A fresh start state each pass makes every iteration decode the same bytes from the same
    // predictor, not carry on from the last pass.
    AdpcmState codec = AdpcmStartState();
    AdpcmDecode(bytes.data(), bytes.size(), codec, out.data());
    // These two calls keep the compiler from dropping the decode writes that nothing reads.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["values/s"] =
      benchmark::Counter(static_cast<double>(out.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdpcmDecode)->Arg(4096)->Arg(1 << 18);

// A 15625 Hz channel feeding a 44.1 kHz render of 4096 frames needs ~1451 values a block.
void BM_AdpcmStreamDecode(benchmark::State& state) {
  const std::vector<uint8_t> bytes = NoiseBytes(1 << 18);
  const size_t block = static_cast<size_t>(state.range(0));
  std::vector<int16_t> out(block);
  size_t values = 0;
  AdpcmStream stream = AdpcmStreamStart(bytes.data(), bytes.size());
  for (auto _ : state) {
    // When the data runs out mid-block, the stream restarts at the buffer's start and fills the
    // rest: with a block of 37 and 20 values left, got is 20 and the restart adds 17.
    size_t got = AdpcmStreamDecode(stream, out.data(), block);
    if (got < block) {
      stream = AdpcmStreamStart(bytes.data(), bytes.size());
      got += AdpcmStreamDecode(stream, out.data() + got, block - got);
    }
    values += got;
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdpcmStreamDecode)->Arg(1451)->Arg(37);

void BM_AdpcmEncode(benchmark::State& state) {
  std::vector<int16_t> values(1 << 16);
  // A ramp stepping by 37 and wrapping, within -1000 to 999; the unsigned subtraction wraps, but
  // the cast to int16_t gives the signed value.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
  std::vector<uint8_t> out(AdpcmEncodedSize(values.size()));
  for (auto _ : state) {
    AdpcmState codec = AdpcmStartState();
    AdpcmEncode(values.data(), values.size(), codec, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["values/s"] =
      benchmark::Counter(static_cast<double>(values.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdpcmEncode);

}  // namespace

BENCHMARK_MAIN();
