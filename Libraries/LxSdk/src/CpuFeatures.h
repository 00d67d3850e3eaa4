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

namespace LxSdkLib
{

// True when the CPU runs SSSE3 instructions (always false where the
// SSSE3 kernels are not built).
bool HasSsse3();

} // namespace LxSdkLib
