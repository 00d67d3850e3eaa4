/*
 * Pixel loops and arithmetic behind the contrast stretch and the mono statistics. A stretch table
 * is built first; the RGB routines then replace components in place through it while counting each
 * pixel's original intensity into 256 bins, and SmoothHistogram evens out such counts. For mono
 * images, CountMono16 fills a histogram from which the average and standard deviation follow
 * without another pass over the pixels. The Reference variants do the same work one pixel at a
 * time. Counting adds to the caller's histogram, so the caller clears it beforehand.
 */
#include "AnalysisKernels.h"

#include "UInt128.h"

#include <cmath>
#include <cstring>

namespace LxAppUtilsLib
{

namespace
{

// The ramp of a stretch table: entries aFirst to aLast (aFirst < aLast) go
// from 0 to aMaximum. Every step is done in single precision and truncated;
// a double-precision ramp differs from it in a few entries of the 16-bit
// table, and stored tables must not change with the compiler's choice.
template <typename T>
void FillStretchTable(uint32_t aFirst, uint32_t aLast, uint32_t aSize, T aMaximum, T* aTable)
{
    for (uint32_t i = 0; i < aFirst; ++i)
    {
        aTable[i] = 0;
    }
    // The comparison also protects the unsigned subtraction below, which would wrap if dark were
    // above light.
    if (aFirst < aLast)
    {
        const float lMaximum = static_cast<float>(aMaximum);
        const float lRange = static_cast<float>(aLast - aFirst);
        for (uint32_t i = aFirst; i <= aLast; ++i)
        {
            const float lStep = static_cast<float>(i - aFirst) * lMaximum;
            // Adding 0.5 before the truncating cast rounds to the nearest entry. With dark 50,
            // light 200 and maximum 255, entry 125 gives 75 * 255 / 150 = 127.5, which is stored
            // as 128.
            aTable[i] = static_cast<T>(lStep / lRange + 0.5f);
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
        // With aFirst 200 and aLast 100 the first loop cleared 0 to 199 and no ramp was made; this
        // loop then sets 101 to 255, so the output jumps from 0 to the maximum right after entry
        // 100.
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
            // Adds rather than assigns, so counts from an earlier call stay in the caller's
            // histogram.
            aHistogram[i] += mCounts[0][i] + mCounts[1][i] + mCounts[2][i] + mCounts[3][i];
        }
    }
};

uint16_t Load16(const uint8_t* aAddress)
{
    uint16_t lValue;
    // Copying the bytes avoids a uint16_t access through a pointer that may not be aligned for it;
    // the value is read in the machine's own byte order.
    std::memcpy(&lValue, aAddress, sizeof(lValue));
    return lValue;
}

void Store16(uint8_t* aAddress, uint16_t aValue)
{
    std::memcpy(aAddress, &aValue, sizeof(aValue));
}

} // namespace

void BuildStretchTable8(uint8_t aDark, uint8_t aLight, uint8_t* aTable)
{
    // Thresholds 0 and 255 give the identity table.
    FillStretchTable<uint8_t>(aDark, aLight, 256, 255, aTable);
}

void BuildStretchTable16(uint8_t aDark, uint8_t aLight, uint16_t* aTable)
{
    // The 8-bit thresholds are scaled to 16-bit values. Light 255 becomes 65280, so entries 65281
    // to 65535 lie above the ramp and saturate, and even thresholds 0 and 255 change the image
    // slightly.
    FillStretchTable<uint16_t>(256u * aDark, 256u * aLight, 65536, 65535, aTable);
}

void StretchRGB8(const PixelRows& aRows, const uint8_t* aTable, uint32_t* aHistogram)
{
    PartialHistograms<kStretchBins> lPartial;
    for (uint32_t lRow = 0; lRow < aRows.mHeight; ++lRow)
    {
        // Each row starts from the stride, not from where the last one ended, so padding bytes are
        // neither counted nor changed.
        uint8_t* lPixel = aRows.mData + lRow * aRows.mStride;
        uint32_t lColumn = 0;
        for (; lColumn + 4 <= aRows.mWidth; lColumn += 4, lPixel += 12)
        {
            // All twelve components are read before any is written, so the
            // compiler need not reload them after the stores.
            uint8_t lC[12];
            std::memcpy(lC, lPixel, sizeof(lC));
            // The bin is the truncated mean of the three components: 10, 20 and 31 give 61 / 3 =
            // 20. The largest sum, 765, gives 255, so the index stays within the bins.
            ++lPartial.mCounts[0][(lC[0] + lC[1] + lC[2]) / 3u];
            ++lPartial.mCounts[1][(lC[3] + lC[4] + lC[5]) / 3u];
            ++lPartial.mCounts[2][(lC[6] + lC[7] + lC[8]) / 3u];
            ++lPartial.mCounts[3][(lC[9] + lC[10] + lC[11]) / 3u];
            uint8_t lOut[12];
            for (int i = 0; i < 12; ++i)
            {
                lOut[i] = aTable[lC[i]];
            }
            std::memcpy(lPixel, lOut, sizeof(lOut));
        }
        // Takes the up to three pixels left over: a width of 10 is two groups of four and two
        // single pixels. Each is counted before its components are overwritten, because the
        // histogram describes the input.
        for (; lColumn < aRows.mWidth; ++lColumn, lPixel += 3)
        {
            ++lPartial.mCounts[0][(lPixel[0] + lPixel[1] + lPixel[2]) / 3u];
            lPixel[0] = aTable[lPixel[0]];
            lPixel[1] = aTable[lPixel[1]];
            lPixel[2] = aTable[lPixel[2]];
        }
    }
    lPartial.AddTo(aHistogram);
}

void StretchRGB8Reference(const PixelRows& aRows, const uint8_t* aTable, uint32_t* aHistogram)
{
    for (uint32_t lRow = 0; lRow < aRows.mHeight; ++lRow)
    {
        uint8_t* lLine = aRows.mData + lRow * aRows.mStride;
        for (uint32_t lColumn = 0; lColumn < aRows.mWidth; ++lColumn)
        {
            uint8_t* lPixel = lLine + 3 * lColumn;
            ++aHistogram[(lPixel[0] + lPixel[1] + lPixel[2]) / 3];
            for (int c = 0; c < 3; ++c)
            {
                lPixel[c] = aTable[lPixel[c]];
            }
        }
    }
}

void StretchRGB16(const PixelRows& aRows, const uint16_t* aTable, uint32_t* aHistogram)
{
    PartialHistograms<kStretchBins> lPartial;
    for (uint32_t lRow = 0; lRow < aRows.mHeight; ++lRow)
    {
        uint8_t* lPixel = aRows.mData + lRow * aRows.mStride;
        uint32_t lColumn = 0;
        for (; lColumn + 2 <= aRows.mWidth; lColumn += 2, lPixel += 12)
        {
            uint16_t lC[6];
            std::memcpy(lC, lPixel, sizeof(lC));
            // 768 is 3 * 256: the sum is averaged and reduced to its high byte in one division.
            // The largest sum, 3 * 65535 = 196605, gives bin 255.
            ++lPartial.mCounts[0][(uint32_t{lC[0]} + lC[1] + lC[2]) / 768u];
            ++lPartial.mCounts[1][(uint32_t{lC[3]} + lC[4] + lC[5]) / 768u];
            uint16_t lOut[6];
            for (int i = 0; i < 6; ++i)
            {
                lOut[i] = aTable[lC[i]];
            }
            std::memcpy(lPixel, lOut, sizeof(lOut));
        }
        for (; lColumn < aRows.mWidth; ++lColumn, lPixel += 6)
        {
            const uint16_t lC0 = Load16(lPixel);
            const uint16_t lC1 = Load16(lPixel + 2);
            const uint16_t lC2 = Load16(lPixel + 4);
            // Any of the four partial histograms would do for the last pixel of an odd width, as
            // AddTo sums them all.
            ++lPartial.mCounts[2][(uint32_t{lC0} + lC1 + lC2) / 768u];
            Store16(lPixel, aTable[lC0]);
            Store16(lPixel + 2, aTable[lC1]);
            Store16(lPixel + 4, aTable[lC2]);
        }
    }
    lPartial.AddTo(aHistogram);
}

void StretchRGB16Reference(const PixelRows& aRows, const uint16_t* aTable, uint32_t* aHistogram)
{
    for (uint32_t lRow = 0; lRow < aRows.mHeight; ++lRow)
    {
        uint8_t* lLine = aRows.mData + lRow * aRows.mStride;
        for (uint32_t lColumn = 0; lColumn < aRows.mWidth; ++lColumn)
        {
            uint8_t* lPixel = lLine + 6 * lColumn;
            uint32_t lSum = 0;
            for (int c = 0; c < 3; ++c)
            {
                lSum += Load16(lPixel + 2 * c);
            }
            // Uses the sum taken before the loop below replaces the components, as the bin must
            // come from the input values.
            ++aHistogram[lSum / 768];
            for (int c = 0; c < 3; ++c)
            {
                Store16(lPixel + 2 * c, aTable[Load16(lPixel + 2 * c)]);
            }
        }
    }
}

void SmoothHistogram(const uint32_t* aRaw, uint32_t* aSmoothed)
{
    for (int i = 0; i < static_cast<int>(kStretchBins); ++i)
    {
        uint32_t lSum = 0;
        for (int j = i - 3; j <= i + 3; ++j)
        {
            // Neighbours outside the histogram count as zero, so aRaw needs no readable entries
            // around its 256 bins.
            if (j >= 0 && j < static_cast<int>(kStretchBins))
            {
                lSum += aRaw[j];
            }
        }
        // The divisor stays 7 at the edges too, so the outer three bins on each side come out
        // lower: a flat histogram of 7 gives 4 in bin 0 and 7 in bin 3. Sums below 7 become 0. The
        // two arrays must not overlap, since later bins still read earlier raw ones.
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
            // The shifted value is the bin index without a range check, so the histogram must hold
            // 65536 >> aShift entries, for example 256 with a shift of 8.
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

void CountMono16Reference(const PixelRows& aRows, unsigned int aShift, uint32_t* aHistogram, uint64_t& aSum,
                          uint64_t& aSumOfSquares)
{
    for (uint32_t lRow = 0; lRow < aRows.mHeight; ++lRow)
    {
        for (uint32_t lColumn = 0; lColumn < aRows.mWidth; ++lColumn)
        {
            const uint64_t lValue = Load16(aRows.mData + lRow * aRows.mStride + 2 * lColumn) >> aShift;
            ++aHistogram[lValue];
            // Both sums are added to and never cleared here, so the caller sets them to zero
            // before the first call. They are sums of shifted values.
            aSum += lValue;
            aSumOfSquares += lValue * lValue;
        }
    }
}

MonoStatistics ComputeMonoStatistics(uint64_t aCount, uint64_t aSum, uint64_t aSumOfSquares)
{
    MonoStatistics lStatistics;
    // With no pixels there is no division, and both fields stay as MonoStatistics sets them up; a
    // single pixel gets an average but no deviation.
    if (aCount > 0)
    {
        lStatistics.mAverage = static_cast<double>(aSum) / static_cast<double>(aCount);
    }
    if (aCount > 1)
    {
        // Sample deviation from exact integers: (n * sum of squares - sum * sum) / (n * (n - 1)).
        // Values 2 and 4 give (2 * 20 - 36) / 2 = 2, so the deviation is about 1.414. The products
        // can exceed 64 bits for large images, and subtracting before going to double keeps small
        // deviations from being lost in rounding.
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
        // The bin index stands for the pixel value, so a histogram counted with a shift gives
        // statistics in shifted units. The 64-bit index keeps these products from being computed
        // in 32 bits.
        lSum += lBin * lValue;
        lSumOfSquares += lBin * lValue * lValue;
    }
    return ComputeMonoStatistics(lCount, lSum, lSumOfSquares);
}

} // namespace LxAppUtilsLib
