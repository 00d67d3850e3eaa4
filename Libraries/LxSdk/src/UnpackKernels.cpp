#include "ConverterKernels.h"

#include <cstring>

// Monochrome samples into Mono16 (value in the top bits).
//
// Packings, pixel i of a line (lines start at a byte boundary):
//  - 16-bit containers (Mono10, 12, 14, 16): little-endian words, the value
//    in the low bits; bits above the depth are ignored;
//  - Mono10Packed, Mono12Packed (GigE Vision): two pixels in three bytes,
//    byte 0 and byte 2 the high 8 bits of pixel 0 and 1, byte 1 their low
//    bits (pixel 0 in the low nibble, pixel 1 in the high nibble; for 10 bits
//    bits 0-1 and 4-5);
//  - Mono10p, Mono12p (PFNC): a little-endian bit stream, pixel i in bits
//    i * n to i * n + n - 1.

namespace LxSdkLib
{

namespace
{

const uint8_t* Line(const SourceImage& aSource, uint32_t aLine)
{
    return aSource.mData + size_t(aLine) * aSource.mPitch;
}

template <uint32_t kBits>
void DecodeContainer(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t*)
{
    constexpr uint32_t kMask = (1u << kBits) - 1;
    const uint8_t* lIn = Line(aSource, aLine);
    for (uint32_t lX = 0; lX < aSource.mWidth; ++lX)
    {
        Store16(aOut + 2 * lX, (Load16(lIn + 2 * lX) & kMask) << (16 - kBits));
    }
}

void DecodeCopy16(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t*)
{
    std::memcpy(aOut, Line(aSource, aLine), size_t(aSource.mWidth) * 2);
}

// Two pixels in three bytes (GigE Vision Packed).
template <uint32_t kBits>
void DecodeGevPacked(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t*)
{
    const uint8_t* lIn = Line(aSource, aLine);
    const uint32_t lPairs = aSource.mWidth / 2;
    for (uint32_t lPair = 0; lPair < lPairs; ++lPair)
    {
        const uint8_t* lP = lIn + 3 * lPair;
        uint32_t lLow0;
        uint32_t lLow1;
        if constexpr (kBits == 12)
        {
            lLow0 = lP[1] & 0x0F;
            lLow1 = lP[1] >> 4;
        }
        else
        {
            lLow0 = lP[1] & 0x03;
            lLow1 = (lP[1] >> 4) & 0x03;
        }
        Store16(aOut + 4 * lPair, (uint32_t(lP[0]) << 8) | (lLow0 << (16 - kBits)));
        Store16(aOut + 4 * lPair + 2, (uint32_t(lP[2]) << 8) | (lLow1 << (16 - kBits)));
    }
    if (aSource.mWidth % 2 != 0)
    {
        // The last pixel of an odd line has its two bytes only.
        const uint8_t* lP = lIn + 3 * lPairs;
        const uint32_t lLow0 = lP[1] & ((1u << (kBits - 8)) - 1);
        Store16(aOut + 4 * lPairs, (uint32_t(lP[0]) << 8) | (lLow0 << (16 - kBits)));
    }
}

// PFNC bit stream, 12 bits: two pixels in three bytes.
void DecodeMono12p(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t*)
{
    const uint8_t* lIn = Line(aSource, aLine);
    const uint32_t lPairs = aSource.mWidth / 2;
    for (uint32_t lPair = 0; lPair < lPairs; ++lPair)
    {
        const uint8_t* lP = lIn + 3 * lPair;
        Store16(aOut + 4 * lPair, (uint32_t(lP[0]) << 4) | (uint32_t(lP[1] & 0x0F) << 12));
        Store16(aOut + 4 * lPair + 2, uint32_t(lP[1] & 0xF0) | (uint32_t(lP[2]) << 8));
    }
    if (aSource.mWidth % 2 != 0)
    {
        const uint8_t* lP = lIn + 3 * lPairs;
        Store16(aOut + 4 * lPairs, (uint32_t(lP[0]) << 4) | (uint32_t(lP[1] & 0x0F) << 12));
    }
}

// PFNC bit stream, 10 bits: four pixels in five bytes.
void DecodeMono10p(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t*)
{
    const uint8_t* lIn = Line(aSource, aLine);
    const uint32_t lWidth = aSource.mWidth;
    const uint32_t lGroups = lWidth / 4;
    for (uint32_t lGroup = 0; lGroup < lGroups; ++lGroup)
    {
        const uint8_t* lP = lIn + 5 * lGroup;
        const uint64_t lBits = uint64_t(lP[0]) | uint64_t(lP[1]) << 8 | uint64_t(lP[2]) << 16 | uint64_t(lP[3]) << 24 |
                uint64_t(lP[4]) << 32;
        for (uint32_t lI = 0; lI < 4; ++lI)
        {
            Store16(aOut + 8 * lGroup + 2 * lI, uint32_t((lBits >> (10 * lI)) & 0x3FF) << 6);
        }
    }
    // Tail: read bit by bit within the line's bytes.
    for (uint32_t lX = lGroups * 4; lX < lWidth; ++lX)
    {
        const uint32_t lBit = lX * 10;
        const uint32_t lByte = lBit / 8;
        const uint32_t lShift = lBit % 8;
        const uint32_t lLastByte = (lBit + 9) / 8;
        uint32_t lWord = lIn[lByte];
        if (lLastByte != lByte)
        {
            lWord |= uint32_t(lIn[lLastByte]) << 8;
        }
        Store16(aOut + 2 * lX, ((lWord >> lShift) & 0x3FF) << 6);
    }
}

} // namespace

DecodeLine FindMonoDecoder(LxPixelType aSource)
{
    switch (aSource)
    {
    case LxPixelMono10: return &DecodeContainer<10>;
    case LxPixelMono12: return &DecodeContainer<12>;
    case LxPixelMono14: return &DecodeContainer<14>;
    case LxPixelMono16: return &DecodeCopy16;
    case LxPixelMono10Packed: return &DecodeGevPacked<10>;
    case LxPixelMono12Packed: return &DecodeGevPacked<12>;
    case LxPixelMono10p: return &DecodeMono10p;
    case LxPixelMono12p: return &DecodeMono12p;
    default: return nullptr;
    }
}

} // namespace LxSdkLib
