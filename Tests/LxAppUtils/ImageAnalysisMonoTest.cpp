/*
 * Checks the average, standard deviation and histogram that LxImageAnalysisMono computes over a
 * region of an image, and how it handles bad input, settings and concurrent use. Most of the work
 * follows one path: MakeMono or MakeRamp builds an image with known levels, SetROI picks the
 * region, Process computes, and the getters and ReadHistogram read the results. Expected values
 * are worked out by hand from the levels. Results survive a failed Process, but Reset and Load
 * discard them together with the region. Tests share no analysis object, so each starts without
 * results.
 */
#include <LxAppUtils/LxImageAnalysisMono.h>

#include "Fixtures/LogCapture.h"
#include "SettingsFile.h"

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxConfiguration.h>
#include <LxSdk/LxImage.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A mono image buffer of aWidth x aHeight pixels with the given grey levels,
// one per pixel (Mono8 takes the low byte; the wider types 16 bits each).
// Padding bytes after each row are filled with 0xEE.
std::unique_ptr<LxBuffer> MakeMono(LxPixelType aPixelType, uint32_t aWidth, uint32_t aHeight,
                                   const std::vector<uint16_t>& aLevels, uint16_t aPaddingX = 0)
{
    auto lBuffer = std::make_unique<LxBuffer>(LxPayloadTypeImage);
    LxImage* lImage = lBuffer->GetImage();
    EXPECT_TRUE(lImage->Alloc(aWidth, aHeight, aPixelType, aPaddingX, 0, 0).IsOK());
    // The copy loop runs over aLevels and not over the image, so the two sizes have to agree.
    EXPECT_EQ(aLevels.size(), size_t{aWidth} * aHeight);
    // The whole image is filled first and the pixels are then written over it, which leaves 0xEE
    // in the padding alone. Padding counted by mistake would then disturb the statistics.
    std::memset(lImage->GetDataPointer(), 0xEE, lImage->GetImageSize());
    for (size_t i = 0; i < aLevels.size(); ++i)
    {
        // Rows start at multiples of the line pitch, not of the width. With a width of 5, level 7
        // goes to row 1, column 2, whatever the padding.
        uint8_t* lPixel = lImage->GetDataPointer() + (i / aWidth) * lImage->GetLinePitch();
        if (aPixelType == LxPixelMono8)
        {
            lPixel[i % aWidth] = static_cast<uint8_t>(aLevels[i]);
        }
        else
        {
            // Odd padding can put a row at an odd address, so the two bytes are copied instead of
            // being written through a uint16_t pointer.
            std::memcpy(lPixel + 2 * (i % aWidth), &aLevels[i], 2);
        }
    }
    return lBuffer;
}

// 0, 1, 2, ... row by row.
std::unique_ptr<LxBuffer> MakeRamp(uint32_t aWidth, uint32_t aHeight)
{
    std::vector<uint16_t> lLevels(size_t{aWidth} * aHeight);
    for (size_t i = 0; i < lLevels.size(); ++i)
    {
        // Levels wrap after 255. In a 100 pixel wide image row 2 starts at 200 and row 3 at 300 -
        // 256 = 44.
        lLevels[i] = static_cast<uint16_t>(i % 256);
    }
    return MakeMono(LxPixelMono8, aWidth, aHeight, lLevels);
}

// Everything one GetHistogram call hands back. The initial -1 and 0xDEAD are markers: finding them
// after a call shows that the output was not written.
struct HistogramRead
{
    LxResult mResult;
    std::vector<unsigned int> mBins;
    int mBinCount = -1;
    unsigned int mMax = 0xDEAD;
};

// Fills aSize bins with the marker and passes the same aSize as the capacity. mBins keeps its full
// length, so a test can also look at the bins behind the reported count.
HistogramRead ReadHistogram(LxImageAnalysisMono& aAnalysis, int aSize)
{
    HistogramRead lRead;
    lRead.mBins.assign(size_t(aSize), 0xDEAD);
    lRead.mResult = aAnalysis.GetHistogram(lRead.mBins.data(), aSize, lRead.mBinCount, lRead.mMax);
    return lRead;
}

TEST(ImageAnalysisMono, RejectedArgumentsAreLoggedUnderThePublicNames)
{
    // The capture has to exist before the calls below, since their log records are compared one by
    // one.
    LxTest::LogCapture lCapture;
    LxImageAnalysisMono lAnalysis;
    LxBuffer lChunks(LxPayloadTypeChunkData);
    unsigned int lMax = 77;
    int lBins = 66;
    // Elements of a braced list are evaluated in order, so log record i belongs to result i.
    // GetHistogram gets a null pointer while there is no image either, which shows that the
    // argument check comes before the NO_DATA answer.
    const LxResult lResults[] = {
        lAnalysis.Process(nullptr),
        lAnalysis.Process(&lChunks),
        lAnalysis.GetHistogram(nullptr, 100000, lBins, lMax),
        lAnalysis.Load(nullptr),
        lAnalysis.Save(nullptr),
    };
    const std::pair<const char*, const char*> lExpected[] = {
        {"LxImageAnalysisMono::Process", "Input buffer cannot be NULL."},
        {"LxImageAnalysisMono::Process", "Input buffer has to be an image."},
        {"LxImageAnalysisMono::GetHistogram", "Histogram pointer cannot be NULL."},
        {"LxImageAnalysisMono::Load", "Configuration reader pointer cannot be NULL."},
        {"LxImageAnalysisMono::Save", "Configuration writer pointer cannot be NULL."},
    };
    const std::vector<QxUtilsLib::LogRecord> lRecords = lCapture.GetRecords();
    // Stops on a wrong count, because the loop indexes the records by the expected entries.
    ASSERT_EQ(lRecords.size(), std::size(lExpected));
    for (size_t i = 0; i < std::size(lExpected); ++i)
    {
        EXPECT_EQ(lResults[i].GetCode(), LxResult::INVALID_PARAMETER);
        EXPECT_EQ(lResults[i].GetOSCode(), 0u);
        EXPECT_STREQ(lResults[i].GetDescription().GetAscii(), lExpected[i].second);
        EXPECT_EQ(lRecords[i].mFunction, lExpected[i].first);
        EXPECT_EQ(lRecords[i].mMessage, lExpected[i].second);
        EXPECT_NE(lRecords[i].mFile.find("LxImageAnalysisMono"), std::string::npos);
    }
    // A rejected call leaves the caller's output variables as they were.
    EXPECT_EQ(lMax, 77u);
    EXPECT_EQ(lBins, 66);
}

// Asking too early is an ordinary state and not a misuse: the answer is a plain NO_DATA with no
// description and no log record, unlike the rejected arguments above.
TEST(ImageAnalysisMono, NothingBeforeTheFirstImage)
{
    LxTest::LogCapture lCapture;
    LxImageAnalysisMono lAnalysis;
    const HistogramRead lRead = ReadHistogram(lAnalysis, 65536);
    EXPECT_EQ(lRead.mResult.GetCode(), LxResult::NO_DATA);
    EXPECT_FALSE(lRead.mResult.HasDescription());
    EXPECT_EQ(lRead.mBinCount, -1);
    EXPECT_EQ(lRead.mMax, 0xDEADu);
    EXPECT_EQ(lRead.mBins[0], 0xDEADu);
    EXPECT_EQ(lAnalysis.GetAvg(), 0.0);
    EXPECT_EQ(lAnalysis.GetStdDev(), 0.0);
    EXPECT_TRUE(lCapture.GetRecords().empty());
}

TEST(ImageAnalysisMono, StatisticsOfSmallRegions)
{
    LxImageAnalysisMono lAnalysis;
    auto lImage = MakeMono(LxPixelMono8, 3, 2, {10, 20, 99, 30, 40, 99});
    // The region covers the two left columns and leaves out both 99s. The average is (10 + 20 + 30
    // + 40) / 4 = 25.
    lAnalysis.SetROI(0, 0, 2, 2);
    ASSERT_TRUE(lAnalysis.Process(lImage.get()).IsOK());
    EXPECT_EQ(lAnalysis.GetAvg(), 25.0);
    // This is the sample deviation, which divides by n - 1: the squares 225 + 25 + 25 + 225 give
    // 500, and sqrt(500 / 3) is 12.9099.
    EXPECT_DOUBLE_EQ(lAnalysis.GetStdDev(), 12.909944487358056);

    // With a single pixel n - 1 is zero, so the deviation has to come out as 0 and not as NaN.
    lAnalysis.SetROI(2, 1, 1, 1);
    ASSERT_TRUE(lAnalysis.Process(lImage.get()).IsOK());
    EXPECT_EQ(lAnalysis.GetAvg(), 99.0);
    EXPECT_EQ(lAnalysis.GetStdDev(), 0.0);
}

TEST(ImageAnalysisMono, PaddedAndConvertedInputs)
{
    // A 3 x 3 region at (1, 1) of 5 x 4 images whose rows are padded; the
    // padding must not be counted.
    std::vector<uint16_t> lLevels(20, 1);
    const uint16_t lRegion[] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    for (int i = 0; i < 9; ++i)
    {
        // Maps region pixel i to the 5 wide image. For i = 5 this is (1 + 1) * 5 + 1 + 2 = 13,
        // which is row 2, column 3.
        lLevels[size_t(1 + i / 3) * 5 + 1 + size_t(i % 3)] = lRegion[i];
    }
    struct Case
    {
        LxPixelType mPixelType;
        uint16_t mScale; // the stored value of grey level 1
        uint16_t mPaddingX;
        int mBins;
    };
    // Mono12 is stored in 16 bits but gets 4096 bins. The last case scales the levels by 64, so
    // that level 10 is expected in bin 640.
    for (const Case lCase : {Case{LxPixelMono8, 1, 3, 256}, Case{LxPixelMono16, 1, 1, 65536},
                             Case{LxPixelMono12, 1, 2, 4096}, Case{LxPixelMono16, 64, 7, 65536}})
    {
        SCOPED_TRACE(::testing::Message() << std::hex << lCase.mPixelType << " padding " << lCase.mPaddingX);
        std::vector<uint16_t> lStored = lLevels;
        for (uint16_t& lValue : lStored)
        {
            lValue = uint16_t(lValue * lCase.mScale);
        }
        auto lImage = MakeMono(lCase.mPixelType, 5, 4, lStored, lCase.mPaddingX);
        LxImageAnalysisMono lAnalysis;
        lAnalysis.SetROI(1, 1, 3, 3);
        ASSERT_TRUE(lAnalysis.Process(lImage.get()).IsOK());
        EXPECT_EQ(lAnalysis.GetAvg(), 50.0 * lCase.mScale);
        // The nine levels sum to 450, average 50. Their squared distances sum to 6000, and 6000 /
        // 8 = 750; scaling the levels scales the deviation by the same factor.
        EXPECT_DOUBLE_EQ(lAnalysis.GetStdDev(), std::sqrt(750.0) * lCase.mScale);
        const HistogramRead lRead = ReadHistogram(lAnalysis, 65536);
        ASSERT_TRUE(lRead.mResult.IsOK());
        EXPECT_EQ(lRead.mBinCount, lCase.mBins);
        EXPECT_EQ(lRead.mBins[10 * lCase.mScale], 1u);
        // Level 1 occurs only outside the region, so a count in its bin means that pixels around
        // the region were included.
        EXPECT_EQ(lRead.mBins[1 * lCase.mScale], 0u);
    }

    // A grey colour image is measured by its luma, at 8 bits.
    const std::vector<uint8_t> lGrey = {10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40};
    LxBuffer lColour(LxPayloadTypeImage);
    ASSERT_TRUE(lColour.GetImage()->Alloc(2, 2, LxPixelRGB8, 0, 0, 0).IsOK());
    // One copy is enough because the rows have no padding. Equal red, green and blue make the luma
    // equal to the grey level, so the average is 100 / 4 = 25.
    std::memcpy(lColour.GetImage()->GetDataPointer(), lGrey.data(), lGrey.size());
    LxImageAnalysisMono lAnalysis;
    ASSERT_TRUE(lAnalysis.Process(&lColour).IsOK());
    EXPECT_EQ(lAnalysis.GetAvg(), 25.0);
    EXPECT_EQ(ReadHistogram(lAnalysis, 256).mBinCount, 256);
}

TEST(ImageAnalysisMono, EmptyRegionMeansTheWholeImage)
{
    auto lImage = MakeMono(LxPixelMono8, 2, 2, {1, 2, 3, 6});
    struct Case
    {
        int mX, mY, mWidth, mHeight;
    };
    // A width or height of zero or less selects the whole image, even if the other one is
    // positive, and the position is then ignored. The average of all four pixels is 12 / 4 = 3.
    for (const Case lCase : {Case{0, 0, 0, 0}, Case{1000, -5, 0, 7}, Case{3, 3, 5, -1}, Case{-9, 9, -2, -2}})
    {
        LxImageAnalysisMono lAnalysis;
        lAnalysis.SetROI(lCase.mX, lCase.mY, lCase.mWidth, lCase.mHeight);
        ASSERT_TRUE(lAnalysis.Process(lImage.get()).IsOK());
        EXPECT_EQ(lAnalysis.GetAvg(), 3.0);
        int lX = 0, lY = 0, lW = 0, lH = 0;
        // GetROI returns the region as it was set, not the one that was used.
        lAnalysis.GetROI(lX, lY, lW, lH);
        EXPECT_EQ(lX, lCase.mX);
        EXPECT_EQ(lY, lCase.mY);
        EXPECT_EQ(lW, lCase.mWidth);
        EXPECT_EQ(lH, lCase.mHeight);
    }
}

TEST(ImageAnalysisMono, RegionOutsideTheImageKeepsThePreviousResults)
{
    LxImageAnalysisMono lAnalysis;
    // The ramp gives a nonzero deviation and many filled bins, so a partial overwrite by a failed
    // call would be noticed.
    auto lImage = MakeRamp(100, 100);
    ASSERT_TRUE(lAnalysis.Process(lImage.get()).IsOK());
    const double lAverage = lAnalysis.GetAvg();
    const double lStdDev = lAnalysis.GetStdDev();
    const HistogramRead lBefore = ReadHistogram(lAnalysis, 256);
    ASSERT_TRUE(lBefore.mResult.IsOK());

    struct Case
    {
        int mX, mY, mWidth, mHeight;
    };
    // Each region leaves the image on at least one side; a region is rejected, not clipped. Row 91
    // plus height 10 ends at 101, one past the edge. In the case with two values of 2147483647 the
    // sum exceeds 32 bits, so a wrapped sum must not pass as inside.
    for (const Case lCase : {Case{10, 10, 100, 100}, Case{-1, 0, 10, 10}, Case{0, -1, 10, 10}, Case{0, 91, 10, 10},
                             Case{2147483647, 0, 2147483647, 1}, Case{0, 0, 101, 1}})
    {
        lAnalysis.SetROI(lCase.mX, lCase.mY, lCase.mWidth, lCase.mHeight);
        const LxResult lResult = lAnalysis.Process(lImage.get());
        EXPECT_EQ(lResult.GetCode(), LxResult::INVALID_PARAMETER);
        EXPECT_FALSE(lResult.HasDescription());
        EXPECT_EQ(lAnalysis.GetAvg(), lAverage);
        EXPECT_EQ(lAnalysis.GetStdDev(), lStdDev);
        EXPECT_EQ(ReadHistogram(lAnalysis, 256).mBins, lBefore.mBins);
    }
    // The region may touch the far edges.
    lAnalysis.SetROI(90, 90, 10, 10);
    EXPECT_TRUE(lAnalysis.Process(lImage.get()).IsOK());
}

TEST(ImageAnalysisMono, HistogramFollowsTheInputDepth)
{
    // One object serves all cases, so the histogram has to grow from 256 to 65536 bins and then
    // shrink back without keeping old counts.
    LxImageAnalysisMono lAnalysis;
    struct Case
    {
        LxPixelType mPixelType;
        uint16_t mLevel; // as stored in the input
        int mBins;
        unsigned int mBin;
    };
    const Case lCases[] = {
        {LxPixelMono8, 200, 256, 200},
        {LxPixelMono12, 4000, 4096, 4000},
        {LxPixelMono16, 65535, 65536, 65535},
        {LxPixelMono8, 7, 256, 7}, // shrinks again
    };
    for (const Case& lCase : lCases)
    {
        SCOPED_TRACE(lCase.mBins);
        auto lImage = MakeMono(lCase.mPixelType, 4, 3, std::vector<uint16_t>(12, lCase.mLevel));
        ASSERT_TRUE(lAnalysis.Process(lImage.get()).IsOK());
        EXPECT_EQ(lAnalysis.GetAvg(), double(lCase.mBin));
        EXPECT_EQ(lAnalysis.GetStdDev(), 0.0);

        // One bin too few is refused as a whole: neither the count nor the first bin is written.
        const HistogramRead lShort = ReadHistogram(lAnalysis, lCase.mBins - 1);
        EXPECT_EQ(lShort.mResult.GetCode(), LxResult::BUFFER_TOO_SMALL);
        EXPECT_FALSE(lShort.mResult.HasDescription());
        EXPECT_EQ(lShort.mBinCount, -1);
        EXPECT_EQ(lShort.mBins[0], 0xDEADu);

        const HistogramRead lRead = ReadHistogram(lAnalysis, lCase.mBins + 10);
        ASSERT_TRUE(lRead.mResult.IsOK());
        EXPECT_EQ(lRead.mBinCount, lCase.mBins);
        // All 4 x 3 = 12 pixels share one level, so the highest bin holds 12.
        EXPECT_EQ(lRead.mMax, 12u);
        for (int i = 0; i < lCase.mBins + 10; ++i)
        {
            // Three kinds of bin are told apart: those behind the reported count keep the marker,
            // the bin of the level holds 12, and the remaining ones are 0.
            const unsigned int lExpected = (i >= lCase.mBins) ? 0xDEADu : (unsigned(i) == lCase.mBin ? 12u : 0u);
            ASSERT_EQ(lRead.mBins[size_t(i)], lExpected) << i;
        }
    }
}

TEST(ImageAnalysisMono, LargeSixteenBitRegionIsExact)
{
    LxImageAnalysisMono lAnalysis;
    // 256 x 256 pixels at 65535.
    auto lFlat = MakeMono(LxPixelMono16, 256, 256, std::vector<uint16_t>(65536, 65535));
    ASSERT_TRUE(lAnalysis.Process(lFlat.get()).IsOK());
    EXPECT_EQ(lAnalysis.GetAvg(), 65535.0);
    EXPECT_EQ(lAnalysis.GetStdDev(), 0.0);

    // 512 x 512 pixels, alternately 0 and 65535: n * S2 is beyond 64 bits.
    std::vector<uint16_t> lLevels(512 * 512);
    for (size_t i = 0; i < lLevels.size(); ++i)
    {
        lLevels[i] = (i % 2 == 0) ? 0 : 65535;
    }
    auto lHalves = MakeMono(LxPixelMono16, 512, 512, lLevels);
    // With n = 2^18 and S2 close to 2^49, the product is close to 2^67.
    ASSERT_TRUE(lAnalysis.Process(lHalves.get()).IsOK());
    const double lCount = 512.0 * 512.0;
    EXPECT_EQ(lAnalysis.GetAvg(), 32767.5);
    // Every pixel is 32767.5 away from the average, so that is the deviation over n; the root
    // turns it into the one over n - 1.
    EXPECT_DOUBLE_EQ(lAnalysis.GetStdDev(), 32767.5 * std::sqrt(lCount / (lCount - 1)));
}

TEST(ImageAnalysisMono, LargeImagesGiveTheSameResultsInBands)
{
    // 1024 x 1024 Mono16, row r at 64 r: each of 1024 levels on one row.
    constexpr uint32_t kSize = 1024;
    std::vector<uint16_t> lLevels(size_t{kSize} * kSize);
    for (uint32_t lRow = 0; lRow < kSize; ++lRow)
    {
        // The last row holds 64 * 1023 = 65472, which still fits in 16 bits. Rows differ in level,
        // so a row that is skipped or counted twice shows up in its own bin.
        std::fill_n(lLevels.begin() + size_t{lRow} * kSize, kSize, uint16_t(64 * lRow));
    }
    auto lImage = MakeMono(LxPixelMono16, kSize, kSize, lLevels);
    LxImageAnalysisMono lAnalysis;
    ASSERT_TRUE(lAnalysis.Process(lImage.get()).IsOK());
    EXPECT_EQ(lAnalysis.GetAvg(), 64 * 511.5);
    const double lCount = double(kSize) * kSize;
    // Levels 0 to 1023 equally often: variance (1024^2 - 1) / 12.
    EXPECT_DOUBLE_EQ(lAnalysis.GetStdDev(), 64 * std::sqrt((1024.0 * 1024.0 - 1) / 12 * lCount / (lCount - 1)));
    const HistogramRead lRead = ReadHistogram(lAnalysis, 65536);
    ASSERT_TRUE(lRead.mResult.IsOK());
    // Each level fills one row, so the highest bin equals the row width.
    EXPECT_EQ(lRead.mMax, kSize);
    for (uint32_t lLevel = 0; lLevel < 65536; ++lLevel)
    {
        ASSERT_EQ(lRead.mBins[lLevel], lLevel % 64 == 0 ? kSize : 0u) << lLevel;
    }

    // A region that starts at row 5: rows 5 to 1004, 1000 pixels each.
    lAnalysis.SetROI(3, 5, 1000, 1000);
    ASSERT_TRUE(lAnalysis.Process(lImage.get()).IsOK());
    // The average row is (5 + 1004) / 2 = 504.5.
    EXPECT_EQ(lAnalysis.GetAvg(), 64 * 504.5);
    const HistogramRead lRegion = ReadHistogram(lAnalysis, 65536);
    // Rows 4 and 1005 lie just outside the region. An offset of one row would fill one of their
    // bins and empty one at the other end.
    EXPECT_EQ(lRegion.mBins[64 * 4], 0u);
    EXPECT_EQ(lRegion.mBins[64 * 5], 1000u);
    EXPECT_EQ(lRegion.mBins[64 * 1004], 1000u);
    EXPECT_EQ(lRegion.mBins[64 * 1005], 0u);
}

TEST(ImageAnalysisMono, FailedConversionKeepsThePreviousResults)
{
    LxImageAnalysisMono lAnalysis;
    auto lImage = MakeMono(LxPixelMono8, 2, 1, {4, 8});
    ASSERT_TRUE(lAnalysis.Process(lImage.get()).IsOK());

    // The capture starts after the successful call, so it covers the failing one only.
    LxTest::LogCapture lCapture;
    // The buffer is of the image type but nothing was allocated in it. It therefore passes the
    // type check and fails later, with NOT_SUPPORTED and no log record.
    LxBuffer lEmpty(LxPayloadTypeImage);
    const LxResult lResult = lAnalysis.Process(&lEmpty);
    EXPECT_EQ(lResult.GetCode(), LxResult::NOT_SUPPORTED);
    EXPECT_FALSE(lResult.HasDescription());
    EXPECT_TRUE(lCapture.GetRecords().empty());
    // Still (4 + 8) / 2 from the first image.
    EXPECT_EQ(lAnalysis.GetAvg(), 6.0);
    EXPECT_EQ(ReadHistogram(lAnalysis, 256).mBinCount, 256);
}

TEST(ImageAnalysisMono, ResetAndLoadDiscardTheResults)
{
    auto lImage = MakeMono(LxPixelMono8, 2, 1, {4, 8});
    // Settings without any entry: Load succeeds and falls back to the default region, so both ways
    // have to end in the same state.
    SettingsFile lNone({});
    for (bool lUseLoad : {false, true})
    {
        LxImageAnalysisMono lAnalysis;
        // One pixel only, average 4. If this region survived, the last check would see 4 instead
        // of 6.
        lAnalysis.SetROI(0, 0, 1, 1);
        ASSERT_TRUE(lAnalysis.Process(lImage.get()).IsOK());
        if (lUseLoad)
        {
            ASSERT_TRUE(lAnalysis.Load(lNone.Reader()).IsOK());
        }
        else
        {
            lAnalysis.Reset();
        }
        EXPECT_EQ(ReadHistogram(lAnalysis, 256).mResult.GetCode(), LxResult::NO_DATA);
        EXPECT_EQ(lAnalysis.GetAvg(), 0.0);
        // The variables start at 1, so the zeros have to come from GetROI.
        int lX = 1, lY = 1, lW = 1, lH = 1;
        lAnalysis.GetROI(lX, lY, lW, lH);
        EXPECT_EQ(lX + lY + lW + lH, 0);
        // The whole image again.
        ASSERT_TRUE(lAnalysis.Process(lImage.get()).IsOK());
        EXPECT_EQ(lAnalysis.GetAvg(), 6.0);
    }
}

TEST(ImageAnalysisMono, LoadReadsTheRegionUnclamped)
{
    // Shows how the text is read: a leading blank and trailing letters are ignored, text without
    // digits gives 0, and a number that is too large stops at the int maximum. A negative position
    // is kept, and another version number does not make Load fail.
    SettingsFile lFile({{"imageanalysismonoroix", "-3"},
                        {"imageanalysismonoroiy", " 7px"},
                        {"imageanalysismonowidth", "abc"},
                        {"imageanalysismonoheight", "99999999999"},
                        {"imageanalysismonoversion", "2"}});
    LxImageAnalysisMono lAnalysis;
    // Nonzero values beforehand show that an unreadable width becomes 0 and does not keep its old
    // 5.
    lAnalysis.SetROI(5, 5, 5, 5);
    ASSERT_TRUE(lAnalysis.Load(lFile.Reader()).IsOK());
    int lX = 0, lY = 0, lW = 0, lH = 0;
    lAnalysis.GetROI(lX, lY, lW, lH);
    EXPECT_EQ(lX, -3);
    EXPECT_EQ(lY, 7);
    EXPECT_EQ(lW, 0);
    EXPECT_EQ(lH, 2147483647);
}

TEST(ImageAnalysisMono, SaveStoresVersionAndRegion)
{
    LxImageAnalysisMono lAnalysis;
    lAnalysis.SetROI(-1, 2, 3, 4);
    LxConfigurationWriter lWriter;
    ASSERT_TRUE(lAnalysis.Save(&lWriter).IsOK());
    // Used for its path: the writer saves there and the reader loads from the same place.
    SettingsFile lFile({});
    ASSERT_TRUE(lWriter.Save(LxString(lFile.Path().string())).IsOK());
    LxConfigurationReader lReader;
    ASSERT_TRUE(lReader.Load(LxString(lFile.Path().string())).IsOK());
    const std::pair<const char*, const char*> lExpected[] = {
        {"imageanalysismonoversion", "1.0.0.0"}, {"imageanalysismonoroix", "-1"}, {"imageanalysismonoroiy", "2"},
        {"imageanalysismonowidth", "3"},         {"imageanalysismonoheight", "4"},
    };
    // Compares the stored text itself, because the key names and the value format are what
    // existing settings files rely on.
    for (const auto& [lName, lValue] : lExpected)
    {
        LxString lStored;
        ASSERT_TRUE(lReader.Restore(LxString(lName), lStored).IsOK()) << lName;
        EXPECT_EQ(lStored.GetString(), lValue);
    }
    // A fresh object has no region of its own, so the values read back can only come from the
    // file.
    LxImageAnalysisMono lRestored;
    ASSERT_TRUE(lRestored.Load(&lReader).IsOK());
    int lX = 0, lY = 0, lW = 0, lH = 0;
    lRestored.GetROI(lX, lY, lW, lH);
    EXPECT_EQ(lX, -1);
    EXPECT_EQ(lH, 4);
}

TEST(ImageAnalysisMono, HistogramReadAndResetDuringProcessing)
{
    LxImageAnalysisMono lAnalysis;
    // Alternating depths make every Process reallocate the histogram.
    auto lEight = MakeMono(LxPixelMono8, 16, 16, std::vector<uint16_t>(256, 3));
    auto lSixteen = MakeMono(LxPixelMono16, 16, 16, std::vector<uint16_t>(256, 60000));
    std::atomic<bool> lDone{false};
    // The worker processes while this thread reads and resets the same object, so the class has to
    // do its own locking. The images and the flag are captured by reference and have to outlive
    // the join.
    std::thread lWorker([&] {
        for (int i = 0; i < 300; ++i)
        {
            EXPECT_TRUE(lAnalysis.Process((i % 2 == 0) ? lEight.get() : lSixteen.get()).IsOK());
        }
        lDone = true;
    });
    // Sized for the deeper image, since a reader cannot know which of the two was processed last.
    std::vector<unsigned int> lBins(65536);
    int lReads = 0;
    // Asks for at least ten reads, so the loop does some work even if the worker has already
    // finished.
    while (!lDone || lReads < 10)
    {
        int lBinCount = 0;
        unsigned int lMax = 0;
        const LxResult lResult = lAnalysis.GetHistogram(lBins.data(), 65536, lBinCount, lMax);
        if (lResult.IsOK())
        {
            // Bin count, maximum and contents have to belong to the same image: 256 bins with all
            // 256 pixels in bin 3, or 65536 bins with all of them in bin 60000. A mixture would
            // mean that a read overlapped an update.
            ASSERT_TRUE(lBinCount == 256 || lBinCount == 65536) << lBinCount;
            ASSERT_EQ(lMax, 256u);
            ASSERT_EQ(lBins[lBinCount == 256 ? 3 : 60000], 256u);
        }
        else
        {
            // Expected before the first image is done and after a Reset, until the next Process
            // finishes.
            ASSERT_EQ(lResult.GetCode(), LxResult::NO_DATA);
        }
        // Resets on every sixteenth read, so that results are also discarded while the worker is
        // busy.
        if (++lReads % 16 == 0)
        {
            lAnalysis.Reset();
        }
    }
    lWorker.join();
}

} // namespace
