#include "Pixels/ConverterKernels.h"
#include "Pixels/CpuFeatures.h"

#if LX_HAVE_AVX2_KERNELS
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bilinear demosaicing. At a red or blue site the missing green is the mean
// of the four direct neighbours and the missing opposite colour the mean of
// the four diagonal ones; at a green site the row's own colour is the mean
// of the left and right neighbours and the other colour the mean of the
// neighbours above and below. Lines and columns outside the image are
// mirrored (column -1 is column 1, line -1 is line 1), which keeps every
// neighbour at its colour. Images need at least two lines and two columns.

namespace LxSdkLib
{

namespace
{

struct BayerPattern
{
    uint32_t mRedRow;         // parity of the lines that carry red
    uint32_t mRedColumn;      // parity of the red columns on those lines
    LxPixelType mRawType;     // the mono pixel type of the same packing
    uint32_t mBits;
};

bool FindPattern(LxPixelType aType, BayerPattern& aPattern)
{
    // Orders by the colours of the first two pixels of the first line.
    enum Order { GR, RG, GB, BG };
    struct Entry
    {
        LxPixelType mType;
        Order mOrder;
        LxPixelType mRawType;
        uint32_t mBits;
    };
    static constexpr Entry kEntries[] = {
        {LxPixelBayerGR8, GR, LxPixelMono8, 8},         {LxPixelBayerRG8, RG, LxPixelMono8, 8},
        {LxPixelBayerGB8, GB, LxPixelMono8, 8},         {LxPixelBayerBG8, BG, LxPixelMono8, 8},
        {LxPixelBayerGR10, GR, LxPixelMono10, 10},      {LxPixelBayerRG10, RG, LxPixelMono10, 10},
        {LxPixelBayerGB10, GB, LxPixelMono10, 10},      {LxPixelBayerBG10, BG, LxPixelMono10, 10},
        {LxPixelBayerGR12, GR, LxPixelMono12, 12},      {LxPixelBayerRG12, RG, LxPixelMono12, 12},
        {LxPixelBayerGB12, GB, LxPixelMono12, 12},      {LxPixelBayerBG12, BG, LxPixelMono12, 12},
        {LxPixelBayerGR16, GR, LxPixelMono16, 16},      {LxPixelBayerRG16, RG, LxPixelMono16, 16},
        {LxPixelBayerGB16, GB, LxPixelMono16, 16},      {LxPixelBayerBG16, BG, LxPixelMono16, 16},
        {LxPixelBayerGR10Packed, GR, LxPixelMono10Packed, 10}, {LxPixelBayerRG10Packed, RG, LxPixelMono10Packed, 10},
        {LxPixelBayerGB10Packed, GB, LxPixelMono10Packed, 10}, {LxPixelBayerBG10Packed, BG, LxPixelMono10Packed, 10},
        {LxPixelBayerGR12Packed, GR, LxPixelMono12Packed, 12}, {LxPixelBayerRG12Packed, RG, LxPixelMono12Packed, 12},
        {LxPixelBayerGB12Packed, GB, LxPixelMono12Packed, 12}, {LxPixelBayerBG12Packed, BG, LxPixelMono12Packed, 12},
        {LxPixelBayerGR10p, GR, LxPixelMono10p, 10},    {LxPixelBayerRG10p, RG, LxPixelMono10p, 10},
        {LxPixelBayerGB10p, GB, LxPixelMono10p, 10},    {LxPixelBayerBG10p, BG, LxPixelMono10p, 10},
        {LxPixelBayerGR12p, GR, LxPixelMono12p, 12},    {LxPixelBayerRG12p, RG, LxPixelMono12p, 12},
        {LxPixelBayerGB12p, GB, LxPixelMono12p, 12},    {LxPixelBayerBG12p, BG, LxPixelMono12p, 12},
    };
    for (const Entry& lEntry : kEntries)
    {
        if (lEntry.mType == aType)
        {
            // RG: red at (0, 0); GR: (1, 0); GB: (0, 1); BG: (1, 1).
            aPattern.mRedRow = (lEntry.mOrder == GB || lEntry.mOrder == BG) ? 1 : 0;
            aPattern.mRedColumn = (lEntry.mOrder == GR || lEntry.mOrder == BG) ? 1 : 0;
            aPattern.mRawType = lEntry.mRawType;
            aPattern.mBits = lEntry.mBits;
            return true;
        }
    }
    return false;
}

// What one line needs to know: its neighbours and where its colours sit.
struct BayerRow
{
    uint32_t mUp;
    uint32_t mDown;
    bool mRedRow;            // the line carries red (else blue) besides green
    uint32_t mNonGreenParity; // parity of the columns of that colour
};

BayerRow MakeRow(const BayerPattern& aPattern, uint32_t aLine, uint32_t aHeight)
{
    BayerRow lRow;
    lRow.mUp = aLine == 0 ? 1 : aLine - 1;
    lRow.mDown = aLine + 1 == aHeight ? aHeight - 2 : aLine + 1;
    lRow.mRedRow = (aLine & 1) == aPattern.mRedRow;
    lRow.mNonGreenParity = lRow.mRedRow ? aPattern.mRedColumn : 1 - aPattern.mRedColumn;
    return lRow;
}

// Demosaics columns [aFrom, aTo) of one line. aGet(line, x) reads a sample
// (values in the top bits, aShift low bits zero); aEmit(x, r, g, b) writes.
template <typename Get, typename Emit>
inline void DemosaicRange(const Get& aGet, const BayerRow& aRow, uint32_t aWidth, uint32_t aFrom, uint32_t aTo,
                          uint32_t aShift, const Emit& aEmit)
{
    const uint32_t lHalf = 1u << aShift;
    for (uint32_t lX = aFrom; lX < aTo; ++lX)
    {
        const uint32_t lLeft = lX == 0 ? 1 : lX - 1;
        const uint32_t lRight = lX + 1 == aWidth ? aWidth - 2 : lX + 1;
        const uint32_t lCentre = aGet(1, lX);
        uint32_t lOwn;
        uint32_t lGreen;
        uint32_t lOther;
        if ((lX & 1) == aRow.mNonGreenParity)
        {
            lOwn = lCentre;
            lGreen = ((aGet(1, lLeft) + aGet(1, lRight) + aGet(0, lX) + aGet(2, lX) + 2 * lHalf) >> (aShift + 2))
                     << aShift;
            lOther = ((aGet(0, lLeft) + aGet(0, lRight) + aGet(2, lLeft) + aGet(2, lRight) + 2 * lHalf) >>
                      (aShift + 2))
                     << aShift;
        }
        else
        {
            lOwn = ((aGet(1, lLeft) + aGet(1, lRight) + lHalf) >> (aShift + 1)) << aShift;
            lOther = ((aGet(0, lX) + aGet(2, lX) + lHalf) >> (aShift + 1)) << aShift;
            lGreen = lCentre;
        }
        if (aRow.mRedRow)
        {
            aEmit(lX, lOwn, lGreen, lOther);
        }
        else
        {
            aEmit(lX, lOther, lGreen, lOwn);
        }
    }
}

#if defined(__SSE2__)
inline __m128i LoadU(const uint8_t* aP)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(aP));
}

// The bytes at even (kOdd false) or odd columns as 16-bit values.
template <bool kOdd>
inline __m128i Half(__m128i aV)
{
    return kOdd ? _mm_srli_epi16(aV, 8) : _mm_and_si128(aV, _mm_set1_epi16(0x00FF));
}

// (a + b + c + d + 2) >> 2 of the bytes of one column parity, in 16-bit lanes.
template <bool kOdd>
inline __m128i Mean4(__m128i aA, __m128i aB, __m128i aC, __m128i aD)
{
    const __m128i lSum = _mm_add_epi16(_mm_add_epi16(Half<kOdd>(aA), Half<kOdd>(aB)),
                                       _mm_add_epi16(Half<kOdd>(aC), Half<kOdd>(aD)));
    return _mm_srli_epi16(_mm_add_epi16(lSum, _mm_set1_epi16(2)), 2);
}

// Puts 16-bit values (below 256) back at their byte parity and takes the
// other parity's bytes from aRest.
template <bool kOdd>
inline __m128i Merge(__m128i aHalf, __m128i aRest)
{
    return kOdd ? _mm_or_si128(_mm_slli_epi16(aHalf, 8), _mm_and_si128(aRest, _mm_set1_epi16(0x00FF)))
                : _mm_or_si128(aHalf, _mm_and_si128(aRest, _mm_set1_epi16(int16_t(0xFF00))));
}

// Sixteen pixels from column aX on; reads columns aX - 1 to aX + 16. The
// red or blue sites are the lanes of parity kOdd (lane 0 is column aX), so
// only those lanes need the four-sample means. Writes four bytes per pixel:
// aFirst, green, aThird, 255 where aFirst is blue for BGRa and red for RGBa.
template <bool kOdd>
inline void Demosaic16(const uint8_t* aUp, const uint8_t* aCur, const uint8_t* aDown, uint32_t aX, bool aOwnFirst,
                       uint8_t* aOut)
{
    const __m128i lC = LoadU(aCur + aX);
    const __m128i lL = LoadU(aCur + aX - 1);
    const __m128i lR = LoadU(aCur + aX + 1);
    const __m128i lU = LoadU(aUp + aX);
    const __m128i lD = LoadU(aDown + aX);
    const __m128i lCross = Mean4<kOdd>(lL, lR, lU, lD);
    const __m128i lDiagonal =
        Mean4<kOdd>(LoadU(aUp + aX - 1), LoadU(aUp + aX + 1), LoadU(aDown + aX - 1), LoadU(aDown + aX + 1));
    // At the red or blue sites: own colour = centre, green = cross, other =
    // diagonal; at the green sites: own = left/right, green = centre, other =
    // up/down.
    const __m128i lOwn = Merge<kOdd>(Half<kOdd>(lC), _mm_avg_epu8(lL, lR));
    const __m128i lGreen = Merge<kOdd>(lCross, lC);
    const __m128i lOther = Merge<kOdd>(lDiagonal, _mm_avg_epu8(lU, lD));
    const __m128i lFirst = aOwnFirst ? lOwn : lOther;
    const __m128i lThird = aOwnFirst ? lOther : lOwn;
    const __m128i lAlpha = _mm_set1_epi8(-1);
    const __m128i lFG0 = _mm_unpacklo_epi8(lFirst, lGreen);
    const __m128i lFG1 = _mm_unpackhi_epi8(lFirst, lGreen);
    const __m128i lTA0 = _mm_unpacklo_epi8(lThird, lAlpha);
    const __m128i lTA1 = _mm_unpackhi_epi8(lThird, lAlpha);
    __m128i* lOut = reinterpret_cast<__m128i*>(aOut + 4 * size_t(aX));
    _mm_storeu_si128(lOut, _mm_unpacklo_epi16(lFG0, lTA0));
    _mm_storeu_si128(lOut + 1, _mm_unpackhi_epi16(lFG0, lTA0));
    _mm_storeu_si128(lOut + 2, _mm_unpacklo_epi16(lFG1, lTA1));
    _mm_storeu_si128(lOut + 3, _mm_unpackhi_epi16(lFG1, lTA1));
}

#if LX_HAVE_AVX2_KERNELS
// The same as Demosaic16 for 32 pixels with AVX2. Every step works within
// the two 16-byte halves of a register, which hold columns aX to aX + 15
// and aX + 16 to aX + 31; only the final stores put the halves' pixels in
// order.
template <bool kOdd>
LX_TARGET_AVX2 inline __m256i Half32(__m256i aV)
{
    return kOdd ? _mm256_srli_epi16(aV, 8) : _mm256_and_si256(aV, _mm256_set1_epi16(0x00FF));
}

template <bool kOdd>
LX_TARGET_AVX2 inline __m256i Mean4x32(__m256i aA, __m256i aB, __m256i aC, __m256i aD)
{
    const __m256i lSum = _mm256_add_epi16(_mm256_add_epi16(Half32<kOdd>(aA), Half32<kOdd>(aB)),
                                          _mm256_add_epi16(Half32<kOdd>(aC), Half32<kOdd>(aD)));
    return _mm256_srli_epi16(_mm256_add_epi16(lSum, _mm256_set1_epi16(2)), 2);
}

template <bool kOdd>
LX_TARGET_AVX2 inline __m256i Merge32(__m256i aHalf, __m256i aRest)
{
    return kOdd ? _mm256_or_si256(_mm256_slli_epi16(aHalf, 8), _mm256_and_si256(aRest, _mm256_set1_epi16(0x00FF)))
                : _mm256_or_si256(aHalf, _mm256_and_si256(aRest, _mm256_set1_epi16(int16_t(0xFF00))));
}

LX_TARGET_AVX2 inline __m256i Load32(const uint8_t* aP)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(aP));
}

template <bool kOdd>
LX_TARGET_AVX2 inline void Demosaic32(const uint8_t* aUp, const uint8_t* aCur, const uint8_t* aDown, uint32_t aX,
                                      bool aOwnFirst, uint8_t* aOut)
{
    const __m256i lC = Load32(aCur + aX);
    const __m256i lL = Load32(aCur + aX - 1);
    const __m256i lR = Load32(aCur + aX + 1);
    const __m256i lU = Load32(aUp + aX);
    const __m256i lD = Load32(aDown + aX);
    const __m256i lCross = Mean4x32<kOdd>(lL, lR, lU, lD);
    const __m256i lDiagonal =
        Mean4x32<kOdd>(Load32(aUp + aX - 1), Load32(aUp + aX + 1), Load32(aDown + aX - 1), Load32(aDown + aX + 1));
    const __m256i lOwn = Merge32<kOdd>(Half32<kOdd>(lC), _mm256_avg_epu8(lL, lR));
    const __m256i lGreen = Merge32<kOdd>(lCross, lC);
    const __m256i lOther = Merge32<kOdd>(lDiagonal, _mm256_avg_epu8(lU, lD));
    const __m256i lFirst = aOwnFirst ? lOwn : lOther;
    const __m256i lThird = aOwnFirst ? lOther : lOwn;
    const __m256i lAlpha = _mm256_set1_epi8(-1);
    const __m256i lFG0 = _mm256_unpacklo_epi8(lFirst, lGreen); // pixels 0-7 | 16-23
    const __m256i lFG1 = _mm256_unpackhi_epi8(lFirst, lGreen); // pixels 8-15 | 24-31
    const __m256i lTA0 = _mm256_unpacklo_epi8(lThird, lAlpha);
    const __m256i lTA1 = _mm256_unpackhi_epi8(lThird, lAlpha);
    const __m256i lP0 = _mm256_unpacklo_epi16(lFG0, lTA0); // pixels 0-3 | 16-19
    const __m256i lP1 = _mm256_unpackhi_epi16(lFG0, lTA0); // pixels 4-7 | 20-23
    const __m256i lP2 = _mm256_unpacklo_epi16(lFG1, lTA1); // pixels 8-11 | 24-27
    const __m256i lP3 = _mm256_unpackhi_epi16(lFG1, lTA1); // pixels 12-15 | 28-31
    __m256i* lOut = reinterpret_cast<__m256i*>(aOut + 4 * size_t(aX));
    _mm256_storeu_si256(lOut, _mm256_permute2x128_si256(lP0, lP1, 0x20));
    _mm256_storeu_si256(lOut + 1, _mm256_permute2x128_si256(lP2, lP3, 0x20));
    _mm256_storeu_si256(lOut + 2, _mm256_permute2x128_si256(lP0, lP1, 0x31));
    _mm256_storeu_si256(lOut + 3, _mm256_permute2x128_si256(lP2, lP3, 0x31));
}

// Columns from 1 in groups of 32; returns the first column not done.
LX_TARGET_AVX2 uint32_t DemosaicInteriorAvx2(const uint8_t* const aLines[3], uint32_t aWidth,
                                             uint32_t aNonGreenParity, bool aOwnFirst, uint8_t* aOut)
{
    uint32_t lX = 1;
    if (aNonGreenParity == 0)
    {
        for (; lX + 33 <= aWidth; lX += 32)
        {
            Demosaic32<true>(aLines[0], aLines[1], aLines[2], lX, aOwnFirst, aOut);
        }
    }
    else
    {
        for (; lX + 33 <= aWidth; lX += 32)
        {
            Demosaic32<false>(aLines[0], aLines[1], aLines[2], lX, aOwnFirst, aOut);
        }
    }
    return lX;
}
#endif

// Columns 1 up to the last full group of sixteen that leaves the last
// column out; returns the first column not done.
uint32_t DemosaicInterior(const uint8_t* const aLines[3], uint32_t aWidth, uint32_t aNonGreenParity, bool aOwnFirst,
                          uint8_t* aOut)
{
    uint32_t lX = 1;
#if LX_HAVE_AVX2_KERNELS
    if (HasAvx2())
    {
        lX = DemosaicInteriorAvx2(aLines, aWidth, aNonGreenParity, aOwnFirst, aOut);
    }
#endif
    // Lane 0 is an odd column (1 plus groups of 16 or 32): red or blue sit
    // in the odd lanes when they sit in the even columns.
    if (aNonGreenParity == 0)
    {
        for (; lX + 17 <= aWidth; lX += 16)
        {
            Demosaic16<true>(aLines[0], aLines[1], aLines[2], lX, aOwnFirst, aOut);
        }
    }
    else
    {
        for (; lX + 17 <= aWidth; lX += 16)
        {
            Demosaic16<false>(aLines[0], aLines[1], aLines[2], lX, aOwnFirst, aOut);
        }
    }
    return lX;
}
#endif

// 8-bit Bayer into BGRa8 (kRgba false) or RGBa8.
template <bool kRgba>
void DecodeBayer8(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t*)
{
    BayerPattern lPattern{};
    FindPattern(aSource.mPixelType, lPattern);
    const BayerRow lRow = MakeRow(lPattern, aLine, aSource.mHeight);
    const uint8_t* lLines[3] = {aSource.Line(lRow.mUp), aSource.Line(aLine), aSource.Line(lRow.mDown)};
    const uint32_t lWidth = aSource.mWidth;
    const auto lGet = [&lLines](uint32_t aWhich, uint32_t aX) { return uint32_t(lLines[aWhich][aX]); };
    const auto lEmit = [aOut](uint32_t aX, uint32_t aR, uint32_t aG, uint32_t aB) {
        uint8_t* lP = aOut + 4 * size_t(aX);
        lP[0] = uint8_t(kRgba ? aR : aB);
        lP[1] = uint8_t(aG);
        lP[2] = uint8_t(kRgba ? aB : aR);
        lP[3] = 255;
    };
    uint32_t lX = 0;
#if defined(__SSE2__)
    if (lWidth >= 18 && HasSse2())
    {
        DemosaicRange(lGet, lRow, lWidth, 0, 1, 0, lEmit);
        // The red row's own colour is red: first for RGBa, third for BGRa.
        lX = DemosaicInterior(lLines, lWidth, lRow.mNonGreenParity, lRow.mRedRow == kRgba, aOut);
    }
#endif
    DemosaicRange(lGet, lRow, lWidth, lX, lWidth, 0, lEmit);
}

// Deeper Bayer into RGB16: three raw lines are unpacked into the scratch
// (top bits), then demosaiced at the source's depth.
void DecodeBayerDeep(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t* aScratch)
{
    BayerPattern lPattern{};
    FindPattern(aSource.mPixelType, lPattern);
    const BayerRow lRow = MakeRow(lPattern, aLine, aSource.mHeight);
    const DecodeLine lUnpack = FindMonoDecoder(lPattern.mRawType);
    const uint32_t lWidth = aSource.mWidth;
    const uint32_t lSourceLines[3] = {lRow.mUp, aLine, lRow.mDown};
    uint8_t* lLines[3];
    for (uint32_t lI = 0; lI < 3; ++lI)
    {
        lLines[lI] = aScratch + size_t(lI) * 2 * lWidth;
        lUnpack(aSource, lSourceLines[lI], lLines[lI], nullptr);
    }
    const auto lGet = [&lLines](uint32_t aWhich, uint32_t aX) { return Load16(lLines[aWhich] + 2 * size_t(aX)); };
    const auto lEmit = [aOut](uint32_t aX, uint32_t aR, uint32_t aG, uint32_t aB) {
        uint8_t* lP = aOut + 6 * size_t(aX);
        Store16(lP, aR);
        Store16(lP + 2, aG);
        Store16(lP + 4, aB);
    };
    DemosaicRange(lGet, lRow, lWidth, 0, lWidth, 16 - lPattern.mBits, lEmit);
}

} // namespace

DecodeLine FindBayerDecoder(LxPixelType aSource, LxPixelType aDestination)
{
    BayerPattern lPattern{};
    if (!FindPattern(aSource, lPattern))
    {
        return nullptr;
    }
    if (lPattern.mBits == 8)
    {
        if (aDestination == LxPixelBGRa8)
        {
            return &DecodeBayer8<false>;
        }
        return aDestination == LxPixelRGBa8 ? &DecodeBayer8<true> : nullptr;
    }
    return aDestination == LxPixelRGB16 ? &DecodeBayerDeep : nullptr;
}

} // namespace LxSdkLib
