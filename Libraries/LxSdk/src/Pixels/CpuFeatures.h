#pragma once

// Optional instruction sets that some kernels use beyond portable C++. The
// kernels that need more than the compiler's baseline are compiled for their
// instruction set function by function; every kernel is chosen at run time,
// so the library still runs on any CPU of its architecture, and the portable
// kernels can be forced (LX_CPU_DISABLE) to test or compare them. Other
// compilers and architectures build the portable kernels only.

#include <cstdint>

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

// The kernel levels above the portable code, lowest first. Each level needs
// the ones below it: without SSSE3 no AVX2 kernel runs either.
enum CpuFeature : uint32_t
{
    kCpuSse2 = 1u << 0,
    kCpuSsse3 = 1u << 1,
    kCpuAvx2 = 1u << 2,
};

// The levels that this CPU runs and this build has kernels for.
uint32_t DetectCpuFeatures();

// aFeatures less the levels that aDisable names (a comma-separated list such
// as "avx2,ssse3", in any case, spaces allowed: "sse2", "ssse3", "avx2") and
// every level above a named one; a null aDisable takes nothing away. Names it
// does not know are ignored with a warning in the log.
uint32_t MaskCpuFeatures(uint32_t aFeatures, const char* aDisable);

// The levels the kernels use: DetectCpuFeatures() less what the environment
// variable LX_CPU_DISABLE names, read once, on first use, for the life of the
// process.
uint32_t GetCpuFeatures();

inline bool HasSse2()
{
    return (GetCpuFeatures() & kCpuSse2) != 0;
}

inline bool HasSsse3()
{
    return (GetCpuFeatures() & kCpuSsse3) != 0;
}

inline bool HasAvx2()
{
    return (GetCpuFeatures() & kCpuAvx2) != 0;
}

} // namespace LxSdkLib
