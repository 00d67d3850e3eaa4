#include "PatternRenderer.h"

#include <LxSdk/LxImage.h>
#include <LxVirtualCamera/LxVirtualPattern.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using LxVirtualCameraLib::PatternGeometry;
using LxVirtualCameraLib::PatternRenderer;
using LxVirtualCameraLib::TestPattern;

namespace
{

// Reads pixel aX of a mono or Bayer line back, from the pixel type's
// published name and depth rather than from the renderer's own table.
uint32_t ReadSample(LxPixelType aType, const uint8_t* aLine, uint32_t aX)
{
    const std::string lName = LxImage::PixelTypeToString(aType).GetAscii();
    const uint32_t lBits = LxImage::GetBitsPerComponent(aType);
    if (lName.size() > 6 && lName.compare(lName.size() - 6, 6, "Packed") == 0)
    {
        // Two pixels share three bytes: the outer bytes hold the high eight bits of each, the
        // middle byte the low bits of both. At 12 bits the bytes AB 3C 12 give 0xABC for the even
        // pixel and 0x123 for the odd one. At 10 bits the mask is 3, so the odd pixel's low bits
        // are bits 4 and 5 of the middle byte.
        const uint8_t* lPair = aLine + (aX / 2) * 3;
        const uint32_t lLowMask = (1u << (lBits - 8)) - 1u;
        return (aX % 2 == 0) ? (uint32_t(lPair[0]) << (lBits - 8)) | (lPair[1] & lLowMask)
                             : (uint32_t(lPair[2]) << (lBits - 8)) | ((lPair[1] >> 4) & lLowMask);
    }
    if (lName.back() == 'p')
    {
        // Pixels follow each other without gaps, lowest bit first, so a sample may straddle bytes.
        // At 10 bits pixel 1 starts at bit 10, which is bit 2 of byte 1. Gathering one bit at a
        // time is slow but needs no case for each depth.
        uint32_t lValue = 0;
        for (uint32_t lBit = 0; lBit < lBits; ++lBit)
        {
            const uint64_t lPosition = uint64_t(aX) * lBits + lBit;
            lValue |= ((aLine[lPosition / 8] >> (lPosition % 8)) & 1u) << lBit;
        }
        return lValue;
    }
    if (LxImage::GetPixelSize(aType) == 8)
    {
        return aLine[aX];
    }
    // Deeper unpacked samples take two bytes, low byte first, whatever their depth; a 10- or
    // 12-bit value sits in the low bits.
    return aLine[2 * aX] | (uint32_t(aLine[2 * aX + 1]) << 8);
}

PatternGeometry MakeGeometry(LxPixelType aType, uint32_t aWidth, uint32_t aHeight, uint32_t aPadding = 0)
{
    PatternGeometry lGeometry;
    lGeometry.mWidth = aWidth;
    lGeometry.mHeight = aHeight;
    lGeometry.mPixelType = aType;
    lGeometry.mLinePitch = PatternRenderer::GetLineSize(aType, aWidth) + aPadding;
    return lGeometry;
}

class EveryPixelType : public testing::TestWithParam<LxPixelType>
{
};

// The horizontal ramp reads back as the 8-bit level scaled to the type's
// depth in every pixel type, at an odd width (packed tails) with padding.
TEST_P(EveryPixelType, GreyRampReadsBackAtTheTypesDepth)
{
    const LxPixelType lType = GetParam();
    const uint32_t lWidth = 37;
    PatternGeometry lGeometry = MakeGeometry(lType, lWidth, 3, 5);
    // With this offset pixel 5 has level 255 and pixel 6 has level 0.
    lGeometry.mOffsetX = 250; // the ramp wraps from 255 to 0 inside the line
    // The fill is not zero, so padding bytes the renderer leaves alone fail the check at the end
    // of each line.
    std::vector<uint8_t> lData(lGeometry.mLinePitch * 3, 0xEE);
    ASSERT_TRUE(PatternRenderer::Render(TestPattern::GreyHorizontalRamp, 0, lGeometry, lData.data()));

    const uint32_t lBits = LxImage::GetBitsPerComponent(lType);
    const uint32_t lPixelBytes = LxImage::GetPixelSize(lType) / 8;
    for (uint32_t lLine = 0; lLine < 3; ++lLine)
    {
        const uint8_t* lRow = lData.data() + lLine * lGeometry.mLinePitch;
        for (uint32_t lX = 0; lX < lWidth; ++lX)
        {
            const uint32_t lLevel = (lX + 250) & 0xFF;
            // Multiplying by 257 repeats the byte in both halves of a 16-bit value, so full scale
            // stays full scale at every depth. Level 0xFA becomes 0xFAFA, which is 0xFAF at 12
            // bits and 0xFA again at 8.
            const uint32_t lExpected = (lLevel * 257) >> (16 - lBits);
            if (LxImage::GetPixelSize(lType) == 16 && LxImage::IsPixelColor(lType))
            {
                // 4:2:2: the studio-range luma of each pixel, chroma neutral for grey.
                const bool lChromaFirst = lType == LxPixelYUV422_8_UYVY || lType == LxPixelYCbCr422_8_CbYCrY;
                // Level 0 maps to 16 and 255 to 235; adding 127 before the division rounds to
                // nearest. Level 250 gives 16 + 54877 / 255 = 231.
                EXPECT_EQ(lRow[2 * lX + (lChromaFirst ? 1 : 0)], 16 + (219 * lLevel + 127) / 255) << lX;
                EXPECT_EQ(lRow[2 * lX + (lChromaFirst ? 0 : 1)], 128) << lX;
            }
            else if (LxImage::IsPixelColor(lType))
            {
                for (uint32_t lChannel = 0; lChannel < 3; ++lChannel)
                {
                    // Stepping by the whole pixel size passes over a fourth channel where the type
                    // has one. Channel order does not matter here because grey puts the same value
                    // in all three.
                    const uint8_t* lSample = lRow + lX * lPixelBytes + lChannel * (lBits > 8 ? 2 : 1);
                    const uint32_t lValue = lBits > 8 ? lSample[0] | (uint32_t(lSample[1]) << 8) : lSample[0];
                    EXPECT_EQ(lValue, lExpected) << lX << " channel " << lChannel;
                }
            }
            else
            {
                EXPECT_EQ(ReadSample(lType, lRow, lX), lExpected) << lX;
            }
        }
        // Padding is written, with zeros.
        for (uint32_t lByte = PatternRenderer::GetLineSize(lType, lWidth); lByte < lGeometry.mLinePitch;
             ++lByte)
        {
            EXPECT_EQ(lRow[lByte], 0) << lByte;
        }
    }
}

// The renderer's own list supplies the parameters, so a type added there is tested without a
// change here. The type's name becomes the test's name, which gtest requires to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Camera, EveryPixelType, testing::ValuesIn(PatternRenderer::GetSupportedPixelTypes()),
                         [](const testing::TestParamInfo<LxPixelType>& aInfo)
                         { return std::string(LxImage::PixelTypeToString(aInfo.param).GetAscii()); });

TEST(PatternRenderer, SupportsTheCamerasRequiredTypesOnly)
{
    for (LxPixelType lType :
         {LxPixelMono8, LxPixelMono10, LxPixelMono12, LxPixelMono16, LxPixelMono12Packed, LxPixelMono10p,
          LxPixelBayerRG8, LxPixelBayerBG12p, LxPixelRGB8, LxPixelBGRa8, LxPixelYCbCr422_8})
    {
        EXPECT_TRUE(PatternRenderer::IsPixelTypeSupported(lType)) << std::hex << lType;
    }
    EXPECT_FALSE(PatternRenderer::IsPixelTypeSupported(LxPixelUndefined));
    EXPECT_FALSE(PatternRenderer::IsPixelTypeSupported(0x01080099));
    std::vector<uint8_t> lData(64);
    // An unknown pixel type makes Render return false rather than draw something close to it.
    EXPECT_FALSE(
        PatternRenderer::Render(TestPattern::Black, 0, MakeGeometry(0x01080099, 8, 1), lData.data()));
    PatternGeometry lShort = MakeGeometry(LxPixelMono16, 8, 1);
    // Eight 16-bit pixels need 16 bytes, so this pitch is one byte short. Render is not told the
    // size of the buffer; the pitch is what it can check a line against.
    lShort.mLinePitch = 15;
    EXPECT_FALSE(PatternRenderer::Render(TestPattern::Black, 0, lShort, lData.data()));
}

// Colour bars: white, yellow, cyan, green, magenta, red, blue, black, in the
// channel order of each colour type, in the Bayer filter colour of each site
// and in BT.601 studio-range YCbCr.
TEST(PatternRenderer, ColourBarsLandInTheRightChannels)
{
    const uint32_t lWidth = 64; // bars of 8 pixels
    struct Bar
    {
        uint32_t mX;
        uint8_t mR, mG, mB;
    };
    // mX is the centre of each bar, 8 * k + 4, which keeps the samples clear of the bar edges.
    // Each mX is even, so it also starts a Bayer cell and a 4:2:2 pixel pair.
    const Bar kBars[] = {{4, 255, 255, 255}, {12, 255, 255, 0}, {20, 0, 255, 255}, {28, 0, 255, 0},
                         {36, 255, 0, 255},  {44, 255, 0, 0},   {52, 0, 0, 255},   {60, 0, 0, 0}};

    // One buffer serves all three renderings. The largest, BGRa8, needs 64 * 4 = 256 of its 1024
    // bytes.
    std::vector<uint8_t> lData(lWidth * 8 * 2);
    ASSERT_TRUE(PatternRenderer::Render(TestPattern::ColorBar, 0, MakeGeometry(LxPixelBGRa8, lWidth, 1),
                                        lData.data()));
    for (const Bar& lBar : kBars)
    {
        const uint8_t* lPixel = lData.data() + lBar.mX * 4;
        EXPECT_EQ(lPixel[0], lBar.mB);
        EXPECT_EQ(lPixel[1], lBar.mG);
        EXPECT_EQ(lPixel[2], lBar.mR);
        EXPECT_EQ(lPixel[3], 255);
    }

    // BayerGR: line 0 is G R G R, line 1 is B G B G.
    ASSERT_TRUE(PatternRenderer::Render(TestPattern::ColorBar, 0, MakeGeometry(LxPixelBayerGR8, lWidth, 2),
                                        lData.data()));
    for (const Bar& lBar : kBars)
    {
        // The two-by-two cell at this column lies wholly inside one bar, so its four sites
        // together show the bar's colour. For yellow at column 12, bytes 12 and 13 are 255, byte
        // 76 (blue) is 0 and byte 77 (green) is 255.
        const uint32_t lEven = lBar.mX & ~1u;
        EXPECT_EQ(lData[lEven], lBar.mG);
        EXPECT_EQ(lData[lEven + 1], lBar.mR);
        EXPECT_EQ(lData[lWidth + lEven], lBar.mB);
        EXPECT_EQ(lData[lWidth + lEven + 1], lBar.mG);
    }

    ASSERT_TRUE(PatternRenderer::Render(TestPattern::ColorBar, 0, MakeGeometry(LxPixelYCbCr422_8, lWidth, 1),
                                        lData.data()));
    const uint8_t* lRed = lData.data() + 44 * 2; // Y0 Cb Y1 Cr
    // Saturated red has luma 81, Cb 90 and Cr 240. White below has the highest studio luma, 235,
    // with both chroma values at the neutral 128.
    EXPECT_EQ(lRed[0], 81);
    EXPECT_EQ(lRed[1], 90);
    EXPECT_EQ(lRed[3], 240);
    const uint8_t* lWhite = lData.data() + 4 * 2;
    EXPECT_EQ(lWhite[0], 235);
    EXPECT_EQ(lWhite[1], 128);
    EXPECT_EQ(lWhite[3], 128);
}

// The bars span the image, whatever its width and offset on the 4096-pixel
// sensor: 640 pixels show all eight, 80 pixels each.
TEST(PatternRenderer, ColourBarsSpanTheImageAtAnyWidthAndOffset)
{
    for (const uint32_t lOffset : {0u, 1000u})
    {
        SCOPED_TRACE(lOffset);
        PatternGeometry lGeometry = MakeGeometry(LxPixelRGB8, 640, 1);
        lGeometry.mOffsetX = lOffset;
        std::vector<uint8_t> lData(lGeometry.mLinePitch);
        ASSERT_TRUE(PatternRenderer::Render(TestPattern::ColorBar, 0, lGeometry, lData.data()));
        // The red channel: white, yellow on; cyan, green off; magenta, red on; blue, black off.
        constexpr uint8_t kRed[8] = {255, 255, 0, 0, 255, 255, 0, 0};
        for (uint32_t lBar = 0; lBar < 8; ++lBar)
        {
            EXPECT_EQ(lData[3 * (lBar * 80)], kRed[lBar]) << lBar;
            EXPECT_EQ(lData[3 * (lBar * 80 + 79)], kRed[lBar]) << lBar;
        }
        EXPECT_EQ(lData[3 * 639 + 2], 0); // the last bar is black, blue off
        EXPECT_EQ(lData[3 * 480 + 2], 255); // the blue bar, blue on
    }
}

// One-byte grey scenes take a shortcut past the scene line; it must give what
// the general path gives: the high byte of the 16-bit rendering.
TEST(PatternRenderer, ByteShortcutMatchesTheGeneralPath)
{
    const uint32_t lWidth = 300, lHeight = 5;
    for (TestPattern lPattern :
         {TestPattern::Off, TestPattern::Black, TestPattern::White, TestPattern::GreyHorizontalRamp,
          TestPattern::GreyVerticalRamp, TestPattern::GreyHorizontalRampMoving,
          TestPattern::GreyVerticalRampMoving, TestPattern::GreyDiagonalRampMoving})
    {
        for (LxPixelType lType : {LxPixelMono8, LxPixelBayerRG8})
        {
            PatternGeometry lBytes = MakeGeometry(lType, lWidth, lHeight, 3);
            PatternGeometry lWords = MakeGeometry(LxPixelMono16, lWidth, lHeight);
            for (PatternGeometry* lGeometry : {&lBytes, &lWords})
            {
                lGeometry->mOffsetX = 77;
                lGeometry->mOffsetY = 250;
                lGeometry->mFirstLine = 1;
                lGeometry->mLineStep = 2;
            }
            std::vector<uint8_t> lByteData(lBytes.mLinePitch * lHeight),
                lWordData(lWords.mLinePitch * lHeight);
            // Frame 1000 does not fit in a byte, so moving patterns must also reduce the frame
            // number alike on both paths.
            ASSERT_TRUE(PatternRenderer::Render(lPattern, 1000, lBytes, lByteData.data()));
            ASSERT_TRUE(PatternRenderer::Render(lPattern, 1000, lWords, lWordData.data()));
            for (uint32_t lLine = 0; lLine < lHeight; ++lLine)
            {
                for (uint32_t lX = 0; lX < lWidth; ++lX)
                {
                    // Mono16 stores the low byte first, so the high byte of pixel lX is at 2 * lX
                    // + 1. Each buffer is indexed with its own pitch, since only the byte image
                    // has padding.
                    ASSERT_EQ(lByteData[lLine * lBytes.mLinePitch + lX],
                              lWordData[lLine * lWords.mLinePitch + 2 * lX + 1])
                        << static_cast<int>(lPattern) << " at " << lX << "," << lLine;
                }
            }
        }
    }
}

// Grey lines that repeat within an image are copied from their first
// occurrence; each must equal the line rendered on its own.
TEST(PatternRenderer, RepeatedGreyLinesMatchLinesRenderedAlone)
{
    // A vertical ramp repeats after 256 lines, so 600 lines hold two full periods and part of a
    // third.
    const uint32_t lWidth = 21, lHeight = 600;
    for (TestPattern lPattern : {TestPattern::Off, TestPattern::GreyVerticalRampMoving, TestPattern::White})
    {
        for (LxPixelType lType :
             {LxPixelMono16, LxPixelMono12p, LxPixelBayerGR12, LxPixelRGB8, LxPixelYCbCr422_8})
        {
            PatternGeometry lGeometry = MakeGeometry(lType, lWidth, lHeight, 2);
            lGeometry.mOffsetY = 3;
            std::vector<uint8_t> lImage(lGeometry.mLinePitch * lHeight);
            ASSERT_TRUE(PatternRenderer::Render(lPattern, 9, lGeometry, lImage.data()));
            // The copy keeps the offset, pitch and padding. Only the height and first line change,
            // so line lIndex is rendered with no earlier line to copy from.
            PatternGeometry lSingle = lGeometry;
            lSingle.mHeight = 1;
            std::vector<uint8_t> lLine(lGeometry.mLinePitch);
            for (uint32_t lIndex = 0; lIndex < lHeight; ++lIndex)
            {
                lSingle.mFirstLine = lIndex;
                ASSERT_TRUE(PatternRenderer::Render(lPattern, 9, lSingle, lLine.data()));
                ASSERT_EQ(
                    0, std::memcmp(lLine.data(), lImage.data() + lIndex * lGeometry.mLinePitch, lLine.size()))
                    << static_cast<int>(lPattern) << " " << std::hex << lType << std::dec << " line "
                    << lIndex;
            }
        }
    }
}

// The two fields of a frame hold exactly the frame's odd and even lines, and
// moving patterns differ from frame to frame.
TEST(PatternRenderer, FieldsAreTheFramesAlternateLines)
{
    const uint32_t lWidth = 24, lHeight = 10;
    for (TestPattern lPattern :
         {TestPattern::PseudoRandom, TestPattern::GreyVerticalRampMoving, TestPattern::Off})
    {
        // A frame line takes 48 bytes. The frame needs 480 bytes and each field, with half the
        // lines, 240.
        std::vector<uint8_t> lFrame(lWidth * lHeight * 2), lOdd(lWidth * lHeight), lEven(lWidth * lHeight);
        PatternGeometry lGeometry = MakeGeometry(LxPixelMono16, lWidth, lHeight);
        lGeometry.mOffsetY = 7;
        ASSERT_TRUE(PatternRenderer::Render(lPattern, 5, lGeometry, lFrame.data()));
        lGeometry.mHeight = lHeight / 2;
        lGeometry.mLineStep = 2;
        ASSERT_TRUE(PatternRenderer::Render(lPattern, 5, lGeometry, lOdd.data()));
        lGeometry.mFirstLine = 1;
        ASSERT_TRUE(PatternRenderer::Render(lPattern, 5, lGeometry, lEven.data()));
        const uint32_t lPitch = lWidth * 2;
        for (uint32_t lLine = 0; lLine < lHeight; ++lLine)
        {
            const std::vector<uint8_t>& lField = (lLine % 2 == 0) ? lOdd : lEven;
            EXPECT_EQ(
                0, std::memcmp(lFrame.data() + lLine * lPitch, lField.data() + (lLine / 2) * lPitch, lPitch))
                << static_cast<int>(lPattern) << " line " << lLine;
        }

        std::vector<uint8_t> lNext(lFrame.size());
        // The geometry still describes a field at this point, so it is built afresh before the
        // whole next frame is rendered.
        lGeometry = MakeGeometry(LxPixelMono16, lWidth, lHeight);
        lGeometry.mOffsetY = 7;
        ASSERT_TRUE(PatternRenderer::Render(lPattern, 6, lGeometry, lNext.data()));
        EXPECT_NE(lFrame, lNext) << static_cast<int>(lPattern);
    }
}

TEST(LxVirtualPattern, RendersIntoAnImageAndRefusesWhatItCannot)
{
    LxImage lImage;
    // An image without allocated memory is refused with an error code.
    EXPECT_EQ(LxVirtualPattern::Render(lImage, LxVirtualTestPatternOff, 0).GetCode(),
              LxResult::INVALID_PARAMETER);
    ASSERT_TRUE(lImage.Alloc(16, 4, LxPixelMono8, 3).IsOK());
    ASSERT_TRUE(
        LxVirtualPattern::Render(lImage, LxVirtualTestPatternGreyVerticalRamp, 0, LxVirtualFieldEven, 0, 10)
            .IsOK());
    // Even field line k is frame line 2k + 1, here at sensor line 2k + 11.
    for (uint32_t lLine = 0; lLine < 4; ++lLine)
    {
        EXPECT_EQ(lImage.GetDataPointer()[lLine * lImage.GetLinePitch() + 9], 2 * lLine + 11);
    }
    ASSERT_TRUE(lImage.Alloc(16, 4, LxPixelRGB12).IsOK());
    EXPECT_TRUE(LxVirtualPattern::Render(lImage, LxVirtualTestPatternColorBar, 0).IsOK());
}

} // namespace
