/*
 * Fills source images with repeatable random bytes, converts them with LxBufferConverter and
 * compares the result with an independent model. SourceFormats describes the inputs;
 * ModelledSource builds one image and decodes it through ModelPixel, and CheckConversion turns
 * those pixels into expected bytes with ModelOutput. Further tests use values worked out by hand,
 * or hold the converter against itself with other worker counts and line lengths. The last ones
 * cover destination sizes, buffer attributes and refused requests.
 */
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxBufferConverter.h>
#include <LxSdk/LxImage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Every conversion is checked against a plain model of the rules written
// here pixel by pixel: sample packing, the most-significant-bit rule, BT.601
// luma and YCbCr, bilinear demosaicing with mirrored edges.

namespace
{

enum class Kind
{
    Mono,
    Bayer,
    Rgb3,   // three 8-bit components
    Rgb4,   // four 8-bit components with alpha
    Rgb48,  // three 16-bit containers
    YCbCr,
};

enum class Packing
{
    Byte,       // one byte per sample
    Word,       // little-endian 16-bit containers
    GevPacked,  // two samples in three bytes, GigE Vision layout
    Pfnc,       // little-endian bit stream
};

struct SourceFormat
{
    LxPixelType mType;
    // Borrowed, not owned: it points to a string literal or into the static name list of
    // SourceFormats, and both live until the program ends.
    const char* mName;
    Kind mKind;
    // Significant bits per sample, not the storage size: Mono10 has 10 here although each sample
    // sits in a 16-bit container. The model masks and shifts by this number, and To8 and To16 need
    // it to be between 8 and 16.
    uint32_t mDepth;
    Packing mPacking;
    // Bayer: position of red in the 2 x 2 cell (x, y); RGB: blue comes first
    // in memory; YCbCr: Cb comes first.
    uint32_t mRedX = 0;
    uint32_t mRedY = 0;
    bool mSwapped = false;
};

// Built once, on the first call, and then shared by the tests; ModelledSource keeps references
// into it, so it must never change afterwards. It holds 20 formats written out by hand and 28
// Bayer ones, seven types for each of the four orders.
const std::vector<SourceFormat>& SourceFormats()
{
    static const std::vector<SourceFormat> sFormats = [] {
        std::vector<SourceFormat> lFormats = {
            {LxPixelMono8, "Mono8", Kind::Mono, 8, Packing::Byte},
            {LxPixelMono10, "Mono10", Kind::Mono, 10, Packing::Word},
            {LxPixelMono12, "Mono12", Kind::Mono, 12, Packing::Word},
            {LxPixelMono14, "Mono14", Kind::Mono, 14, Packing::Word},
            {LxPixelMono16, "Mono16", Kind::Mono, 16, Packing::Word},
            {LxPixelMono10Packed, "Mono10Packed", Kind::Mono, 10, Packing::GevPacked},
            {LxPixelMono12Packed, "Mono12Packed", Kind::Mono, 12, Packing::GevPacked},
            {LxPixelMono10p, "Mono10p", Kind::Mono, 10, Packing::Pfnc},
            {LxPixelMono12p, "Mono12p", Kind::Mono, 12, Packing::Pfnc},
            {LxPixelRGB8, "RGB8", Kind::Rgb3, 8, Packing::Byte},
            {LxPixelBGR8, "BGR8", Kind::Rgb3, 8, Packing::Byte, 0, 0, true},
            {LxPixelRGBa8, "RGBa8", Kind::Rgb4, 8, Packing::Byte},
            {LxPixelBGRa8, "BGRa8", Kind::Rgb4, 8, Packing::Byte, 0, 0, true},
            {LxPixelRGB10, "RGB10", Kind::Rgb48, 10, Packing::Word},
            {LxPixelRGB12, "RGB12", Kind::Rgb48, 12, Packing::Word},
            {LxPixelRGB16, "RGB16", Kind::Rgb48, 16, Packing::Word},
            {LxPixelYCbCr422_8, "YCbCr422_8", Kind::YCbCr, 8, Packing::Byte},
            {LxPixelYUV422_8, "YUV422_8", Kind::YCbCr, 8, Packing::Byte},
            {LxPixelYCbCr422_8_CbYCrY, "YCbCr422_8_CbYCrY", Kind::YCbCr, 8, Packing::Byte, 0, 0, true},
            {LxPixelYUV422_8_UYVY, "YUV422_8_UYVY", Kind::YCbCr, 8, Packing::Byte, 0, 0, true},
        };
        // One row per Bayer order. The red position is all the model needs to know: blue lies
        // diagonally opposite in the 2 x 2 cell and green takes the other two places.
        struct Bayer
        {
            const char* mOrder;
            uint32_t mRedX;
            uint32_t mRedY;
            LxPixelType mTypes[7];
        };
        const Bayer lBayers[] = {
            {"GR", 1, 0,
             {LxPixelBayerGR8, LxPixelBayerGR10, LxPixelBayerGR12, LxPixelBayerGR16, LxPixelBayerGR10Packed,
              LxPixelBayerGR12Packed, LxPixelBayerGR10p}},
            {"RG", 0, 0,
             {LxPixelBayerRG8, LxPixelBayerRG10, LxPixelBayerRG12, LxPixelBayerRG16, LxPixelBayerRG10Packed,
              LxPixelBayerRG12Packed, LxPixelBayerRG12p}},
            {"GB", 0, 1,
             {LxPixelBayerGB8, LxPixelBayerGB10, LxPixelBayerGB12, LxPixelBayerGB16, LxPixelBayerGB10Packed,
              LxPixelBayerGB12Packed, LxPixelBayerGB10p}},
            {"BG", 1, 1,
             {LxPixelBayerBG8, LxPixelBayerBG10, LxPixelBayerBG12, LxPixelBayerBG16, LxPixelBayerBG10Packed,
              LxPixelBayerBG12Packed, LxPixelBayerBG12p}},
        };
        static std::vector<std::string> sNames;
        // The formats keep c_str() pointers into these strings. Growing the vector would move the
        // strings, and short ones hold their characters inside the object, so the pointers would
        // dangle. 64 places are enough for the 28 names; whoever adds Bayer types beyond that has
        // to raise the number.
        sNames.reserve(64);
        for (const Bayer& lBayer : lBayers)
        {
            for (LxPixelType lType : lBayer.mTypes)
            {
                sNames.push_back(LxImage::PixelTypeToString(lType).GetAscii());
                const uint32_t lDepth = LxImage::GetBitsPerComponent(lType);
                const uint32_t lBits = LxImage::GetPixelSize(lType);
                // The pixel size settles the 8-bit and 16-bit cases. It cannot tell the rest
                // apart, as 12Packed and 12p both take 12 bits per pixel, so the name decides
                // between the two layouts.
                const Packing lPacking = lBits == 8    ? Packing::Byte
                                         : lBits == 16 ? Packing::Word
                                         : sNames.back().find("Packed") != std::string::npos ? Packing::GevPacked
                                                                                              : Packing::Pfnc;
                lFormats.push_back({lType, sNames.back().c_str(), Kind::Bayer, lDepth, lPacking, lBayer.mRedX,
                                    lBayer.mRedY});
            }
        }
        return lFormats;
    }();
    return sFormats;
}

// Each source is converted into each of these. A type added here also needs its bytes described in
// ModelOutput, where whatever has no case of its own is treated as 4:2:2.
const LxPixelType kDestinations[] = {
    LxPixelMono8,       LxPixelMono16,           LxPixelRGB8,     LxPixelBGR8,
    LxPixelRGBa8,       LxPixelBGRa8,            LxPixelRGB16,    LxPixelYCbCr422_8,
    LxPixelYUV422_8,    LxPixelYCbCr422_8_CbYCrY, LxPixelYUV422_8_UYVY,
};

// A pixel of the model: grey or colour at the source's depth.
struct Pixel
{
    // When set, only mV[0] carries a value, and To8 and To16 return it for whichever component is
    // asked. That is how a grey source gives equal red, green and blue.
    bool mMono = true;
    uint32_t mDepth = 8;
    // Red, green, blue in this order, whatever the order in memory, as plain numbers of mDepth
    // bits.
    uint32_t mV[3] = {};
    // Kept at 8 bits regardless of mDepth. Sources without an alpha component leave it at 255, and
    // that is what RGBa8 and BGRa8 destinations are expected to contain.
    uint32_t mAlpha = 255;
};

// Assembled from single bytes, so neither the alignment of the address nor the byte order of the
// machine matters: 0x34, 0x02 gives 0x0234.
uint32_t Load16(const uint8_t* aP)
{
    return aP[0] | uint32_t(aP[1]) << 8;
}

// Sample x of a line of single samples.
uint32_t Sample(const SourceFormat& aFormat, const uint8_t* aLine, uint32_t aX)
{
    // Cuts off what a 16-bit container holds above the sample's depth, 0x3FF for 10 bits.
    // FillRandom sets those bits too, so a converter that let them through would differ from the
    // model.
    const uint32_t lMask = (1u << aFormat.mDepth) - 1;
    switch (aFormat.mPacking)
    {
    case Packing::Byte:
        return aLine[aX];
    case Packing::Word:
        return Load16(aLine + 2 * aX) & lMask;
    case Packing::GevPacked:
    {
        // Each pair of samples takes three bytes, so samples 4 and 5 both start from byte 6. The
        // outer bytes hold the high eight bits of one sample each, and the middle byte holds the
        // low bits of both.
        const uint8_t* lP = aLine + 3 * (aX / 2);
        const uint32_t lLowBits = aFormat.mDepth - 8;
        // The even sample's low bits start at bit 0 of the middle byte, the odd one's at bit 4.
        // With 0xAB, 0x21, 0xCD at 12 bits, the even sample is 0xAB << 4 | 1 = 0xAB1 and the odd
        // one 0xCD << 4 | 2 = 0xCD2. At 10 bits only two of each four bits count.
        const uint32_t lLow = (aX % 2 == 0 ? lP[1] : lP[1] >> 4) & ((1u << lLowBits) - 1);
        return uint32_t(aX % 2 == 0 ? lP[0] : lP[2]) << lLowBits | lLow;
    }
    case Packing::Pfnc:
    {
        // Collected bit by bit, slow but with no special case for samples that cross bytes. Sample
        // 1 at 12 bits covers stream bits 12 to 23: from 0x21, 0x43, 0x65 it takes the upper half
        // of 0x43 as its lowest four bits and 0x65 above them, which makes 0x654.
        uint32_t lValue = 0;
        for (uint32_t lBit = 0; lBit < aFormat.mDepth; ++lBit)
        {
            const uint32_t lAt = aX * aFormat.mDepth + lBit;
            lValue |= uint32_t((aLine[lAt / 8] >> (lAt % 8)) & 1) << lBit;
        }
        return lValue;
    }
    }
    return 0;
}

// Rounds to the nearest integer first and limits afterwards. Random YCbCr bytes often describe
// colours outside the RGB cube, so both limits are really reached.
int Clamp255(double aValue)
{
    return std::clamp(int(std::lround(aValue)), 0, 255);
}

// The model of a source pixel.
Pixel ModelPixel(const SourceFormat& aFormat, const LxImage& aImage, uint32_t aX, uint32_t aY)
{
    const uint32_t lWidth = aImage.GetWidth();
    const uint32_t lHeight = aImage.GetHeight();
    // Lines are found through the pitch, not the width, because the source may have padding behind
    // each line.
    const auto lLine = [&](uint32_t aLineIndex) {
        return aImage.GetDataPointer() + size_t(aLineIndex) * aImage.GetLinePitch();
    };
    const uint8_t* lP = lLine(aY);
    Pixel lPixel;
    lPixel.mDepth = aFormat.mDepth;
    switch (aFormat.mKind)
    {
    case Kind::Mono:
        lPixel.mV[0] = Sample(aFormat, lP, aX);
        return lPixel;
    case Kind::Rgb3:
    case Kind::Rgb4:
    {
        // The stride is 3 or 4 bytes, and only the four-byte form has an alpha to read. Swapping
        // exchanges the first and third byte; green and alpha keep their places.
        const uint32_t lSize = aFormat.mKind == Kind::Rgb3 ? 3 : 4;
        const uint8_t* lQ = lP + lSize * aX;
        lPixel.mMono = false;
        lPixel.mV[0] = aFormat.mSwapped ? lQ[2] : lQ[0];
        lPixel.mV[1] = lQ[1];
        lPixel.mV[2] = aFormat.mSwapped ? lQ[0] : lQ[2];
        lPixel.mAlpha = lSize == 4 ? lQ[3] : 255;
        return lPixel;
    }
    case Kind::Rgb48:
        lPixel.mMono = false;
        for (uint32_t lI = 0; lI < 3; ++lI)
        {
            // Three 16-bit containers make 6 bytes per pixel, so component 2 of pixel 1 starts at
            // byte 10.
            lPixel.mV[lI] = Load16(lP + 6 * aX + 2 * lI) & ((1u << aFormat.mDepth) - 1);
        }
        return lPixel;
    case Kind::YCbCr:
    {
        // Two neighbouring pixels share four bytes: Y0 Cb Y1 Cr, or Cb Y0 Cr Y1 when swapped. Each
        // pixel has its own Y, while Cb and Cr serve both.
        const uint32_t lPair = aX / 2;
        const uint8_t* lQ = lP + 4 * lPair;
        const uint32_t lYOffset = (aFormat.mSwapped ? 1 : 0) + 2 * (aX % 2);
        const int lY = lQ[lYOffset];
        const int lCb = lQ[aFormat.mSwapped ? 0 : 1];
        int lCr = 128;
        // With an odd width the last pixel has a Y and a Cb but no Cr, as the line ends before it.
        // The model then takes the Cr of the pair before: at width 37, pixel 36 starts at byte 72
        // and reads byte 71 when Y comes first. A line of one pixel has no such pair and keeps the
        // neutral 128.
        if (2 * lPair + 1 < lWidth)
        {
            lCr = lQ[aFormat.mSwapped ? 2 : 3];
        }
        else if (lPair > 0)
        {
            // The offset is negative, hence the cast: in unsigned arithmetic 3 - 4 would wrap to a
            // huge index.
            lCr = lQ[int(aFormat.mSwapped ? 2 : 3) - 4];
        }
        const double lC = lY - 16.0;
        const double lD = lCb - 128.0;
        const double lE = lCr - 128.0;
        lPixel.mMono = false;
        // Floating point is used here on purpose of exactness, with rounding only at the end. Y
        // 145, Cb 54, Cr 34 gives a red of 0.18, a green of 255.61 and a blue of 0.93; these round
        // to 0, 256 and 1, and the limit brings green back to 255.
        lPixel.mV[0] = Clamp255(1.164383 * lC + 1.596027 * lE);
        lPixel.mV[1] = Clamp255(1.164383 * lC - 0.391762 * lD - 0.812968 * lE);
        lPixel.mV[2] = Clamp255(1.164383 * lC + 2.017232 * lD);
        return lPixel;
    }
    case Kind::Bayer:
    {
        // Colour at (x, y): 0 red, 1 green, 2 blue, for any x, y (also -1).
        const auto lColour = [&](int aCx, int aCy) {
            // The bit test also works for -1, whose lowest bit is set, while -1 % 2 would give -1
            // and match neither position. A site in both the red row and the red column is red,
            // one in neither is blue, and one in just one of them is green.
            const bool lRedRow = ((aCy & 1) == int(aFormat.mRedY));
            const bool lRedColumn = ((aCx & 1) == int(aFormat.mRedX));
            if (lRedRow == lRedColumn)
            {
                return lRedRow ? 0 : 2;
            }
            return 1;
        };
        // Reflects around the edge line without repeating it: -1 becomes 1, and 13 in a size of 13
        // becomes 11. The distance is always even, so the mirrored site has the same colour as the
        // one it stands for. A size of 1 would send -1 to 1, outside the image, so width and
        // height must be at least 2.
        const auto lMirror = [](int aV, int aSize) { return aV < 0 ? -aV : (aV >= aSize ? 2 * aSize - 2 - aV : aV); };
        lPixel.mMono = false;
        const int lX = int(aX);
        const int lY = int(aY);
        for (int lChannel = 0; lChannel < 3; ++lChannel)
        {
            // The colour the sensor measured at this site is taken as it is; only the two missing
            // ones are interpolated.
            if (lColour(lX, lY) == lChannel)
            {
                lPixel.mV[lChannel] = Sample(aFormat, lP, aX);
                continue;
            }
            uint32_t lSum = 0;
            uint32_t lCount = 0;
            for (int lDy = -1; lDy <= 1; ++lDy)
            {
                for (int lDx = -1; lDx <= 1; ++lDx)
                {
                    // The colour is judged at the unmirrored position, which may lie outside the
                    // image. A red or blue site finds four neighbours of each missing colour, a
                    // green site two of each, so the count is never zero.
                    if (lColour(lX + lDx, lY + lDy) != lChannel)
                    {
                        continue;
                    }
                    lSum += Sample(aFormat, lLine(uint32_t(lMirror(lY + lDy, int(lHeight)))),
                                   uint32_t(lMirror(lX + lDx, int(lWidth))));
                    ++lCount;
                }
            }
            // Half the count is added so that the division rounds to nearest, halves upwards: 10
            // and 13 give (23 + 1) / 2 = 12. The sum is taken at the source's full depth, before
            // any reduction to 8 bits.
            lPixel.mV[lChannel] = (lSum + lCount / 2) / lCount;
        }
        return lPixel;
    }
    }
    return lPixel;
}

// Keeps the most significant bits and drops the rest without rounding: 0xABF at 12 bits becomes
// 0xAB.
uint32_t To8(const Pixel& aPixel, uint32_t aIndex)
{
    return aPixel.mV[aPixel.mMono ? 0 : aIndex] >> (aPixel.mDepth - 8);
}

// Moves the sample to the top and leaves zeros below instead of stretching the range: 0x3FF at 10
// bits becomes 0xFFC0, and an 8-bit 255 becomes 0xFF00, not 0xFFFF.
uint32_t To16(const Pixel& aPixel, uint32_t aIndex)
{
    return aPixel.mV[aPixel.mMono ? 0 : aIndex] << (16 - aPixel.mDepth);
}

// Expected bytes of destination pixel x (pixel pairs for 4:2:2, the pair
// starting at x).
std::vector<uint8_t> ModelOutput(LxPixelType aDestination, const Pixel& aA, const Pixel* aB)
{
    // The weights add up to 256, so a grey keeps its value: 255 in all three gives (255 * 256 +
    // 128) >> 8 = 255. Mono sources skip the sum.
    const auto lLuma8 = [](const Pixel& aP) {
        return aP.mMono ? To8(aP, 0) : (77 * To8(aP, 0) + 150 * To8(aP, 1) + 29 * To8(aP, 2) + 128) >> 8;
    };
    const auto lLuma16 = [](const Pixel& aP) {
        // These weights add up to 65536. Even with every component at 65535 the sum with its
        // rounding term is 4294934528, which still fits into 32 unsigned bits; larger weights or a
        // larger rounding term could overflow.
        return aP.mMono ? To16(aP, 0)
                        : (19595 * To16(aP, 0) + 38470 * To16(aP, 1) + 7471 * To16(aP, 2) + 32768) >> 16;
    };
    // Gives studio-range Y, from 16 for black to 235 for white: 220 * 255 + 128 shifted by 8 is
    // 219, plus 16. Grey pixels go through the same weights, as To8 returns their value for each
    // component.
    const auto lY = [](const Pixel& aP) {
        return uint8_t(((66 * To8(aP, 0) + 129 * To8(aP, 1) + 25 * To8(aP, 2) + 128) >> 8) + 16);
    };
    switch (aDestination)
    {
    case LxPixelMono8:
        return {uint8_t(lLuma8(aA))};
    case LxPixelMono16:
    {
        // 16-bit results are written low byte first, the order in which Load16 reads them back.
        const uint32_t lV = lLuma16(aA);
        return {uint8_t(lV), uint8_t(lV >> 8)};
    }
    case LxPixelRGB8:
        return {uint8_t(To8(aA, 0)), uint8_t(To8(aA, 1)), uint8_t(To8(aA, 2))};
    case LxPixelBGR8:
        return {uint8_t(To8(aA, 2)), uint8_t(To8(aA, 1)), uint8_t(To8(aA, 0))};
    case LxPixelRGBa8:
        return {uint8_t(To8(aA, 0)), uint8_t(To8(aA, 1)), uint8_t(To8(aA, 2)), uint8_t(aA.mAlpha)};
    case LxPixelBGRa8:
        return {uint8_t(To8(aA, 2)), uint8_t(To8(aA, 1)), uint8_t(To8(aA, 0)), uint8_t(aA.mAlpha)};
    case LxPixelRGB16:
    {
        std::vector<uint8_t> lOut;
        for (uint32_t lI = 0; lI < 3; ++lI)
        {
            lOut.push_back(uint8_t(To16(aA, lI)));
            lOut.push_back(uint8_t(To16(aA, lI) >> 8));
        }
        return lOut;
    }
    default:
    {
        // 4:2:2: chroma of the pair's sums, Y per pixel.
        const int lCount = aB != nullptr ? 2 : 1;
        // Signed, because the chroma weights below are partly negative and an unsigned sum would
        // wrap.
        int lSum[3] = {};
        for (uint32_t lI = 0; lI < 3; ++lI)
        {
            lSum[lI] = int(To8(aA, lI) + (aB != nullptr ? To8(*aB, lI) : 0));
        }
        // One pixel is divided by 256 and a pair by 512, which averages the pair in the same step
        // as the scaling; the rounding term is half the divisor, 128 or 256. Two pure red pixels
        // sum to 510: Cb is (-19380 + 256) >> 9 = -38, plus 128 = 90, and Cr is 112 + 128 = 240.
        // Each set of weights adds up to zero, so greys give 128.
        const int lShift = 7 + lCount;
        const int lRound = 128 << (lCount - 1);
        const uint8_t lCb = uint8_t(((-38 * lSum[0] - 74 * lSum[1] + 112 * lSum[2] + lRound) >> lShift) + 128);
        const uint8_t lCr = uint8_t(((112 * lSum[0] - 94 * lSum[1] - 18 * lSum[2] + lRound) >> lShift) + 128);
        const bool lCbFirst = aDestination == LxPixelYCbCr422_8_CbYCrY || aDestination == LxPixelYUV422_8_UYVY;
        // The last pixel of an odd line has room for two bytes only, its Y and the Cb; no Cr is
        // written.
        if (aB == nullptr)
        {
            return lCbFirst ? std::vector<uint8_t>{lCb, lY(aA)} : std::vector<uint8_t>{lY(aA), lCb};
        }
        return lCbFirst ? std::vector<uint8_t>{lCb, lY(aA), lCr, lY(*aB)}
                        : std::vector<uint8_t>{lY(aA), lCb, lY(*aB), lCr};
    }
    }
}

// Covers both byte orders under both names. A 4:2:2 format added to the tables has to be added
// here too, or CheckConversion would step through it pixel by pixel instead of in pairs.
bool IsYCbCr(LxPixelType aType)
{
    return aType == LxPixelYCbCr422_8 || aType == LxPixelYUV422_8 || aType == LxPixelYCbCr422_8_CbYCrY ||
           aType == LxPixelYUV422_8_UYVY;
}

void FillRandom(LxImage& aImage, uint32_t aSeed)
{
    // The standard fixes the sequence of mt19937 for a given seed, so a failure can be repeated on
    // another machine with the same bytes.
    std::mt19937 lRandom(aSeed);
    uint8_t* lP = aImage.GetDataPointer();
    // The whole image memory is filled, line padding included. A converter that took padding for
    // pixels would therefore read noise and miss the model.
    for (uint32_t lI = 0; lI < aImage.GetImageSize(); ++lI)
    {
        lP[lI] = uint8_t(lRandom());
    }
}

// Describes one image size with the source's paddings. X padding lengthens each line.
struct ConversionCase
{
    uint32_t mWidth;
    uint32_t mHeight;
    uint16_t mPaddingX;
    uint16_t mPaddingY;
    // CheckConversion only prints this number. The caller builds the converter and has to give it
    // the same count, or the trace names the wrong one.
    int32_t mWorkers;
    // The destination's paddings.
    uint16_t mOutPaddingX = 5;
    uint16_t mOutPaddingY = 3;
};

// A random source image and its model pixels, computed once for all
// destinations.
struct ModelledSource
{
    // EXPECT is used because the fatal ASSERT macros return from the function, which GoogleTest
    // does not allow in a constructor.
    ModelledSource(const SourceFormat& aFormat, const ConversionCase& aCase) : mFormat(aFormat)
    {
        EXPECT_TRUE(mBuffer.GetImage()
                        ->Alloc(aCase.mWidth, aCase.mHeight, aFormat.mType, aCase.mPaddingX, aCase.mPaddingY)
                        .IsOK());
        // The seed depends on type and width, so the formats get different bytes while each run
        // repeats the same ones.
        FillRandom(*mBuffer.GetImage(), aFormat.mType + aCase.mWidth);
        // Stored line by line without padding: pixel x, y is at y * width + x, whatever the pitch
        // of the image.
        mPixels.reserve(size_t(aCase.mWidth) * aCase.mHeight);
        for (uint32_t lY = 0; lY < aCase.mHeight; ++lY)
        {
            for (uint32_t lX = 0; lX < aCase.mWidth; ++lX)
            {
                mPixels.push_back(ModelPixel(aFormat, *mBuffer.GetImage(), lX, lY));
            }
        }
    }

    // A reference, so the format has to outlive this object; the entries of the static table in
    // SourceFormats do.
    const SourceFormat& mFormat;
    LxBuffer mBuffer;
    std::vector<Pixel> mPixels;
};

// Converts the source and compares every destination pixel with the model;
// the destination's own padding must stay untouched.
void CheckConversion(const ModelledSource& aSource, LxPixelType aDestination, const ConversionCase& aCase,
                     LxBufferConverter& aConverter)
{
    const SourceFormat& lFormat = aSource.mFormat;
    SCOPED_TRACE(std::string(lFormat.mName) + " to " + LxImage::PixelTypeToString(aDestination).GetAscii() + " " +
                 std::to_string(aCase.mWidth) + "x" + std::to_string(aCase.mHeight) + " workers " +
                 std::to_string(aCase.mWorkers));
    LxBuffer lDestination;
    LxImage& lOut = *lDestination.GetImage();
    ASSERT_TRUE(lOut.Alloc(aCase.mWidth, aCase.mHeight, aDestination, aCase.mOutPaddingX, aCase.mOutPaddingY).IsOK());
    // The fill value marks memory the converter has no business with. Pixels must overwrite it,
    // and the padding check below expects to find it again.
    std::memset(lOut.GetDataPointer(), 0xA5, lOut.GetImageSize());

    // The two flags forbid reallocating the destination and copying buffer attributes, so the
    // memory filled above is the memory converted into.
    ASSERT_TRUE(aConverter.Convert(&aSource.mBuffer, &lDestination, false, false).IsOK());

    const LxImage& lIn = *aSource.mBuffer.GetImage();
    const bool lSameType = lFormat.mType == aDestination;
    const bool lYCbCrBoth = lFormat.mKind == Kind::YCbCr && IsYCbCr(aDestination);
    // Only YCbCr turned into another colour model may be off, by one 8-bit step from the
    // floating-point result. All else has to match exactly, the averaging of Bayer sites and the
    // luma sums included.
    const int lTolerance = (lFormat.mKind == Kind::YCbCr && !lYCbCrBoth) ? 1 : 0;
    const uint32_t lLineBytes = (aCase.mWidth * LxImage::GetPixelSize(aDestination) + 7) / 8;
    uint32_t lMismatches = 0;
    // Counting goes on to the end of the current line, but only the first four mismatches are
    // printed and no new line is started after the fifth. One wrong kernel then does not flood the
    // output.
    for (uint32_t lY = 0; lY < aCase.mHeight && lMismatches < 5; ++lY)
    {
        const uint8_t* lOutLine = lOut.GetDataPointer() + size_t(lY) * lOut.GetLinePitch();
        for (uint32_t lPad = lLineBytes; lPad < lOut.GetLinePitch(); ++lPad)
        {
            ASSERT_EQ(lOutLine[lPad], 0xA5) << "padding of line " << lY;
        }
        if (lSameType || lYCbCrBoth)
        {
            // Raw bytes move as they are (4:2:2 layouts swap bytes within pairs).
            const uint8_t* lInLine = lIn.GetDataPointer() + size_t(lY) * lIn.GetLinePitch();
            // Bytes are exchanged only when the two layouts differ in which comes first.
            // YCbCr422_8 into YUV422_8 is a plain copy, YCbCr422_8 into YUV422_8_UYVY is not.
            const bool lSwap = !lSameType && (lFormat.mSwapped != (aDestination == LxPixelYCbCr422_8_CbYCrY ||
                                                                   aDestination == LxPixelYUV422_8_UYVY));
            for (uint32_t lB = 0; lB < lLineBytes; ++lB)
            {
                // The exclusive or exchanges neighbours, 0 with 1 and 2 with 3. At two bytes per
                // pixel the line length is even, so the partner is always inside the line, also
                // for an odd width.
                const uint8_t lExpected = lSwap ? lInLine[lB ^ 1] : lInLine[lB];
                if (lOutLine[lB] != lExpected && ++lMismatches < 5)
                {
                    ADD_FAILURE() << "byte " << lB << " line " << lY;
                }
            }
            continue;
        }
        const bool lPairs = IsYCbCr(aDestination);
        const bool lWide = aDestination == LxPixelMono16 || aDestination == LxPixelRGB16;
        // The model pixels have no padding, so the line is found through the width here, unlike in
        // the images.
        const Pixel* lModel = aSource.mPixels.data() + size_t(lY) * aCase.mWidth;
        for (uint32_t lX = 0; lX < aCase.mWidth; lX += lPairs ? 2 : 1)
        {
            // False for the last pixel of an odd width. ModelOutput then gets no second pixel and
            // expects two bytes instead of four.
            const bool lHasB = lPairs && lX + 1 < aCase.mWidth;
            const std::vector<uint8_t> lExpected =
                ModelOutput(aDestination, lModel[lX], lHasB ? &lModel[lX + 1] : nullptr);
            const uint32_t lOffset = lPairs ? 2 * lX : lX * LxImage::GetPixelSize(aDestination) / 8;
            // 16-bit components compare as values: one 8-bit step is 256.
            const size_t lStep = lWide ? 2 : 1;
            for (size_t lI = 0; lI < lExpected.size(); lI += lStep)
            {
                const uint8_t* lGot = lOutLine + lOffset + lI;
                const int lValue = lWide ? int(Load16(lGot)) : int(*lGot);
                const int lWanted = lWide ? int(Load16(&lExpected[lI])) : int(lExpected[lI]);
                // The order of the conditions matters: the counter rises only for a real mismatch,
                // and also for those that are no longer printed.
                if (std::abs(lValue - lWanted) > lTolerance * (lWide ? 256 : 1) && ++lMismatches < 5)
                {
                    ADD_FAILURE() << "pixel " << lX << "," << lY << " component " << lI / lStep << ": " << lValue
                                  << " expected " << lWanted;
                }
            }
        }
    }
    // Fails the check even when the differences were counted but not reported.
    EXPECT_EQ(lMismatches, 0u);
}

} // namespace

TEST(LxBufferConverterTest, EverySourceIntoEveryDestinationMatchesTheModel)
{
    // Odd sizes with padding on both sides; the smallest image that every
    // source can have (Bayer needs two lines), where every pixel is an edge
    // pixel; a size large enough to be split into bands.
    const ConversionCase lCases[] = {
        {37, 13, 3, 7, 1},
        {3, 2, 1, 0, 1},
        {131, 503, 1, 0, 3},
    };
    // One converter per size serves all formats in turn, so anything it kept from one conversion
    // to the next would show up here. The loops make 48 sources times 11 destinations times 3
    // sizes, 1584 conversions.
    for (const ConversionCase& lCase : lCases)
    {
        LxBufferConverter lConverter(lCase.mWorkers);
        for (const SourceFormat& lFormat : SourceFormats())
        {
            // Identity must be supported for every source, also for those that are no destination
            // otherwise, such as Mono12p.
            ASSERT_TRUE(LxBufferConverter::IsConversionSupported(lFormat.mType, lFormat.mType)) << lFormat.mName;
            const ModelledSource lSource(lFormat, lCase);
            for (LxPixelType lDestination : kDestinations)
            {
                ASSERT_TRUE(LxBufferConverter::IsConversionSupported(lFormat.mType, lDestination)) << lFormat.mName;
                CheckConversion(lSource, lDestination, lCase, lConverter);
            }
        }
    }
}

TEST(LxBufferConverterTest, HotConversionsMatchTheModelForEveryWorkerCount)
{
    const LxPixelType lSources[] = {LxPixelMono8, LxPixelBayerRG8, LxPixelBayerGB8,     LxPixelYCbCr422_8,
                                    LxPixelRGB8,  LxPixelMono12p,  LxPixelMono12Packed, LxPixelMono10p};
    const LxPixelType lDestinations[] = {LxPixelBGRa8, LxPixelRGBa8, LxPixelMono16, LxPixelRGB8, LxPixelRGB16};
    // 259 lines over the workers: bands of unequal height. Without padding
    // on either side the lines of a band are converted as one.
    const ConversionCase lCase{258, 259, 0, 0, 1, 0, 0};
    // The full table is walked and filtered because the model needs the complete description of a
    // format, not just its type.
    for (const SourceFormat& lFormat : SourceFormats())
    {
        if (std::find(std::begin(lSources), std::end(lSources), lFormat.mType) == std::end(lSources))
        {
            continue;
        }
        // Built outside the worker loop: the model does not depend on the number of threads, and
        // computing it is the slow part.
        const ModelledSource lSource(lFormat, lCase);
        for (int32_t lWorkers : {1, 2, 5, -1})
        {
            // -1 asks for no particular number; the check below makes sure that at least one
            // worker comes of it.
            LxBufferConverter lConverter(lWorkers);
            EXPECT_GE(lConverter.GetWorkerThreadCount(), 1);
            for (LxPixelType lDestination : lDestinations)
            {
                // The case is written out again only to carry the current worker count into the
                // trace. Size and paddings must stay those of lCase, from which the source was
                // made.
                CheckConversion(lSource, lDestination, {258, 259, 0, 0, lWorkers, 0, 0}, lConverter);
            }
        }
    }
}

// However many threads share an image, and wherever the bands' borders fall
// (the demosaicing reads the lines across them), the output is the one
// thread's, byte for byte. The images move several megabytes, enough to be
// split into bands on more than one thread; their lines are not a multiple
// of the band count. How many threads an image is worth follows from its
// bytes, so asking for more workers than that changes nothing.
TEST(LxBufferConverterTest, SplitConversionsAreBitIdenticalToOneThread)
{
    const LxPixelType lSources[] = {LxPixelMono8,      LxPixelBayerRG8,          LxPixelBayerGB8,
                                    LxPixelBayerGR12,  LxPixelYCbCr422_8,        LxPixelYCbCr422_8_CbYCrY,
                                    LxPixelRGB8,       LxPixelMono12p,           LxPixelMono12Packed};
    const LxPixelType lDestinations[] = {LxPixelBGRa8, LxPixelRGBa8, LxPixelMono16, LxPixelRGB8, LxPixelRGB16};
    // Without padding the lines of a band are converted as one long line.
    for (const uint16_t lPadding : {uint16_t(0), uint16_t(3)})
    {
        for (const LxPixelType lSourceType : lSources)
        {
            LxBuffer lSource;
            // 1536 x 1031 is 1583616 pixels, or about 6.3 million bytes as BGRa8. 1031 is a prime
            // number, so no split into several bands comes out even.
            ASSERT_TRUE(lSource.GetImage()->Alloc(1536, 1031, lSourceType, lPadding, 0).IsOK());
            FillRandom(*lSource.GetImage(), lSourceType);
            for (const LxPixelType lDestinationType : lDestinations)
            {
                SCOPED_TRACE(std::string(LxImage::PixelTypeToString(lSourceType).GetAscii()) + " to " +
                             LxImage::PixelTypeToString(lDestinationType).GetAscii() + " padding " +
                             std::to_string(lPadding));
                LxBuffer lAlone;
                ASSERT_TRUE(lAlone.GetImage()->Alloc(1536, 1031, lDestinationType, lPadding, 0).IsOK());
                // The paddings stay as they were: the same on both sides.
                std::memset(lAlone.GetImage()->GetDataPointer(), 0x5A, lAlone.GetImage()->GetImageSize());
                // The reference is the converter itself with one thread, not the model. This test
                // therefore says nothing about right colours, only that sharing the work does not
                // alter them.
                LxBufferConverter lOneThread(1);
                ASSERT_TRUE(lOneThread.Convert(&lSource, &lAlone, false, false).IsOK());
                for (const int32_t lWorkers : {2, -1})
                {
                    LxBuffer lShared;
                    ASSERT_TRUE(lShared.GetImage()->Alloc(1536, 1031, lDestinationType, lPadding, 0).IsOK());
                    std::memset(lShared.GetImage()->GetDataPointer(), 0x5A, lShared.GetImage()->GetImageSize());
                    LxBufferConverter lConverter(lWorkers);
                    ASSERT_TRUE(lConverter.Convert(&lSource, &lShared, false, false).IsOK());
                    // Compares the whole memory, padding included. Both sides were filled with the
                    // same byte, so a band that writes past its lines is noticed as well.
                    EXPECT_EQ(std::memcmp(lShared.GetImage()->GetDataPointer(), lAlone.GetImage()->GetDataPointer(),
                                          lAlone.GetImage()->GetImageSize()),
                              0)
                        << lWorkers << " workers";
                }
            }
        }
    }
}

TEST(LxBufferConverterTest, PackedSamplesUnpackIntoTheTopBits)
{
    struct Case
    {
        LxPixelType mType;
        std::vector<uint8_t> mBytes;
        std::vector<uint16_t> mValues; // at the source's depth
        uint32_t mDepth;
    };
    // The expected values are at the source's depth. In the Mono14 case the bytes 0x21, 0xC3 form
    // 0xC321, and without the two bits above the depth 0x0321 remains.
    const Case lCases[] = {
        // Pixel 0 0x321, pixel 1 0x654 (bit stream, low bits first).
        {LxPixelMono12p, {0x21, 0x43, 0x65}, {0x321, 0x654}, 12},
        // High bytes 0xAB and 0xCD, low nibbles 1 and 2 in the middle byte.
        {LxPixelMono12Packed, {0xAB, 0x21, 0xCD}, {0xAB1, 0xCD2}, 12},
        // High bytes, low two bits at bits 0-1 and 4-5 of the middle byte.
        {LxPixelMono10Packed, {0xAB, 0x23, 0xCD}, {0x2AF, 0x336}, 10},
        // 0x3FF, 0x001, 0x155, 0x2AA packed in 40 bits.
        {LxPixelMono10p, {0xFF, 0x07, 0x50, 0x95, 0xAA}, {0x3FF, 0x001, 0x155, 0x2AA}, 10},
        // Bits above the depth are ignored.
        {LxPixelMono10, {0xFF, 0xFF, 0x34, 0x02}, {0x3FF, 0x234}, 10},
        {LxPixelMono14, {0x21, 0xC3}, {0x0321}, 14},
    };
    LxBufferConverter lConverter(1);
    for (const Case& lCase : lCases)
    {
        SCOPED_TRACE(LxImage::PixelTypeToString(lCase.mType).GetAscii());
        // The image is attached to this copy and does not own it. Declared before lSource, the
        // vector is destroyed after it.
        std::vector<uint8_t> lBytes = lCase.mBytes;
        LxBuffer lSource;
        ASSERT_TRUE(lSource.GetImage()
                        ->Attach(lBytes.data(), uint32_t(lCase.mValues.size()), 1, lCase.mType)
                        .IsOK());
        LxBuffer lDestination;
        // One pixel is enough, as only the pixel type matters: the conversion gives the
        // destination the source's width, up to four pixels here.
        ASSERT_TRUE(lDestination.GetImage()->Alloc(1, 1, LxPixelMono16).IsOK());
        ASSERT_TRUE(lConverter.Convert(&lSource, &lDestination).IsOK());
        const uint8_t* lOut = lDestination.GetImage()->GetDataPointer();
        for (size_t lI = 0; lI < lCase.mValues.size(); ++lI)
        {
            const uint32_t lValue = lOut[2 * lI] | uint32_t(lOut[2 * lI + 1]) << 8;
            // Shifting back has to return the sample, and the bits below it have to be zero. 0x321
            // at 12 bits is stored as 0x3210: the upper part is 0x321 and the low four bits are
            // empty.
            EXPECT_EQ(lValue >> (16 - lCase.mDepth), lCase.mValues[lI]) << "pixel " << lI;
            EXPECT_EQ(lValue & ((1u << (16 - lCase.mDepth)) - 1), 0u) << "pixel " << lI;
        }
    }
}

TEST(LxBufferConverterTest, FlatBayerSceneGivesItsColourEverywhere)
{
    // Every red site 200, green 100, blue 40: every pixel of every order,
    // edges included, must come out as that colour.
    struct Order
    {
        LxPixelType mType;
        uint32_t mRedX;
        uint32_t mRedY;
    };
    const Order lOrders[] = {{LxPixelBayerRG8, 0, 0}, {LxPixelBayerGR8, 1, 0}, {LxPixelBayerGB8, 0, 1},
                             {LxPixelBayerBG8, 1, 1}};
    // Both sizes are odd, so the first and last line, and the first and last column, start with
    // the same colour of the cell. The mirroring is thus tried at all four edges with each order.
    const uint32_t lWidth = 41;
    const uint32_t lHeight = 9;
    LxBufferConverter lConverter(1);
    for (const Order& lOrder : lOrders)
    {
        SCOPED_TRACE(LxImage::PixelTypeToString(lOrder.mType).GetAscii());
        LxBuffer lSource;
        ASSERT_TRUE(lSource.GetImage()->Alloc(lWidth, lHeight, lOrder.mType).IsOK());
        for (uint32_t lY = 0; lY < lHeight; ++lY)
        {
            for (uint32_t lX = 0; lX < lWidth; ++lX)
            {
                const bool lRedRow = lY % 2 == lOrder.mRedY;
                const bool lRedColumn = lX % 2 == lOrder.mRedX;
                // Indexing by the width is right only because the image is allocated without
                // padding. Red row and red column together give 200, neither gives 40, and a mix
                // gives green's 100.
                lSource.GetImage()->GetDataPointer()[lY * lWidth + lX] =
                    lRedRow == lRedColumn ? (lRedRow ? 200 : 40) : 100;
            }
        }
        LxBuffer lDestination;
        ASSERT_TRUE(lDestination.GetImage()->Alloc(1, 1, LxPixelRGB8).IsOK());
        ASSERT_TRUE(lConverter.Convert(&lSource, &lDestination, true, false).IsOK());
        const uint8_t* lOut = lDestination.GetImage()->GetDataPointer();
        for (uint32_t lI = 0; lI < lWidth * lHeight; ++lI)
        {
            // No tolerance: an average of equal values is that value, whatever the rounding. A
            // neighbour of the wrong colour, say one 40 among the 100s, would move the result.
            ASSERT_EQ(lOut[3 * lI], 200) << lI;
            ASSERT_EQ(lOut[3 * lI + 1], 100) << lI;
            ASSERT_EQ(lOut[3 * lI + 2], 40) << lI;
        }
    }
}

TEST(LxBufferConverterTest, KnownYCbCrValuesGiveTheirColours)
{
    // Studio-range black, white and the primaries, within 1.
    struct Case
    {
        uint8_t mY, mCb, mCr;
        int mR, mG, mB;
    };
    // For the third case the model's formula gives a red of 254.44, a green of -0.48 and a blue of
    // -0.97, so 254, 0, 0 after rounding and limiting. That is why the checks allow a difference
    // of 1 from the ideal primaries.
    const Case lCases[] = {
        {16, 128, 128, 0, 0, 0},     {235, 128, 128, 255, 255, 255}, {81, 90, 240, 255, 0, 0},
        {145, 54, 34, 0, 255, 0},    {41, 240, 110, 0, 0, 255},      {126, 128, 128, 128, 128, 128},
    };
    LxBufferConverter lConverter(1);
    for (const Case& lCase : lCases)
    {
        // Both pixels of the pair get the same Y, so looking at the first one is enough.
        uint8_t lPair[4] = {lCase.mY, lCase.mCb, lCase.mY, lCase.mCr};
        LxBuffer lSource;
        ASSERT_TRUE(lSource.GetImage()->Attach(lPair, 2, 1, LxPixelYCbCr422_8).IsOK());
        LxBuffer lDestination;
        ASSERT_TRUE(lDestination.GetImage()->Alloc(2, 1, LxPixelRGB8).IsOK());
        ASSERT_TRUE(lConverter.Convert(&lSource, &lDestination).IsOK());
        const uint8_t* lOut = lDestination.GetImage()->GetDataPointer();
        EXPECT_NEAR(lOut[0], lCase.mR, 1) << int(lCase.mY);
        EXPECT_NEAR(lOut[1], lCase.mG, 1) << int(lCase.mY);
        EXPECT_NEAR(lOut[2], lCase.mB, 1) << int(lCase.mY);
    }
}

// A long line goes through the vector kernels, a single pixel pair through
// the plain one: every pair of the long line must come out as it does alone.
TEST(LxBufferConverterTest, YCbCrVectorKernelsMatchThePlainOneBitForBit)
{
    // 515 is odd, so a kernel that takes an even number of pairs at a time is left with a rest at
    // the end of the line, and that rest is compared too.
    constexpr uint32_t kPairs = 515;
    for (const LxPixelType lSourceType : {LxPixelYCbCr422_8, LxPixelYCbCr422_8_CbYCrY})
    {
        for (const LxPixelType lDestinationType : {LxPixelBGRa8, LxPixelRGBa8})
        {
            LxBuffer lLine;
            ASSERT_TRUE(lLine.GetImage()->Alloc(2 * kPairs, 1, lSourceType).IsOK());
            FillRandom(*lLine.GetImage(), lSourceType + lDestinationType);
            LxBuffer lConverted;
            LxBufferConverter lConverter(1);
            ASSERT_TRUE(lConverted.GetImage()->Alloc(2 * kPairs, 1, lDestinationType).IsOK());
            ASSERT_TRUE(lConverter.Convert(&lLine, &lConverted).IsOK());
            uint32_t lMismatches = 0;
            for (uint32_t lPair = 0; lPair < kPairs; ++lPair)
            {
                LxBuffer lAlone;
                // Attached straight to the pair's four bytes inside the long line, without a copy,
                // so both conversions read the same memory.
                ASSERT_TRUE(
                    lAlone.GetImage()->Attach(lLine.GetImage()->GetDataPointer() + 4 * lPair, 2, 1, lSourceType).IsOK());
                LxBuffer lAloneOut;
                ASSERT_TRUE(lAloneOut.GetImage()->Alloc(2, 1, lDestinationType).IsOK());
                ASSERT_TRUE(lConverter.Convert(&lAlone, &lAloneOut).IsOK());
                // A pair is 4 bytes in the source and 8 in the destination, two pixels of four
                // bytes each. The comparison is exact, without the tolerance CheckConversion
                // grants.
                if (std::memcmp(lAloneOut.GetImage()->GetDataPointer(),
                                lConverted.GetImage()->GetDataPointer() + 8 * lPair, 8) != 0 &&
                    ++lMismatches < 5)
                {
                    ADD_FAILURE() << LxImage::PixelTypeToString(lSourceType).GetAscii() << " to "
                                  << LxImage::PixelTypeToString(lDestinationType).GetAscii() << ": pair " << lPair;
                }
            }
            EXPECT_EQ(lMismatches, 0u);
        }
    }
}

TEST(LxBufferConverterTest, DestinationSizeFollowsTheFlag)
{
    LxBuffer lSource;
    ASSERT_TRUE(lSource.GetImage()->Alloc(64, 48, LxPixelMono8).IsOK());
    FillRandom(*lSource.GetImage(), 1);
    LxBufferConverter lConverter;

    // Without reallocation a size mismatch fails and leaves the destination alone.
    LxBuffer lFixed;
    ASSERT_TRUE(lFixed.GetImage()->Alloc(32, 32, LxPixelBGRa8).IsOK());
    EXPECT_EQ(lConverter.Convert(&lSource, &lFixed, false, false).GetCode(), LxResult::INVALID_IMAGE_SIZE);
    // The old width shows that the refused call did not resize the image first.
    EXPECT_EQ(lFixed.GetImage()->GetWidth(), 32u);

    // With it the destination takes the source's size and keeps its pixel type and padding.
    LxBuffer lGrown;
    // Only the height differs from the source, and the 6 bytes of padding are there to see whether
    // reallocation keeps them.
    ASSERT_TRUE(lGrown.GetImage()->Alloc(64, 64, LxPixelRGB16, 6, 0).IsOK());
    ASSERT_TRUE(lConverter.Convert(&lSource, &lGrown, true, false).IsOK());
    EXPECT_EQ(lGrown.GetImage()->GetWidth(), 64u);
    EXPECT_EQ(lGrown.GetImage()->GetHeight(), 48u);
    EXPECT_EQ(lGrown.GetImage()->GetPixelType(), LxPixelRGB16);
    EXPECT_EQ(lGrown.GetImage()->GetPaddingX(), 6);

    // An attached destination of another size is never written.
    std::vector<uint8_t> lMemory(16 * 16 * 4 + 8, 0x5A);
    LxBuffer lAttached;
    ASSERT_TRUE(lAttached.GetImage()->Attach(lMemory.data(), 16, 16, LxPixelBGRa8).IsOK());
    // Reallocation is allowed here and still refused, as the memory belongs to the caller. The
    // image must also stay attached with its old size, not turn into an allocated one.
    EXPECT_EQ(lConverter.Convert(&lSource, &lAttached, true, false).GetCode(), LxResult::INVALID_IMAGE_SIZE);
    EXPECT_TRUE(lAttached.GetImage()->IsAttached());
    EXPECT_EQ(lAttached.GetImage()->GetWidth(), 16u);
    // The vector is 8 bytes longer than the 16 x 16 BGRa8 image, so a write just past its end is
    // caught as well.
    EXPECT_TRUE(std::all_of(lMemory.begin(), lMemory.end(), [](uint8_t aByte) { return aByte == 0x5A; }));

    // An attached destination of the right size is converted into in place.
    std::vector<uint8_t> lFits(64 * 48 * 4);
    LxBuffer lAttachedFit;
    ASSERT_TRUE(lAttachedFit.GetImage()->Attach(lFits.data(), 64, 48, LxPixelBGRa8).IsOK());
    ASSERT_TRUE(lConverter.Convert(&lSource, &lAttachedFit, true, false).IsOK());
    // Byte 40 is the blue of pixel 10 and equals the grey value of the source; byte 43 is its
    // alpha, which Mono8 does not have and which becomes 255.
    EXPECT_EQ(lFits[4 * 10], lSource.GetImage()->GetDataPointer()[10]);
    EXPECT_EQ(lFits[4 * 10 + 3], 255);
}

TEST(LxBufferConverterTest, BufferAttributesTravelOnlyWhenAsked)
{
    LxBuffer lSource;
    ASSERT_TRUE(lSource.GetImage()->Alloc(8, 4, LxPixelMono8).IsOK());
    // Needs more than 32 bits, so a copy through a 32-bit variable would arrive as 0x23456789.
    lSource.SetBlockID(0x123456789ULL);
    lSource.SetExtendedID(true);
    ASSERT_TRUE(lSource.SetTimestamp(111).IsOK());
    lSource.SetReceptionTime(222);
    ASSERT_TRUE(lSource.SetDuration(333).IsOK());
    LxBufferConverter lConverter(1);

    for (bool lCopy : {false, true})
    {
        SCOPED_TRACE(lCopy ? "copy" : "keep");
        LxBuffer lDestination;
        ASSERT_TRUE(lDestination.GetImage()->Alloc(8, 4, LxPixelBGRa8).IsOK());
        // Values of its own, different from the source's, so that the run without copying can tell
        // untouched from overwritten. The extended ID flag is not set here and is expected to be
        // false in that run.
        lDestination.SetBlockID(7);
        ASSERT_TRUE(lDestination.SetTimestamp(8).IsOK());
        lDestination.SetReceptionTime(9);
        ASSERT_TRUE(lDestination.SetDuration(10).IsOK());
        ASSERT_TRUE(lConverter.Convert(&lSource, &lDestination, false, lCopy).IsOK());
        EXPECT_EQ(lDestination.GetBlockID(), lCopy ? 0x123456789ULL : 7u);
        EXPECT_EQ(lDestination.IsExtendedID(), lCopy);
        EXPECT_EQ(lDestination.GetTimestamp(), lCopy ? 111u : 8u);
        EXPECT_EQ(lDestination.GetReceptionTime(), lCopy ? 222u : 9u);
        EXPECT_EQ(lDestination.GetDuration(), lCopy ? 333u : 10u);
    }
}

TEST(LxBufferConverterTest, BadRequestsFailClearly)
{
    LxBufferConverter lConverter(1);
    LxBuffer lMono;
    ASSERT_TRUE(lMono.GetImage()->Alloc(16, 16, LxPixelMono8).IsOK());
    LxBuffer lEmpty;
    LxBuffer lBgra;
    ASSERT_TRUE(lBgra.GetImage()->Alloc(16, 16, LxPixelBGRa8).IsOK());

    EXPECT_EQ(lConverter.Convert(nullptr, &lBgra).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lConverter.Convert(&lMono, nullptr).GetCode(), LxResult::INVALID_PARAMETER);
    // The source buffer exists but has no image, which counts as a bad parameter just like a null
    // pointer.
    EXPECT_EQ(lConverter.Convert(&lEmpty, &lBgra).GetCode(), LxResult::INVALID_PARAMETER);
    // A destination without a pixel type, or one the converter does not write.
    EXPECT_EQ(lConverter.Convert(&lMono, &lEmpty).GetCode(), LxResult::NOT_SUPPORTED);
    LxBuffer lMono12;
    ASSERT_TRUE(lMono12.GetImage()->Alloc(16, 16, LxPixelMono12).IsOK());
    EXPECT_EQ(lConverter.Convert(&lMono, &lMono12).GetCode(), LxResult::NOT_SUPPORTED);
    // A one-line Bayer image cannot be demosaiced.
    LxBuffer lThinBayer;
    // Interpolating needs a neighbouring line to mirror, and a height of 1 has none. The sizes
    // match, so the error code can only come from the height.
    ASSERT_TRUE(lThinBayer.GetImage()->Alloc(16, 1, LxPixelBayerRG8).IsOK());
    EXPECT_EQ(lConverter.Convert(&lThinBayer, &lBgra).GetCode(), LxResult::INVALID_IMAGE_SIZE);
    // The same buffer on both sides: nothing to do for the identity, refused otherwise.
    EXPECT_TRUE(lConverter.Convert(&lMono, &lMono).IsOK());
    // A destination that describes the source's memory would be read while written.
    std::vector<uint8_t> lShared(16 * 16 * 3 * 2);
    LxBuffer lRgb;
    ASSERT_TRUE(lRgb.GetImage()->Attach(lShared.data(), 16, 16, LxPixelRGB8).IsOK());
    LxBuffer lAlias;
    ASSERT_TRUE(lAlias.GetImage()->Attach(lShared.data() + 100, 16, 16, LxPixelMono8).IsOK());
    // The RGB8 image covers bytes 0 to 767 and the Mono8 one bytes 100 to 355 of the same vector.
    // Both are 16 x 16 and the conversion itself is supported, so the overlap is the only reason
    // to refuse.
    EXPECT_EQ(lConverter.Convert(&lRgb, &lAlias, false).GetCode(), LxResult::INVALID_PARAMETER);

    // The query has to answer false for packed and Bayer destinations, for a number that is no
    // pixel type and for the undefined type, without needing a converter object.
    EXPECT_FALSE(LxBufferConverter::IsConversionSupported(LxPixelMono8, LxPixelMono12p));
    EXPECT_FALSE(LxBufferConverter::IsConversionSupported(LxPixelMono8, LxPixelBayerRG8));
    EXPECT_FALSE(LxBufferConverter::IsConversionSupported(0x12345678, LxPixelMono8));
    EXPECT_FALSE(LxBufferConverter::IsConversionSupported(LxPixelMono8, LxPixelUndefined));
}
