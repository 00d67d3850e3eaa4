/*
 * Picks and runs the kernel that writes a canonical line in the destination format. FindEncoder
 * tries the vector encoders that the CPU features allow and falls back to a portable loop made
 * from one reader and one writer type. Readers and writers hold no state: everything is static and
 * resolved at compile time, so the returned function pointer is the only indirect call. A vector
 * encoder handles whole blocks of 16 or 8 pixels and passes the rest of the line to the portable
 * loop with both pointers moved on, so the two must give identical bytes.
 */
#include "Pixels/ConverterKernels.h"
#include "Pixels/CpuFeatures.h"
#include "Pixels/VectorStore.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if LX_HAVE_SSSE3_KERNELS
#include <tmmintrin.h>
#endif

// Canonical lines (Mono8, Mono16, BGRa8, RGB16) into destination lines.
// Each canonical format is read through a small reader that gives its
// pixels at 8 and at 16 bits; each destination is written through a writer
// that takes what it needs. The compiler flattens every pair into one loop.

namespace LxSdkLib
{

namespace
{

// The weights add up to 256, so a grey input keeps its value: 255 gives (65280 + 128) >> 8 = 255.
// Inputs must be 8-bit values for the result to fit a byte.
inline uint32_t Luma8(uint32_t aR, uint32_t aG, uint32_t aB)
{
    return (77 * aR + 150 * aG + 29 * aB + 128) >> 8;
}

// The weights add up to 65536. The largest sum, 65535 * 65536 + 32768 = 4294934528, still fits 32
// unsigned bits, with less than 32768 to spare; larger weights or inputs above 65535 would wrap.
inline uint32_t Luma16(uint32_t aR, uint32_t aG, uint32_t aB)
{
    return (19595 * aR + 38470 * aG + 7471 * aB + 32768) >> 16;
}

// One pixel between reader and writer, always in the order R, G, B whatever the memory layout. The
// values are 0..255 from Rgb8 and 0..65535 from Rgb16; the 32-bit fields leave room for the luma
// products and for the pair sums of the 4:2:2 encoder.
struct Rgb
{
    uint32_t mR;
    uint32_t mG;
    uint32_t mB;
};

// A monochrome reader: the grey levels of Grey, repeated in every colour.
template <class Grey>
struct MonoReader : Grey
{
    // Lets the grey writers take the level directly instead of computing a luma from three equal
    // colours.
    static constexpr bool kMono = true;
    static Rgb Rgb8(const uint8_t* aP, uint32_t aX)
    {
        const uint32_t lV = Grey::Grey8(aP, aX);
        return {lV, lV, lV};
    }
    static Rgb Rgb16(const uint8_t* aP, uint32_t aX)
    {
        const uint32_t lV = Grey::Grey16(aP, aX);
        return {lV, lV, lV};
    }
    static uint32_t Alpha(const uint8_t*, uint32_t) { return 255; }
};

// Widening only shifts, it does not repeat the byte: 255 becomes 65280 (0xFF00), not 65535.
struct Mono8Grey
{
    static uint32_t Grey8(const uint8_t* aP, uint32_t aX) { return aP[aX]; }
    static uint32_t Grey16(const uint8_t* aP, uint32_t aX) { return uint32_t(aP[aX]) << 8; }
};

// Narrowing truncates, so 0x12FF becomes 0x12. The offset is computed in size_t because 2 * aX
// could wrap in 32 bits.
struct Mono16Grey
{
    static uint32_t Grey8(const uint8_t* aP, uint32_t aX) { return Load16(aP + 2 * size_t(aX)) >> 8; }
    static uint32_t Grey16(const uint8_t* aP, uint32_t aX) { return Load16(aP + 2 * size_t(aX)); }
};

using Mono8Reader = MonoReader<Mono8Grey>;
using Mono16Reader = MonoReader<Mono16Grey>;

// A colour reader has no grey levels of its own: the writers of grey
// destinations form them from the colours.
struct ColourReader
{
    // The grey writers test this with if constexpr, so the zeros below never reach an output line.
    static constexpr bool kMono = false;
    static uint32_t Grey8(const uint8_t*, uint32_t) { return 0; }
    static uint32_t Grey16(const uint8_t*, uint32_t) { return 0; }
};

// Memory holds B, G, R, A, hence the reversed indices when the colours are returned as R, G, B.
struct Bgra8Reader : ColourReader
{
    static Rgb Rgb8(const uint8_t* aP, uint32_t aX)
    {
        const uint8_t* lP = aP + 4 * size_t(aX);
        return {lP[2], lP[1], lP[0]};
    }
    static Rgb Rgb16(const uint8_t* aP, uint32_t aX)
    {
        const Rgb lV = Rgb8(aP, aX);
        return {lV.mR << 8, lV.mG << 8, lV.mB << 8};
    }
    static uint32_t Alpha(const uint8_t* aP, uint32_t aX) { return aP[4 * size_t(aX) + 3]; }
};

// Six bytes per pixel, three little-endian components in the order R, G, B. Rgb8 is derived from
// Rgb16 by dropping the low bytes, without rounding.
struct Rgb16Reader : ColourReader
{
    static Rgb Rgb16(const uint8_t* aP, uint32_t aX)
    {
        const uint8_t* lP = aP + 6 * size_t(aX);
        return {Load16(lP), Load16(lP + 2), Load16(lP + 4)};
    }
    static Rgb Rgb8(const uint8_t* aP, uint32_t aX)
    {
        const Rgb lV = Rgb16(aP, aX);
        return {lV.mR >> 8, lV.mG >> 8, lV.mB >> 8};
    }
    static uint32_t Alpha(const uint8_t*, uint32_t) { return 255; }
};

// For colour input the components are cut to 8 bits first and weighted afterwards, so the low
// bytes of an RGB16 line have no influence on the result.
struct Mono8Writer
{
    template <typename In>
    static void Put(const uint8_t* aIn, uint32_t aX, uint8_t* aOut)
    {
        if constexpr (In::kMono)
        {
            aOut[aX] = uint8_t(In::Grey8(aIn, aX));
        }
        else
        {
            const Rgb lV = In::Rgb8(aIn, aX);
            aOut[aX] = uint8_t(Luma8(lV.mR, lV.mG, lV.mB));
        }
    }
};

// Colour input is weighted at 16 bits. BGRa8 components arrive shifted up by 8, so white (255,
// 255, 255) ends as 65280, the same value that Mono8 white gets.
struct Mono16Writer
{
    template <typename In>
    static void Put(const uint8_t* aIn, uint32_t aX, uint8_t* aOut)
    {
        if constexpr (In::kMono)
        {
            Store16(aOut + 2 * size_t(aX), In::Grey16(aIn, aX));
        }
        else
        {
            const Rgb lV = In::Rgb16(aIn, aX);
            Store16(aOut + 2 * size_t(aX), Luma16(lV.mR, lV.mG, lV.mB));
        }
    }
};

// kBgr decides only which of red and blue comes first; alpha is not asked for and is lost.
template <bool kBgr>
struct Three8Writer
{
    template <typename In>
    static void Put(const uint8_t* aIn, uint32_t aX, uint8_t* aOut)
    {
        const Rgb lV = In::Rgb8(aIn, aX);
        uint8_t* lP = aOut + 3 * size_t(aX);
        lP[0] = uint8_t(kBgr ? lV.mB : lV.mR);
        lP[1] = uint8_t(lV.mG);
        lP[2] = uint8_t(kBgr ? lV.mR : lV.mB);
    }
};

// The fourth byte comes from the reader: the stored alpha for BGRa8 lines, 255 for the other
// canonical formats.
template <bool kBgr>
struct Four8Writer
{
    template <typename In>
    static void Put(const uint8_t* aIn, uint32_t aX, uint8_t* aOut)
    {
        const Rgb lV = In::Rgb8(aIn, aX);
        uint8_t* lP = aOut + 4 * size_t(aX);
        lP[0] = uint8_t(kBgr ? lV.mB : lV.mR);
        lP[1] = uint8_t(lV.mG);
        lP[2] = uint8_t(kBgr ? lV.mR : lV.mB);
        lP[3] = uint8_t(In::Alpha(aIn, aX));
    }
};

struct Rgb16Writer
{
    template <typename In>
    static void Put(const uint8_t* aIn, uint32_t aX, uint8_t* aOut)
    {
        const Rgb lV = In::Rgb16(aIn, aX);
        uint8_t* lP = aOut + 6 * size_t(aX);
        Store16(lP, lV.mR);
        Store16(lP + 2, lV.mG);
        Store16(lP + 4, lV.mB);
    }
};

// The portable loop, used both for whole lines and for the pixels a vector encoder leaves over. A
// width of 0 writes nothing, so those encoders can call it without checking for a remainder. The
// word template in the call is required because Put depends on the type Out.
template <typename In, typename Out>
void Encode(const uint8_t* aIn, uint8_t* aOut, uint32_t aWidth)
{
    for (uint32_t lX = 0; lX < aWidth; ++lX)
    {
        Out::template Put<In>(aIn, lX, aOut);
    }
}

// 4:2:2 output: Y0 Cb Y1 Cr (kCbFirst false) or Cb Y0 Cr Y1.
template <typename In, bool kCbFirst>
void EncodeYCbCr(const uint8_t* aIn, uint8_t* aOut, uint32_t aWidth)
{
    // Byte positions within the four bytes of a pixel pair; as they depend only on kCbFirst, they
    // are constants in each instantiation.
    const uint32_t lY0 = kCbFirst ? 1 : 0;
    const uint32_t lCb = kCbFirst ? 0 : 1;
    const uint32_t lY1 = kCbFirst ? 3 : 2;
    const uint32_t lCr = kCbFirst ? 2 : 3;
    const uint32_t lPairs = aWidth / 2;
    uint8_t lChromaB;
    uint8_t lChromaR;
    for (uint32_t lPair = 0; lPair < lPairs; ++lPair)
    {
        const Rgb lA = In::Rgb8(aIn, 2 * lPair);
        const Rgb lB = In::Rgb8(aIn, 2 * lPair + 1);
        uint8_t* lP = aOut + 4 * size_t(lPair);
        lP[lY0] = RgbToY(lA.mR, lA.mG, lA.mB);
        lP[lY1] = RgbToY(lB.mR, lB.mG, lB.mB);
        // The pair shares one Cb and one Cr. The component sums (up to 510) are passed with their
        // count, so no precision is lost to an average rounded beforehand.
        RgbSumToCbCr(int32_t(lA.mR + lB.mR), int32_t(lA.mG + lB.mG), int32_t(lA.mB + lB.mB), 2, lChromaB, lChromaR);
        lP[lCb] = lChromaB;
        lP[lCr] = lChromaR;
    }
    if (aWidth % 2 != 0)
    {
        // The last pixel of an odd line has room for its Y and Cb only.
        const Rgb lA = In::Rgb8(aIn, aWidth - 1);
        // For a width of 5, lPairs is 2 and this group starts at byte 8. Bytes 8 and 9 are written
        // in either layout, which completes the 5 * 2 bytes of the line; writing Cr as well would
        // run past them.
        uint8_t* lP = aOut + 4 * size_t(lPairs);
        lP[lY0] = RgbToY(lA.mR, lA.mG, lA.mB);
        RgbSumToCbCr(int32_t(lA.mR), int32_t(lA.mG), int32_t(lA.mB), 1, lChromaB, lChromaR);
        lP[lCb] = lChromaB;
    }
}

#if defined(__SSE2__)
// Mono8 into four bytes per pixel: grey, grey, grey, 255 (the same for BGRa
// and RGBa).
template <bool kStream>
uint32_t Mono8ToFourVector(const uint8_t* aIn, uint8_t* aOut, uint32_t aWidth)
{
    const __m128i lAlpha = _mm_set1_epi8(-1);
    uint32_t lX = 0;
    for (; lX + 16 <= aWidth; lX += 16)
    {
        const __m128i lV = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aIn + lX));
        // Pairing the greys with themselves gives (g, g) and with the ones gives (g, 255);
        // interleaving these as 16-bit units then yields g, g, g, 255 for each pixel. The low and
        // high halves keep the pixels in order across the four stores.
        const __m128i lVV0 = _mm_unpacklo_epi8(lV, lV);
        const __m128i lVV1 = _mm_unpackhi_epi8(lV, lV);
        const __m128i lVA0 = _mm_unpacklo_epi8(lV, lAlpha);
        const __m128i lVA1 = _mm_unpackhi_epi8(lV, lAlpha);
        uint8_t* lOut = aOut + 4 * size_t(lX);
        StoreVector<kStream>(lOut, _mm_unpacklo_epi16(lVV0, lVA0));
        StoreVector<kStream>(lOut + 16, _mm_unpackhi_epi16(lVV0, lVA0));
        StoreVector<kStream>(lOut + 32, _mm_unpacklo_epi16(lVV1, lVA1));
        StoreVector<kStream>(lOut + 48, _mm_unpackhi_epi16(lVV1, lVA1));
    }
    // The number of pixels done, a multiple of 16; the caller has to encode the rest.
    return lX;
}

// The destination is tested once per call, so the loop itself carries no branch for the kind of
// store. For 20 pixels the vector part does 16 and the portable loop the last 4, from aIn + 16 to
// aOut + 64. The BGRa writer serves RGBa too, because the three colour bytes are equal.
void EncodeMono8ToFour(const uint8_t* aIn, uint8_t* aOut, uint32_t aWidth)
{
    uint32_t lX;
    if (IsStreamable(aOut))
    {
        lX = Mono8ToFourVector<true>(aIn, aOut, aWidth);
        // Closes the streaming stores before the ordinary ones of the remaining pixels.
        EndStreaming();
    }
    else
    {
        lX = Mono8ToFourVector<false>(aIn, aOut, aWidth);
    }
    Encode<Mono8Reader, Four8Writer<true>>(aIn + lX, aOut + 4 * size_t(lX), aWidth - lX);
}
#endif

#if LX_HAVE_SSSE3_KERNELS
// Result byte i is the byte of aV that the i-th index names, in memory order. It needs the target
// attribute itself, since it uses an SSSE3 intrinsic outside the compiler's baseline.
LX_TARGET_SSSE3 inline __m128i Shuffle(__m128i aV, char a0, char a1, char a2, char a3, char a4, char a5, char a6, char a7, char a8,
                       char a9, char a10, char a11, char a12, char a13, char a14, char a15)
{
    return _mm_shuffle_epi8(aV, _mm_setr_epi8(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15));
}

// Mono8 into three equal bytes per pixel (RGB8 and BGR8 alike), sixteen
// pixels per round.
LX_TARGET_SSSE3 void EncodeMono8ToThreeSsse3(const uint8_t* aIn, uint8_t* aOut, uint32_t aWidth)
{
    uint32_t lX = 0;
    for (; lX + 16 <= aWidth; lX += 16)
    {
        const __m128i lV = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aIn + lX));
        __m128i* lOut = reinterpret_cast<__m128i*>(aOut + 3 * size_t(lX));
        // Sixteen greys fill 48 bytes, so two pixels straddle the stores: pixel 5 has one byte
        // here and two in the next store, pixel 10 two there and one in the last.
        _mm_storeu_si128(lOut, Shuffle(lV, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5));
        _mm_storeu_si128(lOut + 1, Shuffle(lV, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10));
        _mm_storeu_si128(lOut + 2, Shuffle(lV, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15));
    }
    Encode<Mono8Reader, Three8Writer<false>>(aIn + lX, aOut + 3 * size_t(lX), aWidth - lX);
}

// Mono16 into RGB16: each 16-bit value three times, eight pixels per round.
LX_TARGET_SSSE3 void EncodeMono16ToRgb16Ssse3(const uint8_t* aIn, uint8_t* aOut, uint32_t aWidth)
{
    uint32_t lX = 0;
    for (; lX + 8 <= aWidth; lX += 8)
    {
        const __m128i lV = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aIn + 2 * size_t(lX)));
        __m128i* lOut = reinterpret_cast<__m128i*>(aOut + 6 * size_t(lX));
        // Indices go in pairs to keep the two bytes of a value together. Pixel 2 (bytes 4, 5) and
        // pixel 5 (bytes 10, 11) are split between stores, but only at component boundaries.
        _mm_storeu_si128(lOut, Shuffle(lV, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5));
        _mm_storeu_si128(lOut + 1, Shuffle(lV, 4, 5, 6, 7, 6, 7, 6, 7, 8, 9, 8, 9, 8, 9, 10, 11));
        _mm_storeu_si128(lOut + 2, Shuffle(lV, 10, 11, 10, 11, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15));
    }
    Encode<Mono16Reader, Rgb16Writer>(aIn + 2 * size_t(lX), aOut + 6 * size_t(lX), aWidth - lX);
}

// BGRa8 into RGB8 (kBgr false) or BGR8, sixteen pixels per round: each
// register of four pixels shrinks to twelve bytes, and the four pieces are
// joined into three stores.
template <bool kBgr>
LX_TARGET_SSSE3 void EncodeFourToThreeSsse3(const uint8_t* aIn, uint8_t* aOut, uint32_t aWidth)
{
    // Both masks skip each fourth byte, the alpha; the RGB one also swaps blue and red. An index
    // of -1 gives a zero byte, and the joins below rely on those four zeros at the top.
    const __m128i lPick = kBgr ? _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)
                               : _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    uint32_t lX = 0;
    for (; lX + 16 <= aWidth; lX += 16)
    {
        const __m128i* lIn = reinterpret_cast<const __m128i*>(aIn + 4 * size_t(lX));
        const __m128i lA = _mm_shuffle_epi8(_mm_loadu_si128(lIn), lPick);
        const __m128i lB = _mm_shuffle_epi8(_mm_loadu_si128(lIn + 1), lPick);
        const __m128i lC = _mm_shuffle_epi8(_mm_loadu_si128(lIn + 2), lPick);
        const __m128i lD = _mm_shuffle_epi8(_mm_loadu_si128(lIn + 3), lPick);
        __m128i* lOut = reinterpret_cast<__m128i*>(aOut + 3 * size_t(lX));
        // With twelve useful bytes in each piece, the stores take A and 4 bytes of B, then 8 of B
        // and 8 of C, then 4 of C and 12 of D. The shifts fill with zeros, so the OR never mixes
        // two pixels.
        _mm_storeu_si128(lOut, _mm_or_si128(lA, _mm_slli_si128(lB, 12)));
        _mm_storeu_si128(lOut + 1, _mm_or_si128(_mm_srli_si128(lB, 4), _mm_slli_si128(lC, 8)));
        _mm_storeu_si128(lOut + 2, _mm_or_si128(_mm_srli_si128(lC, 8), _mm_slli_si128(lD, 4)));
    }
    Encode<Bgra8Reader, Three8Writer<kBgr>>(aIn + 4 * size_t(lX), aOut + 3 * size_t(lX), aWidth - lX);
}

// The vector encoders where the CPU has them, null otherwise.
EncodeLine FindSsse3Encoder(LxPixelType aCanonical, LxPixelType aDestination)
{
    // This test must come before any of these pointers is handed out: the functions contain SSSE3
    // instructions, which a CPU without them cannot execute.
    if (!HasSsse3())
    {
        return nullptr;
    }
    if (aCanonical == LxPixelMono8 && (aDestination == LxPixelRGB8 || aDestination == LxPixelBGR8))
    {
        return &EncodeMono8ToThreeSsse3;
    }
    if (aCanonical == LxPixelMono16 && aDestination == LxPixelRGB16)
    {
        return &EncodeMono16ToRgb16Ssse3;
    }
    if (aCanonical == LxPixelBGRa8 && aDestination == LxPixelRGB8)
    {
        return &EncodeFourToThreeSsse3<false>;
    }
    if (aCanonical == LxPixelBGRa8 && aDestination == LxPixelBGR8)
    {
        return &EncodeFourToThreeSsse3<true>;
    }
    return nullptr;
}
#endif

// Instantiates one loop per destination for the given reader. A new destination needs a case here,
// otherwise it ends as null.
template <typename In>
EncodeLine EncoderFor(LxPixelType aDestination)
{
    switch (aDestination)
    {
    case LxPixelMono8: return &Encode<In, Mono8Writer>;
    case LxPixelMono16: return &Encode<In, Mono16Writer>;
    case LxPixelRGB8: return &Encode<In, Three8Writer<false>>;
    case LxPixelBGR8: return &Encode<In, Three8Writer<true>>;
    case LxPixelRGBa8: return &Encode<In, Four8Writer<false>>;
    case LxPixelBGRa8: return &Encode<In, Four8Writer<true>>;
    case LxPixelRGB16: return &Encode<In, Rgb16Writer>;
    // The YCbCr and YUV names of a byte order share one kernel, so their output is identical.
    case LxPixelYCbCr422_8:
    case LxPixelYUV422_8: return &EncodeYCbCr<In, false>;
    case LxPixelYCbCr422_8_CbYCrY:
    case LxPixelYUV422_8_UYVY: return &EncodeYCbCr<In, true>;
    default: return nullptr;
    }
}

} // namespace

// Null can mean that the line is already in the destination format or that no encoder exists, so a
// caller must compare the types to tell the two apart. The vector encoders are tried first; a
// combination they lack falls through to the switch.
EncodeLine FindEncoder(LxPixelType aCanonical, LxPixelType aDestination)
{
    if (aCanonical == aDestination)
    {
        return nullptr;
    }
#if LX_HAVE_SSSE3_KERNELS
    if (EncodeLine lVector = FindSsse3Encoder(aCanonical, aDestination))
    {
        return lVector;
    }
#endif
    switch (aCanonical)
    {
    case LxPixelMono8:
#if defined(__SSE2__)
        // Checked at run time even in an SSE2 build, so that masking the level leads to the
        // portable loop.
        if (HasSse2() && (aDestination == LxPixelBGRa8 || aDestination == LxPixelRGBa8))
        {
            return &EncodeMono8ToFour;
        }
#endif
        return EncoderFor<Mono8Reader>(aDestination);
    case LxPixelMono16: return EncoderFor<Mono16Reader>(aDestination);
    case LxPixelBGRa8: return EncoderFor<Bgra8Reader>(aDestination);
    case LxPixelRGB16: return EncoderFor<Rgb16Reader>(aDestination);
    default: return nullptr;
    }
}

} // namespace LxSdkLib
