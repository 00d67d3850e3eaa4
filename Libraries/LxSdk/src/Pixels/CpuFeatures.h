#pragma once

// Optional instruction sets that some kernels use beyond the compiler's
// baseline. The kernels that need them are compiled for them function by
// function and chosen at run time, so the library still runs on any CPU of
// its architecture; other compilers and architectures use the portable
// kernels.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__SSE2__)
#define LX_HAVE_SSSE3_KERNELS 1
#define LX_TARGET_SSSE3 __attribute__((target("ssse3")))
#else
#define LX_HAVE_SSSE3_KERNELS 0
#endif

#if defined(__GNUC__) && defined(__x86_64__) && defined(__SSE2__)
#define LX_HAVE_AVX2_KERNELS 1
#define LX_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define LX_HAVE_AVX2_KERNELS 0
#endif

namespace LxSdkLib
{

// True when the CPU runs SSSE3 (AVX2) instructions; always false where the
// kernels for them are not built.
bool HasSsse3();
bool HasAvx2();

} // namespace LxSdkLib
