#include "Pixels/FieldKernels.h"

#include <bit>
#include <cstring>

namespace LxSdkLib
{

namespace
{

// Components are little-endian in memory; the loads below use the
// machine's order, which this turns around where it differs.
inline uint16_t FromLittle(uint16_t aValue)
{
    if constexpr (std::endian::native == std::endian::big)
    {
        return uint16_t(aValue << 8 | aValue >> 8);
    }
    return aValue;
}

} // namespace

// Plain loops on purpose: the compiler vectorises both (the 16-bit form
// loads through memcpy so that any alignment is fine).
void BlendLine8(const uint8_t* aA, const uint8_t* aB, uint8_t* aOut, uint32_t aCount)
{
    for (uint32_t lI = 0; lI < aCount; ++lI)
    {
        aOut[lI] = uint8_t((uint32_t(aA[lI]) + aB[lI] + 1) >> 1);
    }
}

void BlendLine16(const uint8_t* aA, const uint8_t* aB, uint8_t* aOut, uint32_t aCount)
{
    for (uint32_t lI = 0; lI < aCount; ++lI)
    {
        uint16_t lA;
        uint16_t lB;
        std::memcpy(&lA, aA + 2 * size_t(lI), 2);
        std::memcpy(&lB, aB + 2 * size_t(lI), 2);
        uint16_t lOut = uint16_t((uint32_t(FromLittle(lA)) + FromLittle(lB) + 1) >> 1);
        lOut = FromLittle(lOut);
        std::memcpy(aOut + 2 * size_t(lI), &lOut, 2);
    }
}

} // namespace LxSdkLib
