#include "Pixels/ConverterKernels.h"
#include "Pixels/CpuFeatures.h"
#include "Pixels/VectorStore.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// BT.601, studio range: Y 16..235, Cb and Cr 16..240 around 128.
//
// Into RGB: with C = Y - 16, D = Cb - 128, E = Cr - 128,
//   R = 1.164383 C + 1.596027 E
//   G = 1.164383 C - 0.391762 D - 0.812968 E
//   B = 1.164383 C + 2.017232 D
// computed in 16-bit fixed point with five fraction bits: every product is
// (x * 128 * k) >> 16 with k the coefficient times 16384 (the high half of
// a signed 16-bit multiplication, which the vector and the plain kernels
// compute alike), the sum is rounded and clamped to 0..255. The result is
// within 1 of the exact value.
//
// From RGB (8 bits):
//   Y  = ((66 R + 129 G + 25 B + 128) >> 8) + 16
//   Cb = ((-38 R - 74 G + 112 B + 128) >> 8) + 128
//   Cr = ((112 R - 94 G - 18 B + 128) >> 8) + 128
// with the chroma of a pixel pair taken from the sums of its two pixels.
//
// An odd width leaves the last pixel with its Y and Cb only; it takes the
// Cr of the pair before it (128 in a one-pixel line).

namespace LxSdkLib
{

namespace
{

constexpr int32_t kLuma = 19077;     // 1.164383 * 16384
constexpr int32_t kRedCr = 26149;    // 1.596027 * 16384
constexpr int32_t kGreenCb = -6419;  // -0.391762 * 16384
constexpr int32_t kGreenCr = -13320; // -0.812968 * 16384
constexpr int32_t kBlueCb = 16666;   // (2.017232 - 1) * 16384; the 1 is added as D * 32

inline int32_t MulHigh(int32_t aA, int32_t aB)
{
    return (aA * aB) >> 16;
}

inline uint8_t Clamp5(int32_t aFixed)
{
    const int32_t lValue = (aFixed + 16) >> 5;
    return uint8_t(lValue < 0 ? 0 : (lValue > 255 ? 255 : lValue));
}

inline void YCbCrToRgb(int aY, int aCb, int aCr, uint8_t& aR, uint8_t& aG, uint8_t& aB)
{
    const int32_t lD = aCb - 128;
    const int32_t lE = aCr - 128;
    const int32_t lYY = MulHigh((aY - 16) * 128, kLuma);
    aR = Clamp5(lYY + MulHigh(lE * 128, kRedCr));
    aG = Clamp5(lYY + MulHigh(lD * 128, kGreenCb) + MulHigh(lE * 128, kGreenCr));
    aB = Clamp5(lYY + MulHigh(lD * 128, kBlueCb) + lD * 32);
}

// Byte offsets of Y0, Cb, Y1 and Cr in a four-byte pixel pair.
template <bool kCbFirst>
struct PairOrder
{
    static constexpr uint32_t kY0 = kCbFirst ? 1 : 0;
    static constexpr uint32_t kCb = kCbFirst ? 0 : 1;
    static constexpr uint32_t kY1 = kCbFirst ? 3 : 2;
    static constexpr uint32_t kCr = kCbFirst ? 2 : 3;
};

template <bool kRgbaOut>
inline void Put(uint8_t* aOut, uint8_t aR, uint8_t aG, uint8_t aB)
{
    aOut[0] = kRgbaOut ? aR : aB;
    aOut[1] = aG;
    aOut[2] = kRgbaOut ? aB : aR;
    aOut[3] = 255;
}

#if defined(__SSE2__)
// Eight pixels (four pairs) from 16 bytes.
template <bool kCbFirst, bool kRgbaOut, bool kStream>
inline void Convert8(const uint8_t* aIn, uint8_t* aOut)
{
    const __m128i lIn = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aIn));
    const __m128i lLowBytes = _mm_and_si128(lIn, _mm_set1_epi16(0x00FF));
    const __m128i lHighBytes = _mm_srli_epi16(lIn, 8);
    const __m128i lY = kCbFirst ? lHighBytes : lLowBytes;
    const __m128i lChroma = kCbFirst ? lLowBytes : lHighBytes; // Cb, Cr, Cb, Cr, ...
    const __m128i lCb = _mm_and_si128(lChroma, _mm_set1_epi32(0x0000FFFF));
    const __m128i lCr = _mm_srli_epi32(lChroma, 16);
    const __m128i lBias = _mm_set1_epi16(128);
    const __m128i lD = _mm_sub_epi16(_mm_or_si128(lCb, _mm_slli_epi32(lCb, 16)), lBias);
    const __m128i lE = _mm_sub_epi16(_mm_or_si128(lCr, _mm_slli_epi32(lCr, 16)), lBias);
    const __m128i lC128 = _mm_slli_epi16(_mm_sub_epi16(lY, _mm_set1_epi16(16)), 7);
    const __m128i lD128 = _mm_slli_epi16(lD, 7);
    const __m128i lE128 = _mm_slli_epi16(lE, 7);
    const __m128i lYY = _mm_mulhi_epi16(lC128, _mm_set1_epi16(kLuma));
    const __m128i lRound = _mm_set1_epi16(16);
    const __m128i lR = _mm_add_epi16(lYY, _mm_mulhi_epi16(lE128, _mm_set1_epi16(kRedCr)));
    const __m128i lG = _mm_add_epi16(_mm_add_epi16(lYY, _mm_mulhi_epi16(lD128, _mm_set1_epi16(kGreenCb))),
                                     _mm_mulhi_epi16(lE128, _mm_set1_epi16(kGreenCr)));
    const __m128i lB = _mm_add_epi16(_mm_add_epi16(lYY, _mm_mulhi_epi16(lD128, _mm_set1_epi16(kBlueCb))),
                                     _mm_slli_epi16(lD, 5));
    const __m128i lR8 = _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(lR, lRound), 5), _mm_setzero_si128());
    const __m128i lG8 = _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(lG, lRound), 5), _mm_setzero_si128());
    const __m128i lB8 = _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(lB, lRound), 5), _mm_setzero_si128());
    const __m128i lFirst = kRgbaOut ? lR8 : lB8;
    const __m128i lThird = kRgbaOut ? lB8 : lR8;
    const __m128i lFG = _mm_unpacklo_epi8(lFirst, lG8);
    const __m128i lTA = _mm_unpacklo_epi8(lThird, _mm_set1_epi8(-1));
    StoreVector<kStream>(aOut, _mm_unpacklo_epi16(lFG, lTA));
    StoreVector<kStream>(aOut + 16, _mm_unpackhi_epi16(lFG, lTA));
}

// Pixel pairs in groups of four; returns the first pair not done.
template <bool kCbFirst, bool kRgbaOut, bool kStream>
uint32_t ConvertPairs(const uint8_t* aIn, uint8_t* aOut, uint32_t aPairs)
{
    uint32_t lPair = 0;
    for (; lPair + 4 <= aPairs; lPair += 4)
    {
        Convert8<kCbFirst, kRgbaOut, kStream>(aIn + 4 * size_t(lPair), aOut + 8 * size_t(lPair));
    }
    return lPair;
}
#endif

template <bool kCbFirst, bool kRgbaOut>
void DecodeYCbCr(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t*)
{
    using Order = PairOrder<kCbFirst>;
    const uint8_t* lIn = aSource.Line(aLine);
    const uint32_t lWidth = aSource.mWidth;
    const uint32_t lPairs = lWidth / 2;
    uint32_t lPair = 0;
#if defined(__SSE2__)
    if (HasSse2())
    {
        if (IsStreamable(aOut))
        {
            lPair = ConvertPairs<kCbFirst, kRgbaOut, true>(lIn, aOut, lPairs);
            EndStreaming();
        }
        else
        {
            lPair = ConvertPairs<kCbFirst, kRgbaOut, false>(lIn, aOut, lPairs);
        }
    }
#endif
    uint8_t lR, lG, lB;
    for (; lPair < lPairs; ++lPair)
    {
        const uint8_t* lP = lIn + 4 * size_t(lPair);
        YCbCrToRgb(lP[Order::kY0], lP[Order::kCb], lP[Order::kCr], lR, lG, lB);
        Put<kRgbaOut>(aOut + 8 * size_t(lPair), lR, lG, lB);
        YCbCrToRgb(lP[Order::kY1], lP[Order::kCb], lP[Order::kCr], lR, lG, lB);
        Put<kRgbaOut>(aOut + 8 * size_t(lPair) + 4, lR, lG, lB);
    }
    if (lWidth % 2 != 0)
    {
        const uint8_t* lP = lIn + 4 * size_t(lPairs);
        const int lCr = lPairs > 0 ? lP[int(Order::kCr) - 4] : 128;
        YCbCrToRgb(lP[Order::kY0], lP[Order::kCb], lCr, lR, lG, lB);
        Put<kRgbaOut>(aOut + 8 * size_t(lPairs), lR, lG, lB);
    }
}

// Between the 4:2:2 layouts only bytes move: a copy within a layout, a swap
// of each byte pair between the two.
void CopyPairs(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t*)
{
    std::memcpy(aOut, aSource.Line(aLine), size_t(aSource.mWidth) * 2);
}

void SwapPairs(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t*)
{
    const uint8_t* lIn = aSource.Line(aLine);
    for (uint32_t lX = 0; lX < aSource.mWidth; ++lX)
    {
        aOut[2 * lX] = lIn[2 * lX + 1];
        aOut[2 * lX + 1] = lIn[2 * lX];
    }
}

bool IsCbFirst(LxPixelType aType)
{
    return aType == LxPixelYCbCr422_8_CbYCrY || aType == LxPixelYUV422_8_UYVY;
}

bool IsYCbCr(LxPixelType aType)
{
    return aType == LxPixelYCbCr422_8 || aType == LxPixelYUV422_8 || IsCbFirst(aType);
}

} // namespace

uint8_t RgbToY(uint32_t aR, uint32_t aG, uint32_t aB)
{
    return uint8_t(((66 * aR + 129 * aG + 25 * aB + 128) >> 8) + 16);
}

void RgbSumToCbCr(int32_t aR, int32_t aG, int32_t aB, uint32_t aCount, uint8_t& aCb, uint8_t& aCr)
{
    const uint32_t lShift = 7 + aCount;
    const int32_t lRound = 128 << (aCount - 1);
    aCb = uint8_t(((-38 * aR - 74 * aG + 112 * aB + lRound) >> lShift) + 128);
    aCr = uint8_t(((112 * aR - 94 * aG - 18 * aB + lRound) >> lShift) + 128);
}

void PackYCbCr420Line(const uint8_t* aY, const uint8_t* aCb, const uint8_t* aCr, uint8_t* aOut, uint32_t aWidth)
{
    uint32_t lX = 0;
#if defined(__SSE2__)
    const bool lVector = HasSse2();
    for (; lVector && lX + 32 <= aWidth; lX += 32)
    {
        const __m128i lY0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aY + lX));
        const __m128i lY1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aY + lX + 16));
        const __m128i lCb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aCb + lX / 2));
        const __m128i lCr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aCr + lX / 2));
        const __m128i lC0 = _mm_unpacklo_epi8(lCb, lCr);
        const __m128i lC1 = _mm_unpackhi_epi8(lCb, lCr);
        __m128i* lOut = reinterpret_cast<__m128i*>(aOut + lX * 2);
        _mm_storeu_si128(lOut, _mm_unpacklo_epi8(lY0, lC0));
        _mm_storeu_si128(lOut + 1, _mm_unpackhi_epi8(lY0, lC0));
        _mm_storeu_si128(lOut + 2, _mm_unpacklo_epi8(lY1, lC1));
        _mm_storeu_si128(lOut + 3, _mm_unpackhi_epi8(lY1, lC1));
    }
#endif
    for (; lX + 1 < aWidth; lX += 2)
    {
        aOut[lX * 2] = aY[lX];
        aOut[lX * 2 + 1] = aCb[lX / 2];
        aOut[lX * 2 + 2] = aY[lX + 1];
        aOut[lX * 2 + 3] = aCr[lX / 2];
    }
    if (lX < aWidth)
    {
        aOut[lX * 2] = aY[lX];
        aOut[lX * 2 + 1] = aCb[lX / 2];
        aOut[lX * 2 + 2] = aY[lX];
        aOut[lX * 2 + 3] = aCr[lX / 2];
    }
}

DecodeLine FindYCbCrDecoder(LxPixelType aSource, LxPixelType aDestination)
{
    if (IsYCbCr(aSource) && IsYCbCr(aDestination))
    {
        return IsCbFirst(aSource) == IsCbFirst(aDestination) ? &CopyPairs : &SwapPairs;
    }
    const bool lRgbaOut = aDestination == LxPixelRGBa8;
    if (!lRgbaOut && aDestination != LxPixelBGRa8)
    {
        return nullptr;
    }
    switch (aSource)
    {
    case LxPixelYCbCr422_8:
    case LxPixelYUV422_8:
        return lRgbaOut ? &DecodeYCbCr<false, true> : &DecodeYCbCr<false, false>;
    case LxPixelYCbCr422_8_CbYCrY:
    case LxPixelYUV422_8_UYVY:
        return lRgbaOut ? &DecodeYCbCr<true, true> : &DecodeYCbCr<true, false>;
    default:
        return nullptr;
    }
}

} // namespace LxSdkLib
