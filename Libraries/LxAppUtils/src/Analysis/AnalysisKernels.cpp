#include "Analysis/AnalysisKernels.h"

#include "Frame/UInt128.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace LxAppUtilsLib
{

namespace
{

// A stretch table: 0 up to aFirst, a ramp from 0 to aMaximum over aFirst to
// aLast, aMaximum above. Every step of the ramp is done in single precision
// and truncated towards zero, so that an image comes out the same on every
// machine; a double-precision ramp differs in a few dozen entries of the
// 16-bit table.
template <typename T>
void FillStretchTable(uint32_t aFirst, uint32_t aLast, uint32_t aSize, T aMaximum, T* aTable)
{
    for (uint32_t i = 0; i < aFirst; ++i)
    {
        aTable[i] = 0;
    }
    if (aFirst < aLast)
    {
        const float lMaximum = static_cast<float>(aMaximum);
        const float lRange = static_cast<float>(aLast - aFirst);
        for (uint32_t i = aFirst; i <= aLast; ++i)
        {
            const float lStep = static_cast<float>(i - aFirst) * lMaximum;
            // Never negative: adding a half and truncating rounds halves upwards.
            aTable[i] = static_cast<T>(lStep / lRange + 0.5f); // NOLINT(bugprone-incorrect-roundings)
        }
    }
    else if (aFirst == aLast)
    {
        // The ramp would be 0 / 0 here: the step's low side.
        aTable[aFirst] = 0;
    }
    // Above the light threshold; when dark is above light this also takes
    // back the entries between them, which leaves a step at light.
    for (uint32_t i = aLast + 1; i < aSize; ++i)
    {
        aTable[i] = aMaximum;
    }
}

// Four interleaved partial histograms: neighbouring pixels of flat image
// regions fall into the same bin, and with a single counter every increment
// would wait for the one before it.
template <uint32_t Bins>
struct PartialHistograms
{
    uint32_t mCounts[4][Bins] = {};

    void AddTo(uint32_t* aHistogram) const
    {
        for (uint32_t i = 0; i < Bins; ++i)
        {
            aHistogram[i] += mCounts[0][i] + mCounts[1][i] + mCounts[2][i] + mCounts[3][i];
        }
    }
};

// (c0 + c1 + c2) / 3 for every sum of three 8-bit components, looked up
// rather than divided in the inner loop.
constexpr auto kThirds = [] {
    std::array<uint8_t, 3 * 255 + 1> lThirds{};
    for (size_t i = 0; i < lThirds.size(); ++i)
    {
        lThirds[i] = static_cast<uint8_t>(i / 3);
    }
    return lThirds;
}();

// Byte aIndex, in memory order, of a 32-bit word read from memory, and the
// word that four bytes make in memory order.
constexpr int ByteShift(int aIndex)
{
    return (std::endian::native == std::endian::little) ? 8 * aIndex : 8 * (3 - aIndex);
}

constexpr uint32_t Byte(uint32_t aWord, int aIndex)
{
    return (aWord >> ByteShift(aIndex)) & 0xFFu;
}

constexpr uint32_t Word(uint8_t aByte0, uint8_t aByte1, uint8_t aByte2, uint8_t aByte3)
{
    return (uint32_t{aByte0} << ByteShift(0)) | (uint32_t{aByte1} << ByteShift(1)) |
           (uint32_t{aByte2} << ByteShift(2)) | (uint32_t{aByte3} << ByteShift(3));
}

uint32_t Load32(const uint8_t* aAddress)
{
    uint32_t lValue;
    std::memcpy(&lValue, aAddress, sizeof(lValue));
    return lValue;
}

void Store32(uint8_t* aAddress, uint32_t aValue)
{
    std::memcpy(aAddress, &aValue, sizeof(aValue));
}

uint16_t Load16(const uint8_t* aAddress)
{
    uint16_t lValue;
    std::memcpy(&lValue, aAddress, sizeof(lValue));
    return lValue;
}

void Store16(uint8_t* aAddress, uint16_t aValue)
{
    std::memcpy(aAddress, &aValue, sizeof(aValue));
}

// Loads and stores one component of 8 or 16 bits.
template <typename Component>
Component LoadComponent(const uint8_t* aAddress)
{
    if constexpr (sizeof(Component) == 1)
    {
        return *aAddress;
    }
    else
    {
        return Load16(aAddress);
    }
}

template <typename Component>
void StoreComponent(uint8_t* aAddress, Component aValue)
{
    if constexpr (sizeof(Component) == 1)
    {
        *aAddress = aValue;
    }
    else
    {
        Store16(aAddress, aValue);
    }
}

// The plain version of the stretch of RGB8 and RGB16, pixel by pixel: the
// bin of a pixel is the mean of its components at 8 bits.
template <typename Component>
void StretchRGBReference(const PixelRows& aSource, const TargetRows& aTarget, const Component* aTable,
                         uint32_t* aHistogram)
{
    constexpr size_t kBytes = sizeof(Component);
    constexpr uint32_t kBinDivisor = 3 << (8 * (kBytes - 1));
    for (uint32_t lRow = 0; lRow < aSource.mHeight; ++lRow)
    {
        for (uint32_t lColumn = 0; lColumn < aSource.mWidth; ++lColumn)
        {
            const uint8_t* lIn = aSource.mData + lRow * aSource.mStride + 3 * kBytes * lColumn;
            uint8_t* lOut = aTarget.mData + lRow * aTarget.mStride + 3 * kBytes * lColumn;
            const Component lPixel[3] = {LoadComponent<Component>(lIn), LoadComponent<Component>(lIn + kBytes),
                                         LoadComponent<Component>(lIn + 2 * kBytes)};
            ++aHistogram[(uint32_t{lPixel[0]} + lPixel[1] + lPixel[2]) / kBinDivisor];
            for (size_t c = 0; c < 3; ++c)
            {
                StoreComponent(lOut + kBytes * c, aTable[lPixel[c]]);
            }
        }
    }
}

} // namespace

void BuildStretchTable8(uint8_t aDark, uint8_t aLight, uint8_t* aTable)
{
    FillStretchTable<uint8_t>(aDark, aLight, 256, 255, aTable);
}

void BuildStretchTable16(uint8_t aDark, uint8_t aLight, uint16_t* aTable)
{
    FillStretchTable<uint16_t>(256u * aDark, 256u * aLight, 65536, 65535, aTable);
}

void StretchRGB8(const PixelRows& aSource, const TargetRows& aTarget, const uint8_t* aTable, uint32_t* aHistogram)
{
    PartialHistograms<kStretchBins> lPartial;
    for (uint32_t lRow = 0; lRow < aSource.mHeight; ++lRow)
    {
        const uint8_t* lIn = aSource.mData + lRow * aSource.mStride;
        uint8_t* lOut = aTarget.mData + lRow * aTarget.mStride;
        uint32_t lColumn = 0;
        // Four pixels are three 32-bit words, all read before any is
        // written, so that the target may be the source. They are kept in
        // separate variables: a 12-byte copy through an array would make a
        // trip through the stack.
        for (; lColumn + 4 <= aSource.mWidth; lColumn += 4, lIn += 12, lOut += 12)
        {
            const uint32_t lWord0 = Load32(lIn);
            const uint32_t lWord1 = Load32(lIn + 4);
            const uint32_t lWord2 = Load32(lIn + 8);
            const uint32_t lC0 = Byte(lWord0, 0), lC1 = Byte(lWord0, 1), lC2 = Byte(lWord0, 2);
            const uint32_t lC3 = Byte(lWord0, 3), lC4 = Byte(lWord1, 0), lC5 = Byte(lWord1, 1);
            const uint32_t lC6 = Byte(lWord1, 2), lC7 = Byte(lWord1, 3), lC8 = Byte(lWord2, 0);
            const uint32_t lC9 = Byte(lWord2, 1), lC10 = Byte(lWord2, 2), lC11 = Byte(lWord2, 3);
            ++lPartial.mCounts[0][kThirds[lC0 + lC1 + lC2]];
            ++lPartial.mCounts[1][kThirds[lC3 + lC4 + lC5]];
            ++lPartial.mCounts[2][kThirds[lC6 + lC7 + lC8]];
            ++lPartial.mCounts[3][kThirds[lC9 + lC10 + lC11]];
            Store32(lOut, Word(aTable[lC0], aTable[lC1], aTable[lC2], aTable[lC3]));
            Store32(lOut + 4, Word(aTable[lC4], aTable[lC5], aTable[lC6], aTable[lC7]));
            Store32(lOut + 8, Word(aTable[lC8], aTable[lC9], aTable[lC10], aTable[lC11]));
        }
        for (; lColumn < aSource.mWidth; ++lColumn, lIn += 3, lOut += 3)
        {
            const uint8_t lC0 = lIn[0];
            const uint8_t lC1 = lIn[1];
            const uint8_t lC2 = lIn[2];
            ++lPartial.mCounts[0][kThirds[lC0 + lC1 + lC2]];
            lOut[0] = aTable[lC0];
            lOut[1] = aTable[lC1];
            lOut[2] = aTable[lC2];
        }
    }
    lPartial.AddTo(aHistogram);
}

void StretchRGB8Reference(const PixelRows& aSource, const TargetRows& aTarget, const uint8_t* aTable,
                          uint32_t* aHistogram)
{
    StretchRGBReference(aSource, aTarget, aTable, aHistogram);
}

void StretchRGB16(const PixelRows& aSource, const TargetRows& aTarget, const uint16_t* aTable,
                  uint32_t* aHistogram)
{
    PartialHistograms<kStretchBins> lPartial;
    for (uint32_t lRow = 0; lRow < aSource.mHeight; ++lRow)
    {
        const uint8_t* lIn = aSource.mData + lRow * aSource.mStride;
        uint8_t* lOut = aTarget.mData + lRow * aTarget.mStride;
        uint32_t lColumn = 0;
        for (; lColumn + 2 <= aSource.mWidth; lColumn += 2, lIn += 12, lOut += 12)
        {
            // Both pixels are read before either is written, so that the
            // target may be the source.
            uint32_t lC[6];
            for (int i = 0; i < 6; ++i)
            {
                lC[i] = Load16(lIn + 2 * i);
            }
            ++lPartial.mCounts[0][(lC[0] + lC[1] + lC[2]) / 768u];
            ++lPartial.mCounts[1][(lC[3] + lC[4] + lC[5]) / 768u];
            for (int i = 0; i < 6; ++i)
            {
                Store16(lOut + 2 * i, aTable[lC[i]]);
            }
        }
        for (; lColumn < aSource.mWidth; ++lColumn, lIn += 6, lOut += 6)
        {
            const uint16_t lC0 = Load16(lIn);
            const uint16_t lC1 = Load16(lIn + 2);
            const uint16_t lC2 = Load16(lIn + 4);
            ++lPartial.mCounts[2][(uint32_t{lC0} + lC1 + lC2) / 768u];
            Store16(lOut, aTable[lC0]);
            Store16(lOut + 2, aTable[lC1]);
            Store16(lOut + 4, aTable[lC2]);
        }
    }
    lPartial.AddTo(aHistogram);
}

void StretchRGB16Reference(const PixelRows& aSource, const TargetRows& aTarget, const uint16_t* aTable,
                           uint32_t* aHistogram)
{
    StretchRGBReference(aSource, aTarget, aTable, aHistogram);
}

void SmoothHistogram(const uint32_t* aRaw, uint32_t* aSmoothed)
{
    for (int i = 0; i < static_cast<int>(kStretchBins); ++i)
    {
        uint32_t lSum = 0;
        for (int j = i - 3; j <= i + 3; ++j)
        {
            if (j >= 0 && j < static_cast<int>(kStretchBins))
            {
                lSum += aRaw[j];
            }
        }
        aSmoothed[i] = lSum / 7;
    }
}

void CountMono16(const PixelRows& aRows, unsigned int aShift, uint32_t* aHistogram)
{
    for (uint32_t lRow = 0; lRow < aRows.mHeight; ++lRow)
    {
        const uint8_t* lPixel = aRows.mData + lRow * aRows.mStride;
        uint32_t lColumn = 0;
        for (; lColumn + 4 <= aRows.mWidth; lColumn += 4, lPixel += 8)
        {
            uint16_t lV[4];
            std::memcpy(lV, lPixel, sizeof(lV));
            const uint32_t lV0 = lV[0] >> aShift;
            const uint32_t lV1 = lV[1] >> aShift;
            const uint32_t lV2 = lV[2] >> aShift;
            const uint32_t lV3 = lV[3] >> aShift;
            // Equal neighbours are common (flat regions, 8-bit data); one
            // increment by the count avoids a chain of dependent increments.
            if (lV0 == lV1 && lV2 == lV3 && lV0 == lV2)
            {
                aHistogram[lV0] += 4;
            }
            else
            {
                ++aHistogram[lV0];
                ++aHistogram[lV1];
                ++aHistogram[lV2];
                ++aHistogram[lV3];
            }
        }
        for (; lColumn < aRows.mWidth; ++lColumn, lPixel += 2)
        {
            ++aHistogram[Load16(lPixel) >> aShift];
        }
    }
}

void CountMono8(const PixelRows& aRows, uint32_t* aHistogram)
{
    PartialHistograms<256> lPartial;
    for (uint32_t lRow = 0; lRow < aRows.mHeight; ++lRow)
    {
        const uint8_t* lPixel = aRows.mData + lRow * aRows.mStride;
        uint32_t lColumn = 0;
        for (; lColumn + 8 <= aRows.mWidth; lColumn += 8, lPixel += 8)
        {
            uint64_t lEight;
            std::memcpy(&lEight, lPixel, sizeof(lEight));
            for (int i = 0; i < 8; ++i)
            {
                ++lPartial.mCounts[i % 4][(lEight >> (8 * i)) & 0xFFu];
            }
        }
        for (; lColumn < aRows.mWidth; ++lColumn, ++lPixel)
        {
            ++lPartial.mCounts[0][*lPixel];
        }
    }
    lPartial.AddTo(aHistogram);
}

void CountMono16Reference(const PixelRows& aRows, unsigned int aShift, uint32_t* aHistogram, uint64_t& aSum,
                          uint64_t& aSumOfSquares)
{
    for (uint32_t lRow = 0; lRow < aRows.mHeight; ++lRow)
    {
        for (uint32_t lColumn = 0; lColumn < aRows.mWidth; ++lColumn)
        {
            const uint64_t lValue = Load16(aRows.mData + lRow * aRows.mStride + 2 * lColumn) >> aShift;
            ++aHistogram[lValue];
            aSum += lValue;
            aSumOfSquares += lValue * lValue;
        }
    }
}

MonoStatistics ComputeMonoStatistics(uint64_t aCount, uint64_t aSum, uint64_t aSumOfSquares)
{
    MonoStatistics lStatistics;
    if (aCount > 0)
    {
        lStatistics.mAverage = static_cast<double>(aSum) / static_cast<double>(aCount);
    }
    if (aCount > 1)
    {
        const UInt128 lNumerator = UInt128::Multiply(aCount, aSumOfSquares) - UInt128::Multiply(aSum, aSum);
        const UInt128 lDenominator = UInt128::Multiply(aCount, aCount - 1);
        lStatistics.mStdDev = std::sqrt(lNumerator.ToDouble() / lDenominator.ToDouble());
    }
    return lStatistics;
}

MonoStatistics ComputeMonoStatistics(const uint32_t* aHistogram, uint32_t aBins)
{
    uint64_t lCount = 0;
    uint64_t lSum = 0;
    uint64_t lSumOfSquares = 0;
    for (uint64_t lValue = 0; lValue < aBins; ++lValue)
    {
        const uint64_t lBin = aHistogram[lValue];
        lCount += lBin;
        lSum += lBin * lValue;
        lSumOfSquares += lBin * lValue * lValue;
    }
    return ComputeMonoStatistics(lCount, lSum, lSumOfSquares);
}

} // namespace LxAppUtilsLib
