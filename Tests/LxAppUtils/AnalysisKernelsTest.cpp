/*
 * Checks the pixel analysis kernels, the 128-bit arithmetic and the configuration number parser
 * against exact expected values. Table8 and Table16 build lookup tables, which are checked on
 * their own and then passed to the stretch kernels. Fast kernels run beside reference kernels on
 * copies of the same pseudo-random TestImage, and images, histograms and counts must agree bit for
 * bit. Grey-level counts then go on to ComputeMonoStatistics, which must give the same result from
 * a histogram as from running sums. The tests share only the constant geometry list, so they can
 * run in any order.
 */
#include "Analysis/AnalysisKernels.h"
#include "Frame/ConfigurationNumber.h"
#include "Frame/UInt128.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{

using namespace LxAppUtilsLib;

std::vector<uint8_t> Table8(uint8_t aDark, uint8_t aLight)
{
    // The 0xAA fill makes an entry that the builder leaves unwritten show up as a wrong value
    // instead of passing as 0.
    std::vector<uint8_t> lTable(256, 0xAA);
    BuildStretchTable8(aDark, aLight, lTable.data());
    return lTable;
}

std::vector<uint16_t> Table16(uint8_t aDark, uint8_t aLight)
{
    // One entry for each possible 16-bit component, again prefilled with a pattern that betrays
    // unwritten entries.
    std::vector<uint16_t> lTable(65536, 0xAAAA);
    BuildStretchTable16(aDark, aLight, lTable.data());
    return lTable;
}

TEST(StretchTable, EightBitRampBetweenThresholds)
{
    // Inputs up to 50 give 0 and inputs from 150 give 255, with rounding in between: 51 gives
    // 2.55, so 3; 100 gives 127.5, so 128; 149 gives 252.45, so 252.
    const std::vector<uint8_t> lTable = Table8(50, 150);
    const std::pair<int, int> lExpected[] = {{0, 0},     {40, 0},    {49, 0},    {50, 0},    {51, 3},
                                             {100, 128}, {149, 252}, {150, 255}, {151, 255}, {255, 255}};
    for (const auto& [lIn, lOut] : lExpected)
    {
        EXPECT_EQ(lTable[lIn], lOut) << lIn;
    }
    const std::vector<uint8_t> lIdentity = Table8(0, 255);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(lIdentity[i], i);
    }
}

TEST(StretchTable, SixteenBitRampIsSinglePrecision)
{
    // Thresholds are 8-bit values scaled by 256, so the ramp runs from 0 to 255 * 256 = 65280 and
    // its slope is 65535 / 65280 = 257 / 256. Input 256 therefore gives 257, and 32640 gives
    // 32767.5, stored as 32768.
    const std::vector<uint16_t> lFull = Table16(0, 255);
    EXPECT_EQ(lFull[0], 0);
    EXPECT_EQ(lFull[256], 257);
    EXPECT_EQ(lFull[32640], 32768);
    // A double-precision ramp gives 33282 and 22307 here.
    EXPECT_EQ(lFull[33152], 33281);
    // The ramp runs from 12800 to 38400, so the exact value is 8714 * 65535 / 25600, about
    // 22307.4996. Single-precision rounding lifts it over the half, so changing the precision or
    // the order of operations in the builder can break this line.
    EXPECT_EQ(Table16(50, 150)[21514], 22308);
    // 65280 is the scaled light threshold; everything from there up saturates.
    EXPECT_EQ(lFull[65280], 65535);
    EXPECT_EQ(lFull[65281], 65535);
    EXPECT_EQ(lFull[65535], 65535);
}

// When dark is not below light there is no ramp to divide by, and dark has no influence: (200,
// 100) gives the same table as (100, 100), with the light level itself still mapped to 0.
TEST(StretchTable, ThresholdsNotInOrderGiveAStepAtLight)
{
    struct Case
    {
        uint8_t mDark;
        uint8_t mLight;
    };
    for (const Case lCase : {Case{100, 100}, Case{200, 100}, Case{0, 0}, Case{255, 255}, Case{254, 1}})
    {
        SCOPED_TRACE(::testing::Message() << int(lCase.mDark) << "," << int(lCase.mLight));
        const std::vector<uint8_t> lTable = Table8(lCase.mDark, lCase.mLight);
        const std::vector<uint16_t> lTable16 = Table16(lCase.mDark, lCase.mLight);
        for (int i = 0; i < 256; ++i)
        {
            ASSERT_EQ(lTable[i], i <= lCase.mLight ? 0 : 255) << i;
        }
        for (int i = 0; i < 65536; ++i)
        {
            // The step sits at 256 * light, not at the end of that light level: with light 255,
            // inputs 65281 to 65535 still map to 65535, although the 8-bit table for the same
            // thresholds is 0 throughout.
            ASSERT_EQ(lTable16[i], i <= 256 * lCase.mLight ? 0 : 65535) << i;
        }
    }
}

// An image of random bytes with padding, to run a kernel and its reference
// side by side.
struct TestImage
{
    // The stride is in bytes and includes the padding. mBytes is sized from mStride, so mStride
    // must stay declared before it. The padding gets random bytes too, which makes a stray write
    // there detectable, and the fixed seed makes each image repeatable.
    TestImage(uint32_t aWidth, uint32_t aHeight, uint32_t aBytesPerPixel, uint32_t aPadding, uint32_t aSeed)
        : mWidth(aWidth), mHeight(aHeight), mStride(aWidth * aBytesPerPixel + aPadding), mBytes(mStride * aHeight)
    {
        std::mt19937 lRandom(aSeed);
        for (uint8_t& lByte : mBytes)
        {
            lByte = static_cast<uint8_t>(lRandom());
        }
    }
    // Rows and Target are views of the same buffer, so using both from one image runs a kernel in
    // place. They own nothing and must not outlive the image.
    PixelRows Rows() const { return PixelRows{mBytes.data(), mWidth, mHeight, mStride}; }
    TargetRows Target() { return TargetRows{mBytes.data(), mStride}; }

    uint32_t mWidth;
    uint32_t mHeight;
    size_t mStride;
    std::vector<uint8_t> mBytes;
};

struct Geometry
{
    uint32_t mWidth;
    uint32_t mHeight;
    uint32_t mPadding;
};

// Covers single pixels, narrow and wide rows, and empty images with no columns or no rows. Odd
// paddings give odd strides: 2 pixels of 6 bytes plus 1 make 13, so the second row of 16-bit
// components starts at an odd offset.
const Geometry kGeometries[] = {{1, 1, 0}, {2, 3, 1}, {3, 2, 0}, {4, 1, 3}, {5, 4, 2},
                                {7, 3, 1}, {64, 2, 0}, {301, 5, 7}, {0, 3, 0}, {6, 0, 0}};

TEST(StretchKernel, MatchesReferenceBitForBit)
{
    const std::vector<uint8_t> lTable8 = Table8(37, 201);
    const std::vector<uint16_t> lTable16 = Table16(12, 140);
    uint32_t lSeed = 1;
    for (const Geometry& lGeometry : kGeometries)
    {
        for (uint32_t lBytesPerPixel : {3u, 6u})
        {
            SCOPED_TRACE(::testing::Message() << lGeometry.mWidth << "x" << lGeometry.mHeight << "+"
                                              << lGeometry.mPadding << " at " << lBytesPerPixel << " bytes");
            // Gives the four kernels one signature, choosing by component size and by reference or
            // fast version, so that the three runs below differ only in their arguments.
            auto lStretch = [&](const PixelRows& aSource, const TargetRows& aTarget, uint32_t* aHistogram,
                                bool aReference) {
                if (lBytesPerPixel == 3)
                {
                    (aReference ? StretchRGB8Reference : StretchRGB8)(aSource, aTarget, lTable8.data(), aHistogram);
                }
                else
                {
                    (aReference ? StretchRGB16Reference : StretchRGB16)(aSource, aTarget, lTable16.data(),
                                                                        aHistogram);
                }
            };
            const TestImage lSource(lGeometry.mWidth, lGeometry.mHeight, lBytesPerPixel, lGeometry.mPadding, ++lSeed);
            // The reference in place, the fast kernel in place and into a
            // separate target with a different padding.
            TestImage lPlain = lSource;
            TestImage lInPlace = lSource;
            TestImage lSeparate(lGeometry.mWidth, lGeometry.mHeight, lBytesPerPixel, lGeometry.mPadding + 5, ++lSeed);
            const TestImage lUntouched = lSeparate;
            // Starting at 5 instead of 0 shows that the fast kernels treat counts already present
            // as the reference does; clearing in one and adding in the other would differ.
            std::vector<uint32_t> lPlainHistogram(kStretchBins, 5);
            std::vector<uint32_t> lInPlaceHistogram(kStretchBins, 5);
            std::vector<uint32_t> lSeparateHistogram(kStretchBins, 5);
            lStretch(lPlain.Rows(), lPlain.Target(), lPlainHistogram.data(), true);
            lStretch(lInPlace.Rows(), lInPlace.Target(), lInPlaceHistogram.data(), false);
            lStretch(lSource.Rows(), lSeparate.Target(), lSeparateHistogram.data(), false);

            EXPECT_EQ(lInPlace.mBytes, lPlain.mBytes);
            EXPECT_EQ(lInPlaceHistogram, lPlainHistogram);
            EXPECT_EQ(lSeparateHistogram, lPlainHistogram);
            const size_t lRowBytes = size_t{lGeometry.mWidth} * lBytesPerPixel;
            // The strides differ, so the images can only be compared row by row: 5 pixels of 3
            // bytes take 17 bytes with padding 2, but 22 in the separate target with padding 7.
            for (uint32_t lRow = 0; lRow < lGeometry.mHeight; ++lRow)
            {
                const uint8_t* lExpected = lPlain.mBytes.data() + lRow * lPlain.mStride;
                const uint8_t* lWritten = lSeparate.mBytes.data() + lRow * lSeparate.mStride;
                ASSERT_EQ(std::vector<uint8_t>(lWritten, lWritten + lRowBytes),
                          std::vector<uint8_t>(lExpected, lExpected + lRowBytes));
                // Padding bytes are never touched.
                for (size_t i = lRowBytes; i < lSeparate.mStride; ++i)
                {
                    ASSERT_EQ(lSeparate.mBytes[lRow * lSeparate.mStride + i],
                              lUntouched.mBytes[lRow * lSeparate.mStride + i]);
                }
                for (size_t i = lRowBytes; i < lInPlace.mStride; ++i)
                {
                    ASSERT_EQ(lInPlace.mBytes[lRow * lInPlace.mStride + i], lSource.mBytes[lRow * lSource.mStride + i]);
                }
            }
        }
    }
}

TEST(StretchKernel, IntensityBinIsTheMeanOfTheComponents)
{
    // 8 bits: (10 + 20 + 32) / 3 = 20; 16 bits: (1000 + 60000 + 65535) / 768 = 164.
    uint8_t lRgb8[3] = {10, 20, 32};
    uint16_t lRgb16[3] = {1000, 60000, 65535};
    std::vector<uint32_t> lHistogram(kStretchBins, 0);
    const std::vector<uint8_t> lTable8 = Table8(0, 255);
    // Source and target are the same three bytes. The fraction of the mean is dropped: 62 / 3 is
    // 20.67 and counts in bin 20.
    StretchRGB8(PixelRows{lRgb8, 1, 1, 3}, TargetRows{lRgb8, 3}, lTable8.data(), lHistogram.data());
    EXPECT_EQ(lHistogram[20], 1u);
    const std::vector<uint16_t> lTable16 = Table16(0, 255);
    uint8_t* lBytes16 = reinterpret_cast<uint8_t*>(lRgb16);
    // Stride and pointer are in bytes, hence 6 for one pixel. The histogram is not reset, as the
    // two pixels fall in different bins.
    StretchRGB16(PixelRows{lBytes16, 1, 1, 6}, TargetRows{lBytes16, 6}, lTable16.data(), lHistogram.data());
    // Bin 164 also shows that the intensity comes from the components before stretching. This
    // table maps them to 1004, 60234 and 65535, whose sum of 126773 would fall in bin 165.
    EXPECT_EQ(lHistogram[164], 1u);
    EXPECT_EQ(lRgb16[0], lTable16[1000]);
}

TEST(SmoothHistogram, SevenBinMeanWithEmptyBorders)
{
    std::vector<uint32_t> lRaw(256, 0);
    lRaw[0] = 7;
    lRaw[255] = 14;
    lRaw[100] = 70;
    lRaw[101] = 14;
    lRaw[200] = 6; // less than 7: vanishes
    // The 99s must all be overwritten, including bins whose mean is 0.
    std::vector<uint32_t> lSmoothed(256, 99);
    SmoothHistogram(lRaw.data(), lSmoothed.data());

    std::vector<uint32_t> lExpected(256, 0);
    for (int i = 0; i <= 3; ++i)
    {
        lExpected[i] = 1;
    }
    for (int i = 252; i <= 255; ++i)
    {
        lExpected[i] = 2;
    }
    // Each bin averages itself and three neighbours on either side, always dividing by 7, with
    // bins beyond the ends counting as 0. Bin 97 sees only bin 100: 70 / 7 = 10. Bins 98 to 103
    // see both: 84 / 7 = 12. Bin 104 sees only bin 101: 14 / 7 = 2.
    lExpected[97] = 10;
    for (int i = 98; i <= 103; ++i)
    {
        lExpected[i] = 12;
    }
    lExpected[104] = 2;
    EXPECT_EQ(lSmoothed, lExpected);
}

TEST(MonoKernel, CountsMatchTheReferenceForEveryShift)
{
    uint32_t lSeed = 100;
    for (const Geometry& lGeometry : kGeometries)
    {
        for (unsigned int lShift : {0u, 4u, 8u, 15u})
        {
            SCOPED_TRACE(::testing::Message() << lGeometry.mWidth << "x" << lGeometry.mHeight << " shift " << lShift);
            TestImage lImage(lGeometry.mWidth, lGeometry.mHeight, 2, lGeometry.mPadding, ++lSeed);
            // A flat first half exercises the path for equal neighbours.
            std::fill(lImage.mBytes.begin(), lImage.mBytes.begin() + lImage.mBytes.size() / 2, uint8_t{0x5A});
            // The shift drops low bits of the grey level, so 65536 levels become 4096 bins at
            // shift 4 and 2 at shift 15.
            const size_t lBins = size_t{65536} >> lShift;
            std::vector<uint32_t> lFast(lBins, 0);
            std::vector<uint32_t> lPlain(lBins, 0);
            uint64_t lSum = 0;
            uint64_t lSquares = 0;
            CountMono16(lImage.Rows(), lShift, lFast.data());
            // The reference also yields the sum and the sum of squares. They have to be taken over
            // the shifted levels, because the statistics below treat the bin index as the grey
            // level.
            CountMono16Reference(lImage.Rows(), lShift, lPlain.data(), lSum, lSquares);
            ASSERT_EQ(lFast, lPlain);
            if (lShift == 8)
            {
                // The same rows read as bytes: each byte is its own grey level.
                const PixelRows lBytes{lImage.mBytes.data(), 2 * lGeometry.mWidth, lGeometry.mHeight, lImage.mStride};
                std::vector<uint32_t> lByteCounts(256, 0);
                CountMono8(lBytes, lByteCounts.data());
                std::vector<uint32_t> lExpected(256, 0);
                for (uint32_t lRow = 0; lRow < lBytes.mHeight; ++lRow)
                {
                    for (uint32_t lColumn = 0; lColumn < lBytes.mWidth; ++lColumn)
                    {
                        ++lExpected[lBytes.mData[lRow * lBytes.mStride + lColumn]];
                    }
                }
                ASSERT_EQ(lByteCounts, lExpected);
            }

            const MonoStatistics lFromHistogram = ComputeMonoStatistics(lFast.data(), uint32_t(lBins));
            const MonoStatistics lFromSums =
                ComputeMonoStatistics(uint64_t{lGeometry.mWidth} * lGeometry.mHeight, lSum, lSquares);
            // Equality is exact, with no tolerance, so both overloads must reach their doubles
            // from the same integer totals.
            EXPECT_EQ(lFromHistogram.mAverage, lFromSums.mAverage);
            EXPECT_EQ(lFromHistogram.mStdDev, lFromSums.mStdDev);
        }
    }
}

TEST(MonoStatistics, SmallRegions)
{
    // With n = 4, sum 100 and squares 3000, the variance is (4 * 3000 - 100 * 100) / (4 * 3) =
    // 2000 / 12, the sample form that divides by n - 1.
    const MonoStatistics lFour = ComputeMonoStatistics(4, 10 + 20 + 30 + 40, 100 + 400 + 900 + 1600);
    EXPECT_EQ(lFour.mAverage, 25.0);
    EXPECT_DOUBLE_EQ(lFour.mStdDev, 12.909944487358056);
    EXPECT_EQ(lFour.mStdDev, std::sqrt(2000.0 / 12.0));

    // For one pixel n * (n - 1) is 0, so the deviation must be set to 0 instead of coming out as 0
    // / 0. With no pixels the same holds for the average.
    const MonoStatistics lOne = ComputeMonoStatistics(1, 77, 77 * 77);
    EXPECT_EQ(lOne.mAverage, 77.0);
    EXPECT_EQ(lOne.mStdDev, 0.0);

    const MonoStatistics lNone = ComputeMonoStatistics(0, 0, 0);
    EXPECT_EQ(lNone.mAverage, 0.0);
    EXPECT_EQ(lNone.mStdDev, 0.0);
}

TEST(MonoStatistics, LargeSixteenBitRegionsAreExact)
{
    // 65536 pixels at 65535: the numerator is exactly 0.
    std::vector<uint32_t> lHistogram(65536, 0);
    lHistogram[65535] = 65536;
    const MonoStatistics lFlat = ComputeMonoStatistics(lHistogram.data(), 65536);
    EXPECT_EQ(lFlat.mAverage, 65535.0);
    EXPECT_EQ(lFlat.mStdDev, 0.0);

    // 512 x 512 pixels, half at 0 and half at 65535: n * S2 needs 81 bits.
    const uint64_t lCount = 512 * 512;
    lHistogram[65535] = lCount / 2;
    lHistogram[0] = lCount / 2;
    const uint64_t lSquares = (lCount / 2) * 65535ull * 65535ull;
    // Guards the test data itself: the sum of squares is just under 2^49, while the product with
    // 2^18 pixels already overflows 64 bits from about 2^46.
    ASSERT_GT(lSquares, UINT64_MAX / lCount) << "the case must overflow a 64-bit numerator";
    const MonoStatistics lHalves = ComputeMonoStatistics(lHistogram.data(), 65536);
    EXPECT_EQ(lHalves.mAverage, 32767.5);
    // Every pixel lies 32767.5 from the mean; the root factor turns that population deviation into
    // the sample one.
    EXPECT_DOUBLE_EQ(lHalves.mStdDev, 32767.5 * std::sqrt(double(lCount) / double(lCount - 1)));
}

TEST(UInt128, ProductsDifferencesAndConversion)
{
    const UInt128 lMax = UInt128::Multiply(UINT64_MAX, UINT64_MAX);
    // (2^64 - 1)^2 is 2^128 - 2^65 + 1, which is 2^64 - 2 in the high word and 1 in the low word.
    EXPECT_EQ(lMax.mHigh, UINT64_MAX - 1);
    EXPECT_EQ(lMax.mLow, 1u);
    const UInt128 lCarry = UInt128::Multiply(uint64_t{1} << 32, uint64_t{1} << 32);
    EXPECT_EQ(lCarry.mHigh, 1u);
    EXPECT_EQ(lCarry.mLow, 0u);
    // Borrow from the high word.
    const UInt128 lDifference = lCarry - UInt128{0, 1};
    EXPECT_EQ(lDifference.mHigh, 0u);
    EXPECT_EQ(lDifference.mLow, UINT64_MAX);

    EXPECT_EQ((UInt128{1, 0}).ToDouble(), 18446744073709551616.0);
    // Doubles just below 2^128 are 2^75 apart, so both sides round to 2^128.
    EXPECT_EQ(lMax.ToDouble(), 0x1p128 - 0x1p65);
    // 2^64 + 2^11 + 1 lies just above the tie between 2^64 and 2^64 + 2^12:
    // the low bits must round it up.
    EXPECT_EQ((UInt128{1, (uint64_t{1} << 11) + 1}).ToDouble(), 0x1p64 + 0x1p12);
    // An exact tie goes to the even neighbour, here down to 2^64.
    EXPECT_EQ((UInt128{1, uint64_t{1} << 11}).ToDouble(), 0x1p64);
    // The top bit is magnitude, not a sign.
    EXPECT_EQ((UInt128{uint64_t{1} << 63, 0}).ToDouble(), 0x1p127);

#if defined(__SIZEOF_INT128__)
    std::mt19937_64 lRandom(7);
    for (int i = 0; i < 20000; ++i)
    {
        // Mix full-width and narrow operands so that every column carries.
        const uint64_t lA = lRandom() >> (lRandom() % 64);
        const uint64_t lB = lRandom() >> (lRandom() % 64);
        const unsigned __int128 lNative = static_cast<unsigned __int128>(lA) * lB;
        const UInt128 lProduct = UInt128::Multiply(lA, lB);
        ASSERT_EQ(lProduct.mHigh, static_cast<uint64_t>(lNative >> 64));
        ASSERT_EQ(lProduct.mLow, static_cast<uint64_t>(lNative));
        // The native conversion serves as the reference for rounding.
        ASSERT_EQ(lProduct.ToDouble(), static_cast<double>(lNative));
        // Halving lB keeps the second product no larger than the first, so the difference never
        // wraps below zero.
        const UInt128 lSmaller = UInt128::Multiply(lA, lB >> 1);
        const unsigned __int128 lNativeDifference = lNative - static_cast<unsigned __int128>(lA) * (lB >> 1);
        const UInt128 lOurs = lProduct - lSmaller;
        ASSERT_EQ(lOurs.mHigh, static_cast<uint64_t>(lNativeDifference >> 64));
        ASSERT_EQ(lOurs.mLow, static_cast<uint64_t>(lNativeDifference));
    }
#endif
}

// Leading whitespace is skipped, one sign may follow, and decimal digits are read up to the first
// other character, so "0x1F" stops after its 0. Text without digits, and a null pointer, give 0.
// Values out of range clamp to the nearest int32_t limit, judged by value and not by length:
// twenty zeros before a 5 still give 5.
TEST(ConfigurationNumber, ReadsLikeFormattedStreamInput)
{
    struct Case
    {
        const char* mText;
        int32_t mValue;
    };
    const Case lCases[] = {
        {"300", 300},
        {"-5", -5},
        {"+7", 7},
        {"  \t\r\n42", 42},
        {"12abc", 12},
        {"1 2", 1},
        {"0x1F", 0},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"+ 3", 0},
        {"--3", 0},
        {"000000000000000000005", 5},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-99999999999999999999999", INT32_MIN},
        {nullptr, 0},
    };
    for (const Case& lCase : lCases)
    {
        EXPECT_EQ(ReadConfigurationNumber(lCase.mText), lCase.mValue) << (lCase.mText ? lCase.mText : "null");
    }
}

} // namespace
