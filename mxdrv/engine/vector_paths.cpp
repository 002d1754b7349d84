#include "vector_paths.h"

#include <atomic>
#include <cstdint>

namespace {

// Set by the tests only; read before every block a loop renders.
std::atomic<int32_t> ForcedSse2{0};

bool ProcessorHasAvx2() {
#if QUELLON_VECTOR_AVX2
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace

bool VectorPathAvx2() { return ProcessorHasAvx2() && ForcedSse2.load(std::memory_order_relaxed) == 0; }

void ForceVectorPathSse2(bool force) { ForcedSse2.store(force ? 1 : 0, std::memory_order_relaxed); }
