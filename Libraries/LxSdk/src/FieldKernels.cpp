/*
 * Averages two lines sample by sample, rounding halves up.
 */
#include "FieldKernels.h"

namespace LxSdkLib
{

// Plain loops on purpose: the compiler vectorises both.
void BlendLine8(const uint8_t* aA, const uint8_t* aB, uint8_t* aOut, uint32_t aCount)
{
    for (uint32_t lI = 0; lI < aCount; ++lI)
    {
        // The sum is formed in 32 bits, so 255 and 255 do not wrap; 10 and 13 give 24 >> 1 = 12.
        aOut[lI] = uint8_t((uint32_t(aA[lI]) + aB[lI] + 1) >> 1);
    }
}

void BlendLine16(const uint8_t* aA, const uint8_t* aB, uint8_t* aOut, uint32_t aCount)
{
    for (uint32_t lI = 0; lI < aCount; ++lI)
    {
        // Samples are read low byte first, whatever the machine's byte order.
        const uint32_t lA = aA[2 * lI] | uint32_t(aA[2 * lI + 1]) << 8;
        const uint32_t lB = aB[2 * lI] | uint32_t(aB[2 * lI + 1]) << 8;
        const uint32_t lOut = (lA + lB + 1) >> 1;
        aOut[2 * lI] = uint8_t(lOut);
        aOut[2 * lI + 1] = uint8_t(lOut >> 8);
    }
}

} // namespace LxSdkLib
