// Vector paths: which instruction set the engine's vector loops run on, chosen
// once at run time. The loops are written with SSE2 intrinsics; on x86 builds
// with SSE2 the resamplers' and the PCM interpolator's are also built for AVX2
// (its three-operand forms need no register copies and fold unaligned loads into
// the arithmetic; the resampler's dot products take sixteen taps a step there),
// and that build runs where the processor has AVX2. Both builds do the same
// integer sums, so the output is the same bit for bit; the tests run every path
// the machine has and compare. Without SSE2 (the 32-bit DLL) the plain loops run
// and there is nothing to choose.
//
// Choosing
//   VectorPathAvx2        true when the AVX2 builds of the loops run
//   ForceVectorPathSse2   for the tests: true keeps every loop on its SSE2 build,
//                         false returns to the processor's choice
#pragma once

// The AVX2 builds exist (GCC and Clang on x86 with SSE2).
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QUELLON_VECTOR_AVX2 1
#else
#define QUELLON_VECTOR_AVX2 0
#endif

// The AVX2 builds may also use 256-bit values: not on Windows, where GCC does not
// align the stack for the 32-byte values it may spill.
#if QUELLON_VECTOR_AVX2 && !defined(_WIN32)
#define QUELLON_VECTOR_WIDE 1
#else
#define QUELLON_VECTOR_WIDE 0
#endif

bool VectorPathAvx2();
void ForceVectorPathSse2(bool force);
