#pragma once

#include <cmath>
#include <cstdint>

namespace LxAppUtilsLib
{

// An unsigned 128-bit integer built from two 64-bit words, for the exact sums
// of the image statistics. Plain C++ so that it builds where the compiler
// offers no 128-bit type.
struct UInt128
{
    uint64_t mHigh = 0;
    uint64_t mLow = 0;

    // The full product of two 64-bit numbers.
    static constexpr UInt128 Multiply(uint64_t aLeft, uint64_t aRight)
    {
        const uint64_t lLeftLow = aLeft & 0xFFFFFFFFu;
        const uint64_t lLeftHigh = aLeft >> 32;
        const uint64_t lRightLow = aRight & 0xFFFFFFFFu;
        const uint64_t lRightHigh = aRight >> 32;

        const uint64_t lLowLow = lLeftLow * lRightLow;
        const uint64_t lHighLow = lLeftHigh * lRightLow;
        const uint64_t lLowHigh = lLeftLow * lRightHigh;
        const uint64_t lHighHigh = lLeftHigh * lRightHigh;

        // The middle column collects three 32-bit halves; it cannot overflow 64 bits.
        const uint64_t lMiddle = (lLowLow >> 32) + (lHighLow & 0xFFFFFFFFu) + (lLowHigh & 0xFFFFFFFFu);
        UInt128 lProduct;
        lProduct.mLow = (lMiddle << 32) | (lLowLow & 0xFFFFFFFFu);
        lProduct.mHigh = lHighHigh + (lHighLow >> 32) + (lLowHigh >> 32) + (lMiddle >> 32);
        return lProduct;
    }

    // Modulo 2^128, as unsigned arithmetic is.
    friend constexpr UInt128 operator-(const UInt128& aLeft, const UInt128& aRight)
    {
        UInt128 lDifference;
        lDifference.mLow = aLeft.mLow - aRight.mLow;
        lDifference.mHigh = aLeft.mHigh - aRight.mHigh - (aLeft.mLow < aRight.mLow ? 1 : 0);
        return lDifference;
    }

    friend constexpr bool operator==(const UInt128& aLeft, const UInt128& aRight) = default;

    // The nearest double (ties to even), as a conversion of a native 128-bit
    // integer gives it.
    double ToDouble() const
    {
        if (mHigh == 0)
        {
            return static_cast<double>(mLow);
        }
        // Keep the top 64 significant bits and fold every bit shifted out into
        // the lowest kept one: that bit lies far below the 53 bits a double
        // keeps, so it only breaks ties the way the dropped bits would.
        int lShift = 0;
        for (uint64_t lHigh = mHigh; lHigh != 0; lHigh >>= 1)
        {
            ++lShift;
        }
        const uint64_t lTop = (lShift == 64) ? mHigh : (mHigh << (64 - lShift)) | (mLow >> lShift);
        const uint64_t lDropped = (lShift == 64) ? mLow : mLow & ((uint64_t{1} << lShift) - 1);
        return std::ldexp(static_cast<double>(lTop | (lDropped != 0 ? 1 : 0)), lShift);
    }
};

} // namespace LxAppUtilsLib
