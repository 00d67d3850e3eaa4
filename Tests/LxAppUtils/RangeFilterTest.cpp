/*
 * Checks LxRangeFilter, which stretches image components between a dark and a light threshold and
 * keeps a smoothed 256-bin intensity histogram. Tests build small images with MakeBuffer or
 * MakeGreyRow, pass them to Process, and read the outcome back through ComponentsOf and Histogram.
 * Expected values are worked out by hand, so they pin down rounding, saturation and window width.
 * The filter carries state between calls: thresholds shape the images processed later, and the
 * histogram describes the last image counted. The later tests cover settings going through a
 * configuration file, and histogram reads while another thread is processing.
 */
#include <LxAppUtils/LxRangeFilter.h>

#include "Fixtures/LogCapture.h"
#include "SettingsFile.h"

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxConfiguration.h>
#include <LxSdk/LxImage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// An image buffer of aWidth x aHeight pixels whose components are aComponents
// (three per pixel; 8 or 16 bits each, as the pixel type says).
template <typename T>
std::unique_ptr<LxBuffer> MakeBuffer(LxPixelType aPixelType, uint32_t aWidth, uint32_t aHeight,
                                     const std::vector<T>& aComponents)
{
    // Equal sizes mean that the rows carry no padding, so a single memcpy can fill the whole
    // image. Mono pixel types come through here too, with one component per pixel instead of
    // three.
    auto lBuffer = std::make_unique<LxBuffer>(LxPayloadTypeImage);
    EXPECT_TRUE(lBuffer->GetImage()->Alloc(aWidth, aHeight, aPixelType, 0, 0, 0).IsOK());
    EXPECT_EQ(lBuffer->GetImage()->GetImageSize(), aComponents.size() * sizeof(T));
    std::memcpy(lBuffer->GetImage()->GetDataPointer(), aComponents.data(), aComponents.size() * sizeof(T));
    return lBuffer;
}

// A 1-row RGB8 image whose pixels are grey: each value becomes one pixel.
std::unique_ptr<LxBuffer> MakeGreyRow(const std::vector<uint8_t>& aValues)
{
    // Dividing the component index by 3 repeats each value: {7, 8} becomes 7, 7, 7, 8, 8, 8. The
    // mean of a grey pixel is its own value, so a pixel of value v is counted in bin v.
    std::vector<uint8_t> lComponents(3 * aValues.size());
    for (size_t i = 0; i < lComponents.size(); ++i)
    {
        lComponents[i] = aValues[i / 3];
    }
    return MakeBuffer(LxPixelRGB8, uint32_t(aValues.size()), 1, lComponents);
}

// Takes three components per pixel without row padding, so it suits RGB8 with uint8_t and RGB16
// with uint16_t. The values are copied out, which keeps them comparable after the filter has
// processed another image.
template <typename T>
std::vector<T> ComponentsOf(LxBuffer* aBuffer)
{
    const LxImage* lImage = aBuffer->GetImage();
    const size_t lCount = size_t{lImage->GetWidth()} * lImage->GetHeight() * 3;
    std::vector<T> lComponents(lCount);
    std::memcpy(lComponents.data(), lImage->GetDataPointer(), lCount * sizeof(T));
    return lComponents;
}

// Reads all 256 bins. The 0xDEAD filling makes a bin or maximum that GetHistogram failed to write
// stand out instead of passing for a zero count.
std::vector<unsigned int> Histogram(LxRangeFilter& aFilter, unsigned int* aMax = nullptr)
{
    std::vector<unsigned int> lHistogram(256, 0xDEAD);
    unsigned int lMax = 0xDEAD;
    EXPECT_TRUE(aFilter.GetHistogram(lHistogram.data(), 256, lMax).IsOK());
    if (aMax != nullptr)
    {
        *aMax = lMax;
    }
    return lHistogram;
}

// Each refused call must leave exactly one error record, in call order, and the calls that return
// an LxResult must repeat the logged text as their description.
TEST(RangeFilter, RejectedArgumentsAreLoggedUnderThePublicNames)
{
    LxTest::LogCapture lCapture;
    LxRangeFilter lFilter;
    lFilter.SetEnabled(true);

    EXPECT_EQ(lFilter.Process(nullptr), nullptr);
    LxBuffer lChunks(LxPayloadTypeChunkData);
    EXPECT_EQ(lFilter.Process(&lChunks), nullptr);

    unsigned int lHistogram[256];
    // An arbitrary start value: both refused GetHistogram calls must leave the maximum as it was.
    unsigned int lMax = 77;
    struct Case
    {
        LxResult mResult;
        uint32_t mCode;
    };
    // The elements of a braced list are evaluated from left to right, so these four calls log in
    // the order that lExpected relies on. The size 255 is one short of the smallest accepted.
    const Case lCases[] = {
        {lFilter.GetHistogram(nullptr, 256, lMax), LxResult::INVALID_PARAMETER},
        {lFilter.GetHistogram(lHistogram, 255, lMax), LxResult::BUFFER_TOO_SMALL},
        {lFilter.Load(nullptr), LxResult::INVALID_PARAMETER},
        {lFilter.Save(nullptr), LxResult::INVALID_PARAMETER},
    };
    EXPECT_EQ(lMax, 77u);

    const std::vector<QxUtilsLib::LogRecord> lRecords = lCapture.GetRecords();
    const std::pair<const char*, const char*> lExpected[] = {
        {"LxRangeFilter::Process", "Input buffer cannot be NULL."},
        {"LxRangeFilter::Process", "Input buffer has to be an image."},
        {"LxRangeFilter::GetHistogram", "Histogram pointer cannot be NULL."},
        {"LxRangeFilter::GetHistogram", "Histogram buffer must be 256 bytes or bigger."},
        {"LxRangeFilter::Load", "Configuration reader pointer cannot be NULL."},
        {"LxRangeFilter::Save", "Configuration writer pointer cannot be NULL."},
    };
    // Stops here on a different count, since the loop below indexes lExpected by record number.
    ASSERT_EQ(lRecords.size(), std::size(lExpected));
    for (size_t i = 0; i < lRecords.size(); ++i)
    {
        EXPECT_EQ(lRecords[i].mFunction, lExpected[i].first);
        EXPECT_EQ(lRecords[i].mMessage, lExpected[i].second);
        EXPECT_EQ(lRecords[i].mPriority, uint32_t{QxUtilsLib::PriorityError});
        EXPECT_EQ(lRecords[i].mCategory, "LxAppUtilsLib");
        EXPECT_NE(lRecords[i].mFile.find("LxRangeFilter"), std::string::npos);
    }
    for (size_t i = 0; i < std::size(lCases); ++i)
    {
        EXPECT_EQ(lCases[i].mResult.GetCode(), lCases[i].mCode);
        EXPECT_EQ(lCases[i].mResult.GetOSCode(), 0u);
        // The offset of 2 skips the two Process records, because Process reports failure by
        // returning null and has no LxResult to compare.
        EXPECT_STREQ(lCases[i].mResult.GetDescription().GetAscii(), lExpected[i + 2].second);
    }
}

TEST(RangeFilter, FreshFilterHasAnEmptyHistogramAndDefaultThresholds)
{
    LxRangeFilter lFilter;
    EXPECT_FALSE(lFilter.IsEnabled());
    EXPECT_EQ(lFilter.GetDark(), 0);
    EXPECT_EQ(lFilter.GetLight(), 255);

    // The array is larger than needed on purpose: GetHistogram may write just the first 256
    // entries, and the other 744 must keep their filling.
    std::vector<unsigned int> lHistogram(1000, 0xDEAD);
    unsigned int lMax = 0xDEAD;
    ASSERT_TRUE(lFilter.GetHistogram(lHistogram.data(), 1000, lMax).IsOK());
    EXPECT_EQ(lMax, 0u);
    for (size_t i = 0; i < lHistogram.size(); ++i)
    {
        ASSERT_EQ(lHistogram[i], i < 256 ? 0u : 0xDEADu) << i;
    }

    // Thresholds away from the defaults make the effect visible: with no pixel counted,
    // AutoConfigure goes back to the full range 0 to 255.
    lFilter.SetDark(10);
    lFilter.SetLight(20);
    lFilter.AutoConfigure();
    EXPECT_EQ(lFilter.GetDark(), 0);
    EXPECT_EQ(lFilter.GetLight(), 255);
}

// A setter call that would make dark equal to or above light is ignored, not clamped. With light
// at 100, SetDark(200) and SetDark(100) leave dark at 0, while 99 is accepted. SetLight(99) is
// then refused in the same way, and light stays at 100.
TEST(RangeFilter, SettersKeepDarkBelowLight)
{
    LxRangeFilter lFilter;
    lFilter.SetLight(100);
    lFilter.SetDark(200);
    EXPECT_EQ(lFilter.GetDark(), 0);
    lFilter.SetDark(100);
    EXPECT_EQ(lFilter.GetDark(), 0);
    lFilter.SetDark(99);
    EXPECT_EQ(lFilter.GetDark(), 99);
    lFilter.SetLight(99);
    EXPECT_EQ(lFilter.GetLight(), 100);
    lFilter.SetLight(0);
    EXPECT_EQ(lFilter.GetLight(), 100);

    lFilter.SetEnabled(true);
    lFilter.Reset();
    EXPECT_FALSE(lFilter.IsEnabled());
    EXPECT_EQ(lFilter.GetDark(), 0);
    EXPECT_EQ(lFilter.GetLight(), 255);
}

TEST(RangeFilter, DisabledFilterPassesTheBufferThrough)
{
    LxRangeFilter lFilter;
    lFilter.SetEnabled(true);
    // Seven pixels are the fewest that show up for one intensity: smoothing divides by 7 in
    // integers, so 7 / 7 gives 1 where 6 / 7 would give 0.
    auto lFirst = MakeGreyRow({100, 100, 100, 100, 100, 100, 100});
    ASSERT_NE(lFilter.Process(lFirst.get()), lFirst.get());
    const std::vector<unsigned int> lAfterFirst = Histogram(lFilter);

    lFilter.SetEnabled(false);
    auto lSecond = MakeGreyRow({7, 8, 9});
    // A disabled filter returns the very same buffer and does not count it. Had these three pixels
    // replaced the earlier counts, every bin would have become 3 / 7 = 0 at most, and the
    // comparison below would fail.
    EXPECT_EQ(lFilter.Process(lSecond.get()), lSecond.get());
    EXPECT_EQ(ComponentsOf<uint8_t>(lSecond.get()), (std::vector<uint8_t>{7, 7, 7, 8, 8, 8, 9, 9, 9}));
    EXPECT_EQ(Histogram(lFilter), lAfterFirst);
}

TEST(RangeFilter, EightBitStretchAndSmoothedHistogram)
{
    LxRangeFilter lFilter;
    lFilter.SetEnabled(true);
    lFilter.SetLight(150);
    lFilter.SetDark(50);

    // Pixels of mixed components: the intensity bin is their integer mean.
    const std::vector<uint8_t> lComponents = {40, 50, 51, 100, 149, 150, 200, 255, 0, 10, 20, 32};
    auto lInput = MakeBuffer(LxPixelRGB8, 4, 1, lComponents);
    LxBuffer* lOutput = lFilter.Process(lInput.get());
    ASSERT_NE(lOutput, nullptr);
    ASSERT_NE(lOutput, lInput.get());
    EXPECT_EQ(lOutput->GetImage()->GetPixelType(), LxPixelRGB8);
    // Between the thresholds the result is (value - 50) * 255 / 100, rounded: 51 gives 2.55, so 3;
    // 100 gives 127.5, so 128; 149 gives 252.45, so 252. Values up to 50 become 0 and values from
    // 150 become 255.
    EXPECT_EQ(ComponentsOf<uint8_t>(lOutput), (std::vector<uint8_t>{0, 0, 3, 128, 252, 255, 255, 255, 0, 0, 0, 0}));
    // The result goes to another buffer, so the caller's image must come out unchanged.
    EXPECT_EQ(ComponentsOf<uint8_t>(lInput.get()), lComponents);

    // Fourteen pixels at intensity 100: seven smoothed bins of 14 / 7.
    auto lFlat = MakeGreyRow(std::vector<uint8_t>(14, 100));
    ASSERT_NE(lFilter.Process(lFlat.get()), nullptr);
    unsigned int lMax = 0;
    const std::vector<unsigned int> lHistogram = Histogram(lFilter, &lMax);
    EXPECT_EQ(lMax, 2u);
    for (int i = 0; i < 256; ++i)
    {
        // The window reaches three bins to each side, so the count at 100 spreads over 97 to 103.
        // The bins follow the input intensity: the stretch maps 100 to 128, yet nothing appears
        // around 128.
        EXPECT_EQ(lHistogram[i], (i >= 97 && i <= 103) ? 2u : 0u) << i;
    }
}

// AutoConfigure works from the unsmoothed counts. Both pixels here have the mean 100, and two
// pixels would smooth to 2 / 7 = 0 in each bin, leaving nothing to span.
TEST(RangeFilter, AutoConfigureSpansTheCountedBins)
{
    LxRangeFilter lFilter;
    lFilter.SetEnabled(true);
    auto lInput = MakeBuffer(LxPixelRGB8, 2, 1, std::vector<uint8_t>{99, 100, 101, 100, 100, 100});
    ASSERT_NE(lFilter.Process(lInput.get()), nullptr);
    lFilter.AutoConfigure();
    // Dark and light may be equal here, a state that SetDark and SetLight refuse to create.
    EXPECT_EQ(lFilter.GetDark(), 100);
    EXPECT_EQ(lFilter.GetLight(), 100);
    EXPECT_TRUE(lFilter.IsEnabled());

    // Dark equal to light: a step at 100.
    auto lNext = MakeGreyRow({0, 100, 101, 255});
    LxBuffer* lOutput = lFilter.Process(lNext.get());
    ASSERT_NE(lOutput, nullptr);
    // With no range to stretch over, the value 100 itself still maps to 0 and 101 already maps to
    // 255.
    EXPECT_EQ(ComponentsOf<uint8_t>(lOutput), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255}));

    // One pixel per intensity is enough to set the limits: the lowest is 3 and the highest 200,
    // and 17 between them has no influence.
    lInput = MakeGreyRow({3, 200, 17});
    ASSERT_NE(lFilter.Process(lInput.get()), nullptr);
    lFilter.AutoConfigure();
    EXPECT_EQ(lFilter.GetDark(), 3);
    EXPECT_EQ(lFilter.GetLight(), 200);
}

// The 8-bit thresholds are scaled by 256 for 16-bit data, so light 255 stands at 65280, which maps
// to 65535, as does everything above it. The input 256 is 1/255 of that range and gives 257; 32640
// is half of it and gives 32767.5, stored as 32768.
TEST(RangeFilter, HighResolutionInputGoesThroughTheSixteenBitTable)
{
    LxRangeFilter lFilter;
    lFilter.SetEnabled(true);
    auto lInput = MakeBuffer(LxPixelRGB16, 2, 1, std::vector<uint16_t>{256, 32640, 33152, 0, 65280, 65535});
    LxBuffer* lOutput = lFilter.Process(lInput.get());
    ASSERT_NE(lOutput, nullptr);
    EXPECT_EQ(lOutput->GetImage()->GetPixelType(), LxPixelRGB16);
    EXPECT_EQ(ComponentsOf<uint16_t>(lOutput), (std::vector<uint16_t>{257, 32768, 33281, 0, 65535, 65535}));

    // And back to 8 bits for an 8-bit input.
    auto lLow = MakeGreyRow({1, 2});
    lOutput = lFilter.Process(lLow.get());
    ASSERT_NE(lOutput, nullptr);
    EXPECT_EQ(lOutput->GetImage()->GetPixelType(), LxPixelRGB8);
    // The default thresholds leave 8-bit values as they are, unlike the 16-bit case above.
    EXPECT_EQ(ComponentsOf<uint8_t>(lOutput), (std::vector<uint8_t>{1, 1, 1, 2, 2, 2}));
}

TEST(RangeFilter, OtherPixelTypesAreConvertedFirst)
{
    LxRangeFilter lFilter;
    lFilter.SetEnabled(true);
    lFilter.SetLight(150);
    lFilter.SetDark(50);
    // Mono8 goes to RGB8 as grey.
    auto lMono8 = MakeBuffer(LxPixelMono8, 3, 1, std::vector<uint8_t>{100, 200, 10});
    LxBuffer* lOutput = lFilter.Process(lMono8.get());
    ASSERT_NE(lOutput, nullptr);
    EXPECT_EQ(lOutput->GetImage()->GetPixelType(), LxPixelRGB8);
    // The same thresholds as in the 8-bit stretch test: 100 gives 127.5, so 128, while 200 and 10
    // lie outside the range and saturate.
    EXPECT_EQ(ComponentsOf<uint8_t>(lOutput), (std::vector<uint8_t>{128, 128, 128, 255, 255, 255, 0, 0, 0}));
    // Seven grey pixels at 100 fill seven smoothed bins with 1.
    auto lSeven = MakeBuffer(LxPixelMono8, 7, 1, std::vector<uint8_t>(7, 100));
    ASSERT_NE(lFilter.Process(lSeven.get()), nullptr);
    const std::vector<unsigned int> lHistogram = Histogram(lFilter);
    EXPECT_EQ(lHistogram[96], 0u);
    EXPECT_EQ(lHistogram[97], 1u);
    EXPECT_EQ(lHistogram[103], 1u);

    // Mono12 is high resolution: RGB16 through the 16-bit table, with its
    // 12-bit values in the high bits (16 becomes 256).
    lFilter.Reset();
    // Reset also switches the filter off, so it has to be enabled again before the next image.
    lFilter.SetEnabled(true);
    auto lMono12 = MakeBuffer(LxPixelMono12, 2, 1, std::vector<uint16_t>{16, 2040});
    lOutput = lFilter.Process(lMono12.get());
    ASSERT_NE(lOutput, nullptr);
    EXPECT_EQ(lOutput->GetImage()->GetPixelType(), LxPixelRGB16);
    // 2040 becomes 32640 in the high bits, half of 65280, and so lands on 32768 in each of the
    // three grey components.
    EXPECT_EQ(ComponentsOf<uint16_t>(lOutput), (std::vector<uint16_t>{257, 257, 257, 32768, 32768, 32768}));
}

TEST(RangeFilter, LargeImagesGiveTheSameResultsInBands)
{
    // 1024 rows of 1024 pixels, row r at intensity r % 256: every intensity
    // counted 4096 times, large enough to be split over threads.
    constexpr uint32_t kSize = 1024;
    std::vector<uint8_t> lComponents(size_t{kSize} * kSize * 3);
    for (uint32_t lRow = 0; lRow < kSize; ++lRow)
    {
        std::fill_n(lComponents.begin() + size_t{lRow} * kSize * 3, kSize * 3, uint8_t(lRow % 256));
    }
    auto lInput = MakeBuffer(LxPixelRGB8, kSize, kSize, lComponents);
    LxRangeFilter lFilter;
    lFilter.SetEnabled(true);
    lFilter.SetLight(150);
    lFilter.SetDark(50);
    LxBuffer* lOutput = lFilter.Process(lInput.get());
    ASSERT_NE(lOutput, nullptr);
    const std::vector<uint8_t> lResult = ComponentsOf<uint8_t>(lOutput);
    // Spot checks at the ends of the range, at both thresholds and just inside them, with the same
    // rounding as for small images.
    const std::map<uint8_t, uint8_t> lMapped = {{0, 0}, {50, 0}, {51, 3}, {100, 128}, {149, 252}, {150, 255}, {255, 255}};
    for (uint32_t lRow = 0; lRow < kSize; ++lRow)
    {
        const uint8_t* lLine = lResult.data() + size_t{lRow} * kSize * 3;
        // Every row is mapped whole, whichever band it fell into.
        ASSERT_EQ(std::count(lLine, lLine + 3 * kSize, lLine[0]), 3 * kSize) << lRow;
        const auto lKnown = lMapped.find(uint8_t(lRow % 256));
        if (lKnown != lMapped.end())
        {
            ASSERT_EQ(lLine[0], lKnown->second) << lRow;
        }
    }
    unsigned int lMax = 0;
    const std::vector<unsigned int> lHistogram = Histogram(lFilter, &lMax);
    // Away from the borders seven bins of 4096 average to 4096 again, which is also the maximum
    // because a window that runs over the edge can only give less.
    EXPECT_EQ(lMax, 4096u);
    // At the borders the window reaches over empty bins: 4096 x 4 / 7 and so on.
    EXPECT_EQ(lHistogram[0], 4096u * 4 / 7);
    EXPECT_EQ(lHistogram[2], 4096u * 6 / 7);
    EXPECT_EQ(lHistogram[3], 4096u);
    EXPECT_EQ(lHistogram[128], 4096u);
    EXPECT_EQ(lHistogram[255], 4096u * 4 / 7);
}

// A failed conversion hands back the input buffer itself, not null, and writes nothing to the log.
// A caller can therefore not take a non-null result as proof that the image was stretched.
TEST(RangeFilter, FailedConversionReturnsTheInputAndKeepsTheHistogram)
{
    LxRangeFilter lFilter;
    lFilter.SetEnabled(true);
    auto lGood = MakeGreyRow(std::vector<uint8_t>(7, 30));
    ASSERT_NE(lFilter.Process(lGood.get()), lGood.get());
    const std::vector<unsigned int> lBefore = Histogram(lFilter);

    LxTest::LogCapture lCapture;
    LxBuffer lEmpty(LxPayloadTypeImage); // an image without geometry cannot be converted
    EXPECT_EQ(lFilter.Process(&lEmpty), &lEmpty);
    EXPECT_EQ(Histogram(lFilter), lBefore);
    EXPECT_TRUE(lCapture.GetRecords().empty());
}

// Processes one input under changing thresholds, so a mapping kept from an earlier call would
// show. The value 100 gives 128 for 50 to 150, and (100 - 99) * 255 / 51 = 5 once dark is 99.
TEST(RangeFilter, ThresholdChangesReachTheNextImage)
{
    LxRangeFilter lFilter;
    lFilter.SetEnabled(true);
    auto lInput = MakeGreyRow({100});
    ASSERT_EQ(ComponentsOf<uint8_t>(lFilter.Process(lInput.get()))[0], 100);
    lFilter.SetLight(150);
    lFilter.SetDark(50);
    EXPECT_EQ(ComponentsOf<uint8_t>(lFilter.Process(lInput.get()))[0], 128);
    lFilter.SetDark(99);
    EXPECT_EQ(ComponentsOf<uint8_t>(lFilter.Process(lInput.get()))[0], 5);
    lFilter.Reset();
    lFilter.SetEnabled(true);
    EXPECT_EQ(ComponentsOf<uint8_t>(lFilter.Process(lInput.get()))[0], 100);
}

// Dark is limited to 0 to 254 and light to 1 to 255, each by itself. Text without a leading number
// counts as 0, so "abc" gives light 1 and "x12" gives dark 0, while " 77 px" gives 77. Only the
// exact text "true" enables the filter; "True" and "TRUE" do not.
TEST(RangeFilter, LoadReadsNumbersAndClampsThem)
{
    struct Case
    {
        std::map<std::string, std::string> mValues;
        bool mEnabled;
        int mDark;
        int mLight;
    };
    const Case lCases[] = {
        {{}, false, 0, 255},
        {{{"histogramenabled", "true"}, {"histogramdarkthreshold", "20"}, {"histogramlightthreshold", "40"}}, true, 20, 40},
        {{{"histogramenabled", "True"}, {"histogramdarkthreshold", "300"}, {"histogramlightthreshold", "0"}}, false, 254, 1},
        {{{"histogramenabled", "TRUE"}, {"histogramdarkthreshold", "-5"}, {"histogramlightthreshold", "abc"}}, false, 0, 1},
        {{{"histogramdarkthreshold", "x12"}, {"histogramlightthreshold", " 77 px"}}, false, 0, 77},
        // Stored as they are, even the wrong way round.
        {{{"histogramdarkthreshold", "200"}, {"histogramlightthreshold", "100"}}, false, 200, 100},
        {{{"histogramversion", "9"}, {"histogramlightthreshold", "99999999999"}}, false, 0, 255},
    };
    for (const Case& lCase : lCases)
    {
        SettingsFile lFile(lCase.mValues);
        LxRangeFilter lFilter;
        // Starts from settings that differ from the defaults, so the cases with missing keys prove
        // that Load resets those values instead of keeping the old ones.
        lFilter.SetEnabled(true);
        lFilter.SetLight(9);
        lFilter.SetDark(3);
        ASSERT_TRUE(lFilter.Load(lFile.Reader()).IsOK());
        EXPECT_EQ(lFilter.IsEnabled(), lCase.mEnabled);
        EXPECT_EQ(lFilter.GetDark(), lCase.mDark);
        EXPECT_EQ(lFilter.GetLight(), lCase.mLight);
    }
}

// With dark above light the light threshold decides: 100 maps to 0, and everything above it to
// 255, including 199, which lies below dark.
TEST(RangeFilter, LoadedStepTableIsUsed)
{
    SettingsFile lFile({{"histogramenabled", "true"}, {"histogramdarkthreshold", "200"}, {"histogramlightthreshold", "100"}});
    LxRangeFilter lFilter;
    ASSERT_TRUE(lFilter.Load(lFile.Reader()).IsOK());
    auto lInput = MakeGreyRow({100, 101, 199, 200});
    EXPECT_EQ(ComponentsOf<uint8_t>(lFilter.Process(lInput.get())),
              (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255}));
}

TEST(RangeFilter, SaveStoresTheFourKeys)
{
    // The process id in the name keeps test programs that run at the same time from overwriting
    // each other's file.
    const std::filesystem::path lPath =
        std::filesystem::temp_directory_path() / ("rangefilter-save-" + std::to_string(::getpid()) + ".xml");
    struct Case
    {
        bool mConfigure;
        std::map<std::string, std::string> mExpected;
    };
    const Case lCases[] = {
        {false, {{"histogramversion", "1.0.0.0"}, {"histogramenabled", "false"}, {"histogramdarkthreshold", "0"},
                 {"histogramlightthreshold", "255"}}},
        {true, {{"histogramversion", "1.0.0.0"}, {"histogramenabled", "true"}, {"histogramdarkthreshold", "7"},
                {"histogramlightthreshold", "8"}}},
    };
    for (const Case& lCase : lCases)
    {
        LxRangeFilter lFilter;
        if (lCase.mConfigure)
        {
            lFilter.SetEnabled(true);
            // Light 8 and dark 7 are as close together as the setters allow, and both differ from
            // the defaults, so a key that was left out or swapped would show.
            lFilter.SetLight(8);
            lFilter.SetDark(7);
        }
        // The settings travel through a real file, from writer to disk to reader, so the stored
        // text is what gets compared.
        LxConfigurationWriter lWriter;
        ASSERT_TRUE(lFilter.Save(&lWriter).IsOK());
        ASSERT_TRUE(lWriter.Save(LxString(lPath.string())).IsOK());
        LxConfigurationReader lReader;
        ASSERT_TRUE(lReader.Load(LxString(lPath.string())).IsOK());
        for (const auto& [lName, lValue] : lCase.mExpected)
        {
            LxString lStored;
            ASSERT_TRUE(lReader.Restore(LxString(lName), lStored).IsOK()) << lName;
            EXPECT_EQ(lStored.GetString(), lValue) << lName;
        }
        // And the saved settings load back into the same filter state.
        LxRangeFilter lRestored;
        ASSERT_TRUE(lRestored.Load(&lReader).IsOK());
        EXPECT_EQ(lRestored.IsEnabled(), lFilter.IsEnabled());
        EXPECT_EQ(lRestored.GetDark(), lFilter.GetDark());
        EXPECT_EQ(lRestored.GetLight(), lFilter.GetLight());
    }
    std::filesystem::remove(lPath);
}

// One thread processes images while this one reads the histogram. Each read must give the counts
// of a single image, never a mixture of two or a half-written state.
TEST(RangeFilter, HistogramReadDuringProcessingIsAlwaysWhole)
{
    LxRangeFilter lFilter;
    lFilter.SetEnabled(true);
    // Two images of 70 pixels: all at intensity 50, or all at 200.
    auto lDark = MakeGreyRow(std::vector<uint8_t>(70, 50));
    auto lLight = MakeGreyRow(std::vector<uint8_t>(70, 200));
    std::atomic<bool> lDone{false};
    std::thread lWorker([&] {
        for (int i = 0; i < 400; ++i)
        {
            lFilter.Process((i % 2 == 0) ? lDark.get() : lLight.get());
            if (i % 50 == 0)
            {
                // Changes a threshold between images as well. The histogram counts input
                // intensities, so the expected totals stay the same.
                lFilter.SetDark(uint8_t(i % 7));
            }
        }
        lDone = true;
    });
    int lReads = 0;
    // Asking for at least ten reads keeps the test meaningful when the worker finishes before the
    // loop gets going.
    while (!lDone || lReads < 10)
    {
        unsigned int lMax = 0;
        const std::vector<unsigned int> lHistogram = Histogram(lFilter, &lMax);
        unsigned int lTotal = 0;
        for (unsigned int lBin : lHistogram)
        {
            lTotal += lBin;
        }
        // Empty before the first image, else exactly seven bins of 10.
        ASSERT_TRUE(lTotal == 0 || (lTotal == 70 && lMax == 10)) << lTotal << " " << lMax;
        ++lReads;
    }
    lWorker.join();
}

} // namespace
