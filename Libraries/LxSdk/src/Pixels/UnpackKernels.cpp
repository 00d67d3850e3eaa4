#include "Pixels/ConverterKernels.h"
#include "Pixels/CpuFeatures.h"

#include <cstring>

#if LX_HAVE_SSSE3_KERNELS
#include <tmmintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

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

template <uint32_t kBits>
void DecodeContainer(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t*)
{
    constexpr uint32_t kMask = (1u << kBits) - 1;
    const uint8_t* lIn = aSource.Line(aLine);
    uint32_t lX = 0;
#if defined(__SSE2__)
    const __m128i lMask = _mm_set1_epi16(int16_t(kMask));
    const bool lVector = HasSse2();
    for (; lVector && lX + 8 <= aSource.mWidth; lX += 8)
    {
        const __m128i lV = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lIn + 2 * size_t(lX)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(aOut + 2 * size_t(lX)),
                         _mm_slli_epi16(_mm_and_si128(lV, lMask), 16 - kBits));
    }
#endif
    for (; lX < aSource.mWidth; ++lX)
    {
        Store16(aOut + 2 * lX, (Load16(lIn + 2 * lX) & kMask) << (16 - kBits));
    }
}

void DecodeCopy16(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t*)
{
    std::memcpy(aOut, aSource.Line(aLine), size_t(aSource.mWidth) * 2);
}

// Two pixels in three bytes (GigE Vision Packed).
template <uint32_t kBits>
void DecodeGevPacked(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t*)
{
    const uint8_t* lIn = aSource.Line(aLine);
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
    const uint8_t* lIn = aSource.Line(aLine);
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
    const uint8_t* lIn = aSource.Line(aLine);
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
        // Bit positions in 64 bits: a line's bits may outnumber 32 bits.
        const uint64_t lBit = uint64_t{lX} * 10;
        const size_t lByte = static_cast<size_t>(lBit / 8);
        const uint32_t lShift = static_cast<uint32_t>(lBit % 8);
        const size_t lLastByte = static_cast<size_t>((lBit + 9) / 8);
        uint32_t lWord = lIn[lByte];
        if (lLastByte != lByte)
        {
            lWord |= uint32_t(lIn[lLastByte]) << 8;
        }
        Store16(aOut + 2 * lX, ((lWord >> lShift) & 0x3FF) << 6);
    }
}

#if LX_HAVE_SSSE3_KERNELS
// Eight pixels from every twelve bytes: one shuffle puts the two bytes that
// hold each pixel into its 16-bit lane (bytes 3k, 3k + 1 for the even pixel
// of pair k, bytes 3k + 1, 3k + 2 for the odd one), shifts and masks move
// the bits to the top. kGev selects the GigE Vision layout over the PFNC one.
template <bool kGev>
LX_TARGET_SSSE3 void DecodeTwelveBitSsse3(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t*)
{
    const uint8_t* lIn = aSource.Line(aLine);
    const uint32_t lWidth = aSource.mWidth;
    const uint64_t lLineBytes = (uint64_t{lWidth} * 12 + 7) / 8;
    const __m128i lShuffle = _mm_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11);
    const __m128i lEvenLanes = _mm_set1_epi32(0x0000FFFF);
    const __m128i lOddMask = _mm_set1_epi32(int32_t(0xFFF00000u));
    uint32_t lX = 0;
    // Each round reads 16 bytes and uses 12 of them.
    for (; 3 * (lX / 2) + 16 <= lLineBytes; lX += 8)
    {
        const __m128i lWords =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lIn + 3 * (lX / 2))), lShuffle);
        __m128i lEven;
        if constexpr (kGev)
        {
            // b0 << 8 | (b1 & 0x0F) << 4 from the word b0 | b1 << 8.
            lEven = _mm_or_si128(_mm_slli_epi16(lWords, 8),
                                 _mm_and_si128(_mm_srli_epi16(lWords, 4), _mm_set1_epi16(0x00F0)));
        }
        else
        {
            // (b0 | (b1 & 0x0F) << 8) << 4: the shift drops b1's high nibble.
            lEven = _mm_slli_epi16(lWords, 4);
        }
        // The odd pixel is b2 << 8 | (b1 & 0xF0) in both layouts.
        const __m128i lOut = _mm_or_si128(_mm_and_si128(lEven, lEvenLanes), _mm_and_si128(lWords, lOddMask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(aOut + 2 * size_t(lX)), lOut);
    }
    // The rest of the line, the odd last pixel included, the plain way.
    SourceImage lRest = aSource;
    lRest.mData = aSource.mData + 3 * (lX / 2);
    lRest.mWidth = lWidth - lX;
    if (lRest.mWidth > 0)
    {
        if constexpr (kGev)
        {
            DecodeGevPacked<12>(lRest, aLine, aOut + 2 * size_t(lX), nullptr);
        }
        else
        {
            DecodeMono12p(lRest, aLine, aOut + 2 * size_t(lX), nullptr);
        }
    }
}
#endif

template <bool kGev>
DecodeLine TwelveBit()
{
#if LX_HAVE_SSSE3_KERNELS
    if (HasSsse3())
    {
        return &DecodeTwelveBitSsse3<kGev>;
    }
#endif
    return kGev ? &DecodeGevPacked<12> : &DecodeMono12p;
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
    case LxPixelMono12Packed: return TwelveBit<true>();
    case LxPixelMono10p: return &DecodeMono10p;
    case LxPixelMono12p: return TwelveBit<false>();
    default: return nullptr;
    }
}

} // namespace LxSdkLib
