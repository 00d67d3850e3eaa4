#pragma once

// Optional instruction sets that some kernels use beyond the compiler's
// baseline. The kernels that need them are compiled for them function by
// function and chosen at run time, so the library still runs on any CPU of
// its architecture; other compilers and architectures use the portable
// kernels.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define LX_HAVE_SSSE3_KERNELS 1
#define LX_TARGET_SSSE3 __attribute__((target("ssse3")))
#else
#define LX_HAVE_SSSE3_KERNELS 0
#endif

// Builds a function twice, for AVX2 and for the baseline, and lets the
// loader pick one for the CPU (GCC and Clang on ELF platforms). Vector code
// written with SSE2 intrinsics gains the three-operand AVX encoding.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && !defined(__clang__)
#define LX_CLONE_FOR_AVX2 __attribute__((target_clones("avx2", "default")))
#else
#define LX_CLONE_FOR_AVX2
#endif

namespace LxSdkLib
{

// True when the CPU runs SSSE3 instructions (always false where the
// SSSE3 kernels are not built).
bool HasSsse3();

} // namespace LxSdkLib
