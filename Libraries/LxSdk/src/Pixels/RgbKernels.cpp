/*
 * Supplies the functions that convert one line of RGB-type pixels, and selects one for a given
 * source and destination type. FindRgbDecoder returns a function pointer, or null for a pair it
 * does not handle, so callers must test it before use. Three-byte sources have a vector version,
 * taken when it is compiled in and the processor supports it; that version hands the last pixels
 * of a line to the plain one. The kernels leave their fourth parameter unused.
 */
#include "Pixels/ConverterKernels.h"
#include "Pixels/CpuFeatures.h"
#include "Pixels/VectorStore.h"

#if LX_HAVE_SSSE3_KERNELS
#include <tmmintrin.h>
#endif

namespace LxSdkLib
{

namespace
{

// Byte offsets of red, green and blue in a three-byte source pixel.
template <bool kBgrSource>
struct ThreeByteOrder
{
    static constexpr uint32_t kRed = kBgrSource ? 2 : 0;
    static constexpr uint32_t kGreen = 1;
    static constexpr uint32_t kBlue = kBgrSource ? 0 : 2;
};

// RGB8 or BGR8 into BGRa8 (kRgbaOut false) or RGBa8, alpha 255.
template <bool kBgrSource, bool kRgbaOut>
void DecodeThreeToFour(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t*)
{
    using Order = ThreeByteOrder<kBgrSource>;
    const uint8_t* lIn = aSource.Line(aLine);
    for (uint32_t lX = 0; lX < aSource.mWidth; ++lX)
    {
        const uint8_t* lP = lIn + 3 * size_t(lX);
        uint8_t* lQ = aOut + 4 * size_t(lX);
        // The RGB8 pixel 10, 20, 30 becomes 30, 20, 10, 255 as BGRa8, and 10, 20, 30, 255 as
        // RGBa8.
        lQ[0] = kRgbaOut ? lP[Order::kRed] : lP[Order::kBlue];
        lQ[1] = lP[Order::kGreen];
        lQ[2] = kRgbaOut ? lP[Order::kBlue] : lP[Order::kRed];
        lQ[3] = 255;
    }
}

#if LX_HAVE_SSSE3_KERNELS
// Sixteen pixels per round: three loads, four shuffles, four stores.
// Returns the first pixel not done.
template <bool kBgrSource, bool kRgbaOut, bool kStream>
LX_TARGET_SSSE3 uint32_t ThreeToFourVector(const uint8_t* aIn, uint8_t* aOut, uint32_t aWidth)
{
    using Order = ThreeByteOrder<kBgrSource>;
    constexpr char kFirst = char(kRgbaOut ? Order::kRed : Order::kBlue);
    constexpr char kThird = char(kRgbaOut ? Order::kBlue : Order::kRed);
    constexpr char kGreen = char(Order::kGreen);
    // Each group of four indices picks one pixel from three source bytes; RGB8 to BGRa8 starts 2,
    // 1, 0, then 5, 4, 3. An index with its high bit set writes zero, which leaves the fourth byte
    // free for the alpha to be ORed in.
    const __m128i lShuffle = _mm_setr_epi8(kFirst, kGreen, kThird, char(0x80), char(3 + kFirst), char(3 + kGreen),
                                           char(3 + kThird), char(0x80), char(6 + kFirst), char(6 + kGreen),
                                           char(6 + kThird), char(0x80), char(9 + kFirst), char(9 + kGreen),
                                           char(9 + kThird), char(0x80));
    const __m128i lAlpha = _mm_set1_epi32(int32_t(0xFF000000u));
    uint32_t lX = 0;
    // Sixteen pixels are exactly 48 bytes, so the three loads never read past the line. A width of
    // 100 stops at 96.
    for (; lX + 16 <= aWidth; lX += 16)
    {
        const __m128i* lP = reinterpret_cast<const __m128i*>(aIn + 3 * size_t(lX));
        const __m128i lA = _mm_loadu_si128(lP);
        const __m128i lB = _mm_loadu_si128(lP + 1);
        const __m128i lC = _mm_loadu_si128(lP + 2);
        uint8_t* lQ = aOut + 4 * size_t(lX);
        // Each shuffle uses the low 12 bytes of its register, so the source has to be shifted
        // until the next four pixels start at byte 0. This one covers bytes 0 to 11.
        StoreVector<kStream>(lQ, _mm_or_si128(_mm_shuffle_epi8(lA, lShuffle), lAlpha));
        // Pixels 4 to 7 are bytes 12 to 23, which straddle the first two loads: four bytes from lA
        // and eight from lB.
        StoreVector<kStream>(lQ + 16, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(lB, lA, 12), lShuffle), lAlpha));
        // Pixels 8 to 11 are bytes 24 to 35, made of the last eight bytes of lB and the first four
        // of lC.
        StoreVector<kStream>(lQ + 32, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(lC, lB, 8), lShuffle), lAlpha));
        // Pixels 12 to 15 are bytes 36 to 47, all within lC, so a plain shift by four is enough.
        StoreVector<kStream>(lQ + 48, _mm_or_si128(_mm_shuffle_epi8(_mm_srli_si128(lC, 4), lShuffle), lAlpha));
    }
    return lX;
}

template <bool kBgrSource, bool kRgbaOut>
LX_TARGET_SSSE3 void DecodeThreeToFourSsse3(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t*)
{
    const uint8_t* lIn = aSource.Line(aLine);
    uint32_t lX;
    // Decided once per line: the stores advance by 16 bytes, so the alignment of aOut modulo 16
    // holds for each of them.
    if (IsStreamable(aOut))
    {
        lX = ThreeToFourVector<kBgrSource, kRgbaOut, true>(lIn, aOut, aSource.mWidth);
        EndStreaming();
    }
    else
    {
        lX = ThreeToFourVector<kBgrSource, kRgbaOut, false>(lIn, aOut, aSource.mWidth);
    }
    // The rest of the line the plain way.
    SourceImage lRest = aSource;
    lRest.mData = lIn + 3 * size_t(lX);
    lRest.mWidth = aSource.mWidth - lX;
    DecodeThreeToFour<kBgrSource, kRgbaOut>(lRest, 0, aOut + 4 * size_t(lX), nullptr);
}
#endif

template <bool kBgrSource, bool kRgbaOut>
DecodeLine ThreeToFour()
{
#if LX_HAVE_SSSE3_KERNELS
    // The check at run time is needed because executing SSSE3 instructions on a processor without
    // them would fault.
    if (HasSsse3())
    {
        return &DecodeThreeToFourSsse3<kBgrSource, kRgbaOut>;
    }
#endif
    return &DecodeThreeToFour<kBgrSource, kRgbaOut>;
}

// RGBa8 into BGRa8: red and blue change places, alpha stays.
void DecodeSwapRedBlue(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t*)
{
    const uint8_t* lIn = aSource.Line(aLine);
    for (uint32_t lX = 0; lX < aSource.mWidth; ++lX)
    {
        const uint8_t* lP = lIn + 4 * size_t(lX);
        uint8_t* lQ = aOut + 4 * size_t(lX);
        // Output byte 0 is written before input byte 0 is read, so the line cannot be converted in
        // place.
        lQ[0] = lP[2];
        lQ[1] = lP[1];
        lQ[2] = lP[0];
        lQ[3] = lP[3];
    }
}

// RGB10 and RGB12 (16-bit containers) into RGB16.
template <uint32_t kBits>
void DecodeRgbContainer(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t*)
{
    // Bits above the sample are masked off, then the sample moves to the top of the 16-bit word.
    // For 10 bits, 1023 becomes 65472, so full scale stays slightly below 65535.
    constexpr uint32_t kMask = (1u << kBits) - 1;
    const uint8_t* lIn = aSource.Line(aLine);
    const uint32_t lCount = aSource.mWidth * 3;
    for (uint32_t lI = 0; lI < lCount; ++lI)
    {
        Store16(aOut + 2 * size_t(lI), (Load16(lIn + 2 * size_t(lI)) & kMask) << (16 - kBits));
    }
}

} // namespace

DecodeLine FindRgbDecoder(LxPixelType aSource, LxPixelType aDestination)
{
    const bool lRgbaOut = aDestination == LxPixelRGBa8;
    if (!lRgbaOut && aDestination != LxPixelBGRa8 && aDestination != LxPixelRGB16)
    {
        return nullptr;
    }
    switch (aSource)
    {
    case LxPixelRGB8:
        // Without this exit, RGB16 would fall into the lRgbaOut false branch and get the BGRa8
        // kernel.
        if (aDestination == LxPixelRGB16) return nullptr;
        return lRgbaOut ? ThreeToFour<false, true>() : ThreeToFour<false, false>();
    case LxPixelBGR8:
        if (aDestination == LxPixelRGB16) return nullptr;
        return lRgbaOut ? ThreeToFour<true, true>() : ThreeToFour<true, false>();
    case LxPixelRGBa8:
        return aDestination == LxPixelBGRa8 ? &DecodeSwapRedBlue : nullptr;
    case LxPixelRGB10:
        return aDestination == LxPixelRGB16 ? &DecodeRgbContainer<10> : nullptr;
    case LxPixelRGB12:
        return aDestination == LxPixelRGB16 ? &DecodeRgbContainer<12> : nullptr;
    default:
        return nullptr;
    }
}

} // namespace LxSdkLib
