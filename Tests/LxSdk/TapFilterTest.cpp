/*
 * Checks the reordering of pixels between the plain image and the order in which a camera with
 * several taps delivers them. Scramble produces the delivered order from a plain image, and
 * Execute turns it back using the geometry set beforehand with SetGeometry, so most tests run one
 * after the other and compare the ends. Comparison goes through Pixels, which leaves out line
 * padding, so images with different pitches can still be equal. The remaining tests cover refused
 * input, output that shares memory with the input, and geometry names.
 */
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxImage.h>
#include <LxSdk/LxTapFilter.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// The round-trip and name tests loop over this table, so a new geometry is covered by them only
// once it is added here.
constexpr LxTapGeometryEnum kAllGeometries[] = {
    LxTapGeometry_1X_1Y,   LxTapGeometry_1X2_1Y,  LxTapGeometry_1X3_1Y,   LxTapGeometry_1X4_1Y,
    LxTapGeometry_1X8_1Y,  LxTapGeometry_1X10_1Y, LxTapGeometry_2X_1Y,    LxTapGeometry_2XE_1Y,
    LxTapGeometry_2XM_1Y,  LxTapGeometry_2X2_1Y,  LxTapGeometry_2X2E_1Y,  LxTapGeometry_2X2M_1Y,
    LxTapGeometry_3X_1Y,   LxTapGeometry_4X_1Y,   LxTapGeometry_4XE_1Y,   LxTapGeometry_4X2_1Y,
    LxTapGeometry_4X2E_1Y, LxTapGeometry_8X_1Y,   LxTapGeometry_10X_1Y,   LxTapGeometry_1X_1Y2,
    LxTapGeometry_1X2_1Y2, LxTapGeometry_2X_1Y2,  LxTapGeometry_2XE_1Y2,  LxTapGeometry_2XM_1Y2,
    LxTapGeometry_1X_2YE,  LxTapGeometry_2X_2YE,  LxTapGeometry_2XE_2YE,
};

// A Mono8 image whose pixel at (x, y) is aValues[y * width + x].
void MakeMono8(LxBuffer& aBuffer, uint32_t aWidth, uint32_t aHeight, const std::vector<uint8_t>& aValues)
{
    // ASSERT macros need a function returning void, and a failure leaves only this helper; the
    // calling test goes on.
    ASSERT_TRUE(aBuffer.GetImage()->Alloc(aWidth, aHeight, LxPixelMono8).IsOK());
    // Copying in one block relies on lines that follow each other without padding, and on aValues
    // holding no more than width * height bytes.
    std::memcpy(aBuffer.GetImage()->GetDataPointer(), aValues.data(), aValues.size());
}

std::vector<uint8_t> Pixels(const LxBuffer& aBuffer)
{
    const LxImage& lImage = *aBuffer.GetImage();
    std::vector<uint8_t> lBytes;
    // The division is exact only for whole-byte pixels: 240 RGB8 pixels of 24 bits give 720 bytes.
    const uint32_t lLineBytes = lImage.GetWidth() * lImage.GetBitsPerPixel() / 8;
    for (uint32_t lY = 0; lY < lImage.GetHeight(); ++lY)
    {
        // Stepping by the pitch skips the padding at the end of each line, whose content is not
        // part of the comparison.
        const uint8_t* lLine = lImage.GetDataPointer() + size_t(lY) * lImage.GetLinePitch();
        lBytes.insert(lBytes.end(), lLine, lLine + lLineBytes);
    }
    return lBytes;
}

std::vector<uint8_t> Iota(size_t aCount)
{
    std::vector<uint8_t> lValues(aCount);
    for (size_t lI = 0; lI < aCount; ++lI)
    {
        // Values wrap after 255, so positions are distinct only for counts up to 256; the largest
        // image built from this has 30 pixels.
        lValues[lI] = uint8_t(lI);
    }
    return lValues;
}

} // namespace

TEST(LxTapFilterTest, DeliveredOrderOfTheDocumentedExamples)
{
    // Pixel values are their plain positions; the scrambled image lists the
    // plain positions in the order a camera delivers them.
    struct Case
    {
        LxTapGeometryEnum mGeometry;
        uint32_t mWidth;
        uint32_t mHeight;
        std::vector<uint8_t> mDelivered;
    };
    // With width 8 and two regions, 0..3 and 4..7, 2X reads both left to right (0, 4, 1, 5), 2XE
    // reads the second from the right edge (0, 7, 1, 6), and 2XM starts both at the middle and
    // moves outwards (3, 4, 2, 5). In 2X2 each region gives two neighbouring pixels at a time: 0,
    // 1, then 4, 5.
    const Case lCases[] = {
        {LxTapGeometry_2X_1Y, 8, 1, {0, 4, 1, 5, 2, 6, 3, 7}},
        {LxTapGeometry_2XE_1Y, 8, 1, {0, 7, 1, 6, 2, 5, 3, 4}},
        {LxTapGeometry_2XM_1Y, 8, 1, {3, 4, 2, 5, 1, 6, 0, 7}},
        {LxTapGeometry_2X2_1Y, 8, 1, {0, 1, 4, 5, 2, 3, 6, 7}},
        {LxTapGeometry_2X2E_1Y, 8, 1, {0, 1, 6, 7, 2, 3, 4, 5}},
        {LxTapGeometry_2X2M_1Y, 8, 1, {2, 3, 4, 5, 0, 1, 6, 7}},
        {LxTapGeometry_4XE_1Y, 8, 1, {0, 3, 4, 7, 1, 2, 5, 6}},
        {LxTapGeometry_1X4_1Y, 8, 1, {0, 1, 2, 3, 4, 5, 6, 7}},
        {LxTapGeometry_3X_1Y, 6, 1, {0, 2, 4, 1, 3, 5}},
        // Two lines interleaved pixel by pixel: line 0 is 0..3, line 1 is 4..7.
        {LxTapGeometry_1X_1Y2, 4, 2, {0, 4, 1, 5, 2, 6, 3, 7}},
        {LxTapGeometry_2X_1Y2, 4, 2, {0, 2, 4, 6, 1, 3, 5, 7}},
        // Top line j with bottom line height - 1 - j: lines 0 and 3, then 1 and 2.
        {LxTapGeometry_1X_2YE, 2, 4, {0, 6, 1, 7, 2, 4, 3, 5}},
        {LxTapGeometry_2XE_2YE, 4, 2, {0, 3, 4, 7, 1, 2, 5, 6}},
    };
    LxTapFilter lFilter;
    for (const Case& lCase : lCases)
    {
        SCOPED_TRACE(LxTapFilter::GetGeometryName(lCase.mGeometry).GetAscii());
        LxBuffer lPlain, lDelivered, lBack;
        MakeMono8(lPlain, lCase.mWidth, lCase.mHeight, Iota(lCase.mWidth * lCase.mHeight));
        ASSERT_TRUE(LxTapFilter::Scramble(&lPlain, &lDelivered, lCase.mGeometry).IsOK());
        // The written-out order has to be checked as well, since a round trip alone would also
        // pass if Scramble and Execute shared the same wrong order.
        EXPECT_EQ(Pixels(lDelivered), lCase.mDelivered);
        ASSERT_TRUE(lFilter.SetGeometry(lCase.mGeometry).IsOK());
        ASSERT_TRUE(lFilter.Execute(&lDelivered, &lBack).IsOK());
        EXPECT_EQ(Pixels(lBack), Pixels(lPlain));
    }
}

TEST(LxTapFilterTest, EveryGeometryRoundTripsEveryWholeBytePixelType)
{
    // 240 columns divide by every geometry's taps; padding on both images.
    const uint32_t lWidth = 240;
    // An even height, so that geometries delivering two lines together can pair them all.
    const uint32_t lHeight = 6;
    // The types differ in bytes per pixel, which shows that whole pixels are moved and the bytes
    // inside one stay in order.
    const LxPixelType lTypes[] = {LxPixelMono8, LxPixelMono12, LxPixelBayerGR16, LxPixelRGB8, LxPixelBGRa8,
                                  LxPixelRGB12};
    LxTapFilter lFilter;
    for (LxTapGeometryEnum lGeometry : kAllGeometries)
    {
        ASSERT_TRUE(lFilter.SetGeometry(lGeometry).IsOK());
        ASSERT_EQ(lFilter.GetGeometry(), lGeometry);
        for (LxPixelType lType : lTypes)
        {
            SCOPED_TRACE(std::string(LxTapFilter::GetGeometryName(lGeometry).GetAscii()) + " " +
                         LxImage::PixelTypeToString(lType).GetAscii());
            LxBuffer lPlain, lDelivered, lBack;
            ASSERT_TRUE(lPlain.GetImage()->Alloc(lWidth, lHeight, lType, 3).IsOK());
            uint8_t* lData = lPlain.GetImage()->GetDataPointer();
            for (uint32_t lI = 0; lI < lPlain.GetImage()->GetImageSize(); ++lI)
            {
                // Multiplying by 7 alone would repeat every 256 bytes. The added lI / 251 shifts
                // the pattern: byte 0 is 0, while byte 256 is 1792 + 1, which is stored as 1.
                lData[lI] = uint8_t(lI * 7 + lI / 251);
            }
            lPlain.SetBlockID(17);
            EXPECT_EQ(LxTapFilter::GetOutputPixelTypeFor(&lPlain, lGeometry), lType);
            ASSERT_TRUE(LxTapFilter::Scramble(&lPlain, &lDelivered, lGeometry).IsOK());
            ASSERT_TRUE(lFilter.Execute(&lDelivered, &lBack).IsOK());
            EXPECT_EQ(Pixels(lBack), Pixels(lPlain));
            // The ID was set on the plain buffer only, so 17 arriving here means both Scramble and
            // Execute passed it on.
            EXPECT_EQ(lBack.GetBlockID(), 17u);
            EXPECT_EQ(lBack.GetImage()->GetPixelType(), lType);
            // Only the one-line, one-region geometries deliver plain order.
            const bool lPlainOrder = lGeometry <= LxTapGeometry_1X10_1Y;
            // The flag compares enum values, so it depends on the plain-order geometries being
            // numbered up to 1X10_1Y and the others after it. For those others, this also proves
            // that Scramble really moved something.
            EXPECT_EQ(Pixels(lDelivered) == Pixels(lPlain), lPlainOrder);
        }
    }
}

TEST(LxTapFilterTest, UnsupportedInputsAnswerZero)
{
    LxBuffer lMono;
    MakeMono8(lMono, 10, 3, Iota(30));
    LxBuffer lPacked;
    ASSERT_TRUE(lPacked.GetImage()->Alloc(8, 2, LxPixelMono12p).IsOK());
    LxBuffer lYCbCr;
    ASSERT_TRUE(lYCbCr.GetImage()->Alloc(8, 2, LxPixelYCbCr422_8).IsOK());
    LxBuffer lEmpty;

    EXPECT_EQ(LxTapFilter::GetOutputPixelTypeFor(&lMono), LxPixelMono8);
    // Mono12p pixels share bytes, and YCbCr422_8 neighbours share colour samples, so single pixels
    // cannot be moved on their own.
    EXPECT_EQ(LxTapFilter::GetOutputPixelTypeFor(&lPacked), LxPixelUndefined);
    EXPECT_EQ(LxTapFilter::GetOutputPixelTypeFor(&lYCbCr), LxPixelUndefined);
    EXPECT_EQ(LxTapFilter::GetOutputPixelTypeFor(&lEmpty), LxPixelUndefined);
    EXPECT_EQ(LxTapFilter::GetOutputPixelTypeFor(nullptr), LxPixelUndefined);
    // Width 10 divides into 2 and 10 regions, not into 4 or 3; 3 lines cannot pair up.
    EXPECT_EQ(LxTapFilter::GetOutputPixelTypeFor(&lMono, LxTapGeometry_2X_1Y), LxPixelMono8);
    EXPECT_EQ(LxTapFilter::GetOutputPixelTypeFor(&lMono, LxTapGeometry_10X_1Y), LxPixelMono8);
    EXPECT_EQ(LxTapFilter::GetOutputPixelTypeFor(&lMono, LxTapGeometry_4X_1Y), LxPixelUndefined);
    EXPECT_EQ(LxTapFilter::GetOutputPixelTypeFor(&lMono, LxTapGeometry_3X_1Y), LxPixelUndefined);
    EXPECT_EQ(LxTapFilter::GetOutputPixelTypeFor(&lMono, LxTapGeometry_2X_1Y2), LxPixelUndefined);
    // Passing Unknown is not the same as leaving the geometry out: the call without one judges the
    // same image as Mono8.
    EXPECT_EQ(LxTapFilter::GetOutputPixelTypeFor(&lMono, LxTapGeometryUnknown), LxPixelUndefined);

    LxTapFilter lFilter;
    LxBuffer lOut;
    ASSERT_TRUE(lFilter.SetGeometry(LxTapGeometry_4X_1Y).IsOK());
    // Width 10 does not divide by 4. The packed image is 8 wide and would divide, so there the
    // pixel type is the reason. Both are images the filter cannot reorder, unlike the wrong
    // arguments below, which get INVALID_PARAMETER.
    EXPECT_EQ(lFilter.Execute(&lMono, &lOut).GetCode(), LxResult::NOT_SUPPORTED);
    EXPECT_EQ(lFilter.Execute(&lPacked, &lOut).GetCode(), LxResult::NOT_SUPPORTED);
    EXPECT_EQ(lFilter.Execute(&lMono, &lMono).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lFilter.Execute(nullptr, &lOut).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_TRUE(lOut.GetImage()->IsEmpty());
    // An output that describes the input's memory is refused.
    std::vector<uint8_t> lShared = Iota(16);
    LxBuffer lSharedIn, lSharedOut;
    // Two separate buffers wrap the same bytes, so comparing buffer addresses would not notice the
    // overlap. Reordering in place would overwrite pixels still to be read. The vector is declared
    // first and so outlives both buffers.
    ASSERT_TRUE(lSharedIn.GetImage()->Attach(lShared.data(), 8, 2, LxPixelMono8).IsOK());
    ASSERT_TRUE(lSharedOut.GetImage()->Attach(lShared.data(), 8, 2, LxPixelMono8).IsOK());
    EXPECT_EQ(LxTapFilter::Scramble(&lSharedIn, &lSharedOut, LxTapGeometry_2X_1Y).GetCode(),
              LxResult::INVALID_PARAMETER);
    // The refusal has to come before the first write.
    EXPECT_EQ(lShared, Iota(16));
}

TEST(LxTapFilterTest, GeometrySettingsAndNames)
{
    LxTapFilter lFilter;
    EXPECT_EQ(lFilter.GetGeometry(), LxTapGeometryUnknown);
    // A refused value leaves the earlier setting in place.
    EXPECT_EQ(lFilter.SetGeometry(static_cast<LxTapGeometryEnum>(999)).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lFilter.GetGeometry(), LxTapGeometryUnknown);
    EXPECT_EQ(static_cast<uint32_t>(LxTapGeometryUnknown), 0xFFFFFFFFu);

    for (LxTapGeometryEnum lGeometry : kAllGeometries)
    {
        const LxString lName = LxTapFilter::GetGeometryName(lGeometry);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(lName.GetString().rfind("Geometry_", 0), 0u) << lName.GetAscii();
        // Name and value must map back to each other; two geometries sharing a name would fail for
        // one of them.
        EXPECT_EQ(LxTapFilter::GetGeometryFromName(lName), lGeometry) << lName.GetAscii();
    }
    EXPECT_TRUE(LxTapFilter::GetGeometryName(LxTapGeometry_2XE_1Y) == "Geometry_2XE_1Y");
    EXPECT_TRUE(LxTapFilter::GetGeometryName(LxTapGeometryUnknown).IsEmpty());
    EXPECT_EQ(LxTapFilter::GetGeometryFromName(LxString("Geometry_5X_1Y")), LxTapGeometryUnknown);

    // Without a geometry the filter copies the image as it is.
    LxBuffer lIn, lOut;
    MakeMono8(lIn, 4, 2, Iota(8));
    // Unknown is accepted here, unlike 999, because it is the setting that turns reordering off.
    ASSERT_TRUE(lFilter.SetGeometry(LxTapGeometryUnknown).IsOK());
    ASSERT_TRUE(lFilter.Execute(&lIn, &lOut).IsOK());
    EXPECT_EQ(Pixels(lOut), Iota(8));
}
