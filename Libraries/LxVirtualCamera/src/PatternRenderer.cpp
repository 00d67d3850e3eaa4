#include "PatternRenderer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace LxVirtualCameraLib
{
namespace
{

// How the samples of one line are laid out in memory.
enum class Layout
{
    Byte,      // one 8-bit sample per pixel
    Word,      // one little-endian 16-bit container per pixel, value in the low bits
    GevPacked, // two 10- or 12-bit pixels in three bytes (GigE Vision "Packed")
    LsbPacked, // a little-endian bit stream, pixel after pixel ("p" formats)
    Rgb8,
    Bgr8,
    Rgba8,
    Bgra8,
    Rgb16, // three 16-bit containers per pixel
    Yuyv,  // Y0 Cb Y1 Cr
    Uyvy,  // Cb Y0 Cr Y1
};

enum Channel : uint8_t
{
    kRed = 0,
    kGreen = 1,
    kBlue = 2,
    kNone = 3,
};

struct FormatInfo
{
    LxPixelType mType;
    Layout mLayout;
    uint8_t mBits;         // bits per component
    uint8_t mBitsPerPixel; // bits per pixel in memory
    // The colour filter: the channel at (line parity, column parity), kNone
    // for formats that are not Bayer.
    std::array<std::array<Channel, 2>, 2> mFilter;
};

constexpr std::array<std::array<Channel, 2>, 2> kNoFilter{{{kNone, kNone}, {kNone, kNone}}};
constexpr std::array<std::array<Channel, 2>, 2> kGR{{{kGreen, kRed}, {kBlue, kGreen}}};
constexpr std::array<std::array<Channel, 2>, 2> kRG{{{kRed, kGreen}, {kGreen, kBlue}}};
constexpr std::array<std::array<Channel, 2>, 2> kGB{{{kGreen, kBlue}, {kRed, kGreen}}};
constexpr std::array<std::array<Channel, 2>, 2> kBG{{{kBlue, kGreen}, {kGreen, kRed}}};

constexpr FormatInfo kFormats[] = {
    {LxPixelMono8, Layout::Byte, 8, 8, kNoFilter},
    {LxPixelMono10, Layout::Word, 10, 16, kNoFilter},
    {LxPixelMono12, Layout::Word, 12, 16, kNoFilter},
    {LxPixelMono14, Layout::Word, 14, 16, kNoFilter},
    {LxPixelMono16, Layout::Word, 16, 16, kNoFilter},
    {LxPixelMono10Packed, Layout::GevPacked, 10, 12, kNoFilter},
    {LxPixelMono12Packed, Layout::GevPacked, 12, 12, kNoFilter},
    {LxPixelMono10p, Layout::LsbPacked, 10, 10, kNoFilter},
    {LxPixelMono12p, Layout::LsbPacked, 12, 12, kNoFilter},
    {LxPixelBayerGR8, Layout::Byte, 8, 8, kGR},
    {LxPixelBayerRG8, Layout::Byte, 8, 8, kRG},
    {LxPixelBayerGB8, Layout::Byte, 8, 8, kGB},
    {LxPixelBayerBG8, Layout::Byte, 8, 8, kBG},
    {LxPixelBayerGR10, Layout::Word, 10, 16, kGR},
    {LxPixelBayerRG10, Layout::Word, 10, 16, kRG},
    {LxPixelBayerGB10, Layout::Word, 10, 16, kGB},
    {LxPixelBayerBG10, Layout::Word, 10, 16, kBG},
    {LxPixelBayerGR12, Layout::Word, 12, 16, kGR},
    {LxPixelBayerRG12, Layout::Word, 12, 16, kRG},
    {LxPixelBayerGB12, Layout::Word, 12, 16, kGB},
    {LxPixelBayerBG12, Layout::Word, 12, 16, kBG},
    {LxPixelBayerGR16, Layout::Word, 16, 16, kGR},
    {LxPixelBayerRG16, Layout::Word, 16, 16, kRG},
    {LxPixelBayerGB16, Layout::Word, 16, 16, kGB},
    {LxPixelBayerBG16, Layout::Word, 16, 16, kBG},
    {LxPixelBayerGR10Packed, Layout::GevPacked, 10, 12, kGR},
    {LxPixelBayerRG10Packed, Layout::GevPacked, 10, 12, kRG},
    {LxPixelBayerGB10Packed, Layout::GevPacked, 10, 12, kGB},
    {LxPixelBayerBG10Packed, Layout::GevPacked, 10, 12, kBG},
    {LxPixelBayerGR12Packed, Layout::GevPacked, 12, 12, kGR},
    {LxPixelBayerRG12Packed, Layout::GevPacked, 12, 12, kRG},
    {LxPixelBayerGB12Packed, Layout::GevPacked, 12, 12, kGB},
    {LxPixelBayerBG12Packed, Layout::GevPacked, 12, 12, kBG},
    {LxPixelBayerGR10p, Layout::LsbPacked, 10, 10, kGR},
    {LxPixelBayerRG10p, Layout::LsbPacked, 10, 10, kRG},
    {LxPixelBayerGB10p, Layout::LsbPacked, 10, 10, kGB},
    {LxPixelBayerBG10p, Layout::LsbPacked, 10, 10, kBG},
    {LxPixelBayerGR12p, Layout::LsbPacked, 12, 12, kGR},
    {LxPixelBayerRG12p, Layout::LsbPacked, 12, 12, kRG},
    {LxPixelBayerGB12p, Layout::LsbPacked, 12, 12, kGB},
    {LxPixelBayerBG12p, Layout::LsbPacked, 12, 12, kBG},
    {LxPixelRGB8, Layout::Rgb8, 8, 24, kNoFilter},
    {LxPixelBGR8, Layout::Bgr8, 8, 24, kNoFilter},
    {LxPixelRGBa8, Layout::Rgba8, 8, 32, kNoFilter},
    {LxPixelBGRa8, Layout::Bgra8, 8, 32, kNoFilter},
    {LxPixelRGB10, Layout::Rgb16, 10, 48, kNoFilter},
    {LxPixelRGB12, Layout::Rgb16, 12, 48, kNoFilter},
    {LxPixelRGB16, Layout::Rgb16, 16, 48, kNoFilter},
    {LxPixelYCbCr422_8, Layout::Yuyv, 8, 16, kNoFilter},
    {LxPixelYUV422_8, Layout::Yuyv, 8, 16, kNoFilter},
    {LxPixelYCbCr422_8_CbYCrY, Layout::Uyvy, 8, 16, kNoFilter},
    {LxPixelYUV422_8_UYVY, Layout::Uyvy, 8, 16, kNoFilter},
};

const FormatInfo* FindFormat(LxPixelType aPixelType)
{
    for (const FormatInfo& lFormat : kFormats)
    {
        if (lFormat.mType == aPixelType)
        {
            return &lFormat;
        }
    }
    return nullptr;
}

// A well-mixed 32-bit hash of a pixel's coordinates, frame and channel.
uint32_t Hash(uint32_t aX, uint32_t aY, uint64_t aFrame, uint32_t aChannel)
{
    uint32_t lHash = aX * 0x9E3779B1u ^ (aY + 0x7F4A7C15u) * 0x85EBCA77u ^
                     static_cast<uint32_t>(aFrame) * 0xC2B2AE3Du ^ static_cast<uint32_t>(aFrame >> 32) ^
                     (aChannel + 1u) * 0x27D4EB2Fu;
    lHash ^= lHash >> 16;
    lHash *= 0x7FEB352Du;
    lHash ^= lHash >> 15;
    lHash *= 0x846CA68Bu;
    lHash ^= lHash >> 16;
    return lHash;
}

// Fills one line of the scene as 16-bit RGB (three samples per pixel).
// Ramps step by one 8-bit level per pixel; 8-bit values v become v * 257 so
// that every depth sees the same ramp with its low bits filled.
void RenderSceneLine(TestPattern aPattern, uint64_t aFrame, const PatternGeometry& aGeometry,
                     uint32_t aFrameLine, uint16_t* aRgb)
{
    const uint32_t lWidth = aGeometry.mWidth;
    const uint32_t lY = aFrameLine + aGeometry.mOffsetY;
    const uint32_t lShift = static_cast<uint32_t>(aFrame);
    auto lGrey = [aRgb](uint32_t aX, uint32_t aLevel8)
    {
        const uint16_t lValue = static_cast<uint16_t>((aLevel8 & 0xFFu) * 257u);
        aRgb[3 * aX] = lValue;
        aRgb[3 * aX + 1] = lValue;
        aRgb[3 * aX + 2] = lValue;
    };
    switch (aPattern)
    {
    case TestPattern::Black:
        std::fill(aRgb, aRgb + 3 * lWidth, uint16_t(0));
        break;
    case TestPattern::White:
        std::fill(aRgb, aRgb + 3 * lWidth, uint16_t(0xFFFF));
        break;
    case TestPattern::GreyHorizontalRamp:
        for (uint32_t lX = 0; lX < lWidth; ++lX)
        {
            lGrey(lX, lX + aGeometry.mOffsetX);
        }
        break;
    case TestPattern::GreyVerticalRamp:
        for (uint32_t lX = 0; lX < lWidth; ++lX)
        {
            lGrey(lX, lY);
        }
        break;
    case TestPattern::GreyHorizontalRampMoving:
        for (uint32_t lX = 0; lX < lWidth; ++lX)
        {
            lGrey(lX, lX + aGeometry.mOffsetX + lShift);
        }
        break;
    case TestPattern::GreyVerticalRampMoving:
        for (uint32_t lX = 0; lX < lWidth; ++lX)
        {
            lGrey(lX, lY + lShift);
        }
        break;
    case TestPattern::ColorBar:
    {
        // White, yellow, cyan, green, magenta, red, blue, black across the
        // image, whatever its size and offset: every image shows all eight.
        static constexpr uint8_t kBars[8] = {0b111, 0b110, 0b011, 0b010, 0b101, 0b100, 0b001, 0b000};
        for (uint32_t lX = 0; lX < lWidth; ++lX)
        {
            const uint64_t lBar = (uint64_t(lX) * 8u) / lWidth;
            const uint8_t lBits = kBars[lBar & 7u];
            aRgb[3 * lX] = (lBits & 0b100) ? 0xFFFF : 0;
            aRgb[3 * lX + 1] = (lBits & 0b010) ? 0xFFFF : 0;
            aRgb[3 * lX + 2] = (lBits & 0b001) ? 0xFFFF : 0;
        }
        break;
    }
    case TestPattern::PseudoRandom:
        for (uint32_t lX = 0; lX < lWidth; ++lX)
        {
            for (uint32_t lChannel = 0; lChannel < 3; ++lChannel)
            {
                aRgb[3 * lX + lChannel] =
                    static_cast<uint16_t>(Hash(lX + aGeometry.mOffsetX, lY, aFrame, lChannel) >> 16);
            }
        }
        break;
    case TestPattern::Off:
    case TestPattern::GreyDiagonalRampMoving:
    default:
        for (uint32_t lX = 0; lX < lWidth; ++lX)
        {
            lGrey(lX, lX + aGeometry.mOffsetX + lY + lShift);
        }
        break;
    }
}

// BT.601 luma, exact for grey (R = G = B gives that value).
inline uint32_t Luma(const uint16_t* aRgb)
{
    return (299u * aRgb[0] + 587u * aRgb[1] + 114u * aRgb[2] + 500u) / 1000u;
}

// One sample per pixel at the format's depth, from the scene line.
void ToSamples(const FormatInfo& aFormat, const uint16_t* aRgb, uint32_t aWidth, uint32_t aFrameLine,
               uint16_t* aSamples)
{
    const uint32_t lDrop = 16u - aFormat.mBits;
    const auto& lFilterLine = aFormat.mFilter[aFrameLine & 1u];
    if (lFilterLine[0] == kNone)
    {
        for (uint32_t lX = 0; lX < aWidth; ++lX)
        {
            aSamples[lX] = static_cast<uint16_t>(Luma(aRgb + 3 * lX) >> lDrop);
        }
        return;
    }
    for (uint32_t lX = 0; lX < aWidth; ++lX)
    {
        aSamples[lX] = static_cast<uint16_t>(aRgb[3 * lX + lFilterLine[lX & 1u]] >> lDrop);
    }
}

void WriteByteLine(const uint16_t* aSamples, uint32_t aWidth, uint8_t* aOut)
{
    for (uint32_t lX = 0; lX < aWidth; ++lX)
    {
        aOut[lX] = static_cast<uint8_t>(aSamples[lX]);
    }
}

void WriteWordLine(const uint16_t* aSamples, uint32_t aCount, uint8_t* aOut)
{
    for (uint32_t lIndex = 0; lIndex < aCount; ++lIndex)
    {
        aOut[2 * lIndex] = static_cast<uint8_t>(aSamples[lIndex]);
        aOut[2 * lIndex + 1] = static_cast<uint8_t>(aSamples[lIndex] >> 8);
    }
}

// GigE Vision packing: per pair, the high bits of the first pixel, a byte of
// both pixels' low bits (first pixel in bits 0-3, second in bits 4-7), the high
// bits of the second pixel. A lone last pixel takes the first two bytes.
void WriteGevPackedLine(const uint16_t* aSamples, uint32_t aWidth, uint32_t aBits, uint8_t* aOut)
{
    const uint32_t lLowBits = aBits - 8u;
    const uint32_t lLowMask = (1u << lLowBits) - 1u;
    for (uint32_t lX = 0; lX < aWidth; lX += 2)
    {
        const uint32_t lFirst = aSamples[lX];
        const uint32_t lSecond = (lX + 1 < aWidth) ? aSamples[lX + 1] : 0u;
        uint8_t* lOut = aOut + (lX / 2) * 3;
        lOut[0] = static_cast<uint8_t>(lFirst >> lLowBits);
        lOut[1] = static_cast<uint8_t>((lFirst & lLowMask) | ((lSecond & lLowMask) << 4));
        if (lX + 1 < aWidth)
        {
            lOut[2] = static_cast<uint8_t>(lSecond >> lLowBits);
        }
    }
}

// PFNC "p" packing: the pixels' bits one after another, least significant first.
void WriteLsbPackedLine(const uint16_t* aSamples, uint32_t aWidth, uint32_t aBits, uint32_t aLineSize,
                        uint8_t* aOut)
{
    std::memset(aOut, 0, aLineSize);
    uint64_t lBitPosition = 0;
    for (uint32_t lX = 0; lX < aWidth; ++lX, lBitPosition += aBits)
    {
        uint32_t lValue = aSamples[lX];
        uint64_t lByte = lBitPosition >> 3;
        uint32_t lBit = static_cast<uint32_t>(lBitPosition & 7u);
        uint32_t lRemaining = aBits;
        while (lRemaining > 0)
        {
            const uint32_t lTake = std::min(8u - lBit, lRemaining);
            aOut[lByte] = static_cast<uint8_t>(aOut[lByte] | ((lValue & ((1u << lTake) - 1u)) << lBit));
            lValue >>= lTake;
            lRemaining -= lTake;
            lBit = 0;
            ++lByte;
        }
    }
}

void WriteColourLine(const FormatInfo& aFormat, const uint16_t* aRgb, uint32_t aWidth, uint16_t* aScratch,
                     uint8_t* aOut)
{
    const uint32_t lDrop = 16u - aFormat.mBits;
    switch (aFormat.mLayout)
    {
    case Layout::Rgb16:
        for (uint32_t lIndex = 0; lIndex < 3 * aWidth; ++lIndex)
        {
            aScratch[lIndex] = static_cast<uint16_t>(aRgb[lIndex] >> lDrop);
        }
        WriteWordLine(aScratch, 3 * aWidth, aOut);
        break;
    case Layout::Rgb8:
    case Layout::Bgr8:
    case Layout::Rgba8:
    case Layout::Bgra8:
    {
        const bool lSwap = aFormat.mLayout == Layout::Bgr8 || aFormat.mLayout == Layout::Bgra8;
        const bool lAlpha = aFormat.mLayout == Layout::Rgba8 || aFormat.mLayout == Layout::Bgra8;
        const uint32_t lStep = lAlpha ? 4u : 3u;
        for (uint32_t lX = 0; lX < aWidth; ++lX)
        {
            const uint16_t* lPixel = aRgb + 3 * lX;
            uint8_t* lOut = aOut + lStep * lX;
            lOut[0] = static_cast<uint8_t>(lPixel[lSwap ? 2 : 0] >> 8);
            lOut[1] = static_cast<uint8_t>(lPixel[1] >> 8);
            lOut[2] = static_cast<uint8_t>(lPixel[lSwap ? 0 : 2] >> 8);
            if (lAlpha)
            {
                lOut[3] = 0xFF;
            }
        }
        break;
    }
    default:
        break;
    }
}

// BT.601 studio range (Y 16..235, Cb and Cr 16..240 around 128), the range
// the SDK's converter reads, so that a 4:2:2 frame converted to RGB gives
// the pattern back. Chroma comes from the mean of the pair's two pixels.
void WriteYuvLine(const FormatInfo& aFormat, const uint16_t* aRgb, uint32_t aWidth, uint8_t* aOut)
{
    // Y = 16 + (65.481 R + 128.553 G + 24.966 B) / 255, rounded half up.
    auto lY = [](int aR, int aG, int aB) { return 16 + (65481 * aR + 128553 * aG + 24966 * aB + 127500) / 255000; };
    auto lClamp = [](int aValue) { return static_cast<uint8_t>(std::clamp(aValue, 0, 255)); };
    const bool lChromaFirst = aFormat.mLayout == Layout::Uyvy;
    for (uint32_t lX = 0; lX < aWidth; lX += 2)
    {
        const uint16_t* lFirst = aRgb + 3 * lX;
        const uint16_t* lSecond = (lX + 1 < aWidth) ? lFirst + 3 : lFirst;
        const int lR0 = lFirst[0] >> 8, lG0 = lFirst[1] >> 8, lB0 = lFirst[2] >> 8;
        const int lR1 = lSecond[0] >> 8, lG1 = lSecond[1] >> 8, lB1 = lSecond[2] >> 8;
        const int lR = lR0 + lR1, lG = lG0 + lG1, lB = lB0 + lB1; // sums of the pair
        // Rounded to nearest for both signs (the sums are twice the mean).
        auto lRound = [](long aNumerator, long aDenominator)
        {
            return static_cast<int>(aNumerator >= 0 ? (aNumerator + aDenominator / 2) / aDenominator
                                                    : -((-aNumerator + aDenominator / 2) / aDenominator));
        };
        // Cb = 128 + (-37.797 R - 74.203 G + 112 B) / 255, Cr = 128 + (112 R - 93.786 G - 18.214 B) / 255.
        const int lCb = 128 + lRound(-37797L * lR - 74203L * lG + 112000L * lB, 510000L);
        const int lCr = 128 + lRound(112000L * lR - 93786L * lG - 18214L * lB, 510000L);
        uint8_t* lOut = aOut + 2 * lX;
        const uint8_t lY0 = lClamp(lY(lR0, lG0, lB0));
        const uint8_t lY1 = lClamp(lY(lR1, lG1, lB1));
        if (lChromaFirst)
        {
            lOut[0] = lClamp(lCb);
            lOut[1] = lY0;
            if (lX + 1 < aWidth)
            {
                lOut[2] = lClamp(lCr);
                lOut[3] = lY1;
            }
        }
        else
        {
            lOut[0] = lY0;
            lOut[1] = lClamp(lCb);
            if (lX + 1 < aWidth)
            {
                lOut[2] = lY1;
                lOut[3] = lClamp(lCr);
            }
        }
    }
}

// The grey scenes as an 8-bit level per pixel: (x * aStep + aBase) & 0xFF.
// False for the scenes that are not grey ramps or plain levels.
bool GreyLevels(TestPattern aPattern, uint64_t aFrame, const PatternGeometry& aGeometry, uint32_t aFrameLine,
                uint32_t& aBase, uint32_t& aStep)
{
    const uint32_t lX = aGeometry.mOffsetX;
    const uint32_t lY = aFrameLine + aGeometry.mOffsetY;
    const uint32_t lShift = static_cast<uint32_t>(aFrame);
    aStep = 1;
    switch (aPattern)
    {
    case TestPattern::Black:
        aBase = 0;
        aStep = 0;
        return true;
    case TestPattern::White:
        aBase = 0xFF;
        aStep = 0;
        return true;
    case TestPattern::GreyHorizontalRamp:
        aBase = lX;
        return true;
    case TestPattern::GreyVerticalRamp:
        aBase = lY;
        aStep = 0;
        return true;
    case TestPattern::GreyHorizontalRampMoving:
        aBase = lX + lShift;
        return true;
    case TestPattern::GreyVerticalRampMoving:
        aBase = lY + lShift;
        aStep = 0;
        return true;
    case TestPattern::Off:
    case TestPattern::GreyDiagonalRampMoving:
        aBase = lX + lY + lShift;
        return true;
    default:
        return false;
    }
}

// One byte per pixel of a grey scene: the level itself (a grey pixel's luma
// and every filter colour are the level), written without the scene line.
void WriteGreyByteLine(uint32_t aBase, uint32_t aStep, uint32_t aWidth, uint8_t* aOut)
{
    if (aStep == 0)
    {
        std::memset(aOut, static_cast<int>(aBase & 0xFFu), aWidth);
        return;
    }
    for (uint32_t lX = 0; lX < aWidth; ++lX)
    {
        aOut[lX] = static_cast<uint8_t>(aBase + lX);
    }
}

} // namespace

bool PatternRenderer::IsPixelTypeSupported(LxPixelType aPixelType)
{
    return FindFormat(aPixelType) != nullptr;
}

std::vector<LxPixelType> PatternRenderer::GetSupportedPixelTypes()
{
    std::vector<LxPixelType> lTypes;
    for (const FormatInfo& lFormat : kFormats)
    {
        lTypes.push_back(lFormat.mType);
    }
    return lTypes;
}

uint32_t PatternRenderer::GetLineSize(LxPixelType aPixelType, uint32_t aWidth)
{
    const FormatInfo* lFormat = FindFormat(aPixelType);
    if (lFormat == nullptr)
    {
        return 0;
    }
    return static_cast<uint32_t>((uint64_t(aWidth) * lFormat->mBitsPerPixel + 7u) / 8u);
}

bool PatternRenderer::Render(TestPattern aPattern, uint64_t aFrameIndex, const PatternGeometry& aGeometry,
                             uint8_t* aData)
{
    const FormatInfo* lFormat = FindFormat(aGeometry.mPixelType);
    if (lFormat == nullptr || aData == nullptr || aGeometry.mLineStep == 0)
    {
        return false;
    }
    const uint32_t lWidth = aGeometry.mWidth;
    const uint32_t lLineSize = GetLineSize(aGeometry.mPixelType, lWidth);
    if (aGeometry.mLinePitch < lLineSize)
    {
        return false;
    }
    std::vector<uint16_t> lRgb(3 * size_t(lWidth));
    std::vector<uint16_t> lSamples(3 * size_t(lWidth));
    std::array<int32_t, 256> lFirstLineOf;
    lFirstLineOf.fill(-1);
    for (uint32_t lLine = 0; lLine < aGeometry.mHeight; ++lLine)
    {
        const uint32_t lFrameLine = aGeometry.mFirstLine + lLine * aGeometry.mLineStep;
        uint8_t* lOut = aData + size_t(lLine) * aGeometry.mLinePitch;
        uint32_t lBase = 0;
        uint32_t lStep = 0;
        if (GreyLevels(aPattern, aFrameIndex, aGeometry, lFrameLine, lBase, lStep))
        {
            if (lFormat->mLayout == Layout::Byte)
            {
                WriteGreyByteLine(lBase, lStep, lWidth, lOut);
                std::memset(lOut + lLineSize, 0, aGeometry.mLinePitch - lLineSize);
                continue;
            }
            // A grey line is a function of its level base alone (every filter
            // colour of a grey pixel is the same): a line seen before is copied.
            const uint32_t lKey = lBase & 0xFFu;
            if (lFirstLineOf[lKey] >= 0)
            {
                std::memcpy(lOut, aData + size_t(lFirstLineOf[lKey]) * aGeometry.mLinePitch,
                            aGeometry.mLinePitch);
                continue;
            }
            lFirstLineOf[lKey] = static_cast<int32_t>(lLine);
        }
        RenderSceneLine(aPattern, aFrameIndex, aGeometry, lFrameLine, lRgb.data());
        switch (lFormat->mLayout)
        {
        case Layout::Byte:
            ToSamples(*lFormat, lRgb.data(), lWidth, lFrameLine, lSamples.data());
            WriteByteLine(lSamples.data(), lWidth, lOut);
            break;
        case Layout::Word:
            ToSamples(*lFormat, lRgb.data(), lWidth, lFrameLine, lSamples.data());
            WriteWordLine(lSamples.data(), lWidth, lOut);
            break;
        case Layout::GevPacked:
            ToSamples(*lFormat, lRgb.data(), lWidth, lFrameLine, lSamples.data());
            WriteGevPackedLine(lSamples.data(), lWidth, lFormat->mBits, lOut);
            break;
        case Layout::LsbPacked:
            ToSamples(*lFormat, lRgb.data(), lWidth, lFrameLine, lSamples.data());
            WriteLsbPackedLine(lSamples.data(), lWidth, lFormat->mBits, lLineSize, lOut);
            break;
        case Layout::Yuyv:
        case Layout::Uyvy:
            WriteYuvLine(*lFormat, lRgb.data(), lWidth, lOut);
            break;
        default:
            WriteColourLine(*lFormat, lRgb.data(), lWidth, lSamples.data(), lOut);
            break;
        }
        // Line padding is part of the payload; keep it deterministic.
        std::memset(lOut + lLineSize, 0, aGeometry.mLinePitch - lLineSize);
    }
    return true;
}

} // namespace LxVirtualCameraLib
