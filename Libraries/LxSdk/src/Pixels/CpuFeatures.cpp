#include "Pixels/CpuFeatures.h"

namespace LxSdkLib
{

bool HasSsse3()
{
#if LX_HAVE_SSSE3_KERNELS
    static const bool sHas = __builtin_cpu_supports("ssse3");
    return sHas;
#else
    return false;
#endif
}

bool HasAvx2()
{
#if LX_HAVE_AVX2_KERNELS
    static const bool sHas = __builtin_cpu_supports("avx2");
    return sHas;
#else
    return false;
#endif
}

} // namespace LxSdkLib
